/*
 * Turns a Job into JSON and back, and into the drive-form settings a run uses. toJson writes every
 * key. fromJson reads the keys through Reader objects that share one error text, and checks each
 * value as the setup window's boxes would. It builds the result in a local Job and hands it over
 * only on success. load and save wrap these in file reading and atomic writing. Entries and pivots
 * are kept as host paths. driveEntries, drivePivots and snapshot convert them to drive folders
 * through FileSystem when a run is prepared, so a path that no drive reaches fails there.
 */
#include "engine/job/Job.h"

#include "engine/fs/FileSystem.h"
#include "engine/text/LetterSerial.h"
#include "engine/text/PathUtil.h"
#include "engine/text/TextUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace {

// The largest int: the first serial plus one per further file must stay at or under it.
constexpr double kLargestSerial = 2147483647.0;

// These spellings and their order must match the lists fromJson's choice calls take, since a
// choice's position becomes the value.
const char *serialFormatName(SerialFormatKind k) { return k == SerialFormatKind::NumberFormat ? "number" : "string"; }
const char *caseName(LetterCaseKind k)
{
    // Anything neither Capital nor Small is written as "unchanged".
    return k == LetterCaseKind::Capital ? "capital" : k == LetterCaseKind::Small ? "small" : "unchanged";
}
const char *placeName(SerialPlaceKind k)
{
    // Anything neither Front nor Back is written as "rename".
    return k == SerialPlaceKind::Front ? "front" : k == SerialPlaceKind::Back ? "back" : "rename";
}

QString quoted(const QString &key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

// Reads one object of the job, naming each key by its whole path in what it reports.
class Reader {
public:
    // The prefix goes before each key in messages, e.g. "rename.serialize." and "on" give
    // "rename.serialize.on". error may be shared by several readers.
    Reader(const QJsonObject &o, QString prefix, QString *error) : m_o(o), m_prefix(std::move(prefix)), m_error(error) {}
    // An entry of the list: its prefix is made only for a message.
    Reader(const QJsonObject &o, int entry, QString *error) : m_o(o), m_entry(entry), m_error(error) {}

    bool ok() const { return m_ok; }
    QString key(const char *k) const
    {
        // An entry reader names keys by index: entry 3's "name" is reported as entries[3].name.
        return (m_entry < 0 ? m_prefix : QStringLiteral("entries[%1].").arg(m_entry)) + QLatin1String(k);
    }

    // Only a reader's first failure writes the error, and it then stays failed. The false return
    // lets callers write "return r.fail(...)".
    bool fail(const QString &what)
    {
        if (m_ok)
            *m_error = what;
        m_ok = false;
        return false;
    }

    // A key that may be left out (keys new in version 2).
    bool has(const char *k) const { return m_ok && m_o.contains(QLatin1String(k)); }

    QJsonValue value(const char *k)
    {
        // After a failure every read returns undefined and checks nothing more, so callers may
        // read several keys and test ok() once.
        if (!m_ok)
            return QJsonValue();
        const QJsonValue v = m_o.value(QLatin1String(k));
        if (v.isUndefined())
            fail(QStringLiteral("the key %1 is missing").arg(quoted(key(k))));
        return v;
    }
    bool boolean(const char *k)
    {
        const QJsonValue v = value(k);
        // A wrong type fails; Qt's conversion then gives false.
        if (m_ok && !v.isBool())
            fail(QStringLiteral("%1 must be true or false").arg(quoted(key(k))));
        return v.toBool();
    }
    QString text(const char *k)
    {
        const QJsonValue v = value(k);
        // A non-text value fails and gives an empty text.
        if (m_ok && !v.isString())
            fail(QStringLiteral("%1 must be a text").arg(quoted(key(k))));
        return v.toString();
    }
    QJsonObject object(const char *k)
    {
        const QJsonValue v = value(k);
        // A non-object gives an empty object, so a Reader built on it fails at its first read,
        // with a missing key.
        if (m_ok && !v.isObject())
            fail(QStringLiteral("%1 must be an object").arg(quoted(key(k))));
        return v.toObject();
    }
    // A whole number the setup window's boxes take: digits only, at most 32767.
    qint16 count(const char *k)
    {
        const QJsonValue v = value(k);
        if (!m_ok)
            return 0;
        // A non-number reads as -1 and fails the range test; 2.5 fails the floor test; 0 and 32767
        // pass. Any failure returns 0.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > 32767 || std::floor(d) != d) {
            fail(QStringLiteral("%1 must be a whole number from 0 to 32767").arg(quoted(key(k))));
            return 0;
        }
        return qint16(d);
    }
    // One of the given names; its position in the list.
    int choice(const char *k, std::initializer_list<const char *> names)
    {
        const QString t = text(k);
        if (!m_ok)
            return 0;
        int i = 0;
        QStringList all;
        for (const char *n : names) {
            if (t == QLatin1String(n))
                return i;
            all.append(quoted(QLatin1String(n)));
            ++i;
        }
        fail(QStringLiteral("%1 must be one of %2").arg(quoted(key(k)), all.join(QStringLiteral(", "))));
        return 0;
    }
    // An absolute path of this system that the program can write in its drive form.
    // checked: the last path found good, which entries of one folder share.
    QString hostPath(const char *k, QString *checked = nullptr)
    {
        const QString t = text(k);
        if (!m_ok)
            return t;
        // A repeat of the last good path skips the drive conversion. The cache is cleared before a
        // new path is checked, so a failing path is never remembered. The text is returned even on
        // failure.
        if (checked && t == *checked)
            return *checked;
        if (checked)
            checked->clear();
        QString drive;
        if (!t.startsWith(QLatin1Char('/')))
            fail(QStringLiteral("%1 must be an absolute path, not \"%2\"").arg(quoted(key(k)), t));
        else if (!FileSystem::instance().fromHost(t, &drive))
            fail(QStringLiteral("%1 holds a path this program cannot work with: \"%2\"").arg(quoted(key(k)), t));
        else if (checked)
            *checked = t;
        return t;
    }

private:
    QJsonObject m_o;
    QString m_prefix;
    int m_entry = -1;
    QString *m_error;
    bool m_ok = true;
};

