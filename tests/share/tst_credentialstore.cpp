// The wallet-backed credential store against a fake kwalletd on the private
// bus: the call sequence, every status and message, and the strict order of
// queued operations.
#include "support/fakedbus.h"
#include "support/fakewallet.h"
#include "support/testsession.h"

#include "share/credentialstore.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace glimmora;
using glimmora::test::FakeWallet;

namespace {

// Most tests build the store without arguments, so its defaults have to match this name and path;
// the fake registers under exactly these.
const QString walletService = QStringLiteral("org.kde.kwalletd6");
const QString walletPath = QStringLiteral("/modules/kwalletd6");

// A pCloud credential consists of token and host only. A refresh token or an expiry makes it
// invalid, as two rows of the invalid data show.
CloudCredential pcloudCredential()
{
    CloudCredential c;
    c.accessToken = QStringLiteral("tok3n-abc.DEF_123");
    c.apiHost = QStringLiteral("eapi.pcloud.com");
    return c;
}

// A Gmail credential uses all six fields. The expiry is in seconds since 1970.
CloudCredential gmailCredential()
{
    CloudCredential c;
    c.accessToken = QStringLiteral("ya29.access");
    c.apiHost = QStringLiteral("gmail.googleapis.com");
    c.refreshToken = QStringLiteral("1//refresh");
    c.expiresAt = 1900000000;
    c.clientId = QStringLiteral("1234-abc_def.apps.googleusercontent.com");
    c.emailAddress = QStringLiteral("someone.else@example.org");
    return c;
}

} // namespace


// Both types are used as columns of test data, which QVariant has to carry. The macro must stand
// outside all namespaces and before the first use of the type.
Q_DECLARE_METATYPE(glimmora::CloudCredential)
Q_DECLARE_METATYPE(std::function<void(FakeWallet&)>)

class CredentialStoreTest : public QObject
{
    Q_OBJECT

private:
    // Every test talks to the fake through `service`. Once it is registered, the wallet is touched
    // only inside service->run(), for changes as well as for reading. The functions passed to
    // run() capture local variables by reference, and the callers use the results directly
    // afterwards, so run() must have finished the function when it returns.
    std::unique_ptr<test::FakeDBusService> service;
    // Plain pointer for access only; this class never deletes the object.
    FakeWallet* wallet = nullptr;

    void configure(const std::function<void(FakeWallet&)>& change)
    {
        service->run([&] { change(*wallet); });
    }

    // Returns a copy of the call log, so a test can examine it while the fake goes on recording.
    QStringList calls()
    {
        QStringList result;
        service->run([&] { result = wallet->calls; });
        return result;
    }

    // Runs one operation and waits for its single callback.
    static CredentialResult await(const std::function<void(std::function<void(CredentialResult)>)>& operation)
    {
        // The store answers through a callback, and this turns it into a return value by running
        // the event loop until the callback has come. Counting the calls also checks the rule that
        // each operation answers exactly once.
        std::optional<CredentialResult> result;
        int calls = 0;
        operation([&](CredentialResult r) {
            ++calls;
            result = std::move(r);
        });
        // The statuses -1 and -2 are not among those the tests expect, so a missing or repeated
        // callback fails the caller's comparison, and the message tells which of the two it was.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
            return CredentialResult{CredentialStatus(-1), {}, QStringLiteral("no callback")};
        QTest::qWait(2); // a second callback would show up here
        if (calls != 1)
            return CredentialResult{CredentialStatus(-2), {}, QStringLiteral("callback ran %1 times").arg(calls)};
        return *result;
    }

    // This and the next two helpers bind the arguments and leave only the callback open, which is
    // the form await() expects.
    static CredentialResult read(CredentialStore& store, const QString& key)
    {
        return await([&](auto done) { store.read(key, done); });
    }
    static CredentialResult write(CredentialStore& store, const QString& key, const CloudCredential& c)
    {
        return await([&](auto done) { store.write(key, c, done); });
    }
    static CredentialResult remove(CredentialStore& store, const QString& key)
    {
        return await([&](auto done) { store.remove(key, done); });
    }

