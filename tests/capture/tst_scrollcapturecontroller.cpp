/*
 * Runs whole scroll captures against a simulated window, with fakes answering for scrolling,
 * window lookup and grabbing, and judges them by the joined picture, the message and the moves
 * asked for. A Rig wires these parts together around one shared window: moves change its position
 * and grabs picture it there. Most tests follow one order: probe first, since a start without a
 * probed target is refused, then script the fakes, start, and wait for the completed signal.
 * Faults are injected through hooks that alter a single answer or picture on its way to the
 * controller. The last tests cover a one-time trigger file that makes a failed stitch leave its
 * frames in a folder.
 */
#include "capture/scrollcapturecontroller.h"
#include "scrollfakes.h"
#include "stitchpage.h"
#include "support/stderrcapture.h"
#include "support/testsession.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMarginsF>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

#include <memory>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Shared by the offered target, the candidate and the starts. The test with a second window makes
// up an id of its own to differ from this one.
const QString WindowId = QStringLiteral("{6c1f1c1e-8a55-4a7e-9a0b-3a2d7b0c9e11}");

// Pairs long overall limits with pauses of a few milliseconds, so a capture of many steps runs
// quickly while a slow machine does not run into a limit by accident. Tests that are about a limit
// change single values of the copy they get.
ScrollCaptureController::Timing fastTiming()
{
    ScrollCaptureController::Timing timing;
    timing.rangeLimitMs = 20000;
    timing.browserLimitMs = 20000;
    // Short on purpose of the unanswered case: a scroll-back that gets no reply holds a test up
    // for this long before the capture completes without it.
    timing.rangeRestoreMs = 300;
    timing.browserRestoreMs = 300;
    timing.retryMs = 5;
    timing.regrabMs = 5;
    timing.settleMs = 1;
    timing.stabilityMs = 1;
    timing.preloadLimitMs = 3000;
    return timing;
}

// A controller over scripted fakes and a simulated window.
struct Rig
{
    // The three fakes keep a pointer to this member, so a Rig has to stay where it was built.
    // Being declared before the controller, the window is also destroyed after it.
    SimulatedWindow window;
    // The constructor passes ownership of the three fakes to the controller. These plain pointers
    // stay behind so that tests can script the fakes and read what they were asked.
    FakePositioner* positioner = new FakePositioner;
    FakeCatalog* catalog = new FakeCatalog;
    FakeGrabber* grabber = new FakeGrabber;
    std::unique_ptr<ScrollCaptureController> controller;
    std::unique_ptr<QSignalSpy> completed;
    std::unique_ptr<QSignalSpy> progress;

    // Builds the window first, then the offer that describes it, then the controller. Scale, units
    // and page are set before fitPage(), and the limits and position are read from the window
    // after it, so that the offer agrees with the page.
    explicit Rig(double scale = 1.0, double pixelsPerUnit = 1.0, int pageRows = 1400,
                 const ScrollCaptureController::Timing& timing = fastTiming())
    {
        window.scale = scale;
        window.pixelsPerUnit = pixelsPerUnit;
        // The page is rendered in device pixels while the frame is in logical ones: a frame 400
        // wide at scale 2 gets a page 800 pixels wide.
        window.page = renderPage(int(std::lround(window.frame.width() * scale)), pageRows);
        window.fitPage();
        // A third of the way down is neither end of the range, so returning here can be told apart
        // from stopping at the top or the bottom.
        window.position = window.maximum / 3; // where the user left it
        positioner->window = &window;
        catalog->window = &window;
        grabber->window = &window;
        positioner->offered.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        positioner->offered.windowId = WindowId;
        // The offered area is the whole frame, which is why tests that pass window.frame to
        // start() select the full width.
        positioner->offered.area = window.frame;
        positioner->offered.minimum = window.minimum;
        positioner->offered.maximum = window.maximum;
        positioner->offered.value = window.position;
        controller = std::make_unique<ScrollCaptureController>(
            ScrollCaptureController::Components{std::unique_ptr<ScrollPositioner>(positioner),
                                                std::unique_ptr<WindowCatalog>(catalog),
                                                std::unique_ptr<CaptureBackend>(grabber)},
            timing);
        // Both spies exist before the first probe or start. Some refusals complete inside start()
        // itself, and a spy attached later would miss them.
        completed = std::make_unique<QSignalSpy>(controller.get(), &ScrollCaptureController::completed);
        progress = std::make_unique<QSignalSpy>(controller.get(), &ScrollCaptureController::progress);
    }

    QMarginsF shadow; // drawn by the window itself, around its frame
    // Decorated by KWin: the client's buffer lies inside the frame, so the
    // catalogue reports none that holds the frame.
    bool decorated = false;

    WindowCandidate candidate() const
    {
        WindowCandidate c;
        c.id = WindowId;
        c.frameGeometry = window.frame;
        c.pid = 4242;
        c.clientGeometry = window.frame;
        // Adding margins grows the rectangle outwards. With margins of 6, 3, 46 and 49 the buffer
        // is 52 wider and 52 taller than the frame, and the frame does not sit in its middle. A
        // decorated window reports a null rectangle instead.
        c.bufferGeometry = decorated ? QRectF() : window.frame + shadow;
        c.scale = window.scale;
        return c;
    }

    // Probes and waits for the offered area.
    bool probe()
    {
        // The spy is local, so an area from an earlier probe does not count. wait() notices just
        // the signals that arrive while it runs, so the fake has to reply through the event loop
        // and not from inside probe(). A null area counts as no offer.
        QSignalSpy area(controller.get(), &ScrollCaptureController::availableArea);
        controller->probe(candidate());
        return area.wait(2000) && !area.last().at(1).toRectF().isNull();
    }

