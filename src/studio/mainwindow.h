#pragma once

#include <QColor>
#include <QFuture>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
template <typename T>
class QFutureWatcher;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QUndoStack;

namespace glimmora {

class ArchiveHandOff;
class AutostartProvider;
class BackgroundPanel;
class BetweenFramesHider;
class CaptureController;
class CaptureArchive;
class CaptureService;
class CredentialStore;
class DesktopIntegration;
class Document;
class DocumentSession;
class EditorStatusBar;
class EditorView;
class EmailComposer;
class OcrService;
class PropertiesDock;
class QuickTools;
class QuitCoordinator;
class ReplaceGuard;
class SettingsPageForm;
class VideoEditor;
class VideoSession;
class WindowMode;
enum class CaptureTarget : qint32;
struct Annotation;
struct CaptureCapabilities;
struct CaptureOutcome;
struct OcrResult;
struct AnnotationStylePatch;
struct DocumentState;
struct LoadResult;

// The editor window: the one object through which captures, documents,
// videos, the archive and the quick tools reach the user. Its operations are
// spread over several source files, one per area (construction, wiring,
// properties, event log, quit and close, about and test card, shell state,
// window modes). What a part of it keeps between events lives in the part's
// owner (the sessions, the capture, the quick tools, the quit, the mode, the
// properties dock, the unsaved-changes guard, the archive hand-off); the
// window itself holds its frame, menus, toolbars, commands and pages.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Where a capture start came from.
    enum class CaptureOrigin : int { FromEditor = 0, FromPanel = 1, FromShortcut = 2 };
    // How the editor comes back after a capture.
    enum class CaptureWindowRestore : int { ShowEditor = 0, ShowIfShownBefore = 1, KeepInBackground = 2 };

    // `parent` is ignored: the editor is always a top-level window. Without
    // `ocr` the window makes its own text recognition service. An empty
    // `dataDirectory` means the application data location.
    MainWindow(CaptureService& captureService, QWidget* parent, CaptureArchive* archive, OcrService* ocr,
               DesktopIntegration* desktopIntegration, std::shared_ptr<AutostartProvider> autostart,
               const QString& dataDirectory);
    ~MainWindow() override;

    // --- What the start-up code hands over -------------------------------

    // The replay recorder is active; `blackbox` when its session is a
    // blackbox session.
    void setReplayState(bool active, bool blackbox);
    // The replay recorder still has work that must finish before quitting.
    void setReplayBusyForQuit(bool busy);
    // Guarded pointers for the share windows; the objects stay owned by main.
    void setCredentialStore(CredentialStore* store);
    void setEmailComposer(EmailComposer* composer);
    // Starts a verified update installer after the program has ended. Empty
    // (the default) on platforms that update through their package manager.
    void setInstallerLauncher(std::function<bool(const QString& installerFile, const QString& version)> launcher);
    // An operational capture panel exists: closing the editor only hides it.
    void setBackgroundPanelAvailable(bool available);

    // Adds a top-level menu in front of the help menu (or at the end).
    QMenu* addEditorMenu(const QString& title);
    // Builds the settings dialog's Blackbox page; empty (the default) means
    // the dialog has no such page.
    void setSettingsBlackboxForm(std::function<SettingsPageForm*(QWidget* parent)> factory);

    // --- The window's parts ----------------------------------------------

    // Where the open image document came from and where it is kept.
    const DocumentSession& documentSession() const;
    // The open video's place in the archive.
    const VideoSession& videoSession() const;
    // Who may still write the clipboard: the quick tools, the text
    // recognition and the automatic copy.
    const QuickTools& quickTools() const;
    // What went to the archive besides the open document and video, and
    // whose report goes elsewhere.
    const ArchiveHandOff& archiveHandOff() const;
    // The properties dock: what it shows and the per-tool style defaults.
    const PropertiesDock& properties() const;
    // What the window shows and works with: image, video or archive view,
    // the current tool, the video tools page and background editing.
    const WindowMode& mode() const;
    // Where a running capture stands, and the replay recorder's session.
    const CaptureController& capture() const;
    // The image document. Edits made to it reach the window the way the
    // canvas's edits do.
    Document& document();

    // --- Commands --------------------------------------------------------