// A host folder in its normalized drive form, or false with a message when no drive reaches it.
bool toDriveFolder(const QString &host, QString *drive, QString *error)
{
    QString d;
    if (!FileSystem::instance().fromHost(host, &d)) {
        *error = QStringLiteral("the folder \"%1\" cannot be reached through the program's drives").arg(host);
        return false;
    }
    *drive = NormalizeFolder(d);
    return true;
}

} // namespace

// Empty when the drive path has no host form.
QString Job::hostFolder(const QString &drive)
{
    QString host;
    if (!FileSystem::instance().toHost(drive, &host))
        return QString();
    return host;
}

// Writes version kVersion and every key, those of version 2 included, so a saved job always reads
// back whole.
QJsonObject Job::toJson() const
{
    QJsonArray list;
    for (const JobEntry &e : entries)
        list.append(QJsonObject{{QStringLiteral("folder"), e.folder}, {QStringLiteral("name"), e.name}});
    const RenameRules &r = rules;
    // The rules' on values are written as booleans and the counts as plain numbers.
    QJsonObject serialize{{QStringLiteral("on"), r.SerializeOn != 0},
                          {QStringLiteral("format"), QLatin1String(serialFormatName(r.SerialFormat))},
                          {QStringLiteral("case"), QLatin1String(caseName(r.SerialCase))},
                          {QStringLiteral("place"), QLatin1String(placeName(r.SerialPlace))},
                          {QStringLiteral("startNumber"), int(serialStartNum)},
                          {QStringLiteral("startString"), serialStartStr}};
    QJsonObject add{{QStringLiteral("on"), r.AddStringOn != 0},
                    {QStringLiteral("place"), r.AddAtFront ? QStringLiteral("front") : QStringLiteral("back")},
                    {QStringLiteral("text"), addString}};
    QJsonObject ext{{QStringLiteral("on"), r.ChangeExtOn != 0}, {QStringLiteral("extension"), newExt}};
    QJsonObject remove{{QStringLiteral("on"), r.RemoveOn != 0},
                       {QStringLiteral("from"), r.RemoveFromFront ? QStringLiteral("front") : QStringLiteral("end")},
                       {QStringLiteral("count"), int(removeCount)}};
    // Any source other than Taken or Modified is written as "none".
    const char *source = date.source == DateSourceKind::Taken ? "taken"
        : date.source == DateSourceKind::Modified             ? "modified"
                                                              : "none";
    QJsonObject rename{{QStringLiteral("on"), renameOn},
                       {QStringLiteral("findReplace"), QJsonObject{{QStringLiteral("on"), findReplace.on},
                                                                   {QStringLiteral("find"), findReplace.find},
                                                                   {QStringLiteral("replace"), findReplace.replace},
                                                                   {QStringLiteral("extension"), findReplace.extensionToo}}},
                       {QStringLiteral("date"), QJsonObject{{QStringLiteral("source"), QLatin1String(source)},
                                                            {QStringLiteral("format"), date.format},
                                                            {QStringLiteral("place"), QLatin1String(placeName(date.place))}}},
                       {QStringLiteral("serialize"), serialize},
                       {QStringLiteral("addString"), add},
                       {QStringLiteral("changeExtension"), ext},
                       {QStringLiteral("remove"), remove},
                       {QStringLiteral("letters"), QLatin1String(caseName(r.LetterCase))}};
    return QJsonObject{
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("entries"), list},
        {QStringLiteral("backupExtension"), QJsonObject{{QStringLiteral("on"), backupOn}, {QStringLiteral("text"), backupText}}},
        {QStringLiteral("overwrite"), overwrite},
        {QStringLiteral("deleteSource"), deleteSource},
        {QStringLiteral("verify"), verify},
        {QStringLiteral("onlyChanged"), onlyChanged},
        {QStringLiteral("rename"), rename},
        {QStringLiteral("pivot"), QJsonObject{{QStringLiteral("on"), pivotOn},
                                              {QStringLiteral("source"), srcPivot},
                                              {QStringLiteral("destination"), dstPivot},
                                              {QStringLiteral("byDate"), QJsonObject{{QStringLiteral("on"), byDate},
                                                                                     {QStringLiteral("pattern"), datePattern}}}}},
    };
}

