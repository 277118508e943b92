// The run engine on real files, without any window.
#include "RunTexts.h"
#include "EngineSupport.h"

#include "engine/rename/RenameRules.h"
#include "engine/run/RunEngine.h"

#include <QtTest>

using namespace RunTexts;

namespace {


struct Run {
    std::vector<EntryOutcome> outcomes;
    RunSummary summary;
    QStringList messages() const
    {
        QStringList m;
        for (const EntryOutcome &o : outcomes)
            m.append(o.message);
        return m;
    }
};

Run runAll(const RunSnapshot &snap, RunEngine::Mode mode)
{
    RunEngine e(snap, mode);
    Run r;
    while (!e.atEnd())
        r.outcomes.push_back(e.next());
    r.summary = e.summary();
    return r;
}

RunSnapshot snapshot(const QVector<RunEntry> &entries, const QString &src, const QString &dst, bool overwrite,
                     bool deleteOn)
{
    RunSnapshot s;
    s.entries = entries;
    s.map.pivotOn = true;
    s.map.srcPivot = src;
    s.map.dstPivot = dst;
    s.overwriteOn = overwrite;
    s.deleteSourceOn = deleteOn;
    return s;
}

} // namespace

class TestRunEngine : public QObject {
    Q_OBJECT
private slots:
    // The three ways two entries of one run meet at one file, each with every overwrite and
    // delete setting: the bytes of every file afterwards show that nothing was lost.
    void noEntryReplacesAnother_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("deleteOn");
        for (const char *kind : {"same name, pivot off", "removal makes names equal", "serials in place"})
            for (bool overwrite : {false, true})
                for (bool deleteOn : {false, true})
                    QTest::addRow("%s, overwrite %s, delete %s", kind, overwrite ? "on" : "off",
                                  deleteOn ? "on" : "off")
                        << QString::fromLatin1(kind) << overwrite << deleteOn;
    }

    void noEntryReplacesAnother()
    {
        QFETCH(QString, kind);
        QFETCH(bool, overwrite);
        QFETCH(bool, deleteOn);
        TestDrives d;
        RunSnapshot s;
        QStringList expected;
        QMap<QString, QByteArray> after; // every file afterwards; an empty value: gone
        const QString erased = deleteOn ? M7 + M10 : M7;

        if (kind == QLatin1String("same name, pivot off")) {
            d.makeFile(QStringLiteral("c:\\src\\x\\a.txt"), "one");
            d.makeFile(QStringLiteral("c:\\src\\y\\a.txt"), "two");
            s = snapshot({{"c:\\src\\x", "a.txt"}, {"c:\\src\\y", "a.txt"}}, "c:\\src", "d:\\dst", overwrite, deleteOn);
            s.map.pivotOn = false;
            expected = QStringList{erased, kSameDestination};
            after = {{"d:\\dst\\a.txt", "one"},
                     {"c:\\src\\x\\a.txt", deleteOn ? QByteArray() : QByteArray("one")},
                     {"c:\\src\\y\\a.txt", "two"}};
        } else if (kind == QLatin1String("removal makes names equal")) {
            d.makeFile(QStringLiteral("c:\\src\\ab1.txt"), "one");
            d.makeFile(QStringLiteral("c:\\src\\ab2.txt"), "two");
            s = snapshot({{"c:\\src", "ab1.txt"}, {"c:\\src", "ab2.txt"}}, "c:\\src", "d:\\dst", overwrite, deleteOn);
            s.map.renameOn = true;
            s.map.rename.rules.RemoveOn = kOn;
            s.map.rename.RemoveCount = 1;
            expected = QStringList{erased, kSameDestination};
            after = {{"d:\\dst\\ab.txt", "one"},
                     {"c:\\src\\ab1.txt", deleteOn ? QByteArray() : QByteArray("one")},
                     {"c:\\src\\ab2.txt", "two"}};
        } else {
            // Renamed in place to serials from 2: 1.txt would become 2.txt before 2.txt is read.
            d.makeFile(QStringLiteral("c:\\src\\1.txt"), "one");
            d.makeFile(QStringLiteral("c:\\src\\2.txt"), "two");
            s = snapshot({{"c:\\src", "1.txt"}, {"c:\\src", "2.txt"}}, "c:\\src", "c:\\src", overwrite, deleteOn);
            s.map.renameOn = true;
            s.map.rename.rules.SerializeOn = kOn;
            s.map.rename.rules.SerialFormat = SerialFormatKind::NumberFormat;
            s.map.rename.rules.SerialPlace = SerialPlaceKind::Rename;
            s.map.rename.SerialStartNum = 2;
            expected = QStringList{kDestinationIsSource, M5};
            // The refused entry did not take serial 2: the next one gets it, its own name.
            after = {{"c:\\src\\1.txt", "one"}, {"c:\\src\\2.txt", "two"}};
            if (deleteOn) {
                // Moves: 2.txt goes to 3.txt first, then 1.txt takes its name.
                const Run r = runAll(s, RunEngine::Mode::Copy);
                QCOMPARE(r.messages(), (QStringList{M7 + M10, M7 + M10}));
                QCOMPARE(d.read(QStringLiteral("c:\\src\\2.txt")), QByteArray("one"));
                QCOMPARE(d.read(QStringLiteral("c:\\src\\3.txt")), QByteArray("two"));
                QVERIFY(!d.exists(QStringLiteral("c:\\src\\1.txt")));
                return;
            }
        }

        // The preview first, as a person sees it before the run.
        const Run preview = runAll(s, RunEngine::Mode::Preview);
        const Run r = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(r.messages(), expected);
        if (kind == QLatin1String("serials in place"))
            QCOMPARE(r.outcomes[1].destName, QStringLiteral("2.txt"));
        QVERIFY(r.summary.sameDestination);
        // A refused entry stays in the list, unselected, and is not counted.
        const EntryOutcome &refused = expected[0] == kDestinationIsSource ? r.outcomes[0] : r.outcomes[1];
        QCOMPARE(refused.mark, EntryMark::Deselect);
        QVERIFY(!refused.success);
        QVERIFY(refused.log.isEmpty());
        for (auto it = after.begin(); it != after.end(); ++it) {
            QCOMPARE(d.exists(it.key()), !it.value().isEmpty());
            if (!it.value().isEmpty())
                QCOMPARE(d.read(it.key()), it.value());
        }
        // The preview refuses the same entries with the same messages, and says nothing else.
        QStringList previewed = expected;
        for (QString &m : previewed)
            if (m != kSameDestination && m != kDestinationIsSource)
                m.clear();
        QCOMPARE(preview.messages(), previewed);
    }

    // Folders whose names differ only in letter case are two folders: an entry never takes over
    // the mapping of the entry before it unless its folder is written the same.
    void foldersDifferingInCase()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\src\\Sub\\a.txt"), "upper");
        d.makeFile(QStringLiteral("c:\\src\\sub\\b.txt"), "lower");
        const RunSnapshot s = snapshot({{"c:\\src\\Sub", "a.txt"}, {"c:\\src\\sub", "b.txt"}}, "c:\\src",
                                       "d:\\dst", false, false);
        for (RunEngine::Mode mode : {RunEngine::Mode::Preview, RunEngine::Mode::Copy}) {
            const Run r = runAll(s, mode);
            QCOMPARE(r.outcomes[0].destPath, QStringLiteral("d:\\dst\\Sub\\a.txt"));
            QCOMPARE(r.outcomes[1].destFolder, QStringLiteral("d:\\dst\\sub"));
            QCOMPARE(r.outcomes[1].destPath, QStringLiteral("d:\\dst\\sub\\b.txt"));
        }
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\Sub\\a.txt")), QByteArray("upper"));
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\sub\\b.txt")), QByteArray("lower"));
    }

    // Without serials an entry claims its destination also when its copy fails, as the
    // preview shows; with serials the next entry takes over the name of one that wrote nothing.
    void failedEntryClaims()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\src\\y\\a.txt"), "two");
        RunSnapshot s = snapshot({{"c:\\src\\x", "a.txt"}, {"c:\\src\\y", "a.txt"}}, "c:\\src", "d:\\dst", true,
                                 false);
        s.map.pivotOn = false;
        const QString M6 = QStringLiteral("File copying is unsuccessful. Source File is not located.");
        QCOMPARE(runAll(s, RunEngine::Mode::Copy).messages(), (QStringList{M6, kSameDestination}));
        QVERIFY(!d.exists(QStringLiteral("d:\\dst\\a.txt")));

        s.map.renameOn = true;
        s.map.rename.rules.SerializeOn = kOn;
        s.map.rename.rules.SerialFormat = SerialFormatKind::NumberFormat;
        s.map.rename.rules.SerialPlace = SerialPlaceKind::Back;
        const Run r = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(r.messages(), (QStringList{M6, M7}));
        QCOMPARE(r.outcomes[1].destName, QStringLiteral("a0.txt"));
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\a0.txt")), QByteArray("two"));
    }

    // The engine reads its snapshot only: a preview and a run of one snapshot see the same
    // destinations, and the preview touches nothing.
    void previewTouchesNothing()
    {
        TestDrives d;
        d.makeFile(QStringLiteral("c:\\src\\deep\\a.txt"), "a");
        const RunSnapshot s = snapshot({{"c:\\src\\deep", "a.txt"}, {"c:\\elsewhere", "b.txt"}}, "c:\\src", "d:\\dst",
                                       true, true);
        const Run p = runAll(s, RunEngine::Mode::Preview);
        QCOMPARE(p.messages(), (QStringList{QString(), QStringLiteral("Source File Error. Please reselect Pivot Path for Source")}));
        QVERIFY(!d.exists(QStringLiteral("d:\\dst\\deep")));
        QVERIFY(d.exists(QStringLiteral("c:\\src\\deep\\a.txt")));
        const Run r = runAll(s, RunEngine::Mode::Copy);
        QCOMPARE(r.outcomes[0].destPath, p.outcomes[0].destPath);
        QCOMPARE(r.outcomes[1].destPath, p.outcomes[1].destPath);
        QCOMPARE(d.read(QStringLiteral("d:\\dst\\deep\\a.txt")), QByteArray("a"));
        QVERIFY(!d.exists(QStringLiteral("c:\\src\\deep\\a.txt")));
    }
};

QTEST_GUILESS_MAIN(TestRunEngine)
#include "tst_runengine.moc"
