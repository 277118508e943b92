#include "engine/plan/MediaDates.h"

#include "engine/fs/FileSystem.h"
#include "engine/run/RunEngine.h"

#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <algorithm>
#include <iterator>
#include <ctime>
#include <type_traits>
#include <thread>

// The library's own pointer type is still std::auto_ptr in this version.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <dlfcn.h>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// libavformat and the hundred-odd libraries it pulls in are opened the first time a video's
// date is wanted, not at every start of the program: loading them took most of its start.
struct AvFormat {
    decltype(&av_log_set_level) logSetLevel = nullptr;
    decltype(&av_find_input_format) findInputFormat = nullptr;
    decltype(&av_dict_set) dictSet = nullptr;
    decltype(&av_dict_free) dictFree = nullptr;
    decltype(&av_dict_get) dictGet = nullptr;
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    bool ok = false;
};

const AvFormat &avFormat()
{
    static const AvFormat av = [] {
        AvFormat a;
        // The version built against, whose structures this file reads.
        const QByteArray soname = "libavformat.so." + QByteArray::number(LIBAVFORMAT_VERSION_MAJOR);
        void *lib = ::dlopen(soname.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return a;
        auto get = [lib](auto &fn, const char *symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, symbol));
            return fn != nullptr;
        };
        a.ok = get(a.logSetLevel, "av_log_set_level") && get(a.findInputFormat, "av_find_input_format")
            && get(a.dictSet, "av_dict_set") && get(a.dictFree, "av_dict_free") && get(a.dictGet, "av_dict_get")
            && get(a.openInput, "avformat_open_input") && get(a.closeInput, "avformat_close_input");
        if (a.ok)
            a.logSetLevel(AV_LOG_QUIET);
        return a;
    }();
    return av;
}

// Extensions of 3 or 4 ASCII letters and digits, also as one number each (their bytes) so
// that a name's extension is told by comparing numbers.
template <size_t N> struct Extensions {
    const char *text[N];
    quint32 packed[N];
};

constexpr quint32 packExtension(const char *e)
{
    quint32 v = 0;
    for (int i = 0; e[i]; ++i)
        v |= quint32(quint8(e[i])) << (8 * i);
    return v;
}

template <size_t N> constexpr Extensions<N> extensions(const char *const (&list)[N])
{
    Extensions<N> out{};
    for (size_t i = 0; i < N; ++i) {
        out.text[i] = list[i];
        out.packed[i] = packExtension(list[i]);
    }
    return out;
}

constexpr const char *kPhotoList[] = {"jpg", "jpeg", "jpe", "tif", "tiff", "png", "heic", "heif", "avif", "cr2",
                                      "cr3", "nef", "arw", "dng", "orf", "rw2", "pef", "srw", "raf", "webp"};
constexpr const char *kVideoList[] = {"mp4", "mov", "m4v", "3gp"};
constexpr auto kPhoto = extensions(kPhotoList);
constexpr auto kVideo = extensions(kVideoList);

template <size_t N> bool extensionIn(const QString &name, const Extensions<N> &list)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView ext = QStringView(name).mid(dot + 1);
    if (ext.size() < 3 || ext.size() > 4)
        return false;
    // An ASCII extension lower-cased into one number; anything else compared as Qt folds letter
    // case (which may take a letter outside ASCII for one inside).
    quint32 packed = 0;
    bool ascii = true;
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const char16_t c = ext[i].unicode();
        ascii = ascii && c < 0x80 && c != 0;
        packed |= quint32(quint8(c >= u'A' && c <= u'Z' ? c + 32 : c)) << (8 * i);
    }
    if (ascii)
        return std::find(std::begin(list.packed), std::end(list.packed), packed) != std::end(list.packed);
    for (const char *e : list.text)
        if (ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Damaged files are expected here; the libraries must not talk on the terminal.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        // The XMP toolkit is set up once, with a lock, before threads read files: it is not
        // safe for several threads at once by itself.
        static std::mutex xmp;
        Exiv2::XmpParser::initialize(
            [](void *m, bool lock) {
                if (lock)
                    static_cast<std::mutex *>(m)->lock();
                else
                    static_cast<std::mutex *>(m)->unlock();
            },
            &xmp);
        Exiv2::enableBMFF(true);
    });
}

