/*
 * Writes small media files carrying date fields: a photo gets Exif date, sub-second and offset
 * fields through Exiv2, and a video gets a creation_time tag in its container through libavformat.
 * A JPEG is created directly by Exiv2, while a TIFF is first built by hand as a one-pixel file and
 * then opened by Exiv2 so its metadata can be added. Both writers report failure as false instead
 * of throwing.
 */
#include "MediaFixtures.h"

#include <QFile>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cstring>

namespace {

QByteArray tinyTiff()
{
    QByteArray t("II*\0\x08\0\0\0", 8);
    // Both helpers append values low byte first, matching the byte order named in the header
    // bytes.
    auto u16 = [&t](quint16 v) { t.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    const quint16 tags[][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                               {262, 3, 1}, {273, 4, 110}, {278, 3, 1}, {279, 4, 1}};
    // The directory count of 8 must equal the number of rows in tags.
    u16(8);
    for (const auto &tag : tags) {
        u16(tag[0]);
        u16(tag[1]);
        // Every entry is written with a count of 1 and the row's third value as its value.
        u32(1);
        u32(tag[2]);
    }
    // A zero offset to the next directory ends the file's list of directories.
    u32(0);
    // The header (8 bytes), the count (2), eight 12-byte entries (96) and the terminating offset
    // (4) add up to 110, so this byte lands at offset 110; adding or removing a tag moves it.
    t.append(char(0x80)); // the pixel, at 110
    return t;
}

} // namespace

bool MediaFixtures::writePhoto(const QString &hostPath, const char *kind, const QString &dateTimeOriginal,
                               const QString &subSec, const QString &offset)
{
    try {
        const std::string path = QFile::encodeName(hostPath).toStdString();
        Exiv2::Image::AutoPtr image;
        if (qstrcmp(kind, "tiff") == 0) {
            // The library makes no blank TIFF: one grey pixel, its Exif added below.
            QFile f(hostPath);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(tinyTiff());
            f.close();
            // The hand-built file is opened rather than created, so Exiv2 keeps its pixel and only
            // its metadata is rewritten.
            image = Exiv2::ImageFactory::open(path);
        } else {
            image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, path);
        }
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Quillbarrow test";
        if (!dateTimeOriginal.isEmpty())
            exif["Exif.Photo.DateTimeOriginal"] = dateTimeOriginal.toStdString();
        if (!subSec.isEmpty())
            exif["Exif.Photo.SubSecTimeOriginal"] = subSec.toStdString();
        if (!offset.isEmpty())
            exif["Exif.Photo.OffsetTimeOriginal"] = offset.toStdString();
        // The Exif block replaces the image's existing metadata, and the file is rewritten only
        // when writeMetadata runs.
        image->setExifData(exif);
        image->writeMetadata();
        return true;
    } catch (const Exiv2::AnyError &e) {
        qWarning("exiv2: %s", e.what());
        return false;
    } catch (...) {
        return false;
    }
}

bool MediaFixtures::writeVideo(const QString &hostPath, const char *format, const QString &creationTime)
{
    const QByteArray path = QFile::encodeName(hostPath);
    AVFormatContext *oc = nullptr;
    // When no output context can be made for the format, nothing has been allocated, so the
    // function returns without cleanup.
    if (avformat_alloc_output_context2(&oc, nullptr, format, path.constData()) < 0 || !oc)
        return false;
    bool ok = false;
    AVStream *st = avformat_new_stream(oc, nullptr);
    AVPacket *pkt = av_packet_alloc();
    if (st && pkt) {
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        // 3GP takes H.263 at one of its sizes; the others take Motion JPEG.
        const bool threeGp = qstrcmp(format, "3gp") == 0;
        st->codecpar->codec_id = threeGp ? AV_CODEC_ID_H263 : AV_CODEC_ID_MJPEG;
        st->codecpar->width = threeGp ? 176 : 16;
        st->codecpar->height = threeGp ? 144 : 16;
        st->time_base = AVRational{1, 25};
        if (!creationTime.isEmpty())
            av_dict_set(&oc->metadata, "creation_time", creationTime.toUtf8().constData(), 0);
        // The header, the packet and the trailer are written only after the file has opened; a
        // failure at any step leaves ok false.
        if (avio_open(&oc->pb, path.constData(), AVIO_FLAG_WRITE) >= 0) {
            if (avformat_write_header(oc, nullptr) >= 0 && av_new_packet(pkt, 64) >= 0) {
                // The single packet is 64 bytes of one fixed filler value, marked as a key frame
                // at time 0 with a length of one time-base unit.
                std::memset(pkt->data, 0x5a, 64);
                pkt->stream_index = st->index;
                pkt->pts = pkt->dts = 0;
                pkt->duration = 1;
                pkt->flags |= AV_PKT_FLAG_KEY;
                ok = av_interleaved_write_frame(oc, pkt) >= 0 && av_write_trailer(oc) >= 0;
            }
            // The file is closed whenever it was opened, whether or not the writes succeeded.
            avio_closep(&oc->pb);
        }
    }
    // The packet and the context are freed on every path past the allocation, including when the
    // stream or packet could not be made.
    av_packet_free(&pkt);
    avformat_free_context(oc);
    return ok;
}
