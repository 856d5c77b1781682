// The editor window's structure: what it is given, what it owns and what its
// constructor builds, in order. The connections are in mainwindow_wiring.cpp,
// the properties dock in mainwindow_dock.cpp.

#include "studio/mainwindow.h"

#include "app/actionicon.h"
#include "app/autostart.h"
#include "app/desktopintegration.h"
#include "app/editortheme.h"
#include "app/emailcomposer.h"
#include "app/settingskeys.h"
#include "archive/capturearchive.h"
#include "capture/captureservice.h"
#include "canvas/backgroundpanel.h"
#include "canvas/editorview.h"
#include "studio/mainwindow_p.h"
#include "studio/stylecontrols.h"
#include "ocr/ocrservice.h"
#include "share/credentialstore.h"
#include "video/editor/videoeditor.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <array>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

struct ToolEntry {
    const char* text;
    EditorView::Tool tool;
    bool onToolbar;
    ActionIcon icon;
    const char* objectName;
    const char* help;
};

const char* const straightLineHelp = QT_TRANSLATE_NOOP("glimmora::MainWindow",
                                                       "Beim Ziehen Umschalt gedrückt halten: waagerecht oder senkrecht.");
const char* const concealmentHelp = QT_TRANSLATE_NOOP(
    "glimmora::MainWindow", "Unschärfe und Verdeckung: Verpixeln, Blur, Blur (smooth) oder Schwärzen wählen.");

// The tool actions in toolbar order.
const std::array<ToolEntry, 15> toolTable{{
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Auswählen"), EditorView::Tool::select, true, ActionIcon::Select, "", nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Pfeil"), EditorView::Tool::arrow, true, ActionIcon::Arrow, "arrowTool",
     straightLineHelp},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Linie"), EditorView::Tool::line, true, ActionIcon::Line, "",
     straightLineHelp},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Bemaßung"), EditorView::Tool::dimension, true, ActionIcon::Dimension,
     "dimensionTool", nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Rechteck"), EditorView::Tool::rectangle, true, ActionIcon::Rectangle, "",
     nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Ellipse"), EditorView::Tool::ellipse, true, ActionIcon::Ellipse, "",
     nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Text"), EditorView::Tool::text, true, ActionIcon::Text, "", nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Marker"), EditorView::Tool::highlight, true, ActionIcon::Highlight, "",
     nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Spotlight"), EditorView::Tool::spotlight, true, ActionIcon::Spotlight,
     "spotlightTool", nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Schwärzen"), EditorView::Tool::redaction, false, ActionIcon::Redaction,
     "", concealmentHelp},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Verpixeln"), EditorView::Tool::pixelate, true, ActionIcon::Pixelate, "",
     concealmentHelp},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Blur"), EditorView::Tool::blur, false, ActionIcon::Pixelate, "",
     concealmentHelp},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Blur (smooth)"), EditorView::Tool::blurSmooth, false,
     ActionIcon::Pixelate, "", concealmentHelp},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Zuschneiden"), EditorView::Tool::crop, true, ActionIcon::Crop, "",
     nullptr},
    {QT_TRANSLATE_NOOP("glimmora::MainWindow", "Nummerierter Marker"), EditorView::Tool::step, true, ActionIcon::Step,
     "stepTool", QT_TRANSLATE_NOOP("glimmora::MainWindow", "Pro Klick ein Kreis mit fortlaufender Nummer: 1, 2, 3 …")},
}};

QAction* makeAction(QObject* parent, const QString& text, const char* objectName = nullptr)
{
    auto* action = new QAction(text, parent);
    if (objectName)
        action->setObjectName(QLatin1String(objectName));
    return action;
}

void setHelp(QAction* action, const QString& help)
{
    action->setProperty("toolHelp", help);
}

// A toolbar button keeps its own tool tip, which a change of its action
// would otherwise replace with the action's.
void setButtonToolTip(QToolButton* button, const QString& tip)
{
    button->setProperty("buttonToolTip", tip);
    button->setToolTip(tip);
}

} // namespace

MainWindowPrivate::MainWindowPrivate(MainWindow* window, CaptureService& captureService, CaptureArchive* archive,
                                     DesktopIntegration* desktopIntegration,
                                     std::shared_ptr<AutostartProvider> autostart, const QString& dataDirectory)
    : captureService(captureService)
    , archive(archive)
    , desktopIntegration(desktopIntegration)
    , autostart(std::move(autostart))
    , dataDirectory(dataDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                            : dataDirectory)
    , document(window)
{
}

