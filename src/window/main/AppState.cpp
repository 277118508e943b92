/*
 * Keeps one AppState and one RenameRules for the whole process. On each call it copies them into
 * the engine's settings, snapshot and job structures, so a change made in any window is seen by
 * the next call. FrmtF and MapDestination also write RemoveFailed back into AppState after
 * renaming. readDatesAside keeps the event loop turning while dates are read.
 */
#include "window/main/AppState.h"

#include "engine/plan/MediaDates.h"
#include "engine/text/PathUtil.h"

#include <QCoreApplication>
#include <QEventLoop>

static AppState g_state;

AppState &App() { return g_state; }

void resetAppState() { g_state = AppState(); }

static RenameRules g_rules;

RenameRules &Rules() { return g_rules; }

void resetRenameRules() { g_rules = RenameRules(); }

RenameSettings currentRenameSettings()
{
    const AppState &s = App();
    RenameSettings r;
    r.rules = g_rules;
    r.SerialStartNum = s.SerialStartNum;
    r.SerialStartValue = s.SerialStartValue;
    r.NewExt = s.NewExt;
    r.AddString = s.AddString;
    r.RemoveCount = s.RemoveCount;
    r.findReplace = s.FindReplace;
    r.date = s.DateName;
    return r;
}

MapSettings currentMapSettings()
{
    const AppState &s = App();
    MapSettings m;
    // Any value other than kOff counts as on, here and below.
    m.pivotOn = s.PivotOn != kOff;
    m.srcPivot = s.SrcPivot;
    m.dstPivot = s.DstPivot;
    m.renameOn = s.RenameOn != kOff;
    m.backupExt = s.BackupExt;
    // With renaming off, rename keeps its default-constructed settings.
    if (m.renameOn)
        m.rename = currentRenameSettings();
    m.byDate = s.ByDate;
    m.datePattern = s.DatePattern;
    return m;
}

RunSnapshot currentSnapshot(const QStringList &folders, const QStringList &names)
{
    const AppState &s = App();
    RunSnapshot r;
    // Entries pair folders and names by index, up to the shorter list; with 3 folders and 2 names,
    // the third folder is dropped.
    const int n = int(qMin(folders.size(), names.size()));
    r.entries.reserve(n);
    for (int i = 0; i < n; ++i)
        r.entries.append({folders[i], names[i]});
    r.map = currentMapSettings();
    r.overwriteOn = s.OverwriteOn != kOff;
    r.deleteSourceOn = s.DeleteSourceOn != kOff;
    r.verifyOn = s.VerifyOn != kOff;
    r.onlyChangedOn = s.OnlyChangedOn != kOff;
    return r;
}

Job currentJob(const QStringList &folders, const QStringList &names)
{
    const AppState &s = App();
    Job j;
    const int n = int(qMin(folders.size(), names.size()));
    j.entries.reserve(n);
    // Here folders go through Job::hostFolder, unlike the snapshot, which keeps them in stored
    // form.
    for (int i = 0; i < n; ++i)
        j.entries.append({Job::hostFolder(folders[i]), names[i]});
    j.backupOn = !s.BackupExt.isEmpty();
    // mid(1) drops the first character, the dot: ".bck" gives "bck". An empty BackupExt gives
    // empty text and backupOn false.
    j.backupText = s.BackupExt.mid(1);
    j.overwrite = s.OverwriteOn != kOff;
    j.deleteSource = s.DeleteSourceOn != kOff;
    j.verify = s.VerifyOn != kOff;
    j.onlyChanged = s.OnlyChangedOn != kOff;
    j.renameOn = s.RenameOn != kOff;
    j.rules = Rules();
    j.serialStartNum = s.SerialStartNum;
    j.serialStartStr = s.SerialStartStr;
    j.addString = s.AddString;
    j.newExt = s.NewExt.mid(1);
    j.removeCount = s.RemoveCount;
    j.findReplace = s.FindReplace;
    j.date = s.DateName;
    j.byDate = s.ByDate;
    j.datePattern = s.DatePattern;
    j.pivotOn = s.PivotOn != kOff;
    j.srcPivot = Job::hostFolder(s.SrcPivot);
    j.dstPivot = Job::hostFolder(s.DstPivot);
    return j;
}

void FrmtF(QString &fileXNM, int cnx)
{
    bool failed = false;
    fileXNM = ApplyRename(currentRenameSettings(), fileXNM, cnx, &failed, App().ExampleDate);
    // Written on every call, so it reflects only the latest name renamed.
    App().RemoveFailed = failed ? kOn : kOff;
}

Destination MapDestination(const QString &folder, const QString &name, int serialIndex)
{
    const MapSettings settings = currentMapSettings();
    const Destination d = MapDestination(settings, folder, name, serialIndex);
    // With renaming off, RemoveFailed keeps whatever value it had before.
    if (settings.renameOn)
        App().RemoveFailed = d.removeFailed ? kOn : kOff;
    return d;
}

bool TestIsFolder(const QString &path) { return TestIsFolder(path, App().IsFolder); }

void readDatesAside(const RunSnapshot &snap)
{
    // Nothing happens when the rules read no dates or there is no date store to fill.
    if (!snap.map.readsDates() || !snap.map.dates)
        return;
    // The window is drawn at least every 5 ms meanwhile; the readers' end is seen at once.
    RunEngine::readDates(snap);
    // Loops until waitList reports the list done, handling paint and other non-input events
    // between tries; clicks and keys wait in the queue until the loop ends.
    while (!snap.map.dates->waitList(5))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
