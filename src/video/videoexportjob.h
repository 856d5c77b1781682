#pragma once

#include "video/framepipeline.h"
#include "video/videoexportoptions.h"
#include "video/videoproject.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

class QFile;
class QSaveFile;
class QThread;

namespace glimmora {

class RecordedTemporaryDir;

// Turns one edited recording into one verified MP4 or animated GIF. Every
// input is checked before anything is created; the work happens in a
// private folder beside the target, the result is checked with ffprobe and
// reaches the target only through an atomic save. One export at a time; the
// job can be reused once it is idle. Lives on the thread that owns it and
// never blocks it except in the destructor.
class VideoExportJob : public QObject {
    Q_OBJECT

public:
    explicit VideoExportJob(QObject* parent = nullptr);
    ~VideoExportJob() override;

    // False without a signal while an export runs; false after `failed` for
    // invalid input or when the previous export is still ending; true when an
    // export is under way, which then ends with exactly one of `completed`,
    // `failed` or `cancelled`. Inputs are copied.
    bool start(const QString& source, const QString& target, const QList<VideoSegment>& segments,
               const VideoMediaInfo& media, const QList<VideoOverlay>& overlays,
               const VideoPresentation& presentation, const VideoCursorTrack& cursor,
               const VideoExportOptions& options, const QList<MediaTrack>& tracks);
    bool startGif(const QString& source, const QString& target, const QList<VideoSegment>& segments,
                  const VideoMediaInfo& media, const QList<VideoOverlay>& overlays,
                  const VideoPresentation& presentation, const VideoCursorTrack& cursor,
                  const VideoGifOptions& gif, const QList<MediaTrack>& tracks);
    void cancel();
    // True from an accepted start until its final signal.
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    void progress(int percent);
    void completed(const QString& path);
    void failed(const QString& message);
    void cancelled();

private:
    bool refuseBusy();
    bool prepareExport(const QString& source, const QString& target, const QList<VideoSegment>& segments,
                       const VideoMediaInfo& media, const QList<VideoOverlay>& overlays,
                       const VideoPresentation& presentation, const VideoCursorTrack& cursor,
                       const std::optional<VideoGifOptions>& gif, const QList<MediaTrack>& tracks,
                       QSize* canvas);
    bool startPlain(const QString& source, const QList<VideoSegment>& segments,
                    const QList<VideoOverlay>& overlays, QSize canvas);
    void startComposed(const QString& source, const QList<VideoSegment>& segments,
                       const QList<VideoOverlay>& overlays, const VideoPresentation& presentation,
                       const VideoCursorTrack& cursor, const QList<MediaTrack>& tracks);
    void composedFinished(const std::shared_ptr<ComposedResult>& result,
                          const std::shared_ptr<std::atomic<bool>>& flag);
    void composedProgress(const std::shared_ptr<std::atomic<bool>>& flag, int percent);
    void beginRun();
    void startCheck();
    void readOutput();
    void readError();
    void processError(QProcess::ProcessError error);
    void timedOut();
    void finishProcess(int exitCode, QProcess::ExitStatus status);
    bool judgeGif() const;
    bool judgeVideo(QString* problem) const;
    void publish();
    void fail(const QString& message);
    void stop();
    void removeTempDir();

    QProcess m_process;
    QTimer m_watchdog;
    // Recorded while it exists, so that a crash does not leave it for good.
    std::unique_ptr<RecordedTemporaryDir> m_tempDir;
    QString m_encodedPath;
    QString m_targetPath;
    QString m_errorOutput;
    QByteArray m_probeOutput;
    ProgressLineReader m_progressLines;
    qint64 m_durationMs = 0;
    VideoMediaInfo m_media;
    QSize m_outputSize{-1, -1};
    VideoExportOptions m_options;
    std::optional<VideoGifOptions> m_gifOptions;
    bool m_withAudio = false;
    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
    std::unique_ptr<QFile> m_sourceFile;
    std::unique_ptr<QSaveFile> m_saveFile;
    int m_segmentCount = 0;
    bool m_running = false;
    bool m_verifying = false;
    bool m_publishing = false;
};

} // namespace glimmora
