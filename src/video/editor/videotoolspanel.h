#pragma once

#include "document/annotation.h"
#include "video/videoproject.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace glimmora {

class VideoTimeline;

// The video editor's tools sidebar: the Cursor, Background, Zoom and Webcam
// pages over the project. This holds what the editor window drives (the
// page stack, the media sizes, the playhead, the input lock and the
// gesture end); the pages' own controls fill the stack.
class VideoToolsPanel : public QWidget {
    Q_OBJECT

public:
    enum Section : int { Cursor = 0, Background = 1, Zoom = 2, Webcam = 3 };
    Q_ENUM(Section)

    explicit VideoToolsPanel(VideoTimeline* timeline, QWidget* parent = nullptr);

    QStackedWidget* pageStack() const { return m_pages; }
    void showPage(int page);

    // Commits a running slider or canvas gesture as one undo step.
    void finishGesture();
    bool hasPendingPresentation() const { return m_pending.has_value(); }
    const std::optional<VideoPresentation>& pendingPresentation() const { return m_pending; }

    void setMedia(QSize displaySize);
    QSize mediaSize() const { return m_mediaSize; }
    // (-1, -1): the recording has no editable webcam picture.
    void setWebcamSize(QSize size);
    QSize webcamSize() const { return m_webcamSize; }
    void setPosition(qint64 timelineMs);
    qint64 position() const { return m_position; }
    void setInputLocked(bool locked);
    bool inputLocked() const { return m_locked; }
    void selectZoom(const QString& id);
    QString selectedZoom() const { return m_selectedZoom; }

    // Canvas drags of the background and the webcam picture.
    BackgroundStyle beginBackgroundMovement();
    void previewBackgroundMovement(const BackgroundStyle& style, bool finished);
    void cancelBackgroundMovement();
    void previewWebcamRect(const QRectF& rectangle, bool finished);
    void cancelWebcamPreview();

    bool webcamDragActive = false;

signals:
    void sectionChanged(glimmora::VideoToolsPanel::Section section);
    void webcamSelectionChanged();
    void webcamCenterRequested(bool horizontal);
    void zoomSelectionChanged(const QString& id);
    void seekRequested(qint64 timelineMs);
    void previewChanged();
    void zoomPreviewRequested();

private:
    VideoTimeline* const m_timeline;
    QStackedWidget* m_pages = nullptr;
    std::optional<VideoPresentation> m_pending;
    QSize m_mediaSize{-1, -1};
    QSize m_webcamSize{-1, -1};
    qint64 m_position = 0;
    bool m_locked = false;
    QString m_selectedZoom;
};

} // namespace glimmora
