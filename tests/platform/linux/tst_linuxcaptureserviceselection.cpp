// The interactive selection and the window previews of LinuxCaptureService:
// the frozen workspace image, every result kind, the origin lookup, the
// browser check before the freeze, hover previews and their pixel rules. The
// selection overlay is the real one, shown offscreen.

#include "recordinglayershell.h"
#include "tst_linuxcaptureservicefakes.h"

#include "capture/scrollcapturecontroller.h"
#include "platform/linux/linuxcaptureservice_p.h"
#include "support/foreignpid.h"
#include "support/testsession.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Logical size of the one screen. The frozen image has this size times the scale, so 2880 × 1620
// at 1.5.
const QRect workspace(0, 0, 1920, 1080);
const QString windowA = QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}");
const QString windowB = QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000002}");

// Every pixel tells where it is.
QImage desktop(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        // In Format_ARGB32 each pixel is one 32-bit QRgb, so a row can be written through this
        // cast, far faster than with setPixel for a whole desktop.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red and green are x and y modulo 256, and blue counts the blocks of 256 passed: (300,
        // 10) becomes (44, 10, 1). A copy that is off by one pixel therefore differs in red or
        // green. qRgb sets alpha to 255, so the desktop is opaque.
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x / 256 + y / 256) % 256);
    }
    return image;
}

// A flat colour plays a window's own image. It makes plain in a result whether a pixel came from
// there or from the patterned desktop.
QImage solid(const QSize& size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The pid tells the program's own windows from foreign ones; tests pass applicationPid() for the
// former. The transient mark is for menus and tooltips. All three geometries are equal, so no
// shadow or decoration is involved.
WindowCandidate candidate(const QString& id, const QRectF& frame, qint64 pid = foreignPid, bool transient = false)
{
    WindowCandidate window;
    window.id = id;
    window.frameGeometry = frame;
    window.pid = pid;
    window.clientGeometry = frame;
    window.bufferGeometry = frame;
    window.application = QStringLiteral("org.example.app");
    window.transientOverlay = transient;
    return window;
}

// Delays short enough to be waited out in a test: 60 ms for a browser check that gets no answer
// and 40 ms before a failed raise is tried again.
LinuxCaptureService::Timing timing()
{
    LinuxCaptureService::Timing t = Rig::fastTiming();
    t.browserSnapshotMs = 60;
    t.raiseRetryMs = 40;
    return t;
}

// Takes one capture through the catalogue and the workspace image. freeze() stops as soon as the
// image is answered, so a test can see it refused; select() goes on until the overlay takes input.
// The fakes in the rig are then answered by the test itself.
struct Selection
{
    // Only browserCheckBeforeTheFreeze passes true and uses the rig's workspace reader; the other
    // tests leave it out.
    explicit Selection(bool withWorkspaceReader = false)
        : rig(QStringLiteral("wayland"), timing(), withWorkspaceReader)
    {
        // The layout check answers itself with this constant, which stands for a desktop that
        // stays as it is during the capture.
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
    }

    // Up to the frozen image of `size` at `scale`.
    bool freeze(CaptureTarget target, const QList<WindowCandidate>& windows, double scale, QSize size = {},
                const CaptureRequest& base = {})
    {
        rig.screens->list = {screen(QStringLiteral("DP-1"), workspace, QStringLiteral("a1"))};
        // A default QSize is (-1, -1) and so not valid; the size then follows from the scale, 3840
        // × 2160 at 2. Tests with an odd scale such as 0 or NaN pass a size, so nothing is
        // computed from it here.
        if (!size.isValid())
            size = QSize(int(std::round(workspace.width() * scale)), int(std::round(workspace.height() * scale)));
        // The base brings options such as detectApplication. Its id and mode are overwritten below
        // and need not be set.
        CaptureRequest request = base;
        request.id = requestId();
        request.mode = target;
        rig.service->requestCapture(request);
        if (!waitUntil([&] { return rig.catalog->catalogRequests.size() == 1; }))
            return false;
        rig.catalog->answerCatalog(windows, workspace, QPointF(1900, 1070));
        // A request may also end before the image is asked for. Waiting for either event lets such
        // a case return false at once instead of using up the whole wait.
        if (!waitUntil([&] { return !rig.backend->requests.isEmpty() || !rig.completed->isEmpty(); }))
            return false;
        if (!rig.completed->isEmpty())
            return false;
        // Kept as a member, so a test can compare a result with the pixels the service was given.
        frozen = desktop(size);
        rig.backend->answer(frozen, scale);
        return true;
    }

    // Up to the overlay on screen, ready for input.
    bool select(CaptureTarget target, const QList<WindowCandidate>& windows = {}, double scale = 1.0,
                const CaptureRequest& base = {})
    {
        // The order of the conditions matters: the overlay is looked at only after the image was
        // answered and phase 4 is reached. The empty size lets freeze() derive one that fits the
        // scale.
        return freeze(target, windows, scale, {}, base) && waitUntil([&] {
                   return rig.service->phase() == 4 && rig.overlay().ready() && !rig.overlay().inputBlocked();
               });
    }

    // Waits for the result signal and not for a phase, because refusals and successes share it.
    bool ended() { return waitUntil([&] { return !rig.completed->isEmpty(); }); }
    CaptureOutcome outcome() const { return rig.outcome(); }

    Rig rig;
    QImage frozen;
};

} // namespace

// QTest passes the row values through Qt's metatype system. The declarations have to stand outside
// any namespace and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(CaptureTarget)
Q_DECLARE_METATYPE(std::optional<QRect>)

class LinuxCaptureServiceSelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workspaceImage_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("accepted");
        // The exact size for 1920 × 1080 at 1.5. The next two rows find the tolerance: one pixel
        // too many still passes, two do not.
        QTest::newRow("2880 × 1620 at 1.5") << 1.5 << QSize(2880, 1620) << true;
        QTest::newRow("2881 × 1620 at 1.5") << 1.5 << QSize(2881, 1620) << true;
        QTest::newRow("2882 × 1620 at 1.5") << 1.5 << QSize(2882, 1620) << false;
        // The size would be right for 1.5, so the bad scale alone must cause the refusal here and
        // in the next row. NaN needs care: each ordered comparison with it is false, so a plain
        // test for being too small or too large lets it through.
        QTest::newRow("scale 0") << 0.0 << QSize(2880, 1620) << false;
        QTest::newRow("scale NaN") << std::numeric_limits<double>::quiet_NaN() << QSize(2880, 1620) << false;
    }
    void workspaceImage()
    {
        QFETCH(double, scale);
        QFETCH(QSize, size);
        QFETCH(bool, accepted);
        Selection s;
        // freeze() returns true even for an image that is refused afterwards, since it ends with
        // the answer; the verdict shows only in what follows.
        QVERIFY(s.freeze(CaptureTarget::Region, {}, scale, size));
        if (accepted) {
            WAIT_FOR(s.rig.service->phase() == 4 && s.rig.overlay().ready());
            // Service and overlay both keep the image as it came. In the row with 2881 pixels the
            // extra column is not trimmed away.
            QCOMPARE(s.rig.service->frozenImage().size(), size);
            QCOMPARE(s.rig.overlay().frozenImage().size(), size);
            QCOMPARE(s.rig.completed->size(), 0);
        } else {
            QVERIFY(s.ended());
            QCOMPARE(s.outcome().error, CaptureErrorCode::InvalidData);
            QCOMPARE(s.outcome().message,
                     QStringLiteral("Desktopbild und Bildschirmgeometrie passen nicht zusammen. Aufnahme abgebrochen."));
        }
    }

    void workspaceFailurePassesOn()
    {
        // The steps of freeze() are written out here because that method can only answer with an
        // image, while this test needs the backend to fail.
        Selection s;
        s.rig.screens->list = {screen(QStringLiteral("DP-1"), workspace, QStringLiteral("a1"))};
        s.rig.request(QStringLiteral("r"), CaptureTarget::Region);
        WAIT_FOR(s.rig.catalog->catalogRequests.size() == 1);
        s.rig.catalog->answerCatalog({}, workspace, QPointF(1, 1));
        WAIT_FOR(!s.rig.backend->requests.isEmpty());
        CaptureOutcome refused;
        refused.error = CaptureErrorCode::PermissionDenied;
        refused.message = QStringLiteral("KDE hat die Aufnahme nicht erlaubt.");
        s.rig.backend->answer(refused);
        QVERIFY(s.ended());
        // Code and message are the backend's own; the service must not replace them with a general
        // text.
        QCOMPARE(s.outcome().error, CaptureErrorCode::PermissionDenied);
        QCOMPARE(s.outcome().message, refused.message);
    }

    void catalogueFailures_data()
    {
        QTest::addColumn<QRect>("reportedWorkspace");
        QTest::addColumn<QString>("error");
        // The numeric value of the CaptureErrorCode, compared through a cast below.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("KDE lieferte keine gültigen Fensterdaten.");
        // Both things are wrong at once, and the catalogue's own text decides: the user reads it
        // unchanged, not the message about the geometry.
        QTest::newRow("error text and invalid workspace") << QRect() << failed << 2 << failed;
        // Corners (10, 10) and (5, 5) give a QRect of width and height -4. With no error text, the
        // geometry check alone has to refuse it.
        QTest::newRow("invalid workspace") << QRect(QPoint(10, 10), QPoint(5, 5)) << QString() << 4
                                           << QStringLiteral("KDE hat keine gültige Desktopgeometrie geliefert.");
    }
    void catalogueFailures()
    {
        QFETCH(QRect, reportedWorkspace);
        QFETCH(QString, error);
        QFETCH(int, code);
        QFETCH(QString, message);
        Selection s;
        s.rig.screens->list = {screen(QStringLiteral("DP-1"), workspace, QStringLiteral("a1"))};
        s.rig.request(QStringLiteral("r"), CaptureTarget::WindowOrRegion);
        WAIT_FOR(s.rig.catalog->catalogRequests.size() == 1);
        s.rig.catalog->answerCatalog({}, reportedWorkspace, QPointF(), error);
        QVERIFY(s.ended());
        QCOMPARE(int(s.outcome().error), code);
        QCOMPARE(s.outcome().message, message);
        // The request ends before the desktop is captured, so the backend must not have been asked
        // for an image.
        QVERIFY(s.rig.backend->requests.isEmpty());
    }

    // One row per target: what the result carries, and whether the origin
    // of a region is looked up.
    void resultPerTarget_data()
    {
        QTest::addColumn<CaptureTarget>("target");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<QSize>("measured");
        QTest::addColumn<bool>("origin");
        QTest::addColumn<int>("destination");
        // Equal to a default QSize, which is what the result holds when nothing was measured.
        const QSize none(-1, -1);
        QTest::newRow("3 region") << CaptureTarget::WindowOrRegion << 1.0 << QSize(30, 40) << none << true << 1;
        QTest::newRow("4 region") << CaptureTarget::Region << 1.0 << QSize(30, 40) << none << true << 1;
        // The measured size is in image pixels: 30 × 40 stays 30 × 40 at scale 2 and is not turned
        // into 15 × 20 logical ones. A measurement carries no image, and the destination emitted
        // with the selection is not kept.
        QTest::newRow("6 measure at scale 2") << CaptureTarget::Measure << 2.0 << QSize(0, 0) << QSize(30, 40) << false << 0;
        QTest::newRow("7 direct text recognition") << CaptureTarget::DirectOcr << 1.0 << QSize(30, 40) << none << false << 1;
    }
    void resultPerTarget()
    {
        QFETCH(CaptureTarget, target);
        QFETCH(double, scale);
        QFETCH(QSize, imageSize);
        QFETCH(QSize, measured);
        QFETCH(bool, origin);
        QFETCH(int, destination);

        Selection s;
        // The window covers the selected pixels, so the lookup can find it there and put its
        // application into the result.
        const WindowCandidate editor = candidate(windowA, QRectF(0, 0, 500, 500));
        QVERIFY(s.select(target, {editor}, scale));
        const QRect pixels(10, 20, 30, 40);
        Q_EMIT s.rig.overlay().selectedRegion(pixels, CaptureDestination::Clipboard);
        if (origin) {
            // The origin lookup asks a catalogue of its own, not the one that opened the capture.
            // Its request is waited for first, because the result must still be held back at that
            // moment.
            WAIT_FOR(s.rig.originCatalog->catalogRequests.size() == 1);
            QCOMPARE(s.rig.completed->size(), 0); // held for the origin
            s.rig.originCatalog->answerCatalog({editor}, workspace, QPointF());
        }
        QVERIFY(s.ended());
        const CaptureOutcome outcome = s.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QCOMPARE(outcome.measuredSize, measured);
        // For a measurement the expected size is 0 × 0, which is also the size of a null image;
        // the branch below then insists on null.
        QCOMPARE(outcome.image.size(), imageSize);
        if (!imageSize.isEmpty())
            QCOMPARE(outcome.image, s.frozen.copy(pixels));
        else
            QVERIFY(outcome.image.isNull());
        QCOMPARE(int(outcome.destination), destination);
        QCOMPARE(outcome.application, origin ? QStringLiteral("org.example.app") : QString());
        // Counted once more after the end, so that the targets without a lookup also prove that
        // none was started.
        QCOMPARE(s.rig.originCatalog->catalogRequests.size(), origin ? 1 : 0);
    }

    void colourResult()
    {
        Selection s;
        // No windows are listed: picking a colour works on the frozen pixels alone.
        QVERIFY(s.select(CaptureTarget::ColorPick));
        Q_EMIT s.rig.overlay().selectedColor(QColor::fromHsv(200, 100, 50));
        QVERIFY(s.ended());
        QCOMPARE(s.outcome().status, CaptureStatus::Captured);
        // QColor equality includes the colour model: the pick must come back as
        // plain RGB, not as the HSV colour the overlay reported.
        QCOMPARE(s.outcome().color, QColor::fromHsv(200, 100, 50).toRgb());
        QCOMPARE(int(s.outcome().destination), 0);
        // A colour is delivered at once, without a lookup of the window it came from.
        QVERIFY(s.rig.originCatalog->catalogRequests.isEmpty());
    }

    // Results that do not fit are refused with their own message; results
    // for another target are ignored.
    void refusedResults_data()
    {
        QTest::addColumn<CaptureTarget>("target");
        QTest::addColumn<int>("kind"); // 0 region, 1 window, 2 colour, 3 detected region
        // A CaptureErrorCode as a number; -1 means that the signal is ignored and the selection
        // goes on.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // The region is 1921 pixels wide in an image of 1920. Unlike the size of the workspace
        // image, a region gets no tolerance.
        QTest::newRow("region 1 px beyond the image") << CaptureTarget::Region << 0 << 4
                                                      << QStringLiteral("Der ausgewählte Bereich ist ungültig.");
        QTest::newRow("window not in the hit list") << CaptureTarget::WindowOrRegion << 1 << 4
                                                    << QStringLiteral("Das gewählte Fenster ist nicht mehr gültig.");
        // The smallest step away from opaque: a picked screen colour must have full alpha.
        QTest::newRow("colour with alpha 254") << CaptureTarget::ColorPick << 2 << 7
                                               << QStringLiteral("Der Farbwert konnte nicht bestimmt werden.");
        // The window is listed and the region lies inside it, but it was never hovered. Without a
        // preview there is nothing the region could have been detected in.
        QTest::newRow("detected region of a window without preview")
            << CaptureTarget::WindowOrRegion << 3 << 4 << QStringLiteral("Der erkannte Teilbereich ist nicht mehr gültig.");
        QTest::newRow("colour during a region capture") << CaptureTarget::Region << 2 << -1 << QString();
        QTest::newRow("window during a measurement") << CaptureTarget::Measure << 1 << -1 << QString();
    }
    void refusedResults()
    {
        QFETCH(CaptureTarget, target);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, message);
        Selection s;
        QVERIFY(s.select(target, {candidate(windowA, QRectF(100, 100, 300, 200))}));
        CaptureSelectionOverlay& overlay = s.rig.overlay();
        // The signals are emitted on the overlay directly, past its own handling of the mouse, so
        // it is the service that has to check what arrives.
        switch (kind) {
        case 0:
            Q_EMIT overlay.selectedRegion(QRect(0, 0, workspace.width() + 1, 10), CaptureDestination::Editor);
            break;
        case 1:
            Q_EMIT overlay.selectedWindow(QStringLiteral("{cccccccc-0000-4000-8000-000000000003}"),
                                        CaptureDestination::Editor);
            break;
        case 2:
            Q_EMIT overlay.selectedColor(QColor(10, 20, 30, 254));
            break;
        case 3:
            Q_EMIT overlay.selectedWindowRegion(windowA, QRectF(110, 110, 20, 20), CaptureDestination::Editor);
            break;
        }
        // An ignored signal leaves nothing to wait for. The event loop runs for 30 ms to give an
        // unwanted result the chance to appear; after that the selection must still be in phase 4.
        if (code < 0) {
            spin(30);
            QCOMPARE(s.rig.completed->size(), 0);
            QCOMPARE(s.rig.service->phase(), 4);
            return;
        }
        QVERIFY(s.ended());
        QCOMPARE(int(s.outcome().error), code);
        QCOMPARE(s.outcome().message, message);
    }

    void originLookup_data()
    {
        QTest::addColumn<bool>("detectApplication");
        QTest::addColumn<bool>("detectWebsite");
        QTest::addColumn<bool>("catalogueFails");
        QTest::addColumn<bool>("ownWindow");
        QTest::addColumn<bool>("lookedUp");
        QTest::addColumn<QString>("application");
        QTest::newRow("found") << true << true << false << false << true << QStringLiteral("org.example.app");
        // A failed lookup does not spoil the capture: the status stays Captured and just the
        // application is missing.
        QTest::newRow("catalogue fails: delivered at once, bare") << true << true << true << false << true << QString();
        QTest::newRow("own window: raw identifier") << true << true << false << true << true << QStringLiteral("org.example.app");
        // The catalogue is still asked when only the web site is wanted, but the application it
        // would reveal must stay out of the result.
        QTest::newRow("web site only") << false << true << false << false << true << QString();
        QTest::newRow("both off: no lookup") << false << false << false << false << false << QString();
    }
    void originLookup()
    {
        QFETCH(bool, detectApplication);
        QFETCH(bool, detectWebsite);
        QFETCH(bool, catalogueFails);
        QFETCH(bool, ownWindow);
        QFETCH(bool, lookedUp);
        QFETCH(QString, application);

        Selection s;
        // The frame spans 100 to 400 by 100 to 300 and so holds the region selected below; the pid
        // decides whether it counts as the program's own window.
        const WindowCandidate window =
            candidate(windowA, QRectF(100, 100, 300, 200), ownWindow ? QCoreApplication::applicationPid() : foreignPid);
        CaptureRequest request;
        request.detectApplication = detectApplication;
        request.detectWebsite = detectWebsite;
        QVERIFY(s.select(CaptureTarget::Region, {window}, 1.0, request));
        Q_EMIT s.rig.overlay().selectedRegion(QRect(150, 150, 10, 10), CaptureDestination::Editor);
        if (lookedUp) {
            WAIT_FOR(s.rig.originCatalog->catalogRequests.size() == 1);
            // In the failing row the window is listed along with the error text. An empty
            // application thus shows that the list is disregarded when there is an error.
            s.rig.originCatalog->answerCatalog({window}, workspace, QPointF(),
                                               catalogueFails ? QStringLiteral("KWin ist nicht verfügbar.") : QString());
        }
        QVERIFY(s.ended());
        QCOMPARE(s.outcome().status, CaptureStatus::Captured);
        QCOMPARE(s.outcome().application, application);
        QCOMPARE(s.outcome().website, QString());
        QCOMPARE(s.rig.originCatalog->catalogRequests.size(), lookedUp ? 1 : 0);
    }

    void layerShellLossWhileSelecting()
    {
        Selection s;
        QVERIFY(s.select(CaptureTarget::Region));
        // Input is blocked before the call returns, but the result follows later from the event
        // loop. The checks without a wait pin down this order: first no more input, then the end
        // of the request.
        s.rig.layerShell->offer(false, 0);
        QVERIFY(s.rig.overlay().inputBlocked());
        QCOMPARE(s.rig.completed->size(), 0);
        QVERIFY(s.ended());
        QCOMPARE(s.outcome().error, CaptureErrorCode::Unsupported);
        QCOMPARE(s.outcome().message, QStringLiteral("Layer-Shell ist nicht mehr verfügbar."));
    }

    // Target 3 asks browsers for their pages before the freeze, unless only
    // the program's own windows are listed; other targets never do. The
    // question is bounded: without an answer the workspace is taken anyway.
    void browserCheckBeforeTheFreeze_data()
    {
        QTest::addColumn<CaptureTarget>("target");
        QTest::addColumn<bool>("ownOnly");
        // Has a meaning only in the rows that ask; in the others no question exists that could be
        // answered.
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("asked");
        QTest::newRow("target 3, answered") << CaptureTarget::WindowOrRegion << false << true << true;
        QTest::newRow("target 3, never answered") << CaptureTarget::WindowOrRegion << false << false << true;
        QTest::newRow("target 3, own windows only") << CaptureTarget::WindowOrRegion << true << false << false;
        QTest::newRow("target 4") << CaptureTarget::Region << false << false << false;
    }
    void browserCheckBeforeTheFreeze()
    {
        QFETCH(CaptureTarget, target);
        QFETCH(bool, ownOnly);
        QFETCH(bool, answered);
        QFETCH(bool, asked);

        Selection s(true);
        FakeReader* reader = s.rig.workspaceReader;
        const qint64 pid = ownOnly ? QCoreApplication::applicationPid() : foreignPid;
        s.rig.screens->list = {screen(QStringLiteral("DP-1"), workspace, QStringLiteral("a1"))};
        // freeze() cannot be used, since it runs on to the image. This test has to stop between
        // the catalogue's answer and the freeze.
        s.rig.request(QStringLiteral("r"), target);
        WAIT_FOR(s.rig.catalog->catalogRequests.size() == 1);
        s.rig.catalog->answerCatalog({candidate(windowA, QRectF(0, 0, 100, 100), pid)}, workspace, QPointF(1, 1));
        // The question goes out while the catalogue's answer is being handled, so it can be
        // counted without waiting.
        QCOMPARE(reader->snapshots.size(), asked ? 1 : 0);
        if (asked) {
            // While the question is open, no image may be asked for; otherwise the check would not
            // come before the freeze.
            QVERIFY(s.rig.backend->requests.isEmpty());
            if (answered)
                Q_EMIT reader->browserSnapshotResolved(reader->snapshots.first().first, {});
        }
        // In the row without an answer, only the 60 ms limit from timing() lets the capture reach
        // this point.
        WAIT_FOR(s.rig.backend->requests.size() == 1);
        QCOMPARE(s.rig.service->phase(), 3);
        // A late answer changes nothing.
        if (asked && !answered)
            Q_EMIT reader->browserSnapshotResolved(reader->snapshots.first().first, {});
        // Time for a second image request to show up, should the late answer have started one.
        spin(20);
        QCOMPARE(s.rig.backend->requests.size(), 1);
        QCOMPARE(s.rig.completed->size(), 0);
    }

    // The live preview the user saw is in the result.
    void livePreviewIsPaintedIntoTheRegion()
    {
        Selection s;
        // This window spans (100, 100) to (300, 200), and the one above covers its corner from
        // (250, 150). Its frozen pixels are thus not its own, and a live image is needed. The
        // hover at (110, 110) hits the free part.
        const WindowCandidate covered = candidate(windowA, QRectF(100, 100, 200, 100));
        const WindowCandidate above = candidate(windowB, QRectF(250, 150, 100, 100));
        QVERIFY(s.select(CaptureTarget::WindowOrRegion, {above, covered}));
        s.rig.overlay().hover(QPointF(110, 110));
        WAIT_FOR(s.rig.raise->raiseRequests.size() == 1);
        QCOMPARE(s.rig.raise->raiseRequests.first().at(1), windowA);
        s.rig.raise->answerRaise(covered.frameGeometry);
        // The raise's answer leads straight to a request for the window's image, within the same
        // call. The magenta image fits the 200 × 100 frame at scale 1 and is accepted as the
        // preview.
        QCOMPARE(s.rig.windowBackend->windowRequests.size(), 1);
        s.rig.windowBackend->answer(solid(QSize(200, 100), Qt::magenta), 1.0);
        QCOMPARE(s.rig.overlay().previewWindowId(), windowA);

        // The region starts 10 pixels above and left of the window. Result pixel (5, 5) is
        // therefore (95, 95) on the desktop and frozen, while (15, 15) and (49, 49) are (105, 105)
        // and (139, 139), inside the window and magenta.
        Q_EMIT s.rig.overlay().selectedRegion(QRect(90, 90, 50, 50), CaptureDestination::Editor);
        WAIT_FOR(s.rig.originCatalog->catalogRequests.size() == 1);
        s.rig.originCatalog->answerCatalog({}, workspace, QPointF());
        QVERIFY(s.ended());
        const QImage image = s.outcome().image;
        QCOMPARE(image.size(), QSize(50, 50));
        QCOMPARE(image.pixel(5, 5), s.frozen.pixel(95, 95));
        QCOMPARE(image.pixel(15, 15), qRgb(255, 0, 255));
        QCOMPARE(image.pixel(49, 49), qRgb(255, 0, 255));
    }

    // Leaving a covered window within the rest time starts no raise.
    void raiseWaitsForThePointerToRest()
    {
        Selection s;
        // A copy of the values the service was built with, needed for the length of the rest time
        // below.
        LinuxCaptureService::Timing t = timing();
        // The list runs from top to bottom, so B partly covers A, and A can only be previewed by
        // raising it.
        QVERIFY(s.select(CaptureTarget::WindowOrRegion, {candidate(windowB, QRectF(250, 150, 100, 100)),
                                                         candidate(windowA, QRectF(100, 100, 200, 100))}));
        CaptureSelectionOverlay& overlay = s.rig.overlay();
        overlay.hover(QPointF(110, 110));
        QVERIFY(s.rig.raise->raiseRequests.isEmpty());
        overlay.hover(QPointF(1500, 900)); // the bare desktop
        // Well past the rest time, so a timer left running after the pointer moved away would have
        // fired by now.
        spin(t.raiseMs + 80);
        QVERIFY(s.rig.raise->raiseRequests.isEmpty());
        // The same point once more, now without leaving: the raise does come, so the silence
        // before was due to leaving.
        overlay.hover(QPointF(110, 110));
        WAIT_FOR(s.rig.raise->raiseRequests.size() == 1);
    }

    // Menus and tooltips come and go; a normal window one pixel over another
    // one hides it.
    void frozenPreviewOrRaise_data()
    {
        QTest::addColumn<bool>("transient");
        QTest::addColumn<QRectF>("aboveFrame");
        QTest::addColumn<bool>("frozen");
        QTest::newRow("under a tooltip") << true << QRectF(120, 120, 80, 20) << true;
        // The window below covers x = 100 up to, but not including, 300. A frame from 299 shares
        // one column of pixels with it; one from 300, as in the next row, merely touches it.
        QTest::newRow("one pixel under a normal window") << false << QRectF(299, 150, 100, 100) << false;
        QTest::newRow("beside a normal window") << false << QRectF(300, 150, 100, 100) << true;
    }
    void frozenPreviewOrRaise()
    {
        QFETCH(bool, transient);
        QFETCH(QRectF, aboveFrame);
        QFETCH(bool, frozen);
        Selection s;
        const WindowCandidate window = candidate(windowA, QRectF(100, 100, 200, 100));
        QVERIFY(s.select(CaptureTarget::WindowOrRegion, {candidate(windowB, aboveFrame, 4343, transient), window}));
        // The point (105, 105) is free of the upper window in all three rows, so the lower one is
        // always the window hovered.
        s.rig.overlay().hover(QPointF(105, 105));
        if (frozen) {
            // Compared without a wait: the frozen pixels are at hand, so the preview is there when
            // hover() returns.
            QCOMPARE(s.rig.overlay().previewWindowId(), windowA);
            QCOMPARE(s.rig.overlay().previewImage(), s.frozen.copy(100, 100, 200, 100));
            QCOMPARE(s.rig.service->acceptedPreviewPixels(), QRect(100, 100, 200, 100));
            // The visible-window preview is asked for unless a tooltip lies over it.
            QCOMPARE(s.rig.alphaBackend->windowRequests.size(), transient ? 0 : 1);
        } else {
            // Nothing may be shown until the raise has brought a live image, because the frozen
            // pixels would include part of the window above.
            QVERIFY(s.rig.overlay().previewWindowId().isEmpty());
            WAIT_FOR(s.rig.raise->raiseRequests.size() == 1);
        }
    }

    void windowBeyondTheWorkspaceIsNeverFrozen()
    {
        Selection s;
        // The window ends at x = 2000, 80 pixels past the workspace. The frozen image holds only
        // part of it, and no snapshot is better than a cut one.
        QVERIFY(s.select(CaptureTarget::WindowOrRegion, {candidate(windowA, QRectF(1800, 100, 200, 100))}));
        QVERIFY(s.rig.service->visibleWindowSnapshot(windowA, nullptr).isNull());
    }

    // A raised window's image must match its fresh frame; a wrong size is
    // retried once, a refusal by KWin not at all.
    void raisedWindowImage_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("retried");
        // A frame of 500 × 300 at scale 2 makes 1000 × 600 pixels. One row more is within the
        // tolerance, three more in the next row are not.
        QTest::newRow("1000 × 601 at scale 2") << QSize(1000, 601) << 0 << true << false;
        QTest::newRow("1000 × 603 at scale 2") << QSize(1000, 603) << 0 << false << true;
        // Far larger than the frame, but accepted because an opaque part of exactly 1000 × 600 is
        // found inside.
        QTest::newRow("in a decoration's shadow at scale 2") << QSize(1260, 860) << 0 << true << false;
        // Code 3 is final for this hover, since asking again would get the same refusal; code 6 in
        // the next row is worth a second try.
        QTest::newRow("refused with code 3") << QSize() << 3 << false << false;
        QTest::newRow("failed with code 6") << QSize() << 6 << false << true;
    }
    void raisedWindowImage()
    {
        QFETCH(QSize, size);
        QFETCH(int, error);
        QFETCH(bool, accepted);
        QFETCH(bool, retried);

        Selection s;
        const QRectF frame(100, 100, 500, 300);
        // B begins at x = 550 and A ends at 600, so A is covered and has to be raised before its
        // image is taken.
        QVERIFY(s.select(CaptureTarget::WindowOrRegion,
                         {candidate(windowB, QRectF(550, 150, 100, 100)), candidate(windowA, frame)}));
        s.rig.overlay().hover(QPointF(110, 110));
        WAIT_FOR(s.rig.raise->raiseRequests.size() == 1);
        s.rig.raise->answerRaise(frame);
        // Must exist before the answers below, as the diagnostic is written while they are
        // handled.
        StderrCapture err;
        // KWin's image of a decorated window: the frame inside the
        // decoration's translucent shadow.
        const QRect inShadow(QPoint(130, 106), QSize(1000, 600));
        // Only the row of 1260 × 860 is wider than 1001 pixels; the rows with an error have an
        // invalid size and take the last branch.
        const bool shadowed = size.width() > 1000 + 1;
        if (error == 0 && shadowed) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(0, 0, 0, 60));
            // The painter is a temporary and ends with this statement, so the image is no longer
            // being painted on when it is handed over.
            QPainter(&image).fillRect(inShadow, Qt::cyan);
            s.rig.windowBackend->answer(image, 2.0);
        } else if (error == 0) {
            s.rig.windowBackend->answer(solid(size, Qt::cyan), 2.0);
        } else {
            CaptureOutcome failed;
            failed.error = CaptureErrorCode(error);
            failed.message = QStringLiteral("Nein.");
            s.rig.windowBackend->answer(failed);
        }
        if (accepted) {
            QCOMPARE(s.rig.overlay().previewWindowId(), windowA);
            // The shadow is cut off, leaving 1000 × 600. The image with one row too many keeps its
            // 1000 × 601 and is not scaled to the frame.
            QCOMPARE(s.rig.overlay().fullWindowSnapshot(windowA).size(), shadowed ? inShadow.size() : size);
            QVERIFY(err.diagnostics().isEmpty());
            return;
        }
        // Exactly one diagnostic for one failure, whether or not a retry follows.
        QCOMPARE(err.diagnostics(), QList<QByteArray>{fixedDiagnostic("window_preview_failed")});
        if (retried) {
            // The retry begins with a new raise and not just a new image request. While it is
            // under way, the overlay must not report the preview as failed.
            WAIT_FOR(s.rig.raise->raiseRequests.size() == 2);
            QVERIFY(!s.rig.overlay().previewFailed());
        } else {
            QVERIFY(s.rig.overlay().previewFailed());
            // Longer than the retry delay, so a retry started by mistake would be counted in the
            // next line.
            spin(timing().raiseRetryMs + 60);
            QCOMPARE(s.rig.raise->raiseRequests.size(), 1);
            // Hovering it again starts a new cycle.
            s.rig.overlay().hover(QPointF(1500, 900));
            s.rig.overlay().hover(QPointF(110, 110));
            WAIT_FOR(s.rig.raise->raiseRequests.size() == 2);
        }
    }

    void stopPreviewClearsThePendingMark()
    {
        Selection s;
        QVERIFY(s.select(CaptureTarget::WindowOrRegion, {candidate(windowA, QRectF(100, 100, 200, 100))}));
        s.rig.overlay().hover(QPointF(105, 105));
        // The mark is set by the hover and is normally cleared when the visible-window preview has
        // been settled. No answer is given here, so it is still there when the screen goes away.
        QVERIFY(s.rig.overlay().pendingFullWindowPreviews().contains(windowA));
        // A screen that goes away stops every preview while the window is
        // still under the pointer.
        s.rig.screens->remove(QStringLiteral("DP-1"));
        QCOMPARE(s.rig.service->phase(), 6);
        QVERIFY(s.rig.overlay().pendingFullWindowPreviews().isEmpty());
        // Stopping must also cancel the request that is still out at the backend; the first entry
        // of the recorded request is the id it is cancelled by.
        QVERIFY(s.rig.alphaBackend->cancels.contains(s.rig.alphaBackend->windowRequests.first().at(0)));
    }

    // The whole window: the visible-window preview when KWin's own image of
    // it fits, else the frozen pixels.
    void wholeWindowResult_data()
    {
        QTest::addColumn<bool>("alphaFits");
        QTest::newRow("visible-window preview") << true;
        QTest::newRow("frozen pixels") << false;
    }
    void wholeWindowResult()
    {
        QFETCH(bool, alphaFits);
        Selection s;
        const WindowCandidate window = candidate(windowA, QRectF(100, 100, 200, 150));
        QVERIFY(s.select(CaptureTarget::WindowOrRegion, {window}));
        s.rig.overlay().hover(QPointF(105, 105));
        // The frame is 200 × 150 at scale 1. One column too many already rules this image out,
        // stricter than for a raised window, where one pixel is tolerated.
        QImage alpha = solid(alphaFits ? QSize(200, 150) : QSize(201, 150), Qt::blue);
        // A rounded top-left corner.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3 - y; ++x)
                alpha.setPixel(x, y, qRgba(0, 0, 0, 0));
        s.rig.alphaBackend->answer(alpha, 1.0);
        // After the image the catalogue is asked again, in both rows. The same frame is answered,
        // so the size of the image alone decides between them.
        WAIT_FOR(s.rig.alphaCatalog->catalogRequests.size() == 1);
        s.rig.alphaCatalog->answerCatalog({window}, workspace, QPointF());
        // The pending mark must go even when the image was of no use, and the selection is made
        // only once input is open.
        WAIT_FOR(s.rig.overlay().pendingFullWindowPreviews().isEmpty() && !s.rig.overlay().inputBlocked());
        Q_EMIT s.rig.overlay().selectedWindow(windowA, CaptureDestination::Editor);
        WAIT_FOR(s.rig.originCatalog->catalogRequests.size() == 1);
        s.rig.originCatalog->answerCatalog({window}, workspace, QPointF());
        QVERIFY(s.ended());
        // Brought into one format, so that pixels and alpha read alike for both sources.
        const QImage image = s.outcome().image.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(200, 150));
        // Point (100, 100) of the window is (200, 200) on the desktop. Even with the fitting image
        // the colour is the frozen one and not blue: that image contributes the shape of the
        // window, not its content.
        QCOMPARE(image.pixel(100, 100), s.frozen.pixel(200, 200));
        // The clear corner of the window's own image appears in the result; the frozen pixels are
        // opaque up to the edge.
        QCOMPARE(qAlpha(image.pixel(0, 0)), alphaFits ? 0 : 255);
        QCOMPARE(s.outcome().application, QStringLiteral("org.example.app"));
    }

    void roundedEdges_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("scale");
        QTest::addColumn<std::optional<QRect>>("expected");
        // Left and right are scaled and rounded separately: 0.25 × 1.5 = 0.375 becomes 0, and
        // 10.25 × 1.5 = 15.375 becomes 15, so the width is 15.
        QTest::newRow("(0.25, 0, 10, 10) at 1.5") << QRectF(0.25, 0, 10, 10) << 1.5 << std::optional<QRect>(QRect(0, 0, 15, 15));
        // The edges -0.5 and 0.5 both round away from zero, to -1 and 1. A rectangle 1 wide thus
        // covers 2 pixels; rounding the width by itself would give 1.
        QTest::newRow("(-0.5, 0, 1, 1) at 1") << QRectF(-0.5, 0, 1, 1) << 1.0 << std::optional<QRect>(QRect(-1, 0, 2, 1));
        QTest::newRow("width 0") << QRectF(0, 0, 0, 10) << 1.0 << std::optional<QRect>();
        QTest::newRow("not finite") << QRectF(std::numeric_limits<double>::infinity(), 0, 1, 1) << 1.0
                                    << std::optional<QRect>();
        QTest::newRow("beyond the integers") << QRectF(0, 0, 1e9, 10) << 2.0 << std::optional<QRect>();
        // Both edges, 0 and 0.2, round to 0. No pixel is left, which is reported as no value and
        // not as an empty rectangle.
        QTest::newRow("rounds to nothing") << QRectF(0, 0, 0.2, 10) << 1.0 << std::optional<QRect>();
    }
    void roundedEdges()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, scale);
        QFETCH(std::optional<QRect>, expected);
        QCOMPARE(detail::roundedEdges(rect, scale), expected);
    }

    void frozenWindowPixelsOfARaisedPreview()
    {
        Selection s;
        // A preview image of 400 × 200 for a frame of 200 × 100 means 2 pixels per logical one.
        // The rectangle starts 50 and 20 inside the frame, hence left 100 and top 40. Its right
        // edge lies at 60.25 × 2 = 120.5 and takes in pixel 120; its lower edge at 30 × 2 = 60
        // ends with row 59.
        s.rig.service->acceptRaisedPreview(windowA, QRectF(100, 100, 200, 100));
        const QRect pixels = s.rig.service->frozenWindowPixels(QRectF(150, 120, 10.25, 10), QSize(400, 200));
        QCOMPARE(pixels.left(), 100);
        QCOMPARE(pixels.top(), 40);
        QCOMPARE(pixels.right(), 120);
        QCOMPARE(pixels.bottom(), 59);
    }

    // KWin 5.27 captures a window it decorates with the decoration's shadow
    // around the frame, deeper below than above: the frame is the opaque
    // rectangle, taken only when it has the frame's size.
    void frameOfWindowCaptures_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("opaque");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QRect>("expected");
        const QSize frame(640, 554); // 320 × 277 at scale 2
        QTest::newRow("the frame itself") << frame << QRect(QPoint(0, 0), frame) << true << QRect(QPoint(0, 0), frame);
        // Within one pixel of 640 × 554 the image is taken whole, without looking for an opaque
        // part; it has no alpha here and still passes.
        QTest::newRow("one pixel more") << QSize(641, 555) << QRect(0, 0, 641, 555) << false << QRect(0, 0, 641, 555);
        QTest::newRow("in a shadow") << QSize(900, 814) << QRect(QPoint(130, 106), frame) << true
                                     << QRect(QPoint(130, 106), frame);
        // 600 pixels wide instead of 640, and 680 in the next row. A wrong opaque part must not be
        // passed off as the frame, so nothing is returned.
        QTest::newRow("opaque part too small") << QSize(900, 814) << QRect(130, 106, 600, 554) << true << QRect();
        QTest::newRow("opaque part too large") << QSize(900, 814) << QRect(130, 106, 680, 554) << true << QRect();
        QTest::newRow("nothing opaque") << QSize(900, 814) << QRect() << true << QRect();
        // The coloured part has the right size and place, but without alpha it cannot be told from
        // a shadow.
        QTest::newRow("larger without alpha") << QSize(900, 814) << QRect(QPoint(130, 106), frame) << false << QRect();
        QTest::newRow("smaller than the frame") << QSize(600, 500) << QRect(0, 0, 600, 500) << true << QRect();
    }
    void frameOfWindowCaptures()
    {
        QFETCH(QSize, image);
        QFETCH(QRect, opaque);
        QFETCH(bool, alpha);
        QFETCH(QRect, expected);
        QImage captured(image, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        captured.fill(alpha ? QColor(0, 0, 0, 60) : QColor(Qt::black));
        QPainter painter(&captured);
        // Source mode replaces pixels. With the default mode, painting with a transparent colour
        // changes nothing, and the corners below would stay opaque.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(opaque, Qt::cyan);
        // The title bar's rounded corners are clear.
        if (opaque.isValid() && alpha) {
            painter.fillRect(QRect(opaque.topLeft(), QSize(3, 3)), Qt::transparent);
            // topRight() is the last pixel inside the rectangle, so a square 3 wide starts 2 to
            // its left: for the 640 wide part at x = 130 it covers 767 to 769.
            painter.fillRect(QRect(opaque.topRight() - QPoint(2, 0), QSize(3, 3)), Qt::transparent);
        }
        // Painting has to be finished before the image is read by the function under test and
        // copied below.
        painter.end();
        const QImage frame = frameOfWindowCapture(captured, QSizeF(320, 277), 2.0);
        if (!expected.isValid()) {
            QVERIFY(frame.isNull());
            return;
        }
        // Compares the content too: the cleared corners belong to the frame and must survive the
        // cropping.
        QCOMPARE(frame, captured.copy(expected));
    }

    void opaqueWindowShapes_data()
    {
        QTest::addColumn<QSize>("size");
        // Selects the case of the switch in opaqueWindowShapes; for shapes 3 and 4 it also sets
        // the size of the cleared corner.
        QTest::addColumn<int>("shape");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("200 × 150, rounded corners of 12") << QSize(200, 150) << 0 << true;
        QTest::newRow("200 × 150, one hole at (100, 75)") << QSize(200, 150) << 1 << false;
        QTest::newRow("200 × 150, clear band of 2 around") << QSize(200, 150) << 2 << false;
        QTest::newRow("20 × 10, clear corner of 4 × 4") << QSize(20, 10) << 3 << true;
        QTest::newRow("20 × 10, clear corner of 5 × 5") << QSize(20, 10) << 4 << false;
        QTest::newRow("opaque rows broken in two") << QSize(200, 150) << 5 << false;
    }
    void opaqueWindowShapes()
    {
        QFETCH(QSize, size);
        QFETCH(int, shape);
        QFETCH(bool, accepted);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // Pixel value 0 is fully transparent and also valid in a premultiplied format.
        const auto clear = [&image](int x, int y) { image.setPixel(x, y, 0); };
        switch (shape) {
        case 0: {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // The white from the fill has to be removed first, or the corners outside the rounded
            // rectangle would stay opaque. Antialiasing then leaves partly transparent pixels
            // along the curves, and the shape must still be accepted.
            painter.fillRect(image.rect(), Qt::transparent);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::white);
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(image.rect()), 12, 12);
            break;
        }
        case 1:
            // A single clear pixel in the middle is enough for a refusal; clear pixels are
            // tolerated at the corners alone.
            clear(100, 75);
            break;
        case 2:
            // The smallest of the four distances to an edge is 0 or 1 in the outer two rings of
            // pixels. The band takes in the corners but runs on along the sides, which no rounded
            // corner does.
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (std::min({x, y, size.width() - 1 - x, size.height() - 1 - y}) < 2)
                        clear(x, y);
            break;
        // The shape number is the last index cleared: 3 clears 0 to 3, a square of 4 × 4, and 4
        // clears one of 5 × 5.
        case 3:
        case 4:
            // r = 4: (3, 3) lies within it of an edge, (4, 4) does not.
            for (int y = 0; y <= shape; ++y)
                for (int x = 0; x <= shape; ++x)
                    clear(x, y);
            break;
        case 5:
            // Clears (10, 0) and (10, 1). They lie close to the corner, but opaque pixels remain
            // on both sides, so the first two rows consist of two runs instead of one.
            for (int y = 0; y < 2; ++y)
                clear(10, y);
            break;
        }
        QCOMPARE(detail::opaqueWindowShape(image, 1.0), accepted);
    }

    void compositionScales_data()
    {
        QTest::addColumn<double>("frozenScale");
        QTest::addColumn<double>("alphaScale");
        QTest::addColumn<bool>("composed");
        QTest::newRow("both 1") << 1.0 << 1.0 << true;
        // Pixels of the two images would not lie on one another at different scales, so nothing is
        // composed.
        QTest::newRow("frozen 2, window 1.5") << 2.0 << 1.5 << false;
        // Equal scales are not sufficient: 0.4 is too small, and 9 in the next row too large.
        QTest::newRow("both 0.4") << 0.4 << 0.4 << false;
        QTest::newRow("both 9") << 9.0 << 9.0 << false;
    }
    void compositionScales()
    {
        QFETCH(double, frozenScale);
        QFETCH(double, alphaScale);
        QFETCH(bool, composed);
        const QRectF space(0, 0, 100, 50);
        const QRectF frame(10, 10, 20, 10);
        // Both images are made in the size that belongs to their scale, 200 × 100 and 30 × 15 for
        // the pair 2 and 1.5. A refusal can then be put down to the scales and not to a size that
        // does not fit.
        const QImage frozen = desktop(QSize(int(std::round(100 * frozenScale)), int(std::round(50 * frozenScale))));
        const QImage alpha = solid(QSize(int(std::round(20 * alphaScale)), int(std::round(10 * alphaScale))), Qt::red);
        // The window image is red and opaque throughout, so its shape takes nothing away. The
        // result must equal the frozen pixels under the frame, without a trace of red.
        const QImage result = detail::composeVisibleWindow(frozen, frozenScale, space, alpha, alphaScale, frame);
        QCOMPARE(!result.isNull(), composed);
        if (composed)
            QCOMPARE(result.convertToFormat(QImage::Format_ARGB32), frozen.copy(10, 10, 20, 10));
    }
};

// Must come after the class, together with the moc output for the Q_OBJECT class defined in this
// .cpp.
GLIMMORA_TEST_MAIN(LinuxCaptureServiceSelectionTest)
#include "tst_linuxcaptureserviceselection.moc"
