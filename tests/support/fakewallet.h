/*
 * Plays a KDE wallet over D-Bus, keeping passwords in nested maps from folder to key to value. A
 * call from the bus lands in a slot of FakeWallet, which as a rule first asks intercept(); that
 * logs the call and may send a special answer itself, otherwise the slot reads or changes the maps
 * and its return value becomes the reply. FakeWalletService puts the wallet on the bus, and its
 * helpers go through configure(), so test code and slots meet on one thread and the maps need no
 * lock.
 */
#pragma once

#include "support/fakedbus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

namespace glimmora::test {

// In-memory KWallet with switches for the failures a real one shows.
class FakeWallet : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWallet")

public:
    // Only touched on the service thread (through FakeDBusService::run).
    QString walletName = QStringLiteral("kdewallet");
    // A negative number makes open() report it without noting an open handle.
    int handleToGive = 5;
    // Any value but 0 is returned as it stands, and writePassword() then stores nothing.
    int writeStatus = 0;
    int removeStatus = 0;
    bool createFolderResult = true;
    // With a method in several of these switches, deny wins over wrongReply and that over
    // emptyReply, but an entry in delayMs replaces them all with the late answer.
    QMap<QString, QString> deny;          // method -> error name
    QMap<QString, QVariant> wrongReply;   // method -> reply argument of another type
    QSet<QString> emptyReply;             // methods answering without arguments
    QMap<QString, int> delayMs;           // method -> answer later
    QMap<QString, QMap<QString, QString>> folders;
    // One text for each call, such as "hasFolder(5,Glimmora,app)".
    QStringList calls;
    // The same number can stand here twice, as each successful open() adds one and each close()
    // takes out one.
    QList<int> openHandles;

public Q_SLOTS:
    QString networkWallet()
    {
        // The value returned after an interception never reaches the caller, because
        // setDelayedReply() has told QtDBus that the answer is sent by hand.
        if (intercept(QStringLiteral("networkWallet"), {}))
            return {};
        return walletName;
    }

    int open(const QString& wallet, qlonglong windowId, const QString& application)
    {
        if (intercept(QStringLiteral("open"), {wallet, windowId, application}))
            return 0;
        if (handleToGive >= 0)
            openHandles.append(handleToGive);
        return handleToGive;
    }

    bool hasFolder(int handle, const QString& folder, const QString& application)
    {
        if (intercept(QStringLiteral("hasFolder"), {handle, folder, application}))
            return false;
        return folders.contains(folder);
    }

    bool createFolder(int handle, const QString& folder, const QString& application)
    {
        if (intercept(QStringLiteral("createFolder"), {handle, folder, application}))
            return false;
        // Indexing adds an empty folder when there is none and leaves the entries of an existing
        // one alone.
        if (createFolderResult)
            folders[folder];
        return createFolderResult;
    }

    int writePassword(int handle, const QString& folder, const QString& key, const QString& value,
                      const QString& application)
    {
        // The log shows a fixed text in place of the password, so calls() does not reveal it.
        if (intercept(QStringLiteral("writePassword"), {handle, folder, key, QStringLiteral("<value>"), application}))
            return 0;
        if (writeStatus == 0)
            folders[folder][key] = value;
        return writeStatus;
    }

    bool hasEntry(int handle, const QString& folder, const QString& key, const QString& application)
    {
        if (intercept(QStringLiteral("hasEntry"), {handle, folder, key, application}))
            return false;
        // value() works on a copy, so asking about an unknown folder does not create it.
        return folders.value(folder).contains(key);
    }

    QString readPassword(int handle, const QString& folder, const QString& key, const QString& application)
    {
        if (intercept(QStringLiteral("readPassword"), {handle, folder, key, application}))
            return {};
        // A missing entry reads as an empty string; hasEntry() tells it from an entry stored
        // empty.
        return folders.value(folder).value(key);
    }

    int removeEntry(int handle, const QString& folder, const QString& key, const QString& application)
    {
        if (intercept(QStringLiteral("removeEntry"), {handle, folder, key, application}))
            return 0;
        // Removing a key that is not there also returns 0.
        if (removeStatus == 0)
            folders[folder].remove(key);
        return removeStatus;
    }

    int close(int handle, bool force, const QString& application)
    {
        // Closing does not pass through intercept(), so deny, delayMs and the other switches have
        // no effect on it.
        calls.append(QStringLiteral("close(%1,%2,%3)").arg(handle).arg(force ? "true" : "false", application));
        openHandles.removeOne(handle);
        return 0;
    }

private:
    // Logs the call and answers it specially when a switch says so.
    bool intercept(const QString& method, const QVariantList& arguments)
    {
        QStringList shown;
        for (const QVariant& argument : arguments)
            shown.append(argument.toString());
        calls.append(method + QLatin1Char('(') + shown.join(QLatin1Char(',')) + QLatin1Char(')'));
        QDBusMessage answer;
        if (deny.contains(method))
            answer = message().createErrorReply(deny.value(method), QStringLiteral("refused"));
        else if (wrongReply.contains(method))
            answer = message().createReply(wrongReply.value(method));
        else if (emptyReply.contains(method))
            answer = message().createReply();
        else if (!delayMs.contains(method))
            return false;
        setDelayedReply(true);
        if (delayMs.contains(method)) {
            // The connection and message are copied because QDBusContext offers them only while
            // the slot runs, and the timer fires later.
            QDBusConnection bus = connection();
            QDBusMessage call = message();
            // walletName and handleToGive are read when the timer fires, so a change made during
            // the delay shows in the answer. The slot's usual effect, such as noting an open
            // handle, does not take place.
            QTimer::singleShot(delayMs.value(method), this, [bus, call, method, this]() mutable {
                QDBusMessage late = call.createReply(method == QLatin1String("networkWallet")
                                                         ? QVariant(walletName) : QVariant(handleToGive));
                bus.send(late);
            });
        } else {
            connection().send(answer);
        }
        return true;
    }
};

// kwalletd on the private session bus ("org.kde.kwalletd6" at
// "/modules/kwalletd6"), served from a thread of its own by one FakeWallet.
// Everything the wallet holds is touched only through `configure`.
class FakeWalletService
{
public:
    static inline const QString serviceName = QStringLiteral("org.kde.kwalletd6");
    static inline const QString objectPath = QStringLiteral("/modules/kwalletd6");

    FakeWalletService()
        : service(serviceName)
        , wallet(new FakeWallet)
    {
        valid = service.isValid() && service.addObject(objectPath, wallet, QDBusConnection::ExportAllSlots);
    }

    bool isValid() const { return valid; }

    // Runs `change` on the wallet's thread and waits for it.
    void configure(const std::function<void(FakeWallet&)>& change)
    {
        // Capturing by reference works because run() returns only after the change is made.
        service.run([&] { change(*wallet); });
    }

    // The stored text of an entry of the "Glimmora" folder (empty when none).
    QString entry(const QString& key)
    {
        QString value;
        configure([&](FakeWallet& w) { value = w.folders.value(QStringLiteral("Glimmora")).value(key); });
        return value;
    }

    void setEntry(const QString& key, const QString& value)
    {
        configure([&](FakeWallet& w) { w.folders[QStringLiteral("Glimmora")][key] = value; });
    }

    QStringList calls()
    {
        QStringList result;
        configure([&](FakeWallet& w) { result = w.calls; });
        return result;
    }

private:
    FakeDBusService service;
    FakeWallet* wallet = nullptr; // owned by the service
    bool valid = false;
};

} // namespace glimmora::test
