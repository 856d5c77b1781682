#pragma once

#include "document/document.h"
#include "video/videoproject.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QColor;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace glimmora {

class BackgroundPanel;
class TransientErrorLabel;
class VideoSettingsPages;
class VideoTimeline;
class VideoZoomPreview;
class WheelSafeSlider;

// The video editor's tools sidebar: the Cursor, Background, Zoom and Webcam
// pages over the project's presentation. Unlike the timeline rows it
// commits its edits itself, one undo step per user gesture: while a slider,
// a canvas drag, wheel steps over the zoom preview, the background panel's
// live preview or a zoom centre drag runs, it holds one pending
// presentation that the editor shows, and the gesture ends with exactly one
// VideoTimeline::setPresentation. Discrete edits commit at once. Every
// change of the project reloads the panel and drops a running gesture.
class VideoToolsPanel : public QWidget {
    Q_OBJECT

public:
    enum Section : int { Cursor = 0, Background = 1, Zoom = 2, Webcam = 3 };
    Q_ENUM(Section)

    // The three percentage controls that changeScale handles.
    enum ScaleTarget : int { CursorSize = 0, ClickSize = 1, ZoomLevel = 2 };

    VideoToolsPanel(VideoTimeline& timeline, QWidget* parent = nullptr);
    ~VideoToolsPanel() override;

    // Reloads every control from the current presentation; with `reset`
    // first ends every gesture and preview without committing.
    void synchronize(bool reset);
    // Ends the running gesture and commits the pending presentation once.
    void finishGesture();
    // A video was opened (its display size) or closed ((-1, -1)).
    void setMedia(QSize size);
    void setPosition(qint64 milliseconds);
    void setInputLocked(bool locked);
    bool inputLocked() const { return inputLockedFlag; }

    void setSection(Section section);
    Section section() const;
    const std::optional<VideoPresentation>& pendingPresentation() const { return pending; }
    bool hasPendingPresentation() const { return pending.has_value(); }
    QStackedWidget* pageStack() const;
    void showPage(int page) { setSection(Section(page)); }
    QSize mediaSize() const { return mediaSizeValue; }
    qint64 position() const { return positionMs; }

    // Percentages of the Cursor and Zoom pages.
    void changeScale(ScaleTarget target, int value, bool live);

    // The background dragged on the preview canvas.
    BackgroundStyle beginBackgroundMovement();
    void previewBackgroundMovement(const BackgroundStyle& style, bool finished);
    void cancelBackgroundMovement();

    // The Webcam page and the webcam picture dragged on the canvas.
    void changeWebcam(const std::function<void(VideoWebcamStyle&)>& edit, bool live);
    void refreshWebcam();
    void beginWebcamDrag();
    void previewWebcamRect(const QRectF& rect, bool finished);
    void cancelWebcamPreview();
    void setWebcamSize(QSize size);
    QSize webcamSize() const { return webcamSizeValue; }
    void setCanvasGeometry(QSize canvas, const QRectF& webcamRect);
    QSize canvasGeometrySize() const { return canvasSize; }
    QRectF webcamCanvasGeometry() const { return webcamCanvasRect; }

    // The Zoom page.
    void refreshZoom();
    void commitZoom();
    void selectZoom(const QString& id);
    QString selectedZoom() const { return selectedZoomId; }
    void setZoomPreviewFrame(const QImage& image, qint64 timeMs);
    // The lane the next added zoom goes to (-1: the model picks).
    void setZoomInsertLane(int lane) { zoomInsertLane = lane; }

    // Set by beginWebcamDrag; the canvas drag may preview while it holds.
    bool webcamDragActive = false;

Q_SIGNALS:
    void previewChanged();
    void seekRequested(qint64 milliseconds);
    void zoomSelectionChanged(const QString& id);
    void webcamSelectionChanged();
    void webcamCenterRequested(bool horizontal);
    void zoomPreviewRequested();
    void sectionChanged(glimmora::VideoToolsPanel::Section section);

protected:
    void changeEvent(QEvent* event) override;

private:
    friend struct VideoToolsPanelInternals;

