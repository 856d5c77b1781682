// Element regions through LinuxCaptureService: the reader's candidates, the
// catalogue check and the fresh window image, and which elements reach the
// overlay. The overlay is the real one, shown offscreen.

#include "recordinglayershell.h"
#include "tst_linuxcaptureservicefakes.h"

#include "capture/captureselectionoverlay_p.h"
#include "capture/captureselectionsurface.h"

#include "support/foreignpid.h"
#include "support/testsession.h"

#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>

using namespace glimmora;
using namespace glimmora::test;

namespace {

using Regions = QList<CaptureRegionCandidate>;

const QRect workspace(0, 0, 1920, 1080);
const QString windowA = QStringLiteral("{aaaaaaaa-0000-4000-8000-000000000001}");
const QString windowB = QStringLiteral("{bbbbbbbb-0000-4000-8000-000000000002}");
const QRectF frameA(100, 100, 60, 40);
// Covers the right half of A, so that hovering A raises it.
const QRectF frameB(150, 110, 40, 40);

// Every pixel tells where it is.
QImage gradient(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x * 7 + y * 3) % 256);
    }
    return image;
}

WindowCandidate candidate(const QString& id, const QRectF& frame)
{
    WindowCandidate window;
    window.id = id;
    window.frameGeometry = frame;
    window.clientGeometry = frame;
    window.bufferGeometry = frame;
    window.pid = foreignPid;
    window.application = QStringLiteral("org.example.app");
    return window;
}

Regions elements(const QList<QRectF>& rects)
{
    Regions regions;
    for (qsizetype i = 0; i < rects.size(); ++i)
        regions.append({QStringLiteral("e%1").arg(i), rects.at(i), CaptureRegionCandidate::Element, QRect()});
    return regions;
}

QStringList ids(const Regions& regions)
{
    QStringList list;
    for (const CaptureRegionCandidate& region : regions)
        list.append(region.id);
    return list;
}

// Changes the blue byte of one pixel.
QImage withChangedByte(QImage image, const QPoint& pixel)
{
    const QRgb old = image.pixel(pixel);
    image.setPixel(pixel, qRgba(qRed(old), qGreen(old), qBlue(old) ^ 1, qAlpha(old)));
    return image;
}

CaptureRegionCandidate marker()
{
    return {QStringLiteral("earlier"), QRectF(102, 102, 20, 20), CaptureRegionCandidate::Element, QRect()};
}

struct Elements
{
    explicit Elements(int lookStillMs = 0)
        : rig(QStringLiteral("wayland"), timing(lookStillMs), false, true)
    {
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
    }

    static LinuxCaptureService::Timing timing(int lookStillMs = 0)
    {
        LinuxCaptureService::Timing t = Rig::fastTiming();
        t.browserSnapshotMs = 60;
        t.lookStillMs = lookStillMs;
        return t;
    }

    // Up to the overlay on screen over the frozen desktop.
    bool select(const QList<WindowCandidate>& windows, double scale = 1.0)
    {
        rig.screens->list = {screen(QStringLiteral("DP-1"), workspace, QStringLiteral("a1"))};
        rig.request(QStringLiteral("r"), CaptureTarget::WindowOrRegion);
        if (!waitUntil([&] { return rig.catalog->catalogRequests.size() == 1; }))
            return false;
        rig.catalog->answerCatalog(windows, workspace, QPointF(1900, 1070));
        if (!waitUntil([&] { return !rig.backend->requests.isEmpty(); }))
            return false;
        frozen = gradient(QSize(int(std::round(workspace.width() * scale)), int(std::round(workspace.height() * scale))));
        rig.backend->answer(frozen, scale);
        catalogue = windows;
        return waitUntil(
            [&] { return rig.service->phase() == 4 && rig.overlay().ready() && !rig.overlay().inputBlocked(); });
    }

    // Hovers A under B: raised, captured as `shown`, its elements read.
    bool raisedPreview(const QImage& shownImage)
    {
        if (!select({candidate(windowB, frameB), candidate(windowA, frameA)}))
            return false;
        rig.overlay().hover(QPointF(110, 110));
        if (!waitUntil([&] { return rig.raise->raiseRequests.size() == 1; }))
            return false;
        rig.raise->answerRaise(frameA);
        if (rig.windowBackend->windowRequests.size() != 1)
            return false;
        shown = shownImage;
        rig.windowBackend->answer(shown, 1.0);
        return rig.overlay().previewWindowId() == windowA && rig.regionReader->probes.size() == 1;
    }

