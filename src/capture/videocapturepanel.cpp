/*
 * Guides the user through a screen recording as a state machine kept in m_phase, while the
 * recording itself is left to whoever handles the signals. showForRegion puts up a dimmed surface
 * with the options box, requestPrepare asks for preparation, beginCountdown and updateTick lead to
 * countdownFinished, and confirmRecordingStarted brings up the stop controls. Pausing and resuming
 * likewise wait for a confirm call. After a change of phase, updateControls and updateTray bring
 * buttons and tray menu into line. Delayed calls compare m_generation, which finish raises, to
 * recognise that their session is over.
 */
#include "capture/videocapturepanel.h"
#include "capture/videocapturepanel_p.h"

#include "document/blur.h"
#include "app/settingskeys.h"
#include "capture/capturelog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

std::optional<bool> g_trayAvailableForTesting;
std::optional<int> g_countdownStepForTesting;

// How long each number of the countdown shows.
int countdownStepMs()
{
    return g_countdownStepForTesting.value_or(1000);
}

// Sets how often updateTick redraws, not how time is measured: countdown and duration are both
// computed from m_elapsedClock, so late or missed ticks add no error.
constexpr int tickIntervalMs = 100;
// Wait between hiding the surface and emitting countdownFinished. A hidden window can stay on the
// screen for a moment, so without the wait the surface could still appear in the first recorded
// frames.
constexpr int startDelayMs = 180;

// Shared by the options box and the recording controls. The rules with # match object names, so
// renaming a widget such as videoRecord or videoElapsed silently drops its look.
const char boxStyle[] =
    "QWidget#videoOptionsBox { background:#1c2027; color:#f4f6f9; border:1px solid #424a56; border-radius:10px; }"
    "QWidget#videoRecordingBox { background:#1c2027; border:0; border-radius:9px; }"
    "QLabel#videoElapsed { color:white; font-weight:600; }"
    "QLabel, QCheckBox { color:#f4f6f9; border:0; background:transparent; font-size:13px; }"
    "QCheckBox:disabled { color:#87909d; }"
    "QToolButton { background:#353e4b; border:0; border-radius:6px; padding:7px; color:white; }"
    "QToolButton:hover { background:#4b586a; } QToolButton:checked { background:#087f72; }"
    "QToolButton:disabled { background:#292e37; color:#7a8390; }"
    "QToolButton#videoRecord, QToolButton#videoStop { background:#d72d2d; }"
    "QToolButton#videoRecord:hover, QToolButton#videoStop:hover { background:#f04444; }"
    "QComboBox { color:#f4f6f9; background:#303846; border:1px solid #536073; border-radius:4px; padding:5px; "
    "min-height:19px; } QComboBox:disabled { color:#87909d; }";

QToolButton* button(QWidget* parent, const char* objectName, const QString& text, VideoIcon icon, bool checkable)
{
    auto* result = new QToolButton(parent);
    result->setObjectName(QString::fromLatin1(objectName));
    result->setAccessibleName(text);
    result->setToolTip(text);
    result->setIcon(videoIcon(icon));
    result->setIconSize(QSize(28, 28));
    result->setFixedSize(44, 44);
    result->setCheckable(checkable);
    return result;
}

// Cuts off fractions of a second: 3725400 ms gives 01:02:05. Hours are not wrapped, so 100 hours
// show three digits.
QString elapsedText(qint64 ms)
{
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'));
}

// Rounds half away from zero.
int roundAway(double value)
{
    return int(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5));
}

// Draws the frame marks around the recorded region; invisible until the
// recording runs.
class CornerSurface : public QWidget
{
public:
    bool recording = false;
    // Both rectangles are in the surface's own coordinates, shifted there by
    // VideoRecordingCorners::prepare.
    QRect region;
    QRect screenArea;

    // Where nothing composites translucent windows, the surface's clear
    // pixels would cover the recording: the recorded pixels are cut out of
    // the surface itself unless the compositor keeps it out of the capture.
    void updateMask()
    {
        // With the property set, the window may cover recorded pixels, so the mask goes. Otherwise
        // the region and 3 pixels around it are cut out. When the surface lies entirely inside
        // that area, as with a region filling the screen, the ring is empty and a one-pixel mask
        // outside the widget hides it completely.
        if (property("videoRecordingCornersExcluded").toBool())
            clearMask();
        else if (const QRegion ring = QRegion(rect()) - QRegion(region.adjusted(-3, -3, 3, 3)); !ring.isEmpty())
            setMask(ring);
        else
            setMask(QRegion(-1, -1, 1, 1)); // an empty mask would be no mask at all
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange || event->type() == QEvent::Resize)
            updateMask();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!recording)
            return;
        const bool excluded = property("videoRecordingCornersExcluded").toBool();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!excluded) {
            // No mark may reach into the recorded pixels.
            QRegion clip(rect());
            clip -= QRegion(region.adjusted(-3, -3, 3, 3));
            painter.setClipRegion(clip);
        }
        // An arm is at most half the region's side, so that opposite marks do not run into each
        // other: a region 30 pixels wide gets arms of 15 instead of 20.
        const double arm = std::min({(region.right() - region.left() + 1) / 2.0,
                                     (region.bottom() - region.top() + 1) / 2.0, 20.0});
        QPainterPath path;
        const struct {
            QPoint point;
            int sx;
            int sy;
        } corners[] = {
            {region.topLeft(), 1, 1},
            {region.topRight(), -1, 1},
            {region.bottomLeft(), 1, -1},
            {region.bottomRight(), -1, -1},
        };
        for (const auto& corner : corners) {
            if (!screenArea.contains(corner.point))
                continue;
            // The vertex sits 7 pixels outside the corner. With the 5-pixel pen the mark begins
            // 4.5 pixels from it, beyond the 3 pixels that are clipped, and ends 9.5 away, within
            // the 10-pixel margin of the surface.
            QPointF vertex(corner.point.x() - 7.0 * corner.sx, corner.point.y() - 7.0 * corner.sy);
            // At a screen edge the vertex would fall outside the surface. Since this window does
            // not show up in the recording, the mark may move inwards over the region: with a
            // region starting at the screen's left edge, -7 becomes 3.
            if (excluded) {
                vertex.setX(std::clamp(vertex.x(), 3.0, width() - 3.0));
                vertex.setY(std::clamp(vertex.y(), 3.0, height() - 3.0));
            }
            path.moveTo(vertex + QPointF(corner.sx * arm, 0));
            path.lineTo(vertex);
            path.lineTo(vertex + QPointF(0, corner.sy * arm));
        }
        QColor shadow(0x10, 0x14, 0x1c);
        shadow.setAlpha(210);
        painter.strokePath(path, QPen(shadow, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.strokePath(path, QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
};

// The round countdown disk over a blurred view of the region.
class CountdownLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Must have the label's size and show the pixels behind it, because the brush starts at the
    // widget's origin. It stays null without a frozen image; then just the shade is drawn.
    QImage backdrop;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel paints the number; Qt allows one
            // active painter on a widget at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            if (!backdrop.isNull()) {
                painter.setBrush(QBrush(backdrop));
                painter.drawEllipse(rect());
            }
            QColor shade(0x0f, 0x14, 0x1c);
            shade.setAlpha(102);
            painter.setBrush(shade);
            painter.drawEllipse(rect());
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// The full-screen surface over the recorded screen: the region clear and
// outlined, everything else dimmed, with the options box and the countdown.
class VideoCaptureSurface : public QWidget
{
public:
    explicit VideoCaptureSurface(VideoCapturePanel* panel)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_panel(panel)
    {
        setObjectName(QStringLiteral("videoCaptureSurface"));
        setWindowTitle(VideoCapturePanel::tr("Glimmora – Videoaufnahme"));
        // Closing this window must not count as the close of the application's last window, which
        // makes Qt quit by default.
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_panel->m_screen || m_panel->m_phase == VideoCapturePanel::Countdown)
            return;
        const QRect screen = m_panel->m_screen->geometry();
        const QRect r = m_panel->m_options.region;
        const QRectF region(r.left() - screen.x(), r.top() - screen.y(), r.right() - r.left() + 1,
                            r.bottom() - r.top() + 1);
        QPainter painter(this);
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(QRectF(rect()));
        dim.addRect(region);
        painter.fillPath(dim, QColor(0, 0, 0, 60));
        QPen outline(QColor(QStringLiteral("#FEA42E")), 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(region);
    }

    // Escape is deferred like the close below, since cancel tears down this very window. Enter
    // starts the preparation in the Options phase alone; in other phases it goes to the base
    // class.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            m_panel->deferCancel();
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && m_panel->m_phase == VideoCapturePanel::Options) {
            event->accept();
            m_panel->requestPrepare();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        // Cancelling deletes this surface, so it runs after this handler.
        event->ignore();
        m_panel->deferCancel();
    }

private:
    VideoCapturePanel* m_panel;
};

