/*
 * Checks the rename pipeline ApplyRename against expected names, using one shared RenameSettings.
 * init resets that settings object to fixed starting values before every test. apply then switches
 * rules on from a compact text description, and renamed calls ApplyRename with the shared settings
 * and the shared remove-failed flag. Table-driven tests cover worked examples at two serial
 * indexes and edge cases of dots, serial overflow and letter serials. A last test checks that the
 * flag reflects only the latest call.
 */
#include "rename/RenameRules.h"
#include "text/LetterSerial.h"

#include <QtTest>

namespace {

// Shared by every test and by apply; init rebuilds it before each test function, so rules switched
// on in one test never carry over into the next.
RenameSettings g_settings;
bool g_removeFailed = false; // the last call's answer

// The rename values of a fresh start.
void startValues()
{
    // Default-constructs first, so every rule flag and field not set below goes back to its
    // default before the starting values are filled in.
    g_settings = RenameSettings();
    g_settings.SerialStartNum = 1;
    g_settings.SerialStartValue = 0; // "a"
    g_settings.AddString = QStringLiteral("g");
    g_settings.NewExt = QStringLiteral(".txt");
    g_settings.RemoveCount = 0;
    g_removeFailed = false;
}

// Passes the flag by address, so each call writes a fresh answer into it; cnx is the serial index,
// added to the start value.
QString renamed(const QString &name, qint16 cnx) { return ApplyRename(g_settings, name, cnx, &g_removeFailed); }

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function, so each one starts from the values set in
    // startValues.
    void init() { startValues(); }

    // The setup window's example name, first and third file.
    void workedExamples_data()
    {
        // Each row renames the same file twice, at index 0 and 2, so with SerialStartNum 1 a
        // number serial reads 1 then 3, and a letter serial starting at a reads a then c.
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("removeFailed");
        QTest::newRow("none") << "" << "abcdee29.lmn" << "abcdee29.lmn" << false;
        QTest::newRow("number rename") << "num rename" << "1.lmn" << "3.lmn" << false;
        QTest::newRow("number front") << "num front" << "1abcdee29.lmn" << "3abcdee29.lmn" << false;
        QTest::newRow("number back") << "num back" << "abcdee291.lmn" << "abcdee293.lmn" << false;
        QTest::newRow("string a small rename") << "str:a small rename" << "a.lmn" << "c.lmn" << false;
        // Letters carry like digits: y plus 2 passes Z and becomes BA in capitals.
        QTest::newRow("string y capital back") << "str:y capital back" << "abcdee29Y.lmn" << "abcdee29BA.lmn" << false;
        QTest::newRow("extension txt") << "ext:.txt" << "abcdee29.txt" << "abcdee29.txt" << false;
        // A new extension of a bare dot leaves the name with no extension at all.
        QTest::newRow("extension emptied") << "ext:." << "abcdee29" << "abcdee29" << false;
        QTest::newRow("add back") << "add back" << "abcdee29g.lmn" << "abcdee29g.lmn" << false;
        QTest::newRow("add front") << "add front" << "gabcdee29.lmn" << "gabcdee29.lmn" << false;
        QTest::newRow("number front, txt, add back")
            << "num front|ext:.txt|add back" << "1abcdee29g.txt" << "3abcdee29g.txt" << false;
        QTest::newRow("remove 2 front") << "remove:2 front" << "cdee29.lmn" << "cdee29.lmn" << false;
        QTest::newRow("remove 2 end") << "remove:2 end" << "abcdee.lmn" << "abcdee.lmn" << false;
        // Removal needs fewer characters than the base name has: removing 8 from the 8-character
        // abcdee29 fails, leaves the name whole and sets the flag, while removing 2 from the end
        // gives abcdee.
        QTest::newRow("remove 8") << "remove:8 end" << "abcdee29.lmn" << "abcdee29.lmn" << true;
        QTest::newRow("remove 2 end, capitals") << "remove:2 end|case:capital" << "ABCDEE.lmn" << "ABCDEE.lmn" << false;
        QTest::newRow("small letters") << "case:small" << "abcdee29.lmn" << "abcdee29.lmn" << false;
    }
    void workedExamples()
    {
        QFETCH(QString, rules);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, removeFailed);
        apply(rules);
        // Both calls use the same source name, so only cnx changes the outcome; the flag is
        // checked after each call because every call rewrites it.
        QCOMPARE(renamed(QStringLiteral("abcdee29.lmn"), 0), start);
        QCOMPARE(g_removeFailed, removeFailed);
        QCOMPARE(renamed(QStringLiteral("abcdee29.lmn"), 2), end);
        QCOMPARE(g_removeFailed, removeFailed);
    }

    void edgeCases_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cnx");
        QTest::addColumn<QString>("result");
        // A rename serial on a name with no dot yields the bare serial, with no extension added.
        QTest::newRow("no extension, renamed") << "num rename" << "README" << 0 << "1";
        QTest::newRow("rename keeps own extension") << "num rename" << "photo.jpg" << 1 << "2.jpg";
        // Only the last dot starts the extension, so the back serial lands after 2001.
        QTest::newRow("several dots") << "num back" << "photo.2001.jpg" << 0 << "photo.20011.jpg";
        QTest::newRow("stages split again") << "ext:.|add back" << "a.b.c" << 0 << "ag.b";
        QTest::newRow("dot first, front serial") << "num front" << ".profile" << 0 << "1.profile";
        QTest::newRow("empty name") << "num back|add back" << "" << 0 << "1g";
        // Start 1 plus index 9 gives 10, with no padding.
        QTest::newRow("no zeros in front") << "num rename" << "x.y" << 9 << "10.y";
        // The letters start at z, and index 1 carries them to ba, placed after the name x.
        QTest::newRow("string past z") << "str:z small back" << "x.y" << 1 << "xba.y";
        // Starting from gytisyx, index 1 goes one past the value that the largest-letter-serial
        // row reaches, and the serial renders as error in the serial's letter case.
        QTest::newRow("letters too large") << "str:gytisyx small rename" << "x.y" << 1 << "error.y";
        QTest::newRow("letters too large, capitals") << "str:gytisyx capital rename" << "x.y" << 1 << "ERROR.y";
        QTest::newRow("largest letter serial") << "str:gytisyw small rename" << "x.y" << 1 << "gytisyx.y";
        // 16-bit start plus 16-bit offset must not wrap around to a negative serial.
        QTest::newRow("number past 32767") << "num rename|start:32767" << "x.y" << 32766 << "65533.y";
        // A start of 0 is used as given, so index 0 renders 0.
        QTest::newRow("number from 0") << "num rename|start:0" << "x.y" << 0 << "0.y";
    }
    void edgeCases()
    {
        QFETCH(QString, rules);
        QFETCH(QString, name);
        QFETCH(int, cnx);
        QFETCH(QString, result);
        apply(rules);
        // cnx is stored as int in the table and narrowed here; the largest row value, 32766, still
        // fits a qint16.
        QCOMPARE(renamed(name, qint16(cnx)), result);
    }

    void removeFailedDescribesLastCall()
    {
        // Removing three from the front of abcd keeps only d, while ab has too few characters and
        // fails.
        apply(QStringLiteral("remove:3 front"));
        QCOMPARE(renamed(QStringLiteral("ab.c"), 0), QStringLiteral("ab.c"));
        QCOMPARE(g_removeFailed, true);
        QCOMPARE(renamed(QStringLiteral("abcd.c"), 0), QStringLiteral("d.c"));
        QCOMPARE(g_removeFailed, false);
        // Fails again and sets the flag, so the next step shows that switching removal off resets
        // it.
        QCOMPARE(renamed(QStringLiteral("ab.c"), 0), QStringLiteral("ab.c"));
        g_settings.rules.RemoveOn = kOff; // off clears it too
        QCOMPARE(renamed(QStringLiteral("ab.c"), 0), QStringLiteral("ab.c"));
        QCOMPARE(g_removeFailed, false);
    }