    // Shows the built-in 800 x 500 test card as the document.
    void showTestCard();
    // Starts an orderly quit: stops the replay recorder and any capture, then
    // polls every 100 ms until nothing is busy; ends in shutdownAccepted or
    // shutdownCancelled.
    void requestQuit();
    // The same quit when the desktop session ends the program: open
    // questions are dismissed, nothing is asked, and unsaved work is kept as
    // an up-to-date recovery copy for the next start to offer.
    void endSession();
    // Cancels a running capture or count-down, else shows the editor.
    void cancelOrShowEditor();
    // Opens the settings dialog (modal) unless the window is busy or another
    // modal window is open.
    void showSettings();
    // Ends a count-down, a pending hand-off or a running capture request.
    void cancelCapture();
    // Ends a running text recognition of this window.
    void cancelOcr();
    // Puts a quick tool's text (a colour, a size, a link) on the clipboard
    // through the desktop integration, else the application clipboard.
    void copyQuickToolText(const QString& text);
    // The same for a picture the program copies by itself, while the user
    // may already be in another window: the application clipboard of a
    // Wayland client only takes a write while the client has the keyboard.
    void copyQuickToolImage(const QImage& image);

    // --- Capture start ---------------------------------------------------

    // The editor's "Neue Aufnahme" (also a forwarded "capture" request).
    void startCapture();
    // The capture button of the docked capture panel.
    void startPanelCapture();
    void startColorPick();
    void startMeasure();
    void startDirectOcr();
    // The guarded start every capture goes through.
    void startCaptureTarget(CaptureTarget target, CaptureOrigin origin);
    // Enables "Neue Aufnahme" and writes the capture hint for the chosen
    // target.
    void updateCapabilities(const CaptureCapabilities& capabilities);

    // --- Quick tools -------------------------------------------------------

    // Shows `text` briefly in the status bar and hands it to the panel.
    void notifyQuickTool(const QString& text);
    // "Bild kopieren": the finished image on the clipboard.
    void copyImage();
    // "Screenshot anheften": the finished image in an always-on-top window.
    void pinImage();
    // "Text erkennen (OCR)" over the finished image.
    void recognizeText();

    // --- Preferences -------------------------------------------------------

    // Re-reads every preference the window shows, after the settings
    // dialog stored new values.
    void applySettings();

    // --- Sharing -----------------------------------------------------------

    // The commands of the "Teilen" menu, in menu order.
    enum class ShareMethod : int { CloudLink = 0, EmailAttachment = 1, GmailDraft = 2, CloudShareSettings = 3 };
    // A quick cloud link of what the editor shows.
    void shareCurrentMedia();
    // Hands a copy of the finished image (or edited video) to the share
    // window of `method`; one share window at a time. Does nothing, without
    // a message, when there is nothing to share or the window cannot share
    // now.
    void shareCurrentMediaAs(ShareMethod method);

    // --- State read by the start-up code ---------------------------------

    bool isBusy() const;
    bool captureInProgress() const;
    bool stillCaptureDuringGame() const;
    bool replaceConfirmationOpen() const;
    bool isClosing() const;
    bool quitPending() const;
    // What a pending quit still waits for, one word each ("busy",
    // "recovery", "archive", …), for the line written when the session's
    // end runs out of time.
    QStringList quitWaitsFor() const;
    bool hiddenForCapture() const;
    bool videoMode() const;
    bool hasImage() const;
    const DocumentState& documentState() const;
    // The document holds changes that no file has.
    bool documentDirty() const;

    // --- Shell state and window modes ------------------------------------

    // Recomputes title, modified mark, status line, header and every
    // document command from the window's state.
    void refreshDocument();
    // Enters or leaves the busy lock; a running capture keeps it on.
    void setBusy(bool busy);
    // Applies the canvas's stored zoom preference again.
    void fitImage();
    void setArchiveMode(bool on);
    void updateSidebarWidth();
    void updateSidebarVisibility();
    // Header height and menu item padding of the frameless header.
    void updateEditorHeaderGeometry();
    // The maximise button's icon and tool tip.
    void updateWindowControls();

    // --- Document replacement --------------------------------------------