QIcon videoIcon(VideoIcon icon)
{
    // 96 pixels at a ratio of 3 give a drawing area of 32 x 32 units, in which the coordinates
    // below are written.
    QPixmap pixmap(96, 96);
    pixmap.setDevicePixelRatio(3);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    auto filled = [&] { p.setBrush(Qt::white); };
    switch (icon) {
    case VideoIcon::Record:
        filled();
        p.drawEllipse(QRectF(9, 9, 14, 14));
        break;
    case VideoIcon::Cursor: {
        const QPointF points[] = {{9, 4}, {24, 19}, {17, 19}, {14, 27}, {10, 25}, {13, 18}, {9, 21}};
        p.drawPolygon(points, 7);
        break;
    }
    case VideoIcon::Webcam:
        p.drawRoundedRect(QRectF(5, 5, 22, 17), 3, 3);
        p.drawEllipse(QRectF(12, 9, 8, 8));
        p.drawLine(QPointF(16, 22), QPointF(16, 27));
        p.drawLine(QPointF(10, 27), QPointF(22, 27));
        break;
    case VideoIcon::SystemAudio: {
        const QPointF points[] = {{5, 12}, {11, 12}, {17, 7}, {17, 25}, {11, 20}, {5, 20}};
        p.drawPolygon(points, 6);
        // Qt measures arc angles in sixteenths of a degree, counterclockwise from three o'clock:
        // -960 and 1920 stand for a start at -60 degrees and a sweep of 120.
        p.drawArc(QRectF(17, 8, 12, 16), -960, 1920);
        break;
    }
    case VideoIcon::Microphone:
        p.drawRoundedRect(QRectF(12, 4, 8, 17), 4, 4);
        p.drawArc(QRectF(7, 9, 18, 17), 2880, 2880);
        p.drawLine(QPointF(16, 26), QPointF(16, 29));
        p.drawLine(QPointF(11, 29), QPointF(21, 29));
        break;
    case VideoIcon::Stop:
        filled();
        p.drawRoundedRect(QRectF(9, 9, 14, 14), 1, 1);
        break;
    case VideoIcon::Pause:
        filled();
        p.drawRoundedRect(QRectF(9, 7, 4, 18), 1, 1);
        p.drawRoundedRect(QRectF(19, 7, 4, 18), 1, 1);
        break;
    case VideoIcon::Resume: {
        filled();
        const QPointF points[] = {{10, 6}, {25, 16}, {10, 26}};
        p.drawPolygon(points, 3);
        break;
    }
    case VideoIcon::Restart: {
        p.drawArc(QRectF(6, 6, 20, 20), 2000, -4864);
        const QPointF points[] = {{13, 3}, {9, 8}, {15, 11}};
        p.drawPolyline(points, 3);
        break;
    }
    case VideoIcon::Discard: {
        p.drawLine(QPointF(6, 9), QPointF(26, 9));
        const QPointF lid[] = {{12, 9}, {13, 5}, {19, 5}, {20, 9}};
        p.drawPolyline(lid, 4);
        const QPointF can[] = {{9, 10}, {10, 26}, {22, 26}, {23, 10}};
        p.drawPolyline(can, 4);
        p.drawLine(QPointF(14, 14), QPointF(14, 21));
        p.drawLine(QPointF(18, 14), QPointF(18, 21));
        break;
    }
    case VideoIcon::Cancel:
    default:
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
        break;
    }
    p.end();
    return QIcon(pixmap);
}

void setVideoPanelTrayAvailableForTesting(std::optional<bool> available)
{
    g_trayAvailableForTesting = available;
}

void setVideoPanelCountdownStepForTesting(std::optional<int> milliseconds)
{
    // Zero and negative values fall back to the default, because updateTick divides by the step.
    g_countdownStepForTesting = milliseconds && *milliseconds > 0 ? milliseconds : std::nullopt;
}

QList<QAction*> VideoCapturePanelTest::trayActions(VideoCapturePanel& panel)
{
    return {panel.m_stopAction, panel.m_pauseAction, panel.m_restartAction, panel.m_discardAction,
            panel.m_cancelAction};
}

QWidget* VideoCapturePanelTest::surface(VideoCapturePanel& panel)
{
    return panel.m_surface;
}

// --- Corner marks --------------------------------------------------------

void VideoRecordingCorners::prepare(const QRect& region, const VideoPanelPresenter& presenter)
{
    // Existing surfaces make this a no-op, so confirmRecordingStarted can call it again after
    // requestPrepare has done so; it then just makes up for a first attempt that produced none.
    if (!m_surfaces.isEmpty() || region.right() < region.left() || region.bottom() < region.top() || !presenter)
        return;
    const QPoint corners[] = {region.topLeft(), region.topRight(), region.bottomLeft(), region.bottomRight()};
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        if (std::none_of(std::begin(corners), std::end(corners), [&](QPoint p) { return geometry.contains(p); }))
            continue;
        // The surface reaches 10 pixels beyond the region but not beyond the screen. On a screen
        // at the origin, a region at (100, 100) yields a surface starting at (90, 90), where the
        // region's local position is (10, 10); for a region at (0, 0) both start at 0.
        const QRect rect = region.adjusted(-10, -10, 10, 10).intersected(geometry);
        auto* surface = new CornerSurface;
        surface->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus
                                | Qt::NoDropShadowWindowHint);
        surface->region = region.translated(-rect.topLeft());
        surface->screenArea = geometry.translated(-rect.topLeft());
        surface->setObjectName(QStringLiteral("videoRecordingCorners"));
        surface->setAttribute(Qt::WA_TranslucentBackground);
        surface->setAttribute(Qt::WA_TransparentForMouseEvents);
        surface->setAttribute(Qt::WA_ShowWithoutActivating);
        surface->setAttribute(Qt::WA_QuitOnClose, false);
        surface->setFocusPolicy(Qt::NoFocus);
        surface->setFixedSize(rect.size());
        // The presenter returns an error text, empty on success. A failure here is not reported:
        // the recording goes on without marks on that screen.
        if (!presenter(surface, screen, rect, false).isEmpty()) {
            delete surface;
            continue;
        }
        m_surfaces.append(surface);
    }
}

