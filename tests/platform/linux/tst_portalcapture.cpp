/*
 * Tests PortalCaptureService against a scripted portal on the session bus. A typical test gives
 * FakePortal a script, builds a Rig, lets the first capability check finish, requests a capture
 * and reads the outcome from the spy on the completed signal. Scripts that hold back the method
 * reply or the Response let a test step in between, to cancel, to drop the portal or to destroy
 * the service. Before asserting that nothing happened, tests flush the fake so that traffic
 * already sent has been handled. The URI and decoding rules are tested through static functions,
 * without a portal.
 */
#include "platform/linux/portalcaptureservice.h"
#include "platform/linux/portalemailcomposer.h"
#include "platform/linux/portalglobalshortcutservice.h"
#include "platform/linux/portalrequest.h"
#include "support/fakeportal.h"
#include "support/testsession.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTranslator>
#include <QUrl>

#include <memory>

using namespace glimmora;
using test::FakePortal;

namespace {

// The service under test watches this name, and the fake portal has to own it to be found.
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");

// Builds the one kind of request that the service carries out; tests for refusals change the mode
// afterwards.
CaptureRequest systemSelection(const QString& id)
{
    CaptureRequest request;
    request.id = id;
    request.mode = CaptureTarget::SystemSelection;
    return request;
}

// Keeps the request open: no Response is sent until the test sends one itself. The argument
// chooses how the method call is answered; with None that reply is withheld too, until replyTo().
FakePortal::Script held(FakePortal::Script::Reply reply = FakePortal::Script::Reply::PredictedHandle)
{
    FakePortal::Script script;
    script.reply = reply;
    script.respond = false;
    return script;
}

// A successful Screenshot Response carries the image as a "uri" entry.
QVariantMap uriResult(const QString& uri)
{
    QVariantMap results;
    results.insert(QStringLiteral("uri"), uri);
    return results;
}

// The portal service under test with its signal spies.
struct Rig
{
    explicit Rig(const QString& platform = QStringLiteral("wayland"))
        : service(std::make_unique<PortalCaptureService>(QDBusConnection::sessionBus(), portalName, platform))
        , completed(service.get(), &CaptureService::completed)
        , capabilities(service.get(), &CaptureService::capabilitiesChanged)
    {
    }

    // Runs the first capability check to its end.
    bool checked(FakePortal* fake)
    {
        // The check runs through the event loop, and leaving Unknown marks its end. qWaitFor gives
        // up after its default timeout and returns false.
        if (!QTest::qWaitFor([this] { return service->capabilities().systemSelection != CaptureAvailability::Unknown; }))
            return false;
        // With a portal, traffic still under way is handled too, so later call counts start from a
        // settled state. Cases without a portal pass null.
        return !fake || fake->flush();
    }

    // The completed signal carries the request id first and the outcome second.
    CaptureOutcome outcome(int index = 0) const { return completed.at(index).at(1).value<CaptureOutcome>(); }
    QString id(int index = 0) const { return completed.at(index).at(0).toString(); }

    // This member has to stay ahead of the spies, because they are constructed from it in
    // declaration order. As a pointer it can also be destroyed early while the spies remain
    // readable.
    std::unique_ptr<PortalCaptureService> service;
    QSignalSpy completed;
    QSignalSpy capabilities;
};

// A binary grey-scale PGM of `width` × `height` zero pixels, grown with
// zero bytes to `fileSize` when that is larger. The file is sparse, so even
// the largest ones cost nothing to make.
QString writePgm(const QString& path, int width, int height, qint64 fileSize = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // For 4 × 3 pixels the header is "P5\n4 3\n255\n", 11 bytes.
    const QByteArray header = "P5\n" + QByteArray::number(width) + ' ' + QByteArray::number(height) + "\n255\n";
    file.write(header);
    // The file is at least as large as header and pixels need: 11 + 12 = 23 bytes for 4 × 3. The
    // product is taken in 64 bits so that large sizes cannot overflow an int.
    const qint64 size = std::max<qint64>(fileSize, header.size() + qint64(width) * height);
    // Growing the file fills it with zeros, which are black pixels in this format.
    if (!file.resize(size))
        return {};
    return path;
}

} // namespace

class PortalCaptureTest : public QObject
{
    Q_OBJECT

private:
    // Holds the sample and the generated images, and removes them when the test object goes.
    QTemporaryDir m_dir;