// Errors are checked group by group: the readers of one group are read, then their ok() is tested
// before the next group.
bool Job::fromJson(const QJsonObject &object, Job *job, QString *error)
{
    Job j;
    Reader top(object, QString(), error);
    const QJsonValue version = top.value("version");
    if (!top.ok())
        return false;
    // The version must be a whole number from 1 to kVersion: 0, 1.5 and kVersion + 1 are all
    // refused.
    if (!version.isDouble() || version.toDouble() < 1 || version.toDouble() > kVersion
        || std::floor(version.toDouble()) != version.toDouble()) {
        *error = version.isDouble() ? QStringLiteral("it has the version %1; this program reads versions 1 to %2")
                                          .arg(version.toDouble())
                                          .arg(kVersion)
                                    : QStringLiteral("\"version\" must be a number");
        return false;
    }
    // Keys that came with version 2 may be left out, and are then off; version 1 has none.
    const int fileVersion = int(version.toDouble());

    const QJsonValue list = top.value("entries");
    if (!top.ok())
        return false;
    if (!list.isArray())
        return top.fail(QStringLiteral("\"entries\" must be a list"));
    const QJsonArray entries = list.toArray();
    // A job with no entries is refused.
    if (entries.isEmpty())
        return top.fail(QStringLiteral("\"entries\" lists no files"));
    j.entries.reserve(int(entries.size()));
    // Passed as hostPath's cache, so a run of entries in one folder converts that folder once.
    QString folder; // the last folder found good
    for (int i = 0; i < entries.size(); ++i) {
        if (!entries[i].isObject())
            return top.fail(QStringLiteral("%1 must be an object").arg(quoted(QStringLiteral("entries[%1]").arg(i))));
        Reader e(entries[i].toObject(), i, error);
        JobEntry entry;
        entry.folder = e.hostPath("folder", &folder);
        entry.name = e.text("name");
        if (!e.ok())
            return false;
        // The name is checked after both keys are read, so a missing key is reported before a bad
        // name.
        if (!FileSystem::isValidName(entry.name))
            return e.fail(QStringLiteral("%1 is not a file name: \"%2\"").arg(quoted(e.key("name")), entry.name));
        j.entries.append(std::move(entry));
    }

    // A missing or non-object "backupExtension" fails top. backup then holds an empty object, so
    // top must be checked here.
    Reader backup(top.object("backupExtension"), QStringLiteral("backupExtension."), error);
    if (!top.ok())
        return false;
    j.backupOn = backup.boolean("on");
    j.backupText = backup.text("text");
    j.overwrite = top.boolean("overwrite");
    j.deleteSource = top.boolean("deleteSource");
    j.verify = top.boolean("verify");
    // In version 1, or when the key is absent, onlyChanged keeps the Job's default.
    if (fileVersion >= 2 && top.has("onlyChanged"))
        j.onlyChanged = top.boolean("onlyChanged");
    if (!backup.ok() || !top.ok())
        return false;

    Reader rename(top.object("rename"), QStringLiteral("rename."), error);
    if (!top.ok())
        return false;
    j.renameOn = rename.boolean("on");
    // The four readers are made before rename is checked; if rename failed, each holds an empty
    // object.
    Reader serial(rename.object("serialize"), QStringLiteral("rename.serialize."), error);
    Reader add(rename.object("addString"), QStringLiteral("rename.addString."), error);
    Reader ext(rename.object("changeExtension"), QStringLiteral("rename.changeExtension."), error);
    Reader remove(rename.object("remove"), QStringLiteral("rename.remove."), error);
    if (!rename.ok())
        return false;
    RenameRules &r = j.rules;
    r.SerializeOn = serial.boolean("on") ? kOn : kOff;
    r.SerialFormat = serial.choice("format", {"number", "string"}) == 0 ? SerialFormatKind::NumberFormat
                                                                        : SerialFormatKind::StringFormat;
    // The serial case takes only "capital" or "small"; "unchanged" is refused here.
    r.SerialCase = serial.choice("case", {"capital", "small"}) == 0 ? LetterCaseKind::Capital : LetterCaseKind::Small;
    // The position is taken directly as the SerialPlaceKind value.
    r.SerialPlace = SerialPlaceKind(serial.choice("place", {"front", "back", "rename"}));
    j.serialStartNum = serial.count("startNumber");
    const QString start = serial.text("startString");
    if (!serial.ok())
        return false;
    // As the start string box takes it: letters only, leading "a"s dropped, in the serial's case.
    if (start.isEmpty() || !IsLettersOnly(start, false))
        return serial.fail(QStringLiteral("%1 must hold letters from \"a\" to \"z\" only, not \"%2\"")
                               .arg(quoted(serial.key("startString")), start));
    // With the case capital, "aab" loses its leading "a"s to "b" and becomes "B".
    const QString stripped = StripLeadingA(start);
    j.serialStartStr = r.SerialCase == LetterCaseKind::Capital ? ToUpperAscii(stripped) : ToLowerAscii(stripped);
    // With 10 entries the start's value plus 9 must fit, so a long start string can fail only for
    // large jobs.
    if (LettersToNumber(j.serialStartStr) + qMax(0, int(j.entries.size()) - 1) > kLargestSerial)
        return serial.fail(QStringLiteral("%1 \"%2\" is too long: the serials of %3 files would not fit")
                               .arg(quoted(serial.key("startString")), start)
                               .arg(j.entries.size()));

    r.AddStringOn = add.boolean("on") ? kOn : kOff;
    r.AddAtFront = add.choice("place", {"front", "back"}) == 0 ? kOn : kOff;
    j.addString = add.text("text");
    if (!add.ok())
        return false;
    if (!IsLettersOrDigits(j.addString, false))
        return add.fail(QStringLiteral("%1 must hold only letters from \"a\" to \"z\" and digits, not \"%2\"")
                            .arg(quoted(add.key("text")), j.addString));
    // A text added at the front must begin with a letter: "x2" passes, "2x" fails.
    if (r.AddAtFront && !j.addString.isEmpty() && !IsLettersOnly(j.addString.left(1), false))
        return add.fail(QStringLiteral("%1 \"%2\" is added to the front, so its first character cannot be a number")
                            .arg(quoted(add.key("text")), j.addString));

    r.ChangeExtOn = ext.boolean("on") ? kOn : kOff;
    j.newExt = ext.text("extension");
    r.RemoveOn = remove.boolean("on") ? kOn : kOff;
    r.RemoveFromFront = remove.choice("from", {"front", "end"}) == 0 ? kOn : kOff;
    j.removeCount = remove.count("count");
    const int letters = rename.choice("letters", {"capital", "small", "unchanged"});
    // The position 0, 1 or 2 is taken directly as the LetterCaseKind value.
    r.LetterCase = LetterCaseKind(letters);
    if (!ext.ok() || !remove.ok() || !rename.ok())
        return false;
    // An absent "findReplace" leaves the Job's default; has() is also false once rename has
    // failed.
    if (rename.has("findReplace")) {
        Reader fr(rename.object("findReplace"), QStringLiteral("rename.findReplace."), error);
        j.findReplace.on = fr.boolean("on");
        j.findReplace.find = fr.text("find");
        j.findReplace.replace = fr.text("replace");
        j.findReplace.extensionToo = fr.boolean("extension");
        if (!fr.ok() || !rename.ok())
            return false;
        QString why;
        // When on, the find text must be non-empty and must compile through FindExpression, which
        // writes the reason into why.
        if (j.findReplace.on && (j.findReplace.find.isEmpty() || !FindExpression(j.findReplace, &why).isValid()))
            return fr.fail(QStringLiteral("%1 is not a regular expression: %2")
                               .arg(quoted(fr.key("find")), j.findReplace.find.isEmpty() ? QStringLiteral("it is empty") : why));
    }
    if (rename.has("date")) {
        Reader dt(rename.object("date"), QStringLiteral("rename.date."), error);
        j.date.source = DateSourceKind(dt.choice("source", {"none", "taken", "modified"}));
        j.date.format = dt.text("format");
        j.date.place = SerialPlaceKind(dt.choice("place", {"front", "back", "rename"}));
        if (!dt.ok() || !rename.ok())
            return false;
        // A date that is on needs a format.
        if (j.date.on() && j.date.format.isEmpty())
            return dt.fail(QStringLiteral("%1 is empty").arg(quoted(dt.key("format"))));
    }
    // Serializing, adding a text or changing the extension cannot go with removing characters or
    // changing letter case. For example, serialize on with letters "small" is refused.
    if ((r.SerializeOn || r.AddStringOn || r.ChangeExtOn) && (r.RemoveOn || r.LetterCase != LetterCaseKind::Unchanged))
        return rename.fail(QStringLiteral("\"rename\" removes characters or changes letters together with "
                                          "serializing, adding a string or changing the extension, "
                                          "which the setup window does not allow"));

    Reader pivot(top.object("pivot"), QStringLiteral("pivot."), error);
    if (!top.ok())
        return false;
    j.pivotOn = pivot.boolean("on");
    // Both pivots must be usable host paths even when pivot is off.
    j.srcPivot = pivot.hostPath("source");
    j.dstPivot = pivot.hostPath("destination");
    if (!pivot.ok())
        return false;
    if (pivot.has("byDate")) {
        Reader bd(pivot.object("byDate"), QStringLiteral("pivot.byDate."), error);
        j.byDate = bd.boolean("on");
        j.datePattern = bd.text("pattern");
        if (!bd.ok() || !pivot.ok())
            return false;
        // A pattern of slashes only, e.g. "//", splits into no folder and is refused.
        if (j.byDate && j.datePattern.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty())
            return bd.fail(QStringLiteral("%1 makes no folder").arg(quoted(bd.key("pattern"))));
    }

    *job = std::move(j);
    return true;
}

