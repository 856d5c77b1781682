// KWinCaptureBackend against a fake of KWin's screenshot interface on the
// private bus, directly and through helpers: stub scripts that answer like
// framesnare would, and the built framesnare itself.

#include "platform/linux/capturehelper.h"
#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "support/stubexecutable.h"
#include "support/testsession.h"
#include "tst_kwincapturesupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QUuid>

#include <cmath>
#include <limits>
#include <memory>

#include <csignal>

using namespace glimmora;
using namespace glimmora::test;
using Behaviour = FakeScreenShot::Behaviour;

namespace {

// The expected texts are the backend's German source texts, compared word for word, so a changed
// wording in the backend has to be repeated here. They hold as long as no translator is installed;
// englishTexts installs one and takes it away again.
const QString authorisationText = QStringLiteral(
    "KDE hat die Aufnahme nicht erlaubt. Die installierte Glimmora-Desktopdatei muss zur Anwendung passen.");
const QString failedText = QStringLiteral("KDE konnte das Bild nicht aufnehmen.");
// Expected where the metadata or a helper's answer is refused. Surplus pixel bytes have a text of
// their own, see transferFaults and the last row of helperAnswers_data.
const QString badDataText = QStringLiteral("KDE lieferte ungültige oder zu große Bilddaten.");

// With an empty helper path the backend calls KWin itself; otherwise it starts the given program
// for each capture. Construction already starts the status check, so a test has to set up its fake
// and the fake's version before calling this.
std::unique_ptr<KWinCaptureBackend> makeBackend(const QString& helper = {})
{
    return std::make_unique<KWinCaptureBackend>(QDBusConnection::sessionBus(), capturehelper::screenshotService(),
                                                helper);
}

// True means that the check has finished, not that capturing is possible: availability 1 (usable)
// and 2 (not usable) both end the wait, and 0 stands for a check still running.
bool waitForStatus(KWinCaptureBackend& backend)
{
    // Polling the state instead of waiting for statusChanged works even if the change came before
    // this call. qWait keeps the event loop running, which the bus replies need to reach the
    // backend.
    const QDeadlineTimer deadline(5000);
    while (backend.status().availability == 0 && !deadline.hasExpired())
        QTest::qWait(5);
    return backend.status().availability != 0;
}

struct Completion
{
    // The members follow the argument order of the completed signal: id, outcome, scale.
    // completionAt relies on that order.
    QString id;
    CaptureOutcome outcome;
    double scale = 0;
};

// The index must be below spy.size(). Tests that read an entry straight after a request, without
// waiting, thereby also require that the refusal was emitted inside that call.
Completion completionAt(const QSignalSpy& spy, int index)
{
    const QList<QVariant> arguments = spy.at(index);
    return {arguments.at(0).toString(), arguments.at(1).value<CaptureOutcome>(), arguments.at(2).toDouble()};
}

// Waits for the first completion; a failed wait gives an empty id.
Completion waitForCompletion(QSignalSpy& spy, int timeoutMs = 5000)
{
    // QSignalSpy::wait only notices signals that arrive after it is called. Without the isEmpty
    // test, a completion already recorded would be waited for until the timeout and then reported
    // as missing.
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return {};
    // This reads entry 0 even if more have arrived. For later completions the tests call wait on
    // the spy themselves and pick the index.
    return completionAt(spy, 0);
}

// Builds a matching pair of description and pixels. patternBytes counts pixels of four bytes, so
// 64 x 48 gives 3072 pixels and 12288 bytes. Whatever is not set here keeps the fake's defaults.
Behaviour workspaceOf(quint32 width, quint32 height, double scale = 1.0)
{
    Behaviour behaviour;
    behaviour.metadata = FakeScreenShot::metadataFor(width, height, scale);
    // One factor is widened before the multiplication; two quint32 values would otherwise be
    // multiplied in 32 bits and could wrap.
    behaviour.pixels = patternBytes(qint64(width) * height);
    return behaviour;
}

// Compares the whole pixel buffer in one piece, which works only for rows without padding; the
// size test makes sure of that first. A null image has zero pixels and zero bytes and gets past
// the size test, so check the status or the size as well.
bool showsPattern(const QImage& image)
{
    const qint64 pixels = qint64(image.width()) * image.height();
    return image.sizeInBytes() == pixels * 4
        && QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()) == patternBytes(pixels);
}

// Signal 0 delivers nothing and only asks whether the process exists. The pid > 0 test matters
// because kill treats 0 and negative numbers as process groups, and an unreadable pid file parses
// to 0. A process that has ended but was not yet reaped still counts as alive.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

