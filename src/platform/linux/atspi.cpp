/*
 * Takes accessibility replies apart and sends the calls that fetch them. The readers check the
 * D-Bus type or signature before demarshalling, so a reply of another shape ends as nullopt or
 * false instead of being read as numbers or references that it does not hold.
 */
#include "platform/linux/atspi_p.h"

#include <QDBusArgument>
#include <QDBusObjectPath>

namespace glimmora::atspi {

std::optional<Box> readBox(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
    if (argument.currentSignature() != QLatin1String("(iiii)"))
        return std::nullopt;
    Box box;
    argument.beginStructure();
    argument >> box.x >> box.y >> box.width >> box.height;
    argument.endStructure();
    return box;
}

std::optional<Children> readChildren(const QVariant& value, int limit)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
    if (argument.currentSignature() != QLatin1String("a(so)"))
        return std::nullopt;
    Children children;
    int taken = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        // Tested before an entry is read, so `more` means that a further entry exists: with a
        // limit of 128, an array of exactly 128 ends with `more` false and one of 129 sets it.
        if (taken == limit) {
            children.more = true;
            break;
        }
        ++taken;
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        if (service.startsWith(QLatin1Char(':')) && path.path() != nullPath)
            children.refs.append(Ref{service, path.path()});
    }
    // Leaving the array early is fine: the argument is a copy that is
    // dropped here.
    if (!children.more)
        argument.endArray();
    return children;
}

bool showingState(const QVariant& value)
{
    QList<uint> words;
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentSignature() != QLatin1String("au"))
            return false;
        argument >> words;
    } else if (value.canConvert<QList<uint>>()) {
        words = value.value<QList<uint>>();
    }
    constexpr quint32 both = stateShowing | stateVisible;
    // Both bits are needed: 0x42000000 passes, 0x02000000 alone does not. A value of another type
    // leaves the list empty and counts as not showing.
    return !words.isEmpty() && (words.constFirst() & both) == both;
}

QDBusMessage blockingCall(const QDBusConnection& connection, const Ref& target, const QString& interface,
                          const QString& method, const QVariantList& arguments, int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(target.service, target.path, interface, method);
    message.setArguments(arguments);
    // Stalls the calling thread without running an event loop. A failure or timeout comes back as
    // an error message, so the caller has to test the reply's type.
    return connection.call(message, QDBus::Block, timeoutMs);
}

} // namespace glimmora::atspi
