/*
 * Turns kept segments and video objects into ffmpeg input arguments and one filter graph. Segments
 * are trimmed, reset to time 0 and concatenated; each object then takes the picture label reached
 * so far and yields a new one, and a final scale is added if the size asks for it. Input numbers
 * in the graph are positions in the argument list, so the recording's inputs must be added before
 * the layer images and the counters must follow that order. Object times count on the joined
 * timeline, not in the source file. Joined sound leaves under the fixed label [aout], which the
 * result does not name.
 */
#include "video/plainexport.h"

#include "video/videocomposition.h"
#include "video/videoexportoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRect>

#include <algorithm>

namespace glimmora {

namespace {

// A segment that starts more than this after the previous one ends (or
// after the file's start) gets an input of its own that seeks to it; closer
// ones share the input and its decoder.
constexpr qint64 seekGapMs = 2000;

// Fixed notation with a decimal point in any locale; an exponent or a decimal comma would not suit
// the filter arguments.
QString seconds(double value)
{
    return QString::number(value, 'f', 9);
}

// Smallest rectangle around the pixels that are not fully transparent, or an empty one if there
// are none. Reads each row as 32-bit QRgb values, so the caller has to convert the image to ARGB32
// first.
QRect visibleBox(const QImage& image)
{
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            top = std::min(top, y);
            // Rows are visited downwards, so the last hit is the lowest one and needs no
            // comparison.
            bottom = y;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

std::optional<PlainExportCommand> buildPlainExport(const QString& source, const QList<VideoSegment>& segments,
                                                   const VideoMediaInfo& media,
                                                   const QList<VideoOverlay>& overlays, QSize canvas,
                                                   QSize outputSize, bool withAudio, const QString& folder,
                                                   QString* error)
{
    PlainExportCommand command;
    QStringList chains;
    QString join;
    // These three carry over from segment to segment: the input in use, the source time its clock
    // starts at, and the end of the segment before.
    int inputIndex = -1;
    double inputSeekMs = 0.0;
    qint64 previousEnd = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const VideoSegment& segment = segments.at(i);
        // After a segment from 10,000 to 12,000, one at 13,000 shares the input, while one at
        // 20,000 lies 8,000 past the end and opens a new one. A first segment at 1,500 reads from
        // the file's start without a seek.
        const bool far = segment.startMs - previousEnd > seekGapMs;
        if (inputIndex < 0 || far) {
            ++inputIndex;
            // The input seeks to the key frame at or before the cut and hands
            // on every frame from there, earlier ones with negative times, so
            // the trims below cut exactly where they would without the seek.
            inputSeekMs = far ? double(segment.startMs) : 0.0;
            // ffmpeg applies input options to the next -i only, so they are repeated for each
            // input and must stand before it.
            command.inputs << mediaInputOptions();
            if (far)
                command.inputs << QStringLiteral("-noaccurate_seek") << QStringLiteral("-ss")
                               << QString::number(inputSeekMs / 1000.0, 'f', 3);
            command.inputs << QStringLiteral("-i") << source;
        }
        previousEnd = segment.endMs;
        const double offset = inputSeekMs;
        // Relative to a seek point the cut may lie a fraction before 0.
        const auto cut = [offset](double ms) {
            const double seconds = (ms - offset) / 1000.0;
            return offset > 0.0 ? seconds : std::max(0.0, seconds);
        };
        // Both cuts lie half a millisecond early, so a frame time that falls slightly below the
        // whole millisecond still counts as on it. Adjoining segments use the same shifted
        // boundary and neither share nor lose a frame. With a seek to 10,000, a segment from
        // 10,000 to 12,000 is trimmed from -0.0005 to 1.9995.
        const double start = cut(double(segment.startMs) - 0.5);
        // A segment that reaches the end of the media is cut 1 ms late instead, since an early cut
        // could drop the last frame.
        const double end = segment.endMs == media.durationMs ? (double(segment.endMs) - offset) / 1000.0 + 0.001
                                                              : cut(double(segment.endMs) - 0.5);
        const double length = double(segment.endMs - segment.startMs) / 1000.0;
        // Odd sizes grow to the next even one, 1279x719 to 1280x720. The padding goes to the right
        // and bottom, so object positions stay valid.
        chains << QStringLiteral("[%1:v:0]trim=start=%2:end=%3,setpts=PTS-STARTPTS,"
                                 "pad=ceil(iw/2)*2:ceil(ih/2)*2[v%4]")
                      .arg(inputIndex)
                      .arg(seconds(start), seconds(end))
                      .arg(i);
        join += QStringLiteral("[v%1]").arg(i);
        if (withAudio) {
            // Sound that is too short is filled with silence and sound that is too long is cut, so
            // each piece lasts as long as its segment and later ones stay in step with the
            // picture.
            chains << QStringLiteral("[%1:a:0]atrim=start=%2:end=%3,asetpts=PTS-STARTPTS,"
                                     "apad=whole_dur=%4,atrim=duration=%4[a%5]")
                          .arg(inputIndex)
                          .arg(seconds(start), seconds(end), seconds(length))
                          .arg(i);
            join += QStringLiteral("[a%1]").arg(i);
        }
    }
    // concat expects its pads segment by segment with video before audio, as in [v0][a0][v1][a1];
    // the loop above builds join in that order.
    chains << join
            + QStringLiteral("concat=n=%1:v=1:a=%2[composition0]%3")
                  .arg(segments.size())
                  .arg(withAudio ? 1 : 0)
                  .arg(withAudio ? QStringLiteral("[aout]") : QString());

    QString current = QStringLiteral("composition0");
    // Next free input number. It advances only when a layer image is added, because pixelation
    // works on the picture itself and needs no input.
    int layerInput = inputIndex + 1;
    const QRect picture(QPoint(0, 0), media.displaySize);
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        const VideoOverlay& overlay = overlays.at(i);
        double fadeIn = double(overlay.fadeInMs);
        double fadeOut = double(overlay.fadeOutMs);
        const double span = double(overlay.outMs - overlay.inMs);
        // Fades that do not fit together shrink in proportion: 600 and 900 ms in a span of 1,000
        // become 400 and 600, so the fade-out starts just when the fade-in is done.
        if (fadeIn + fadeOut > span) {
            const double factor = span / (fadeIn + fadeOut);
            fadeIn *= factor;
            fadeOut *= factor;
        }
        QString fades;
        if (fadeIn > 0.0)
            fades += QStringLiteral(",fade=t=in:st=%1:d=%2:alpha=1")
                         .arg(seconds(double(overlay.inMs) / 1000.0), seconds(fadeIn / 1000.0));
        if (fadeOut > 0.0)
            fades += QStringLiteral(",fade=t=out:st=%1:d=%2:alpha=1")
                         .arg(seconds((double(overlay.outMs) - fadeOut) / 1000.0), seconds(fadeOut / 1000.0));

        const QString layer = QStringLiteral("layer%1").arg(i);
        QString base = current;
        QPoint position;
        if (overlay.annotation.kind == AnnotationKind::Pixelate) {
            // Grown outwards to whole pixels, then limited to the picture. Leaving before the
            // split below keeps its outputs from ending up in the graph without a consumer.
            const QRect area = overlay.annotation.bounds.toAlignedRect().intersected(picture);
            if (area.isEmpty())
                continue;
            const QString background = QStringLiteral("background%1").arg(i);
            const QString patch = QStringLiteral("patch%1").arg(i);
            // A filter label can be consumed only once, so the picture is split: one copy remains
            // the background, the other is cropped to the area and pixelated.
            chains << QStringLiteral("[%1]split=2[%2][%3]").arg(current, background, patch);
            chains << QStringLiteral("[%1]format=rgba,crop=w=%2:h=%3:x=%4:y=%5:exact=1,pixelize=w=%6:h=%6:"
                                     "mode=avg,format=rgba,colorchannelmixer=aa=%7%8[%9]")
                          .arg(patch)
                          .arg(area.width())
                          .arg(area.height())
                          .arg(area.x())
                          .arg(area.y())
                          .arg(overlay.annotation.blockSize)
                          .arg(seconds(overlay.annotation.opacity), fades, layer);
            base = background;
            position = area.topLeft();
        } else {
            const QImage rendered = renderVideoOverlay(media.displaySize, overlay, error);
            if (rendered.isNull())
                return std::nullopt;
            const QRect box = visibleBox(rendered.convertToFormat(QImage::Format_ARGB32));
            // A fully transparent object adds neither file nor input, and the label in current
            // stays as it is.
            if (box.isEmpty())
                continue;
            const QString file = QDir(folder).filePath(QStringLiteral("overlay-%1.png").arg(i));
            // Only the visible box is stored, which keeps the layer small; its top left corner
            // becomes the overlay position.
            if (!rendered.copy(box).save(file, "PNG")) {
                *error = QCoreApplication::translate("glimmora::VideoExportJob",
                                                     "Das Videoobjekt konnte nicht vorbereitet werden.");
                return std::nullopt;
            }
            // The still image repeats endlessly at the recording's frame rate, which gives the
            // fades frames to work on. shortest=1 in the overlay below ends it with the recording.
            command.inputs << QStringLiteral("-protocol_whitelist") << QStringLiteral("file,pipe")
                           << QStringLiteral("-loop") << QStringLiteral("1") << QStringLiteral("-framerate")
                           << seconds(media.fps) << QStringLiteral("-i") << file;
            chains << QStringLiteral("[%1:v:0]format=rgba%2[%3]").arg(layerInput).arg(fades, layer);
            ++layerInput;
            position = box.topLeft();
        }
        // Numbered by the object's index, so skipped objects leave gaps. That is harmless because
        // the next step takes its input label from current.
        const QString composed = QStringLiteral("composition%1").arg(i + 1);
        chains << QStringLiteral("[%1][%2]overlay=x=%3:y=%4:format=auto:shortest=1:"
                                 "enable='gte(t,%5)*lt(t,%6)'[%7]")
                      .arg(base, layer)
                      .arg(position.x())
                      .arg(position.y())
                      .arg(seconds(double(overlay.inMs) / 1000.0), seconds(double(overlay.outMs) / 1000.0),
                           composed);
        current = composed;
    }

    // The size the default options give for this canvas; a scale step is added only when another
    // size is wanted.
    const QSize natural = videoExportSize(canvas, VideoExportOptions{});
    if (outputSize != natural) {
        chains << QStringLiteral("[%1]scale=%2:%3:flags=lanczos[exportSized]")
                      .arg(current)
                      .arg(outputSize.width())
                      .arg(outputSize.height());
        current = QStringLiteral("exportSized");
    }
    command.graph = chains.join(u';');
    command.picture = QLatin1Char('[') + current + QLatin1Char(']');
    return command;
}

} // namespace glimmora
