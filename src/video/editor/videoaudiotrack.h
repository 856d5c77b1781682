#pragma once

#include "video/editor/mediaclipdrag.h"
#include "video/videoproject.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

namespace glimmora {

class VideoTimeline;

// An audio row of the timeline. Without a track it is the recording's
// waveform row: it analyses one audio stream of the opened recording and
// draws it through the kept segments. With an audio track it shows the
// track's clips, each drawn from a hidden analyser of this same class shared
// by all clips of one file and stream, and turns presses and drags into
// requests. The analysis runs FFmpeg's astats filter as a child process and
// reads its block levels while it runs; a result is kept for as long as the
// file, stream and length stay the same.
class VideoAudioTrack : public QWidget {
    Q_OBJECT

public:
    VideoAudioTrack(VideoTimeline* timeline, QWidget* parent = nullptr);
    ~VideoAudioTrack() override;

    QSize sizeHint() const override;

    // Shows `track`; `sourcePath` and `durationMs` describe the opened
    // recording, which its clips without a path come from.
    void setTrack(const MediaTrack& track, const QString& sourcePath, qint64 durationMs);
    const MediaTrack& track() const { return m_track; }

    // The ids of all clips when every one of them comes from a stream that
    // the analysis found digitally silent in an unchanged file; else empty.
    QStringList confirmedSilentClips() const;

    void setSelectedClipIds(const QStringList& ids);
    QStringList selectedClipIds() const { return m_selectedClipIds; }

    // Another row's move preview: stored and shown when it differs.
    void setClipMovePreview(const detail::MediaClipMovePreview& preview);
    void rebuildClipMovePreview();
    const detail::MediaClipMovePreview& clipMovePreview() const { return m_clipMovePreview; }
    const QList<MediaClip>& previewClips() const { return m_previewClips; }
    bool isDraggingClip() const { return !m_drag.clipId.isEmpty(); }

    void setPlayhead(qint64 ms);
    qint64 playhead() const { return m_playheadMs; }
    qint64 timeFor(double x) const;
    const MediaClip* clipAt(double x) const;

    void updateClipDrag(double x, bool noSnap);
    void cancelClipDrag();

    // Analyses audio stream `stream` of `path` over `durationMs`; with
    // `enabled` false the row is emptied and hidden.
    void setMedia(const QString& path, qint64 durationMs, bool enabled, int stream);
    // Ends a drag and the analysis, forgets the source and every result and
    // hides the row.
    void clear();
    // The largest bucket over a time range of the source; 0 without peaks.
    float sourcePeak(qint64 startMs, qint64 endMs) const;
    // The analysed file is still the file it was (path, size, time).
    bool sourceUnchanged() const;

    bool isAnalysing() const { return !m_analysisProcess.isNull(); }
    bool sourceSilent() const { return m_sourceSilent; }
    QString errorText() const { return m_errorText; }
    const QList<float>& peaks() const { return m_peaks; }
    QString sourcePath() const { return m_sourcePath; }
    int sourceStream() const { return m_sourceStream; }
    qint64 analysedDurationMs() const { return m_mediaDurationMs; }

Q_SIGNALS:
    void clipPressed(const QString& id, Qt::KeyboardModifiers modifiers, qint64 time);
    void clipMoveRequested(const QString& id, qint64 delta);
    void clipMovePreviewChanged(const glimmora::detail::MediaClipMovePreview& preview);
    void importRequested(qint64 time);
    void peaksReady();
    void analysisFailed(const QString& message);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the playhead line is drawn.
    double playheadX() const;
    qint64 duration() const;
    bool trackMode() const { return !m_track.id.isEmpty(); }
    void paintWaveform(QPainter& painter, const QRect& area, const QColor& background);

    // Analysis steps; readAnalysis returns false when it ended the analysis.
    bool readAnalysis(QProcess* process, quint64 generation);
    bool takeLine(QByteArrayView line);
    void addFramePeak();
    void readErrors(QProcess* process, quint64 generation);
    void finishAnalysis(QProcess* process, quint64 generation, int exitCode, QProcess::ExitStatus status);
    void cancelAnalysis();
    void failAnalysis(const QString& message);

    // The row.
    VideoTimeline* const m_timeline;
    MediaTrack m_track;
    QStringList m_selectedClipIds;
    QHash<QString, VideoAudioTrack*> m_decoders;
    QList<VideoAudioTrack*> m_clipDecoders;
    detail::MediaClipDrag m_drag;
    qint64 m_pressTimeMs = 0;
    detail::MediaClipMovePreview m_clipMovePreview;
    QList<MediaClip> m_previewClips;
    QList<VideoAudioTrack*> m_previewDecoders;
    qint64 m_playheadMs = 0;

    // The analysis.
    QString m_sourcePath;
    int m_sourceStream = 0;
    qint64 m_mediaDurationMs = 0;
    qint64 m_sourceSize = -1;
    QDateTime m_sourceModified;
    quint64 m_generation = 0;
    QPointer<QProcess> m_analysisProcess;
    QTimer m_idleTimer;
    QTimer m_limitTimer;
    QByteArray m_outputBuffer;
    QByteArray m_errorTail;
    QList<float> m_pendingPeaks;
    QList<float> m_peaks;
    double m_framePts = -1;
    double m_framePeak = -1;
    double m_frameSamples = -1;
    qint64 m_framesRead = 0;
    bool m_sourceSilent = false;
    QString m_errorText;
};

} // namespace glimmora
