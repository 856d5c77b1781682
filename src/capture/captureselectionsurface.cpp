#include "capture/captureselectionsurface.h"

#include "capture/captureselectionoverlay.h"
#include "capture/selectiongeometry.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace glimmora {

CaptureSelectionSurface::CaptureSelectionSurface(CaptureSelectionOverlay& owner, QRect geometry, QScreen* onScreen)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_overlay(owner)
    , m_screenGeometry(geometry)
    , m_generation(owner.generation())
    , m_homeScreen(onScreen)
{
    setAttribute(Qt::WA_QuitOnClose, false);
    // Every pixel is painted, but the surface is not declared opaque: the
    // compositor then keeps drawing, and letting draw, the windows it
    // covers, which an automatic scrolling capture still grabs frame by
    // frame (a covered window that the compositor stopped drawing shows no
    // new scroll position).
    setAttribute(Qt::WA_TranslucentBackground, true);
    setWindowTitle(tr("Glimmora – Aufnahmeauswahl"));
    setObjectName(QStringLiteral("captureSelectionSurface"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The surface draws its own crosshair.
    setCursor(Qt::BlankCursor);

    // The tooltip exists before the panel's buttons: they report to the
    // surface's event filter from the moment they are made (hiding one
    // that was never shown already does).
    m_tooltipLabel = new QLabel(this);
    m_tooltipLabel->setObjectName(QStringLiteral("captureSelectionTooltip"));
    m_tooltipLabel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_tooltipLabel->setFocusPolicy(Qt::NoFocus);
    m_tooltipLabel->setTextFormat(Qt::PlainText);
    m_tooltipLabel->setStyleSheet(QStringLiteral("color:#eeeeee; background:#111111; border:1px solid #484848; "
                                                 "border-radius:4px; padding:5px 8px; font-size:13px;"));
    m_tooltipLabel->hide();

    m_tooltipTimer = new QTimer(this);
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(500);
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] { showTooltip(); });

    buildPanel();
    buildSwitcher();
}

CaptureSelectionSurface::~CaptureSelectionSurface() = default;

bool CaptureSelectionSurface::live() const
{
    return m_overlay.surfaceLive(this);
}

QPointF CaptureSelectionSurface::toGlobal(const QPointF& local) const
{
    const QSize widget = size();
    const double sx = widget.width() > 0 ? double(m_screenGeometry.width()) / widget.width() : 1.0;
    const double sy = widget.height() > 0 ? double(m_screenGeometry.height()) / widget.height() : 1.0;
    return {m_screenGeometry.x() + local.x() * sx, m_screenGeometry.y() + local.y() * sy};
}

QSize CaptureSelectionSurface::switcherSizeHint() const
{
    return m_targetSwitcher->sizeHint();
}

QRectF CaptureSelectionSurface::toLocal(const QRectF& global) const
{
    return mappedRect(global, QRectF(m_screenGeometry), QRectF(rect()));
}

void CaptureSelectionSurface::hideTooltip()
{
    m_tooltipTimer->stop();
    m_tooltipLabel->hide();
    m_tooltipTarget.clear();
}

void CaptureSelectionSurface::checkDevicePixelRatio()
{
    const double ratio = devicePixelRatioF();
    const bool changed = m_lastDevicePixelRatio > 0 && !qFuzzyCompare(m_lastDevicePixelRatio, ratio);
    m_lastDevicePixelRatio = ratio;
    if (changed && m_overlay.active() && !m_overlay.scaleCheckPending())
        m_overlay.requestScaleCheck();
}

bool CaptureSelectionSurface::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && live()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (tab && plain) {
            const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            if (m_overlay.stepRegion(backwards)) {
                event->accept();
                return true;
            }
        }
    }
    if (event->type() == QEvent::Enter && live() && m_overlay.ready()) {
        // The compositor may show the surface a moment after the run took
        // input, under a pointer that moved meanwhile: the surface hears of
        // that pointer only by this. Taken as a move, the highlight is
        // where the pointer is without another move.
        m_overlay.hover(toGlobal(static_cast<QEnterEvent*>(event)->position()));
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange && live())
        checkDevicePixelRatio();
#else
    // Before Qt 6.6 a new scale reaches a widget with a screen change. While
    // the surface is being presented that is its binding to its own screen,
    // not a change; the paint event looks again in any case.
    if (event->type() == QEvent::ScreenChangeInternal && live()) {
        if (m_overlay.ready())
            checkDevicePixelRatio();
        else
            m_lastDevicePixelRatio = devicePixelRatioF();
    }
#endif
    return QWidget::event(event);
}

bool CaptureSelectionSurface::eventFilter(QObject* watched, QEvent* event)
{
    const bool isButton = qobject_cast<QPushButton*>(watched) != nullptr;
    switch (event->type()) {
    case QEvent::ToolTip:
        if (isButton) {
            // Qt's own tooltip would cover the selection; the surface places
            // its own.
            event->accept();
            return true;
        }
        break;
    case QEvent::Enter:
        if (isButton) {
            hideTooltip();
            m_tooltipTarget = static_cast<QWidget*>(watched);
            m_tooltipTimer->start();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::EnabledChange:
        hideTooltip();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CaptureSelectionSurface::mousePressEvent(QMouseEvent* event)
{
    hideTooltip();
    event->accept();
    if (!live())
        return;
    if (event->button() == Qt::LeftButton)
        m_overlay.press(toGlobal(event->position()));
    else if (event->button() == Qt::RightButton)
        m_overlay.cancel();
}

void CaptureSelectionSurface::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (live() && event->button() == Qt::LeftButton)
        m_overlay.release(toGlobal(event->position()));
}

void CaptureSelectionSurface::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (live())
        m_overlay.hover(toGlobal(event->position()));
}

void CaptureSelectionSurface::keyPressEvent(QKeyEvent* event)
{
    if (!live()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        m_overlay.cancel();
        event->accept();
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        if (m_overlay.scrollEdgeMode()) {
            m_overlay.confirmScrollRegion();
            event->accept();
            return;
        }
        if (m_overlay.selectionPending()) {
            m_overlay.confirmSelection(CaptureDestination::Editor);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void CaptureSelectionSurface::closeEvent(QCloseEvent* event)
{
    // A close from anywhere but the overlay itself ends the run, except while
    // the owner reconnects after a screen change.
    if (live() && !m_overlay.reconnecting())
        m_overlay.cancel();
    event->accept();
}

} // namespace glimmora