MainWindow::MainWindow(CaptureService& captureService, QWidget* parent, CaptureArchive* archive, OcrService* ocr,
                       DesktopIntegration* desktopIntegration, std::shared_ptr<AutostartProvider> autostart,
                       const QString& dataDirectory)
    : QMainWindow(nullptr)
{
    // The editor is always a window of its own.
    Q_UNUSED(parent)
    d = std::make_unique<MainWindowPrivate>(this, captureService, archive, desktopIntegration, std::move(autostart),
                                            dataDirectory);
    wireQuit();
    const QPointer<DesktopIntegration> desktop = d->desktopIntegration;
    d->darkModeHook = [desktop](bool dark) {
        if (desktop)
            desktop->setDarkMode(dark);
    };

    d->ocrService = ocr ? ocr : new OcrService(this);
    d->editorView = new EditorView(d->document, this);
    d->captureHintLabel = new QLabel(this);
    d->documentInfoLabel = new QLabel(this);
    // Capture backends' reasons and file names: never markup.
    for (QLabel* label : {d->captureHintLabel, d->documentInfoLabel})
        label->setTextFormat(Qt::PlainText);
    d->recoveryTimer = new QTimer(this);

    setObjectName(u"GlimmoraEditor"_s);
    d->captureService.recordingAllowed = [this] { return recordingPermission(); };
    d->autoArchiveImages = booleanPreference(keys::autoArchiveImages.name, keys::autoArchiveImages.fallback);

    qApp->installEventFilter(this);
    setWindowFlag(Qt::FramelessWindowHint, true);
    menuBar()->setNativeMenuBar(false);
    menuBar()->setObjectName(u"editorMenuBar"_s);

    const bool dark = QSettings().value(keys::theme.name).toString() == "dark"_L1;
    applyEditorTheme(dark ? EditorTheme::Dark : EditorTheme::Light, d->darkModeHook);

    d->statusBar = new EditorStatusBar(this);
    d->statusBar->setContentsMargins(18, 4, 18, 4);
    setStatusBar(d->statusBar);

    setWindowTitle(tr("Glimmora[*]"));
    // The editor's own size, no larger than the free area of the screen it
    // opens on, so the status bar is never below the screen's edge.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QSize first(1280, 850);
    if (screen && !screen->availableGeometry().isEmpty())
        first = first.boundedTo(screen->availableGeometry().size());
    resize(first);
    d->firstSize = size();

    buildMenus();
    buildCaptureToolbar();
    buildFileCommands();
    buildEditCommands();
    buildViewCommands();
    fillCaptureToolbar();
    buildZoomAndToolsToolbars();
    decorateCommands();
    buildCentralArea();
    buildPropertiesDock();
    connectCommands();
    connectShareCommands();
    connectProperties();
    connectServices();
    connectDocumentLifecycle();
    connectCapture();
    collectActionLists();
    if (d->archive)
        connectArchive();
    connectArchiveHandOff();
    restoreInitialSelections();

    buildStudioLayout();
    // The video editor takes the studio's second page when it is first
    // needed; the archive view follows it.
    connect(d->openVideoAction, &QAction::triggered, this, &MainWindow::openVideoFileDialog);
    if (d->archive) {
        // The reports on frames the video editor filed as image entries.
        connect(d->archive, &CaptureArchive::saved, this, [this](const QString& id, int) {
            if (d->archiveHandOff.frameReported(id))
                statusBar()->showMessage(tr("Frame als neue Bildaufnahme im Archiv gespeichert."), 8000);
        });
        connect(d->archive, &CaptureArchive::failed, this, [this](const QString& id, int, const QString& error) {
            if (d->archiveHandOff.frameReported(id))
                statusBar()->showMessage(tr("Frame konnte nicht im Archiv gespeichert werden: %1. Bitte die "
                                            "Frame-Aufnahme erneut versuchen.")
                                             .arg(error),
                                         6000);
        });
    }
    refreshArchiveStorage();
    restoreUserPreferences();
    refreshRecentFiles();
    refreshDocument();
    refreshProperties();
    updateCapabilities(d->captureService.capabilities());
    d->statusBar->showMessage(tr("Bild öffnen oder eine neue Aufnahme starten."));
}

