/*
 * Checks that wheel events over a WheelSafeSlider leave its value alone and scroll the surrounding
 * area where that is the slider's job. Panel builds a scrolled area with a slider in it, and
 * sendWheel() delivers one made-up event and reports whether it was accepted. The tests then
 * compare three things: the acceptance, the slider value and the scroll bar positions. Further
 * cases cover a slider without any scroll area and one in two nested areas.
 */
#include "app/slider.h"
#include "support/testsession.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

using namespace glimmora;

namespace {

// A tall panel in a scroll area with one slider in it.
struct Panel {
    QScrollArea area;
    // Owned by the contents widget, which the area owns in turn, so the pointer is valid as long
    // as the panel lives.
    WheelSafeSlider* slider = nullptr;

    Panel()
    {
        auto* contents = new QWidget;
        auto* layout = new QVBoxLayout(contents);
        slider = new WheelSafeSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(50);
        layout->addWidget(slider);
        // Makes the contents far taller than the 200 pixel area, which leaves room to scroll both
        // ways from position 300.
        layout->addSpacing(2000);
        contents->resize(200, 2100);
        area.setWidget(contents);
        area.resize(300, 200);
        area.show();
        // The scroll bar clamps its value to its range, so the contents must be in place before
        // this position can hold.
        area.verticalScrollBar()->setValue(300);
    }
};

// The event goes straight to the target and is not passed on to its parents. An ignored event
// therefore leaves the area at 300 here, although a real wheel event would go on to scroll it.
bool sendWheel(QWidget* target, QPoint pixels, QPoint angle)
{
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

} // namespace

class SliderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wheel_data()
    {
        QTest::addColumn<QPoint>("pixels");
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("scrolled"); // vertical scroll position afterwards
        // An ordinary wheel is ignored, so that Qt hands it on to the scroll
        // area, which scrolls by itself.
        QTest::newRow("mouse wheel down") << QPoint() << QPoint(0, -120) << false << 300;
        QTest::newRow("mouse wheel up") << QPoint() << QPoint(0, 120) << false << 300;
        // An angle delta makes the event an ordinary wheel event even if it carries pixels as
        // well.
        QTest::newRow("wheel with pixels too") << QPoint(0, -30) << QPoint(0, -120) << false << 300;
        // Pure pixel scrolling moves the area by the pixels.
        QTest::newRow("touchpad down") << QPoint(0, -40) << QPoint() << true << 340;
        // A positive delta scrolls up: 300 - 25 = 275, just as 300 + 40 = 340 in the row before.
        QTest::newRow("touchpad up") << QPoint(0, 25) << QPoint() << true << 275;
        // 300 - 5000 would be negative, so the scroll bar stops at its minimum of 0. The event
        // still counts as accepted.
        QTest::newRow("touchpad past the top") << QPoint(0, 5000) << QPoint() << true << 0;
        // Nothing to scroll sideways: the event goes on.
        QTest::newRow("touchpad sideways") << QPoint(-40, 0) << QPoint() << false << 300;
    }
    void wheel()
    {
        QFETCH(QPoint, pixels);
        QFETCH(QPoint, angle);
        QFETCH(bool, accepted);
        QFETCH(int, scrolled);
        Panel panel;
        QVERIFY(QTest::qWaitForWindowExposed(&panel.area));
        QCOMPARE(panel.area.verticalScrollBar()->value(), 300);
        QCOMPARE(sendWheel(panel.slider, pixels, angle), accepted);
        // The value starts in the middle of 0 to 100, so a step in either direction would show.
        QCOMPARE(panel.slider->value(), 50);
        QCOMPARE(panel.area.verticalScrollBar()->value(), scrolled);
    }

    void withoutScrollAreaTheEventIsIgnored()
    {
        WheelSafeSlider lone(Qt::Horizontal);
        lone.setRange(0, 10);
        lone.setValue(5);
        QVERIFY(!sendWheel(&lone, QPoint(0, -40), QPoint()));
        QVERIFY(!sendWheel(&lone, QPoint(), QPoint(0, 120)));
        QCOMPARE(lone.value(), 5);
    }

    void innerAreaAtItsEndHandsOnToTheOuter()
    {
        QScrollArea outer;
        auto* outerContents = new QWidget;
        auto* outerLayout = new QVBoxLayout(outerContents);
        auto* inner = new QScrollArea;
        auto* innerContents = new QWidget;
        auto* slider = new WheelSafeSlider(Qt::Horizontal, innerContents);
        innerContents->resize(200, 400);
        inner->setWidget(innerContents);
        inner->setFixedSize(220, 100);
        outerLayout->addWidget(inner);
        outerLayout->addSpacing(1500);
        outerContents->resize(260, 1700);
        outer.setWidget(outerContents);
        outer.resize(280, 200);
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));
        // With the inner area at its lower end, a downward scroll cannot move it any further.
        inner->verticalScrollBar()->setValue(inner->verticalScrollBar()->maximum());
        const int innerEnd = inner->verticalScrollBar()->value();

        // The outer area starts at 0 and takes over the full 60 pixels.
        QVERIFY(sendWheel(slider, QPoint(0, -60), QPoint()));
        QCOMPARE(inner->verticalScrollBar()->value(), innerEnd);
        QCOMPARE(outer.verticalScrollBar()->value(), 60);
    }
};

GLIMMORA_TEST_MAIN(SliderTest)
#include "tst_slider.moc"
