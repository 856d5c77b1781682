// The studio arrangement of the editor window: a frameless header in the
// menu bar, the capture toolbar led by the split "Aufnehmen" button, the
// tools strip, the canvas page, the media sidebar, the archive bar and the
// footer. It re-homes what the constructor built, found by object name, and
// connects the new widgets to the window's operations.

#include "app/actionicon.h"
#include "app/editortheme.h"
#include "app/settingsform.h"
#include "app/settingskeys.h"
#include "app/windowchrome.h"
#include "archive/capturearchive.h"
#include "archive/capturearchivedialog.h"
#include "archive/capturearchivestrip.h"
#include "canvas/backgroundpanel.h"
#include "canvas/cropcontrols.h"
#include "canvas/editorview.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

// Takes the window's old central area, toolbars and docks apart and sets the same widgets into a
// new frame of tools column, canvas page, sidebar, archive bar and footer. buildStudioLayout is
// the entry and calls the other builders in a fixed order, because they share members: the stack
// must exist before the canvas page, and the archive bar creates the strip that goes below it.
// Existing widgets are moved by changing their parent, which hides them, so several are shown
// again afterwards. New buttons stay in step with their actions through QAction::changed, mostly
// with the button as context object, so that a connection ends with its button.
QString zoomLabelText(double factor)
{
    // std::lround rounds halves away from zero.
    return QString::number(std::lround(100.0 * factor)) + u" %"_s;
}

namespace {

// The default action gives the button its text, icon, tooltip and enabled state and keeps them
// current. Visibility does not come along, so a caller whose action can be hidden has to mirror
// that itself, as buildCanvasPage does for the save button.
QToolButton* actionButton(QAction* action, QWidget* parent, const QString& objectName, int iconSide)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setDefaultAction(action);
    button->setIconSize(QSize(iconSide, iconSide));
    return button;
}

// The label of a tool button follows its action's text for screen readers.
void followActionText(QToolButton* button)
{
    // A button without a default action has no text to follow and is left as it is.
    QAction* action = button->defaultAction();
    if (!action)
        return;
    // Set once by hand, since the signal connected below reports only later changes.
    button->setAccessibleName(action->text());
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setAccessibleName(action->text()); });
}