    // The index must be below completed->count(), so call this after waitCompleted() or a check of
    // the count.
    CaptureOutcome outcome(int index = 0) const { return completed->at(index).at(0).value<CaptureOutcome>(); }
    // The count is looked at first because wait() needs a new signal: a capture that already
    // completed inside start() would otherwise use up the timeout and be reported as missing. The
    // default of 15 s is below the 20 s capture limit, so a capture that hangs fails here.
    bool waitCompleted(int timeout = 15000) { return completed->count() > 0 || completed->wait(timeout); }
};

// Mean and share of pixels within 16 levels between two same-sized images.
bool matches(const QImage& a, const QImage& b)
{
    // Sizes must agree exactly, so one row too many or too few fails at once. Two null images
    // would match, which is why callers check the status before comparing.
    if (a.size() != b.size())
        return false;
    // Reading scan lines as QRgb needs four bytes per pixel in this layout, whatever format the
    // capture delivered.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 off = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                    std::abs(qBlue(p[col]) - qBlue(q[col]))});
            // The largest difference of red, green and blue decides: a pixel 16 levels off still
            // passes, 17 does not. Alpha plays no part.
            if (d > 16)
                ++off;
        }
    }
    // One pixel in a thousand may be off, rounded down: 560 for an image of 400 by 1400, and none
    // at all below 1000 pixels.
    return off <= x.width() * x.height() / 1000;
}

} // namespace

// Each test builds its own Rig, so scripts and recorded moves do not carry over. What the tests do
// share is the data folder of the run, where the two frame dump tests place their trigger file.
class TestScrollCaptureController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_profile;

