// The central pages (image editing, the embedded video editor, the archive
// view), the side panels that depend on them, the frameless header, the
// window's own events and the status bar's message painting.

#include "app/actionicon.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/mainwindow_video_p.h"
#include "video/editor/videoeditor.h"
#include "studio/capturecontroller.h"
#include "studio/propertiesdock.h"
#include "studio/quitcoordinator.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenuBar>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

// Switches the window between its central pages and keeps side panels, header and status bar in
// step with the page shown. The mode object holds the decisions: setArchiveMode() records the new
// mode there first, and the sidebar methods then read widths and visibility back from it. event()
// drives what follows from the window itself, sending font, style and layout changes to the header
// geometry and state changes to the maximize button. Many child widgets are looked up by object
// name and passed over when absent.
HeaderGeometry headerGeometry(int menuLineHeight, int brandLineHeight)
{
    HeaderGeometry geometry;
    // The two paddings and the menu line always add up to the height, the odd pixel going to the
    // bottom. Line heights of 15 and 20 give max(31, 32, 28) = 32, so 17 extra pixels split into 8
    // above and 9 below.
    geometry.height = std::max({menuLineHeight + 16, 32, brandLineHeight + 8});
    const int extra = geometry.height - menuLineHeight;
    geometry.topPadding = extra / 2;
    geometry.bottomPadding = (extra + 1) / 2;
    return geometry;
}