    // Decides whether the image document may be replaced, asking about
    // unsaved changes, and then runs exactly one of the two callables (or,
    // while it waits for the archive, neither yet).
    void confirmReplace(std::function<void()> onContinue, bool archiveFirst, std::function<void()> onCancel);
    // Replaces the document with a fresh one holding `image`; false when the
    // document refuses it.
    bool setImage(const QImage& image, bool unsaved);
    // Hides the inline error line above the canvas.
    void dismissEditorError();

    // --- Opening, saving, export and insertion ----------------------------

    // The one road by which a file becomes the document: videos go to the
    // video editor, images and projects are read on the pool once the
    // unsaved-changes guard lets them. `fromRecovery` only for a recovery
    // copy chosen in the recovery offer.
    void loadImage(const QString& path, bool fromRecovery);
    // Replaces the document with the clipboard image.
    void pasteImage();
    // The Save command: the current project file, or a new one asked for.
    // `done` (may be empty) learns whether the document was saved as it is.
    void chooseSave(std::function<void(bool saved)> done);
    // Saves to `path`: a file written on the pool, or the archive entry
    // whose project file `path` is.
    void saveProjectTo(const QString& path, std::function<void(bool saved)> done);
    // Writes the finished image as PNG or JPEG.
    void chooseExport();
    // Reads an image file and inserts it as an object.
    void chooseInsertImage();
    // Inserts `image` as an object, fitted into and centred in the visible
    // area, as one undo step.
    void insertImage(const QImage& image);

    // --- Recovery copies, recent files and removal -----------------------

    // The recovery copy of the current document.
    QString recoveryPath() const;
    // Has the recovery copy and an opened recovery source deleted on the
    // pool, except the file `keep`, and starts a new recovery id.
    void clearRecovery(const QString& keep);
    // Writes a recovery copy when the document holds unsaved work.
    void recoverPeriodically();
    // Offers to open the newest recovery copy a previous session left.
    void offerRecovery();
    // A recording that an earlier run did not deliver before it ended: the
    // helper finished it into `target`, or kept only `partial`.
    void offerInterruptedRecording(const QString& target, const QString& partial);
    // Puts `path` at the front of the recent files.
    void rememberFile(const QString& path);
    // Stores the recent files as `change` leaves them, on the pool after
    // every change asked before, and then refreshes their menu.
    void changeRecentFiles(std::function<void(QStringList&)> change);
    void refreshRecentFiles();
    // Empties the editor, deleting the archive entry it shows.
    void removeCurrentImage();
    void finishRemoveCurrentImage();

    // --- Archive hand-off -------------------------------------------------

    // Files a newly opened or pasted image when automatic archiving is on.
    void startAutomaticImageArchive();
    // "Im Archiv speichern": files the image once while automatic archiving
    // is off, or retries its failed first write.
    void saveImageToArchive();
    // Hands the current document state to its archive entry, if it has one.
    void archiveCurrentDocument();
    // "Bearbeitbares Video im Archiv speichern": the open video and its
    // edit project as an archive entry (or an update of its entry).
    void saveVideoToArchive();
    // Hands the open video's edit project to its archive entry.
    void archiveCurrentVideo();
    // Toggles between the editor and the archive view.
    void showArchive();
    // The archive bar's storage text and the delete button of the selection.
    void refreshArchiveStorage();
    // Opens working copies of archive entries in another application; the
    // archived originals are never touched.
    void openArchiveWith(const QStringList& ids);

    // --- Properties dock --------------------------------------------------

    // Shows the selected object of the active canvas, or the defaults of the
    // current tool, and hands those defaults to the canvas for new objects.
    void refreshProperties();
    // Swaps the properties dock for the background panel (never in video
    // mode).
    void setBackgroundEditing(bool on);

    // --- The way back from a capture --------------------------------------

