/*
 * Drives the capture as a loop: the timer asks for the window list, a matching list asks for the
 * window image, the cropped image is joined on the thread pool, and the result arms the timer
 * again. The request id and the job flag let only one of these steps be under way. The generation
 * number changes at each start and stop, so a result from an earlier capture is recognised and
 * dropped. Once started, success, failure and cancelling all leave through stop, which emits
 * completed.
 */
#include "capture/manualscrollcontroller.h"

#include "capture/scrollcapturecontroller.h"
#include "capture/capturelog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

namespace glimmora {
namespace {

// Finiteness is tested as well as the sign, because an infinite width would pass as positive.
bool finiteAndPositive(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height())
        && r.width() > 0 && r.height() > 0;
}

} // namespace

ManualScrollController::ManualScrollController(Components components, QObject* parent)
    : ManualScrollController(std::move(components), Timing(), parent)
{
}

ManualScrollController::ManualScrollController(Components components, const Timing& timing, QObject* parent)
    : QObject(parent)
    , m_kwin(std::move(components.kwin))
    , m_captureBackend(std::move(components.captureBackend))
    , m_timing(timing)
{
    Q_ASSERT(m_kwin && m_captureBackend);
    qRegisterMetaType<CaptureOutcome>();
    // Single shot, so the next frame is timed from the end of the previous one and slow frames
    // cannot pile up.
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(timing.frameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &ManualScrollController::requestFrame);
    connect(m_kwin.get(), &WindowCatalog::catalogReady, this,
            [this](const QString& id, const QList<WindowCandidate>& windows, const QRect& logicalWorkspace,
                   const QPointF&, const QString& error) { catalogReady(id, windows, logicalWorkspace, error); });
    connect(m_captureBackend.get(), &CaptureBackend::completed, this, &ManualScrollController::frameCaptured);
}

// Ends a running capture without emitting completed. Both components are disconnected before they
// are told to cancel, so no answer can reach an object that is being destroyed. A job still in the
// pool works on its own copy and may finish later.
ManualScrollController::~ManualScrollController()
{
    ++m_generation;
    m_active = false;
    m_frameTimer.stop();
    m_kwin->disconnect(this);
    m_captureBackend->disconnect(this);
    if (const QString id = std::exchange(m_frameRequestId, QString()); !id.isEmpty()) {
        m_kwin->cancel(id);
        m_captureBackend->cancel(id);
    }
}

void ManualScrollController::start(const WindowCandidate& window, const QRectF& region)
{
    if (m_active)
        return;
    ++m_generation;
    // Set before the arguments are checked, because stop emits completed only while active and a
    // rejected start must report its end too.
    m_active = true;
    m_jobRunning = m_finishRequested = m_finalFrame = m_catalogRetried = false;
    m_targetWindow = window;
    m_captureRegion = region;
    // An invalid workspace and a scale of 0 mean "not known yet"; the first window list and the
    // first image fill them in, and later ones must agree.
    m_workspace = QRect();
    m_lastScale = 0;
    m_frameRequestId.clear();
    m_scrollComposer = std::make_shared<ManualScrollComposer>();

    const double s = window.scale;
    // The region must lie wholly inside the window and cover at least 128 image pixels each way.
    // At scale 1.5 a width of 86 gives 129 and passes, while 85 gives 127.5 and does not.
    const bool usable = !QUuid::fromString(window.id).isNull() && window.pid > 0 && !window.transientOverlay
        && finiteAndPositive(window.frameGeometry) && finiteAndPositive(region)
        && window.frameGeometry.contains(region) && std::isfinite(s) && s > 0 && s <= 8
        && region.width() * s >= 128 && region.height() * s >= 128;
    if (!usable) {
        fail(CaptureErrorCode::InvalidRequest, tr("Der Bereich für die manuelle Scrollaufnahme ist ungültig."));
        return;
    }
    const quint64 started = m_generation;
    // A slot connected to progress may cancel, restart or delete the controller, so all three are
    // checked before the timer is touched.
    QPointer<ManualScrollController> self(this);
    Q_EMIT progress(tr("Mit Mausrad oder Scrollbar langsam nach unten scrollen. Danach Fertig wählen."));
    if (self && m_active && m_generation == started)
        m_frameTimer.start(m_timing.firstFrameMs);
}

void ManualScrollController::requestFrame()
{
    if (!m_active || m_jobRunning || !m_frameRequestId.isEmpty())
        return;
    m_frameTimer.stop();
    // The wish to finish is fixed when the frame is requested. If finish comes while a frame is
    // already under way, that frame stays an ordinary one and the next becomes the last.
    m_finalFrame = m_finishRequested;
    m_frameRequestId = QUuid::createUuid().toString(QUuid::Id128);
    m_kwin->requestCatalog(m_frameRequestId);
}

