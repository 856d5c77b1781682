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
#include "document/document.h"
#include "studio/archivehandoff.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/quitcoordinator.h"
#include "studio/replaceguard.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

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

// One row of the tool table. The texts are untranslated source strings, because the table is set
// up before main() can install a translator; buildZoomAndToolsToolbars() passes them through tr().
struct ToolEntry {
    const char* text;
    EditorView::Tool tool;
    // Rows with false still get an action in the tool group. Redaction and the two blur tools are
    // such rows, and they are reached through the concealment menu instead.
    bool onToolbar;
    // Travels as an int in the action's "toolIcon" property until decorateCommands() turns it back
    // into an icon.
    ActionIcon icon;
    // Empty for a tool without an object name. It must not be null, since the loop over the table
    // reads its first character.
    const char* objectName;
    // Null when the tool has no help text.
    const char* help;
};

// Outside the class the translation context has to be spelled out. It must match the context of
// MainWindow::tr(), or the lookup finds nothing and the source text is shown.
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

// The parent owns the action. It is neither placed in a menu nor connected here; the build
// functions place it and the connect functions follow later. Object names are read as Latin-1, so
// keep them to plain ASCII.
QAction* makeAction(QObject* parent, const QString& text, const char* objectName = nullptr)
{
    auto* action = new QAction(text, parent);
    if (objectName)
        action->setObjectName(QLatin1String(objectName));
    return action;
}

void setHelp(QAction* action, const QString& help)
{
    // Stored as a dynamic property of the action, apart from its tool tip. The text must already
    // be translated.
    action->setProperty("toolHelp", help);
}

// A toolbar button keeps its own tool tip, which a change of its action
// would otherwise replace with the action's.
void setButtonToolTip(QToolButton* button, const QString& tip)
{
    // The copy in the property is what `follow` in decorateCommands() compares the visible tip
    // with and restores after the action has changed.
    button->setProperty("buttonToolTip", tip);
    button->setToolTip(tip);
}

} // namespace