    QString elementId() const { return rig.regionReader->probes.last().first; }

    // The reader answers, the catalogue is unchanged, the fresh image is
    // asked for.
    bool readAndCheck(const Regions& regions)
    {
        Q_EMIT rig.regionReader->resolved(elementId(), windowA, regions);
        if (rig.previewCatalog->catalogRequests != QStringList{elementId()})
            return false;
        rig.previewCatalog->answerCatalog(catalogue, workspace, QPointF());
        return waitUntil([&] {
            return !rig.previewBackend->requests.isEmpty() || !rig.previewBackend->windowRequests.isEmpty();
        });
    }

    // Answers the fresh image and lets the layout check pass.
    void answerFresh(const CaptureOutcome& outcome, double scale)
    {
        CaptureSelectionOverlayTest::plantWindowRegions(rig.overlay(), windowA, {marker()});
        const qsizetype checks = rig.layout->layoutRequests.size();
        Q_EMIT rig.previewBackend->completed(elementId(), outcome, scale);
        waitUntil([&] { return rig.layout->layoutRequests.size() > checks; }, 500);
        spin(20);
    }
    void answerFresh(const QImage& image, double scale)
    {
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = image;
        answerFresh(outcome, scale);
    }

    // Up to the overlay over window A alone, on KWin `kwinVersion`; `active`:
    // A had the keyboard at the freeze.
    bool selectLookWindow(int kwinVersion, bool active)
    {
        rig.previewBackend->current.version = kwinVersion;
        rig.lookBackend->current.version = kwinVersion;
        WindowCandidate window = candidate(windowA, frameA);
        window.active = active;
        return select({window});
    }

    // A desktop image as KWin `kwinVersion` captures it for the element
    // check: all of it, or before KWin 5 window A alone.
    static QImage asCaptured(const QImage& desktop, int kwinVersion)
    {
        return kwinVersion >= 5 ? desktop : desktop.copy(frameA.toRect());
    }

    // The frozen desktop as the window that had the keyboard shows it: f as
    // frozen, i in its inactive look, which greys the larger element, e0 at
    // (120, 105, 20, 10), and j with another change there, one beyond that
    // look.
    QImage lookDesktop(QChar look) const
    {
        QImage image = frozen.copy();
        if (look != QLatin1Char('f')) {
            for (int y = 106; y < 112; ++y) {
                for (int x = 122; x < 135; ++x)
                    image.setPixel(x, y, look == QLatin1Char('i') ? qRgb(200, 200, 200) : qRgb(60, 60, 200));
            }
        }
        return image;
    }

    QStringList offered() { return ids(CaptureSelectionOverlayTest::windowRegions(rig.overlay()).value(windowA)); }

    // The captures of the look and the check's fresh images asked for so
    // far, as they are asked of KWin `kwinVersion`.
    qsizetype looksAsked(int kwinVersion) const
    {
        return kwinVersion >= 5 ? rig.lookBackend->requests.size() : rig.lookBackend->windowRequests.size();
    }
    qsizetype freshAsked(int kwinVersion) const
    {
        return kwinVersion >= 5 ? rig.previewBackend->requests.size() : rig.previewBackend->windowRequests.size();
    }

    // Answers the look capture under way as KWin `kwinVersion` does: f, i or
    // j as lookDesktop() draws them, x a capture KWin did not deliver.
    void answerLook(int kwinVersion, QChar look)
    {
        if (look == QLatin1Char('x')) {
            CaptureOutcome failed;
            failed.status = CaptureStatus::Failed;
            failed.message = QStringLiteral("KWin did not answer in time.");
            rig.lookBackend->answer(failed);
        } else {
            rig.lookBackend->answer(asCaptured(lookDesktop(look), kwinVersion), 1.0);
        }
    }
    // Answers `looks` one by one as they are asked for, from the capture
    // after the first `before` on; before KWin 5 each of window A alone.
    bool answerLooks(int kwinVersion, const QString& looks, qsizetype before)
    {
        for (qsizetype i = 0; i < looks.size(); ++i) {
            if (!waitUntil([&] { return looksAsked(kwinVersion) == before + i + 1; }))
                return false;
            if (kwinVersion < 5 && rig.lookBackend->windowRequests.last().at(1) != windowA)
                return false;
            answerLook(kwinVersion, looks.at(i));
        }
        return true;
    }

