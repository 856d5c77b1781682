#include "app/systemclipboard.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace glimmora {

SystemClipboard::SystemClipboard(QObject* parent)
    : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &SystemClipboard::changed);
}

SystemClipboard* SystemClipboard::instance()
{
    // Owned by the application object, so it goes with it and a new
    // application object gets a fresh one.
    static QPointer<SystemClipboard> clipboard;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    if (!clipboard)
        clipboard = new SystemClipboard(application);
    return clipboard;
}

void SystemClipboard::setMimeData(QMimeData* data, QClipboard::Mode mode)
{
    // QClipboard owns the data from here on, and drops it itself on a
    // clipboard this platform does not have.
    QGuiApplication::clipboard()->setMimeData(data, mode);
}

} // namespace glimmora
