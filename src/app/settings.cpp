/*
 * Reads and writes the application's settings and checks stored values on the way in. A
 * readSetting overload fetches the value under its key's name and passes it with the key's
 * fallback and limits to the matching converter, such as settingsInt. The writeSetting overloads
 * check no limits, so a bad value is caught only at the next read. Every access builds a default
 * QSettings, so the identity and, where wanted, the isolated profile have to be set first. The
 * functions at the end compose key names for tool settings.
 */
#include "app/settings.h"

#include "app/settingskeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

// A default-constructed QSettings finds its store by these names; changing them later would point
// the program at different settings.
void applySettingsIdentity()
{
    QCoreApplication::setApplicationName(settingsApplicationName);
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString());
}

// The system scope moves along with the user scope because QSettings looks there for keys the user
// scope lacks, and machine-wide values would otherwise leak into the profile. QSettings objects
// that already exist are not affected.
void isolateSettings(const QString& profileDir)
{
    const QDir profile(profileDir);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.filePath(u"config"_s));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       profile.filePath(u"system-config"_s));
}

bool settingsBool(const QVariant& value, bool fallback, BoolReading reading)
{
    if (!value.isValid())
        return fallback;
    // INI files give booleans back as text, so a real bool is taken as it is and only other values
    // go through the chosen reading.
    if (reading == BoolReading::Variant || value.typeId() == QMetaType::Bool)
        return value.toBool();

    const QString text = value.toString();
    // The stored text "TRUE" shows the difference: Exact gives the fallback, Lenient gives true,
    // FalseUnlessTrue gives false. For "FALSE", TrueUnlessFalse gives true and
    // TrueUnlessFalseAnyCase gives false.
    switch (reading) {
    case BoolReading::Exact:
        if (text == "true"_L1)
            return true;
        if (text == "false"_L1)
            return false;
        return fallback;
    case BoolReading::Lenient: {
        const QString lower = text.toLower();
        if (lower == "true"_L1 || lower == "1"_L1)
            return true;
        if (lower == "false"_L1 || lower == "0"_L1)
            return false;
        return fallback;
    }
    // From here on the fallback plays no part: unknown text counts as true or false by the reading
    // alone.
    case BoolReading::TrueUnlessFalse:
        return text != "false"_L1;
    case BoolReading::FalseUnlessTrue:
        return text == "true"_L1;
    case BoolReading::TrueUnlessFalseAnyCase:
        return text.compare("false"_L1, Qt::CaseInsensitive) != 0;
    case BoolReading::Variant:
        break;
    }
    return value.toBool();
}

int settingsInt(const QVariant& value, int fallback, int minimum, int maximum, OutOfRange outOfRange)
{
    if (!value.isValid())
        return fallback;
    bool ok = false;
    // Read in 64 bits so that a number too large for int is compared instead of wrapped:
    // 3000000000 with a maximum of 100 gives 100 under Clamp and the fallback otherwise. Text that
    // is no whole number gives the fallback even under Clamp.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return fallback;
    if (number >= minimum && number <= maximum)
        return int(number);
    if (outOfRange == OutOfRange::Clamp)
        return number < minimum ? minimum : maximum;
    return fallback;
}

double settingsReal(const QVariant& value, double fallback, double minimum, double maximum)
{
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const double number = value.toDouble(&ok);
    // NaN would slip through both range comparisons, since each is false for it, hence the
    // separate test. Values out of range are not clamped here.
    if (!ok || !std::isfinite(number) || number < minimum || number > maximum)
        return fallback;
    return number;
}

int settingsIntChoice(const QVariant& value, int fallback, std::span<const int> choices)
{
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    // Compared in 64 bits, so the cast to int below sees only a number equal to one of the
    // choices.
    if (!ok || std::find(choices.begin(), choices.end(), number) == choices.end())
        return fallback;
    return int(number);
}

QString settingsChoice(const QVariant& value, const QString& fallback,
                       std::span<const QLatin1StringView> choices)
{
    if (!value.isValid())
        return fallback;
    const QString text = value.toString();
    // The match is exact and case-sensitive: "PNG" does not match a choice "png".
    if (std::find(choices.begin(), choices.end(), text) == choices.end())
        return fallback;
    return text;
}

// With `trimmed`, blank text counts as missing; without it, a stored empty string is returned as
// it is. Text that is too long is refused, not shortened. The length is counted in UTF-16 units
// after trimming, and a `maxLength` of 0 or less switches off both the length test and the test
// for null characters.
QString settingsText(const QVariant& value, const QString& fallback, qsizetype maxLength, bool trimmed)
{
    if (!value.isValid())
        return fallback;
    QString text = value.toString();
    if (trimmed) {
        text = text.trimmed();
        if (text.isEmpty())
            return fallback;
    }
    if (maxLength > 0 && (text.size() > maxLength || text.contains(QChar(u'\0'))))
        return fallback;
    return text;
}