void VideoRecordingCorners::clear()
{
    for (const QPointer<QWidget>& surface : std::as_const(m_surfaces))
        delete surface.data();
    m_surfaces.clear();
}

void VideoRecordingCorners::setRecording()
{
    for (const QPointer<QWidget>& surface : std::as_const(m_surfaces)) {
        if (auto* corner = static_cast<CornerSurface*>(surface.data())) {
            corner->recording = true;
            corner->update();
        }
    }
}

QList<QWidget*> VideoRecordingCorners::surfaces() const
{
    QList<QWidget*> result;
    for (const QPointer<QWidget>& surface : m_surfaces)
        if (surface)
            result.append(surface);
    return result;
}

// --- Panel ---------------------------------------------------------------

VideoCapturePanel::VideoCapturePanel(QObject* parent)
    : QObject(parent)
    , m_trayIcon(new QSystemTrayIcon(videoIcon(VideoIcon::Record), this))
    , m_trayMenu(new QMenu)
    , m_tickTimer(new QTimer(this))
{
    // The menu is a widget and cannot have this plain QObject as parent, so the destructor deletes
    // it, and its actions with it.
    m_stopAction = m_trayMenu->addAction(videoIcon(VideoIcon::Stop), tr("Aufnahme beenden"), this,
                                         &VideoCapturePanel::stopRecording);
    m_pauseAction = m_trayMenu->addAction(videoIcon(VideoIcon::Pause), tr("Aufnahme pausieren"), this,
                                          &VideoCapturePanel::pauseOrResume);
    m_restartAction = m_trayMenu->addAction(videoIcon(VideoIcon::Restart), tr("Neu anfangen"), this,
                                            &VideoCapturePanel::restartRecording);
    m_discardAction = m_trayMenu->addAction(videoIcon(VideoIcon::Discard), tr("Aufnahme verwerfen"), this,
                                            &VideoCapturePanel::discardRecording);
    m_cancelAction = m_trayMenu->addAction(tr("Videoaufnahme abbrechen"), this, &VideoCapturePanel::cancel);
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && (m_phase == Recording || m_phase == Paused))
            stopRecording();
    });
    m_tickTimer->setInterval(tickIntervalMs);
    m_tickTimer->setTimerType(Qt::PreciseTimer);
    connect(m_tickTimer, &QTimer::timeout, this, &VideoCapturePanel::updateTick);
    updateTray();
}

VideoCapturePanel::~VideoCapturePanel()
{
    finish();
    delete m_surface.data();
    delete m_controls.data();
    delete m_trayMenu;
}

template <typename Signal>
bool VideoCapturePanel::hasReceivers(Signal signal) const
{
    // Pause, restart and discard are offered only if someone listens. The buttons are decided once
    // in buildControls, so the signals have to be connected before the first requestPrepare of a
    // session; the restart and discard menu entries are checked again at each updateTray.
    return isSignalConnected(QMetaMethod::fromSignal(signal));
}

bool VideoCapturePanel::guardAllows() const
{
    return !startGuard || startGuard();
}

bool VideoCapturePanel::trayAvailable() const
{
    return g_trayAvailableForTesting ? *g_trayAvailableForTesting : QSystemTrayIcon::isSystemTrayAvailable();
}

void VideoCapturePanel::deferCancel()
{
    // Leaves the current event handler first and cancels from the event loop. If the session ends
    // in the meantime or a new one begins, m_generation has moved on and the late cancel is
    // dropped instead of hitting the new session.
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            cancel();
    });
}

void VideoCapturePanel::setCapabilities(const VideoRecordingCapabilities& capabilities)
{
    m_capabilities = capabilities;
    if (m_optionsBox)
        updateOptions();
}

// Ends an earlier session without emitting cancelRequested, then checks region and screen. Both
// early exits leave the panel in the Idle phase that finish has set.
void VideoCapturePanel::showForRegion(const QRectF& region, const QSize& outputSize, const QImage& frozenImage)
{
    finish();
    // The negated comparisons make a NaN size fail too.
    if (!(region.width() > 0) || !(region.height() > 0) || !std::isfinite(region.x()) || !std::isfinite(region.y())
        || !std::isfinite(region.width()) || !std::isfinite(region.height())) {
        Q_EMIT presentationFailed(tr("Der Aufnahmebereich ist ungültig."));
        return;
    }
    // Rounds outwards to whole pixels: a span from 10.4 to 20.2 becomes 10 to 21, so no selected
    // part is lost.
    m_options.region = region.toAlignedRect();
    m_options.outputSize = outputSize;

    QScreen* best = nullptr;
    double bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRectF overlap = QRectF(screen->geometry()).intersected(region);
        const double area = overlap.width() * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best || !(bestArea > 0)) {
        Q_EMIT presentationFailed(tr("Der Aufnahmebildschirm ist nicht mehr verfügbar."));
        return;
    }
    m_screen = best;
    buildOptionsBox(frozenImage);

    m_phase = Options;
    updateControls();
    updateTray();
    // On failure presentSurface has already finished the session and reported the error;
    // connections made now would outlast it.
    if (presentSurface())
        watchScreens();
}

