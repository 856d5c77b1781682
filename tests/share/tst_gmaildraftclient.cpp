// The Gmail draft upload against a loopback fake of the Gmail API: what is
// sent, Google's confirmation, every failure with its uncertain flag, and
// cancellation in each stage.
#include "support/testsession.h"

#include "support/fakehttp.h"
#include "share/gmaildraftclient.h"

#include <QApplication>
#include <QDir>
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

// Follows a failure message, after one space, when the draft may exist in Gmail although its
// creation was never confirmed. cancelDuringUpload spells the same sentence out behind
// "Abgebrochen."
const QString hint = QStringLiteral("Bitte vor einem erneuten Versuch in Gmail prüfen, ob der Entwurf bereits angelegt wurde.");

// Builds the confirmation Gmail sends for a new draft. The defaults form an answer the client
// accepts, so a row in answers() can spoil one part, such as the label or an id, and leave the
// rest valid.
QByteArray draftAnswer(const QString& id = "r-123_abc", const QString& messageId = "18f0a",
                       const QJsonArray& labels = {"DRAFT"})
{
    return QJsonDocument(QJsonObject{{"id", id},
                                     {"message", QJsonObject{{"id", messageId}, {"labelIds", labels}}}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// Each test drives a real client through a network manager that routes the Gmail host to a
// loopback server. The server replies with whatever the answer member holds when a request
// arrives.
class GmailDraftClientTest : public QObject
{
    Q_OBJECT

private:
    // Holds the source files. It is kept apart from tmpdir so that jobDirectories() sees nothing
    // but what the client creates.
    QTemporaryDir temp;
    QTemporaryDir tmpdir;
    QString png;
    QString bigPng;
    std::unique_ptr<FakeHttpServer> gmail;
    std::unique_ptr<test::RedirectingNetworkManager> network;
    // Read by the server's handler at each request, so a test may change it after init() has run,
    // as long as it does so before the upload starts.
    HttpResponse answer;

    // An empty path selects the small file. The attachment name stays the same for either source,
    // and the empty fourth field is the message text.
    GmailDraftRequest request(const QString& path = {}) const
    {
        return {path.isEmpty() ? png : path, "Bildschirmfoto.png", "Glimmora: Bildschirmfoto.png", {}, "jane@example.org"};
    }

    // Runs one operation to its end and returns its result. Negative status values mark a breach
    // of the calling contract (refused, never completed, completed twice), so they cannot pass for
    // the 0, 1 or 2 the tests expect from the client.
    GmailDraftResult run(GmailDraftClient& client, const GmailDraftRequest& r, const QString& token = "ya29.A0-token_~+/=")
    {
        // The spy has to exist before createDraft(), because a completion can be emitted before
        // that call returns, as cancelFromFirstStage shows.
        QSignalSpy done(&client, &GmailDraftClient::completed);
        if (!client.createDraft(r, token))
            return GmailDraftResult{-1, {}, {}, "refused", false};
        // wait() only reacts to a further signal, so it would run into its timeout if the
        // completion had already been recorded.
        if (done.isEmpty() && !done.wait(5000))
            return GmailDraftResult{-2, {}, {}, "no completion", false};
        // Keeps the event loop running briefly so that a wrongly repeated completion is counted
        // too.
        QTest::qWait(10);
        if (done.size() != 1)
            return GmailDraftResult{-3, {}, {}, "completed more than once", false};
        return done.first().first().value<GmailDraftResult>();
    }

    // Lists the working directories that exist right now. Hidden ones are included so that a
    // leftover with a leading dot does not go unnoticed.
    QStringList jobDirectories() const
    {
        return QDir(tmpdir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<GmailDraftResult>();
        QVERIFY(temp.isValid() && tmpdir.isValid());
        // Qt takes its temporary path from TMPDIR on Unix, so this must be set before the first
        // client prepares a message. temp and tmpdir were created with the test object and
        // therefore lie outside the redirected path.
        qputenv("TMPDIR", QFile::encodeName(tmpdir.path()));
        png = temp.filePath("shot.png");
        QFile small(png);
        QVERIFY(small.open(QIODevice::WriteOnly));
        // The content is no real image. The upload still goes out as image/png, because the type
        // does not depend on these bytes.
        small.write(QByteArray(3000, 'q'));
        bigPng = temp.filePath("big.png");
        QFile big(bigPng);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // Gives the file its length without writing data. 25000000 bytes is the largest attachment
        // the preparation accepts, which keeps it working long enough for a cancel to arrive in
        // the middle.
        QVERIFY(big.resize(25000000));
    }

    // Qt Test calls this before each test function and again for each data row, so request counts
    // start at zero and a changed answer does not leak into the next case.
    void init()
    {
        answer = HttpResponse(200, draftAnswer());
        gmail = std::make_unique<FakeHttpServer>([this](const HttpRequest&) { return answer; });
        network = std::make_unique<test::RedirectingNetworkManager>();
        network->route("gmail.googleapis.com", gmail->port());
    }

    void cleanup()
    {
        // Retries instead of checking once, since a cancelled job may still be finishing in the
        // background when its test ends.
        QTRY_VERIFY(jobDirectories().isEmpty()); // the message file never outlives an operation
        // The manager goes first so that its open connections end before the server they lead to
        // disappears.
        network.reset();
        gmail.reset();
    }

    void createsDraft()
    {
        GmailDraftClient client(network.get(), 5000);
        QSignalSpy stages(&client, &GmailDraftClient::stageChanged);
        QSignalSpy progress(&client, &GmailDraftClient::progress);
        const GmailDraftResult result = run(client, request());
        QCOMPARE(result.status, 0);
        QCOMPARE(result.draftId, QString("r-123_abc"));
        QCOMPARE(result.messageId, QString("18f0a"));
        QVERIFY(result.error.isEmpty());
        QVERIFY(!result.uncertain);
        QVERIFY(!client.busy());

        QCOMPARE(gmail->requests.size(), 1);
        const HttpRequest sent = gmail->requests.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.target, QByteArray("/upload/gmail/v1/users/me/drafts?uploadType=media"));
        QCOMPARE(sent.headers.value("authorization"), QByteArray("Bearer ya29.A0-token_~+/="));
        QCOMPARE(sent.headers.value("content-type"), QByteArray("message/rfc822"));
        // Guards against a truncated or chunked upload: the announced length must equal the bytes
        // that arrived.
        QCOMPARE(sent.headers.value("content-length").toLongLong(), sent.body.size());
        QVERIFY(sent.body.startsWith("MIME-Version: 1.0\r\nFrom: <jane@example.org>\r\n"));
        QVERIFY(sent.body.contains("Content-Type: image/png\r\n"));
        QVERIFY(sent.body.endsWith("--\r\n"));
        // The manager records the address the client asked for, so the real host and https are
        // checked here although the bytes went to the loopback port.
        QCOMPARE(network->seen.first().url().host(), QString("gmail.googleapis.com"));
        QCOMPARE(network->seen.first().url().scheme(), QString("https"));

        QCOMPARE(stages.size(), 2);
        QCOMPARE(stages[0][0].toString(), QString("Gmail-Entwurf mit Anhang vorbereiten …"));
        QCOMPARE(stages[1][0].toString(), QString("Entwurf mit Anhang in Gmail speichern …"));
        // Looks for one step where sent and total both equal the body size. Other steps may come
        // before or after it, so neither their number nor their order is fixed.
        const bool reachedEnd = std::any_of(progress.begin(), progress.end(), [&](const QList<QVariant>& step) {
            return step[0].toLongLong() == sent.body.size() && step[1].toLongLong() == sent.body.size();
        });
        QVERIFY(reachedEnd);
    }

    void busyRefusesAndAcceptsAgainAfterwards()
    {
        GmailDraftClient client(network.get(), 5000);
        QSignalSpy done(&client, &GmailDraftClient::completed);
        QSignalSpy stages(&client, &GmailDraftClient::stageChanged);
        QVERIFY(client.createDraft(request(), "token"));
        QVERIFY(client.busy());
        QVERIFY(!client.createDraft(request(), "token"));
        // The first call has announced its stage before returning. The refused call must not
        // announce another, or a user interface would show a stage for work that never began.
        QCOMPARE(stages.size(), 1);
        QVERIFY(done.wait(5000));
        QCOMPARE(run(client, request()).status, 0);
    }

    // The line break would add a header of its own to the request if it reached the Authorization
    // line. The last row is 8193 characters, one more than 8192.
    void unusableTokenFailsLater_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("empty") << QString();
        QTest::newRow("space") << QString("ya29 abc");
        QTest::newRow("newline") << QString("ya29\r\nX-Evil: 1");
        QTest::newRow("too long") << QString(8193, 'a');
    }

    // A bad token does not make createDraft() return false; that is kept for a busy client. The
    // failure arrives through completed(), and only once the event loop runs, so callers have a
    // single path for errors.
    void unusableTokenFailsLater()
    {
        QFETCH(QString, token);
        GmailDraftClient client(network.get(), 5000);
        QSignalSpy done(&client, &GmailDraftClient::completed);
        QVERIFY(client.createDraft(request(), token));
        QCOMPARE(done.size(), 0);
        QVERIFY(done.wait(2000));
        const GmailDraftResult result = done.first().first().value<GmailDraftResult>();
        QCOMPARE(result.status, 2);
        QCOMPARE(result.error, QString("Bitte Gmail erneut verbinden."));
        QVERIFY(!result.uncertain);
        QVERIFY(gmail->requests.isEmpty());
    }

    // The text comes from the message preparation and is passed on unchanged. Nothing has been
    // sent at that point, so the result is certain.
    void preparationErrorIsReported()
    {
        GmailDraftClient client(network.get(), 5000);
        GmailDraftRequest r = request();
        r.sender = "not an address";
        const GmailDraftResult result = run(client, r);
        QCOMPARE(result.status, 2);
        QCOMPARE(result.error, QString("Die Absenderadresse des verbundenen Gmail-Kontos ist ungültig. Bitte erneut verbinden."));
        QVERIFY(!result.uncertain);
        QVERIFY(gmail->requests.isEmpty());
    }

    void cancelFromFirstStage()
    {
        GmailDraftClient client(network.get(), 5000);
        QSignalSpy done(&client, &GmailDraftClient::completed);
        // Cancels from inside the signal that createDraft() itself emits. The client has to cope
        // with this re-entry: it completes at once, still returns true and starts no job.
        connect(&client, &GmailDraftClient::stageChanged, &client, [&] { client.cancel(); });
        QVERIFY(client.createDraft(request(), "token"));
        QCOMPARE(done.size(), 1);
        const GmailDraftResult result = done.first().first().value<GmailDraftResult>();
        QCOMPARE(result.status, 1);
        QCOMPARE(result.error, QString("Gmail-Entwurf abgebrochen."));
        QVERIFY(!result.uncertain);
        QTest::qWait(50);
        QCOMPARE(done.size(), 1);
        QVERIFY(jobDirectories().isEmpty()); // no preparation started
    }

    void cancelDuringPreparation()
    {
        GmailDraftClient client(network.get(), 5000);
        QSignalSpy done(&client, &GmailDraftClient::completed);
        QVERIFY(client.createDraft(request(bigPng), "token"));
        // cancel() reports completion before it returns and does not wait for the job, which may
        // still be copying the large file.
        client.cancel();
        QCOMPARE(done.size(), 1);
        const GmailDraftResult result = done.first().first().value<GmailDraftResult>();
        QCOMPARE(result.status, 1);
        QCOMPARE(result.error, QString("Gmail-Entwurf abgebrochen."));
        QVERIFY(!result.uncertain);
        QTest::qWait(300); // the late job result changes nothing
        QCOMPARE(done.size(), 1);
        QVERIFY(gmail->requests.isEmpty());
        QVERIFY(!client.busy());
    }

    void cancelDuringUpload()
    {
        answer.silent = true;
        GmailDraftClient client(network.get(), 5000);
        QSignalSpy done(&client, &GmailDraftClient::completed);
        QVERIFY(client.createDraft(request(), "token"));
        // Once the server has the request, Gmail could have stored the draft. Cancelling from here
        // on must therefore set the uncertain flag, unlike the two earlier stages.
        QTRY_COMPARE_WITH_TIMEOUT(gmail->requests.size(), 1, 30000);
        client.cancel();
        QCOMPARE(done.size(), 1);
        const GmailDraftResult result = done.first().first().value<GmailDraftResult>();
        QCOMPARE(result.status, 1);
        QCOMPARE(result.error, QString("Abgebrochen. Bitte vor einem erneuten Versuch in Gmail prüfen, "
                                       "ob der Entwurf bereits angelegt wurde."));
        QVERIFY(result.uncertain);
        // Cancelling an idle client has no effect and must not emit a second completion.
        client.cancel();
        QCOMPARE(done.size(), 1);
    }

    // The 401, 403 and 404 rows are clear refusals, so no draft exists and a retry is harmless. A
    // redirect, a server error, a lost connection or an answer that does not prove a draft leaves
    // the outcome open.
    void answers_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("uncertain");
        const QString unconfirmed = "Gmail hat den gespeicherten Entwurf nicht eindeutig bestätigt.";
        const QString connection = "Der Gmail-Entwurf konnte nicht bestätigt werden. Bitte die Internetverbindung prüfen.";
        QTest::newRow("403") << 403 << QByteArray("{}") << false
            << "Die Gmail-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden." << false;
        QTest::newRow("401") << 401 << QByteArray("{}") << false
            << "Die Gmail-Anmeldung ist nicht mehr gültig oder die Berechtigung fehlt. Bitte erneut verbinden." << false;
        QTest::newRow("404") << 404 << QByteArray("{}") << false
            << "Gmail hat den Entwurf abgelehnt. Bitte Dateigröße und Kontoberechtigungen prüfen." << false;
        QTest::newRow("302") << 302 << QByteArray() << false << "Gmail hat eine unerwartete Weiterleitung geliefert." << true;
        QTest::newRow("500") << 500 << QByteArray("{}") << false << connection << true;
        QTest::newRow("dropped") << 200 << QByteArray() << true << connection << true;
        QTest::newRow("no DRAFT label") << 200 << draftAnswer("r1", "m1", {"INBOX"}) << false << unconfirmed << true;
        // The default id shows that hyphen and underscore are accepted; a dot is not.
        QTest::newRow("id with dot") << 200 << draftAnswer("r.1") << false << unconfirmed << true;
        QTest::newRow("message id empty") << 200 << draftAnswer("r1", "") << false << unconfirmed << true;
        QTest::newRow("not JSON") << 200 << QByteArray("ok") << false << unconfirmed << true;
        // One byte more than 64 KiB (65536). The blanks would also fail as JSON, so the separate
        // message shows that size is judged first.
        QTest::newRow("oversized") << 200 << QByteArray(65537, ' ') << false << "Die Antwort von Gmail ist unerwartet groß." << true;
    }

    void answers()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, message);
        QFETCH(bool, uncertain);
        answer = HttpResponse(httpStatus, body);
        answer.drop = drop;
        // With a target present, a client that followed redirects would make a second request and
        // fail the count below.
        if (httpStatus == 302)
            answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://elsewhere.example/")));
        GmailDraftClient client(network.get(), 5000);
        const GmailDraftResult result = run(client, request());
        QCOMPARE(result.status, 2);
        QCOMPARE(result.error, uncertain ? message + ' ' + hint : message);
        QCOMPARE(result.uncertain, uncertain);
        // Holds also for the rows whose body carries an id: an unconfirmed draft is never reported
        // by its id.
        QVERIFY(result.draftId.isEmpty());
        QCOMPARE(network->seen.size(), 1); // never follows a redirect, never retries
        // Not even the network stack sends the draft again after a dropped
        // connection: Gmail gets it once.
        QCOMPARE(gmail->requests.size(), 1);
    }

    // The 300 ms limit given to the client ends the wait. Either message is accepted, but both
    // must carry the hint, because the request may have been processed.
    void silentServer()
    {
        answer.silent = true;
        GmailDraftClient client(network.get(), 300);
        const GmailDraftResult result = run(client, request());
        QCOMPARE(result.status, 2);
        QVERIFY(result.uncertain);
        QVERIFY2(result.error == "Gmail hat nicht rechtzeitig geantwortet. " + hint
                     || result.error == "Der Gmail-Entwurf konnte nicht bestätigt werden. Bitte die Internetverbindung prüfen. " + hint,
                 qPrintable(result.error));
    }

    void destroyedWhileBusyEmitsNothing()
    {
        answer.silent = true;
        int completions = 0;
        {
            GmailDraftClient client(network.get(), 5000);
            // The test object is the context here, so the connection lasts until the client is
            // gone and a signal from its destructor would still be counted.
            connect(&client, &GmailDraftClient::completed, this, [&] { ++completions; });
            QVERIFY(client.createDraft(request(), "token"));
            QTRY_COMPARE_WITH_TIMEOUT(gmail->requests.size(), 1, 30000);
        }
        QTest::qWait(50);
        QCOMPARE(completions, 0);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
GLIMMORA_TEST_MAIN(GmailDraftClientTest)
#include "tst_gmaildraftclient.moc"
