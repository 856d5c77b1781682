#pragma once

// Internals of the editor window, shared by its source files and its tests.
// Nothing outside src/studio and the editor's tests includes this header.

#include "capture/capturetypes.h"
#include "document/document.h"
#include "document/stylepatch.h"
#include "studio/archivehandoff.h"
#include "studio/capturecontroller.h"
#include "studio/documentsession.h"
#include "studio/quitcoordinator.h"
#include "studio/replaceguard.h"
#include "studio/mainwindow.h"
#include "studio/propertiesdock.h"
#include "studio/quicktools.h"
#include "studio/videosession.h"
#include "studio/windowmode.h"

#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QStandardPaths>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSet>
#include <QStatusBar>
#include <QString>
#include <QWidgetAction>

#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QMenu;
class QNetworkAccessManager;
class QPushButton;
class QSettings;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace glimmora {

class BackgroundPanel;
class VideoEditor;

// A boolean preference read tolerant of text: a stored boolean as it is,
// "true"/"1" and "false"/"0" in any letter case, anything else the default.
bool booleanPreference(const QString& key, bool defaultValue);

// Preference readers that never fail: a missing, unreadable or out-of-range
// value gives the fallback. The stored number when it converts, is finite
// and lies in [min, max].
double realPreference(const QString& key, double fallback, double min, double max);
// The stored text parsed as a colour (#rgb to #aarrggbb or a name).
QColor colorPreference(QSettings& settings, const QString& key, const QColor& fallback);
// "preferences/strokeWidth" (3), then "preferences/baseStrokeWidth".
double globalStrokeWidth();

// The action among `actions` whose "editorTool" is `tool`, or null.
QAction* toolActionFor(const QList<QAction*>& actions, int tool);

// The clipboard text of a picked colour: "rgb" and "hsl" give the CSS forms,
// anything else the upper-case hexadecimal name.
QString colorText(const QColor& color, const QString& format);

// What the clipboard holds, as text that changes when its content does.
QString clipboardFingerprint();

// The zoom label's text for a displayed zoom factor: "150 %" for 1.5.
QString zoomLabelText(double factor);

// Writes one editor event as a compact JSON line on standard output and
// flushes it. When the reader of standard output has gone away the line is
// lost, but the program goes on (no SIGPIPE).
void eventLog(const QJsonObject& event);

// The 800 x 500 test card: a picture of the program's own making that can be
// captured and edited without showing anything personal.
QImage drawTestCard();

// The height of the frameless header and the padding of the menu items in
// it, from the line heights of the menu bar's and the brand label's fonts.
struct HeaderGeometry {
    int height = 0;
    int topPadding = 0;
    int bottomPadding = 0;
};
HeaderGeometry headerGeometry(int menuLineHeight, int brandLineHeight);

// Puts `text` behind a dot coloured for saved or not saved into `label`; an
// empty text empties the label. The text is shown as plain text.
void setArchiveStatus(QLabel* label, bool saved, const QString& text);

// The capture time an archive entry id begins with (UTC); invalid when the
// id does not begin with one.
QDateTime archiveEntryTime(const QString& id);

// Whether `path` lies in a folder the program keeps its own data in (its
// data directory with the archive). Such a folder is never offered to the
// user as a place to save to.
bool isProgramFolder(const MainWindowPrivate& d, const QString& path);
// Where a save or export dialog starts: in `storedFolder` when that is an
// existing folder of the user's, else in the user's `fallback` folder; with
// a readable name for the document (its file's name, or the capture time)
// and `suffix`.
QString saveDialogStart(const MainWindowPrivate& d, const QString& storedFolder,
                        QStandardPaths::StandardLocation fallback, const QString& suffix);

// Test hook: the network the share windows' web connectors use; null (always,
// outside tests) lets each share window make its own.
void setShareNetworkForTesting(QNetworkAccessManager* network);

// The editor's status bar: messages never run under the permanent widget
// that bounds them on the right; they are elided 12 px before it.
class EditorStatusBar : public QStatusBar
{
    Q_OBJECT

public:
    using QStatusBar::QStatusBar;