// The size is checked before reading, so a huge file is never read into memory. what gathers the
// reason and is prefixed with the path.
bool Job::load(const QString &path, Job *job, QString *error)
{
    QFile f(path);
    QString what;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    // A job of a million entries with long paths is a few hundred megabytes; anything far
    // beyond is not a job.
    if (f.size() > qint64(1024) * 1024 * 1024) {
        *error = QStringLiteral("%1: the file is too large to be a job").arg(path);
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    // A parse error is reported with the byte offset Qt gives.
    if (parse.error != QJsonParseError::NoError)
        what = QStringLiteral("it is not a JSON text (%1 at byte %2)").arg(parse.errorString()).arg(parse.offset);
    else if (!doc.isObject())
        what = QStringLiteral("it is not a JSON object");
    else if (fromJson(doc.object(), job, &what))
        return true;
    *error = QStringLiteral("%1: %2").arg(path, what);
    return false;
}

bool Job::save(const QString &path, QString *error) const
{
    QString missing;
    // When both a pivot and an entry folder are empty, the last entry's message is the one
    // reported.
    if (srcPivot.isEmpty() || dstPivot.isEmpty())
        missing = QStringLiteral("a pivot");
    for (const JobEntry &e : entries)
        if (e.folder.isEmpty())
            missing = QStringLiteral("the folder of \"%1\"").arg(e.name);
    if (!missing.isEmpty()) {
        *error = QStringLiteral("%1: %2 is on a drive that is not there").arg(path, missing);
        return false;
    }
    // Written whole under another name and then renamed, so an old job is never left half-written.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(toJson()).toJson(QJsonDocument::Indented)) < 0
        || !f.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Converts each entry's folder, caching the last host folder, so a run of entries in one folder is
// converted once. f.isEmpty() forces the first conversion even when the first folder text is
// empty. The outputs are written only when all entries pass.
bool Job::driveEntries(const QVector<JobEntry> &which, QStringList *folders, QStringList *names, QString *error) const
{
    QStringList f, n;
    f.reserve(which.size());
    n.reserve(which.size());
    QString lastHost, lastDrive;
    for (const JobEntry &e : which) {
        // Entries of one folder share its text.
        if (f.isEmpty() || e.folder != lastHost) {
            if (!toDriveFolder(e.folder, &lastDrive, error))
                return false;
            lastHost = e.folder;
        }
        if (!FileSystem::isValidName(e.name)) {
            *error = QStringLiteral("\"%1\" is not a file name").arg(e.name);
            return false;
        }
        f.append(lastDrive);
        n.append(e.name);
    }
    *folders = std::move(f);
    *names = std::move(n);
    return true;
}

bool Job::drivePivots(QString *src, QString *dst, QString *error) const
{
    // The source is converted first; if the destination fails, *src has already been written.
    return toDriveFolder(srcPivot, src, error) && toDriveFolder(dstPivot, dst, error);
}

// Everything is converted before the snapshot is filled, so a failure leaves *snap untouched.
bool Job::snapshot(RunSnapshot *snap, QString *error) const
{
    QStringList folders, names;
    QString src, dst;
    if (!driveEntries(entries, &folders, &names, error) || !drivePivots(&src, &dst, error))
        return false;
    RunSnapshot r;
    r.entries.reserve(int(folders.size()));
    for (int i = 0; i < folders.size(); ++i)
        r.entries.append({folders[i], names[i]});
    MapSettings &m = r.map;
    m.pivotOn = pivotOn;
    m.srcPivot = src;
    m.dstPivot = dst;
    m.renameOn = renameOn;
    // With the backup on and the text "bak", the extension is ".bak"; when off or empty, no
    // extension is added.
    m.backupExt = backupOn && !backupText.isEmpty() ? QLatin1Char('.') + backupText : QString();
    // The rename settings are copied only when renaming is on; otherwise they keep their defaults.
    if (renameOn) {
        m.rename.rules = rules;
        m.rename.SerialStartNum = serialStartNum;
        m.rename.SerialStartValue = LettersToNumber(serialStartStr);
        // The dot is added here: "jpg" becomes ".jpg".
        m.rename.NewExt = QLatin1Char('.') + newExt;
        m.rename.AddString = addString;
        m.rename.RemoveCount = removeCount;
        m.rename.findReplace = findReplace;
        m.rename.date = date;
    }
    m.byDate = byDate;
    m.datePattern = datePattern;
    r.overwriteOn = overwrite;
    r.deleteSourceOn = deleteSource;
    r.verifyOn = verify;
    r.onlyChangedOn = onlyChanged;
    *snap = std::move(r);
    return true;
}
