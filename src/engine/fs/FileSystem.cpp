// Drive-letter paths and the drive table: parsing, conversion to host paths and back, the
// current drive and folder, and the folders a run holds open.
#include "engine/fs/FileSystem.h"

#include "engine/fs/FileSystemInternal.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileSystemInternal;

namespace {

struct ParsedPath {
    QChar letter;
    QStringList components;
};

// A lone half of a surrogate pair is written to disk as U+FFFD: the name of another file.
bool surrogatesPaired(QStringView c)
{
    for (qsizetype i = 0; i < c.size(); ++i) {
        if (!c[i].isSurrogate())
            continue;
        if (!c[i].isHighSurrogate() || i + 1 == c.size() || !c[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

} // namespace

namespace FileSystemInternal {

bool validComponent(QStringView c)
{
    return !c.isEmpty() && c != QLatin1String(".") && c != QLatin1String("..")
        && !c.contains(QLatin1Char('/')) && !c.contains(QChar(0)) && surrogatesPaired(c);
}

QByteArray enc(const QString &host) { return QFile::encodeName(host); }

// A host name or path as text. False when the bytes do not come back unchanged from the text
// (not valid UTF-8, as a Latin-1 "caf\xe9"): the text would stand for another file or none.
bool decodeHost(QByteArrayView bytes, QString *text)
{
    bool ascii = true; // nearly every name: always survives, and costs no second conversion
    for (const char b : bytes)
        if (uchar(b) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        *text = QString::fromLatin1(bytes);
        return true;
    }
    // A leading byte order mark is part of the name: kept, not skipped as decodeName does.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    *text = utf8.decode(bytes);
    return !utf8.hasError() && enc(*text) == bytes;
}

bool statPath(const QString &host, struct stat *st) { return ::stat(enc(host).constData(), st) == 0; }

FileIdentity identityOf(const struct stat &st) { return FileIdentity::of(st); }

} // namespace FileSystemInternal

FileIdentity FileIdentity::of(const struct stat &st)
{
    FileIdentity id;
    id.dev = quint64(st.st_dev);
    id.ino = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return id;
}

namespace {

// The drive letter of "x:", "x:" or "x:" (lower case); false for anything else.
// Drive-relative paths ("x:a") are not used by the program.
bool driveLetter(const QString &path, QChar *letter)
{
    if (path.size() < 2 || path[1] != QLatin1Char(':') || !path[0].isLetter() || path[0].unicode() > 127)
        return false;
    if (path.size() > 2 && path[2] != QLatin1Char('\\'))
        return false;
    *letter = path[0].toLower();
    return true;
}

// Calls f for each name of the path behind its drive, passing over doubled backslashes as
// Windows does; false, before any call, when a name may not stand in a path.
template <typename F> bool forEachComponent(const QString &path, F f)
{
    const QStringView rest = QStringView(path).mid(2);
    for (int pass = 0; pass < 2; ++pass) { // validate everything first, then report
        qsizetype i = 0;
        const qsizetype n = rest.size();
        while (i < n) {
            if (rest[i] == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < n && rest[j] != QLatin1Char('\\'))
                ++j;
            const QStringView c = rest.mid(i, j - i);
            if (pass == 0 && !validComponent(c))
                return false;
            if (pass == 1)
                f(c);
            i = j;
        }
    }
    return true;
}

bool parseAbsolute(const QString &path, ParsedPath *out)
{
    if (!driveLetter(path, &out->letter))
        return false;
    out->components.clear();
    return forEachComponent(path, [out](QStringView c) { out->components.append(c.toString()); });
}

QString format(const ParsedPath &p)
{
    return QString(p.letter) + QLatin1String(":\\") + p.components.join(QLatin1Char('\\'));
}

} // namespace

QString driveOf(const QString &path)
{
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter())
        return path.left(2).toLower();
    return QString();
}

FileSystem &FileSystem::instance()
{
    static FileSystem fs;
    return fs;
}

FileSystem::FileSystem() { setDrives(defaultDrives()); }

FileSystem::DriveTable FileSystem::defaultDrives()
{
    DriveTable table;
    table.insert(QLatin1Char('c'), QStringLiteral("/"));
    QStringList mounts;
    QFile f(QStringLiteral("/proc/self/mounts"));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 2)
                continue;
            // Mount points escape blanks and the like as octal (\040).
            QByteArray raw = fields[1], point;
            for (int i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 3 < raw.size()) {
                    bool ok = false;
                    const int code = raw.mid(i + 1, 3).toInt(&ok, 8);
                    if (ok) {
                        point.append(char(code));
                        i += 3;
                        continue;
                    }
                }
                point.append(raw[i]);
            }
            QString p;
            if (!decodeHost(point, &p))
                continue; // its text would name another folder
            for (const char *root : {"/media/", "/run/media/", "/mnt/"}) {
                if (p.startsWith(QLatin1String(root)) && p.size() > int(strlen(root)) && !mounts.contains(p))
                    mounts.append(p);
            }
        }
    }
    std::sort(mounts.begin(), mounts.end());
    char letter = 'd';
    for (const QString &m : mounts) {
        if (letter > 'z')
            break;
        table.insert(QLatin1Char(letter++), m);
    }
    return table;
}