// Members come first, then the bare widgets, then the build functions and last the connections,
// which need the pointers the builders set. `archive` may be null; its command and its connections
// are then left out. An empty `dataDirectory` selects the platform's application data folder. The
// base class receives nullptr in place of `parent`, so the caller has to see to the window's
// deletion.
MainWindow::MainWindow(CaptureService& captureService, QWidget* parent, CaptureArchive* archive, OcrService* ocr,
                       DesktopIntegration* desktopIntegration, std::shared_ptr<AutostartProvider> autostart,
                       const QString& dataDirectory)
    : QMainWindow(nullptr)
    , m_captureService(captureService)
    , m_archive(archive)
    , m_desktopIntegration(desktopIntegration)
    , m_autostart(std::move(autostart))
    , m_dataDirectory(dataDirectory.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                              : dataDirectory)
    , m_document(std::make_unique<Document>(this))
    , m_session(std::make_unique<DocumentSession>(this))
    , m_videoSession(std::make_unique<VideoSession>())
    , m_properties(std::make_unique<PropertiesDock>())
    , m_mode(std::make_unique<WindowMode>())
    , m_capture(std::make_unique<CaptureController>(this))
    , m_quickTools(std::make_unique<QuickTools>(this))
    , m_quit(std::make_unique<QuitCoordinator>(this))
    , m_replaceGuard(std::make_unique<ReplaceGuard>())
    , m_archiveHandOff(std::make_unique<ArchiveHandOff>())
{
    // The editor is always a window of its own.
    Q_UNUSED(parent)
    wireQuit();
    // The hook holds a QPointer instead of a plain pointer, so calling it after the desktop
    // integration has been deleted does nothing.
    const QPointer<DesktopIntegration> desktop = m_desktopIntegration;
    m_darkModeHook = [desktop](bool dark) {
        if (desktop)
            desktop->setDarkMode(dark);
    };

    // A service passed in remains its owner's, while one made here is a child of the window. The
    // destructor therefore disconnects and cancels but does not delete it.
    m_ocrService = ocr ? ocr : new OcrService(this);
    // The view keeps working on the document it is given by reference. The document is a member
    // and the view a child widget, which Qt would delete later than the members; the destructor
    // reverses that order by hand.
    m_editorView = new EditorView(*m_document, this);
    m_captureHintLabel = new QLabel(this);
    m_documentInfoLabel = new QLabel(this);
    // Capture backends' reasons and file names: never markup.
    for (QLabel* label : {m_captureHintLabel, m_documentInfoLabel})
        label->setTextFormat(Qt::PlainText);
    m_recoveryTimer = new QTimer(this);

    setObjectName(u"GlimmoraEditor"_s);
    // This callback captures the window, while the service is only referenced and can live longer.
    // The destructor clears it first.
    m_captureService.recordingAllowed = [this] { return recordingPermission(); };
    m_autoArchiveImages = booleanPreference(keys::autoArchiveImages.name, keys::autoArchiveImages.fallback);

    // The filter sits on the application, so from here on events of other objects pass through
    // this window too, at a time when the toolbars and commands built below do not exist yet.
    qApp->installEventFilter(this);
    setWindowFlag(Qt::FramelessWindowHint, true);
    // Keeps the menu bar inside the window also on platforms that would otherwise move it to a
    // global bar.
    menuBar()->setNativeMenuBar(false);
    menuBar()->setObjectName(u"editorMenuBar"_s);

    // A missing or unknown setting gives the light theme. The hook is handed over in the next
    // call, so it has to be set before this point.
    const bool dark = QSettings().value(keys::theme.name).toString() == "dark"_L1;
    applyEditorTheme(dark ? EditorTheme::Dark : EditorTheme::Light, m_darkModeHook);

    m_statusBar = new EditorStatusBar(this);
    m_statusBar->setContentsMargins(18, 4, 18, 4);
    setStatusBar(m_statusBar);

    // "[*]" is Qt's placeholder for the modified mark: it shows as an asterisk while the window is
    // flagged as modified and as nothing otherwise. A new title needs it as well.
    setWindowTitle(tr("Glimmora[*]"));
    // The editor's own size, no larger than the free area of the screen it
    // opens on, so the status bar is never below the screen's edge.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt() returns null when the position lies on no screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // boundedTo() takes the smaller value per direction: a free area of 1366 x 728 gives 1280 x
    // 728, while 1920 x 1040 leaves 1280 x 850 unchanged.
    QSize first(1280, 850);
    if (screen && !screen->availableGeometry().isEmpty())
        first = first.boundedTo(screen->availableGeometry().size());
    resize(first);
    // Taken before restoreInitialSelections() may apply the stored geometry, so it holds the
    // computed size and not the user's last one.
    m_firstSize = size();

    // The order of these calls matters. The menus must exist before the file, edit and view
    // commands are added to them, the capture toolbar is filled only after the commands it shows
    // are made, and the properties dock receives the layer, arrow and tool actions of the steps
    // before it.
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
    // Runs after the first connect functions, since it also creates the settings command and
    // connects that one itself.
    collectActionLists();
    if (m_archive)
        connectArchive();
    connectArchiveHandOff();
    restoreInitialSelections();

    buildStudioLayout();
    // The video editor takes the studio's second page when it is first
    // needed; the archive view follows it.
    connect(m_openVideoAction, &QAction::triggered, this, &MainWindow::openVideoFileDialog);
    // These two connections serve only ids that frameReported() recognises; reports on other
    // entries leave the status bar as it is.
    if (m_archive) {
        // The reports on frames the video editor filed as image entries.
        connect(m_archive, &CaptureArchive::saved, this, [this](const QString& id, int) {
            if (m_archiveHandOff->frameReported(id))
                statusBar()->showMessage(tr("Frame als neue Bildaufnahme im Archiv gespeichert."), 8000);
        });
        connect(m_archive, &CaptureArchive::failed, this, [this](const QString& id, int, const QString& error) {
            if (m_archiveHandOff->frameReported(id))
                statusBar()->showMessage(tr("Frame konnte nicht im Archiv gespeichert werden: %1. Bitte die "
                                            "Frame-Aufnahme erneut versuchen.")
                                             .arg(error),
                                         6000);
        });
    }
    // The window's first state is put together by hand once the connections stand. The capture
    // service is asked for its present capabilities here instead of waiting for it to report them.
    refreshArchiveStorage();
    restoreUserPreferences();
    refreshRecentFiles();
    refreshDocument();
    refreshProperties();
    updateCapabilities(m_captureService.capabilities());
    // Comes last so that a message from the refreshes above cannot replace it. Without a timeout
    // it stays until the next message.
    m_statusBar->showMessage(tr("Bild öffnen oder eine neue Aufnahme starten."));
}

// Cuts the ties to everything that can still call back, then deletes the widgets that use members.
// The members themselves go after this body, and the remaining child widgets after those, so a
// signal that got through late would meet a half-destroyed window.
MainWindow::~MainWindow()
{
    m_captureService.recordingAllowed = {};
    // The window may be destroyed after the application object, in which case qApp is null and
    // there is no filter left to remove.
    if (QCoreApplication::instance())
        qApp->removeEventFilter(this);

    // Pinned windows that were closed and deleted earlier have left a null QPointer, which delete
    // accepts.
    for (const QPointer<QWidget>& pinned : std::as_const(m_pinnedWindows))
        delete pinned.data();
    if (m_shareDialog) {
        // Disconnected first, so that what the dialog emits while it is being destroyed does not
        // reach this window.
        m_shareDialog->disconnect(this);
        delete m_shareDialog.data();
    }

    // The service may be shared and live on, so only the recognition started by this window is
    // cancelled. Disconnecting first keeps the answer to the cancellation away from it.
    m_ocrService->disconnect(this);
    m_ocrService->cancel(m_quickTools->recognitionId());
    if (m_archive)
        m_archive->disconnect(this);

    for (QTimer* timer : {m_automaticClipboardTimer, m_layoutSaveTimer, m_recoveryTimer}) {
        if (timer)
            timer->stop();
    }
    // Nothing of the capture falls due any more; a request still out is
    // cancelled below, once the service can no longer answer the window.
    const QString unanswered = m_capture->abandoned();

    // The undo stack is a sender of its own: disconnecting the document does not cover it, and it
    // can still emit while it is cleared during destruction.
    m_document->undoStack()->disconnect(this);
    m_document->disconnect(this);
    m_captureService.disconnect(this);
    // The video editor goes with the window's children, after the window's
    // state: nothing it reports on the way may reach the window.
    if (m_videoEditor) {
        m_videoEditor->disconnect(this);
        // The timeline's undo stack needs its own disconnect too, as the one above covers only
        // signals of the editor object.
        m_videoEditor->timeline().undoStack->disconnect(this);
    }

    if (!unanswered.isEmpty())
        m_captureService.cancel(unanswered);

    // The canvas and the background panel work on the document, which goes
    // with the members; neither may outlive it.
    delete m_backgroundPanel;
    // Set to null so that whatever still runs during the teardown can tell that the panel is gone.
    m_backgroundPanel = nullptr;
    delete m_editorView;
    m_editorView = nullptr;
}

