/*
 * Docks a narrow strip at a screen edge that opens into a card of buttons while the pointer is on
 * it or a notification shows. Pointer events, screen changes and new settings update the state and
 * lead to schedulePresentation, which folds them into one showDocked call from the event loop.
 * showDocked picks the screen, works out the dock rectangle and leaves the placing to the
 * presenter, so the panel cannot appear before setPresenter has supplied one. m_generation is
 * raised by changes that make a running presentation stale. Opening and closing go through
 * setExpanded, which slides the card while the panel is visible and jumps to the end state
 * otherwise.
 */
#include "capture/capturepanel.h"

#include "app/settings.h"
#include "app/settingskeys.h"
#include "capture/capturelog.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>
#include <cmath>

namespace glimmora {
namespace {

constexpr int collapseDelayMs = 350;
constexpr int notificationMs = 2400;
// The time for the full travel; setExpanded shortens it for a slide that starts part of the way.
constexpr int revealMs = 180;
constexpr QSize horizontalStrip(80, 10);
constexpr QSize verticalStrip(10, 80);
constexpr int minimumCardWidth = 276;
constexpr int minimumCardHeight = 200;

bool horizontal(PanelEdge edge)
{
    return edge == PanelEdge::Top || edge == PanelEdge::Bottom;
}

// Halves away from zero, as the dock rectangle and the reveal are rounded.
int roundAway(double value)
{
    return int(std::round(value));
}

// An invalid size leaves the button or its icon at the style's own size. Only the icon is drawn,
// so the text serves as the accessible name.
QToolButton* makeButton(QWidget* parent, const char* objectName, const QString& text, const QString& toolTip,
                        QSize size, QSize iconSize)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setText(text);
    button->setAccessibleName(text);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::NoFocus);
    if (size.isValid())
        button->setFixedSize(size);
    if (iconSize.isValid())
        button->setIconSize(iconSize);
    return button;
}

} // namespace

CapturePanel::CapturePanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("capturePanel"));
    setWindowTitle(tr("Glimmora Aufnahmepanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Qt shows tooltips only in active windows unless this is set, and the panel is not meant to
    // take the focus.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);

    // The buttons have to exist before they are connected below, and the edge has to be read
    // before updateSize chooses the strip's shape.
    buildBody();
    readSettings();

    m_collapseTimer = new QTimer(this);
    m_collapseTimer->setObjectName(QStringLiteral("capturePanelCollapseTimer"));
    m_collapseTimer->setSingleShot(true);
    m_collapseTimer->setInterval(collapseDelayMs);
    connect(m_collapseTimer, &QTimer::timeout, this, &CapturePanel::collapseTimeout);

    m_notificationTimer = new QTimer(this);
    m_notificationTimer->setSingleShot(true);
    m_notificationTimer->setInterval(notificationMs);
    connect(m_notificationTimer, &QTimer::timeout, this, &CapturePanel::notificationTimeout);

    m_reveal = new QVariantAnimation(this);
    m_reveal->setObjectName(QStringLiteral("capturePanelRevealAnimation"));
    m_reveal->setEasingCurve(QEasingCurve::InOutCubic);
    // Moves the card inside the window on each step; the window itself keeps its size and place
    // during the slide.
    connect(m_reveal, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_revealProgress = value.toDouble();
        if (m_expanded || m_animating)
            m_body->move(revealOffset());
        update();
    });
    // After a collapse the window shrinks from card to strip and has to be docked anew. After an
    // expansion it already has the card's size, which setExpanded gave it at the start.
    connect(m_reveal, &QVariantAnimation::finished, this, [this] {
        settleReveal();
        if (!m_expanded)
            schedulePresentation();
    });

    connect(m_capture, &QToolButton::clicked, this, &CapturePanel::captureRequested);
    connect(m_gaming, &QToolButton::clicked, this, &CapturePanel::gamingRequested);
    connect(m_colorPick, &QToolButton::clicked, this, &CapturePanel::colorPickRequested);
    connect(m_measure, &QToolButton::clicked, this, &CapturePanel::measureRequested);
    connect(m_directOcr, &QToolButton::clicked, this, &CapturePanel::directOcrRequested);
    connect(m_editor, &QToolButton::clicked, this, &CapturePanel::editorRequested);
    connect(m_archive, &QToolButton::clicked, this, &CapturePanel::archiveRequested);
    connect(m_options, &QToolButton::clicked, this, &CapturePanel::showOptions);

    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watchScreen(screen);
    // The new screen may be the one named in the settings, so the panel is placed again and can
    // move back to it.
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        schedulePresentation();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &CapturePanel::screenLayoutChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &CapturePanel::schedulePresentation);

    // These stay off until setColorPickAvailable and setToolsAvailable report that they can be
    // used.
    m_colorPick->setEnabled(false);
    m_measure->setEnabled(false);
    m_directOcr->setEnabled(false);
    refreshAppearance();
    updateSize();
}

