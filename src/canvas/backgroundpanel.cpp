// The background panel's widgets, its edits of the document's background
// and the view of the committed style it keeps in its controls.

#include "canvas/backgroundpanel.h"
#include "canvas/backgroundpanel_p.h"

#include "app/colorswatch.h"
#include "app/nosymlinks.h"
#include "app/slider.h"
#include "app/transienterrorlabel.h"
#include "document/document.h"
#include "document/imagelimits.h"
#include "canvas/canvaslog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>

#include <array>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// One tile of the gradient section. refresh() recognises the active tile by its three colours, so
// two entries with the same three would both appear checked.
struct Gradient {
    const char* name;
    QColor first;
    QColor second;
    QColor third;
};

// Tile order; the index is part of each tile's object name.
const std::array<Gradient, 20>& gradients()
{
    // Built on the first call. The names are only marked for translation here; build() passes them
    // through tr() when it creates the tiles.
    static const std::array<Gradient, 20> table{{
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Abendlicht"), QColor(0x667eea), QColor(0xee7aa8), QColor(0xffd29b)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Ozean"), QColor(0x153b80), QColor(0x148baf), QColor(0x7fe5cc)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Lavendel"), QColor(0x443889), QColor(0xa47de2), QColor(0xedc4f1)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Morgenrot"), QColor(0xf04b66), QColor(0xff9d62), QColor(0xffe3a1)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Nordlicht"), QColor(0x153a55), QColor(0x319c8a), QColor(0xb0edb3)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Pfirsich"), QColor(0xf9c2a0), QColor(0xf4d0d9), QColor(0xdcd0f9)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Mitternacht"), QColor(0x131b37), QColor(0x32397e), QColor(0x9861a7)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Eisblau"), QColor(0x5a96dc), QColor(0x9edbe8), QColor(0xe0f2f8)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Sand"), QColor(0xb8997b), QColor(0xe3c9a5), QColor(0xf6e9d8)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Wald"), QColor(0x193f37), QColor(0x478d60), QColor(0xb2ce83)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Beere"), QColor(0x572d72), QColor(0xbd4c91), QColor(0xef96ad)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Graphit"), QColor(0x293340), QColor(0x637180), QColor(0xb2bdc9)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Sonnenaufgang"), QColor(0xff5f9e), QColor(0xff9368), QColor(0xffe6a7)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Polarlicht"), QColor(0x5b34b2), QColor(0x17a9c2), QColor(0xc6f5cf)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Lagune"), QColor(0x065f86), QColor(0x32c4b7), QColor(0xd4f4cc)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Flieder"), QColor(0xa88bf5), QColor(0xe9b9f1), QColor(0xfce1e4)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Koralle"), QColor(0xf35c79), QColor(0xf7ac8a), QColor(0xfce7bc)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Smaragd"), QColor(0x064e59), QColor(0x279c85), QColor(0xc0e9ab)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Dämmerung"), QColor(0x252a68), QColor(0x8659af), QColor(0xf0a7bb)},
        {QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Regenbogen"), QColor(0x6557de), QColor(0xf576b8), QColor(0xffd783)},
    }};
    return table;
}

// One swatch of the solid palette. The numbers must stay unique across both colour tables because
// they form object names: the strong colours use 0 to 6 and 8, the light ones 7 and 9 to 15.
struct PaletteColor {
    int number; // object name suffix; a fixed numbering apart from the grid order
    const char* name;
    QColor color;
};

