#pragma once

// What glimmora and its compositor capture helper framesnare agree on: the
// transfer file, the compositor's screenshot interface, the metadata limits
// and the error names of the helper's reply. Header-only, so that framesnare
// shares the very same rules without linking any library of glimmora.

#include <QMetaType>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>

#include <cmath>
#include <optional>

#include <climits>
#include <unistd.h>

namespace glimmora::capturehelper {

// Size of the sealed memory file that receives one image (256 MiB).
inline constexpr qint64 transferFileSize = 268435456;
// Longest reply the helper may write in capture mode.
inline constexpr int maxReplyBytes = 4096;

inline constexpr int maxImageSide = 32768;
inline constexpr qint64 maxImagePixels = 64000000;
inline constexpr double minScale = 0.25;
inline constexpr double maxScale = 16.0;

// The installed programs. Only the installed glimmora starts the installed
// helper, because the compositor grants its screenshot interface to the
// installed helper alone.
inline QString installedProgramPath() { return QStringLiteral("/usr/bin/glimmora"); }
inline QString installedHelperPath() { return QStringLiteral("/usr/lib/glimmora/framesnare"); }
// The replay helper script, which the installed glimmora runs with this
// interpreter and which starts the frame stream.
inline QString installedReplayHelperPath() { return QStringLiteral("/usr/lib/glimmora/replaywell.py"); }
// The screen recording helper script, run the same way, which starts the
// area stream.
inline QString installedRecorderHelperPath() { return QStringLiteral("/usr/lib/glimmora/reelwell.py"); }
inline QString replayInterpreterPath() { return QStringLiteral("/usr/bin/python3"); }

inline QString screenshotService() { return QStringLiteral("org.kde.KWin.ScreenShot2"); }
inline QString screenshotInterface() { return QStringLiteral("org.kde.KWin.ScreenShot2"); }
inline QString screenshotPath() { return QStringLiteral("/org/kde/KWin/ScreenShot2"); }

// Prefix of the helper's own error names; the suffixes follow.
inline QString workerErrorPrefix() { return QStringLiteral("org.glimmora.KWinCaptureWorker.Error."); }
inline QString workerError(const char* suffix) { return workerErrorPrefix() + QLatin1String(suffix); }
inline QString accessDeniedError() { return QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"); }

// Options of every workspace and window capture.
inline QVariantMap captureOptions(bool hideCallerWindows)
{
    return {
        {QStringLiteral("native-resolution"), true},
        {QStringLiteral("include-decoration"), true},
        {QStringLiteral("include-shadow"), false},
        {QStringLiteral("include-cursor"), false},
        {QStringLiteral("hide-caller-windows"), hideCallerWindows},
    };
}

// One raw image as the compositor describes it.
struct ScreenshotMetadata
{
    quint32 width = 0;
    quint32 height = 0;
    quint32 stride = 0;
    quint32 format = 0; // QImage::Format
    double scale = 1.0; // device pixels per logical pixel

    qint64 byteCount() const { return qint64(height) * stride; }
};

// 32-bit RGB, ARGB, premultiplied ARGB, RGBX 8888, RGBA 8888 and
// premultiplied RGBA 8888, numbered as QImage::Format.
inline bool isAcceptedPixelFormat(quint32 format)
{
    switch (format) {
    case 4: case 5: case 6: case 16: case 17: case 18:
        return true;
    default:
        return false;
    }
}

// The value of `answer[key]` when it is carried exactly as an unsigned
// 32-bit number (D-Bus "u"); a signed or floating value does not count.
inline std::optional<quint32> exactUInt(const QVariantMap& answer, const QString& key)
{
    const auto it = answer.constFind(key);
    if (it == answer.constEnd() || it->metaType().id() != QMetaType::UInt)
        return std::nullopt;
    return it->toUInt();
}

inline bool limitsHold(const ScreenshotMetadata& m)
{
    return isAcceptedPixelFormat(m.format)
        && m.width >= 1 && m.height >= 1
        && m.width <= quint32(maxImageSide) && m.height <= quint32(maxImageSide)
        && qint64(m.width) * m.height <= maxImagePixels
        && qint64(m.stride) == 4 * qint64(m.width)
        && m.byteCount() <= transferFileSize
        && std::isfinite(m.scale) && m.scale >= minScale && m.scale <= maxScale;
}

// The compositor's answer map as an image description, or nothing when any
// member is missing, of the wrong type or outside the limits. Extra members
// are ignored.
inline std::optional<ScreenshotMetadata> checkedScreenshotMetadata(const QVariantMap& answer)
{
    const auto type = answer.constFind(QStringLiteral("type"));
    if (type == answer.constEnd() || type->metaType().id() != QMetaType::QString
        || type->toString() != QLatin1String("raw"))
        return std::nullopt;
    const auto width = exactUInt(answer, QStringLiteral("width"));
    const auto height = exactUInt(answer, QStringLiteral("height"));
    const auto stride = exactUInt(answer, QStringLiteral("stride"));
    const auto format = exactUInt(answer, QStringLiteral("format"));
    const auto scale = answer.constFind(QStringLiteral("scale"));
    if (!width || !height || !stride || !format || scale == answer.constEnd()
        || scale->metaType().id() != QMetaType::Double)
        return std::nullopt;
    const ScreenshotMetadata metadata{*width, *height, *stride, *format, scale->toDouble()};
    if (!limitsHold(metadata))
        return std::nullopt;
    return metadata;
}

// A KWin window id as the helper accepts it: a non-nil UUID in braces with
// lower-case digits, exactly as QUuid writes it.
inline bool isCanonicalWindowId(const QString& text)
{
    const QUuid id(text);
    return !id.isNull() && id.toString(QUuid::WithBraces) == text;
}

// The target of a link such as "/proc/self/exe", without the " (deleted)"
// that the kernel appends once the file was replaced; empty on failure.
inline QString executableOf(const QByteArray& procLink)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(procLink.constData(), buffer, sizeof buffer);
    if (length <= 0 || length >= ssize_t(sizeof buffer))
        return {};
    QString path = QString::fromLocal8Bit(buffer, length);
    const QLatin1String deleted(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

} // namespace glimmora::capturehelper
