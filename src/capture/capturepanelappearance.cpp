// The look of the docked capture panel: the painted strip and card, the
// style sheets for light and dark palettes, the program-drawn icons and the
// options menu.

#include "capture/capturepanel.h"

#include <QActionGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace glimmora {
namespace {

// Style sheets take the colour as #rrggbb text; HexRgb leaves out the alpha, so a translucent
// palette colour becomes opaque.
QString hex(const QColor& colour)
{
    return colour.name(QColor::HexRgb);
}

} // namespace

// Lightness runs from 0 to 255 and the limit halves that range: #191d25 has 31 and counts as dark,
// white has 255 and counts as light. The active colour group is read whatever state the window is
// in, so losing focus cannot switch the scheme.
bool CapturePanel::darkPalette() const
{
    return palette().color(QPalette::Active, QPalette::Window).lightness() <= 127;
}

void CapturePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // This first pass shows the new colours at once; the queued pass below repeats the work when
    // the children have settled.
    refreshAppearance();
    // The children take the new palette after this event and with it the
    // style sheet's old rules; once that has happened the sheet is set anew.
    if (!m_appearancePending) {
        // Several palette changes before the timer fires share one queued pass.
        m_appearancePending = true;
        QTimer::singleShot(0, this, [this] {
            // The flag falls before the refresh, so a palette change arriving during it can queue
            // another pass.
            m_appearancePending = false;
            // Emptying the sheet discards the old rules, so refreshAppearance() builds them anew
            // even when the resulting text is the same as before.
            m_body->setStyleSheet(QString());
            refreshAppearance();
        });
    }
}

// A dark palette only selects a fixed set of colours, while a light one also supplies its own
// window, text and base colours. Sheets and icons are replaced as a whole, so the method can be
// called any number of times.
void CapturePanel::refreshAppearance()
{
    const bool dark = darkPalette();
    const QPalette p = palette();
    const QColor window = p.color(QPalette::Active, QPalette::Window);
    const QColor text = p.color(QPalette::Active, QPalette::WindowText);
    const QColor disabledText = p.color(QPalette::Disabled, QPalette::WindowText);

    // The nine values are filled in by one arg() call, in the order of their place markers; %2,
    // the text colour, serves the buttons, the label and the notification. The handle and options
    // rules name an object and therefore outrank the plain QToolButton rules, including those for
    // hover and pressed.
    QString body = QStringLiteral(
                       "QToolButton {background:%1;color:%2;border:none;border-radius:9px;}"
                       "QToolButton:hover {background:%3;} QToolButton:pressed {background:%4;}"
                       "QToolButton:disabled {background:%5;color:%6;}"
                       "QToolButton#capturePanelHandle, QToolButton#capturePanelOptions {background:transparent;}"
                       "QToolButton#capturePanelOptions:hover {background:%7;}"
                       "QLabel#capturePanelLabel {color:%2;font-size:15px;background:transparent;}"
                       "QFrame#capturePanelDivider {background:%8;border:none;}"
                       "QLabel#capturePanelNotification {color:%2;background:%9;border-radius:6px;padding:6px;}")
                       .arg(dark ? QStringLiteral("#272e38") : hex(window), dark ? QStringLiteral("#e8edf4") : hex(text),
                            dark ? QStringLiteral("#394552") : QStringLiteral("#e8eeff"),
                            dark ? QStringLiteral("#465b6c") : QStringLiteral("#dbe6ff"),
                            dark ? QStringLiteral("#222831") : hex(p.color(QPalette::Active, QPalette::AlternateBase)),
                            dark ? QStringLiteral("#e8edf4") : hex(disabledText),
                            dark ? QStringLiteral("#303944") : QStringLiteral("#e8eeff"),
                            dark ? QStringLiteral("#46505e") : QStringLiteral("#c7cdd6"),
                            dark ? QStringLiteral("#303e4c") : QStringLiteral("#e8eeff"));
    if (!dark) {
        // The options button needs its own pressed rule because its hover rule outranks the
        // general pressed one. Both name the object and one state, so the later one wins and this
        // text has to follow the first block. With a dark palette the hover colour stays while the
        // button is pressed under the pointer.
        body += QStringLiteral("QToolButton#capturePanelOptions:pressed {background:%1;}"
                               "QToolTip {background-color:%2;color:%3;border:1px solid %4;border-radius:6px;"
                               "padding:7px 10px;}")
                    .arg(QStringLiteral("#dbe6ff"), hex(p.color(QPalette::Active, QPalette::Base)), hex(text),
                         QStringLiteral("#c7cdd6"));
    }
    m_body->setStyleSheet(body);
    // The button's own sheet takes precedence over the one inherited from the body. A radius of 40
    // gives a full circle on a button of 80 by 80 pixels. %1 appears twice so that the disabled
    // border disappears into its background.
    m_capture->setStyleSheet(QStringLiteral("QToolButton {background:#e53349;border:1px solid #d4293e;border-radius:40px;}"
                                            "QToolButton:hover {background:#f04459;} QToolButton:pressed "
                                            "{background:#c9253a;}QToolButton:disabled {background:%1;border-color:%1;}")
                                 .arg(dark ? QStringLiteral("#87535d") : QStringLiteral("#efd2d6")));

    const QColor toolColour = dark ? QColor(QStringLiteral("#e8edf4")) : text;
    // In dark mode the invalid colour makes buttonIcon() leave out the disabled image, and Qt then
    // derives one from the normal image.
    const QColor toolDisabled = dark ? QColor() : disabledText;
    m_capture->setIcon(buttonIcon(0, dark ? QColor(QStringLiteral("#e8edf4")) : QColor(Qt::white),
                                  dark ? QColor() : QColor(QStringLiteral("#92505c"))));
    m_handle->setIcon(buttonIcon(8, dark ? QColor(QStringLiteral("#98a6b3")) : text, toolDisabled));
    m_editor->setIcon(buttonIcon(1, toolColour, toolDisabled));
    m_options->setIcon(buttonIcon(3, toolColour, toolDisabled));
    m_colorPick->setIcon(buttonIcon(4, toolColour, toolDisabled));
    m_measure->setIcon(buttonIcon(5, toolColour, toolDisabled));
    m_directOcr->setIcon(buttonIcon(6, toolColour, toolDisabled));
    m_gaming->setIcon(buttonIcon(7, toolColour, toolDisabled));
    // Strip and card are painted from the palette and not by the style sheets, so they need a
    // repaint of their own.
    update();
}