void ManualScrollController::catalogReady(const QString& id, const QList<WindowCandidate>& windows,
                                          const QRect& logicalWorkspace, const QString& error)
{
    // Answers to cancelled or replaced requests carry another id and are ignored.
    if (!m_active || m_jobRunning || id.isEmpty() || id != m_frameRequestId)
        return;
    if (!error.isEmpty() && !m_catalogRetried) {
        // A KWin busy on a loaded desktop can leave a window list
        // unanswered; a second one tells whether the window is still as
        // it was.
        m_catalogRetried = true;
        // Without clearing the id, requestFrame would take the request as still open and return.
        // If the second list also brings an error, the window check below fails and the capture
        // ends.
        m_frameRequestId.clear();
        m_frameTimer.start(m_timing.frameMs);
        return;
    }
    m_catalogRetried = false;
    // Exactly one entry must carry the id: none means the window is gone, and two would leave open
    // which one is meant.
    int matches = 0;
    WindowCandidate now;
    for (const WindowCandidate& window : windows) {
        if (window.id == m_targetWindow.id) {
            ++matches;
            now = window;
        }
    }
    // Geometry has to be identical, since the region is given in fixed coordinates and would show
    // other content once the window moved. Only the scale gets a small tolerance for floating
    // point noise.
    const bool sameWindow = matches == 1 && error.isEmpty() && now.pid == m_targetWindow.pid
        && now.frameGeometry == m_targetWindow.frameGeometry && now.clientGeometry == m_targetWindow.clientGeometry
        && now.bufferGeometry == m_targetWindow.bufferGeometry && std::isfinite(now.scale)
        && std::abs(now.scale - m_targetWindow.scale) < 0.001 && !now.transientOverlay;
    const bool sameWorkspace = logicalWorkspace.isValid() && QRectF(logicalWorkspace).contains(m_captureRegion)
        && (!m_workspace.isValid() || m_workspace == logicalWorkspace);
    if (!sameWindow || !sameWorkspace) {
        fail(CaptureErrorCode::InvalidRequest, tr("Das Aufnahmefenster oder die Bildschirmgeometrie wurde verändert."));
        return;
    }
    m_workspace = logicalWorkspace;
    // The image request reuses the id of the window list, so one stored id covers both stages when
    // cancelling.
    m_captureBackend->requestWindow(id, m_targetWindow.id);
}

void ManualScrollController::frameCaptured(const QString& id, const CaptureOutcome& outcome, double scale)
{
    if (!m_active || m_jobRunning || id.isEmpty() || id != m_frameRequestId)
        return;
    m_frameRequestId.clear();
    const QImage image = windowFrameImage(outcome.image, m_targetWindow, scale);
    const QRectF& frame = m_targetWindow.frameGeometry;
    // The image must measure the window size times the scale, give or take about a pixel. A width
    // of 801 at scale 1.25 is 1001.25, so 1001 and 1002 pass and 1000 does not. A scale that
    // differs from the previous frame's is refused as well.
    const bool usable = outcome.status == CaptureStatus::Captured && !image.isNull() && std::isfinite(scale)
        && scale >= 0.25 && scale <= 16 && !(m_lastScale > 0 && std::abs(scale - m_lastScale) > 0.001)
        && std::abs(image.width() - scale * frame.width()) <= 1.01
        && std::abs(image.height() - scale * frame.height()) <= 1.01;
    if (!usable) {
        // A capture that reports no error can still have an unusable size or scale; it then gets a
        // code of its own.
        fail(outcome.error == CaptureErrorCode::NoError ? CaptureErrorCode::InvalidData : outcome.error,
             outcome.message.isEmpty() ? tr("Das Fensterbild konnte nicht stabil aufgenommen werden.")
                                       : outcome.message);
        return;
    }
    m_lastScale = scale;
    const double dx = m_captureRegion.x() - frame.x();
    const double dy = m_captureRegion.y() - frame.y();
    // Edges are rounded inwards so that only pixels wholly inside the region are kept. At scale
    // 1.25 an offset of 10 and a width of 201 give left 13 and right 263, so 250 columns. The tiny
    // constant keeps 12.0000000001 from becoming 13.
    const int left = int(std::ceil(scale * dx - 0.000001));
    const int top = int(std::ceil(scale * dy - 0.000001));
    const int right = int(std::floor(scale * (dx + m_captureRegion.width()) + 0.000001));
    const int bottom = int(std::floor(scale * (dy + m_captureRegion.height()) + 0.000001));
    // Right and bottom lie one past the last pixel, while a QRect made from two points includes
    // both, hence the minus one.
    const QRect rect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    // Rounding inwards can cost a pixel that start still counted: a scaled offset of 0.4 and width
    // of 128.5 leave 127 columns, which is too few.
    if (right - left <= 127 || bottom - top <= 127 || !image.rect().contains(rect)) {
        fail(CaptureErrorCode::InvalidRequest, tr("Aufnahmebereich und Fensterbild stimmen nicht überein."));
        return;
    }
    appendFrame(image.copy(rect).convertToFormat(QImage::Format_ARGB32), m_finalFrame);
}