MainWindow::~MainWindow()
{
    d->captureService.recordingAllowed = {};
    if (QCoreApplication::instance())
        qApp->removeEventFilter(this);

    for (const QPointer<QWidget>& pinned : std::as_const(d->pinnedWindows))
        delete pinned.data();
    if (d->shareDialog) {
        d->shareDialog->disconnect(this);
        delete d->shareDialog.data();
    }

    d->ocrService->disconnect(this);
    d->ocrService->cancel(d->quickTools.recognitionId());
    if (d->archive)
        d->archive->disconnect(this);

    for (QTimer* timer : {d->automaticClipboardTimer, d->layoutSaveTimer, d->recoveryTimer}) {
        if (timer)
            timer->stop();
    }
    // Nothing of the capture falls due any more; a request still out is
    // cancelled below, once the service can no longer answer the window.
    const QString unanswered = d->capture.abandoned();

    d->document.undoStack()->disconnect(this);
    d->document.disconnect(this);
    d->captureService.disconnect(this);
    // The video editor goes with the window's children, after the window's
    // state: nothing it reports on the way may reach the window.
    if (d->videoEditor) {
        d->videoEditor->disconnect(this);
        d->videoEditor->timeline.undoStack->disconnect(this);
    }

    if (!unanswered.isEmpty())
        d->captureService.cancel(unanswered);

    // The canvas and the background panel work on the document, which goes
    // with the members; neither may outlive it.
    delete d->backgroundPanel;
    d->backgroundPanel = nullptr;
    delete d->editorView;
    d->editorView = nullptr;
}

const DocumentSession& MainWindow::documentSession() const
{
    return d->session;
}

const VideoSession& MainWindow::videoSession() const
{
    return d->videoSession;
}

const QuickTools& MainWindow::quickTools() const
{
    return d->quickTools;
}

const ArchiveHandOff& MainWindow::archiveHandOff() const
{
    return d->archiveHandOff;
}

const PropertiesDock& MainWindow::properties() const
{
    return d->properties;
}

const WindowMode& MainWindow::mode() const
{
    return d->mode;
}

const CaptureController& MainWindow::capture() const
{
    return d->capture;
}

Document& MainWindow::document()
{
    return d->document;
}

MainWindowPrivate& mainWindowPrivate(MainWindow& window)
{
    return *window.d;
}

void MainWindow::setCredentialStore(CredentialStore* store)
{
    d->credentialStore = store;
}

void MainWindow::setEmailComposer(EmailComposer* composer)
{
    d->emailComposer = composer;
}

void MainWindow::setInstallerLauncher(std::function<bool(const QString&, const QString&)> launcher)
{
    d->installerLauncher = std::move(launcher);
}

QMenu* MainWindow::addEditorMenu(const QString& title)
{
    auto* menu = new QMenu(title, menuBar());
    auto* help = menuBar()->findChild<QMenu*>(u"helpMenu"_s, Qt::FindChildrenRecursively);
    if (help)
        menuBar()->insertMenu(help->menuAction(), menu);
    else
        menuBar()->addMenu(menu);
    return menu;
}

void MainWindow::buildMenus()
{
    d->fileMenu = menuBar()->addMenu(tr("Datei"));
    d->fileMenu->setObjectName(u"fileMenu"_s);
    d->editMenu = menuBar()->addMenu(tr("Bearbeiten"));
    d->editMenu->setObjectName(u"editMenu"_s);
    d->viewMenu = menuBar()->addMenu(tr("Ansicht"));
    d->helpMenu = menuBar()->addMenu(tr("Hilfe"));
    d->helpMenu->setObjectName(u"helpMenu"_s);
    buildHelpMenu();
}

void MainWindow::buildHelpMenu()
{
    d->supportFaqAction = addWebsiteAction(tr("Support FAQ"), u"supportFaqAction"_s, u"support"_s);
    d->accountAction = addWebsiteAction(tr("Dein Account"), u"accountAction"_s, u"dashboard"_s);
    d->checkForUpdatesAction = makeAction(this, tr("Auf Updates prüfen"), "checkForUpdatesAction");
    d->helpMenu->addAction(d->checkForUpdatesAction);
    d->helpMenu->addSeparator();
    d->aboutAction = makeAction(this, tr("Über Glimmora"), "aboutGlimmoraAction");
    d->aboutAction->setMenuRole(QAction::AboutRole);
    d->helpMenu->addAction(d->aboutAction);
}

void MainWindow::buildCaptureToolbar()
{
    d->captureToolbar = new QToolBar(tr("Aufnahme und Datei"), this);
    d->captureToolbar->setObjectName(u"captureToolbar"_s);
    d->captureToolbar->setMovable(false);
    d->captureToolbar->layout()->setSpacing(5);
    addToolBar(Qt::TopToolBarArea, d->captureToolbar);

    d->newCaptureAction = makeAction(this, tr("Neue Aufnahme"), "newCaptureAction");
    d->cancelCaptureAction = makeAction(this, tr("Abbrechen"), "cancelCaptureAction");
    d->cancelCaptureAction->setEnabled(false);

    d->captureTargetCombo = new QComboBox(this);
    d->captureTargetCombo->setObjectName(u"captureTarget"_s);
    d->captureTargetCombo->addItem(tr("Fenster / Bereich"), int(CaptureTarget::WindowOrRegion));
    d->captureTargetCombo->addItem(tr("Systemauswahl"), int(CaptureTarget::SystemSelection));
    d->captureTargetCombo->setToolTip(tr("Klicken: Fenster wählen · Ziehen: Bereich wählen. Danach Rahmen anpassen "
                                         "und Aufnahme bestätigen. Esc bricht ab."));

    d->captureDelayCombo = new QComboBox(this);
    d->captureDelayCombo->setObjectName(u"captureDelay"_s);
    for (const int seconds : keys::captureDelaySeconds)
        d->captureDelayCombo->addItem(seconds == 0 ? tr("Sofort") : tr("%1 s Verzögerung").arg(seconds), seconds);
}