// Creates the widgets, loads the stored choices, and only then sizes and places the box. R is in
// desktop coordinates and the children of the surface need local ones, hence the repeated
// subtraction of the screen's origin S.
void VideoCapturePanel::buildOptionsBox(const QImage& frozenImage)
{
    const QRect S = m_screen->geometry();
    const QRect R = m_options.region;
    m_surface = new VideoCaptureSurface(this);
    m_surface->setGeometry(S);

    m_optionsBox = new QWidget(m_surface);
    m_optionsBox->setObjectName(QStringLiteral("videoOptionsBox"));
    m_optionsBox->setAttribute(Qt::WA_StyledBackground);
    m_optionsBox->setStyleSheet(QString::fromLatin1(boxStyle));

    auto* countdown = new CountdownLabel(m_surface);
    countdown->setFixedSize(132, 132);
    // Half the label's 132 pixels is 66. With the screen starting at x = 1920 and the region
    // running from 2020 to 2819, the centre is at (100 + 899) / 2 = 499 and the label at 433.
    const int left = ((R.left() - S.x()) + (R.right() - S.x())) / 2 - 66;
    const int top = ((R.top() - S.y()) + (R.bottom() - S.y())) / 2 - 66;
    countdown->move(left, top);
    if (!frozenImage.isNull()) {
        // The image is larger than the label by 72 pixels on each side, 132 + 2 * 72 = 276, so
        // that the blur finds real surroundings at the rim of the disk; the copy below cuts the
        // middle out again.
        QImage backdrop(276, 276, QImage::Format_ARGB32_Premultiplied);
        backdrop.fill(Qt::transparent);
        {
            QPainter painter(&backdrop);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(R.left() - S.x() - left + 72, R.top() - S.y() - top + 72, R.width(), R.height()),
                              frozenImage);
        }
        const QImage blurred = blurLayer(backdrop, 24);
        if (!blurred.isNull())
            countdown->backdrop = blurred.copy(72, 72, 132, 132);
    }
    countdown->setObjectName(QStringLiteral("videoCountdown"));
    countdown->setAlignment(Qt::AlignCenter);
    countdown->setStyleSheet(
        QStringLiteral("color:white; background:transparent; border:0; font-size:76px; font-weight:600;"));
    countdown->hide();
    m_countdownLabel = countdown;

    auto* layout = new QVBoxLayout(m_optionsBox);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Bereit für die Videoaufnahme"), m_optionsBox);
    title->setStyleSheet(QStringLiteral("font-size:16px; font-weight:600;"));
    header->addWidget(title, 1);
    QToolButton* cancelButton = button(m_optionsBox, "videoCancel", tr("Abbrechen (Esc)"), VideoIcon::Cancel, false);
    cancelButton->setToolTip(tr("Die Videovorbereitung ohne Aufnahme verlassen (Esc)."));
    cancelButton->setFixedSize(32, 32);
    connect(cancelButton, &QToolButton::clicked, this, &VideoCapturePanel::cancel);
    header->addWidget(cancelButton);
    layout->addLayout(header);
    layout->addWidget(new QLabel(tr("Beim Öffnen im Editor aktiv"), m_optionsBox));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    // Second result of the row lambda: each call overwrites it, with null for a row without
    // devices, so it has to be read before the next call.
    QComboBox* combo = nullptr;
    auto row = [&](const QString& label, const QString& help, const char* name, VideoIcon icon, bool withCombo) {
        auto* container = new QWidget(m_optionsBox);
        auto* rowLayout = new QHBoxLayout(container);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        QToolButton* toggle = button(container, name, label, icon, true);
        toggle->setToolTip(help);
        // Keeps the normal help, because updateOptions replaces the tooltip while the feature is
        // unavailable and restores it from here.
        toggle->setProperty("featureHelp", help);
        rowLayout->addWidget(toggle);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        text->addWidget(new QLabel(label, container));
        combo = nullptr;
        if (withCombo) {
            combo = new QComboBox(container);
            combo->setObjectName(QString::fromLatin1(name) + QStringLiteral("Device"));
            combo->setAccessibleName(label + tr(" – Gerät"));
            combo->setMinimumContentsLength(15);
            combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            text->addWidget(combo);
        } else {
            text->addWidget(new QLabel(tr("Zeiger im Video anzeigen"), container));
        }
        rowLayout->addLayout(text, 1);
        return std::pair{container, toggle};
    };
    auto [cursorRow, cursorButton] =
        row(tr("Mauszeiger"), tr("Den Mauszeiger in der Videoaufnahme ein- oder ausblenden."), "videoCursor",
            VideoIcon::Cursor, false);
    m_cursorButton = cursorButton;
    grid->addWidget(cursorRow, 0, 0);
    auto [audioRow, audioButton] = row(tr("Systemton"), tr("Systemton beim Öffnen im Editor abspielen."),
                                       "videoSystemAudio", VideoIcon::SystemAudio, true);
    m_systemAudioButton = audioButton;
    m_systemAudioCombo = combo;
    grid->addWidget(audioRow, 0, 1);
    auto [webcamRow, webcamButton] =
        row(tr("Webcam"), tr("Die Webcam beim Öffnen im Editor anzeigen."), "videoWebcam", VideoIcon::Webcam, true);
    m_webcamButton = webcamButton;
    m_webcamCombo = combo;
    grid->addWidget(webcamRow, 1, 0);
    auto [micRow, micButton] = row(tr("Mikrofon"), tr("Mikrofon beim Öffnen im Editor abspielen."),
                                   "videoMicrophone", VideoIcon::Microphone, true);
    m_microphoneButton = micButton;
    m_microphoneCombo = combo;
    grid->addWidget(micRow, 1, 1);

    m_clickHighlightBox = new QCheckBox(tr("Mausklicks hervorheben"), m_optionsBox);
    m_clickHighlightBox->setObjectName(QStringLiteral("videoClickHighlight"));
    m_clickHighlightBox->setToolTip(tr("Ein Ring zeigt im Video, wo im Aufnahmebereich geklickt wurde."));
    grid->addWidget(m_clickHighlightBox, 2, 0);
    m_shortcutOverlayBox = new QCheckBox(tr("Tastenkürzel anzeigen"), m_optionsBox);
    m_shortcutOverlayBox->setObjectName(QStringLiteral("videoShortcutOverlay"));
    m_shortcutOverlayBox->setToolTip(tr("Das Video zeigt Tastenkombinationen und Funktionstasten."));
    grid->addWidget(m_shortcutOverlayBox, 2, 1);
    m_sourceNotice = new QLabel(m_optionsBox);
    m_sourceNotice->setObjectName(QStringLiteral("videoCaptureSourceNotice"));
    m_sourceNotice->setTextFormat(Qt::PlainText);
    m_sourceNotice->setWordWrap(true);
    grid->addWidget(m_sourceNotice, 3, 0, 1, 2);
    layout->addLayout(grid);

    m_messageLabel = new QLabel(m_optionsBox);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_messageLabel);

    auto* bottom = new QHBoxLayout;
    m_recordButton = button(m_optionsBox, "videoRecord", tr("Aufnahme vorbereiten · 3 Sekunden Countdown"),
                            VideoIcon::Record, false);
    m_recordButton->setFixedSize(62, 48);
    connect(m_recordButton, &QToolButton::clicked, this, &VideoCapturePanel::requestPrepare);
    bottom->addWidget(m_recordButton);
    m_hintLabel = new QLabel(m_optionsBox);
    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setWordWrap(true);
    bottom->addWidget(m_hintLabel, 1);
    layout->addLayout(bottom);

    // Settings: read once, written whenever the user changes a control.
    const QSettings settings;
    // These are the user's wishes and are kept even where the session lacks the feature. They must
    // be loaded before updateOptions below transfers them to the widgets.
    m_options.cursor = settings.value(QString(keys::videoCaptureCursor.name), true).toBool();
    m_options.webcam = settings.value(QString(keys::videoCaptureWebcam.name), false).toBool();
    m_options.systemAudio = settings.value(QString(keys::videoCaptureSystemAudio.name), false).toBool();
    m_options.microphone = settings.value(QString(keys::videoCaptureMicrophone.name), false).toBool();
    m_options.clickHighlight = settings.value(QString(keys::videoCaptureClickHighlight.name), false).toBool();
    m_options.shortcutOverlay = settings.value(QString(keys::videoCaptureShortcutOverlay.name), false).toBool();
    m_options.webcamDevice = settings.value(QString(keys::videoCaptureWebcamDevice.name)).toString();
    m_options.systemAudioDevice = settings.value(QString(keys::videoCaptureSystemAudioDevice.name)).toString();
    m_options.microphoneDevice = settings.value(QString(keys::videoCaptureMicrophoneDevice.name)).toString();

    auto bindFlag = [this](auto* control, bool VideoRecordingOptions::*field, const QString& key) {
        // clicked fires for the user's action but not for setChecked. updateOptions can therefore
        // show an unavailable source as off without overwriting the stored choice.
        connect(control, &std::remove_pointer_t<decltype(control)>::clicked, this, [this, field, key](bool checked) {
            m_options.*field = checked;
            QSettings().setValue(key, checked);
        });
    };
    bindFlag(m_cursorButton, &VideoRecordingOptions::cursor, QString(keys::videoCaptureCursor.name));
    bindFlag(m_webcamButton, &VideoRecordingOptions::webcam, QString(keys::videoCaptureWebcam.name));
    bindFlag(m_systemAudioButton, &VideoRecordingOptions::systemAudio, QString(keys::videoCaptureSystemAudio.name));
    bindFlag(m_microphoneButton, &VideoRecordingOptions::microphone, QString(keys::videoCaptureMicrophone.name));
    bindFlag(m_clickHighlightBox, &VideoRecordingOptions::clickHighlight,
             QString(keys::videoCaptureClickHighlight.name));
    bindFlag(m_shortcutOverlayBox, &VideoRecordingOptions::shortcutOverlay,
             QString(keys::videoCaptureShortcutOverlay.name));
    auto bindDevice = [this](QComboBox* box, QString VideoRecordingOptions::*field, const QString& key) {
        // activated, too, reports user choices alone, so refilling the list saves nothing. The
        // empty id belongs to the entry that says there is no device.
        connect(box, &QComboBox::activated, this, [this, box, field, key](int index) {
            const QString id = box->itemData(index).toString();
            if (id.isEmpty())
                return;
            m_options.*field = id;
            QSettings().setValue(key, id);
        });
    };
    bindDevice(m_webcamCombo, &VideoRecordingOptions::webcamDevice, QString(keys::videoCaptureWebcamDevice.name));
    bindDevice(m_systemAudioCombo, &VideoRecordingOptions::systemAudioDevice,
               QString(keys::videoCaptureSystemAudioDevice.name));
    bindDevice(m_microphoneCombo, &VideoRecordingOptions::microphoneDevice,
               QString(keys::videoCaptureMicrophoneDevice.name));
    connect(m_cursorButton, &QToolButton::toggled, this, &VideoCapturePanel::updateSourceNotice);

    m_optionsBox->setFixedWidth(std::min(590, S.width() - 20));
    // The texts decide how high the box gets, so they are filled in before it is measured, and
    // placing it needs the measured height.
    updateOptions();
    m_optionsBox->adjustSize();
    placeOptionsBox();
}

