/*
 * Checks how WindowChrome turns presses, drags, double clicks and hovers on a frameless window
 * into resizes, moves, maximizing and cursors. A subclass overrides the two calls to the window
 * system and records them, so the tests can count requests without a window manager acting on
 * them. Each interactive test builds its own window with that chrome, waits until it is exposed so
 * that the layout is settled, and then sends events to the child under the chosen point. The edge
 * arithmetic is tested apart from any window, from a table.
 */
#include "app/windowchrome.h"
#include "support/testsession.h"

#include <QApplication>
#include <QHoverEvent>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace glimmora;

// Makes Qt::Edges known to the meta-type system, through which the data table below stores and
// fetches its columns.
Q_DECLARE_METATYPE(Qt::Edges)

namespace {

// Records what the chrome asks of the window system instead of asking it.
class RecordingChrome : public WindowChrome
{
public:
    using WindowChrome::WindowChrome;

    // In order of request, refused ones included, so a test can tell "asked and refused" from "not
    // asked".
    QList<Qt::Edges> resizes;
    int moves = 0;
    bool resizeResult = true;

protected:
    bool startSystemResize(Qt::Edges edges) override
    {
        // Recorded before the answer is given, so a refusal leaves a trace as well.
        resizes << edges;
        return resizeResult;
    }
    bool startSystemMove() override
    {
        ++moves;
        // Moves are accepted in every test; refusal can be chosen for resizes alone.
        return true;
    }
};

// A frameless editor-like window: menu bar, a header that drags the window
// with a button in it touching the top edge, and a body.
struct Window {
    // The window is a plain member and the widgets below become its children through the layout,
    // so the raw pointers own nothing and die with it.
    QWidget window;
    QMenuBar* menuBar = nullptr;
    QWidget* header = nullptr;
    QToolButton* button = nullptr;
    QWidget* body = nullptr;
    // Declared after the window, so it would be destroyed before it even without the explicit
    // reset in the destructor.
    std::unique_ptr<RecordingChrome> chrome;

    // The positions in the tests depend on this geometry: no margins or spacing, the header in the
    // rows 0 to 39 over the full width, the menu bar below it, and the body down to the bottom
    // edge.
    Window()
    {
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        header = new QWidget;
        // Marks the header as a place to drag from. The body goes without the property, and a
        // press and move there must start nothing.
        header->setProperty("windowDragArea", true);
        header->setFixedHeight(40);
        button = new QToolButton(header);
        // Placed by hand, not by a layout: it covers x 900 to 939 and y 0 to 29, so its top rows
        // lie where a press on the bare header would resize.
        button->setGeometry(900, 0, 40, 30);
        layout->addWidget(header);
        menuBar = new QMenuBar;
        menuBar->addMenu(QStringLiteral("Datei"));
        layout->addWidget(menuBar);
        body = new QWidget;
        // The stretch factor gives the body the height that is left, so it reaches the left, right
        // and bottom edges of the window.
        layout->addWidget(body, 1);
        window.resize(1000, 700);
        // The chrome is attached before the window is shown, so it is in place for the first
        // events.
        chrome = std::make_unique<RecordingChrome>(&window, menuBar);
        window.show();
    }
    // The chrome works on the window and its children, so it has to go while they still exist.
    ~Window() { chrome.reset(); }

    // Centre of the first menu's title in menu bar coordinates. Callers that need window
    // coordinates have to map it.
    QPoint menuTitle() const
    {
        return menuBar->actionGeometry(menuBar->actions().first()).center();
    }
};

// Sends the event straight to the top-level window, independent of the real pointer. The child
// under the position gets no event of its own, so finding it is left to the chrome.
void hover(QWidget* window, QPoint position)
{
    QHoverEvent event(QEvent::HoverMove, position, window->mapToGlobal(position), position);
    QApplication::sendEvent(window, &event);
}

} // namespace

class WindowChromeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resizeEdges_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("size");
        // Handed on as the last argument of resizeEdges(); when true, even a point on the border
        // must give no edge.
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<Qt::Edges>("edges");
        // With a border of 6 this size gives the bands x 0 to 5 and 994 to 999, and y 0 to 5 and
        // 694 to 699.
        const QSize big(1000, 700);
        QTest::newRow("left") << QPoint(3, 350) << big << false << Qt::Edges(Qt::LeftEdge);
        QTest::newRow("bottom right") << QPoint(996, 696) << big << false << (Qt::BottomEdge | Qt::RightEdge);
        QTest::newRow("top") << QPoint(500, 5) << big << false << Qt::Edges(Qt::TopEdge);
        QTest::newRow("top left") << QPoint(0, 0) << big << false << (Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("top right") << QPoint(999, 2) << big << false << (Qt::TopEdge | Qt::RightEdge);
        QTest::newRow("bottom left") << QPoint(5, 694) << big << false << (Qt::BottomEdge | Qt::LeftEdge);
        // The first column past the left band 0 to 5. Together with the row "first right pixel" it
        // pins the border down to the exact pixel.
        QTest::newRow("just inside") << QPoint(6, 350) << big << false << Qt::Edges();
        QTest::newRow("first right pixel") << QPoint(994, 350) << big << false << Qt::Edges(Qt::RightEdge);
        QTest::newRow("disabled") << QPoint(3, 350) << big << true << Qt::Edges();
        // A negative coordinate is smaller than the border too, so a bare "x < 6" would wrongly
        // report the left edge here.
        QTest::newRow("outside") << QPoint(-1, 350) << big << false << Qt::Edges();
        // Coordinates end at 999 in a window 1000 wide; 1000 is already outside.
        QTest::newRow("outside right") << QPoint(1000, 350) << big << false << Qt::Edges();
        QTest::newRow("empty window") << QPoint(0, 0) << QSize(0, 10) << false << Qt::Edges();
        // Both bands cover the point in an 8 by 8 window: 4 < 6 on the left, 4 >= 8 - 6 on the
        // right. Three pixels remain to the last column and four to the first, and the expected
        // answer is the nearer side, in both directions.
        QTest::newRow("small window") << QPoint(4, 4) << QSize(8, 8) << false << (Qt::RightEdge | Qt::BottomEdge);
        // Here the distances to opposite sides are equal, and the tie goes to left and top.
        // Opposite edges must not be reported together.
        QTest::newRow("one pixel") << QPoint(0, 0) << QSize(1, 1) << false << (Qt::LeftEdge | Qt::TopEdge);
    }
    void resizeEdges()
    {
        QFETCH(QPoint, position);
        QFETCH(QSize, size);
        QFETCH(bool, disabled);
        QFETCH(Qt::Edges, edges);
        QCOMPARE(WindowChrome::resizeEdges(position, size, 6, disabled), edges);
    }

    void pressOnTheFrameResizes()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The point is chosen in window coordinates and mapped to the body, since the press is
        // delivered to the child that covers the frame and not to the window.
        QTest::mousePress(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(3, 350)));
        QCOMPARE(w.chrome->resizes, QList<Qt::Edges>{Qt::LeftEdge});
        QTest::mouseRelease(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(3, 350)));

        QTest::mousePress(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(996, 696)));
        // Two edges at once come as one request with combined flags, not as two requests.
        QCOMPARE(w.chrome->resizes.last(), Qt::BottomEdge | Qt::RightEdge);
        QTest::mouseRelease(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(996, 696)));

        // Inside the frame nothing is resized, and the body is no drag area.
        QTest::mousePress(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(500, 400)));
        // Far more than a usual drag distance, so the missing move below is due to the body and
        // not to a short way.
        QTest::mouseMove(w.body, w.body->mapFrom(&w.window, QPoint(560, 460)));
        QTest::mouseRelease(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(560, 460)));
        QCOMPARE(w.chrome->resizes.size(), 2);
        QCOMPARE(w.chrome->moves, 0);
    }

    void buttonsInTheBorderKeepTheirPress()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        bool clicked = false;
        connect(w.button, &QToolButton::clicked, this, [&] { clicked = true; });
        // Two rows below the button's top, which is window position (910, 2) and thus within the
        // top border. The control has to win over the resize.
        QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(10, 2));
        QVERIFY(clicked);
        QVERIFY(w.chrome->resizes.isEmpty());
        QCOMPARE(w.chrome->moves, 0);
    }

    void refusedResizeFallsBackToDragging()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.chrome->resizeResult = false;
        // The top edge of the header: resize refused, so the press may move.
        QTest::mousePress(w.header, Qt::LeftButton, {}, QPoint(300, 2));
        QCOMPARE(w.chrome->resizes, QList<Qt::Edges>{Qt::TopEdge});
        // The way from (300, 2) to (340, 30) is well past the usual drag distance, so the refused
        // press must now turn into a move.
        QTest::mouseMove(w.header, QPoint(340, 30));
        QCOMPARE(w.chrome->moves, 1);
        QTest::mouseRelease(w.header, Qt::LeftButton, {}, QPoint(340, 30));
    }

    void dragStartsOneSystemMove()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QPoint start(200, 20);
        const int distance = QApplication::startDragDistance();
        QTest::mousePress(w.header, Qt::LeftButton, {}, start);
        // One pixel short of the drag distance: press, move and release must leave the window
        // where it is.
        QTest::mouseMove(w.header, start + QPoint(distance - 1, 0));
        QTest::mouseRelease(w.header, Qt::LeftButton, {}, start + QPoint(distance - 1, 0));
        QCOMPARE(w.chrome->moves, 0);

        QTest::mousePress(w.header, Qt::LeftButton, {}, start);
        QTest::mouseMove(w.header, start + QPoint(distance, 0));
        // Further movement in the same press. The count of 1 below shows that the system move is
        // asked for once and not on each mouse event.
        QTest::mouseMove(w.header, start + QPoint(distance + 30, 10));
        QTest::mouseRelease(w.header, Qt::LeftButton, {}, start + QPoint(distance + 30, 10));
        QCOMPARE(w.chrome->moves, 1);
        QVERIFY(w.chrome->resizes.isEmpty());
    }

    void doubleClickOnTheMenuBarMaximizes()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // The bar holds a single menu at its start, so a point 50 pixels from its right end lies
        // on no title.
        const QPoint empty(w.menuBar->width() - 50, w.menuBar->height() / 2);
        QTest::mouseDClick(w.menuBar, Qt::LeftButton, {}, empty);
        // The window system may change the state later than the call, hence the polling check.
        QTRY_VERIFY(w.window.isMaximized());
        // A maximized window starts no resize at its edge.
        QTest::mousePress(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(2, 300)));
        QTest::mouseRelease(w.body, Qt::LeftButton, {}, w.body->mapFrom(&w.window, QPoint(2, 300)));
        QVERIFY(w.chrome->resizes.isEmpty());
        QTest::mouseDClick(w.menuBar, Qt::LeftButton, {}, empty);
        QTRY_VERIFY(!w.window.isMaximized());

        QTest::mouseDClick(w.menuBar, Qt::LeftButton, {}, w.menuTitle());
        // Gives a wrongly requested state change time to arrive; without it the negative check
        // below could pass too early.
        QApplication::processEvents();
        QVERIFY(!w.window.isMaximized());
        // The double click on the title may have left its menu open, and an open popup would grab
        // the input of later tests.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    void resizeCursors()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Qt delivers hover events just to widgets with this attribute. The test sends its own, so
        // it would not notice a missing attribute otherwise.
        QVERIFY(w.window.testAttribute(Qt::WA_Hover));
        w.body->setCursor(Qt::IBeamCursor);

        hover(&w.window, QPoint(2, 300));
        // The resize cursor is put on the child under the pointer, because the body's own cursor
        // would hide one set on the window.
        QCOMPARE(w.body->cursor().shape(), Qt::SizeHorCursor);
        hover(&w.window, QPoint(2, 697));
        QCOMPARE(w.body->cursor().shape(), Qt::SizeBDiagCursor);
        hover(&w.window, QPoint(997, 697));
        QCOMPARE(w.body->cursor().shape(), Qt::SizeFDiagCursor);
        hover(&w.window, QPoint(500, 698));
        QCOMPARE(w.body->cursor().shape(), Qt::SizeVerCursor);
        // Back inside: the body's own cursor returns.
        hover(&w.window, QPoint(500, 400));
        QCOMPARE(w.body->cursor().shape(), Qt::IBeamCursor);

        hover(&w.window, QPoint(300, 1));
        QCOMPARE(w.header->cursor().shape(), Qt::SizeVerCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w.window, &leave);
        // The header had no cursor of its own, so leaving must unset it again; a plain arrow set
        // explicitly would fail here.
        QVERIFY(!w.header->testAttribute(Qt::WA_SetCursor));

        // No resize cursor over a control, nor on a maximized window.
        hover(&w.window, QPoint(920, 1));
        QVERIFY(!w.button->testAttribute(Qt::WA_SetCursor));
        w.window.showMaximized();
        QTRY_VERIFY(w.window.isMaximized());
        hover(&w.window, QPoint(2, 300));
        QCOMPARE(w.body->cursor().shape(), Qt::IBeamCursor);
    }

    void interactiveAndDraggable()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Both queries take the position in window coordinates, whichever widget is asked about,
        // so each point is mapped first.
        const QPoint inHeader = w.header->mapTo(&w.window, QPoint(100, 20));
        QVERIFY(w.chrome->draggable(w.header, inHeader));
        QVERIFY(!w.chrome->interactive(w.header, inHeader));
        QVERIFY(w.chrome->interactive(w.button, w.button->mapTo(&w.window, QPoint(5, 5))));
        // Sitting inside the drag area does not make the button draggable.
        QVERIFY(!w.chrome->draggable(w.button, w.button->mapTo(&w.window, QPoint(5, 5))));
        const QPoint title = w.menuBar->mapTo(&w.window, w.menuTitle());
        QVERIFY(w.chrome->interactive(w.menuBar, title));
        const QPoint emptyBar = w.menuBar->mapTo(&w.window, QPoint(w.menuBar->width() - 20, 5));
        QVERIFY(w.chrome->draggable(w.menuBar, emptyBar));
        QVERIFY(!w.chrome->draggable(w.body, w.body->mapTo(&w.window, QPoint(50, 50))));
        w.body->setFocusPolicy(Qt::ClickFocus);
        // The body was neither a control nor a drag area; accepting focus by click is enough to
        // make it count as interactive.
        QVERIFY(w.chrome->interactive(w.body, w.body->mapTo(&w.window, QPoint(50, 50))));
        // No widget, or one from another window, counts as interactive and not draggable, so the
        // chrome keeps its hands off.
        QVERIFY(w.chrome->interactive(nullptr, QPoint()));
        QWidget other;
        QVERIFY(w.chrome->interactive(&other, QPoint()));
        QVERIFY(!w.chrome->draggable(&other, QPoint()));
    }

    void destructionRestoresTheWindow()
    {
        QWidget window;
        // Starts from a known "off", so that both the switch to "on" and the way back can be seen.
        window.setAttribute(Qt::WA_Hover, false);
        auto* child = new QWidget(&window);
        child->setGeometry(0, 0, 100, 100);
        window.resize(200, 200);
        auto chrome = std::make_unique<WindowChrome>(&window, nullptr);
        QVERIFY(window.testAttribute(Qt::WA_Hover));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        hover(&window, QPoint(2, 50));
        QCOMPARE(child->cursor().shape(), Qt::SizeHorCursor);
        // Destroyed while the child still shows the resize cursor. Both the hover attribute and
        // that cursor have to be taken back.
        chrome.reset();
        QVERIFY(!window.testAttribute(Qt::WA_Hover));
        QVERIFY(!child->testAttribute(Qt::WA_SetCursor));
    }
};

GLIMMORA_TEST_MAIN(WindowChromeTest)
#include "tst_windowchrome.moc"
