// Named background presets: one JSON file per user, read whole and
// rewritten whole, guarded against concurrent read-modify-write by a lock
// file beside it. A file that does not read back cleanly is never
// rewritten, so a damaged file keeps whatever it still holds.

#include "canvas/backgroundpanel.h"
#include "canvas/backgroundpanel_p.h"

#include "app/nosymlinks.h"
#include "document/background.h"
#include "document/document.h"
#include "document/imagelimits.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QInputDialog>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QSignalBlocker>
#include <QToolButton>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Which of the style's whole-number members a preset holds, with the range
// a reader accepts, in the order they are checked.
struct IntegralKey {
    // The JSON member name inside the "style" object.
    const char* key;
    // Smallest and largest value accepted, both ends included.
    int low;
    int high;
};

// The order must match the member table in integralMember, since both are read with the same
// index: entry 2 is the shadow in each. The aspect sides start at 0 because the automatic ratio is
// stored as 0 and 0, not as the -1 used in memory.
constexpr IntegralKey kIntegralKeys[] = {
    {"padding", 0, 1024},      {"inset", 0, 1024},          {"shadow", 0, 100},
    {"radius", 0, 1024},       {"alignment", 0, 255},       {"offsetX", -32768, 32768},
    {"offsetY", -32768, 32768}, {"aspectWidth", 0, 100},     {"aspectHeight", 0, 100},
};

// The style member belonging to kIntegralKeys[index]. The index is not checked, so a key added
// above needs its member added here at the same position.
int BackgroundStyle::*integralMember(int index)
{
    static int BackgroundStyle::*const members[] = {
        &BackgroundStyle::padding, &BackgroundStyle::inset,       &BackgroundStyle::shadow,
        &BackgroundStyle::radius,  &BackgroundStyle::alignment,   &BackgroundStyle::offsetX,
        &BackgroundStyle::offsetY, &BackgroundStyle::aspectWidth, &BackgroundStyle::aspectHeight,
    };
    return members[index];
}

std::optional<int> integral(const QJsonValue& value, int low, int high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number) || number < low || number > high)
        return std::nullopt;
    // The conversion is defined only because the range check above has kept the number within int.
    return int(number);
}

// Shared by the reading and the modifying paths, which all leave the file alone after a failed
// read.
QString presetReadError()
{
    return BackgroundPanel::tr("Die gespeicherten Presets konnten nicht gelesen werden. Die Datei bleibt unverändert.");
}

// Compares names exactly, case included, and returns -1 when none matches. readPresetFile admits
// no duplicates, so the first match is the only one.
qsizetype presetIndex(const QJsonArray& presets, const QString& name)
{
    for (qsizetype i = 0; i < presets.size(); ++i) {
        if (presets.at(i).toObject().value("name"_L1).toString() == name)
            return i;
    }
    return -1;
}

} // namespace

bool readPresetFile(const QString& path, QJsonArray* presets)
{
    *presets = QJsonArray();
    // A FIFO or device put in the file's place must not block the window.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only a file that does not exist counts as an empty list, which lets the first save create
    // it. Any other failure, such as a denied permission, must not look empty, or the next save
    // would replace presets that are still there.
    if (fd < 0)
        return errno == ENOENT;
    QByteArray bytes;
    // The result is kept until the descriptor is closed, so that success and failure both release
    // it.
    const bool read = readOpenRegularFile(fd, kMaxPresetFileBytes, &bytes);
    ::close(fd);
    if (!read)
        return false;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // A file of zero bytes is a parse error too, so it counts as damaged and not as an empty list.
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject root = document.object(); // a root array reads as {}
    const QJsonValue version = root.value("version"_L1);
    if (!version.isDouble() || version.toDouble() != 1.0)
        return false;
    const QJsonValue list = root.value("presets"_L1);
    // Exactly 32 entries are still accepted; one more refuses the whole file.
    if (!list.isArray() || list.toArray().size() > kMaxBackgroundPresets)
        return false;

    const QJsonArray entries = list.toArray();
    QSet<QString> names;
    // One bad entry refuses the whole list, because skipping it would lose it at the next rewrite.
    // An entry that is not an object reads as an empty one and fails on its blank name.
    for (const QJsonValue& entry : entries) {
        const QJsonObject preset = entry.toObject();
        const QString name = preset.value("name"_L1).toString();
        if (name.trimmed().isEmpty() || name.size() > kMaxPresetNameLength || names.contains(name)
            || !preset.value("style"_L1).isObject())
            return false;
        names.insert(name);
    }
    *presets = entries;
    return true;
}

