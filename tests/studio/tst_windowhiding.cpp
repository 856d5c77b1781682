// Hiding windows for a capture on a real KWin: each goes at a moment its
// surface awaits no frame from the compositor, the caller hears when all
// are gone, and a hide that is called off leaves the windows as they are.

#include "capture/windowhiding_p.h"
#include "support/kwincompositor.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace glimmora;

namespace {

const QSize outputSize(1024, 768);

// Counts the widget's paints, to see the window go on painting.
class CountingWindow : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        QWidget::paintEvent(event);
    }
};

} // namespace

class WindowHidingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland")); }

    // As a capture start does: right after the click that started it was
    // painted, when the compositor still owes the window a frame. Every
    // time the window goes and the caller is told once; a minimized window,
    // which the compositor shows nowhere, goes as well.
    void hidesRightAfterARepaint_data()
    {
        QTest::addColumn<bool>("minimized");
        QTest::newRow("shown") << false;
        QTest::newRow("minimized") << true;
    }
    void hidesRightAfterARepaint()
    {
        QFETCH(bool, minimized);
        QWidget window;
        window.resize(320, 200);
        auto* button = new QPushButton(QStringLiteral("Aufnehmen"), &window);
        button->setGeometry(10, 10, 200, 60);
        for (int round = 0; round < (minimized ? 5 : 60); ++round) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (minimized) {
                window.showMinimized();
                QTRY_VERIFY_WITH_TIMEOUT(window.isMinimized(), 30000);
            }
            button->setText(QString::number(round));
            button->repaint();
            int told = 0;
            const QPointer<BetweenFramesHider> hider
                = BetweenFramesHider::hide({&window}, this, [&told] { ++told; });
            QVERIFY(hider);
            QVERIFY(window.isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(told, 1, 30000);
            QVERIFY(!window.isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(hider.isNull(), 30000);
            QCOMPARE(told, 1);
            window.showNormal();
        }
    }

    // Windows that are hidden already, or none at all: done at once.
    void nothingToWaitFor()
    {
        QWidget hidden;
        int told = 0;
        QVERIFY(!BetweenFramesHider::hide({&hidden, nullptr}, this, [&told] { ++told; }));
        QCOMPARE(told, 1);
        QVERIFY(!BetweenFramesHider::hide({}, this, [&told] { ++told; }));
        QCOMPARE(told, 2);
    }

    // The capture was called off before its windows went: they stay, go on
    // painting, and the caller is never told.
    void aHideCalledOffLeavesTheWindows()
    {
        CountingWindow first;
        CountingWindow second;
        first.resize(200, 150);
        second.resize(200, 150);
        first.show();
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        first.repaint();
        int told = 0;
        QPointer<BetweenFramesHider> hider = BetweenFramesHider::hide({&first, &second}, this, [&told] { ++told; });
        QVERIFY(hider);
        delete hider;
        // Repaints come through the update requests the hider was waiting
        // for: both windows paint again, and neither went.
        const int firstBefore = first.paints;
        const int secondBefore = second.paints;
        first.update();
        second.update();
        QTRY_VERIFY_WITH_TIMEOUT(first.paints > firstBefore && second.paints > secondBefore, 30000);
        QVERIFY(first.isVisible() && second.isVisible());
        QCOMPARE(told, 0);
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(WindowHidingTest, outputSize)
#include "tst_windowhiding.moc"
