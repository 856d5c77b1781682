// The pCloud client against a loopback fake of pCloud's API: the three API
// steps, what is sent, every refusal and answer check, and the link test.
#include "support/testsession.h"

#include "support/fakehttp.h"
#include "share/pcloudprovider.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace glimmora;
using glimmora::test::FakeHttpServer;
using glimmora::test::HttpRequest;
using glimmora::test::HttpResponse;

namespace {

// Runs PCloudProvider against a local HTTP server and checks the results it reports together with
// the requests it sent. The network manager routes both API host names to that server and records
// each request as the provider built it. The server looks up its answer by path in a map that init
// fills with the happy path, so a test only replaces the step it wants to disturb, before it
// starts sharing. run() takes one share to its end and turns a breach of the signal rules into a
// negative status, which leaves the tests a single result to compare.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Also what the link step returns by default, so it must satisfy isAllowedShareUrl: https, a known
// host, the publink path and exactly one code.
const QByteArray goodLink = "https://u.pcloud.link/publink/show?code=XZabc123";

} // namespace

class PCloudProviderTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the files in it serve all tests and go when it is
    // destroyed.
    QTemporaryDir temp;
    QString file;            // 100 bytes
    std::unique_ptr<FakeHttpServer> server;
    std::unique_ptr<test::RedirectingNetworkManager> network;
    // Per-step answers; default is the happy path.
    QMap<QByteArray, std::function<HttpResponse(const HttpRequest&)>> answers;

    // The defaults are printable token bytes and the EU host; tests of a refusal replace one or
    // both.
    CloudCredentials credentials(const QByteArray& token = "secret-token.42", const QString& host = "eapi.pcloud.com")
    {
        return {token, host};
    }

    // The id 123 must turn up again as the folderid field of the upload. answerChecks has rows
    // that show what happens when isfolder is missing or the id is 0.
    static HttpResponse folderOk(const HttpRequest&)
    {
        return {200, json({{"result", 0}, {"metadata", QJsonObject{{"folderid", 123}, {"isfolder", true}}}})};
    }
    // Here metadata is an array with one entry, not an object as in the folder step. The size has
    // to equal that of the shared file, 100 bytes, and the id 9876 is what the link step must ask
    // for.
    static HttpResponse uploadOk(const HttpRequest&)
    {
        return {200, json({{"result", 0},
                           {"metadata", QJsonArray{QJsonObject{{"fileid", 9876}, {"isfolder", false}, {"size", 100}}}}})};
    }
    static HttpResponse linkOk(const HttpRequest&)
    {
        return {200, json({{"result", 0}, {"link", QString::fromLatin1(goodLink)}})};
    }

    // Runs one share to its end and returns the single result.
    CloudShareResult run(PCloudProvider& provider, const CloudShareRequest& request,
                         const CloudCredentials& creds)
    {
        // Attached before share(), because a refused or cancelled share can complete before
        // share() returns.
        QSignalSpy done(&provider, &CloudProvider::completed);
        // The negative status values lie outside the real ones, so a breach of the rules cannot
        // pass for a Failed or Cancelled result; the message names the breach.
        if (!provider.share(request, creds))
            return CloudShareResult{CloudShareStatus(-1), {}, "refused", {}, false};
        // wait() only notices signals that come after it is called, so an already recorded
        // completion has to be checked first, or the full 5 seconds would pass in vain.
        if (done.isEmpty() && !done.wait(5000))
            return CloudShareResult{CloudShareStatus(-2), {}, "no completion", {}, false};
        // Gives a wrongly repeated completion a moment to show up before the signals are counted.
        QTest::qWait(5);
        if (done.size() != 1)
            return CloudShareResult{CloudShareStatus(-3), {}, "completed twice", {}, false};
        if (provider.busy())
            return CloudShareResult{CloudShareStatus(-4), {}, "still busy", {}, false};
        return done.first().first().value<CloudShareResult>();
    }

    // The short form for tests that care about the answers: the common 100-byte file with the
    // default credentials.
    CloudShareResult run(PCloudProvider& provider, const QString& uploadName = "shot.png")
    {
        return run(provider, {file, uploadName}, credentials());
    }

    // Full targets in order of arrival, including a query string if there were one.
    QList<QByteArray> paths() const
    {
        QList<QByteArray> result;
        for (const HttpRequest& r : server->requests)
            result.append(r.target);
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<CloudShareResult>();
        QVERIFY(temp.isValid());
        file = temp.filePath("shot.png");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'p'));
    }

    void init()
    {
        // Filled anew before each test and each data row, so an answer replaced in one does not
        // reach the next.
        answers = {{"/createfolderifnotexists", folderOk}, {"/uploadfile", uploadOk}, {"/getfilepublink", linkOk}};
        server = std::make_unique<FakeHttpServer>([this](const HttpRequest& request) {
            // The lookup uses the path without its query. It happens when a request arrives, so
            // entries changed after the server was created still take effect; an unknown path gets
            // 404.
            const QByteArray path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                                        : request.target.indexOf('?'));
            return answers.contains(path) ? answers.value(path)(request) : HttpResponse{404, "{}"};
        });
        network = std::make_unique<test::RedirectingNetworkManager>();
        // Both regions lead to the same server; which host the provider chose can be seen in
        // network->seen.
        network->route("api.pcloud.com", server->port());
        network->route("eapi.pcloud.com", server->port());
    }

    void cleanup()
    {
        // The network manager goes first, so its connections end while the server they lead to
        // still exists.
        network.reset();
        server.reset();
    }

    void sharesThroughThreeSteps()
    {
        PCloudProvider provider(network.get(), 5000);
        QCOMPARE(provider.providerId(), QString("pcloud"));
        QCOMPARE(provider.displayName(), QString("pCloud"));
        QSignalSpy stages(&provider, &CloudProvider::stageChanged);
        QSignalSpy progress(&provider, &CloudProvider::progress);

        // The quotes in the name have to survive the multipart header, which is checked further
        // down.
        const CloudShareResult result = run(provider, "Bild \"eins\".png");
        QCOMPARE(int(result.status), int(CloudShareStatus::Shared));
        QCOMPARE(result.link, QUrl(QString::fromLatin1(goodLink)));
        QVERIFY(result.message.isEmpty());
        QCOMPARE(result.fileId, QString("9876"));
        QVERIFY(result.uploaded);

        // Comparing whole targets also shows that nothing, the token included, travels in a query
        // string.
        QCOMPARE(paths(), (QList<QByteArray>{"/createfolderifnotexists", "/uploadfile", "/getfilepublink"}));
        for (const QNetworkRequest& sent : network->seen) {
            QCOMPARE(sent.url().scheme(), QString("https"));
            QCOMPARE(sent.url().host(), QString("eapi.pcloud.com"));
            // With the manual policy Qt hands a redirect back as an answer and does not follow it,
            // so the bearer token is not carried to another address.
            QCOMPARE(sent.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                     int(QNetworkRequest::ManualRedirectPolicy));
        }
        for (const HttpRequest& r : server->requests) {
            QCOMPARE(r.method, QByteArray("POST"));
            QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer secret-token.42"));
            QCOMPARE(r.headers.value("accept"), QByteArray("application/json"));
            QCOMPARE(r.headers.value("user-agent"), QByteArray("Glimmora"));
            QVERIFY(!r.headers.contains("cookie"));
        }
        QCOMPARE(server->requests[0].body, QByteArray("folderid=0&name=Glimmora"));
        QCOMPARE(server->requests[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(server->requests[2].body, QByteArray("fileid=9876"));

        const QByteArray body = server->requests[1].body;
        // Where a part with this disposition begins; header names are
        // compared without case, as HTTP does (Qt 6.8 writes them in lower
        // case).
        const auto part = [&body](const QByteArray& disposition) -> qsizetype {
            // The search looks for the value and then checks the name in front of it. "at" is the
            // position of the colon, so the 19 letters of the name must fit before it; a hit too
            // close to the start or none at all ends the loop. The result is where the header name
            // begins, or -1.
            static const QByteArray name("content-disposition");
            const QByteArray value = QByteArray(": ") + disposition;
            for (qsizetype at = body.indexOf(value); at >= name.size(); at = body.indexOf(value, at + 1)) {
                if (body.mid(at - name.size(), name.size()).compare(name, Qt::CaseInsensitive) == 0)
                    return at - name.size();
            }
            return -1;
        };
        // The pattern includes the blank line and the value, so it also proves that the id from
        // the folder step was passed on.
        const qsizetype folder = part("form-data; name=\"folderid\"\r\n\r\n123\r\n");
        const qsizetype nopartial = part("form-data; name=\"nopartial\"\r\n\r\n1\r\n");
        const qsizetype rename = part("form-data; name=\"renameifexists\"\r\n\r\n1\r\n");
        // On the wire each quote in the name is preceded by a backslash; unescaped, it would end
        // the filename early.
        const qsizetype filePart = part("form-data; name=\"file\"; filename=\"Bild \\\"eins\\\".png\"");
        // The plain fields have to precede the file part, in this order. A part that was not found
        // is -1 and fails the chain as well.
        QVERIFY(folder >= 0 && folder < nopartial && nopartial < rename && rename < filePart);
        QVERIFY(body.indexOf("image/png", filePart) > filePart);
        QVERIFY(body.contains(QByteArray(100, 'p')));

        QCOMPARE(stages.size(), 3);
        QCOMPARE(stages[0][0].toString(), QString("pCloud-Ordner vorbereiten …"));
        QCOMPARE(stages[1][0].toString(), QString("Datei zu pCloud hochladen …"));
        QCOMPARE(stages[2][0].toString(), QString("Freigabelink erstellen …"));
        QVERIFY(!progress.isEmpty());
        // The last report must have sent equal to total, so a progress bar ends full.
        QCOMPARE(progress.last()[0].toLongLong(), progress.last()[1].toLongLong());
    }

    void refusesWhileBusyAndRestartsFromCompleted()
    {
        PCloudProvider provider(network.get(), 5000);
        QSignalSpy done(&provider, &CloudProvider::completed);
        QVERIFY(provider.share({file, {}}, credentials()));
        QVERIFY(provider.busy());
        // The refusal is the return value alone. It must not emit completed, which the count of
        // exactly two further down confirms.
        QVERIFY(!provider.share({file, {}}, credentials()));
        int restarted = 0;
        // This runs inside the emission of completed, so the provider must already be idle when it
        // emits. The counter restarts only once; without it each completion would start another
        // share.
        connect(&provider, &CloudProvider::completed, this, [&] {
            if (restarted++ == 0)
                QVERIFY(provider.share({file, {}}, credentials()));
        });
        // The spy was connected before the lambda and so records the first result before the
        // second share begins.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
        QCOMPARE(int(done[0][0].value<CloudShareResult>().status), int(CloudShareStatus::Shared));
        QCOMPARE(int(done[1][0].value<CloudShareResult>().status), int(CloudShareStatus::Shared));
        // Two complete shares of three steps each; the refused call in between sent nothing.
        QCOMPARE(server->requests.size(), 6);
    }

    void refusedBeforeAnyRequest_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString connection = "Die pCloud-Verbindung ist ungültig. Bitte das Konto erneut verbinden.";
        const QString invalid = "Die Datei für das Teilen ist ungültig.";
        const QByteArray t = "token";
        // One byte over the longest token that acceptedEdges gets through, 16384.
        QTest::newRow("token too long") << QByteArray(16385, 'a') << "api.pcloud.com" << "a.png" << connection;
        QTest::newRow("empty token") << QByteArray() << "api.pcloud.com" << "a.png" << connection;
        QTest::newRow("token with space") << QByteArray("to ken") << "api.pcloud.com" << "a.png" << connection;
        // 0x7f is the control character right after "~", the last byte allowed in a token.
        QTest::newRow("token byte 0x7f") << QByteArray("tok\x7f") << "api.pcloud.com" << "a.png" << connection;
        QTest::newRow("token byte 0xc3") << QByteArray("tok\xc3\xa4") << "api.pcloud.com" << "a.png" << connection;
        QTest::newRow("host letter case") << t << "API.pcloud.com" << "a.png" << connection;
        // A check that only compares the beginning of the host would accept this one and send the
        // token there.
        QTest::newRow("other host") << t << "api.pcloud.com.example" << "a.png" << connection;
        // 252 letters and ".png" make 256 characters; acceptedEdges shares a name of 251 + 4 =
        // 255.
        QTest::newRow("name of 256") << t << "api.pcloud.com" << QString(252, 'n') + ".png" << invalid;
        QTest::newRow("name with tab") << t << "api.pcloud.com" << "a\tb.png" << invalid;
        QTest::newRow("name with slash") << t << "api.pcloud.com" << "a/b.png" << invalid;
        QTest::newRow("name with backslash") << t << "api.pcloud.com" << "a\\b.png" << invalid;
        QTest::newRow("name ..") << t << "api.pcloud.com" << ".." << invalid;
        // Line breaks in a name could begin a header of their own inside the multipart body, so
        // the share is refused and the name is not cleaned up.
        QTest::newRow("name with newline") << t << "api.pcloud.com" << "a\r\nX-Evil: 1.png" << invalid;
    }

    void refusedBeforeAnyRequest()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, host);
        QFETCH(QString, name);
        QFETCH(QString, message);
        PCloudProvider provider(network.get(), 5000);
        QSignalSpy stages(&provider, &CloudProvider::stageChanged);
        // share() still returns true for these: with false, run() would give "refused" and not the
        // expected message. The reason comes through completed.
        const CloudShareResult result = run(provider, {file, name}, credentials(token, host));
        QCOMPARE(int(result.status), int(CloudShareStatus::Failed));
        QCOMPARE(result.message, message);
        QVERIFY(!result.uploaded);
        // Neither a stage nor a request: the checks come before anything the user or the server
        // could notice.
        QVERIFY(stages.isEmpty());
        QVERIFY(network->seen.isEmpty());
    }

    void acceptedEdges()
    {
        PCloudProvider provider(network.get(), 5000);
        QCOMPARE(int(run(provider, {file, QString(251, 'n') + ".png"}, credentials(QByteArray(16384, '~'))).status),
                 int(CloudShareStatus::Shared));
        QCOMPARE(server->requests[0].headers.value("authorization"), "Bearer " + QByteArray(16384, '~'));
    }

    void unreadableFiles()
    {
        PCloudProvider provider(network.get(), 5000);
        const QString empty = temp.filePath("empty.png");
        // Opening for writing is enough to create the file with 0 bytes; the temporary QFile
        // closes it at once.
        QFile(empty).open(QIODevice::WriteOnly);
        CloudShareResult result = run(provider, {empty, {}}, credentials());
        QCOMPARE(result.message, QString("Die Datei für das Teilen konnte nicht gelesen werden oder ist leer."));
        result = run(provider, {temp.filePath("missing.png"), {}}, credentials());
        QCOMPARE(result.message, QString("Die Datei für das Teilen ist ungültig."));
        // A directory is refused like a missing file. The empty file above has a text of its own,
        // because it exists but has nothing to send.
        result = run(provider, {temp.path(), "dir.png"}, credentials());
        QCOMPARE(result.message, QString("Die Datei für das Teilen ist ungültig."));
        QVERIFY(network->seen.isEmpty());
    }

    void fileChangedBeforeUpload()
    {
        // A file of its own, as the common one must keep its 100 bytes for the other tests.
        const QString changing = temp.filePath("changing.png");
        {
            QFile f(changing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1234");
        }
        // Runs while the provider waits for the first step, so after its first look at the file
        // and before the upload. The file grows from 4 to 8 bytes, and the folder answer itself
        // stays valid.
        answers["/createfolderifnotexists"] = [&](const HttpRequest& r) {
            QFile f(changing);
            f.open(QIODevice::Append);
            f.write("more");
            return folderOk(r);
        };
        PCloudProvider provider(network.get(), 5000);
        const CloudShareResult result = run(provider, {changing, {}}, credentials());
        QCOMPARE(result.message, QString("Die Datei wurde während der Vorbereitung verändert. Bitte erneut teilen."));
        // Only the folder request went out; the changed file must not be uploaded under the old
        // size.
        QCOMPARE(server->requests.size(), 1);
    }

    void answerChecks_data()
    {
        // Each row replaces the answer of one step. The last column says whether the upload was
        // confirmed before the failure, which holds only for rows of the link step.
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("uploaded");
        // Once the file is up, a failure must say so, with the actual cause in place of %1.
        const QString wrapped = "Die Datei wurde hochgeladen, aber der Freigabelink konnte nicht erstellt werden. %1";
        const QString invalid = "pCloud hat eine ungültige Antwort geliefert.";
        const QByteArray f = "/createfolderifnotexists";
        const QByteArray u = "/uploadfile";
        const QByteArray l = "/getfilepublink";
        QTest::newRow("not a folder") << f << 200 << json({{"result", 0}, {"metadata", QJsonObject{{"folderid", 5}}}})
                                      << "pCloud hat keinen gültigen Zielordner zurückgegeben." << false;
        QTest::newRow("folder id 0") << f << 200 << json({{"result", 0}, {"metadata", QJsonObject{{"folderid", 0}, {"isfolder", true}}}})
                                     << "pCloud hat keinen gültigen Zielordner zurückgegeben." << false;
        // From 2^53 on a double can no longer tell neighbouring whole numbers apart, so such an id
        // might mean another folder.
        QTest::newRow("folder id 2^53") << f << 200 << json({{"result", 0}, {"metadata", QJsonObject{{"folderid", 9007199254740992.0}, {"isfolder", true}}}})
                                        << "pCloud hat keinen gültigen Zielordner zurückgegeben." << false;
        // With two entries it is unclear which file is meant. The text asks the user to look into
        // the folder first, since a blind second try could leave a duplicate.
        QTest::newRow("two upload entries") << u << 200
            << json({{"result", 0}, {"metadata", QJsonArray{QJsonObject{{"fileid", 1}, {"isfolder", false}, {"size", 100}},
                                                            QJsonObject{{"fileid", 2}, {"isfolder", false}, {"size", 100}}}}})
            << "pCloud hat den Upload nicht eindeutig bestätigt. Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird." << false;
        QTest::newRow("upload without size") << u << 200
            << json({{"result", 0}, {"metadata", QJsonArray{QJsonObject{{"fileid", 1}, {"isfolder", false}}}}})
            << "pCloud hat den Upload nicht vollständig bestätigt. Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird." << false;
        // 99 bytes confirmed against 100 sent: a truncated upload must not get a link.
        QTest::newRow("upload other size") << u << 200
            << json({{"result", 0}, {"metadata", QJsonArray{QJsonObject{{"fileid", 1}, {"isfolder", false}, {"size", 99}}}}})
            << "pCloud hat den Upload nicht vollständig bestätigt. Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird." << false;
        // A missing isfolder is not taken as false; the answer has to state it.
        QTest::newRow("upload isfolder missing") << u << 200
            << json({{"result", 0}, {"metadata", QJsonArray{QJsonObject{{"fileid", 1}, {"size", 100}}}}})
            << "pCloud hat den Upload nicht vollständig bestätigt. Bitte den Cloudordner prüfen, bevor erneut hochgeladen wird." << false;
        QTest::newRow("link step 2000") << l << 200 << json({{"result", 2000}})
            << wrapped.arg("Die pCloud-Anmeldung ist nicht mehr gültig. Bitte das Konto erneut verbinden.") << true;
        QTest::newRow("foreign link") << l << 200 << json({{"result", 0}, {"link", "https://example.org/publink/show?code=x"}})
            << wrapped.arg("pCloud hat keinen gültigen Freigabelink zurückgegeben.") << true;
        // The result has to be a JSON number, whole and within range. 1.5, -1, 1000000 and the
        // text "0" all fail before any code is looked up.
        QTest::newRow("result 1.5") << f << 200 << json({{"result", 1.5}}) << invalid << false;
        QTest::newRow("result -1") << f << 200 << json({{"result", -1}}) << invalid << false;
        QTest::newRow("result 1000000") << f << 200 << json({{"result", 1000000}}) << invalid << false;
        QTest::newRow("result text") << f << 200 << json({{"result", "0"}}) << invalid << false;
        QTest::newRow("no result") << f << 200 << json({{"metadata", QJsonObject()}}) << invalid << false;
        QTest::newRow("not json") << f << 200 << QByteArray("<html>") << invalid << false;
        // A code without a text of its own is shown by its number.
        QTest::newRow("result 7") << f << 200 << json({{"result", 7}}) << "pCloud konnte den Vorgang nicht ausführen (Fehler 7)." << false;
        QTest::newRow("result 1000") << f << 200 << json({{"result", 1000}})
            << "Die pCloud-Anmeldung ist nicht mehr gültig. Bitte das Konto erneut verbinden." << false;
        QTest::newRow("result 2003") << u << 200 << json({{"result", 2003}})
            << "pCloud erlaubt diesen Upload oder diese Freigabe nicht. Bitte die Kontoberechtigungen prüfen." << false;
        QTest::newRow("result 2008") << u << 200 << json({{"result", 2008}})
            << "Der pCloud-Speicher ist voll. Bitte Speicher freigeben und erneut versuchen." << false;
        QTest::newRow("result 2014") << f << 200 << json({{"result", 2014}})
            << "Bitte zuerst die E-Mail-Adresse im pCloud-Konto bestätigen." << false;
        QTest::newRow("result 4000") << f << 200 << json({{"result", 4000}})
            << "pCloud hat zu viele Anfragen erhalten. Bitte später erneut versuchen." << false;
        QTest::newRow("http 302") << f << 302 << QByteArray()
            << "pCloud hat eine unerwartete Weiterleitung geliefert. Der Vorgang wurde beendet." << false;
        // The body reports success, yet the HTTP status decides. The same goes for the 500 row
        // below.
        QTest::newRow("http 401") << f << 401 << json({{"result", 0}})
            << "Die pCloud-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden." << false;
        QTest::newRow("http 403") << u << 403 << QByteArray("denied")
            << "Die pCloud-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden." << false;
        QTest::newRow("http 500") << f << 500 << json({{"result", 0}})
            << "Die Verbindung zu pCloud ist fehlgeschlagen. Bitte die Internetverbindung prüfen." << false;
    }

    void answerChecks()
    {
        QFETCH(QByteArray, step);
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(bool, uploaded);
        // Captures the row's values by copy and replaces just this step; init has already filled
        // in the others.
        answers[step] = [=](const HttpRequest&) {
            HttpResponse response{httpStatus, body};
            if (httpStatus == 302)
                response.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://elsewhere.example/steal")));
            if (httpStatus == 401)
                response.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
            return response;
        };
        PCloudProvider provider(network.get(), 5000);
        const CloudShareResult result = run(provider);
        QCOMPARE(int(result.status), int(CloudShareStatus::Failed));
        QCOMPARE(result.message, message);
        QCOMPARE(result.uploaded, uploaded);
        // The file id is reported only after a confirmed upload, so that the caller can still name
        // the file that was left behind.
        QCOMPARE(result.fileId, uploaded ? QString("9876") : QString());
        QVERIFY(result.link.isEmpty());
        QCOMPARE(paths().last(), step); // nothing after the failing step, no redirect followed
        // Each request the provider issued reached the server exactly once.
        QCOMPARE(network->seen.size(), server->requests.size());
    }

    void droppedConnection()
    {
        answers["/uploadfile"] = [](const HttpRequest&) { HttpResponse r; r.drop = true; return r; };
        PCloudProvider provider(network.get(), 5000);
        // A lost connection during the upload gets the general text, and uploading again is left
        // to the user.
        QCOMPARE(run(provider).message,
                 QString("Die Verbindung zu pCloud ist fehlgeschlagen. Bitte die Internetverbindung prüfen."));
        // The network stack does not send the file a second time on its own.
        QCOMPARE(paths(), (QList<QByteArray>{"/createfolderifnotexists", "/uploadfile"}));
    }

    void responseSizeCap_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        // 1024 * 1024 bytes; the cap itself still counts as accepted.
        QTest::newRow("exactly 1 MiB") << 1048576 << true;
        QTest::newRow("one byte more") << 1048577 << false;
    }

    void responseSizeCap()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        answers["/createfolderifnotexists"] = [=](const HttpRequest& r) {
            // Pads a valid answer to exactly size bytes. The closing brace is cut off, an empty
            // "pad" member is added and the filler goes between its two quotes, two characters
            // before the end. With {"a":1} and a size of 20, {"a":1,"pad":""} has 16 characters
            // and gets 4 times "x".
            QByteArray body = folderOk(r).body;
            body.chop(1);
            body += ",\"pad\":\"\"}";
            body.insert(body.size() - 2, QByteArray(size - body.size(), 'x'));
            return HttpResponse{200, body};
        };
        PCloudProvider provider(network.get(), 5000);
        const CloudShareResult result = run(provider);
        if (accepted) {
            QCOMPARE(int(result.status), int(CloudShareStatus::Shared));
        } else {
            QCOMPARE(result.message, QString("Die Antwort von pCloud ist unerwartet groß. Der Vorgang wurde beendet."));
            // The oversized answer ends the share at its first step, although its JSON would be
            // valid.
            QCOMPARE(server->requests.size(), 1);
        }
    }

    void silentServerTimesOut()
    {
        answers["/getfilepublink"] = [](const HttpRequest&) { HttpResponse r; r.silent = true; return r; };
        // 300 ms without an answer end the step, far below the 5 seconds that run() waits.
        PCloudProvider provider(network.get(), 300);
        const CloudShareResult result = run(provider);
        QCOMPARE(int(result.status), int(CloudShareStatus::Failed));
        // Only the end is compared, because a failure in the link step is wrapped in the sentence
        // about the uploaded file.
        QVERIFY2(result.message.endsWith("pCloud antwortet nicht mehr. Bitte die Verbindung prüfen und erneut versuchen.")
                     || result.message.endsWith("Die Verbindung zu pCloud ist fehlgeschlagen. Bitte die Internetverbindung prüfen."),
                 qPrintable(result.message));
        QVERIFY(result.uploaded);
    }

    void cancelTexts()
    {
        PCloudProvider provider(network.get(), 5000);
        provider.cancel(); // idle: nothing
        QSignalSpy done(&provider, &CloudProvider::completed);
        QCOMPARE(done.size(), 0);

        // Cancels from inside the first stage signal, that is, while share() is still running.
        connect(&provider, &CloudProvider::stageChanged, &provider, [&](const QString& stage) {
            if (stage == QStringLiteral("pCloud-Ordner vorbereiten …"))
                provider.cancel();
        });
        // The share counts as started although it is cancelled within the call. Its completion is
        // already recorded when share() returns, so the next check needs no wait.
        QVERIFY(provider.share({file, {}}, credentials()));
        QCOMPARE(done.size(), 1);
        CloudShareResult result = done.takeFirst()[0].value<CloudShareResult>();
        QCOMPARE(int(result.status), int(CloudShareStatus::Cancelled));
        // The cautious text is used as long as no upload has been confirmed, even here where
        // nothing was sent at all.
        QCOMPARE(result.message, QString("Teilen abgebrochen. Falls der Upload bereits beim Server angekommen ist, "
                                         "kann die Datei im pCloud-Ordner Glimmora liegen."));
        QVERIFY(network->seen.isEmpty());
        // Without this the first handler would cancel the second share at its first stage too. The
        // spy on completed is another receiver and stays connected.
        disconnect(&provider, &CloudProvider::stageChanged, &provider, nullptr);

        // The third stage is announced after the upload is confirmed and before the link is
        // requested, so the text can say for certain that the file remains.
        connect(&provider, &CloudProvider::stageChanged, &provider, [&](const QString& stage) {
            if (stage == QStringLiteral("Freigabelink erstellen …"))
                provider.cancel();
        });
        QVERIFY(provider.share({file, {}}, credentials()));
        QVERIFY(done.wait(5000));
        result = done.takeFirst()[0].value<CloudShareResult>();
        QCOMPARE(result.message, QString("Teilen abgebrochen. Die hochgeladene Datei bleibt im pCloud-Ordner Glimmora erhalten."));
        QVERIFY(result.uploaded);
        QCOMPARE(result.fileId, QString("9876"));
        // Folder and upload of the second share; the first sent nothing and the link request was
        // never made.
        QCOMPARE(server->requests.size(), 2);
    }

    void allowedShareUrls_data()
    {
        // Three forms are allowed: /publink/show with exactly one non-empty code, the same code in
        // the fragment on my.pcloud.com, and a single path segment on pc.cd.
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("us link") << "https://u.pcloud.link/publink/show?code=XZ1" << true;
        QTest::newRow("eu link") << "https://e.pcloud.link/publink/show?code=XZ1" << true;
        QTest::newRow("link domain") << "https://pcloud.link/publink/show?code=XZ1" << true;
        QTest::newRow("web app publink") << "https://my.pcloud.com/publink/show?code=XZ1" << true;
        QTest::newRow("web app fragment") << "https://my.pcloud.com/#page=publink&code=XZ1" << true;
        QTest::newRow("web app fragment no slash") << "https://my.pcloud.com#page=publink&code=XZ1" << true;
        QTest::newRow("short link") << "https://pc.cd/AbC12" << true;
        // Port 443 is the https default, so writing it out changes nothing; another port is
        // refused.
        QTest::newRow("port 443") << "https://u.pcloud.link:443/publink/show?code=XZ1" << true;
        QTest::newRow("http") << "http://u.pcloud.link/publink/show?code=XZ1" << false;
        QTest::newRow("port 8443") << "https://u.pcloud.link:8443/publink/show?code=XZ1" << false;
        QTest::newRow("user info") << "https://me@u.pcloud.link/publink/show?code=XZ1" << false;
        QTest::newRow("short link two segments") << "https://pc.cd/AbC/12" << false;
        QTest::newRow("short link root") << "https://pc.cd/" << false;
        QTest::newRow("two codes") << "https://u.pcloud.link/publink/show?code=a&code=b" << false;
        QTest::newRow("empty code") << "https://u.pcloud.link/publink/show?code=" << false;
        QTest::newRow("extra item") << "https://u.pcloud.link/publink/show?code=a&x=1" << false;
        QTest::newRow("other path") << "https://u.pcloud.link/publink/other?code=a" << false;
        // The name begins with an allowed host but belongs to example.org, so hosts must be
        // compared whole.
        QTest::newRow("other host") << "https://pcloud.link.example.org/publink/show?code=a" << false;
        // Belonging to pcloud.com is not enough: the API host serves no share pages.
        QTest::newRow("api host") << "https://api.pcloud.com/publink/show?code=a" << false;
        QTest::newRow("fragment on link domain") << "https://u.pcloud.link/#page=publink&code=XZ1" << false;
        QTest::newRow("fragment wrong page") << "https://my.pcloud.com/#page=login&code=XZ1" << false;
        QTest::newRow("fragment two codes") << "https://my.pcloud.com/#page=publink&code=a&code=b" << false;
        QTest::newRow("empty") << "" << false;
    }

    void allowedShareUrls()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        // StrictMode keeps QUrl from repairing a malformed link before the check sees it.
        QCOMPARE(PCloudProvider::isAllowedShareUrl(QUrl(link, QUrl::StrictMode)), allowed);
    }
};

GLIMMORA_TEST_MAIN(PCloudProviderTest)
#include "tst_pcloudprovider.moc"