void ManualScrollController::appendFrame(const QImage& frame, bool final)
{
    if (!m_active || m_jobRunning)
        return;
    m_jobRunning = true;
    const quint64 forGeneration = m_generation;
    // The job gets its own copy, so the composer held here is never changed from another thread.
    auto copy = std::make_shared<ManualScrollComposer>(*m_scrollComposer);
    auto* watcher = new QFutureWatcher<Work>(this);
    // Connected before setFuture so that a job that ends quickly is not missed. The context object
    // brings the result back to the controller's thread.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, forGeneration] {
        const Work work = watcher->result();
        // Deleted later, as this runs inside the watcher's own signal.
        watcher->deleteLater();
        composed(work, forGeneration);
    });
    // True for a scale such as 1.5 and false for 2. Only the first frame hands it to the composer,
    // which keeps it for the rest of the capture.
    const bool fractional =
        std::isfinite(m_lastScale) && m_lastScale > 0 && std::abs(m_lastScale - std::round(m_lastScale)) > 0.001;
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), &ManualScrollController::compose, copy, frame,
                                         final, fractional));
}

// Runs on a pool thread and touches nothing but its arguments. It starts or extends the composer
// and, for a last frame, also renders the result.
ManualScrollController::Work ManualScrollController::compose(std::shared_ptr<ManualScrollComposer> composer,
                                                             const QImage& frame, bool final, bool fractional)
{
    Work work;
    work.scrollComposer = composer;
    if (composer->composer().frames().isEmpty()) {
        // A quarter of the height is left out at the top and a twelfth at the bottom when
        // positions are compared: 150 and 50 rows of a 600 high frame.
        if (!composer->start(frame, frame.height() / 4, frame.height() / 12, fractional)) {
            work.finished = work.incomplete = true;
            work.message = QCoreApplication::translate("QObject", "Das erste Teilbild ist ungültig oder zu groß.");
            return work;
        }
        work.joined = true;
    } else {
        const ManualScrollComposer::Update update = composer->append(frame);
        work.joined = update.kind == ManualScrollComposer::Joined;
        // A held frame counts as refused too; edgePending tells the two apart, so composed has to
        // ask for it first.
        work.refused = update.kind == ManualScrollComposer::Pending || update.kind == ManualScrollComposer::Rejected;
        work.edgePending = update.kind == ManualScrollComposer::Pending;
        work.incomplete = update.kind == ManualScrollComposer::Exhausted;
        work.message = update.message;
        // Nothing more can be joined, so the capture ends here with what has been confirmed.
        if (update.kind == ManualScrollComposer::Exhausted)
            final = true;
    }
    if (final) {
        // Rendered from the confirmed composition, which leaves a frame that is merely held out of
        // the result.
        const ScrollStitcher::Result rendered = composer->confirmed().partial();
        QImage image;
        bool complete = false;
        QString text;
        if (rendered.status == ScrollStitcher::Result::Failed) {
            text = rendered.message;
        } else if (composer->isFailing()) {
            image = rendered.image;
            text = QCoreApplication::translate("QObject",
                                               "Die Scrollaufnahme ist unvollständig. Der letzte Abschnitt konnte "
                                               "nicht sicher verbunden werden. %1")
                       .arg(composer->lastMessage());
        } else {
            image = rendered.image;
            complete = true;
        }
        work.finished = true;
        work.image = image;
        work.incomplete = work.incomplete || !complete;
        // The message from the last append takes precedence over the general text.
        if (work.message.isEmpty())
            work.message = text;
        // A lone first frame is no scroll capture: its image is dropped, which composed then
        // reports as a failure.
        if (!complete && composer->composer().frames().size() == 1) {
            work.image = QImage();
            work.message = QCoreApplication::translate(
                "QObject", "Die Teilbilder konnten nicht sicher verbunden werden. Bitte nur den scrollenden Inhalt "
                           "wählen und langsam scrollen. Ständig wechselnde Diagramme oder Werte können die "
                           "Verbindung verhindern.");
        }
    }
    return work;
}

