/*
 * Paints the editor's action icons into images and judges them by their pixels, then checks the
 * tip texts that decorateAction gives a QAction. The helpers turn an icon into an ARGB image and
 * reduce it to a bounding box, a count of strongly coloured pixels or a dominant colour, which the
 * tests compare with the grid, the palette or each other. The tests share the application's
 * palette and font: cleanup() puts the light palette back, while a test that changes the font has
 * to restore it itself. The tip tests change an action after it was decorated and expect its tips
 * to follow.
 */
#include "app/actionicon.h"
#include "app/editortheme.h"
#include "support/testsession.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTranslator>
#include <QWidget>

#include <memory>

using namespace glimmora;

// Lets the theme travel through the QVariant-based columns of the test table, from addColumn to
// QFETCH.
Q_DECLARE_METATYPE(glimmora::EditorTheme)

namespace {

// Goes through the public QIcon path, so the engine's pixmap handling is tested along with its
// painting. The fixed format gives the pixel helpers plain, unpremultiplied colours and makes two
// images comparable. Without a widget the colours come from the application's palette.
QImage render(ActionIcon icon, QSize size, QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off,
              QPalette::ColorRole role = QPalette::ButtonText, const QWidget* widget = nullptr)
{
    return actionIcon(icon, role, widget).pixmap(size, mode, state).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Bounding box of the pixels that are not fully transparent, found by uniting one-pixel
// rectangles: pixels at (2,3) and (5,4) give QRect(2, 3, 4, 2). A blank image leaves the null
// rectangle, so isEmpty() means that nothing was painted.
QRect ink(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// Clearly coloured pixels: saturation well above the blue-grey of the theme
// texts, on pixels that are visible.
int saturatedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // fromRgba keeps the alpha, which the QColor(QRgb) constructor would drop. The alpha
            // limit below leaves out faint antialiased edges, where rounding makes the saturation
            // unreliable.
            const QColor color = QColor::fromRgba(image.pixel(x, y));
            if (color.alpha() >= 96 && color.hsvSaturation() > 110)
                ++count;
        }
    }
    return count;
}

// The colour most fully opaque pixels have.
QString dominantColour(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Antialiased edges are partly transparent and would scatter over many colours, so
            // they are not counted.
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y)];
        }
    }
    QRgb best = 0;
    int bestCount = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    // Without an opaque pixel the result is an empty string rather than black, so a blank image
    // cannot pass for a black icon. On a tie the hash order decides; compare only icons that have
    // one clear main colour.
    return bestCount ? QColor(best).name() : QString();
}

// Gives the roles under test colours that differ from each other, so the colour found in an icon
// names the role and group it was painted with. Active and Inactive agree, which keeps window
// activation out of the result. Of the disabled group only ButtonText and Link are marked.
QPalette markedPalette()
{
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::ButtonText, QColor("#00ff00"));
        palette.setColor(group, QPalette::Link, QColor("#ff0000"));
        palette.setColor(group, QPalette::WindowText, QColor("#0000ff"));
        palette.setColor(group, QPalette::HighlightedText, QColor("#ffff00"));
    }
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#808080"));
    palette.setColor(QPalette::Disabled, QPalette::Link, QColor("#404040"));
    return palette;
}

} // namespace

class ActionIconTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this after each test function and each data row, also when a check failed, so a
    // palette set by one test does not reach the next.
    void cleanup() { QApplication::setPalette(editorThemePalette(EditorTheme::Light)); }

    void everyIconPaints_data()
    {
        QTest::addColumn<EditorTheme>("theme");
        QTest::newRow("light") << EditorTheme::Light;
        QTest::newRow("dark") << EditorTheme::Dark;
    }
    void everyIconPaints()
    {
        QFETCH(EditorTheme, theme);
        QApplication::setPalette(editorThemePalette(theme));
        const QList<int> sides{16, 24, 48};
        const QList<std::pair<QIcon::Mode, QIcon::State>> looks{
            {QIcon::Normal, QIcon::Off}, {QIcon::Disabled, QIcon::Off}, {QIcon::Normal, QIcon::On}};

        // Contact sheet: one block per icon, the sizes side by side and the
        // looks (normal, disabled, checked) below each other.
        const int blockWidth = 16 + 24 + 48 + 4 * 6;
        // 14 pixels for the number, then 54 for each look: the largest icon of 48 and a gap of 6.
        // Three looks make 176.
        const int blockHeight = 14 + int(looks.size()) * 54;
        const int perRow = 10;
        // The number of rows is rounded up so that a last, partly filled row still fits: 41 icons
        // at 10 per row would give (41 + 9) / 10 = 5 rows.
        QImage sheet(perRow * blockWidth, ((actionIconCount + perRow - 1) / perRow) * blockHeight,
                     QImage::Format_ARGB32);
        sheet.fill(editorThemeColors(theme).panel);
        // Declared after the sheet, so when a failed check returns from the middle of the loop the
        // painter is destroyed before the image it paints on.
        QPainter painter(&sheet);
        painter.setPen(editorThemeColors(theme).muted);
        QFont label = painter.font();
        label.setPixelSize(10);
        painter.setFont(label);

        // Reaches the icons by number, so the enum has to run from 0 to actionIconCount - 1
        // without gaps; a value that paints nothing fails below.
        for (int value = 0; value < actionIconCount; ++value) {
            // Icon 23 lands in column 3 of row 2, with its block 112 wide and 176 high: origin
            // (336, 352).
            const QPoint origin((value % perRow) * blockWidth, (value / perRow) * blockHeight);
            painter.drawText(QRect(origin, QSize(blockWidth, 14)), Qt::AlignCenter, QString::number(value));
            int row = 0;
            for (const auto& [mode, state] : looks) {
                int x = origin.x() + 6;
                for (const int side : sides) {
                    const QImage image = render(ActionIcon(value), QSize(side, side), mode, state);
                    const QRect bounds = ink(image);
                    QVERIFY2(!bounds.isEmpty(), qPrintable(QStringLiteral("icon %1 at %2").arg(value).arg(side)));
                    // Nothing reaches beyond the requested square.
                    QVERIFY(QRect(0, 0, side, side).contains(bounds));
                    // Centres the smaller sizes in the 48 pixel row: a side of 16 moves down by
                    // (48 - 16) / 2 = 16.
                    painter.drawImage(x, origin.y() + 14 + row * 54 + (48 - side) / 2, image);
                    x += side + 6;
                }
                ++row;
            }
        }
        painter.end();
        // One past the last icon and a negative value are the nearest numbers outside the enum;
        // both have to give a blank pixmap.
        QVERIFY(ink(render(ActionIcon(actionIconCount), QSize(48, 48))).isEmpty());
        QVERIFY(ink(render(ActionIcon(-1), QSize(48, 48))).isEmpty());

        // The sheet is painted in every run but written only when this variable names a directory.
        // The checks above do not depend on it.
        const QString directory = qEnvironmentVariable("GLIMMORA_CONTACT_SHEETS");
        if (!directory.isEmpty()) {
            QDir().mkpath(directory);
            // One file name per theme, since both data rows write into the same directory.
            const QString name = theme == EditorTheme::Dark ? "icons-dark.png" : "icons-light.png";
            QVERIFY(sheet.save(QDir(directory).filePath(name)));
        }
    }

    void disabledIconsAreMonochrome()
    {
        for (const EditorTheme theme : {EditorTheme::Light, EditorTheme::Dark}) {
            QApplication::setPalette(editorThemePalette(theme));
            for (int value = 0; value < actionIconCount; ++value) {
                // The checked state belongs here too: a disabled, checked icon takes another
                // palette role than an unchecked one, as colourRoles shows.
                for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
                    const QImage image = render(ActionIcon(value), QSize(48, 48), QIcon::Disabled, state);
                    QVERIFY2(saturatedPixels(image) == 0, qPrintable(QString::number(value)));
                }
            }
        }
    }

    void colouredIcons_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("mode");
        // These icons carry colours of their own besides the palette's. Mode and icon go into the
        // table as int and are cast back in the test.
        for (const ActionIcon icon : {ActionIcon::Step, ActionIcon::Highlight, ActionIcon::Palette}) {
            QTest::addRow("%d normal", int(icon)) << int(icon) << int(QIcon::Normal);
            QTest::addRow("%d active", int(icon)) << int(icon) << int(QIcon::Active);
            QTest::addRow("%d selected", int(icon)) << int(icon) << int(QIcon::Selected);
        }
    }
    void colouredIcons()
    {
        QFETCH(int, icon);
        QFETCH(int, mode);
        const QImage image = render(ActionIcon(icon), QSize(48, 48), QIcon::Mode(mode));
        // The counterpart of disabledIconsAreMonochrome: the same measure that must be 0 there has
        // to be clearly above 0 in the enabled modes.
        QVERIFY(saturatedPixels(image) > 20);
    }

    void geometry_data()
    {
        QTest::addColumn<QSize>("size");
        // The grid is scaled to the shorter side and centred along the longer one: 48 by 24 gives
        // a square of 24 starting at x = (48 - 24) / 2 = 12.
        QTest::addColumn<QRectF>("square"); // where the 24-unit grid lands
        QTest::newRow("16") << QSize(16, 16) << QRectF(0, 0, 16, 16);
        QTest::newRow("24") << QSize(24, 24) << QRectF(0, 0, 24, 24);
        QTest::newRow("48 by 24") << QSize(48, 24) << QRectF(12, 0, 24, 24);
        QTest::newRow("30 by 60") << QSize(30, 60) << QRectF(0, 15, 30, 30);
    }
    void geometry()
    {
        QFETCH(QSize, size);
        QFETCH(QRectF, square);
        // Rectangle: the box 3,5,18,14 stroked 1.8 units wide.
        const qreal scale = square.width() / 24;
        // The stroke reaches half its width, 0.9, beyond the box on each side. At 24 pixels the
        // scale is 1 and the ink runs from 2.1 to 21.9 across and from 4.1 to 19.9 down.
        const QRectF expected(square.x() + (3 - 0.9) * scale, square.y() + (5 - 0.9) * scale, (18 + 1.8) * scale,
                              (14 + 1.8) * scale);
        const QRect bounds = ink(render(ActionIcon::Rectangle, size));
        QVERIFY2(qAbs(bounds.left() - expected.left()) <= 1, qPrintable(QString::number(bounds.left())));
        QVERIFY(qAbs(bounds.top() - expected.top()) <= 1);
        // QRect::right() is the last pixel inside, QRectF::right() the edge itself, hence the + 1.
        // The tolerance of one pixel allows for antialiased edges.
        QVERIFY(qAbs(bounds.right() + 1 - expected.right()) <= 1);
        QVERIFY(qAbs(bounds.bottom() + 1 - expected.bottom()) <= 1);
    }

    void paintRestoresThePainterAndHonoursTheRect()
    {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Pen and opacity differ from a new painter's defaults, so an engine that resets them
        // instead of restoring them is caught as well.
        painter.setPen(QPen(Qt::red, 5));
        painter.setOpacity(0.5);
        ActionIconEngine engine(ActionIcon::Rectangle, QPalette::ButtonText, nullptr);
        engine.paint(&painter, QRect(10, 20, 24, 24), QIcon::Normal, QIcon::Off);
        QCOMPARE(painter.pen().color(), QColor(Qt::red));
        QCOMPARE(painter.pen().widthF(), 5.0);
        QCOMPARE(painter.opacity(), 0.5);
        QVERIFY(painter.transform().isIdentity());
        painter.end();
        const QRect bounds = ink(image);
        // The icon's ink starts at 2.1 and 4.1 in its 24-unit grid; moved to (10, 20) that is 12.1
        // and 24.1.
        QVERIFY(qAbs(bounds.left() - 12) <= 1 && qAbs(bounds.top() - 24) <= 1);
        QVERIFY(ink(actionIcon(ActionIcon::Rectangle).pixmap(QSize(0, 0)).toImage()).isEmpty());
    }

    void colourRoles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("button text") << int(QPalette::ButtonText) << int(QIcon::Normal) << int(QIcon::Off) << "#00ff00";
        // Being checked swaps ButtonText for Link. The next row shows that an icon asked for in
        // another role keeps that role.
        QTest::newRow("checked button text uses link") << int(QPalette::ButtonText) << int(QIcon::Normal)
                                                       << int(QIcon::On) << "#ff0000";
        QTest::newRow("checked window text stays") << int(QPalette::WindowText) << int(QIcon::Normal)
                                                   << int(QIcon::On) << "#0000ff";
        QTest::newRow("highlighted text") << int(QPalette::HighlightedText) << int(QIcon::Selected)
                                          << int(QIcon::Off) << "#ffff00";
        QTest::newRow("selected uses active group") << int(QPalette::ButtonText) << int(QIcon::Selected)
                                                    << int(QIcon::Off) << "#00ff00";
        QTest::newRow("disabled group") << int(QPalette::ButtonText) << int(QIcon::Disabled) << int(QIcon::Off)
                                        << "#808080";
        // Needs both rules at once: the swap to Link for the checked state and the disabled group
        // for the mode.
        QTest::newRow("disabled checked") << int(QPalette::ButtonText) << int(QIcon::Disabled) << int(QIcon::On)
                                          << "#404040";
    }
    void colourRoles()
    {
        QFETCH(int, role);
        QFETCH(int, mode);
        QFETCH(int, state);
        QFETCH(QString, expected);
        QWidget widget;
        // The palette is set on the widget and not on the application, so the expected colours can
        // only come through the widget pointer.
        widget.setPalette(markedPalette());
        const QImage image = render(ActionIcon::Line, QSize(48, 48), QIcon::Mode(mode), QIcon::State(state),
                                    QPalette::ColorRole(role), &widget);
        QCOMPARE(dominantColour(image), expected);
    }

    void iconOutlivesItsWidget()
    {
        auto widget = std::make_unique<QWidget>();
        widget->setPalette(markedPalette());
        const QIcon icon = actionIcon(ActionIcon::Line, QPalette::ButtonText, widget.get());
        ActionIconEngine engine(ActionIcon::Line, QPalette::ButtonText, widget.get());
        // Cloned while the widget lives; a second clone is made after its end. Both kinds have to
        // cope with the widget being gone.
        const std::unique_ptr<QIconEngine> bound(engine.clone());
        QCOMPARE(dominantColour(icon.pixmap(48, 48).toImage()), QStringLiteral("#00ff00"));
        QCOMPARE(dominantColour(bound->pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage()),
                 QStringLiteral("#00ff00"));

        // From here on the icon and the engine hold on to a widget that no longer exists and must
        // fall back to the application's palette, which is the light one.
        widget.reset();
        const QString application = editorThemeColors(EditorTheme::Light).text.name();
        QCOMPARE(dominantColour(icon.pixmap(48, 48).toImage()), application);
        const std::unique_ptr<QIconEngine> unbound(engine.clone());
        QCOMPARE(dominantColour(unbound->pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage()), application);
        QCOMPARE(engine.key(), QStringLiteral("GlimmoraActionIcon"));
        // The key names the kind of engine, so it must not vary with the icon or the role.
        QCOMPARE(ActionIconEngine(ActionIcon::Dimension, QPalette::Text, nullptr).key(), engine.key());
    }

    // A pixmap is painted once for a look and afresh when the widget's or
    // the application's palette or the application font changes it.
    void keptForItsLook()
    {
        QWidget widget;
        widget.setPalette(markedPalette());
        ActionIconEngine bound(ActionIcon::Line, QPalette::ButtonText, &widget);
        const QPixmap first = bound.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off);
        // Equal cache keys mean that the very same pixmap came back, not merely one painted alike.
        QCOMPARE(bound.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).cacheKey(), first.cacheKey());
        QCOMPARE(dominantColour(bound.pixmap(QSize(48, 48), QIcon::Disabled, QIcon::Off).toImage()),
                 QStringLiteral("#808080"));
        // Asking for the disabled look in between must not push out the pixmap kept for the normal
        // one.
        QCOMPARE(bound.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).cacheKey(), first.cacheKey());

        QPalette changed = markedPalette();
        // Only the Active group changes. Normal mode paints from that group, so the kept pixmap no
        // longer fits and the new colour has to appear.
        changed.setColor(QPalette::Active, QPalette::ButtonText, QColor("#00ffff"));
        widget.setPalette(changed);
        QCOMPARE(dominantColour(bound.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage()),
                 QStringLiteral("#00ffff"));

        ActionIconEngine unbound(ActionIcon::Line, QPalette::ButtonText, nullptr);
        QCOMPARE(dominantColour(unbound.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage()),
                 editorThemeColors(EditorTheme::Light).text.name());
        QApplication::setPalette(editorThemePalette(EditorTheme::Dark));
        QCOMPARE(dominantColour(unbound.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage()),
                 editorThemeColors(EditorTheme::Dark).text.name());

        // The letters of the text icons come in the application font.
        ActionIconEngine letter(ActionIcon::Bold, QPalette::ButtonText, nullptr);
        const QImage capital = letter.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage();
        const QFont font = QApplication::font();
        QFont lowercase = font;
        // Turns the capital letter of the icon into a small one, a change of the font that is sure
        // to show in the pixels.
        lowercase.setCapitalization(QFont::AllLowercase);
        QApplication::setFont(lowercase);
        const QImage small = letter.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage();
        // Put back before the checks: a failing QVERIFY returns at once, and cleanup() restores
        // the palette but not the font.
        QApplication::setFont(font);
        QVERIFY(small != capital);
        // Compares the pixels and not the cache key, so the pixmap may be painted afresh as long
        // as it looks the same.
        QCOMPARE(letter.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off).toImage(), capital);
    }

    void helpTexts()
    {
        QAction action(QStringLiteral("&Speichern"));
        action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        // Text and shortcut are set first here, but the later steps change them on the decorated
        // action and expect new tips without a second call.
        decorateAction(&action, ActionIcon::Save);
        // The name without its mnemonic mark, then the icon's help on a line of its own. The tool
        // tip adds the shortcuts in brackets, the status tip does not.
        const QString status = QStringLiteral("Speichern\nDas fertige Bild oder Video als Datei speichern.");
        QCOMPARE(action.statusTip(), status);
        QCOMPARE(action.toolTip(), status + QStringLiteral(" (Ctrl+S)"));
        QVERIFY(!action.icon().isNull());
        QVERIFY(!ink(action.icon().pixmap(24, 24).toImage()).isEmpty());

        // Help set on the action itself replaces the icon's built-in text until the property is
        // cleared again.
        action.setProperty("toolHelp", QStringLiteral("Eigene Hilfe."));
        QCOMPARE(action.statusTip(), QStringLiteral("Speichern\nEigene Hilfe."));
        QCOMPARE(action.toolTip(), QStringLiteral("Speichern\nEigene Hilfe. (Ctrl+S)"));
        action.setProperty("toolHelp", QString());
        QCOMPARE(action.statusTip(), status);

        // Several shortcuts are joined by commas in one pair of brackets; with none the brackets
        // go as well.
        action.setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::Key_F2)});
        QCOMPARE(action.toolTip(), status + QStringLiteral(" (Ctrl+S, F2)"));
        action.setShortcuts({});
        QCOMPARE(action.toolTip(), status);

        action.setText(QStringLiteral("Sp&eichern && Schließen"));
        QCOMPARE(action.statusTip(), QStringLiteral("Speichern  Schließen\nDas fertige Bild oder Video als Datei speichern."));
    }

    // Names and help of the user's (file names, tags) may look like markup;
    // the tool tip shows them as written.
    void markupShowsAsWritten()
    {
        QAction action(QStringLiteral("<b>Bericht</b> Plan.png"));
        action.setProperty("toolHelp", QStringLiteral("Tags: <a href=\"x\">link</a> & mehr"));
        decorateAction(&action, ActionIcon::RecentFiles);
        const QString tip = action.toolTip();
        // Qt must take the tip for rich text, or the escaped characters would show as entities.
        // Turning it back into plain text then has to give the name and help exactly as entered.
        QVERIFY(Qt::mightBeRichText(tip));
        QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(),
                 QStringLiteral("<b>Bericht</b> Plan.png\nTags: <a href=\"x\">link</a> & mehr"));
        // The status tip is kept as plain text, so nothing in it is escaped.
        QCOMPARE(action.statusTip(), QStringLiteral("<b>Bericht</b> Plan.png\nTags: <a href=\"x\">link</a> & mehr"));
    }

    void englishCatalogue()
    {
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/glimmora/i18n/glimmora_en.qm")));
        QCoreApplication::installTranslator(&english);
        QAction action(QStringLiteral("Save"));
        decorateAction(&action, ActionIcon::Dimension);
        // The translator goes before the tip is read, so the English help must have been looked up
        // while decorateAction ran.
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(action.statusTip(),
                 QStringLiteral("Save\nClick two measurement points, then place the dimension line and its label."));
    }

    void iconsWithoutHelpShowTheNameOnly()
    {
        QAction action(QStringLiteral("Farbpalette"));
        // This icon has no help of its own, so the tips are the bare name without a trailing line
        // break, until toolHelp supplies a second line.
        decorateAction(&action, ActionIcon::Palette);
        QCOMPARE(action.statusTip(), QStringLiteral("Farbpalette"));
        QCOMPARE(action.toolTip(), QStringLiteral("Farbpalette"));
        action.setProperty("toolHelp", QStringLiteral("Farben wählen."));
        QCOMPARE(action.toolTip(), QStringLiteral("Farbpalette\nFarben wählen."));
        action.setProperty("otherProperty", 1); // ignored
        QCOMPARE(action.toolTip(), QStringLiteral("Farbpalette\nFarben wählen."));
    }
};

GLIMMORA_TEST_MAIN(ActionIconTest)
#include "tst_actionicon.moc"
