/*
 * Checks where the controls of a manual scroll capture are placed and how the panel behaves while
 * shown. Placement is tested as plain geometry: a region and a list of screen areas go in, a
 * rectangle and a screen index come out. The panel itself is shown through replaceable presenter
 * functions, so the tests need no layer shell. Showing a region makes it active, and a click on
 * finish or the Escape key ends that with one signal; showForRegion() can then be called again.
 */
#include "capture/manualscrollpanel.h"
#include "capture/manualscrollpanel_p.h"
#include "support/testsession.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace glimmora;
using namespace glimmora::detail;

namespace {

using Areas = QList<ManualScrollScreenArea>;

// Shows the widget where the panel asks, as a layer-shell presenter would.
QString showAt(QWidget* widget, QScreen*, const QRect& rect, bool)
{
    widget->setGeometry(rect);
    widget->show();
    // An empty text reports success. Any other text is an error message, as presentationFailures()
    // shows.
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Areas)

class ManualScrollPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<Areas>("areas");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<int>("screen");
        // Worked out for this size: the middle region is centred at x = 800, so the panel starts
        // at 800 - 165 = 635, and at 600 + 8 = 608 below it. Above the bottom region it starts at
        // 700 - 8 - 80 = 612. In the corner of the full screen it starts at 1920 - 8 - 330 = 1582.
        const QSize size(330, 80);
        const Areas one{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}};
        // Centred 8 px below the region.
        QTest::newRow("middle") << QRectF(600, 300, 400, 300) << one << QRect(QPoint(635, 608), size) << 0;
        // Reaching the bottom: above it.
        QTest::newRow("bottom") << QRectF(600, 700, 400, 380) << one << QRect(QPoint(635, 612), size) << 0;
        // Filling the screen: the top-right corner of the inner area, over it.
        QTest::newRow("full screen") << QRectF(0, 0, 1920, 1080) << one << QRect(QPoint(1582, 8), size) << 0;
        // The region spans 1800 to 2400, which puts 120 columns on the first screen and 480 on the
        // second.
        const Areas two{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
                        {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}};
        // More of it on the second screen: the panel goes there.
        QTest::newRow("two screens") << QRectF(1800, 300, 600, 300) << two << QRect(QPoint(1935, 608), size) << 1;
        // A screen too small for the panel is skipped, even for one the
        // region does not touch.
        const Areas small{{QRect(0, 0, 300, 200), QRect(0, 0, 300, 200)},
                          {QRect(300, 0, 1920, 1080), QRect(300, 0, 1920, 1080)}};
        // Centred on the region the panel would start at 110 - 165 = -55. It is moved to the left
        // edge of the second screen plus 8, which is 308, and keeps its place below the region at
        // 160 + 8 = 168.
        QTest::newRow("screen too small") << QRectF(10, 10, 200, 150) << small << QRect(QPoint(308, 168), size) << 1;
        // The height of 90 would do for the panel, but 300 columns are fewer than 330. With no
        // screen left the index is -1 and the rectangle null.
        QTest::newRow("no screen") << QRectF(10, 10, 200, 150) << Areas{{QRect(0, 0, 300, 90), QRect(0, 0, 300, 90)}}
                                   << QRect() << -1;
    }
    void placement()
    {
        QFETCH(QRectF, region);
        QFETCH(Areas, areas);
        QFETCH(QRect, expected);
        QFETCH(int, screen);
        // The size must match the one the expected rectangles in placement_data() were worked out
        // for.
        const ManualScrollPlacement place = manualScrollPanelPlacement(region, QSize(330, 80), areas);
        QCOMPARE(place.screen, screen);
        QCOMPARE(place.rect, expected);
    }

    void previewColumn()
    {
        // Bottom-aligned with the region, left of it when there is room.
        const QRect column =
            manualScrollPreviewPlacement(QRectF(600, 300, 400, 300), QRect(0, 0, 1920, 1080), QRect(635, 608, 330, 80));
        QCOMPARE(column.size(), QSize(148, 540));
        // QRect::bottom() and right() name the last row and column inside, so one is added to get
        // the edge. The column ends 16 pixels left of the region, at 584.
        QCOMPARE(column.bottom() + 1, 600);
        QCOMPARE(column.right() + 1, 600 - 16);
        // A screen too small for the column gives a null rectangle, which means that no preview is
        // shown.
        QVERIFY(manualScrollPreviewPlacement(QRectF(0, 0, 40, 40), QRect(0, 0, 50, 50), QRect()).isNull());
    }

    void panelFlow()
    {
        ManualScrollPanel panel;
        panel.panelPresenter = showAt;
        panel.decorationPresenter = showAt;
        QSignalSpy finished(&panel, &ManualScrollPanel::finishRequested);
        QSignalSpy cancelled(&panel, &ManualScrollPanel::cancelRequested);
        QSignalSpy failed(&panel, &ManualScrollPanel::presentationFailed);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Near the top of the screen and 300 × 200 in size, the region is meant to leave room for
        // the panel outside it.
        const QRectF region(screen.center().x() - 150, screen.top() + 60, 300, 200);
        panel.showForRegion(region);
        QCOMPARE(failed.count(), 0);
        QVERIFY(panel.isActive());
        QWidget* widget = panel.panelWidget();
        QVERIFY(widget && widget->isVisible());
        QCOMPARE(widget->objectName(), QStringLiteral("manualScrollPanel"));
        // The panel may touch the 8-pixel margin around the region but not reach into it, or it
        // could end up in the captured picture.
        QVERIFY(!widget->geometry().intersects(region.adjusted(-8, -8, 8, 8).toAlignedRect()));

        // A tall thumbnail is fitted into 240 × 720.
        QImage tall(100, 3000, QImage::Format_ARGB32);
        tall.fill(Qt::red);
        // The second size is that of the full capture and goes into the accessible name. The
        // thumbnail is scaled by itself: 3000 rows become 720, so 100 columns become 24.
        panel.setPreview(tall, QSize(400, 12000));
        // Whether there is a preview depends on the room beside the region on the screen the test
        // runs on.
        if (panel.previewWidget()) {
            QCOMPARE(panel.previewImage().size(), QSize(24, 720));
            QCOMPARE(panel.previewWidget()->accessibleName(), QStringLiteral("Aufgenommen: 400 × 12000 Pixel"));
            QVERIFY(panel.previewWidget()->width() <= 148 && panel.previewWidget()->height() <= 540);
        }
        panel.setStatus(QStringLiteral("Weiter"));
        auto* finish = widget->findChild<QPushButton*>(QStringLiteral("manualScrollFinish"));
        QVERIFY(finish);
        finish->click();
        // The first click already made the panel inactive, so the second one gives no signal. The
        // widget still exists afterwards and takes the key event below.
        finish->click();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!panel.isActive());
        // Escape on an inactive panel is swallowed without a signal.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &escape);
        QCOMPARE(cancelled.count(), 0);

        panel.showForRegion(region);
        QVERIFY(panel.isActive());
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The widget is asked for anew, because the panel has been shown again since the pointer
        // above was taken.
        QCoreApplication::sendEvent(panel.panelWidget(), &again);
        QCOMPARE(cancelled.count(), 1);
        panel.reset();
        QVERIFY(!panel.panelWidget());
    }

    void presentationFailures()
    {
        ManualScrollPanel panel;
        QSignalSpy failed(&panel, &ManualScrollPanel::presentationFailed);
        panel.panelPresenter = showAt;
        // A working presenter is set here, so the failure comes from the infinite width alone.
        panel.showForRegion(QRectF(0, 0, qInf(), 100));
        QCOMPARE(failed.last().at(0).toString(), QStringLiteral("Der Aufnahmebereich ist ungültig."));
        panel.panelPresenter = nullptr;
        panel.showForRegion(QRectF(100, 100, 200, 200));
        QCOMPARE(failed.last().at(0).toString(),
                 QStringLiteral("Die Steuerung für die manuelle Scrollaufnahme ist nicht verfügbar."));
        // The presenter's own text is passed on unchanged. After the failure the panel is inactive
        // and keeps no widget.
        panel.panelPresenter = [](QWidget*, QScreen*, const QRect&, bool) { return QStringLiteral("kaputt"); };
        panel.showForRegion(QRectF(100, 100, 200, 200));
        QCOMPARE(failed.last().at(0).toString(), QStringLiteral("kaputt"));
        QVERIFY(!panel.isActive());
        QVERIFY(!panel.panelWidget());
    }
};

GLIMMORA_PLAIN_TEST_MAIN(ManualScrollPanelTest)
#include "tst_manualscrollpanel.moc"