// The references returned by this and the following accessors are valid only as long as the
// window; the objects behind them are its members.
const DocumentSession& MainWindow::documentSession() const
{
    return *m_session;
}

const VideoSession& MainWindow::videoSession() const
{
    return *m_videoSession;
}

const QuickTools& MainWindow::quickTools() const
{
    return *m_quickTools;
}

const ArchiveHandOff& MainWindow::archiveHandOff() const
{
    return *m_archiveHandOff;
}

const PropertiesDock& MainWindow::properties() const
{
    return *m_properties;
}

const WindowMode& MainWindow::mode() const
{
    return *m_mode;
}

const CaptureController& MainWindow::capture() const
{
    return *m_capture;
}

// Unlike the accessors above, this one gives write access. Changes made through it act on the same
// document the canvas shows.
Document& MainWindow::document()
{
    return *m_document;
}

// Only the pointer is kept and the window never deletes the store, so it has to stay alive while
// the window may use it. The same holds for the e-mail composer below.
void MainWindow::setCredentialStore(CredentialStore* store)
{
    m_credentialStore = store;
}

void MainWindow::setEmailComposer(EmailComposer* composer)
{
    m_emailComposer = composer;
}

void MainWindow::setInstallerLauncher(std::function<bool(const QString&, const QString&)> launcher)
{
    m_installerLauncher = std::move(launcher);
}

// Puts a further menu in front of the help menu, which thereby stays last: after "Ansicht" and
// before "Hilfe". The menu is a child of the menu bar, which deletes it.
QMenu* MainWindow::addEditorMenu(const QString& title)
{
    auto* menu = new QMenu(title, menuBar());
    // Depends on the object name set in buildMenus(). If the name is not found, the new menu is
    // appended at the end.
    auto* help = menuBar()->findChild<QMenu*>(u"helpMenu"_s, Qt::FindChildrenRecursively);
    if (help)
        menuBar()->insertMenu(help->menuAction(), menu);
    else
        menuBar()->addMenu(menu);
    return menu;
}

// Creates the menus in the order they appear in. File, edit and view stay empty here and are
// filled by their own build functions, while the help menu gets its entries at once.
void MainWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(tr("Datei"));
    m_fileMenu->setObjectName(u"fileMenu"_s);
    m_editMenu = menuBar()->addMenu(tr("Bearbeiten"));
    m_editMenu->setObjectName(u"editMenu"_s);
    m_viewMenu = menuBar()->addMenu(tr("Ansicht"));
    m_helpMenu = menuBar()->addMenu(tr("Hilfe"));
    m_helpMenu->setObjectName(u"helpMenu"_s);
    buildHelpMenu();
}

void MainWindow::buildHelpMenu()
{
    addWebsiteAction(tr("Support FAQ"), u"supportFaqAction"_s, u"support"_s);
    addWebsiteAction(tr("Dein Account"), u"accountAction"_s, u"dashboard"_s);
    m_checkForUpdatesAction = makeAction(this, tr("Auf Updates prüfen"), "checkForUpdatesAction");
    m_helpMenu->addAction(m_checkForUpdatesAction);
    m_helpMenu->addSeparator();
    m_aboutAction = makeAction(this, tr("Über Glimmora"), "aboutGlimmoraAction");
    // The role matters to a native macOS menu bar, which moves such an entry into the application
    // menu. In the window's own bar it stays where it is added.
    m_aboutAction->setMenuRole(QAction::AboutRole);
    m_helpMenu->addAction(m_aboutAction);
}

// Makes the bar and its two selectors only. Its buttons follow in fillCaptureToolbar(), because
// the actions behind them do not exist yet.
void MainWindow::buildCaptureToolbar()
{
    m_captureToolbar = new QToolBar(tr("Aufnahme und Datei"), this);
    m_captureToolbar->setObjectName(u"captureToolbar"_s);
    m_captureToolbar->setMovable(false);
    m_captureToolbar->layout()->setSpacing(5);
    addToolBar(Qt::TopToolBarArea, m_captureToolbar);

    m_captureTargetCombo = new QComboBox(this);
    m_captureTargetCombo->setObjectName(u"captureTarget"_s);
    // The target is kept as item data, so code reading the choice need not depend on the position.
    // restoreInitialSelections() does rely on this entry being the first.
    m_captureTargetCombo->addItem(tr("Fenster / Bereich"), int(CaptureTarget::WindowOrRegion));
    m_captureTargetCombo->addItem(tr("Systemauswahl"), int(CaptureTarget::SystemSelection));
    m_captureTargetCombo->setToolTip(tr("Klicken: Fenster wählen · Ziehen: Bereich wählen. Danach Rahmen anpassen "
                                         "und Aufnahme bestätigen. Esc bricht ab."));

    m_captureDelayCombo = new QComboBox(this);
    m_captureDelayCombo->setObjectName(u"captureDelay"_s);
    // The item data is the delay in seconds: 0 reads "Sofort", 3 would read "3 s Verzögerung". The
    // settings store the index and not the seconds, so reordering the list changes what a stored
    // choice means.
    for (const int seconds : keys::captureDelaySeconds)
        m_captureDelayCombo->addItem(seconds == 0 ? tr("Sofort") : tr("%1 s Verzögerung").arg(seconds), seconds);
}