    // The permanent widget whose left edge ends the message; may be null.
    QWidget* messageBound = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A toolbar action that builds its own copy of a widget group for every
// toolbar that shows it.
class ToolbarButtonCluster : public QWidgetAction
{
    Q_OBJECT

public:
    ToolbarButtonCluster(std::function<QWidget*(QWidget* parent)> factory, QObject* parent);

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    std::function<QWidget*(QWidget* parent)> m_factory;
};

// The state of one editor window. Member names are the ones every area of
// the window uses.
struct MainWindowPrivate {
    MainWindowPrivate(MainWindow* window, CaptureService& captureService, CaptureArchive* archive,
                      DesktopIntegration* desktopIntegration, std::shared_ptr<AutostartProvider> autostart,
                      const QString& dataDirectory);

    // --- Given by the start-up code --------------------------------------
    CaptureService& captureService;
    CaptureArchive* archive = nullptr; // not owned; may be null
    QPointer<DesktopIntegration> desktopIntegration;
    std::shared_ptr<AutostartProvider> autostart;
    QString dataDirectory;
    QPointer<CredentialStore> credentialStore;
    QPointer<EmailComposer> emailComposer;
    std::function<bool(const QString&, const QString&)> installerLauncher;
    std::function<void(bool)> darkModeHook;

    // --- Owned objects -----------------------------------------------------
    OcrService* ocrService = nullptr;
    Document document;
    DocumentSession session; // where the document came from and is kept
    VideoSession videoSession; // the open video's place in the archive
    EditorView* editorView = nullptr;
    VideoEditor* videoEditor = nullptr; // the embedded video editor; none yet
    QList<QPointer<QWidget>> videoEditors; // every one made: a capture hides them, a close asks them
    QLabel* captureHintLabel = nullptr;
    QLabel* captureErrorLabel = nullptr;
    QTimer* captureErrorTimer = nullptr;
    QLabel* documentInfoLabel = nullptr;
    QTimer* recoveryTimer = nullptr;
    QTimer* automaticClipboardTimer = nullptr; // made with the user preferences
    QTimer* layoutSaveTimer = nullptr;         // likewise
    EditorStatusBar* statusBar = nullptr;

    // --- Menus, toolbars and commands --------------------------------------
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QMenu* shareMenu = nullptr;
    QMenu* recentFilesMenu = nullptr;
    QMenu* insertImageMenu = nullptr;
    QMenu* arrowStyleMenu = nullptr;
    QMenu* concealmentMenu = nullptr;
    QToolBar* captureToolbar = nullptr;
    QToolBar* zoomToolbar = nullptr;
    QToolBar* toolsToolbar = nullptr;
    QComboBox* captureTargetCombo = nullptr;
    QComboBox* captureDelayCombo = nullptr;
    QActionGroup* toolGroup = nullptr;

    QAction* newCaptureAction = nullptr;
    QAction* cancelCaptureAction = nullptr;
    QAction* openAction = nullptr;
    QAction* openVideoAction = nullptr;
    QAction* captureArchiveAction = nullptr; // only with an archive
    QAction* saveImageToArchiveAction = nullptr;
    QAction* openProjectAction = nullptr;
    QAction* saveProjectAction = nullptr;
    QAction* saveProjectAsAction = nullptr;
    QAction* exportMediaAction = nullptr;
    QAction* shareAction = nullptr;
    QAction* cloudShareAction = nullptr;
    QAction* emailShareAction = nullptr;
    QAction* gmailShareAction = nullptr;
    QAction* cloudShareSettingsAction = nullptr;
    QAction* editCaptureTagsAction = nullptr;
    QAction* recentFilesAction = nullptr;
    QAction* testCardAction = nullptr;
    QAction* removeCurrentImageAction = nullptr;
    QAction* settingsAction = nullptr;
    QAction* quitApplicationAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* pasteImageAction = nullptr;
    QAction* copyImageAction = nullptr;
    QAction* insertImageAction = nullptr;
    QAction* insertClipboardImageAction = nullptr;
    QAction* insertImageFileAction = nullptr;
    QAction* recognizeTextAction = nullptr;
    QAction* deleteSelectionAction = nullptr;
    QAction* layerTopAction = nullptr;
    QAction* layerBottomAction = nullptr;
    QAction* layerUpAction = nullptr;
    QAction* layerDownAction = nullptr;
    QAction* centerHorizontalAction = nullptr;
    QAction* centerVerticalAction = nullptr;
    QAction* removeCropAction = nullptr;
    QAction* pinImageAction = nullptr;
    QAction* fitAction = nullptr;
    QAction* actualSizeAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* refreshCapabilitiesAction = nullptr;
    QAction* supportFaqAction = nullptr;
    QAction* accountAction = nullptr;
    QAction* checkForUpdatesAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* backgroundAction = nullptr;
    QAction* doubleHeadedArrowAction = nullptr;
    QAction* videoSplitAction = nullptr;  // the embedded video editor's; none yet
    QAction* videoRemoveAction = nullptr; // likewise
    QToolButton* imageInsertionButton = nullptr;

