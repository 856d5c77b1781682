#pragma once

#include "app/paneledge.h"
#include "app/picturerelease.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QScreen;
class QWidget;
class QWindow;

namespace glimmora {

// The settings dialog builds the check box of the window-decoration
// preference from this. An empty key means the desktop offers no choice.
struct WindowDecorationOption
{
    QString key;
    QString label;
    QString toolTip;
};

// What preparing the window decoration achieved: whether the desktop's own
// decoration is in use for the editor window, and a status line for the
// settings dialog (possibly empty).
struct WindowDecorationResult
{
    bool active = false;
    QString message;
};

// The one way the start-up code, the editor, the settings dialog and the
// capture panel reach the desktop. Its only implementation lives in
// src/platform/linux.
class DesktopIntegration : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~DesktopIntegration() override = default;

    // --- Window decoration -------------------------------------------------

    virtual WindowDecorationOption decorationOption() const = 0;
    // Called once before the editor window exists. With `suppress` (the
    // smoke test) nothing is changed and the result is inactive.
    virtual WindowDecorationResult prepareWindowDecoration(bool suppress) = 0;
    // Gives the decoration of the program's windows a light or dark colour
    // scheme; true when the scheme is in force.
    virtual bool setDarkMode(bool dark) = 0;

    // --- Capture origin ----------------------------------------------------

    // Starts a new check of what the detection of a capture's application and
    // web site can rely on; returns at once, the answer comes through
    // originStatusChanged.
    virtual void refreshOriginStatus() = 0;

    // --- Files and windows -------------------------------------------------

    // Lets the user pick an installed application that opens all `files` and
    // starts it with them. False when nothing was started; a launch failure
    // fills `error` when given.
    virtual bool openWith(const QList<QString>& files, QWidget* parent, QString* error) = 0;
    // Asks for `window` to be activated with the desktop's activation token.
    virtual void activateWindow(QWidget* window, const QString& activationToken) = 0;
    // Whether a shown capture window is not exposed on screen (the compositor
    // did not map it yet).
    virtual bool captureWindowIsUnexposed(const QWindow* window) const
    {
        Q_UNUSED(window)
        return false;
    }
    // Keeps `window` above other windows where the desktop allows it;
    // failures arrive through windowPinningFailed.
    virtual void keepWindowAbove(QWidget* window) { Q_UNUSED(window) }

    // --- Quick-tool clipboard (colour pick, measure, text recognition) ------

    // Calls `changed` whenever the clipboard's contents change, for as long
    // as `context` lives.
    virtual void observeQuickToolClipboard(QObject* context, std::function<void()> changed)
    {
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, context,
                         [changed = std::move(changed)] { changed(); });
    }
    virtual void copyQuickToolText(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    }
    virtual void copyQuickToolImage(const QImage& image)
    {
        QGuiApplication::clipboard()->setMimeData(pictureMimeData(image), QClipboard::Clipboard);
    }

    // --- Docked capture panel ----------------------------------------------

    // Whether a docked capture panel can be shown on this desktop.
    virtual bool supportsPanel() const = 0;
    // Docks `panel` at `edge` of `screen`, its centre at `offset` (0..1)
    // along the edge. Empty on success, else the reason for the user.
    virtual QString presentPanel(QWidget* panel, QScreen* screen, PanelEdge edge, double offset) = 0;

    // --- Single instance ---------------------------------------------------

    // Delivers a request to the instance that owns `dataDirectory`; true
    // when that instance accepted it.
    virtual bool forward(const QString& dataDirectory, const QString& command, const QString& path) = 0;
    // The "panel" request, retried while a starting instance has not yet
    // registered its activation service.
    virtual bool forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds) = 0;
    // Registers this instance's activation service for `dataDirectory`.
    virtual bool startActivation(const QString& dataDirectory) = 0;
    // Decides whether forwarded "open" requests are accepted right now.
    virtual void setFileAcceptance(std::function<bool()> accepts) = 0;

Q_SIGNALS:
    // The translated status of the capture-origin detection.
    void originStatusChanged(const QString& message);
    // Surfaces for the docked panel appeared or vanished, or the panel's
    // screen went away: present the panel again.
    void panelAvailabilityChanged();
    // A second instance forwarded an accepted request ("open", "editor",
    // "capture" or "panel").
    void activationRequested(const QString& command, const QString& path);
    void windowPinningFailed(QWidget* window, const QString& message);
};

} // namespace glimmora
