#include "run/MediaDates.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QTimeZone>

#include <sys/stat.h>
#include <ctime>
#include <type_traits>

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

bool extensionIn(const QString &name, std::initializer_list<const char *> list)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView ext = QStringView(name).mid(dot + 1);
    for (const char *e : list)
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

// This computer's clock at a moment, as a wall time: the zone rules are looked up once here.
QDateTime wallClock(time_t seconds, int msec)
{
    struct tm tm;
    if (!::localtime_r(&seconds, &tm))
        return QDateTime();
    const QDate d(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    const QTime t(tm.tm_hour, tm.tm_min, qMin(tm.tm_sec, 59), msec);
    return validMoment(d, t) ? QDateTime(d, t, Qt::UTC) : QDateTime();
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

bool MediaDates::isPhoto(const QString &name)
{
    return extensionIn(name, {"jpg", "jpeg", "jpe", "tif", "tiff", "png", "heic", "heif", "avif", "cr2", "cr3", "nef",
                              "arw", "dng", "orf", "rw2", "pef", "srw", "raf", "webp"});
}

bool MediaDates::isVideo(const QString &name) { return extensionIn(name, {"mp4", "mov", "m4v", "3gp"}); }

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
    struct stat st;
    if (::stat(QFile::encodeName(hostPath).constData(), &st) != 0)
        return false;
    *out = wallClock(st.st_mtim.tv_sec, int(st.st_mtim.tv_nsec / 1000000));
    return out->isValid();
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
    std::lock_guard<std::mutex> lock(m_mutex);
    (taken ? m_taken : m_modified).insert(drivePath, d);
    return d;
}