void MainWindow::buildFileCommands()
{
    QMenu* menu = d->fileMenu;
    d->openAction = makeAction(this, tr("Öffnen …"), "openAction");
    d->openAction->setShortcut(QKeySequence::Open);
    menu->addAction(d->openAction);

    d->openVideoAction = makeAction(this, tr("Video öffnen …"), "openVideoAction");
    menu->addAction(d->openVideoAction);

    if (d->archive) {
        d->captureArchiveAction = makeAction(this, tr("Aufnahmearchiv …"), "captureArchiveAction");
        d->captureArchiveAction->setShortcut(QKeySequence(u"Ctrl+L"_s));
        menu->addAction(d->captureArchiveAction);
    }
    d->saveImageToArchiveAction = makeAction(this, tr("Im Archiv speichern"), "saveImageToArchiveAction");
    setHelp(d->saveImageToArchiveAction, tr("Aktuelles Bild mit Bearbeitungen im Archiv speichern."));
    menu->addAction(d->saveImageToArchiveAction);
    menu->addSeparator();

    d->openProjectAction = makeAction(this, tr("Projekt öffnen …"), "openProjectAction");
    setHelp(d->openProjectAction, tr("Ein gespeichertes bearbeitbares Glimmora-Projekt öffnen."));
    menu->addAction(d->openProjectAction);
    d->saveProjectAction = makeAction(this, tr("Projekt speichern"), "saveProjectAction");
    menu->addAction(d->saveProjectAction);
    d->saveProjectAsAction = makeAction(this, tr("Projekt speichern unter …"), "saveProjectAsAction");
    d->saveProjectAsAction->setShortcut(QKeySequence::SaveAs);
    menu->addAction(d->saveProjectAsAction);
    menu->addSeparator();

    d->exportMediaAction = makeAction(this, tr("Bild speichern …"), "exportMediaAction");
    d->exportMediaAction->setShortcuts({QKeySequence(QKeySequence::Save), QKeySequence(u"Ctrl+Shift+E"_s)});
    menu->addAction(d->exportMediaAction);

    d->shareMenu = new QMenu(tr("Teilen"), this);
    d->shareMenu->setObjectName(u"shareMenu"_s);
    d->shareAction = d->shareMenu->menuAction();
    d->shareAction->setObjectName(u"shareAction"_s);
    setHelp(d->shareAction, tr("Die fertige Aufnahme als Cloud-Link, E-Mail-Anhang oder Gmail-Entwurf teilen."));
    d->cloudShareAction = makeAction(this, tr("Cloud-Link erstellen …"), "cloudShareAction");
    d->emailShareAction = makeAction(this, tr("Als E-Mail-Anhang …"), "emailShareAction");
    d->gmailShareAction = makeAction(this, tr("Mit Gmail teilen …"), "gmailShareAction");
    d->cloudShareSettingsAction = makeAction(this, tr("Cloud-Freigabe verwalten …"), "cloudShareSettingsAction");
    d->shareMenu->addActions({d->cloudShareAction, d->emailShareAction, d->gmailShareAction,
                              d->cloudShareSettingsAction});
    menu->addMenu(d->shareMenu);

    d->editCaptureTagsAction = makeAction(this, tr("Tags bearbeiten …"), "editCaptureTagsAction");
    d->editCaptureTagsAction->setShortcut(QKeySequence(u"Ctrl+Shift+T"_s));
    menu->addAction(d->editCaptureTagsAction);

    d->recentFilesMenu = new QMenu(tr("Zuletzt geöffnet"), this);
    d->recentFilesAction = d->recentFilesMenu->menuAction();
    menu->addMenu(d->recentFilesMenu);

    d->testCardAction = makeAction(this, tr("Testbild"), "testCardAction");
    menu->addAction(d->testCardAction);
    menu->addSeparator();

    d->quitApplicationAction = makeAction(this, tr("Beenden"), "quitApplicationAction");
    d->quitApplicationAction->setShortcut(QKeySequence::Quit);
    menu->addAction(d->quitApplicationAction);

    // Made after "Beenden"; collectActionLists moves "Beenden" to the end.
    d->removeCurrentImageAction = makeAction(this, tr("Aktuelles Bild verwerfen"), "removeCurrentImageAction");
    menu->addAction(d->removeCurrentImageAction);
}

