/*
 * Checks the rename pipeline end to end. It covers ApplyRename under combinations of serial,
 * extension, add-string, remove, case, find-and-replace and date rules, and the FindExpression and
 * DateText helpers, with DateText compared against QDateTime::toString. Every test works on the
 * shared g_settings and g_removeFailed. init resets them before each test function and each data
 * row. Then apply() switches rules on from a compact text, a few tests set the find or date rule
 * directly, and only then is ApplyRename called.
 */
#include "engine/rename/RenameRules.h"
#include "engine/text/LetterSerial.h"

#include <QtTest>

namespace {

// Shared by all test functions; startValues() rebuilds it before each row so rules switched on by
// one row never leak into the next.
RenameSettings g_settings;
bool g_removeFailed = false; // the last call's answer

// The rename values of a fresh start.
void startValues()
{
    // Starting from a default-constructed value clears every rule flag, the find rule and the date
    // rule before the fixed values below are set.
    g_settings = RenameSettings();
    // With a start of 1, offset cnx gives serial 1 + cnx, so cnx 0 yields 1 and cnx 2 yields 3.
    g_settings.SerialStartNum = 1;
    g_settings.SerialStartValue = 0; // "a"
    g_settings.AddString = QStringLiteral("g");
    g_settings.NewExt = QStringLiteral(".txt");
    g_settings.RemoveCount = 0;
    g_removeFailed = false;
}

// Uses ApplyRename's shorter form, with no date and no illegal-name flag, so only g_removeFailed
// reports on the call.
QString renamed(const QString &name, int cnx) { return ApplyRename(g_settings, name, cnx, &g_removeFailed); }

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    // Qt runs init before every test function and before every data row of a data-driven one.
    void init() { startValues(); }