bool validMoment(const QDate &d, const QTime &t)
{
    return d.isValid() && d.year() >= 1 && d.year() <= 9999 && t.isValid();
}

// The last second one reader turned into a wall time: files written together share it, and
// the zone rules need not be looked up again for them. Kept for one reading of a list only.
struct WallMemo {
    bool known = false;
    time_t seconds = 0;
    bool valid = false; // a wall time whose date is a real one
    QDate date;
    int hour = 0, minute = 0, second = 0;
    int msec = -1; // and the last wall time made of it
    QDateTime when;
};

// This computer's clock at a moment, as a wall time: the zone rules are looked up once here.
QDateTime wallClock(time_t seconds, int msec, WallMemo *memo = nullptr)
{
    WallMemo local;
    WallMemo &m = memo ? *memo : local;
    if (!m.known || m.seconds != seconds) {
        m.known = true;
        m.seconds = seconds;
        struct tm tm;
        m.valid = ::localtime_r(&seconds, &tm) != nullptr;
        if (m.valid) {
            m.date = QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
            m.hour = tm.tm_hour;
            m.minute = tm.tm_min;
            m.second = qMin(tm.tm_sec, 59);
            m.valid = validMoment(m.date, QTime(0, 0));
        }
        m.msec = -1;
    }
    if (!m.valid)
        return QDateTime();
    if (msec != m.msec) {
        const QTime t(m.hour, m.minute, m.second, msec);
        m.msec = msec;
        m.when = t.isValid() ? QDateTime(m.date, t, Qt::UTC) : QDateTime();
    }
    return m.when;
}

// The modification time of a file: its name in an open folder, or a whole path with AT_FDCWD.
bool modifiedAt(int dir, const char *path, QDateTime *out, WallMemo *memo = nullptr)
{
    struct stat st;
    if (::fstatat(dir, path, &st, 0) != 0)
        return false;
    *out = wallClock(st.st_mtim.tv_sec, int(st.st_mtim.tv_nsec / 1000000), memo);
    return out->isValid();
}

bool photoTaken(const QString &hostPath, QDateTime *out)
{
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(hostPath).constData()));
        if (!image.get())
            return false;
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        auto text = [&](const char *key) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            return it == exif.end() ? QString() : QString::fromStdString(it->toString()).trimmed();
        };
        QString when = text("Exif.Photo.DateTimeOriginal");
        if (when.isEmpty())
            when = text("Exif.Image.DateTimeOriginal");
        QDate date;
        QTime time;
        if (!MediaDates::parseExifDate(when, &date, &time))
            return false;
        // Sub-seconds are a fraction written as digits: "5" is half a second, "050" 50 ms.
        const QString sub = text("Exif.Photo.SubSecTimeOriginal");
        if (!sub.isEmpty() && sub.size() <= 9) {
            bool ok = false;
            const int v = sub.left(3).leftJustified(3, QLatin1Char('0')).toInt(&ok);
            if (ok && v >= 0)
                time = time.addMSecs(v);
        }
        // OffsetTimeOriginal says where the camera was; the name keeps the time it showed.
        *out = QDateTime(date, time, Qt::UTC);
        return out->isValid();
    } catch (...) {
        // Damaged or cut-off metadata: the caller falls back to the modification time.
        return false;
    }
}

bool videoTaken(const QString &hostPath, QDateTime *out)
{
    // Only the file itself, read by the one demuxer of these containers: a name is never
    // taken for a protocol, and no other format's parser sees the bytes.
    const AvFormat &av = avFormat();
    if (!av.ok)
        return false;
    const AVInputFormat *mov = av.findInputFormat("mov");
    if (!mov)
        return false;
    AVDictionary *options = nullptr;
    av.dictSet(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *ctx = nullptr;
    const QByteArray url = QByteArray("file:") + QFile::encodeName(hostPath);
    const int opened = av.openInput(&ctx, url.constData(), mov, &options);
    av.dictFree(&options);
    if (opened < 0)
        return false;
    const AVDictionaryEntry *e = av.dictGet(ctx->metadata, "creation_time", nullptr, 0);
    QString text = e && e->value ? QString::fromUtf8(e->value) : QString();
    av.closeInput(&ctx);
    if (text.isEmpty())
        return false;
    // "2026-12-13T14:20:05.000000Z": UTC, as the container keeps it.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    // A zero creation time is 1904-01-01, the container's epoch: nothing was recorded.
    if (!t.isValid() || t.date().year() <= 1904 || !validMoment(t.date(), t.time()))
        return false;
    *out = wallClock(t.toSecsSinceEpoch(), t.time().msec());
    return out->isValid();
}

} // namespace

