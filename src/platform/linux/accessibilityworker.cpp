/*
 * Makes the D-Bus calls of one scroll job, one blocking call at a time. Every request, whether it
 * reads something or moves the page, passes through a single call method that checks the cancel
 * flag and the time budget before and after waiting. Requests that may move the page take an extra
 * step that counts and times them. Replies are checked before use, and a failure that the job
 * cannot work around is thrown as a Stop, which unwinds the whole job.
 */
#include "platform/linux/accessibilityworker_p.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QMap>

#include <cmath>
#include <cstdio>

namespace glimmora::scrolljob {
namespace {

const QString actionInterface = QStringLiteral("org.a11y.atspi.Action");

// An empty reply or a number counts as a refusal, so a command succeeds only on an explicit
// boolean true.
bool isTrue(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

} // namespace

Stop::Stop(QString why, quint32 line)
    : reason(std::move(why))
{
    // It is enough that the variable exists; an empty value switches the output on too.
    if (!qEnvironmentVariableIsSet("GLIMMORA_SCROLL_DIAGNOSTICS"))
        return;
    // One write per line, so that lines of parallel jobs do not mix.
    const QByteArray text = QByteArrayLiteral("{\"event\":\"scroll-diagnostic\",\"reason\":\"") + reason.toUtf8()
        + QByteArrayLiteral("\",\"line\":") + QByteArray::number(line) + QByteArrayLiteral("}\n");
    // The reason goes into the JSON text unescaped, so it has to be a plain word without quotes or
    // backslashes.
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

QRectF rectangle(const QVariant& value)
{
    static constexpr atspi::BoxLimits limits{1000000, 1, 32768, 1, 1000000};
    const std::optional<atspi::Box> box = atspi::readBox(value);
    // An unreadable reply and a box outside the limits, such as one of width 0, both end as the
    // same empty rectangle, so callers need only one test.
    if (!box || !limits.admit(*box))
        return QRectF(0, 0, 0, 0);
    return QRectF(box->x, box->y, box->width, box->height);
}

// Nearness does not carry over: x values 0 and 1 are near, and so are 1 and 2, but 0 and 2 are
// not. Compare with a fixed reference rather than with the previous step.
bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) <= 1.0 && std::abs(a.y() - b.y()) <= 1.0 && std::abs(a.width() - b.width()) <= 1.0
        && std::abs(a.height() - b.height()) <= 1.0;
}

Worker::Worker(QDBusConnection connection, std::shared_ptr<std::atomic_bool> cancel)
    : connection(std::move(connection))
    , cancelFlag(std::move(cancel))
{
    clock.start();
    // The lambda holds its own copy of the started timer, so restarting the public clock later
    // does not extend the budget.
    m_elapsed = [timer = clock] { return timer.elapsed(); };
}

Worker::Worker(QDBusConnection connection, std::shared_ptr<std::atomic_bool> cancel,
               std::function<qint64()> elapsedMs)
    : connection(std::move(connection))
    , cancelFlag(std::move(cancel))
    , m_elapsed(std::move(elapsedMs))
{
    // The clock runs here too, but the budget is measured by the given function alone.
    clock.start();
}

void Worker::check() const
{
    // Tested first, so a job that is both cancelled and over its budget reports "cancelled".
    if (cancelFlag && cancelFlag->load())
        throw Stop{QStringLiteral("cancelled")};
    // Exactly 15000 ms still passes; 15001 ms stops the job.
    if (m_elapsed() > budgetMs)
        throw Stop{QStringLiteral("timeout")};
}

QVariant Worker::call(const Ref& target, const QString& interface, const QString& method,
                      const QVariantList& arguments)
{
    check();
    // The wait is not shortened to what is left of the budget: a call begun at 14900 ms may stay
    // out for its full 3000 ms, and the check after it then stops the job.
    const QDBusMessage reply = atspi::blockingCall(connection, target, interface, method, arguments, callBoundMs);
    // A cancel or the budget running out during the call wins over the reply.
    check();
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw Stop{QStringLiteral("dbus")};
    // Only the first argument is passed on. A reply without arguments becomes an invalid value,
    // which the callers' type checks have to handle.
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().constFirst();
}

QVariant Worker::property(const Ref& target, const QString& interface, const QString& name)
{
    const QVariant value =
        call(target, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    // Get normally wraps the value in a variant; a value that comes without one is returned as it
    // is.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QRectF Worker::extents(const Ref& target)
{
    return rectangle(call(target, atspi::componentInterface, QStringLiteral("GetExtents"), {atspi::windowCoordinates}));
}

quint32 Worker::process(const Ref& target)
{
    // The bus daemon is asked, not the target, so the process number does not rest on what the
    // target says about itself.
    const Ref driver{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    const QVariant pid = call(driver, driver.service, QStringLiteral("GetConnectionUnixProcessID"), {target.service});
    bool ok = false;
    const uint value = pid.toUInt(&ok);
    // 0 stands for an answer that is not a number; an error reply has already thrown in call().
    return ok ? value : 0;
}

void Worker::range(const Ref& target, double& minimum, double& current, double& maximum, double& step)
{
    const QString valueInterface = QStringLiteral("org.a11y.atspi.Value");
    const auto read = [&](const char* name, double& into) {
        const QVariant value = property(target, valueInterface, QLatin1String(name));
        // Integers are refused too, not converted. The outputs are filled one by one, so after a
        // throw some of them may already be overwritten.
        if (value.metaType() != QMetaType::fromType<double>())
            throw Stop{QStringLiteral("range")};
        into = value.toDouble();
    };
    read("MinimumValue", minimum);
    read("MaximumValue", maximum);
    read("CurrentValue", current);
    read("MinimumIncrement", step);
    const bool finite = std::isfinite(minimum) && std::isfinite(current) && std::isfinite(maximum) && std::isfinite(step);
    // The span must be above zero: 0 to 0 stops the job, while 0 to 1200 with the current value
    // 1200 and a step of 0 passes. Non-finite values are ruled out first, because comparisons with
    // NaN are false and would slip past the later tests.
    if (!finite || !(minimum < maximum) || maximum - minimum > 10000000.0 || current < minimum || current > maximum
        || step < 0)
        throw Stop{QStringLiteral("range")};
}

bool Worker::showing(const Ref& target)
{
    return atspi::showingState(call(target, atspi::accessibleInterface, QStringLiteral("GetState")));
}

QStringList Worker::actions(const Ref& target)
{
    bool ok = false;
    const int count = property(target, actionInterface, QStringLiteral("NActions")).toInt(&ok);
    // Checked before the loop, because each name costs a bus call of its own.
    if (!ok || count < 0 || count > actionLimit)
        throw Stop{QStringLiteral("limit")};
    QStringList names;
    // A name's position in the list must equal its action index, so a reply that is not a string
    // is still appended, as an empty name, and not skipped.
    for (int i = 0; i < count; ++i)
        names.append(call(target, actionInterface, QStringLiteral("GetName"), {qint32(i)}).toString());
    return names;
}

void Worker::action(const Ref& target, const QString& name)
{
    // The index is looked up afresh for each action. The first match wins among equal names, and
    // an unknown name throws before a command is counted.
    const qsizetype index = actions(target).indexOf(name);
    if (index < 0)
        throw Stop{QStringLiteral("unchanged")};
    if (!isTrue(command(target, actionInterface, QStringLiteral("DoAction"), {qint32(index)})))
        throw Stop{QStringLiteral("unchanged")};
}

void Worker::scrollPoint(const Ref& target, const QPointF& point)
{
    constexpr double bound = 2000000.0;
    // Keeps the rounded coordinates well inside the 32-bit range that the call takes; converting
    // NaN or infinity would give no usable number.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()) || std::abs(point.x()) > bound
        || std::abs(point.y()) > bound)
        throw Stop{QStringLiteral("unchanged")};
    // Halves round away from zero: 10.5 is sent as 11 and -10.5 as -11.
    const QVariant reply = command(target, atspi::componentInterface, QStringLiteral("ScrollToPoint"),
                                   {atspi::windowCoordinates, qint32(std::lround(point.x())), qint32(std::lround(point.y()))});
    if (!isTrue(reply))
        throw Stop{QStringLiteral("unchanged")};
}

void Worker::scrollEdge(const Ref& target, quint32 type)
{
    if (!isTrue(command(target, atspi::componentInterface, QStringLiteral("ScrollTo"), {type})))
        throw Stop{QStringLiteral("unchanged")};
}

QVariant Worker::command(const Ref& target, const QString& interface, const QString& method,
                         const QVariantList& arguments)
{
    // Counted before it is sent: one whose answer never came may still
    // move the page.
    ++m_commands;
    // Written twice on purpose. A command sent at 400 ms and answered at 650 ms ends with 650, but
    // if call() throws, 400 remains as the last known time.
    m_lastCommandMs = m_elapsed();
    const QVariant reply = call(target, interface, method, arguments);
    m_lastCommandMs = m_elapsed();
    return reply;
}

QList<Ref> Worker::children(const Ref& target)
{
    // Longer lists are cut at the limit; a malformed one counts as none.
    const std::optional<atspi::Children> children =
        atspi::readChildren(call(target, atspi::accessibleInterface, QStringLiteral("GetChildren")), childLimit);
    // A malformed list therefore looks the same to the caller as an element without children; only
    // a failed call stops the job.
    return children ? children->refs : QList<Ref>();
}

QString Worker::tag(const Ref& target)
{
    const QVariant value = call(target, atspi::accessibleInterface, QStringLiteral("GetAttributes"));
    QMap<QString, QString> attributes;
    // Qt leaves types it has not been told about undecoded, so the map usually arrives as a raw
    // argument; the other branch takes a map that is already decoded.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        // The signature has to be compared before reading, since extracting from a differently
        // shaped argument gives no meaningful map.
        if (argument.currentSignature() != QLatin1String("a{ss}"))
            return {};
        argument >> attributes;
    } else if (value.canConvert<QMap<QString, QString>>()) {
        attributes = value.value<QMap<QString, QString>>();
    }
    // Empty when the element has no such attribute, and also when the reply was neither form of
    // map.
    return attributes.value(QStringLiteral("tag"));
}

Ref Worker::parent(const Ref& target)
{
    const QVariant value = property(target, atspi::accessibleInterface, QStringLiteral("Parent"));
    // Unlike a missing tag, an unreadable parent stops the job, so that no empty reference is ever
    // taken for a real element.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        throw Stop{QStringLiteral("identity")};
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
    if (argument.currentSignature() != QLatin1String("(so)"))
        throw Stop{QStringLiteral("identity")};
    QString service;
    QDBusObjectPath path;
    // The fields must be read in the order of the signature, service name first and then object
    // path, between opening and closing the structure.
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return Ref{service, path.path()};
}

} // namespace glimmora::scrolljob