// The image has 96 pixels at a ratio of 3, so all coordinates below lie in a square of 32 by 32
// units with its centre at (16, 16). An unknown kind gives a fully transparent image.
QPixmap CapturePanel::buttonPixmap(int kind, const QColor& colour)
{
    QPixmap pixmap(96, 96);
    pixmap.setDevicePixelRatio(3);
    // A new pixmap has undefined content, so it must be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // Leaves the painter without a pen and with a filled brush, so outlines have to be drawn
    // before it is called, as the gaming icon does.
    const auto dots = [&](std::initializer_list<QPointF> centres, double diameter) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (const QPointF& centre : centres)
            painter.drawEllipse(centre, diameter / 2, diameter / 2);
    };

    switch (kind) {
    case 0:
        painter.drawRoundedRect(QRectF(3, 9, 26, 18), 3, 3);
        painter.drawEllipse(QRectF(11, 13, 10, 10));
        painter.drawLine(QPointF(9, 9), QPointF(12, 5));
        painter.drawLine(QPointF(12, 5), QPointF(21, 5));
        painter.drawLine(QPointF(21, 5), QPointF(24, 9));
        break;
    // The frame stays open between (21, 4) and (28, 14), which leaves room for the pencil crossing
    // its upper right corner.
    case 1: {
        painter.drawLine(QPointF(4, 4), QPointF(21, 4));
        painter.drawLine(QPointF(4, 4), QPointF(4, 28));
        painter.drawLine(QPointF(4, 28), QPointF(28, 28));
        painter.drawLine(QPointF(28, 28), QPointF(28, 14));
        const QPointF pencil[] = {{10, 22}, {12, 16}, {25, 3}, {29, 7}, {16, 20}};
        painter.drawPolygon(pencil, 5);
        break;
    }
    case 3:
        dots({{16, 8}, {16, 16}, {16, 24}}, 3.6);
        break;
    case 4: {
        // The three calls turn the drawing by 45 degrees about the centre of the icon. The upright
        // tip at (16, 28) lands near (7.5, 24.5), at the lower left.
        painter.translate(16, 16);
        painter.rotate(45);
        painter.translate(-16, -16);
        QPainterPath bulb;
        bulb.moveTo(12.5, 11);
        bulb.lineTo(12.5, 6);
        bulb.cubicTo(12.5, 1.5, 19.5, 1.5, 19.5, 6);
        bulb.lineTo(19.5, 11);
        bulb.closeSubpath();
        painter.setBrush(colour);
        painter.drawPath(bulb);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(11, 11.5), QPointF(21, 11.5));
        const QPointF tube[] = {{13.5, 12}, {13.5, 23}, {16, 28}, {18.5, 23}, {18.5, 12}};
        painter.drawPolyline(tube, 5);
        break;
    }
    case 5:
        painter.setPen(QPen(colour, 2, Qt::DashLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(QRectF(4, 6, 24, 20));
        break;
    case 6: {
        for (const QPointF& corner : {QPointF(4, 5), QPointF(28, 5), QPointF(4, 27), QPointF(28, 27)}) {
            // Both arms point inwards from their corner: (28, 5) gets dx -5 and dy 5, so its lines
            // end at (23, 5) and (28, 10).
            const double dx = corner.x() < 16 ? 5 : -5;
            const double dy = corner.y() < 16 ? 5 : -5;
            painter.drawLine(corner, corner + QPointF(dx, 0));
            painter.drawLine(corner, corner + QPointF(0, dy));
        }
        painter.drawLine(QPointF(10, 11), QPointF(22, 11));
        painter.drawLine(QPointF(16, 11), QPointF(16, 23));
        break;
    }
    case 7: {
        QPainterPath pad;
        pad.moveTo(8, 9);
        pad.cubicTo(3, 9, 1, 24, 4, 26);
        pad.cubicTo(7, 28, 10, 22, 12, 22);
        pad.lineTo(20, 22);
        pad.cubicTo(22, 22, 25, 28, 28, 26);
        pad.cubicTo(31, 24, 29, 9, 24, 9);
        pad.lineTo(8, 9);
        pad.closeSubpath();
        painter.drawPath(pad);
        painter.drawLine(QPointF(7, 15), QPointF(13, 15));
        painter.drawLine(QPointF(10, 12), QPointF(10, 18));
        dots({{23, 13}, {26, 16}, {20, 16}, {23, 19}}, 1.6);
        break;
    }
    case 8:
        dots({{11, 8}, {21, 8}, {11, 16}, {21, 16}, {11, 24}, {21, 24}}, 3.6);
        break;
    default:
        break;
    }
    return pixmap;
}