void MainWindow::buildEditCommands()
{
    QMenu* menu = d->editMenu;
    d->undoAction = makeAction(this, tr("Rückgängig"), "undoAction");
    d->undoAction->setShortcut(QKeySequence::Undo);
    d->redoAction = makeAction(this, tr("Wiederholen"), "redoAction");
    d->redoAction->setShortcut(QKeySequence::Redo);
    d->pasteImageAction = makeAction(this, tr("Bild aus Zwischenablage öffnen"), "pasteImageAction");
    d->pasteImageAction->setShortcut(QKeySequence::Paste);
    d->copyImageAction = makeAction(this, tr("Bild kopieren"), "copyImageAction");
    d->copyImageAction->setShortcut(QKeySequence::Copy);
    menu->addActions({d->undoAction, d->redoAction, d->pasteImageAction, d->copyImageAction});

    d->insertImageMenu = new QMenu(tr("Bild einfügen"), this);
    d->insertImageMenu->setObjectName(u"insertImageMenu"_s);
    d->insertImageAction = d->insertImageMenu->menuAction();
    d->insertImageAction->setObjectName(u"insertImageAction"_s);
    d->insertClipboardImageAction = makeAction(this, tr("Aus Zwischenablage einfügen"), "insertClipboardImageAction");
    d->insertClipboardImageAction->setShortcut(QKeySequence(u"Ctrl+Shift+V"_s));
    setHelp(d->insertClipboardImageAction,
            tr("Das Zwischenablagebild als verschiebbares Bildobjekt in die aktuelle Bearbeitung einfügen."));
    d->insertImageFileAction = makeAction(this, tr("Aus Datei einfügen …"), "insertImageFileAction");
    setHelp(d->insertImageFileAction,
            tr("Eine Bilddatei als verschiebbares Bildobjekt in die aktuelle Bearbeitung einfügen."));
    d->insertImageMenu->addActions({d->insertClipboardImageAction, d->insertImageFileAction});
    menu->addMenu(d->insertImageMenu);

    d->recognizeTextAction = makeAction(this, tr("Text erkennen (OCR)"), "recognizeTextAction");
    d->deleteSelectionAction = makeAction(this, tr("Objekt löschen"), "deleteSelectionAction");
    d->layerTopAction = makeAction(this, tr("In die oberste Ebene"), "objectLayerTop");
    d->layerBottomAction = makeAction(this, tr("In die unterste Ebene"), "objectLayerBottom");
    d->layerUpAction = makeAction(this, tr("Eine Ebene nach vorne"), "objectLayerUp");
    d->layerDownAction = makeAction(this, tr("Eine Ebene nach hinten"), "objectLayerDown");
    menu->addActions({d->recognizeTextAction, d->deleteSelectionAction, d->layerTopAction, d->layerBottomAction,
                      d->layerUpAction, d->layerDownAction});

    d->centerHorizontalAction = makeAction(this, tr("Objekt horizontal zentrieren"), "centerObjectHorizontalAction");
    d->centerHorizontalAction->setToolTip(tr("Objekt horizontal auf der Ausgabefläche zentrieren"));
    d->centerHorizontalAction->setIcon(actionIcon(ActionIcon::CenterHorizontal, QPalette::ButtonText));
    d->centerVerticalAction = makeAction(this, tr("Objekt vertikal zentrieren"), "centerObjectVerticalAction");
    d->centerVerticalAction->setToolTip(tr("Objekt vertikal auf der Ausgabefläche zentrieren"));
    d->centerVerticalAction->setIcon(actionIcon(ActionIcon::CenterVertical, QPalette::ButtonText));
    d->removeCropAction = makeAction(this, tr("Zuschnitt aufheben"), "removeCropAction");
    menu->addActions({d->centerHorizontalAction, d->centerVerticalAction, d->removeCropAction});
}

void MainWindow::buildViewCommands()
{
    QMenu* menu = d->viewMenu;
    d->pinImageAction = makeAction(this, tr("Screenshot anheften"), "pinImageAction");
    setHelp(d->pinImageAction, tr("Bearbeitetes Bild als eigenes Fenster immer im Vordergrund zum Vergleichen anzeigen."));
    d->fitAction = makeAction(this, tr("Einpassen"), "fitAction");
    d->fitAction->setShortcut(QKeySequence(u"Ctrl+0"_s));
    d->actualSizeAction = makeAction(this, tr("100 %"), "actualSizeAction");
    d->actualSizeAction->setShortcut(QKeySequence(u"Ctrl+1"_s));
    d->zoomInAction = makeAction(this, tr("Vergrößern"), "zoomInAction");
    d->zoomInAction->setShortcut(QKeySequence::ZoomIn);
    d->zoomOutAction = makeAction(this, tr("Verkleinern"), "zoomOutAction");
    d->zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    d->refreshCapabilitiesAction = makeAction(this, tr("Aufnahme erneut prüfen"), "refreshCapabilitiesAction");
    menu->addActions({d->pinImageAction, d->fitAction, d->actualSizeAction, d->zoomInAction, d->zoomOutAction,
                      d->refreshCapabilitiesAction});

}

