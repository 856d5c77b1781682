// The reactions to what the user changed in the properties dock, the tool
// actions, the arrow and concealment menus, the object commands and the
// canvas's tool and selection signals. Each checks the busy lock, produces
// one style patch or command and leaves the dock to refreshProperties.

#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "app/settingskeys.h"
#include "document/document.h"
#include "studio/capturecontroller.h"
#include "studio/propertiesdock.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QBoxLayout>
#include <QColorDialog>
#include <QDockWidget>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

void MainWindow::buildBackgroundPanel()
{
    // Made once, when background editing first starts: nothing reads the
    // panel before, and the window comes up faster without it.
    if (m_backgroundPanel)
        return;
    if (auto* sidebar = findChild<QWidget*>(u"mediaSidebar"_s);
        sidebar && qobject_cast<QBoxLayout*>(sidebar->layout())) {
        // The studio's media sidebar: below the properties dock.
        auto* layout = static_cast<QBoxLayout*>(sidebar->layout());
        m_backgroundPanel = new BackgroundPanel(*m_document, sidebar, QString());
        m_backgroundPanel->hide();
        layout->insertWidget(layout->indexOf(m_properties->widget()) + 1, m_backgroundPanel, 1);
    } else {
        // Without the studio layout the panel has a dock of its own in the
        // right dock area; only one of the two docks shows at a time
        // (updateSidebarVisibility).
        auto* dock = new QDockWidget(tr("Hintergrund"), this);
        dock->setObjectName(u"backgroundDock"_s);
        dock->setFeatures(QDockWidget::DockWidgetMovable);
        m_backgroundPanel = new BackgroundPanel(*m_document, dock, QString());
        dock->setWidget(m_backgroundPanel);
        addDockWidget(Qt::RightDockWidgetArea, dock);
        resizeDocks({dock}, {288}, Qt::Horizontal);
        m_backgroundPanel->hide();
        dock->hide();
    }
    connect(m_backgroundPanel, &BackgroundPanel::previewRequested, m_editorView, &EditorView::previewBackground);
    connect(m_backgroundPanel, &BackgroundPanel::previewFinished, m_editorView,
            &EditorView::finishBackgroundPreview);
    // The window's lock as setBusy and refreshDocument leave it.
    const bool locked = m_busy && !m_capture->onScreen();
    m_backgroundPanel->setInputLocked(m_busy);
    m_backgroundPanel->setEnabled(!locked && hasImage());
}

bool MainWindow::settlePendingEdits()
{
    if (!activeCanvas()->commitPendingText())
        return false;
    return !m_backgroundPanel || m_backgroundPanel->finishPreview();
}

void MainWindow::connectProperties()
{
    PropertiesDock* dock = m_properties.get();
    // Every reaction but the tool, arrow and colour entry points (which
    // check it themselves) does nothing while the window is busy.
    connect(dock, &PropertiesDock::styleEdited, this, [this](const AnnotationStylePatch& patch) {
        if (!m_busy)
            changeAnnotationStyle(patch);
    });

    // Arrow, shape, step and dimension rows.
    connect(dock, &PropertiesDock::arrowLookChosen, this, &MainWindow::chooseArrowStyle);
    connect(dock, &PropertiesDock::shapeAppearanceChosen, this, &MainWindow::chooseShapeAppearance);
    connect(dock, &PropertiesDock::colorEditRequested, this, &MainWindow::editStyleColor);
    connect(dock, &PropertiesDock::stepLookEdited, this, [this](const AnnotationStylePatch& patch) {
        if (m_busy)
            return;
        activeCanvas()->cancelColorPick();
        changeAnnotationStyle(patch);
    });
    connect(dock, &PropertiesDock::dimensionLookEdited, this, &MainWindow::changeAnnotationStyle);
    connect(dock, &PropertiesDock::labelBackgroundColorRequested, this, &MainWindow::editLabelBackgroundColor);

    // Colours.
    connect(dock, &PropertiesDock::colorChosen, this,
            qOverload<const QColor&, bool>(&MainWindow::chooseStyleColor));
    connect(dock, &PropertiesDock::colorTargetChosen, this, &MainWindow::colorTargetChanged);
    connect(dock, &PropertiesDock::colorPickRequested, this, [this] {
        if (!m_busy)
            activeCanvas()->startColorPick();
    });
    connect(m_editorView, &EditorView::colorPicked, this, [this](const QColor& color) {
        // A pick on the image canvas means nothing while another canvas is
        // the active one.
        if (!m_busy && activeCanvas() == m_editorView)
            chooseStyleColor(color);
    });
    connect(dock, &PropertiesDock::sharedStyleToggled, this, [this](bool checked) {
        if (m_busy) {
            refreshProperties();
            return;
        }
        PropertiesDock::setSharesStyle(m_properties->defaultsTool(), checked);
    });

    // Concealment and the marker number.
    connect(dock, &PropertiesDock::concealmentChosen, this, [this](int tool) {
        if (m_busy)
            return;
        if (QAction* action = toolActionFor(findChildren<QAction*>(), tool))
            action->activate(QAction::Trigger);
    });
    connect(dock, &PropertiesDock::sequenceValueChosen, this, [this](int value) {
        if (!m_busy)
            activeCanvas()->setSequenceValue(value);
    });

    // Centring, by button and by menu command.
    const auto centre = [this](bool horizontal) {
        if (!m_busy)
            activeCanvas()->centerSelection(horizontal);
    };
    connect(dock, &PropertiesDock::centeringRequested, this, centre);
    connect(m_centerHorizontalAction, &QAction::triggered, this, [centre] { centre(true); });
    connect(m_centerVerticalAction, &QAction::triggered, this, [centre] { centre(false); });

    // Tools and their menus.
    for (QAction* action : std::as_const(m_toolActions)) {
        const int tool = action->property("editorTool").toInt();
        connect(action, &QAction::triggered, this, [this, tool] { toolTriggered(tool); });
    }
    for (QAction* action : std::as_const(m_arrowStyleActions)) {
        const int style = action->data().toInt();
        connect(action, &QAction::triggered, this, [this, style] { chooseArrowStyle({u"arrowHeadStyle"_s, style}); });
    }
    connect(m_doubleHeadedArrowAction, &QAction::triggered, this,
            [this](bool checked) { chooseArrowStyle({u"doubleHeaded"_s, checked}); });
    if (auto* concealment = findChild<QToolButton*>(u"concealmentToolButton"_s)) {
        for (QAction* action : m_concealmentMenu->actions()) {
            connect(action, &QAction::toggled, concealment, [concealment, action](bool on) {
                if (on)
                    concealment->setDefaultAction(action);
            });
        }
    }
    connect(m_backgroundAction, &QAction::triggered, this, &MainWindow::backgroundToolTriggered);

    // Object commands. Top and bottom move by the number of objects, so the
    // object always reaches the end of the list.
    // In video mode the video editor decides what goes: the selected
    // object, else a zoom, an overlay or the selected clips.
    connect(m_deleteSelectionAction, &QAction::triggered, this, [this] {
        if (m_busy)
            return;
        if (m_mode->videoMode() && m_videoEditor)
            m_videoEditor->deleteSelectedContent();
        else
            m_editorView->deleteSelection();
    });
    const auto objectCount = [this] { return int(activeCanvas()->document().state().annotations.size()); };
    connect(m_layerTopAction, &QAction::triggered, this, [this, objectCount] { moveSelectedObject(objectCount()); });
    connect(m_layerBottomAction, &QAction::triggered, this,
            [this, objectCount] { moveSelectedObject(-objectCount()); });
    connect(m_layerUpAction, &QAction::triggered, this, [this] { moveSelectedObject(1); });
    connect(m_layerDownAction, &QAction::triggered, this, [this] { moveSelectedObject(-1); });

    // Canvas and document.
    connect(m_editorView, &EditorView::selectionChanged, this, [this](const QString& id) {
        if (!id.isEmpty())
            setBackgroundEditing(false);
        refreshProperties();
    });
    connect(m_editorView, &EditorView::toolChanged, this,
            [this](EditorView::Tool tool) { canvasToolChanged(int(tool)); });
    connect(m_editorView, &EditorView::stepResized, this, &MainWindow::rememberStepResize);
    connect(m_document.get(), &Document::operationFailed, this, [this](const QString& message) {
        statusBar()->showMessage(message, 6000);
        refreshProperties();
    });
}

