/*
 * Tests the colour swatches by their geometry and their pixels. The layout tests place plain
 * widgets and compare the rectangles with positions worked out by hand; the pixel tests render a
 * button or an icon to an image and read colours at fixed points, chosen to hit the disc, its
 * ring, the two checkerboard shades or a corner. A new rendering is told from a kept one by the
 * cache key of the icon. The expected sizes hold for a pixel ratio of 1, so scaledRendering()
 * starts this program again at 1.5 and checks the scaled sizes there.
 */
#include "app/colorswatch.h"
#include "app/swatch.h"
#include "support/combinedtests.h"
#include "support/testsession.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <memory>

using namespace glimmora;

// Lets the kind serve as the type of a data column in swatchPixels_data(). The macro has to stand
// outside any namespace, with the full name of the type.
Q_DECLARE_METATYPE(glimmora::ColorSwatchKind)

namespace {

// A container holding `count` fixed 20 by 20 widgets in a layout.
std::unique_ptr<QWidget> filled(QLayout* layout, int count)
{
    // The layout is set on the widget before it is filled, so the new widgets become children of
    // that widget. The returned pointer then owns the layout and the widgets, and deleting it
    // frees them all.
    auto widget = std::make_unique<QWidget>();
    widget->setLayout(layout);
    for (int i = 0; i < count; ++i)
        layout->addWidget(new QWidget);
    return widget;
}

QColor pixelAt(const QPixmap& pixmap, qreal x, qreal y)
{
    // x and y are in logical pixels: at a ratio of 1.5 the point (10, 10) is read at pixel (15,
    // 15). fromRgba() keeps the alpha value, which the plain QColor constructor for a QRgb would
    // set to opaque.
    const qreal dpr = pixmap.devicePixelRatio();
    return QColor::fromRgba(pixmap.toImage().convertToFormat(QImage::Format_ARGB32).pixel(int(x * dpr), int(y * dpr)));
}

QImage paintedButton(QToolButton& button)
{
    return button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class ColorSwatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void strongColours()
    {
        QStringList names;
        for (const QColor& colour : strongPaletteColors())
            names << colour.name();
        QCOMPARE(names, (QStringList{"#1a1a1a", "#ffffff", "#d02041", "#eb7228", "#ea9f24", "#25934a", "#2186df",
                                     "#7922ed"}));
    }

    // Circles of 20 are spread over the width so that the last one ends at the right edge. Nine in
    // 200 leave 180 for eight steps of 22.5, rounded half up: 0, 23, 45, 68. A row step is 30, the
    // circle and the row gap of 10 the test passes, so two rows are 50 high.
    void circleLayout_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        QTest::newRow("nine in 200") << 9 << 9 << 200 << QMargins()
                                     << QList<QPoint>{{0, 0},  {23, 0},  {45, 0},  {68, 0}, {90, 0},
                                                      {113, 0}, {135, 0}, {158, 0}, {180, 0}}
                                     << 20;
        QTest::newRow("tenth starts a row") << 9 << 10 << 200 << QMargins()
                                            << QList<QPoint>{{0, 0},  {23, 0},  {45, 0},  {68, 0},  {90, 0},
                                                             {113, 0}, {135, 0}, {158, 0}, {180, 0}, {0, 30}}
                                            << 50;
        // The margins take 10 of the width, which leaves (90 - 20) / 2 = 35 as the step: 5, 40,
        // 75. The height expected is that of the two rows alone, 50, while the top margin of 7
        // does move the circles down.
        QTest::newRow("margins") << 3 << 4 << 100 << QMargins(5, 7, 5, 0)
                                 << QList<QPoint>{{5, 7}, {40, 7}, {75, 7}, {5, 37}} << 50;
        QTest::newRow("one column") << 1 << 2 << 100 << QMargins(4, 0, 0, 0) << QList<QPoint>{{4, 0}, {4, 30}} << 50;
        // Ten pixels can't hold even one circle. The step is held at 0 instead of turning
        // negative, and the circles lie on top of each other at full size.
        QTest::newRow("too narrow") << 3 << 3 << 10 << QMargins() << QList<QPoint>{{0, 0}, {0, 0}, {0, 0}} << 20;
    }
    void circleLayout()
    {
        QFETCH(int, columns);
        QFETCH(int, count);
        QFETCH(int, width);
        QFETCH(QMargins, margins);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QLayout* layout = createColorSwatchLayout(columns, 10);
        QCOMPARE(layout->spacing(), 2);
        QCOMPARE(layout->contentsMargins(), QMargins());
        layout->setContentsMargins(margins);
        const auto holder = filled(layout, count);
        QVERIFY(layout->hasHeightForWidth());
        QCOMPARE(layout->expandingDirections(), Qt::Horizontal);
        QCOMPARE(layout->heightForWidth(width), height);
        // The preferred width has gaps of 8, the smallest has the layout's spacing of 2: nine
        // columns give 244 and 196. Margins are left out of both.
        QCOMPARE(layout->sizeHint(), QSize(columns * 28 - 8, height));
        QCOMPARE(layout->minimumSize(), QSize(columns * 20 + (columns - 1) * 2, height));

        layout->setGeometry(QRect(0, 0, width, 100));
        for (int i = 0; i < count; ++i)
            QCOMPARE(layout->itemAt(i)->geometry(), QRect(positions.at(i), QSize(20, 20)));
        QCOMPARE(layout->itemAt(count), nullptr);
        QCOMPARE(layout->takeAt(-1), nullptr);
        QCOMPARE(layout->takeAt(count), nullptr);
    }