    // The pixels differ in colour, so swapped channels, rows or columns would show up in the
    // comparison. An empty result means that saving failed.
    QString writeSample()
    {
        QImage image(3, 2, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(255, 0, 0));
        image.setPixel(1, 0, qRgb(0, 255, 0));
        image.setPixel(2, 0, qRgb(0, 0, 255));
        image.setPixel(0, 1, qRgb(1, 2, 3));
        image.setPixel(1, 1, qRgb(250, 251, 252));
        image.setPixel(2, 1, qRgb(128, 64, 32));
        image.setDevicePixelRatio(2.0);
        const QString path = m_dir.filePath(QStringLiteral("shot.png"));
        return image.save(path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The tests own names and exchange messages on the session bus, so without one there is no
        // point in going on.
        QVERIFY(!test::sessionBusAddress().isEmpty());
        // The program's own reading limit. Qt counts at least 32 bits per
        // pixel against it, so 8192 × 8192 just fits.
        QImageReader::setAllocationLimit(256);
    }

    void capabilityCheck_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("portalRuns");
        QTest::addColumn<int>("screenshotVersion"); // -1: the property is missing
        QTest::addColumn<int>("availability");
        QTest::addColumn<QString>("detail");
        // 0 means that the request reaches the portal; other values are the error code it fails
        // with.
        QTest::addColumn<int>("requestCode");
        const QString x11 =
            QStringLiteral("Dieser Entwicklungsstand unterstützt nur den Wayland-Portalpfad. Der X11-Adapter steht noch aus.");
        const QString noPortal = QStringLiteral("Kein laufendes Aufnahmeportal erreichbar. Ein erneuter Versuch ist möglich.");
        const QString tooOld = QStringLiteral("Interaktive Systemauswahl benötigt ein erreichbares Screenshot-Portal ab Version 2.");
        // A usable portal runs in this row and the next, so the refusal can come only from the
        // platform. An empty session type is treated like X11.
        QTest::newRow("x11") << "x11" << true << 2 << 2 << x11 << 1;
        QTest::newRow("no session type") << "" << true << 2 << 2 << x11 << 1;
        QTest::newRow("no portal") << "wayland" << false << 0 << 2 << noPortal << 2;
        QTest::newRow("version missing") << "wayland" << true << -1 << 2 << tooOld << 2;
        // Version 1 is just below the minimum and version 2 just meets it.
        QTest::newRow("version 1") << "wayland" << true << 1 << 2 << tooOld << 2;
        QTest::newRow("version 2") << "wayland" << true << 2 << 1
                                   << "Systemauswahl über Screenshot-Portal v2. Auswahlmöglichkeiten bestimmt KDE." << 0;
    }
    void capabilityCheck()
    {
        QFETCH(QString, platform);
        QFETCH(bool, portalRuns);
        QFETCH(int, screenshotVersion);
        QFETCH(int, availability);
        QFETCH(QString, detail);
        QFETCH(int, requestCode);

        std::unique_ptr<FakePortal> fake;
        // Without this object nobody owns the portal name, which is the "no portal" case.
        if (portalRuns) {
            fake = std::make_unique<FakePortal>();
            QVERIFY(fake->isValid());
            fake->setVersion(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), 1);
            if (screenshotVersion < 0)
                fake->removeVersion(QStringLiteral("org.freedesktop.portal.Screenshot"));
            else
                fake->setVersion(QStringLiteral("org.freedesktop.portal.Screenshot"), uint(screenshotVersion));
        }
        // The service is created after the versions are set, so its first check already sees the
        // values of the row.
        Rig rig(platform);
        // Nothing is known before the event loop runs.
        QCOMPARE(rig.service->capabilities().systemSelection, CaptureAvailability::Unknown);
        QCOMPARE(rig.service->capabilities().backend, QStringLiteral("xdg-desktop-portal"));
        QCOMPARE(rig.service->capabilities().platform, platform);
        QVERIFY(rig.checked(fake.get()));