void MainWindow::buildFileCommands()
{
    QMenu* menu = m_fileMenu;
    m_openAction = makeAction(this, tr("Öffnen …"), "openAction");
    m_openAction->setShortcut(QKeySequence::Open);
    menu->addAction(m_openAction);

    m_openVideoAction = makeAction(this, tr("Video öffnen …"), "openVideoAction");
    menu->addAction(m_openVideoAction);

    // Without an archive the action is never created. fillCaptureToolbar() and decorateCommands()
    // therefore test the pointer before they use it.
    if (m_archive) {
        m_captureArchiveAction = makeAction(this, tr("Aufnahmearchiv …"), "captureArchiveAction");
        m_captureArchiveAction->setShortcut(QKeySequence(u"Ctrl+L"_s));
        menu->addAction(m_captureArchiveAction);
    }
    // Added also without an archive; whether it is visible is decided by
    // DocumentSession::updateSaveToArchive().
    menu->addAction(m_session->saveToArchiveAction());
    menu->addSeparator();

    m_openProjectAction = makeAction(this, tr("Projekt öffnen …"), "openProjectAction");
    setHelp(m_openProjectAction, tr("Ein gespeichertes bearbeitbares Glimmora-Projekt öffnen."));
    menu->addAction(m_openProjectAction);
    m_saveProjectAction = makeAction(this, tr("Projekt speichern"), "saveProjectAction");
    menu->addAction(m_saveProjectAction);
    m_saveProjectAsAction = makeAction(this, tr("Projekt speichern unter …"), "saveProjectAsAction");
    m_saveProjectAsAction->setShortcut(QKeySequence::SaveAs);
    menu->addAction(m_saveProjectAsAction);
    menu->addSeparator();

    m_exportMediaAction = makeAction(this, tr("Bild speichern …"), "exportMediaAction");
    // The platform's save key belongs to the image export, while the save-as key above belongs to
    // the project. "Projekt speichern" gets no key here, since two enabled actions with one
    // shortcut would make it ambiguous.
    m_exportMediaAction->setShortcuts({QKeySequence(QKeySequence::Save), QKeySequence(u"Ctrl+Shift+E"_s)});
    menu->addAction(m_exportMediaAction);

    m_shareMenu = new QMenu(tr("Teilen"), this);
    m_shareMenu->setObjectName(u"shareMenu"_s);
    // The menu's own action stands for the whole submenu, so icon, help text and enabled state are
    // set on it as on an ordinary command.
    m_shareAction = m_shareMenu->menuAction();
    m_shareAction->setObjectName(u"shareAction"_s);
    setHelp(m_shareAction, tr("Die fertige Aufnahme als Cloud-Link, E-Mail-Anhang oder Gmail-Entwurf teilen."));
    m_cloudShareAction = makeAction(this, tr("Cloud-Link erstellen …"), "cloudShareAction");
    m_emailShareAction = makeAction(this, tr("Als E-Mail-Anhang …"), "emailShareAction");
    m_gmailShareAction = makeAction(this, tr("Mit Gmail teilen …"), "gmailShareAction");
    m_cloudShareSettingsAction = makeAction(this, tr("Cloud-Freigabe verwalten …"), "cloudShareSettingsAction");
    m_shareMenu->addActions({m_cloudShareAction, m_emailShareAction, m_gmailShareAction,
                              m_cloudShareSettingsAction});
    menu->addMenu(m_shareMenu);

    m_editCaptureTagsAction = makeAction(this, tr("Tags bearbeiten …"), "editCaptureTagsAction");
    m_editCaptureTagsAction->setShortcut(QKeySequence(u"Ctrl+Shift+T"_s));
    menu->addAction(m_editCaptureTagsAction);

    // Stays empty here; refreshRecentFiles() is called at the end of the constructor.
    m_recentFilesMenu = new QMenu(tr("Zuletzt geöffnet"), this);
    m_recentFilesAction = m_recentFilesMenu->menuAction();
    menu->addMenu(m_recentFilesMenu);

    m_testCardAction = makeAction(this, tr("Testbild"), "testCardAction");
    menu->addAction(m_testCardAction);
    menu->addSeparator();

    menu->addAction(m_quit->quitAction());

    // Made after "Beenden"; collectActionLists moves "Beenden" to the end.
    m_removeCurrentImageAction = makeAction(this, tr("Aktuelles Bild verwerfen"), "removeCurrentImageAction");
    menu->addAction(m_removeCurrentImageAction);
}