private:
    // Switches rules on from a compact description, separated by "|".
    static void apply(const QString &rules)
    {
        RenameRules &r = g_settings.rules;
        RenameSettings &s = g_settings;
        // SkipEmptyParts makes an empty description, as in the none row, switch nothing on.
        for (const QString &rule : rules.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            // Words after the head are read by position: the placement, or the letter case and
            // then the placement.
            const QStringList w = rule.split(QLatin1Char(' '));
            const QString head = w.at(0);
            // Any word other than front or back, rename included, chooses Rename.
            auto place = [&r](const QString &p) {
                r.SerialPlace = p == QLatin1String("front") ? SerialPlaceKind::Front
                              : p == QLatin1String("back")  ? SerialPlaceKind::Back
                                                            : SerialPlaceKind::Rename;
            };
            if (head == QLatin1String("num")) {
                r.SerializeOn = kOn;
                r.SerialFormat = SerialFormatKind::NumberFormat;
                place(w.at(1));
            } else if (head.startsWith(QLatin1String("str:"))) {
                r.SerializeOn = kOn;
                r.SerialFormat = SerialFormatKind::StringFormat;
                // The letters after str: become the numeric start value through LettersToNumber,
                // so the serial counts onward from them.
                s.SerialStartValue = LettersToNumber(head.mid(4));
                r.SerialCase = w.at(1) == QLatin1String("capital") ? LetterCaseKind::Capital : LetterCaseKind::Small;
                place(w.at(2));
            } else if (head.startsWith(QLatin1String("start:"))) {
                // Overrides the SerialStartNum of 1 set by startValues; the parsed int is cut to
                // qint16.
                s.SerialStartNum = qint16(head.mid(6).toInt());
            } else if (head.startsWith(QLatin1String("ext:"))) {
                r.ChangeExtOn = kOn;
                s.NewExt = head.mid(4);
            } else if (head == QLatin1String("add")) {
                r.AddStringOn = kOn;
                // Any word but front puts the added string at the back.
                r.AddAtFront = w.at(1) == QLatin1String("front") ? kOn : kOff;
            } else if (head.startsWith(QLatin1String("remove:"))) {
                r.RemoveOn = kOn;
                s.RemoveCount = qint16(head.mid(7).toInt());
                r.RemoveFromFront = w.at(1) == QLatin1String("front") ? kOn : kOff;
            } else if (head.startsWith(QLatin1String("case:"))) {
                // Any case: head other than case:capital selects small letters.
                r.LetterCase = head == QLatin1String("case:capital") ? LetterCaseKind::Capital : LetterCaseKind::Small;
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown rule ") + rule));
            }
        }
    }
};

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
