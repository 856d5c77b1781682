#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace glimmora {

// What the detection of a capture's web site can rely on: the AT-SPI
// accessibility bus. Detecting the application does not need it.
struct AccessibilityStatus
{
    // 0 unavailable (no bus, or the status could not be read), 1 switched
    // off, 2 enabled but the accessibility bus does not answer, 3 reachable.
    int state = 0;
    bool enabled = false;
    bool screenReaderEnabled = false;
    bool busReachable = false;
};

// Accessibility bus addresses are only trusted when every transport they
// list is a local "unix:" socket; anything else (a TCP address, or a unix
// address with a network fallback after ";") is refused.
bool isLocalBusAddress(const QString& address);

// Probes the status properties of "org.a11y.Bus" on the session bus (or on
// `sessionAddress` when given) and then the accessibility bus itself, each
// call bounded by 250 ms. Safe on any thread; a set `cancel` stops it before
// its next call.
AccessibilityStatus readStatus(const QString& sessionAddress, std::shared_ptr<std::atomic_bool> cancel);

// Runs readStatus off the GUI thread and reports the latest check only.
class AccessibilityStatusService : public QObject
{
    Q_OBJECT

public:
    explicit AccessibilityStatusService(QObject* parent = nullptr);
    // Probes the bus at `sessionAddress` instead of the session bus.
    AccessibilityStatusService(const QString& sessionAddress, QObject* parent);
    ~AccessibilityStatusService() override;

    // Starts a check and returns at once; an earlier check still running is
    // cancelled and its result dropped.
    void refresh();

Q_SIGNALS:
    void checked(const glimmora::AccessibilityStatus& status);

private:
    QString m_address;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic_bool> m_cancel;
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::AccessibilityStatus)
