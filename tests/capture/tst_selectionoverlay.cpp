/*
 * Drives the selection overlay through whole runs on one 1920 × 1080 screen and compares the
 * ordered text log of its signals, its rectangles, its texts and its painted pixels with expected
 * ones. Each test gets a fresh overlay with a fake presenter and a signal log; start() begins a
 * run and waits until it is ready, and log->take() then drops what the start reported. Input comes
 * either straight from press, hover and release, or as Qt events sent to the surface. When the
 * overlay reports a hovered window, the fixture answers with an image from the previews map, so a
 * test decides by filling that map whether a window has a live preview. A result or a cancel ends
 * the run, while reports about scrolling leave it active.
 */
#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionoverlay_p.h"
#include "capture/captureselectionsurface.h"
#include "capture/captureselectionsurface_p.h"
#include "capture/selectiongeometry.h"
#include "selectionfixture.h"
#include "support/testsession.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace glimmora;
using namespace selectiontest;

// These two types are used as test data columns, which store their values by metatype.
Q_DECLARE_METATYPE(QList<glimmora::CaptureRegionCandidate>)
Q_DECLARE_METATYPE(glimmora::SelectionMode)

namespace {

// One screen at the origin with a device pixel ratio of 1, so a pixel of a grabbed surface has the
// same coordinates as the logical point it shows.
const char screensJson[] = R"({"screens":[{"name":"Main","x":0,"y":0,"width":1920,"height":1080,)"
                               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";

// Covers exactly the screen above. With the usual frozen image of 1920 × 1080 one logical unit is
// one image pixel; tests that need a finer grid pass a larger image.
const QRect workspace(0, 0, 1920, 1080);

QImage solidImage(QSize size, QColor color)
{
    // A translucent colour is rounded when it is stored premultiplied, so what is read back can
    // differ slightly from the colour passed in.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Kind 0 is used for plain elements, 1 for a web page and 2 for the frame that makes the browser
// target available. Without a pixel rectangle the overlay has to derive the size from the window's
// preview.
CaptureRegionCandidate candidate(const QString& id, const QRectF& rect, int kind = 0, const QRect& pixels = {})
{
    return {id, rect, kind, pixels};
}

// Equal within the rounding of premultiplied blending.
bool near(QColor a, QColor b)
{
    // Alpha is not compared, so a test that cares about it checks it separately.
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 && qAbs(a.blue() - b.blue()) <= 1;
}

QColor blendedOver(QColor top, QRgb below)
{
    // Source-over with straight alpha, as the eye would compose it.
    const double a = top.alphaF();
    // The lower colour counts as opaque, and so does the result. Shade of alpha 110 over a channel
    // of 200 gives 200 × (1 - 110 / 255) = 113.7, rounded to 114.
    return QColor(qRound(top.red() * a + qRed(below) * (1 - a)), qRound(top.green() * a + qGreen(below) * (1 - a)),
                  qRound(top.blue() * a + qBlue(below) * (1 - a)));
}

} // namespace

// The members are rebuilt or cleared by init() before each test row, so no run, log entry or
// preview carries over to the next.
class SelectionOverlayTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CaptureSelectionOverlay> overlay;
    // Attached to the overlay, so it must be created after it and destroyed before it.
    std::unique_ptr<SignalLog> log;
    FakePresenter presenter;
    // Live previews the fake owner hands over when a window is hovered.
    QHash<QString, QImage> previews;

    // Begins a run and returns whether it became ready in time. The pointer decides which window
    // is hovered from the beginning; its default is the centre of the screen. A larger image size
    // means more pixels per logical unit.
    bool start(SelectionMode mode, const QList<CaptureWindowCandidate>& windows = {},
               QSize imageSize = QSize(1920, 1080), std::optional<QPointF> pointer = QPointF(960, 540))
    {
        overlay->startRun(frozenDesktop(imageSize), workspace, windows, mode, pointer);
        // Waiting this way keeps the event loop running, so events queued during the start are
        // delivered.
        return QTest::qWaitFor([&] { return overlay->ready(); });
    }

    // There is one screen and so one surface. Asking with value(0) gives null instead of an access
    // out of range when no run is active.
    CaptureSelectionSurface* surface() const { return overlay->surfaces().value(0).data(); }

    // Both events are at the same point, so the distance is zero and this cannot count as a drag
    // where a minimum distance applies.
    void click(const QPointF& p)
    {
        overlay->press(p);
        overlay->release(p);
    }

    // The hover in between is the movement; the release repeats the end point, so the selection
    // ends exactly there.
    void drag(const QPointF& from, const QPointF& to)
    {
        overlay->press(from);
        overlay->hover(to);
        overlay->release(to);
    }

    // A pending element target whose chain under (300, 300) is [A, B, window].
    void prepareElementChain()
    {
        const QRectF frame(100, 100, 800, 600);
        // The preview must be in the map before the start, as the window is already hovered when
        // the run begins and the request is answered then.
        previews.insert(QStringLiteral("w"), solidImage(frame.size().toSize(), Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(300, 300)));
        // C also holds (300, 300), but it spans y 280 to 360 while A spans 250 to 350. It does not
        // contain A, so it cannot be the next larger frame around it and is missing from the
        // chain.
        overlay->setWindowRegions(QStringLiteral("w"), {candidate(QStringLiteral("A"), QRectF(250, 250, 100, 100)),
                                                        candidate(QStringLiteral("B"), QRectF(150, 150, 300, 300)),
                                                        candidate(QStringLiteral("C"), QRectF(200, 280, 200, 80))});
        // Comes after the regions: the element target needs at least one detected frame under the
        // pointer.
        overlay->chooseTarget(CaptureSelectionOverlay::Element, QStringLiteral("w"));
        QCOMPARE(overlay->target(), CaptureSelectionOverlay::Element);
    }

private Q_SLOTS:
    // Prepares a complete overlay that has no run yet. Presenter and log are attached before a
    // test can start one, so the log holds a run's events from the first on.
    void init()
    {
        overlay = std::make_unique<CaptureSelectionOverlay>();
        // A fresh presenter also forgets the calls recorded by the test before.
        presenter = FakePresenter();
        presenter.install(*overlay);
        log = std::make_unique<SignalLog>(*overlay);
        previews.clear();
        // Plays the owner that captures a hovered window. The slot runs inside the signal, so the
        // preview is already set when hover or press returns and a test can click at once.
        connect(overlay.get(), &CaptureSelectionOverlay::hoveredWindow, this, [this](const QString& id) {
            // A window without an entry stays without a preview; several tests use this to reach
            // the loading state or to deliver the preview by hand.
            if (!previews.contains(id))
                return;
            // The frame is taken from the overlay's own list, so it matches the hovered window
            // exactly. The last argument marks the image as one of the whole window.
            for (const CaptureWindowCandidate& window : std::as_const(CaptureSelectionOverlayTest::windows(*overlay))) {
                if (window.id == id)
                    overlay->setWindowPreview(id, previews.value(id), window.frame, true);
            }
        });
    }