void MainWindow::toolTriggered(int tool)
{
    if (m_busy || !activeCanvas()->commitPendingText()) {
        refreshVideoToolActions();
        return;
    }
    setBackgroundEditing(false);
    const bool video = m_mode->videoMode() && m_videoEditor;
    if (video)
        m_videoEditor->showVideoToolSection(-1);
    // A selected concealment takes the new kind instead.
    if (changeSelectedConcealment(tool))
        return;
    m_mode->setCurrentTool(tool);
    if (video)
        m_videoEditor->setAnnotationTool(EditorView::Tool(tool));
    else
        m_editorView->setTool(EditorView::Tool(tool));
    QSettings().setValue(keys::tool.name, tool);
    refreshProperties();
}

void MainWindow::canvasToolChanged(int tool)
{
    setBackgroundEditing(false);
    m_mode->setCurrentTool(tool);
    for (QAction* action : findChildren<QAction*>()) {
        const QVariant value = action->property("editorTool");
        if (value.isValid())
            action->setChecked(value.toInt() == tool);
    }
    // While the stored preferences are restored at start, a tool change is
    // not written back.
    if (m_preferencesRestored) {
        QSettings().setValue(keys::tool.name, tool);
        refreshProperties();
    }
}

void MainWindow::backgroundToolTriggered()
{
    if (m_busy || !m_editorView->commitPendingText()) {
        refreshVideoToolActions();
        return;
    }
    m_editorView->setTool(EditorView::Tool::select);
    m_editorView->selectAnnotation(QString());
    setBackgroundEditing(true);
}

void MainWindow::colorTargetChanged(const QString& target)
{
    if (m_busy) {
        m_properties->showColorTarget();
        return;
    }
    activeCanvas()->cancelColorPick();
    PropertiesDock::setColorTarget(m_properties->contextTool(), target);
    m_properties->showColors();
}

void MainWindow::editLabelBackgroundColor()
{
    if (m_busy)
        return;
    // Starts from the label background the dock shows for the context.
    const QColor color = QColorDialog::getColor(m_properties->style().labelBackgroundColor, this,
                                                tr("Hintergrundfarbe der Maßzahl"), QColorDialog::ShowAlphaChannel);
    if (color.isValid())
        changeAnnotationStyle({u"dimensionLabelBackgroundColor"_s, color});
}

void MainWindow::moveSelectedObject(int offset)
{
    EditorView* canvas = activeCanvas();
    if (m_busy || canvas->backgroundPreviewBusy() || canvas->dragMode() == DragMode::BackgroundMove
        || canvas->selectedId().isEmpty())
        return;
    canvas->document().moveAnnotation(canvas->selectedId(), offset);
}

} // namespace glimmora
