#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include <functional>

namespace glimmora {

// Both ends of the single-instance hand-over. The running instance exports
// this object on the session bus under a name derived from its data
// directory; a second instance uses the static helpers to deliver its request
// ("open" a file, "capture", "panel", "editor") and then exits.
class ApplicationActivation : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.glimmora.Application")

public:
    static constexpr int maxPathLength = 16384;

    explicit ApplicationActivation(QObject* parent = nullptr);
    ~ApplicationActivation() override;

    static QString serviceName(const QString& dataDirectory);
    static bool valid(const QString& command, const QString& path);
    static bool forward(const QString& dataDirectory, const QString& command, const QString& path);
    static bool forwardPanelWithStartupRetry(const QString& dataDirectory, int waitMilliseconds);

    // Registers the service and the object on the session bus, unless the
    // name is taken by someone else. Never registers twice.
    bool start(const QString& dataDirectory);
    QString registeredServiceName() const { return m_serviceName; }

    void setAcceptance(std::function<bool()> accepts) { m_accepts = std::move(accepts); }

public Q_SLOTS:
    Q_SCRIPTABLE bool Activate(const QString& command, const QString& path);

Q_SIGNALS:
    void requested(const QString& command, const QString& path);

private:
    bool callerIsSameUser() const;

    QString m_serviceName;
    std::function<bool()> m_accepts;
    bool m_openPending = false;
};

} // namespace glimmora