// Prefers the place 12 pixels below the region, then above it, and finally clamps to the screen
// with a margin of 10. On a screen 1080 high, with a region from 200 to 900 and a box 300 high,
// 912 is too low and 200 - 312 = -112 too high, so the box ends at 10 and covers part of the
// region.
void VideoCapturePanel::placeOptionsBox()
{
    const QRect S = m_screen->geometry();
    const QRect R = m_options.region;
    const int w = m_optionsBox->width();
    const int h = m_optionsBox->height();
    double x = (R.left() + R.right()) / 2 - w / 2.0;
    // The max in the upper bound keeps it from falling below the lower one when the box is larger
    // than the screen, which std::clamp does not permit.
    x = std::clamp(x, double(S.x() + 10), double(std::max(S.x() + 10, S.x() + S.width() - 10 - w)));
    double y = R.bottom() + 12;
    if (y + h > S.y() + S.height() - 10)
        y = R.top() - h - 12;
    y = std::clamp(y, double(S.y() + 10), double(std::max(S.y() + 10, S.y() + S.height() - 10 - h)));
    m_optionsBox->move(roundAway(x) - S.x(), roundAway(y) - S.y());
}

// When the recorded screen is removed, the failure is reported and cancel decides what follows: a
// running recording is stopped rather than dropped. finish removes these connections again.
void VideoCapturePanel::watchScreens()
{
    const quint64 generation = m_generation;
    m_connections.append(connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this, generation](QScreen* removed) {
        if (generation != m_generation || removed != m_screen)
            return;
        Q_EMIT presentationFailed(tr("Der Aufnahmebildschirm wurde getrennt."));
        cancel();
    }));
    // A change to a different screen counts as well, because it can shift the desktop coordinates
    // in which region and controls are expressed.
    for (QScreen* screen : QGuiApplication::screens()) {
        m_connections.append(connect(screen, &QScreen::geometryChanged, this, [this, generation] {
            if (generation != m_generation)
                return;
            Q_EMIT presentationFailed(tr("Die Bildschirmgeometrie hat sich geändert. Bitte erneut auswählen."));
            cancel();
        }));
    }
}

// Shows the user's wishes masked by what the session can do: a control is checked just when the
// feature is available and wanted, while m_options stays unchanged. If a capability returns, the
// old choice reappears.
void VideoCapturePanel::updateOptions()
{
    if (!m_optionsBox)
        return;
    const VideoRecordingCapabilities& caps = m_capabilities;
    m_cursorButton->setEnabled(caps.cursor);
    m_cursorButton->setChecked(caps.cursor && m_options.cursor);
    if (!caps.cursor)
        m_cursorButton->setToolTip(tr("Der Mauszeiger kann in dieser Sitzung nicht aufgenommen werden."));
    else if (!caps.editableCursor)
        m_cursorButton->setToolTip(tr("Das System kann den Mauszeiger nur direkt ins Videobild aufnehmen."));
    else
        m_cursorButton->setToolTip(m_cursorButton->property("featureHelp").toString());

    m_clickHighlightBox->setToolTip(caps.clickHighlightDetail.isEmpty()
                                        ? tr("Ein Ring zeigt im Video, wo im Aufnahmebereich geklickt wurde.")
                                        : caps.clickHighlightDetail);
    m_clickHighlightBox->setEnabled(caps.clickHighlight);
    m_clickHighlightBox->setChecked(caps.clickHighlight && m_options.clickHighlight);
    m_shortcutOverlayBox->setToolTip(caps.shortcutOverlayDetail.isEmpty()
                                         ? tr("Das Video zeigt Tastenkombinationen und Funktionstasten.")
                                         : caps.shortcutOverlayDetail);
    m_shortcutOverlayBox->setEnabled(caps.shortcutOverlay);
    m_shortcutOverlayBox->setChecked(caps.shortcutOverlay && m_options.shortcutOverlay);

    auto device = [](QToolButton* toggle, QComboBox* box, bool capable, const QList<VideoDevice>& devices,
                     bool wanted, const QString& stored) {
        const bool usable = capable && !devices.isEmpty();
        toggle->setEnabled(usable);
        toggle->setChecked(usable && wanted);
        box->clear();
        for (const VideoDevice& d : devices)
            box->addItem(d.label, d.id);
        if (devices.isEmpty())
            box->addItem(tr("Kein Gerät verfügbar"), QString());
        // If the stored device is gone, the first entry stays selected. requestPrepare then uses
        // that one, but the stored id survives until the user picks another.
        const int current = box->findData(stored, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current >= 0 && !stored.isEmpty())
            box->setCurrentIndex(current);
        box->setEnabled(usable);
        toggle->setToolTip(usable ? toggle->property("featureHelp").toString()
                                  : toggle->accessibleName() + tr(" – nicht verfügbar"));
    };
    device(m_webcamButton, m_webcamCombo, caps.webcam, caps.webcams, m_options.webcam, m_options.webcamDevice);
    device(m_systemAudioButton, m_systemAudioCombo, caps.systemAudio, caps.systemAudioDevices,
           m_options.systemAudio, m_options.systemAudioDevice);
    device(m_microphoneButton, m_microphoneCombo, caps.microphone, caps.microphones, m_options.microphone,
           m_options.microphoneDevice);

    updateSourceNotice();
    m_recordButton->setEnabled(caps.available && (m_phase == Idle || m_phase == Options || m_phase == Error));
    m_messageLabel->setText(
        caps.available ? tr("Nach der Systemfreigabe startet der Countdown in der Mitte des Aufnahmebereichs.")
                       : caps.detail);
    const QSize size = m_options.outputSize.width() > 0 && m_options.outputSize.height() > 0
                           ? m_options.outputSize
                           : m_options.region.size();
    m_hintLabel->setText(tr("%1 × %2 Pixel · 3 Sekunden Countdown\nBeenden über Glimmora im Infobereich oder das "
                            "Kürzel „Editor zeigen“.")
                             .arg(size.width())
                             .arg(size.height()));
}