QColor settingsColor(const QVariant& value, const QColor& fallback)
{
    if (!value.isValid())
        return fallback;
    // Accepts a stored QColor as well as text. In eight-digit text the alpha comes first, so
    // "#80ff0000" is red with alpha 128.
    const QColor color = value.typeId() == QMetaType::QColor ? value.value<QColor>()
                                                             : QColor::fromString(value.toString());
    return color.isValid() ? color : fallback;
}

// Keeps the alpha, which the default name format drops: opaque red becomes "#ffff0000", a form
// settingsColor reads back unchanged.
QString settingsColorText(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

bool readSetting(const BoolKey& key, BoolReading reading)
{
    return settingsBool(QSettings().value(key.name), key.fallback, reading);
}

int readSetting(const IntKey& key, OutOfRange outOfRange)
{
    return settingsInt(QSettings().value(key.name), key.fallback, key.minimum, key.maximum, outOfRange);
}

int readSetting(const IntChoiceKey& key)
{
    return settingsIntChoice(QSettings().value(key.name), key.fallback, key.choices);
}

double readSetting(const RealKey& key)
{
    return settingsReal(QSettings().value(key.name), key.fallback, key.minimum, key.maximum);
}

QString readSetting(const TextKey& key)
{
    return settingsText(QSettings().value(key.name), key.fallback, key.maxLength, key.trimmed);
}

QString readSetting(const ChoiceKey& key)
{
    return settingsChoice(QSettings().value(key.name), key.fallback, key.choices);
}

QColor readSetting(const ColorKey& key)
{
    return settingsColor(QSettings().value(key.name), QColor::fromRgba(key.fallback));
}

void writeSetting(const BoolKey& key, bool value)
{
    QSettings().setValue(key.name, QVariant(value));
}

void writeSetting(const IntKey& key, int value)
{
    QSettings().setValue(key.name, QVariant(value));
}

// The value is not compared with the key's choices; one outside them is stored and then read back
// as the fallback.
void writeSetting(const IntChoiceKey& key, int value)
{
    QSettings().setValue(key.name, QVariant(value));
}

void writeSetting(const RealKey& key, double value)
{
    QSettings().setValue(key.name, QVariant(value));
}

void writeSetting(const TextKey& key, const QString& value)
{
    QSettings().setValue(key.name, QVariant(value));
}

void writeSetting(const ChoiceKey& key, const QString& value)
{
    QSettings().setValue(key.name, QVariant(value));
}

void writeSetting(const ColorKey& key, const QColor& value)
{
    // Stored as text because an INI file would hold a QColor as a serialized variant that nobody
    // can read or edit by hand.
    QSettings().setValue(key.name, QVariant(settingsColorText(value)));
}

// The value under the older key serves as the fallback for the newer one. With no base width
// stored and a valid stroke width of 6, the result is 6; a valid base width wins over both. The
// older value is checked only against its own key's limits.
double readBaseStrokeWidth()
{
    const QSettings settings;
    const double older = settingsReal(settings.value(keys::strokeWidth.name), keys::strokeWidth.fallback,
                                      keys::strokeWidth.minimum, keys::strokeWidth.maximum);
    return settingsReal(settings.value(keys::baseStrokeWidth.name), older, keys::baseStrokeWidth.minimum,
                        keys::baseStrokeWidth.maximum);
}

namespace {

// The position is the tool's number, so the order has to follow SettingsTool. The names become
// part of stored keys; renaming one cuts users off from the values saved under it.
constexpr std::array toolNames{
    "select"_L1,    "arrow"_L1, "line"_L1, "rectangle"_L1,  "ellipse"_L1,
    "text"_L1,      "highlight"_L1, "redaction"_L1, "pixelate"_L1, "crop"_L1,
    "step"_L1,      "blur"_L1, "blurSmooth"_L1, "spotlight"_L1, "dimension"_L1,
};
// Catches a name missing at or before the last tool, but not two names in swapped places.
static_assert(toolNames.size() == std::size_t(SettingsTool::Dimension) + 1);

} // namespace

// A number outside the list, such as -1 or 15, is treated as the select tool, so the index below
// stays in range.
QString toolSettingsName(int tool)
{
    if (tool < 0 || tool >= int(toolNames.size()))
        tool = int(SettingsTool::Select);
    return toolNames[std::size_t(tool)];
}

// Tool 1 with the property "color" gives the group prefix followed by "arrow/color". No slash is
// added after the prefix, so the constant has to bring its own.
QString toolSettingsKey(int tool, const QString& property)
{
    return keys::toolsGroup % toolSettingsName(tool) % u'/' % property;
}

QString imageToolSettingsKey(const QString& property)
{
    return keys::imageToolGroup % property;
}

} // namespace glimmora