void FileSystem::setDrives(const DriveTable &table)
{
    m_drives.clear();
    for (auto it = table.begin(); it != table.end(); ++it)
        m_drives.insert(it.key().toLower(), QDir::cleanPath(it.value()));
    m_currentFolders.clear();
    m_currentDrive = m_drives.isEmpty() ? QStringLiteral("c:") : QString(m_drives.firstKey()) + QLatin1Char(':');
    if (m_drives.contains(QLatin1Char('c')))
        m_currentDrive = QStringLiteral("c:");
}

bool FileSystem::toHost(const QString &drivePath, QString *hostPath, int *components) const
{
    QChar letter;
    if (!driveLetter(drivePath, &letter))
        return false;
    auto it = m_drives.find(letter);
    if (it == m_drives.end())
        return false;
    QString host = it.value();
    host.reserve(host.size() + drivePath.size());
    int count = 0;
    const bool ok = forEachComponent(drivePath, [&](QStringView c) {
        if (!host.endsWith(QLatin1Char('/')))
            host += QLatin1Char('/');
        host += c;
        ++count;
    });
    if (!ok)
        return false;
    if (components)
        *components = count;
    *hostPath = host;
    return true;
}

bool FileSystem::fromHost(const QString &hostPath, QString *drivePath) const
{
    const QString host = QDir::cleanPath(hostPath);
    if (!host.startsWith(QLatin1Char('/')))
        return false;
    QChar best;
    int bestLen = -1;
    for (auto it = m_drives.begin(); it != m_drives.end(); ++it) {
        const QString &d = it.value();
        const bool match = d == QLatin1String("/") || host == d || host.startsWith(d + QLatin1Char('/'));
        if (match && d.size() > bestLen) {
            best = it.key();
            bestLen = d.size();
        }
    }
    if (bestLen < 0)
        return false;
    const QString &dir = m_drives.value(best);
    const QString rest = host.mid(dir == QLatin1String("/") ? 1 : dir.size());
    ParsedPath p;
    p.letter = best;
    for (const QString &c : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c.contains(QLatin1Char('\\')))
            return false;
        p.components.append(c);
    }
    *drivePath = format(p);
    return true;
}

bool FileSystem::fromUrl(const QUrl &url, QString *drivePath) const
{
    if (!url.isLocalFile())
        return false;
    // toLocalFile() reads bytes that are not UTF-8 as U+FFFD, so the path's own bytes decide.
    QString path;
    if (!decodeHost(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), &path))
        return false;
    return fromHost(url.toLocalFile(), drivePath);
}

bool FileSystem::isValidName(const QString &name) { return validComponent(name) && !name.contains(QLatin1Char('\\')); }

bool FileSystem::isDriveReady(const QString &drive) const
{
    const QString d = driveOf(drive);
    if (d.isEmpty())
        return false;
    auto it = m_drives.find(d[0]);
    if (it == m_drives.end())
        return false;
    struct stat st;
    return statPath(it.value(), &st) && S_ISDIR(st.st_mode)
        && ::access(enc(it.value()).constData(), R_OK | X_OK) == 0;
}

QStringList FileSystem::ListDrives() const
{
    QStringList out;
    for (auto it = m_drives.begin(); it != m_drives.end(); ++it)
        out.append(QString(it.key()) + QLatin1Char(':'));
    return out;
}

QString FileSystem::currentFolderOf(const QString &drive) const
{
    const QString d = driveOf(drive);
    if (d.isEmpty())
        return QString();
    return m_currentFolders.value(d[0], d + QLatin1Char('\\'));
}