    void cleanup()
    {
        // The log refers to the overlay, so it goes first.
        log.reset();
        overlay.reset();
        // Objects handed to deleteLater would otherwise wait for an event loop and could still
        // exist in the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // RegionImmediate is for targets that use the region as soon as the button is released; Region
    // and Window wait for a confirmation.
    void modeByTarget()
    {
        QCOMPARE(selectionModeFor(CaptureTarget::ColorPick), SelectionMode::Color);
        QCOMPARE(selectionModeFor(CaptureTarget::Measure), SelectionMode::RegionImmediate);
        QCOMPARE(selectionModeFor(CaptureTarget::DirectOcr), SelectionMode::RegionImmediate);
        QCOMPARE(selectionModeFor(CaptureTarget::WindowOrRegion), SelectionMode::Window);
        QCOMPARE(selectionModeFor(CaptureTarget::Region), SelectionMode::Region);
    }

    // Each row breaks one condition for a start and keeps the others valid, so a failing row
    // points to the check that is missing.
    void refusedRunStarts_data()
    {
        QTest::addColumn<bool>("nullImage");
        QTest::addColumn<QRect>("workspaceRect");
        QTest::addColumn<QPointF>("pointer");
        QTest::newRow("null frozen image") << true << workspace << QPointF(10, 10);
        QTest::newRow("invalid workspace") << false << QRect() << QPointF(10, 10);
        QTest::newRow("pointer outside") << false << workspace << QPointF(2500, 10);
        QTest::newRow("pointer not finite") << false << workspace << QPointF(qInf(), 10);
    }

    // A refused start reports "cancelled" and nothing else, so the caller gets an answer and need
    // not test a return value.
    void refusedRunStarts()
    {
        QFETCH(bool, nullImage);
        QFETCH(QRect, workspaceRect);
        QFETCH(QPointF, pointer);
        // Called directly, because start() would wait for a ready run that does not come.
        overlay->startRun(nullImage ? QImage() : frozenDesktop({1920, 1080}), workspaceRect, {},
                          SelectionMode::Region, pointer);
        QCOMPARE(log->take(), QStringList{QStringLiteral("cancelled")});
        QVERIFY(!overlay->active());
        QVERIFY(overlay->surfaces().isEmpty());
        // The arguments are checked before the presenter is asked for anything.
        QVERIFY(presenter.calls.isEmpty());
    }

    void regionClick_data()
    {
        QTest::addColumn<SelectionMode>("mode");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QStringList>("expected");
        // The selection of one logical unit spans exactly 100 to 101 and 200 to 201, which is one
        // pixel on each axis.
        QTest::newRow("region on a pixel corner") << SelectionMode::Region << QPointF(100, 200)
                                                  << QStringList{"pending:1", "pending:0", "region:100,200 1x1:editor"};
        // From 100.25 to 101.25 the unit touches columns 100 and 101, and from 200.5 to 201.5 rows
        // 200 and 201, hence 2 × 2 pixels.
        QTest::newRow("region inside pixels touches two per axis")
            << SelectionMode::Region << QPointF(100.25, 200.5)
            << QStringList{"pending:1", "pending:0", "region:100,200 2x2:editor"};
        // Without a confirmation the point itself is converted and not a unit around it, so it
        // gives the one pixel that contains it.
        QTest::newRow("immediate region reports one pixel")
            << SelectionMode::RegionImmediate << QPointF(100.25, 200.5)
            << QStringList{"dragStarted", "region:100,200 1x1:editor"};
    }

    void regionClick()
    {
        QFETCH(SelectionMode, mode);
        QFETCH(QPointF, point);
        QFETCH(QStringList, expected);
        QVERIFY(start(mode));
        log->take();
        click(point);
        if (mode == SelectionMode::Region) {
            QVERIFY(overlay->selectionPending());
            // A click without a drag still gives a usable selection: one logical unit starting at
            // the point.
            QCOMPARE(overlay->selection(), QRectF(point, QSizeF(1, 1)));
            overlay->confirmSelection();
            // The rows leave this event out. A plain region run reports it already for a click, as
            // there is no window that the click could mean instead.
            expected.prepend(QStringLiteral("dragStarted"));
        }
        QCOMPARE(log->take(), expected);
        QVERIFY(!overlay->active());
    }

    void windowClickOrDrag_data()
    {
        // The distance comes from the platform's style hints, so the rows stay right wherever it
        // differs.
        const int distance = QGuiApplication::styleHints()->startDragDistance();
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<bool>("dragged");
        // The two rows lie on either side of the limit: one unit less is still a click on the
        // window, and the exact distance already begins a region.
        QTest::newRow("one short of the drag distance") << QPointF(distance - 1, 0) << false;
        QTest::newRow("exactly the drag distance") << QPointF(distance, 0) << true;
        // Manhattan distance: diagonally this is well short of it in length.
        QTest::newRow("diagonal reaching it") << QPointF(distance / 2, distance - distance / 2) << true;
    }

    // The same press can mean the window or a region, and the distance between press and pointer
    // decides. Both ways end in a pending selection, which is then confirmed to see what it
    // became.
    void windowClickOrDrag()
    {
        QFETCH(QPointF, offset);
        QFETCH(bool, dragged);
        const QRectF frame(200, 200, 600, 400);
        // Without a loaded preview a click on the window would select nothing, and the rows that
        // are not drags would fail.
        previews.insert(QStringLiteral("w1"), solidImage(frame.size().toSize(), Qt::red));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w1"), frame}}, QSize(1920, 1080), QPointF(400, 300)));
        QCOMPARE(overlay->previewWindowId(), QStringLiteral("w1"));
        log->take();

        const QPointF from(400, 300);
        overlay->press(from);
        // The first half stays below the limit, so the decision has to be made from the press
        // point and not from the last step.
        overlay->hover(from + offset / 2);
        overlay->hover(from + offset);
        overlay->release(from + offset);
        QVERIFY(overlay->selectionPending());
        overlay->confirmSelection();
        // The rows move along one axis or both. A purely horizontal move of 10 units has no
        // height, but the conversion still gives 10 × 1 pixels.
        const QRect region = logicalToPixelRect(QRectF(from, from + offset).normalized(), workspace, {1920, 1080});
        // A click names the window by its id and reports no drag; a drag reports its start and
        // ends as a pixel region.
        const QStringList expected = dragged
            ? QStringList{"dragStarted", "pending:1", "pending:0",
                          QStringLiteral("region:%1:editor").arg(regionText(region))}
            : QStringList{"pending:1", "pending:0", "window:w1:editor"};
        QCOMPARE(log->take(), expected);
    }

    // Goes through the three states of a hovered window: no preview, a full capture announced but
    // not there, and both present. Only the last accepts a click.
    void windowNeedsItsPreview()
    {
        const QRectF frame(200, 200, 600, 400);
        // The previews map is empty here, so the hover request stays unanswered.
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w1"), frame}}, QSize(1920, 1080), QPointF(400, 300)));
        click(QPointF(400, 300));
        QVERIFY(!overlay->selectionPending());

        overlay->setWindowPreview(QStringLiteral("w1"), solidImage({600, 400}, Qt::red), frame, true);
        // The live preview alone would be enough for a click. Announcing a full capture closes the
        // window again until that capture arrives.
        overlay->setFullWindowPreviewPending(QStringLiteral("w1"), true);
        click(QPointF(400, 300));
        QVERIFY(!overlay->selectionPending());

        // The full frame is (150, 180, 700, 450), which contains the live frame and has one unit
        // for each pixel of the 700 × 450 image.
        overlay->setFullWindowPreview(QStringLiteral("w1"), solidImage({700, 450}, Qt::blue), frame,
                                      frame.adjusted(-50, -20, 50, 30));
        QVERIFY(!overlay->pendingFullWindowPreviews().contains(QStringLiteral("w1")));
        // The size shown is that of the full capture, as this is the image that a confirmation
        // would deliver, not the 600 × 400 of the live preview.
        QCOMPARE(overlay->selectionPixelSize(), QSize(700, 450));
        click(QPointF(400, 300));
        QVERIFY(overlay->selectionPending());
        QCOMPARE(overlay->fullWindowSnapshot(QStringLiteral("w1")).size(), QSize(700, 450));
    }

    void clickAcrossWindowsConfirmsNothing()
    {
        // Two windows side by side: a short press and release across their
        // border stays a click, but it ends on another window.
        const QRectF left(100, 100, 500, 500);
        // The left window ends at x 600, where this one begins. Press and release at 597 and 603
        // are 6 units apart and fall on different windows.
        const QRectF right(600, 100, 500, 500);
        previews.insert(QStringLiteral("a"), solidImage({500, 500}, Qt::red));
        previews.insert(QStringLiteral("b"), solidImage({500, 500}, Qt::blue));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("a"), left}, {QStringLiteral("b"), right}},
                      QSize(1920, 1080), QPointF(597, 300)));
        QCOMPARE(overlay->hoveredWindowId(), QStringLiteral("a"));
        log->take();
        overlay->press(QPointF(597, 300));
        overlay->release(QPointF(603, 300));
        // The release updates the hovered window first. It is then no longer the pressed one, so
        // the click is dropped, although both windows have a preview.
        QCOMPARE(overlay->hoveredWindowId(), QStringLiteral("b"));
        QVERIFY(!overlay->selectionPending());
        QVERIFY(log->take().isEmpty());
        QVERIFY(overlay->active());
    }

    void monitorEdge_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("monitor");
        // The edge is one unit wide: 0.5 lies in the first column and 1919.2 in the last one,
        // which begins at 1919. A point at 1.5 is already in the second column.
        QTest::newRow("outermost column") << QPointF(0.5, 500) << true;
        QTest::newRow("last column") << QPointF(1919.2, 500) << true;
        QTest::newRow("bottom row") << QPointF(700, 1079.9) << true;
        QTest::newRow("one pixel further in") << QPointF(1.5, 500) << false;
    }

    void monitorEdge()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, monitor);
        // No windows are given, so a click away from the edge has nothing to select.
        QVERIFY(start(SelectionMode::Window));
        // Gives the whole screen's rectangle at an edge and an empty one elsewhere.
        QCOMPARE(overlay->monitorAtEdge(point), monitor ? workspace : QRect());
        log->take();
        click(point);
        QCOMPARE(overlay->selectionPending(), monitor);
        if (monitor) {
            overlay->confirmSelection();
            // The monitor is reported as an ordinary region in image pixels and not by a window
            // id.
            QCOMPARE(log->take(), (QStringList{"pending:1", "pending:0", "region:0,0 1920x1080:editor"}));
        }
    }

    void clampedPointerMapsIntoTheLastPixel()
    {
        QVERIFY(start(SelectionMode::Region));
        // The two directions differ: -5 is raised to exactly 0, while 5000 goes to just below
        // 1920, because the far border itself no longer belongs to a pixel.
        const QPointF c = overlay->clampPoint(QPointF(5000, -5));
        QCOMPARE(c, QPointF(1920 - 0.000001, 0));
        QVERIFY(c.x() < 1920);
        QCOMPARE(logicalToPixelRect(QRectF(c, QSizeF(0, 0)), workspace, QSize(1920, 1080)), QRect(1919, 0, 1, 1));
    }

    void pixelSizeOfFrames_data()
    {
        QTest::addColumn<QRect>("candidatePixels");
        QTest::addColumn<bool>("fullWindow");
        QTest::addColumn<QSize>("expected");
        // A frame (200, 200, 100, 50) of a window at (100, 100) whose live
        // preview has two pixels per logical unit.
        QTest::newRow("the frame's own pixels") << QRect(20, 20, 300, 200) << false << QSize(300, 200);
        // The preview has 1600 pixels over 800 units, so the frame of 100 × 50 units becomes 200 ×
        // 100 pixels.
        QTest::newRow("no pixels of its own: mapped onto the preview") << QRect() << false << QSize(200, 100);
        // With the whole-window flag set, the size follows the frozen desktop at one pixel per
        // unit, although the preview is finer.
        QTest::newRow("whole-window preview on the desktop's grid") << QRect() << true << QSize(100, 50);
    }

    void pixelSizeOfFrames()
    {
        QFETCH(QRect, candidatePixels);
        QFETCH(bool, fullWindow);
        QFETCH(QSize, expected);
        const QRectF frame(100, 100, 800, 600);
        // The map has no entry for the window, so the test can set the preview itself with the
        // flag of the row.
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(220, 220)));
        overlay->setWindowPreview(QStringLiteral("w"), solidImage({1600, 1200}, Qt::white), frame, fullWindow);
        // Set after the preview, since regions are not taken before the window has one.
        overlay->setWindowRegions(QStringLiteral("w"),
                                  {candidate(QStringLiteral("f"), QRectF(200, 200, 100, 50), 0, candidatePixels)});
        // In the element target the selection is the detected frame under the pointer at (220,
        // 220) and not the window.
        overlay->chooseTarget(CaptureSelectionOverlay::Element, QStringLiteral("w"));
        QCOMPARE(overlay->selection(), QRectF(200, 200, 100, 50));
        QVERIFY(overlay->hoverIsRegion());
        QCOMPARE(overlay->selectionPixelSize(), expected);
    }

    // The selection spans (500, 300) to (900, 500). Handle 1 is the top edge, 3 the right, 4 the
    // bottom-right corner, 5 the bottom and 7 the left; 8 moves the whole selection.
    void handleDragStopsOnePixelBefore_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("pullTo");
        QTest::addColumn<QRectF>("expected");
        // Workspace of 1920 logical units on a 3840-pixel image: one pixel is
        // half a unit.
        QTest::newRow("left past right") << 7 << QPointF(1900, 400) << QRectF(899.5, 300, 0.5, 200);
        // The right edge may not pass the left one at 500. It stops one pixel after it, at 500.5,
        // which leaves a width of 0.5.
        QTest::newRow("right past left") << 3 << QPointF(10, 400) << QRectF(500, 300, 0.5, 200);
        QTest::newRow("top past bottom") << 1 << QPointF(700, 1000) << QRectF(500, 499.5, 400, 0.5);
        QTest::newRow("bottom past top") << 5 << QPointF(700, 5) << QRectF(500, 300, 400, 0.5);
        // The pointer is clamped just inside the workspace's far border.
        QTest::newRow("corner out of the workspace")
            << 4 << QPointF(5000, 5000) << QRectF(500, 300, 1420 - 0.000001, 780 - 0.000001);
        // A move keeps the size and is held at the border: the left side stops at 1920 - 400 =
        // 1520 and the top at 0.
        QTest::newRow("move stays inside") << 8 << QPointF(5000, -5000) << QRectF(1520, 0, 400, 200);
    }

    void handleDragStopsOnePixelBefore()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, pullTo);
        QFETCH(QRectF, expected);
        // With 3840 pixels on 1920 units a pixel is half a unit, so a limit of one whole unit in
        // place of one pixel would show.
        QVERIFY(start(SelectionMode::Region, {}, QSize(3840, 2160)));
        drag(QPointF(500, 300), QPointF(900, 500));
        QVERIFY(overlay->selectionPending());
        // Moving has no grip of its own in the list of handles, so the centre of the selection is
        // used, away from the edges.
        const QPointF grip = handle == 8 ? QPointF(700, 400) : overlay->selectionHandles().at(handle);
        QCOMPARE(overlay->handleAt(grip), handle);
        overlay->press(grip);
        overlay->hover(pullTo);
        overlay->release(pullTo);
        QCOMPARE(overlay->selection(), expected);
        // No handle may stay active after the release, or the next hover would go on changing the
        // selection.
        QCOMPARE(CaptureSelectionOverlayTest::activeHandle(*overlay), -1);
        QVERIFY(overlay->selectionPending());
    }

    // A pending window that is moved no longer shows that window's area, so it must not be
    // confirmed by its id.
    void changedWindowBecomesRegion()
    {
        const QRectF frame(200, 200, 600, 400);
        previews.insert(QStringLiteral("w1"), solidImage({600, 400}, Qt::red));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w1"), frame}}, QSize(1920, 1080), QPointF(400, 300)));
        click(QPointF(400, 300));
        QCOMPARE(overlay->pendingWindowId(), QStringLiteral("w1"));
        // Pressed inside the selection and moved by (30, 20): the frame goes from (200, 200) to
        // (230, 220) and keeps its 600 × 400 size.
        overlay->press(QPointF(500, 300));
        overlay->hover(QPointF(530, 320));
        overlay->release(QPointF(530, 320));
        QVERIFY(overlay->pendingWindowId().isEmpty());
        log->take();
        overlay->confirmSelection();
        QCOMPARE(log->take(), (QStringList{"pending:0", "region:230,220 600x400:editor"}));
    }

    void windowBeyondWorkspaceIsCut()
    {
        // The window reaches from x 1800 to 2200, but the workspace ends at 1920, so 120 columns
        // remain.
        const QRectF frame(1800, 100, 400, 300);
        previews.insert(QStringLiteral("w1"), solidImage({400, 300}, Qt::red));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w1"), frame}}, QSize(1920, 1080), QPointF(1850, 150)));
        click(QPointF(1850, 150));
        QVERIFY(overlay->selectionPending());
        // The selection is no longer the whole window, so it becomes a plain region already on the
        // click and not first on the confirmation.
        QVERIFY(overlay->pendingWindowId().isEmpty());
        log->take();
        overlay->confirmSelection();
        QCOMPARE(log->take(), (QStringList{"pending:0", "region:1800,100 120x300:editor"}));
    }

    void confirmationSignalOrder_data()
    {
        QTest::addColumn<CaptureDestination>("destination");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("editor") << CaptureDestination::Editor
                                << QStringList{"pending:0", "region:10,20 300x200:editor"};
        // The clipboard gets an extra signal between the end of the pending state and the result,
        // so a listener knows the destination before the region arrives.
        QTest::newRow("clipboard") << CaptureDestination::Clipboard
                                   << QStringList{"pending:0", "confirmingClipboard", "region:10,20 300x200:clipboard"};
    }

    void confirmationSignalOrder()
    {
        QFETCH(CaptureDestination, destination);
        QFETCH(QStringList, expected);
        QVERIFY(start(SelectionMode::Region));
        drag(QPointF(10, 20), QPointF(310, 220));
        log->take();
        // A slot of the result may start the next run at once.
        bool activeAtResult = true;
        connect(overlay.get(), &CaptureSelectionOverlay::selectedRegion, this,
                [&] { activeAtResult = overlay->active() || !overlay->surfaces().isEmpty(); });
        // Inside the slot the run must already be inactive and its surfaces gone from the list;
        // otherwise a run begun there would meet the remains of this one.
        overlay->confirmSelection(destination);
        QCOMPARE(log->take(), expected);
        QVERIFY(!activeAtResult);
    }

    void videoAndManualScroll_data()
    {
        QTest::addColumn<bool>("videoAvailable");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("video") << true << true << QStringList{"pending:0", "video:10,20 300x200"};
        // Without a recorder the request is ignored: no event is sent and the selection stays
        // pending.
        QTest::newRow("video unavailable") << false << true << QStringList{};
        QTest::newRow("manual scroll") << false << false << QStringList{"pending:0", "manualScroll:10,20 300x200"};
    }

    // Both confirmations send a signal of their own in place of the normal region result, but end
    // the run in the same way.
    void videoAndManualScroll()
    {
        QFETCH(bool, videoAvailable);
        QFETCH(bool, video);
        QFETCH(QStringList, expected);
        overlay->setVideoOffer(videoAvailable, QString());
        QVERIFY(start(SelectionMode::Region));
        drag(QPointF(10, 20), QPointF(310, 220));
        log->take();
        if (video)
            overlay->confirmVideoSelection();
        else
            overlay->confirmManualScrollSelection();
        QCOMPARE(log->take(), expected);
        // The run ends exactly when something was reported, so an ignored request leaves the user
        // where they were.
        QCOMPARE(overlay->active(), expected.isEmpty());
    }

    void cancelEndsOnce()
    {
        QVERIFY(start(SelectionMode::Region));
        drag(QPointF(10, 20), QPointF(310, 220));
        log->take();
        overlay->cancel();
        // A cancel with a pending selection first takes back the pending state, so listeners that
        // follow it do not stay in it.
        QCOMPARE(log->take(), (QStringList{"pending:0", "cancelled"}));
        overlay->cancel();
        // Cancelling an ended run does nothing; an owner may call it without asking first.
        QVERIFY(log->take().isEmpty());

        QVERIFY(start(SelectionMode::Region));
        log->take();
        overlay->cancel();
        // While hovering there was no pending state, so there is none to take back.
        QCOMPARE(log->take(), QStringList{"cancelled"});
    }

    // Starting again without a cancel must end the first run properly: its listeners hear one
    // "cancelled", and its surface stops before the new one is used.
    void newRunCancelsTheOld()
    {
        QVERIFY(start(SelectionMode::Region));
        // A guarded pointer, because the old surface may be deleted while the second start is
        // waiting.
        const QPointer<CaptureSelectionSurface> old = surface();
        log->take();
        QStringList seenAtCancel;
        connect(overlay.get(), &CaptureSelectionOverlay::cancelled, this,
                [&] { seenAtCancel << QString::number(overlay->active()); });
        // The slot records "0": the first run is already inactive when its cancel is reported, and
        // the new one has not become active yet.
        QVERIFY(start(SelectionMode::Window));
        QCOMPARE(log->take(), QStringList{"cancelled"});
        QCOMPARE(seenAtCancel, QStringList{"0"});
        QVERIFY(CaptureSelectionOverlayTest::retiredSurfaces(*overlay).contains(old));
        // A surface that still exists must not be live, so that late events for it cannot reach
        // the new run.
        QVERIFY(!old || !old->live());
        QVERIFY(surface() && surface()->live());
        QCOMPARE(overlay->mode(), SelectionMode::Window);
    }

    void reselectReturnsToHovering()
    {
        QVERIFY(start(SelectionMode::Region));
        drag(QPointF(10, 20), QPointF(310, 220));
        log->take();
        overlay->reselect();
        // Giving up the selection is not a cancel. The run goes on with the same surface, and the
        // next drag reports its start again.
        QCOMPARE(log->take(), QStringList{"pending:0"});
        QVERIFY(!overlay->selectionPending());
        QVERIFY(overlay->selection().isEmpty());
        drag(QPointF(50, 60), QPointF(150, 160));
        overlay->confirmSelection();
        QCOMPARE(log->take(), (QStringList{"dragStarted", "pending:1", "pending:0", "region:50,60 100x100:editor"}));
    }

    // The picked colour is what the user sees at that point: the desktop outside a window, and the
    // preview laid over the desktop inside one.
    void colorPick_data()
    {
        QTest::addColumn<QColor>("previewColor");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QColor>("expected");
        const QPointF outside(1500, 900);
        const QPointF inside(400, 300);
        QTest::newRow("frozen desktop") << QColor(Qt::red) << outside << QColor::fromRgb(frozenColor(1500, 900));
        QTest::newRow("opaque preview") << QColor(Qt::red) << inside << QColor(Qt::red);
        QTest::newRow("half transparent preview blends")
            << QColor(0, 0, 255, 128) << inside << blendedOver(QColor(0, 0, 255, 128), frozenColor(400, 300));
        QTest::newRow("transparent preview shows the desktop")
            << QColor(Qt::transparent) << inside << QColor::fromRgb(frozenColor(400, 300));
    }

    void colorPick()
    {
        QFETCH(QColor, previewColor);
        QFETCH(QPointF, point);
        QFETCH(QColor, expected);
        const QRectF frame(200, 200, 600, 400);
        // The window spans x 200 to 800 and y 200 to 600, so of the two points only (400, 300)
        // lies in it.
        previews.insert(QStringLiteral("w"), solidImage({600, 400}, previewColor));
        QVERIFY(start(SelectionMode::Color, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), point));
        log->take();
        click(point);
        const QStringList events = log->take();
        // A colour run needs no confirmation: the click sends one event and ends the run.
        QCOMPARE(events.size(), 1);
        QVERIFY(events.first().startsWith(QStringLiteral("color:")));
        // The six characters of "color:" are cut off, and the rest is read as a colour name.
        const QColor color(events.first().mid(6));
        // The result is opaque even where the preview is not, because it was blended with the
        // frozen desktop.
        QCOMPARE(color.alpha(), 255);
        QVERIFY2(near(color, expected), qPrintable(events.first() + QStringLiteral(" vs ") + expected.name()));
        QVERIFY(!overlay->active());
    }

    void colorPickRefusals()
    {
        const QRectF frame(200, 200, 600, 400);
        QVERIFY(start(SelectionMode::Color, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(400, 300)));
        log->take();
        // No live preview of the hovered window yet: its pixels are unknown.
        click(QPointF(400, 300));
        // The frozen desktop does have a pixel at this point, but it could differ from the
        // window's own content, so no colour is given and the run stays open.
        QVERIFY(log->take().isEmpty());
        QVERIFY(overlay->active());

        // A frozen pixel that is not fully opaque is not a colour.
        CaptureSelectionOverlayTest::frozenImage(*overlay).setPixelColor(1500, 900, QColor(10, 20, 30, 200));
        // The point is outside the window, so the frozen image alone decides. Its alpha of 200
        // makes the click a refusal and not an end.
        click(QPointF(1500, 900));
        QVERIFY(log->take().isEmpty());
        QVERIFY(overlay->active());
    }

    void windowRegionAcceptance_data()
    {
        QTest::addColumn<QList<CaptureRegionCandidate>>("candidates");
        QTest::addColumn<QStringList>("accepted");
        // Window frame (100, 100, 800, 600), live preview 800 × 600 pixels.
        const QRectF frame(100, 100, 800, 600);
        // A side of 8 units is the smallest accepted; the next row falls just short with 7.9,
        // although its height is large enough.
        QTest::newRow("smallest side") << QList{candidate("a", QRectF(200, 200, 8, 8))} << QStringList{"a"};
        QTest::newRow("too narrow") << QList{candidate("a", QRectF(200, 200, 7.9, 100))} << QStringList{};
        QTest::newRow("empty id") << QList{candidate("", QRectF(200, 200, 50, 50))} << QStringList{};
        QTest::newRow("not finite") << QList{candidate("a", QRectF(200, 200, qInf(), 50))} << QStringList{};
        // The right side would be at 950, but the window ends at 900. Such a frame is dropped and
        // not cut.
        QTest::newRow("outside the frame") << QList{candidate("a", QRectF(850, 200, 100, 50))} << QStringList{};
        // Columns 790 to 809 reach past the 800 columns of the preview, so those pixels could not
        // be read.
        QTest::newRow("pixels outside the preview")
            << QList{candidate("a", QRectF(200, 200, 50, 50), 0, QRect(790, 10, 20, 20))} << QStringList{};
        QTest::newRow("pixels inside the preview")
            << QList{candidate("a", QRectF(200, 200, 50, 50), 0, QRect(100, 100, 50, 50))} << QStringList{"a"};
        // An element that fills the window would add nothing to the window target. The next row
        // shows that a web page may fill it.
        QTest::newRow("element as large as the window") << QList{candidate("a", frame, 0)} << QStringList{};
        QTest::newRow("web page as large as the window") << QList{candidate("a", frame, 1)} << QStringList{"a"};
        // The first of two frames with one id is kept, so an id stands for one frame.
        QTest::newRow("same id twice")
            << QList{candidate("a", QRectF(200, 200, 50, 50)), candidate("a", QRectF(300, 300, 50, 50))}
            << QStringList{"a"};
        // The other direction: different ids do not help when frame and kind are equal. With
        // another kind, as in the next row, both stay.
        QTest::newRow("same frame and kind twice")
            << QList{candidate("a", QRectF(200, 200, 50, 50)), candidate("b", QRectF(200, 200, 50, 50))}
            << QStringList{"a"};
        QTest::newRow("same frame, other kind")
            << QList{candidate("a", QRectF(200, 200, 50, 50), 0), candidate("b", QRectF(200, 200, 50, 50), 1)}
            << QStringList{"a", "b"};
    }

    void windowRegionAcceptance()
    {
        QFETCH(QList<CaptureRegionCandidate>, candidates);
        QFETCH(QStringList, accepted);
        const QRectF frame(100, 100, 800, 600);
        // The regions are checked against the size of this preview, so it has to be loaded before
        // they are passed on.
        previews.insert(QStringLiteral("w"), solidImage({800, 600}, Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(150, 150)));
        overlay->setWindowRegions(QStringLiteral("w"), candidates);
        // Holds for the rows with no accepted frame too: the window then has an empty list, which
        // differs from having no entry at all.
        QVERIFY(CaptureSelectionOverlayTest::windowRegions(*overlay).contains(QStringLiteral("w")));
        QStringList ids;
        const auto& regions = CaptureSelectionOverlayTest::windowRegions(*overlay);
        for (const CaptureRegionCandidate& c : regions.value(QStringLiteral("w")))
            ids << c.id;
        // The order of the accepted frames is compared as well; it is the order in which they were
        // passed in.
        QCOMPARE(ids, accepted);
    }

    void windowRegionsNeedTheLoadedPreview()
    {
        const QRectF frame(100, 100, 800, 600);
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(150, 150)));
        // The candidate itself is acceptable. It is refused because the window has no preview that
        // its frames could be checked against.
        overlay->setWindowRegions(QStringLiteral("w"), {candidate("a", QRectF(200, 200, 50, 50))});
        QVERIFY(!CaptureSelectionOverlayTest::windowRegions(*overlay).contains(QStringLiteral("w")));
    }

    void webPageTarget_data()
    {
        QTest::addColumn<QRectF>("second");
        QTest::addColumn<bool>("available");
        // Two web pages with different frames leave it open which one is meant, so the target is
        // not offered.
        QTest::newRow("two different pages") << QRectF(110, 150, 780, 500) << false;
        // Coordinates that differ by 1e-13 count as the same page, so the noise of a calculation
        // does not make the target disappear.
        QTest::newRow("equal within fuzz") << QRectF(110, 140 + 1e-13, 780, 550) << true;
    }

    void webPageTarget()
    {
        QFETCH(QRectF, second);
        QFETCH(bool, available);
        const QRectF frame(100, 100, 800, 600);
        const QRectF page(110, 140, 780, 550);
        previews.insert(QStringLiteral("w"), solidImage({800, 600}, Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(150, 150)));
        // Two candidates are pages of kind 1. The one of kind 2 in between must not count as a
        // page, but it makes the browser target available in both rows.
        overlay->setWindowRegions(QStringLiteral("w"), {candidate("p1", page, 1), candidate("p2", second, 2),
                                                        candidate("p3", second, 1)});
        QCOMPARE(overlay->targetAvailable(CaptureSelectionOverlay::WebPage), available);
        QVERIFY(overlay->targetAvailable(CaptureSelectionOverlay::Browser));
        overlay->chooseTarget(CaptureSelectionOverlay::WebPage, QStringLiteral("w"));
        // Choosing a target that is not available leaves the window target in place, and the
        // selection stays the window's frame.
        QCOMPARE(overlay->target(), available ? CaptureSelectionOverlay::WebPage : CaptureSelectionOverlay::Window);
        QCOMPARE(overlay->selection(), available ? page : frame);
        QCOMPARE(overlay->hoverIsRegion(), available);
        if (!available)
            return;
        // Clicking the page frame confirms it as a frame of the window.
        click(QPointF(150, 150));
        log->take();
        overlay->confirmSelection();
        // The result carries the window's id as well as the frame, so the receiver can take the
        // pixels from the window's image and not from the desktop.
        QCOMPARE(log->take(), (QStringList{"pending:0", "windowRegion:w:110,140 780x550:editor"}));
    }

    void lostPageFallsBackToWindow()
    {
        const QRectF frame(100, 100, 800, 600);
        previews.insert(QStringLiteral("w"), solidImage({800, 600}, Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(150, 150)));
        overlay->setWindowRegions(QStringLiteral("w"), {candidate("p", QRectF(110, 140, 780, 550), 1)});
        overlay->chooseTarget(CaptureSelectionOverlay::WebPage, QStringLiteral("w"));
        QCOMPARE(overlay->target(), CaptureSelectionOverlay::WebPage);
        // An empty list takes the page away while its target is chosen. The selection must not
        // keep a frame that is no longer known.
        overlay->setWindowRegions(QStringLiteral("w"), {});
        QCOMPARE(overlay->target(), CaptureSelectionOverlay::Window);
        QCOMPARE(overlay->selection(), frame);
    }

    void nestedElementChain()
    {
        prepareElementChain();
        const QRectF frame(100, 100, 800, 600);
        // The order runs from the innermost frame outwards and ends with the window itself, so
        // each entry contains the one before it.
        QCOMPARE(overlay->regionCandidates(), (QList<QRectF>{QRectF(250, 250, 100, 100), QRectF(150, 150, 300, 300),
                                                           frame}));
        QCOMPARE(CaptureSelectionOverlayTest::regionIndex(*overlay), 0);
        QVERIFY(overlay->hoverIsRegion());

        // New detected frames start again at the innermost.
        QVERIFY(overlay->stepRegion(false));
        overlay->setWindowRegions(QStringLiteral("w"), {candidate("A", QRectF(250, 250, 100, 100)),
                                                        candidate("B", QRectF(150, 150, 300, 300))});
        QCOMPARE(CaptureSelectionOverlayTest::regionIndex(*overlay), 0);
    }

    void frameKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<qint64>("startIndex");
        QTest::addColumn<qint64>("expectedIndex");
        // The chain has three entries, so the indices run from 0 to 2 and index 2 is the window.
        // Both directions wrap round at the ends.
        QTest::newRow("tab") << int(Qt::Key_Tab) << 0 << qint64(0) << qint64(1);
        QTest::newRow("tab wraps") << int(Qt::Key_Tab) << 0 << qint64(2) << qint64(0);
        QTest::newRow("shift+tab") << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << qint64(0) << qint64(2);
        // Shift and Tab can arrive as a key of its own, Backtab, so both forms have to step
        // inwards.
        QTest::newRow("backtab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << qint64(1) << qint64(0);
        // With Ctrl held, Tab is not a step, so the index stays at 0.
        QTest::newRow("ctrl+tab does not step") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << qint64(0)
                                                << qint64(0);
    }

    void frameKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(qint64, startIndex);
        QFETCH(qint64, expectedIndex);
        prepareElementChain();
        // Steps outwards until the start index of the row is reached; the loop ends because each
        // index of the chain is visited in turn.
        while (CaptureSelectionOverlayTest::regionIndex(*overlay) != startIndex)
            QVERIFY(overlay->stepRegion(false));
        QTest::keyClick(surface(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(CaptureSelectionOverlayTest::regionIndex(*overlay), expectedIndex);
        QCOMPARE(overlay->selection(), overlay->regionCandidates().at(expectedIndex));
        // The last entry is the window's own frame, which is not a detected region.
        QCOMPARE(overlay->hoverIsRegion(), expectedIndex + 1 < overlay->regionCandidates().size());
    }

    void tabNeedsTheElementTarget()
    {
        const QRectF frame(100, 100, 800, 600);
        previews.insert(QStringLiteral("w"), solidImage({800, 600}, Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(300, 300)));
        overlay->setWindowRegions(QStringLiteral("w"), {candidate("A", QRectF(250, 250, 100, 100))});
        // A frame is known under the pointer, but the element target was not chosen, so Tab has
        // nothing to step through.
        QCOMPARE(overlay->target(), CaptureSelectionOverlay::Window);
        QTest::keyClick(surface(), Qt::Key_Tab);
        QCOMPARE(overlay->selection(), frame);
        // Asked directly, the step also reports that nothing changed.
        QVERIFY(!overlay->stepRegion(false));
    }

    void confirmAndCancelKeys_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("enter confirms") << true << int(Qt::Key_Return)
                                        << QStringList{"pending:0", "region:10,20 300x200:editor"};
        // The main Enter key and the one on the keypad have different key codes, and both must
        // confirm.
        QTest::newRow("keypad enter confirms") << true << int(Qt::Key_Enter)
                                               << QStringList{"pending:0", "region:10,20 300x200:editor"};
        // With nothing pending, Enter neither selects nor cancels, so the run goes on.
        QTest::newRow("enter without a pending selection") << false << int(Qt::Key_Return) << QStringList{};
        // One press of Escape ends the whole run. It does not go back to hovering, as reselect()
        // does.
        QTest::newRow("escape while pending") << true << int(Qt::Key_Escape)
                                              << QStringList{"pending:0", "cancelled"};
        QTest::newRow("escape while hovering") << false << int(Qt::Key_Escape) << QStringList{"cancelled"};
    }

    void confirmAndCancelKeys()
    {
        QFETCH(bool, pending);
        QFETCH(int, key);
        QFETCH(QStringList, expected);
        QVERIFY(start(SelectionMode::Region));
        // The drag is left out in the hovering rows, so the same key meets both states.
        if (pending)
            drag(QPointF(10, 20), QPointF(310, 220));
        log->take();
        QTest::keyClick(surface(), Qt::Key(key));
        QCOMPARE(log->take(), expected);
    }

    void rightButtonCancels()
    {
        QVERIFY(start(SelectionMode::Region));
        log->take();
        // The middle button comes first as a counter-check: only the right one of these two may
        // cancel.
        QTest::mouseClick(surface(), Qt::MiddleButton, {}, QPoint(100, 100));
        QVERIFY(log->take().isEmpty());
        QTest::mouseClick(surface(), Qt::RightButton, {}, QPoint(100, 100));
        QCOMPARE(log->take(), QStringList{"cancelled"});
    }

    void pointerEventsAreMappedToTheWorkspace()
    {
        QVERIFY(start(SelectionMode::Region));
        log->take();
        // The surface starts at the screen's origin, so its local points are workspace points
        // here. The log must be the same as for direct calls of press, hover and release.
        QTest::mousePress(surface(), Qt::LeftButton, {}, QPoint(40, 50));
        QTest::mouseMove(surface(), QPoint(240, 150));
        QTest::mouseRelease(surface(), Qt::LeftButton, {}, QPoint(240, 150));
        QTest::keyClick(surface(), Qt::Key_Return);
        QCOMPARE(log->take(), (QStringList{"dragStarted", "pending:1", "pending:0", "region:40,50 200x100:editor"}));
    }

    void blockedInputKeepsPending()
    {
        QVERIFY(start(SelectionMode::Region));
        drag(QPointF(10, 20), QPointF(310, 220));
        overlay->setInputBlocked(true);
        log->take();
        QTest::keyClick(surface(), Qt::Key_Return);
        // The direct call has to be refused too, and not just the key, because a button or the
        // owner could reach it.
        overlay->confirmSelection();
        QVERIFY(log->take().isEmpty());
        // Blocking suspends the confirmation and does not discard the selection, so after it is
        // lifted one Enter is enough.
        QVERIFY(overlay->selectionPending());
        overlay->setInputBlocked(false);
        QTest::keyClick(surface(), Qt::Key_Return);
        QCOMPARE(log->take(), (QStringList{"pending:0", "region:10,20 300x200:editor"}));
    }

    void scrollProgressBlocksUntilCleared()
    {
        QVERIFY(start(SelectionMode::Region));
        // A progress text alone blocks the input; no separate call is needed.
        overlay->setScrollProgress(QStringLiteral("Seite 2"));
        QVERIFY(overlay->inputBlocked());
        overlay->press(QPointF(10, 10));
        // The press is ignored as a whole, so there is no pressed state that a later release could
        // complete.
        QVERIFY(!overlay->pointerPressed());
        overlay->setInputBlocked(true);
        // Clearing the text also lifts a block that was set by hand in the meantime; both share
        // one state.
        overlay->setScrollProgress(QString());
        QVERIFY(!overlay->inputBlocked());
    }

    // Ends a run without any signal, unlike cancel(), so the owner can refresh the screen and
    // start again without listeners taking it for the end.
    void suspendEndsSilently()
    {
        QVERIFY(start(SelectionMode::Region));
        const QPointer<CaptureSelectionSurface> old = surface();
        log->take();
        overlay->suspendForRefresh();
        QVERIFY(!overlay->active());
        // The image is released at once and does not stay in memory until the next start.
        QVERIFY(overlay->frozenImage().isNull());
        QVERIFY(!old || !old->live());
        // The old surface may still exist and receive events. Escape must not turn into a late
        // cancel, nor may the hover below wake the ended run.
        if (old)
            QTest::keyClick(old, Qt::Key_Escape);
        overlay->hover(QPointF(10, 10));
        QVERIFY(log->take().isEmpty());
    }

    // Follows the images of one window through their states: ignored, live, replaced by a full
    // capture, live again and failed. Each step builds on the one before, so the order matters.
    void previewBookkeeping()
    {
        const QRectF frame(100, 100, 800, 600);
        const QString w = QStringLiteral("w");
        // The hovered window is given second on purpose, so that a change of its place in the list
        // can be seen.
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("other"), QRectF(1000, 100, 500, 500)}, {w, frame}},
                      QSize(1920, 1080), QPointF(300, 300)));
        QCOMPARE(overlay->hoveredWindowId(), w);

        // Not hovered: ignored.
        overlay->setWindowPreview(QStringLiteral("other"), solidImage({500, 500}, Qt::red), QRectF(1000, 100, 500, 500),
                                  true);
        // A preview that arrives after the pointer has left its window must not be shown for the
        // window hovered now.
        QVERIFY(overlay->previewWindowId().isEmpty());

        overlay->setWindowPreview(w, solidImage({800, 600}, Qt::red), frame, true);
        // The window was second in the list passed in and now comes first.
        QCOMPARE(CaptureSelectionOverlayTest::windows(*overlay).first().id, w);
        // A full frame that does not hold the live frame is ignored.
        overlay->setFullWindowPreview(w, solidImage({900, 700}, Qt::blue), frame, QRectF(150, 100, 800, 600));
        // That full frame begins at x 150, to the right of the live frame's 100, so it cannot be
        // the whole of the same window.
        QVERIFY(overlay->fullWindowPreviews().isEmpty());
        // Without a full frame the live frame stands for both.
        overlay->setFullWindowPreview(w, solidImage({900, 700}, Qt::blue), frame, QRectF());
        QCOMPARE(overlay->fullWindowPreviews().value(w).fullFrame, frame);
        // Once accepted, the full capture is the image returned for the window, ahead of the live
        // one of 800 × 600.
        QCOMPARE(overlay->fullWindowSnapshot(w).size(), QSize(900, 700));

        // A second live preview drops the full capture.
        overlay->setWindowPreview(w, solidImage({800, 600}, Qt::green), frame, true);
        // The old full capture could show content from before the new preview, so both are not
        // kept together. The snapshot falls back to the live image.
        QVERIFY(overlay->fullWindowPreviews().isEmpty());
        QCOMPARE(overlay->fullWindowSnapshot(w).pixelColor(0, 0), QColor(Qt::green));

        // An unusable preview is a failed one.
        overlay->setWindowPreview(w, QImage(), frame, true);
        QVERIFY(overlay->previewFailed());
        // The green preview from before is dropped too; an old image must not stand for a window
        // whose capture has failed.
        QVERIFY(overlay->previewWindowId().isEmpty());
        QVERIFY(overlay->fullWindowSnapshot(w).isNull());
        // The failed window is still hovered and outlined by its frame.
        QCOMPARE(overlay->selection(), frame);
    }

    void panelPlacement_data()
    {
        QTest::addColumn<QRectF>("selection");
        QTest::addColumn<QRectF>("expected");
        // The panel is 314 × 78 and keeps 10 units of distance: x is 960 - 157 = 803, and y is 640
        // + 10 = 650.
        QTest::newRow("centred below") << QRectF(760, 340, 400, 300) << QRectF(803, 650, 314, 78);
        // The selection ends at 1079.5, so there is no room below. Above it y is 780 - 10 - 78 =
        // 692.
        QTest::newRow("touching the bottom: above") << QRectF(760, 780, 400, 299.5) << QRectF(803, 692, 314, 78);
        QTest::newRow("right when no room above or below")
            << QRectF(100, 60, 400, 960) << QRectF(510, 501, 314, 78);
        // No side has room, so the place above the selection, at -88, is moved down to the margin
        // of 8 and the panel covers part of it.
        QTest::newRow("whole screen overlaps, clamped") << QRectF(0, 0, 1920, 1080) << QRectF(803, 8, 314, 78);
    }

    void panelPlacement()
    {
        QFETCH(QRectF, selection);
        QFETCH(QRectF, expected);
        // The window mode offers both ways to select: a click at the edge for the whole screen and
        // a drag for the rest.
        QVERIFY(start(SelectionMode::Window));
        // The whole screen is chosen at its edge; a drag stops just inside.
        if (selection == QRectF(workspace))
            click(QPointF(0.5, 500));
        else
            drag(selection.topLeft(), selection.bottomRight());
        QCOMPARE(overlay->selection(), selection);
        QCOMPARE(overlay->confirmationPanelRect(), expected);
        QVERIFY(CaptureSelectionSurfaceTest::confirmationPanel(*surface())->isVisible());
        // The widget sits on whole pixels, so it takes the smallest whole rectangle around the
        // calculated one.
        QCOMPARE(CaptureSelectionSurfaceTest::confirmationPanel(*surface())->geometry(), expected.toAlignedRect());
        // The label shows image pixels and not logical units, in the form "400 × 300 Pixel".
        const QSize pixels = overlay->selectionPixelSize();
        QCOMPARE(CaptureSelectionSurfaceTest::panelLabel(*surface())->text(),
                 QStringLiteral("%1 × %2 Pixel").arg(pixels.width()).arg(pixels.height()));
    }

    void panelButtons_data()
    {
        QTest::addColumn<bool>("videoAvailable");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("videoTip");
        QTest::newRow("video offered") << true << QString() << false << QStringLiteral("Video aufnehmen");
        // A given reason replaces the tool tip of the disabled button; the next row has none and
        // gets the general text.
        QTest::newRow("reason given") << false << QStringLiteral("Kein Rekorder") << false
                                      << QStringLiteral("Kein Rekorder");
        QTest::newRow("no reason") << false << QString() << false
                                   << QStringLiteral("Videoaufnahme ist nicht verfügbar");
        // Blocking disables the button but does not change its tip, as the recorder itself is
        // available.
        QTest::newRow("blocked") << true << QString() << true << QStringLiteral("Video aufnehmen");
    }

    void panelButtons()
    {
        QFETCH(bool, videoAvailable);
        QFETCH(QString, reason);
        QFETCH(bool, blocked);
        QFETCH(QString, videoTip);
        overlay->setVideoOffer(videoAvailable, reason);
        QVERIFY(start(SelectionMode::Region));
        drag(QPointF(760, 340), QPointF(1160, 640));
        // Set after the drag, because blocked input would have refused the press.
        overlay->setInputBlocked(blocked);
        // Finds the buttons by object name, so these names have to stay the same when the panel is
        // changed.
        const auto button = [&](const char* name) {
            return CaptureSelectionSurfaceTest::confirmationPanel(*surface())->findChild<QPushButton*>(QLatin1String(name));
        };
        // Cancel stays usable while input is blocked, so there is a way out of the wait.
        QVERIFY(button("selectionCancel")->isEnabled());
        QCOMPARE(button("selectionConfirm")->isEnabled(), !blocked);
        QCOMPARE(button("selectionVideo")->isEnabled(), videoAvailable && !blocked);
        QCOMPARE(button("selectionVideo")->toolTip(), videoTip);
        QVERIFY(button("selectionManualScroll")->isVisibleTo(surface()));

        if (blocked)
            return;
        log->take();
        button("selectionCopy")->click();
        // The copy button is a confirmation with the clipboard as its destination and gives the
        // same three events as confirmSelection().
        QCOMPARE(log->take(), (QStringList{"pending:0", "confirmingClipboard", "region:760,340 400x300:clipboard"}));
    }

    void switcherPlacement_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QString>("where");
        // A window that fills the screen leaves no room above or below, so the switcher lies
        // inside it, 8 units from the bottom.
        QTest::newRow("maximised: inside at the bottom") << QRectF(0, 0, 1920, 1080) << QPointF(500, 300)
                                                         << QStringLiteral("inside");
        QTest::newRow("small window: below it") << QRectF(800, 300, 200, 100) << QPointF(900, 350)
                                                << QStringLiteral("below");
        // The window ends at 1060 and leaves 20 units, too few for the switcher, so it goes above.
        QTest::newRow("small window at the bottom: above it")
            << QRectF(800, 1000, 200, 60) << QPointF(900, 1030) << QStringLiteral("above");
    }

    void switcherPlacement()
    {
        QFETCH(QRectF, frame);
        QFETCH(QPointF, pointer);
        QFETCH(QString, where);
        previews.insert(QStringLiteral("w"), solidImage(frame.size().toSize(), Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), pointer));
        // The size depends on the font and the texts, so it is asked for and not written as a
        // number.
        const QSize hint = CaptureSelectionSurfaceTest::targetSwitcher(*surface())->sizeHint();
        const QRectF r = overlay->targetSwitcherRect();
        QCOMPARE(r.size(), QSizeF(hint));
        // The switcher is centred on the window. Outside a window it touches the frame without a
        // gap; the margin of 8 applies inside only.
        const double centred = frame.center().x() - hint.width() / 2.0;
        if (where == QLatin1String("inside"))
            QCOMPARE(r.topLeft(), QPointF(centred, frame.bottom() - 8 - hint.height()));
        else if (where == QLatin1String("below"))
            QCOMPARE(r.topLeft(), QPointF(centred, frame.bottom()));
        else
            QCOMPARE(r.topLeft(), QPointF(centred, frame.top() - hint.height()));
        QVERIFY(CaptureSelectionSurfaceTest::targetSwitcher(*surface())->isVisible());
        QCOMPARE(CaptureSelectionSurfaceTest::targetSwitcher(*surface())->geometry(), r.toAlignedRect());
        // The surface remembers which window the buttons belong to and passes that id when one is
        // clicked.
        QCOMPARE(CaptureSelectionSurfaceTest::switcherWindowId(*surface()), QStringLiteral("w"));
    }

    void switcherButtonsFollowTheRun()
    {
        const QRectF frame(100, 100, 800, 600);
        previews.insert(QStringLiteral("w"), solidImage({800, 600}, Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(300, 300)));
        // One frame of kind 1 is enough for the page and the element target, but not for the
        // browser target.
        overlay->setWindowRegions(QStringLiteral("w"), {candidate("p", QRectF(110, 140, 780, 550), 1)});
        // The buttons are indexed by the overlay's target values, and index 0 is the window. The
        // order of the list therefore has to follow the enumeration.
        const QList<QPushButton*>& buttons = CaptureSelectionSurfaceTest::targetButtons(*surface());
        QVERIFY(buttons[0]->isChecked());
        QVERIFY(!buttons[CaptureSelectionOverlay::Browser]->isEnabled());
        QVERIFY(buttons[CaptureSelectionOverlay::WebPage]->isEnabled());
        QVERIFY(buttons[CaptureSelectionOverlay::Element]->isEnabled());

        buttons[CaptureSelectionOverlay::WebPage]->click();
        QCOMPARE(overlay->target(), CaptureSelectionOverlay::WebPage);
        // The checked state follows the overlay's target, and exactly one of these two is checked
        // after the change.
        QVERIFY(buttons[CaptureSelectionOverlay::WebPage]->isChecked());
        QVERIFY(!buttons[0]->isChecked());

        // While the screen check runs the switcher changes nothing.
        overlay->setInputBlocked(true);
        overlay->chooseTarget(CaptureSelectionOverlay::Window, CaptureSelectionSurfaceTest::switcherWindowId(*surface()));
        // A disabled button ignores click(). The call of chooseTarget before it covers the other
        // way in, where the overlay itself has to refuse.
        buttons[0]->click();
        QCOMPARE(overlay->target(), CaptureSelectionOverlay::WebPage);
        QVERIFY(!buttons[0]->isChecked());
        QVERIFY(!buttons[0]->isEnabled());
    }

    void scrollButtons_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRectF>("scrollButton");
        QTest::addColumn<QRectF>("regionButton");
        // 426 is the smallest width for one row: 8 + 220 + 10 + 180 + 8. The height of 44 is
        // centred on the frame, at 250 - 22 = 228.
        QTest::newRow("wide: side by side") << QRectF(100, 100, 426, 300) << QRectF(338, 228, 180, 44)
                                            << QRectF(108, 228, 220, 44);
        // One unit less, and the region button moves below, 8 units under the first: 228 + 44 + 8
        // = 280. Both are aligned at the right, 8 units inside the frame.
        QTest::newRow("narrower: region button below") << QRectF(100, 100, 425, 300) << QRectF(337, 228, 180, 44)
                                                       << QRectF(297, 280, 220, 44);
        // 236 is the wider button's 220 plus 8 on each side, so both still fit one above the
        // other.
        QTest::newRow("narrowest with both") << QRectF(100, 100, 236, 200) << QRectF(148, 178, 180, 44)
                                             << QRectF(108, 230, 220, 44);
        // The second button would end at 153 + 52 + 44 = 249, but the frame ends at 250 and 8
        // units have to stay free, so it is left out.
        QTest::newRow("no room below") << QRectF(100, 100, 300, 150) << QRectF(212, 153, 180, 44) << QRectF();
        // 196 is 180 plus twice 8, and 64 is the smallest height; the last row falls short of it
        // with 63.5.
        QTest::newRow("smallest with a scroll button") << QRectF(100, 100, 196, 64) << QRectF(108, 110, 180, 44)
                                                       << QRectF();
        QTest::newRow("too low") << QRectF(100, 100, 300, 63.5) << QRectF() << QRectF();
    }

    void scrollButtons()
    {
        QFETCH(QRectF, frame);
        QFETCH(QRectF, scrollButton);
        QFETCH(QRectF, regionButton);
        previews.insert(QStringLiteral("w"), solidImage(frame.size().toSize(), Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080),
                      frame.topLeft() + QPointF(5, 5)));
        // The scroll area is the whole window here, so the expected numbers follow from the frame
        // alone.
        overlay->setScrollTarget(QStringLiteral("w"), frame);
        QCOMPARE(overlay->scrollButtonRect(), scrollButton);
        QCOMPARE(overlay->scrollRegionButtonRect(), regionButton);
    }

    void scrollButtonPressAndRelease()
    {
        const QRectF frame(100, 100, 800, 600);
        previews.insert(QStringLiteral("w"), solidImage({800, 600}, Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(300, 300)));
        // The scroll area is smaller than the window, as in a page with bars around it, and the
        // button is placed by this area.
        overlay->setScrollTarget(QStringLiteral("w"), QRectF(120, 150, 700, 500));
        const QRectF button = overlay->scrollButtonRect();
        QVERIFY(!button.isEmpty());
        log->take();
        // Released elsewhere: nothing.
        overlay->press(button.center());
        // The release has to be on the button too, so a press can still be taken back. It does not
        // become a click on the window either.
        overlay->release(QPointF(300, 300));
        QVERIFY(log->take().isEmpty());
        click(button.center());
        QCOMPARE(log->take(), QStringList{"scrollWindow:w"});
        // Unlike a confirmed selection the request keeps the run alive, so progress can still be
        // shown on it.
        QVERIFY(overlay->active());
    }

    void scrollEdges_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("reported");
        // A scrolled region needs at least 64 units of width; the rows stand on both sides of that
        // limit.
        QTest::newRow("63.9 wide") << 63.9 << false;
        QTest::newRow("64 wide") << 64.0 << true;
    }

    void scrollEdges()
    {
        QFETCH(double, width);
        QFETCH(bool, reported);
        const QRectF frame(100, 100, 800, 600);
        const QRectF area(120, 150, 700, 500);
        previews.insert(QStringLiteral("w"), solidImage({800, 600}, Qt::white));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(300, 300)));
        overlay->setScrollTarget(QStringLiteral("w"), area);
        // The second button does not start anything yet. It switches to choosing the left and
        // right edge, beginning with the full scroll area.
        click(overlay->scrollRegionButtonRect().center());
        QVERIFY(overlay->scrollEdgeMode());
        QCOMPARE(overlay->selection(), area);
        // The pointer also moves down to 900, outside the area. Only its x counts: top and height
        // stay those of the scroll area.
        drag(QPointF(200, 300), QPointF(200 + width, 900));
        QCOMPARE(overlay->selection(), QRectF(200, area.y(), width, area.height()));
        log->take();
        QTest::keyClick(surface(), Qt::Key_Return);
        // With a width that is too small Enter does nothing, and the edges can be drawn again.
        QCOMPARE(log->take(), reported ? QStringList{QStringLiteral("scrollRegion:w:200,150 64x500")} : QStringList{});
        // Reporting the region blocks the input at once, so no second request can follow while the
        // first is worked on. The run itself stays active.
        QCOMPARE(overlay->inputBlocked(), reported);
        QVERIFY(overlay->active());
    }

    // Compares single pixels of the painted surface in two states, a pending selection and plain
    // hovering. The points are chosen so that just one element is drawn at each of them.
    void renderedStates()
    {
        const QColor accent(0xFE, 0xA4, 0x2E);
        // Looks for one exact match in an area, because a dashed line may have a gap at any given
        // pixel.
        const auto hasAccent = [&](const QImage& image, const QRect& area) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (image.pixelColor(x, y) == accent)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(start(SelectionMode::Region, {}, QSize(1920, 1080), QPointF(900, 500)));
        drag(QPointF(400, 300), QPointF(900, 600));
        // Brings the grab into a known format without alpha, so the comparison does not depend on
        // what the platform returns.
        const QImage pending = surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Inside the selection the desktop is undimmed; outside it is shaded.
        QCOMPARE(pending.pixelColor(600, 450), QColor::fromRgb(frozenColor(600, 450)));
        QVERIFY(near(pending.pixelColor(200, 800), blendedOver(QColor(0, 0, 0, 110), frozenColor(200, 800))));
        // The dashed outline just inside the selection, a handle on its top
        // edge, and no crosshair while it is pending.
        QVERIFY(hasAccent(pending, QRect(400, 300, 4, 4)));
        // The handle is centred on the middle of the top edge at (650, 300) and reaches above the
        // outline, so an accent pixel at y 296 can only come from it.
        QVERIFY(hasAccent(pending, QRect(646, 296, 2, 2)));
        // The pointer was released at y 600. A crosshair would cross this strip left of the
        // selection.
        QVERIFY(!hasAccent(pending, QRect(0, 596, 390, 8)));

        overlay->reselect();
        // The middle of a pixel, so the pointer belongs clearly to pixel (300, 200).
        overlay->hover(QPointF(300.5, 200.5));
        const QImage hovering = surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The magnifier shows the pixel under the pointer eight times larger
        // at its centre, away from the centre lines and the grid.
        const QRectF m = magnifierGeometry(QPointF(300.5, 200.5), QRectF(workspace));
        // At eight times the size, 136 units hold 17 cells, so one cell lies around the centre and
        // reaches 4 units each way. An offset of 2 stays in that cell, clear of the lines through
        // the centre.
        const QPoint centreCell = (m.center() + QPointF(2, 2)).toPoint();
        QCOMPARE(hovering.pixelColor(centreCell), QColor::fromRgb(frozenColor(300, 200)));
        // The crosshair runs to the screen's edges.
        QVERIFY(hasAccent(hovering, QRect(0, 199, 8, 3)));
        QVERIFY(hasAccent(hovering, QRect(1910, 199, 10, 3)));
        // The hint box sits at the top centre, over the shade.
        const QColor shaded = blendedOver(QColor(0, 0, 0, 110), frozenColor(960, 22));
        // Two layers lie over the desktop here, first the shade and then the box, so the expected
        // colour is blended twice in that order.
        QVERIFY(near(hovering.pixelColor(960, 22), blendedOver(QColor(15, 25, 40, 225), shaded.rgb())));
        // At y 70 the box has ended and the shade alone remains.
        QVERIFY(near(hovering.pixelColor(960, 70), blendedOver(QColor(0, 0, 0, 110), frozenColor(960, 70))));
    }

    void hintLineAvoidsTheMagnifier()
    {
        const QColor hintBox(15, 25, 40, 225);
        // Tells whether the hint box covers the given row. It repeats the two blends and reads
        // column 940, which keeps clear of the pointer's column 960 used further down.
        const auto hintAt = [&](const QImage& image, int y) {
            const QColor shaded = blendedOver(QColor(0, 0, 0, 110), frozenColor(940, y));
            return near(image.pixelColor(940, y), blendedOver(hintBox, shaded.rgb()));
        };
        // The pointer is far from the top centre, so the hint has its usual place.
        QVERIFY(start(SelectionMode::Region, {}, QSize(1920, 1080), QPointF(300, 600)));
        QImage image = surface()->grab().toImage();
        QVERIFY(hintAt(image, 22));
        // The other place begins 60 units above the bottom edge; the sample is taken 4 units
        // inside it, at y 1024.
        QVERIFY(!hintAt(image, 1080 - 60 + 4));

        // Under the pointer near the top centre the hint moves to the bottom.
        overlay->hover(QPointF(960, 10));
        image = surface()->grab().toImage();
        // Both places are checked each time, so a hint drawn twice would fail as well.
        QVERIFY(!hintAt(image, 22));
        QVERIFY(hintAt(image, 1080 - 60 + 4));
    }

    void fullCaptureDrawnWhileItBelongsToThePreview()
    {
        const QRectF frame(200, 200, 400, 300);
        previews.insert(QStringLiteral("w"), solidImage({400, 300}, Qt::red));
        QVERIFY(start(SelectionMode::Window, {{QStringLiteral("w"), frame}}, QSize(1920, 1080), QPointF(300, 300)));
        // The full capture covers more than the visible frame: its first 70
        // columns are green, and at (230, 250) it shows blue only when it is
        // drawn at its own full frame.
        QImage full = solidImage({500, 400}, Qt::blue);
        // The painter is a temporary and ends with this statement, so the image is no longer being
        // painted on when it is passed on below.
        QPainter(&full).fillRect(0, 0, 70, 400, Qt::green);
        // At its own frame, point 230 is column 230 - 150 = 80, past the green part. Squeezed into
        // the visible frame it would be column 30 × 500 / 400 = 37, which is green.
        overlay->setFullWindowPreview(QStringLiteral("w"), full, frame, QRectF(150, 150, 500, 400));
        QCOMPARE(surface()->grab().toImage().pixelColor(550, 250), QColor(Qt::blue));
        QCOMPARE(surface()->grab().toImage().pixelColor(230, 250), QColor(Qt::blue));
        // A new live preview drops the full capture.
        overlay->setWindowPreview(QStringLiteral("w"), solidImage({400, 300}, Qt::red), frame, true);
        // The full capture would still give blue here, so red shows that the surface went back to
        // the live image.
        QCOMPARE(surface()->grab().toImage().pixelColor(550, 250), QColor(Qt::red));
        // Outside the selection the shade covers both.
        QVERIFY(surface()->grab().toImage().pixelColor(100, 100) != QColor(Qt::red));
    }

    void cursorFollowsTheHandles_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<int>("shape");
        // The selection spans (400, 300) to (900, 600). Each handle has the cursor of its
        // direction, the inside has the one for moving, and outside it is the normal arrow.
        QTest::newRow("top-left") << QPointF(400, 300) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << QPointF(900, 300) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom edge") << QPointF(650, 600) << int(Qt::SizeVerCursor);
        QTest::newRow("left edge") << QPointF(400, 450) << int(Qt::SizeHorCursor);
        QTest::newRow("inside") << QPointF(600, 400) << int(Qt::SizeAllCursor);
        QTest::newRow("outside") << QPointF(100, 100) << int(Qt::ArrowCursor);
    }

    void cursorFollowsTheHandles()
    {
        QFETCH(QPointF, pointer);
        QFETCH(int, shape);
        QVERIFY(start(SelectionMode::Region));
        // The system cursor is hidden while there is nothing to grab; the surface draws its own
        // crosshair and magnifier.
        QCOMPARE(surface()->cursor().shape(), Qt::BlankCursor);
        drag(QPointF(400, 300), QPointF(900, 600));
        // A hover without a pressed button is enough to change the cursor.
        overlay->hover(pointer);
        QCOMPARE(int(surface()->cursor().shape()), shape);
        overlay->reselect();
        // Must be hidden again, or the cursor of the last handle would stay on top of the
        // crosshair.
        QCOMPARE(surface()->cursor().shape(), Qt::BlankCursor);
    }

    // The first column is a keyword that hintTexts() turns into a setup, and the second is the
    // German source text expected for it.
    void hintTexts_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("window") << "window" << "Klicken: Fenster · Rand: Monitor · Ziehen: Bereich · Esc: abbrechen";
        QTest::newRow("nested frames")
            << "frames" << "Klicken: erkannter Rahmen · Tab: nächster Rahmen · Ziehen: Bereich · Esc: abbrechen";
        QTest::newRow("colour") << "color" << "Farbe anklicken · Esc: abbrechen";
        QTest::newRow("region") << "region" << "Bereich aufziehen · Esc abbrechen";
        // The result of the scroll check is added to the normal window hint and does not replace
        // it.
        QTest::newRow("probe status")
            << "probe" << "Klicken: Fenster · Rand: Monitor · Ziehen: Bereich · Esc: abbrechen · Scrollbar erkannt";
        QTest::newRow("scroll progress") << "progress" << "Seite 3 · Esc: abbrechen";
        // This state also has its input blocked, so the row shows that the text for reconnecting
        // goes before the one for the block.
        QTest::newRow("reconnecting") << "reconnecting" << "Bildschirm wird wieder verbunden … · Esc abbrechen";
        QTest::newRow("blocked") << "blocked" << "Bildschirmkonfiguration wird geprüft … · Esc abbrechen";
        QTest::newRow("full window pending")
            << "fullPending" << "Fenster wird vorbereitet … · Bereiche bleiben wählbar · Esc abbrechen";
        QTest::newRow("scroll edges") << "edges" << "Linken und rechten Rand wählen. Enter startet · Esc bricht ab";
        QTest::newRow("preview loading") << "loading" << "Fenstervorschau wird geladen … · Esc abbrechen";
        QTest::newRow("preview failed")
            << "failed" << "Vorschau nicht verfügbar · anderes Fenster wählen · Esc abbrechen";
        // A pending selection has its panel, so the hint line is empty.
        QTest::newRow("pending") << "pending" << "";
    }

    // Brings one run into the state named by the row and reads the hint of its surface. The text
    // follows from the overlay's state, so nothing has to be painted first.
    void hintTexts()
    {
        QFETCH(QString, state);
        QFETCH(QString, expected);
        const QRectF frame(100, 100, 800, 600);
        const QString w = QStringLiteral("w");
        // In these two states the map stays empty: one keeps waiting for its preview, and the
        // other gets an unusable one further down.
        const bool loaded = state != QLatin1String("loading") && state != QLatin1String("failed");
        if (loaded)
            previews.insert(w, solidImage({800, 600}, Qt::white));
        // The rows not named here need a hovered window, so they use the window mode.
        const SelectionMode mode = state == QLatin1String("color")    ? SelectionMode::Color
            : state == QLatin1String("region") || state == QLatin1String("pending") ? SelectionMode::Region
                                                                                     : SelectionMode::Window;
        QVERIFY(start(mode, {{w, frame}}, QSize(1920, 1080), QPointF(300, 300)));
        if (state == QLatin1String("frames")) {
            overlay->setWindowRegions(w, {candidate("A", QRectF(250, 250, 100, 100))});
            overlay->chooseTarget(CaptureSelectionOverlay::Element, w);
        } else if (state == QLatin1String("probe")) {
            overlay->setScrollProbeStatus(QStringLiteral("Scrollbar erkannt"));
        } else if (state == QLatin1String("progress")) {
            overlay->setScrollProgress(QStringLiteral("Seite 3"));
        } else if (state == QLatin1String("reconnecting")) {
            overlay->setInputBlocked(true);
            overlay->setReconnecting(true);
        } else if (state == QLatin1String("blocked")) {
            overlay->setInputBlocked(true);
        } else if (state == QLatin1String("fullPending")) {
            overlay->setFullWindowPreviewPending(w, true);
        } else if (state == QLatin1String("edges")) {
            overlay->setScrollTarget(w, QRectF(120, 150, 700, 500));
            click(overlay->scrollRegionButtonRect().center());
        } else if (state == QLatin1String("failed")) {
            overlay->setWindowPreview(w, QImage(), frame, true);
        } else if (state == QLatin1String("pending")) {
            drag(QPointF(10, 10), QPointF(50, 50));
        }
        // Read after the setup, so the text has to reflect the latest change and not the state at
        // the start.
        QCOMPARE(surface()->hintText(), expected);
    }

    void staleSurfacePaintsNothing()
    {
        QVERIFY(start(SelectionMode::Region));
        QPointer<CaptureSelectionSurface> old = surface();
        overlay->cancel();
        // The surface outlives the cancel until its deletion is processed, and in that time it can
        // still be asked to paint.
        QVERIFY(old);
        QPixmap canvas(old->size());
        // A colour the surface does not use, so any painting at the sampled point would be
        // noticed.
        canvas.fill(Qt::magenta);
        // Empty flags leave out the window background and the child widgets, so the result depends
        // on the surface's own paint code.
        old->render(&canvas, QPoint(), QRegion(), {});
        QCOMPARE(canvas.toImage().pixelColor(500, 500), QColor(Qt::magenta));
    }

    // The pointer resting on a panel button shows its tool tip; on a
    // disabled button that is the reason it is disabled.
    void panelTooltip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("tip");
        // The enabled button shows its normal tip. The disabled one in the next row has to show
        // the given reason.
        QTest::newRow("copy") << QStringLiteral("selectionCopy") << QString()
                              << QStringLiteral("In die Zwischenablage kopieren");
        QTest::newRow("video, not available") << QStringLiteral("selectionVideo")
                                              << QStringLiteral("Kein Rekorder in dieser Sitzung")
                                              << QStringLiteral("Kein Rekorder in dieser Sitzung");
    }
    // Rests the pointer on a button, waits for the delayed tip and then checks its place and that
    // a press removes it.
    void panelTooltip()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QString, tip);
        // An empty reason stands for an available recorder, so one column sets up both cases.
        overlay->setVideoOffer(reason.isEmpty(), reason);
        QVERIFY(start(SelectionMode::Region));
        drag(QPointF(760, 340), QPointF(1160, 640));
        QPushButton* copy = CaptureSelectionSurfaceTest::confirmationPanel(*surface())->findChild<QPushButton*>(name);
        QVERIFY(copy);
        QCOMPARE(copy->isEnabled(), reason.isEmpty());
        // The move is sent to the surface and not to the button, so the surface has to find the
        // button under the pointer itself, even a disabled one.
        QTest::mouseMove(surface(), copy->mapTo(surface(), copy->rect().center()));
        QTest::qWait(100);
        // After 100 milliseconds the tip is not there yet; it comes with a delay, and the check
        // below waits for it.
        QVERIFY(!CaptureSelectionSurfaceTest::tooltipLabel(*surface())->isVisible());
        QTRY_VERIFY(CaptureSelectionSurfaceTest::tooltipLabel(*surface())->isVisible());
        QCOMPARE(CaptureSelectionSurfaceTest::tooltipLabel(*surface())->text(), tip);
        // The remaining checks concern place and press, and an ordinary enabled button is enough
        // for them.
        if (!reason.isEmpty())
            return;
        const QRect label = CaptureSelectionSurfaceTest::tooltipLabel(*surface())->geometry();
        // The tip stays more than 7 units away from the selection, so its content and outline
        // remain visible.
        QVERIFY(!QRectF(label).intersects(QRectF(760, 340, 400, 300).adjusted(-7, -7, 7, 7)));
        QVERIFY(!label.intersects(CaptureSelectionSurfaceTest::confirmationPanel(*surface())->geometry()));
        // A margin of 5 units to each edge of the screen: 1920 - 10 = 1910 and 1080 - 10 = 1070.
        QVERIFY(QRect(5, 5, 1910, 1070).contains(label));

        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), copy->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, {});
        // Sent straight to the button, so the surface has to notice presses on its child widgets
        // to hide the tip.
        QCoreApplication::sendEvent(copy, &press);
        QVERIFY(!CaptureSelectionSurfaceTest::tooltipLabel(*surface())->isVisible());
    }

    void englishTexts()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/glimmora/i18n/glimmora_en.qm")));
        // Installed before the start, so that the surface and its panel are set up with the
        // English texts.
        QVERIFY(QCoreApplication::installTranslator(&english));
        QVERIFY(start(SelectionMode::Region));
        QCOMPARE(surface()->windowTitle(), QStringLiteral("Glimmora – Capture selection"));
        QCOMPARE(CaptureSelectionSurfaceTest::confirmationPanel(*surface())->findChild<QPushButton*>(QStringLiteral("selectionCopy"))->toolTip(),
                 QStringLiteral("Copy to clipboard"));
        QCOMPARE(CaptureSelectionSurfaceTest::targetButtons(*surface()).at(CaptureSelectionOverlay::WebPage)->text(), QStringLiteral("Web page"));
        overlay->cancel();
        log->take();
        // Without a presenter a run cannot be shown. The start then reports a failure with a
        // translated message, and no "cancelled" follows.
        overlay->setPresenter(nullptr);
        overlay->startRun(frozenDesktop({1920, 1080}), workspace, {}, SelectionMode::Region, QPointF(5, 5));
        QCOMPARE(log->take(),
                 QStringList{"presentationFailed:No safe screen presentation is available for capture selection."});
        // The other tests compare with the German source texts, so the translation must not stay
        // installed.
        QCoreApplication::removeTranslator(&english);
    }

    void tooltipBesidePanelAtTheBottom()
    {
        QVERIFY(start(SelectionMode::Region));
        // The panel sits just below a selection that ends near the bottom.
        drag(QPointF(100, 40), QPointF(1800, 984));
        const QRect panel = CaptureSelectionSurfaceTest::confirmationPanel(*surface())->geometry();
        // 984 + 10 = 994. With its height of 78 the panel ends at 1072, which leaves no room for a
        // tip between it and the edge of the screen.
        QCOMPARE(panel.top(), 994);
        QPushButton* cancel = CaptureSelectionSurfaceTest::confirmationPanel(*surface())->findChild<QPushButton*>(QStringLiteral("selectionCancel"));
        // Sets the button directly and shows the tip by hand, so this test needs neither a pointer
        // move nor the delay.
        CaptureSelectionSurfaceTest::setTooltipTarget(*surface(), cancel);
        surface()->showTooltip();
        QVERIFY(CaptureSelectionSurfaceTest::tooltipLabel(*surface())->isVisible());
        // Neither below nor above is free, as the selection lies directly over the panel. The tip
        // therefore goes to its right, 7 units away.
        QCOMPARE(CaptureSelectionSurfaceTest::tooltipLabel(*surface())->x(), panel.x() + panel.width() + 7);
    }
};

// The screen description has to reach the application before a surface is created, so this program
// uses the main macro that takes one.
GLIMMORA_SCREENS_TEST_MAIN(SelectionOverlayTest, screensJson)
#include "tst_selectionoverlay.moc"