// Lists what will be recorded, not what is switched on: requestPrepare asks for each available
// source and passes the check marks on as editor defaults. The pointer differs: when it cannot be
// edited later, its button decides whether it is recorded.
void VideoCapturePanel::updateSourceNotice()
{
    if (!m_sourceNotice)
        return;
    QStringList sources{tr("Bildschirm")};
    if (m_capabilities.editableCursor || m_cursorButton->isChecked())
        sources << tr("Mauszeiger");
    const std::pair<QWidget*, QString> optional[] = {
        {m_webcamButton, tr("Webcam")},         {m_systemAudioButton, tr("Systemton")},
        {m_microphoneButton, tr("Mikrofon")},   {m_clickHighlightBox, tr("Mausklicks")},
        {m_shortcutOverlayBox, tr("Tastenkürzel")},
    };
    for (const auto& [control, name] : optional)
        if (control->isEnabled())
            sources << name;
    const QString text = tr("Aufgenommen werden: %1. Die Auswahl oben bestimmt, welche Quellen und Effekte beim "
                            "Öffnen im Editor aktiv sind.")
                             .arg(sources.join(QStringLiteral(", ")));
    m_sourceNotice->setText(text);
    m_recordButton->setAccessibleDescription(text);
}

// Builds the small control window, which requestPrepare keeps for a retry and finish drops. It is
// needed well before it is shown, because its size decides whether there is a place for it;
// confirmRecordingStarted presents it.
void VideoCapturePanel::buildControls()
{
    auto* controls = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    controls->setObjectName(QStringLiteral("videoRecordingControls"));
    controls->setWindowTitle(tr("Glimmora – Aufnahme läuft"));
    controls->setAttribute(Qt::WA_QuitOnClose, false);
    controls->setAttribute(Qt::WA_ShowWithoutActivating);
    controls->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(controls);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* box = new QWidget(controls);
    box->setObjectName(QStringLiteral("videoRecordingBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QString::fromLatin1(boxStyle));
    outer->addWidget(box);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 5);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto add = [&](const char* name, const QString& text, VideoIcon icon, void (VideoCapturePanel::*slot)()) {
        QToolButton* b = button(box, name, text, icon, false);
        b->setFixedSize(38, 38);
        b->setIconSize(QSize(26, 26));
        connect(b, &QToolButton::clicked, this, slot);
        row->addWidget(b);
        return b;
    };
    add("videoStop", tr("Aufnahme beenden"), VideoIcon::Stop, &VideoCapturePanel::stopRecording);
    // One button serves both directions, so both signals need a receiver. Otherwise m_pauseButton
    // stays null, which also hides the tray entry.
    if (hasReceivers(&VideoCapturePanel::pauseRequested) && hasReceivers(&VideoCapturePanel::resumeRequested))
        m_pauseButton = add("videoPause", tr("Aufnahme pausieren"), VideoIcon::Pause, &VideoCapturePanel::pauseOrResume);
    if (hasReceivers(&VideoCapturePanel::restartRequested))
        add("videoRestart", tr("Neu anfangen"), VideoIcon::Restart, &VideoCapturePanel::restartRecording);
    if (hasReceivers(&VideoCapturePanel::discardRequested))
        add("videoDiscard", tr("Aufnahme verwerfen"), VideoIcon::Discard, &VideoCapturePanel::discardRecording);
    layout->addLayout(row);
    m_elapsedLabel = new QLabel(QStringLiteral("00:00:00"), box);
    m_elapsedLabel->setObjectName(QStringLiteral("videoElapsed"));
    m_elapsedLabel->setAccessibleName(tr("Aufnahmedauer"));
    m_elapsedLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_elapsedLabel);
    controls->ensurePolished();
    controls->adjustSize();
    m_controls = controls;
}

// Looks for a place where the controls stay out of the recording. On the recorded screen first and
// then on the others it tries above, below, left and right of the region, then the upper and lower
// left corner of the screen. The place must lie 8 pixels within the usable area and must not touch
// the region widened by 8 pixels. An invalid result means there is none, for example with a region
// that fills the only screen.
QRect VideoCapturePanel::controlsGeometry(QScreen** screen) const
{
    if (screen)
        *screen = nullptr;
    if (!m_controls)
        return {};
    const QSize hint = m_controls->sizeHint();
    const int w = hint.width();
    const int h = hint.height();
    const QRect R = m_options.region;
    const QRect F = R.adjusted(-8, -8, 8, 8);
    QList<QScreen*> screens = QGuiApplication::screens();
    if (m_screen && screens.removeOne(m_screen.data()))
        screens.prepend(m_screen.data());
    for (QScreen* candidate : std::as_const(screens)) {
        const QRect A = candidate->availableGeometry().adjusted(8, 8, -8, -8);
        if (A.width() < w || A.height() < h)
            continue;
        const int x0 = std::clamp(R.left(), A.left(), A.right() - w + 1);
        const int cy = std::clamp((F.top() + F.bottom()) / 2 - h / 2, A.top(), A.bottom() - h + 1);
        // With a region starting at row 100, F starts at 92; controls 70 high go to 92 - 70 - 1 =
        // 21 and cover rows 21 to 90.
        const QPoint tries[] = {
            {x0, F.top() - h - 1}, {x0, F.bottom() + 1}, {F.left() - w - 1, cy},
            {F.right() + 1, cy},   {A.left(), A.top()},  {A.left(), A.bottom() - h + 1},
        };
        for (QPoint topLeft : tries) {
            const QRect place(topLeft, QSize(w, h));
            if (A.contains(place) && !place.intersects(F)) {
                if (screen)
                    *screen = candidate;
                return place;
            }
        }
    }
    return {};
}