// Takes the file's lock without waiting (another window may be rewriting it)
// and reads the current list under it; returns the message to show, or an
// empty string when the caller may modify and write the list.
static QString lockAndReadPresets(QLockFile& lock, const QString& path, QJsonArray* presets)
{
    // A timeout of 0 makes this return at once, so the window does not freeze while another holder
    // works.
    if (!lock.tryLock(0))
        return BackgroundPanel::tr("Die Presets werden gerade geändert. Bitte erneut versuchen.");
    if (!readPresetFile(path, presets))
        return presetReadError();
    // On this path the lock is still held, and the caller has to keep it until its write is done.
    return QString();
}

// The new content goes to a temporary file that takes the old one's place in commit(). Every
// earlier return leaves the old file as it was, because an uncommitted QSaveFile discards what it
// has written.
bool writePresetFile(const QString& path, const QJsonArray& presets)
{
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{"version"_L1, 1}, {"presets"_L1, presets}}).toJson(QJsonDocument::Compact);
    // The same limit applies when reading, so a larger file could be written but never read back.
    if (bytes.size() > kMaxPresetFileBytes)
        return false;
    QSaveFile file(path);
    // Without this, a directory that allows no temporary file could lead to the old file being
    // overwritten in place, where an interrupted write would destroy it.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before the first byte is written, so the content is never held in a file with wider
    // permissions.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

std::optional<QJsonObject> presetStyleObject(const BackgroundStyle& style)
{
    // One side below 1 makes the whole ratio automatic: 16 with 0 is stored as 0 and 0, just like
    // -1 with -1. parsePresetStyle turns the pair back into -1 and -1.
    const bool automatic = style.aspectWidth < 1 || style.aspectHeight < 1;
    QJsonObject object{
        {"enabled"_L1, style.enabled},
        {"kind"_L1, backgroundKindName(style.kind)},
        {"color"_L1, style.color.name(QColor::HexArgb)},
        {"color2"_L1, style.color2.name(QColor::HexArgb)},
        {"color3"_L1, style.color3.name(QColor::HexArgb)},
        {"padding"_L1, style.padding},
        {"inset"_L1, style.inset},
        {"shadow"_L1, style.shadow},
        {"radius"_L1, style.radius},
        {"alignment"_L1, style.alignment},
        {"offsetX"_L1, style.offsetX},
        {"offsetY"_L1, style.offsetY},
        {"aspectWidth"_L1, automatic ? 0 : style.aspectWidth},
        {"aspectHeight"_L1, automatic ? 0 : style.aspectHeight},
    };
    // A style without an image gets no "image" member at all, which the reader takes as no image.
    if (!style.image.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        // Fails as a whole rather than storing a preset that has silently lost its picture.
        if (!buffer.open(QIODevice::WriteOnly) || !style.image.save(&buffer, "PNG"))
            return std::nullopt;
        object.insert("image"_L1, QString::fromLatin1(png.toBase64()));
    }
    return object;
}

