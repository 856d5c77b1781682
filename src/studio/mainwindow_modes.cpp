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

HeaderGeometry headerGeometry(int menuLineHeight, int brandLineHeight)
{
    HeaderGeometry geometry;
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
    if (messageBound && messageBound->isVisible())
        room.setRight(messageBound->geometry().left() - 12 - 1);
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

QWidget* ToolbarButtonCluster::createWidget(QWidget* parent)
{
    return m_factory(parent);
}

bool MainWindow::event(QEvent* e)
{
    if (e->type() == videoEditorRequestEvent()) {
        buildVideoEditor();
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
    if (d && d->preferencesRestored && d->layoutSaveTimer) {
        switch (e->type()) {
        case QEvent::LayoutRequest:
        case QEvent::WindowStateChange:
        case QEvent::Move:
        case QEvent::Resize:
            d->layoutSaveTimer->start();
            break;
        default:
            break;
        }
    }
    return result;
}

void MainWindow::setArchiveMode(bool on)
{
    if (on)
        buildArchiveView();
    if (!d->archiveView || !d->centralStack)
        return;
    d->mode.setArchiveMode(on);
    updateSidebarWidth();

    if (on) {
        if (d->videoEditor && d->videoEditor->player)
            d->videoEditor->player->pause();
        d->centralStack->setCurrentWidget(d->archiveView);
    } else if (d->mode.videoMode() && d->videoEditor) {
        d->centralStack->setCurrentWidget(d->videoEditor);
    } else if (d->editorCanvasPage) {
        d->centralStack->setCurrentWidget(d->editorCanvasPage);
    }

    d->toolsToolbar->setVisible(!on);
    updateSidebarVisibility();

    d->properties.setAutomaticCopyShown(!on && !d->mode.videoMode());
    d->documentInfoLabel->setVisible(!on);
    if (auto* saveStatus = findChild<QLabel*>(u"saveStatus"_s))
        saveStatus->setVisible(!on);

    auto* archiveButton = findChild<QToolButton*>(u"archiveButton"_s);
    if (d->archiveStrip)
        d->archiveStrip->setVisible(!on && archiveButton && archiveButton->isChecked());
    if (archiveButton)
        archiveButton->setEnabled(!on);
    if (auto* manage = findChild<QAbstractButton*>(u"manageArchiveButton"_s))
        manage->setText(on ? tr("Zurück zum Editor") : tr("Alle Aufnahmen …"));

    refreshDocument();
    refreshArchiveStorage();

    if (on)
        d->archiveView->setFocus(Qt::OtherFocusReason);
    else
        d->editorView->setFocus(Qt::OtherFocusReason);
}

void MainWindow::updateSidebarWidth()
{
    const int width = d->mode.sidebarWidth();
    if (auto* sidebar = findChild<QWidget*>(u"mediaSidebar"_s))
        sidebar->setFixedWidth(width);
    if (auto* dock = findChild<QDockWidget*>(u"propertiesDock"_s))
        dock->setFixedWidth(width);
}

void MainWindow::updateSidebarVisibility()
{
    if (d->videoSidebar)
        d->videoSidebar->setVisible(d->mode.videoSidebarShown());
    d->properties.widget()->setVisible(d->mode.propertiesShown(!activeCanvas()->selectedId().isEmpty()));

    if (d->backgroundPanel) {
        const bool panelVisible = d->mode.backgroundPanelShown();
        // Until the studio layout takes the panel into its sidebar, the
        // panel's own dock comes and goes with it.
        if (auto* dock = qobject_cast<QDockWidget*>(d->backgroundPanel->parentWidget()))
            dock->setVisible(panelVisible);
        d->backgroundPanel->setVisible(panelVisible);
    }
    if (d->archiveViewPanel)
        d->archiveViewPanel->setVisible(d->mode.archiveMode());
}

void MainWindow::setBackgroundPanelAvailable(bool available)
{
    const bool before = d->backgroundPanelAvailable;
    d->backgroundPanelAvailable = available;
    if (auto* close = findChild<QAbstractButton*>(u"windowCloseButton"_s)) {
        close->setToolTip(available ? tr("Editor ausblenden und Aufnahmepanel weiterverwenden")
                                    : tr("Editor schließen und Glimmora beenden"));
    }
    if (before && !available && isHidden() && !d->capture.interfaceActive() && !d->quit.closing()
        && !d->capture.placement().keepsHidden)
        restoreCaptureWindow(CaptureWindowRestore::ShowEditor);
}

void MainWindow::updateEditorHeaderGeometry()
{
    if (!d)
        return;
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

    bar->ensurePolished();
    brand->ensurePolished();
    const HeaderGeometry geometry =
        headerGeometry(QFontMetrics(bar->font()).height(), QFontMetrics(brand->font()).height());
    const QString sheet = u"QMenuBar#editorMenuBar::item { padding: %1px 9px %2px; }"_s.arg(geometry.topPadding)
                              .arg(geometry.bottomPadding);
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
    const bool large = isMaximized() || isFullScreen();
    button->setIcon(actionIcon(large ? ActionIcon::WindowRestore : ActionIcon::WindowMaximize, QPalette::ButtonText));
    const QString tip = large ? tr("Vorherige Fenstergröße wiederherstellen")
                              : tr("Editor auf die Bildschirmfläche maximieren");
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}

} // namespace glimmora
