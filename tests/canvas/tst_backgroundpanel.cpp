// The background panel: what each control commits, what the controls show
// for a committed style, the own background image, the theme, and the live
// preview of a slider drag with everything that can end it early.

#include "backgroundfixture.h"
#include "support/patternpictures.h"
#include "support/sliderdrag.h"
#include "support/testfiles.h"
#include "support/testsession.h"

#include "app/transienterrorlabel.h"
#include "canvas/backgroundpanel_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QLineEdit>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Takes the style by value, so the base stays as it was and several rows can derive both their
// start and their expected result from it.
BackgroundStyle with(BackgroundStyle style, const std::function<void(BackgroundStyle&)>& change)
{
    change(style);
    return style;
}

// Fields not set here keep their defaults. Tests compare whole styles, so a control that touched
// one of those fields would fail its row.
BackgroundStyle solidStyle(QColor color)
{
    BackgroundStyle style;
    style.enabled = true;
    style.kind = BackgroundKind::Solid;
    style.color = color;
    return style;
}

QImage patternImage()
{
    return finePattern(QSize(12, 8), QImage::Format_ARGB32);
}

// Sets a spin box or combo box to `value`, or clicks a button.
void operate(QWidget* control, const QVariant& value)
{
    // Setting a box to the value it already has emits no change signal, and click() does nothing
    // on a disabled button, so the caller checks first that the control is enabled.
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(value.toInt());
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setCurrentIndex(value.toInt());
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->click();
}

// Sorted, because findChildren() follows the widget tree; lists to compare with must be in
// alphabetical order too. Check boxes are QAbstractButtons as well, so the image blur box is among
// the names when it is ticked.
QStringList checkedButtons(const BackgroundPanel& panel)
{
    QStringList names;
    for (const QAbstractButton* button : panel.findChildren<QAbstractButton*>()) {
        if (button->isCheckable() && button->isChecked() && button->objectName().startsWith(u"background"_s))
            names << button->objectName();
    }
    names.sort();
    return names;
}

// A PNG of only a signature and a header chunk announcing `width` x
// `height`: enough for a reader to report the size, nothing to decode.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // The checksum of a PNG chunk covers its type and data but not its length, so these are
    // collected here first and the length is written in front later. The data is 4 + 4 + 5 = 13
    // bytes.
    QByteArray chunk("IHDR");
    char numbers[8];
    qToBigEndian(width, numbers);
    qToBigEndian(height, numbers + 4);
    chunk.append(numbers, 8);
    // The explicit count is needed because the text holds zero bytes: without it, append() would
    // stop after the first two.
    chunk.append("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    // CRC-32 as PNG uses it: start with all bits set, shift right bit by bit, and invert at the
    // end. 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
    // polynomial is mixed in only for a set bit.
    quint32 crc = 0xffffffffu;
    for (const char byte : std::as_const(chunk)) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    char length[4];
    qToBigEndian(quint32(13), length);
    png.append(length, 4);
    png.append(chunk);
    char sum[4];
    qToBigEndian(crc, sum);
    png.append(sum, 4);
    return png;
}

// Chooses `path` in the next file dialog that opens.
void chooseInNextFileDialog(const QString& path)
{
    // Must be called before the click that opens the dialog: a modal dialog runs its own event
    // loop, and this timer fires inside it while the click is still waiting to return.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped at once, so that closing the dialog cannot run this a second time. The timer
            // is deleted later because its own signal is being handled here.
            poll->stop();
            poll->deleteLater();
            // selectFile() leaves the name field alone once it has focus,
            // which the dialog may already have given it: type the path.
            dialog->selectFile(path);
            if (auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
                name->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    poll->start();
}

// Shared by the test of a refused commit and the test of a refused preview, which expect the same
// text.
QString sizeMessage()
{
    return u"Diese Hintergrundgröße ist für die Aufnahme zu groß. Bitte kleinere Werte wählen."_s;
}

} // namespace

