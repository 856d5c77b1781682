#pragma once

#include "video/videoexportoptions.h"
#include "video/videoproject.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace glimmora {

// The outcome of one step of the composed export.
struct ComposedResult {
    QString message; // empty on success
    bool cancelled = false;
};

using ExportCancelFlag = std::shared_ptr<std::atomic<bool>>;
using ExportProgress = std::function<void(int)>;

// The frames one kept segment contributes: which source frames are decoded
// and which output frames they become.
struct FrameRange {
    qint64 sourceFirst = 0;
    qint64 sourceCount = 0;
    qint64 outputFirst = 0;
    qint64 outputCount = 0;
    qint64 sourceStartMs = 0;
    qint64 timelineStartMs = 0;

    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// Writes a filter graph (UTF-8) to the file FFmpeg reads with
// "-filter_complex_script"; false when it cannot be written completely.
bool writeFilterGraph(const QString& path, const QString& graph);

// The frame ranges of the kept segments at the source rate `fps`; with GIF
// options only the frames of the GIF range at the GIF rate.
QList<FrameRange> exportFrameRanges(const QList<VideoSegment>& segments, double fps,
                                    const std::optional<VideoGifOptions>& gif);

// The source frame within `range` on show at the exact time of GIF frame
// `gifFrame` (counted from the GIF's start).
qint64 gifSourceFrame(const FrameRange& range, const VideoGifOptions& gif, qint64 gifFrame, double fps);

// How long the last GIF frame stays, in centiseconds, so it lasts to the end
// of the range.
int gifFinalDelay(const VideoGifOptions& gif);

// The arguments of the decoder of one frame range: raw RGBA frames of
// `stream` ("v:0" for the picture, the index of the webcam stream) at the
// picture's rate. Inputs seek close to the range so a late segment does not
// decode the file from its start.
QStringList frameDecoderArguments(const QString& source, const QString& stream, const FrameRange& range,
                                  double fps, QSize size, bool clonePastEnd);

// Splits FFmpeg's "-progress" output into lines and hands the value of
// every line starting with `key` to `report` (a malformed number counts as
// 0). An unfinished line over 64 KiB is dropped.
class ProgressLineReader {
public:
    ProgressLineReader(QByteArray key, std::function<void(qint64)> report);
    void feed(const QByteArray& chunk);
    void clear() { m_buffer.clear(); }

private:
    QByteArray m_buffer;
    QByteArray m_key;
    std::function<void(qint64)> m_report;
};

// Renders every output frame with the program's own composition and encodes
// it (MP4, or GIF through an FFV1 intermediate and a palette made from the
// frames as they are composed). Blocking; polls `cancel`.
ComposedResult composeVideo(const QString& ffmpeg, const QString& source, const QString& output,
                            const QString& intermediate, const QList<VideoSegment>& segments,
                            const VideoMediaInfo& media, const QSize& outputSize,
                            const QList<VideoOverlay>& overlays, const VideoPresentation& presentation,
                            const VideoCursorTrack& cursor, const VideoExportOptions& options,
                            const std::optional<VideoGifOptions>& gif, const ExportCancelFlag& cancel,
                            const ExportProgress& progress);

// The GIF pass over the composed intermediate file with the palette made
// from its frames.
ComposedResult encodeGif(const QString& ffmpeg, const QString& input, const QString& palette,
                         const QString& output, const VideoGifOptions& gif, const ExportCancelFlag& cancel,
                         const ExportProgress& progress);

// Flattens the media tracks into `output` with one FFmpeg run; the graph
// goes to a file beside it.
ComposedResult prepareMixedSource(const QString& ffmpeg, const QString& source, const QString& output,
                                  const QList<MediaTrack>& tracks, const VideoMediaInfo& media,
                                  qint64 durationMs, const ExportCancelFlag& cancel,
                                  const ExportProgress& progress);

} // namespace glimmora
