#pragma once

#include "capture/captureflow.h"
#include "capture/capturetypes.h"
#include "capture/manualscrollcomposer.h"
#include "capture/scrollcomponents.h"
#include "capture/windowcandidate.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>

#include <memory>

namespace glimmora {

// A scrolling capture in which the user scrolls by hand: while the user
// scrolls one window slowly, the controller takes a fresh image of it a
// quarter of a second after the previous one was handled, cuts the chosen
// region out and joins the cut-outs into one tall image on the thread pool.
// It never moves the window itself. Every `start` ends in exactly one
// `completed`.
class ManualScrollController : public QObject, public ScrollCapture
{
    Q_OBJECT

public:
    struct Timing
    {
        int firstFrameMs = 180; // from the start to the first frame
        int frameMs = 250;      // from one handled frame to the next
    };

    struct Components
    {
        std::unique_ptr<WindowCatalog> kwin;
        std::unique_ptr<CaptureBackend> captureBackend;
    };

    // Both components must be given.
    explicit ManualScrollController(Components components, QObject* parent = nullptr);
    ManualScrollController(Components components, const Timing& timing, QObject* parent = nullptr);
    ~ManualScrollController() override;

    void start(const WindowCandidate& window, const QRectF& region);
    // "Fertig": one more frame as the last one, then the result.
    void finish();
    void cancel() override;
    bool isRunning() const override { return m_active; }

Q_SIGNALS:
    void progress(const QString& message);
    void previewReady(const QImage& thumbnail, const QSize& capturedSize);
    void completed(const glimmora::CaptureOutcome& outcome);

private:
    struct Work
    {
        std::shared_ptr<ManualScrollComposer> scrollComposer;
        bool finished = false;
        bool incomplete = false;
        QImage image;
        QString message;
        bool refused = false;
        bool edgePending = false;
        bool joined = false;
    };

    void fail(CaptureErrorCode code, const QString& message);
    void stop(CaptureOutcome outcome);
    void requestFrame();
    void catalogReady(const QString& id, const QList<WindowCandidate>& windows, const QRect& logicalWorkspace,
                      const QString& error);
    void frameCaptured(const QString& id, const CaptureOutcome& outcome, double scale);
    void appendFrame(const QImage& frame, bool final);
    void composed(const Work& work, quint64 forGeneration);
    static Work compose(std::shared_ptr<ManualScrollComposer> composer, const QImage& frame, bool final,
                        bool fractional);

    std::unique_ptr<WindowCatalog> m_kwin;
    std::unique_ptr<CaptureBackend> m_captureBackend;
    Timing m_timing;
    QTimer m_frameTimer;
    WindowCandidate m_targetWindow;
    QRectF m_captureRegion;
    QRect m_workspace;
    QString m_frameRequestId;
    bool m_active = false;
    bool m_jobRunning = false;
    bool m_finishRequested = false;
    bool m_finalFrame = false;
    // The window list of the frame being taken was asked for once more.
    bool m_catalogRetried = false;
    quint64 m_generation = 0;
    double m_lastScale = 0;
    std::shared_ptr<ManualScrollComposer> m_scrollComposer;
};

} // namespace glimmora
