#pragma once

// What the element reader and the scroll worker share of AT-SPI: the
// reference to one accessible object and the readers of the two reply shapes
// they both take apart, each called with the caller's own limits.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace glimmora::atspi {

inline const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
inline const QString componentInterface = QStringLiteral("org.a11y.atspi.Component");
inline const QString nullPath = QStringLiteral("/org/a11y/atspi/null");
constexpr quint32 stateShowing = 0x02000000;
constexpr quint32 stateVisible = 0x40000000;
constexpr quint32 windowCoordinates = 1;

// One accessible object: the unique bus name of the application that owns
// it and its object path.
struct Ref
{
    QString service;
    QString path;

    // The key of seen sets and candidate ids: both texts without separator.
    QString key() const { return service + path; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.service == b.service && a.path == b.path; }
    friend bool operator!=(const Ref& a, const Ref& b) { return !(a == b); }
};

// The four numbers of an extents reply.
struct Box
{
    qint32 x = 0;
    qint32 y = 0;
    qint32 width = 0;
    qint32 height = 0;
};

struct BoxLimits
{
    qint64 maxCoordinate; // |x| and |y|
    qint32 minWidth;
    qint32 maxWidth;
    qint32 minHeight;
    qint32 maxHeight;

    bool admit(const Box& box) const
    {
        return qAbs(qint64(box.x)) <= maxCoordinate && qAbs(qint64(box.y)) <= maxCoordinate
            && box.width >= minWidth && box.width <= maxWidth && box.height >= minHeight && box.height <= maxHeight;
    }
};

// The numbers of a reply whose signature is exactly "(iiii)"; none for any
// other shape.
std::optional<Box> readBox(const QVariant& value);

// The children of a reply whose signature is exactly "a(so)": at most
// `limit` entries are taken; `more` tells whether the array went on. Entries
// with a well-known bus name or the null path are left out but count towards
// the limit. None for any other shape.
struct Children
{
    QList<Ref> refs;
    bool more = false;
};
std::optional<Children> readChildren(const QVariant& value, int limit);

// A state set whose first word holds both SHOWING and VISIBLE.
bool showingState(const QVariant& value);

// Sends one method call to `target` and waits up to `timeoutMs` for it.
QDBusMessage blockingCall(const QDBusConnection& connection, const Ref& target, const QString& interface,
                          const QString& method, const QVariantList& arguments, int timeoutMs);

} // namespace glimmora::atspi