// The capture tests share one order: fake KWin, its behaviour, backend, finished status check,
// spy, request. Locals are destroyed in reverse, so a backend declared after its fake goes first
// and does not see KWin vanish. Qt Test pairs each function with the rows of its _data namesake.
class KWinCaptureTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so those that write stubs need
        // not check the directory again.
        QVERIFY(m_stubs.isValid());
    }

    void statusFollowsTheInterface_data()
    {
        // The first column puts up the complete fake with its screenshot interface, the second
        // only the bare org.kde.KWin name. That second state is what separates "no KWin" from
        // "KWin without screenshots", which have different texts.
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("kwinRuns");
        QTest::addColumn<uint>("version");
        QTest::addColumn<int>("availability");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no KWin") << false << false << 0u << 2 << "KDE-Aufnahmeschnittstelle ist nicht verfügbar.";
        // KWin 6 compositing without a GPU has no screenshot interface.
        QTest::newRow("KWin without screenshots")
            << false << true << 0u << 2
            << "KWin bietet hier keine Bildschirmfotos an: Es zeichnet ohne Grafikbeschleunigung.";
        // Versions 3 and 4 sit on either side of the lowest accepted version. Version 5 gets the
        // same text as 4; what it adds is tested in hideCallerWindowsReachesKWinFromVersion5.
        QTest::newRow("version 3") << true << false << 3u << 2
                                   << "KDE-Aufnahmeschnittstelle zu alt oder nicht verfügbar.";
        QTest::newRow("version 4") << true << false << 4u << 1 << "KDE-Fenster- und Bereichsaufnahme verfügbar.";
        QTest::newRow("version 5") << true << false << 5u << 1 << "KDE-Fenster- und Bereichsaufnahme verfügbar.";
    }

    void statusFollowsTheInterface()
    {
        QFETCH(bool, service);
        QFETCH(bool, kwinRuns);
        QFETCH(uint, version);
        QFETCH(int, availability);
        QFETCH(QString, detail);
        // Both fakes are declared outside their if blocks so that they keep their bus names until
        // the backend, created later, is gone.
        std::unique_ptr<FakeDBusService> kwinAlone;
        if (kwinRuns) {
            kwinAlone = std::make_unique<FakeDBusService>(QStringLiteral("org.kde.KWin"));
            QVERIFY(kwinAlone->isValid());
        }
        std::unique_ptr<FakeKWin> kwin;
        if (service) {
            kwin = std::make_unique<FakeKWin>();
            QVERIFY(kwin->isValid());
            Behaviour behaviour;
            behaviour.version = version;
            kwin->setBehaviour(behaviour);
        }
        const auto backend = makeBackend();
        // The first check starts in the constructor.
        QCOMPARE(backend->status().availability, 0);
        QCOMPARE(backend->status().detail, QStringLiteral("KDE-Aufnahmeschnittstelle wird geprüft."));
        // The event loop has not run since the backend was made, so the spy is in place before the
        // check can report its result.
        QSignalSpy changed(backend.get(), &KWinCaptureBackend::statusChanged);
        QVERIFY(waitForStatus(*backend));
        // Exactly one signal: the check goes from 0 straight to its result without announcing a
        // state in between.
        QCOMPARE(changed.size(), 1);
        const auto status = changed.at(0).at(0).value<KWinBackendStatus>();
        QCOMPARE(status.availability, availability);
        QCOMPARE(status.detail, detail);
        // Without the interface the version has to read 0, also when KWin itself is on the bus.
        QCOMPARE(status.version, service ? version : 0u);
    }

    void refusalsAnswerAtOnce()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        kwin.setBehaviour(workspaceOf(4, 4));
        const auto backend = makeBackend();
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);

        // Before the check has finished the backend is not available.
        backend->request("early", {}, false);
        // The count is read without waiting: a refusal is emitted before request returns. Its
        // message is the detail text of the current status.
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completionAt(completed, 0).outcome.error, CaptureErrorCode::Failed);
        QCOMPARE(completionAt(completed, 0).outcome.message, QStringLiteral("KDE-Aufnahmeschnittstelle wird geprüft."));
        QVERIFY(waitForStatus(*backend));

        // Empty and used ids are ignored without a word, even refused ones.
        backend->request({}, {}, false);
        // The id "early" was refused above, yet it counts as used. The three calls here therefore
        // leave the count at 1.
        backend->request("early", {}, false);
        backend->requestWindow({}, "nonsense");
        QCOMPARE(completed.size(), 1);

        backend->requestWindow("bad window", "not-a-uuid");
        // An empty handle is an error in requestWindow, whereas request takes an empty target to
        // mean the workspace.
        backend->requestWindow("no window", {});
        // This handle is valid, but the id was used two lines above, so the call is dropped. Three
        // calls thus add two completions, entries 1 and 2.
        backend->requestWindow("bad window", QUuid::createUuid().toString());
        QCOMPARE(completed.size(), 3);
        for (int i : {1, 2}) {
            const Completion refused = completionAt(completed, i);
            QCOMPARE(refused.outcome.status, CaptureStatus::Failed);
            QCOMPARE(refused.outcome.error, CaptureErrorCode::InvalidRequest);
            QCOMPARE(refused.outcome.message, QStringLiteral("Ungültiges Fenster."));
            // A capture that delivers no image reports the neutral scale 1.0, not 0, so a receiver
            // can divide by it.
            QCOMPARE(refused.scale, 1.0);
        }

        // Hiding the caller's windows needs version 5, a direct call and the workspace.
        backend->request("hide", {}, true);
        QCOMPARE(completed.size(), 4);
        QCOMPARE(completionAt(completed, 3).outcome.error, CaptureErrorCode::Unsupported);
        QCOMPARE(completionAt(completed, 3).outcome.message,
                 QStringLiteral("KDE-Aufnahmeschnittstelle zu alt oder nicht verfügbar."));
        // calls() lists capture calls, and there is none: each refusal above was decided inside
        // the backend.
        QVERIFY(kwin.calls().isEmpty());
    }

    void hideCallerWindowsReachesKWinFromVersion5()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour = workspaceOf(8, 2);
        behaviour.version = 5;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        const auto helper = makeBackend(framesnarePath());
        QVERIFY(waitForStatus(*backend) && waitForStatus(*helper));

        // Version 5 is present for both backends, so the helper path is the only reason left for
        // this refusal.
        QSignalSpy refused(helper.get(), &KWinCaptureBackend::completed);
        helper->request("through helper", {}, true);
        QCOMPARE(completionAt(refused, 0).outcome.error, CaptureErrorCode::Unsupported);

        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        // The handle is valid and the version suffices; here it is the window target that rules
        // out hiding.
        backend->request("window", QUuid::createUuid().toString(), true);
        QCOMPARE(completionAt(completed, 0).outcome.error, CaptureErrorCode::Unsupported);
        backend->request("workspace", {}, true);
        // Still 1: the workspace request was accepted and is running, so unlike the refusal before
        // it, it has not completed inside the call.
        QCOMPARE(completed.size(), 1);
        QVERIFY(completed.wait(5000));
        QCOMPARE(completionAt(completed, 1).outcome.status, CaptureStatus::Captured);

        const QList<FakeScreenShot::Call> calls = kwin.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).method, QStringLiteral("CaptureWorkspace"));
        QVariantMap expected = capturehelper::captureOptions(true);
        // The whole option map is compared, so a missing or an additional option fails as well as
        // a wrong value.
        QCOMPARE(calls.at(0).options, expected);
    }

    void capturesTheWorkspaceAndWindows()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        // A scale other than 1.0 shows that the reported value comes from KWin's description and
        // is not the fallback used for failures.
        kwin.setBehaviour(workspaceOf(64, 48, 1.5));
        const auto backend = makeBackend();
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);

        backend->request("workspace", {}, false);
        Completion result = waitForCompletion(completed);
        QCOMPARE(result.id, QStringLiteral("workspace"));
        QCOMPARE(result.outcome.status, CaptureStatus::Captured);
        QCOMPARE(result.outcome.error, CaptureErrorCode::NoError);
        QCOMPARE(result.outcome.image.size(), QSize(64, 48));
        QCOMPARE(result.outcome.image.format(), QImage::Format_ARGB32_Premultiplied);
        // The scale travels beside the image as the signal's third argument. The image keeps ratio
        // 1.0, so its size stays 64 x 48 real pixels and is not read as a smaller logical size.
        QCOMPARE(result.outcome.image.devicePixelRatio(), 1.0);
        QVERIFY(showsPattern(result.outcome.image));
        QCOMPARE(result.scale, 1.5);
        // The absolute difference also catches a time in the future. Five seconds leave room for a
        // slow machine, while a local time wrongly labelled as UTC would be off by far more in
        // most time zones.
        QVERIFY(qAbs(result.outcome.time.msecsTo(QDateTime::currentDateTimeUtc())) < 5000);
        QCOMPARE(result.outcome.time.timeSpec(), Qt::UTC);

        // A window: its handle goes to KWin as given.
        const QString handle = QUuid::createUuid().toString(QUuid::WithoutBraces);
        backend->requestWindow("window", handle);
        QVERIFY(completed.wait(5000));
        result = completionAt(completed, 1);
        QCOMPARE(result.outcome.status, CaptureStatus::Captured);
        const QList<FakeScreenShot::Call> calls = kwin.calls();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).method, QStringLiteral("CaptureWorkspace"));
        QCOMPARE(calls.at(1).method, QStringLiteral("CaptureWindow"));
        QCOMPARE(calls.at(1).arguments, QStringList{handle});
        QCOMPARE(calls.at(1).options, capturehelper::captureOptions(false));
    }

    void aSecondCaptureIsRefusedWhileOneRuns()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour = workspaceOf(16, 16);
        // The delay keeps the first capture open on KWin's side while the second is asked for.
        behaviour.replyDelayMs = 150;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("first", {}, false);
        backend->request("second", {}, false);
        // The refusal of "second" overtakes the running capture: it is entry 0, and "first"
        // follows as entry 1. The busy answer must neither replace nor end the first capture.
        QCOMPARE(completed.size(), 1);
        Completion busy = completionAt(completed, 0);
        QCOMPARE(busy.id, QStringLiteral("second"));
        QCOMPARE(busy.outcome.error, CaptureErrorCode::Busy);
        QCOMPARE(busy.outcome.message, QStringLiteral("Eine Aufnahme läuft bereits."));
        QVERIFY(completed.wait(5000));
        QCOMPARE(completionAt(completed, 1).id, QStringLiteral("first"));
        QCOMPARE(completionAt(completed, 1).outcome.status, CaptureStatus::Captured);
    }

    // The limits both glimmora and framesnare apply to KWin's description.
    void metadataLimits_data()
    {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<bool>("accepted");
        // Takes the map by value, so the shared good map stays as it is for the next row. An
        // invalid QVariant means that the key is to be removed.
        const auto with = [](QVariantMap map, const QString& key, const QVariant& value) {
            if (value.isValid())
                map.insert(key, value);
            else
                map.remove(key);
            return map;
        };
        const QVariantMap good = FakeScreenShot::metadataFor(1920, 1080);
        QTest::newRow("full hd") << good << true;
        for (uint format : {4u, 5u, 6u, 16u, 17u, 18u})
            QTest::addRow("format %u", format) << with(good, "format", format) << true;
        // 3 and 19 lie just outside the accepted numbers. The accepted ones form two groups, 4 to
        // 6 and 16 to 18, so a single range check from 4 to 18 would not express the rule.
        QTest::newRow("format 3") << with(good, "format", 3u) << false;
        QTest::newRow("format 19") << with(good, "format", 19u) << false;
        QTest::newRow("type Raw") << with(good, "type", QStringLiteral("Raw")) << false;
        QTest::newRow("type missing") << with(good, "type", QVariant()) << false;
        // This row and the next three carry values that QVariant could convert without loss. They
        // are refused because the stored type itself has to match: string for the type, unsigned
        // 32-bit for the numbers.
        QTest::newRow("type as bytes") << with(good, "type", QByteArray("raw")) << false;
        QTest::newRow("width signed") << with(good, "width", 1920) << false;
        QTest::newRow("height as double") << with(good, "height", 1080.0) << false;
        QTest::newRow("stride 64-bit") << with(good, "stride", quint64(7680)) << false;
        QTest::newRow("format missing") << with(good, "format", QVariant()) << false;
        // The stride must be exactly four bytes per pixel: 1920 x 4 = 7680 passes, 7684 does not.
        // The image can then be taken as one block without skipping bytes between rows.
        QTest::newRow("row padding") << with(good, "stride", 1920u * 4 + 4) << false;
        // The stride is set to 0 too, so that it still equals width x 4 and the refusal comes from
        // the zero width alone.
        QTest::newRow("width 0") << with(with(good, "width", 0u), "stride", 0u) << false;
        QTest::newRow("height 0") << with(good, "height", 0u) << false;
        // The pixel count is limited to 64 million: 32768 x 1953 is 63,995,904 and passes, one
        // more row makes 64,028,672. The 8000 x 8000 row hits the limit exactly and is still
        // accepted.
        QTest::newRow("32768 x 1953") << FakeScreenShot::metadataFor(32768, 1953) << true;
        QTest::newRow("32768 x 1954") << FakeScreenShot::metadataFor(32768, 1954) << false;
        QTest::newRow("8000 x 8000") << FakeScreenShot::metadataFor(8000, 8000) << true;
        QTest::newRow("8001 x 8000") << FakeScreenShot::metadataFor(8001, 8000) << false;
        // Only 32769 pixels in all, far below the pixel limit, so this row tests the limit of
        // 32768 for the width.
        QTest::newRow("32769 wide") << FakeScreenShot::metadataFor(32769, 1) << false;
        // 0.25 and 16 are themselves allowed; the rows below step just outside on each side.
        QTest::newRow("scale 0.25") << with(good, "scale", 0.25) << true;
        QTest::newRow("scale 16") << with(good, "scale", 16.0) << true;
        QTest::newRow("scale 0.2") << with(good, "scale", 0.2) << false;
        QTest::newRow("scale 16.5") << with(good, "scale", 16.5) << false;
        QTest::newRow("scale infinite") << with(good, "scale", std::numeric_limits<double>::infinity()) << false;
        // NaN compares false with everything, so a check written as "too small or too large" would
        // let it through. The check has to ask whether the value lies inside the range.
        QTest::newRow("scale nan") << with(good, "scale", std::nan("")) << false;
        QTest::newRow("scale missing") << with(good, "scale", QVariant()) << false;
        QTest::newRow("scale integer") << with(good, "scale", 1) << false;
        // Unknown members are ignored, so a description with additional entries still passes.
        QTest::newRow("extra members") << with(good, "windowId", QUuid::createUuid().toString()) << true;
    }

    void metadataLimits()
    {
        QFETCH(QVariantMap, metadata);
        QFETCH(bool, accepted);
        // Called directly, without a bus or a backend; refusedMetadataEndsTheCapture shows that
        // the backend acts on the same rules.
        const auto checked = capturehelper::checkedScreenshotMetadata(metadata);
        QCOMPARE(checked.has_value(), accepted);
        if (accepted) {
            QCOMPARE(checked->width, metadata.value("width").toUInt());
            // The byte count is height x stride, for full hd 1080 x 7680 = 8,294,400. It decides
            // how many bytes a transfer must deliver.
            QCOMPARE(checked->byteCount(), qint64(metadata.value("height").toUInt()) * metadata.value("stride").toUInt());
        }
    }

    void refusedMetadataEndsTheCapture_data()
    {
        QTest::addColumn<QVariantMap>("metadata");
        QVariantMap padded = FakeScreenShot::metadataFor(16, 16);
        // 16 pixels need 64 bytes, so 68 leaves four bytes of padding per row.
        padded.insert("stride", 68u);
        QVariantMap integerScale = FakeScreenShot::metadataFor(16, 16);
        integerScale.insert("scale", 2);
        QTest::newRow("row padding") << padded;
        QTest::newRow("integer scale") << integerScale;
        QTest::newRow("empty answer") << QVariantMap();
    }

    void refusedMetadataEndsTheCapture()
    {
        QFETCH(QVariantMap, metadata);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        // The test sets no pixels: the description alone has to end the capture.
        behaviour.metadata = metadata;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("bad metadata", {}, false);
        const Completion result = waitForCompletion(completed);
        QCOMPARE(result.outcome.status, CaptureStatus::Failed);
        QCOMPARE(result.outcome.error, CaptureErrorCode::InvalidData);
        QCOMPARE(result.outcome.message, badDataText);
        // One row announces the integer scale 2. Nothing from a refused description may leak out,
        // so 1.0 is reported.
        QCOMPARE(result.scale, 1.0);
    }

    void errorNamesMapToCodes_data()
    {
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<CaptureErrorCode>("code");
        QTest::addColumn<QString>("message");
        // The last part of the error name decides the code; names from KWin, the bus and the
        // worker run through the same mapping. The two permission errors share a text with advice,
        // the others get the general one.
        QTest::newRow("not authorised") << "org.kde.KWin.ScreenShot2.Error.NoAuthorized"
                                        << CaptureErrorCode::PermissionDenied << authorisationText;
        QTest::newRow("access denied") << "org.freedesktop.DBus.Error.AccessDenied"
                                       << CaptureErrorCode::PermissionDenied << authorisationText;
        QTest::newRow("invalid window") << "org.kde.KWin.ScreenShot2.Error.InvalidWindow"
                                        << CaptureErrorCode::InvalidRequest << failedText;
        QTest::newRow("invalid metadata") << "org.glimmora.KWinCaptureWorker.Error.InvalidMetadata"
                                          << CaptureErrorCode::InvalidData << failedText;
        QTest::newRow("timeout") << "org.glimmora.KWinCaptureWorker.Error.Timeout" << CaptureErrorCode::TimedOut
                                 << failedText;
        QTest::newRow("session lost") << "org.glimmora.KWinCaptureWorker.Error.SessionLost"
                                      << CaptureErrorCode::SessionChanged << failedText;
        QTest::newRow("backend unavailable") << "org.glimmora.KWinCaptureWorker.Error.BackendUnavailable"
                                             << CaptureErrorCode::Failed << failedText;
        // NoReply counts as an I/O error and not as a timeout: TimedOut requires the ending
        // "Timeout".
        QTest::newRow("no reply") << "org.freedesktop.DBus.Error.NoReply" << CaptureErrorCode::IoError << failedText;
        QTest::newRow("anything else") << "org.example.Broken" << CaptureErrorCode::IoError << failedText;
        QTest::newRow("ending is case-sensitive") << "org.example.Error.timeout" << CaptureErrorCode::IoError
                                                  << failedText;
    }

    void errorNamesMapToCodes()
    {
        QFETCH(QString, errorName);
        QFETCH(CaptureErrorCode, code);
        QFETCH(QString, message);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        // With an error name set, the fake answers the capture call with that D-Bus error instead
        // of a description.
        behaviour.errorName = errorName;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("refused", {}, false);
        const Completion result = waitForCompletion(completed);
        QCOMPARE(result.outcome.status, CaptureStatus::Failed);
        QCOMPARE(result.outcome.error, code);
        QCOMPARE(result.outcome.message, message);
        QCOMPARE(result.scale, 1.0);
    }

    void transferFaults_data()
    {
        // The first column is the number of bytes the fake writes, the second whether it answers
        // the call at all.
        QTest::addColumn<qint64>("written");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<CaptureErrorCode>("code");
        QTest::addColumn<QString>("message");
        // 32 × 16 pixels: 2048 bytes are announced.
        QTest::newRow("extra bytes") << qint64(2052) << true << CaptureErrorCode::InvalidData
                                     << "KDE lieferte überzählige Bilddaten.";
        // A transfer that began and stopped is told apart from one that did not begin: 1000 bytes
        // give InvalidData with the count in the text, 0 bytes give a timeout.
        QTest::newRow("stopped after 1000 bytes") << qint64(1000) << true << CaptureErrorCode::InvalidData
                                                  << "KDE-Bildübertragung blieb unvollständig (1000 von 2048 Byte).";
        QTest::newRow("no byte written") << qint64(0) << true << CaptureErrorCode::TimedOut
                                         << "KDE-Aufnahme hat zu lange gedauert.";
        QTest::newRow("no answer") << qint64(0) << false << CaptureErrorCode::TimedOut
                                   << "KDE-Aufnahme hat zu lange gedauert.";
    }

    void transferFaults()
    {
        QFETCH(qint64, written);
        QFETCH(bool, answer);
        QFETCH(CaptureErrorCode, code);
        QFETCH(QString, message);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.metadata = FakeScreenShot::metadataFor(32, 16);
        // patternBytes takes pixels, so 2052 bytes are 513 pixels and 1000 bytes are 250. The
        // resize has an effect only for a row whose count is not divisible by four.
        behaviour.pixels = patternBytes(written / 4);
        behaviour.pixels.resize(written);
        behaviour.answer = answer;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        // Some rows can end only through the capture timer, so it is shortened from its default.
        // It has to be set before the request that it should apply to.
        backend->setCaptureTimeout(150);
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("faulty", {}, false);
        const Completion result = waitForCompletion(completed);
        QCOMPARE(result.outcome.status, CaptureStatus::Failed);
        QCOMPARE(result.outcome.error, code);
        QCOMPARE(result.outcome.message, message);
        QVERIFY(result.outcome.image.isNull());
    }

    void aTransferStillHeldIsWaitedFor_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<CaptureStatus>("status");
        // Here the hold ends well within the default time. The next row reverses the relation:
        // 3000 ms held against a timer of 300 ms.
        QTest::newRow("let go") << 300 << KWinCaptureBackend::captureTimeoutMs << CaptureStatus::Captured;
        QTest::newRow("held past the capture's time") << 3000 << 300 << CaptureStatus::Failed;
    }

    // The kernel refuses the transfer's write seal while the file is still
    // held elsewhere (on a busy machine, for a moment after KWin's write):
    // the capture waits for it, within its time.
    void aTransferStillHeldIsWaitedFor()
    {
        QFETCH(int, heldMs);
        QFETCH(int, timeoutMs);
        QFETCH(CaptureStatus, status);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour = workspaceOf(64, 64);
        // Makes the fake keep the transfer file mapped for this long after writing the pixels,
        // which is what blocks the seal.
        behaviour.mappedAfterWriteMs = heldMs;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        backend->setCaptureTimeout(timeoutMs);
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("held", {}, false);
        const Completion result = waitForCompletion(completed);
        QCOMPARE(result.outcome.status, status);
        if (status == CaptureStatus::Captured) {
            QVERIFY(showsPattern(result.outcome.image));
            // The return value tells whether the write got through. False shows that the backend
            // did seal the file after waiting, and did not simply read it unsealed.
            QVERIFY(!kwin.screenshot().overwriteLastTransfer());
        } else {
            QCOMPARE(result.outcome.error, CaptureErrorCode::TimedOut);
            QCOMPARE(result.outcome.message, QStringLiteral("KDE-Aufnahme hat zu lange gedauert."));
        }
        // In the failing row the mapping outlives the capture by more than two seconds. Waiting
        // for it to go keeps it out of the next row; 10 s is ample for a hold of 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(kwin.screenshot().heldMappings(), 0, 10000);
    }

    void kwinCannotChangeThePixelsOnceTaken()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        kwin.setBehaviour(workspaceOf(64, 64));
        const auto backend = makeBackend();
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("sealed", {}, false);
        const Completion result = waitForCompletion(completed);
        QCOMPARE(result.outcome.status, CaptureStatus::Captured);
        QVERIFY(showsPattern(result.outcome.image));
        // Once the capture is taken, a write through KWin's descriptor is
        // refused: the transfer was sealed before its pixels were read.
        QVERIFY(!kwin.screenshot().overwriteLastTransfer());
    }

    void aLateAnswerAfterTheTimerGivesOneReply()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour = workspaceOf(8, 8);
        // Long after the 150 ms, so that the timer comes first however
        // late this thread gets to run.
        behaviour.replyDelayMs = 2000;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        backend->setCaptureTimeout(150);
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("late", {}, false);
        const Completion result = waitForCompletion(completed);
        QCOMPARE(result.outcome.error, CaptureErrorCode::TimedOut);
        // The answer is due 2000 ms after the call and the timer ended the capture at about 150
        // ms, so 2500 ms more reaches well past it.
        QTest::qWait(2500); // the answer and the pixels come and are dropped
        QCOMPARE(completed.size(), 1);
    }

    void cancelEndsTheCaptureOnce()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour = workspaceOf(256, 256);
        // The pixels follow long after, so the cancel below comes first
        // however late this thread gets to run.
        behaviour.writeDelayMs = 4000;
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend();
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("to cancel", {}, false);
        // The cancel is meant for a capture that KWin already works on, so wait until the fake has
        // recorded the call.
        QTRY_COMPARE(kwin.calls().size(), 1);
        QTest::qWait(50); // the metadata arrived, the pixels not yet
        backend->cancel("another id");
        // An id that is not running changes nothing: the capture goes on and no completion is sent
        // for the unknown id.
        QVERIFY(completed.isEmpty());
        backend->cancel("to cancel");
        // cancel completes the capture before it returns, so nothing is waited for.
        QCOMPARE(completed.size(), 1);
        const Completion result = completionAt(completed, 0);
        QCOMPARE(result.outcome.status, CaptureStatus::Cancelled);
        // A cancelled capture carries no error code. Receivers have to look at the status; the
        // error alone would make it look like a success.
        QCOMPARE(result.outcome.error, CaptureErrorCode::NoError);
        QCOMPARE(result.outcome.message, QStringLiteral("Aufnahme abgebrochen."));
        QCOMPARE(result.scale, 1.0);
        // The id is already finished, so a second cancel must stay silent. The wait gives a
        // wrongly queued second completion the chance to arrive.
        backend->cancel("to cancel");
        QTest::qWait(300);
        QCOMPARE(completed.size(), 1);

        // The backend is free again.
        kwin.setBehaviour(workspaceOf(4, 4));
        // The pixels of the cancelled capture are still due at this point, since their delay of
        // 4000 ms has not run out. The new capture must succeed regardless of them.
        backend->request("after", {}, false);
        QVERIFY(completed.wait(5000));
        QCOMPARE(completionAt(completed, 1).outcome.status, CaptureStatus::Captured);
    }

    void aKWinRestartEndsTheCapture()
    {
        auto kwin = std::make_unique<FakeKWin>();
        QVERIFY(kwin->isValid());
        Behaviour behaviour;
        // Without an answer the capture stays open, so that the loss of the service is what ends
        // it and not a result.
        behaviour.answer = false;
        kwin->setBehaviour(behaviour);
        const auto backend = makeBackend();
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        QSignalSpy changed(backend.get(), &KWinCaptureBackend::statusChanged);
        backend->request("lost", {}, false);
        QTRY_COMPARE(kwin->calls().size(), 1);
        // Destroying the fake takes its service off the bus while the call is pending, as a crash
        // or restart of KWin would.
        kwin.reset();
        const Completion result = waitForCompletion(completed);
        QCOMPARE(result.outcome.error, CaptureErrorCode::SessionChanged);
        QCOMPARE(result.outcome.message, QStringLiteral("KWin-Verbindung verloren."));
        // A new check starts and finds nobody.
        QTRY_COMPARE(backend->status().availability, 2);
        // The spy was created after the first check, so its first entry is the return to
        // "checking". The old availability must not stay in force while the new check runs.
        QCOMPARE(changed.at(0).at(0).value<KWinBackendStatus>().availability, 0);
    }

    // Stub helpers answer as framesnare would; the backend must judge the
    // answer, the exit and the pixels the helper's KWin wrote.
    void helperAnswers_data()
    {
        // The status column holds the number of the CaptureStatus value: 0 in the row that expects
        // an image, 2 in those that expect an error.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<CaptureErrorCode>("code");
        QTest::addColumn<QString>("message");
        const QByteArray timeoutReply = workerErrorReply("Timeout");
        QByteArray exact = timeoutReply;
        // Fills the reply up to exactly 4096 bytes. The text goes in behind the opening brace; its
        // fixed parts are 11 characters before the filling and 2 after it, hence the 13.
        exact.insert(1, "\"padding\":\"" + QByteArray(4096 - timeoutReply.size() - 13, 'x') + "\",");
        QCOMPARE(exact.size(), 4096);
        QByteArray overlong = exact;
        // Position 12 is the first character of the filling, so the reply remains valid JSON at
        // 4097 bytes and only its length can be the reason for refusal.
        overlong.insert(12, 'x');
        // printf '%s' prints the reply without a line end, which keeps the byte counts exact. The
        // reply stands in single quotes and so must not contain one.
        const auto answer = [](const QByteArray& reply, int exitCode = 0) -> QByteArray {
            return "printf '%s' '" + reply + "'\nexit " + QByteArray::number(exitCode) + "\n";
        };
        // A helper gets the transfer file as its standard input, so >&0 writes into that file. The
        // bytes are written before the answer that describes them.
        const auto pixelsThen = [&answer](int bytes, const QByteArray& metadata) -> QByteArray {
            return "head -c " + QByteArray::number(bytes) + " /dev/zero >&0\n"
                + answer("{\"metadata\":" + metadata + ",\"version\":1}");
        };
        // The longest answer still read. The result TimedOut comes from the reply's own error name
        // and so proves that the padded JSON was parsed.
        QTest::newRow("4096 bytes") << answer(exact) << 2 << CaptureErrorCode::TimedOut << failedText;
        // The script sleeps on after its answer, so the backend has to act on the length while the
        // helper still runs; helperAnswers checks the time this takes.
        QTest::newRow("4097 bytes") << ("printf '%s' '" + overlong + "'\nsleep 20\n") << 2
                                    << CaptureErrorCode::InvalidData << badDataText;
        // The reply is valid and names a timeout, but a non-zero exit code outweighs it and the
        // result is an I/O error.
        QTest::newRow("exit 3") << answer(timeoutReply, 3) << 2 << CaptureErrorCode::IoError << failedText;
        QTest::newRow("crash") << QByteArray("kill -SEGV $$\n") << 2 << CaptureErrorCode::IoError << failedText;
        // A clean exit with no output is bad data, not an I/O error: the helper ran properly but
        // said nothing usable.
        QTest::newRow("silence") << answer("") << 2 << CaptureErrorCode::InvalidData << badDataText;
        QTest::newRow("not an object") << answer("[1]") << 2 << CaptureErrorCode::InvalidData << badDataText;
        QTest::newRow("version 2") << answer("{\"error\":\"x.Timeout\",\"version\":2}") << 2
                                   << CaptureErrorCode::InvalidData << badDataText;
        QTest::newRow("no version") << answer("{\"error\":\"x.Timeout\"}") << 2 << CaptureErrorCode::InvalidData
                                    << badDataText;
        QTest::newRow("not authorised") << answer(errorReply("org.kde.KWin.ScreenShot2.Error.NoAuthorized")) << 2
                                        << CaptureErrorCode::PermissionDenied << authorisationText;
        // InvalidArguments has no code of its own and ends up with the other unmapped names.
        QTest::newRow("invalid arguments") << answer(workerErrorReply("InvalidArguments")) << 2
                                           << CaptureErrorCode::IoError << failedText;
        // JSON has a single number type, so 1920.0 counts as the whole number 1920 and a scale
        // written as 1 is fine. Over D-Bus an integer scale is refused, see metadataLimits_data.
        QTest::newRow("width 1920.0")
            << pixelsThen(7680, R"({"format":6,"height":1,"scale":1,"stride":7680,"type":"raw","width":1920.0})") << 0
            << CaptureErrorCode::NoError << QString();
        // A fraction is refused and not rounded, although the 7680 bytes written would fit a width
        // of 1920.
        QTest::newRow("width 1920.5")
            << pixelsThen(7680, R"({"format":6,"height":1,"scale":1,"stride":7680,"type":"raw","width":1920.5})") << 2
            << CaptureErrorCode::InvalidData << badDataText;
        QTest::newRow("width -1")
            << pixelsThen(7680, R"({"format":6,"height":1,"scale":1,"stride":7680,"type":"raw","width":-1})") << 2
            << CaptureErrorCode::InvalidData << badDataText;
        QTest::newRow("scale as text")
            << pixelsThen(7680, R"({"format":6,"height":1,"scale":"1","stride":7680,"type":"raw","width":1920})") << 2
            << CaptureErrorCode::InvalidData << badDataText;
        // One pixel of four bytes too many. The description is sound, so the text for surplus
        // bytes appears and not the general one.
        QTest::newRow("too many bytes")
            << pixelsThen(7684, R"({"format":6,"height":1,"scale":1,"stride":7680,"type":"raw","width":1920})") << 2
            << CaptureErrorCode::InvalidData << "KDE lieferte überzählige Bilddaten.";
    }

    void helperAnswers()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, status);
        QFETCH(CaptureErrorCode, code);
        QFETCH(QString, message);
        // The fake is needed for the status check; the captures themselves are answered by the
        // stub.
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        // Each row writes a stub named after its tag, so the rows do not overwrite each other in
        // the shared directory.
        const QString helper = writeStubExecutable(m_stubs.path(), QString::fromLatin1(QTest::currentDataTag()), script);
        QVERIFY(!helper.isEmpty());
        const auto backend = makeBackend(helper);
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        QElapsedTimer clock;
        clock.start();
        backend->request("helper", {}, false);
        const Completion result = waitForCompletion(completed);
        QVERIFY(clock.elapsed() < 3000); // an overlong answer ends it before the helper does
        QCOMPARE(int(result.outcome.status), status);
        QCOMPARE(result.outcome.error, code);
        QCOMPARE(result.outcome.message, message);
        if (status == 0)
            QCOMPARE(result.outcome.image.size(), QSize(1920, 1));
        QVERIFY(kwin.calls().isEmpty()); // only the helper talks to KWin
    }

    void helperGetsItsTargetAndTheTransferFile()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        const QString record = m_stubs.filePath("arguments");
        // The stub records the argument count, the first two arguments and the size of its
        // standard input, one per line. stat -L follows the /proc link to the file behind it;
        // without it the link itself would be measured.
        const QString helper = writeStubExecutable(
            m_stubs.path(), "recording",
            "printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + record.toUtf8() + "'\n"
            "stat -L -c '%s' /proc/self/fd/0 >> '" + record.toUtf8() + "'\n"
            "printf '%s' '" + workerErrorReply("InvalidWindow") + "'\n");
        const auto backend = makeBackend(helper);
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        const QUuid window = QUuid::createUuid();
        // The handle goes in without braces and in capitals, while the recorded argument below has
        // braces and small letters. The backend therefore passes its own spelling of the parsed
        // UUID to a helper, not the caller's text.
        backend->requestWindow("window", window.toString(QUuid::WithoutBraces).toUpper());
        const Completion result = waitForCompletion(completed);
        // The stub sends this answer after it has written the record, so the file is complete once
        // the completion is here.
        QCOMPARE(result.outcome.error, CaptureErrorCode::InvalidRequest);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // value() gives an empty entry where a line is missing, so a short record fails the
        // comparison instead of reading past the list.
        QCOMPARE(lines.value(0), QByteArray("2"));
        QCOMPARE(lines.value(1), QByteArray("--capture-v1"));
        QCOMPARE(lines.value(2), window.toString(QUuid::WithBraces).toLatin1());
        // The file already has its fixed full size when the helper starts. It cannot depend on the
        // image, whose dimensions are not known until KWin answers.
        QCOMPARE(lines.value(3), QByteArray::number(capturehelper::transferFileSize));
    }

    void aMissingHelperAsksForReinstallation()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        const QString notExecutable = writeStubExecutable(m_stubs.path(), "not-executable", "exit 0\n", false);
        // A path without a file and a file without execute permission fail in different ways when
        // started, but the user gets the same advice for both.
        for (const QString& helper : {m_stubs.filePath("missing"), notExecutable}) {
            const auto backend = makeBackend(helper);
            QVERIFY(waitForStatus(*backend));
            QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
            backend->request("missing", {}, false);
            const Completion result = waitForCompletion(completed);
            QCOMPARE(result.outcome.error, CaptureErrorCode::Failed);
            QCOMPARE(result.outcome.message,
                     QStringLiteral("Der KDE-Aufnahmehelfer konnte nicht gestartet werden. Bitte Glimmora erneut installieren."));
        }
    }

    void destroyingTheBackendStopsItsHelper()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        const QString pidFile = m_stubs.filePath("pid");
        // exec replaces the shell with sleep under the same process id, so the recorded id belongs
        // to the process that lasts. Without exec, ending the shell could leave the sleep behind
        // unnoticed.
        const QString helper = writeStubExecutable(m_stubs.path(), "sleeper",
                                                   "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n");
        auto backend = makeBackend(helper);
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("abandoned", {}, false);
        // The shell creates the file before it writes the id, so wait for content and not merely
        // for existence.
        QTRY_VERIFY(QFile(pidFile).size() > 0);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 pid = file.readAll().trimmed().toLongLong();
        QVERIFY(processAlive(pid));
        // There is no waiting after this line, so the destructor itself must end the helper and
        // reap it: a process that is dead but not reaped would still pass processAlive. The
        // abandoned request gets no completion.
        backend.reset();
        QVERIFY(completed.isEmpty());
        QVERIFY(!processAlive(pid));
    }

    // The built framesnare between the backend and the fake KWin.
    void framesnareCarriesTheCapture_data()
    {
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<CaptureErrorCode>("code");
        QVariantMap padded = FakeScreenShot::metadataFor(40, 10);
        // 40 pixels need 160 bytes, so 164 is padding.
        padded.insert("stride", 164u);
        QTest::newRow("captured") << QString() << FakeScreenShot::metadataFor(40, 10, 2.0) << CaptureErrorCode::NoError;
        QTest::newRow("row padding") << QString() << padded << CaptureErrorCode::InvalidData;
        QTest::newRow("not authorised") << "org.kde.KWin.ScreenShot2.Error.NoAuthorized" << QVariantMap()
                                        << CaptureErrorCode::PermissionDenied;
        QTest::newRow("invalid window") << "org.kde.KWin.ScreenShot2.Error.InvalidWindow" << QVariantMap()
                                        << CaptureErrorCode::InvalidRequest;
        // The same name gives IoError when the backend calls KWin itself. Here framesnare stands
        // in between and the backend sees its answer, which leads to Failed.
        QTest::newRow("other failure") << "org.example.Broken" << QVariantMap() << CaptureErrorCode::Failed;
    }

    void framesnareCarriesTheCapture()
    {
        QFETCH(QString, errorName);
        QFETCH(QVariantMap, metadata);
        QFETCH(CaptureErrorCode, code);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.errorName = errorName;
        behaviour.metadata = metadata;
        // 40 x 10 pixels, matching the descriptions in the rows.
        behaviour.pixels = patternBytes(400);
        kwin.setBehaviour(behaviour);
        const auto backend = makeBackend(framesnarePath());
        QVERIFY(waitForStatus(*backend));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        backend->request("through framesnare", {}, false);
        // More time than usual, since a separate program has to start and reach the bus before
        // KWin is asked.
        const Completion result = waitForCompletion(completed, 10000);
        QCOMPARE(result.outcome.error, code);
        if (code == CaptureErrorCode::NoError) {
            QCOMPARE(result.outcome.status, CaptureStatus::Captured);
            QVERIFY(showsPattern(result.outcome.image));
            QCOMPARE(result.scale, 2.0);
        }
        // One call in every row, so a refusal by KWin is not tried again, neither by framesnare
        // nor by the backend. The options equal those of a direct capture.
        QCOMPARE(kwin.calls().size(), 1);
        QCOMPARE(kwin.calls().at(0).options, capturehelper::captureOptions(false));
    }

    // The English catalogue knows the backend's texts by its class name.
    void englishTexts()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/glimmora/i18n/glimmora_en.qm")));
        // Installed before the backend is made, because the first status text is already fetched
        // during construction.
        QCoreApplication::installTranslator(&english);
        const auto backend = makeBackend();
        QCOMPARE(backend->status().detail, QStringLiteral("Checking the KDE capture interface."));
        // This test puts up no fake KWin, so the check ends with the interface missing.
        QVERIFY(waitForStatus(*backend));
        QCOMPARE(backend->status().detail, QStringLiteral("The KDE capture interface is not available."));
        QSignalSpy completed(backend.get(), &KWinCaptureBackend::completed);
        // The status is "not available" here, yet the answer concerns the window: the handle is
        // judged before the availability.
        backend->requestWindow("english", "none");
        QCOMPARE(completionAt(completed, 0).outcome.message, QStringLiteral("Invalid window."));
        // Later comparisons expect the German texts again. If a check above returns early, the
        // destructor of QTranslator removes it too.
        QCoreApplication::removeTranslator(&english);
    }

private:
    // One directory for the stubs and their records in all tests, so file names must be unique
    // across them, and "missing" must stay unused. It is deleted together with the test object.
    QTemporaryDir m_stubs;
};

GLIMMORA_TEST_MAIN(KWinCaptureTest)
#include "tst_kwincapture.moc"