void MainWindow::fillCaptureToolbar()
{
    QToolBar* bar = d->captureToolbar;
    bar->addAction(d->newCaptureAction);
    bar->addAction(d->cancelCaptureAction);
    bar->addWidget(d->captureTargetCombo);
    bar->addWidget(d->captureDelayCombo);
    bar->addSeparator();
    bar->addAction(d->openAction);
    if (d->captureArchiveAction)
        bar->addAction(d->captureArchiveAction);
    bar->addActions({d->removeCurrentImageAction, d->copyImageAction, d->recognizeTextAction, d->exportMediaAction});
    bar->addSeparator();
    bar->addActions({d->undoAction, d->redoAction});
}

void MainWindow::buildZoomAndToolsToolbars()
{
    d->zoomToolbar = new QToolBar(tr("Zoom"), this);
    d->zoomToolbar->setObjectName(u"zoomToolbar"_s);
    d->zoomToolbar->setMovable(false);
    d->zoomToolbar->addActions({d->fitAction, d->actualSizeAction, d->zoomInAction, d->zoomOutAction});
    addToolBar(Qt::TopToolBarArea, d->zoomToolbar);
    addToolBarBreak(Qt::TopToolBarArea);

    d->toolsToolbar = new QToolBar(tr("Werkzeuge"), this);
    d->toolsToolbar->setObjectName(u"toolsToolbar"_s);
    d->toolsToolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, d->toolsToolbar);

    d->toolGroup = new QActionGroup(this);
    d->toolGroup->setObjectName(u"toolGroup"_s);
    d->toolGroup->setExclusive(true);
    QHash<EditorView::Tool, QAction*> toolActions;
    for (const ToolEntry& entry : toolTable) {
        auto* action = new QAction(tr(entry.text), this);
        action->setCheckable(true);
        if (*entry.objectName)
            action->setObjectName(QLatin1String(entry.objectName));
        if (entry.help)
            setHelp(action, tr(entry.help));
        action->setProperty("editorTool", int(entry.tool));
        action->setProperty("imageOnly", entry.tool == EditorView::Tool::crop || entry.tool == EditorView::Tool::dimension);
        action->setProperty("toolIcon", int(entry.icon));
        d->toolGroup->addAction(action);
        d->toolActions.append(action);
        toolActions.insert(entry.tool, action);
        if (entry.tool == EditorView::Tool::select)
            action->setChecked(true);
        if (entry.onToolbar)
            d->toolsToolbar->addAction(action);
        if (entry.tool == EditorView::Tool::text) {
            d->imageInsertionButton = new QToolButton(d->toolsToolbar);
            d->imageInsertionButton->setObjectName(u"imageInsertionButton"_s);
            d->imageInsertionButton->setProperty("toolDropdown", true);
            d->imageInsertionButton->setIcon(actionIcon(ActionIcon::InsertImage, QPalette::ButtonText));
            d->imageInsertionButton->setIconSize(QSize(21, 21));
            d->imageInsertionButton->setAccessibleName(tr("Bild einfügen"));
            d->imageInsertionButton->setToolTip(tr("Bild aus Zwischenablage oder Datei in die aktuelle Bearbeitung "
                                                   "einfügen."));
            d->imageInsertionButton->setMenu(d->insertImageMenu);
            d->imageInsertionButton->setPopupMode(QToolButton::InstantPopup);
            d->toolsToolbar->addWidget(d->imageInsertionButton);
        }
    }

    d->arrowStyleMenu = new QMenu(tr("Pfeilart"), this);
    d->arrowStyleMenu->setObjectName(u"arrowStyleMenu"_s);
    auto* arrowStyles = new QActionGroup(d->arrowStyleMenu);
    arrowStyles->setExclusive(true);
    const std::array<std::pair<const char*, const char*>, 4> styles{{
        {QT_TR_NOOP("Standard"), "arrowHeadStyleClassicAction"},
        {QT_TR_NOOP("Offene Spitze"), "arrowHeadStyleOpenAction"},
        {QT_TR_NOOP("Eingekerbte Spitze"), "arrowHeadStyleStealthAction"},
        {QT_TR_NOOP("Blockpfeil"), "arrowHeadStyleBlockAction"},
    }};
    for (int style = 0; style < int(styles.size()); ++style) {
        auto* action = makeAction(this, tr(styles[std::size_t(style)].first), styles[std::size_t(style)].second);
        action->setIcon(QIcon(new ArrowPreviewIcon(style, false)));
        action->setProperty("arrowHeadStyle", style);
        action->setData(style);
        action->setCheckable(true);
        action->setToolTip(action->text());
        arrowStyles->addAction(action);
        d->arrowStyleMenu->addAction(action);
        d->arrowStyleActions.append(action);
    }
    d->arrowStyleMenu->addSeparator();
    d->doubleHeadedArrowAction = makeAction(this, tr("Doppelpfeil"), "doubleHeadedArrowAction");
    d->doubleHeadedArrowAction->setCheckable(true);
    d->doubleHeadedArrowAction->setToolTip(tr("Eine Pfeilspitze an beiden Enden anzeigen."));
    d->arrowStyleMenu->addAction(d->doubleHeadedArrowAction);
    if (auto* button = qobject_cast<QToolButton*>(d->toolsToolbar->widgetForAction(toolActions.value(EditorView::Tool::arrow)))) {
        button->setObjectName(u"arrowToolButton"_s);
        button->setProperty("toolDropdown", true);
        button->setMenu(d->arrowStyleMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        setButtonToolTip(button, tr("Pfeil zeichnen oder Pfeilart und Doppelpfeil im Menü wählen. Umschalt richtet "
                                    "die Endpunkte aus."));
    }

    d->concealmentMenu = new QMenu(tr("Unschärfe und Verdeckung"), this);
    d->concealmentMenu->setObjectName(u"concealmentMenu"_s);
    for (const EditorView::Tool tool :
         {EditorView::Tool::pixelate, EditorView::Tool::blur, EditorView::Tool::blurSmooth, EditorView::Tool::redaction})
        d->concealmentMenu->addAction(toolActions.value(tool));
    if (auto* button = qobject_cast<QToolButton*>(d->toolsToolbar->widgetForAction(toolActions.value(EditorView::Tool::pixelate)))) {
        button->setObjectName(u"concealmentToolButton"_s);
        button->setProperty("toolDropdown", true);
        button->setMenu(d->concealmentMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }

    d->backgroundAction = makeAction(this, tr("Hintergrund"), "backgroundTool");
    d->backgroundAction->setCheckable(true);
    d->toolGroup->addAction(d->backgroundAction);
    d->toolsToolbar->addAction(d->backgroundAction);
    if (auto* button = qobject_cast<QToolButton*>(d->toolsToolbar->widgetForAction(d->backgroundAction)))
        button->setObjectName(u"backgroundToolButton"_s);
}

void MainWindow::decorateCommands()
{
    const std::initializer_list<std::pair<QAction*, ActionIcon>> icons{
        {d->openAction, ActionIcon::Open},
        {d->openVideoAction, ActionIcon::OpenVideo},
        {d->captureArchiveAction, ActionIcon::Archive},
        {d->saveImageToArchiveAction, ActionIcon::Archive},
        {d->openProjectAction, ActionIcon::Open},
        {d->saveProjectAction, ActionIcon::Save},
        {d->saveProjectAsAction, ActionIcon::SaveAs},
        {d->exportMediaAction, ActionIcon::Save},
        {d->shareAction, ActionIcon::Share},
        {d->cloudShareAction, ActionIcon::Share},
        {d->editCaptureTagsAction, ActionIcon::Tags},
        {d->recentFilesAction, ActionIcon::RecentFiles},
        {d->testCardAction, ActionIcon::SampleImage},
        {d->removeCurrentImageAction, ActionIcon::Delete},
        {d->quitApplicationAction, ActionIcon::Quit},
        {d->undoAction, ActionIcon::Undo},
        {d->redoAction, ActionIcon::Redo},
        {d->pasteImageAction, ActionIcon::PasteAsNew},
        {d->copyImageAction, ActionIcon::Copy},
        {d->insertImageAction, ActionIcon::InsertImage},
        {d->insertClipboardImageAction, ActionIcon::PasteAsNew},
        {d->insertImageFileAction, ActionIcon::Open},
        {d->recognizeTextAction, ActionIcon::RecognizeText},
        {d->deleteSelectionAction, ActionIcon::Delete},
        {d->layerTopAction, ActionIcon::BringToFront},
        {d->layerBottomAction, ActionIcon::SendToBack},
        {d->layerUpAction, ActionIcon::BringForward},
        {d->layerDownAction, ActionIcon::SendBackward},
        {d->removeCropAction, ActionIcon::ResetCrop},
        {d->pinImageAction, ActionIcon::PinImage},
        {d->fitAction, ActionIcon::ZoomFit},
        {d->actualSizeAction, ActionIcon::ZoomActualSize},
        {d->zoomInAction, ActionIcon::ZoomIn},
        {d->zoomOutAction, ActionIcon::ZoomOut},
        {d->refreshCapabilitiesAction, ActionIcon::Refresh},
        {d->newCaptureAction, ActionIcon::Capture},
        {d->cancelCaptureAction, ActionIcon::Cancel},
        {d->backgroundAction, ActionIcon::Background},
    };
    for (const auto& [action, icon] : icons) {
        if (action)
            decorateAction(action, icon);
    }
    for (QAction* action : std::as_const(d->toolActions))
        decorateAction(action, ActionIcon(action->property("toolIcon").toInt()));

    for (QToolBar* bar : {d->captureToolbar, d->zoomToolbar, d->toolsToolbar}) {
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->setIconSize(QSize(28, 28));
        for (QAction* action : bar->actions()) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            if (!button)
                continue;
            const auto follow = [button, action] {
                button->setAccessibleName(action->text());
                const QVariant own = button->property("buttonToolTip");
                if (own.isValid() && button->toolTip() != own.toString())
                    button->setToolTip(own.toString());
            };
            follow();
            connect(action, &QAction::changed, button, follow);
        }
    }
}

