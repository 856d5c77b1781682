// The background presets file: what reads as a list and what does not, the
// style objects a preset may hold, and saving, loading and removing through
// the panel, with a damaged file never rewritten.

#include "backgroundfixture.h"
#include "support/testsession.h"

#include "canvas/backgroundpanel_p.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLockFile>
#include <QSpinBox>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// Dereferences the optional unchecked, so the tests that use it depend on presetStyleObject
// accepting the plain gradient style.
QJsonObject validStyle()
{
    return *presetStyleObject(gradientStyle());
}

// The default style is built afresh on each call, so two presets made here differ only in name
// unless a test passes a style of its own.
QJsonObject preset(const QString& name, const QJsonObject& style = validStyle())
{
    return QJsonObject{{"name"_L1, name}, {"style"_L1, style}};
}

// Must match the panel's own output byte for byte, because firstSaveCreatesPrivateDirectoryAndFile
// compares a saved file with it. The order of the keys in the braces doesn't matter, since
// QJsonObject sorts them; the compact format does.
QByteArray presetFile(const QJsonArray& presets, int version = 1)
{
    return QJsonDocument(QJsonObject{{"version"_L1, version}, {"presets"_L1, presets}}).toJson(QJsonDocument::Compact);
}

// Names run from "Preset 0" to "Preset count-1", so a preset's number equals its index.
// thirtyTwoPresetsAreTheLimit relies on this when it looks for "Preset 5" at index 5.
QJsonArray numbered(int count)
{
    QJsonArray presets;
    for (int i = 0; i < count; ++i)
        presets.append(preset(u"Preset %1"_s.arg(i)));
    return presets;
}

// Replaces the file directly, without the panel or its lock, as another program would. The
// directory is made first because a panel that has not saved yet may not have one. A failed open
// or a short write returns false, so callers wrap it in QVERIFY.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened gives the same empty array as an empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Works on its own copy, so the caller's object stays valid for the next row. An Undefined value
// removes the key instead of storing it. Calls can be nested to change two keys, as the "ratio
// 5:4" row does.
QJsonObject changed(QJsonObject style, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        style.remove(key);
    else
        style.insert(key, value);
    return style;
}

// Expected both when a change is refused and when loading is refused because the file can't be
// read.
QString readError()
{
    return u"Die gespeicherten Presets konnten nicht gelesen werden. Die Datei bleibt unverändert."_s;
}

} // namespace