CapturePanel::~CapturePanel() = default;

void CapturePanel::buildBody()
{
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("capturePanelBody"));
    m_body->setMouseTracking(true);

    m_handle = makeButton(m_body, "capturePanelHandle", QString(), tr("Zum gewünschten Rand ziehen und loslassen"),
                          QSize(28, 32), QSize(24, 24));
    m_handle->setAccessibleName(tr("Panel verschieben"));
    m_handle->setCursor(Qt::SizeAllCursor);
    m_handle->setMouseTracking(true);
    // Dragging is handled in eventFilter, which sees the handle's mouse events before the button
    // does.
    m_handle->installEventFilter(this);

    m_capture = makeButton(m_body, "capturePanelCapture", tr("Aufnehmen"),
                           tr("Ein Fenster oder einen Bereich auswählen und die Aufnahme bestätigen."), QSize(80, 80),
                           QSize(34, 34));
    m_editor = makeButton(m_body, "capturePanelEditor", tr("Editor anzeigen"), tr("Editor öffnen"), QSize(44, 44),
                          QSize(28, 28));
    m_archive = makeButton(m_body, "capturePanelArchive", tr("Archiv"), tr("Archiv"), QSize(), QSize());
    m_archive->hide();
    m_options = makeButton(m_body, "capturePanelOptions", tr("Panel-Optionen"),
                           tr("Bildschirmrand und Monitor für das Aufnahmepanel wählen."), QSize(28, 32),
                           QSize(24, 24));
    m_colorPick = makeButton(m_body, "capturePanelColorPick", tr("Farbe auswählen"), tr("Farbe kopieren"),
                             QSize(44, 44), QSize(28, 28));
    m_measure = makeButton(m_body, "capturePanelMeasure", tr("Bereich messen"), tr("Bereich messen"), QSize(44, 44),
                           QSize(28, 28));
    m_directOcr = makeButton(m_body, "capturePanelDirectOcr", tr("Text direkt erkennen"), tr("Text kopieren"),
                             QSize(44, 44), QSize(28, 28));
    m_gaming = makeButton(m_body, "capturePanelGaming", tr("Gaming-Modus"), tr("Gaming-Aufnahme einrichten"),
                          QSize(44, 44), QSize(28, 28));

    m_label = new QLabel(tr("Aufnehmen"), m_body);
    m_label->setObjectName(QStringLiteral("capturePanelLabel"));
    m_label->setFixedHeight(20);
    m_label->setAlignment(Qt::AlignCenter);

    m_divider = new QFrame(m_body);
    m_divider->setObjectName(QStringLiteral("capturePanelDivider"));
    m_divider->setFixedHeight(1);

    m_notification = new QLabel(m_body);
    m_notification->setObjectName(QStringLiteral("capturePanelNotification"));
    // Notifications carry helpers' and tools' messages: shown as they are.
    m_notification->setTextFormat(Qt::PlainText);
    m_notification->setWordWrap(true);
    m_notification->setAlignment(Qt::AlignCenter);
    // The minimum card width of 276 less the 12 pixel margins on both sides.
    m_notification->setFixedWidth(252);
    m_notification->hide();

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(m_handle, 0, Qt::AlignTop);
    top->addStretch();
    top->addWidget(m_capture);
    top->addStretch();
    top->addWidget(m_options, 0, Qt::AlignTop);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    // Five buttons of 44 pixels and four gaps of 8 make 252, which with the margins fills the
    // minimum card width of 276 exactly. Another button would widen the card.
    for (QToolButton* button : {m_editor, m_colorPick, m_measure, m_directOcr, m_gaming})
        tools->addWidget(button);

    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addWidget(m_label);
    layout->addWidget(m_divider);
    layout->addLayout(tools);
    layout->addWidget(m_notification);
    m_body->hide();
}

