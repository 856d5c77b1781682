#pragma once

// Internals of the editor window: the helpers its source files share, and
// the small widgets and test hooks they make. Nothing outside src/studio and
// the editor's tests includes this header.

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStandardPaths>
#include <QStatusBar>
#include <QString>
#include <QWidgetAction>

#include <functional>

class QAction;
class QLabel;
class QNetworkAccessManager;
class QSettings;

namespace glimmora {

class CaptureArchive;
class DocumentSession;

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

// Whether `path` lies in a folder the program keeps its own data in: its
// `dataDirectory` (the application data location when empty), or the root
// of `archive` when there is one. Such a folder is never offered to the user
// as a place to save to.
bool isProgramFolder(const QString& path, const QString& dataDirectory, const CaptureArchive* archive);
// Where a save or export dialog starts: in `storedFolder` when that is an
// existing folder of the user's, else in the user's `fallback` folder; with
// a readable name for the document of `session` (its file's name, or the
// capture time) and `suffix`.
QString saveDialogStart(const DocumentSession& session, const QString& dataDirectory, const CaptureArchive* archive,
                        const QString& storedFolder, QStandardPaths::StandardLocation fallback, const QString& suffix);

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

} // namespace glimmora
