/*
 * Renders real menus into images and looks at single pixels to check how separators are drawn. A
 * test applies a theme, builds a QMenu, paints it through renderAt, and lets lineRun search the
 * separator's box for the line colour. The box comes from actionGeometry in logical pixels, so the
 * tests scale it to device pixels before they compare. The theme is application-wide state, which
 * is why each test sets its own before it creates a menu.
 */
#include "app/editortheme.h"
#include "app/menuseparator.h"
#include "support/testsession.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace glimmora;

namespace {

// Renders `menu` at a device pixel ratio into an image of device pixels.
QImage renderAt(QMenu& menu, qreal dpr)
{
    // Rounded up so that a fractional scale keeps its last partial row and column: a menu 101 wide
    // at 1.25 needs 126.25, hence 127 pixels.
    QImage image(QSize(int(std::ceil(menu.width() * dpr)), int(std::ceil(menu.height() * dpr))),
                 QImage::Format_ARGB32);
    // Set before rendering, so the menu paints in logical coordinates that Qt scales to the device
    // pixels.
    image.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels; with this fill, anything the menu leaves unpainted
    // shows up as magenta.
    image.fill(Qt::magenta);
    menu.render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

// `row`, `left` and `right` describe the last row that matched, so they identify the line only
// when `rows` is 1. Without a match they stay -1.
struct Run {
    int row = -1;
    int left = -1;
    int right = -1;
    int rows = 0;
};

// The device rows holding the separator line colour, and the span on them;
// the menu's frame (which may have the same colour) is left out.
Run lineRun(const QImage& image, const QColor& colour, int top, int bottom)
{
    Run run;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
        bool onRow = false;
        // Skips three device pixels at either side, where the frame runs.
        for (int x = 3; x < image.width() - 3; ++x) {
            if (QColor(image.pixel(x, y)) != colour)
                continue;
            if (!onRow) {
                ++run.rows;
                onRow = true;
                run.row = y;
                run.left = x;
            }
            // Moves on with each match, so a gap inside the line would not be noticed; only the
            // outer ends are recorded.
            run.right = x;
        }
    }
    return run;
}

} // namespace

class MenuSeparatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onePixelAtEveryScale_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("dpr");
        for (const qreal dpr : {1.0, 1.25, 1.5, 2.0}) {
            QTest::addRow("light %.2f", dpr) << false << dpr;
            QTest::addRow("dark %.2f", dpr) << true << dpr;
        }
    }
    void onePixelAtEveryScale()
    {
        QFETCH(bool, dark);
        QFETCH(qreal, dpr);
        const EditorTheme theme = dark ? EditorTheme::Dark : EditorTheme::Light;
        applyEditorTheme(theme);
        const EditorThemeColors colours = editorThemeColors(theme);
        // The light line colour is a literal here and in the two tests below, not read from the
        // theme; a change to it has to be made in all three places.
        const QColor line = dark ? colours.line : QColor(0xc7, 0xcd, 0xd6);

        QMenu menu;
        menu.addAction(QStringLiteral("Öffnen …"));
        QAction* separator = menu.addSeparator();
        menu.addAction(QStringLiteral("Zuletzt geöffnete Dateien"));
        menu.ensurePolished();
        menu.adjustSize();
        const QRect geometry = menu.actionGeometry(separator);
        // The line stays 20 logical pixels clear of both ends of the box, so it needs more than 40
        // to exist at all.
        QVERIFY(geometry.width() > 40);

        const QImage image = renderAt(menu, dpr);
        const int top = int(std::floor(geometry.top() * dpr));
        // QRect::bottom() is the last row inside the box, so 1 is added to get the edge below it.
        // Floor and ceil widen the range to cover partly touched rows.
        const int bottom = int(std::ceil((geometry.bottom() + 1) * dpr));
        const Run run = lineRun(image, line, top, bottom);
        QCOMPARE(run.rows, 1);
        // The middle is taken in logical pixels first, then scaled and rounded down. With top 31,
        // height 9 and ratio 1.25: (31 + 4) * 1.25 = 43.75, so row 43.
        QCOMPARE(run.row, int(std::floor((geometry.top() + geometry.height() / 2) * dpr)));
        // Both ends round inwards: a left edge of 1 at 1.25 gives 21 * 1.25 = 26.25, so the line
        // starts at 27.
        QCOMPARE(run.left, int(std::ceil((geometry.left() + 20) * dpr)));
        QCOMPARE(run.right + 1, int(std::floor((geometry.right() + 1 - 20) * dpr)));

        // Around the line the separator box holds only the menu colour.
        for (int y = top + 1; y < bottom - 1; ++y) {
            // The loop bounds already leave out the first and last row, which at a fractional
            // scale may be shared with the neighbouring items.
            if (y == run.row)
                continue;
            const int x = (run.left + run.right) / 2;
            QCOMPARE(QColor(image.pixel(x, y)).name(), colours.panel.name());
        }
    }

    void narrowSeparatorHasNoLine()
    {
        applyEditorTheme(EditorTheme::Light);
        QMenu menu;
        menu.setStyleSheet(QStringLiteral("QMenu { padding: 0; border: 0; } QMenu::item { padding: 0; }"));
        menu.addAction(QStringLiteral("x"));
        QAction* separator = menu.addSeparator();
        menu.addAction(QStringLiteral("y"));
        // Two insets of 20 leave 36 - 40 = -4 pixels, so there is no room for a line.
        menu.setFixedWidth(36);
        menu.ensurePolished();
        const QRect geometry = menu.actionGeometry(separator);
        QVERIFY(!geometry.isEmpty());
        QVERIFY(geometry.width() <= 40);
        const QImage image = renderAt(menu, 1.25);
        const Run run = lineRun(image, QColor(0xc7, 0xcd, 0xd6), int(geometry.top() * 1.25),
                                int(std::ceil((geometry.bottom() + 1) * 1.25)));
        QCOMPARE(run.rows, 0);
        const int middle = int((geometry.top() + geometry.height() / 2) * 1.25);
        // The box must still be filled with the menu colour; finding no line would not prove that
        // by itself.
        QCOMPARE(QColor(image.pixel(image.width() / 2, middle)).name(),
                 editorThemeColors(EditorTheme::Light).panel.name());
    }

    void otherWidgetsAndHiddenSeparatorsAreLeftAlone()
    {
        applyEditorTheme(EditorTheme::Light);
        MenuSeparatorPainter painter;
        QWidget plain;
        QPaintEvent event(QRect(0, 0, 10, 10));
        // False lets the event go on to its receiver. This covers a paint event for a widget that
        // is no menu; the call below covers a menu with an event that is no paint event.
        QVERIFY(!painter.eventFilter(&plain, &event));
        QEvent other(QEvent::Show);
        QMenu menu;
        QVERIFY(!painter.eventFilter(&menu, &other));

        QMenu hidden;
        hidden.addAction(QStringLiteral("Eins"));
        // The action stays in the menu's list, so code that walks the actions still meets it.
        hidden.addSeparator()->setVisible(false);
        hidden.addAction(QStringLiteral("Zwei"));
        hidden.ensurePolished();
        hidden.adjustSize();
        const QImage image = renderAt(hidden, 2);
        QCOMPARE(lineRun(image, QColor(0xc7, 0xcd, 0xd6), 0, image.height()).rows, 0);
    }
};

GLIMMORA_TEST_MAIN(MenuSeparatorTest)
#include "tst_menuseparator.moc"