    // The setup window's example name, first and third file.
    void workedExamples_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("removeFailed");
        // With no rule on, the name comes back unchanged at any offset.
        QTest::newRow("none") << "" << "abcdee29.lmn" << "abcdee29.lmn" << false;
        QTest::newRow("number rename") << "num rename" << "1.lmn" << "3.lmn" << false;
        QTest::newRow("number front") << "num front" << "1abcdee29.lmn" << "3abcdee29.lmn" << false;
        QTest::newRow("number back") << "num back" << "abcdee291.lmn" << "abcdee293.lmn" << false;
        QTest::newRow("string a small rename") << "str:a small rename" << "a.lmn" << "c.lmn" << false;
        // At offset 0 the serial is Y; two steps on, after Z, it carries to BA rather than AA.
        QTest::newRow("string y capital back") << "str:y capital back" << "abcdee29Y.lmn" << "abcdee29BA.lmn" << false;
        QTest::newRow("extension txt") << "ext:.txt" << "abcdee29.txt" << "abcdee29.txt" << false;
        // Setting the extension to a lone dot drops the extension entirely.
        QTest::newRow("extension emptied") << "ext:." << "abcdee29" << "abcdee29" << false;
        QTest::newRow("add back") << "add back" << "abcdee29g.lmn" << "abcdee29g.lmn" << false;
        QTest::newRow("add front") << "add front" << "gabcdee29.lmn" << "gabcdee29.lmn" << false;
        // Several rules combine on one name: the serial goes in front, the extension becomes .txt
        // and the added string g goes behind the base.
        QTest::newRow("number front, txt, add back")
            << "num front|ext:.txt|add back" << "1abcdee29g.txt" << "3abcdee29g.txt" << false;
        QTest::newRow("remove 2 front") << "remove:2 front" << "cdee29.lmn" << "cdee29.lmn" << false;
        QTest::newRow("remove 2 end") << "remove:2 end" << "abcdee.lmn" << "abcdee.lmn" << false;
        // Removing 8 characters from the 8-character base fails, so the name is left as it was and
        // the failure flag is set on both calls.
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
        // Each row renames the same name twice, at offsets 0 and 2, which gives the first and
        // third file of the example.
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
        // A name with no dot gets no extension added: README at offset 0 becomes just 1.
        QTest::newRow("no extension, renamed") << "num rename" << "README" << 0 << "1";
        QTest::newRow("rename keeps own extension") << "num rename" << "photo.jpg" << 1 << "2.jpg";
        // Only the last dot starts the extension, so the serial goes after photo.2001.
        QTest::newRow("several dots") << "num back" << "photo.2001.jpg" << 0 << "photo.20011.jpg";
        // Each stage splits the name it receives again: a.b.c loses .c to become a.b, then add
        // back sees base a and extension .b, giving ag.b.
        QTest::newRow("stages split again") << "ext:.|add back" << "a.b.c" << 0 << "ag.b";
        QTest::newRow("dot first, front serial") << "num front" << ".profile" << 0 << "1.profile";
        // An empty name still receives the serial and then the added string, in that order.
        QTest::newRow("empty name") << "num back|add back" << "" << 0 << "1g";
        // Start 1 plus offset 9 is 10, written without padding zeros.
        QTest::newRow("no zeros in front") << "num rename" << "x.y" << 9 << "10.y";
        QTest::newRow("string past z") << "str:z small back" << "x.y" << 1 << "xba.y";
        // Per these rows, gytisyx is the largest letter serial printed: one past it gives the text
        // error, in the serial's case.
        QTest::newRow("letters too large") << "str:gytisyx small rename" << "x.y" << 1 << "error.y";
        QTest::newRow("letters too large, capitals") << "str:gytisyx capital rename" << "x.y" << 1 << "ERROR.y";
        QTest::newRow("largest letter serial") << "str:gytisyw small rename" << "x.y" << 1 << "gytisyx.y";
        // A large start plus a large offset must not wrap around to a negative serial.
        QTest::newRow("number past 32767") << "num rename|start:32767" << "x.y" << 32766 << "65533.y";
        QTest::newRow("offset past 32767") << "num rename|start:1" << "x.y" << 32767 << "32768.y";
        // 32767 + 999999 = 1032766, appended after x.
        QTest::newRow("millionth entry") << "num back|start:32767" << "x.y" << 999999 << "x1032766.y";
        QTest::newRow("letters past 32767") << "str:a small rename" << "x.y" << 32768 << "bwmi.y";
        QTest::newRow("number from 0") << "num rename|start:0" << "x.y" << 0 << "0.y";
    }
    void edgeCases()
    {
        QFETCH(QString, rules);
        QFETCH(QString, name);
        QFETCH(int, cnx);
        QFETCH(QString, result);
        apply(rules);
        QCOMPARE(renamed(name, cnx), result);
    }

    // g_removeFailed is rewritten by every call, not only set on failure.
    void removeFailedDescribesLastCall()
    {
        apply(QStringLiteral("remove:3 front"));
        // The base ab has fewer than 3 characters, so the name stays as it was and the flag is
        // set.
        QCOMPARE(renamed(QStringLiteral("ab.c"), 0), QStringLiteral("ab.c"));
        QCOMPARE(g_removeFailed, true);
        // Removing 3 from the front of abcd leaves d and clears the flag.
        QCOMPARE(renamed(QStringLiteral("abcd.c"), 0), QStringLiteral("d.c"));
        QCOMPARE(g_removeFailed, false);
        // This repeat fails again, so the flag is true going into the next step.
        QCOMPARE(renamed(QStringLiteral("ab.c"), 0), QStringLiteral("ab.c"));
        g_settings.rules.RemoveOn = kOff; // off clears it too
        QCOMPARE(renamed(QStringLiteral("ab.c"), 0), QStringLiteral("ab.c"));
        QCOMPARE(g_removeFailed, false);
    }

    // Find and replace comes first; the other rules work on what it leaves.
    void findReplace_data()
    {
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<bool>("extensionToo");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result"); // empty: refused as an illegal name
        QTest::newRow("plain") << "IMG_" << "photo-" << false << "" << "IMG_0001.JPG" << "photo-0001.JPG";
        // Every match is replaced, but only in the base: the extension .a keeps its a.
        QTest::newRow("every match") << "a" << "o" << false << "" << "banana.a" << "bonono.a";
        // \2 and \1 in the replacement insert the captured groups, here swapping the number and
        // the word.
        QTest::newRow("groups swapped") << "(\\d+)_(\\w+)" << "\\2_\\1" << false << "" << "0001_cat.jpg"
                                        << "cat_0001.jpg";
        QTest::newRow("group nine") << "(a)(b)(c)(d)(e)(f)(g)(h)(i)" << "\\9\\1" << false << "" << "abcdefghi.txt"
                                    << "ia.txt";
        // \11 is read as group 11, not group 1 followed by the digit 1.
        QTest::newRow("two-digit group") << "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)" << "\\11-\\10-\\1" << false << ""
                                         << "abcdefghijk.txt" << "k-j-a.txt";
        // A group that matched nothing inserts empty text.
        QTest::newRow("a group that took no part") << "(x)?a" << "[\\1]" << false << "" << "aba.c" << "[]b[].c";
        // Referring to a group the expression lacks makes the name illegal.
        QTest::newRow("no such group: text") << "(a)" << "\\2\\1" << false << "" << "ab.txt" << "";
        QTest::newRow("name only leaves extension") << "jpg" << "x" << false << "" << "jpg.jpg" << "x.jpg";
        // With extensionToo the expression also sees the extension, so $ anchors at the end of
        // jpeg.
        QTest::newRow("extension too") << "jpe?g$" << "jpg" << true << "" << "a.jpeg" << "a.jpg";
        QTest::newRow("no match") << "zzz" << "y" << false << "" << "a.b" << "a.b";
        // Find runs before the serial: IMG1 becomes p1, then serial 1 is appended, giving p11.
        QTest::newRow("before the serial") << "^IMG" << "p" << false << "num back" << "IMG1.JPG" << "p11.JPG";
        QTest::newRow("before the case") << "x" << "y" << false << "case:capital" << "xa.b" << "YA.b";
        QTest::newRow("empties the name") << ".*" << "" << true << "" << "a.b" << "";
        QTest::newRow("empties the base") << "abc" << "" << false << "" << "abc.txt" << "";
        QTest::newRow("matches the empty text") << "x*" << "-" << false << "" << "ab.c" << "";
        QTest::newRow("lookahead matches nothing") << "(?=b)" << "-" << false << "" << "ab.c" << "";
        QTest::newRow("makes a folder") << "_" << "/" << false << "" << "a_b.c" << "";
        QTest::newRow("backslash") << "_" << "\\\\" << false << "" << "a_b.c" << "";
        QTest::newRow("dot dot") << "^.*$" << ".." << true << "" << "ab" << "";
    }
    void findReplace()
    {
        QFETCH(QString, find);
        QFETCH(QString, replace);
        QFETCH(bool, extensionToo);
        QFETCH(QString, rules);
        QFETCH(QString, name);
        QFETCH(QString, result);
        apply(rules);
        // Set after apply(), which never touches the find rule, so it stays as startValues() reset
        // it until here.
        g_settings.findReplace = FindReplaceRule{true, find, replace, extensionToo};
        bool illegal = false;
        const QString got = ApplyRename(g_settings, name, 0, &g_removeFailed, QDateTime(), &illegal);
        // An empty result column means the name is expected to be flagged illegal; only legal
        // names have their text checked.
        QCOMPARE(illegal, result.isEmpty());
        if (!illegal)
            QCOMPARE(got, result);
    }

    void invalidExpressionSaysWhere()
    {
        QString error;
        QVERIFY(!FindExpression(FindReplaceRule{true, QStringLiteral("(ab"), QString(), false}, &error).isValid());
        // The message gives the position of the error; for (ab it must mention character 4.
        QVERIFY2(error.contains(QLatin1String("character 4")), qPrintable(error));
        QVERIFY(FindExpression(FindReplaceRule{true, QStringLiteral("(ab)"), QString(), false}, &error).isValid());
        // A valid expression clears any earlier error text.
        QVERIFY(error.isEmpty());
        // In a run an invalid expression refuses every name rather than passing them through.
        g_settings.findReplace = FindReplaceRule{true, QStringLiteral("(ab"), QString(), false};
        bool illegal = false;
        // With an invalid expression the call marks the name illegal instead of leaving it
        // unchanged.
        ApplyRename(g_settings, QStringLiteral("ab.c"), 0, &g_removeFailed, QDateTime(), &illegal);
        QVERIFY(illegal);
    }

    // The date rule: format and placement, then the serial after it.
    void dateInName_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("illegal");
        // The enum values are stored as int because the data column is declared as int.
        const int front = int(SerialPlaceKind::Front), back = int(SerialPlaceKind::Back),
                  rename = int(SerialPlaceKind::Rename);
        // With the rename place the date replaces the base, and the extension is kept.
        QTest::newRow("default, rename") << "yyyy-MM-dd_hhmmss" << rename << "" << "IMG_1.JPG"
                                         << "2026-12-13_142005.JPG" << false;
        QTest::newRow("front") << "yyyyMMdd_" << front << "" << "IMG_1.JPG" << "20261213_IMG_1.JPG" << false;
        QTest::newRow("back") << "_hhmm" << back << "" << "IMG_1.JPG" << "IMG_1_1420.JPG" << false;
        // zzz writes the 42 ms of the fixed time as 042.
        QTest::newRow("milliseconds") << "hhmmss.zzz" << rename << "" << "a.jpg" << "142005.042.jpg" << false;
        QTest::newRow("quoted text stays") << "'day' d" << rename << "" << "a.jpg" << "day 13.jpg" << false;
        // The serial goes after the date text, so num back gives the date followed by 1.
        QTest::newRow("serial after the date") << "yyyy-MM-dd_hhmmss_" << rename << "num back" << "a.jpg"
                                               << "2026-12-13_142005_1.jpg" << false;
        QTest::newRow("no extension") << "yyyy" << rename << "" << "README" << "2026" << false;
        // The text is still returned, containing the slash, but the name is flagged illegal.
        QTest::newRow("slash refused") << "yyyy/MM" << rename << "" << "a.jpg" << "2026/12.jpg" << true;
    }
    void dateInName()
    {
        QFETCH(QString, format);
        QFETCH(int, place);
        QFETCH(QString, rules);
        QFETCH(QString, name);
        QFETCH(QString, result);
        QFETCH(bool, illegal);
        apply(rules);
        g_settings.date = DateRule{DateSourceKind::Taken, format, SerialPlaceKind(place)};
        // The same fixed moment is used for every row, so results can be written out in full.
        const QDateTime when(QDate(2026, 12, 13), QTime(14, 20, 5, 42));
        bool wasIllegal = false;
        QCOMPARE(ApplyRename(g_settings, name, 0, &g_removeFailed, when, &wasIllegal), result);
        QCOMPARE(wasIllegal, illegal);
    }

    // The date's text is made without QDateTime::toString for speed; it must say the same.
    void dateTextAsQt()
    {
        // These include a year below 1000 and small fields that need zero padding.
        const QDateTime dates[] = {QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC),
                                   QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
                                   QDateTime(QDate(2026, 12, 13), QTime(14, 20, 5, 50), Qt::UTC)};
        // The formats cover quoting (doubled quotes, an unclosed quote, an empty format), letters
        // that are not fields, localized month and day names, AM/PM and the time-zone field.
        const char *formats[] = {"yyyy-MM-dd_hhmmss", "yyyyMMdd", "d.M.yyyy h:m:s", "hh.mm.ss.zzz", "HH'h'mm",
                                 "'It''s' yyyy", "yyyy''MM", "yy-MMM-ddd", "h AP", "zzz z", "hhh", "x-T yyyy",
                                 "'unclosed", "", "dddd MMMM", "t"};
        for (const QDateTime &d : dates)
            for (const char *f : formats)
                QCOMPARE(DateText(d, QLatin1String(f)), d.toString(QLatin1String(f)));
        // An invalid QDateTime gives empty text.
        QVERIFY(DateText(QDateTime(), QStringLiteral("yyyy")).isEmpty());
    }

    // The text of the last date is given again for the same moment: only where that moment
    // can only be written one way, and never across formats.
    void dateTextRepeated()
    {
        const QDateTime utc(QDate(2026, 12, 13), QTime(14, 20, 5, 42), Qt::UTC);
        // Repeated moments sit between changes of wall time only, of milliseconds, of day and of
        // unusual years, so reused text that is stale would show up as a mismatch.
        const QDateTime sequence[] = {utc,
                                      utc,
                                      utc.toOffsetFromUtc(3600), // the same moment, another wall time
                                      utc.toLocalTime(),
                                      utc,
                                      utc.addMSecs(1),
                                      utc.addSecs(86400),
                                      QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
                                      QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC),
                                      QDateTime(QDate(12345, 6, 7), QTime(8, 9, 10), Qt::UTC),
                                      QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
                                      utc};
        // Each format runs through the whole sequence in turn.
        for (const char *f : {"yyyy-MM-dd_hhmmss", "hhmmss.zzz", "yyyy"}) {
            for (const QDateTime &d : sequence)
                QCOMPARE(DateText(d, QLatin1String(f)), d.toString(QLatin1String(f)));
        }
        // One moment, formats in turn.
        for (const char *f : {"yyyy", "MM", "yyyy", "dd.MM.yyyy"})
            QCOMPARE(DateText(utc, QLatin1String(f)), utc.toString(QLatin1String(f)));
        // Names that the date replaces, one after another: the extension stays each one's own.
        g_settings.date = DateRule{DateSourceKind::Taken, QStringLiteral("yyyyMMdd"), SerialPlaceKind::Rename};
        const QStringList names{"a.jpg", "b.jpg", "c.PNG", "d.jpg", "e", "f.tar.gz", "g.jpg"};
        const QStringList renamed{"20261213.jpg", "20261213.jpg", "20261213.PNG", "20261213.jpg",
                                  "20261213", "20261213.gz", "20261214.jpg"};
        // The first six names use the same moment, and the last uses the next day, so the text
        // must move to 20261214; f.tar.gz keeps only .gz.
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(ApplyRename(g_settings, names[i], 0, &g_removeFailed, i < 6 ? utc : utc.addDays(1)), renamed[i]);
    }

