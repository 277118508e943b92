/*
 * Tests the ASCII-only text helpers: case conversion and case-blind comparison that touch only A
 * to Z, character-class checks that can show a message box on failure, and number formatting.
 * Boxes land in drives.messages.boxes, so the tests count them and read their text and title.
 */
#include "EngineSupport.h"

#include "engine/text/TextUtil.h"

#include <QtTest>

class TestTextUtil : public QObject {
    Q_OBJECT
private slots:
    void caseConversion_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("lower");
        QTest::newRow("digits and dot kept") << "abcdee29.lmn" << "ABCDEE29.LMN" << "abcdee29.lmn";
        QTest::newRow("mixed") << "AbZ z" << "ABZ Z" << "abz z";
        // Accented letters, capital or small, pass through both conversions unchanged.
        QTest::newRow("accents untouched") << QString::fromUtf8("éÉäÄß") << QString::fromUtf8("éÉäÄß") << QString::fromUtf8("éÉäÄß");
        QTest::newRow("empty") << "" << "" << "";
        // @ and [ lie just outside A to Z, and ` and { just outside a to z; none of them may
        // change.
        QTest::newRow("edges of the ranges") << "@AZ[`az{" << "@AZ[`AZ{" << "@az[`az{";
    }
    void caseConversion()
    {
        QFETCH(QString, in);
        QFETCH(QString, upper);
        QFETCH(QString, lower);
        QCOMPARE(ToUpperAscii(in), upper);
        QCOMPARE(ToLowerAscii(in), lower);
        // Both converted forms compare equal to the original when case is ignored.
        QVERIFY(EqualIgnoringAsciiCase(in, upper));
        QVERIFY(EqualIgnoringAsciiCase(lower, in));
    }

    // Only A to Z meet their lower case: characters 32 apart that are not letters, accented
    // letters and texts of other lengths differ.
    void equalIgnoringAsciiCaseDiffers()
    {
        // @ and `, like [ and {, are 32 apart just as capitals and small letters are, yet they are
        // not letters and so stay different.
        QVERIFY(!EqualIgnoringAsciiCase(u"@[", u"`{"));
        QVERIFY(!EqualIgnoringAsciiCase(QString::fromUtf8("é"), QString::fromUtf8("É")));
        QVERIFY(!EqualIgnoringAsciiCase(u"a", u"ab"));
        // Paths are compared whole: b against c fails the match despite the extension differing
        // only in case.
        QVERIFY(!EqualIgnoringAsciiCase(u"c:\\a\\b.TXT", u"c:\\a\\c.txt"));
    }

    void checks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("digits");
        QTest::addColumn<bool>("letters");
        QTest::addColumn<bool>("lettersOrDigits");
        // An empty text holds no bad character, so it passes every check.
        QTest::newRow("empty passes all") << "" << true << true << true;
        QTest::newRow("blank fails all") << "a b" << false << false << false;
        QTest::newRow("capitals") << "ABC" << false << true << true;
        QTest::newRow("digits") << "0123456789" << true << false << true;
        QTest::newRow("accent") << QString::fromUtf8("é") << false << false << false;
        QTest::newRow("mixed") << "a1" << false << false << true;
        QTest::newRow("dot") << "." << false << false << false;
    }
    void checks()
    {
        QFETCH(QString, text);
        QFETCH(bool, digits);
        QFETCH(bool, letters);
        QFETCH(bool, lettersOrDigits);
        TestDrives drives;
        // With false as the second argument no box is shown, whether the check passes or fails.
        QCOMPARE(IsDigitsOnly(text, false), digits);
        QCOMPARE(IsLettersOnly(text, false), letters);
        QCOMPARE(IsLettersOrDigits(text, false), lettersOrDigits);
        QVERIFY(drives.messages.boxes.isEmpty());
        IsDigitsOnly(text, true);
        IsLettersOnly(text, true);
        IsLettersOrDigits(text, true);
        // With true each failing check shows exactly one box: "a b" fails all three checks, giving
        // 3, while "ABC" fails only the digit check, giving 1.
        const int expected = int(!digits) + int(!letters) + int(!lettersOrDigits);
        QCOMPARE(drives.messages.boxes.size(), expected);
    }

    void messagesExact()
    {
        TestDrives drives;
        QVERIFY(!IsDigitsOnly("x y z!", true)); // several bad characters, one message
        QVERIFY(!IsLettersOnly("1", true));
        QVERIFY(!IsLettersOrDigits("-", true));
        const auto &b = drives.messages.boxes;
        QCOMPARE(b.size(), 3);
        QCOMPARE(b[0].text, QStringLiteral("Only digits from \"0\" to \"9\" are allowed, other characters are not allowed."));
        QCOMPARE(b[1].text, QStringLiteral("Only characters from \"a\" to \"z\" or \"A\" to \"Z\" are allowed."));
        // The texts, including their \r\n line breaks, must match exactly.
        QCOMPARE(b[2].text, QStringLiteral("Only digits from \"0\" to \"9\", or \r\ncharacters from \"a\" or \"A\" to \"z\" or \"Z\" \r\n"
                                           "are allowed, other characters are not allowed."));
        // The title is checked on the first box only.
        QCOMPARE(b[0].title, QStringLiteral("Quillbarrow"));
    }

    void numberText_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("42") << qint64(42) << "42";
        // Negative values keep their minus sign, and values past 16 bits are written in full.
        QTest::newRow("-7") << qint64(-7) << "-7";
        QTest::newRow("32767") << qint64(32767) << "32767";
        QTest::newRow("big") << qint64(2147483647) << "2147483647";
    }
    void numberText()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText(value), text);
    }
};

QTEST_GUILESS_MAIN(TestTextUtil)
#include "tst_textutil.moc"