// The offset is a fraction of the screen's width or height along the edge, not a pixel count. An
// empty screen name, or one that no screen has, leads to the primary screen.
void CapturePanel::readSettings()
{
    m_enabled = readSetting(keys::capturePanelEnabled, BoolReading::Exact);
    m_edge = PanelEdge(readSetting(keys::capturePanelEdge));
    m_offset = readSetting(keys::capturePanelOffset);
    m_screenName = readSetting(keys::capturePanelScreen);
}

// Raising the generation makes showDocked drop the result of a call to the previous presenter that
// is still running.
void CapturePanel::setPresenter(Presenter presenter)
{
    m_presenter = std::move(presenter);
    settleReveal();
    ++m_generation;
    schedulePresentation();
}

// Jumps to the end state of whatever slide is running and enables the handle again, which
// setExpanded turns off for the slide.
void CapturePanel::settleReveal()
{
    m_reveal->stop();
    m_animating = false;
    m_revealProgress = m_expanded ? 1.0 : 0.0;
    m_handle->setEnabled(true);
    updateSize();
}

// The window keeps the card's size while a collapse is still sliding and becomes the strip only
// once m_animating is false. The size hint grows with a visible notification, so this has to run
// again when one appears or goes.
void CapturePanel::updateSize()
{
    const bool card = m_expanded || m_animating;
    m_body->setVisible(card);
    if (card) {
        const QSize hint = m_body->sizeHint();
        setFixedSize(std::max(hint.width(), minimumCardWidth), std::max(hint.height(), minimumCardHeight));
        m_body->setGeometry(QRect(revealOffset(), size()));
    } else {
        setFixedSize(horizontal(m_edge) ? horizontalStrip : verticalStrip);
    }
    update();
}

// How far the card is pushed out past its edge. At the top edge, with a height of 200 and a
// progress of 0.25, it sits at y = -150; at progress 1 the offset is 0.
QPoint CapturePanel::revealOffset() const
{
    const double length = horizontal(m_edge) ? height() : width();
    const int d = roundAway((1.0 - m_revealProgress) * length);
    switch (m_edge) {
    case PanelEdge::Top:
        return {0, -d};
    case PanelEdge::Bottom:
        return {0, d};
    case PanelEdge::Left:
        return {-d, 0};
    case PanelEdge::Right:
        return {d, 0};
    }
    return {};
}

// Several changes in one pass of the event loop end in a single showDocked. The timer is bound to
// the panel, so nothing runs after its destruction.
void CapturePanel::schedulePresentation()
{
    if (m_presentationPending)
        return;
    m_presentationPending = true;
    QTimer::singleShot(0, this, [this] {
        m_presentationPending = false;
        showDocked();
    });
}

