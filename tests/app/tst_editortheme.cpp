/*
 * Checks the editor theme from its plain values up to finished widgets. The first tests compare
 * colours, palette, style sheet text and embedded resources with data tables, without touching the
 * application's look. The later ones call applyEditorTheme, which replaces the application's
 * palette and style sheet, and then inspect the application object or read pixels from a small
 * sample window. That state outlives a test and nothing here resets it, so a test that depends on
 * a theme applies it itself. The last test can also save its grabs as one picture per theme.
 */
#include "app/actionicon.h"
#include "app/colorswatch.h"
#include "app/combopopup.h"
#include "app/editortheme.h"
#include "app/menuseparator.h"
#include "app/slider.h"
#include "support/testsession.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

using namespace glimmora;

// Lets the enum travel through a QVariant, which addColumn and QFETCH need. The macro has to stand
// outside all namespaces, hence its place and the qualified name.
Q_DECLARE_METATYPE(glimmora::EditorTheme)

namespace {

// Optional contact sheets for looking at the look: set
// GLIMMORA_CONTACT_SHEETS to a directory to get one PNG per theme.
QString sheetDirectory()
{
    // An unset variable gives an empty string, and themedWidgets then writes no picture.
    return qEnvironmentVariable("GLIMMORA_CONTACT_SHEETS");
}

QString themeName(EditorTheme theme)
{
    // Any value other than Dark counts as light, the same fallback that the colours test expects
    // from the theme itself.
    return theme == EditorTheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// A small editor-like window with the named containers of the style sheet.
QMainWindow* buildThemedWindow()
{
    // The window has no parent, so the caller owns it. The widgets below are created without a
    // parent too and get one when they are added to a toolbar, a layout or the window.
    auto* window = new QMainWindow;
    // Object names are what the "#name" selectors of the style sheet match. A renamed widget would
    // silently lose its special look.
    window->setObjectName(QStringLiteral("GlimmoraEditor"));
    auto* bar = window->menuBar();
    bar->addMenu(QStringLiteral("Datei"));
    bar->addMenu(QStringLiteral("Bearbeiten"));

    auto* capture = new QToolBar;
    capture->setObjectName(QStringLiteral("captureToolbar"));
    auto* primary = new QToolButton;
    primary->setObjectName(QStringLiteral("primaryCaptureButton"));
    primary->setText(QStringLiteral("Neue Aufnahme"));
    // This mode splits the button into a main part and an arrow part, and the style sheet has a
    // separate rule for the arrow.
    primary->setPopupMode(QToolButton::MenuButtonPopup);
    primary->setMenu(new QMenu(primary));
    capture->addWidget(primary);
    QAction* save = capture->addAction(QStringLiteral("Speichern"));
    decorateAction(save, ActionIcon::Save);
    capture->addSeparator();
    QAction* copy = capture->addAction(QStringLiteral("Kopieren"));
    decorateAction(copy, ActionIcon::Copy);
    // One disabled action beside an enabled one puts both icon states into the grab.
    copy->setEnabled(false);
    window->addToolBar(Qt::TopToolBarArea, capture);

    auto* tools = new QToolBar;
    tools->setObjectName(QStringLiteral("toolsToolbar"));
    tools->setOrientation(Qt::Vertical);
    for (const ActionIcon icon : {ActionIcon::Select, ActionIcon::Arrow, ActionIcon::Rectangle, ActionIcon::Text,
                                  ActionIcon::Step}) {
        // Without a text, the button has just its icon to show.
        QAction* action = tools->addAction(QString());
        decorateAction(action, icon);
        action->setCheckable(true);
        // No action group is involved; the comparison alone leaves a single tool checked.
        action->setChecked(icon == ActionIcon::Arrow);
    }
    window->addToolBar(Qt::LeftToolBarArea, tools);

    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("propertiesPanel"));
    auto* form = new QFormLayout(central);
    auto* heading = new QLabel(QStringLiteral("Eigenschaften"));
    heading->setObjectName(QStringLiteral("propertyHeading"));
    form->addRow(heading);
    form->addRow(QStringLiteral("Name"), new QLineEdit(QStringLiteral("Bildschirmfoto")));
    auto* disabledEdit = new QLineEdit(QStringLiteral("gesperrt"));
    disabledEdit->setEnabled(false);
    form->addRow(QStringLiteral("Gesperrt"), disabledEdit);
    auto* spin = new QSpinBox;
    spin->setValue(12);
    form->addRow(QStringLiteral("Breite"), spin);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Hell"), QStringLiteral("Dunkel")});
    form->addRow(QStringLiteral("Darstellung"), combo);
    form->addRow(new QCheckBox(QStringLiteral("Schatten")));
    auto* swatches = new QWidget;
    QLayout* grid = createColorSwatchLayout(9, 10);
    // Once the layout is installed, a button added to it gets the widget as its parent and is
    // destroyed with it.
    swatches->setLayout(grid);
    const QList<QColor> strong = strongPaletteColors();
    for (int i = 0; i < strong.size(); ++i) {
        auto* swatch = new QToolButton;
        configureColorSwatch(swatch, ColorSwatchKind::Solid, strong.at(i));
        // setChecked does nothing on a button that is not checkable, and setCheckable is not
        // called here, so the swatch has to be configured first.
        swatch->setChecked(i == 2);
        grid->addWidget(swatch);
    }
    auto* custom = new QToolButton;
    // A default QColor is invalid, so this swatch starts without a colour of its own.
    configureColorSwatch(custom, ColorSwatchKind::Custom, QColor());
    grid->addWidget(custom);
    form->addRow(QStringLiteral("Farbe"), swatches);
    auto* presets = new QWidget;
    auto* tiles = new QHBoxLayout(presets);
    tiles->setContentsMargins(0, 0, 0, 0);
    for (const auto& colours : {std::array<QColor, 3>{QColor("#ff5252"), QColor("#7664f6"), QColor("#ffd452")},
                                std::array<QColor, 3>{QColor("#2186df"), QColor("#25934a"), QColor("#42dbea")}}) {
        auto* tile = new SwatchButton(colours[0], colours[1], colours[2]);
        tile->setFixedSize(48, 36);
        tiles->addWidget(tile);
    }
    // The stretch takes up the spare width and keeps the two tiles at the left.
    tiles->addStretch();
    form->addRow(QStringLiteral("Vorlagen"), presets);
    auto* slider = new WheelSafeSlider(Qt::Horizontal);
    slider->setValue(40);
    form->addRow(QStringLiteral("Deckkraft"), slider);
    auto* muted = new QLabel(QStringLiteral("Zweitrangiger Hinweistext"));
    // Style sheet selectors on a property are evaluated when the widget is polished. Set before
    // the window is shown, the property needs no repolishing.
    muted->setProperty("role", QStringLiteral("muted"));
    form->addRow(muted);
    window->setCentralWidget(central);

    auto* footer = new QStatusBar;
    footer->setObjectName(QStringLiteral("editorFooter"));
    footer->showMessage(QStringLiteral("Bereit"));
    window->setStatusBar(footer);
    window->resize(560, 460);
    return window;
}

} // namespace

class EditorThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The eleven strings stand in the order in which colours() lists the members. The seventh, for
    // example, is the canvas: #e6eaf1 in the light look and #11161e in the dark one.
    void colours_data()
    {
        QTest::addColumn<EditorTheme>("theme");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("light") << EditorTheme::Light
                               << QStringList{"#edf0f5", "#ffffff", "#243047", "#647084", "#e4e8ef", "#eef2f8",
                                              "#e6eaf1", "#3b6df6", "#e8eeff", "#315fd8", "#778395"};
        QTest::newRow("dark") << EditorTheme::Dark
                              << QStringList{"#171b23", "#20252f", "#e4e9f1", "#a1adbe", "#333c49", "#2b3443",
                                             "#11161e", "#3b6df6", "#25375e", "#9bb7ff", "#a1adbe"};
        // 7 is neither Light nor Dark. The expected list repeats the light row, so an unknown
        // value must fall back to light and not fail.
        QTest::newRow("unknown value means light") << EditorTheme(7)
                                                   << QStringList{"#edf0f5", "#ffffff", "#243047", "#647084",
                                                                  "#e4e8ef", "#eef2f8", "#e6eaf1", "#3b6df6",
                                                                  "#e8eeff", "#315fd8", "#778395"};
    }
    void colours()
    {
        QFETCH(EditorTheme, theme);
        QFETCH(QStringList, expected);
        const EditorThemeColors c = editorThemeColors(theme);
        const QStringList actual{c.background.name(), c.panel.name(), c.text.name(),     c.muted.name(),
                                 c.line.name(),       c.soft.name(),  c.canvas.name(),   c.accent.name(),
                                 c.selected.name(),   c.active.name(), c.iconMuted.name()};
        // One comparison covers the whole list, and a failure reports the first index that
        // differs. The names have the form #rrggbb, so alpha is not checked.
        QCOMPARE(actual, expected);
    }

    void palette_data()
    {
        QTest::addColumn<EditorTheme>("theme");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("disabled");
        // The outer lambda runs once per theme and the inner one adds a row per role, 20 for each
        // theme. Expected values come from editorThemeColors, whose own values are pinned by
        // colours(), so this table checks which colour goes to which role.
        const auto rows = [](EditorTheme theme, const char* tag, const EditorThemeColors& c) {
            const auto row = [&](const char* name, QPalette::ColorRole role, const QColor& active,
                                 const QColor& disabled) {
                // The theme's tag goes into the row name, which keeps names such as "light Base"
                // and "dark Base" apart.
                QTest::addRow("%s %s", tag, name) << theme << int(role) << active.name() << disabled.name();
            };
            row("Window", QPalette::Window, c.background, c.background);
            row("WindowText", QPalette::WindowText, c.text, c.iconMuted);
            row("Base", QPalette::Base, c.panel, c.panel);
            row("AlternateBase", QPalette::AlternateBase, c.soft, c.soft);
            row("Text", QPalette::Text, c.text, c.iconMuted);
            row("Button", QPalette::Button, c.panel, c.panel);
            row("ButtonText", QPalette::ButtonText, c.text, c.iconMuted);
            row("BrightText", QPalette::BrightText, Qt::white, Qt::white);
            // A disabled selection loses the accent: its fill becomes the line colour and its
            // text, one row further down, the muted colour instead of white.
            row("Highlight", QPalette::Highlight, c.accent, c.line);
            row("HighlightedText", QPalette::HighlightedText, Qt::white, c.muted);
            row("Link", QPalette::Link, c.active, c.iconMuted);
            row("LinkVisited", QPalette::LinkVisited, c.active, c.active);
            row("PlaceholderText", QPalette::PlaceholderText, c.iconMuted, c.iconMuted);
            // lighter(115) raises the brightness by 15 percent. The light theme's panel is already
            // white and stays white.
            row("Light", QPalette::Light, c.panel.lighter(115), c.panel.lighter(115));
            row("Midlight", QPalette::Midlight, c.soft, c.soft);
            // darker(115) divides the brightness by 1.15. For the light line colour #e4e8ef it
            // falls from 239 to about 208.
            row("Dark", QPalette::Dark, c.line.darker(115), c.line.darker(115));
            row("Mid", QPalette::Mid, c.line, c.line);
            // From here on the expected values are literals, the same for both themes.
            row("Shadow", QPalette::Shadow, QColor("#0b0e14"), QColor("#0b0e14"));
            row("ToolTipBase", QPalette::ToolTipBase, QColor("#111318"), QColor("#111318"));
            row("ToolTipText", QPalette::ToolTipText, QColor("#f8fafc"), QColor("#f8fafc"));
        };
        rows(EditorTheme::Light, "light", editorThemeColors(EditorTheme::Light));
        rows(EditorTheme::Dark, "dark", editorThemeColors(EditorTheme::Dark));
    }
    void palette()
    {
        QFETCH(EditorTheme, theme);
        QFETCH(int, role);
        QFETCH(QString, active);
        QFETCH(QString, disabled);
        const QPalette palette = editorThemePalette(theme);
        const auto colorRole = QPalette::ColorRole(role);
        QCOMPARE(palette.color(QPalette::Active, colorRole).name(), active);
        // Inactive must equal active, so a window keeps its colours when it loses the focus.
        QCOMPARE(palette.color(QPalette::Inactive, colorRole).name(), active);
        QCOMPARE(palette.color(QPalette::Disabled, colorRole).name(), disabled);
        // A brush can carry the right colour and still paint nothing or a pattern, so its style is
        // checked as well.
        QCOMPARE(palette.brush(QPalette::Active, colorRole).style(), Qt::SolidPattern);
    }

    void styleSheetTokens_data()
    {
        QTest::addColumn<EditorTheme>("theme");
        QTest::addColumn<QString>("chevron");
        QTest::addColumn<QString>("videoWorkspace");
        QTest::addColumn<QString>("neutralBorder");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("primaryHover");
        // The border and field values here match none of the light theme's eleven colours, so they
        // cannot be derived from editorThemeColors.
        QTest::newRow("light") << EditorTheme::Light << "chevron-light.svg"
                               << "#edf0f5" << "#c7cdd6" << "#f8f9fc" << "#315fd8";
        // In the dark look the first three values do repeat theme colours: the workspace is the
        // canvas, the border is the line colour and the field is the background.
        QTest::newRow("dark") << EditorTheme::Dark << "chevron-dark.svg"
                              << "#11161e" << "#333c49" << "#171b23" << "#4c7cf9";
    }
    void styleSheetTokens()
    {
        QFETCH(EditorTheme, theme);
        QFETCH(QString, chevron);
        QFETCH(QString, videoWorkspace);
        QFETCH(QString, neutralBorder);
        QFETCH(QString, field);
        QFETCH(QString, primaryHover);
        const QString sheet = editorThemeStyleSheet(theme);
        // An '@' in the finished sheet is taken for a token that was not replaced. The message
        // shows 40 characters from that point. A file name containing '@' would fail here too.
        QVERIFY2(!sheet.contains(QLatin1Char('@')), qPrintable(sheet.mid(sheet.indexOf(QLatin1Char('@')), 40)));

        // Returns the declarations of the first rule whose selector text ends right before " {",
        // with runs of whitespace reduced to one space. A longer selector with the same ending
        // matches too, so the order of the rules in the sheet matters.
        const auto body = [&](const QString& selector) {
            const int at = sheet.indexOf(selector + QStringLiteral(" {"));
            // A missing selector gives an empty result, so the checks below fail instead of
            // reading some other rule.
            if (at < 0)
                return QString();
            const int open = sheet.indexOf(QLatin1Char('{'), at);
            // With '{' at 10 and '}' at 25 this takes 25 - 10 - 1 = 14 characters from position
            // 11, leaving out both braces.
            return sheet.mid(open + 1, sheet.indexOf(QLatin1Char('}'), open) - open - 1).simplified();
        };
        QCOMPARE(body("QWidget#videoTimelineContents"),
                 QStringLiteral("background: %1; color: %2;").arg(videoWorkspace, editorThemeColors(theme).text.name()));
        QVERIFY(body("QWidget#videoWorkspace QPushButton").contains(QStringLiteral("border: 1px solid ") + neutralBorder));
        QVERIFY(body("QPlainTextEdit").startsWith(QStringLiteral("background: ") + field + QLatin1Char(';')));
        // arg() replaces both %1 markers, so fill and border must have the same colour. The whole
        // body is compared, so an added declaration fails as well.
        QCOMPARE(body("QPushButton#primaryCaptureButton:hover"),
                 QStringLiteral("background: %1; border-color: %1;").arg(primaryHover));
        QCOMPARE(body("QComboBox::down-arrow"),
                 QStringLiteral("image: url(:/glimmora/theme/%1); width: 12px; height: 12px;").arg(chevron));
        // The upward arrow's file name is "up-" plus the downward one, for example
        // up-chevron-light.svg, as listed in resources_data.
        QVERIFY(body("QAbstractSpinBox::up-arrow").contains(QStringLiteral(":/glimmora/theme/up-") + chevron));
        // The primary button is accent-filled with white text: its arrow is the
        // light-stroked chevron in both looks.
        QCOMPARE(body("QToolButton#primaryCaptureButton::menu-arrow"),
                 QStringLiteral("image: url(:/glimmora/theme/chevron-dark.svg); width: 10px; height: 10px;"));
        // The tooltip is dark in both looks.
        QVERIFY(body("QToolTip").startsWith(QStringLiteral("background-color: #111318; color: #f8fafc;")));
    }

    // Looks for rules that belong to one look and for their position. The last check bans QWidget
    // as a whole selector at the start of the sheet, after a line break or after a comma; a
    // selector such as "QDialog QWidget" is still allowed.
    void styleSheetVariantRules()
    {
        const QString light = editorThemeStyleSheet(EditorTheme::Light);
        const QString dark = editorThemeStyleSheet(EditorTheme::Dark);
        const QString lightOnly = QStringLiteral("QDialog QCheckBox::indicator:unchecked");
        const QString darkOnly = QStringLiteral("QToolButton#backgroundToolButton:hover {");
        // A count of exactly 1 catches a block inserted twice, and 0 catches one that leaks into
        // the other look.
        QCOMPARE(light.count(lightOnly), 1);
        QCOMPARE(dark.count(lightOnly), 0);
        QCOMPARE(light.count(darkOnly), 0);
        QCOMPARE(dark.count(darkOnly), 1);
        QVERIFY(dark.contains(QStringLiteral("background: #394454;")));
        QVERIFY(dark.contains(QStringLiteral("background: #465469;")));
        QVERIFY(dark.contains(QStringLiteral("background: #526b91;")));
        // The dark rules stand where the token stood: after the pressed rule
        // of the tools bar and before the structural panel surfaces.
        const int pressed = dark.indexOf(QStringLiteral("QWidget#zoomBar QToolButton:pressed"));
        const int tool = dark.indexOf(QStringLiteral("QToolButton#backgroundToolButton"));
        const int surfaces = dark.indexOf(QStringLiteral("QWidget#mediaSidebar"));
        // Among equally specific rules the later one wins, so moving the dark block would change
        // which background a button gets.
        QVERIFY(pressed < tool && tool < surfaces);
        // The light rules come last.
        QVERIFY(light.lastIndexOf(QStringLiteral("QWidget#zoomBar QSlider::handle:horizontal")) < light.indexOf(lightOnly));
        // Nothing styles every QWidget.
        QVERIFY(!QRegularExpression(QStringLiteral("(^|[\\n,]\\s*)QWidget\\s*\\{")).match(light).hasMatch());
    }

    void resources_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stroke");
        QTest::addColumn<QString>("shape");
        // In SVG, y grows downwards. The middle point at 7.5 lies below the ends at 4.5, so this
        // shape points down; the "up" rows swap the two values. The stroke is the text colour of
        // the same theme.
        QTest::newRow("down light") << ":/glimmora/theme/chevron-light.svg" << "#243047" << "M3 4.5 6 7.5 9 4.5";
        QTest::newRow("up light") << ":/glimmora/theme/up-chevron-light.svg" << "#243047" << "M3 7.5 6 4.5 9 7.5";
        QTest::newRow("down dark") << ":/glimmora/theme/chevron-dark.svg" << "#e4e9f1" << "M3 4.5 6 7.5 9 4.5";
        QTest::newRow("up dark") << ":/glimmora/theme/up-chevron-dark.svg" << "#e4e9f1" << "M3 7.5 6 4.5 9 7.5";
    }
    void resources()
    {
        QFETCH(QString, path);
        QFETCH(QString, stroke);
        QFETCH(QString, shape);
        registerEditorResources();
        // The second call checks that registering twice does no harm: the file must still open and
        // render.
        registerEditorResources();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        // The attributes are searched as literal text, so their order is free, but different
        // quotes or spacing would fail.
        const QByteArrayList parts{"viewBox=\"0 0 12 12\"",
                                   "width=\"12\"",
                                   "height=\"12\"",
                                   "fill=\"none\"",
                                   "stroke-width=\"1.6\"",
                                   "stroke-linecap=\"round\"",
                                   "stroke-linejoin=\"round\"",
                                   QByteArray("stroke=\"" + stroke.toLatin1() + '"'),
                                   QByteArray("d=\"" + shape.toLatin1() + '"')};
        for (const QByteArray& part : parts)
            QVERIFY2(svg.contains(part), part.constData());

        // It renders, in its stroke colour.
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        // The 12-unit view box is drawn at four times its size, so the 1.6 stroke is about 6.4 px
        // wide and covers some pixels completely.
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // The painter must be finished before the image it draws on is replaced by the converted
        // copy.
        painter.end();
        // The most opaque pixel lies on the stroke.
        image = image.convertToFormat(QImage::Format_ARGB32);
        // Starts fully transparent and changes only for a higher alpha, so the first fully opaque
        // pixel is kept.
        QRgb strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > qAlpha(strongest))
                    strongest = image.pixel(x, y);
            }
        }
        // Full opacity is required before the colour is compared, since premultiplied storage
        // rounds the colour of a partly covered pixel.
        QCOMPARE(qAlpha(strongest), 255);
        QCOMPARE(QColor(strongest).name(), stroke);
    }

    void branding()
    {
        // Registers here as well, so the test also works when it is run alone.
        registerEditorResources();
        const QImage raised(QStringLiteral(":/branding/glimmora-3d.png"));
        QVERIFY(!raised.isNull());
        QVERIFY(raised.width() >= 256 && raised.width() == raised.height());
        QVERIFY(raised.hasAlphaChannel());
        // An alpha channel may exist without being used. A clear corner and a solid centre show
        // that the picture really has a cut-out shape.
        QCOMPARE(qAlpha(raised.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(raised.pixel(raised.width() / 2, raised.height() / 2)), 255);
        QVERIFY(!QIcon(QStringLiteral(":/branding/glimmora-3d.png")).pixmap(24, 24).isNull());

        QSvgRenderer logo(QStringLiteral(":/branding/glimmora.svg"));
        QVERIFY(logo.isValid());
        QCOMPARE(logo.defaultSize(), QSize(256, 256));
    }

    void applyInstallsFiltersOnceAndReplacesEverything()
    {
        // Must be read before the first call, as the callback compares the palette in force with
        // it.
        const QPalette before = QApplication::palette();
        QList<bool> calls;
        // The callback receives true for dark. A QCOMPARE that fails inside it leaves just the
        // lambda, but the test is still marked as failed.
        applyEditorTheme(EditorTheme::Dark, [&](bool dark) {
            calls << dark;
            // The window decoration hears of the change before the widgets.
            QCOMPARE(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
        });
        QCOMPARE(calls, QList<bool>{true});
        QCOMPARE(currentEditorTheme(), EditorTheme::Dark);
        QCOMPARE(qApp->styleSheet(), editorThemeStyleSheet(EditorTheme::Dark));
        QCOMPARE(QApplication::palette().color(QPalette::Window).name(), QStringLiteral("#171b23"));

        applyEditorTheme(EditorTheme::Light, [&](bool dark) { calls << dark; });
        // An empty callback must be accepted. The list therefore ends with two entries after three
        // calls.
        applyEditorTheme(EditorTheme::Light, {});
        QCOMPARE(calls, (QList<bool>{true, false}));
        QCOMPARE(currentEditorTheme(), EditorTheme::Light);
        QCOMPARE(qApp->styleSheet(), editorThemeStyleSheet(EditorTheme::Light));
        const QPalette light = editorThemePalette(EditorTheme::Light);
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                // NoRole has a number below NColorRoles but stands for no colour, so the loop
                // passes over it.
                if (role == QPalette::NoRole)
                    continue;
                QCOMPARE(QApplication::palette().color(group, QPalette::ColorRole(role)),
                         light.color(group, QPalette::ColorRole(role)));
            }
        }
        // After three calls there must still be one object of each class directly under the
        // application. A second filter would handle the same events again.
        QCOMPARE(qApp->findChildren<MenuSeparatorPainter*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
        QCOMPARE(qApp->findChildren<ComboPopupStyle*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

        // Should the painter go away, the next call installs a fresh pair.
        delete qApp->findChild<MenuSeparatorPainter*>(QString(), Qt::FindDirectChildrenOnly);
        // The theme is already light, so the painter has to be restored even when the look itself
        // does not change.
        applyEditorTheme(EditorTheme::Light);
        QCOMPARE(qApp->findChildren<MenuSeparatorPainter*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }

    void themedWidgets_data()
    {
        QTest::addColumn<EditorTheme>("theme");
        QTest::newRow("light") << EditorTheme::Light;
        QTest::newRow("dark") << EditorTheme::Dark;
    }
    void themedWidgets()
    {
        QFETCH(EditorTheme, theme);
        // Qt reports a style sheet it cannot parse as a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("[Ss]tyle ?[Ss]heet")));
        // The warning filter is set up before this call, so it covers the parsing of the sheet and
        // the widgets created and styled afterwards.
        applyEditorTheme(theme);
        const EditorThemeColors c = editorThemeColors(theme);

        // Takes ownership of the parentless window, so it is also destroyed when a check ends the
        // test early.
        std::unique_ptr<QMainWindow> window(buildThemedWindow());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QImage shot = window->grab().toImage();

        const QWidget* panel = window->centralWidget();
        // Samples 4 px inside the lower right corner, in the margin outside the form's rows. A
        // panel of 500 by 400 gives (496, 396), which mapTo converts because the grab uses window
        // coordinates.
        const QPoint inPanel = panel->mapTo(window.get(), QPoint(panel->width() - 4, panel->height() - 4));
        QCOMPARE(QColor(shot.pixel(inPanel)).name(), c.panel.name());
        const QWidget* footer = window->statusBar();
        // The middle of the bar is clear of the short message at the left, so the pixel shows the
        // bar's background.
        const QPoint inFooter = footer->mapTo(window.get(), QPoint(footer->width() / 2, footer->height() - 3));
        QCOMPARE(QColor(shot.pixel(inFooter)).name(), c.background.name());
        auto* primary = window->findChild<QToolButton*>(QStringLiteral("primaryCaptureButton"));
        // 4 px from the left edge is past the border and before the text, where the button's fill
        // shows.
        const QPoint inPrimary = primary->mapTo(window.get(), QPoint(4, primary->height() / 2));
        QCOMPARE(QColor(shot.pixel(inPrimary)).name(), c.accent.name());

        // A dialog with the themed buttons and an open menu, for the sheet.
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Einstellungen übernehmen?")));
        auto* ok = new QPushButton(QStringLiteral("Übernehmen"));
        ok->setDefault(true);
        layout->addWidget(ok);
        auto* off = new QPushButton(QStringLiteral("Deaktiviert"));
        off->setEnabled(false);
        layout->addWidget(off);
        dialog.resize(240, 140);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage dialogShot = dialog.grab().toImage();
        // (2, 2) lies in the layout's margin, so no child widget covers the dialog's background.
        QCOMPARE(QColor(dialogShot.pixel(2, 2)).name(), c.background.name());

        QMenu menu;
        menu.addAction(QStringLiteral("Öffnen …"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Beenden"))->setEnabled(false);
        // The menu is never shown, so it has to be polished and sized by hand. Polishing comes
        // first, so that adjustSize works with the styled metrics.
        menu.ensurePolished();
        menu.adjustSize();
        const QImage menuShot = menu.grab().toImage();

        auto* combo = window->centralWidget()->findChild<QComboBox*>();
        combo->addItem(QStringLiteral("Nicht verfügbar"));
        // The box's built-in model is a QStandardItemModel, which is why the cast works. "Hell"
        // and "Dunkel" are rows 0 and 1, so the new entry is item 2.
        qobject_cast<QStandardItemModel*>(combo->model())->item(2)->setEnabled(false);
        // Inserted after the entry was disabled, because the separator takes row 2 and pushes that
        // entry to row 3.
        combo->insertSeparator(2);
        combo->showPopup();
        // The popup may take a moment to appear, so this polls while events are processed instead
        // of checking once.
        QTRY_VERIFY(combo->view()->window()->isVisible());
        // Grabs the popup's window and not just the view, so a frame around the list is included.
        const QImage popupShot = combo->view()->window()->grab().toImage();
        combo->hidePopup();

        if (!sheetDirectory().isEmpty()) {
            // The extra 20 px are 10 at the left, 5 between the columns and 5 at the right. With a
            // window of 560 and a widest part of 240, the second column runs from 575 to 815 on a
            // sheet of 820.
            QImage sheet(shot.width() + 20 + std::max({dialogShot.width(), menuShot.width(), popupShot.width()}),
                         shot.height() + 20, QImage::Format_ARGB32);
            sheet.fill(Qt::gray);
            QPainter painter(&sheet);
            painter.drawImage(10, 10, shot);
            painter.drawImage(shot.width() + 15, 10, dialogShot);
            // Dialog, menu and popup are stacked with 10 px between them. The sheet is only as
            // high as the window plus 20 px, so anything lower is cut off.
            painter.drawImage(shot.width() + 15, 20 + dialogShot.height(), menuShot);
            painter.drawImage(shot.width() + 15, 30 + dialogShot.height() + menuShot.height(), popupShot);
            painter.end();
            // Creates missing parent directories too and is content with an existing one. If it
            // fails, the save below fails the test.
            QDir().mkpath(sheetDirectory());
            QVERIFY(sheet.save(QDir(sheetDirectory()).filePath(QStringLiteral("theme-%1.png").arg(themeName(theme)))));
        }
    }
};

GLIMMORA_TEST_MAIN(EditorThemeTest)
#include "tst_editortheme.moc"