// Checks that the recording could be stopped later, then hides the surface and requests
// preparation with a copy of the options. It works from the Options and Error phases; other calls
// are ignored, so a double click has no second effect.
void VideoCapturePanel::requestPrepare()
{
    if ((m_phase != Options && m_phase != Error) || !m_capabilities.available || !guardAllows())
        return;
    // controlsGeometry yields nothing without the window, so it has to exist before the check.
    if (!m_controls)
        buildControls();
    // With no room for the controls and no tray, the user would have no visible means to stop, so
    // the box comes back with an error instead.
    if (!controlsGeometry(nullptr).isValid() && !trayAvailable()) {
        if (!m_surface)
            return;
        m_tickTimer->stop();
        ++m_generation;
        m_corners.clear();
        m_phase = Error;
        updateControls();
        updateTray();
        m_controls->hide();
        m_countdownLabel->hide();
        m_optionsBox->show();
        // Runs with the phase already at Error, which keeps the record button usable, and before
        // the error text is set, because it writes its own text into the same label.
        updateOptions();
        m_messageLabel->setText(tr("Für die Stoppsteuerung wird Platz außerhalb des Aufnahmebereichs oder ein "
                                   "Infobereich benötigt. Bitte einen kleineren Bereich wählen."));
        m_messageLabel->setStyleSheet(QStringLiteral("color:#ffbe7b;"));
        presentSurface();
        return;
    }

    // m_options keeps the user's wishes; the copy says what to record. An available but unchecked
    // webcam gives webcam = true here and false in editorDefaults, so it is recorded but not
    // active when the editor opens.
    VideoRecordingOptions options = m_options;
    auto on = [](const QAbstractButton* control) { return control->isEnabled() && control->isChecked(); };
    options.editorDefaults = QJsonObject{
        {QStringLiteral("cursor"), on(m_cursorButton)},
        {QStringLiteral("webcam"), on(m_webcamButton)},
        {QStringLiteral("systemAudio"), on(m_systemAudioButton)},
        {QStringLiteral("microphone"), on(m_microphoneButton)},
        {QStringLiteral("clickHighlight"), on(m_clickHighlightBox)},
        {QStringLiteral("shortcutOverlay"), on(m_shortcutOverlayBox)},
    };
    // Taken from the lists, not from m_options, since a stored device may be missing and the list
    // then shows a different one.
    options.webcamDevice = m_webcamCombo->currentData().toString();
    options.systemAudioDevice = m_systemAudioCombo->currentData().toString();
    options.microphoneDevice = m_microphoneCombo->currentData().toString();
    options.cursor = m_capabilities.editableCursor || on(m_cursorButton);
    options.webcam = m_webcamButton->isEnabled();
    options.systemAudio = m_systemAudioButton->isEnabled();
    options.microphone = m_microphoneButton->isEnabled();
    options.clickHighlight = m_clickHighlightBox->isEnabled();
    options.shortcutOverlay = m_shortcutOverlayBox->isEnabled();

    m_phase = Preparing;
    updateControls();
    updateTray();
    m_surface->hide();
    m_corners.prepare(m_options.region, presenter);
    // The presenter is outside code called while the marks are built; if it led to a cancel, no
    // preparation may be requested any more.
    if (m_phase == Preparing)
        Q_EMIT prepareRequested(options);
}

// Shows the surface through the presenter, whose returned text is empty on success. On failure the
// session is finished before the signal goes out, so a receiver finds an idle panel and may call
// showForRegion. After false the session's widgets are no longer available to the caller.
bool VideoCapturePanel::presentSurface()
{
    if (!m_surface || !m_screen)
        return false;
    const QString error = presenter ? presenter(m_surface, m_screen, m_screen->geometry(), true)
                                    : tr("Die Videoaufnahme kann auf diesem Bildschirm nicht angezeigt werden.");
    if (!error.isEmpty()) {
        qCWarning(captureLog) << "the recording surface cannot be shown:" << error;
        finish();
        Q_EMIT presentationFailed(error);
        return false;
    }
    m_surface->setFocus(Qt::OtherFocusReason);
    return true;
}

// To be called once preparation has succeeded; in a phase other than Preparing it does nothing,
// which drops a late answer after a cancel. The phase changes before the surface is shown so that
// its first paint leaves out the dimming.
void VideoCapturePanel::beginCountdown()
{
    if (m_phase != Preparing)
        return;
    m_optionsBox->hide();
    m_countdownRemaining = 3;
    m_countdownLabel->setText(QStringLiteral("3"));
    m_countdownLabel->show();
    m_phase = Countdown;
    updateControls();
    updateTray();
    if (!presentSurface())
        return;
    // Started after presenting, so that time spent on showing the window does not shorten the
    // first number.
    m_elapsedClock.restart();
    m_tickTimer->start();
}

void VideoCapturePanel::beginRestartCountdown()
{
    if (m_phase != Restarting)
        return;
    // beginCountdown accepts the Preparing phase alone, so the restart passes through it briefly.
    m_phase = Preparing;
    updateControls();
    updateTray();
    beginCountdown();
}

void VideoCapturePanel::updateTick()
{
    if (m_phase == Countdown) {
        const qint64 e = m_elapsedClock.elapsed();
        const qint64 step = countdownStepMs();
        // Shows 3 for the first step, then 2 and 1. With 1000 ms steps, 0 gives 3999 / 1000 = 3,
        // 999 gives 3000 / 1000 = 3 and 1000 gives 2999 / 1000 = 2. From 3000 ms on the value is
        // 0, and the next condition ends the countdown.
        m_countdownRemaining = int(std::max<qint64>(0, (4 * step - 1 - e) / step));
        if (e > 3 * step - 1) {
            m_tickTimer->stop();
            m_phase = Starting;
            updateControls();
            updateTray();
            if (m_surface)
                m_surface->hide();
            const quint64 generation = m_generation;
            QTimer::singleShot(startDelayMs, Qt::PreciseTimer, this, [this, generation] {
                // Two checks are needed: finish changes the generation, whereas confirmStopping
                // changes just the phase.
                if (generation != m_generation || m_phase != Starting)
                    return;
                if (!guardAllows())
                    cancel();
                else
                    Q_EMIT countdownFinished();
            });
            return;
        }
        if (m_countdownLabel)
            m_countdownLabel->setText(QString::number(m_countdownRemaining));
        return;
    }
    if (m_phase != Recording && m_phase != Paused)
        return;
    // m_accumulatedMs holds the time up to the last pause or synchronisation, and the clock the
    // time since; while paused the clock runs on but is left out.
    const qint64 ms = m_accumulatedMs + (m_phase == Recording ? m_elapsedClock.elapsed() : 0);
    const QString text = elapsedText(ms);
    if (m_elapsedLabel)
        m_elapsedLabel->setText(text);
    m_trayIcon->setToolTip(tr("Glimmora – Aufnahme %1 · Klick zum Beenden").arg(text));
}

// Replaces the panel's own count by the given one, and while recording restarts the clock, whose
// time would otherwise be added twice. After 4000 + 1500 ms a call with 5000 continues from 5000.
// Negative values are ignored.
void VideoCapturePanel::synchronizeElapsedTime(qint64 milliseconds)
{
    if (milliseconds < 0 || (m_phase != Recording && m_phase != Paused))
        return;
    m_accumulatedMs = milliseconds;
    if (m_phase == Recording)
        m_elapsedClock.restart();
    updateTick();
}

// Answers both a start and a resume. A resume keeps the accumulated time and the controls as they
// are; a start sets the time to 0, makes the corner marks visible and looks for a place for the
// controls. In other phases the call has no effect.
void VideoCapturePanel::confirmRecordingStarted()
{
    if (m_phase == Resuming) {
        m_elapsedClock.restart();
        m_phase = Recording;
        updateControls();
        updateTray();
        updateTick();
    } else if (m_phase == Starting) {
        m_accumulatedMs = 0;
        m_elapsedClock.restart();
        m_phase = Recording;
        updateControls();
        updateTray();
        updateTick();
        m_corners.prepare(m_options.region, presenter);
        m_corners.setRecording();
        QScreen* screen = nullptr;
        const QRect place = controlsGeometry(&screen);
        if (place.isValid() && presenter && m_controls) {
            const QString error = presenter(m_controls, screen, place, false);
            if (!error.isEmpty()) {
                // Checked again because the presenter may have ended the session. Without controls
                // the tray remains as the way to stop; if it is missing too, the recording is
                // stopped at once.
                if (m_controls)
                    m_controls->hide();
                if (!trayAvailable()) {
                    Q_EMIT presentationFailed(error);
                    stopRecording();
                }
            }
        } else if (m_controls) {
            m_controls->hide();
        }
    } else {
        return;
    }
    // The presenter or the stop above may have changed the phase, and then the timer must stay
    // off.
    if (m_phase == Recording)
        m_tickTimer->start();
}