// Brings the window in line with the current state. Disabled, it hides and reports the loss;
// suspended, it only hides and leaves m_operational as it is, so listeners hear nothing of a
// suspension here.
void CapturePanel::showDocked()
{
    if (!m_enabled) {
        hide();
        if (m_operational) {
            m_operational = false;
            Q_EMIT operationalChanged(false);
        }
        return;
    }
    if (m_suspended) {
        hide();
        return;
    }
    // dragPoint relies on the panel staying where it is until the drag ends.
    if (m_dragging)
        return;
    const quint64 generation = ++m_generation;
    updateSize();

    QString error;
    QScreen* screen = nullptr;
    if (!m_screenName.isEmpty()) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (QScreen* candidate : screens) {
            if (candidate->name() == m_screenName) {
                screen = candidate;
                break;
            }
        }
    }
    // m_screenName is kept although its screen is absent, so the panel returns there once that
    // screen is back.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();

    if (!screen) {
        error = tr("Kein Bildschirm für das Aufnahmepanel verfügbar.");
    } else if (!m_presenter) {
        error = tr("Das Aufnahmepanel wird auf dieser Plattform nicht unterstützt.");
    } else {
        const QRect g = screen->geometry();
        const QRect a = screen->availableGeometry().intersected(g);
        const int w = width();
        const int h = height();
        QRect dock;
        // std::clamp needs its lower bound not to exceed the upper, which holds only if the panel
        // fits. If it does not, dock stays invalid, and once stored it keeps eventFilter from
        // starting a drag.
        if (!a.isEmpty() && a.width() >= w && a.height() >= h) {
            // m_offset places the panel's centre: on a screen 1920 wide starting at 0, offset 0.5
            // and a strip of 80 give x = 920. QRect's right() is the last column inside, hence the
            // + 1, and x can be 1840 at most. Both coordinates are worked out here, and the switch
            // then replaces the one across the edge.
            int x = std::clamp(roundAway(g.width() * m_offset + g.left() - w / 2.0), a.left(), a.right() - w + 1);
            int y = std::clamp(roundAway(g.height() * m_offset + g.top() - h / 2.0), a.top(), a.bottom() - h + 1);
            switch (m_edge) {
            case PanelEdge::Top:
                y = a.top();
                break;
            case PanelEdge::Bottom:
                y = a.bottom() - h + 1;
                break;
            case PanelEdge::Left:
                x = a.left();
                break;
            case PanelEdge::Right:
                x = a.right() - w + 1;
                break;
            }
            dock = QRect(x, y, w, h);
        }

        // The presenter may run the event loop or delete the panel; what it
        // returns only counts while nothing changed meanwhile.
        const QPointer<CapturePanel> self(this);
        // A copy, because setPresenter may replace the member while the call is running.
        const Presenter presenter = m_presenter;
        error = presenter(this, screen, m_edge, m_offset);
        if (!self || m_generation != generation || !m_enabled || m_suspended)
            return;
        if (error.isEmpty())
            m_dockRect = dock;
    }

    if (error.isEmpty()) {
        m_lastPresentationError.clear();
        if (!m_operational) {
            m_operational = true;
            Q_EMIT operationalChanged(true);
        }
        return;
    }
    // A slot on operationalChanged may delete the panel, so `self` is tested before the members
    // are used again.
    const QPointer<CapturePanel> self(this);
    hide();
    if (m_operational) {
        m_operational = false;
        Q_EMIT operationalChanged(false);
    }
    // A lasting error is logged and emitted once, not on every attempt; a successful presentation
    // clears the memory of it.
    if (self && error != m_lastPresentationError) {
        qCWarning(captureLog) << "the capture panel cannot be shown:" << error;
        m_lastPresentationError = error;
        Q_EMIT presentationError(error);
    }
}

bool CapturePanel::pointerOverPanel() const
{
    return m_pointerInside;
}

// Coming back within the collapse delay stops the timer, so the card stays open.
void CapturePanel::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_pointerInside = true;
    m_collapseTimer->stop();
    setExpanded(true);
}

void CapturePanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_pointerInside = false;
    scheduleCollapse();
}

// A hidden panel has no pointer over it, whatever leave was lost; once
// shown again, the next enter says there is one.
void CapturePanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_pointerInside = false;
}