void MainWindow::buildEditCommands()
{
    QMenu* menu = m_editMenu;
    m_undoAction = makeAction(this, tr("Rückgängig"), "undoAction");
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = makeAction(this, tr("Wiederholen"), "redoAction");
    m_redoAction->setShortcut(QKeySequence::Redo);
    // The paste key opens the clipboard image as a document of its own. Adding it to the present
    // document as an object is the separate command on Ctrl+Shift+V below.
    m_pasteImageAction = makeAction(this, tr("Bild aus Zwischenablage öffnen"), "pasteImageAction");
    m_pasteImageAction->setShortcut(QKeySequence::Paste);
    m_copyImageAction = makeAction(this, tr("Bild kopieren"), "copyImageAction");
    m_copyImageAction->setShortcut(QKeySequence::Copy);
    menu->addActions({m_undoAction, m_redoAction, m_pasteImageAction, m_copyImageAction});

    m_insertImageMenu = new QMenu(tr("Bild einfügen"), this);
    m_insertImageMenu->setObjectName(u"insertImageMenu"_s);
    m_insertImageAction = m_insertImageMenu->menuAction();
    m_insertImageAction->setObjectName(u"insertImageAction"_s);
    m_insertClipboardImageAction = makeAction(this, tr("Aus Zwischenablage einfügen"), "insertClipboardImageAction");
    m_insertClipboardImageAction->setShortcut(QKeySequence(u"Ctrl+Shift+V"_s));
    setHelp(m_insertClipboardImageAction,
            tr("Das Zwischenablagebild als verschiebbares Bildobjekt in die aktuelle Bearbeitung einfügen."));
    m_insertImageFileAction = makeAction(this, tr("Aus Datei einfügen …"), "insertImageFileAction");
    setHelp(m_insertImageFileAction,
            tr("Eine Bilddatei als verschiebbares Bildobjekt in die aktuelle Bearbeitung einfügen."));
    // This one menu is used twice: as a submenu here and as the drop-down of the insertion button
    // on the tools toolbar. It must therefore be built before the toolbars.
    m_insertImageMenu->addActions({m_insertClipboardImageAction, m_insertImageFileAction});
    menu->addMenu(m_insertImageMenu);

    m_deleteSelectionAction = makeAction(this, tr("Objekt löschen"), "deleteSelectionAction");
    m_layerTopAction = makeAction(this, tr("In die oberste Ebene"), "objectLayerTop");
    m_layerBottomAction = makeAction(this, tr("In die unterste Ebene"), "objectLayerBottom");
    m_layerUpAction = makeAction(this, tr("Eine Ebene nach vorne"), "objectLayerUp");
    m_layerDownAction = makeAction(this, tr("Eine Ebene nach hinten"), "objectLayerDown");
    menu->addActions({m_quickTools->recognizeTextAction(), m_deleteSelectionAction, m_layerTopAction,
                      m_layerBottomAction, m_layerUpAction, m_layerDownAction});

    m_centerHorizontalAction = makeAction(this, tr("Objekt horizontal zentrieren"), "centerObjectHorizontalAction");
    m_centerHorizontalAction->setToolTip(tr("Objekt horizontal auf der Ausgabefläche zentrieren"));
    // The two centring commands get their icons here because the table in decorateCommands() does
    // not list them.
    m_centerHorizontalAction->setIcon(actionIcon(ActionIcon::CenterHorizontal, QPalette::ButtonText));
    m_centerVerticalAction = makeAction(this, tr("Objekt vertikal zentrieren"), "centerObjectVerticalAction");
    m_centerVerticalAction->setToolTip(tr("Objekt vertikal auf der Ausgabefläche zentrieren"));
    m_centerVerticalAction->setIcon(actionIcon(ActionIcon::CenterVertical, QPalette::ButtonText));
    m_removeCropAction = makeAction(this, tr("Zuschnitt aufheben"), "removeCropAction");
    menu->addActions({m_centerHorizontalAction, m_centerVerticalAction, m_removeCropAction});
}

void MainWindow::buildViewCommands()
{
    QMenu* menu = m_viewMenu;
    m_pinImageAction = makeAction(this, tr("Screenshot anheften"), "pinImageAction");
    setHelp(m_pinImageAction, tr("Bearbeitetes Bild als eigenes Fenster immer im Vordergrund zum Vergleichen anzeigen."));
    m_fitAction = makeAction(this, tr("Einpassen"), "fitAction");
    m_fitAction->setShortcut(QKeySequence(u"Ctrl+0"_s));
    m_actualSizeAction = makeAction(this, tr("100 %"), "actualSizeAction");
    m_actualSizeAction->setShortcut(QKeySequence(u"Ctrl+1"_s));
    m_zoomInAction = makeAction(this, tr("Vergrößern"), "zoomInAction");
    m_zoomInAction->setShortcut(QKeySequence::ZoomIn);
    m_zoomOutAction = makeAction(this, tr("Verkleinern"), "zoomOutAction");
    m_zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    m_refreshCapabilitiesAction = makeAction(this, tr("Aufnahme erneut prüfen"), "refreshCapabilitiesAction");
    menu->addActions({m_pinImageAction, m_fitAction, m_actualSizeAction, m_zoomInAction, m_zoomOutAction,
                      m_refreshCapabilitiesAction});

}

