/*
 * Drives a real, shown EditorView with synthetic wheel, mouse and key events and checks its zoom,
 * scroll bars, panning and colour picking. Most tests build a ZoomCanvas, put the view at a known
 * scale, send events synchronously and then compare the view transform, the scroll bar values and
 * the signals caught by spies. EditorViewTest gives the tests values and planted states for
 * conditions that are awkward to reach through input alone. Tests share no canvas, so each starts
 * from a newly built view in fit mode. The device pixel ratio test starts this program again as a
 * child process, because the scale factor has to be set before the application starts.
 */
#include "document/document.h"
#include "document/render.h"
#include "canvas/editorview.h"
#include "canvas/editorview_p.h"
#include "support/combinedtests.h"
#include "support/testsession.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <memory>

using namespace glimmora;

namespace {

// Owns a document and a shown view on it. The order of the members matters: the view is built from
// a reference to the document, and reverse destruction takes the view down first, while the
// document is still alive.
struct ZoomCanvas {
    Document document;
    std::unique_ptr<EditorView> view;

    // The default 2000 x 1500 picture is five times the view in both directions, so fit lies near
    // 0.2 and scale 1.0 leaves plenty of room to scroll. Waiting for exposure ensures the window
    // is really up before any geometry or scale is read.
    explicit ZoomCanvas(QSize imageSize = QSize(2000, 1500), QSize viewSize = QSize(400, 300))
    {
        DocumentState state;
        state.id = QStringLiteral("zoom-test");
        state.baseImage = QImage(imageSize, QImage::Format_ARGB32);
        state.baseImage.fill(Qt::darkGray);
        document.reset(state);
        view = std::make_unique<EditorView>(document);
        view->resize(viewSize);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // Logical pixels per scene unit, not the percentage shown to the user: on a screen of ratio 2,
    // actual size reads 0.5 here.
    double scale() const { return view->transform().m11(); }

    // One wheel event over the viewport; a non-zero pixel delta is what a
    // touchpad sends.
    bool wheel(int angle, QPoint at = QPoint(200, 150), int pixels = 0,
               Qt::MouseButtons buttons = Qt::NoButton)
    {
        QWheelEvent event(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(0, pixels),
                          QPoint(0, angle), buttons, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the caller can check scale and scroll bars at
        // once. The accepted flag tells whether the wheel was consumed, even when nothing visible
        // changed.
        QCoreApplication::sendEvent(view->viewport(), &event);
        return event.isAccepted();
    }
};

// For a move, pass Qt::NoButton as button and the buttons still held as buttons; the second set is
// what tells a drag from a plain hover.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name without the suffix. Renaming one of such a pair means renaming
// both.
class TestZoom : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preference_data();
    void preference();
    void publishingTwiceAnnouncesOnce();
    void wheelSteps_data();
    void wheelSteps();
    void wheelKeepsPointUnderPointer();
    void wheelBlocked_data();
    void wheelBlocked();
    void wheelScrollsWhenZoomDisabled();
    void fitLeavesCropMargin();
    void panAtActualSize_data();
    void panAtActualSize();
    void middlePanFollowsAndEnds();
    void colorPickReportsRenderedColour();
    void colorPickCancel();
    void ratioTwoScreen();
};

void TestZoom::preference_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("applied");