// Keeps every tool of the column reachable on a short window: when the
// tools do not fit at their usual size, they move closer together, before
// any would go behind the toolbar's overflow arrow.
class ToolDensity : public QObject
{
public:
    // The column is both the watched widget and the QObject parent, so the filter lives exactly as
    // long as the column and the creator need not keep a pointer.
    ToolDensity(QWidget* column, QToolBar* tools)
        : QObject(column)
        , m_column(column)
        , m_tools(tools)
    {
        column->installEventFilter(this);
    }

protected:
    // Recomputes the density when the column changes height or first appears. The event is only
    // observed: the base class result is passed on, so the column still handles its own resize.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_column && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    // Sets the dynamic property "density" on the toolbar and has the style look at it again. An
    // empty string means the usual size.
    void setDensity(const QString& density)
    {
        // An unset property reads as an empty string, so asking for the usual size on a fresh
        // toolbar ends here without the costly repolish.
        if (m_tools->property("density").toString() == density)
            return;
        m_tools->setProperty("density", density);
        // Style sheet rules that select on a dynamic property are not evaluated again when the
        // property changes; taking the style off and putting it on again forces that.
        m_tools->style()->unpolish(m_tools);
        m_tools->style()->polish(m_tools);
        // Each button is polished on its own, so a repolish of the toolbar alone would leave rules
        // for the buttons at their former values.
        for (QToolButton* button : m_tools->findChildren<QToolButton*>()) {
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
        // Tells the surrounding layout that the cached size hint is out of date.
        m_tools->updateGeometry();
    }

    // Chooses between the usual and the compact size. With a usual hint of 640 px, a column of 600
    // px gets "compact", while one of exactly 640 px keeps the usual size, because only a larger
    // hint counts as not fitting.
    void apply()
    {
        // Back to the usual size before measuring. Measured while compact, the smaller hint would
        // seem to fit, and the test would no longer say whether the usual size has room.
        setDensity(QString());
        if (m_tools->sizeHint().height() > m_column->height())
            setDensity(u"compact"_s);
    }

    QWidget* m_column;
    QToolBar* m_tools;
};

// The label starts empty, and the callers here keep no pointer to it, so the object name is the
// way to find it later. Plain text format shows markup characters in a text literally instead of
// interpreting them.
QLabel* mutedLabel(QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setProperty("role", u"muted"_s);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Moves the window over to the studio arrangement. It expects the bars and the dock to exist
// already under their object names, and it is meant for one run per window, as it takes the old
// arrangement apart.
void MainWindow::buildStudioLayout()
{
    auto* captureBar = findChild<QToolBar*>(u"captureToolbar"_s);
    auto* toolsBar = findChild<QToolBar*>(u"toolsToolbar"_s);
    auto* zoomBar = findChild<QToolBar*>(u"zoomToolbar"_s);
    auto* dock = findChild<QDockWidget*>(u"propertiesDock"_s);
    // Checked before anything is touched: if one part is missing, the window keeps its former
    // arrangement whole rather than half converted.
    if (!captureBar || !toolsBar || !zoomBar || !dock)
        return;
    // Taking the widget out hands its ownership to this method. setCentralWidget below would
    // otherwise dispose of it by itself; here it stays alive until the end, when the reused
    // widgets have new parents.
    QWidget* oldCentral = takeCentralWidget();
    if (toolBarBreak(toolsBar))
        removeToolBarBreak(toolsBar);
    if (toolBarBreak(captureBar))
        removeToolBarBreak(captureBar);
    // removeToolBar and removeDockWidget only hide the widgets and drop them from the window's
    // layout, they do not delete them. The tools bar and the dock therefore need an explicit
    // show() in their new places. The capture bar is not removed and stays in its toolbar area.
    removeToolBar(toolsBar);
    removeToolBar(zoomBar);
    removeDockWidget(dock);

    auto* root = new QWidget(this);
    root->setObjectName(u"studioRoot"_s);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    auto* body = new QWidget(root);
    body->setObjectName(u"studioBody"_s);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);

    // The tools as a narrow column on the left. A toolbar's own layout
    // resets its minimum size to what its buttons need, so a column of fixed
    // width holds it at 68 px.
    auto* toolsColumn = new QWidget(body);
    toolsColumn->setObjectName(u"toolsColumn"_s);
    toolsColumn->setFixedWidth(68);
    toolsColumn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* columnLayout = new QVBoxLayout(toolsColumn);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    toolsBar->setParent(toolsColumn);
    toolsBar->setOrientation(Qt::Vertical);
    toolsBar->setFixedWidth(68);
    toolsBar->setIconSize(QSize(21, 21));
    toolsBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Takes up the height left below the last tool, so that the buttons stay together at the top
    // of the column.
    auto* toolsSpacer = new QWidget(toolsBar);
    toolsSpacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    toolsBar->addWidget(toolsSpacer);
    columnLayout->addWidget(toolsBar);
    bodyLayout->addWidget(toolsColumn);
    // Undoes the hiding done by removeToolBar; adding the bar to a layout does not bring back a
    // widget that was hidden explicitly.
    toolsBar->show();
    new ToolDensity(toolsColumn, toolsBar);

    // Created before the canvas page, which takes the stack as its parent.
    m_centralStack = new QStackedWidget(body);
    m_centralStack->setObjectName(u"mediaWorkspace"_s);
    m_editorCanvasPage = buildCanvasPage();
    m_centralStack->addWidget(m_editorCanvasPage);
    // The only stretch in the row, so the canvas gets all width the fixed columns leave: in a body
    // 1200 px wide that is 1200 - 68 - 288 = 844 px while the sidebar is shown.
    bodyLayout->addWidget(m_centralStack, 1);

    m_properties->arrangeForStudio();
    bodyLayout->addWidget(buildMediaSidebar());
    rootLayout->addWidget(body, 1);

    // Has to run before the test of m_archiveStrip below, because it creates the strip when there
    // is an archive. The strip is placed under the bar as a row of its own.
    QWidget* archiveBar = buildArchiveBar(root);
    rootLayout->addWidget(archiveBar);
    if (m_archiveStrip)
        rootLayout->addWidget(m_archiveStrip);

    buildFooter();
    setCentralWidget(root);
    // Must come before the loop below: it clears the capture bar and fills it anew, and the loop
    // has to meet the new buttons.
    rebuildCaptureToolbar();
    for (QToolBar* bar : {toolsBar, captureBar}) {
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            // The primary capture button is left out because rebuildCaptureToolbar gives it a
            // fixed accessible name that covers both of its halves; following the action would
            // replace that name.
            if (button->defaultAction() && button->objectName() != "primaryCaptureButton"_L1)
                followActionText(button);
        }
    }
    m_captureTargetCombo->show();
    m_captureDelayCombo->show();