QString FileSystem::currentFolder() const { return currentFolderOf(m_currentDrive); }

bool FileSystem::resolve(const QString &path, QString *drivePath) const
{
    ParsedPath p;
    if (parseAbsolute(path, &p)) {
        *drivePath = format(p);
        return true;
    }
    if (path.startsWith(QLatin1Char('\\')) || (path.size() >= 2 && path[1] == QLatin1Char(':')))
        return false;
    QString joined = currentFolder();
    if (!joined.endsWith(QLatin1Char('\\')))
        joined += QLatin1Char('\\');
    joined += path;
    if (!parseAbsolute(joined, &p))
        return false;
    *drivePath = format(p);
    return true;
}

bool FileSystem::isFolder(const QString &drivePath) const
{
    QString host;
    struct stat st;
    return toHost(drivePath, &host) && statPath(host, &st) && S_ISDIR(st.st_mode)
        && ::access(enc(host).constData(), X_OK) == 0;
}

bool FileSystem::ChangeDrive(const QString &drive)
{
    if (!isDriveReady(drive))
        return false;
    m_currentDrive = driveOf(drive);
    return true;
}

bool FileSystem::ChangeFolder(const QString &path)
{
    QString full, host;
    if (!resolve(path, &full) || !toHost(full, &host))
        return false;
    struct stat st;
    if (!statPath(host, &st) || !S_ISDIR(st.st_mode) || ::access(enc(host).constData(), X_OK) != 0)
        return false;
    m_currentFolders.insert(full[0], full);
    return true;
}

bool FileSystem::MakeFolder(const QString &name)
{
    QString full, host;
    if (!resolve(name, &full) || !toHost(full, &host))
        return false;
    return ::mkdir(enc(host).constData(), 0777) == 0;
}

FolderHandles::~FolderHandles()
{
    for (const Folder &e : m_entries)
        if (e.fd >= 0)
            ::close(e.fd);
}

const FolderHandles::Folder *FolderHandles::get(QStringView driveFolder)
{
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (m_entries[i].drivePath == driveFolder) {
            if (i + 1 != m_entries.size())
                std::rotate(m_entries.begin() + i, m_entries.begin() + i + 1, m_entries.end());
            return &m_entries.back();
        }
    }
    QString host;
    if (!FileSystem::instance().toHost(driveFolder.toString(), &host))
        return nullptr;
    Folder f{driveFolder.toString(), enc(host), -1};
    f.fd = ::open(f.host.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.fd < 0)
        f.fd = ::open(f.host.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); // a folder that cannot be read
    constexpr size_t kKept = 8;
    if (m_entries.size() >= kKept) {
        if (m_entries.front().fd >= 0)
            ::close(m_entries.front().fd);
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back(std::move(f));
    return &m_entries.back();
}

namespace FileSystemInternal {

// The whole host path of a drive path, as the caller's folders do not give one.
At locateWhole(const QByteArray &path)
{
    At at;
    const int slash = path.lastIndexOf('/');
    at.folder = slash > 0 ? path.left(slash) : QByteArray("/");
    at.name = path;
    return at;
}

// Where a drive path "x:\folder\name" is on this system. With the caller's open folders the
// folder is converted and opened once, and each file converts only its own name.
bool locate(const QString &drivePath, FolderHandles *folders, At *at, bool needName)
{
    const qsizetype slash = drivePath.lastIndexOf(QLatin1Char('\\'));
    const QStringView name = slash > 0 ? QStringView(drivePath).mid(slash + 1) : QStringView();
    if (folders && slash >= 2 && validComponent(name)) {
        const FolderHandles::Folder *f = folders->get(QStringView(drivePath).left(slash));
        if (!f)
            return false;
        at->folder = f->host;
        at->name = name.toUtf8(); // QFile::encodeName()'s bytes here, without a copy of the name first
        if (f->fd >= 0) {
            at->dir = f->fd;
        } else {
            at->dir = AT_FDCWD;
            at->name = (f->host.endsWith('/') ? f->host : f->host + '/') + at->name;
        }
        return true;
    }
    QString host;
    int names = 0;
    if (!FileSystem::instance().toHost(drivePath, &host, &names) || (needName && names == 0))
        return false;
    *at = locateWhole(enc(host));
    return true;
}

} // namespace FileSystemInternal