    // The two accepted rows and the two rejected numbers bracket the range: 20 and 0.02 pass, 25
    // and 0.01 do not. A factor out of range is refused, not clamped to the nearest limit.
    QTest::newRow("custom at the top") << "custom" << 20.0 << true;
    QTest::newRow("custom at the bottom") << "custom" << 0.02 << true;
    QTest::newRow("custom too large") << "custom" << 25.0 << false;
    QTest::newRow("custom too small") << "custom" << 0.01 << false;
    QTest::newRow("custom not a number") << "custom" << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("unknown mode") << "zoomed" << 2.0 << false;
}

void TestZoom::preference()
{
    QFETCH(QString, mode);
    QFETCH(double, factor);
    QFETCH(bool, applied);

    ZoomCanvas canvas;
    // Taken before the call so that a refused preference can be shown to leave the fitted scale
    // untouched, along with the mode and the signal count.
    const double before = canvas.scale();
    QSignalSpy preferences(canvas.view.get(), &EditorView::zoomPreferenceChanged);
    canvas.view->setZoomPreference(mode, factor);
    if (applied) {
        QCOMPARE(canvas.scale(), factor);
        QCOMPARE(canvas.view->zoomMode(), mode);
        QCOMPARE(preferences.count(), 1);
        QCOMPARE(preferences.at(0).at(1).toDouble(), factor);
    } else {
        QCOMPARE(canvas.scale(), before);
        QCOMPARE(canvas.view->zoomMode(), QStringLiteral("fit"));
        QVERIFY(preferences.isEmpty());
    }
}

// Publishing the mode already in force repeats displayedZoomChanged but not zoomPreferenceChanged,
// hence two of the first and one of the second. The spies are created after the custom preference
// is set, so its signals do not enter the counts.
void TestZoom::publishingTwiceAnnouncesOnce()
{
    ZoomCanvas canvas;
    canvas.view->setZoomPreference("custom", 2.0);
    QSignalSpy displayed(canvas.view.get(), &EditorView::displayedZoomChanged);
    QSignalSpy preferences(canvas.view.get(), &EditorView::zoomPreferenceChanged);
    canvas.view->actualSize();
    canvas.view->publishZoomPreference("actual");
    QCOMPARE(displayed.count(), 2);
    QCOMPARE(displayed.at(1).at(0).toDouble(), 1.0);
    QCOMPARE(preferences.count(), 1);
    QCOMPARE(preferences.at(0).at(0).toString(), QStringLiteral("actual"));
    QCOMPARE(preferences.at(0).at(1).toDouble(), 1.0);
}

void TestZoom::wheelSteps_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<QList<int>>("angles");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<double>("expected"); // 0: back at fit

    // A notch of 120 multiplies the scale by 1.25, so two give 1.25 * 1.25 = 1.5625, and a notch
    // back divides by the same factor and returns to 1.0.
    QTest::newRow("one notch in") << 1.0 << QList<int>{120} << 0 << 1.25;
    QTest::newRow("two notches in") << 1.0 << QList<int>{120, 120} << 0 << 1.5625;
    QTest::newRow("in and out again") << 1.0 << QList<int>{120, -120} << 0 << 1.0;
    // With a pixel delta present, 40 pixels make a full step and 20 make half of one in the
    // exponent: 1.25^(20/40), about 1.118. The angle of 1 is kept tiny so that a result based on
    // the angle would stand out.
    QTest::newRow("touchpad full step") << 1.0 << QList<int>{1} << 40 << 1.25;
    QTest::newRow("touchpad half step") << 1.0 << QList<int>{1} << 20 << std::sqrt(1.25);
    // 15 * 1.25 would be 18.75, so the wheel stops at 16. This limit is tighter than the one for a
    // preference, which accepts 20.
    QTest::newRow("capped at 16") << 15.0 << QList<int>{120} << 0 << 16.0;
    // Parentheses matter here: they make twelve entries of -120, while braces would make a list of
    // the two numbers 12 and -120. Twelve notches out would reach about 0.07 from 1.0, well below
    // fit, so the last ones arrive when the view is already fitted.
    QTest::newRow("out until fit") << 1.0 << QList<int>(12, -120) << 0 << 0.0;
}

void TestZoom::wheelSteps()
{
    QFETCH(double, start);
    QFETCH(QList<int>, angles);
    QFETCH(int, pixels);
    QFETCH(double, expected);

    ZoomCanvas canvas;
    const double fit = EditorViewTest::fitFactor(*canvas.view);
    // The rows start at 1.0 or more, so zooming out can only come to rest at fit if fit is smaller
    // than that.
    QVERIFY(fit < 1.0);
    canvas.view->setZoomPreference("custom", start);
    for (int angle : angles)
        QVERIFY(canvas.wheel(angle, QPoint(200, 150), pixels));
    if (expected == 0.0) {
        QCOMPARE(canvas.view->zoomMode(), QStringLiteral("fit"));
        QVERIFY(std::abs(canvas.scale() - fit) < 0.01);
        // Further out at fit changes nothing.
        const double atFit = canvas.scale();
        canvas.wheel(-120);
        QCOMPARE(canvas.scale(), atFit);
        QCOMPARE(canvas.view->zoomMode(), QStringLiteral("fit"));
    } else {
        QVERIFY2(std::abs(canvas.scale() - expected) < 1e-9, qPrintable(QString::number(canvas.scale())));
        QCOMPARE(canvas.view->zoomMode(), QStringLiteral("custom"));
        QCOMPARE(canvas.view->zoomFactor(), canvas.scale());
    }
}

