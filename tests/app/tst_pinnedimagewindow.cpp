/*
 * Checks a top-level window that shows a pinned image: its starting size, its flags and title, how
 * it scales the image, and how it closes. The size rule is a static function and is tested with
 * plain numbers; the other tests create real windows. Two of them show the window and wait for its
 * exposure before they grab pixels or send keys. Ownership differs between tests, since the window
 * deletes itself only when it is closed.
 */
#include "app/pinnedimagewindow.h"
#include "support/testsession.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace glimmora;

namespace {

// One solid colour, so a single pixel tells image from background.
QImage framedImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

class PinnedImageWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("expected");
        // The expected sizes match a limit of 65 % of the available area, here 1248 by 702. The
        // width binds: 1248 / 3000 = 0.416, and 1000 * 0.416 = 416. In the next row the height
        // binds: 702 / 3000 = 0.234 gives 234 by 702.
        QTest::newRow("wide screenshot") << QSize(3000, 1000) << QSize(1920, 1080) << QSize(1248, 416);
        QTest::newRow("tall screenshot") << QSize(1000, 3000) << QSize(1920, 1080) << QSize(234, 702);
        QTest::newRow("fits already") << QSize(800, 500) << QSize(1920, 1080) << QSize(800, 500);
        QTest::newRow("tiny") << QSize(60, 40) << QSize(1920, 1080) << QSize(100, 80);
        // Fitting to the width leaves a height of about 2.5, which the minimum of 80 then raises;
        // the result no longer has the image's proportions.
        QTest::newRow("thin") << QSize(5000, 10) << QSize(1920, 1080) << QSize(1248, 80);
        // 65 % of 1200 by 800 is 780 by 520, so a square image ends at 520.
        QTest::newRow("no screen") << QSize(3000, 3000) << QSize(1200, 800) << QSize(520, 520);
        QTest::newRow("empty image") << QSize() << QSize(1920, 1080) << QSize(100, 80);
    }
    void initialSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, available);
        QFETCH(QSize, expected);
        QCOMPARE(PinnedImageWindow::initialSize(image, available), expected);
    }

    void windowSetup()
    {
        auto* first = new PinnedImageWindow(framedImage(QSize(3000, 1000)));
        auto* second = new PinnedImageWindow(framedImage(QSize(60, 40)));
        const QRegularExpression title(QStringLiteral("^Angehefteter Screenshot · (\\d+)$"));
        // Gives -1 if the title does not match, which the first check below rejects.
        const auto number = [&](QWidget* window) {
            const QRegularExpressionMatch match = title.match(window->windowTitle());
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        QVERIFY(number(first) >= 1);
        // Compared with each other, not with fixed values, so the test holds whatever number the
        // first window gets.
        QCOMPARE(number(second), number(first) + 1);

        QCOMPARE(first->objectName(), QStringLiteral("pinnedImageWindow"));
        QVERIFY(first->isWindow());
        QVERIFY(!first->parent());
        QVERIFY(first->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(first->windowFlags() & Qt::FramelessWindowHint));
        QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!first->testAttribute(Qt::WA_QuitOnClose));
        QCOMPARE(first->toolTip(),
                 QStringLiteral("Zum Vergleichen verschieben oder die Fenstergröße ändern. Esc schließt das Fenster."));
        QCOMPARE(first->minimumSize(), QSize(100, 80));
        const QSize available = first->screen()->availableGeometry().size();
        // Computed from the actual screen, since the size depends on where the test runs.
        QCOMPARE(first->size(), PinnedImageWindow::initialSize(QSize(3000, 1000), available));
        QCOMPARE(second->size(), QSize(100, 80));
        // Neither window has a parent or was ever closed, so nothing else frees them.
        delete first;
        delete second;
    }

    void paintsTheImageFittedAndCentred()
    {
        PinnedImageWindow window(framedImage(QSize(60, 40)));
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The coordinates below are device pixels of the grab and match the window's only at a
        // device pixel ratio of 1.
        const QImage shot = window.grab().toImage();
        const QColor background = window.palette().color(QPalette::Window);
        // 60 by 40 fitted into 400 by 300 is 400 by 266 at y 17.
        QCOMPARE(QColor(shot.pixel(200, 150)), QColor(Qt::red));
        // The width binds, 400 / 60 against 300 / 40, and (300 - 266) / 2 = 17 leaves bands above
        // and below. The image covers rows 17 to 282, so this point and the next lie just inside
        // opposite corners, while rows 10 and 290 fall in the bands.
        QCOMPARE(QColor(shot.pixel(1, 18)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(398, 281)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(200, 10)), background);
        QCOMPARE(QColor(shot.pixel(200, 290)), background);
    }

    void escapeClosesAndDeletes()
    {
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        // The QPointer turns null when the window is destroyed, which makes the deletion visible
        // without touching freed memory.
        QPointer<PinnedImageWindow> window = new PinnedImageWindow(framedImage(QSize(300, 200)));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        QTest::keyClick(window.data(), Qt::Key_A);
        // Another key must leave the window open, so the closing below is due to Escape.
        QVERIFY(window && window->isVisible());
        QTest::keyClick(window.data(), Qt::Key_Escape);
        // Polls with the event loop running, because deletion on close is deferred.
        QTRY_VERIFY(window.isNull());
        // A pinned window does not end the program when it is the last one.
        QApplication::processEvents();
        QCOMPARE(lastClosed.count(), 0);
    }
};

GLIMMORA_TEST_MAIN(PinnedImageWindowTest)
#include "tst_pinnedimagewindow.moc"