// The light half of the solid palette, after the eight strong colours and
// the transparent swatch.
const std::array<PaletteColor, 8>& lightColors()
{
    static const std::array<PaletteColor, 8> table{{
        {10, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Dunkelgrau"), QColor(0x818181)},
        {7, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Grau"), QColor(0xe9e9e9)},
        {9, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Rosa"), QColor(0xf6aead)},
        {11, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Hellorange"), QColor(0xf9bc6b)},
        {12, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Hellgelb"), QColor(0xf9dc88)},
        {13, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Hellgrün"), QColor(0x9ef2b3)},
        {14, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Hellblau"), QColor(0xa3d4fb)},
        {15, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Hellviolett"), QColor(0xcea2f7)},
    }};
    return table;
}

// Numbers and names of the eight strong colours, in strongPaletteColors()
// order.
constexpr std::array<std::pair<int, const char*>, 8> strongColors{{
    {0, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Schwarz")},
    {1, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Weiß")},
    {2, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Rot")},
    {8, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Orange")},
    {3, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Gelb")},
    {4, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Grün")},
    {5, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Blau")},
    {6, QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Violett")},
}};

// Row by row from the top left, in the order in which build() numbers its buttons: index 5 is row
// 1, column 2, the middle right.
constexpr std::array<const char*, 9> alignmentNames{{
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Oben links"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Oben mittig"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Oben rechts"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Mittig links"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Zentriert"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Mittig rechts"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Unten links"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Unten mittig"),
    QT_TRANSLATE_NOOP("glimmora::BackgroundPanel", "Unten rechts"),
}};

// The bits of Qt's horizontal and vertical alignment flags. Clearing one group leaves the other as
// it is, which lets each centring button change a single axis.
constexpr int kHorizontalAlignmentMask = 0x1F;
constexpr int kVerticalAlignmentMask = 0x1E0;

QString tooLargeMessage()
{
    return BackgroundPanel::tr("Diese Hintergrundgröße ist für die Aufnahme zu groß. Bitte kleinere Werte wählen.");
}

// Draws a line with two bars centred on it, in the colours of the given palette. The drawing uses
// a 24 by 24 grid that is scaled up to the 48 pixels of the pixmap.
QIcon centringIcon(const QPalette& palette, bool vertical)
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is changed and copied into the icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(2.0, 2.0);
        if (vertical) {
            // Turns the picture by 90 degrees within the same square: a point (x, y) lands on (24
            // - y, x), so the top of the line at (12, 3) moves to (21, 12) and the line lies flat.
            painter.translate(24.0, 0.0);
            painter.rotate(90.0);
        }
        painter.setPen(QPen(palette.color(QPalette::ButtonText), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(QPointF(12, 3), QPointF(12, 21));
        painter.setBrush(palette.color(QPalette::Base));
        painter.drawRect(QRectF(6, 6, 12, 4));
        painter.drawRect(QRectF(8, 14, 8, 4));
    }
    // Set only after painting. A painter started on a pixmap with ratio 2 would scale by itself,
    // and together with scale() the picture would come out twice too large.
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

// A frame with a small block at the position the button stands for. The block moves 4 pixels per
// row and column: row 2, column 2 puts it at (11, 11) and its far corner at (17, 15), still inside
// the frame.
QIcon alignmentIcon(const QPalette& palette, int row, int column)
{
    QPixmap pixmap(20, 18);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(palette.color(QPalette::Text), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 1, 18, 16), 2, 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Text));
        painter.drawRoundedRect(QRectF(3 + 4 * column, 3 + 4 * row, 6, 4), 1, 1);
    }
    return QIcon(pixmap);
}

} // namespace

// Reads a picture chosen by the user and returns a null image when it is refused. `error` must not
// be null: it receives the message on refusal and is cleared on success.
QImage readBackgroundImage(const QString& path, QString* error)
{
    const QString unreadable = BackgroundPanel::tr("Das Hintergrundbild konnte nicht geöffnet werden.");
    const auto refuse = [&path, error](const QString& message) {
        qCWarning(canvasLog) << "background image refused:" << path << message;
        *error = message;
        return QImage();
    };
    // Only a regular file: a FIFO or device chosen in the dialog would block
    // the window for good.
    QFile file;
    if (!openRegularFile(path, &file))
        return refuse(unreadable);
    // The reader works on the file that is already open instead of opening the path again, so the
    // check above and the decoding concern the same file.
    QImageReader reader(&file);
    // Applies the orientation stored in the picture, as cameras write it, so that it appears
    // upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is asked for before decoding, so an oversized picture is refused before its pixels
    // take up memory. A reader that cannot tell the size gives -1 by -1 and is refused too. The
    // product needs 64 bits: 70000 by 70000 is 4900000000, more than an int holds.
    if (size.width() < 0 || size.height() < 0 || qint64(size.width()) * qint64(size.height()) > kImagePixelLimit)
        return refuse(BackgroundPanel::tr("Das Hintergrundbild ist ungültig oder zu groß (höchstens 64 Millionen Pixel)."));
    QImage image = reader.read();
    if (image.isNull())
        return refuse(unreadable);
    // Makes the logical size of the picture equal to its size in pixels, whatever ratio the reader
    // has set.
    image.setDevicePixelRatio(1.0);
    error->clear();
    return image;
}

// An empty `presetsPath` selects the presets file in the application's data directory; another
// path replaces it entirely. The document is held by reference and must outlive the panel's use of
// it.
BackgroundPanel::BackgroundPanel(Document& document, QWidget* parent, QString presetsPath)
    : QWidget(parent)
    , m_document(document)
    , m_documentGuard(&document)
    , m_presetsPath(presetsPath.isEmpty()
                        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/background-presets.json"_s
                        : std::move(presetsPath))
{
    // Has to come first, because the three calls at the end of the constructor fill and style the
    // widgets that are created here.
    build();
    // A change made elsewhere (undo, redo, a loaded file) drops a preview.
    connect(&m_document, &Document::changed, this, [this] {
        if (m_pendingStyle)
            cancelPreview();
        refresh();
    });
    refreshPresets();
    updateTheme();
    refresh();
}

BackgroundPanel::~BackgroundPanel() = default;

// Adds a bold heading to the given layout. The label starts as a child of `m_contents`, so that
// widget must exist before the first call.
QLabel* BackgroundPanel::section(QVBoxLayout* layout, const QString& title)
{
    auto* label = new QLabel(title, m_contents);
    label->setObjectName(u"backgroundSection"_s);
    QFont font = label->font();
    font.setWeight(QFont::Bold);
    label->setFont(font);
    layout->addWidget(label);
    return label;
}

// Creates the controls from top to bottom and connects each one where it is made. It runs once,
// from the constructor, and sets no values from the document; refresh() does that afterwards. Most
// handlers hand a small mutation of the style to change().
void BackgroundPanel::build()
{
    setObjectName(u"backgroundPanel"_s);
    setMinimumWidth(0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(u"backgroundScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no horizontal scroll bar the contents have to fit the width of the panel. That is why
    // the preset combo box below gets no minimum width of its own and a short minimum content
    // length.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // Into the scroll area before it is filled, so nothing is restyled twice.
    m_contents = new QWidget;
    m_contents->setObjectName(u"backgroundContents"_s);
    scroll->setWidget(m_contents);
    auto* layout = new QVBoxLayout(m_contents);
    layout->setContentsMargins(18, 20, 18, 20);
    layout->setSpacing(10);

    QLabel* title = section(layout, tr("Hintergrund"));
    QFont titleFont = title->font();
    // A font whose size was set in pixels reports a point size of -1, so the heading is enlarged
    // in the unit the font really uses.
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    else
        titleFont.setPixelSize(titleFont.pixelSize() + 2);
    title->setFont(titleFont);

    // Presets.
    section(layout, tr("Presets"));
    auto* presetRow = new QHBoxLayout;
    m_presetCombo = new QComboBox(m_contents);
    m_presetCombo->setObjectName(u"backgroundSavedPresets"_s);
    m_presetCombo->setMinimumWidth(0);
    m_presetCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_presetCombo->setMinimumContentsLength(8);
    m_presetCombo->setToolTip(tr("Gespeicherten Hintergrund mit allen Einstellungen laden."));
    m_presetCombo->setAccessibleName(tr("Hintergrund-Presets"));
    presetRow->addWidget(m_presetCombo, 1);
    m_savePresetButton = new QToolButton(m_contents);
    m_savePresetButton->setObjectName(u"backgroundSavePreset"_s);
    m_savePresetButton->setText(u"+"_s);
    m_savePresetButton->setToolTip(tr("Aktuellen Hintergrund als Preset speichern …"));
    m_removePresetButton = new QToolButton(m_contents);
    m_removePresetButton->setObjectName(u"backgroundRemovePreset"_s);
    m_removePresetButton->setText(QString(QChar(0x2212)));
    m_removePresetButton->setToolTip(tr("Ausgewähltes Preset löschen; die aktuelle Gestaltung bleibt erhalten."));
    for (QToolButton* button : {m_savePresetButton, m_removePresetButton}) {
        button->setAccessibleName(button->toolTip());
        presetRow->addWidget(button);
    }
    layout->addLayout(presetRow);
    // `activated` is sent for a choice by the user, not for setCurrentIndex(), so refresh() can
    // move the selection without loading a preset. Index 0 stands for "no preset" and loads
    // nothing.
    connect(m_presetCombo, &QComboBox::activated, this, [this](int index) {
        if (index > 0)
            loadPreset(m_presetCombo->itemData(index).toString());
    });
    connect(m_savePresetButton, &QToolButton::clicked, this, &BackgroundPanel::askPresetName);
    connect(m_removePresetButton, &QToolButton::clicked, this, &BackgroundPanel::removeSelectedPreset);

    m_noneButton = new QPushButton(tr("Ohne Hintergrund"), m_contents);
    m_noneButton->setObjectName(u"backgroundNone"_s);
    m_noneButton->setCheckable(true);
    m_noneButton->setToolTip(tr("Hintergrund entfernen und die ursprünglichen Bildmaße wiederherstellen."));
    layout->addWidget(m_noneButton);
    // `clicked` is not sent by setChecked(), so the checkable buttons need no signal blockers in
    // refresh(). Only `enabled` is cleared here; the other values stay in the style and are there
    // again when a background is switched on.
    connect(m_noneButton, &QPushButton::clicked, this,
            [this] { change([](BackgroundStyle& style) { style.enabled = false; }); });

    // Gradients.
    section(layout, tr("Farbverläufe"));
    auto* tiles = new QWidget(m_contents);
    auto* tileLayout = new SquareSwatchLayout(tiles);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->setSpacing(7);
    for (std::size_t i = 0; i < gradients().size(); ++i) {
        const Gradient& gradient = gradients()[i];
        auto* tile = new SwatchButton(gradient.first, gradient.second, gradient.third, tiles);
        tile->setObjectName(u"backgroundGradient%1"_s.arg(i));
        tile->setProperty("backgroundTile", true);
        tile->setCheckable(true);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        tile->setMinimumSize(24, 24);
        tile->setToolTip(tr(gradient.name));
        tile->setAccessibleName(tr(gradient.name));
        tileLayout->addWidget(tile);
        // The position in this list must equal the index in gradients(), because refresh() looks
        // up the colours of a button by its position.
        m_gradientButtons.append(tile);
        connect(tile, &QToolButton::clicked, this, [this, gradient] {
            change([gradient](BackgroundStyle& style) {
                style.enabled = true;
                style.kind = BackgroundKind::Gradient;
                style.color = gradient.first;
                style.color2 = gradient.second;
                style.color3 = gradient.third;
            });
        });
    }
    layout->addWidget(tiles);

    // Solid colours.
    section(layout, tr("Einfarbig"));
    auto* solid = new QWidget(m_contents);
    solid->setObjectName(u"backgroundSolidPalette"_s);
    solid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    solid->setLayout(createColorSwatchLayout(9, 10));
    // Used for the strong colours and again for the light ones, with the transparent swatch added
    // between the two runs. The order of the calls is the order in the layout.
    const auto addColor = [this, solid](int number, const QString& name, const QColor& color) {
        auto* button = new QToolButton(solid);
        button->setObjectName(u"backgroundColor%1"_s.arg(number));
        configureColorSwatch(button, ColorSwatchKind::Solid, color);
        // refresh() reads this property to find the swatch that matches the style.
        button->setProperty("backgroundColor", color);
        button->setToolTip(name);
        button->setAccessibleName(name);
        solid->layout()->addWidget(button);
        m_colorButtons.append(button);
        connect(button, &QToolButton::clicked, this, [this, color] {
            change([color](BackgroundStyle& style) {
                style.enabled = true;
                style.kind = BackgroundKind::Solid;
                style.color = color;
            });
        });
    };
    const QList<QColor> strong = strongPaletteColors();
    // Stops at the shorter of the two lists, so a palette of another length leaves out swatches
    // instead of reading past the end.
    for (std::size_t i = 0; i < strongColors.size() && qsizetype(i) < strong.size(); ++i)
        addColor(strongColors[i].first, tr(strongColors[i].second), strong.at(qsizetype(i)));

    m_transparentButton = new QToolButton(solid);
    m_transparentButton->setObjectName(u"backgroundTransparent"_s);
    configureColorSwatch(m_transparentButton, ColorSwatchKind::Transparent, QColor(Qt::transparent));
    m_transparentButton->setToolTip(tr("Den Außenbereich transparent lassen; PNG erhält die Transparenz."));
    m_transparentButton->setAccessibleName(tr("Transparent"));
    solid->layout()->addWidget(m_transparentButton);
    connect(m_transparentButton, &QToolButton::clicked, this, [this] {
        // This is an enabled background whose colour has alpha 0, not a disabled one: refresh()
        // keeps the settings block usable, and padding and ratio can still be edited.
        change([](BackgroundStyle& style) {
            style.enabled = true;
            style.kind = BackgroundKind::Solid;
            style.color = QColor(0, 0, 0, 0);
        });
    });

    for (const PaletteColor& light : lightColors())
        addColor(light.number, tr(light.name), light.color);

    m_customColorButton = new QToolButton(solid);
    m_customColorButton->setObjectName(u"backgroundCustomColor"_s);
    configureColorSwatch(m_customColorButton, ColorSwatchKind::Custom, QColor());
    m_customColorButton->setToolTip(tr("Eine eigene Hintergrundfarbe auswählen."));
    m_customColorButton->setAccessibleName(tr("Eigene Farbe …"));
    solid->layout()->addWidget(m_customColorButton);
    connect(m_customColorButton, &QToolButton::clicked, this, &BackgroundPanel::chooseCustomColor);
    layout->addWidget(solid);

    // Images.
    section(layout, tr("Bildhintergrund"));
    m_imageButton = new QPushButton(tr("Eigenes Bild öffnen …"), m_contents);
    m_imageButton->setObjectName(u"backgroundImage"_s);
    m_imageButton->setToolTip(tr("Ein Bild lokal öffnen. Es wird im Glimmora-Projekt eingebettet."));
    layout->addWidget(m_imageButton);
    connect(m_imageButton, &QPushButton::clicked, this, &BackgroundPanel::chooseImage);
    m_imageBlur = new QCheckBox(tr("Eigenes Bild weichzeichnen"), m_contents);
    m_imageBlur->setObjectName(u"backgroundImageBlur"_s);
    m_imageBlur->setToolTip(tr("Das ausgewählte Hintergrundbild weichzeichnen."));
    layout->addWidget(m_imageBlur);
    // Unlike `clicked`, `toggled` is also sent when the program sets the box. refresh() therefore
    // blocks the signals of this check box while it updates it.
    connect(m_imageBlur, &QCheckBox::toggled, this, [this](bool blurred) {
        change([blurred](BackgroundStyle& style) {
            // Without a picture of the user's own the style stays as it is, and the refresh() at
            // the end of change() puts the box back.
            if (style.image.isNull())
                return;
            style.enabled = true;
            style.kind = blurred ? BackgroundKind::Blurred : BackgroundKind::Image;
        });
    });
    m_captureBlur = new QPushButton(tr("Aufnahme weichzeichnen"), m_contents);
    m_captureBlur->setObjectName(u"backgroundCaptureBlur"_s);
    m_captureBlur->setCheckable(true);
    m_captureBlur->setToolTip(tr("Die sichtbare, bearbeitete Aufnahme als weichgezeichneten Hintergrund verwenden."));
    layout->addWidget(m_captureBlur);
    connect(m_captureBlur, &QPushButton::clicked, this, [this] {
        change([](BackgroundStyle& style) {
            style.enabled = true;
            style.kind = BackgroundKind::Blurred;
            // A blurred background without a picture stands for the capture itself. refresh() uses
            // the same distinction to decide which of the two blur controls is checked, and a
            // picture chosen earlier leaves the style here.
            style.image = QImage();
        });
    });

    // The numbers, offsets, centring, alignment and ratio.
    m_settingsBlock = new QWidget(m_contents);
    auto* settings = new QVBoxLayout(m_settingsBlock);
    settings->setContentsMargins(0, 8, 0, 0);
    settings->setSpacing(12);
    addNumber(settings, tr("Außenabstand"), "backgroundPadding", 1024, tr(" px"), &BackgroundStyle::padding,
              tr("Außenabstand bei zentrierter Ausrichtung. Randpositionen verschieben die Aufnahme bündig an die "
                 "Bildkante."));
    addNumber(settings, tr("Schatten"), "backgroundShadow", 100, u" %"_s, &BackgroundStyle::shadow,
              tr("Stärke des weichen Schattens unter der Aufnahme."));
    addNumber(settings, tr("Ecken"), "backgroundRadius", 1024, tr(" px"), &BackgroundStyle::radius,
              tr("Rundung der Aufnahme. Vorhandene transparente Bereiche bleiben erhalten."));

    // Builds one row for an offset. The pointer to member tells the shared handler which field of
    // the style to write, so both axes use the same code.
    const auto addOffset = [this, settings](const QString& label, const QString& objectName,
                                            int BackgroundStyle::*member) {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(label, m_settingsBlock);
        auto* spin = new QSpinBox(m_settingsBlock);
        spin->setObjectName(objectName);
        spin->setRange(-32768, 32768);
        spin->setSuffix(tr(" px"));
        // Without this each typed digit would be an edit: entering 120 would send 1, 12 and 120.
        // Now the value is sent once, when the entry is finished.
        spin->setKeyboardTracking(false);
        spin->setFixedWidth(106);
        spin->setToolTip(tr("Die Aufnahme verschieben. Überstehende Teile werden nur in der Ausgabe abgeschnitten."));
        caption->setBuddy(spin);
        row->addWidget(caption, 1);
        row->addWidget(spin);
        settings->addLayout(row);
        connect(spin, &QSpinBox::valueChanged, this,
                [this, member](int value) { change([member, value](BackgroundStyle& style) { style.*member = value; }); });
        return spin;
    };
    m_offsetX = addOffset(tr("Verschiebung X"), u"backgroundOffsetX"_s, &BackgroundStyle::offsetX);
    m_offsetY = addOffset(tr("Verschiebung Y"), u"backgroundOffsetY"_s, &BackgroundStyle::offsetY);

    auto* centring = new QHBoxLayout;
    centring->setSpacing(6);
    const std::array<std::pair<QString, QString>, 2> centringButtons{{
        {u"backgroundCenterHorizontal"_s, tr("Horizontal zentrieren")},
        {u"backgroundCenterVertical"_s, tr("Vertikal zentrieren")},
    }};
    // The order counts: the handlers below and updateTheme() take index 0 as the horizontal button
    // and index 1 as the vertical one.
    for (const auto& [name, tip] : centringButtons) {
        auto* button = new QToolButton(m_settingsBlock);
        button->setObjectName(name);
        button->setFixedSize(36, 32);
        button->setIconSize(QSize(24, 24));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        centring->addWidget(button);
        m_centerButtons.append(button);
    }
    centring->addStretch();
    settings->addLayout(centring);
    connect(m_centerButtons.at(0), &QToolButton::clicked, this, [this] {
        // Centres one axis and leaves the other alone. Top left is 0x21; clearing the horizontal
        // bits gives 0x20, and adding AlignHCenter (0x04) gives 0x24, the top centre. The offset
        // of this axis goes back to 0, since it would move the capture off the centre again.
        change([](BackgroundStyle& style) {
            style.offsetX = 0;
            style.alignment = (style.alignment & ~kHorizontalAlignmentMask) | Qt::AlignHCenter;
        });
    });
    connect(m_centerButtons.at(1), &QToolButton::clicked, this, [this] {
        change([](BackgroundStyle& style) {
            style.offsetY = 0;
            style.alignment = (style.alignment & ~kVerticalAlignmentMask) | Qt::AlignVCenter;
        });
    });

    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    section(left, tr("Ausrichtung"));
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    grid->setAlignment(Qt::AlignLeft);
    constexpr std::array<int, 3> rows{Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    constexpr std::array<int, 3> columnFlags{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 9; ++i) {
        // Index 5 takes row 1 and column 2, AlignVCenter with AlignRight. The value is also kept
        // as a property, which refresh() compares with the alignment in the style.
        const int value = rows[std::size_t(i / 3)] | columnFlags[std::size_t(i % 3)];
        auto* button = new QToolButton(m_settingsBlock);
        button->setObjectName(u"backgroundAlignment%1"_s.arg(i));
        button->setCheckable(true);
        button->setProperty("backgroundTile", true);
        button->setProperty("backgroundAlignment", value);
        button->setFixedSize(28, 26);
        button->setIconSize(QSize(20, 18));
        button->setToolTip(tr(alignmentNames[std::size_t(i)]));
        button->setAccessibleName(button->toolTip());
        grid->addWidget(button, i / 3, i % 3);
        m_alignmentButtons.append(button);
        connect(button, &QToolButton::clicked, this, [this, value] {
            // A chosen position is exact, so both offsets are reset. refresh() marks an alignment
            // button only while both are 0.
            change([value](BackgroundStyle& style) {
                style.offsetX = 0;
                style.offsetY = 0;
                style.alignment = value;
            });
        });
    }
    left->addLayout(grid);
    columns->addLayout(left);
    auto* right = new QVBoxLayout;
    section(right, tr("Seitenverhältnis"));
    m_ratio = new QComboBox(m_settingsBlock);
    m_ratio->setObjectName(u"backgroundRatio"_s);
    m_ratio->setToolTip(tr("Das Format des fertigen Bildes. Die Aufnahme wird vollständig erhalten."));
    // The invalid size stands for "automatic". The items are added before the signal is connected,
    // because the first one becomes current at once and would otherwise run change() during
    // construction.
    m_ratio->addItem(tr("Automatisch"), QSize(-1, -1));
    for (const QSize ratio : {QSize(1, 1), QSize(16, 9), QSize(4, 3), QSize(3, 2), QSize(9, 16)})
        m_ratio->addItem(u"%1:%2"_s.arg(ratio.width()).arg(ratio.height()), ratio);
    right->addWidget(m_ratio);
    right->addStretch();
    columns->addLayout(right, 1);
    // Here the headings of both columns, created as children of `m_contents`, become children of
    // `m_settingsBlock`. They are thus greyed out together with the controls they belong to.
    settings->addLayout(columns);
    connect(m_ratio, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QSize ratio = m_ratio->itemData(index).toSize();
        change([ratio](BackgroundStyle& style) {
            style.aspectWidth = ratio.width();
            style.aspectHeight = ratio.height();
        });
    });
    layout->addWidget(m_settingsBlock);

    m_error = new TransientErrorLabel(m_contents);
    m_error->setObjectName(u"backgroundError"_s);
    layout->addWidget(m_error);
    layout->addStretch();
}

// Adds a caption, a spin box and a slider that all stand for one integer field of the style. The
// slider carries the given object name and the spin box the same name with "Value" appended, for
// example "backgroundShadow" and "backgroundShadowValue". Both share the range from 0 to
// `maximum`.
void BackgroundPanel::addNumber(QVBoxLayout* layout, const QString& label, const char* objectName, int maximum,
                                const QString& suffix, int BackgroundStyle::*member, const QString& toolTip)
{
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(label, m_settingsBlock);
    auto* spin = new QSpinBox(m_settingsBlock);
    spin->setObjectName(QLatin1String(objectName) + u"Value"_s);
    spin->setRange(0, maximum);
    spin->setSuffix(suffix);
    spin->setKeyboardTracking(false);
    spin->setFixedWidth(86);
    spin->setToolTip(toolTip);
    caption->setBuddy(spin);
    row->addWidget(caption, 1);
    row->addWidget(spin);
    layout->addLayout(row);

    auto* slider = new WheelSafeSlider(Qt::Horizontal, m_settingsBlock);
    slider->setObjectName(QLatin1String(objectName));
    slider->setRange(0, maximum);
    slider->setToolTip(toolTip);
    slider->setAccessibleName(label);
    layout->addWidget(slider);

    const NumericControl control{slider, spin, member};
    // refresh() walks this list to set both widgets of a pair from the style.
    m_numericControls.append(control);
    // The spin box commits through change() right away. The slider instead reports press, movement
    // and release separately, so a drag can be handled as a whole and not as one edit per step.
    connect(spin, &QSpinBox::valueChanged, this,
            [this, member](int value) { change([member, value](BackgroundStyle& style) { style.*member = value; }); });
    connect(slider, &QSlider::sliderPressed, this, [this, control] { sliderPressed(control); });
    connect(slider, &QSlider::valueChanged, this, [this, control](int value) { sliderMoved(control, value); });
    connect(slider, &QSlider::sliderReleased, this, [this, control] { sliderReleased(control); });
}

void BackgroundPanel::setError(const QString& text)
{
    m_error->setError(text);
}

// The common path for edits from the controls. It takes a copy of the committed style, lets
// `mutation` alter the copy and offers it to the document, which may refuse it. The document's own
// state is not touched before setBackground().
void BackgroundPanel::change(const std::function<void(BackgroundStyle&)>& mutation)
{
    // The widget has already changed by the time its signal arrives, so a rejected edit needs
    // refresh() to show the committed value again.
    if (m_inputLocked || !isEnabled()) {
        refresh();
        return;
    }
    // Comes before the style is copied. A preview ended later could change the document after the
    // copy was taken, and the edit would then work from outdated values.
    finishPreview();
    BackgroundStyle style = m_document.state().background;
    mutation(style);
    // Cleared first, so a message from an earlier refused edit does not stay after one that
    // succeeds.
    setError(QString());
    if (!m_document.setBackground(style))
        setError(tooLargeMessage());
    // Needed after a refusal too: the controls return from the refused value to the one the
    // document still has.
    refresh();
}

void BackgroundPanel::chooseCustomColor()
{
    if (m_inputLocked) {
        refresh();
        return;
    }
    const QColor color = QColorDialog::getColor(m_document.state().background.color, this, tr("Hintergrundfarbe"),
                                                QColorDialog::ShowAlphaChannel);
    // An invalid colour means that the dialog was cancelled. The click may have changed the
    // checked state of the swatch, and refresh() restores it.
    if (!color.isValid()) {
        refresh();
        return;
    }
    // change() checks the input lock once more, which matters because the panel can be locked
    // while the dialog is open.
    change([color](BackgroundStyle& style) {
        style.enabled = true;
        style.kind = BackgroundKind::Solid;
        style.color = color;
    });
}

void BackgroundPanel::chooseImage()
{
    if (m_inputLocked)
        return;
    const QString path = QFileDialog::getOpenFileName(this, tr("Hintergrundbild öffnen"), QString(),
                                                      tr("Bilder (*.png *.jpg *.jpeg *.webp *.bmp)"));
    // The dialog runs its own event loop, so the panel may have been locked or disabled since the
    // check above.
    if (path.isEmpty() || m_inputLocked || !isEnabled())
        return;
    finishPreview();
    QString error;
    const QImage image = readBackgroundImage(path, &error);
    // A picture that could not be read leaves the background as it was; only the message appears.
    if (image.isNull()) {
        setError(error);
        return;
    }
    // Follows the same steps as change() but reports a refusal with a message about the picture
    // instead of the one about the size.
    BackgroundStyle style = m_document.state().background;
    style.enabled = true;
    style.kind = BackgroundKind::Image;
    style.image = image;
    if (m_document.setBackground(style))
        setError(QString());
    else
        setError(tr("Das Hintergrundbild konnte nicht übernommen werden."));
    refresh();
}

// Copies the committed style into the controls and must not write anything back. Controls whose
// signals are also sent for changes by the program are blocked while they are set; the checkable
// buttons react to `clicked` and need no blocker.
void BackgroundPanel::refresh()
{
    const BackgroundStyle& style = m_document.state().background;
    // Without a capture there is nothing to put a background behind, so the contents are disabled
    // as a whole.
    m_contents->setEnabled(!m_document.state().baseImage.isNull());

    {
        const QSignalBlocker blocker(m_presetCombo);
        int index = 0;
        // A preset stays selected only while the style still equals it. After an edit the box
        // shows index 0, and undoing that edit selects the preset again. A name that is no longer
        // in the list gives -1, which std::max() turns into 0.
        if (m_selectedPresetStyle && *m_selectedPresetStyle == style)
            index = std::max(0, m_presetCombo->findData(m_selectedPresetName));
        m_presetCombo->setCurrentIndex(index);
        m_removePresetButton->setEnabled(index > 0);
    }

    m_noneButton->setChecked(!style.enabled);
    // Disables the numbers, offsets, alignment and ratio in one call while the background is off.
    m_settingsBlock->setEnabled(style.enabled);

    for (qsizetype i = 0; i < m_gradientButtons.size(); ++i) {
        const Gradient& gradient = gradients()[std::size_t(i)];
        m_gradientButtons.at(i)->setChecked(style.enabled && style.kind == BackgroundKind::Gradient
                                            && style.color == gradient.first && style.color2 == gradient.second
                                            && style.color3 == gradient.third);
    }

    const bool solid = style.enabled && style.kind == BackgroundKind::Solid;
    bool paletteMatch = false;
    for (QToolButton* button : std::as_const(m_colorButtons)) {
        // The comparison includes alpha: a half transparent red does not match the opaque red
        // swatch and is shown as a custom colour instead.
        const bool match = solid && button->property("backgroundColor").value<QColor>() == style.color;
        button->setChecked(match);
        paletteMatch = paletteMatch || match;
    }
    m_transparentButton->setChecked(solid && style.color.alpha() == 0);
    // A solid colour marks either a palette swatch, the transparent button when alpha is 0, or
    // this button for the rest. With another kind of background none of them is checked.
    m_customColorButton->setChecked(solid && style.color.alpha() >= 1 && !paletteMatch);

    const bool hasImage = !style.image.isNull();
    m_imageButton->setText(hasImage ? tr("Eigenes Bild ersetzen …") : tr("Eigenes Bild öffnen …"));
    {
        const QSignalBlocker blocker(m_imageBlur);
        // The box is usable as soon as a picture is present, even if another kind of background is
        // active, so it can bring the stored picture back.
        m_imageBlur->setEnabled(hasImage);
        m_imageBlur->setChecked(style.enabled && style.kind == BackgroundKind::Blurred && hasImage);
    }
    m_captureBlur->setChecked(style.enabled && style.kind == BackgroundKind::Blurred && !hasImage);

    for (const NumericControl& control : std::as_const(m_numericControls)) {
        // Unblocked, setValue() would start the handlers of both widgets, and with them an edit
        // while the style is being read. A value outside the range is shown clamped, 2000 as 1024
        // for the padding, while the document keeps its 2000.
        const QSignalBlocker sliderBlocker(control.slider);
        const QSignalBlocker spinBlocker(control.spinBox);
        control.slider->setValue(style.*control.member);
        control.spinBox->setValue(style.*control.member);
    }

    // With an offset the capture no longer sits at one of the nine positions, so none of the
    // buttons is checked.
    const bool offset = style.offsetX != 0 || style.offsetY != 0;
    for (QToolButton* button : std::as_const(m_alignmentButtons))
        button->setChecked(!offset && button->property("backgroundAlignment").toInt() == style.alignment);

    {
        const QSignalBlocker blockX(m_offsetX);
        const QSignalBlocker blockY(m_offsetY);
        m_offsetX->setValue(style.offsetX);
        m_offsetY->setValue(style.offsetY);
    }
    {
        const QSignalBlocker blocker(m_ratio);
        // A side below 1 means "automatic" and is mapped to the size stored with the first item.
        const QSize ratio = style.aspectWidth < 1 || style.aspectHeight < 1
            ? QSize(-1, -1)
            : QSize(style.aspectWidth, style.aspectHeight);
        // A ratio that is not offered, such as 5:4, gives -1 and leaves the box without a
        // selection. The blocker keeps the handler from running with that index. Ratios are
        // compared side by side and not reduced, so 8:6 does not find 4:3.
        m_ratio->setCurrentIndex(m_ratio->findData(ratio));
    }
}

// Builds the style sheet and the icons from the application's palette. Called once at construction
// and again for palette changes.
void BackgroundPanel::updateTheme()
{
    // Setting a style sheet can cause further palette events, which lead back here through
    // changeEvent(). The flag ends that circle.
    if (m_updatingTheme)
        return;
    m_updatingTheme = true;
    const QPalette palette = QGuiApplication::palette();
    // A window colour with a lightness below 128 counts as a dark theme and takes its border from
    // the palette; a light theme gets a fixed grey.
    const QString border = palette.color(QPalette::Active, QPalette::Window).lightness() < 128
        ? palette.color(QPalette::Active, QPalette::Mid).name()
        : u"#c7cdd6"_s;
    const auto color = [&palette](QPalette::ColorRole role) { return palette.color(role).name(); };
    const QString base = color(QPalette::Base);
    const QString text = color(QPalette::Text);
    const QString mid = color(QPalette::Mid);
    const QString alternate = color(QPalette::AlternateBase);
    const QString highlight = color(QPalette::Highlight);
    const QString tile = u"QToolButton[backgroundTile=\"true\"]"_s;
    // Order matters for the tiles: the rule for the checked state follows the base rule, whose
    // transparent border it replaces. Hovering changes only the background, so the border of a
    // checked tile remains visible under the pointer.
    const QString sheet =
        u"QWidget#backgroundContents{background:%1;color:%2;}"_s.arg(base, text)
        + u"QScrollArea#backgroundScroll{background:%1;border:0;}"_s.arg(base)
        + u"QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:6px;padding:6px 5px;}"_s.arg(
            base, text, border)
        + u"QPushButton:hover{background:%1;}"_s.arg(alternate)
        + u"QPushButton:checked{border-color:%1;}"_s.arg(highlight)
        + tile + u"{padding:2px;background:transparent;border:2px solid transparent;border-radius:7px;}"_s
        + tile + u":hover{background:%1;}"_s.arg(alternate) + tile + u":checked{border-color:%1;}"_s.arg(highlight)
        + tile + u":focus{border-color:%1;}"_s.arg(highlight)
        + u"QSlider::groove:horizontal{background:%1;height:4px;border-radius:2px;}"_s.arg(mid)
        + u"QSlider::sub-page:horizontal{background:%1;border-radius:2px;}"_s.arg(highlight)
        + u"QSlider::handle:horizontal{background:%1;width:12px;margin:-5px 0;border-radius:6px;}"_s.arg(highlight)
        + u"QLabel#backgroundError{color:%1;}"_s.arg(color(QPalette::Link));
    // Setting a sheet restyles the whole panel, so an unchanged one is not set again.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);

    // The icons are pixmaps with the palette's colours painted in, so the style sheet cannot
    // recolour them and they are drawn anew.
    for (qsizetype i = 0; i < m_centerButtons.size(); ++i)
        m_centerButtons.at(i)->setIcon(centringIcon(palette, i == 1));
    // Uses the same numbering as build(): button 7 is row 2, column 1, the bottom centre.
    for (qsizetype i = 0; i < m_alignmentButtons.size(); ++i)
        m_alignmentButtons.at(i)->setIcon(alignmentIcon(palette, int(i / 3), int(i % 3)));
    m_updatingTheme = false;
}

void BackgroundPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The presets are brought up to date first, because refresh() looks for the selected one among
    // the entries of the combo box.
    refreshPresets();
    refresh();
}

void BackgroundPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A slider drag may be cut off when the panel disappears, and no release would then end its
    // preview.
    if (m_pendingStyle)
        finishPreviewLater();
}

void BackgroundPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
        updateTheme();
        break;
    case QEvent::EnabledChange:
        // A disabled widget receives no more mouse input, so a drag in progress cannot be relied
        // on to end by itself.
        if (!isEnabled() && m_pendingStyle)
            finishPreviewLater();
        break;
    default:
        break;
    }
}

} // namespace glimmora

#include "moc_backgroundpanel.cpp"