    void restoreCaptureWindow(CaptureWindowRestore mode);
    void keepCaptureEditorInBackground();

Q_SIGNALS:
    void captureUiActiveChanged(bool active);
    void busyChanged(bool busy);
    void shutdownAccepted();
    void shutdownCancelled();
    void settingsChanged();
    void quickToolMessage(const QString& message);
    void gamingStopRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Construction, one step group each.
    void buildMenus();
    void buildCaptureToolbar();
    void buildFileCommands();
    void buildEditCommands();
    void buildViewCommands();
    void fillCaptureToolbar();
    void buildHelpMenu();
    void buildZoomAndToolsToolbars();
    void decorateCommands();
    void buildCentralArea();
    // The embedded video editor: its page, sidebar and reactions.
    void buildVideoEditor();
    void setVideoMode(bool on);
    void videoOpenedInEditor(const QString& path);
    void archiveVideoFrame(const QImage& frame);
    void buildPropertiesDock();
    void connectCommands();
    void connectServices();
    void connectArchive();
    void collectActionLists();
    void restoreInitialSelections();
    QAction* addWebsiteAction(const QString& text, const QString& objectName, const QString& page);

    // Reactions of the constructor's own wiring.
    bool recordingPermission() const;
    void quickToolClipboardChanged();
    EditorView* activeCanvas() const;
    QUndoStack* activeUndoStack() const;
    void undoOrRedo(bool redo);
    void zoomStep(bool zoomIn);
    void hideDuringCaptureToggled(bool on);
    void reportPinningFailure(QWidget* window, const QString& message);
    void archiveBecameIdle(bool idle);

    // Document lifecycle.
    void connectDocumentLifecycle();
    void documentChanged();
    void startLoad(const QString& path, bool fromRecovery);
    void finishLoad(const QString& path, bool fromRecovery, LoadResult result);
    void openFileDialog(bool projectsOnly);
    void openVideoFileDialog();
    void chooseSaveAs();

    // Archive hand-off: the archive view page and the archive's reports.
    void buildArchiveView();
    void connectArchiveHandOff();
    void connectVideoArchiveHandOff();
    void refreshVideoArchiveAction();
    void archiveSaved(const QString& id, int revision);
    void archiveFailed(const QString& id, int revision, const QString& error);
    void editCurrentArchiveTags();
    void scheduleArchiveStorageRefresh();

    // Studio arrangement, built once at the end of construction.
    void buildStudioLayout();
    QWidget* buildCanvasPage();
    QWidget* buildMediaSidebar();
    QWidget* buildArchiveBar(QWidget* root);
    void buildFooter();
    void rebuildCaptureToolbar();
    void buildHeader();
    QWidget* makeActionCluster(QWidget* parent);

    // Capture start and completion.
    void connectCapture();
    void beginPortalCapture();
    void sendPortalCapture();
    void endCaptureInterface();
    void captureCompleted(const QString& requestId, const CaptureOutcome& outcome);
    void quickCaptureCompleted(CaptureTarget target, const CaptureOutcome& outcome);
    void takeCapturedImage(const CaptureOutcome& outcome);
    void showCaptureFailure(CaptureTarget target, const CaptureOutcome& outcome);
    void copyPickedColor(const QColor& color);
    void takeRecordedVideo(const CaptureOutcome& outcome);
    bool openVideoInEditor(const QString& path);
    void archiveEntryRemoved(const QString& id);

    // Quick tools.
    bool settleQuickTool(bool editorCanvasOnly);
    void ocrCompleted(const QString& requestId, const OcrResult& result);
    void updateAutomaticClipboard();
    void automaticClipboardToggled(bool on);

    // Preferences.
    void restoreUserPreferences();

    // Quit and close.
    void wireQuit();
    void quitCheck();
    void persistWindowLayout();
    // What a session's end still waits for (see endSession); true to wait.
    bool settleSessionEnd();

    // Sharing.
    void connectShareCommands();
    bool hasShareableMedia() const;
    void shareLinkReady(QWidget* dialog);

    // What the properties dock shows besides its model's context, and what
    // the canvas takes of it.
    void refreshAnnotationAppearance(const Annotation* selected);
    void refreshArrowControls(const Annotation* selected);
    void refreshLayerActions();
    void refreshVideoToolActions();
    void refreshMediaCommands();
    void removeCurrentVideo();
    void buildVideoToolActions();
    void handDefaultsToCanvas();
    bool canEditDocument() const;