QIcon CapturePanel::buttonIcon(int kind, const QColor& normal, const QColor& disabled)
{
    QIcon icon;
    icon.addPixmap(buttonPixmap(kind, normal), QIcon::Normal);
    if (disabled.isValid())
        icon.addPixmap(buttonPixmap(kind, disabled), QIcon::Disabled);
    return icon;
}

void CapturePanel::paintEvent(QPaintEvent*)
{
    const bool dark = darkPalette();
    // While the reveal animation runs the card is painted even if m_expanded is already false, so
    // a collapsing panel turns into the red strip only after the movement has ended.
    const bool card = m_expanded || m_reveal->state() == QAbstractAnimation::Running;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    double radius = 4;
    double extension = 0;
    if (card) {
        painter.setPen(QPen(QColor(dark ? QStringLiteral("#46505e") : QStringLiteral("#c7cdd6")), 1));
        painter.setBrush(dark ? QColor(QStringLiteral("#191d25")) : palette().color(QPalette::Active, QPalette::Base));
        // Shifts all later drawing, so the card slides within the window and is cut off at its
        // border.
        painter.translate(revealOffset());
        radius = 16;
        // Moves the docked border line out of sight. At the top edge the outline goes from 0.5 to
        // -0.5, and a pen of width 1 then covers -1 to 0, outside the window. The strip keeps an
        // extension of 0 and thus shows its line on all four sides.
        extension = 1;
    } else {
        painter.setPen(QPen(QColor(QStringLiteral("#46505e")), 1));
        painter.setBrush(QColor(QStringLiteral("#e53349")));
    }

    // The docked side reaches past the window and has square corners.
    QRectF shape(0.5, 0.5, width() - 1, height() - 1);
    // The band is as deep as the corner radius, just enough to fill the two rounded corners on the
    // docked side. For a card at the top it reaches from -0.5 to 15.5.
    QRectF band;
    switch (m_edge) {
    case PanelEdge::Top:
        shape.setTop(shape.top() - extension);
        band = QRectF(shape.left(), shape.top(), shape.width(), radius);
        break;
    case PanelEdge::Bottom:
        shape.setBottom(shape.bottom() + extension);
        band = QRectF(shape.left(), shape.bottom() - radius, shape.width(), radius);
        break;
    case PanelEdge::Left:
        shape.setLeft(shape.left() - extension);
        band = QRectF(shape.left(), shape.top(), radius, shape.height());
        break;
    case PanelEdge::Right:
        shape.setRight(shape.right() + extension);
        band = QRectF(shape.right() - radius, shape.top(), radius, shape.height());
        break;
    }
    QPainterPath rounded;
    rounded.addRoundedRect(shape, radius, radius);
    QPainterPath square;
    square.addRect(band);
    // Uniting the paths first gives a single outline; drawn separately, the band would leave a
    // line across the panel.
    painter.drawPath(rounded.united(square));

    if (!card) {
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF centre(width() / 2, height() / 2);
        // The mark follows the longer side of the window and not m_edge. A strip of 100 by 8 gets
        // a horizontal line from x 38 to 62, plus the round caps.
        if (width() > height())
            painter.drawLine(centre - QPointF(12, 0), centre + QPointF(12, 0));
        else
            painter.drawLine(centre - QPointF(0, 12), centre + QPointF(0, 12));
    }
}

