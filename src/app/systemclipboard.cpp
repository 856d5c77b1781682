#include "app/systemclipboard.h"
#include "app/systemclipboard_p.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#if GLIMMORA_HAVE_KSYSTEMCLIPBOARD
#include <KSystemClipboard>
#endif

namespace glimmora {

SystemClipboard::SystemClipboard(QObject* parent, detail::DataControlClipboard* control)
    : QObject(parent)
    , m_control(control)
{
    if (m_control) {
        m_control->setParent(this);
        connect(m_control, &detail::DataControlClipboard::changed, this, &SystemClipboard::changed);
    }
    // The application clipboard speaks for every clipboard the control does
    // not carry, and for all of them once the compositor has gone.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (!m_control || !m_control->isConnected() || !m_control->supports(mode))
            Q_EMIT changed(mode);
    });
}

SystemClipboard::SystemClipboard(QObject* parent, KSystemClipboard* kde)
    : QObject(parent)
    , m_kde(kde)
{
#if GLIMMORA_HAVE_KSYSTEMCLIPBOARD
    connect(m_kde, &KSystemClipboard::changed, this, &SystemClipboard::changed);
#endif
}

SystemClipboard::~SystemClipboard() = default;

SystemClipboard* createKdeSystemClipboard(QObject* parent)
{
#if GLIMMORA_HAVE_KSYSTEMCLIPBOARD
    if (KSystemClipboard* kde = KSystemClipboard::instance())
        return new SystemClipboard(parent, kde);
#else
    Q_UNUSED(parent)
#endif
    return nullptr;
}

SystemClipboard* createSystemClipboard(QObject* parent, const QByteArray& waylandDisplay)
{
    detail::DataControlClipboard* control =
        waylandDisplay.isEmpty() ? nullptr : detail::DataControlClipboard::connectTo(waylandDisplay, nullptr);
    return new SystemClipboard(parent, control);
}

SystemClipboard* SystemClipboard::instance()
{
    // Owned by the application object, so it goes with it and a new
    // application object gets a fresh one.
    static QPointer<SystemClipboard> clipboard;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    if (!clipboard) {
        // The same compositor the application's windows are on; the
        // connection library reads the socket from the environment.
        const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        if (wayland)
            clipboard = createKdeSystemClipboard(application);
        if (clipboard)
            return clipboard;
        QByteArray display = wayland ? qgetenv("WAYLAND_DISPLAY") : QByteArray();
        if (wayland && display.isEmpty())
            display = QByteArrayLiteral("wayland-0");
        clipboard = createSystemClipboard(application, display);
    }
    return clipboard;
}

bool SystemClipboard::usesClipboardControl() const
{
#if GLIMMORA_HAVE_KSYSTEMCLIPBOARD
    // KDE's clipboard speaks the clipboard control where the compositor
    // offers it and rides on Qt's clipboard otherwise; only the class it
    // picked tells which.
    if (m_kde)
        return qstrcmp(m_kde->metaObject()->className(), "QtClipboard") != 0;
#endif
    return m_control && m_control->isConnected();
}

void SystemClipboard::setMimeData(QMimeData* data, QClipboard::Mode mode)
{
#if GLIMMORA_HAVE_KSYSTEMCLIPBOARD
    if (m_kde) {
        m_kde->setMimeData(data, mode);
        return;
    }
#endif
    if (m_control && m_control->isConnected() && m_control->supports(mode)) {
        m_control->setMimeData(data, mode);
        return;
    }
    // QClipboard owns the data from here on, and drops it itself on a
    // clipboard this platform does not have.
    QGuiApplication::clipboard()->setMimeData(data, mode);
}

const QMimeData* SystemClipboard::mimeData(QClipboard::Mode mode) const
{
#if GLIMMORA_HAVE_KSYSTEMCLIPBOARD
    if (m_kde)
        return m_kde->mimeData(mode);
#endif
    if (m_control && m_control->isConnected() && m_control->supports(mode))
        return m_control->mimeData(mode);
    return QGuiApplication::clipboard()->mimeData(mode);
}

} // namespace glimmora

#include "moc_systemclipboard.cpp"
#include "moc_systemclipboard_p.cpp"
