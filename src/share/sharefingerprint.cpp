/*
 * Feeds everything that shapes a shared file into one SHA-256. shareContentFingerprint() writes a
 * format label and passes the running hash to the image or the video branch, which adds its own
 * tag and then its data in a fixed order. Metadata goes in through addHashField() or addRecord(),
 * pixel rows go in raw after a record of their size and colour profile. Because the hash is
 * sequential, changing the order or form of any part changes every fingerprint. The cancel flag is
 * polled between steps, and a failed or cancelled run gives an empty array, never a partial hash.
 */
#include "share/sharefingerprint.h"
#include "share/sharefingerprint_p.h"

#include "app/filehash.h"
#include "share/hashfield.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>


namespace glimmora {

namespace {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

std::function<void(const char*)>& stageHook()
{
    // A function-local static is built on first use, so the hook exists whatever the order of
    // static initialisation.
    static std::function<void(const char*)> hook;
    return hook;
}

void reachedStage(const char* stage)
{
    if (stageHook())
        stageHook()(stage);
}

bool cancelled(const CancelFlag& cancel)
{
    return cancel && cancel->load();
}

// Serialises one record the way it is hashed: QDataStream of Qt 6.0,
// big-endian, doubles in full precision.
template <typename Write>
void addRecord(QCryptographicHash& hash, Write write)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    // Pins the encoding: with the default version, a newer Qt could write the same values as
    // different bytes.
    stream.setVersion(QDataStream::Qt_6_0);
    write(stream);
    addHashField(hash, record);
}

bool imageHash(QCryptographicHash& hash, const QImage& image, const CancelFlag& cancel)
{
    // One pixel format for all, so an opaque picture hashes alike whether it was held as RGB32 or
    // ARGB32, and a pixel takes four bytes.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    // The size goes in ahead of the pixels, because a 2x8 and a 4x4 image both have 64 bytes and
    // could otherwise hash alike.
    addRecord(hash, [&](QDataStream& stream) { stream << pixels.size() << pixels.colorSpace().iccProfile(); });
    const qsizetype rowBytes = qsizetype(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y) {
        if (cancelled(cancel))
            return false;
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes));
    }
    return !cancelled(cancel);
}

QByteArray imageFingerprint(QCryptographicHash& hash, const ShareContent& content, const CancelFlag& cancel)
{
    addHashField(hash, "png");
    QString error;
    const QImage image = renderDocument(content.document, &error);
    reachedStage("rendered");
    // An image that comes with an error text counts as failed too.
    if (image.isNull() || !error.isEmpty() || !imageHash(hash, image, cancel))
        return {};
    return hash.result();
}

QByteArray videoFingerprint(QCryptographicHash& hash, const ShareContent& content, const CancelFlag& cancel)
{
    addHashField(hash, "mp4");
    const QByteArray source = fileSha256(content.videoPath, cancel.get());
    if (source.isEmpty())
        return {};
    addHashField(hash, source);

    const VideoMediaInfo& info = content.mediaInfo;
    addRecord(hash, [&](QDataStream& stream) {
        // The casts fix the width of each integer in the stream, whatever the platform's int is.
        stream << qint64(info.durationMs) << info.fps << info.displaySize << qint8(info.hasAudio ? 1 : 0)
               << qint32(info.webcamStreamIndex) << qint32(info.webcamVideoOrdinal) << info.webcamSize
               << info.webcamFps << qint64(info.webcamDurationMs);
    });

    QJsonArray segments;
    for (const VideoSegment& segment : content.segments)
        segments.append(QJsonArray{double(segment.startMs), double(segment.endMs)});
    const QJsonObject presentation = videoPresentationToJson(content.presentation);
    if (presentation.isEmpty())
        return {};
    QJsonObject project{{QStringLiteral("segments"), segments},
                        {QStringLiteral("overlays"), videoOverlaysToJson(content.overlays)},
                        {QStringLiteral("presentation"), presentation}};
    // The key is left out, not written as an empty array, so a project without media tracks hashes
    // as it would without that feature.
    if (!content.mediaTracks.isEmpty())
        project.insert(QStringLiteral("mediaTracks"), mediaTracksToJson(content.mediaTracks));
    addHashField(hash, QJsonDocument(project).toJson(QJsonDocument::Compact));
    reachedStage("edits");

    const VideoCursorTrack& cursor = content.cursorTrack;
    // The count separates the samples from the input events that may follow.
    addRecord(hash, [&](QDataStream& stream) { stream << cursor.sourceSize << qint64(cursor.samples.size()); });
    for (const VideoCursorSample& sample : cursor.samples) {
        addRecord(hash, [&](QDataStream& stream) {
            stream << qint64(sample.timeMs) << QPointF(sample.x, sample.y) << sample.hotspot
                   << qint8(sample.visible ? 1 : 0);
        });
        if (!imageHash(hash, sample.image, cancel))
            return {};
    }
    if (!cursor.inputEvents.isEmpty()) {
        addRecord(hash, [&](QDataStream& stream) {
            for (const VideoInputEvent& event : cursor.inputEvents)
                stream << qint64(event.timeMs) << event.position << qint32(event.button) << qint32(event.key)
                       << qint32(event.modifiers);
        });
    }
    if (cancelled(cancel))
        return {};
    return hash.result();
}

} // namespace

void detail::setFingerprintStageHookForTesting(std::function<void(const char*)> hook)
{
    stageHook() = std::move(hook);
}

QByteArray shareContentFingerprint(const ShareContent& content, const CancelFlag& cancel)
{
    if (cancelled(cancel))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addHashField(hash, "glimmora-shared-content-v1");
    return content.isVideo() ? videoFingerprint(hash, content, cancel) : imageFingerprint(hash, content, cancel);
}

} // namespace glimmora