    // Style changes and per-tool defaults.
    void changeAnnotationStyle(const AnnotationStylePatch& patch);
    void chooseArrowStyle(const AnnotationStylePatch& patch);
    void chooseStyleColor(const QColor& color, bool fill);
    void chooseStyleColor(const QColor& color);
    void editStyleColor(bool fill);
    static void rememberStepResize(double diameter, double fontSize);
    bool changeSelectedConcealment(int tool);
    void chooseShapeAppearance(int appearance);

    // Reactions of the dock's controls, the tool actions and the object
    // commands.
    void connectProperties();
    void buildBackgroundPanel();
    void toolTriggered(int tool);
    void canvasToolChanged(int tool);
    void backgroundToolTriggered();
    void colorTargetChanged(const QString& target);
    void editLabelBackgroundColor();
    void moveSelectedObject(int offset);
    // Commits pending inline text and a background preview before an
    // operation reads or replaces the document; false when either refuses.
    bool settlePendingEdits();

    // About box and update hand-off.
    void showAbout();
    void showUpdateDialog();
    void installRequested();
    void startInstaller();

    // --- Given by the start-up code --------------------------------------
    CaptureService& m_captureService;
    CaptureArchive* m_archive = nullptr; // not owned; may be null
    QPointer<DesktopIntegration> m_desktopIntegration;
    std::shared_ptr<AutostartProvider> m_autostart;
    QString m_dataDirectory;
    QPointer<CredentialStore> m_credentialStore;
    QPointer<EmailComposer> m_emailComposer;
    std::function<bool(const QString&, const QString&)> m_installerLauncher;
    std::function<SettingsPageForm*(QWidget*)> m_settingsBlackboxForm;
    std::function<void(bool)> m_darkModeHook;

    // --- The window's state ------------------------------------------------
    // Declared before the parts: the parts' construction already delivers
    // events to the window.
    bool m_busy = false;
    bool m_preferencesRestored = false;
    bool m_autoArchiveImages = true;
    bool m_backgroundPanelAvailable = false;
    bool m_fittedToScreen = false; // the first show has fitted the window to its screen
    QSize m_firstSize;             // the size the window was made with
    // The last change of the recent files, written on the pool; each change
    // waits for the one before it.
    QFuture<void> m_recentFilesWritten = QtFuture::makeReadyFuture();
    QFutureWatcher<void>* m_recentFilesWatcher = nullptr; // tells the window of the last one

    // --- Services, canvas, labels and timers -------------------------------
    OcrService* m_ocrService = nullptr;
    EditorView* m_editorView = nullptr;
    VideoEditor* m_videoEditor = nullptr; // the embedded video editor; none yet
    QList<QPointer<QWidget>> m_videoEditors; // every one made: a capture hides them, a close asks them
    QLabel* m_captureHintLabel = nullptr;
    QLabel* m_captureErrorLabel = nullptr;
    QTimer* m_captureErrorTimer = nullptr;
    QLabel* m_documentInfoLabel = nullptr;
    QTimer* m_recoveryTimer = nullptr;
    QTimer* m_automaticClipboardTimer = nullptr; // made with the user preferences
    QTimer* m_layoutSaveTimer = nullptr;         // likewise
    EditorStatusBar* m_statusBar = nullptr;
    QList<QPointer<QWidget>> m_pinnedWindows;
    QPointer<QWidget> m_shareDialog; // the one share window at a time

    // --- Menus, toolbars and commands --------------------------------------
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_shareMenu = nullptr;
    QMenu* m_recentFilesMenu = nullptr;
    QMenu* m_insertImageMenu = nullptr;
    QMenu* m_arrowStyleMenu = nullptr;
    QMenu* m_concealmentMenu = nullptr;
    QToolBar* m_captureToolbar = nullptr;
    QToolBar* m_zoomToolbar = nullptr;
    QToolBar* m_toolsToolbar = nullptr;
    QComboBox* m_captureTargetCombo = nullptr;
    QComboBox* m_captureDelayCombo = nullptr;
    QActionGroup* m_toolGroup = nullptr;
    QToolButton* m_imageInsertionButton = nullptr;