// An open menu, a drag or a visible notification holds the card open, and no timer is started for
// it. Whatever ends such a hold has to call this again, as notificationTimeout and finishDrag do.
void CapturePanel::scheduleCollapse()
{
    if (!m_menuOpen && !m_dragging && !m_notificationTimer->isActive() && m_enabled && !m_suspended)
        m_collapseTimer->start();
}

void CapturePanel::collapseTimeout()
{
    // Checked again because any of these may have begun during the delay.
    if (m_menuOpen || m_dragging || m_notificationTimer->isActive() || pointerOverPanel())
        return;
    setExpanded(false);
}

void CapturePanel::setExpanded(bool expanded)
{
    if (expanded == m_expanded || !m_enabled || m_suspended)
        return;
    m_expanded = expanded;
    // With nothing visible to animate, the end state is set at once.
    if (!(m_operational && isVisible())) {
        settleReveal();
        schedulePresentation();
        return;
    }
    m_reveal->stop();
    m_animating = true;
    // dragPoint maps through the handle, and the handle moves with the sliding card, so no drag
    // may start until the slide is over.
    m_handle->setEnabled(false);
    // The window takes its card size before the card slides.
    updateSize();
    // The window has just changed its size, so the dock position worked out for the strip no
    // longer fits.
    schedulePresentation();
    const double target = expanded ? 1.0 : 0.0;
    {
        // Setting the values and the time makes the animation recalculate and emit valueChanged,
        // which would move the card before the slide starts.
        const QSignalBlocker blocker(m_reveal);
        // Keeps the speed the same when a slide is reversed midway: opening again from a progress
        // of 0.4 takes 0.6 * 180 = 108 ms. The duration is never less than 1 ms.
        m_reveal->setDuration(std::max(1, roundAway(std::abs(target - m_revealProgress) * revealMs)));
        m_reveal->setStartValue(m_revealProgress);
        m_reveal->setEndValue(target);
        m_reveal->setCurrentTime(0);
    }
    m_reveal->start();
}

// A change of resolution or of the usable area also ends a drag, while a change of the logical DPI
// only places the panel again.
void CapturePanel::watchScreen(QScreen* screen)
{
    if (!screen)
        return;
    connect(screen, &QScreen::geometryChanged, this, &CapturePanel::screenLayoutChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &CapturePanel::screenLayoutChanged);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, &CapturePanel::schedulePresentation);
}

// A drag in progress was measured against the old layout, so it is dropped without changing the
// dock position.
void CapturePanel::screenLayoutChanged()
{
    endDrag();
    settleReveal();
    schedulePresentation();
}

void CapturePanel::endDrag()
{
    m_dragging = false;
    m_moved = false;
}

QPointF CapturePanel::dragPoint(const QPointF& handlePosition) const
{
    // The panel stays put during a drag, so its own position plus the dock
    // rectangle's corner give the point in desktop coordinates.
    return QPointF(m_handle->mapTo(this, handlePosition.toPoint())) + QPointF(m_dragRect.topLeft());
}