private Q_SLOTS:
    void initTestCase()
    {
        // The frame dump's trigger lives in the application's data folder: a
        // folder of this run's own, so that another run of these tests on
        // the same machine cannot take a trigger meant for this one.
        QVERIFY(m_profile.isValid());
        // Has to be set before the data location is looked up below, because the variable decides
        // which folder that lookup returns.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_profile.path()));
        // Opening a file does not create missing folders, so the trigger files written later need
        // this one to exist.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    }

    void rangeCaptureJoinsThePage_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("pixelsPerUnit");
        QTest::newRow("scale 1, pixel units") << 1.0 << 1.0;
        QTest::newRow("scale 2, pixel units") << 2.0 << 1.0;
        // Value units that are not pixels: the step must follow the
        // measured ratio, not the raw difference of positions.
        QTest::newRow("scale 1, 3.7 rows per unit") << 1.0 << 3.7;
        // Here one row takes four units, so a controller that took positions for pixels would
        // misjudge each step by a factor of four. With 3.7 rows per unit the error goes the other
        // way.
        QTest::newRow("scale 2, 0.25 rows per unit") << 2.0 << 0.25;
    }
    void rangeCaptureJoinsThePage()
    {
        QFETCH(double, scale);
        QFETCH(double, pixelsPerUnit);
        Rig rig(scale, pixelsPerUnit);
        // Read before the capture starts moving the window, since the same field is checked again
        // at the end.
        const double origin = rig.window.position;
        QVERIFY(rig.probe());
        rig.controller->start(WindowId, rig.window.frame);
        // Unlike a refusal, an accepted capture is still under way when start() returns, and its
        // result comes through the event loop.
        QVERIFY(rig.controller->isRunning());
        QVERIFY(rig.waitCompleted());
        QCOMPARE(rig.completed->count(), 1);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
        // The height is the sensitive part: a seam placed one row off would leave the joined image
        // taller or shorter than the page.
        QCOMPARE(outcome.image.size(), rig.window.page.size());
        QVERIFY(matches(outcome.image, rig.window.page));
        // Back where the user left it, and the first move went to the top.
        QCOMPARE(rig.window.position, origin);
        QCOMPARE(rig.positioner->positions.first(), 0.0);
        QVERIFY(!rig.controller->isRunning());
        // Completion drops the probed target, so another capture needs a new probe first.
        QVERIFY(rig.controller->currentTarget().id.isEmpty());
        // Gives a late second completion time to show up; the count below must still be one.
        QTest::qWait(20);
        QCOMPARE(rig.completed->count(), 1);
    }

    void shadowedWindowIsCutToItsFrame()
    {
        // A window with a shadow of its own is grabbed with its whole buffer.
        Rig rig(2.0);
        // Set before the probe because candidate() derives the buffer geometry from it. The
        // margins are uneven, so a cut that took the window to be centred in its buffer would land
        // in the wrong place.
        rig.shadow = QMarginsF(6, 3, 46, 49);
        rig.grabber->tamper = [&](const QImage& image) {
            // The hook gets the picture of the bare window and returns a larger one. At scale 2
            // the margins become 12, 6, 92 and 98 pixels, so the window starts at (12, 6) in a
            // picture 104 pixels wider and 104 taller.
            const QMarginsF m = rig.shadow * rig.window.scale;
            QImage buffer(image.size().grownBy(m.toMargins()), QImage::Format_ARGB32);
            buffer.fill(Qt::transparent);
            QPainter painter(&buffer);
            painter.drawImage(QPointF(m.left(), m.top()), image);
            return buffer;
        };
        QVERIFY(rig.probe());
        rig.controller->start(WindowId, rig.window.frame);
        QVERIFY(rig.waitCompleted());
        QVERIFY2(rig.outcome().status == CaptureStatus::Captured && rig.outcome().message.isEmpty(),
                 qPrintable(rig.outcome().message));
        QVERIFY(matches(rig.outcome().image, rig.window.page));
    }

    void decoratedWindowIsCutOutOfItsShadow_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QMarginsF>("margins");
        QTest::addColumn<bool>("opaqueWindow");
        // Breeze's shadow as KWin 5.27 grabs it with the window: wider
        // below than above.
        QTest::newRow("scale 1") << 1.0 << QMarginsF(65, 53, 65, 77) << true;
        QTest::newRow("scale 2") << 2.0 << QMarginsF(65, 53, 65, 77) << true;
        QTest::newRow("scale 1, thin shadow") << 1.0 << QMarginsF(3, 1, 3, 5) << true;
        // A window that is itself translucent at its edge cannot be told
        // from its shadow: refused, not cut wrongly.
        QTest::newRow("translucent window") << 1.0 << QMarginsF(65, 53, 65, 77) << false;
    }
    void decoratedWindowIsCutOutOfItsShadow()
    {
        QFETCH(double, scale);
        QFETCH(QMarginsF, margins);
        QFETCH(bool, opaqueWindow);
        Rig rig(scale);
        // With no buffer geometry in the candidate, the position of the window inside the grabbed
        // picture has to be found from the picture itself.
        rig.decorated = true;
        rig.grabber->tamper = [&](const QImage& image) {
            const QMargins m = (margins * scale).toMargins();
            QImage grab(image.size().grownBy(m), QImage::Format_ARGB32);
            // A shadow that fades out from the frame, never opaque.
            for (int y = 0; y < grab.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(grab.scanLine(y));
                for (int x = 0; x < grab.width(); ++x) {
                    // dx and dy are the distances to the window's rectangle, and zero inside it.
                    // With a left margin of 65, column 0 gives 65, column 64 gives 1 and column 65
                    // gives 0.
                    const int dx = std::max({m.left() - x, x - (m.left() + image.width() - 1), 0});
                    const int dy = std::max({m.top() - y, y - (m.top() + image.height() - 1), 0});
                    // The widest margin sets the length of the fade. The lower bound of 1 keeps
                    // the division in the next line defined when there are no margins.
                    const int reach = std::max(1, std::max({m.left(), m.top(), m.right(), m.bottom()}));
                    // With a reach of 77, a pixel right beside the window gets alpha 228, and one
                    // 65 away still gets 36. At the sides the shadow is therefore cut off while
                    // visible, and it reaches zero just at the bottom, where the margin is 77.
                    row[x] = qRgba(0, 0, 0, std::max(0, 230 - 230 * std::max(dx, dy) / reach));
                }
            }
            QImage window = image.convertToFormat(QImage::Format_ARGB32);
            // The decoration's rounded upper corners.
            for (int corner = 0; corner < 3; ++corner) {
                // At each upper corner five pixels turn clear, three along the row and three down
                // the column with one shared. The top row and both side columns are thus not
                // opaque from end to end, although the window is still to be found.
                window.setPixel(corner, 0, qRgba(0, 0, 0, 0));
                window.setPixel(window.width() - 1 - corner, 0, qRgba(0, 0, 0, 0));
                window.setPixel(0, corner, qRgba(0, 0, 0, 0));
                window.setPixel(window.width() - 1, corner, qRgba(0, 0, 0, 0));
            }
            if (!opaqueWindow) {
                // The left four columns become half transparent over the full height, which leaves
                // the window without an opaque left edge.
                for (int y = 0; y < window.height(); ++y) {
                    for (int x = 0; x < 4; ++x)
                        window.setPixel(x, y, qRgba(255, 255, 255, 128));
                }
            }
            QPainter painter(&grab);
            // Source mode replaces the pixels together with their alpha. The default mode would
            // blend the clear corners and the translucent strip with the shadow painted
            // underneath, and both would come out nearly opaque.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(m.left(), m.top(), window);
            return grab;
        };
        QVERIFY(rig.probe());
        rig.controller->start(WindowId, rig.window.frame);
        QVERIFY(rig.waitCompleted());
        const CaptureOutcome outcome = rig.outcome();
        if (!opaqueWindow) {
            QCOMPARE(outcome.status, CaptureStatus::Failed);
            QCOMPARE(outcome.message, QStringLiteral("Das Scrollfenster konnte nicht stabil aufgenommen werden."));
            return;
        }
        QVERIFY2(outcome.status == CaptureStatus::Captured && outcome.message.isEmpty(), qPrintable(outcome.message));
        QCOMPARE(outcome.image.size(), rig.window.page.size());
        QVERIFY(matches(outcome.image, rig.window.page));
    }

    void startRefusals_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("band"); // relative to the target area
        QTest::addColumn<bool>("accepted");
        // The bands below are given in the same coordinates as this rectangle, which spans x from
        // 100 to 500. The band starting at 350 with a width of 200 ends at 550 and so leaves it.
        const QRectF area(100, 50, 400, 300);
        // The minimum width counts in device pixels: 64 at scale 2 makes 128 and is enough, while
        // 63.9 makes 127.8 and is refused.
        QTest::newRow("64 px at scale 2") << 2.0 << QRectF(150, 50, 64, 300) << true;
        QTest::newRow("63.9 px at scale 2") << 2.0 << QRectF(150, 50, 63.9, 300) << false;
        QTest::newRow("128 px at scale 1") << 1.0 << QRectF(150, 50, 128, 300) << true;
        QTest::newRow("127 px at scale 1") << 1.0 << QRectF(150, 50, 127, 300) << false;
        // Together with the next row this brackets the tolerance for the top edge: a difference of
        // 0.000002 is refused, 0.0000001 is taken as rounding.
        QTest::newRow("top off by 2e-6") << 1.0 << QRectF(150, 50.000002, 200, 300) << false;
        QTest::newRow("top off by 1e-7") << 1.0 << QRectF(150, 50.0000001, 200, 300) << true;
        QTest::newRow("shorter band") << 1.0 << QRectF(150, 50, 200, 299) << false;
        QTest::newRow("outside the area") << 1.0 << QRectF(350, 50, 200, 300) << false;
        // Comparisons with a NaN are false, so a check that merely looks for values out of range
        // would let this band through.
        QTest::newRow("not finite") << 1.0 << QRectF(qQNaN(), 50, 200, 300) << false;
        QTest::newRow("whole area") << 1.0 << area << true;
    }
    void startRefusals()
    {
        QFETCH(double, scale);
        QFETCH(QRectF, band);
        QFETCH(bool, accepted);
        Rig rig(scale);
        // The probe needs an answer, so the fake replies for now. Holding it again below leaves
        // the first move unanswered, and an accepted capture then stays running for the check.
        rig.positioner->hold = false;
        QVERIFY(rig.probe());
        rig.positioner->hold = true; // only the start matters here
        rig.controller->start(WindowId, band);
        QCOMPARE(rig.controller->isRunning(), accepted);
        if (accepted) {
            QCOMPARE(rig.completed->count(), 0);
            return;
        }
        // No waiting here: a refusal is reported before start() returns.
        QCOMPARE(rig.completed->count(), 1);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Failed);
        QCOMPARE(outcome.error, CaptureErrorCode::Unsupported);
        QVERIFY(outcome.message.startsWith(QStringLiteral("Bitte einen mindestens 128 Pixel breiten Bereich")));
        // A refused band must not have scrolled the user's window at all.
        QVERIFY(rig.positioner->positions.isEmpty());
    }

    void startWithoutTarget()
    {
        Rig rig;
        rig.controller->start(WindowId, rig.window.frame);
        QCOMPARE(rig.completed->count(), 1);
        QCOMPARE(rig.outcome().error, CaptureErrorCode::Unsupported);
        QCOMPARE(rig.outcome().message,
                 QStringLiteral("Der Scrollbereich ist nicht mehr verfügbar. Bitte die Aufnahme erneut starten."));
        // A cancel forgets the probed target.
        QVERIFY(rig.probe());
        // Nothing is running, so this cancel must not report a completion of its own. The count of
        // 2 below is made up of the two refused starts.
        rig.controller->cancel();
        rig.controller->start(WindowId, rig.window.frame);
        QCOMPARE(rig.completed->count(), 2);
        QCOMPARE(rig.outcome(1).error, CaptureErrorCode::Unsupported);
    }

    void probeIsTriedThreeTimes()
    {
        Rig rig;
        rig.positioner->probeStatus = ScrollStatus::Unavailable;
        QSignalSpy status(rig.controller.get(), &ScrollCaptureController::probeStatus);
        QSignalSpy available(rig.controller.get(), &ScrollCaptureController::available);
        StderrCapture errors;
        rig.controller->probe(rig.candidate());
        // The repeats are timed, so the check polls while the event loop runs instead of looking
        // once.
        QTRY_COMPARE(rig.positioner->probes.size(), 3);
        QTRY_COMPARE(status.last().at(1).toString(), QStringLiteral("Scrollaufnahme hier nicht verfügbar"));
        // Six times the retry pause of 5 ms, long enough for a fourth probe to appear if there
        // were one.
        QTest::qWait(30);
        QCOMPARE(rig.positioner->probes.size(), 3);
        // Each attempt reports its own result, but the text that scrolling is not available here
        // appears a single time, after the last attempt.
        QCOMPARE(available.count(), 3);
        QVERIFY(!available.last().at(1).toBool());
        QStringList texts;
        for (const QList<QVariant>& args : status)
            texts.append(args.at(1).toString());
        QCOMPARE(texts.count(QStringLiteral("Scrollbereich wird geprüft …")), 3);
        QCOMPARE(texts.count(QStringLiteral("Scrollaufnahme hier nicht verfügbar")), 1);
        QVERIFY(errors.all().contains("\"event\":\"scroll-probe\""));
    }

    void staleProbeReplyIsIgnored()
    {
        Rig rig;
        // The fake keeps its replies back, so the test can deliver the one for the first probe
        // after the second has begun.
        rig.positioner->hold = true;
        QSignalSpy available(rig.controller.get(), &ScrollCaptureController::available);
        rig.controller->probe(rig.candidate());
        const QString first = rig.positioner->probes.last();
        WindowCandidate other = rig.candidate();
        other.id = QStringLiteral("{0b5d4e0e-1111-4a7e-9a0b-3a2d7b0c9e11}");
        rig.controller->probe(other);
        // Probing another window withdraws the pending request under its id.
        QVERIFY(rig.positioner->cancels.contains(first));
        // The reply is a successful one, so the old id is the reason it has to be dropped.
        // Accepting it would offer the first window's area for the second.
        Q_EMIT rig.positioner->probed(first, rig.positioner->offered, ScrollStatus::Success, QString());
        QCOMPARE(available.count(), 0);
        // An empty candidate only ends probing.
        rig.controller->probe(WindowCandidate());
        QCOMPARE(rig.positioner->probes.size(), 2);
    }

    void rangeStepChecks_data()
    {
        QTest::addColumn<int>("tamperAt");   // the position answer (0-based) to change
        QTest::addColumn<double>("maximumOffset");
        QTest::addColumn<bool>("stay");      // answer the previous position
        // Answer 0 belongs to the first move. The maximum must stay what the probe offered, and a
        // change of 0.02 already counts as a changed scroll area.
        QTest::newRow("maximum off by 0.02") << 0 << 0.02 << false;
        // Answer 2 is the first one after the anchors. It claims the position is still at the top
        // although a move was asked for.
        QTest::newRow("no move in the middle") << 2 << 0.0 << true;
    }
    void rangeStepChecks()
    {
        QFETCH(int, tamperAt);
        QFETCH(double, maximumOffset);
        QFETCH(bool, stay);
        Rig rig;
        int answers = 0;
        // The counter goes up with each answer and a single one matches, so the answers before and
        // after it pass unchanged, including the one for the scroll-back.
        rig.positioner->tamper = [&](double& current, double& maximum, ScrollStatus&) {
            if (answers++ != tamperAt)
                return;
            maximum += maximumOffset;
            if (stay)
                current = rig.window.minimum; // still at the top anchor
        };
        QVERIFY(rig.probe());
        rig.controller->start(WindowId, rig.window.frame);
        QVERIFY(rig.waitCompleted());
        const CaptureOutcome outcome = rig.outcome();
        // Searched for inside the message, because a kept part puts its own introduction in front
        // of the reason.
        QVERIFY(outcome.message.contains(QStringLiteral("Der Scrollbereich hat sich verändert oder reagiert nicht "
                                                        "zuverlässig.")));
        if (tamperAt == 0) {
            // Nothing was composed yet: a plain failure.
            QCOMPARE(outcome.status, CaptureStatus::Failed);
            QCOMPARE(outcome.error, CaptureErrorCode::InvalidData);
        } else {
            // The anchors were taken: the top part is kept.
            QCOMPARE(outcome.status, CaptureStatus::Captured);
            QVERIFY(outcome.message.startsWith(QStringLiteral("Unvollständige Scrollaufnahme:")));
            QVERIFY(!outcome.image.isNull());
        }
    }

    void restoreOutcomes_data()
    {
        QTest::addColumn<QString>("ending");
        // Status and error are the enum values as integers. The rows show the rule for a failed
        // scroll-back: it turns a cancelled capture from status 1 into 2, but leaves a finished
        // image at 0 and just adds the message.
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("message");
        const QString restore = QStringLiteral("Die ursprüngliche Scrollposition konnte nicht wiederhergestellt werden.");
        // A finished image survives a failed scroll-back; the message says so.
        QTest::newRow("complete, restore off by 0.02") << "complete" << 0 << 0 << true << restore;
        QTest::newRow("complete, restore silent") << "silent" << 0 << 0 << true << restore;
        QTest::newRow("cancel while capturing") << "cancel" << 1 << 0 << false << QStringLiteral("Scrollaufnahme abgebrochen.");
        QTest::newRow("cancel, restore fails") << "cancel-restore" << 2 << 2 << false << restore;
        QTest::newRow("cancel while restoring") << "cancel-restoring" << 1 << 0 << false << QStringLiteral("Scrollaufnahme abgebrochen.");
        QTest::newRow("failure, restore fails") << "fail-restore" << 2 << 2 << false
                                                << QStringLiteral("Der Scrollbereich hat sich verändert oder reagiert nicht "
                                                                  "zuverlässig.\nZusätzlich: ") + restore;
        QTest::newRow("time limit with a part") << "limit" << 0 << 0 << true
                                                << QStringLiteral("Unvollständige Scrollaufnahme: Der bereits aufgenommene "
                                                                  "Bereich wurde übernommen. Die Scrollaufnahme hat das "
                                                                  "Zeitlimit erreicht.");
    }
    void restoreOutcomes()
    {
        QFETCH(QString, ending);
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(bool, image);
        QFETCH(QString, message);
        ScrollCaptureController::Timing timing = fastTiming();
        // The limit rows stall the capture after its first part (below), so
        // the limit only has to outlast that part, however slow the machine.
        if (ending == QLatin1String("limit"))
            timing.rangeLimitMs = 5000;
        // Where the scroll-back is answered, its bound only catches a hang.
        if (ending == QLatin1String("cancel") || ending == QLatin1String("cancel-restoring")
            || ending == QLatin1String("limit"))
            timing.rangeRestoreMs = 30000;
        // The tall page leaves plenty still to be captured once the first part is stitched, so the
        // time limit finds the work unfinished.
        Rig rig(1.0, 1.0, ending == QLatin1String("limit") ? 6000 : 1400, timing);
        const double origin = rig.window.position;
        int answers = 0;
        bool restoring = false;
        rig.positioner->tamper = [&](double& current, double& maximum, ScrollStatus& answerStatus) {
            ++answers;
            if (ending == QLatin1String("fail-restore") && answers == 1)
                maximum += 0.5; // the first move fails the capture
            // Alters the scroll-back alone. The flag by itself is not enough, since it can be set
            // while capture steps are still being answered; the position has to be the origin as
            // well.
            if (!restoring || current != origin)
                return;
            if (ending == QLatin1String("complete") || ending == QLatin1String("cancel-restore")
                || ending == QLatin1String("fail-restore"))
                current += 0.02;
            Q_UNUSED(answerStatus)
        };
        QObject::connect(rig.controller.get(), &ScrollCaptureController::progress, rig.controller.get(),
                         [&](const QString& text) {
                             // The upper anchor is the first picture taken, so the cancel falls in
                             // the middle of capturing. The ending that cancels during the
                             // scroll-back shares the prefix and has to be excluded.
                             if (ending.startsWith(QLatin1String("cancel")) && ending != QLatin1String("cancel-restoring")
                                 && text.startsWith(QStringLiteral("Oberer Bildanker"))) {
                                 // Set before cancel(), because cancel() itself asks for the
                                 // scroll-back whose answer the hook above must recognise.
                                 restoring = true;
                                 rig.controller->cancel();
                             }
                         });
        QVERIFY(rig.probe());
        // The restore is the move back to the origin after the capture;
        // a part is stitched once the capture says how tall it is.
        bool stitched = false;
        QObject::connect(rig.controller.get(), &ScrollCaptureController::progress, rig.controller.get(),
                         [&](const QString& text) {
                             if (text.contains(QStringLiteral("Pixel hoch")))
                                 restoring = stitched = true;
                         });
        if (ending == QLatin1String("silent") || ending == QLatin1String("cancel-restoring")) {
            // The restore never answers; a cancel meanwhile only changes the outcome.
            rig.positioner->silent = [&](double position) {
                // The number of moves keeps the scroll-back apart from a move to the same position
                // early in the capture, which must still be answered.
                return position == origin && rig.positioner->positions.size() > 3;
            };
        }
        if (ending == QLatin1String("limit")) {
            // Once a part is stitched, no further move is answered: the
            // capture waits for it until its time limit ends it.
            rig.positioner->silent = [&](double position) { return stitched && position != origin; };
        }
        // The failing capture ends at its first move, before a height is announced, so the
        // progress text would not set the flag in time for its scroll-back.
        if (ending == QLatin1String("fail-restore") || ending == QLatin1String("limit"))
            restoring = true;
        rig.controller->start(WindowId, rig.window.frame);
        if (ending == QLatin1String("cancel-restoring")) {
            // Waits until the scroll-back has been asked for. The fake does not answer it, so the
            // capture now hangs in its restoring phase.
            QTRY_VERIFY(rig.positioner->positions.size() > 3 && rig.positioner->positions.last() == origin);
            QTest::qWait(20);
            QVERIFY(rig.controller->isRunning());
            // A cancel at this point must neither complete the capture nor start a second
            // scroll-back wait; the result has to hold until the pending move ends.
            rig.controller->cancel();
            QCOMPARE(rig.completed->count(), 0);
            // Answers the pending move by hand. The restore bound of 30 s for this ending is
            // longer than the 15 s that waitCompleted() allows, so a pass proves that this answer
            // ended the capture and not the bound.
            rig.positioner->answerRange(origin, rig.window.maximum); // the restore ends
        }
        QVERIFY(rig.waitCompleted());
        QTest::qWait(20);
        QCOMPARE(rig.completed->count(), 1);
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(int(outcome.status), status);
        QCOMPARE(int(outcome.error), error);
        QCOMPARE(!outcome.image.isNull(), image);
        // Compared from the end, so a row may name just the closing part of a longer message.
        QVERIFY2(outcome.message.endsWith(message), qPrintable(outcome.message));
    }

    void progressReceiverMayEndTheCapture_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("cancel") << false;
        QTest::newRow("delete") << true;
    }
    void progressReceiverMayEndTheCapture()
    {
        QFETCH(bool, destroy);
        Rig rig;
        QVERIFY(rig.probe());
        const int movesBefore = rig.positioner->positions.size();
        // The direct connection runs the receiver inside the signal, in the middle of start().
        // With "delete" the controller is gone when the signal returns, so the code behind it must
        // not touch its members any more.
        QObject::connect(rig.controller.get(), &ScrollCaptureController::progress, rig.controller.get(),
                         [&](const QString&) {
                             if (destroy)
                                 rig.controller.reset();
                             else
                                 rig.controller->cancel();
                         },
                         Qt::DirectConnection);
        rig.controller->start(WindowId, rig.window.frame);
        if (destroy) {
            QVERIFY(!rig.controller);
            QCOMPARE(rig.positioner->positions.size(), movesBefore);
            return;
        }
        // The first step is never issued; only the scroll-back.
        QCOMPARE(rig.positioner->positions.size(), movesBefore + 1);
        // Even a capture cancelled before its first step sends the window to its starting
        // position, and reports its end after that.
        QCOMPARE(rig.positioner->positions.last(), rig.window.position);
        QVERIFY(rig.waitCompleted());
        QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
    }

    // A raise KWin leaves unanswered, and a window picture it fails to
    // deliver, are asked for once more before the capture gives up; a window
    // found elsewhere, or a refusal, ends it at once.
    void kwinAnswers_data()
    {
        QTest::addColumn<QStringList>("raiseErrors");
        QTest::addColumn<bool>("moved");
        // Requests are counted over the whole capture. In the rows that end in a captured image
        // the last two columns are not compared, so their zeros mean nothing.
        QTest::addColumn<QList<int>>("failing"); // the picture requests that fail, from 0
        QTest::addColumn<CaptureErrorCode>("error");
        QTest::addColumn<QString>("failure");    // the capture's message; empty: it is captured
        QTest::addColumn<int>("raises");         // the raises asked for by the failure
        QTest::addColumn<int>("pictures");       // the pictures asked for by the failure
        const QString late = QStringLiteral("KWin hat nicht rechtzeitig geantwortet.");
        const QString gone = QStringLiteral("Das Fenster wurde verschoben, verändert oder geschlossen.");
        const QString failed = QStringLiteral("KDE konnte das Bild nicht aufnehmen.");
        const auto io = CaptureErrorCode::IoError;
        QTest::newRow("raise unanswered once") << QStringList{late} << false << QList<int>{} << io << QString() << 0 << 0;
        // The second failure in a row ends the capture before a picture is requested, and the user
        // sees the text for a moved or closed window, not the late reply itself.
        QTest::newRow("raise unanswered twice in a row") << QStringList{late, late} << false << QList<int>{} << io << gone << 2 << 0;
        QTest::newRow("moved") << QStringList() << true << QList<int>{} << io << gone << 1 << 0;
        QTest::newRow("picture failed once") << QStringList() << false << QList<int>{0} << io << QString() << 0 << 0;
        QTest::newRow("picture timed out once") << QStringList() << false << QList<int>{0} << CaptureErrorCode::TimedOut << QString() << 0 << 0;
        // Requests 0 and 3 fail with successes in between, so each gets its own second try. The
        // allowance is per failure in a row and not per capture.
        QTest::newRow("picture failed once on two frames") << QStringList() << false << QList<int>{0, 3} << io << QString() << 0 << 0;
        // Two raises for two pictures: the repeated picture is preceded by raising the window
        // again. A refused permission is not repeated, so the next row expects one of each.
        QTest::newRow("picture failed twice in a row") << QStringList() << false << QList<int>{0, 1} << io << failed << 2 << 2;
        QTest::newRow("picture not allowed") << QStringList() << false << QList<int>{0} << CaptureErrorCode::PermissionDenied << failed << 1 << 1;
    }
    void kwinAnswers()
    {
        QFETCH(QStringList, raiseErrors);
        QFETCH(bool, moved);
        QFETCH(QList<int>, failing);
        QFETCH(CaptureErrorCode, error);
        QFETCH(QString, failure);
        QFETCH(int, raises);
        QFETCH(int, pictures);
        Rig rig;
        QVERIFY(rig.probe());
        // Scripted after the probe, so the target is offered normally and the faults meet the
        // capture itself.
        rig.catalog->raiseErrors = raiseErrors;
        if (moved)
            rig.catalog->movedFrame = rig.window.frame.translated(40, 0);
        for (int request : failing)
            rig.grabber->failures.insert(request, error);
        rig.controller->start(WindowId, rig.window.frame);
        QVERIFY(rig.waitCompleted());
        const CaptureOutcome outcome = rig.outcome();
        if (failure.isEmpty()) {
            QCOMPARE(outcome.status, CaptureStatus::Captured);
            QVERIFY(matches(outcome.image, rig.window.page));
        } else {
            QCOMPARE(outcome.status, CaptureStatus::Failed);
            QCOMPARE(outcome.message, failure);
            QCOMPARE(rig.catalog->raiseRequests.size(), raises);
            QCOMPARE(rig.grabber->windowRequests.size(), pictures);
        }
    }

    void unstablePictureFails()
    {
        Rig rig;
        int grabs = 0;
        rig.grabber->tamper = [&](const QImage& image) {
            QImage changed = image;
            // Steps the hue by 37 degrees for each picture. Over eleven pictures it runs 0, 37, 74
            // and so on to 333 and then 10, so no two of them have the same colour and the content
            // looks as if it kept moving.
            changed.fill(QColor::fromHsv((grabs++ * 37) % 360, 200, 200));
            return changed;
        };
        QVERIFY(rig.probe());
        rig.controller->start(WindowId, rig.window.frame);
        QVERIFY(rig.waitCompleted());
        QCOMPARE(rig.outcome().status, CaptureStatus::Failed);
        QCOMPARE(rig.outcome().message,
                 QStringLiteral("Der Fensterinhalt bewegt sich weiter; keine stabile Scrollaufnahme möglich."));
        // The number of tries is bounded: the capture gives up after eleven pictures, not when its
        // 20 s limit runs out.
        QCOMPARE(grabs, 11);
    }

    void browserCapture()
    {
        // A page stepped by commands: positions are device rows.
        Rig rig(1.0, 1.0, 1300);
        rig.positioner->offered.browser = true;
        // No deviation is allowed after the scroll-back, since browser positions are whole device
        // rows.
        rig.positioner->offered.restoreTolerance = 0;
        rig.positioner->hold = true;
        rig.positioner->hold = false;
        QVERIFY(rig.probe());
        // From here the test plays the page: the fake records the commands and the pump below
        // answers them.
        rig.positioner->hold = true;
        const double bottom = rig.window.maximum;
        double page = 0;
        int nextEnds = 0;
        int preloadEnds = 0;
        // Answers every command as a page would, a turn later.
        auto answer = [&] {
            // Takes the newest command together with its id, and the reply has to carry that id.
            // There must be at least one command, which the pump checks before calling.
            const BrowserScrollCommand command = rig.positioner->commands.last();
            const QString id = rig.positioner->ids.last();
            bool end = false;
            switch (command) {
            case BrowserScrollCommand::Prepare:
            case BrowserScrollCommand::Rewind:
                page = 0;
                break;
            case BrowserScrollCommand::Preload:
                // The end is reported on arrival: with a bottom of 1000 the page goes to 400, 800
                // and 1000, and the third answer already carries the flag.
                page = std::min(bottom, page + 400);
                end = page >= bottom;
                preloadEnds += end;
                break;
            case BrowserScrollCommand::Next:
                // The end flag says the page could not move any further.
                end = page >= bottom;
                // The flag was taken before this move. With a bottom of 1000, the step from 960
                // arrives at 1000 without it, and the following one stays at 1000 and reports the
                // end. The last rows are thus announced as a normal step first.
                page = std::min(bottom, page + 120);
                nextEnds += end;
                break;
            case BrowserScrollCommand::Restore:
                page = 0;
                break;
            }
            // The window moves before the reply goes out, because the controller may grab as soon
            // as it hears of the new position.
            rig.window.position = page;
            Q_EMIT rig.positioner->browserPositioned(id, page, end, ScrollStatus::Success, QString());
        };
        int handled = 0;
        // Declared after the values its callback refers to, so it is destroyed before them and
        // cannot fire on dead references.
        QTimer pump;
        QObject::connect(&pump, &QTimer::timeout, [&] {
            if (rig.positioner->commands.size() > handled) {
                // Noted before answering: the reply may make the controller issue its next command
                // right away. Noted afterwards, that command would count as handled and the
                // capture would wait for it in vain.
                handled = rig.positioner->commands.size();
                answer();
            }
        });
        pump.start(1);
        rig.controller->start(WindowId, rig.window.frame);
        QVERIFY(rig.waitCompleted());
        const CaptureOutcome outcome = rig.outcome();
        QCOMPARE(outcome.status, CaptureStatus::Captured);
        QVERIFY2(outcome.message.isEmpty(), qPrintable(outcome.message));
        QCOMPARE(outcome.image.size(), rig.window.page.size());
        QVERIFY(matches(outcome.image, rig.window.page));
        QCOMPARE(rig.positioner->commands.first(), BrowserScrollCommand::Prepare);
        QCOMPARE(rig.positioner->commands.last(), BrowserScrollCommand::Restore);
        // Reaching the bottom once does not end the preloading. The page must report its end at
        // least three times, which leaves room for content that loads late.
        QVERIFY(preloadEnds >= 3);
    }

    void frameDumpTrigger_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("armed");
        QTest::newRow("valid") << QString() << true;
        QTest::newRow("readable by others") << "mode" << false;
        QTest::newRow("schema 2") << "schema" << false;
        // This row sets the expiry 2400 seconds ahead and is refused; the other rows use 600. A
        // trigger may not be left armed for long.
        QTest::newRow("expires too late") << "expires" << false;
        QTest::newRow("directory not empty") << "full" << false;
        QTest::newRow("symbolic link in the path") << "link" << false;
    }
    void frameDumpTrigger()
    {
        QFETCH(QString, problem);
        QFETCH(bool, armed);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString dumpPath = base.path() + QStringLiteral("/dump");
        QVERIFY(QDir().mkdir(dumpPath));
        ::chmod(QFile::encodeName(dumpPath).constData(), 0700);
        // The trigger names this path while the checks below look into the real folder, so a dump
        // written through the link would be noticed.
        QString named = dumpPath;
        if (problem == QLatin1String("link")) {
            named = base.path() + QStringLiteral("/alias");
            QVERIFY(QFile::link(dumpPath, named));
        }
        if (problem == QLatin1String("full")) {
            QFile other(dumpPath + QStringLiteral("/other"));
            QVERIFY(other.open(QIODevice::WriteOnly));
        }
        const QString trigger = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/scroll-frame-diagnostic-once.json");
        QFile file(trigger);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(problem == QLatin1String("expires") ? 2400 : 600);
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("schema"), problem == QLatin1String("schema") ? 2 : 1},
                                             {QStringLiteral("expires"), expires.toString(Qt::ISODate)},
                                             {QStringLiteral("directory"), named}})
                       .toJson());
        // Closing writes out the buffered text, so the file is complete before the controller
        // reads it in start().
        file.close();
        ::chmod(QFile::encodeName(trigger).constData(), problem == QLatin1String("mode") ? 0644 : 0600);

        // A stitch that fails for good: the page changes between anchors.
        Rig rig(1.0, 1.0, 1400);
        int grabs = 0;
        rig.grabber->tamper = [&](const QImage& image) {
            ++grabs;
            // The pictures at both ends show the real page, and those in between are one flat
            // colour chosen by position. Repeated pictures at one position are equal, so they pass
            // as stable, but they share nothing with the anchors and cannot be joined.
            if (rig.window.position <= 0 || rig.window.position >= rig.window.maximum)
                return image;
            QImage noise = image;
            noise.fill(QColor::fromHsv(int(rig.window.position) % 360, 90, 250));
            return noise;
        };
        QVERIFY(rig.probe());
        StderrCapture errors;
        rig.controller->start(WindowId, rig.window.frame);
        // The trigger is consumed by the start whatever it says, unless it
        // failed the file checks (others could read it).
        QCOMPARE(QFile::exists(trigger), problem == QLatin1String("mode"));
        // The row with the wrong file mode leaves the trigger in place, and a later test would
        // find it in the shared folder.
        QFile::remove(trigger);
        QVERIFY(rig.waitCompleted());
        // A refused trigger must not disturb the capture: it completes either way, and the folder
        // stays without pictures.
        const bool dumped = QFile::exists(dumpPath + QStringLiteral("/current.png"));
        QCOMPARE(dumped, armed);
        if (armed) {
            QVERIFY(QFile::exists(dumpPath + QStringLiteral("/previous.png")));
            QVERIFY(QFile::exists(dumpPath + QStringLiteral("/metrics.json")));
            QVERIFY(errors.all().contains("\"phase\":\"frame-dump\""));
            QVERIFY(errors.all().contains("\"success\":true"));
        }
    }

    void frameDumpNeverOverwrites()
    {
        QTemporaryDir base;
        const QString dumpPath = base.path() + QStringLiteral("/dump");
        QVERIFY(QDir().mkdir(dumpPath));
        ::chmod(QFile::encodeName(dumpPath).constData(), 0700);
        const QString trigger = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/scroll-frame-diagnostic-once.json");
        QFile file(trigger);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("schema"), 1},
                                             {QStringLiteral("expires"),
                                              QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate)},
                                             {QStringLiteral("directory"), dumpPath}})
                       .toJson());
        file.close();
        ::chmod(QFile::encodeName(trigger).constData(), 0600);
        Rig rig;
        rig.grabber->tamper = [&](const QImage& image) {
            // Again pictures that are stable but cannot be joined, so that the stitch fails and a
            // dump is due.
            if (rig.window.position <= 0 || rig.window.position >= rig.window.maximum)
                return image;
            QImage noise = image;
            noise.fill(QColor::fromHsv(int(rig.window.position) % 360, 90, 250));
            return noise;
        };
        QVERIFY(rig.probe());
        StderrCapture errors;
        rig.controller->start(WindowId, rig.window.frame);
        // Someone puts a file there after the directory was checked.
        QFile planted(dumpPath + QStringLiteral("/previous.png"));
        // start() has accepted the empty folder and the event loop has not run since, so the file
        // appears between the check and the writing of the dump.
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("mine");
        planted.close();
        QVERIFY(rig.waitCompleted());
        // The same object was closed after writing, so it can be opened again to read what is on
        // disk now.
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), QByteArray("mine"));
        // The log shows that a dump was attempted and reported as failed. Without this, the
        // untouched file could just as well mean that no dump had been armed.
        QVERIFY(errors.all().contains("\"phase\":\"frame-dump\""));
        QVERIFY(errors.all().contains("\"success\":false"));
    }
};

GLIMMORA_PLAIN_TEST_MAIN(TestScrollCaptureController)
#include "tst_scrollcapturecontroller.moc"