// The tests work at three levels: readPresetFile on raw bytes, presetStyleObject and
// parsePresetStyle on a single style, and BackgroundPanel with a real file in a temporary
// directory. Widgets are found by object name and messages are compared as literal German text, so
// renaming a widget or rewording a message in the panel means changing it here as well.
class BackgroundPresetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("count");

        // A file that exists but is empty is unreadable, whereas a missing file is a valid empty
        // list, as the test body checks first.
        QTest::newRow("empty file") << QByteArray() << false << 0;
        QTest::newRow("root array") << QByteArray("[]") << false << 0;
        QTest::newRow("broken JSON") << QByteArray("{\"version\":1,") << false << 0;
        QTest::newRow("version 2") << presetFile(numbered(1), 2) << false << 0;
        QTest::newRow("version as text") << QByteArray(R"({"version":"1","presets":[]})") << false << 0;
        QTest::newRow("no list") << QByteArray(R"({"version":1})") << false << 0;
        // With the next row this marks the limit: 32 entries are read, and one more makes the
        // whole file unreadable instead of being cut off.
        QTest::newRow("33 presets") << presetFile(numbered(33)) << false << 0;
        QTest::newRow("32 presets") << presetFile(numbered(32)) << true << 32;
        QTest::newRow("duplicate names") << presetFile({preset(u"Blau"_s), preset(u"Blau"_s)}) << false << 0;
        // Names are compared case-sensitively, so "Blau" and "blau" are two presets, while an
        // exact repeat in the row before spoils the file.
        QTest::newRow("names differing in case") << presetFile({preset(u"Blau"_s), preset(u"blau"_s)}) << true << 2;
        QTest::newRow("81-character name") << presetFile({preset(QString(81, u'x'))}) << false << 0;
        QTest::newRow("80-character name") << presetFile({preset(QString(80, u'x'))}) << true << 1;
        QTest::newRow("blank name") << presetFile({preset(u"   "_s)}) << false << 0;
        // The style must at least be an object for the file to be read; what is inside it is not
        // checked at this stage, as the next row shows.
        QTest::newRow("style not an object")
            << presetFile({QJsonObject{{"name"_L1, "Blau"_L1}, {"style"_L1, QJsonArray()}}}) << false << 0;
        // Only loading judges a style's contents.
        QTest::newRow("unusable style is still listed")
            << presetFile({preset(u"Halb"_s, changed(validStyle(), u"padding"_s, 10.5))}) << true << 1;
        // Extra keys at the root are ignored, and an empty list is a readable one.
        QTest::newRow("unknown keys") << QByteArray(R"({"version":1,"extra":[1],"presets":[]})") << true << 0;
    }

    void readingTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QFETCH(int, count);

        QTemporaryDir directory;
        const QString path = directory.filePath(u"background-presets.json"_s);
        // Starts with one dummy element, so the isEmpty check below proves that reading a missing
        // file clears the caller's list instead of leaving it alone.
        QJsonArray presets{1};
        QVERIFY(readPresetFile(path, &presets)); // missing: an empty list
        QVERIFY(presets.isEmpty());

        QVERIFY(write(path, bytes));
        // The list is empty at this point, so a count of 0 in the refused rows means that no
        // entries were handed out from a file that was rejected.
        QCOMPARE(readPresetFile(path, &presets), readable);
        QCOMPARE(presets.size(), count);
    }

    // A damaged file lists nothing but "Eigene Einstellung" with its
    // message, and saving or removing leaves it byte for byte as it was.
    void damagedFileIsNeverRewritten_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::newRow("version 2") << presetFile(numbered(1), 2);
        QTest::newRow("33 presets") << presetFile(numbered(33));
        // The length is given because the data starts with a NUL byte; without it QByteArray would
        // stop there and hold nothing. The ten bytes are NUL, 0xff, a space and the seven letters
        // of "garbage".
        QTest::newRow("not JSON") << QByteArray("\x00\xff garbage", 10);
    }

    void damagedFileIsNeverRewritten()
    {
        QFETCH(QByteArray, damage);

        PanelFixture fixture(panelTestImage(), gradientStyle());
        const QString path = fixture.panel->presetsPath();
        // Saving first puts "Ozean" in the list and selects it, which the remove button needs
        // later: click() does nothing on a disabled button.
        fixture.panel->savePreset(u"Ozean"_s);
        auto* combo = fixture.find<QComboBox>(u"backgroundSavedPresets"_s);
        QCOMPARE(comboTexts(combo), (QStringList{u"Eigene Einstellung"_s, u"Ozean"_s}));

        // Damaged by someone else while the panel still lists "Ozean".
        QVERIFY(write(path, damage));
        // The panel's list is out of date here, so removing and saving both have to read the file
        // again before they write and must stop when that fails.
        fixture.find<QAbstractButton>(u"backgroundRemovePreset"_s)->click();
        fixture.panel->savePreset(u"Neu"_s);
        QCOMPARE(contents(path), damage);
        auto* error = fixture.find<QLabel>(u"backgroundError"_s);
        QCOMPARE(error->text(), readError());

        // Reading the list again drops "Ozean" from the combo box, since the damaged file yields
        // no names at all.
        fixture.panel->refreshPresets();
        QCOMPARE(comboTexts(combo), QStringList{u"Eigene Einstellung"_s});
        // The name is no longer listed, yet the message is the one for an unreadable file, not the
        // one for a preset that has gone.
        fixture.panel->loadPreset(u"Ozean"_s);
        QCOMPARE(error->text(), readError());
        QCOMPARE(contents(path), damage);
        // Neither the save, the refused changes nor the refused load put a step on the document's
        // undo stack.
        QCOMPARE(fixture.undoIndex(), 0);
    }

    void styleObjects_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<bool>("accepted");

        // The rows below start from this one accepted object and change a single key, or two for
        // the 5:4 ratio, so a refusal can be traced to that change.
        const QJsonObject valid = validStyle();
        QTest::newRow("as written") << valid << true;
        QTest::newRow("padding 10.5") << changed(valid, u"padding"_s, 10.5) << false;
        // A JSON number has no separate integer type, so the value decides: 10.0 counts as whole
        // and is accepted, 10.5 is not.
        QTest::newRow("padding 10.0 is whole") << changed(valid, u"padding"_s, 10.0) << true;
        QTest::newRow("padding as text") << changed(valid, u"padding"_s, u"10"_s) << false;
        QTest::newRow("padding 1025") << changed(valid, u"padding"_s, 1025) << false;
        QTest::newRow("shadow 101") << changed(valid, u"shadow"_s, 101) << false;
        // One below -32768, the smallest signed 16-bit value.
        QTest::newRow("offset -32769") << changed(valid, u"offsetX"_s, -32769) << false;
        QTest::newRow("no radius") << changed(valid, u"radius"_s, QJsonValue::Undefined) << false;
        QTest::newRow("enabled as text") << changed(valid, u"enabled"_s, u"true"_s) << false;
        QTest::newRow("kind in capitals") << changed(valid, u"kind"_s, u"Gradient"_s) << false;
        // 1 is Qt::AlignLeft, which says nothing about the vertical position. 256 in the next row
        // is Qt::AlignBaseline, which has no horizontal part. Both are refused.
        QTest::newRow("alignment without a vertical flag") << changed(valid, u"alignment"_s, 1) << false;
        QTest::newRow("alignment 256") << changed(valid, u"alignment"_s, 256) << false;
        QTest::newRow("no colour") << changed(valid, u"color2"_s, QJsonValue::Undefined) << false;
        // Colours are written as #aarrggbb, but reading also accepts a colour name.
        QTest::newRow("colour name") << changed(valid, u"color3"_s, u"teal"_s) << true;
        QTest::newRow("ratio 5:4") << changed(changed(valid, u"aspectWidth"_s, 5), u"aspectHeight"_s, 4) << true;
        // Only the height is set and the width stays 0, so the ratio is half automatic and half
        // fixed, which is refused. The row above sets both.
        QTest::newRow("ratio 0:4") << changed(valid, u"aspectHeight"_s, 4) << false;
        QTest::newRow("kind image without an image")
            << changed(valid, u"kind"_s, u"image"_s) << false;
        QTest::newRow("kind blurred without an image blurs the capture")
            << changed(valid, u"kind"_s, u"blurred"_s) << true;
        // The asterisk is not in the Base64 alphabet. In the next row the Base64 is correct and
        // the decoded bytes are the start of a GIF, so there the content is what gets refused.
        QTest::newRow("image not Base64") << changed(valid, u"image"_s, u"iVBOR*w0"_s) << false;
        QTest::newRow("image not a PNG") << changed(valid, u"image"_s, QString::fromLatin1(QByteArray("GIF89a").toBase64()))
                                         << false;
        QTest::newRow("image as a number") << changed(valid, u"image"_s, 7) << false;
    }

    void styleObjects()
    {
        QFETCH(QJsonObject, object);
        QFETCH(bool, accepted);
        const std::optional<BackgroundStyle> style = parsePresetStyle(object);
        QCOMPARE(style.has_value(), accepted);
        // Picks out the "ratio 5:4" row, the one object with a width of 5, to check that width and
        // height are not swapped on the way in.
        if (style && object.value("aspectWidth"_L1).toInt() == 5) {
            QCOMPARE(style->aspectWidth, 5);
            QCOMPARE(style->aspectHeight, 4);
        }
    }

    void imageRoundTrip()
    {
        // Every pixel gets its own colour, with red at most 25 * 8 = 200 and green at most 30 * 6
        // = 180, so a flipped, shifted or transposed picture can't compare equal.
        QImage picture(9, 7, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixelColor(x, y, QColor(25 * x, 30 * y, 90));
        // A ratio other than 1 is set so that the check further down can show it is not restored.
        picture.setDevicePixelRatio(2.0);
        BackgroundStyle style = gradientStyle();
        style.kind = BackgroundKind::Image;
        style.image = picture;
        style.alignment = Qt::AlignTop | Qt::AlignRight;
        style.offsetY = -40;

        const std::optional<QJsonObject> object = presetStyleObject(style);
        QVERIFY(object);
        // Alpha comes first in the text: ff is opaque, followed by red 15, green 3b and blue 80.
        QCOMPARE(object->value("color"_L1).toString(), u"#ff153b80"_s);
        // The fallback of -1 tells a missing key apart from a stored 0.
        QCOMPARE(object->value("aspectWidth"_L1).toInt(-1), 0); // automatic
        // Decodes the text and looks for the first four bytes of the PNG signature.
        QVERIFY(QByteArray::fromBase64(object->value("image"_L1).toString().toLatin1()).startsWith("\x89PNG"));

        const std::optional<BackgroundStyle> back = parsePresetStyle(*object);
        QVERIFY(back);
        // The source is RGB32, but a loaded image comes back as ARGB32, so the expected pixels are
        // converted before they are compared.
        QCOMPARE(back->image.format(), QImage::Format_ARGB32);
        QCOMPARE(back->image.devicePixelRatio(), 1.0);
        // The preset keeps the pixels; the ratio belongs to the screen.
        QImage pixels = picture.convertToFormat(QImage::Format_ARGB32);
        pixels.setDevicePixelRatio(1.0);
        QCOMPARE(back->image, pixels);
        BackgroundStyle expected = style;
        // Format and pixel ratio of the image differ by design and the pixels are already checked,
        // so the loaded image is put in here. The comparison then covers the remaining fields,
        // such as the top right alignment and the offset of -40.
        expected.image = back->image;
        QCOMPARE(*back, expected);
    }

    void firstSaveCreatesPrivateDirectoryAndFile()
    {
        PanelFixture fixture(panelTestImage(), gradientStyle());
        // Neither "a" nor "a/b" exists yet, so this save has to create two directory levels as
        // well as the file.
        const QString path = fixture.directory.filePath(u"a/b/background-presets.json"_s);
        BackgroundPanel panel(fixture.document, nullptr, path);
        panel.savePreset(u"  Ozean  "_s);

        QVERIFY(QFileInfo::exists(path));
        // Qt reports the owner's rights and the current user's rights as separate flags, and both
        // are set when the user owns the file. Together they mean mode 0600 on Unix, with nothing
        // for group or others.
        QCOMPARE(QFileInfo(path).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // Both new levels are checked, not just the innermost one, and each must be 0700: the
        // owner needs the execute bit to enter a directory.
        for (const QString& directory : {fixture.directory.filePath(u"a"_s), fixture.directory.filePath(u"a/b"_s)}) {
            QCOMPARE(QFileInfo(directory).permissions(),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                         | QFileDevice::WriteUser | QFileDevice::ExeUser);
        }
        // The stored name has lost the blanks around it, and the style is the fixture's gradient,
        // which is also the default of preset().
        QCOMPARE(contents(path), presetFile({preset(u"Ozean"_s)}));
        QCOMPARE(panel.findChild<QComboBox*>(u"backgroundSavedPresets"_s)->currentText(), u"Ozean"_s);
        QVERIFY(panel.findChild<QAbstractButton*>(u"backgroundRemovePreset"_s)->isEnabled());
    }

    void savingNames_data()
    {
        // An empty "stored" means the name is refused and nothing is saved; an empty "error" means
        // the label stays blank.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("error");

        const QString nameMessage = u"Bitte einen Preset-Namen mit 1 bis 80 Zeichen eingeben."_s;
        QTest::newRow("blanks around") << u"  Blau  "_s << u"Blau"_s << QString();
        QTest::newRow("80 characters") << QString(80, u'n') << QString(80, u'n') << QString();
        QTest::newRow("81 characters") << QString(81, u'n') << QString() << nameMessage;
        QTest::newRow("all blank") << u"   "_s << QString() << nameMessage;
        // Trimming removes only what surrounds a name, so a line break in the middle remains and
        // the name is refused.
        QTest::newRow("line feed") << u"Zwei\nZeilen"_s << QString() << nameMessage;
        QTest::newRow("carriage return") << u"Zwei\rZeilen"_s << QString() << nameMessage;
    }

    void savingNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, error);

        PanelFixture fixture(panelTestImage(), gradientStyle());
        fixture.panel->savePreset(name);
        QJsonArray presets;
        // Holds for refused names too, because a file that was never written reads as an empty
        // list.
        QVERIFY(readPresetFile(fixture.panel->presetsPath(), &presets));
        QCOMPARE(presets.size(), stored.isEmpty() ? 0 : 1);
        if (!stored.isEmpty())
            QCOMPARE(presets.at(0).toObject().value("name"_L1).toString(), stored);
        QCOMPARE(fixture.find<QLabel>(u"backgroundError"_s)->text(), error);
    }

    void thirtyTwoPresetsAreTheLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("saved");
        QTest::newRow("a new name is refused") << u"Noch eins"_s << false;
        QTest::newRow("an existing name is replaced in place") << u"Preset 5"_s << true;
    }

    void thirtyTwoPresetsAreTheLimit()
    {
        QFETCH(QString, name);
        QFETCH(bool, saved);

        // These colours differ from the gradient used by numbered(), so the entry at index 5 can
        // match the fixture's style only if it was really replaced.
        PanelFixture fixture(panelTestImage(), gradientStyle(QColor(0x252a68), QColor(0x8659af), QColor(0xf0a7bb)));
        const QString path = fixture.panel->presetsPath();
        // The panel is not told about these 32 presets, so the save must count the entries in the
        // file and not those in its own list.
        QVERIFY(write(path, presetFile(numbered(32))));
        const QByteArray before = contents(path);
        fixture.panel->savePreset(name);

        QJsonArray presets;
        QVERIFY(readPresetFile(path, &presets));
        QCOMPARE(presets.size(), 32);
        // A refusal must leave the bytes as they were, not merely the number of entries.
        if (!saved) {
            QCOMPARE(contents(path), before);
            QCOMPARE(fixture.find<QLabel>(u"backgroundError"_s)->text(),
                     u"Es können höchstens 32 Presets gespeichert werden."_s);
            return;
        }
        QCOMPARE(presets.at(5).toObject().value("name"_L1).toString(), name);
        QCOMPARE(*parsePresetStyle(presets.at(5).toObject().value("style"_L1).toObject()), fixture.style());
        // The next preset is still at index 6. Had the old entry been removed and the new one
        // appended, "Preset 6" would have moved up to 5.
        QCOMPARE(presets.at(6).toObject().value("name"_L1).toString(), u"Preset 6"_s);
    }

    void heldLockRefusesAtOnce()
    {
        PanelFixture fixture(panelTestImage(), gradientStyle());
        fixture.panel->savePreset(u"Ozean"_s);
        const QString path = fixture.panel->presetsPath();
        const QByteArray before = contents(path);

        // The panel has to use this same lock file name, or the two locks would never meet.
        // QLockFile also refuses a second object within one process, so no other process is
        // needed.
        QLockFile other(path + u".lock"_s);
        QVERIFY(other.tryLock(0));
        auto* error = fixture.find<QLabel>(u"backgroundError"_s);
        const QString busy = u"Die Presets werden gerade geändert. Bitte erneut versuchen."_s;

        fixture.panel->savePreset(u"Zweites"_s);
        QCOMPARE(error->text(), busy);
        fixture.panel->refresh();
        fixture.find<QAbstractButton>(u"backgroundRemovePreset"_s)->click();
        QCOMPARE(error->text(), busy);
        QCOMPARE(contents(path), before);

        // Loading reads without the lock.
        fixture.find<QAbstractButton>(u"backgroundNone"_s)->click();
        fixture.panel->loadPreset(u"Ozean"_s);
        // The background was switched off just before, so the gradient can only be back because
        // the preset was loaded. A successful load also clears the busy message.
        QCOMPARE(fixture.style(), gradientStyle());
        QVERIFY(error->text().isEmpty());
    }

    void presetFollowsTheCommittedStyle()
    {
        PanelFixture fixture(panelTestImage(), gradientStyle());
        fixture.panel->savePreset(u"Ozean"_s);
        auto* combo = fixture.find<QComboBox>(u"backgroundSavedPresets"_s);
        auto* remove = fixture.find<QAbstractButton>(u"backgroundRemovePreset"_s);

        // Another edit shows "Eigene Einstellung"; undo selects the preset again.
        fixture.find<QSpinBox>(u"backgroundPaddingValue"_s)->setValue(10);
        // Entry 0 is "Eigene Einstellung", which is no preset, so there is nothing to remove while
        // it is selected.
        QCOMPARE(combo->currentIndex(), 0);
        QVERIFY(!remove->isEnabled());
        // Undo goes straight to the document, not through the panel, so the panel has to match the
        // current style against its presets again to find "Ozean".
        fixture.document.undoStack()->undo();
        QCOMPARE(combo->currentText(), u"Ozean"_s);
        QVERIFY(remove->isEnabled());

        // Removing keeps the document's background.
        remove->click();
        QCOMPARE(comboTexts(combo), QStringList{u"Eigene Einstellung"_s});
        QCOMPARE(fixture.style(), gradientStyle());
        QJsonArray presets;
        QVERIFY(readPresetFile(fixture.panel->presetsPath(), &presets));
        QVERIFY(presets.isEmpty());
    }

    void loadingRefusals()
    {
        PanelFixture fixture(panelTestImage());
        const QString path = fixture.panel->presetsPath();
        // "Halb" becomes entry 1 and "Weg" entry 2, since entry 0 is always "Eigene Einstellung".
        QVERIFY(write(path, presetFile({preset(u"Halb"_s, changed(validStyle(), u"padding"_s, 10.5)),
                                        preset(u"Weg"_s)})));
        fixture.panel->refreshPresets();
        auto* combo = fixture.find<QComboBox>(u"backgroundSavedPresets"_s);
        auto* error = fixture.find<QLabel>(u"backgroundError"_s);

        // setCurrentIndex doesn't emit activated, which QComboBox keeps for a choice made by the
        // user, so the test emits it by hand.
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        QCOMPARE(error->text(), u"Dieses Preset ist ungültig und wurde nicht angewendet."_s);
        // The document's style did not change, so the selection must not stay on the refused
        // preset.
        QCOMPARE(combo->currentIndex(), 0);

        // Removed by another panel since the list was built.
        QVERIFY(write(path, presetFile({preset(u"Halb"_s, changed(validStyle(), u"padding"_s, 10.5))})));
        // Index 2 still stands for "Weg" in the panel's list although the file no longer has it.
        // The load looks the name up in the file, reports it gone and rebuilds the list.
        Q_EMIT combo->activated(2);
        QCOMPARE(error->text(), u"Dieses Preset ist nicht mehr vorhanden."_s);
        QCOMPARE(comboTexts(combo), (QStringList{u"Eigene Einstellung"_s, u"Halb"_s}));
        QCOMPARE(fixture.undoIndex(), 0);
    }
};

GLIMMORA_TEST_MAIN(BackgroundPresetsTest)
#include "tst_backgroundpresets.moc"
