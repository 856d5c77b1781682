/*
 * Checks that the capture enumerators hold fixed numbers, that default-built outcomes,
 * capabilities and requests start out neutral, that request ids do not repeat, and that values
 * survive a queued signal. The tests share no state, so their order does not matter. EchoService
 * fills the service's overrides with empty bodies; the last test emits the signals itself and lets
 * the event loop carry copies to its lambdas.
 */
#include "capture/captureservice.h"
#include "capture/capturetypes.h"
#include "support/testsession.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;

namespace {

// The smallest service: enough to send the value types through real
// (queued) signal connections.
class EchoService : public CaptureService
{
public:
    // The empty braces build a default CaptureCapabilities, in which each availability is Unknown,
    // as defaults() checks.
    CaptureCapabilities capabilities() const override { return {}; }
    void refreshCapabilities() override {}
    void requestCapture(const CaptureRequest&) override {}
    void cancel(const QString&) override {}
};

} // namespace

// Inserting or reordering an enumerator, changing a default or dropping a field from the copy
// shows up here as a failed comparison.
class CaptureTypesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enumeratorsKeepTheirNumbers_data()
    {
        QTest::addColumn<int>("actual");
        QTest::addColumn<int>("expected");
        QTest::newRow("system selection") << int(CaptureTarget::SystemSelection) << 0;
        // Three and not one: the numbers are written out and not counted from the order of the
        // rows, so a shift in the enumeration cannot go unnoticed.
        QTest::newRow("window or region") << int(CaptureTarget::WindowOrRegion) << 3;
        QTest::newRow("region") << int(CaptureTarget::Region) << 4;
        QTest::newRow("colour pick") << int(CaptureTarget::ColorPick) << 5;
        QTest::newRow("measure") << int(CaptureTarget::Measure) << 6;
        QTest::newRow("direct ocr") << int(CaptureTarget::DirectOcr) << 7;
        QTest::newRow("captured") << int(CaptureStatus::Captured) << 0;
        QTest::newRow("cancelled") << int(CaptureStatus::Cancelled) << 1;
        QTest::newRow("failed") << int(CaptureStatus::Failed) << 2;
        QTest::newRow("editor") << int(CaptureDestination::Editor) << 0;
        QTest::newRow("clipboard") << int(CaptureDestination::Clipboard) << 1;
        QTest::newRow("unknown") << int(CaptureAvailability::Unknown) << 0;
        QTest::newRow("available") << int(CaptureAvailability::Available) << 1;
        QTest::newRow("unavailable") << int(CaptureAvailability::Unavailable) << 2;
        QTest::newRow("no error") << int(CaptureErrorCode::NoError) << 0;
        QTest::newRow("unsupported") << int(CaptureErrorCode::Unsupported) << 1;
        // Tagged differently from the status row "failed" so that a failure report names the right
        // enumeration. Both happen to be 2.
        QTest::newRow("error failed") << int(CaptureErrorCode::Failed) << 2;
        QTest::newRow("permission denied") << int(CaptureErrorCode::PermissionDenied) << 3;
        QTest::newRow("invalid request") << int(CaptureErrorCode::InvalidRequest) << 4;
        QTest::newRow("busy") << int(CaptureErrorCode::Busy) << 5;
        QTest::newRow("timed out") << int(CaptureErrorCode::TimedOut) << 6;
        QTest::newRow("invalid data") << int(CaptureErrorCode::InvalidData) << 7;
        QTest::newRow("session changed") << int(CaptureErrorCode::SessionChanged) << 8;
        QTest::newRow("io error") << int(CaptureErrorCode::IoError) << 9;
        QTest::newRow("no image") << int(CaptureErrorCode::NoImage) << 10;
    }
    void enumeratorsKeepTheirNumbers()
    {
        QFETCH(int, actual);
        QFETCH(int, expected);
        QCOMPARE(actual, expected);
    }

    void defaults()
    {
        const CaptureOutcome outcome;
        // An outcome nobody filled in reads as failed and not as captured, although it carries no
        // error code yet.
        QCOMPARE(outcome.status, CaptureStatus::Failed);
        QCOMPARE(outcome.error, CaptureErrorCode::NoError);
        QVERIFY(outcome.message.isEmpty());
        QVERIFY(outcome.image.isNull());
        QVERIFY(!outcome.time.isValid());
        QVERIFY(!outcome.color.isValid());
        QVERIFY(outcome.videoPath.isEmpty() && outcome.application.isEmpty() && outcome.website.isEmpty());
        QCOMPARE(outcome.measuredSize, QSize(-1, -1));
        // QSize(0, 0) would count as valid, so -1 by -1 is what tells "nothing measured" apart
        // from a measured size.
        QVERIFY(!outcome.measuredSize.isValid());
        QCOMPARE(outcome.destination, CaptureDestination::Editor);

        const CaptureCapabilities capabilities;
        for (CaptureAvailability availability : {capabilities.systemSelection, capabilities.windowOrRegion,
                                                 capabilities.region, capabilities.colorPick, capabilities.measure})
            QCOMPARE(availability, CaptureAvailability::Unknown);
        QCOMPARE(capabilities.screenshotPortalVersion, 0u);
        QCOMPARE(capabilities.globalShortcutsPortalVersion, 0u);
        QVERIFY(capabilities.backend.isEmpty() && capabilities.platform.isEmpty() && capabilities.detail.isEmpty());

        const CaptureRequest request;
        QVERIFY(request.id.isEmpty());
        QCOMPARE(request.mode, CaptureTarget::SystemSelection);
        QVERIFY(request.detectApplication);
        QVERIFY(request.detectWebsite);
        QVERIFY(!request.requested.isValid());
        QVERIFY(!request.fromGamingMode);
    }

    void requestIdsAreFreshHexDigits()
    {
        // Exactly 32 lower-case hex digits, without the dashes or braces of a usual UUID text.
        // Static, so the pattern is built once for the whole run.
        static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString id = requestId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // A set drops duplicates, so a single repeated id would leave 999 entries.
        QCOMPARE(seen.size(), 1000);
    }

    void valuesTravelThroughQueuedSignals()
    {
        EchoService service;
        QSignalSpy completed(&service, &CaptureService::completed);
        QSignalSpy capabilities(&service, &CaptureService::capabilitiesChanged);
        // Starts as Failed, so the wait for Captured below cannot succeed before the queued
        // outcome has arrived. The capabilities work the same way, going from Unknown to
        // Available.
        CaptureOutcome received;
        CaptureCapabilities receivedCapabilities;
        // A queued connection copies the arguments into an event, which requires their types to be
        // known to Qt's meta-type system. A direct connection would pass references and not
        // exercise that.
        connect(&service, &CaptureService::completed, this,
                [&](const QString&, const CaptureOutcome& outcome) { received = outcome; }, Qt::QueuedConnection);
        connect(&service, &CaptureService::capabilitiesChanged, this,
                [&](const CaptureCapabilities& value) { receivedCapabilities = value; }, Qt::QueuedConnection);

        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.color = QColor(10, 20, 30);
        outcome.measuredSize = QSize(40, 50);
        outcome.destination = CaptureDestination::Clipboard;
        outcome.website = QStringLiteral("example.org");
        Q_EMIT service.completed(QStringLiteral("a"), outcome);
        CaptureCapabilities sent;
        sent.measure = CaptureAvailability::Available;
        sent.screenshotPortalVersion = 2;
        Q_EMIT service.capabilitiesChanged(sent);

        // Nothing has been delivered up to here, since the emits just posted events. QTRY_COMPARE
        // runs the event loop until the value matches; the fields compared after it came with the
        // same outcome and need no wait.
        QTRY_COMPARE(received.status, CaptureStatus::Captured);
        QCOMPARE(received.color, QColor(10, 20, 30));
        QCOMPARE(received.measuredSize, QSize(40, 50));
        QCOMPARE(received.destination, CaptureDestination::Clipboard);
        QCOMPARE(received.website, QStringLiteral("example.org"));
        QTRY_COMPARE(receivedCapabilities.measure, CaptureAvailability::Available);
        QCOMPARE(receivedCapabilities.screenshotPortalVersion, 2u);
        // EchoService overrides neither of these, so they show the base class's own starting
        // state: no video capture running and recording not allowed.
        QVERIFY(!service.videoCaptureActive());
        QVERIFY(!service.recordingAllowed);
    }
};

// Supplies main() for this test program. Unlike the panel's tests, these need no particular
// screens.
GLIMMORA_TEST_MAIN(CaptureTypesTest)
#include "tst_capturetypes.moc"
