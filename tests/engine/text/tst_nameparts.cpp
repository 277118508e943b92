/*
 * Tests the split of a file name at its last dot into base and extension, and the edits built on
 * that split: replacing the extension, adding text to the base, changing the letter case of the
 * base, and removing characters from either end of the base. Apart from ChangeExt, which replaces
 * the extension, each edit works on the base and leaves the extension as it was. RemoveChars also
 * reports through a flag whether the removal was refused.
 */
#include "engine/text/NameParts.h"

#include <QtTest>

class TestNameParts : public QObject {
    Q_OBJECT
private slots:
    void splitName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("extension");
        // The extension keeps its dot, so the base and the extension joined always give back the
        // name, as the test function checks.
        QTest::newRow("one dot") << "abcdee29.lmn" << "abcdee29" << ".lmn";
        QTest::newRow("last dot wins") << "archive.tar.gz" << "archive.tar" << ".gz";
        QTest::newRow("no dot") << "README" << "README" << "";
        // A leading dot starts the extension, which leaves an empty base.
        QTest::newRow("dot first") << ".profile" << "" << ".profile";
        QTest::newRow("dot last") << "name." << "name" << ".";
        QTest::newRow("empty") << "" << "" << "";
    }
    void splitName()
    {
        QFETCH(QString, name);
        QFETCH(QString, base);
        QFETCH(QString, extension);
        const NameParts p = SplitName(name);
        QCOMPARE(p.Base, base);
        QCOMPARE(p.Extension, extension);
        QCOMPARE(p.Base + p.Extension, name);
    }

    void changeExt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("result");
        QTest::newRow("new extension") << "abcdee29.lmn" << ".txt" << "abcdee29.txt";
        // An extension that is a lone dot, or an empty one, drops the old extension without
        // leaving a trailing dot.
        QTest::newRow("lone dot drops it") << "abcdee29.lmn" << "." << "abcdee29";
        QTest::newRow("no dot gains one") << "abcdee29" << ".txt" << "abcdee29.txt";
        QTest::newRow("only the last part") << "a.b.c" << "." << "a.b";
        // The new extension is appended as given, even with two dots.
        QTest::newRow("taken as given") << "a.b" << "..x" << "a..x";
        QTest::newRow("empty extension") << "a.b" << "" << "a";
    }
    void changeExt()
    {
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QFETCH(QString, result);
        QCOMPARE(ChangeExt(name, ext), result);
    }

    void addToName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atFront");
        QTest::addColumn<QString>("result");
        QTest::newRow("front") << "abcdee29.lmn" << "g" << true << "gabcdee29.lmn";
        QTest::newRow("back") << "abcdee29.lmn" << "g" << false << "abcdee29g.lmn";
        // Text goes into the base only: g added at the back of "a.b" gives "ag.b", not "a.bg".
        QTest::newRow("split again after a new extension") << "a.b" << "g" << false << "ag.b";
        // Without a dot the whole name is the base.
        QTest::newRow("no dot") << "abc" << "9x" << false << "abc9x";
        QTest::newRow("empty text") << "abc.d" << "" << true << "abc.d";
    }
    void addToName()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, atFront);
        QFETCH(QString, result);
        QCOMPARE(AddToName(name, text, atFront), result);
    }

    void changeCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("toCapital");
        QTest::addColumn<QString>("result");
        // Only the base changes case; the extension keeps its letters, in either direction.
        QTest::newRow("capitals, extension kept") << "abcdee29.lmn" << true << "ABCDEE29.lmn";
        QTest::newRow("small, extension kept") << "AbC.TXT" << false << "abc.TXT";
        // Characters outside A to Z keep their case, as the expected result shows.
        QTest::newRow("accents untouched") << QString::fromUtf8("\xc3\xa9t\xc3\xa9.x") << true
                                           << QString::fromUtf8("\xc3\xa9T\xc3\xa9.x");
        // The base of ".profile" is empty, so nothing changes.
        QTest::newRow("dot first") << ".profile" << true << ".profile";
    }
    void changeCase()
    {
        QFETCH(QString, name);
        QFETCH(bool, toCapital);
        QFETCH(QString, result);
        QCOMPARE(ChangeCase(name, toCapital), result);
    }

    void removeChars_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fromFront");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("failed");
        QTest::newRow("2 from front") << "abcdee29.lmn" << 2 << true << "cdee29.lmn" << false;
        QTest::newRow("2 from end") << "abcdee29.lmn" << 2 << false << "abcdee.lmn" << false;
        // The base abcdee29 has eight characters; removing seven leaves one, 9 from the front or a
        // from the end.
        QTest::newRow("7 from front") << "abcdee29.lmn" << 7 << true << "9.lmn" << false;
        QTest::newRow("7 from end") << "abcdee29.lmn" << 7 << false << "a.lmn" << false;
        // Removing the whole base, or more, fails: the name comes back unchanged and the flag is
        // set, so at least one base character must remain.
        QTest::newRow("whole base from front") << "abcdee29.lmn" << 8 << true << "abcdee29.lmn" << true;
        QTest::newRow("whole base from end") << "abcdee29.lmn" << 8 << false << "abcdee29.lmn" << true;
        QTest::newRow("more than the base") << "abcdee29.lmn" << 30 << false << "abcdee29.lmn" << true;
        // Zero removes nothing and succeeds, even on an empty base, while a negative count fails.
        QTest::newRow("zero") << "abcdee29.lmn" << 0 << true << "abcdee29.lmn" << false;
        QTest::newRow("negative") << "abcdee29.lmn" << -1 << true << "abcdee29.lmn" << true;
        QTest::newRow("empty base") << ".profile" << 1 << true << ".profile" << true;
        QTest::newRow("empty base, zero") << ".profile" << 0 << true << ".profile" << false;
        // Only the last dot splits, so the base is "a.b" and its dot counts as a character:
        // removing two from the end leaves "a", then ".c" is added back.
        QTest::newRow("dots stay in the base") << "a.b.c" << 2 << false << "a.c" << false;
    }
    void removeChars()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(bool, fromFront);
        QFETCH(QString, result);
        QFETCH(bool, failed);
        bool gotFailed = !failed; // must be overwritten
        QCOMPARE(RemoveChars(name, count, fromFront, &gotFailed), result);
        QCOMPARE(gotFailed, failed);
    }
};

QTEST_APPLESS_MAIN(TestNameParts)
#include "tst_nameparts.moc"