    Rig rig;
    QImage frozen;
    QImage shown;
    QList<WindowCandidate> catalogue;
};

} // namespace

class LinuxCaptureServiceElementsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A raised window's elements against a fresh window capture.
    void raisedWindowElements_data()
    {
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<QPoint>("changedPixel"); // in window pixels; (-1, -1) for none
        QTest::addColumn<QSize>("freshGrowth");
        QTest::addColumn<QStringList>("expected");

        const QList<QRectF> three{QRectF(120, 105, 20, 10), QRectF(105, 105, 10, 10), QRectF(105, 120, 12, 12)};
        QTest::newRow("unchanged, smallest first") << three << QPoint(-1, -1) << QSize(0, 0) << QStringList{"e1", "e2", "e0"};
        QTest::newRow("one byte differs in one element")
            << three << QPoint(25, 8) << QSize(0, 0) << QStringList{"e1", "e2"};
        QTest::newRow("a byte outside every element") << three << QPoint(55, 35) << QSize(0, 0) << QStringList{"e1", "e2", "e0"};
        QTest::newRow("equal areas keep their order")
            << QList<QRectF>{QRectF(105, 105, 10, 20), QRectF(120, 105, 20, 10), QRectF(140, 125, 10, 10)}
            << QPoint(-1, -1) << QSize(0, 0) << QStringList{"e2", "e0", "e1"};
        QTest::newRow("partly outside the window")
            << QList<QRectF>{QRectF(150, 125, 20, 10), QRectF(105, 105, 10, 10)} << QPoint(-1, -1) << QSize(0, 0)
            << QStringList{"e1"};
        QTest::newRow("fresh image 2 px wider") << three << QPoint(-1, -1) << QSize(2, 0) << QStringList{"earlier"};
        QTest::newRow("fresh image 1 px taller than the shown one")
            << three << QPoint(-1, -1) << QSize(0, 1) << QStringList{"earlier"};
    }
    void raisedWindowElements()
    {
        QFETCH(QList<QRectF>, rects);
        QFETCH(QPoint, changedPixel);
        QFETCH(QSize, freshGrowth);
        QFETCH(QStringList, expected);

        Elements e;
        QVERIFY(e.raisedPreview(gradient(frameA.size().toSize())));
        QVERIFY(e.readAndCheck(elements(rects)));
        QCOMPARE(e.rig.previewBackend->windowRequests.size(), 1);
        QCOMPARE(e.rig.previewBackend->windowRequests.first(), (QStringList{e.elementId(), windowA}));

        QImage fresh = changedPixel.x() < 0 ? e.shown : withChangedByte(e.shown, changedPixel);
        if (freshGrowth != QSize(0, 0))
            fresh = gradient(fresh.size() + freshGrowth);
        e.answerFresh(fresh, 1.0);
        QCOMPARE(e.offered(), expected);
    }

    // Nothing is published for answers that do not belong to the element
    // job as it stands.
    void staleOrFailedAnswers_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("capture failed") << "failed";
        QTest::newRow("another id") << "id";
        QTest::newRow("scale not finite") << "nan";
        QTest::newRow("shown preview of another window") << "preview";
        QTest::newRow("selection pending") << "pending";
    }
    void staleOrFailedAnswers()
    {
        QFETCH(QString, what);
        Elements e;
        QVERIFY(e.raisedPreview(gradient(frameA.size().toSize())));
        QVERIFY(e.readAndCheck(elements({QRectF(105, 105, 10, 10)})));
        CaptureOutcome outcome;
        outcome.status = CaptureStatus::Captured;
        outcome.image = e.shown;
        double scale = 1.0;
        if (what == QLatin1String("failed")) {
            outcome.status = CaptureStatus::Failed;
            outcome.image = QImage();
            outcome.error = CaptureErrorCode::Failed;
        } else if (what == QLatin1String("nan")) {
            scale = std::nan("");
        } else if (what == QLatin1String("preview")) {
            CaptureSelectionOverlayTest::setPreviewWindowId(e.rig.overlay(), windowB);
        } else if (what == QLatin1String("pending")) {
            Q_EMIT e.rig.overlay().selectionPendingChanged(true);
        }
        if (what == QLatin1String("id")) {
            CaptureSelectionOverlayTest::plantWindowRegions(e.rig.overlay(), windowA, {marker()});
            Q_EMIT e.rig.previewBackend->completed(QStringLiteral("older"), outcome, scale);
            spin(30);
        } else {
            e.answerFresh(outcome, scale);
        }
        QCOMPARE(e.offered(), QStringList{"earlier"});
    }

    void emptyReaderAnswerStartsNothing()
    {
        Elements e;
        QVERIFY(e.raisedPreview(gradient(frameA.size().toSize())));
        Q_EMIT e.rig.regionReader->resolved(e.elementId(), windowA, {});
        Q_EMIT e.rig.regionReader->resolved(QStringLiteral("older"), windowA, elements({QRectF(105, 105, 10, 10)}));
        Q_EMIT e.rig.regionReader->resolved(e.elementId(), windowB, elements({QRectF(105, 105, 10, 10)}));
        spin(20);
        QVERIFY(e.rig.previewCatalog->catalogRequests.isEmpty());
    }

    // A window cut from the frozen desktop is checked against a fresh
    // capture of the whole desktop, cut the same way; KWin 5 cannot leave
    // the overlay out of that, so there the window is captured alone.
    void frozenWindowElements_data()
    {
        QTest::addColumn<int>("kwinVersion");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("freshScale");
        QTest::addColumn<QPoint>("changedPixel"); // in desktop pixels; (-1, -1) for none
        QTest::addColumn<QStringList>("expected");
        // Buffer beyond the frame (a window's own shadow) on each side, and
        // extra pixels of the window-alone image beyond that buffer.
        QTest::addColumn<QMargins>("shadow");
        QTest::addColumn<int>("extra");
        QTest::newRow("unchanged") << 5 << 1.0 << 1.0 << QPoint(-1, -1) << QStringList{"e1", "e0"} << QMargins() << 0;
        QTest::newRow("unchanged at scale 2") << 5 << 2.0 << 2.0 << QPoint(-1, -1) << QStringList{"e1", "e0"} << QMargins() << 0;
        QTest::newRow("a changed byte in the larger one") << 5 << 1.0 << 1.0 << QPoint(125, 110) << QStringList{"e1"} << QMargins() << 0;
        QTest::newRow("at scale 2 a changed byte in the smaller one")
            << 5 << 2.0 << 2.0 << QPoint(2 * 106, 2 * 126) << QStringList{"e0"} << QMargins() << 0;
        QTest::newRow("a changed byte outside the window") << 5 << 1.0 << 1.0 << QPoint(20, 20) << QStringList{"e1", "e0"} << QMargins() << 0;
        QTest::newRow("another scale") << 5 << 1.0 << 1.000001 << QPoint(-1, -1) << QStringList{"earlier"} << QMargins() << 0;
        QTest::newRow("KWin 5, unchanged") << 4 << 1.0 << 1.0 << QPoint(-1, -1) << QStringList{"e1", "e0"} << QMargins() << 0;
        QTest::newRow("KWin 5 at scale 2, a changed byte in the smaller one")
            << 4 << 2.0 << 2.0 << QPoint(2 * 106, 2 * 126) << QStringList{"e0"} << QMargins() << 0;
        QTest::newRow("KWin 5, a window with its own shadow")
            << 4 << 1.0 << 1.0 << QPoint(-1, -1) << QStringList{"e1", "e0"} << QMargins(6, 4, 8, 10) << 0;
        QTest::newRow("KWin 5 at scale 2, shadow, a changed byte in the larger one")
            << 4 << 2.0 << 2.0 << QPoint(2 * 125, 2 * 110) << QStringList{"e1"} << QMargins(6, 4, 8, 10) << 0;
        QTest::newRow("KWin 5, a changed byte in the shadow") << 4 << 1.0 << 1.0 << QPoint(97, 99)
                                                              << QStringList{"e1", "e0"} << QMargins(6, 4, 8, 10) << 0;
        QTest::newRow("KWin 5, an image larger than frame and buffer")
            << 4 << 1.0 << 1.0 << QPoint(-1, -1) << QStringList{"earlier"} << QMargins(6, 4, 8, 10) << 2;
    }
    void frozenWindowElements()
    {
        QFETCH(int, kwinVersion);
        QFETCH(double, scale);
        QFETCH(double, freshScale);
        QFETCH(QPoint, changedPixel);
        QFETCH(QStringList, expected);
        QFETCH(QMargins, shadow);
        QFETCH(int, extra);

        Elements e;
        e.rig.previewBackend->current.version = kwinVersion;
        WindowCandidate window = candidate(windowA, frameA);
        window.bufferGeometry = frameA.marginsAdded(QMarginsF(shadow));
        QVERIFY(e.select({window}, scale));
        e.rig.overlay().hover(QPointF(110, 110));
        QCOMPARE(e.rig.overlay().previewWindowId(), windowA);
        QCOMPARE(e.rig.regionReader->probes.size(), 1);
        QVERIFY(e.readAndCheck(elements({QRectF(120, 105, 20, 10), QRectF(105, 125, 10, 10)})));
        const QImage desktop = changedPixel.x() < 0 ? e.frozen : withChangedByte(e.frozen, changedPixel);
        if (kwinVersion >= 5) {
            QCOMPARE(e.rig.previewBackend->requests, QStringList{e.elementId()});
            QVERIFY(e.rig.previewBackend->windowRequests.isEmpty());
            e.answerFresh(desktop, freshScale);
        } else {
            QVERIFY(e.rig.previewBackend->requests.isEmpty());
            QCOMPARE(e.rig.previewBackend->windowRequests, (QList<QStringList>{{e.elementId(), windowA}}));
            const QRectF alone = window.bufferGeometry.adjusted(0, 0, extra, extra);
            const QRectF pixels(alone.x() * scale, alone.y() * scale, alone.width() * scale, alone.height() * scale);
            e.answerFresh(desktop.copy(pixels.toRect()), freshScale);
        }
        QCOMPARE(e.offered(), expected);
    }

    // The window that had the keyboard at the freeze redraws itself as
    // inactive once the selection takes the keyboard: it is captured, as
    // the element check captures, until it holds still in a new look, and
    // its elements pass against that look too. A check that comes first
    // waits for the look and takes a new image then: the one it had may
    // show the window on its way there.
    void windowThatLostTheKeyboard_data()
    {
        QTest::addColumn<int>("kwinVersion");
        QTest::addColumn<bool>("active");        // the window had the keyboard at the freeze
        QTest::addColumn<QString>("looks");      // what the look captures show, in order: f frozen, i inactive, j another, x failed
        QTest::addColumn<bool>("checkFirst");    // the element check's image arrives before the looks
        QTest::addColumn<QString>("fresh");      // the check's image: f, i or j
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("stillMs");       // how long the look must hold still
        QTest::addColumn<QString>("again");      // the looks once a check saw a change the looks had not
        const QStringList both{"e1", "e0"};
        QTest::newRow("inactive, settled") << 5 << true << "fii" << false << "i" << both << 0 << "";
        QTest::newRow("KWin 5, inactive, settled") << 4 << true << "fii" << false << "i" << both << 0 << "";
        QTest::newRow("the check waits for the look") << 5 << true << "ii" << true << "i" << both << 0 << "";
        QTest::newRow("the check's image on the way to the look") << 5 << true << "jii" << true << "j" << both << 0 << "";
        QTest::newRow("KWin 5, the check's image on the way") << 4 << true << "jii" << true << "j" << both << 0 << "";
        QTest::newRow("unchanged window") << 5 << true << "ii" << false << "f" << both << 0 << "";
        QTest::newRow("changed beyond the inactive look") << 5 << true << "ii" << false << "j" << QStringList{"e1"} << 0 << "";
        QTest::newRow("never changed, nor when watched again: its frozen look") << 5 << true << "ffffffff" << false << "i" << QStringList{"e1"} << 0 << "ffffffff";
        // A toolkit starved of time greys the window after the looks gave up.
        QTest::newRow("greyed after the looks gave up: watched again") << 5 << true << "ffffffff" << false << "i" << both << 0 << "ii";
        QTest::newRow("KWin 5, greyed after the looks gave up") << 4 << true << "ffffffff" << false << "i" << both << 0 << "ii";
        QTest::newRow("unchanged while watched, and still so") << 5 << true << "ffffffff" << false << "f" << both << 0 << "";
        QTest::newRow("never still: the last look") << 5 << true << "ijijijij" << false << "j" << both << 0 << "";
        QTest::newRow("a failed look capture is asked again") << 5 << true << "xii" << false << "i" << both << 0 << "";
        QTest::newRow("KWin 5, a failed look capture is asked again") << 4 << true << "ixi" << false << "i" << both << 0 << "";
        // A machine too busy to let the toolkit finish: half way there, the
        // window held still for two captures.
        QTest::newRow("held still half way") << 5 << true << "jjiiiiii" << false << "i" << both << 60000 << "";
        QTest::newRow("every look capture failed: its frozen look") << 5 << true << "xxxxxxxx" << false << "i" << QStringList{"e1"} << 0 << "xxxxxxxx";
        QTest::newRow("not the window that had the keyboard") << 5 << false << "" << false << "i" << QStringList{"e1"} << 0 << "";
    }
    void windowThatLostTheKeyboard()
    {
        QFETCH(int, kwinVersion);
        QFETCH(bool, active);
        QFETCH(QString, looks);
        QFETCH(bool, checkFirst);
        QFETCH(QString, fresh);
        QFETCH(QStringList, expected);
        QFETCH(int, stillMs);
        QFETCH(QString, again);

        Elements e(stillMs);
        QVERIFY(e.selectLookWindow(kwinVersion, active));
        const auto desktop = [&](QChar look) { return e.lookDesktop(look); };
        const auto asCaptured = [&](const QImage& image) { return e.asCaptured(image, kwinVersion); };

        // The selection gets the keyboard.
        QVERIFY(!e.rig.overlay().surfaces().isEmpty());
        e.rig.overlay().surfaces().first()->activateWindow();
        QVERIFY(waitUntil(
            [&] { return QGuiApplication::focusWindow() == e.rig.overlay().surfaces().first()->windowHandle(); }));
        if (!active) {
            spin(20);
            QVERIFY(e.rig.lookBackend->order.isEmpty());
        }
        if (active && !checkFirst)
            QVERIFY(e.answerLooks(kwinVersion, looks, 0));

        e.rig.overlay().hover(QPointF(110, 110));
        QCOMPARE(e.rig.overlay().previewWindowId(), windowA);
        QVERIFY(e.readAndCheck(elements({QRectF(120, 105, 20, 10), QRectF(105, 125, 10, 10)})));
        const auto freshAsked = [&] { return e.freshAsked(kwinVersion); };
        const qsizetype asked = freshAsked();
        e.answerFresh(asCaptured(desktop(fresh.at(0))), 1.0);
        if (checkFirst) {
            QCOMPARE(e.offered(), QStringList{"earlier"});
            QVERIFY(e.answerLooks(kwinVersion, looks, 0));
            // Checked in an image of the window as it shows that look.
            QVERIFY(waitUntil([&] { return freshAsked() == asked + 1; }));
            e.answerFresh(asCaptured(desktop(looks.back())), 1.0);
        }
        if (!again.isEmpty()) {
            // The check waits for the window to be watched once more.
            QCOMPARE(e.offered(), QStringList{"earlier"});
            QVERIFY(e.answerLooks(kwinVersion, again, looks.size()));
            QVERIFY(waitUntil([&] { return freshAsked() == asked + 1; }));
            e.answerFresh(asCaptured(desktop(fresh.at(0))), 1.0);
        }
        QCOMPARE(e.offered(), expected);
        QCOMPARE(freshAsked(), asked + (checkFirst || !again.isEmpty() ? 1 : 0));
        // No more captures than the looks answered.
        spin(60);
        QCOMPARE(e.rig.lookBackend->order.size(), looks.size() + again.size());
    }

    // While the reader walks the tree of the window that lost the keyboard,
    // the toolkit is busy answering it and may hold still without having
    // drawn its inactive look: a look capture under way when the read begins
    // is not counted, none is made until the read ends, and the stillness
    // and the bound on captures count from there.
    void windowBeingRead_data()
    {
        QTest::addColumn<int>("kwinVersion");
        QTest::addColumn<QChar>("duringRead"); // what the capture under way at the read shows: f, i, j or x failed
        QTest::addColumn<QString>("looks");    // the captures after the read
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("again");     // the looks once the check saw a change the looks had not
        const QStringList both{"e1", "e0"};
        QTest::newRow("held still while read, then the inactive look") << 5 << QChar(QLatin1Char('j')) << "ii" << both << "";
        QTest::newRow("KWin 5, held still while read") << 4 << QChar(QLatin1Char('j')) << "ii" << both << "";
        QTest::newRow("a capture that failed while read") << 5 << QChar(QLatin1Char('x')) << "ii" << both << "";
        QTest::newRow("already inactive when the read began") << 5 << QChar(QLatin1Char('i')) << "i" << both << "";
        QTest::newRow("the bound counts from the read's end: its frozen look")
            << 5 << QChar(QLatin1Char('j')) << "ffffffff" << QStringList{"e1"} << "ffffffff";
    }
    void windowBeingRead()
    {
        QFETCH(int, kwinVersion);
        QFETCH(QChar, duringRead);
        QFETCH(QString, looks);
        QFETCH(QStringList, expected);
        QFETCH(QString, again);

        Elements e;
        QVERIFY(e.selectLookWindow(kwinVersion, true));
        const auto desktop = [&](QChar look) { return e.lookDesktop(look); };
        const auto asCaptured = [&](const QImage& image) { return e.asCaptured(image, kwinVersion); };
        const auto asked = [&] { return e.looksAsked(kwinVersion); };

        // The selection gets the keyboard; the first look capture is under way.
        QVERIFY(!e.rig.overlay().surfaces().isEmpty());
        e.rig.overlay().surfaces().first()->activateWindow();
        QVERIFY(waitUntil(
            [&] { return QGuiApplication::focusWindow() == e.rig.overlay().surfaces().first()->windowHandle(); }));
        QVERIFY(waitUntil([&] { return asked() == 1; }));

        // The hover starts the read; the capture comes back during it.
        e.rig.overlay().hover(QPointF(110, 110));
        QCOMPARE(e.rig.overlay().previewWindowId(), windowA);
        QCOMPARE(e.rig.regionReader->probes.size(), 1);
        e.answerLook(kwinVersion, duringRead);
        spin(60);
        QCOMPARE(asked(), 1);

        // The read ends: the captures go on, and the check waits for the look.
        QVERIFY(e.readAndCheck(elements({QRectF(120, 105, 20, 10), QRectF(105, 125, 10, 10)})));
        const auto freshAsked = [&] { return e.freshAsked(kwinVersion); };
        const qsizetype fresh = freshAsked();
        e.answerFresh(asCaptured(desktop(QLatin1Char('i'))), 1.0);
        QCOMPARE(e.offered(), QStringList{"earlier"});
        QVERIFY(e.answerLooks(kwinVersion, looks, 1));
        QVERIFY(waitUntil([&] { return freshAsked() == fresh + 1; }));
        e.answerFresh(asCaptured(desktop(QLatin1Char('i'))), 1.0);
        if (!again.isEmpty()) {
            QCOMPARE(e.offered(), QStringList{"earlier"});
            QVERIFY(e.answerLooks(kwinVersion, again, looks.size() + 1));
            QVERIFY(waitUntil([&] { return freshAsked() == fresh + 2; }));
            e.answerFresh(asCaptured(desktop(QLatin1Char('i'))), 1.0);
        }
        QCOMPARE(e.offered(), expected);
        spin(60);
        QCOMPARE(e.rig.lookBackend->order.size(), looks.size() + again.size() + 1);
    }

    // KWin takes the keyboard from the window before this program hears
    // that the selection has it, and a busy desktop can be slow to tell it:
    // a check made in between may already see the window greyed. What that
    // check confirms is offered at once, the rest once the inactive look
    // has settled, in a new image.
    void keyboardReachesTheSelectionAfterTheCheck_data()
    {
        QTest::addColumn<int>("kwinVersion");
        QTest::newRow("KWin 6") << 5;
        QTest::newRow("KWin 5") << 4;
    }
    void keyboardReachesTheSelectionAfterTheCheck()
    {
        QFETCH(int, kwinVersion);
        Elements e;
        QVERIFY(e.selectLookWindow(kwinVersion, true));
        const auto inactive = Elements::asCaptured(e.lookDesktop(QLatin1Char('i')), kwinVersion);
        const auto asked = [&] { return e.looksAsked(kwinVersion); };
        const auto freshAsked = [&] { return e.freshAsked(kwinVersion); };

        // The selection starts while another window of ours has the keyboard.
        QVERIFY(!e.rig.overlay().surfaces().isEmpty());
        QWindow* surface = e.rig.overlay().surfaces().first()->windowHandle();
        QWindow elsewhere;
        elsewhere.resize(10, 10);
        elsewhere.show();
        elsewhere.requestActivate();
        QVERIFY(waitUntil([&] { return QGuiApplication::focusWindow() == &elsewhere; }));
        LinuxCaptureServiceProbe::beginInactiveLook(*e.rig.service);
        const qsizetype looksBefore = asked();

        e.rig.overlay().hover(QPointF(110, 110));
        QCOMPARE(e.rig.overlay().previewWindowId(), windowA);
        QVERIFY(e.readAndCheck(elements({QRectF(120, 105, 20, 10), QRectF(105, 125, 10, 10)})));
        const qsizetype fresh = freshAsked();
        e.answerFresh(inactive, 1.0);
        QCOMPARE(e.offered(), QStringList{"e1"});
        QCOMPARE(asked(), looksBefore);

        // The selection gets the keyboard; the window settles in its look.
        surface->requestActivate();
        QVERIFY(e.answerLooks(kwinVersion, QStringLiteral("ii"), looksBefore));
        QVERIFY(waitUntil([&] { return freshAsked() == fresh + 1; }));
        e.answerFresh(inactive, 1.0);
        QCOMPARE(e.offered(), (QStringList{"e1", "e0"}));
        spin(60);
        QCOMPARE(freshAsked(), fresh + 1);
    }

    // The element frames of the window under the pointer are checked in the
    // background: a drag made while that check runs, or that a check
    // begins in the middle of, is taken as a region.
    void dragDuringTheElementCheck_data()
    {
        QTest::addColumn<bool>("pressFirst");
        QTest::newRow("drag after the check began") << false;
        QTest::newRow("check begins during the drag") << true;
    }
    void dragDuringTheElementCheck()
    {
        QFETCH(bool, pressFirst);
        Elements e;
        QVERIFY(e.select({candidate(windowA, frameA)}));
        CaptureSelectionOverlay& overlay = e.rig.overlay();
        overlay.hover(QPointF(110, 110));
        QCOMPARE(overlay.previewWindowId(), windowA);
        QCOMPARE(e.rig.regionReader->probes.size(), 1);
        // From here on the layout answers only when the test says so.
        e.rig.layout->autoFingerprint.clear();
        const qsizetype checks = e.rig.layout->layoutRequests.size();
        const auto beginCheck = [&] {
            Q_EMIT e.rig.regionReader->resolved(e.elementId(), windowA, elements({QRectF(120, 105, 20, 10)}));
            e.rig.previewCatalog->answerCatalog(e.catalogue, workspace, QPointF());
        };
        if (!pressFirst)
            beginCheck();
        overlay.press(QPointF(110, 110));
        overlay.hover(QPointF(140, 125));
        if (pressFirst)
            beginCheck();
        QCOMPARE(e.rig.layout->layoutRequests.size(), checks + 1);
        QVERIFY(!overlay.inputBlocked());
        overlay.hover(QPointF(180, 160));
        overlay.release(QPointF(180, 160));
        QVERIFY(overlay.selectionPending());
        QCOMPARE(overlay.selection(), QRectF(110, 110, 70, 50));

        e.rig.layout->answer(QStringLiteral("fp-1"));
        spin(20);
        QVERIFY(overlay.selectionPending());
        QCOMPARE(overlay.selection(), QRectF(110, 110, 70, 50));
        QCOMPARE(e.rig.completed->size(), 0);
    }

    // The browser check before the freeze: an answer after a cancel, or
    // after the wait for it ended, starts no workspace capture.
    void lateWorkspaceSnapshot_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("after a cancel") << true;
        QTest::newRow("after the wait ended") << false;
    }
    void lateWorkspaceSnapshot()
    {
        QFETCH(bool, cancelled);
        Rig rig(QStringLiteral("wayland"), Elements::timing(), true);
        rig.layout->autoFingerprint = QStringLiteral("fp-1");
        rig.screens->list = {screen(QStringLiteral("DP-1"), workspace, QStringLiteral("a1"))};
        rig.request(QStringLiteral("r"), CaptureTarget::WindowOrRegion);
        WAIT_FOR(rig.catalog->catalogRequests.size() == 1);
        rig.catalog->answerCatalog({candidate(windowA, frameA)}, workspace, QPointF(1, 1));
        QCOMPARE(rig.workspaceReader->snapshots.size(), 1);
        const QString snapshot = rig.workspaceReader->snapshots.first().first;
        if (cancelled) {
            rig.service->cancel(QStringLiteral("r"));
            WAIT_FOR(rig.completed->size() == 1);
            QCOMPARE(rig.outcome().status, CaptureStatus::Cancelled);
        } else {
            WAIT_FOR(rig.backend->requests.size() == 1);
        }
        const qsizetype captures = rig.backend->requests.size();
        Q_EMIT rig.workspaceReader->browserSnapshotResolved(snapshot, {});
        spin(30);
        QCOMPARE(rig.backend->requests.size(), captures);
        QCOMPARE(rig.completed->size(), cancelled ? 1 : 0);
    }
};

GLIMMORA_PLAIN_TEST_MAIN(LinuxCaptureServiceElementsTest)
#include "tst_linuxcaptureserviceelements.moc"
