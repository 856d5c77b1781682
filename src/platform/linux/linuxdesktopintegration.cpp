/*
 * Carries out the application's desktop requests on KDE Plasma by handing them to KWin, the
 * portal, the clipboard and the services held as members. The constructor ties the members'
 * signals to those of the base class, so that callers listen in one place. Most methods pass their
 * arguments straight on. Pinning a window above others takes a longer way: it waits a moment, uses
 * a KWin helper of its own for each call and reports only failure, through a signal. The clipboard
 * methods do nothing when there is no clipboard instance.
 */
#include "platform/linux/linuxdesktopintegration.h"

#include "app/picturerelease.h"
#include "app/systemclipboard.h"
#include "platform/linux/kdedecoration.h"
#include "platform/linux/openwith.h"
#include "platform/linux/windowactivation.h"
#include "app/settingskeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace glimmora {
namespace {

// Compares only the beginning, so that platform names such as wayland-egl count as well.
bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Counted in UTF-16 units, as QString::size() does: a title of 256 is still accepted, one of 257
// is refused.
constexpr qsizetype maxPinnedTitleLength = 256;
// The wait before keepWindowAbove looks at the window's visibility and title.
constexpr int pinDelayMs = 200;

} // namespace

LinuxDesktopIntegration::LinuxDesktopIntegration()
{
    connect(&m_panelPresenter, &CapturePanelPresenter::availabilityChanged, this,
            &DesktopIntegration::panelAvailabilityChanged);
    connect(&m_activation, &ApplicationActivation::requested, this, &DesktopIntegration::activationRequested);
    // Unlike the two signals above, this one needs a step in between, since listeners get the
    // finished text and not the status.
    connect(&m_accessibility, &AccessibilityStatusService::checked, this,
            [this](const AccessibilityStatus& status) { Q_EMIT originStatusChanged(originStatusText(status)); });
}

LinuxDesktopIntegration::~LinuxDesktopIntegration() = default;

// The translation context is named outright because translate() looks texts up by context. Under
// another one these strings would stay untranslated.
WindowDecorationOption LinuxDesktopIntegration::decorationOption() const
{
    return {QString(keys::kdeWindowDecoration.name),
            QCoreApplication::translate("glimmora::SettingsDialog", "KDE-Fensterdarstellung verwenden"),
            QCoreApplication::translate("glimmora::SettingsDialog",
                                        "Verwendet KDE-Schatten und abgerundete Ränder mit der integrierten "
                                        "Titelleiste. Benötigt das Fensterdesign Breeze. Änderungen gelten ab dem "
                                        "nächsten Start.")};
}

WindowDecorationResult LinuxDesktopIntegration::prepareWindowDecoration(bool suppress)
{
    return prepareKdeWindowDecoration(suppress);
}

bool LinuxDesktopIntegration::setDarkMode(bool dark)
{
    return setKdeDecorationDarkMode(dark);
}

void LinuxDesktopIntegration::refreshOriginStatus()
{
    m_accessibility.refresh();
}

QString LinuxDesktopIntegration::originStatusText(const AccessibilityStatus& status)
{
    const char* const context = "glimmora::MainWindow";
    switch (status.state) {
    case 1:
        return QCoreApplication::translate(context, "Die Linux-Barrierefreiheitsschnittstelle ist ausgeschaltet. "
                                                    "Anwendungen können weiterhin erkannt werden.");
    case 2:
        return QCoreApplication::translate(context, "Die Linux-Barrierefreiheitsschnittstelle ist nicht erreichbar. "
                                                    "Website-Angaben bleiben leer.");
    case 3:
        return QCoreApplication::translate(context, "Schnittstelle erreichbar. Die Website-Erkennung hängt "
                                                    "zusätzlich vom jeweiligen Browser ab.");
    // Each state other than 1, 2 and 3 ends here, so an unexpected value still gets a status line.
    default:
        return QCoreApplication::translate(context, "Die Linux-Barrierefreiheitsschnittstelle ist nicht verfügbar.");
    }
}

bool LinuxDesktopIntegration::openWith(const QList<QString>& files, QWidget* parent, QString* error)
{
    return linuxOpenWith(files, parent, error);
}

// The portal is asked in each case, with or without a token. KWin is asked as well only when the
// token is empty and the session runs on Wayland.
void LinuxDesktopIntegration::activateWindow(QWidget* window, const QString& activationToken)
{
    if (!window)
        return;
    requestPortalWindowActivation(window->windowHandle(), activationToken);
    // Without a token the compositor may refuse the request; KWin itself can
    // still bring our own topmost window forward.
    if (activationToken.isEmpty() && onWayland())
        m_kwin.requestActivateOwnWindow();
}