    buildHeader();
    updateEditorHeaderGeometry();
    updateWindowControls();
    new WindowChrome(this, menuBar());
    // Last, once the widgets taken over have been given new parents; a widget still below the old
    // central one at this point is destroyed with it. Deleting a null pointer does nothing, so a
    // window without a central widget is fine.
    delete oldCentral;
}

// Builds the page from top to bottom: title row, error label, crop controls, view or empty state,
// zoom row. The editor view and the error label are existing members that move in here; the caller
// adds the returned page to the stack.
QWidget* MainWindow::buildCanvasPage()
{
    auto* page = new QWidget(m_centralStack);
    page->setObjectName(u"editorCanvas"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 10, 24, 10);
    layout->setSpacing(8);

    auto* header = new QWidget(page);
    header->setObjectName(u"canvasHeader"_s);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(header);
    title->setObjectName(u"imageTitle"_s);
    title->setTextFormat(Qt::PlainText);
    // With an ignored width hint a long title cannot force the window wider; the label takes what
    // the stretch gives it and cuts off the rest.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(mutedLabel(header, u"imageArchiveStatus"_s));

    QAction* saveToArchive = m_session->saveToArchiveAction();
    auto* saveButton = actionButton(saveToArchive, header, u"saveImageToArchiveButton"_s, 19);
    saveButton->setAccessibleName(saveToArchive->text());
    saveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The default action does not carry its visibility over to the button, so it is applied here
    // once and again at each change.
    saveButton->setVisible(saveToArchive->isVisible());
    connect(saveToArchive, &QAction::changed, saveButton,
            [saveButton, saveToArchive] { saveButton->setVisible(saveToArchive->isVisible()); });
    headerLayout->addWidget(saveButton);
    headerLayout->addSpacing(12);

    QAction* pin = m_pinImageAction;
    auto* pinButton = actionButton(pin, header, u"pinImageButton"_s, 19);
    pinButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    pinButton->setFixedSize(36, 36);
    // Used for the first fill and for each later change, so that both set the same things. The
    // accessible name matters here because the button shows only its icon.
    const auto followPin = [pinButton, pin] {
        pinButton->setAccessibleName(pin->text());
        pinButton->setToolTip(pin->toolTip());
    };
    followPin();
    connect(pin, &QAction::changed, pinButton, followPin);
    headerLayout->addWidget(pinButton);

    auto* trash = actionButton(m_removeCurrentImageAction, header, u"trashButton"_s, 19);
    trash->setFixedSize(36, 36);
    // A fixed name that says the image goes without a further question, instead of the action's
    // shorter or changing text.
    trash->setAccessibleName(tr("Aktuelles Bild ohne Rückfrage löschen"));
    headerLayout->addWidget(trash);
    layout->addWidget(header);

    m_captureErrorLabel->setParent(page);
    layout->addWidget(m_captureErrorLabel);
    layout->addWidget(new CropControls(*m_editorView, page));

    m_editorView->setParent(page);
    m_editorView->setFrameShape(QFrame::NoFrame);
    m_editorView->setObjectName(u"editorView"_s);
    m_editorView->setBackgroundBrush(QBrush(editorThemeColors(currentEditorTheme()).canvas));
    // The view and the empty state below both have stretch 1, so whichever is shown alone fills
    // the middle of the page.
    layout->addWidget(m_editorView, 1);

    auto* empty = new QWidget(page);
    empty->setObjectName(u"editorEmptyState"_s);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    auto* emptyTitle = new QLabel(tr("Platz für deine nächste Idee"), empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setProperty("role", u"emptyTitle"_s);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText =
        new QLabel(tr("Nimm ein Fenster auf, ziehe einen Bereich auf\noder öffne ein Bild zum Bearbeiten."), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setProperty("role", u"muted"_s);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addSpacing(16);
    auto* openButton = new QPushButton(tr("Bild öffnen …"), empty);
    openButton->setObjectName(u"emptyOpenButton"_s);
    QAction* open = m_openAction;
    // A push button has no default action, unlike a tool button. The click is therefore forwarded
    // to the action, and the enabled state is copied now and after each change.
    openButton->setEnabled(open->isEnabled());
    connect(openButton, &QPushButton::clicked, open, &QAction::trigger);
    connect(open, &QAction::changed, openButton, [openButton, open] { openButton->setEnabled(open->isEnabled()); });
    emptyLayout->addWidget(openButton, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    layout->addWidget(empty, 1);

    auto* zoomRow = new QWidget(page);
    zoomRow->setObjectName(u"zoomBar"_s);
    auto* zoomLayout = new QHBoxLayout(zoomRow);
    zoomLayout->setContentsMargins(0, 4, 0, 0);
    zoomLayout->setSpacing(8);
    // Together with the stretch at the end of the row, this keeps the zoom controls centred.
    zoomLayout->addStretch();
    // Read only for the count. The buttons themselves are made from the window's action members,
    // in the order wanted here.
    const QList<QAction*> zoomActions = m_zoomToolbar->actions();
    const auto zoomButton = [zoomRow, zoomLayout](QAction* action) {
        auto* button = new QToolButton(zoomRow);
        button->setDefaultAction(action);
        button->setAccessibleName(action->text());
        button->setIconSize(QSize(20, 20));
        button->setFixedSize(36, 36);
        zoomLayout->addWidget(button);
    };
    // The controls are built only when the old zoom bar holds exactly four actions; with another
    // number the row stays in place but empty.
    if (zoomActions.size() == 4) {
        zoomButton(m_zoomOutAction);
        auto* value = new QLabel(u"100 %"_s, zoomRow);
        value->setObjectName(u"zoomValue"_s);
        // Keeps the neighbouring buttons from shifting when the text changes its length, for
        // example from "99 %" to "100 %".
        value->setMinimumWidth(58);
        value->setAlignment(Qt::AlignCenter);
        zoomLayout->addWidget(value);
        zoomButton(m_zoomInAction);
        zoomLayout->addSpacing(12);
        zoomButton(m_fitAction);
        zoomButton(m_actualSizeAction);
        // The label changes only through this signal; until the view first reports a zoom it shows
        // the 100 % set above.
        connect(m_editorView, &EditorView::displayedZoomChanged, value,
                [value](double factor) { value->setText(zoomLabelText(factor)); });
    }
    zoomLayout->addStretch();
    layout->addWidget(zoomRow);
    m_zoomToolbar->hide();
    // The old bar is kept as a hidden child of the window, so m_zoomToolbar stays valid and is
    // freed with the window.
    m_zoomToolbar->setParent(this);
    return page;
}

// Puts the properties dock and, if there is one, the background panel into one fixed column. The
// dock widget serves as an ordinary child here, outside the window's dock areas.
QWidget* MainWindow::buildMediaSidebar()
{
    QDockWidget* dock = m_properties->widget();
    // This parent is provisional: the caller adds the sidebar to the body's layout, which takes it
    // over.
    auto* sidebar = new QWidget(dock->parentWidget());
    sidebar->setObjectName(u"mediaSidebar"_s);
    sidebar->setFixedWidth(288);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    dock->setParent(sidebar);
    layout->addWidget(dock, 1);

    if (m_backgroundPanel) {
        // The panel leaves the dock it waited in.
        QWidget* ownDock = m_backgroundPanel->parentWidget();
        // Moved out only after its former parent was read above, and before that parent is deleted
        // below, as the panel would otherwise be destroyed with it.
        m_backgroundPanel->setParent(sidebar);
        layout->addWidget(m_backgroundPanel, 1);
        // Starts hidden. Panel and dock have the same stretch, so with both visible they would
        // divide the column between them.
        m_backgroundPanel->hide();
        // Only a real dock is removed; if the panel sat in some other kind of parent, that parent
        // is left alone.
        if (auto* waiting = qobject_cast<QDockWidget*>(ownDock)) {
            removeDockWidget(waiting);
            waiting->deleteLater();
        }
    }
    // Needed because removeDockWidget in buildStudioLayout hid the dock.
    dock->show();
    return sidebar;
}

// Lays out the archive controls on the left and the document's details on the right. Without an
// archive the archive button is disabled, and neither the strip nor the manage and delete buttons
// are created, so m_archiveStrip is not set here.
QWidget* MainWindow::buildArchiveBar(QWidget* root)
{
    auto* bar = new QWidget(root);
    bar->setObjectName(u"archiveBar"_s);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(18, 8, 18, 8);

    auto* archiveButton = new QToolButton(bar);
    archiveButton->setObjectName(u"archiveButton"_s);
    archiveButton->setText(tr("Archiv ▾"));
    archiveButton->setIcon(actionIcon(ActionIcon::Archive, QPalette::ButtonText));
    archiveButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    archiveButton->setToolTip(tr("Vorschau der letzten Aufnahmen ein- oder ausklappen"));
    archiveButton->setEnabled(m_archive);
    layout->addWidget(archiveButton);

    if (m_archive) {
        // A child of the root and not of the bar, since it takes the full width below the bar.
        auto* strip = new CaptureArchiveStrip(*m_archive, root);
        m_archiveStrip = strip;
        archiveButton->setCheckable(true);
        const bool expanded = booleanPreference(keys::archiveExpanded.name, keys::archiveExpanded.fallback);
        // Comes before the toggled signal is connected, so restoring the saved state does not
        // write the setting again or refresh the storage display.
        archiveButton->setChecked(expanded);
        archiveButton->setText(expanded ? tr("Archiv ▴") : tr("Archiv ▾"));
        strip->setVisible(expanded);
        connect(archiveButton, &QToolButton::toggled, this, [this, archiveButton, strip](bool checked) {
            // In archive mode the strip stays hidden even when the button is checked. The arrow
            // and the saved preference still follow the button: checked in archive mode gives "▴"
            // and a stored true, with no strip in view.
            strip->setVisible(checked && !m_mode->archiveMode());
            archiveButton->setText(checked ? tr("Archiv ▴") : tr("Archiv ▾"));
            QSettings().setValue(keys::archiveExpanded.name, checked);
            refreshArchiveStorage();
        });
        // Queued, so the image is loaded from the event loop after the strip has finished the
        // handler that sent the signal, not in the middle of it.
        connect(strip, &CaptureArchiveStrip::openRequested, this,
                [this](const QString& path) { loadImage(path, false); }, Qt::QueuedConnection);

        auto* manage = new QPushButton(tr("Alle Aufnahmen …"), bar);
        manage->setObjectName(u"manageArchiveButton"_s);
        manage->setToolTip(tr("Das vollständige Archiv öffnen und verwalten (Strg+L)"));
        if (m_captureArchiveAction)
            connect(manage, &QPushButton::clicked, m_captureArchiveAction, &QAction::trigger);
        layout->addWidget(manage);

        auto* remove = new QToolButton(bar);
        remove->setObjectName(u"deleteArchiveSelection"_s);
        remove->setIcon(actionIcon(ActionIcon::Delete, QPalette::ButtonText));
        const QString removeTip = tr("Ausgewählte Archivaufnahmen löschen (Entf)");
        remove->setToolTip(removeTip);
        remove->setAccessibleName(removeTip);
        // Nothing is selected at the start; the strip's selection signal below enables the button.
        remove->setEnabled(false);
        layout->addWidget(remove);
        // With three selected the tooltip reads "3 ausgewählte Archivaufnahmen löschen (Entf)"; at
        // zero the button is disabled and the general text returns.
        connect(strip, &CaptureArchiveStrip::selectionChanged, remove, [remove](int count) {
            remove->setEnabled(count > 0);
            remove->setToolTip(count > 0 ? QObject::tr("%1 ausgewählte Archivaufnahmen löschen (Entf)").arg(count)
                                         : QObject::tr("Ausgewählte Archivaufnahmen löschen (Entf)"));
        });
        // One button serves two lists. Which one is meant is decided at the click: the full
        // archive view if it exists and archive mode is on, otherwise the strip.
        connect(remove, &QToolButton::clicked, this, [this, strip] {
            if (auto* view = qobject_cast<CaptureArchiveDialog*>(m_archiveView); view && m_mode->archiveMode())
                view->removeSelected();
            else
                strip->removeSelected();
        });
        connect(strip, &CaptureArchiveStrip::selectionChanged, this, &MainWindow::refreshArchiveStorage);
        connect(m_archive, &CaptureArchive::entriesChanged, this, &MainWindow::refreshDocument);
        connect(m_archive, &CaptureArchive::idleChanged, this, &MainWindow::refreshDocument);
    }

    // Pushes everything added after it to the right edge.
    layout->addStretch();
    m_documentInfoLabel->setParent(bar);
    m_documentInfoLabel->setProperty("role", u"muted"_s);
    layout->addWidget(m_documentInfoLabel);
    // Shown explicitly because the change of parent above hid the label.
    m_documentInfoLabel->show();
    layout->addSpacing(12);
    layout->addWidget(mutedLabel(bar, u"saveStatus"_s));
    layout->addSpacing(16);
    auto* usage = new QLabel(bar);
    usage->setObjectName(u"archiveStorageUsage"_s);
    usage->setToolTip(
        tr("Gesamter Speicherplatz des Archivs einschließlich Videos, Bildern, Projekten und Vorschaubildern"));
    layout->addWidget(usage);
    return bar;
}

// Fills the status bar with the capture hint on the left and the automatic copy switch on the
// right. The hint gives way while a temporary message is displayed.
void MainWindow::buildFooter()
{
    QLabel* hint = m_captureHintLabel;
    hint->setWordWrap(false);
    hint->setMargin(0);
    // As with the image title, a long hint must not set a minimum width for the whole window.
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hint->setProperty("role", u"muted"_s);
    EditorStatusBar* bar = m_statusBar;
    bar->setObjectName(u"editorFooter"_s);
    bar->setSizeGripEnabled(false);
    bar->addWidget(hint, 1);
    // Covers a message that is already showing; the connection below reports only later ones.
    hint->setVisible(bar->currentMessage().isEmpty());
    connect(bar, &QStatusBar::messageChanged, hint, [hint](const QString& message) { hint->setVisible(message.isEmpty()); });
    QWidget* automaticCopy = m_properties->takeAutomaticCopySwitch();
    automaticCopy->setParent(bar);
    // Added as a permanent widget, which QStatusBar does not cover with temporary messages as it
    // does with ordinary ones.
    bar->addPermanentWidget(automaticCopy);
    automaticCopy->show();
    bar->messageBound = automaticCopy;
}

// Empties the bar and fills it again from left to right: capture button with its options, file
// actions, media actions, undo and redo, then the cluster at the right edge. The combos and the
// switch it moves into the options pop-up are existing widgets, so their values and connections
// are kept.
void MainWindow::rebuildCaptureToolbar()
{
    QToolBar* bar = m_captureToolbar;
    // Cleared first: taking a widget's action off the bar hides the widget
    // and detaches it from whatever holds it then, and the target and delay
    // combos move into the pop-up below, where they are shown again.
    bar->clear();

    auto* options = new QMenu(bar);
    options->setObjectName(u"captureOptionsMenu"_s);
    // A widget action lets the menu hold a whole form in place of a plain entry.
    auto* optionsAction = new QWidgetAction(options);
    auto* optionsWidget = new QWidget(options);
    optionsWidget->setObjectName(u"captureOptions"_s);
    QWidget* hideDuringCapture = m_properties->takeHideDuringCaptureSwitch();
    // The casts give the braced list one common element type, which the loop needs because the
    // list is made of pointers.
    for (QWidget* combo : {static_cast<QWidget*>(m_captureTargetCombo), static_cast<QWidget*>(m_captureDelayCombo)}) {
        combo->setParent(optionsWidget);
        combo->show();
    }
    auto* form = new QFormLayout(optionsWidget);
    form->setContentsMargins(16, 12, 16, 12);
    form->addRow(tr("Aufnahme"), m_captureTargetCombo);
    form->addRow(tr("Verzögerung"), m_captureDelayCombo);
    form->addRow(hideDuringCapture);
    hideDuringCapture->show();
    alignSettingsForm(form);
    optionsAction->setDefaultWidget(optionsWidget);
    options->addAction(optionsAction);

    QAction* capture = m_capture->newCaptureAction();
    // The text and icon are set on the action itself, so they change wherever else this action is
    // shown.
    capture->setText(tr("Aufnehmen"));
    capture->setIcon(actionIcon(ActionIcon::Capture, QPalette::HighlightedText));
    // The container exists for its margins, which set the button off from the edge of the bar.
    auto* container = new QWidget(bar);
    container->setObjectName(u"captureButtonContainer"_s);
    auto* containerLayout = new QHBoxLayout(container);
    containerLayout->setContentsMargins(10, 4, 0, 4);
    containerLayout->setSpacing(0);
    auto* primary = new QToolButton(container);
    primary->setObjectName(u"primaryCaptureButton"_s);
    primary->setDefaultAction(capture);
    primary->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Splits the button: the main part triggers the capture action, the arrow opens the options
    // menu.
    primary->setPopupMode(QToolButton::MenuButtonPopup);
    primary->setMenu(options);
    containerLayout->addWidget(primary, 0, Qt::AlignVCenter);
    bar->addWidget(container);
    // After the default action, which would name the button after itself.
    primary->setAccessibleName(tr("Aufnahme starten oder Aufnahmeoptionen öffnen"));

    bar->addAction(m_capture->cancelCaptureAction());
    bar->addSeparator();
    bar->addAction(m_openAction);
    // Added only if an action of that name exists; otherwise the group consists of the open action
    // alone.
    if (auto* archiveAction = findChild<QAction*>(u"captureArchiveAction"_s))
        bar->addAction(archiveAction);
    bar->addSeparator();
    bar->addActions({m_exportMediaAction, m_copyImageAction, m_pasteImageAction});
    bar->addSeparator();
    bar->addActions({m_undoAction, m_redoAction});
    // Takes the free width, so that the cluster added next stands at the right end.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    // The bar gets a function instead of a finished widget: makeActionCluster builds a new,
    // complete cluster for the parent it is handed.
    auto* cluster = new ToolbarButtonCluster([this](QWidget* parent) { return makeActionCluster(parent); }, bar);
    cluster->setObjectName(u"captureActionClusterAction"_s);
    bar->addAction(cluster);
    bar->setIconSize(QSize(20, 20));

    const QList<QAction*> clustered{m_editCaptureTagsAction, m_quickTools->recognizeTextAction(), m_shareAction};
    // The cluster is visible as long as one of its actions is. With only sharing visible it stays;
    // with all three hidden it goes as a whole and leaves no gap in the bar.
    const auto clusterVisibility = [cluster, clustered] {
        bool any = false;
        for (QAction* action : clustered)
            any = any || action->isVisible();
        cluster->setVisible(any);
    };
    clusterVisibility();
    // Listens to the three member actions and not to the cluster, so changing the cluster's
    // visibility does not call this again.
    for (QAction* action : clustered)
        connect(action, &QAction::changed, cluster, clusterVisibility);
}

// Builds one set of the tags, text recognition and share buttons. Each call makes new buttons,
// while the actions and the share menu are the window's and are shared between the sets.
QWidget* MainWindow::makeActionCluster(QWidget* parent)
{
    auto* cluster = new QWidget(parent);
    cluster->setObjectName(u"captureActionCluster"_s);
    cluster->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(cluster);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Ties the widget to the layout's size hint, so the cluster shrinks and grows as its buttons
    // are hidden and shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const auto outlined = [cluster, layout](const QString& name) {
        auto* button = new QToolButton(cluster);
        button->setObjectName(name);
        button->setProperty("role", u"outlinedAction"_s);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(19, 19));
        layout->addWidget(button);
        return button;
    };
    // For buttons whose short caption differs from the action's text. A default action writes its
    // own text into the button at each change, so the caption has to be put back each time; the
    // full text goes to the accessible name.
    const auto fixedLabel = [](QToolButton* button, QAction* action, const QString& label) {
        button->setDefaultAction(action);
        const auto follow = [button, action, label] {
            button->setText(label);
            button->setAccessibleName(action->text());
            button->setVisible(action->isVisible());
        };
        follow();
        QObject::connect(action, &QAction::changed, button, follow);
    };
    fixedLabel(outlined(u"tagsButton"_s), m_editCaptureTagsAction, tr("Tags"));
    fixedLabel(outlined(u"ocrButton"_s), m_quickTools->recognizeTextAction(), tr("Text erkennen"));

    // Has no default action: a press opens the menu at once. Text, tooltip, icon, enabled state
    // and visibility are therefore all copied by hand in followShare.
    QToolButton* share = outlined(u"shareButton"_s);
    QAction* shareAction = m_shareAction;
    share->setMenu(m_shareMenu);
    share->setPopupMode(QToolButton::InstantPopup);
    const auto followShare = [share, shareAction] {
        share->setText(shareAction->text());
        share->setAccessibleName(shareAction->text());
        share->setToolTip(shareAction->toolTip());
        share->setIcon(shareAction->icon());
        share->setEnabled(shareAction->isEnabled());
        share->setVisible(shareAction->isVisible());
    };
    followShare();
    connect(shareAction, &QAction::changed, share, followShare);
    return cluster;
}

// Uses the menu bar as the title row: the brand goes into its left corner and the window buttons
// into its right one, with the menus between them.
void MainWindow::buildHeader()
{
    QMenuBar* bar = menuBar();
    auto* brandGroup = new QWidget(bar);
    brandGroup->setObjectName(u"editorBrandGroup"_s);
    // A dynamic property belongs to one widget and is not passed on to its children, so the group,
    // the icon and the name are each marked.
    brandGroup->setProperty("windowDragArea", true);
    auto* brandLayout = new QHBoxLayout(brandGroup);
    brandLayout->setContentsMargins(18, 4, 16, 4);
    brandLayout->setSpacing(9);
    auto* icon = new QLabel(brandGroup);
    icon->setObjectName(u"editorBrandIcon"_s);
    icon->setProperty("windowDragArea", true);
    icon->setFixedSize(24, 24);
    icon->setAlignment(Qt::AlignCenter);
    // Asks for the pixmap at the screen's pixel ratio to keep it sharp: at a ratio of 2, up to 48
    // by 48 pixels are drawn in the 24 by 24 label.
    icon->setPixmap(QIcon(u":/branding/glimmora-3d.png"_s).pixmap(QSize(24, 24), devicePixelRatioF()));
    brandLayout->addWidget(icon, 0, Qt::AlignVCenter);
    auto* brand = new QLabel(tr("Glimmora"), brandGroup);
    brand->setObjectName(u"editorBrand"_s);
    brand->setProperty("windowDragArea", true);
    brandLayout->addWidget(brand, 0, Qt::AlignVCenter);
    bar->setCornerWidget(brandGroup, Qt::TopLeftCorner);

    auto* controls = new QWidget(bar);
    controls->setObjectName(u"headerControls"_s);
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(4, 1, 6, 1);
    controlsLayout->setSpacing(8);
    auto* windowControls = new QWidget(controls);
    windowControls->setObjectName(u"windowControls"_s);
    auto* windowLayout = new QHBoxLayout(windowControls);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->setSpacing(6);
    controlsLayout->addWidget(windowControls, 0, Qt::AlignVCenter);
    // The text serves as tooltip and as accessible name, because these buttons show only an icon.
    const auto windowButton = [windowControls, windowLayout](const QString& name, const QString& text,
                                                             ActionIcon iconNumber) {
        auto* button = new QToolButton(windowControls);
        button->setObjectName(name);
        button->setToolTip(text);
        button->setAccessibleName(text);
        button->setIcon(actionIcon(iconNumber, QPalette::ButtonText));
        button->setIconSize(QSize(18, 18));
        button->setFixedSize(30, 30);
        windowLayout->addWidget(button);
        return button;
    };
    QToolButton* minimise =
        windowButton(u"windowMinimizeButton"_s, tr("Editor in die Taskleiste minimieren"), ActionIcon::WindowMinimize);
    QToolButton* maximise = windowButton(u"windowMaximizeButton"_s, tr("Maximieren"), ActionIcon::WindowMaximize);
    QToolButton* closeButton = windowButton(u"windowCloseButton"_s, tr("Editor schließen und Glimmora beenden"),
                                            ActionIcon::Cancel);
    bar->setCornerWidget(controls, Qt::TopRightCorner);

    connect(minimise, &QToolButton::clicked, this, &QWidget::showMinimized);
    // Full screen counts as enlarged too, so one click leads back to the normal size from either
    // state, and only a normal window is maximised.
    connect(maximise, &QToolButton::clicked, this, [this] {
        if (isMaximized() || isFullScreen())
            showNormal();
        else
            showMaximized();
    });
    // Goes through QWidget::close, so the window's close event runs and can still refuse.
    connect(closeButton, &QToolButton::clicked, this, &QWidget::close);
}

} // namespace glimmora