        const CaptureCapabilities capabilities = rig.service->capabilities();
        QCOMPARE(int(capabilities.systemSelection), availability);
        QCOMPARE(capabilities.detail, detail);
        // The last change signal has to agree with what the getter returns.
        QCOMPARE(rig.capabilities.constLast().at(0).value<CaptureCapabilities>().detail, detail);
        // Outside Wayland the versions stay 0 although the portal has them, which shows that it is
        // not asked.
        const bool probed = portalRuns && platform == QLatin1String("wayland");
        // A missing property is written as -1 in the table and reported as 0.
        QCOMPARE(capabilities.screenshotPortalVersion, probed ? uint(std::max(screenshotVersion, 0)) : 0u);
        QCOMPARE(capabilities.globalShortcutsPortalVersion, probed ? 1u : 0u);
        QCOMPARE(capabilities.windowOrRegion, CaptureAvailability::Unknown);
        QCOMPARE(capabilities.measure, CaptureAvailability::Unknown);

        rig.service->requestCapture(systemSelection(QStringLiteral("one")));
        // Arrival at the portal is enough here; the outcome of a capture has tests of its own.
        if (requestCode == 0) {
            QTRY_COMPARE(fake->callCount(QStringLiteral("Screenshot")), 1);
            return;
        }
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
        QCOMPARE(int(rig.outcome().error), requestCode);
        // The failed request repeats the text that the capability check gave as its detail.
        QCOMPARE(rig.outcome().message, detail);
        if (fake)
            QCOMPARE(fake->callCount(QStringLiteral("Screenshot")), 0);
    }

    void refusals()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // The held script keeps "first" running, which the Busy case needs.
        fake.setScript(QStringLiteral("Screenshot"), held());
        Rig rig;
        QVERIFY(rig.checked(&fake));

        rig.service->requestCapture(systemSelection(QString()));
        QCOMPARE(rig.completed.size(), 0); // refusals never arrive inside the call
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome(0).error, CaptureErrorCode::InvalidRequest);
        QCOMPARE(rig.outcome(0).message, QStringLiteral("Die Aufnahmeanfrage benötigt eine eindeutige Kennung."));

        // The id counts as used even though the mode is refused, as the loop further down relies
        // on.
        CaptureRequest window = systemSelection(QStringLiteral("window"));
        window.mode = CaptureTarget::WindowOrRegion;
        rig.service->requestCapture(window);
        QTRY_COMPARE(rig.completed.size(), 2);
        QCOMPARE(rig.id(1), QStringLiteral("window"));
        QCOMPARE(rig.outcome(1).error, CaptureErrorCode::Unsupported);
        QCOMPARE(rig.outcome(1).message, QStringLiteral("Nur die interaktive Systemauswahl ist derzeit implementiert."));

        rig.service->requestCapture(systemSelection(QStringLiteral("first")));
        // The call has to arrive first, so that "second" meets a capture that is really running.
        QTRY_COMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
        rig.service->requestCapture(systemSelection(QStringLiteral("second")));
        QTRY_COMPARE(rig.completed.size(), 3);
        QCOMPARE(rig.id(2), QStringLiteral("second"));
        QCOMPARE(rig.outcome(2).error, CaptureErrorCode::Busy);
        QCOMPARE(rig.outcome(2).message, QStringLiteral("Eine Aufnahme läuft bereits."));

        // Ids are used once, whatever became of them: no signal at all.
        for (const QString& used : {QString(), QStringLiteral("window"), QStringLiteral("first"), QStringLiteral("second")})
            rig.service->requestCapture(systemSelection(used));

        // The first request still runs and ends normally.
        fake.respond(*fake.lastCall(QStringLiteral("Screenshot")), 1);
        // The four outcomes belong to the empty id, "window", "second" and now "first". The
        // repeated ids in the loop above added none, and response code 1 is reported as a cancel.
        QTRY_COMPARE(rig.completed.size(), 4);
        QCOMPARE(rig.id(3), QStringLiteral("first"));
        QCOMPARE(rig.outcome(3).status, CaptureStatus::Cancelled);
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 4);
        // Just "first" got through to the portal; the refused and the repeated requests caused no
        // calls.
        QCOMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
    }

    void capturesTheImage()
    {
        const QString path = writeSample();
        QVERIFY(!path.isEmpty());
        FakePortal fake;
        QVERIFY(fake.isValid());
        FakePortal::Script script;
        script.results = uriResult(QUrl::fromLocalFile(path).toString());
        fake.setScript(QStringLiteral("Screenshot"), script);
        Rig rig;
        QVERIFY(rig.checked(&fake));

        // Taken before the request so that the capture time can be bracketed from both sides.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        rig.service->requestCapture(systemSelection(QStringLiteral("shot")));
        QTRY_COMPARE(rig.completed.size(), 1);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(rig.id(), QStringLiteral("shot"));
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QCOMPARE(outcome.error, CaptureErrorCode::NoError);
        QVERIFY(outcome.message.isEmpty());
        // The sample was saved from an RGB32 image with a pixel ratio of 2; what is delivered is
        // ARGB32 with a ratio of 1.
        QCOMPARE(outcome.image.format(), QImage::Format_ARGB32);
        QCOMPARE(outcome.image.devicePixelRatio(), 1.0);
        QCOMPARE(outcome.image.size(), QSize(3, 2));
        QCOMPARE(outcome.image.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(outcome.image.pixel(2, 0), qRgb(0, 0, 255));
        QCOMPARE(outcome.image.pixel(1, 1), qRgb(250, 251, 252));
        QCOMPARE(outcome.image.pixel(2, 1), qRgb(128, 64, 32));
        QCOMPARE(outcome.time.timeSpec(), Qt::UTC);
        QVERIFY(outcome.time >= before && outcome.time <= QDateTime::currentDateTimeUtc());

        const FakePortal::Call call = *fake.lastCall(QStringLiteral("Screenshot"));
        QCOMPARE(call.interface, QStringLiteral("org.freedesktop.portal.Screenshot"));
        QCOMPARE(call.path, FakePortal::desktopPath);
        // The first argument is the parent window, which is left empty.
        QCOMPARE(call.arguments.value(0).toString(), QString());
        QCOMPARE(call.options.value(QStringLiteral("interactive")).toBool(), true);
        // Compared as a QVariant, because toBool() would give false for a missing option as well.
        QCOMPARE(call.options.value(QStringLiteral("modal")), QVariant(false));
        // The token becomes the last part of the request path, as the test for the moved handle
        // shows.
        QVERIFY(call.options.value(QStringLiteral("handle_token")).toString().startsWith(QLatin1String("glimmora_")));
        QVERIFY(QFile::exists(path)); // the portal's file stays where it was
    }

    void uriAcceptance_data()
    {
        QTest::addColumn<QString>("uri");
        // An empty path means that the URI is refused.
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "file:///tmp/shot.png" << "/tmp/shot.png";
        QTest::newRow("encoded blank") << "file:///tmp/a%20b.png" << "/tmp/a b.png";
        // One slash after the scheme leaves the host empty and is accepted like three.
        QTest::newRow("empty host") << "file:/tmp/shot.png" << "/tmp/shot.png";
        QTest::newRow("host") << "file://server/tmp/shot.png" << "";
        // A host is refused even when it names this machine.
        QTest::newRow("localhost") << "file://localhost/tmp/shot.png" << "";
        QTest::newRow("query") << "file:///tmp/shot.png?x=1" << "";
        // A bare question mark already counts as a query.
        QTest::newRow("empty query") << "file:///tmp/shot.png?" << "";
        QTest::newRow("fragment") << "file:///tmp/shot.png#top" << "";
        QTest::newRow("other scheme") << "https://example.org/shot.png" << "";
        QTest::newRow("no scheme") << "/tmp/shot.png" << "";
        QTest::newRow("relative") << "file:shot.png" << "";
        QTest::newRow("empty") << "" << "";
        // "%zz" is not a valid percent escape, so the URI as a whole is refused.
        QTest::newRow("not a url") << "file:///tmp/%zz.png" << "";
        // "%00" decodes to a zero byte, which would cut the path short in the system's file calls.
        QTest::newRow("nul") << "file:///tmp/a%00b.png" << "";
    }
    void uriAcceptance()
    {
        QFETCH(QString, uri);
        QFETCH(QString, path);
        QCOMPARE(PortalCaptureService::localImagePath(uri), path);
    }

    void responses_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QVariantMap>("results");
        // Status 1 is a cancel and 2 a failure, as the enum values compared in the other tests
        // show; error 10 is NoImage.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        const QString noFile = QStringLiteral("Das Portal hat keine gültige lokale Bilddatei geliefert.");
        const QString unreadable =
            QStringLiteral("Das aufgenommene Bild ist nicht lesbar oder überschreitet das Größenlimit.");
        // A cancel by the user is not an error, so it has neither a code nor a message.
        QTest::newRow("cancelled by the user") << 1u << QVariantMap() << 1 << 0 << "";
        QTest::newRow("ended otherwise") << 2u << QVariantMap() << 2 << 10
                                         << "Die Systemaufnahme wurde vom Portal ohne Bild beendet.";
        // Codes other than 0 and 1 are handled alike, as 2 and 7 show.
        QTest::newRow("unknown code") << 7u << QVariantMap() << 2 << 10
                                      << "Die Systemaufnahme wurde vom Portal ohne Bild beendet.";
        // The portal reports success, but without a URI there is nothing to read.
        QTest::newRow("no uri") << 0u << QVariantMap() << 2 << 7 << noFile;
        QTest::newRow("remote uri") << 0u << uriResult(QStringLiteral("file://host/tmp/a.png")) << 2 << 7 << noFile;
        // This URI passes the address check and fails when the file is read. The error code is the
        // same as for a bad URI, but the message differs.
        QTest::newRow("missing file") << 0u << uriResult(QStringLiteral("file:///nonexistent/shot.png")) << 2 << 7
                                      << unreadable;
    }
    void responses()
    {
        QFETCH(uint, code);
        QFETCH(QVariantMap, results);
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(QString, message);
        FakePortal fake;
        QVERIFY(fake.isValid());
        FakePortal::Script script;
        script.code = code;
        script.results = results;
        fake.setScript(QStringLiteral("Screenshot"), script);
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(int(rig.outcome().status), status);
        QCOMPARE(int(rig.outcome().error), error);
        QCOMPARE(rig.outcome().message, message);
        // None of these responses may leave an image behind, whatever the status.
        QVERIFY(rig.outcome().image.isNull());
    }

    void ignoresForeignAndRepeatedResponses()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("Screenshot"), held());
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("Screenshot"));
        // After this the service has handled the method reply, so what follows tests the filtering
        // of responses and not the start of the request.
        QVERIFY(fake.flush());

        // The path is right but the sender is not the portal. Any client could send such a signal,
        // so it must not end the request.
        fake.sendResponse(call.handle, 1, {}, /*impostor*/ true);
        // The sender is right but the path belongs to another request.
        fake.sendResponse(FakePortal::desktopPath + QStringLiteral("/request/other/path"), 1);
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 0);

        // Two genuine responses follow each other and the first one counts: 2 gives NoImage,
        // whereas 1 would have given a cancel.
        fake.respond(call, 2);
        fake.respond(call, 1);
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::NoImage);
    }

    void followsAMovedHandle()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // The portal answers with a different handle from the one the service could work out in
        // advance.
        fake.setScript(QStringLiteral("Screenshot"), held(FakePortal::Script::Reply::OtherHandle));
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("Screenshot"));
        QVERIFY(fake.flush()); // the reply moved the subscription
        // The predicted path is built from the caller's bus name and the token. ":1.42" loses its
        // colon and becomes "1_42", giving "/request/1_42/" followed by the token.
        const QString predicted = FakePortal::desktopPath + QStringLiteral("/request/")
            + QDBusConnection::sessionBus().baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'))
            + QLatin1Char('/') + call.options.value(QStringLiteral("handle_token")).toString();
        // Makes sure that the fake really moved the handle, otherwise the rest would prove
        // nothing.
        QVERIFY(call.handle != predicted);

        // The service listens at the returned handle now, so a Response on the old path no longer
        // counts.
        fake.sendResponse(predicted, 2);
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 0);
        fake.respond(call, 1);
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
    }

    void callErrors_data()
    {
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<int>("code");
        QTest::newRow("access denied") << "org.freedesktop.DBus.Error.AccessDenied" << 3;
        // A missing reply and a timeout share one code, since both mean that the portal did not
        // answer.
        QTest::newRow("no reply") << "org.freedesktop.DBus.Error.NoReply" << 6;
        QTest::newRow("timeout") << "org.freedesktop.DBus.Error.Timeout" << 6;
        QTest::newRow("other") << "org.freedesktop.portal.Error.Failed" << 2;
    }
    void callErrors()
    {
        QFETCH(QString, errorName);
        QFETCH(int, code);
        FakePortal fake;
        QVERIFY(fake.isValid());
        FakePortal::Script script;
        script.reply = FakePortal::Script::Reply::Error;
        script.errorName = errorName;
        fake.setScript(QStringLiteral("Screenshot"), script);
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
        QCOMPARE(int(rig.outcome().error), code);
        // The text is the same for the four rows; only the code tells the causes apart.
        QCOMPARE(rig.outcome().message,
                 QStringLiteral("Das Aufnahmeportal konnte die Anfrage nicht starten. Bitte erneut versuchen."));
        // The request object is closed even though the call returned an error, so nothing is left
        // open at the portal.
        QTRY_COMPARE(fake.closedRequests(), QStringList{fake.lastCall(QStringLiteral("Screenshot"))->handle});
    }

    void cancelClosesTheDialogAndLateReplies()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        // The method call stays unanswered, so the cancel comes before the service has learned the
        // real handle.
        fake.setScript(QStringLiteral("Screenshot"), held(FakePortal::Script::Reply::None));
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("Screenshot"));

        // Cancelling an id that is not running has no effect on the one that is.
        rig.service->cancel(QStringLiteral("other"));
        QCOMPARE(rig.completed.size(), 0);
        rig.service->cancel(QStringLiteral("r"));
        // A cancel completes inside the call, unlike refusals, which arrive through the event
        // loop.
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::NoError);
        QVERIFY(rig.outcome().message.isEmpty());
        // Without a reply there is still the predicted handle, and that one is closed.
        QTRY_COMPARE(fake.closedRequests(), QStringList{call.handle});

        // The reply that comes after the cancel closes the handle it names.
        const QString returned = call.handle + QStringLiteral("_late");
        fake.replyTo(call, returned);
        // The late reply names a handle that differs from the first, so it needs a Close of its
        // own or the request would stay open at the portal.
        QTRY_COMPARE(fake.closedRequests().size(), 2);
        QCOMPARE(fake.closedRequests().constLast(), returned);
        // A successful Response after the cancel must not bring a second outcome.
        fake.respond(call, 0, uriResult(QStringLiteral("file:///tmp/x.png")));
        QVERIFY(fake.flush());
        QCOMPARE(rig.completed.size(), 1);

        // Cancelling the finished request again is silent.
        rig.service->cancel(QStringLiteral("r"));
        QCOMPARE(rig.completed.size(), 1);
    }

    void cancelWhileDecodingDropsTheImage()
    {
        // 8192 × 8192 is 67,108,864 pixels, enough work for the decoder to be still busy when the
        // cancel comes.
        const QString path = writePgm(m_dir.filePath(QStringLiteral("large.pgm")), 8192, 8192);
        QVERIFY(!path.isEmpty());
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("Screenshot"), held());
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
        QVERIFY(fake.flush());
        fake.respond(*fake.lastCall(QStringLiteral("Screenshot")), 0, uriResult(QUrl::fromLocalFile(path).toString()));
        QVERIFY(fake.flush()); // the Response is in; 64 Mi pixels are still being read
        // Confirms that decoding has not finished; otherwise the cancel would have nothing to
        // interrupt.
        QCOMPARE(rig.completed.size(), 0);
        rig.service->cancel(QStringLiteral("r"));
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);

        // The decoder is allowed to finish, and the short wait then lets its result reach the
        // event loop. The outcome count must stay at 1, so the image is dropped.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(20);
        QCOMPARE(rig.completed.size(), 1);
    }

    void portalOwnerChange()
    {
        auto fake = std::make_unique<FakePortal>();
        QVERIFY(fake->isValid());
        // The method reply comes only after the portal has left.
        fake->setScript(QStringLiteral("Screenshot"), held(FakePortal::Script::Reply::None));
        Rig rig;
        QVERIFY(rig.checked(fake.get()));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(fake->callCount(QStringLiteral("Screenshot")), 1);

        // The fake gives up its name but keeps its connection, so it can still send the late reply
        // below.
        fake->releaseName();
        QTRY_COMPARE(rig.completed.size(), 1);
        const FakePortal::Call call = *fake->lastCall(QStringLiteral("Screenshot"));
        fake->replyTo(call, call.handle);
        QVERIFY(fake->flush());
        QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
        // Losing the portal is a failure of its own kind, not a cancel, and it ends the running
        // request.
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
        QCOMPARE(rig.outcome().message, QStringLiteral("Die Verbindung zum Aufnahmeportal wurde unterbrochen."));
        QTRY_COMPARE(rig.service->capabilities().systemSelection, CaptureAvailability::Unavailable);
        QCOMPARE(rig.service->capabilities().detail,
                 QStringLiteral("Kein laufendes Aufnahmeportal erreichbar. Ein erneuter Versuch ist möglich."));
        // The late reply is not answered with a Close here, unlike after a cancel, because the
        // portal that owned the request has left.
        QVERIFY(fake->closedRequests().isEmpty());

        // A new portal process is picked up by the check its arrival starts.
        FakePortal successor;
        QVERIFY(successor.isValid());
        // The service notices the new owner by itself; the test does not ask it to check again.
        QTRY_COMPARE(rig.service->capabilities().systemSelection, CaptureAvailability::Available);
        QVERIFY(successor.flush());
        rig.service->requestCapture(systemSelection(QStringLiteral("again")));
        QTRY_COMPARE(successor.callCount(QStringLiteral("Screenshot")), 1);
        // The call comes from the connection that the service was given.
        QCOMPARE(successor.lastCall(QStringLiteral("Screenshot"))->sender, QDBusConnection::sessionBus().baseService());
    }

    void busLoss()
    {
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("Screenshot"), held());
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
        // Counted before the loss so that exactly one further announcement can be required
        // afterwards.
        const int announced = int(rig.capabilities.size());

        // The slot is called by name to act out the loss while the bus itself keeps running.
        // Service and test share a thread, so it runs at once and the results can be compared
        // without waiting.
        QMetaObject::invokeMethod(rig.service.get(), "busDisconnected");
        const QString text = QStringLiteral("Die Verbindung zum Sitzungsbus wurde unterbrochen.");
        QCOMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::SessionChanged);
        QCOMPARE(rig.outcome().message, text);
        QCOMPARE(rig.capabilities.size(), announced + 1);
        QCOMPARE(rig.service->capabilities().systemSelection, CaptureAvailability::Unavailable);
        QCOMPARE(rig.service->capabilities().detail, text);

        // Without an owner nothing goes out any more.
        rig.service->requestCapture(systemSelection(QStringLiteral("after")));
        // The refusal arrives through the event loop and gives the text of the loss as its reason.
        QTRY_COMPARE(rig.completed.size(), 2);
        QCOMPARE(rig.outcome(1).error, CaptureErrorCode::Failed);
        QCOMPARE(rig.outcome(1).message, text);
    }

    void destructionClosesThePendingRequestOnce_data()
    {
        // Decides whether the service or the code that outlives it receives the method reply.
        QTest::addColumn<bool>("replyFirst");
        QTest::newRow("reply before the service goes") << true;
        QTest::newRow("reply after the service went") << false;
    }
    void destructionClosesThePendingRequestOnce()
    {
        QFETCH(bool, replyFirst);
        FakePortal fake;
        QVERIFY(fake.isValid());
        fake.setScript(QStringLiteral("Screenshot"), held(FakePortal::Script::Reply::None));
        Rig rig;
        QVERIFY(rig.checked(&fake));
        rig.service->requestCapture(systemSelection(QStringLiteral("r")));
        QTRY_COMPARE(fake.callCount(QStringLiteral("Screenshot")), 1);
        const FakePortal::Call call = *fake.lastCall(QStringLiteral("Screenshot"));
        if (replyFirst) {
            fake.replyTo(call, call.handle);
            QVERIFY(fake.flush());
        }
        // Destroys the service while its request is pending; the Rig and its spies stay.
        rig.service.reset();
        if (!replyFirst)
            fake.replyTo(call, call.handle);
        QVERIFY(fake.flush());
        // One Close is expected in both orders. With the late reply the handle is named again
        // after the service is gone, and that must not lead to a second one.
        QTRY_COMPARE(fake.closedRequests(), QStringList{call.handle});
        // Nothing more arrives later either.
        QTest::qWait(20);
        QVERIFY(fake.flush());
        QCOMPARE(fake.closedRequests(), QStringList{call.handle});
        // Destruction closes the request silently, without reporting an outcome.
        QCOMPARE(rig.completed.size(), 0);
    }

    // The English catalogue knows the portal clients by their class names.
    void englishTexts()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/glimmora/i18n/glimmora_en.qm")));
        QCoreApplication::installTranslator(&english);
        // The translation context is the class name, including its namespace. Taking it from the
        // meta object matches what tr() uses; renaming a class would lose its translations without
        // a build error.
        auto translated = [](const QMetaObject& meta, const char* text) {
            return QCoreApplication::translate(meta.className(), text);
        };
        // The German source text is the lookup key and has to match the one in the code letter for
        // letter.
        QCOMPARE(translated(PortalCaptureService::staticMetaObject, "Eine Aufnahme läuft bereits."),
                 QStringLiteral("A capture is already running."));
        QCOMPARE(translated(PortalShortcutRequest::staticMetaObject, "Die Portalantwortadresse ist nicht erreichbar."),
                 QStringLiteral("The portal response address cannot be reached."));
        QCOMPARE(translated(PortalGlobalShortcutService::staticMetaObject, "Die globalen Tastenkürzel sind aktiv."),
                 QStringLiteral("The global shortcuts are active."));
        QCOMPARE(translated(PortalEmailComposer::staticMetaObject, "Das E-Mail-Portal hat eine ungültige Antwort geliefert."),
                 QStringLiteral("The e-mail portal delivered an invalid response."));
        // The shortcut list is asked for after the translator is installed, so its descriptions
        // have to come out in English.
        QCOMPARE(PortalGlobalShortcutService::defaultShortcuts().at(1).options.value(QStringLiteral("description")).toString(),
                 QStringLiteral("Show Glimmora editor"));

        // The X11 refusal needs no portal, so the check runs with a null fake. It shows that a
        // text produced inside the service is translated as well.
        Rig rig(QStringLiteral("x11"));
        QVERIFY(rig.checked(nullptr));
        rig.service->requestCapture(systemSelection(QStringLiteral("english")));
        QTRY_COMPARE(rig.completed.size(), 1);
        QCOMPARE(rig.outcome().message,
                 QStringLiteral("This version supports only the Wayland portal path. The X11 adapter is not available yet."));
        // The translator affects the whole process, and other tests compare the German texts.
        QCoreApplication::removeTranslator(&english);
    }

    void decodeLimits_data()
    {
        // The kind selects how the file is made and also serves as its name.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("largest file") << "file-at-limit" << true;
        QTest::newRow("one byte too many") << "file-over-limit" << false;
        QTest::newRow("empty file") << "empty" << false;
        QTest::newRow("most pixels") << "pixels-at-limit" << true;
        // 8193 × 8192 is 67,117,056 pixels, 8192 more than the largest size that is accepted.
        QTest::newRow("one column too many") << "pixels-over-limit" << false;
        QTest::newRow("not an image") << "garbage" << false;
        QTest::newRow("truncated") << "truncated" << false;
        // No branch below creates a file for this kind.
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("directory") << "directory" << false;
    }
    void decodeLimits()
    {
        QFETCH(QString, kind);
        QFETCH(bool, decoded);
        const QString path = m_dir.filePath(kind);
        if (kind == QLatin1String("file-at-limit")) {
            // A 4 × 3 image padded to the exact limit. The bytes after the pixels do not disturb
            // the decoder, so the file size alone decides.
            QVERIFY(!writePgm(path, 4, 3, PortalCaptureService::maxFileBytes).isEmpty());
        } else if (kind == QLatin1String("file-over-limit")) {
            // The same image with one byte more has to be refused, although its pixels would still
            // decode.
            QVERIFY(!writePgm(path, 4, 3, PortalCaptureService::maxFileBytes + 1).isEmpty());
        } else if (kind == QLatin1String("empty")) {
            QFile file(path);
            // Opening for writing creates the file, and it stays empty.
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("pixels-at-limit")) {
            // 8-bit pixels keep the reader far below the allocation limit.
            QVERIFY(!writePgm(path, 8192, 8192).isEmpty());
        } else if (kind == QLatin1String("pixels-over-limit")) {
            QVERIFY(!writePgm(path, 8193, 8192).isEmpty());
        } else if (kind == QLatin1String("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else if (kind == QLatin1String("truncated")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The header announces 64 × 64, which is 4096 bytes of pixels, but 100 follow. A
            // partly filled image must not be returned.
            file.write("P5\n64 64\n255\n" + QByteArray(100, '\0'));
        } else if (kind == QLatin1String("directory")) {
            // The path exists but cannot be read as a file.
            QVERIFY(QDir().mkpath(path));
        }

        const QImage image = PortalCaptureService::decodeImage(path);
        QCOMPARE(!image.isNull(), decoded);
        if (decoded) {
            QCOMPARE(image.format(), QImage::Format_ARGB32);
            QCOMPARE(image.devicePixelRatio(), 1.0);
            // qRgb sets full alpha, so the zero pixels must come out as opaque black and not as
            // transparent.
            QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
        }
        // Frees the name before the next row. For the missing file and the directory this does
        // nothing, and the temporary directory clears up what is left.
        QFile::remove(path);
    }
};

GLIMMORA_TEST_MAIN(PortalCaptureTest)
#include "tst_portalcapture.moc"
