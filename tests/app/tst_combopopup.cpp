/*
 * Checks how the drop-down list of a combo box is measured and painted under the editor theme.
 * Some tests open real boxes and read pixels from grabbed images, others call the column delegate
 * directly and paint one row into a white image, which lets them force states such as hover. The
 * delegate is fetched from the box's view after the box has been shown, so a new test has to show
 * its box first. The theme is application-wide state that the tests share, and it goes back to
 * light between them.
 */
#include "app/combopopup.h"
#include "app/editortheme.h"
#include "support/testsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>

#include <memory>

using namespace glimmora;

namespace {

// Reads the delegate of the model column, not the view-wide one. The result is null both when the
// column has no delegate and when it has one of another class.
ComboPopupDelegate* delegateOf(const QComboBox& combo)
{
    return qobject_cast<ComboPopupDelegate*>(combo.view()->itemDelegateForColumn(combo.modelColumn()));
}

bool isInk(const QImage& image, int x, int y)
{
    // Lightness runs from 0 to 255. The light theme's text #243047 has (71 + 36) / 2 = 53 and
    // counts as ink, a separator in #c7cdd6 has 206 and does not. Alpha is ignored.
    return QColor(image.pixel(x, y)).lightness() < 150;
}

// Leftmost column of the band [top, bottom) holding a dark (text) pixel.
int firstInkColumn(const QImage& image, int top, int bottom, int right)
{
    // Columns form the outer loop, so the first hit has the smallest x whatever its row.
    for (int x = 0; x < right; ++x) {
        for (int y = top; y < bottom; ++y) {
            if (isInk(image, x, y))
                return x;
        }
    }
    return -1;
}

QStyleOptionViewItem rowOption(const QComboBox& combo, QSize size, QStyle::State state)
{
    QStyleOptionViewItem option;
    // initFrom also fills in the view's own rectangle, state and direction, so the three
    // assignments below must come after it.
    option.initFrom(combo.view());
    option.rect = QRect(QPoint(0, 0), size);
    option.state = state;
    option.direction = combo.layoutDirection();
    return option;
}

// Paints without opening the popup, so the caller decides the state. The box must already carry
// the delegate.
QImage paintRow(const QComboBox& combo, int row, QStyle::State state, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined content. With the white fill, a pixel the delegate leaves alone
    // reads as white, which the separator test relies on.
    image.fill(Qt::white);
    QPainter painter(&image);
    delegateOf(combo)->paint(&painter, rowOption(combo, size, state), combo.model()->index(row, 0));
    return image;
}

QList<QRgb> distinctColours(const QImage& image)
{
    QList<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!colours.contains(image.pixel(x, y)))
                colours << image.pixel(x, y);
        }
    }
    return colours;
}

} // namespace

class ComboPopupTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyEditorTheme(EditorTheme::Light); }
    // Qt Test calls this after each test function and each data row, so a dark row cannot colour
    // the next one.
    void cleanup() { applyEditorTheme(EditorTheme::Light); }

    void installsOnceAndKeepsOwnDelegates()
    {
        QComboBox plain;
        plain.addItem(QStringLiteral("Eins"));
        QComboBox own;
        own.addItem(QStringLiteral("Zwei"));
        auto* mine = new QStyledItemDelegate(own.view());
        // The box's own delegate is set before the first show, because showing is what brings in
        // the themed one.
        own.view()->setItemDelegateForColumn(0, mine);
        QFontComboBox fonts;

        plain.show();
        own.show();
        fonts.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        ComboPopupDelegate* first = delegateOf(plain);
        QVERIFY(first);
        // The view is the parent, so the delegate is destroyed together with it.
        QCOMPARE(first->parent(), plain.view());
        QCOMPARE(own.view()->itemDelegateForColumn(0), mine);
        QVERIFY(delegateOf(fonts));

        // Showing again and opening the popup are further chances to install. The same pointer
        // afterwards proves that the first delegate was kept.
        plain.hide();
        plain.show();
        QTest::mouseClick(&plain, Qt::LeftButton);
        plain.hidePopup();
        QCOMPARE(delegateOf(plain), first);
    }

    void rowsLineUpWithTheClosedBox()
    {
        QComboBox combo;
        combo.addItems({QStringLiteral("Wasserfarbe"), QStringLiteral("Holz")});
        // The separator becomes row 1 and moves the second entry to row 2.
        combo.insertSeparator(1);
        combo.resize(220, combo.sizeHint().height());
        combo.move(40, 40);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        ComboPopupDelegate* delegate = delegateOf(combo);
        QVERIFY(delegate);
        // The style sheet gives the box a 1 px border and 8 px padding.
        QCOMPARE(delegate->fieldInset(Qt::LeftToRight), 9);

        // Where the closed box shows its text, left of the drop-down arrow.
        const QImage closed = combo.grab().toImage();
        // Leaving out 30 px on the right means that a box without text gives -1 instead of the
        // column of the dark arrow.
        const int closedInk = firstInkColumn(closed, 4, closed.height() - 4, closed.width() - 30);
        QVERIFY(closedInk > 0);

        combo.showPopup();
        QAbstractItemView* view = combo.view();
        QWidget* viewport = view->viewport();
        QTRY_VERIFY(view->window()->isVisible());
        QCOMPARE(viewport->mapTo(view->window(), QPoint(0, 0)).x(), 1); // the list's 1 px frame

        const QRect firstRow = view->visualRect(combo.model()->index(0, 0));
        QCOMPARE(firstRow.height(), combo.height());
        const QRect separatorRow = view->visualRect(combo.model()->index(1, 0));
        QCOMPARE(separatorRow.height(), 11);

        const QImage popup = viewport->grab().toImage();
        const int popupInk = firstInkColumn(popup, firstRow.top(), firstRow.bottom(), popup.width());
        QVERIFY(popupInk > 0);
        // The closed box and the popup are different windows, so both ink columns are turned into
        // global positions before they are compared.
        const int closedGlobal = combo.mapToGlobal(QPoint(closedInk, 0)).x();
        const int popupGlobal = viewport->mapToGlobal(QPoint(popupInk, 0)).x();
        QVERIFY2(qAbs(closedGlobal - popupGlobal) <= 1,
                 qPrintable(QStringLiteral("closed %1, popup %2").arg(closedGlobal).arg(popupGlobal)));

        // The separator: one pixel line, 8 px inside the row on both sides.
        const int middle = (separatorRow.top() + separatorRow.bottom()) / 2;
        // The separator in the light look uses this darker grey, not the theme's line colour
        // #e4e8ef.
        const QColor line(0xc7, 0xcd, 0xd6);
        int left = -1;
        int right = -1;
        // Keeps the first and the last match. Without a match both stay -1 and the comparisons
        // below fail.
        for (int x = 0; x < popup.width(); ++x) {
            if (QColor(popup.pixel(x, middle)) == line) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        // QRect::right() is left + width - 1. A row 218 px wide starting at 0 must therefore have
        // its line from 8 to 209.
        QCOMPARE(left, separatorRow.left() + 8);
        QCOMPARE(right, separatorRow.right() - 8);
        QVERIFY(QColor(popup.pixel(popup.width() / 2, middle - 1)) != line);
        QVERIFY(QColor(popup.pixel(popup.width() / 2, middle + 1)) != line);
        combo.hidePopup();
    }

    void sizeHints()
    {
        QComboBox combo;
        combo.addItems({QStringLiteral("Kurz"), QStringLiteral("Etwas längerer Eintrag")});
        combo.insertSeparator(1);
        combo.resize(160, 30);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        ComboPopupDelegate* delegate = delegateOf(combo);
        const QStyleOptionViewItem option = rowOption(combo, QSize(160, 30), QStyle::State_Enabled);
        const QModelIndex entry = combo.model()->index(2, 0);
        QCOMPARE(delegate->sizeHint(option, combo.model()->index(1, 0)).height(), 11);
        QCOMPARE(delegate->sizeHint(option, entry).height(), 30);
        // The width is that of the view's general delegate plus the inset on both sides; an inset
        // of 9 adds 18 px.
        QCOMPARE(delegate->sizeHint(option, entry).width(),
                 combo.view()->itemDelegate()->sizeHint(option, entry).width() + 2 * delegate->fieldInset(Qt::LeftToRight));
    }

    void rowColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("itemEnabled");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QString>("text");
        const auto add = [](const char* name, bool dark, bool enabled, QStyle::State state, bool filled) {
            const EditorThemeColors c = editorThemeColors(dark ? EditorTheme::Dark : EditorTheme::Light);
            // Being disabled outranks being filled, so a disabled row expects the muted colour
            // whatever the state says.
            const QString text = !enabled ? c.iconMuted.name() : filled ? c.active.name() : c.text.name();
            QTest::newRow(name) << dark << enabled << int(state) << filled << text;
        };
        add("light plain", false, true, QStyle::State_Enabled | QStyle::State_Active, false);
        add("light hover", false, true, QStyle::State_Enabled | QStyle::State_Active | QStyle::State_MouseOver, true);
        add("light selected", false, true, QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected, true);
        // The state still contains State_Enabled, so the delegate can learn only from the model
        // index that this row is disabled. Neither hover nor selection may fill it.
        add("light disabled under mouse", false, false,
            QStyle::State_Enabled | QStyle::State_Active | QStyle::State_MouseOver | QStyle::State_Selected, false);
        add("dark selected", true, true, QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected, true);
        add("dark disabled", true, false, QStyle::State_Enabled | QStyle::State_Active, false);
    }
    void rowColours()
    {
        QFETCH(bool, dark);
        QFETCH(bool, itemEnabled);
        QFETCH(int, state);
        QFETCH(bool, filled);
        QFETCH(QString, text);
        const EditorTheme theme = dark ? EditorTheme::Dark : EditorTheme::Light;
        applyEditorTheme(theme);

        // The box does not own the model. Declared first, the model is destroyed after the box
        // that uses it.
        QStandardItemModel model;
        auto* item = new QStandardItem(QStringLiteral("MMMMMMMM"));
        item->setEnabled(itemEnabled);
        model.appendRow(item);
        QComboBox combo;
        combo.setModel(&model);
        combo.resize(200, 30);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));

        const QImage row = paintRow(combo, 0, QStyle::State(state), QSize(200, 30));
        const QColor selected = editorThemeColors(theme).selected;
        // The pixel lies in the corner, clear of the text. QColor drops the alpha of a QRgb, so
        // opacity is compared separately.
        QCOMPARE(QColor(row.pixel(1, 1)) == selected && qAlpha(row.pixel(1, 1)) == 255, filled);
        // The text is drawn in exactly one solid colour.
        bool found = false;
        // Antialiased edges give blended colours, so the test asks for one pixel of the pure text
        // colour and lets the others be.
        for (const QRgb colour : distinctColours(row))
            found = found || QColor(colour).name() == text;
        QVERIFY2(found, qPrintable(text));
    }

    void separatorColourFollowsTheTheme()
    {
        applyEditorTheme(EditorTheme::Dark);
        QComboBox combo;
        combo.addItems({QStringLiteral("A"), QStringLiteral("B")});
        combo.insertSeparator(1);
        combo.resize(200, 30);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        // In a row 11 px high the line belongs at y = 5, with five rows above it and five below.
        const QImage row = paintRow(combo, 1, QStyle::State_Enabled, QSize(200, 11));
        QCOMPARE(QColor(row.pixel(100, 5)).name(), editorThemeColors(EditorTheme::Dark).line.name());
        // White is the fill from paintRow and no colour of the dark theme, so the delegate must
        // leave the rest of the row unpainted.
        QCOMPARE(QColor(row.pixel(100, 4)), QColor(Qt::white));
        QCOMPARE(QColor(row.pixel(100, 6)), QColor(Qt::white));
    }

    void checkableRowsMoveTheText()
    {
        QStandardItemModel model;
        auto* plain = new QStandardItem(QStringLiteral("MMMM"));
        auto* checked = new QStandardItem(QStringLiteral("MMMM"));
        checked->setCheckable(true);
        checked->setCheckState(Qt::Checked);
        model.appendRow(plain);
        model.appendRow(checked);
        QComboBox combo;
        combo.setModel(&model);
        combo.resize(200, 30);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        const QStyle::State state = QStyle::State_Enabled | QStyle::State_Active;
        const QImage first = paintRow(combo, 0, state, QSize(200, 30));
        const QImage second = paintRow(combo, 1, state, QSize(200, 30));
        // The same text, moved right by the indicator and a 6 px gap.
        const auto lastInk = [](const QImage& image) {
            for (int x = image.width() - 1; x >= 0; --x) {
                for (int y = 0; y < image.height(); ++y) {
                    if (isInk(image, x, y))
                        return x;
                }
            }
            return -1;
        };
        const int indicator = combo.view()->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, combo.view());
        QVERIFY(lastInk(first) > 0);
        // Both rows hold the same text, so the distance between their right edges is the shift. An
        // indicator 16 px wide would give 22.
        QCOMPARE(lastInk(second) - lastInk(first), indicator + 6);
        // The indicator starts where plain text starts.
        QVERIFY(qAbs(firstInkColumn(second, 0, 30, 200) - firstInkColumn(first, 0, 30, 200)) <= 3);
    }
};

GLIMMORA_TEST_MAIN(ComboPopupTest)
#include "tst_combopopup.moc"