bool MediaDates::isPhoto(const QString &name) { return extensionIn(name, kPhoto); }

bool MediaDates::isVideo(const QString &name) { return extensionIn(name, kVideo); }

bool MediaDates::parseExifDate(const QString &text, QDate *date, QTime *time)
{
    // "YYYY:MM:DD HH:MM:SS"; some writers use dashes in the date.
    if (text.size() < 19 || text[10] != QLatin1Char(' '))
        return false;
    int v[6];
    const int at[6] = {0, 5, 8, 11, 14, 17}, len[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        v[i] = text.mid(at[i], len[i]).toInt(&ok);
        if (!ok)
            return false;
    }
    if (v[5] == 60)
        v[5] = 59; // a leap second
    const QDate d(v[0], v[1], v[2]);
    const QTime t(v[3], v[4], v[5]);
    if (!validMoment(d, t))
        return false;
    *date = d;
    *time = t;
    return true;
}

bool MediaDates::readTaken(const QString &hostPath, QDateTime *out)
{
    quietLibraries();
    if (isPhoto(hostPath))
        return photoTaken(hostPath, out);
    if (isVideo(hostPath))
        return videoTaken(hostPath, out);
    return false;
}

bool MediaDates::readModified(const QString &hostPath, QDateTime *out)
{
    return modifiedAt(AT_FDCWD, QFile::encodeName(hostPath).constData(), out);
}

namespace {

// One file's date by its whole path in drive form, as get() reads it.
MediaDate readDate(const QString &drivePath, bool taken)
{
    MediaDate d;
    QString host;
    if (FileSystem::instance().toHost(drivePath, &host)) {
        if (!(taken && MediaDates::readTaken(host, &d.when))) {
            d.fallback = taken;
            if (!MediaDates::readModified(host, &d.when))
                d.when = QDateTime();
        }
    } else {
        d.fallback = taken;
    }
    return d;
}

// A name's bytes as QFile::encodeName() gives them; an ASCII name needs no new array.
void encodeInto(QByteArray &out, const QString &name)
{
    const QChar *c = name.constData();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i].unicode() >= 0x80) {
            out = QFile::encodeName(name);
            return;
        }
    }
    out.resize(n);
    char *to = out.data();
    for (qsizetype i = 0; i < n; ++i)
        to[i] = char(c[i].unicode());
}

// Two texts known equal without reading them when they share their characters.
bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

// A list read by stretches: readers take the next stretch not taken; whoever asks for an entry
// of a stretch nobody took reads that stretch itself.
struct DateCache::List {
    static constexpr int kStretch = 64;
    enum State : quint8 { ToRead, Reading, Read };
    QVector<RunEntry> entries;
    bool taken = false, modified = false;
    std::vector<MediaDate> takenDates, modifiedDates; // by position; empty when not asked for
    int stretches = 0;
    std::unique_ptr<std::atomic<quint8>[]> state; // of each stretch
    std::atomic<int> next{0};                      // the stretch the readers look at first
    std::atomic<int> left{0};                      // stretches not read yet
    std::atomic<int> waiting{0};                   // threads waiting for a stretch or the end
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    // Readers start few, so that the engine walking behind them keeps a core of its own where
    // the dates are only modification times; more join when someone catches up with them (a
    // card of photos) or waits for them all. Only under spawning.
    std::mutex spawning;
    std::vector<std::thread> readers;
    size_t maxReaders = 1;
    void addReaders(size_t count)
    {
        std::lock_guard<std::mutex> lock(spawning);
        while (readers.size() < qMin(count, maxReaders) && left.load(std::memory_order_relaxed) > 0
               && !stop.load(std::memory_order_relaxed))
            readers.emplace_back([this] { readAll(); });
    }