// Works as a toggle: a call while the menu exists closes it. Otherwise the menu is built from
// scratch, so its check marks and entries reflect the state at the time of opening.
void CapturePanel::showOptions()
{
    if (m_menu) {
        m_menu->close();
        return;
    }
    // A collapse already scheduled would otherwise still fire while the menu is open.
    m_collapseTimer->stop();
    m_menuOpen = true;

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("capturePanelMenu"));
    // The menu deletes itself after closing, and m_menu, being a QPointer, then becomes null
    // without further help. That is what lets the next call build a new one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;

    QMenu* edges = menu->addMenu(tr("Bildschirmrand"));
    auto* edgeGroup = new QActionGroup(edges);
    edgeGroup->setExclusive(true);
    const std::pair<PanelEdge, QString> edgeEntries[] = {{PanelEdge::Top, tr("Oben")},
                                                         {PanelEdge::Bottom, tr("Unten")},
                                                         {PanelEdge::Left, tr("Links")},
                                                         {PanelEdge::Right, tr("Rechts")}};
    for (const auto& [edge, title] : edgeEntries) {
        QAction* action = edges->addAction(title);
        action->setCheckable(true);
        action->setChecked(edge == m_edge);
        edgeGroup->addAction(action);
        // The edge is copied into the lambda because the loop variable is gone when the user
        // chooses. Offset and screen name are read from the members at that moment, so only the
        // edge changes.
        connect(action, &QAction::triggered, this,
                [this, edge = edge] { setDockPosition(edge, m_offset, m_screenName); });
    }

    QMenu* monitors = menu->addMenu(tr("Monitor"));
    auto* monitorGroup = new QActionGroup(monitors);
    monitorGroup->setExclusive(true);
    QAction* primary = monitors->addAction(tr("Primärer Bildschirm"));
    primary->setCheckable(true);
    // An empty name stands for the primary screen, whichever that is, and is also what this entry
    // stores.
    primary->setChecked(m_screenName.isEmpty());
    monitorGroup->addAction(primary);
    connect(primary, &QAction::triggered, this, [this] { setDockPosition(m_edge, m_offset, QString()); });
    bool storedConnected = false;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QString name = screen->name();
        QAction* action = monitors->addAction(name);
        action->setCheckable(true);
        action->setChecked(!m_screenName.isEmpty() && name == m_screenName);
        storedConnected = storedConnected || (!m_screenName.isEmpty() && name == m_screenName);
        monitorGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, name] { setDockPosition(m_edge, m_offset, name); });
    }
    // Keeps a stored screen visible after it was unplugged. If DP-2 is stored and only eDP-1 is
    // connected, neither the primary entry nor eDP-1 is checked, and this disabled entry shows the
    // choice still in force.
    if (!m_screenName.isEmpty() && !storedConnected) {
        QAction* missing = monitors->addAction(tr("%1 (derzeit nicht verbunden)").arg(m_screenName));
        missing->setCheckable(true);
        missing->setChecked(true);
        missing->setEnabled(false);
    }

    menu->addSeparator();
    // Tested only while the menu is built; an open menu does not follow a later change.
    if (m_blackboxActive)
        connect(menu->addAction(tr("Blackbox stoppen")), &QAction::triggered, this, &CapturePanel::stopBlackboxRequested);
    connect(menu->addAction(tr("Aufnahmepanel ausblenden")), &QAction::triggered, this,
            [this] { setPanelEnabled(false); });
    connect(menu->addAction(tr("Glimmora beenden")), &QAction::triggered, this, &CapturePanel::quitRequested);
    // Runs however the menu goes away, by a choice, a click elsewhere or the toggle above. With
    // the pointer still over the panel no collapse is scheduled here.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_menuOpen = false;
        if (!pointerOverPanel())
            scheduleCollapse();
    });
    // popup() returns at once, unlike exec(), so the menu has to outlive this method and cannot be
    // a local object.
    menu->popup(m_options->mapToGlobal(m_options->rect().bottomLeft()));
}

} // namespace glimmora