// Tests that use a PanelFixture build their own, so no style or undo step passes from one to the
// next. The palette belongs to the whole application, so the theme test has to put it back itself.
class BackgroundPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `control` is an object name, and `value` is unused for buttons. `steps` is both the undo
    // index and the number of change signals expected afterwards: 1 for an edit, 0 where the
    // control chooses what is already in effect.
    void controlsCommitOneEdit_data()
    {
        QTest::addColumn<BackgroundStyle>("initial");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<BackgroundStyle>("expected");
        QTest::addColumn<int>("steps");

        const BackgroundStyle ocean = gradientStyle();
        const BackgroundStyle none;
        QImage picture = patternImage();
        const BackgroundStyle ownImage = with(ocean, [&](BackgroundStyle& s) {
            s.kind = BackgroundKind::Image;
            s.image = picture;
        });

        // Switching the background off changes `enabled` alone; kind and colours of the gradient
        // stay in the style.
        QTest::newRow("no background") << ocean << u"backgroundNone"_s << QVariant()
                                       << with(ocean, [](BackgroundStyle& s) { s.enabled = false; }) << 1;
        QTest::newRow("gradient Ozean") << none << u"backgroundGradient1"_s << QVariant() << ocean << 1;
        QTest::newRow("gradient already in effect") << ocean << u"backgroundGradient1"_s << QVariant() << ocean << 0;
        // Only the first colour is set; the second and third keep the values of the style the
        // click started from.
        QTest::newRow("orange swatch") << none << u"backgroundColor8"_s << QVariant()
                                       << with(none, [](BackgroundStyle& s) {
                                              s.enabled = true;
                                              s.kind = BackgroundKind::Solid;
                                              s.color = QColor(0xeb7228);
                                          })
                                       << 1;
        QTest::newRow("swatch already in effect") << solidStyle(QColor(0xeb7228)) << u"backgroundColor8"_s
                                                  << QVariant() << solidStyle(QColor(0xeb7228)) << 0;
        // Transparent is a solid fill of alpha 0, not a switched-off background, so `enabled`
        // stays true.
        QTest::newRow("transparent") << ocean << u"backgroundTransparent"_s << QVariant()
                                     << with(ocean, [](BackgroundStyle& s) {
                                            s.kind = BackgroundKind::Solid;
                                            s.color = QColor(0, 0, 0, 0);
                                        })
                                     << 1;
        // Both blur controls set the same kind, and the image decides what gets blurred. Choosing
        // the capture therefore has to clear the own image, while the next row has to keep it.
        QTest::newRow("capture blur drops the own image")
            << ownImage << u"backgroundCaptureBlur"_s << QVariant() << with(ownImage, [](BackgroundStyle& s) {
                   s.kind = BackgroundKind::Blurred;
                   s.image = QImage();
               })
            << 1;
        QTest::newRow("blur the own image") << ownImage << u"backgroundImageBlur"_s << QVariant()
                                            << with(ownImage, [](BackgroundStyle& s) { s.kind = BackgroundKind::Blurred; })
                                            << 1;
        // Centring works on one axis: AlignRight becomes AlignHCenter and the offset of 40 goes
        // back to its default, while AlignBottom and the vertical offset of 7 stay.
        QTest::newRow("centre horizontally") << with(ocean, [](BackgroundStyle& s) {
            s.alignment = Qt::AlignBottom | Qt::AlignRight;
            s.offsetX = 40;
            s.offsetY = 7;
        }) << u"backgroundCenterHorizontal"_s << QVariant()
                                             << with(ocean, [](BackgroundStyle& s) {
                                                    s.alignment = Qt::AlignBottom | Qt::AlignHCenter;
                                                    s.offsetY = 7;
                                                })
                                             << 1;
        // The same for the other axis: AlignTop and the offset of 9 go, AlignLeft and the offset
        // of 5 stay.
        QTest::newRow("centre vertically") << with(ocean, [](BackgroundStyle& s) {
            s.alignment = Qt::AlignTop | Qt::AlignLeft;
            s.offsetX = 5;
            s.offsetY = 9;
        }) << u"backgroundCenterVertical"_s << QVariant()
                                           << with(ocean, [](BackgroundStyle& s) {
                                                  s.alignment = Qt::AlignVCenter | Qt::AlignLeft;
                                                  s.offsetX = 5;
                                              })
                                           << 1;
        // Unlike the centring buttons, an alignment tile resets both offsets, here 5 and -6.
        QTest::newRow("alignment bottom right clears offsets")
            << with(ocean, [](BackgroundStyle& s) {
                   s.offsetX = 5;
                   s.offsetY = -6;
               })
            << u"backgroundAlignment8"_s << QVariant()
            << with(ocean, [](BackgroundStyle& s) { s.alignment = Qt::AlignBottom | Qt::AlignRight; }) << 1;
        QTest::newRow("alignment already in effect") << ocean << u"backgroundAlignment4"_s << QVariant() << ocean << 0;
        QTest::newRow("ratio 16:9") << ocean << u"backgroundRatio"_s << QVariant(2)
                                    << with(ocean, [](BackgroundStyle& s) {
                                           s.aspectWidth = 16;
                                           s.aspectHeight = 9;
                                       })
                                    << 1;
        // For a ratio that is not in the list the box has index -1, so choosing index 0 is a real
        // change and gets committed. If it already showed 0, setCurrentIndex(0) would signal
        // nothing and 5:4 would remain.
        QTest::newRow("automatic from an unlisted 5:4") << with(ocean, [](BackgroundStyle& s) {
            s.aspectWidth = 5;
            s.aspectHeight = 4;
        }) << u"backgroundRatio"_s << QVariant(0) << ocean << 1;
        QTest::newRow("padding box") << ocean << u"backgroundPaddingValue"_s << QVariant(100)
                                     << with(ocean, [](BackgroundStyle& s) { s.padding = 100; }) << 1;
        QTest::newRow("corner box") << ocean << u"backgroundRadiusValue"_s << QVariant(0)
                                    << with(ocean, [](BackgroundStyle& s) { s.radius = 0; }) << 1;
        QTest::newRow("offset X") << ocean << u"backgroundOffsetX"_s << QVariant(-12)
                                  << with(ocean, [](BackgroundStyle& s) { s.offsetX = -12; }) << 1;
    }

    void controlsCommitOneEdit()
    {
        QFETCH(BackgroundStyle, initial);
        QFETCH(QString, control);
        QFETCH(QVariant, value);
        QFETCH(BackgroundStyle, expected);
        QFETCH(int, steps);

        PanelFixture fixture(panelTestImage(), initial);
        QWidget* widget = fixture.find<QWidget>(control);
        // A button inside a disabled group would ignore the click, and a row with 0 steps would
        // then pass for the wrong reason. isEnabledTo() looks at the control and the parents
        // between it and the panel.
        QVERIFY2(widget && widget->isEnabledTo(fixture.panel.get()), qPrintable(control));
        // Created after the fixture, so the reset that loads the initial style is not counted.
        QSignalSpy changes(&fixture.document, &Document::changed);

        operate(widget, value);

        QCOMPARE(fixture.style(), expected);
        QCOMPARE(fixture.undoIndex(), steps);
        QCOMPARE(changes.size(), steps);
        // Without a step the stack holds no command whose text could be compared.
        if (steps)
            QCOMPARE(fixture.document.undoStack()->text(0), u"Hintergrund bearbeiten"_s);
    }

    // `checked` lists the expected buttons in alphabetical order, as checkedButtons() returns
    // them. `ratio` is the index in the ratio box, and `settings` tells whether the padding slider
    // can be used, which it cannot while the background is off.
    void controlsShowTheCommittedStyle_data()
    {
        QTest::addColumn<BackgroundStyle>("style");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<bool>("settings");

        const QString centred = u"backgroundAlignment4"_s;
        QTest::newRow("default: no background") << BackgroundStyle() << QStringList{centred, u"backgroundNone"_s} << 0
                                                << false;
        QTest::newRow("gradient tile") << gradientStyle() << QStringList{centred, u"backgroundGradient1"_s} << 0
                                       << true;
        // The style holds just a colour, not the control it came from, so a colour that matches a
        // palette entry checks that swatch and not the custom button.
        QTest::newRow("custom colour equal to a palette colour")
            << solidStyle(QColor(0xd02041)) << QStringList{centred, u"backgroundColor2"_s} << 0 << true;
        QTest::newRow("custom colour") << solidStyle(QColor(0x123456)) << QStringList{centred, u"backgroundCustomColor"_s}
                                       << 0 << true;
        // Alpha alone decides: red, green and blue of 10, 20, 30 still count as transparent.
        QTest::newRow("custom colour of alpha 0 is transparent")
            << solidStyle(QColor(10, 20, 30, 0)) << QStringList{centred, u"backgroundTransparent"_s} << 0 << true;
        // The alignment is still centred in the style, but with an offset of 3 the picture no
        // longer sits there, so no tile may claim it.
        QTest::newRow("an offset unchecks the alignment")
            << with(gradientStyle(), [](BackgroundStyle& s) { s.offsetY = 3; }) << QStringList{u"backgroundGradient1"_s}
            << 0 << true;
        QTest::newRow("ratio 5:4 selects no item") << with(gradientStyle(), [](BackgroundStyle& s) {
            s.aspectWidth = 5;
            s.aspectHeight = 4;
        }) << QStringList{centred, u"backgroundGradient1"_s} << -1 << true;
        QTest::newRow("ratio 9:16") << with(gradientStyle(), [](BackgroundStyle& s) {
            s.aspectWidth = 9;
            s.aspectHeight = 16;
        }) << QStringList{centred, u"backgroundGradient1"_s} << 5 << true;
        QTest::newRow("blurred capture") << with(BackgroundStyle(), [](BackgroundStyle& s) {
            s.enabled = true;
            s.kind = BackgroundKind::Blurred;
        }) << QStringList{centred, u"backgroundCaptureBlur"_s} << 0 << true;
        QTest::newRow("blurred own image") << with(BackgroundStyle(), [](BackgroundStyle& s) {
            s.enabled = true;
            s.kind = BackgroundKind::Blurred;
            s.image = patternImage();
        }) << QStringList{centred, u"backgroundImageBlur"_s} << 0 << true;
    }

    void controlsShowTheCommittedStyle()
    {
        QFETCH(BackgroundStyle, style);
        QFETCH(QStringList, checked);
        QFETCH(int, ratio);
        QFETCH(bool, settings);

        PanelFixture fixture;
        // Set on the document and not through a control, so this checks that the panel follows
        // changes made elsewhere.
        QVERIFY(fixture.document.setBackground(style));
        // Compares the full list, so a button left checked by mistake fails as well as one that is
        // missing.
        QCOMPARE(checkedButtons(*fixture.panel), checked);
        QCOMPARE(fixture.find<QComboBox>(u"backgroundRatio"_s)->currentIndex(), ratio);
        QCOMPARE(fixture.find<QSlider>(u"backgroundPadding"_s)->isEnabledTo(fixture.panel.get()), settings);
        QCOMPARE(fixture.find<QSpinBox>(u"backgroundShadowValue"_s)->value(), style.shadow);
        QCOMPARE(fixture.find<QSlider>(u"backgroundRadius"_s)->value(), style.radius);

        auto* imageBlur = fixture.find<QCheckBox>(u"backgroundImageBlur"_s);
        QCOMPARE(imageBlur->isEnabled(), !style.image.isNull());
        // The kind alone is not enough: for a blurred capture it is Blurred too, but the image is
        // null, so this box stays unticked and the capture button is checked instead.
        QCOMPARE(imageBlur->isChecked(), style.kind == BackgroundKind::Blurred && !style.image.isNull());
        QCOMPARE(fixture.find<QAbstractButton>(u"backgroundImage"_s)->text(),
                 style.image.isNull() ? u"Eigenes Bild öffnen …"_s : u"Eigenes Bild ersetzen …"_s);
    }

    void withoutAnImageEverythingIsDisabled()
    {
        // The braces matter: with parentheses, PanelFixture fixture(QImage()) would declare a
        // function.
        PanelFixture fixture{QImage()};
        QVERIFY(!fixture.find<QWidget>(u"backgroundContents"_s)->isEnabled());
        // The tile counts as disabled through its parent, because isEnabledTo() takes in the
        // widgets between it and the panel.
        QVERIFY(!fixture.find<QWidget>(u"backgroundGradient0"_s)->isEnabledTo(fixture.panel.get()));
    }

    void lockedPanelChangesNothing()
    {
        PanelFixture fixture;
        fixture.panel->setInputLocked(true);
        auto* tile = fixture.find<QAbstractButton>(u"backgroundGradient3"_s);
        // A click toggles a checkable button before any handler runs, so refusing the edit is not
        // enough; the panel also has to set the button back.
        tile->click();
        QVERIFY(!tile->isChecked()); // the refresh took the click back
        fixture.find<QAbstractButton>(u"backgroundCustomColor"_s)->click(); // no dialog while locked
        // The box takes 300 at first and has to return to the committed padding, the default of
        // 64.
        fixture.find<QSpinBox>(u"backgroundPaddingValue"_s)->setValue(300);
        QCOMPARE(fixture.find<QSpinBox>(u"backgroundPaddingValue"_s)->value(), 64);
        QCOMPARE(fixture.undoIndex(), 0);
        // With no preview to commit, finishPreview() returns false.
        QVERIFY(!fixture.panel->finishPreview());

        fixture.panel->setInputLocked(false);
        // The same click now commits, which shows that it was the lock that held it back before.
        tile->click();
        QCOMPARE(fixture.undoIndex(), 1);
    }

    void refusedStyleShowsTheSizeMessage()
    {
        // 32000 px plus twice the padding is wider than a canvas may be.
        PanelFixture fixture(panelTestImage(QSize(32000, 10)), gradientStyle());
        // isVisible() below is true only if the parents are shown as well.
        fixture.panel->show();
        auto* padding = fixture.find<QSpinBox>(u"backgroundPaddingValue"_s);
        // Gives 32000 + 2 x 1024 = 34048 px. The document refuses the style, and the box has to go
        // back to 64 with it.
        padding->setValue(1024);
        QCOMPARE(fixture.style().padding, 64);
        QCOMPARE(padding->value(), 64);
        auto* error = fixture.find<TransientErrorLabel>(u"backgroundError"_s);
        QCOMPARE(error->text(), sizeMessage());
        QVERIFY(error->isVisible());

        // The next edit clears the message.
        fixture.find<QAbstractButton>(u"backgroundGradient0"_s)->click();
        QVERIFY(error->isHidden());
    }

    // `kind` tells the test what to create at the path, and an empty `error` means that the image
    // must load.
    void readsOnlyRegularImagesWithinTheLimit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");

        const QString unreadable = u"Das Hintergrundbild konnte nicht geöffnet werden."_s;
        const QString tooLarge = u"Das Hintergrundbild ist ungültig oder zu groß (höchstens 64 Millionen Pixel)."_s;
        QTest::newRow("png") << u"png"_s << QString();
        // Opening a FIFO for reading normally blocks until someone writes to it, so the kind of
        // file has to be checked without waiting on it; otherwise this row would hang.
        QTest::newRow("fifo") << u"fifo"_s << unreadable;
        QTest::newRow("directory") << u"directory"_s << unreadable;
        QTest::newRow("missing") << u"missing"_s << unreadable;
        QTest::newRow("100000 x 100000") << u"header 100000 100000"_s << tooLarge;
        // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits and would pass as a tiny picture. The
        // row above does not show this: 10^10 wraps to 1410065408, still far over 64 million.
        QTest::newRow("65536 x 65536, 2^32 pixels") << u"header 65536 65536"_s << tooLarge;
        QTest::newRow("not an image") << u"text"_s << tooLarge;
    }

    void readsOnlyRegularImagesWithinTheLimit()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);

        QTemporaryDir directory;
        const QString path = directory.filePath(u"background"_s);
        if (kind == u"png"_s) {
            QVERIFY(patternImage().save(path, "PNG"));
        } else if (kind == u"fifo"_s) {
            // Readable for its owner, so the refusal comes from the kind of file and not from its
            // permissions.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"directory"_s) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind.startsWith(u"header"_s)) {
            const QStringList size = kind.split(u' ');
            // "header 65536 65536" splits into three parts, of which the second and third are
            // width and height.
            QVERIFY(writeFile(path, pngHeader(size.at(1).toUInt(), size.at(2).toUInt())));
        } else if (kind == u"text"_s) {
            QVERIFY(writeFile(path, "kein Bild"));
        }

        QElapsedTimer clock;
        clock.start();
        // Starts out filled, so the row that succeeds also proves that the reader clears an old
        // message.
        QString message = u"stale"_s;
        const QImage image = readBackgroundImage(path, &message);
        QCOMPARE(message, error);
        QCOMPARE(image.isNull(), !error.isEmpty());
        // Images of different formats do not compare equal, so the loaded one is first brought to
        // the format of the pattern.
        if (!image.isNull())
            QCOMPARE(image.convertToFormat(QImage::Format_ARGB32), patternImage());
    }

    void ownImageKeepsTheRestOfTheStyle()
    {
        // Values unlike the defaults, so that a field reset while the image is opened would show
        // in the comparison.
        const BackgroundStyle start = with(gradientStyle(), [](BackgroundStyle& s) {
            s.padding = 90;
            s.shadow = 10;
            s.radius = 5;
            s.offsetX = 3;
            s.aspectWidth = 4;
            s.aspectHeight = 3;
        });
        PanelFixture fixture(panelTestImage(), start);
        const QString path = fixture.directory.filePath(u"own.png"_s);
        QVERIFY(patternImage().save(path, "PNG"));
        auto* open = fixture.find<QAbstractButton>(u"backgroundImage"_s);

        // Armed before the click, which returns only after the dialog has been answered.
        chooseInNextFileDialog(path);
        open->click();
        const BackgroundStyle withImage = with(start, [](BackgroundStyle& s) {
            s.kind = BackgroundKind::Image;
            s.image = patternImage();
        });
        QCOMPARE(fixture.style(), withImage);
        QCOMPARE(open->text(), u"Eigenes Bild ersetzen …"_s);

        // Blurring the capture drops the image; opening one again brings
        // back kind image, and a new image while blurred is sharp.
        fixture.find<QAbstractButton>(u"backgroundCaptureBlur"_s)->click();
        QVERIFY(fixture.style().image.isNull());
        chooseInNextFileDialog(path);
        open->click();
        // Images compare by their pixels, so the picture read a second time equals the first one.
        QCOMPARE(fixture.style(), withImage);
        // Three edits: open, blur the capture, open again.
        QCOMPARE(fixture.undoIndex(), 3);
    }

    void themeChangeRestylesAndRepaints()
    {
        PanelFixture fixture;
        const QPalette light = QApplication::palette();
        // Rendered at a fixed size, so that images taken before and after the change differ only
        // by what the icon shows.
        const auto iconImage = [&fixture](const QString& name) {
            return fixture.find<QAbstractButton>(name)->icon().pixmap(QSize(24, 24)).toImage();
        };
        const QImage centring = iconImage(u"backgroundCenterVertical"_s);
        const QImage alignment = iconImage(u"backgroundAlignment0"_s);

        QPalette dark = light;
        for (const auto& [role, color] : {std::pair{QPalette::Window, QColor(0x20, 0x22, 0x26)},
                                         std::pair{QPalette::Base, QColor(0x17, 0x19, 0x1c)},
                                         std::pair{QPalette::Text, QColor(0xee, 0xee, 0xee)},
                                         std::pair{QPalette::ButtonText, QColor(0xee, 0xee, 0xee)},
                                         std::pair{QPalette::Mid, QColor(0x44, 0x46, 0x4a)}})
            dark.setColor(role, color);
        QApplication::setPalette(dark);
        // Handles events that the palette change has posted before the results are read.
        QCoreApplication::processEvents();
        const QString sheet = fixture.panel->styleSheet();
        const QImage darkCentring = iconImage(u"backgroundCenterVertical"_s);
        const QImage darkAlignment = iconImage(u"backgroundAlignment0"_s);
        // The dark results are stored and the light palette is restored before anything is
        // checked: a failing QVERIFY returns at once and would leave the dark palette to the tests
        // that follow.
        QApplication::setPalette(light);
        QCoreApplication::processEvents();

        // #17191c is the Base colour set above and #eeeeee the Text colour.
        QVERIFY(sheet.contains(u"QWidget#backgroundContents{background:#17191c;color:#eeeeee;}"_s));
        QVERIFY(sheet.contains(u"border:1px solid #44464a;"_s)); // the dark theme's border is Mid
        QVERIFY(darkCentring != centring);
        QVERIFY(darkAlignment != alignment);
        // The way back counts too: the light theme has its own border colour again.
        QVERIFY(fixture.panel->styleSheet().contains(u"border:1px solid #c7cdd6;"_s));
    }

    // A padding drag from 80 over 120 to 200, with something happening at
    // 120 that may end the preview early.
    void sliderDrag_data()
    {
        // `padding` and `undoIndex` hold at the very end. The index starts from 1, as the test
        // commits 80 before the drag, so a committed preview makes it 2.
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("undoIndex");

        QTest::newRow("none: the release commits") << u"none"_s << 200 << 2;
        QTest::newRow("owner finishes mid-drag") << u"finish"_s << 120 << 2;
        // The undo takes back the committed step to 80, which leaves the original 64 at index 0;
        // the previewed 120 is lost.
        QTest::newRow("undo mid-drag") << u"undo"_s << 64 << 0;
        // Hiding and disabling keep the previewed 120 as a step of its own.
        QTest::newRow("hidden mid-drag") << u"hide"_s << 120 << 2;
        QTest::newRow("disabled mid-drag") << u"disable"_s << 120 << 2;
        // Locking drops the preview, so the committed 80 stays and no step is added.
        QTest::newRow("input locked mid-drag") << u"lock"_s << 80 << 1;
    }

    void sliderDrag()
    {
        QFETCH(QString, interruption);
        QFETCH(int, padding);
        QFETCH(int, undoIndex);

        PanelFixture fixture(panelTestImage(), gradientStyle());
        fixture.panel->resize(2200, 900); // a pixel for every padding value
        fixture.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.panel.get()));
        auto* slider = fixture.find<QSlider>(u"backgroundPadding"_s);
        auto* box = fixture.find<QSpinBox>(u"backgroundPaddingValue"_s);
        // Gives the undo row a step to take back, and makes the committed value differ from both
        // the default and the dragged values.
        box->setValue(80);
        QCOMPARE(fixture.undoIndex(), 1);

        QSignalSpy previews(fixture.panel.get(), &BackgroundPanel::previewRequested);
        QSignalSpy finished(fixture.panel.get(), &BackgroundPanel::previewFinished);
        QSignalSpy released(slider, &QSlider::sliderReleased);
        SliderDrag drag(slider);
        drag.press();
        QVERIFY(drag.moveTo(120));
        // One move gives one preview, and the spin box already shows its value although nothing is
        // committed.
        QCOMPARE(previews.size(), 1);
        QCOMPARE(previews.at(0).at(0).value<BackgroundStyle>().padding, 120);
        QCOMPARE(box->value(), 120);
        QCOMPARE(fixture.style().padding, 80); // the document waits
        QCOMPARE(fixture.undoIndex(), 1);

        if (interruption == u"finish"_s) {
            QVERIFY(fixture.panel->finishPreview());
        } else if (interruption == u"undo"_s) {
            fixture.document.undoStack()->undo();
            QVERIFY(!fixture.panel->previewRunning());
        } else if (interruption == u"hide"_s || interruption == u"disable"_s) {
            if (interruption == u"hide"_s)
                fixture.panel->hide();
            else
                fixture.panel->setEnabled(false);
            // Hiding and disabling only queue the commit. Right afterwards the document still has
            // 80; QTRY_COMPARE then runs the event loop until 120 arrives.
            QCOMPARE(fixture.style().padding, 80); // committed on the next turn
            QTRY_COMPARE(fixture.style().padding, 120);
        } else if (interruption == u"lock"_s) {
            fixture.panel->setInputLocked(true);
            // The panel has to let go of the slider itself, as the mouse button is still held down
            // in this drag.
            QVERIFY(!slider->isSliderDown());
            fixture.panel->setInputLocked(false);
            QVERIFY(!fixture.panel->previewRunning());
        }
        // The interruption alone must end the preview. Without one, the release below does that.
        if (interruption != u"none"_s)
            QCOMPARE(finished.size(), 1);

        // Further moves of a slider whose preview has ended snap back.
        drag.moveTo(200);
        if (interruption != u"none"_s) {
            // For example, back to 120 after an early finish and to 64 after the undo, with no
            // second preview.
            QCOMPARE(slider->value(), padding);
            QCOMPARE(previews.size(), 1);
        }
        drag.release();
        QCoreApplication::processEvents();

        QCOMPARE(fixture.style().padding, padding);
        QCOMPARE(fixture.undoIndex(), undoIndex);
        QCOMPARE(box->value(), padding);
        // Exactly one end for each drag: a release after an interruption must not report another.
        QCOMPARE(finished.size(), 1);
        QVERIFY(!fixture.panel->previewRunning());
        if (interruption == u"lock"_s)
            QCOMPARE(released.size(), 0); // let go of without a release signal
    }

    void pressWhileLockedStartsNoPreview()
    {
        PanelFixture fixture(panelTestImage(), gradientStyle());
        fixture.panel->resize(2200, 900);
        fixture.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.panel.get()));
        // Locked before the press, unlike the lock row of the slider drag, so here no preview
        // exists that would have to be ended.
        fixture.panel->setInputLocked(true);
        auto* slider = fixture.find<QSlider>(u"backgroundShadow"_s);
        QSignalSpy previews(fixture.panel.get(), &BackgroundPanel::previewRequested);

        SliderDrag drag(slider);
        drag.press();
        drag.moveTo(80);
        // 35 is the shadow value of the style; the drag to 80 has to bounce off it.
        QCOMPARE(slider->value(), 35);
        drag.release();
        QCOMPARE(previews.size(), 0);
        QCOMPARE(fixture.undoIndex(), 0);
    }

    void keyboardStepsCommitEachStep()
    {
        PanelFixture fixture(panelTestImage(), gradientStyle());
        fixture.panel->show();
        auto* slider = fixture.find<QSlider>(u"backgroundRadius"_s);
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_PageUp);
        // The default radius of 16, two single steps to the right and one page step. The style is
        // read without running the event loop, so key steps have to be committed at once.
        QCOMPARE(fixture.style().radius, 16 + 2 + slider->pageStep());
        // Each key press is an undo step of its own, whereas a whole drag makes only one.
        QCOMPARE(fixture.undoIndex(), 3);
    }

    void refusedPreviewReturnsToTheCommittedValue()
    {
        PanelFixture fixture(panelTestImage(QSize(32000, 10)), gradientStyle());
        fixture.panel->resize(2200, 900);
        fixture.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.panel.get()));
        auto* slider = fixture.find<QSlider>(u"backgroundPadding"_s);
        SliderDrag drag(slider);
        drag.press();
        // The slider itself can reach 1024; it is the resulting canvas, 32000 + 2 x 1024 px wide,
        // that gets refused.
        QVERIFY(drag.moveTo(1024));
        drag.release();
        QCOMPARE(fixture.find<QLabel>(u"backgroundError"_s)->text(), sizeMessage());
        // Slider, box and undo stack all have to look as if the drag had not happened.
        QCOMPARE(slider->value(), 64);
        QCOMPARE(fixture.find<QSpinBox>(u"backgroundPaddingValue"_s)->value(), 64);
        QCOMPARE(fixture.undoIndex(), 0);
    }

    void pressWhileACommitIsQueuedCommitsItFirst()
    {
        PanelFixture fixture(panelTestImage(), gradientStyle());
        fixture.panel->resize(2200, 900);
        fixture.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.panel.get()));
        auto* slider = fixture.find<QSlider>(u"backgroundPadding"_s);
        SliderDrag first(slider);
        first.press();
        QVERIFY(first.moveTo(100));
        // Hidden and shown again before the queued commit had its turn.
        fixture.panel->hide();
        fixture.panel->show();
        first.release(); // queued already: the release leaves it to the queue

        SliderDrag second(slider);
        second.press(); // commits the first preview
        // The press must not start from the old value: the waiting 100 goes into the document
        // first, as a step of its own.
        QCOMPARE(fixture.style().padding, 100);
        QCOMPARE(fixture.undoIndex(), 1);
        QCoreApplication::processEvents(); // the stale queued task does nothing
        // Had the old task acted, it would have ended the preview that the second press began.
        QVERIFY(fixture.panel->previewRunning());
        QVERIFY(second.moveTo(150));
        second.release();
        QCOMPARE(fixture.style().padding, 150);
        // One step for 100 and one for 150, so neither drag is lost or counted twice.
        QCOMPARE(fixture.undoIndex(), 2);
    }
};

GLIMMORA_TEST_MAIN(BackgroundPanelTest)
#include "tst_backgroundpanel.moc"