    // What one thread keeps from stretch to stretch.
    struct Reader {
        FolderHandles folders;
        WallMemo memo;
        QByteArray name;
    };
    bool take(int stretch)
    {
        quint8 expected = ToRead;
        return state[size_t(stretch)].compare_exchange_strong(expected, Reading, std::memory_order_acq_rel);
    }
    void read(int stretch, Reader &r);
    void done(int stretch)
    {
        state[size_t(stretch)].store(Read, std::memory_order_seq_cst);
        const bool last = left.fetch_sub(1, std::memory_order_seq_cst) == 1;
        if (last || waiting.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        }
    }
    // Reads stretches not taken yet until none is left (or stop).
    void readAll()
    {
        Reader r;
        while (!stop.load(std::memory_order_relaxed)) {
            const int k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= stretches)
                break;
            if (take(k)) {
                read(k, r);
                done(k);
            }
        }
    }
    // The stretch holding this entry, read.
    void await(int index)
    {
        const int k = index / kStretch;
        if (state[size_t(k)].load(std::memory_order_acquire) == Read)
            return;
        addReaders(maxReaders); // they are behind
        if (take(k)) {
            Reader r;
            read(k, r);
            done(k);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        waiting.fetch_add(1, std::memory_order_seq_cst);
        changed.wait(lock, [&] { return state[size_t(k)].load(std::memory_order_seq_cst) == Read; });
        waiting.fetch_sub(1, std::memory_order_seq_cst);
    }
};

void DateCache::List::read(int stretch, Reader &r)
{
    const int from = stretch * kStretch, to = qMin(int(entries.size()), from + kStretch);
    for (int i = from; i < to; ++i) {
        const RunEntry &e = entries.at(i);
        // Photos and videos are opened by their readers by their whole path, as get() does.
        const bool media = taken && (MediaDates::isPhoto(e.name) || MediaDates::isVideo(e.name));
        const FolderHandles::Folder *f = !media && FileSystem::isValidName(e.name) ? r.folders.get(e.folder) : nullptr;
        if (f)
            encodeInto(r.name, e.name);
        // A whole path too long for the system is refused by it, as it would be there.
        if (!f || f->host.size() + 1 + r.name.size() >= PATH_MAX) {
            const QString path = e.folder + QLatin1Char('\\') + e.name;
            if (taken)
                takenDates[size_t(i)] = readDate(path, true);
            if (modified)
                modifiedDates[size_t(i)] = readDate(path, false);
            continue;
        }
        // No metadata is read: the modification time, the same for both sources.
        MediaDate d;
        bool ok;
        if (f->fd >= 0) {
            ok = modifiedAt(f->fd, r.name.constData(), &d.when, &r.memo);
        } else {
            const QByteArray whole = (f->host.endsWith('/') ? f->host : f->host + '/') + r.name;
            ok = modifiedAt(AT_FDCWD, whole.constData(), &d.when, &r.memo);
        }
        if (!ok)
            d.when = QDateTime();
        if (modified)
            modifiedDates[size_t(i)] = d;
        if (taken) {
            d.fallback = true;
            takenDates[size_t(i)] = d;
        }
    }
}

DateCache::DateCache() : m_list(std::make_unique<List>()) {}

DateCache::~DateCache()
{
    m_list->stop = true;
    std::lock_guard<std::mutex> lock(m_list->spawning);
    for (std::thread &t : m_list->readers)
        t.join();
}

MediaDate DateCache::get(const QString &drivePath, DateSourceKind source)
{
    const bool taken = source == DateSourceKind::Taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QHash<QString, MediaDate> &cache = taken ? m_taken : m_modified;
        const auto it = cache.constFind(drivePath);
        if (it != cache.constEnd())
            return *it;
    }
    // Read outside the lock: other threads read other files meanwhile.
    const MediaDate d = readDate(drivePath, taken);
    std::lock_guard<std::mutex> lock(m_mutex);
    (taken ? m_taken : m_modified).insert(drivePath, d);
    return d;
}