// Pausing and Resuming are intermediate phases in which the controls are disabled until
// confirmPaused or confirmRecordingStarted arrives, so no second request goes out in between. The
// running time is added up at the request, not at the confirmation.
void VideoCapturePanel::pauseOrResume()
{
    if (m_phase == Recording) {
        m_accumulatedMs += m_elapsedClock.elapsed();
        m_tickTimer->stop();
        m_phase = Pausing;
        updateControls();
        updateTray();
        Q_EMIT pauseRequested();
    } else if (m_phase == Paused) {
        m_phase = Resuming;
        updateControls();
        updateTray();
        Q_EMIT resumeRequested();
    }
}

void VideoCapturePanel::confirmPaused()
{
    if (m_phase != Pausing)
        return;
    m_phase = Paused;
    updateControls();
    updateTray();
    // updateTray has just set a general tooltip; this puts the duration back and must come after
    // it.
    updateTick();
}

// Unlike finish, this keeps surface and controls for the next run. The marks are rebuilt because
// new ones start out invisible, while the old ones would show during the countdown. The countdown
// follows when beginRestartCountdown is called.
void VideoCapturePanel::restartRecording()
{
    if ((m_phase != Recording && m_phase != Paused) || !guardAllows())
        return;
    m_tickTimer->stop();
    m_phase = Restarting;
    updateControls();
    updateTray();
    m_corners.clear();
    if (m_controls)
        m_controls->hide();
    m_corners.prepare(m_options.region, presenter);
    if (m_phase == Restarting)
        Q_EMIT restartRequested();
}

// Common end of a run. It leaves the panel in Finalizing, where cancel does nothing, with the
// controls disabled and the tray still in use; finish leads out, directly or through
// showForRegion. emitStop is false when the stop was reported from outside and needs no request.
void VideoCapturePanel::finishRecordingRun(bool emitStop, bool discard)
{
    m_tickTimer->stop();
    m_corners.clear();
    m_phase = Finalizing;
    updateControls();
    updateTray();
    if (!emitStop)
        return;
    if (discard)
        Q_EMIT discardRequested();
    else
        Q_EMIT stopRequested();
}

void VideoCapturePanel::stopRecording()
{
    if (m_phase == Recording || m_phase == Paused)
        finishRecordingRun(true, false);
}

void VideoCapturePanel::discardRecording()
{
    if (m_phase == Recording || m_phase == Paused)
        finishRecordingRun(true, true);
}

// Also accepts Starting, so a stop during the start delay prevents countdownFinished through the
// phase check there.
void VideoCapturePanel::confirmStopping()
{
    if (m_phase == Starting || m_phase == Recording || m_phase == Paused)
        finishRecordingRun(false, false);
}

// A running or paused recording is stopped in the normal way, not discarded; Idle and Finalizing
// ignore the call. The other phases end at once, with finish before the signal so that receivers
// see an idle panel.
void VideoCapturePanel::cancel()
{
    switch (m_phase) {
    case Idle:
    case Finalizing:
        return;
    case Recording:
    case Paused:
        stopRecording();
        return;
    default:
        finish();
        Q_EMIT cancelRequested();
    }
}

// Ends a session from any phase without emitting a signal of its own. Raising the generation first
// disarms delayed calls that are still pending. The member pointers are cleared right away,
// although the windows live on until the event loop deletes them, so that later calls take the
// null checks. m_options stays as it is.
void VideoCapturePanel::finish()
{
    ++m_generation;
    m_tickTimer->stop();
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_corners.clear();
    // Deferred: finish can run inside a handler of one of these windows.
    for (QWidget* window : {static_cast<QWidget*>(m_surface.data()), m_controls.data()}) {
        if (window) {
            window->hide();
            window->deleteLater();
        }
    }
    m_surface = nullptr;
    m_controls = nullptr;
    m_screen = nullptr;
    m_optionsBox = nullptr;
    m_countdownLabel = nullptr;
    m_hintLabel = nullptr;
    m_messageLabel = nullptr;
    m_recordButton = nullptr;
    m_cursorButton = nullptr;
    m_webcamButton = nullptr;
    m_systemAudioButton = nullptr;
    m_microphoneButton = nullptr;
    m_clickHighlightBox = nullptr;
    m_shortcutOverlayBox = nullptr;
    m_sourceNotice = nullptr;
    m_webcamCombo = nullptr;
    m_systemAudioCombo = nullptr;
    m_microphoneCombo = nullptr;
    m_elapsedLabel = nullptr;
    m_pauseButton = nullptr;
    m_countdownRemaining = 0;
    m_phase = Idle;
    updateControls();
    updateTray();
}

// Buttons work in Recording and Paused alone, the phases in which their slots accept a click. In
// Resuming the pause button keeps the resume look, so it does not flip back while the confirmation
// is awaited.
void VideoCapturePanel::updateControls()
{
    if (!m_controls)
        return;
    const bool active = m_phase == Recording || m_phase == Paused;
    for (QToolButton* b : m_controls->findChildren<QToolButton*>())
        b->setEnabled(active);
    if (m_pauseButton) {
        const bool resume = m_phase == Paused || m_phase == Resuming;
        const QString text = resume ? tr("Aufnahme fortsetzen") : tr("Aufnahme pausieren");
        m_pauseButton->setIcon(videoIcon(resume ? VideoIcon::Resume : VideoIcon::Pause));
        m_pauseButton->setToolTip(text);
        m_pauseButton->setAccessibleName(text);
    }
}

// busy selects which entries are shown, active whether they can be used: during Pausing, for
// instance, the recording entries are visible but disabled. Outside a recording run just the
// cancel entry remains, disabled when Idle. Each call also resets the tooltip, which updateTick
// fills with the duration again.
void VideoCapturePanel::updateTray()
{
    const bool active = m_phase == Recording || m_phase == Paused;
    const bool busy = m_phase == Pausing || m_phase == Recording || m_phase == Paused || m_phase == Resuming
                      || m_phase == Restarting || m_phase == Finalizing;
    m_stopAction->setVisible(busy);
    m_stopAction->setEnabled(active);
    m_pauseAction->setVisible(busy && m_pauseButton);
    m_pauseAction->setEnabled(active);
    m_restartAction->setVisible(busy && hasReceivers(&VideoCapturePanel::restartRequested));
    m_restartAction->setEnabled(active);
    m_discardAction->setVisible(busy && hasReceivers(&VideoCapturePanel::discardRequested));
    m_discardAction->setEnabled(active);
    m_cancelAction->setVisible(!busy);
    m_cancelAction->setEnabled(m_phase != Idle);
    const bool paused = m_phase == Paused;
    m_pauseAction->setText(paused ? tr("Aufnahme fortsetzen") : tr("Aufnahme pausieren"));
    m_pauseAction->setIcon(videoIcon(paused ? VideoIcon::Resume : VideoIcon::Pause));
    m_trayIcon->setToolTip(m_phase == Finalizing ? tr("Glimmora – Video wird gespeichert")
                                                 : tr("Glimmora – Videoaufnahme"));
    m_trayIcon->setVisible(m_phase != Idle && trayAvailable());
}

} // namespace glimmora

#include "moc_videocapturepanel.cpp"