// The pointer is off the centre of the viewport on purpose: zooming about the centre would pass
// with a centred pointer but fails here. The reference point is read again before each notch, so
// rounding from earlier notches does not add up.
void TestZoom::wheelKeepsPointUnderPointer()
{
    ZoomCanvas canvas;
    canvas.view->setZoomPreference("custom", 1.0);
    const QPoint pointer(300, 80);
    for (int angle : {120, 120, -120, 120}) {
        const QPointF before = EditorViewTest::documentPoint(*canvas.view, pointer);
        canvas.wheel(angle, pointer);
        const QPointF after = EditorViewTest::documentPoint(*canvas.view, pointer);
        // Up to a viewport pixel (the scroll bars move in whole pixels).
        const double tolerance = 1.0 / canvas.scale();
        QVERIFY2(std::abs(after.x() - before.x()) <= tolerance && std::abs(after.y() - before.y()) <= tolerance,
                 qPrintable(QString("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    }
}

void TestZoom::wheelBlocked_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("button held") << "button";
    QTest::newRow("gesture running") << "gesture";
    QTest::newRow("space held") << "space";
    QTest::newRow("crop tool") << "crop";
    QTest::newRow("colour pick") << "pick";
    QTest::newRow("disabled") << "disabled";
}

// In every situation the wheel must be consumed yet neither zoom nor scroll.
void TestZoom::wheelBlocked()
{
    QFETCH(QString, situation);

    ZoomCanvas canvas;
    canvas.view->setZoomPreference("custom", 1.0);
    // Away from zero, because a notch up scrolls towards zero and an unwanted scroll could not
    // show on a bar already at its end.
    canvas.view->horizontalScrollBar()->setValue(100);
    canvas.view->verticalScrollBar()->setValue(100);
    Qt::MouseButtons buttons = Qt::NoButton;
    if (situation == "button")
        buttons = Qt::LeftButton;
    else if (situation == "gesture")
        EditorViewTest::plantDragMode(*canvas.view, glimmora::DragMode::Move);
    else if (situation == "space")
        EditorViewTest::plantSpacePanHeld(*canvas.view, true);
    else if (situation == "crop")
        canvas.view->setTool(EditorView::Tool::crop);
    else if (situation == "pick")
        canvas.view->startColorPick();
    else if (situation == "disabled")
        canvas.view->setEnabled(false);
    // Read after the situation is set up, so that anything the setup itself changes is not blamed
    // on the wheel.
    const double scale = canvas.scale();
    const int h = canvas.view->horizontalScrollBar()->value();
    const int v = canvas.view->verticalScrollBar()->value();

    QVERIFY(canvas.wheel(120, QPoint(200, 150), 0, buttons));
    QCOMPARE(canvas.scale(), scale);
    QCOMPARE(canvas.view->horizontalScrollBar()->value(), h);
    QCOMPARE(canvas.view->verticalScrollBar()->value(), v);
    // The planted drag mode has no real press behind it, so no release will end it; it is put back
    // before the view is destroyed.
    EditorViewTest::plantDragMode(*canvas.view, glimmora::DragMode::None);
}

void TestZoom::wheelScrollsWhenZoomDisabled()
{
    ZoomCanvas canvas;
    canvas.view->setZoomPreference("custom", 1.0);
    canvas.view->setWheelZoomEnabled(false);
    // Leaves room in both directions, so the notch down can raise the value above 300.
    canvas.view->verticalScrollBar()->setValue(300);
    canvas.wheel(-120);
    QCOMPARE(canvas.scale(), 1.0);
    QVERIFY(canvas.view->verticalScrollBar()->value() > 300);
}

// Choosing the crop tool must refit at once while the mode stays fit. The width limits the scale
// both before and after: about 400 / 1000 = 0.4, then 400 / 1120 = 0.357. That is why the expected
// scale follows from the widths alone.
void TestZoom::fitLeavesCropMargin()
{
    ZoomCanvas canvas(QSize(1000, 500), QSize(400, 300));
    const double plainFit = canvas.scale();
    canvas.view->setTool(EditorView::Tool::crop);
    QCOMPARE(canvas.view->zoomMode(), QStringLiteral("fit"));
    // The scene grown by 6 % of its longer side on every side.
    const double grownWidth = 1000 + 2 * 0.06 * 1000;
    QVERIFY(canvas.scale() < plainFit);
    QVERIFY(std::abs(canvas.scale() - plainFit * 1000 / grownWidth) < 0.01);
}

void TestZoom::panAtActualSize_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("pans");

    // Each later row breaks one condition of this one: the scale is not exactly 100 %, there is
    // nothing to scroll, or the tool is one that draws. The tool travels as an int and is cast
    // back in the test.
    QTest::newRow("100 % with scroll bars") << 1.0 << QSize(2000, 1500) << int(EditorView::Tool::select) << true;
    QTest::newRow("101 %") << 1.01 << QSize(2000, 1500) << int(EditorView::Tool::select) << false;
    QTest::newRow("whole picture fits") << 1.0 << QSize(100, 80) << int(EditorView::Tool::select) << false;
    QTest::newRow("drawing tool") << 1.0 << QSize(2000, 1500) << int(EditorView::Tool::rectangle) << false;
}

void TestZoom::panAtActualSize()
{
    QFETCH(double, zoom);
    QFETCH(QSize, image);
    QFETCH(int, tool);
    QFETCH(bool, pans);

    ZoomCanvas canvas(image);
    canvas.view->setTool(EditorView::Tool(tool));
    canvas.view->setZoomPreference("custom", zoom);
    QCOMPARE(EditorViewTest::canPanAtActualSize(*canvas.view), pans);
}

void TestZoom::middlePanFollowsAndEnds()
{
    ZoomCanvas canvas;
    canvas.view->setZoomPreference("custom", 1.0);
    QScrollBar* h = canvas.view->horizontalScrollBar();
    QScrollBar* v = canvas.view->verticalScrollBar();
    h->setValue(500);
    v->setValue(500);
    QWidget* viewport = canvas.view->viewport();
    sendMouse(viewport, QEvent::MouseButtonPress, QPoint(200, 150), Qt::MiddleButton, Qt::MiddleButton);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::Pan);
    sendMouse(viewport, QEvent::MouseMove, QPoint(230, 130), Qt::NoButton, Qt::MiddleButton);
    // The picture follows the pointer, so the bars move against it: 30 to the right gives 500 - 30
    // = 470, and 20 up gives 500 + 20 = 520.
    QCOMPARE(h->value(), 470);
    QCOMPARE(v->value(), 520);
    // A move with no button held stands for a release that never reached the viewport. It must end
    // the pan without scrolling; had it still panned, the horizontal bar would read 460.
    sendMouse(viewport, QEvent::MouseMove, QPoint(240, 130), Qt::NoButton, Qt::NoButton);
    QCOMPARE(canvas.view->dragMode(), glimmora::DragMode::None);
    QCOMPARE(h->value(), 470);
}

// The picked colour must equal the pixel of the rendered document at the clicked place, padding
// included, and not just that of the base image.
void TestZoom::colorPickReportsRenderedColour()
{
    Document document;
    DocumentState state;
    state.id = QStringLiteral("pick");
    state.baseImage = QImage(200, 100, QImage::Format_ARGB32);
    state.baseImage.fill(Qt::white);
    state.background.enabled = true;
    state.background.padding = 40;
    Annotation box;
    box.id = QStringLiteral("box");
    box.kind = AnnotationKind::Rectangle;
    box.bounds = QRectF(50, 30, 60, 40);
    box.stroke = QColor(255, 0, 0);
    box.fill = QColor(255, 0, 0);
    state.annotations = {box};
    QVERIFY(document.reset(state));
    const QImage rendered = renderDocument(document.state());
    QVERIFY(!rendered.isNull());

    EditorView view(document);
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy picked(&view, &EditorView::colorPicked);
    QSignalSpy started(&view, &EditorView::colorPickStarted);

    const QRectF scene = view.sceneRect();
    // The first probe is the middle of the red box, mapped from document to scene; the other two
    // lie 6 and 8 units inside the scene's left and top edges, within the padding of 40.
    const QList<QPointF> probes{view.documentTransform().map(box.bounds.center()),
                                scene.topLeft() + QPointF(6, scene.height() / 2),
                                scene.topLeft() + QPointF(scene.width() / 2, 8)};
    for (const QPointF& probe : probes) {
        view.startColorPick();
        QVERIFY(view.colorPickActive());
        QVERIFY(!started.isEmpty());
        const QPoint at = view.mapFromScene(probe);
        // mapFromScene rounds to a whole viewport pixel, so the click is mapped back to find the
        // spot it really hits. Subtracting the corner of the pick image turns scene coordinates
        // into pixel positions in the rendered image.
        const QPointF exact = view.mapToScene(at) - EditorViewTest::colorPickImageRect(view).topLeft();
        const QColor expected = rendered.pixelColor(int(exact.x()), int(exact.y()));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(!view.colorPickActive());
        // Compared as rgba because QColor equality also looks at the colour spec and at finer
        // components than 8 bits.
        QCOMPARE(picked.last().at(0).value<QColor>().rgba(), expected.rgba());
    }
    QCOMPARE(picked.first().at(0).value<QColor>().rgba(), QColor(255, 0, 0).rgba());
    QVERIFY(picked.at(1).at(0).value<QColor>() != QColor(Qt::white));
}

void TestZoom::colorPickCancel()
{
    ZoomCanvas canvas;
    QSignalSpy cancelled(canvas.view.get(), &EditorView::colorPickCancelled);
    QSignalSpy picked(canvas.view.get(), &EditorView::colorPicked);
    // Cancelling with no pick running must stay silent; otherwise the counts below would be off by
    // one.
    canvas.view->cancelColorPick();
    QVERIFY(cancelled.isEmpty());

    canvas.view->startColorPick();
    QVERIFY(canvas.view->colorPickActive());
    QTest::mouseClick(canvas.view->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    QVERIFY(!canvas.view->colorPickActive());
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(picked.isEmpty());

    canvas.view->startColorPick();
    QTest::keyClick(canvas.view.get(), Qt::Key_Escape);
    QVERIFY(!canvas.view->colorPickActive());
    // The spy keeps counting across both picks, so 2 means that Escape added exactly one signal to
    // that of the right click.
    QCOMPARE(cancelled.count(), 2);
    QCOMPARE(canvas.view->tool(), EditorView::Tool::select);
}

void TestZoom::ratioTwoScreen()
{
    // The checks need a screen of device pixel ratio 2: run this same
    // function in a child process with the Qt scale factor set.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        child.setProcessEnvironment(environment);
        // Merged so that readAll returns the child's error output too, which becomes the failure
        // message here.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(glimmora::test::selfProgram(), glimmora::test::selfArguments({QStringLiteral("ratioTwoScreen")}));
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        return;
    }

    ZoomCanvas canvas;
    QCOMPARE(canvas.view->viewport()->devicePixelRatioF(), 2.0);
    QSignalSpy displayed(canvas.view.get(), &EditorView::displayedZoomChanged);
    canvas.view->actualSize();
    // Actual size means one picture pixel per device pixel: 0.5 logical * ratio 2 = 1.0, and the
    // signal reports that 1.0.
    QCOMPARE(canvas.scale(), 0.5);
    QCOMPARE(displayed.last().at(0).toDouble(), 1.0);
    QCOMPARE(canvas.view->zoomMode(), QStringLiteral("actual"));
    QVERIFY(EditorViewTest::canPanAtActualSize(*canvas.view));

    // One notch from actual size: 125 % of the device pixels.
    canvas.wheel(120);
    QVERIFY(std::abs(displayed.last().at(0).toDouble() - 1.25) < 1e-9);
    QVERIFY(!EditorViewTest::actualSizeActive(*canvas.view));
    QVERIFY(!EditorViewTest::canPanAtActualSize(*canvas.view));
}

GLIMMORA_TEST_MAIN(TestZoom)
#include "tst_zoom.moc"