    QList<QAction*> toolActions; // in the order of the tool table
    QList<QAction*> imageActions;
    QList<QAction*> idleActions;
    QList<QAction*> arrowStyleActions;

    // --- Properties dock ---------------------------------------------------
    // The dock with its controls; the studio layout seats it and two of its
    // switches.
    PropertiesDock properties;

    // --- Pages placed by the studio layout (null until it runs) -------------
    QStackedWidget* centralStack = nullptr;
    QWidget* editorCanvasPage = nullptr;
    QWidget* archiveView = nullptr;
    QWidget* archiveViewPanel = nullptr;
    QWidget* archiveStrip = nullptr;
    QLabel* zoomValueLabel = nullptr;
    QWidget* videoSidebar = nullptr;
    // Until the studio layout places it in the media sidebar, the panel sits
    // in a dock of its own beside the properties dock.
    BackgroundPanel* backgroundPanel = nullptr;
    QList<QAction*> videoSectionActions; // made by the studio layout

    // --- What the window shows ---------------------------------------------
    // The image, the video or the archive view, the current tool (the tool
    // actions, the preferences and the video mode set it, and the dock shows
    // its defaults), the video tools page and background editing.
    WindowMode mode;

    // --- Shell state -------------------------------------------------------
    bool autoArchiveImages = true;
    bool busy = false;
    bool preferencesRestored = false;
    bool backgroundPanelAvailable = false;

    // --- Capture -------------------------------------------------------------
    // The running capture: its request, count-down and hand-off, and how the
    // window comes back from it.
    CaptureController capture;

    // --- Quick tools ---------------------------------------------------------
    // Who may still write the clipboard: the quick tools, the recognition
    // and the automatic copy.
    QuickTools quickTools;
    QList<QPointer<QWidget>> pinnedWindows;
    QPointer<QWidget> shareDialog;

    // --- Quit and close ------------------------------------------------------
    // A quit on its way, the session's end and the final close; at the
    // session's end the quit asks nothing and keeps unsaved work as a
    // recovery copy.
    QuitCoordinator quit;
    bool fittedToScreen = false; // the first show has fitted the window to its screen
    QSize firstSize;             // the size the window was made with
    // The last change of the recent files, written on the pool; each change
    // waits for the one before it.
    QFuture<void> recentFilesWritten = QtFuture::makeReadyFuture();

    // --- Document lifecycle --------------------------------------------------
    // The unsaved-changes guard before the document is replaced.
    ReplaceGuard replaceGuard;

    // --- Settings ------------------------------------------------------------
    std::function<SettingsPageForm*(QWidget*)> settingsBlackboxForm;

    // --- Archive hand-off ----------------------------------------------------
    // What went to the archive besides the open document and video, and
    // whose report goes elsewhere; a close waiting for the archive; the
    // storage line's refresh.
    ArchiveHandOff archiveHandOff;
};

} // namespace glimmora