// Reads and checks the plain values first and decodes the image last, so a style with a wrong
// number never costs a decoding. Members it does not know are ignored.
std::optional<BackgroundStyle> parsePresetStyle(const QJsonObject& object)
{
    const QJsonValue enabled = object.value("enabled"_L1);
    if (!enabled.isBool())
        return std::nullopt;

    // Collected in table order and moved into the style once the kind is known as well.
    int numbers[std::size(kIntegralKeys)];
    for (std::size_t i = 0; i < std::size(kIntegralKeys); ++i) {
        const IntegralKey& key = kIntegralKeys[i];
        const std::optional<int> number = integral(object.value(QLatin1StringView(key.key)), key.low, key.high);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
    }

    const QJsonValue kindValue = object.value("kind"_L1);
    std::optional<BackgroundKind> kind;
    // Compares with the names presetStyleObject writes, through the same function, so reader and
    // writer cannot drift apart. A new kind must be added to this list or its presets will be
    // refused.
    for (const BackgroundKind candidate :
         {BackgroundKind::Solid, BackgroundKind::Gradient, BackgroundKind::Image, BackgroundKind::Blurred}) {
        if (kindValue.isString() && kindValue.toString() == backgroundKindName(candidate))
            kind = candidate;
    }
    if (!kind)
        return std::nullopt;

    BackgroundStyle style;
    style.enabled = enabled.toBool();
    style.kind = *kind;
    // Text that names no colour yields an invalid QColor instead of an error, so from here on only
    // validateBackground can refuse it.
    style.color = QColor::fromString(object.value("color"_L1).toString());
    style.color2 = QColor::fromString(object.value("color2"_L1).toString());
    style.color3 = QColor::fromString(object.value("color3"_L1).toString());
    for (std::size_t i = 0; i < std::size(kIntegralKeys); ++i)
        style.*integralMember(int(i)) = numbers[i];
    // Only the pair 0 and 0 stands for automatic. A single zero, such as 16 and 0, stays as it is
    // and is left to validateBackground.
    if (style.aspectWidth == 0 && style.aspectHeight == 0) {
        style.aspectWidth = -1;
        style.aspectHeight = -1;
    }

    if (object.contains("image"_L1)) {
        const QJsonValue encoded = object.value("image"_L1);
        if (!encoded.isString())
            return std::nullopt;
        // The strict option makes a stray character fail the decoding; by default it would be
        // skipped and the damage would show up later, if at all.
        const auto decoded =
            QByteArray::fromBase64Encoding(encoded.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        QBuffer buffer;
        buffer.setData(*decoded);
        if (!buffer.open(QIODevice::ReadOnly))
            return std::nullopt;
        QImageReader reader(&buffer, "png");
        // The size comes from the image header, so an oversized picture is turned away before
        // memory for its pixels is allocated. An unknown size is reported as -1 by -1 and fails
        // the first two tests. The product is formed in 64 bits so that it cannot overflow before
        // the comparison.
        const QSize size = reader.size();
        if (size.width() < 0 || size.height() < 0 || size.width() > kImageSideLimit
            || size.height() > kImageSideLimit || qint64(size.width()) * qint64(size.height()) > kImagePixelLimit)
            return std::nullopt;
        // A failed read gives a null image, which stays null through the conversion, so the one
        // check below covers both steps.
        QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            return std::nullopt;
        image.setDevicePixelRatio(1.0);
        style.image = image;
    }

    // The ranges above judge each number alone; this judges the finished style.
    if (!validateBackground(style))
        return std::nullopt;
    return style;
}

bool makePrivateDirectory(const QString& directory)
{
    // Made absolute and cleaned so that each step up to the parent removes exactly one real
    // component.
    const QString target = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    QStringList missing;
    QString current = target;
    // Climbs to the nearest existing ancestor and collects the rest outermost first. With /a
    // present and /a/b/c wanted, the list becomes /a/b, /a/b/c, which is the order they must be
    // created in.
    while (!QFileInfo::exists(current)) {
        missing.prepend(current);
        const QString parent = QFileInfo(current).absolutePath();
        // The root is its own parent; without this stop the loop would never end if even the root
        // did not exist.
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& path : std::as_const(missing)) {
        // A failed mkdir is accepted when the directory is there by now, since another process may
        // have created it in between.
        if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            && !QFileInfo(path).isDir())
            return false;
    }
    // Also catches a target that already existed as something other than a directory, for which
    // the loop above had nothing to do.
    return QFileInfo(target).isDir();
}

// Rebuilds the list from the file. After a failed read only the first entry remains, because
// readPresetFile hands back an empty array.
void BackgroundPanel::refreshPresets()
{
    QJsonArray presets;
    const bool read = readPresetFile(m_presetsPath, &presets);
    {
        // Clearing and filling change the current index, which must not be taken for a choice by
        // the user.
        const QSignalBlocker blocker(m_presetCombo);
        m_presetCombo->clear();
        // Carries an empty name as its data; removeSelectedPreset relies on that to tell it from a
        // real preset.
        m_presetCombo->addItem(tr("Eigene Einstellung"), QString());
        for (const QJsonValue& preset : std::as_const(presets)) {
            const QString name = preset.toObject().value("name"_L1).toString();
            m_presetCombo->addItem(name, name);
        }
    }
    if (!read)
        setError(presetReadError());
}

void BackgroundPanel::askPresetName()
{
    // A running drag is committed first. If it cannot be, its error stays visible and no dialog
    // opens.
    if (m_inputLocked || !finishPreview())
        return;
    bool accepted = false;
    const QString name = QInputDialog::getText(this, tr("Hintergrund-Preset speichern"),
                                               tr("Name (bestehender Name ersetzt das Preset)"), QLineEdit::Normal,
                                               m_selectedPresetName, &accepted);
    // Cancelling is told apart from an empty input, which savePreset answers with a message.
    // savePreset also repeats the checks, since things can change while the dialog is open.
    if (accepted)
        savePreset(name);
}