// Tells a window that was shown but is not on screen: isVisible() follows the call to show,
// isExposed() what the windowing system reports. On other platforms than Wayland the answer is
// false, as it is for a null window.
bool LinuxDesktopIntegration::captureWindowIsUnexposed(const QWindow* window) const
{
    return window && window->isVisible() && !window->isExposed() && onWayland();
}

// Asks KWin to keep the window on top. The result comes later: failure as windowPinningFailed,
// success without any signal.
void LinuxDesktopIntegration::keepWindowAbove(QWidget* window)
{
    if (!window || !onWayland())
        return;
    // Lives with the window, and only until its one answer.
    auto* kwin = new KWinIntegration(window);
    // Becomes null when the window is destroyed, so neither callback below touches a dead widget.
    const QPointer<QWidget> target(window);
    connect(kwin, &KWinIntegration::ownWindowPinned, this, [this, kwin, target](const QString&, const QString& error) {
        if (target && !error.isEmpty())
            Q_EMIT windowPinningFailed(target, error);
        // Deleted later and not at once, because this runs inside a signal of kwin itself.
        kwin->deleteLater();
    });
    // With kwin as context the timer call is dropped if the window goes first and takes its child
    // kwin along.
    QTimer::singleShot(pinDelayMs, kwin, [kwin, target] {
        // A window closed or hidden during the wait no longer needs pinning, so this ends without
        // a failure report.
        if (!target || !target->isVisible()) {
            kwin->deleteLater();
            return;
        }
        const QString title = target->windowTitle();
        if (!title.isEmpty() && title.size() <= maxPinnedTitleLength) {
            kwin->start(QStringLiteral("pin"), KWinIntegration::PinOwnWindow, title, QRect());
        } else {
            // Emitted by hand on the helper, so that a refused title takes the same path as an
            // answer from KWin: the handler above reports the failure and disposes of kwin.
            Q_EMIT kwin->ownWindowPinned(
                QStringLiteral("pin"),
                QCoreApplication::translate("glimmora::KWinIntegration",
                                            "Das Vergleichsfenster konnte nicht sicher angeheftet werden."));
        }
    });
}

void LinuxDesktopIntegration::observeQuickToolClipboard(QObject* context, std::function<void()> changed)
{
    SystemClipboard* clipboard = SystemClipboard::instance();
    if (!clipboard || !context)
        return;
    // The context is the receiver, so the connection and the callback moved into it end when that
    // object is destroyed.
    connect(clipboard, &SystemClipboard::changed, context, [changed = std::move(changed)](QClipboard::Mode mode) {
        // Changes of the primary selection, which merely marking text can cause, are left out.
        if (mode == QClipboard::Clipboard)
            changed();
    });
}

void LinuxDesktopIntegration::copyQuickToolText(const QString& text)
{
    // The data is created only once a clipboard is at hand, so none is left without an owner when
    // there is none.
    if (SystemClipboard* clipboard = SystemClipboard::instance()) {
        auto* data = new QMimeData;
        data->setText(text);
        clipboard->setMimeData(data, QClipboard::Clipboard);
    }
}

void LinuxDesktopIntegration::copyQuickToolImage(const QImage& image)
{
    if (SystemClipboard* clipboard = SystemClipboard::instance())
        clipboard->setMimeData(pictureMimeData(image), QClipboard::Clipboard);
}

bool LinuxDesktopIntegration::supportsPanel() const
{
    return true;
}

QString LinuxDesktopIntegration::presentPanel(QWidget* panel, QScreen* screen, PanelEdge edge, double offset)
{
    return m_panelPresenter.present(panel, screen, edge, offset);
}

// Calls a static function, so a process can hand over its command without having started
// m_activation.
bool LinuxDesktopIntegration::forward(const QString& dataDirectory, const QString& command, const QString& path)
{
    return ApplicationActivation::forward(dataDirectory, command, path);
}

bool LinuxDesktopIntegration::forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds)
{
    return ApplicationActivation::forwardPanelWithStartupRetry(dataDirectory, waitMilliseconds);
}

// The constructor has already connected the requested signal, so a request arriving right after
// the start finds its listener.
bool LinuxDesktopIntegration::startActivation(const QString& dataDirectory)
{
    return m_activation.start(dataDirectory);
}

void LinuxDesktopIntegration::setFileAcceptance(std::function<bool()> accepts)
{
    m_activation.setAcceptance(std::move(accepts));
}

} // namespace glimmora

#include "moc_linuxdesktopintegration.cpp"
