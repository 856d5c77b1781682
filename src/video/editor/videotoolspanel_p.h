#pragma once

// Internals of the video tools panel shared by its source files, and the
// hooks its tests use.

#include "video/editor/videotoolspanel.h"

#include <QStackedWidget>

namespace glimmora {

// The page stack that takes the size of its visible page only, so the
// sidebar never grows to the largest page.
class VideoSettingsPages : public QStackedWidget {
    Q_OBJECT

public:
    explicit VideoSettingsPages(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override;
};

// The webcam edits of the Webcam page.
namespace webcamedit {
// A new shape, keeping the centre; `reference` is the picture the bounds
// are relative to, `camera` the webcam stream's size.
void reshape(VideoWebcamStyle& style, VideoWebcamShape shape, QSize reference, QSize camera);
// A new width in percent, keeping the aspect and the centre.
void resize(VideoWebcamStyle& style, int percent);
// Back to the default place on the canvas.
void resetPlacement(VideoWebcamStyle& style, QSize canvas, QSize camera);
} // namespace webcamedit

// Default colours of the Cursor page for an unset colour.
VideoEffectColors defaultClickColors(int clickStyle);

struct VideoToolsPanelInternals {
    static QTimer* gestureTimer(VideoToolsPanel& panel) { return panel.gestureTimer; }
    static Document& backgroundDocument(VideoToolsPanel& panel) { return panel.backgroundDocument; }
    static BackgroundPanel* backgroundPanel(VideoToolsPanel& panel) { return panel.backgroundPanel; }
    static VideoZoomPreview* zoomPreview(VideoToolsPanel& panel) { return panel.zoomPreview; }
    static bool timedGesture(const VideoToolsPanel& panel) { return panel.timedGesture; }
    static QSlider* activeSlider(const VideoToolsPanel& panel) { return panel.activeSlider; }
    static bool zoomCenterDragActive(const VideoToolsPanel& panel) { return panel.zoomCenterDragActive; }
    static bool backgroundDragActive(const VideoToolsPanel& panel) { return panel.backgroundDragActive; }
};

} // namespace glimmora
