#pragma once

// What an application has registered on the real AT-SPI bus, read the way
// the element scan reads it: its top-level accessibles and where they are.

#include "platform/linux/accessibilitybus.h"
#include "platform/linux/elementaccessibility_p.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace glimmora::test {

// Calls `visit(reader, top)` for each top-level accessible of the
// application of `pid`, on a bus connection of its own named `name`.
template<typename Visit>
void forEachTopLevelOf(qint64 pid, const QString& name, Visit visit)
{
    const auto cancel = std::make_shared<std::atomic_bool>(false);
    const QString address = captureAccessibilityBusAddress(QString(), cancel);
    if (address.isEmpty())
        return;
    {
        QElapsedTimer budget;
        budget.start();
        elementreader::Reader reader(QDBusConnection::connectToBus(address, name), cancel, budget);
        try {
            const atspi::Ref root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
            const atspi::Ref driver{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
            for (const atspi::Ref& application : reader.children(root)) {
                if (reader.call(driver, driver.service, QStringLiteral("GetConnectionUnixProcessID"), {application.service})
                        .toLongLong()
                    != pid)
                    continue;
                for (const atspi::Ref& top : reader.children(application))
                    visit(reader, top);
            }
        } catch (const elementreader::Unavailable&) {
        }
    }
    QDBusConnection::disconnectFromBus(name);
}

// The top-level accessibles that the application of `pid` has registered.
inline int registeredTopLevels(qint64 pid)
{
    int tops = 0;
    forEachTopLevelOf(pid, QStringLiteral("glimmora-test-registry"),
                      [&](elementreader::Reader&, const atspi::Ref&) { ++tops; });
    return tops;
}

// The screen rectangle of the first top-level accessible of `pid` with a
// size; empty until it has one.
inline QRect topLevelOnScreen(qint64 pid)
{
    QRect rect;
    forEachTopLevelOf(pid, QStringLiteral("glimmora-test-screen"), [&](elementreader::Reader& reader, const atspi::Ref& top) {
        if (!rect.isEmpty())
            return;
        const std::optional<atspi::Box> box = atspi::readBox(
            reader.call(top, atspi::componentInterface, QStringLiteral("GetExtents"), {quint32(0)}));
        if (box && box->width > 0 && box->height > 0)
            rect = QRect(box->x, box->y, box->width, box->height);
    });
    return rect;
}

} // namespace glimmora::test