void ManualScrollController::composed(const Work& work, quint64 forGeneration)
{
    if (!m_active || forGeneration != m_generation)
        return;
    m_jobRunning = false;
    m_scrollComposer = work.scrollComposer;
    if (work.finished) {
        CaptureOutcome outcome;
        // An incomplete image still counts as captured; only the message says that part is
        // missing.
        outcome.status = work.image.isNull() ? CaptureStatus::Failed : CaptureStatus::Captured;
        outcome.error = work.image.isNull() ? CaptureErrorCode::NoImage : CaptureErrorCode::NoError;
        outcome.image = work.image;
        outcome.time = QDateTime::currentDateTimeUtc();
        if (work.image.isNull())
            outcome.message = work.message;
        else if (work.incomplete)
            outcome.message =
                tr("Unvollständige Scrollaufnahme: Nur der sicher verbundene Teil wurde gespeichert. %1").arg(work.message);
        else
            outcome.message = tr("Manuelle Scrollaufnahme abgeschlossen.");
        stop(outcome);
        return;
    }
    QPointer<ManualScrollController> self(this);
    const quint64 current = m_generation;
    if (work.joined) {
        Q_EMIT previewReady(m_scrollComposer->preview(), m_scrollComposer->previewSourceSize());
        if (!self || !m_active || m_generation != current)
            return;
    }
    if (work.edgePending)
        Q_EMIT progress(tr("Ein weiterer kleiner Scrollschritt ist nötig, um den Bildrand zu bestätigen."));
    else if (work.refused)
        Q_EMIT progress(tr("Keine sichere Überlappung. Ein Stück zurückscrollen und erneut langsam nach unten scrollen."));
    else
        Q_EMIT progress(tr("%1 Teilbilder verbunden. Langsam weiterscrollen oder Fertig wählen.")
                          .arg(m_scrollComposer->composer().frames().size()));
    // A slot may have called finish during the signal above, which requests the last frame at
    // once. The timer must not be armed on top of that request.
    if (self && m_active && m_generation == current && !m_jobRunning && m_frameRequestId.isEmpty())
        m_frameTimer.start(m_timing.frameMs);
}

// Between two frames the last one is requested at once. While a step is under way nothing is
// interrupted, and the following request becomes the last.
void ManualScrollController::finish()
{
    if (!m_active || m_finishRequested)
        return;
    m_finishRequested = true;
    const quint64 current = m_generation;
    QPointer<ManualScrollController> self(this);
    Q_EMIT progress(tr("Letztes Teilbild wird aufgenommen …"));
    if (self && m_active && m_generation == current && !m_jobRunning && m_frameRequestId.isEmpty()) {
        m_frameTimer.stop();
        requestFrame();
    }
}

void ManualScrollController::cancel()
{
    if (!m_active)
        return;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Cancelled;
    outcome.error = CaptureErrorCode::NoError;
    outcome.message = tr("Manuelle Scrollaufnahme abgebrochen.");
    stop(outcome);
}

void ManualScrollController::fail(CaptureErrorCode code, const QString& message)
{
    qCWarning(captureLog) << "manual scroll capture gave up:" << message;
    CaptureOutcome outcome;
    outcome.status = CaptureStatus::Failed;
    outcome.error = code;
    outcome.message = message;
    stop(outcome);
}

// The single way out of a running capture; the check for m_active keeps a second call from
// emitting completed again.
void ManualScrollController::stop(CaptureOutcome outcome)
{
    if (!m_active)
        return;
    ++m_generation;
    m_active = false;
    m_frameTimer.stop();
    // The id is taken away before cancelling, so an answer given during the cancel calls no longer
    // matches.
    if (const QString id = std::exchange(m_frameRequestId, QString()); !id.isEmpty()) {
        m_kwin->cancel(id);
        m_captureBackend->cancel(id);
    }
    // The job flag is cleared even if the job still runs; its result is dropped by the generation
    // check.
    m_finalFrame = m_jobRunning = m_finishRequested = false;
    m_scrollComposer.reset();
    // Emitted last, with all state cleared, because a slot may start the next capture right away
    // or delete the controller.
    Q_EMIT completed(outcome);
}

} // namespace glimmora

#include "moc_manualscrollcontroller.cpp"