private:
    // Switches rules on from a compact description, separated by "|".
    static void apply(const QString &rules)
    {
        // The two references reach the rule switches and the values they use, both inside the
        // shared g_settings.
        RenameRules &r = g_settings.rules;
        RenameSettings &s = g_settings;
        // Empty parts are skipped, so an empty description switches nothing on.
        for (const QString &rule : rules.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QStringList w = rule.split(QLatin1Char(' '));
            const QString head = w.at(0);
            // Any placement word other than front or back selects Rename.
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
                // The letters after str: give the string serial's start value.
                s.SerialStartValue = LettersToNumber(head.mid(4));
                r.SerialCase = w.at(1) == QLatin1String("capital") ? LetterCaseKind::Capital : LetterCaseKind::Small;
                place(w.at(2));
            } else if (head.startsWith(QLatin1String("start:"))) {
                // The start number is cut to qint16; 32767 still fits.
                s.SerialStartNum = qint16(head.mid(6).toInt());
            } else if (head.startsWith(QLatin1String("ext:"))) {
                r.ChangeExtOn = kOn;
                // The new extension keeps its leading dot, and a lone dot removes the extension.
                s.NewExt = head.mid(4);
            } else if (head == QLatin1String("add")) {
                r.AddStringOn = kOn;
                // The string added is the g set by startValues(); anything but front puts it at
                // the back.
                r.AddAtFront = w.at(1) == QLatin1String("front") ? kOn : kOff;
            } else if (head.startsWith(QLatin1String("remove:"))) {
                r.RemoveOn = kOn;
                s.RemoveCount = qint16(head.mid(7).toInt());
                // Any word but front removes from the end.
                r.RemoveFromFront = w.at(1) == QLatin1String("front") ? kOn : kOff;
            } else if (head.startsWith(QLatin1String("case:"))) {
                r.LetterCase = head == QLatin1String("case:capital") ? LetterCaseKind::Capital : LetterCaseKind::Small;
            } else {
                // QFAIL marks the test failed and returns from apply().
                QFAIL(qPrintable(QStringLiteral("unknown rule ") + rule));
            }
        }
    }
};

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