MediaDate DateCache::get(int index, const QString &folder, const QString &name, DateSourceKind source)
{
    if (m_listStarted.load(std::memory_order_acquire) && index >= 0 && index < m_list->entries.size()) {
        List &list = *m_list;
        const std::vector<MediaDate> &dates = source == DateSourceKind::Taken ? list.takenDates : list.modifiedDates;
        const RunEntry &e = list.entries.at(index); // const: the list is shared, never copied here
        if (!dates.empty() && sameText(e.folder, folder) && sameText(e.name, name)) {
            list.await(index);
            return dates[size_t(index)];
        }
    }
    return get(folder + QLatin1Char('\\') + name, source);
}

void DateCache::readList(const QVector<RunEntry> &entries, bool taken, bool modified, int threads)
{
    const int n = int(entries.size());
    if (!taken && !modified)
        return;
    const int parts = qBound(1, threads, qMax(n, 1));
    if (m_listClaimed.exchange(true)) {
        // The table holds another list already: these go into the cache by path, now.
        auto work = [&](int from, int to) {
            for (int i = from; i < to; ++i) {
                const QString path = entries[i].folder + QLatin1Char('\\') + entries[i].name;
                if (taken)
                    get(path, DateSourceKind::Taken);
                if (modified)
                    get(path, DateSourceKind::Modified);
            }
        };
        std::vector<std::thread> helpers;
        for (int k = 1; k < parts; ++k)
            helpers.emplace_back(work, int(qint64(n) * k / parts), int(qint64(n) * (k + 1) / parts));
        work(0, int(qint64(n) / parts));
        for (std::thread &t : helpers)
            t.join();
        return;
    }
    List &list = *m_list;
    list.entries = entries;
    list.taken = taken;
    list.modified = modified;
    if (taken)
        list.takenDates.assign(size_t(n), MediaDate());
    if (modified)
        list.modifiedDates.assign(size_t(n), MediaDate());
    list.stretches = (n + List::kStretch - 1) / List::kStretch;
    list.state = std::make_unique<std::atomic<quint8>[]>(size_t(list.stretches));
    for (int k = 0; k < list.stretches; ++k)
        list.state[size_t(k)].store(List::ToRead, std::memory_order_relaxed);
    list.left.store(list.stretches, std::memory_order_relaxed);
    list.maxReaders = size_t(qMax(1, qMin(parts, list.stretches)));
    // Published before any reader starts and before get() looks at it.
    m_listStarted.store(true, std::memory_order_release);
    list.addReaders(size_t(qMax(1, int(std::thread::hardware_concurrency()) - 1)));
}

bool DateCache::waitList(int ms)
{
    if (!m_listStarted.load(std::memory_order_acquire))
        return true;
    List &list = *m_list;
    auto finished = [&] { return list.left.load(std::memory_order_seq_cst) == 0; };
    if (finished())
        return true;
    list.addReaders(list.maxReaders); // nothing else to do meanwhile
    std::unique_lock<std::mutex> lock(list.mutex);
    list.waiting.fetch_add(1, std::memory_order_seq_cst);
    if (ms < 0)
        list.changed.wait(lock, finished);
    else
        list.changed.wait_for(lock, std::chrono::milliseconds(ms), finished);
    list.waiting.fetch_sub(1, std::memory_order_seq_cst);
    return finished();
}

bool DateCache::waitRead(int index, int ms)
{
    if (!m_listStarted.load(std::memory_order_acquire) || index < 0 || index >= m_list->entries.size())
        return true;
    List &list = *m_list;
    const size_t k = size_t(index / List::kStretch);
    auto read = [&] { return list.state[k].load(std::memory_order_seq_cst) == List::Read; };
    if (read())
        return true;
    list.addReaders(list.maxReaders); // caught up with them
    std::unique_lock<std::mutex> lock(list.mutex);
    list.waiting.fetch_add(1, std::memory_order_seq_cst);
    list.changed.wait_for(lock, std::chrono::milliseconds(ms), read);
    list.waiting.fetch_sub(1, std::memory_order_seq_cst);
    return read();
}