    // Five squares share the width left by four gaps of 7. For 287 that is 259 / 5, cut to 51; the
    // rest goes into the gaps, as the step is (287 - 51) / 4 = 59. Rows are 51 + 7 = 58 apart, and
    // two of them are 109 high.
    void squareLayout_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QList<int>>("xs");
        QTest::addColumn<int>("rowStep");
        QTest::addColumn<int>("height");
        QTest::newRow("six in 287") << 6 << 287 << QMargins() << 51 << QList<int>{0, 59, 118, 177, 236} << 58 << 109;
        // Here 280 of the 300 are left inside the margins: the cell is 252 / 5, cut to 50, and the
        // step 57.5, rounded half up. The height does include the margins, 4 + 50 + 6 = 60.
        QTest::newRow("margins") << 5 << 300 << QMargins(10, 4, 10, 6) << 50 << QList<int>{10, 68, 125, 183, 240}
                                 << 57 << 60;
        QTest::newRow("narrower than the gaps") << 5 << 30 << QMargins() << 0 << QList<int>{0, 8, 15, 23, 30} << 7 << 0;
        QTest::newRow("empty") << 0 << 287 << QMargins(0, 3, 0, 4) << 51 << QList<int>{} << 58 << 7;
    }
    void squareLayout()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QFETCH(QMargins, margins);
        QFETCH(int, cell);
        QFETCH(QList<int>, xs);
        QFETCH(int, rowStep);
        QFETCH(int, height);
        auto* layout = new SquareSwatchLayout;
        layout->setSpacing(7);
        layout->setContentsMargins(margins);
        const auto holder = filled(layout, count);
        QCOMPARE(layout->heightForWidth(width), height);
        // Rounds up to full rows: 5 items give 1, 6 give 2 and 0 give 0. The std::max below keeps
        // an empty layout from counting a negative gap.
        const int rows = (count + 4) / 5;
        QCOMPARE(layout->sizeHint(), QSize(5 * 48 + 28, rows * 48 + std::max(rows - 1, 0) * 7));
        QCOMPARE(layout->minimumSize(), QSize(5 * 24 + 28, rows * 24 + std::max(rows - 1, 0) * 7));

        layout->setGeometry(QRect(0, 0, width, 300));
        for (int i = 0; i < count; ++i) {
            const QRect expected(xs.at(i % 5), margins.top() + (i / 5) * rowStep, cell, cell);
            QCOMPARE(layout->itemAt(i)->geometry(), expected);
        }
        QCOMPARE(layout->takeAt(count), nullptr);
    }

    void swatchPixels_data()
    {
        QTest::addColumn<ColorSwatchKind>("kind");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("darkSquare");  // at (5, 5)
        QTest::addColumn<QColor>("lightSquare"); // at (14, 5)
        // The darker shade of the checkerboard. Blue at alpha 128 leaves 127/255 of what is below:
        // 0xbd becomes 94, or 0x5e, and blue adds 128 to that, 222 or 0xde. Over white the same
        // share is 127, or 0x7f.
        const QColor grey(0xbd, 0xbd, 0xbd);
        QTest::newRow("solid") << ColorSwatchKind::Solid << QColor(0xd0, 0x20, 0x41) << QColor(0xd0, 0x20, 0x41)
                               << QColor(0xd0, 0x20, 0x41);
        // A translucent colour lets the checkerboard show through.
        QTest::newRow("translucent") << ColorSwatchKind::Solid << QColor(0, 0, 255, 128) << QColor(0x5e, 0x5e, 0xde)
                                     << QColor(0x7f, 0x7f, 0xff);
        QTest::newRow("transparent") << ColorSwatchKind::Transparent << QColor(0xd0, 0x20, 0x41) << grey
                                     << QColor(Qt::white);
    }
    void swatchPixels()
    {
        QFETCH(ColorSwatchKind, kind);
        QFETCH(QColor, colour);
        QFETCH(QColor, darkSquare);
        QFETCH(QColor, lightSquare);
        QToolButton button;
        configureColorSwatch(&button, kind, colour);
        // Needs the namespace in front, because inside this class the bare name means the test
        // slot.
        const QPixmap pixels = glimmora::swatchPixels(&button);
        QCOMPARE(pixels.size(), QSize(20, 20));
        const auto near = [](const QColor& a, const QColor& b) {
            return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2
                && a.alpha() == 255;
        };
        QVERIFY2(near(pixelAt(pixels, 5, 5), darkSquare), qPrintable(pixelAt(pixels, 5, 5).name(QColor::HexArgb)));
        QVERIFY2(near(pixelAt(pixels, 14, 5), lightSquare), qPrintable(pixelAt(pixels, 14, 5).name(QColor::HexArgb)));
        QCOMPARE(pixelAt(pixels, 0, 0).alpha(), 0); // outside the disc
        // The grey ring, the same on every background.
        for (const QPoint& point : {QPoint(10, 0), QPoint(0, 10), QPoint(19, 10), QPoint(10, 19)}) {
            const QColor ring = pixelAt(pixels, point.x(), point.y());
            QVERIFY(ring.alpha() > 200);
            QVERIFY(qAbs(ring.red() - 0xc7) <= 8 && qAbs(ring.green() - 0xcd) <= 8 && qAbs(ring.blue() - 0xd6) <= 8);
        }
    }

    void customSwatchIsARainbow()
    {
        QToolButton button;
        configureColorSwatch(&button, ColorSwatchKind::Custom, QColor());
        const QPixmap pixels = glimmora::swatchPixels(&button);
        QVERIFY(pixelAt(pixels, 10, 10).lightness() > 220); // white glow in the middle
        // Grey has no hue, so the colour has to be strong enough before the hues at the top and
        // the bottom can be told apart.
        QVERIFY(pixelAt(pixels, 10, 2).hsvSaturation() > 60);
        QVERIFY(pixelAt(pixels, 10, 2).hsvHue() != pixelAt(pixels, 10, 17).hsvHue());
    }

    void buttonSetup()
    {
        QToolButton button;
        configureColorSwatch(nullptr, ColorSwatchKind::Solid, Qt::red); // ignored
        configureColorSwatch(&button, ColorSwatchKind::Solid, Qt::red);
        configureColorSwatch(&button, ColorSwatchKind::Solid, Qt::blue);
        // Setting a button up twice must leave it with one renderer, not add a second for the new
        // colour.
        QCOMPARE(button.findChildren<SwatchRenderer*>().size(), 1);
        QCOMPARE(button.size(), QSize(20, 20));
        QCOMPARE(button.iconSize(), QSize(20, 20));
        QVERIFY(button.isCheckable());
        QCOMPARE(button.property("colorSwatchKind").toInt(), int(ColorSwatchKind::Solid));
        QCOMPARE(button.property("colorSwatchColor").value<QColor>(), QColor(Qt::blue));
        QCOMPARE(pixelAt(button.icon().pixmap(20, 20), 10, 10), QColor(Qt::blue));
        // The disc never greys out and never follows the checked state.
        const QImage normal = button.icon().pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off).toImage();
        QCOMPARE(button.icon().pixmap(QSize(20, 20), QIcon::Disabled, QIcon::Off).toImage(), normal);
        QCOMPARE(button.icon().pixmap(QSize(20, 20), QIcon::Normal, QIcon::On).toImage(), normal);

        // Changing the properties directly repaints the disc as well.
        button.setProperty("colorSwatchColor", QColor(Qt::green));
        QCOMPARE(pixelAt(button.icon().pixmap(20, 20), 10, 10), QColor(Qt::green));
        // (14, 5) lies on a light square, so white there shows that the green still stored in the
        // other property is no longer painted.
        button.setProperty("colorSwatchKind", int(ColorSwatchKind::Transparent));
        QCOMPARE(pixelAt(button.icon().pixmap(20, 20), 14, 5), QColor(Qt::white));
    }

    // The ranges for focus, hover and checked don't overlap, so the count alone tells which ring
    // was drawn: 10 to 45, 46 to 89, 90 to 200. A checked button that also has the focus has to
    // fall in the range of the checked one.
    void selectionRings_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<int>("minimum"); // highlight pixels on the ring
        QTest::addColumn<int>("maximum");
        QTest::newRow("plain") << false << false << false << 0 << 0;
        QTest::newRow("checked") << true << false << false << 90 << 200;
        QTest::newRow("checked and focused") << true << true << false << 90 << 200;
        QTest::newRow("focused") << false << true << false << 10 << 45;
        QTest::newRow("hovered") << false << false << true << 46 << 89;
    }
    void selectionRings()
    {
        QFETCH(bool, checked);
        QFETCH(bool, focused);
        QFETCH(bool, hovered);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QWidget window;
        auto* button = new QToolButton(&window);
        QPalette palette = button->palette();
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(255, 0, 255));
        button->setPalette(palette);
        configureColorSwatch(button, ColorSwatchKind::Solid, QColor(0x25, 0x93, 0x4a));
        button->setFocusPolicy(focused ? Qt::StrongFocus : Qt::NoFocus);
        button->setChecked(checked);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (focused) {
            // A widget has the focus only in the active window, and activation may take a moment,
            // hence the retrying check.
            QApplication::setActiveWindow(&window);
            button->setFocus();
            QTRY_VERIFY(button->hasFocus());
        }
        // Sets the hover state directly, so the result doesn't depend on where the pointer is.
        button->setAttribute(Qt::WA_UnderMouse, hovered);

        // Count pixels that are mostly the highlight colour.
        const QImage image = paintedButton(*button);
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                if (c.red() > 160 && c.blue() > 160 && c.green() < 100)
                    ++count;
            }
        }
        QVERIFY2(count >= minimum && count <= maximum, qPrintable(QString::number(count)));
        // The disc's colour stays in the middle.
        QCOMPARE(QColor(image.pixel(10, 10)), QColor(0x25, 0x93, 0x4a));
    }

    void squareIcon()
    {
        QToolButton button;
        setColorSwatchIcon(&button, QColor(0x21, 0x86, 0xdf));
        const QIcon first = button.icon();
        const QPixmap pixmap = first.pixmap(14, 14);
        QCOMPARE(pixmap.size(), QSize(14, 14));
        QCOMPARE(pixelAt(pixmap, 6, 6), QColor(0x21, 0x86, 0xdf));
        QCOMPARE(pixelAt(pixmap, 0, 0), QColor(0x87, 0x92, 0xa0));
        QCOMPARE(pixelAt(pixmap, 13, 13), QColor(0x87, 0x92, 0xa0));
        QCOMPARE(button.property("swatchColor").value<QColor>(), QColor(0x21, 0x86, 0xdf));
        QCOMPARE(button.property("swatchDpr").toDouble(), 1.0);
        QCOMPARE(first.pixmap(QSize(14, 14), QIcon::Disabled).toImage(), pixmap.toImage());

        // The same colour on the same screen renders nothing new.
        setColorSwatchIcon(&button, QColor(0x21, 0x86, 0xdf));
        // An unchanged cache key means the button still has the same icon. The colour and the
        // ratio it was made for are kept in the two properties checked above, and first holds on
        // to the old icon so that its key can be compared.
        QCOMPARE(button.icon().cacheKey(), first.cacheKey());

        // A translucent colour shows the checkerboard through.
        setColorSwatchIcon(&button, QColor(255, 0, 0, 0));
        QVERIFY(button.icon().cacheKey() != first.cacheKey());
        const QPixmap clear = button.icon().pixmap(14, 14);
        QCOMPARE(pixelAt(clear, 3, 3), QColor(0xae, 0xb5, 0xbf));
        QCOMPARE(pixelAt(clear, 10, 3), QColor(Qt::white));
    }

    void presetTile()
    {
        const QColor first(0xff, 0x52, 0x52), second(0x21, 0x86, 0xdf), third(0xff, 0xff, 0x00);
        const QIcon icon = swatch(QPalette(), first, second, third, QSize(40, 40), 1.0);
        const QImage tile = icon.pixmap(40, 40).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(tile.size(), QSize(40, 40));
        QCOMPARE(qAlpha(tile.pixel(0, 0)), 0); // rounded corner
        // The first colour at the top left, the second towards the bottom
        // right (where the gradient ends), with the third glowing over it.
        const QColor topLeft(tile.pixel(4, 4));
        QVERIFY(topLeft.red() > 200 && topLeft.blue() < 120);
        // The same tile with a transparent third colour shows the bare gradient, where the second
        // colour is exact at (30, 37). Against it yellow must raise the red from 33 to over 133
        // and lower the blue from 223 to under 123.
        const QImage plain = swatch(QPalette(), first, second, Qt::transparent, QSize(40, 40), 1.0)
                                 .pixmap(40, 40)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(QColor::fromRgba(plain.pixel(30, 37)), second);
        const QColor bottomRight = QColor::fromRgba(tile.pixel(30, 37));
        QCOMPARE(bottomRight.alpha(), 255);
        QVERIFY(bottomRight.red() > second.red() + 100 && bottomRight.blue() < second.blue() - 100);
        QCOMPARE(icon.pixmap(QSize(40, 40), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32), tile);

        // Degenerate sizes and ratios never fail.
        QCOMPARE(swatch(QPalette(), first, second, third, QSize(0, -4), 1.0).availableSizes().value(0), QSize(1, 1));
        QVERIFY(!swatch(QPalette(), first, second, third, QSize(10, 10), 0.0).isNull());
    }

    void swatchButton()
    {
        SwatchButton button(QColor(0xff, 0x52, 0x52), QColor(0x21, 0x86, 0xdf), QColor(0xff, 0xff, 0x00));
        QCOMPARE(button.sizeHint(), QSize(48, 48));
        QCOMPARE(button.minimumSizeHint(), QSize(24, 24));
        button.resize(60, 50);
        // Qt holds resize events back until a widget is shown. Once it is visible, the later
        // resize() calls take effect at once, so the checks can follow without waiting.
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // The icon is 8 smaller than the button in both directions: 60 by 50 gives 52 by 42. At 5
        // by 5 that would be -3, which is raised to 1.
        QCOMPARE(button.iconSize(), QSize(52, 42));
        const qint64 before = button.icon().cacheKey();
        button.resize(30, 30);
        QCOMPARE(button.iconSize(), QSize(22, 22));
        QVERIFY(button.icon().cacheKey() != before);
        const qint64 resized = button.icon().cacheKey();
        button.setPalette(QPalette(Qt::darkGray));
        QVERIFY(button.icon().cacheKey() != resized);
        button.resize(5, 5);
        QCOMPARE(button.iconSize(), QSize(1, 1));
    }

    void scaledRendering()
    {
        // Pixel-ratio dependent sizes run in a child at 150 % scale.
        if (!qFuzzyCompare(qApp->devicePixelRatio(), 1.5)) {
            // Qt reads QT_SCALE_FACTOR when the application object is created, so the ratio can't
            // be changed in this process. The child runs this one test on the offscreen platform,
            // finds the ratio at 1.5 and goes on to the checks below, so it starts no child of its
            // own.
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
            child.setProcessEnvironment(environment);
            child.start(glimmora::test::selfProgram(),
                        glimmora::test::selfArguments({QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                                       QStringLiteral("scaledRendering")}));
            QVERIFY(child.waitForFinished(60000));
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAllStandardOutput().constData());
            return;
        }
        QWidget window;
        auto* round = new QToolButton(&window);
        auto* square = new QToolButton(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(round->devicePixelRatioF(), 1.5);
        configureColorSwatch(round, ColorSwatchKind::Solid, Qt::red);
        const QPixmap pixels = glimmora::swatchPixels(round);
        // At 1.5 the disc of 20 takes 30 device pixels; further down the square icon of 14 takes
        // 21, and the tile of 20 by 10 takes 30 by 15.
        QCOMPARE(pixels.size(), QSize(30, 30));
        QCOMPARE(pixels.devicePixelRatio(), 1.5);
        setColorSwatchIcon(square, Qt::red);
        QCOMPARE(square->property("swatchDpr").toDouble(), 1.5);
        QCOMPARE(square->icon().pixmap(QSize(14, 14), 1.5).size(), QSize(21, 21));
        const QIcon tile = swatch(QPalette(), Qt::red, Qt::blue, Qt::yellow, QSize(20, 10), 1.5);
        QCOMPARE(tile.pixmap(QSize(20, 10), 1.5).size(), QSize(30, 15));
    }
};

GLIMMORA_TEST_MAIN(ColorSwatchTest)
#include "tst_colorswatch.moc"