    void waitForHandlesClosed()
    {
        // The store sends its close after it has delivered the result, so the handle may still be
        // open for a moment and has to be polled. A failing QVERIFY leaves only this helper; the
        // test is marked as failed but the caller goes on.
        QVERIFY(QTest::qWaitFor([&] {
            bool empty = false;
            service->run([&] { empty = wallet->openHandles.isEmpty(); });
            return empty;
        }, 3000));
    }

private Q_SLOTS:
    void init()
    {
        service = std::make_unique<test::FakeDBusService>(walletService);
        QVERIFY(service->isValid());
        wallet = new FakeWallet;
        QVERIFY(service->addObject(walletPath, wallet, QDBusConnection::ExportAllSlots));
    }

    void cleanup()
    {
        // The pointer is dropped before the service goes, so nothing can reach the fake through it
        // during or after the teardown.
        wallet = nullptr;
        service.reset();
    }

    void writeReadRemoveRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        // The stored text is compared character by character, so it fixes the compact form, the
        // alphabetical order of the keys and the version: 1 for pCloud and 2 for Gmail. A change
        // here would also concern entries that are already in users' wallets.
        QTest::newRow("pcloud") << "pcloud"
                                << R"({"accessToken":"tok3n-abc.DEF_123","apiHost":"eapi.pcloud.com","version":1})";
        QTest::newRow("gmail") << "gmail"
                               << R"({"accessToken":"ya29.access","apiHost":"gmail.googleapis.com",)"
                                  R"("clientId":"1234-abc_def.apps.googleusercontent.com",)"
                                  R"("emailAddress":"someone.else@example.org","expiresAt":1900000000,)"
                                  R"("refreshToken":"1//refresh","version":2})";
    }

    void writeReadRemoveRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        const CloudCredential credential = key == "gmail" ? gmailCredential() : pcloudCredential();
        KWalletCredentialStore store;

        CredentialResult result = write(store, key, credential);
        // The statuses are compared as int so that a failed check can print their values.
        QCOMPARE(int(result.status), int(CredentialStatus::Success));
        QVERIFY(result.message.isEmpty());
        QString value;
        // Looks into the fake directly, so the test does not depend on the store's own read to
        // judge its write.
        service->run([&] { value = wallet->folders.value("Glimmora").value(key); });
        QCOMPARE(value, stored);
        // Has to come before the comparison of the call log, because the closing call arrives
        // after the result.
        waitForHandlesClosed();
        // The fake hands out handle 5, and every later call must carry it. The folder is created
        // only because hasFolder has just said that it is missing. The log contains a placeholder
        // where the password would be.
        QCOMPARE(calls(), (QStringList{"networkWallet()", "open(kdewallet,0,Glimmora)",
                                       "hasFolder(5,Glimmora,Glimmora)", "createFolder(5,Glimmora,Glimmora)",
                                       QString("writePassword(5,Glimmora,%1,<value>,Glimmora)").arg(key),
                                       "close(5,false,Glimmora)"}));

        result = read(store, key);
        QCOMPARE(int(result.status), int(CredentialStatus::Success));
        QCOMPARE(result.credential.accessToken, credential.accessToken);
        QCOMPARE(result.credential.apiHost, credential.apiHost);
        QCOMPARE(result.credential.refreshToken, credential.refreshToken);
        QCOMPARE(result.credential.expiresAt, credential.expiresAt);
        QCOMPARE(result.credential.clientId, credential.clientId);
        QCOMPARE(result.credential.emailAddress, credential.emailAddress);

        result = remove(store, key);
        QCOMPARE(int(result.status), int(CredentialStatus::Success));
        // Removing a second time gives NotFound without a message: an absent entry is an ordinary
        // answer and not an error to show.
        result = remove(store, key);
        QCOMPARE(int(result.status), int(CredentialStatus::NotFound));
        QVERIFY(result.message.isEmpty());
        result = read(store, key);
        QCOMPARE(int(result.status), int(CredentialStatus::NotFound));
        waitForHandlesClosed();
    }

    void readMissingCreatesNothing()
    {
        KWalletCredentialStore store;
        CredentialResult result = read(store, "pcloud");
        QCOMPARE(int(result.status), int(CredentialStatus::NotFound));
        QVERIFY(result.message.isEmpty());
        // Reading must leave the wallet as it was. The call log and the folder list are both
        // checked, so neither an attempt nor its effect would go unnoticed.
        QVERIFY(!calls().contains("createFolder(5,Glimmora,Glimmora)"));
        bool folderExists = true;
        service->run([&] { folderExists = wallet->folders.contains("Glimmora"); });
        QVERIFY(!folderExists);

        // Folder present, entry missing.
        configure([](FakeWallet& w) { w.folders["Glimmora"]["gmail"] = "x"; });
        // Now the folder exists but holds only the other provider's entry, so the lookup gets one
        // step further and must still end in NotFound.
        result = read(store, "pcloud");
        QCOMPARE(int(result.status), int(CredentialStatus::NotFound));
        QVERIFY(result.message.isEmpty());
    }

    void invalidCredentialNeverReachesTheWallet_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<CloudCredential>("credential");
        // Both are valid as they stand. Each row copies one of them and changes a single field, so
        // a row can fail only because of that field.
        auto p = pcloudCredential();
        auto g = gmailCredential();
        CloudCredential c;
        c = p; c.apiHost = "API.pcloud.com"; QTest::newRow("host letter case") << "pcloud" << c;
        // The host has to match as a whole; a known host at the beginning of a longer name is not
        // enough.
        c = p; c.apiHost = "api.pcloud.com.evil.example"; QTest::newRow("foreign host") << "pcloud" << c;
        c = p; c.accessToken = "with space"; QTest::newRow("token with space") << "pcloud" << c;
        c = p; c.accessToken.clear(); QTest::newRow("empty token") << "pcloud" << c;
        // One character above the 16384 that acceptedEdgeValues() stores successfully.
        c = p; c.accessToken = QString(16385, 'a'); QTest::newRow("token too long") << "pcloud" << c;
        c = p; c.refreshToken = "r"; QTest::newRow("pcloud refresh token") << "pcloud" << c;
        c = p; c.expiresAt = 5; QTest::newRow("pcloud expiry") << "pcloud" << c;
        c = g; c.emailAddress.clear(); QTest::newRow("empty address") << "gmail" << c;
        // 243 characters plus the 12 of "@example.org" make 255, one more than the longest address
        // accepted.
        c = g; c.emailAddress = QString(243, 'a') + "@example.org"; QTest::newRow("address of 255") << "gmail" << c;
        c = g; c.emailAddress = "a@b.c"; QTest::newRow("one-letter top level") << "gmail" << c;
        // The client id must end with the fixed suffix, and as the next row shows, the part before
        // it may not contain a dot.
        c = g; c.clientId = "1234.apps.googleusercontent.com.evil"; QTest::newRow("client suffix") << "gmail" << c;
        c = g; c.clientId = "12.34.apps.googleusercontent.com"; QTest::newRow("client dot") << "gmail" << c;
        c = g; c.expiresAt = 0; QTest::newRow("expiry zero") << "gmail" << c;
        // This is the first second of the year 10000 in UTC, one above the largest expiry
        // accepted.
        c = g; c.expiresAt = 253402300800; QTest::newRow("expiry after 9999") << "gmail" << c;
        c = g; c.refreshToken.clear(); QTest::newRow("no refresh token") << "gmail" << c;
        c = g; c.apiHost = "gmail.googleapis.com.evil"; QTest::newRow("gmail host") << "gmail" << c;
    }

    void invalidCredentialNeverReachesTheWallet()
    {
        QFETCH(QString, key);
        QFETCH(CloudCredential, credential);
        KWalletCredentialStore store;
        const CredentialResult result = write(store, key, credential);
        QCOMPARE(int(result.status), int(CredentialStatus::InvalidCredential));
        QCOMPARE(result.message, QString("Die Cloud-Zugangsdaten sind unvollständig oder ungültig."));
        // The check comes before the first bus call, so not even the name of the wallet is asked
        // for.
        QVERIFY(calls().isEmpty());
    }

    void acceptedEdgeValues()
    {
        KWalletCredentialStore store;
        CloudCredential g = gmailCredential();
        g.emailAddress = QString(242, 'a') + "@example.org"; // 254 characters
        // The tilde is the last printable ASCII character, so this covers the upper end of the
        // characters as well as the greatest length.
        g.accessToken = QString(16384, '~');
        // The last second of the year 9999. It does not fit into 32 bits, but a JSON number read
        // as a double still holds it exactly, which the comparison after reading back confirms.
        g.expiresAt = 253402300799;
        QCOMPARE(int(write(store, "gmail", g).status), int(CredentialStatus::Success));
        const CredentialResult back = read(store, "gmail");
        QCOMPARE(int(back.status), int(CredentialStatus::Success));
        QCOMPARE(back.credential.emailAddress, g.emailAddress);
        QCOMPARE(back.credential.expiresAt, g.expiresAt);
    }

    void unsupportedProvider_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("dropbox") << "dropbox";
        // Provider keys are compared with their letter case, so "PCloud" is as unknown as a
        // foreign provider.
        QTest::newRow("upper case") << "PCloud";
        QTest::newRow("empty") << "";
    }

    void unsupportedProvider()
    {
        QFETCH(QString, key);
        KWalletCredentialStore store;
        // The key must be refused by read, write and remove alike. The credential given to write
        // is valid for pCloud, so the key alone is the reason.
        for (int operation = 0; operation < 3; ++operation) {
            const CredentialResult result = operation == 0 ? read(store, key)
                                            : operation == 1 ? write(store, key, pcloudCredential())
                                                             : remove(store, key);
            QCOMPARE(int(result.status), int(CredentialStatus::UnsupportedProvider));
            QCOMPARE(result.message,
                     QString("Dieser Cloudanbieter wird vom sicheren Zugangsspeicher noch nicht unterstützt."));
        }
        // One check after the loop covers all three operations: none of them may have reached the
        // wallet.
        QVERIFY(calls().isEmpty());
    }

    void storedValueChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("status");
        const int ok = int(CredentialStatus::Success);
        const int bad = int(CredentialStatus::InvalidCredential);
        const auto json = [](QJsonObject object) {
            return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        };
        // The smallest objects the store accepts for each provider; the rows below vary them one
        // key at a time.
        const QJsonObject pcloud{{"accessToken", "t"}, {"apiHost", "api.pcloud.com"}, {"version", 1}};
        const QJsonObject gmail{{"version", 2}, {"accessToken", "t"}, {"expiresAt", 7},
                                {"apiHost", "gmail.googleapis.com"}, {"clientId", "1-a.apps.googleusercontent.com"},
                                {"emailAddress", "a@example.org"}, {"refreshToken", "r"}};
        // An undefined value removes the key, any other value replaces or adds it. The object is
        // taken by value, so the base objects stay unchanged for the next row.
        const auto with = [](QJsonObject object, const QString& key, const QJsonValue& value) {
            if (value.isUndefined())
                object.remove(key);
            else
                object.insert(key, value);
            return object;
        };
        QTest::newRow("pcloud ok") << "pcloud" << json(pcloud) << ok;
        QTest::newRow("pcloud version 2") << "pcloud" << json(with(pcloud, "version", 2)) << bad;
        QTest::newRow("pcloud no version") << "pcloud" << json(with(pcloud, "version", QJsonValue::Undefined)) << bad;
        QTest::newRow("pcloud foreign host") << "pcloud" << json(with(pcloud, "apiHost", "x.pcloud.com")) << bad;
        QTest::newRow("not json") << "pcloud" << "accessToken=t" << bad;
        QTest::newRow("json array") << "pcloud" << "[1,2]" << bad;
        // The object would be well formed apart from its extra key. The padding of 65536
        // characters together with the rest makes the text longer than that, and it must be
        // refused.
        QTest::newRow("too long") << "pcloud" << json(with(pcloud, "pad", QString(65536, 'x'))) << bad;
        QTest::newRow("gmail ok") << "gmail" << json(gmail) << ok;
        // The expiry must be a whole number greater than zero and a JSON number: 1.5, 0 and the
        // text "7" all fail, while 7 passes in the row before.
        QTest::newRow("gmail expiry 1.5") << "gmail" << json(with(gmail, "expiresAt", 1.5)) << bad;
        QTest::newRow("gmail expiry 0") << "gmail" << json(with(gmail, "expiresAt", 0)) << bad;
        QTest::newRow("gmail expiry text") << "gmail" << json(with(gmail, "expiresAt", "7")) << bad;
        QTest::newRow("gmail no expiry") << "gmail" << json(with(gmail, "expiresAt", QJsonValue::Undefined)) << bad;
        // The version belongs to the provider. Version 1 is right for pCloud and wrong here, just
        // as version 2 is wrong there.
        QTest::newRow("gmail version 1") << "gmail" << json(with(gmail, "version", 1)) << bad;
    }

    void storedValueChecks()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, status);
        // Places the text in the wallet directly, because the store's own write would refuse most
        // of these values.
        configure([&](FakeWallet& w) { w.folders["Glimmora"][key] = stored; });
        KWalletCredentialStore store;
        const CredentialResult result = read(store, key);
        QCOMPARE(int(result.status), status);
        if (status != int(CredentialStatus::Success)) {
            QCOMPARE(result.message,
                     QString("Die Cloud-Zugangsdaten konnten nicht sicher gelesen oder gespeichert werden."));
            // A refused entry must not hand over parts of itself, even where its token was
            // readable.
            QVERIFY(result.credential.accessToken.isEmpty());
        }
        waitForHandlesClosed();
    }

    void walletFailures_data()
    {
        QTest::addColumn<int>("operation"); // 0 read, 1 write, 2 remove
        QTest::addColumn<std::function<void(FakeWallet&)>>("setUp");
        QTest::addColumn<int>("status");
        // Two messages belong to AccessDenied: `locked` for a wallet that did not open and
        // `denied` for an access error reported by the bus. The message is therefore checked as
        // well as the status.
        QTest::addColumn<QString>("message");
        using Setup = std::function<void(FakeWallet&)>;
        const QString unavailable = "KWallet ist nicht erreichbar. Die Cloud-Zugangsdaten werden nicht unverschlüsselt gespeichert.";
        const QString locked = "KWallet ist gesperrt oder der Zugriff wurde abgelehnt. Bitte den Zugang für Glimmora freigeben.";
        const QString denied = "KWallet hat den Zugriff verweigert. Bitte den Zugang für Glimmora freigeben.";
        const QString broken = "Die Cloud-Zugangsdaten konnten nicht sicher gelesen oder gespeichert werden.";
        const int unav = int(CredentialStatus::Unavailable);
        const int acc = int(CredentialStatus::AccessDenied);
        const int inv = int(CredentialStatus::InvalidCredential);
        // An entry must exist, or the conversation would end with NotFound before it reached the
        // step that the row wants to fail. Its content does not matter for these rows.
        const auto withEntry = [](FakeWallet& w) { w.folders["Glimmora"]["pcloud"] = "{}"; };

        QTest::newRow("empty network wallet") << 0 << Setup([](FakeWallet& w) { w.walletName.clear(); }) << unav << unavailable;
        // The call itself succeeds here; the negative handle is the wallet's way of saying that it
        // was not opened.
        QTest::newRow("negative handle") << 1 << Setup([](FakeWallet& w) { w.handleToGive = -1; }) << acc << locked;
        // The name of the bus error decides: AccessDenied becomes its own status, while the two
        // other errors below count as an unreachable wallet.
        QTest::newRow("access denied error") << 0 << Setup([](FakeWallet& w) {
            w.deny["open"] = "org.freedesktop.DBus.Error.AccessDenied"; }) << acc << denied;
        QTest::newRow("other error") << 2 << Setup([](FakeWallet& w) {
            w.deny["hasFolder"] = "org.kde.KWallet.Error.Failed"; }) << unav << unavailable;
        QTest::newRow("time-out error") << 0 << Setup([](FakeWallet& w) {
            w.deny["networkWallet"] = "org.freedesktop.DBus.Error.NoReply"; }) << unav << unavailable;
        // Replies are checked for their type and not converted. The text "5" would make a usable
        // handle if it were, yet it must end as an invalid reply.
        QTest::newRow("open replies a string") << 0 << Setup([](FakeWallet& w) { w.wrongReply["open"] = QString("5"); }) << inv << broken;
        QTest::newRow("hasFolder replies an int") << 0 << Setup([](FakeWallet& w) { w.wrongReply["hasFolder"] = 1; }) << inv << broken;
        QTest::newRow("networkWallet replies a bool") << 1 << Setup([](FakeWallet& w) { w.wrongReply["networkWallet"] = true; }) << inv << broken;
        QTest::newRow("reply without argument") << 0 << Setup([](FakeWallet& w) { w.emptyReply.insert("networkWallet"); }) << inv << broken;
        // Captured by value because the row is used long after this function and its local
        // variables are gone.
        QTest::newRow("readPassword replies an int") << 0 << Setup([=](FakeWallet& w) {
            withEntry(w); w.wrongReply["readPassword"] = 3; }) << inv << broken;
        QTest::newRow("folder creation refused") << 1 << Setup([](FakeWallet& w) { w.createFolderResult = false; }) << inv << broken;
        // The refused write reports -1 and the refused removal below reports 1, so negative and
        // positive results both have to count as failures.
        QTest::newRow("write refused") << 1 << Setup([](FakeWallet& w) { w.writeStatus = -1; }) << inv << broken;
        QTest::newRow("remove refused") << 2 << Setup([=](FakeWallet& w) { withEntry(w); w.removeStatus = 1; }) << inv << broken;
    }

    void walletFailures()
    {
        QFETCH(int, operation);
        QFETCH(std::function<void(FakeWallet&)>, setUp);
        QFETCH(int, status);
        QFETCH(QString, message);
        configure(setUp);
        KWalletCredentialStore store;
        const CredentialResult result = operation == 0 ? read(store, "pcloud")
                                        : operation == 1 ? write(store, "pcloud", pcloudCredential())
                                                         : remove(store, "pcloud");
        QCOMPARE(int(result.status), status);
        QCOMPARE(result.message, message);
        // Failures after the opening must still close the handle. Rows that fail earlier have none
        // open and pass at once.
        waitForHandlesClosed();
    }

    void realTimeOutIsUnavailable()
    {
        configure([](FakeWallet& w) { w.delayMs["networkWallet"] = 1500; });
        // The answer takes 1500 ms and both limits are 200 ms, so the time-out is certain
        // whichever limit applies to this call. Here the store's own waiting runs out, unlike the
        // time-out error that the fake reports in walletFailures().
        KWalletCredentialStore store(QDBusConnection::sessionBus(), walletService, walletPath, {200, 200});
        const CredentialResult result = read(store, "pcloud");
        QCOMPARE(int(result.status), int(CredentialStatus::Unavailable));
    }

    void slowAnswerWithinTimeOutSucceeds()
    {
        configure([](FakeWallet& w) { w.delayMs["open"] = 150; });
        // "open" takes 150 ms, longer than the first limit of 100 and shorter than the second of
        // 2000. The write succeeds only if the second limit applies to opening, where a user may
        // have to answer a prompt.
        KWalletCredentialStore store(QDBusConnection::sessionBus(), walletService, walletPath, {100, 2000});
        QCOMPARE(int(write(store, "pcloud", pcloudCredential()).status), int(CredentialStatus::Success));
    }

    void absentServiceOrBus()
    {
        // Nobody owns this service name, so the bus itself is there but the wallet is not.
        KWalletCredentialStore absent(QDBusConnection::sessionBus(), "org.kde.kwalletd6.absent", walletPath);
        for (int operation = 0; operation < 3; ++operation) {
            const CredentialResult result = operation == 0 ? read(absent, "gmail")
                                            : operation == 1 ? write(absent, "gmail", gmailCredential())
                                                             : remove(absent, "gmail");
            QCOMPARE(int(result.status), int(CredentialStatus::Unavailable));
        }
        // A connection name that was never set up gives an unconnected object. Name and path are
        // the right ones, so the missing bus is the only cause.
        KWalletCredentialStore noBus(QDBusConnection(QStringLiteral("never-connected")), walletService, walletPath);
        QCOMPARE(int(read(noBus, "pcloud").status), int(CredentialStatus::Unavailable));
        QVERIFY(calls().isEmpty());
    }

    void operationsRunOneAfterAnother()
    {
        KWalletCredentialStore store;
        QStringList order;
        // True while the three requests are being made. A callback that runs in this time was
        // called from inside the request, which a caller would not expect; `calledInside`
        // remembers it.
        bool inCall = true;
        bool calledInside = false;
        const auto note = [&](const QString& name) {
            return [&, name](CredentialResult r) {
                calledInside = calledInside || inCall;
                order.append(name + QLatin1Char(':') + QString::number(int(r.status)));
            };
        };
        store.write("pcloud", pcloudCredential(), note("write"));
        store.read("pcloud", note("read"));
        store.remove("pcloud", note("remove"));
        inCall = false;
        // All three are queued and none has answered, since the event loop has not run yet.
        QVERIFY(order.isEmpty());
        QTRY_COMPARE(order.size(), 3);
        QVERIFY(!calledInside);
        // The results depend on the order: read and remove find an entry only because the write
        // was finished before them. 0 is the status of success.
        QCOMPARE(order, (QStringList{"write:0", "read:0", "remove:0"}));
        // Each conversation closes its handle before the next one opens. The
        // close goes out after the answer, unanswered: the last one can
        // reach the wallet after the test has its result.
        const auto opensAndCloses = [this] {
            QStringList calls;
            for (const QString& call : this->calls()) {
                // Cutting to four letters turns "open(...)" into "open" and "close(...)" into
                // "clos"; the other calls are left out.
                if (call.startsWith("open") || call.startsWith("close"))
                    calls.append(call.left(4));
            }
            return calls;
        };
        QTRY_COMPARE_WITH_TIMEOUT(opensAndCloses().size(), 6, 20000);
        // Three operations give three pairs. Two openings in a row would mean that conversations
        // overlap.
        QCOMPARE(opensAndCloses(), (QStringList{"open", "clos", "open", "clos", "open", "clos"}));
    }

    void destroyedStoreCallsNothing()
    {
        configure([](FakeWallet& w) { w.delayMs["open"] = 200; });
        // Declared outside the inner block, so a callback that came after the store's destruction
        // could still be counted.
        int called = 0;
        {
            KWalletCredentialStore store;
            store.write("pcloud", pcloudCredential(), [&](CredentialResult) { ++called; });
            store.read("pcloud", [&](CredentialResult) { ++called; });
            QTest::qWait(50); // the first conversation waits for "open"
        }
        // The delayed answer to "open" arrives within this time, after the store is gone. Neither
        // the running write nor the queued read may call back then.
        QTest::qWait(400);
        QCOMPARE(called, 0);
    }
};

GLIMMORA_TEST_MAIN(CredentialStoreTest)
#include "tst_credentialstore.moc"