// Turns left-button events on the handle into a drag. Returning true keeps them from the button;
// events that break out of the switch reach it as usual.
bool CapturePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_handle)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Without a valid dock rectangle there is no origin for desktop coordinates.
        if (mouse->button() != Qt::LeftButton || !m_dockRect.isValid())
            break;
        m_dragging = true;
        m_moved = false;
        // All points of one drag are measured from this copy, even if m_dockRect is replaced
        // meanwhile.
        m_dragRect = m_dockRect;
        m_pressPoint = dragPoint(mouse->position());
        // Where the pointer is, seen from the panel's centre. A 276 x 200 card at (822, 0) has its
        // centre at (960, 100), so a press at (840, 20) gives (-120, -80).
        m_grabOffset = m_pressPoint - (QPointF(m_dragRect.topLeft()) + QPointF(width() / 2.0, height() / 2.0));
        m_collapseTimer->stop();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        const QPointF delta = dragPoint(static_cast<QMouseEvent*>(event)->position()) - m_pressPoint;
        // Once the threshold is passed the press stays a move, even if the pointer returns to
        // where it started.
        if (std::abs(delta.x()) + std::abs(delta.y()) >= QApplication::startDragDistance())
            m_moved = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_dragging || mouse->button() != Qt::LeftButton)
            break;
        finishDrag(dragPoint(mouse->position()));
        return true;
    }
    // The mouse grab can end without a release. The drag is then given up and the panel stays
    // where it was docked.
    case QEvent::UngrabMouse:
        if (m_dragging) {
            endDrag();
            if (!pointerOverPanel())
                scheduleCollapse();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Docks the panel at the screen edge nearest to the release point. If the pointer moved too
// little, or no screen lies under it, the position stays as it was.
void CapturePanel::finishDrag(const QPointF& p)
{
    const QPointF delta = p - m_pressPoint;
    // Cleared before anything else, because scheduleCollapse does nothing while a drag is on.
    m_dragging = false;
    if (std::abs(delta.x()) + std::abs(delta.y()) >= QApplication::startDragDistance())
        m_moved = true;
    if (m_moved) {
        // Converting a double outside int's range is undefined behaviour, so the value is limited
        // first.
        const auto bounded = [](double value) {
            return int(std::clamp(std::round(value), double(INT_MIN), double(INT_MAX)));
        };
        if (QScreen* screen = QGuiApplication::screenAt(QPoint(bounded(p.x()), bounded(p.y())))) {
            const QRect g = screen->geometry();
            // The index is cast to PanelEdge, so the order has to match the enum's values. For a
            // release at (600, 1070) on a 1920 x 1080 screen the distances are 1070, 10, 600 and
            // 1320, and index 1 wins. bottom() and right() lie inside the screen, hence the + 1.
            const double distances[4] = {std::abs(p.y() - g.top()), std::abs(p.y() - (g.bottom() + 1)),
                                         std::abs(p.x() - g.left()), std::abs(p.x() - (g.right() + 1))};
            int nearest = 0;
            for (int i = 1; i < 4; ++i) {
                if (distances[i] < distances[nearest])
                    nearest = i;
            }
            const PanelEdge edge = PanelEdge(nearest);
            // Taking off the grab offset places the panel by its centre, not by the pointer: with
            // a grab offset of -120 and a release at x = 600 on a 1920 wide screen, 720 / 1920
            // gives 0.375.
            const double offset = horizontal(edge) ? (p.x() - m_grabOffset.x() - g.left()) / g.width()
                                                   : (p.y() - m_grabOffset.y() - g.top()) / g.height();
            setDockPosition(edge, std::clamp(offset, 0.0, 1.0), screen->name());
        }
    }
    m_moved = false;
    if (!pointerOverPanel())
        scheduleCollapse();
}

void CapturePanel::setDockPosition(PanelEdge edge, double offset, const QString& screenName)
{
    const int edgeValue = int(edge);
    // NaN would pass both range comparisons, so it is ruled out by isfinite. Values that do not
    // qualify are ignored and nothing is saved.
    if (edgeValue < 0 || edgeValue > 3 || !std::isfinite(offset) || offset < 0 || offset > 1
        || screenName.size() > 256 || screenName.contains(QChar(0)))
        return;
    if (edge == m_edge && offset == m_offset && screenName == m_screenName)
        return;
    // A presentation still running for the old position must not store its dock rectangle.
    ++m_generation;
    m_edge = edge;
    m_offset = offset;
    m_screenName = screenName;
    // Runs after m_edge is set, so the card is laid out for the new edge and not left partway
    // through a slide from the old one.
    settleReveal();
    writeSetting(keys::capturePanelEdge, edgeValue);
    writeSetting(keys::capturePanelOffset, offset);
    writeSetting(keys::capturePanelScreen, screenName);
    updateSize();
    schedulePresentation();
}

// Everything that must not outlive a hidden panel: the notification, a
// collapse, a drag, the options menu and the card.
void CapturePanel::stopForHiding()
{
    m_notificationTimer->stop();
    m_notification->hide();
    m_collapseTimer->stop();
    // Before the menu closes, so that no handler run by the closing still finds a drag.
    endDrag();
    if (m_menu)
        m_menu->close();
}

// Hidden, the panel forgets any reveal in progress: it comes back as the
// collapsed strip.
void CapturePanel::hideCollapsed()
{
    m_reveal->stop();
    m_animating = false;
    m_expanded = false;
    m_revealProgress = 0;
    m_handle->setEnabled(true);
    updateSize();
    hide();
}

// Saves the choice, unlike setSuspended. Enabling presents at once instead of through the timer,
// so an operationalChanged(true) from this attempt comes before enabledChanged.
void CapturePanel::setPanelEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    ++m_generation;
    m_enabled = enabled;
    writeSetting(keys::capturePanelEnabled, enabled);
    const QPointer<CapturePanel> self(this);
    if (enabled) {
        showDocked();
    } else {
        stopForHiding();
        // Closing the menu, like the signals and the presenter, may run code that deletes the
        // panel.
        if (self) {
            hideCollapsed();
            if (m_operational) {
                m_operational = false;
                Q_EMIT operationalChanged(false);
            }
        }
    }
    if (self)
        Q_EMIT enabledChanged(enabled);
}