    // construction (one builder per page)
    void buildCursorPage();
    void buildBackgroundPage();
    void buildZoomPage();
    void buildWebcamPage();
    void connectCursorPage();
    void connectBackgroundPage();
    void connectZoomPage();
    void connectWebcamPage();
    void addPercentRow(QVBoxLayout* layout, QWidget* parent, const QString& text, const QString& name,
                       WheelSafeSlider** slider, QSpinBox** spinBox, int minimum, int maximum);
    void connectPercentControls(WheelSafeSlider* slider, QSpinBox* spinBox, ScaleTarget target);
    void addColorButtons(QVBoxLayout* layout, QWidget* parent, bool click, std::array<QToolButton*, 2>& buttons);

    // shared state
    const VideoPresentation& currentPresentation() const;
    void dropPending();
    void commit(VideoPresentation presentation, const QString& text);
    void pageChanged();
    void announceZoomSelection();

    // Cursor and Background pages
    void reloadCursorPage();
    void reloadBackgroundDocument(bool reset, bool previewWasActive);
    void openColorDialog(bool click, int which);
    void applyEffectColor(bool click, int which, const QColor& color);
    void backgroundDocumentChanged();

    // Zoom page
    void addZoom();
    void removeZoom();
    void applyZoomToAll();
    void zoomRowChanged(int row);
    void zoomCenterDragStarted();
    void zoomCenterRequested(const QPointF& center, bool finished);
    void zoomScaleStepped(int percentagePoints, bool finished);
    void zoomGestureCancelled();

    // Webcam page
    void openBorderColorDialog();

    VideoTimeline& timeline;
    VideoSettingsPages* pages = nullptr;
    QTimer* gestureTimer = nullptr;
    bool timedGesture = false;
    Document backgroundDocument;
    BackgroundPanel* backgroundPanel = nullptr;
    QSize mediaSizeValue{-1, -1};
    QSize webcamSizeValue{-1, -1};
    QSize canvasSize{-1, -1};
    QRectF webcamCanvasRect{0, 0, 0, 0};
    bool backgroundDragActive = false;
    bool zoomCenterDragActive = false;
    qint64 positionMs = 0;
    qint64 zoomPreviewTime = -1;
    bool synchronizing = false;
    bool backgroundSyncSuppressed = false;
    bool backgroundPreviewActive = false;
    bool inputLockedFlag = false;
    QSlider* activeSlider = nullptr;
    std::optional<VideoPresentation> pending;

    // Cursor page
    QCheckBox* cursorVisibleBox = nullptr;
    QComboBox* cursorShapeBox = nullptr;
    QComboBox* clickStyleBox = nullptr;
    std::array<QToolButton*, 2> cursorColorButtons{};
    std::array<QToolButton*, 2> clickColorButtons{};
    WheelSafeSlider* cursorSizeSlider = nullptr;
    WheelSafeSlider* clickSizeSlider = nullptr;
    WheelSafeSlider* zoomScaleSlider = nullptr;
    QSpinBox* cursorSizeBox = nullptr;
    QSpinBox* clickSizeBox = nullptr;
    QSpinBox* zoomScaleBox = nullptr;
    QLabel* cursorHelpLabel = nullptr;
    QLabel* clicksHintLabel = nullptr;

    // Zoom page
    QPushButton* addZoomButton = nullptr;
    QPushButton* removeZoomButton = nullptr;
    QListWidget* zoomList = nullptr;
    QWidget* zoomDetails = nullptr;
    QPushButton* applyZoomToAllButton = nullptr;
    QPushButton* followCursorButton = nullptr;
    QPushButton* manualZoomButton = nullptr;
    VideoZoomPreview* zoomPreview = nullptr;
    QDoubleSpinBox* zoomInBox = nullptr;
    QDoubleSpinBox* zoomOutBox = nullptr;
    QDoubleSpinBox* zoomTransitionBox = nullptr;

    // Webcam page
    QLabel* webcamHelpLabel = nullptr;
    QWidget* webcamControls = nullptr;
    QCheckBox* webcamVisibleBox = nullptr;
    QCheckBox* webcamFullscreenBox = nullptr;
    QComboBox* webcamShapeBox = nullptr;
    WheelSafeSlider* webcamSizeSlider = nullptr;
    QSpinBox* webcamSizeBox = nullptr;
    QPushButton* borderColorButton = nullptr;
    QSpinBox* borderWidthBox = nullptr;

    TransientErrorLabel* errorLabel = nullptr;
    QString selectedZoomId;
    int zoomInsertLane = -1;
    QString announcedZoomId;
    QList<VideoZoom> listedZooms;
};

} // namespace glimmora