void EditorStatusBar::paintEvent(QPaintEvent* event)
{
    const QString message = currentMessage();
    if (message.isEmpty()) {
        QStatusBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    QRect room = contentsRect();
    // QRect's right edge is inclusive, hence the extra 1: a bound starting at x = 300 makes 287
    // the last text column and leaves 288 to 299, 12 pixels, free.
    if (messageBound && messageBound->isVisible())
        room.setRight(messageBound->geometry().left() - 12 - 1);
    // A bound far to the left can put the right edge before the left one; the width is then 0
    // rather than negative.
    room.setWidth(std::max(0, room.width()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(message, Qt::ElideRight, room.width()));
}

ToolbarButtonCluster::ToolbarButtonCluster(std::function<QWidget*(QWidget* parent)> factory, QObject* parent)
    : QWidgetAction(parent)
    , m_factory(std::move(factory))
{
    Q_ASSERT(m_factory);
}

// QWidgetAction calls this for each container the action is added to, so the factory has to build
// a new widget every time.
QWidget* ToolbarButtonCluster::createWidget(QWidget* parent)
{
    return m_factory(parent);
}

bool MainWindow::event(QEvent* e)
{
    // The answer travels back inside the event object, so the sender must still hold the event
    // when this returns, as it does with sendEvent().
    if (e->type() == videoEditorRequestEvent()) {
        buildVideoEditor();
        static_cast<VideoEditorRequest*>(e)->editor = m_videoEditor;
        return true;
    }
    const bool result = QMainWindow::event(e);
    switch (e->type()) {
    case QEvent::WindowStateChange:
        updateWindowControls();
        break;
    case QEvent::ApplicationFontChange:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        updateEditorHeaderGeometry();
        break;
    default:
        break;
    }
    // Until the preferences are restored, layout events must not schedule a save, or a
    // half-restored layout could be stored. Starting a running timer begins its interval again, so
    // a burst of moves keeps pushing the save back.
    if (m_preferencesRestored && m_layoutSaveTimer) {
        switch (e->type()) {
        case QEvent::LayoutRequest:
        case QEvent::WindowStateChange:
        case QEvent::Move:
        case QEvent::Resize:
            m_layoutSaveTimer->start();
            break;
        default:
            break;
        }
    }
    return result;
}

void MainWindow::setArchiveMode(bool on)
{
    // The archive page is built on first need, before the check below; leaving a mode whose page
    // never existed ends there with nothing changed.
    if (on)
        buildArchiveView();
    if (!m_archiveView || !m_centralStack)
        return;
    m_mode->setArchiveMode(on);
    updateSidebarWidth();

    if (on) {
        if (m_videoEditor && m_videoEditor->playback().player())
            m_videoEditor->playback().player()->pause();
        m_centralStack->setCurrentWidget(m_archiveView);
    } else if (m_mode->videoMode() && m_videoEditor) {
        m_centralStack->setCurrentWidget(m_videoEditor);
    } else if (m_editorCanvasPage) {
        m_centralStack->setCurrentWidget(m_editorCanvasPage);
    }

    m_toolsToolbar->setVisible(!on);
    updateSidebarVisibility();

    m_properties->setAutomaticCopyShown(!on && !m_mode->videoMode());
    m_documentInfoLabel->setVisible(!on);
    if (auto* saveStatus = findChild<QLabel*>(u"saveStatus"_s))
        saveStatus->setVisible(!on);

    auto* archiveButton = findChild<QToolButton*>(u"archiveButton"_s);
    // The strip follows the button's checked state, which stays untouched while the archive is
    // open, so leaving brings back the earlier choice.
    if (m_archiveStrip)
        m_archiveStrip->setVisible(!on && archiveButton && archiveButton->isChecked());
    if (archiveButton)
        archiveButton->setEnabled(!on);
    if (auto* manage = findChild<QAbstractButton*>(u"manageArchiveButton"_s))
        manage->setText(on ? tr("Zurück zum Editor") : tr("Alle Aufnahmen …"));

    refreshDocument();
    refreshArchiveStorage();

    if (on)
        m_archiveView->setFocus(Qt::OtherFocusReason);
    else
        m_editorView->setFocus(Qt::OtherFocusReason);
}

void MainWindow::updateSidebarWidth()
{
    const int width = m_mode->sidebarWidth();
    if (auto* sidebar = findChild<QWidget*>(u"mediaSidebar"_s))
        sidebar->setFixedWidth(width);
    if (auto* dock = findChild<QDockWidget*>(u"propertiesDock"_s))
        dock->setFixedWidth(width);
}

void MainWindow::updateSidebarVisibility()
{
    if (m_videoSidebar)
        m_videoSidebar->setVisible(m_mode->videoSidebarShown());
    // The result depends on the active canvas's selection as well as the mode, so a changed
    // selection needs another call.
    m_properties->widget()->setVisible(m_mode->propertiesShown(!activeCanvas()->selectedId().isEmpty()));

    if (m_backgroundPanel) {
        const bool panelVisible = m_mode->backgroundPanelShown();
        // Until the studio layout takes the panel into its sidebar, the
        // panel's own dock comes and goes with it.
        if (auto* dock = qobject_cast<QDockWidget*>(m_backgroundPanel->parentWidget()))
            dock->setVisible(panelVisible);
        m_backgroundPanel->setVisible(panelVisible);
    }
    if (m_archiveViewPanel)
        m_archiveViewPanel->setVisible(m_mode->archiveMode());
}

void MainWindow::setBackgroundPanelAvailable(bool available)
{
    const bool before = m_backgroundPanelAvailable;
    m_backgroundPanelAvailable = available;
    if (auto* close = findChild<QAbstractButton*>(u"windowCloseButton"_s)) {
        close->setToolTip(available ? tr("Editor ausblenden und Aufnahmepanel weiterverwenden")
                                    : tr("Editor schließen und Glimmora beenden"));
    }
    // Only the change from available to unavailable counts. With the editor hidden and the panel
    // gone, the user would have no window left to return to, so the editor is shown again unless a
    // capture is active, the program is closing or the placement keeps it hidden.
    if (before && !available && isHidden() && !m_capture->interfaceActive() && !m_quit->closing()
        && !m_capture->placement().keepsHidden)
        restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
}

void MainWindow::updateEditorHeaderGeometry()
{
    QMenuBar* bar = menuBar();
    if (bar->isNativeMenuBar())
        return;
    QWidget* left = bar->cornerWidget(Qt::TopLeftCorner);
    QWidget* right = bar->cornerWidget(Qt::TopRightCorner);
    if (!left || !right)
        return;
    auto* brand = left->findChild<QLabel*>(u"editorBrand"_s);
    if (!brand)
        return;

    // Polishing applies style sheet fonts first; otherwise the metrics could be taken from a font
    // that is about to change.
    bar->ensurePolished();
    brand->ensurePolished();
    const HeaderGeometry geometry =
        headerGeometry(QFontMetrics(bar->font()).height(), QFontMetrics(brand->font()).height());
    const QString sheet = u"QMenuBar#editorMenuBar::item { padding: %1px 9px %2px; }"_s.arg(geometry.topPadding)
                              .arg(geometry.bottomPadding);
    // Changing the sheet or a fixed height can raise another LayoutRequest, which leads event()
    // back here. Writing only values that differ, here and in the loop below, lets that cycle
    // settle.
    if (bar->styleSheet() != sheet)
        bar->setStyleSheet(sheet);
    for (QWidget* widget : {static_cast<QWidget*>(bar), left, right}) {
        if (widget->minimumHeight() != geometry.height || widget->maximumHeight() != geometry.height)
            widget->setFixedHeight(geometry.height);
    }
}

void MainWindow::updateWindowControls()
{
    auto* button = findChild<QAbstractButton*>(u"windowMaximizeButton"_s);
    if (!button)
        return;
    // Full screen counts as large too, so the button then offers the way back.
    const bool large = isMaximized() || isFullScreen();
    button->setIcon(actionIcon(large ? ActionIcon::WindowRestore : ActionIcon::WindowMaximize, QPalette::ButtonText));
    const QString tip = large ? tr("Vorherige Fenstergröße wiederherstellen")
                              : tr("Editor auf die Bildschirmfläche maximieren");
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}

} // namespace glimmora