void MainWindow::buildCentralArea()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    d->captureHintLabel->setWordWrap(true);
    d->captureHintLabel->setMargin(6);
    layout->addWidget(d->captureHintLabel);

    d->captureErrorLabel = new QLabel(central);
    d->captureErrorLabel->setObjectName(u"captureError"_s);
    d->captureErrorLabel->setTextFormat(Qt::PlainText);
    d->captureErrorLabel->setWordWrap(true);
    d->captureErrorLabel->setMargin(8);
    d->captureErrorLabel->setAutoFillBackground(true);
    d->captureErrorLabel->setBackgroundRole(QPalette::AlternateBase);
    d->captureErrorLabel->hide();
    layout->addWidget(d->captureErrorLabel);

    d->editorView->setParent(central);
    layout->addWidget(d->editorView, 1);
    setCentralWidget(central);

    d->captureErrorTimer = new QTimer(d->captureErrorLabel);
    d->captureErrorTimer->setSingleShot(true);
    d->captureErrorTimer->setInterval(6000);
}

void MainWindow::collectActionLists()
{
    d->imageActions = d->toolActions;
    d->imageActions << d->backgroundAction << d->saveProjectAction << d->saveProjectAsAction << d->exportMediaAction
                    << d->copyImageAction << d->removeCurrentImageAction << d->deleteSelectionAction
                    << d->layerTopAction << d->layerBottomAction << d->layerUpAction << d->layerDownAction
                    << d->removeCropAction;

    d->settingsAction = makeAction(this, tr("Einstellungen …"), "settingsAction");
    d->settingsAction->setShortcut(QKeySequence(u"Ctrl+,"_s));
    decorateAction(d->settingsAction, ActionIcon::Settings);
    d->fileMenu->addAction(d->settingsAction);
    connect(d->settingsAction, &QAction::triggered, this, &MainWindow::showSettings);
    d->idleActions = {d->openAction,       d->openProjectAction, d->openVideoAction, d->testCardAction,
                      d->pasteImageAction, d->undoAction,        d->redoAction,      d->settingsAction};

    d->fileMenu->removeAction(d->quitApplicationAction);
    d->fileMenu->addSeparator();
    d->fileMenu->addAction(d->quitApplicationAction);
}

void MainWindow::buildPropertiesDock()
{
    PropertiesDock::Commands commands;
    commands.layer = {d->layerTopAction, d->layerBottomAction, d->layerUpAction, d->layerDownAction};
    commands.arrowStyles = d->arrowStyleActions;
    commands.tools = d->toolActions;
    QDockWidget* dock = d->properties.build(this, commands);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    resizeDocks({dock}, {260}, Qt::Horizontal);
    d->statusBar->addPermanentWidget(d->documentInfoLabel);
}

void MainWindow::restoreInitialSelections()
{
    const QSettings settings;
    restoreGeometry(settings.value(keys::windowGeometry).toByteArray());

    bool converted = false;
    const int stored = settings.value(keys::captureDelayIndex.name, 0).toInt(&converted);
    const bool usable = converted && stored >= 0 && stored < d->captureDelayCombo->count();
    d->captureDelayCombo->setCurrentIndex(usable ? stored : 0);
    d->captureTargetCombo->setCurrentIndex(0);
}

} // namespace glimmora
