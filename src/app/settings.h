#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <span>

// The program keeps all preferences in one QSettings store: the default
// object of the application "Glimmora" without an organisation. There is no
// central settings object and no cache; every reader constructs its own
// QSettings for one function, passes its own default and treats an invalid
// value as that default. This header holds the shared rules for doing so;
// "app/settingskeys.h" holds the keys themselves.

namespace glimmora {

// --- Identity of the store -------------------------------------------------

inline constexpr QLatin1StringView settingsApplicationName{"Glimmora"};

// Gives the running application the identity of the settings store:
// application name "Glimmora", no organisation name or domain. Call it once,
// right after the application object exists and before the first QSettings
// is constructed (initializeTranslations already reads the store).
void applySettingsIdentity();

// Points the store into a throw-away profile: INI becomes the default format,
// its user scope lives in `profileDir`/config and its system scope in
// `profileDir`/system-config. Call it before the first QSettings is
// constructed; it may run before the application object exists.
void isolateSettings(const QString& profileDir);

// --- Reading values --------------------------------------------------------

// Hand-edited files may hold any text where a boolean belongs. The readers of
// the program agree on these interpretations; a value that was stored as a
// boolean is always taken as it is, and a missing key always gives the
// caller's default.
enum class BoolReading {
    Exact,                  // "true" / "false" exactly; any other text: default
    Lenient,                // "true"/"1" and "false"/"0" in any letter case; else default
    TrueUnlessFalse,        // any text but exactly "false" is true
    FalseUnlessTrue,        // any text but exactly "true" is false
    TrueUnlessFalseAnyCase, // false only for "false" in any letter case
    Variant,                // QVariant::toBool()
};

// What a whole number outside its range means.
enum class OutOfRange {
    UseDefault,
    Clamp,
};

bool settingsBool(const QVariant& value, bool fallback, BoolReading reading = BoolReading::Variant);
// A text that is no whole number gives the default; see OutOfRange for the rest.
int settingsInt(const QVariant& value, int fallback, int minimum, int maximum,
                OutOfRange outOfRange = OutOfRange::UseDefault);
// Only a finite number within [minimum, maximum] is taken.
double settingsReal(const QVariant& value, double fallback, double minimum, double maximum);
// Only one of `choices` is taken.
int settingsIntChoice(const QVariant& value, int fallback, std::span<const int> choices);
// Only one of `choices` is taken, compared exactly (letter case matters).
QString settingsChoice(const QVariant& value, const QString& fallback,
                       std::span<const QLatin1StringView> choices);
// With `trimmed` the text is trimmed first and an empty text gives the default.
// With a `maxLength` above 0 a longer text, or one holding a NUL character,
// gives the default.
QString settingsText(const QVariant& value, const QString& fallback, qsizetype maxLength = 0,
                     bool trimmed = false);
// Colours are stored as text and read with QColor::fromString; a text that
// gives no valid colour counts as the default.
QColor settingsColor(const QVariant& value, const QColor& fallback);
// The stored form of a colour: "#" and eight hexadecimal digits, alpha first.
QString settingsColorText(const QColor& color);

// --- Keys with their defaults and ranges -----------------------------------

struct BoolKey {
    QLatin1StringView name;
    bool fallback;
};

struct IntKey {
    QLatin1StringView name;
    int fallback;
    int minimum;
    int maximum;
};

struct IntChoiceKey {
    QLatin1StringView name;
    int fallback;
    std::span<const int> choices;
};

struct RealKey {
    QLatin1StringView name;
    double fallback;
    double minimum;
    double maximum;
};

struct TextKey {
    QLatin1StringView name;
    QLatin1StringView fallback;
    qsizetype maxLength = 0; // 0: any length
    bool trimmed = false;
};

struct ChoiceKey {
    QLatin1StringView name;
    QLatin1StringView fallback;
    std::span<const QLatin1StringView> choices;
};

struct ColorKey {
    QLatin1StringView name;
    QRgb fallback; // with alpha
};

// Each reader opens the default store for the one read.
bool readSetting(const BoolKey& key, BoolReading reading = BoolReading::Variant);
int readSetting(const IntKey& key, OutOfRange outOfRange = OutOfRange::UseDefault);
int readSetting(const IntChoiceKey& key);
double readSetting(const RealKey& key);
QString readSetting(const TextKey& key);
QString readSetting(const ChoiceKey& key);
QColor readSetting(const ColorKey& key);

// Each writer stores the value in the form the readers expect (booleans as
// booleans, colours as settingsColorText) through a default store, which
// writes back when it goes out of scope. Nothing is announced.
void writeSetting(const BoolKey& key, bool value);
void writeSetting(const IntKey& key, int value);
void writeSetting(const IntChoiceKey& key, int value);
void writeSetting(const RealKey& key, double value);
void writeSetting(const TextKey& key, const QString& value);
void writeSetting(const ChoiceKey& key, const QString& value);
void writeSetting(const ColorKey& key, const QColor& value);

// The base stroke width of the editor's styles: "preferences/baseStrokeWidth",
// which replaced "preferences/strokeWidth"; the older key (default 3) is the
// default of the newer one.
double readBaseStrokeWidth();

// --- Per-tool style keys ---------------------------------------------------

// The editor canvas's tools in the order of their stored whole numbers; the
// values are those of EditorView::Tool, so either converts to the other with
// a plain cast.
enum class SettingsTool : int {
    Select = 0,
    Arrow,
    Line,
    Rectangle,
    Ellipse,
    Text,
    Highlight,
    Redaction,
    Pixelate,
    Crop,
    Step,
    Blur,
    BlurSmooth,
    Spotlight,
    Dimension,
};

// "select", "arrow", ... "dimension"; a value outside the tools gives "select".
QString toolSettingsName(int tool);
inline QString toolSettingsName(SettingsTool tool) { return toolSettingsName(static_cast<int>(tool)); }

// "preferences/tools/<tool name>/<property>".
QString toolSettingsKey(int tool, const QString& property);
inline QString toolSettingsKey(SettingsTool tool, const QString& property)
{
    return toolSettingsKey(static_cast<int>(tool), property);
}

// "preferences/tools/image/<property>": the style of inserted images.
QString imageToolSettingsKey(const QString& property);

} // namespace glimmora