    QAction* m_openAction = nullptr;
    QAction* m_openVideoAction = nullptr;
    QAction* m_captureArchiveAction = nullptr; // only with an archive
    QAction* m_openProjectAction = nullptr;
    QAction* m_saveProjectAction = nullptr;
    QAction* m_saveProjectAsAction = nullptr;
    QAction* m_exportMediaAction = nullptr;
    QAction* m_shareAction = nullptr;
    QAction* m_cloudShareAction = nullptr;
    QAction* m_emailShareAction = nullptr;
    QAction* m_gmailShareAction = nullptr;
    QAction* m_cloudShareSettingsAction = nullptr;
    QAction* m_editCaptureTagsAction = nullptr;
    QAction* m_recentFilesAction = nullptr;
    QAction* m_testCardAction = nullptr;
    QAction* m_removeCurrentImageAction = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_pasteImageAction = nullptr;
    QAction* m_copyImageAction = nullptr;
    QAction* m_insertImageAction = nullptr;
    QAction* m_insertClipboardImageAction = nullptr;
    QAction* m_insertImageFileAction = nullptr;
    QAction* m_deleteSelectionAction = nullptr;
    QAction* m_layerTopAction = nullptr;
    QAction* m_layerBottomAction = nullptr;
    QAction* m_layerUpAction = nullptr;
    QAction* m_layerDownAction = nullptr;
    QAction* m_centerHorizontalAction = nullptr;
    QAction* m_centerVerticalAction = nullptr;
    QAction* m_removeCropAction = nullptr;
    QAction* m_pinImageAction = nullptr;
    QAction* m_fitAction = nullptr;
    QAction* m_actualSizeAction = nullptr;
    QAction* m_zoomInAction = nullptr;
    QAction* m_zoomOutAction = nullptr;
    QAction* m_refreshCapabilitiesAction = nullptr;
    QAction* m_checkForUpdatesAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_backgroundAction = nullptr;
    QAction* m_doubleHeadedArrowAction = nullptr;

    QList<QAction*> m_toolActions; // in the order of the tool table
    QList<QAction*> m_imageActions;
    QList<QAction*> m_idleActions;
    QList<QAction*> m_arrowStyleActions;
    QList<QAction*> m_videoSectionActions; // made with the video editor

    // --- Pages placed by the studio layout (null until it runs) -------------
    QStackedWidget* m_centralStack = nullptr;
    QWidget* m_editorCanvasPage = nullptr;
    QWidget* m_archiveView = nullptr;
    QWidget* m_archiveViewPanel = nullptr;
    QWidget* m_archiveStrip = nullptr;
    QWidget* m_videoSidebar = nullptr;
    // Until the studio layout places it in the media sidebar, the panel sits
    // in a dock of its own beside the properties dock.
    BackgroundPanel* m_backgroundPanel = nullptr;

    // --- The parts ---------------------------------------------------------
    // The image document, and where it came from and is kept.
    std::unique_ptr<Document> m_document;
    std::unique_ptr<DocumentSession> m_session;
    // The open video's place in the archive, and the video on its way.
    std::unique_ptr<VideoSession> m_videoSession;
    // The properties dock with its controls; the studio layout seats it and
    // two of its switches.
    std::unique_ptr<PropertiesDock> m_properties;
    // The image, the video or the archive view, the current tool (the tool
    // actions, the preferences and the video mode set it, and the dock shows
    // its defaults), the video tools page and background editing.
    std::unique_ptr<WindowMode> m_mode;
    // The running capture: its request, count-down and hand-off, how the
    // window comes back from it, and the replay recorder's session.
    std::unique_ptr<CaptureController> m_capture;
    // The windows a capture start hides, while some still wait for a moment
    // their surface awaits no frame.
    QPointer<BetweenFramesHider> m_windowHider;
    // Who may still write the clipboard: the quick tools, the recognition
    // and the automatic copy.
    std::unique_ptr<QuickTools> m_quickTools;
    // A quit on its way, the session's end and the final close; at the
    // session's end the quit asks nothing and keeps unsaved work as a
    // recovery copy.
    std::unique_ptr<QuitCoordinator> m_quit;
    // The unsaved-changes guard before the document is replaced.
    std::unique_ptr<ReplaceGuard> m_replaceGuard;
    // What went to the archive besides the open document and video, and
    // whose report goes elsewhere; a close and a removal waiting for the
    // archive; the storage line's refresh.
    std::unique_ptr<ArchiveHandOff> m_archiveHandOff;
};

} // namespace glimmora
