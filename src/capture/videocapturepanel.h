#pragma once

#include "capture/videorecording.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QScreen>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QWidget;

namespace glimmora {

class VideoCaptureSurface;
class VideoCapturePanel;

// Shows `widget` as a surface over `rect` (global logical coordinates) of
// `screen`; returns an empty string on success, else a complete message.
using VideoPanelPresenter = std::function<QString(QWidget* widget, QScreen* screen, const QRect& rect, bool keyboardFocus)>;

// The corner marks framing the recorded region, one surface per screen that
// holds at least one corner of the region.
class VideoRecordingCorners
{
public:
    void prepare(const QRect& region, const VideoPanelPresenter& presenter);
    void clear();
    void setRecording();
    QList<QWidget*> surfaces() const;

private:
    QList<QPointer<QWidget>> m_surfaces;
};

// The on-screen control of one screen video recording: the options surface,
// the countdown, corner marks and control box while recording, and a
// notification-area entry. Driven by the capture service from the recorder's
// notices; asks for every step through its signals.
class VideoCapturePanel : public QObject
{
    Q_OBJECT

public:
    enum Phase {
        Idle = 0,
        Options = 1,
        Preparing = 2,
        Countdown = 3,
        Starting = 4,
        Recording = 5,
        Pausing = 6,
        Paused = 7,
        Resuming = 8,
        Restarting = 9,
        Finalizing = 10,
        Error = 11,
    };
    Q_ENUM(Phase)

    explicit VideoCapturePanel(QObject* parent = nullptr);
    ~VideoCapturePanel() override;

    Phase phase() const { return m_phase; }
    const VideoRecordingOptions& options() const { return m_options; }
    const VideoRecordingCapabilities& capabilities() const { return m_capabilities; }
    QScreen* screen() const { return m_screen; }

    void showForRegion(const QRectF& region, const QSize& outputSize, const QImage& frozenImage);
    void setCapabilities(const VideoRecordingCapabilities& capabilities);
    void beginCountdown();
    void beginRestartCountdown();
    void synchronizeElapsedTime(qint64 milliseconds);
    void confirmRecordingStarted();
    void confirmPaused();
    void confirmStopping();
    void finish();

    // The place for the control box and, through `screen`, its screen; an
    // invalid rectangle and a null screen when there is none.
    QRect controlsGeometry(QScreen** screen) const;

    VideoPanelPresenter presenter;
    std::function<bool()> startGuard;

public Q_SLOTS:
    void requestPrepare();
    void pauseOrResume();
    void restartRecording();
    void discardRecording();
    void stopRecording();
    void cancel();

Q_SIGNALS:
    void prepareRequested(glimmora::VideoRecordingOptions options);
    void countdownFinished();
    void stopRequested();
    void pauseRequested();
    void resumeRequested();
    void restartRequested();
    void discardRequested();
    void cancelRequested();
    void presentationFailed(QString message);

private:
    friend class VideoCaptureSurface;
    friend struct VideoCapturePanelTest;

    void updateControls();
    void updateTray();
    void updateTick();
    bool presentSurface();
    void updateOptions();
    void updateSourceNotice();
    void buildOptionsBox(const QImage& frozenImage);
    void buildControls();
    void placeOptionsBox();
    void watchScreens();
    bool guardAllows() const;
    bool trayAvailable() const;
    void finishRecordingRun(bool emitStop, bool discard);
    template <typename Signal>
    bool hasReceivers(Signal signal) const;
    void deferCancel();

    Phase m_phase = Idle;
    VideoRecordingCapabilities m_capabilities;
    VideoRecordingOptions m_options;
    VideoRecordingCorners m_corners;
    QPointer<VideoCaptureSurface> m_surface;
    QPointer<QWidget> m_controls;
    QPointer<QScreen> m_screen;

    QWidget* m_optionsBox = nullptr;
    QLabel* m_countdownLabel = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QToolButton* m_recordButton = nullptr;
    QToolButton* m_cursorButton = nullptr;
    QToolButton* m_webcamButton = nullptr;
    QToolButton* m_systemAudioButton = nullptr;
    QToolButton* m_microphoneButton = nullptr;
    QCheckBox* m_clickHighlightBox = nullptr;
    QCheckBox* m_shortcutOverlayBox = nullptr;
    QLabel* m_sourceNotice = nullptr;
    QComboBox* m_webcamCombo = nullptr;
    QComboBox* m_systemAudioCombo = nullptr;
    QComboBox* m_microphoneCombo = nullptr;
    QLabel* m_elapsedLabel = nullptr;
    QToolButton* m_pauseButton = nullptr;

    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_stopAction = nullptr;
    QAction* m_pauseAction = nullptr;
    QAction* m_restartAction = nullptr;
    QAction* m_discardAction = nullptr;
    QAction* m_cancelAction = nullptr;
    QTimer* m_tickTimer = nullptr;
    QElapsedTimer m_elapsedClock;
    qint64 m_accumulatedMs = 0;
    int m_countdownRemaining = 0;
    quint64 m_generation = 0;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace glimmora