// Runs after the file and edit commands are built, since it adds their actions by pointer. The bar
// shows the same action objects as the menus, so text, icon and enabled state change in both
// places together.
void MainWindow::fillCaptureToolbar()
{
    QToolBar* bar = m_captureToolbar;
    bar->addAction(m_capture->newCaptureAction());
    bar->addAction(m_capture->cancelCaptureAction());
    bar->addWidget(m_captureTargetCombo);
    bar->addWidget(m_captureDelayCombo);
    bar->addSeparator();
    bar->addAction(m_openAction);
    if (m_captureArchiveAction)
        bar->addAction(m_captureArchiveAction);
    bar->addActions({m_removeCurrentImageAction, m_copyImageAction, m_quickTools->recognizeTextAction(),
                     m_exportMediaAction});
    bar->addSeparator();
    bar->addActions({m_undoAction, m_redoAction});
}

void MainWindow::buildZoomAndToolsToolbars()
{
    m_zoomToolbar = new QToolBar(tr("Zoom"), this);
    m_zoomToolbar->setObjectName(u"zoomToolbar"_s);
    m_zoomToolbar->setMovable(false);
    m_zoomToolbar->addActions({m_fitAction, m_actualSizeAction, m_zoomInAction, m_zoomOutAction});
    addToolBar(Qt::TopToolBarArea, m_zoomToolbar);
    // The break starts a second row, so the tools lie below the capture and zoom bars.
    addToolBarBreak(Qt::TopToolBarArea);

    m_toolsToolbar = new QToolBar(tr("Werkzeuge"), this);
    m_toolsToolbar->setObjectName(u"toolsToolbar"_s);
    m_toolsToolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_toolsToolbar);

    // Exclusive, so checking one tool unchecks the one before.
    m_toolGroup = new QActionGroup(this);
    m_toolGroup->setObjectName(u"toolGroup"_s);
    m_toolGroup->setExclusive(true);
    // Needed only within this function, to find the arrow and concealment actions again once the
    // loop has made them.
    QHash<EditorView::Tool, QAction*> toolActions;
    for (const ToolEntry& entry : toolTable) {
        auto* action = new QAction(tr(entry.text), this);
        action->setCheckable(true);
        if (*entry.objectName)
            action->setObjectName(QLatin1String(entry.objectName));
        if (entry.help)
            setHelp(action, tr(entry.help));
        // The tool travels with the action as an int, so code that is handed only the action can
        // tell which tool it selects.
        action->setProperty("editorTool", int(entry.tool));
        action->setProperty("imageOnly", entry.tool == EditorView::Tool::crop || entry.tool == EditorView::Tool::dimension);
        action->setProperty("toolIcon", int(entry.icon));
        m_toolGroup->addAction(action);
        m_toolActions.append(action);
        toolActions.insert(entry.tool, action);
        // One tool is checked from the start, so the exclusive group is never without a choice
        // when the window opens.
        if (entry.tool == EditorView::Tool::select)
            action->setChecked(true);
        if (entry.onToolbar)
            m_toolsToolbar->addAction(action);
        // The insertion button is placed from inside the loop because toolbar order is the order
        // of adding: this puts it directly after the text tool.
        if (entry.tool == EditorView::Tool::text) {
            m_imageInsertionButton = new QToolButton(m_toolsToolbar);
            m_imageInsertionButton->setObjectName(u"imageInsertionButton"_s);
            m_imageInsertionButton->setProperty("toolDropdown", true);
            m_imageInsertionButton->setIcon(actionIcon(ActionIcon::InsertImage, QPalette::ButtonText));
            m_imageInsertionButton->setIconSize(QSize(21, 21));
            m_imageInsertionButton->setAccessibleName(tr("Bild einfügen"));
            m_imageInsertionButton->setToolTip(tr("Bild aus Zwischenablage oder Datei in die aktuelle Bearbeitung "
                                                   "einfügen."));
            m_imageInsertionButton->setMenu(m_insertImageMenu);
            m_imageInsertionButton->setPopupMode(QToolButton::InstantPopup);
            m_toolsToolbar->addWidget(m_imageInsertionButton);
        }
    }

    m_arrowStyleMenu = new QMenu(tr("Pfeilart"), this);
    m_arrowStyleMenu->setObjectName(u"arrowStyleMenu"_s);
    auto* arrowStyles = new QActionGroup(m_arrowStyleMenu);
    arrowStyles->setExclusive(true);
    // The position in this array is the style's number. The loop below stores it in the action and
    // draws the preview from it, so "Offene Spitze" is 1 and "Blockpfeil" is 3. New styles belong
    // at the end, or the existing numbers shift.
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
        m_arrowStyleMenu->addAction(action);
        m_arrowStyleActions.append(action);
    }
    m_arrowStyleMenu->addSeparator();
    m_doubleHeadedArrowAction = makeAction(this, tr("Doppelpfeil"), "doubleHeadedArrowAction");
    // Not part of the exclusive style group, so it can be switched on together with whichever head
    // style is chosen.
    m_doubleHeadedArrowAction->setCheckable(true);
    m_doubleHeadedArrowAction->setToolTip(tr("Eine Pfeilspitze an beiden Enden anzeigen."));
    m_arrowStyleMenu->addAction(m_doubleHeadedArrowAction);
    // widgetForAction() returns the button the toolbar made for the action, and null if the action
    // is not on it. The block would then be skipped and the style menu would hang on no button.
    if (auto* button = qobject_cast<QToolButton*>(m_toolsToolbar->widgetForAction(toolActions.value(EditorView::Tool::arrow)))) {
        button->setObjectName(u"arrowToolButton"_s);
        button->setProperty("toolDropdown", true);
        button->setMenu(m_arrowStyleMenu);
        // This mode splits the button: the main part selects the tool and the small arrow opens
        // the menu. The insertion button has no action of its own to trigger and therefore opens
        // its menu at once.
        button->setPopupMode(QToolButton::MenuButtonPopup);
        setButtonToolTip(button, tr("Pfeil zeichnen oder Pfeilart und Doppelpfeil im Menü wählen. Umschalt richtet "
                                    "die Endpunkte aus."));
    }

    m_concealmentMenu = new QMenu(tr("Unschärfe und Verdeckung"), this);
    m_concealmentMenu->setObjectName(u"concealmentMenu"_s);
    // The menu has its own order, with redaction last, whatever the order of the tool table. The
    // entries are the group's actions themselves, so the check mark follows the active tool.
    for (const EditorView::Tool tool :
         {EditorView::Tool::pixelate, EditorView::Tool::blur, EditorView::Tool::blurSmooth, EditorView::Tool::redaction})
        m_concealmentMenu->addAction(toolActions.value(tool));
    // The pixelate button carries the menu for the whole family, since the other three tools have
    // no button on the bar.
    if (auto* button = qobject_cast<QToolButton*>(m_toolsToolbar->widgetForAction(toolActions.value(EditorView::Tool::pixelate)))) {
        button->setObjectName(u"concealmentToolButton"_s);
        button->setProperty("toolDropdown", true);
        button->setMenu(m_concealmentMenu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }

    m_backgroundAction = makeAction(this, tr("Hintergrund"), "backgroundTool");
    m_backgroundAction->setCheckable(true);
    // Shares the exclusive group with the tools, so opening the background unchecks the active
    // tool. It is not in m_toolActions and has no "editorTool" property, so loops over the tools
    // do not meet it.
    m_toolGroup->addAction(m_backgroundAction);
    m_toolsToolbar->addAction(m_backgroundAction);
    if (auto* button = qobject_cast<QToolButton*>(m_toolsToolbar->widgetForAction(m_backgroundAction)))
        button->setObjectName(u"backgroundToolButton"_s);
}

