#pragma once

#include "capture/captureflow.h"
#include "capture/capturetypes.h"

#include <QDBusConnection>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

class QDBusMessage;
class QDBusServiceWatcher;

namespace glimmora {

// Takes one image of the whole workspace or of one window from KWin's
// screenshot interface. KWin writes the raw pixels into a sealed memory file
// that this backend creates, and answers the call with their description;
// the backend waits until exactly that many bytes have arrived, seals the
// file against writes and only then copies the pixels.
//
// The call goes to KWin either directly or, when the program runs as the
// installed glimmora, through the installed helper framesnare, which KWin
// authorises for its restricted interface. At most one capture runs at a
// time; every accepted request id is answered exactly once by `completed`.
class KWinCaptureBackend : public QObject
{
    Q_OBJECT

public:
    static constexpr int captureTimeoutMs = 15000;
    // The first version of KWin's screenshot interface (KWin 6) that can
    // leave the caller's own windows out of a desktop image.
    static constexpr int hideCallerWindowsVersion = 5;

    // Always calls KWin directly.
    KWinCaptureBackend(const QDBusConnection& bus, const QString& service, QObject* parent = nullptr);
    // On the session bus; goes through the installed helper when this
    // process is the installed glimmora.
    explicit KWinCaptureBackend(QObject* parent = nullptr);
    // Goes through the helper at `helperPath` (direct calls when empty),
    // whatever program this is: for tests and tools that run a build tree.
    KWinCaptureBackend(const QDBusConnection& bus, const QString& service, const QString& helperPath,
                       QObject* parent = nullptr);
    ~KWinCaptureBackend() override;

    KWinBackendStatus status() const { return m_status; }
    QString helperPath() const { return m_helperPath; }

    // Shortens the bound of every capture; tests use it to reach the
    // time-out paths quickly.
    void setCaptureTimeout(int milliseconds) { m_captureTimeoutMs = milliseconds; }

    void refresh();
    // The workspace for an empty `windowHandle`, else that window.
    void request(const QString& id, const QString& windowHandle, bool hideCallerWindows);
    // One window; the handle must be a KWin window id (a UUID).
    void requestWindow(const QString& id, const QString& windowHandle);
    void cancel(const QString& id);

Q_SIGNALS:
    void statusChanged(glimmora::KWinBackendStatus status);
    // `scale` is the image's device pixels per logical pixel; 1.0 unless captured.
    void completed(const QString& id, const glimmora::CaptureOutcome& outcome, double scale);

private:
    struct Pending;
    using PendingPtr = std::shared_ptr<Pending>;

    void ownerChanged();
    void nameOwnerReplied(const QDBusMessage& reply, quint64 generation);
    void kwinOwnerReplied(quint64 generation);
    void versionReplied(const QDBusMessage& reply, quint64 generation);
    void setStatus(int availability, const QString& detail, quint32 version);
    void refuse(const QString& id, CaptureErrorCode code, const QString& message);
    void callKWin(const PendingPtr& pending, const QString& windowHandle, bool hideCallerWindows);
    void timedOut(const PendingPtr& pending);

    void acceptMetadata(const PendingPtr& pending, const QVariantMap& metadata);
    void rejectReply(const PendingPtr& pending, const QString& errorName);
    void read(const PendingPtr& pending);
    void finish(PendingPtr pending, CaptureOutcome outcome); // by value: callers may pass m_pending itself
    void fail(const PendingPtr& pending, CaptureErrorCode code, const QString& message);

    // The helper transport.
    void startWorker(const PendingPtr& pending, const QString& target);
    void readWorkerOutput(const PendingPtr& pending);
    void workerFinished(const PendingPtr& pending, int exitCode, bool crashed);

    QDBusConnection m_bus;
    QString m_service;
    QString m_owner;
    QString m_helperPath;
    KWinBackendStatus m_status;
    quint64 m_generation = 0;
    QSet<QString> m_seenRequestIds;
    PendingPtr m_pending;
    QDBusServiceWatcher* m_ownerWatcher = nullptr;
    int m_captureTimeoutMs = captureTimeoutMs;
};

} // namespace glimmora