// Opens the card for the text even with the pointer elsewhere. A second text replaces the first
// and starts its time afresh.
void CapturePanel::showNotification(const QString& text)
{
    if (text.isEmpty() || !m_enabled || m_suspended)
        return;
    m_notification->setText(text);
    m_notification->show();
    m_notificationTimer->start();
    m_collapseTimer->stop();
    setExpanded(true);
    // setExpanded returns early if the card is already open, yet the label has changed the size
    // hint.
    updateSize();
    schedulePresentation();
}

// With the pointer elsewhere, the collapse delay begins only now, so the card starts to close
// about 2400 + 350 = 2750 ms after the text appeared.
void CapturePanel::notificationTimeout()
{
    m_notification->hide();
    updateSize();
    schedulePresentation();
    if (!pointerOverPanel())
        scheduleCollapse();
}

// Availability and the busy state are kept apart, so that the end of a capture brings back just
// the tools that were available. The editor, gaming and options buttons are not affected.
void CapturePanel::updateButtonStates()
{
    m_capture->setEnabled(!m_busy);
    m_archive->setEnabled(!m_busy);
    m_colorPick->setEnabled(m_colorPickAvailable && !m_busy);
    m_measure->setEnabled(m_toolsAvailable && !m_busy);
    m_directOcr->setEnabled(m_toolsAvailable && !m_busy);
}

void CapturePanel::setColorPickAvailable(bool available)
{
    m_colorPickAvailable = available;
    m_colorPick->setToolTip(available ? tr("Farbe kopieren") : tr("Farbauswahl ist auf dieser Sitzung nicht verfügbar."));
    updateButtonStates();
}

void CapturePanel::setToolsAvailable(bool available)
{
    m_toolsAvailable = available;
    updateButtonStates();
}

void CapturePanel::setBusy(bool busy)
{
    m_busy = busy;
    updateButtonStates();
}

void CapturePanel::setBlackboxActive(bool active)
{
    m_blackboxActive = active;
    m_options->setToolTip(active ? tr("Panel-Optionen · Blackbox aktiv") : tr("Panel-Optionen"));
}

// Hides the panel for a while without touching the saved setting. It comes back collapsed, through
// a scheduled presentation.
void CapturePanel::setSuspended(bool suspended)
{
    if (suspended == m_suspended)
        return;
    if (suspended) {
        ++m_generation;
        // Set before the menu is closed, so that a scheduleCollapse call made during the closing
        // starts no timer.
        m_suspended = true;
        stopForHiding();
        hideCollapsed();
        return;
    }
    m_suspended = false;
    ++m_generation;
    schedulePresentation();
}

} // namespace glimmora

#include "moc_capturepanel.cpp"