void MainWindow::decorateCommands()
{
    // The table copies the pointers as they are now, so the builders must have run. The settings
    // action is made later and is decorated where it is created.
    const std::initializer_list<std::pair<QAction*, ActionIcon>> icons{
        {m_openAction, ActionIcon::Open},
        {m_openVideoAction, ActionIcon::OpenVideo},
        {m_captureArchiveAction, ActionIcon::Archive},
        {m_session->saveToArchiveAction(), ActionIcon::Archive},
        {m_openProjectAction, ActionIcon::Open},
        {m_saveProjectAction, ActionIcon::Save},
        {m_saveProjectAsAction, ActionIcon::SaveAs},
        {m_exportMediaAction, ActionIcon::Save},
        {m_shareAction, ActionIcon::Share},
        {m_cloudShareAction, ActionIcon::Share},
        {m_editCaptureTagsAction, ActionIcon::Tags},
        {m_recentFilesAction, ActionIcon::RecentFiles},
        {m_testCardAction, ActionIcon::SampleImage},
        {m_removeCurrentImageAction, ActionIcon::Delete},
        {m_quit->quitAction(), ActionIcon::Quit},
        {m_undoAction, ActionIcon::Undo},
        {m_redoAction, ActionIcon::Redo},
        {m_pasteImageAction, ActionIcon::PasteAsNew},
        {m_copyImageAction, ActionIcon::Copy},
        {m_insertImageAction, ActionIcon::InsertImage},
        {m_insertClipboardImageAction, ActionIcon::PasteAsNew},
        {m_insertImageFileAction, ActionIcon::Open},
        {m_quickTools->recognizeTextAction(), ActionIcon::RecognizeText},
        {m_deleteSelectionAction, ActionIcon::Delete},
        {m_layerTopAction, ActionIcon::BringToFront},
        {m_layerBottomAction, ActionIcon::SendToBack},
        {m_layerUpAction, ActionIcon::BringForward},
        {m_layerDownAction, ActionIcon::SendBackward},
        {m_removeCropAction, ActionIcon::ResetCrop},
        {m_pinImageAction, ActionIcon::PinImage},
        {m_fitAction, ActionIcon::ZoomFit},
        {m_actualSizeAction, ActionIcon::ZoomActualSize},
        {m_zoomInAction, ActionIcon::ZoomIn},
        {m_zoomOutAction, ActionIcon::ZoomOut},
        {m_refreshCapabilitiesAction, ActionIcon::Refresh},
        {m_capture->newCaptureAction(), ActionIcon::Capture},
        {m_capture->cancelCaptureAction(), ActionIcon::Cancel},
        {m_backgroundAction, ActionIcon::Background},
    };
    for (const auto& [action, icon] : icons) {
        // The archive action is null in a window without an archive.
        if (action)
            decorateAction(action, icon);
    }
    for (QAction* action : std::as_const(m_toolActions))
        decorateAction(action, ActionIcon(action->property("toolIcon").toInt()));

    // Covers the buttons present at this moment; an action put on a bar later does not get the
    // handling below.
    for (QToolBar* bar : {m_captureToolbar, m_zoomToolbar, m_toolsToolbar}) {
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->setIconSize(QSize(28, 28));
        for (QAction* action : bar->actions()) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            // Separators and the two selectors are not tool buttons and are passed over.
            if (!button)
                continue;
            const auto follow = [button, action] {
                button->setAccessibleName(action->text());
                // Valid only for buttons that went through setButtonToolTip(). On others the tip
                // of the action stays in force.
                const QVariant own = button->property("buttonToolTip");
                if (own.isValid() && button->toolTip() != own.toString())
                    button->setToolTip(own.toString());
            };
            follow();
            // The button is the context object, so the connection ends with it and the lambda
            // cannot run on a deleted button.
            connect(action, &QAction::changed, button, follow);
        }
    }
}

