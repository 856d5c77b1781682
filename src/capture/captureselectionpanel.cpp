// The confirmation panel next to a pending selection, the target switcher
// at the bottom of a hovered window, and the tooltips of their buttons.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "capture/selectiongeometry.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmora {
namespace {

// The confirmation panel's buttons, left to right.
enum SelectionAction : int {
    // The values double as indices into the button table in buildPanel(), whose loop runs from
    // EditorAction to CancelAction. They have to stay contiguous from 0 and in the table's order,
    // or a button gets another one's icon and click handler.
    EditorAction = 0,
    ClipboardAction = 1,
    ManualScrollAction = 2,
    VideoAction = 3,
    ReselectAction = 4,
    CancelAction = 5,
};

// Draws one glyph at four pixel sizes and adds the results to the icon under the given mode, so
// that QIcon can pick a close size instead of enlarging a small one. With the 26-pixel icon size
// used in buildPanel(), a device pixel ratio of 1 is covered by the 32-pixel image, and a ratio of
// 2 needs 52 and is covered by the 64-pixel one.
void paintActionIcon(QIcon& icon, int action, const QColor& color, QIcon::Mode mode)
{
    for (const int size : {24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Drawn in a 24 × 24 design space.
        painter.scale(size / 24.0, size / 24.0);
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        switch (action) {
        case EditorAction: {
            QPainterPath camera;
            camera.moveTo(3, 7);
            for (const QPointF& p : {QPointF(7, 7), QPointF(9, 4), QPointF(15, 4), QPointF(17, 7), QPointF(21, 7),
                                     QPointF(21, 20), QPointF(3, 20)})
                camera.lineTo(p);
            camera.closeSubpath();
            painter.drawPath(camera);
            painter.drawEllipse(QRectF(8, 9, 8, 8));
            painter.drawPoint(QPointF(18, 10));
            break;
        }
        case ClipboardAction: {
            painter.drawRoundedRect(QRectF(8, 7, 12, 14), 1.5, 1.5);
            // The rear sheet is an open line that stops short of the front sheet. Nothing is
            // filled here, so a complete rear outline would show through the front one.
            const QPointF back[] = {{5, 16}, {4, 16}, {4, 3}, {15, 3}, {15, 4}};
            painter.drawPolyline(back, 5);
            break;
        }
        case ManualScrollAction: {
            painter.drawRoundedRect(QRectF(4, 2, 16, 20), 2, 2);
            painter.drawLine(QPointF(12, 6), QPointF(12, 17));
            const QPointF arrow[] = {{8, 13}, {12, 17}, {16, 13}};
            painter.drawPolyline(arrow, 3);
            break;
        }
        case VideoAction: {
            painter.drawRoundedRect(QRectF(2, 6, 13, 13), 2, 2);
            const QPointF lens[] = {{15, 10}, {22, 6}, {22, 19}, {15, 15}};
            painter.drawPolygon(lens, 4);
            break;
        }
        case ReselectAction: {
            // Qt counts arc angles in sixteenths of a degree, with positive values running
            // counterclockwise. This arc starts at 40° and sweeps 285° clockwise to 115°, which
            // leaves a 75° gap at the top.
            painter.drawArc(QRectF(5, 5, 15, 15), 40 * 16, -285 * 16);
            const QPointF arrow[] = {{5, 3}, {5, 9}, {11, 9}};
            painter.drawPolyline(arrow, 3);
            break;
        }
        // CancelAction has no case of its own and gets its cross here, as does a value outside the
        // enum.
        default:
            painter.drawLine(QPointF(6, 6), QPointF(18, 18));
            painter.drawLine(QPointF(18, 6), QPointF(6, 18));
            break;
        }
        // Painting has to end before the icon takes the pixmap, because a pixmap should not be
        // copied while a painter is still active on it.
        painter.end();
        icon.addPixmap(pixmap, mode, QIcon::Off);
    }
}

// Supplies a disabled image of its own, so the style does not have to derive one from the white
// glyph.
QIcon selectionActionIcon(int action)
{
    QIcon icon;
    paintActionIcon(icon, action, Qt::white, QIcon::Normal);
    // A white glyph on a darker button still reads as usable; dim it.
    paintActionIcon(icon, action, QColor(0x85, 0x8b, 0x93), QIcon::Disabled);
    return icon;
}

} // namespace

// Builds the panel once per surface and leaves it hidden; syncPanel() later places it, fills in
// the label and enables the buttons. The tooltip label and its timer must exist by now, because
// events of the watched widgets can reach hideTooltip(), which uses both without a null check.
void CaptureSelectionSurface::buildPanel()
{
    m_confirmationPanel = new QWidget(this);
    // The style sheet below selects the panel by this name, which keeps its background and radius
    // off the child widgets. The button names matter in the same way: selectionConfirm gets the
    // accent colour, and syncPanel() tells the buttons apart by name.
    m_confirmationPanel->setObjectName(QStringLiteral("captureConfirmationPanel"));
    m_confirmationPanel->setCursor(Qt::ArrowCursor);
    m_confirmationPanel->setStyleSheet(QStringLiteral(
        "QWidget#captureConfirmationPanel { background:#171a1f; border:0; border-radius:7px; }"
        "QLabel { color:#eeeeee; font-size:13px; } "
        "QPushButton { padding:0; background:#373c43; border:0; border-radius:5px; }"
        "QPushButton:hover { background:#505862; } QPushButton:pressed { background:#252b32; }"
        "QPushButton#selectionConfirm { background:#087fba; } "
        "QPushButton#selectionConfirm:hover { background:#149bd7; }"
        "QPushButton:disabled { background:#292d32; }"));
    // Style sheet backgrounds of a plain QWidget need this to be painted.
    m_confirmationPanel->setAttribute(Qt::WA_StyledBackground, true);

    auto* column = new QVBoxLayout(m_confirmationPanel);
    column->setContentsMargins(5, 5, 5, 4);
    column->setSpacing(3);
    m_panelLabel = new QLabel(m_confirmationPanel);
    m_panelLabel->setAlignment(Qt::AlignCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);

    struct Button
    {
        const char* objectName;
        const char* accessibleName;
        const char* toolTip; // nullptr: the accessible name
    };
    // The strings are merely marked for translation here and looked up by tr() in the loop, so the
    // static table does not fix the language of the first surface built. The rows follow
    // SelectionAction.
    static const Button buttons[] = {
        {"selectionConfirm", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Im Editor öffnen"),
         QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Im Editor öffnen (Enter)")},
        {"selectionCopy", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "In die Zwischenablage kopieren"),
         nullptr},
        {"selectionManualScroll", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Manuelle Scrollaufnahme"),
         nullptr},
        {"selectionVideo", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Video aufnehmen"), nullptr},
        {"selectionReselect", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Neu wählen"), nullptr},
        {"selectionCancel", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Abbrechen"),
         QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Abbrechen (Esc)")},
    };
    for (int action = EditorAction; action <= CancelAction; ++action) {
        const Button& entry = buttons[action];
        auto* button = new QPushButton(m_confirmationPanel);
        button->setObjectName(QLatin1String(entry.objectName));
        button->setAccessibleName(tr(entry.accessibleName));
        button->setToolTip(tr(entry.toolTip ? entry.toolTip : entry.accessibleName));
        button->setIcon(selectionActionIcon(action));
        button->setIconSize(QSize(26, 26));
        button->setMaximumWidth(46);
        button->setFixedHeight(42);
        // With an ignored width hint and equal stretch, the buttons share whatever width
        // syncPanel() gives the panel, up to 46 pixels apiece. Six buttons, five gaps of 4 and
        // margins of 5 on both sides reach that limit at a panel width of 306.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->installEventFilter(this);
        // Keyboard focus stays with the surface after a click, so Enter, Escape and Tab still
        // arrive at its own key handling.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button, 1);
        // The action is captured by value because the loop variable is gone by the time of a
        // click. The live() test drops clicks that arrive once the surface is retired or its run
        // is over.
        connect(button, &QPushButton::clicked, this, [this, action] {
            if (!live())
                return;
            switch (action) {
            case EditorAction:
                m_overlay.confirmSelection(CaptureDestination::Editor);
                break;
            case ClipboardAction:
                m_overlay.confirmSelection(CaptureDestination::Clipboard);
                break;
            case ManualScrollAction:
                m_overlay.confirmManualScrollSelection();
                break;
            case VideoAction:
                m_overlay.confirmVideoSelection();
                break;
            case ReselectAction:
                m_overlay.reselect();
                break;
            default:
                m_overlay.cancel();
                break;
            }
        });
    }
    column->addLayout(row);
    column->addWidget(m_panelLabel);
    // The panel is watched besides its buttons, so pressing, leaving or hiding the panel itself
    // also drops a tooltip.
    m_confirmationPanel->installEventFilter(this);
    m_confirmationPanel->hide();
}

void CaptureSelectionSurface::buildSwitcher()
{
    m_targetSwitcher = new QWidget(this);
    m_targetSwitcher->setObjectName(QStringLiteral("captureTargetSwitcher"));
    m_targetSwitcher->setCursor(Qt::ArrowCursor);
    m_targetSwitcher->setStyleSheet(QStringLiteral(
        "QWidget#captureTargetSwitcher { background:#171a1f; border:1px solid #4b525c; border-radius:7px; }"
        "QPushButton { color:#eeeeee; background:#373c43; border:0; border-radius:4px; padding:6px 8px; "
        "font-size:13px; } QPushButton:hover { background:#505862; }"
        "QPushButton:checked { background:#087fba; } QPushButton:disabled { color:#858b93; background:#292d32; }"));
    m_targetSwitcher->setAttribute(Qt::WA_StyledBackground, true);

    auto* row = new QHBoxLayout(m_targetSwitcher);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(4);

    struct Button
    {
        const char* objectName;
        const char* text;
        const char* toolTip;
    };
    // The row number is cast to CaptureSelectionOverlay::SelectionTarget on a click and compared
    // with the overlay's target in syncPanel(), so the rows must keep the order of that enum. Row
    // 0 is also the one shown as checked when the current target is not available.
    static const Button buttons[] = {
        {"captureTargetWindow", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Fenster"),
         QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Das gesamte Fenster auswählen")},
        {"captureTargetBrowser", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Browser ohne Tabs"),
         QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface",
                           "Adressleiste und Webseiteninhalt ohne Tableiste auswählen")},
        {"captureTargetWebPage", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Webseite"),
         QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface",
                           "Sichtbaren Webseiteninhalt ohne Browserleisten auswählen")},
        {"captureTargetElement", QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Element"),
         QT_TRANSLATE_NOOP("glimmora::CaptureSelectionSurface", "Bereich unter dem Mauszeiger automatisch erkennen")},
    };
    for (int index = 0; index < 4; ++index) {
        const Button& entry = buttons[index];
        auto* button = new QPushButton(tr(entry.text), m_targetSwitcher);
        button->setObjectName(QLatin1String(entry.objectName));
        button->setAccessibleName(button->text());
        button->setToolTip(tr(entry.toolTip));
        // A click toggles the button by itself. The buttons are not made exclusive; syncPanel()
        // restores a single checked one from the overlay's target.
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->installEventFilter(this);
        row->addWidget(button, 0);
        m_targetButtons.append(button);
        connect(button, &QPushButton::clicked, this, [this, index] {
            // The window id is read at the time of the click and is the one syncPanel() stored
            // when it placed the switcher, so the choice applies to the window the switcher was
            // shown for.
            if (live())
                m_overlay.chooseTarget(CaptureSelectionOverlay::SelectionTarget(index), m_switcherWindowId);
        });
    }
    m_targetSwitcher->hide();
}

// Copies the overlay's state into the widgets and changes nothing in the overlay, so it can be
// repeated after every change of state. The switcher comes first, then the cursor, then the panel;
// the early return skips the panel's contents while it is hidden.
void CaptureSelectionSurface::syncPanel()
{
    const CaptureSelectionOverlay& o = m_overlay;
    const bool isLive = live();
    const QRectF screenRect(m_screenGeometry);

    // Switcher.
    const QRectF switcher = o.targetSwitcherRect();
    if (isLive && switcher.width() > 0 && switcher.height() > 0) {
        // Every surface gets the same global rectangle, and its centre decides which screen shows
        // it. With screens at 0–1920 and 1920–3840, a switcher from 1800 to 2100 has its centre at
        // 1950 and appears on the second screen. The panel below follows the same rule.
        const bool visible = screenRect.contains(switcher.center());
        if (visible) {
            m_targetSwitcher->setGeometry(toLocal(switcher).toAlignedRect());
            m_switcherWindowId = o.hoveredWindowId();
            const int checkedIndex = o.targetAvailable(o.target()) ? int(o.target()) : 0;
            for (int i = 0; i < m_targetButtons.size(); ++i) {
                m_targetButtons[i]->setChecked(i == checkedIndex);
                m_targetButtons[i]->setEnabled(
                    !o.inputBlocked() && o.ready() && o.targetAvailable(CaptureSelectionOverlay::SelectionTarget(i)));
            }
            m_targetSwitcher->raise();
        } else {
            m_switcherWindowId.clear();
        }
        m_targetSwitcher->setVisible(visible);
    } else {
        m_targetSwitcher->hide();
        m_switcherWindowId.clear();
    }

    // Panel placement and the cursor.
    bool show = false;
    QRect panelGeometry;
    // A blank cursor is right while the surface draws its crosshair; a pending selection replaces
    // it with an arrow or a resize shape.
    Qt::CursorShape shape = Qt::BlankCursor;
    if (o.selectionPending()) {
        const QRectF panel = o.confirmationPanelRect();
        show = isLive && screenRect.contains(panel.center());
        panelGeometry = toLocal(panel).toAlignedRect();
        shape = Qt::ArrowCursor;
        if (o.cursorKnown()) {
            // Opposite handles differ by 4 and share a shape: even numbers up to 6 get the
            // diagonal cursors, odd ones the straight cursors, and 8 the move cursor. Other
            // results keep the arrow.
            switch (o.handleAt(o.cursorPosition())) {
            case 8:
                shape = Qt::SizeAllCursor;
                break;
            case 0:
            case 4:
                shape = Qt::SizeFDiagCursor;
                break;
            case 2:
            case 6:
                shape = Qt::SizeBDiagCursor;
                break;
            case 1:
            case 5:
                shape = Qt::SizeVerCursor;
                break;
            case 3:
            case 7:
                shape = Qt::SizeHorCursor;
                break;
            default:
                break;
            }
        }
    }
    if (cursor().shape() != shape)
        setCursor(shape);

    // A tooltip may stay up only while the panel is unblocked and keeps its place, since it was
    // positioned around the old geometry. The comparison therefore has to come before
    // setGeometry() below.
    if (show && !o.inputBlocked() && !o.pointerPressed() && m_confirmationPanel->geometry() == panelGeometry) {
        m_confirmationPanel->setVisible(true);
    } else {
        hideTooltip();
        m_confirmationPanel->setVisible(show);
    }
    if (!show)
        return;

    m_confirmationPanel->setGeometry(panelGeometry);
    const QSize size = o.selectionPixelSize();
    m_panelLabel->setText(tr("%1 × %2 Pixel").arg(size.width()).arg(size.height()));
    // Cancel is tested first and stays enabled while input is blocked, so the run can still be
    // ended from the panel. An actual change of the enabled state also reaches eventFilter() and
    // hides the tooltip; setting the same state again does not.
    for (QPushButton* button : m_confirmationPanel->findChildren<QPushButton*>()) {
        const QString name = button->objectName();
        if (name == QLatin1String("selectionCancel"))
            button->setEnabled(true);
        else if (o.inputBlocked())
            button->setEnabled(false);
        else if (name == QLatin1String("selectionVideo"))
            button->setEnabled(o.videoAvailable());
        else
            button->setEnabled(true);
        if (name == QLatin1String("selectionManualScroll"))
            button->setVisible(true);
        if (name == QLatin1String("selectionVideo")) {
            // The tooltip of a disabled video button carries the reason, with a general text when
            // the overlay gives none.
            button->setToolTip(o.videoAvailable()                        ? tr("Video aufnehmen")
                                   : !o.videoUnavailableReason().isEmpty() ? o.videoUnavailableReason()
                                                                           : tr("Videoaufnahme ist nicht verfügbar"));
        }
    }
}

// Runs when the single-shot timer fires, 500 ms after the pointer entered a button. The state may
// have changed meanwhile, so everything is tested again, including the guarded target pointer,
// which becomes null if the button is deleted.
void CaptureSelectionSurface::showTooltip()
{
    const CaptureSelectionOverlay& o = m_overlay;
    // Switcher buttons get tooltips without a pending selection; buttons of the confirmation panel
    // need one.
    const bool inSwitcher = m_tooltipTarget && m_targetSwitcher->isAncestorOf(m_tooltipTarget);
    // A disabled button is shown too: its tool tip tells why it is disabled.
    if (!live() || !(o.selectionPending() || inSwitcher) || o.inputBlocked() || !m_tooltipTarget
        || !m_tooltipTarget->isVisible())
        return;

    m_tooltipLabel->setText(m_tooltipTarget->toolTip());
    m_tooltipLabel->adjustSize();
    const double g = m_tooltipLabel->width();
    const double v = m_tooltipLabel->height();
    const QRectF area = QRectF(rect()).adjusted(5, 5, -5, -5);
    // A label larger than the area is not shown. This also keeps the clamps below valid:
    // std::clamp is undefined when its upper bound lies under its lower one, as with a 320-pixel
    // label in a 300-pixel area.
    if (g > area.width() || v > area.height())
        return;

    // The guard is the selection in local coordinates with a 7-pixel border, so a candidate placed
    // 1 pixel beyond the guard is 8 pixels away from the selection.
    const QRectF guard = toLocal(o.selection()).adjusted(-7, -7, 7, 7);
    const QRectF container = QRectF(inSwitcher ? m_targetSwitcher->geometry() : m_confirmationPanel->geometry());
    const QPointF targetTopLeft = m_tooltipTarget->mapTo(this, QPoint(0, 0));
    const double tx = targetTopLeft.x();
    const double ty = targetTopLeft.y();
    const double tw = m_tooltipTarget->width();
    const double th = m_tooltipTarget->height();
    // Centres the label on the button and then pushes it back inside the area. For a 46-pixel
    // button at x = 10 and a 120-pixel label, the centred position is -27, which becomes the left
    // limit of 5.
    const double X = std::clamp(tx + tw / 2 - g / 2, area.left(), area.left() + area.width() - g);
    const double Y = std::clamp(ty + th / 2 - v / 2, area.top(), area.top() + area.height() - v);
    const double cBottom = container.top() + container.height();
    const double cRight = container.left() + container.width();
    const double gBottom = guard.top() + guard.height();
    const double gRight = guard.left() + guard.width();

    // The order is the preference: next to the button row, then beside the selection, then the
    // diagonal spots clear of both.
    const QPointF candidates[] = {
        {X, cBottom + 7},                              // below the button row
        {X, container.top() - v - 7},                  // above it
        {cRight + 7, Y},                               // right of it
        {container.left() - g - 7, Y},                 // left of it
        {gRight + 7, Y},                               // right of the selection
        {guard.left() - g - 7, Y},                     // left of the selection
        {X, gBottom + 7},                              // below the selection
        {X, guard.top() - v - 7},                      // above the selection
        {gRight + 1, cBottom + 7},
        {gRight + 1, container.top() - v - 7},
        {guard.left() - g - 1, cBottom + 7},
        {guard.left() - g - 1, container.top() - v - 7},
    };
    // Takes the first position that lies fully inside the area and touches neither the guard nor
    // the button row. If none does, the label stays hidden rather than covering the selection.
    for (const QPointF& corner : candidates) {
        const QRectF label(corner, QSizeF(g, v));
        if (area.contains(label) && !label.intersects(guard) && !label.intersects(container)) {
            m_tooltipLabel->move(qRound(corner.x()), qRound(corner.y()));
            // The label was created before the panel and the switcher, so it would otherwise be
            // stacked beneath them.
            m_tooltipLabel->raise();
            m_tooltipLabel->show();
            return;
        }
    }
}

} // namespace glimmora