void BackgroundPanel::savePreset(const QString& requestedName)
{
    // finishPreview stands last because it may commit to the document, which must not happen when
    // one of the other conditions already forbids saving.
    if (m_inputLocked || !isEnabled() || m_document.state().baseImage.isNull() || !finishPreview())
        return;
    // Outer blanks are dropped before the length is judged and the name compared, so "  Blau "
    // replaces the preset "Blau".
    const QString name = requestedName.trimmed();
    if (name.isEmpty() || name.size() > kMaxPresetNameLength || name.contains(u'\n') || name.contains(u'\r')) {
        setError(tr("Bitte einen Preset-Namen mit 1 bis 80 Zeichen eingeben."));
        return;
    }
    // Taken after finishPreview, so it holds the value the slider was left at.
    const BackgroundStyle style = m_document.state().background;
    const std::optional<QJsonObject> styleObject = presetStyleObject(style);
    if (!styleObject) {
        setError(tr("Das Hintergrundbild konnte nicht im Preset gespeichert werden."));
        return;
    }
    // Must come before the lock, whose file lies in the same directory.
    if (!makePrivateDirectory(QFileInfo(m_presetsPath).absolutePath())) {
        setError(tr("Das Preset konnte nicht gespeichert werden."));
        return;
    }
    // A separate file is locked because each write replaces the presets file itself. Every early
    // return below releases the lock through its destructor.
    QLockFile lock(m_presetsPath + u".lock"_s);
    QJsonArray presets;
    // The list is read again under the lock, not taken from the combo box, so that presets saved
    // by another window survive.
    if (const QString error = lockAndReadPresets(lock, m_presetsPath, &presets); !error.isEmpty()) {
        setError(error);
        return;
    }
    const QJsonObject entry{{"name"_L1, name}, {"style"_L1, *styleObject}};
    const qsizetype existing = presetIndex(presets, name);
    // Replacing keeps the preset's place in the list and works even when 32 are stored; only a new
    // name is held to the limit.
    if (existing >= 0) {
        presets.replace(existing, entry);
    } else if (presets.size() >= kMaxBackgroundPresets) {
        setError(tr("Es können höchstens 32 Presets gespeichert werden."));
        return;
    } else {
        presets.append(entry);
    }
    if (!writePresetFile(m_presetsPath, presets)) {
        setError(tr("Das Preset konnte nicht gespeichert werden (höchstens 128 MB insgesamt)."));
        return;
    }
    lock.unlock();
    m_selectedPresetName = name;
    m_selectedPresetStyle = style;
    refreshPresets();
    refresh();
    setError(QString());
}

// Reads without the lock: a writer swaps the file in one step, so this sees either the old list or
// the new one, never half of each.
void BackgroundPanel::loadPreset(const QString& name)
{
    if (m_inputLocked || !isEnabled() || m_document.state().baseImage.isNull() || !finishPreview())
        return;
    QJsonArray presets;
    if (!readPresetFile(m_presetsPath, &presets)) {
        setError(presetReadError());
        return;
    }
    const qsizetype index = presetIndex(presets, name);
    // The combo box can be older than the file, for example after another window removed the
    // preset, so the list is rebuilt before the message is set.
    if (index < 0) {
        refreshPresets();
        refresh();
        setError(tr("Dieses Preset ist nicht mehr vorhanden."));
        return;
    }
    const std::optional<BackgroundStyle> style =
        parsePresetStyle(presets.at(index).toObject().value("style"_L1).toObject());
    if (!style) {
        refresh();
        setError(tr("Dieses Preset ist ungültig und wurde nicht angewendet."));
        return;
    }
    // The remembered name and style change only after the document has taken the style; on a
    // refusal they still describe the earlier choice.
    if (!m_document.setBackground(*style)) {
        setError(tr("Diese Hintergrundgröße ist für die Aufnahme zu groß. Bitte kleinere Werte wählen."));
        return;
    }
    m_selectedPresetName = name;
    m_selectedPresetStyle = style;
    refreshPresets();
    refresh();
    setError(QString());
}

// Removes the entry from the file only; the background already applied to the document is not
// touched here.
void BackgroundPanel::removeSelectedPreset()
{
    const QString name = m_presetCombo->currentData().toString();
    if (m_inputLocked || name.isEmpty())
        return;
    QLockFile lock(m_presetsPath + u".lock"_s);
    QJsonArray presets;
    if (const QString error = lockAndReadPresets(lock, m_presetsPath, &presets); !error.isEmpty()) {
        setError(error);
        return;
    }
    const qsizetype index = presetIndex(presets, name);
    if (index < 0) {
        setError(tr("Dieses Preset ist nicht mehr vorhanden."));
        return;
    }
    presets.removeAt(index);
    if (!writePresetFile(m_presetsPath, presets)) {
        setError(tr("Das Preset konnte nicht gelöscht werden."));
        return;
    }
    lock.unlock();
    // The remembered preset is forgotten only if it is the one removed.
    if (m_selectedPresetName == name) {
        m_selectedPresetName.clear();
        m_selectedPresetStyle.reset();
    }
    refreshPresets();
    refresh();
    setError(QString());
}

} // namespace glimmora
