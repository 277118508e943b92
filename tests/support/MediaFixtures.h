#pragma once
#include <QByteArray>
#include <QString>

// Photos and videos with a date taken, written by the same libraries that read them back.
namespace MediaFixtures {
// A small JPEG or TIFF (by kind: "jpeg", "tiff") with the given Exif fields; an empty text
// leaves its field out. False when the library refused.
bool writePhoto(const QString &hostPath, const char *kind, const QString &dateTimeOriginal,
                const QString &subSec = QString(), const QString &offset = QString());
// A short MP4, MOV or 3GP (by format: "mp4", "mov", "3gp") whose container holds this
// creation time (ISO 8601, UTC), or none when it is empty.
bool writeVideo(const QString &hostPath, const char *format, const QString &creationTime);
} // namespace MediaFixtures