void MainWindow::buildCentralArea()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    // The hint label was created in the constructor as a child of the window; adding it to the
    // layout moves it to the central widget.
    m_captureHintLabel->setWordWrap(true);
    m_captureHintLabel->setMargin(6);
    layout->addWidget(m_captureHintLabel);

    m_captureErrorLabel = new QLabel(central);
    m_captureErrorLabel->setObjectName(u"captureError"_s);
    m_captureErrorLabel->setTextFormat(Qt::PlainText);
    m_captureErrorLabel->setWordWrap(true);
    m_captureErrorLabel->setMargin(8);
    // A label paints no background by itself. Without this flag the role set next would have no
    // visible effect.
    m_captureErrorLabel->setAutoFillBackground(true);
    m_captureErrorLabel->setBackgroundRole(QPalette::AlternateBase);
    m_captureErrorLabel->hide();
    layout->addWidget(m_captureErrorLabel);

    m_editorView->setParent(central);
    // The stretch factor gives the canvas the spare height, while the two labels above take only
    // what their text needs.
    layout->addWidget(m_editorView, 1);
    setCentralWidget(central);

    // A child of the label, so both go together. It is single-shot: starting it again while it
    // runs begins the 6 seconds anew, so a second error is not cut short by the first one's time.
    m_captureErrorTimer = new QTimer(m_captureErrorLabel);
    m_captureErrorTimer->setSingleShot(true);
    m_captureErrorTimer->setInterval(6000);
}

void MainWindow::collectActionLists()
{
    // A copy: the actions added next do not get into m_toolActions, which is the list of the
    // drawing tools alone.
    m_imageActions = m_toolActions;
    m_imageActions << m_backgroundAction << m_saveProjectAction << m_saveProjectAsAction << m_exportMediaAction
                    << m_copyImageAction << m_removeCurrentImageAction << m_deleteSelectionAction
                    << m_layerTopAction << m_layerBottomAction << m_layerUpAction << m_layerDownAction
                    << m_removeCropAction;

    m_settingsAction = makeAction(this, tr("Einstellungen …"), "settingsAction");
    m_settingsAction->setShortcut(QKeySequence(u"Ctrl+,"_s));
    decorateAction(m_settingsAction, ActionIcon::Settings);
    m_fileMenu->addAction(m_settingsAction);
    connect(m_settingsAction, &QAction::triggered, this, &MainWindow::showSettings);
    m_idleActions = {m_openAction,       m_openProjectAction, m_openVideoAction, m_testCardAction,
                      m_pasteImageAction, m_undoAction,        m_redoAction,      m_settingsAction};

    // removeAction() takes the entry out of the menu without deleting the action, so it can be
    // added again at the end. After the discard and settings commands there follows a separator
    // and then "Beenden".
    m_fileMenu->removeAction(m_quit->quitAction());
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_quit->quitAction());
}

void MainWindow::buildPropertiesDock()
{
    PropertiesDock::Commands commands;
    // Given in the order top, bottom, up, down. The dock works with the menu's own actions and not
    // with copies, so they have to be built before this call.
    commands.layer = {m_layerTopAction, m_layerBottomAction, m_layerUpAction, m_layerDownAction};
    commands.arrowStyles = m_arrowStyleActions;
    commands.tools = m_toolActions;
    QDockWidget* dock = m_properties->build(this, commands);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // Takes effect only for a dock that is already part of the window, hence after
    // addDockWidget().
    resizeDocks({dock}, {260}, Qt::Horizontal);
    // Permanent widgets sit at the right end and are not covered by temporary messages, so the
    // document details stay readable while a message is shown.
    m_statusBar->addPermanentWidget(m_documentInfoLabel);
}

void MainWindow::restoreInitialSelections()
{
    const QSettings settings;
    // On a first start the stored value is an empty array; restoreGeometry() then changes nothing
    // and the size computed in the constructor remains.
    restoreGeometry(settings.value(keys::windowGeometry).toByteArray());

    bool converted = false;
    const int stored = settings.value(keys::captureDelayIndex.name, 0).toInt(&converted);
    // A stored index is used only if it is a number within the list. Text, -1 or an index beyond
    // the last entry all select entry 0, the immediate capture.
    const bool usable = converted && stored >= 0 && stored < m_captureDelayCombo->count();
    m_captureDelayCombo->setCurrentIndex(usable ? stored : 0);
    // The target is not read from the settings: a new window starts with "Fenster / Bereich".
    m_captureTargetCombo->setCurrentIndex(0);
}

} // namespace glimmora

#include "moc_mainwindow.cpp"
#include "moc_mainwindow_p.cpp"
