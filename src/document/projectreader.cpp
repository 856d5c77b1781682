/*
 * Opens a project archive, checks it and turns it into a DocumentState, or gives up with a
 * message. loadProject calls readProject, which walks the ZIP through libarchive callbacks and
 * gathers the members in memory under size budgets; nothing is unpacked to disk. The PNG members
 * then pass screenPng before parseDocument hands them to a DescriptionReader. Its read method
 * works in a fixed order, because later parts lean on what earlier ones stored: the canvas size,
 * the dimension scale and the running count of image bytes. A failure at any step ends the whole
 * load, so a caller never gets a partial document.
 */
#include "document/projectreader.h"
#include "document/projectreader_p.h"

#include "document/background.h"
#include "document/dimension.h"
#include "document/embeddedimage.h"
#include "document/imagelimits.h"
#include "document/pngchunks.h"
#include "document/renderwork.h"
#include "document/projectformat.h"
#include "document/validation.h"
#include "document/documentlog.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMap>
#include <QRegularExpression>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <memory>

namespace glimmora {

namespace {

using namespace project;

// Size of one transfer, used both for the raw file reads that feed libarchive and for the unpacked
// pieces taken from it.
constexpr qint64 pieceSize = 64 * 1024;
// Unpacked bytes allowed per byte of archive. The allowance below is added on top, so that a very
// small file with highly compressible content still opens.
constexpr qint64 ratio = 200;
constexpr qint64 ratioAllowance = 1024 * 1024;
// Counts open brackets of both sorts. A point inside an annotation sits at depth 5 (root,
// annotation list, annotation, point list, point), so real descriptions stay far below it.
constexpr int nestingLimit = 32;
// Positions run from 0 to 9999 under this limit, which is exactly the range objectMemberPattern
// accepts. Raising one without the other would leave image objects whose member name is refused.
constexpr qsizetype maxAnnotations = 10'000;
constexpr qsizetype maxIdLength = 128;
constexpr qsizetype minPoints = 2;
constexpr qsizetype maxPoints = 100'000;
constexpr qsizetype maxText = 100'000;
constexpr qsizetype maxFontFamily = 200;
constexpr qsizetype maxDimensionInput = 64;
// Passed as a bound where any finite number will do; the check then only rules out other JSON
// types and non-finite values.
constexpr double largest = std::numeric_limits<double>::max();

// Stores the translated message when the caller asked for one; the reader
// writes exactly one message per refusal.
void setMessage(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
}

// Lowercase hex, the same form digestPattern demands of the description, so the two can be
// compared as plain strings.
QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// ---------------------------------------------------------------------------
// Value checkers. A value of another JSON type fails, and so does an absent
// key (an undefined value).

bool finiteNumber(const QJsonValue& value, double min, double max)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number >= min && number <= max;
}

bool positive(const QJsonValue& value, double max)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number > 0 && number <= max;
}

bool integer(const QJsonValue& value, double min, double max)
{
    return finiteNumber(value, min, max) && std::floor(value.toDouble()) == value.toDouble();
}

// Length is counted in UTF-16 units, as QString does, so a character outside the basic plane
// counts as 2. Both bounds are inclusive; a minimum of 0 allows an empty string but still not a
// missing key.
bool stringLength(const QJsonValue& value, qint64 min, qint64 max)
{
    if (!value.isString())
        return false;
    const qint64 length = value.toString().size();
    return length >= min && length <= max;
}

// Compiled on the first call and shared afterwards, since a document can hold thousands of
// colours. All eight digits are required, so "#rrggbb" without alpha does not match.
const QRegularExpression& colorPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^#[A-Fa-f0-9]{8}$"));
    return pattern;
}

// Uppercase digits do not match. That keeps the later comparison with sha256Hex, which yields
// lowercase, a plain string comparison.
const QRegularExpression& digestPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{64}$"));
    return pattern;
}

// Checks only the form of the digest. Whether it fits the picture is decided by the caller, which
// hashes the stored bytes.
bool digestString(const QJsonValue& value)
{
    return value.isString() && digestPattern().match(value.toString()).hasMatch();
}

// "#rrggbbaa", alpha last as the writer puts it; letter case does not matter.
std::optional<QColor> parseColor(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    if (!colorPattern().match(text).hasMatch())
        return std::nullopt;
    // Digit pairs start at offsets 1, 3, 5 and 7. For "#11223380", component(0) reads "11" as 17
    // and component(3) reads "80" as 128, the alpha. The conversion needs no error check because
    // the pattern has already matched.
    const auto component = [&text](int index) { return text.mid(1 + 2 * index, 2).toInt(nullptr, 16); };
    return QColor::fromRgb(component(0), component(1), component(2), component(3));
}

// Looks at names only, never at values: a key that holds null counts as present and has to be
// caught by a value checker. Each name in `required` must also stand in `allowed`, otherwise no
// object could pass. An empty object, which is also what toObject() makes of a value of another
// type, fails as soon as anything is required.
bool allowedKeys(const QJsonObject& object, std::initializer_list<const char*> allowed,
                 std::initializer_list<const char*> required)
{
    QSet<QString> names;
    names.reserve(qsizetype(allowed.size()));
    for (const char* name : allowed)
        names.insert(QString::fromLatin1(name));
    // A single unknown key refuses the object, so a new field in the format must be added to the
    // lists here before files that carry it can be read.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!names.contains(it.key()))
            return false;
    }
    for (const char* name : required) {
        if (!object.contains(QLatin1StringView(name)))
            return false;
    }
    return true;
}

// The corner may be negative or fractional, but width and height must be above zero, so a
// rectangle that comes back is never empty. Limits against the canvas are up to the caller.
std::optional<QRectF> parseRect(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject rect = value.toObject();
    if (!allowedKeys(rect, {"x", "y", "width", "height"}, {"x", "y", "width", "height"}))
        return std::nullopt;
    const QJsonValue x = rect.value(QLatin1StringView("x"));
    const QJsonValue y = rect.value(QLatin1StringView("y"));
    const QJsonValue width = rect.value(QLatin1StringView("width"));
    const QJsonValue height = rect.value(QLatin1StringView("height"));
    if (!finiteNumber(x, -largest, largest) || !finiteNumber(y, -largest, largest)
        || !positive(width, largest) || !positive(height, largest))
        return std::nullopt;
    return QRectF(x.toDouble(), y.toDouble(), width.toDouble(), height.toDouble());
}

// One linear pass over the raw text before the JSON parser sees it: keeps
// deep or unbalanced nesting away from the parser. Brackets inside strings
// do not count; a backslash in a string skips the byte after it.
bool nestingAcceptable(const QByteArray& text)
{
    // Traced on {"a":[1]}: the depth goes 1, 2, 1, 0 and the text is accepted. The kind of bracket
    // is not compared, so "[}" passes here and is left to the JSON parser.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped byte, so that the quote in \" does not end the string. A
                // backslash as the last byte leaves nothing to skip and means the text is cut off
                // inside a string.
                if (++i == text.size())
                    return false;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 32nd open bracket is still accepted, the 33rd is not. The scan stops right there
            // and does not read the rest of the text.
            if (++depth > nestingLimit)
                return false;
        } else if (c == ']' || c == '}') {
            // A closing bracket without an opening one fails at once; otherwise "][" would balance
            // out to 0 at the end.
            if (--depth < 0)
                return false;
        }
    }
    return !inString && depth == 0;
}

// A PNG reader that decodes exactly what is stored: no guessing of the
// format from the content, no orientation applied.
struct PngReader {
    // Takes its bytes through a QByteArray, which shares the data instead of copying it. The
    // device and the format have to be set before the first size() or read() of the reader.
    explicit PngReader(const QByteArray& bytes)
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setFormat("PNG");
        reader.setDecideFormatFromContent(false);
        reader.setAutoTransform(false);
    }

    // Declared before the reader, which holds a pointer to it: members are destroyed in reverse
    // order, so the buffer outlives the reader.
    QBuffer buffer;
    QImageReader reader;
};

// Brings a decoded picture to 4 bytes per pixel, the figure all the budget sums here assume. A
// null image, whether from a failed decode or a failed conversion, comes back null, so callers
// need only one check. The device pixel ratio is set to 1 so that sizes mean stored pixels.
QImage toArgb32(const QImage& image)
{
    QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    if (!converted.isNull())
        converted.setDevicePixelRatio(1.0);
    return converted;
}

// ---------------------------------------------------------------------------
// The description "document.json" and the pictures it names.

class DescriptionReader {
public:
    // Keeps references to the three picture arguments, so the caller must hold them for as long as
    // the reader is used. An empty `backgroundPng` means that the archive had no background
    // picture. `error` may be null.
    DescriptionReader(const QByteArray& basePng, const QByteArray& backgroundPng,
                      const QMap<QString, QByteArray>& objectMembers, QString* error)
        : m_basePng(basePng), m_backgroundPng(backgroundPng), m_objects(objectMembers),
          m_error(error)
    {
    }

    // Meant for a single call per object: the canvas size, the byte count and the set of used
    // members belong to one document and are not reset at the start.
    std::optional<DocumentState> read(const QByteArray& text);

private:
    // Sets the message and yields an empty optional in one step. The type parameter lets
    // readAnnotation, which returns another type than read, use the same helper. The bool methods
    // set their message themselves.
    template <typename T = DocumentState>
    std::optional<T> refuse(const char* text)
    {
        setMessage(m_error, text);
        return std::nullopt;
    }

    bool readDimensionScale(const QJsonValue& value, DocumentState& state);
    bool readBackground(const QJsonObject& root, DocumentState& state);
    bool readBackgroundImage(const QJsonValue& value, BackgroundStyle& style);
    std::optional<Annotation> readAnnotation(const QJsonValue& element, qsizetype position);
    bool readDimension(const QJsonValue& value, Annotation& annotation);
    bool readImage(const QJsonValue& value, qsizetype position, Annotation& annotation);
    bool readBaseImage(bool srgb, DocumentState& state);

    const QByteArray& m_basePng;
    const QByteArray& m_backgroundPng;
    const QMap<QString, QByteArray>& m_objects;
    QString* m_error;

    // Set once the canvas has passed its checks; the background, crop and base image are all
    // measured against it.
    QSize m_canvas;
    // Stays 0 when the description has no dimension scale. readDimension takes that as the sign
    // that dimensions are not allowed.
    double m_unitsPerPixel = 0.0;
    // Decoded bytes charged so far; the base image is charged up front.
    qint64 m_imageBytes = 0;
    // Member names claimed by image objects. At the end their number is compared with that of the
    // pictures in the archive.
    QSet<QString> m_usedObjects;
};

std::optional<DocumentState> DescriptionReader::read(const QByteArray& text)
{
    // Runs before the parser, as the depth must be known before anything recurses into the text.
    // An empty text skips it and is refused just below, since it is no JSON object.
    if (!text.isEmpty() && !nestingAcceptable(text))
        return refuse(
            QT_TRANSLATE_NOOP("QObject", "Die Projektdaten sind zu tief verschachtelt oder beschädigt."));

    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return refuse(QT_TRANSLATE_NOOP(
            "QObject", "Die Projektbeschreibung enthält kein gültiges JSON-Objekt."));
    const QJsonObject root = json.object();

    // Checked ahead of the key list, so a file of another version gets the message about the
    // version and not the one about a malformed description. With equal bounds, integer() accepts
    // exactly that one version, and only as a number: the string "1" fails.
    const QJsonValue format = root.value(QLatin1StringView("format"));
    if (!(format == QJsonValue(formatWord) || format == QJsonValue(legacyFormatWord))
        || !integer(root.value(QLatin1StringView("version")), formatVersion, formatVersion))
        return refuse(QT_TRANSLATE_NOOP(
            "QObject", "Dieses Projektformat oder diese Projektversion wird nicht unterstützt."));

    // The order in the condition matters little for the outcome, as each test copes with missing
    // or wrongly typed values. What counts is that all of them hold afterwards: the code below
    // calls toObject(), toArray() and toString() on these fields without looking at the type
    // again.
    if (!allowedKeys(root,
                     {"format", "version", "id", "canvas", "baseImage", "annotations", "metadata",
                      "dimensionScale", "background", "crop"},
                     {"format", "version", "id", "canvas", "baseImage", "annotations"})
        || !stringLength(root.value(QLatin1StringView("id")), 1, maxIdLength)
        || !root.value(QLatin1StringView("canvas")).isObject()
        || !root.value(QLatin1StringView("baseImage")).isObject()
        || !root.value(QLatin1StringView("annotations")).isArray()
        || root.value(QLatin1StringView("annotations")).toArray().size() > maxAnnotations)
        return refuse(QT_TRANSLATE_NOOP(
            "QObject", "Die Projektbeschreibung entspricht nicht dem Glimmora-Format."));

    // Accepted when absent or an empty object. Any content is refused instead of being dropped
    // silently.
    if (root.contains(QLatin1StringView("metadata"))) {
        const QJsonValue metadata = root.value(QLatin1StringView("metadata"));
        if (!metadata.isObject() || !metadata.toObject().isEmpty())
            return refuse(QT_TRANSLATE_NOOP("QObject",
                                            "Projekte mit zusätzlichen Metadaten werden in "
                                            "diesem Entwicklungsstand noch nicht unterstützt."));
    }

    // Both sides must be whole numbers from 1 to kImageSideLimit, so the toInt() calls further
    // down return the real values and the canvas is never empty.
    const QJsonObject canvas = root.value(QLatin1StringView("canvas")).toObject();
    const QJsonValue canvasWidth = canvas.value(QLatin1StringView("width"));
    const QJsonValue canvasHeight = canvas.value(QLatin1StringView("height"));
    if (!allowedKeys(canvas, {"width", "height", "background"}, {"width", "height", "background"})
        || !integer(canvasWidth, 1, kImageSideLimit) || !integer(canvasHeight, 1, kImageSideLimit))
        return refuse(QT_TRANSLATE_NOOP(
            "QObject", "Die Bildgröße oder Hintergrundfarbe im Projekt ist ungültig."));
    const std::optional<QColor> canvasColor
        = parseColor(canvas.value(QLatin1StringView("background")));
    if (!canvasColor)
        return refuse(QT_TRANSLATE_NOOP(
            "QObject", "Die Bildgröße oder Hintergrundfarbe im Projekt ist ungültig."));
    // rgba() packs alpha and colour into one number, so only #00000000 gives 0. A transparent
    // white such as #ffffff00 gives 0x00ffffff and is refused as well.
    if (canvasColor->rgba() != 0)
        return refuse(QT_TRANSLATE_NOOP("QObject",
                                        "Dieser Entwicklungsstand unterstützt nur transparente "
                                        "Projekt-Hintergründe (#00000000)."));
    m_canvas = QSize(canvasWidth.toInt(), canvasHeight.toInt());
    // Each side alone may be within its limit while the area is not. The product is formed in 64
    // bits, so it cannot overflow before it is compared.
    if (qint64(m_canvas.width()) * qint64(m_canvas.height()) > kImagePixelLimit)
        return refuse(QT_TRANSLATE_NOOP("QObject", "Das Projekt überschreitet das Pixelbudget."));

    // The path is only compared with the fixed member name and never used to look anything up, so
    // the description cannot point to another member. The colour space may be missing, which has
    // the same effect as "unknown".
    const QJsonObject base = root.value(QLatin1StringView("baseImage")).toObject();
    const QJsonValue colorSpace = base.value(QLatin1StringView("colorSpace"));
    if (!allowedKeys(base, {"path", "sha256", "colorSpace"}, {"path", "sha256"})
        || base.value(QLatin1StringView("path")) != QJsonValue(QLatin1StringView(originalMember))
        || !digestString(base.value(QLatin1StringView("sha256")))
        || (base.contains(QLatin1StringView("colorSpace"))
            && colorSpace != QJsonValue(QLatin1StringView("sRGB"))
            && colorSpace != QJsonValue(QLatin1StringView("unknown"))))
        return refuse(
            QT_TRANSLATE_NOOP("QObject", "Der Verweis auf das Basisbild ist ungültig."));
    // The digest covers the PNG bytes as stored, not the pixels. It is compared before decoding,
    // so a damaged member is reported as such and never reaches the decoder.
    if (sha256Hex(m_basePng) != base.value(QLatin1StringView("sha256")).toString())
        return refuse(QT_TRANSLATE_NOOP(
            "QObject", "Die Prüfsumme des Basisbilds stimmt nicht. Das Projekt ist beschädigt."));
    const bool srgb = colorSpace == QJsonValue(QLatin1StringView("sRGB"));

    DocumentState state;
    state.id = root.value(QLatin1StringView("id")).toString();

    // Has to come before the annotations: readDimension refuses every dimension while
    // m_unitsPerPixel is still 0.
    if (root.contains(QLatin1StringView("dimensionScale"))
        && !readDimensionScale(root.value(QLatin1StringView("dimensionScale")), state))
        return std::nullopt;

    // Has to come after the canvas, whose pixels count towards the background picture's budget,
    // and before m_imageBytes is set, which includes the decoded background.
    if (!readBackground(root, state))
        return std::nullopt;

    // The crop may touch the edges but not cross them. On a canvas 800 wide, x 700 with width 100
    // passes because the sum is 800, while x 701 fails. As parseRect wants sizes above zero and
    // whole numbers are required here, the crop is at least 1 by 1.
    if (root.contains(QLatin1StringView("crop"))) {
        const std::optional<QRectF> crop = parseRect(root.value(QLatin1StringView("crop")));
        const auto whole = [](double v) { return std::floor(v) == v; };
        if (!crop || !whole(crop->x()) || !whole(crop->y()) || !whole(crop->width())
            || !whole(crop->height()) || crop->x() < 0 || crop->y() < 0
            || crop->x() + crop->width() > m_canvas.width()
            || crop->y() + crop->height() > m_canvas.height())
            return refuse(QT_TRANSLATE_NOOP("QObject",
                                            "Der Bildausschnitt muss ganzzahlig und vollständig "
                                            "innerhalb des Bilds liegen."));
        // Loses nothing: all four values are whole and lie within the canvas, so rounding does not
        // change them and they fit an int.
        state.crop = crop->toRect();
    }

    // Starting charge for the shared image budget: the background picture plus the base image at 4
    // bytes per pixel, so 8,294,400 bytes for a canvas of 1920 by 1080. The base image itself is
    // decoded only after the annotations, but its share is already set aside while readImage
    // spends the rest.
    m_imageBytes = imageBudgetBytes(state.background.image)
        + 4 * qint64(m_canvas.width()) * qint64(m_canvas.height());

    const QJsonArray annotations = root.value(QLatin1StringView("annotations")).toArray();
    state.annotations.reserve(annotations.size());
    // The index is passed along because an image object finds its picture by its place in this
    // list. Skipping or reordering elements here would shift the names that follow.
    for (qsizetype n = 0; n < annotations.size(); ++n) {
        std::optional<Annotation> annotation = readAnnotation(annotations.at(n), n);
        if (!annotation)
            return std::nullopt;
        state.annotations.append(std::move(*annotation));
    }

    // Every preview, thumbnail and export draws all of this again, so what
    // one document may ask for is bounded before it is ever drawn.
    if (!withinRenderLimits(renderWork(state.annotations, m_canvas), m_canvas))
        return refuse(QT_TRANSLATE_NOOP("QObject",
                                        "Das Projekt enthält mehr Bildobjekte, Punkte oder Text, als sich in "
                                        "vertretbarer Zeit zeichnen lässt. Es wird nicht geöffnet."));

    if (!validDimensionScale(state))
        return refuse(QT_TRANSLATE_NOOP("QObject", "Der Maßstab der Bemaßung ist ungültig."));
    // Every used name came from the map, so equal counts mean that each
    // picture member belongs to exactly one image object.
    if (m_usedObjects.size() != m_objects.size())
        return refuse(
            QT_TRANSLATE_NOOP("QObject", "Das Projekt enthält nicht zugeordnete Bildobjekte."));

    // Comes after the checks on the annotations, so a document that fails one of them is refused
    // without the cost of decoding the base picture.
    if (!readBaseImage(srgb, state))
        return std::nullopt;

    // validateDocument is handed a string in every case; without one from the caller, its message
    // goes into a local that is thrown away.
    QString local;
    QString* message = m_error ? m_error : &local;
    if (!validateDocument(state, message))
        return std::nullopt;

    // A dimension's bounds follow from its geometry and label; stored bounds
    // are only a hint.
    bool boundsChanged = false;
    // Runs only on a document that has passed validateDocument, so the hit path is computed from
    // values already checked. Other kinds keep the bounds from the file.
    for (Annotation& a : state.annotations) {
        if (a.kind != AnnotationKind::Dimension)
            continue;
        const QRectF derived = dimensionHitPath(a).boundingRect();
        if (derived != a.bounds) {
            a.bounds = derived;
            boundsChanged = true;
        }
    }
    // The first validation saw the stored bounds, not the derived ones, so a change calls for a
    // second pass. Without a change the first result still holds.
    if (boundsChanged && !validateDocument(state, message))
        return std::nullopt;
    return state;
}

// A value that is no object turns into an empty one and fails on the required keys. All three
// fields are needed; the reference may be an empty string, but the scale must be above 0. The
// state is written only after every check has passed.
bool DescriptionReader::readDimensionScale(const QJsonValue& value, DocumentState& state)
{
    const QJsonObject scale = value.toObject();
    const QJsonValue reference = scale.value(QLatin1StringView("reference"));
    const QJsonValue unitsPerPixel = scale.value(QLatin1StringView("unitsPerPixel"));
    const QString format = scale.value(QLatin1StringView("format")).toString();
    if (!allowedKeys(scale, {"reference", "unitsPerPixel", "format"},
                     {"reference", "unitsPerPixel", "format"})
        || !stringLength(reference, 0, maxIdLength) || !positive(unitsPerPixel, largest)
        || !validDimensionInput(format)) {
        setMessage(m_error, QT_TRANSLATE_NOOP("QObject", "Der Maßstab der Bemaßung ist ungültig."));
        return false;
    }
    state.dimensionReference = reference.toString();
    state.unitsPerPixel = unitsPerPixel.toDouble();
    state.dimensionFormat = format;
    // Kept a second time in the reader because readDimension works on a single annotation and does
    // not see the document state.
    m_unitsPerPixel = state.unitsPerPixel;
    return true;
}

// True also when the description has no background at all; `state` then keeps its default style.
// The picture member and the description must agree: a background picture that nothing refers to
// is refused, just as image objects without an owner are.
bool DescriptionReader::readBackground(const QJsonObject& root, DocumentState& state)
{
    const auto fail = [this](const char* text) {
        setMessage(m_error, text);
        return false;
    };
    const char* unreferenced
        = QT_TRANSLATE_NOOP("QObject", "Das Projekt enthält ein nicht zugeordnetes Hintergrundbild.");

    if (!root.contains(QLatin1StringView("background"))) {
        if (!m_backgroundPng.isEmpty())
            return fail(unreferenced);
        return true;
    }
    const QJsonValue value = root.value(QLatin1StringView("background"));
    if (!value.isObject())
        return fail(QT_TRANSLATE_NOOP("QObject", "Die Hintergrundeinstellungen sind ungültig."));
    const QJsonObject json = value.toObject();
    const auto field = [&json](const char* key) { return json.value(QLatin1StringView(key)); };

    // Parsed ahead of the checks below, so a missing or malformed colour shows up there as an
    // empty optional. All three are required, even if the chosen kind may need fewer.
    const std::optional<QColor> color = parseColor(field("color"));
    const std::optional<QColor> color2 = parseColor(field("color2"));
    const std::optional<QColor> color3 = parseColor(field("color3"));
    if (!allowedKeys(json,
                     {"enabled", "kind", "color", "color2", "color3", "padding", "inset", "shadow",
                      "radius", "alignment", "aspectWidth", "aspectHeight", "image", "offsetX",
                      "offsetY"},
                     {"enabled", "kind", "color", "color2", "color3", "padding", "inset", "shadow",
                      "radius", "alignment", "aspectWidth", "aspectHeight"})
        || !field("enabled").isBool() || !field("kind").isString() || !color || !color2 || !color3
        || !integer(field("padding"), 0, 1024) || !integer(field("inset"), 0, 1024)
        || !integer(field("shadow"), 0, 100) || !integer(field("radius"), 0, 1024)
        || !integer(field("alignment"), 0, 255) || !integer(field("aspectWidth"), 0, 100)
        || !integer(field("aspectHeight"), 0, 100))
        return fail(QT_TRANSLATE_NOOP("QObject",
                                      "Die Hintergrundeinstellungen sind unvollständig oder "
                                      "ungültig."));

    BackgroundStyle style;
    const QString kindText = field("kind").toString();
    bool kindFound = false;
    // Finds the kind by comparing the text with the name of each value from 0 to 3. A further enum
    // value would be refused as unsupported until this bound is raised with it.
    for (int k = 0; k <= 3 && !kindFound; ++k) {
        if (kindText == backgroundKindName(BackgroundKind(k))) {
            style.kind = BackgroundKind(k);
            kindFound = true;
        }
    }
    if (!kindFound)
        return fail(QT_TRANSLATE_NOOP("QObject", "Diese Hintergrundart wird nicht unterstützt."));

    style.enabled = field("enabled").toBool();
    style.color = *color;
    style.color2 = *color2;
    style.color3 = *color3;
    style.padding = field("padding").toInt();
    style.inset = field("inset").toInt();
    style.shadow = field("shadow").toInt();
    style.radius = field("radius").toInt();
    style.alignment = field("alignment").toInt();

    // The offsets are optional and read as 0 when absent. A value that is present must be a whole
    // number in range, otherwise toInt(0) would quietly turn it into 0 as well.
    for (const char* key : {"offsetX", "offsetY"}) {
        if (json.contains(QLatin1StringView(key)) && !integer(field(key), -32768, 32768))
            return fail(QT_TRANSLATE_NOOP("QObject", "Ungültige Hintergrundposition."));
    }
    style.offsetX = field("offsetX").toInt(0);
    style.offsetY = field("offsetY").toInt(0);

    style.aspectWidth = field("aspectWidth").toInt();
    style.aspectHeight = field("aspectHeight").toInt();
    // Only the pair 0 and 0 is rewritten to -1 and -1. A pair with one zero, such as 16 and 0,
    // stays as it is and goes to validateBackground in that form.
    if (style.aspectWidth == 0 && style.aspectHeight == 0)
        style.aspectWidth = style.aspectHeight = -1;

    // With an "image" key the picture member has to exist, which readBackgroundImage checks;
    // without the key it must not exist.
    if (json.contains(QLatin1StringView("image"))) {
        if (!readBackgroundImage(field("image"), style))
            return false;
    } else if (!m_backgroundPng.isEmpty()) {
        return fail(unreferenced);
    }

    // The last check looks at the finished style, including the decoded picture and the rewritten
    // aspect values. Only a style that passes is stored in the document.
    if (!validateBackground(style, m_error))
        return false;
    state.background = style;
    return true;
}

// Goes from cheap to costly: form of the description, digest, size from the PNG header, and only
// then the pixels. The chain of conditions relies on short-circuiting, since the product of the
// sides is formed only after both are known to be in range.
bool DescriptionReader::readBackgroundImage(const QJsonValue& value, BackgroundStyle& style)
{
    const auto fail = [this](const char* text) {
        setMessage(m_error, text);
        return false;
    };
    const QJsonObject image = value.toObject();
    const QJsonValue width = image.value(QLatin1StringView("width"));
    const QJsonValue height = image.value(QLatin1StringView("height"));
    if (!value.isObject()
        || !allowedKeys(image, {"path", "sha256", "width", "height"},
                        {"path", "sha256", "width", "height"})
        || image.value(QLatin1StringView("path"))
            != QJsonValue(QLatin1StringView(backgroundMember))
        || !digestString(image.value(QLatin1StringView("sha256")))
        || !integer(width, 1, kImageSideLimit) || !integer(height, 1, kImageSideLimit)
        || qint64(width.toInt()) * qint64(height.toInt()) > kImagePixelLimit
        || m_backgroundPng.isEmpty()
        || sha256Hex(m_backgroundPng) != image.value(QLatin1StringView("sha256")).toString())
        return fail(QT_TRANSLATE_NOOP("QObject",
                                      "Das eingebettete Hintergrundbild ist ungültig oder "
                                      "beschädigt."));
    const QSize size(width.toInt(), height.toInt());

    PngReader png(m_backgroundPng);
    // The background and the base image are in memory together, so both count. A background of
    // 1000 by 1000 on a canvas of 2000 by 1000 makes 3,000,000 pixels, that is 12,000,000 bytes at
    // 4 bytes each.
    const qint64 pixels = qint64(size.width()) * size.height()
        + qint64(m_canvas.width()) * m_canvas.height();
    // size() comes from the header without decoding the pixels, so a picture larger than declared
    // is turned away before memory is taken for it. An unreadable header gives an invalid size,
    // which never equals the declared one because both sides are at least 1.
    if (png.reader.size() != size || 4 * pixels > imageMemoryBudget)
        return fail(QT_TRANSLATE_NOOP("QObject",
                                      "Das Hintergrundbild überschreitet das Speicherbudget oder "
                                      "hat eine falsche Größe."));
    const QImage decoded = toArgb32(png.reader.read());
    if (decoded.isNull() || decoded.size() != size)
        return fail(QT_TRANSLATE_NOOP("QObject", "Das Hintergrundbild kann nicht gelesen werden."));
    style.image = decoded;
    return true;
}

// The description holds no size of its own for the base image; the canvas size takes that part.
// The digest was already compared in read().
bool DescriptionReader::readBaseImage(bool srgb, DocumentState& state)
{
    PngReader png(m_basePng);
    if (png.reader.size() != m_canvas) {
        setMessage(m_error, QT_TRANSLATE_NOOP("QObject", "Die tatsächliche Bildgröße stimmt nicht "
                                                         "mit dem Projekt überein."));
        return false;
    }
    const QImage decoded = png.reader.read();
    QImage image;
    // The size in bytes is taken before the conversion, because a PNG with 16 bits per channel can
    // decode to 8 bytes per pixel, twice what the budget sum for the canvas assumes.
    if (!decoded.isNull() && decoded.size() == m_canvas
        && decoded.sizeInBytes() <= imageMemoryBudget)
        image = toArgb32(decoded);
    if (image.isNull()) {
        setMessage(m_error, QT_TRANSLATE_NOOP("QObject", "Das Basisbild ist beschädigt oder "
                                                         "überschreitet das Speicherbudget."));
        return false;
    }
    // The file's description says which colour space holds, whatever the
    // PNG itself declares.
    image.setColorSpace(srgb ? QColorSpace(QColorSpace::SRgb) : QColorSpace());
    state.baseImage = image;
    return true;
}

// ---------------------------------------------------------------------------
// One element of the "annotations" array.

std::optional<Annotation> DescriptionReader::readAnnotation(const QJsonValue& element,
                                                            qsizetype position)
{
    using Result = Annotation;
    // All optional fields below follow one pattern: an absent key leaves the default of
    // Annotation, a present key must hold a valid value. Nothing is clamped or corrected; the
    // first bad value refuses the whole project.
    if (!element.isObject())
        return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Ein Annotationsobjekt ist ungültig."));
    const QJsonObject json = element.toObject();
    const auto field = [&json](const char* key) { return json.value(QLatin1StringView(key)); };
    const auto has = [&json](const char* key) { return json.contains(QLatin1StringView(key)); };

    // The key list is the same for all kinds. Which keys a kind needs or must not carry is decided
    // further down, field by field.
    if (!allowedKeys(json,
                     {"id", "kind", "bounds", "style", "dimension", "image", "stepAppearance",
                      "shapeAppearance", "arrowHeadStyle", "doubleHeaded", "curvedArrow",
                      "rotationDegrees", "points", "text", "fontFamily", "fontSize",
                      "textAlignment", "lineHeight", "bold", "italic", "underline", "strikeOut",
                      "blockSize", "canvasOverlay", "sequenceValue"},
                     {"id", "kind", "bounds", "style"})
        || !stringLength(field("id"), 1, maxIdLength) || !field("kind").isString()
        || !field("style").isObject())
        return refuse<Result>(
            QT_TRANSLATE_NOOP("QObject", "Die Eigenschaften einer Annotation sind ungültig."));

    const QString kindText = field("kind").toString();
    // An unknown kind gets a message of its own with the name in it. The text is translated first
    // and the name filled in afterwards, so the placeholder has to survive in every translation.
    const std::optional<AnnotationKind> kind = annotationKindFromName(kindText);
    if (!kind) {
        if (m_error)
            *m_error = QCoreApplication::translate(
                           "QObject", QT_TRANSLATE_NOOP("QObject",
                                                        "Das Werkzeug „%1“ wird noch nicht "
                                                        "unterstützt."))
                           .arg(kindText);
        return std::nullopt;
    }

    // The style's colours and numbers are fetched before its keys are checked. That works because
    // a missing key gives an undefined value, which each of the checkers rejects.
    const std::optional<QRectF> bounds = parseRect(field("bounds"));
    const QJsonObject style = field("style").toObject();
    const std::optional<QColor> stroke = parseColor(style.value(QLatin1StringView("stroke")));
    const std::optional<QColor> fill = parseColor(style.value(QLatin1StringView("fill")));
    const QJsonValue strokeWidth = style.value(QLatin1StringView("strokeWidth"));
    const QJsonValue opacity = style.value(QLatin1StringView("opacity"));
    if (!bounds
        || !allowedKeys(style, {"stroke", "fill", "strokeWidth", "opacity"},
                        {"stroke", "fill", "strokeWidth", "opacity"})
        || !stroke || !fill || !finiteNumber(strokeWidth, 0, 1024)
        || !finiteNumber(opacity, 0, 1))
        return refuse<Result>(
            QT_TRANSLATE_NOOP("QObject", "Geometrie oder Stil einer Annotation ist ungültig."));

    Annotation a;
    a.id = field("id").toString();
    // Must be set before readDimension, which refuses a dimension block on any other kind.
    a.kind = *kind;

    // Called for a dimension without the block and for a block on another kind too; both end in
    // the same refusal inside. Only a dimension that carries a valid block gets past this point.
    if ((a.kind == AnnotationKind::Dimension || has("dimension"))
        && !readDimension(field("dimension"), a))
        return std::nullopt;

    if (a.kind == AnnotationKind::Image) {
        if (!readImage(field("image"), position, a))
            return std::nullopt;
    } else if (has("image")) {
        return refuse<Result>(QT_TRANSLATE_NOOP(
            "QObject", "Ein gewöhnliches Zeichenobjekt enthält unzulässige Bilddaten."));
    }

    // Copied unchanged for now; for dimensions, read() replaces the bounds once the whole document
    // has been validated.
    a.bounds = *bounds;
    a.stroke = *stroke;
    a.fill = *fill;
    a.strokeWidth = strokeWidth.toDouble();
    a.opacity = opacity.toDouble();

    if (has("stepAppearance")) {
        const auto appearance = stepAppearanceFromName(field("stepAppearance").toString());
        if (a.kind != AnnotationKind::Step || !appearance)
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Ungültiger Nummernstil."));
        a.stepAppearance = *appearance;
    }
    if (has("shapeAppearance")) {
        // Only rectangles and ellipses may carry this field. Like the number style above, it is
        // refused on any other kind even when the value itself is a known name.
        const bool shaped = a.kind == AnnotationKind::Rectangle || a.kind == AnnotationKind::Ellipse;
        const auto appearance = shapeAppearanceFromName(field("shapeAppearance").toString());
        if (!shaped || !appearance)
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Ungültiger Formstil."));
        a.shapeAppearance = *appearance;
    }
    // No kind is asked for here, nor for the arrow fields that follow: they are read wherever they
    // appear, as long as the value is valid.
    if (has("arrowHeadStyle")) {
        const auto head = field("arrowHeadStyle").isString()
            ? arrowHeadStyleFromName(field("arrowHeadStyle").toString())
            : std::nullopt;
        if (!head)
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Ungültige Pfeilart."));
        a.arrowHeadStyle = *head;
    }
    if (has("doubleHeaded")) {
        if (!field("doubleHeaded").isBool())
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Ungültiger Doppelpfeilmodus."));
        a.doubleHeaded = field("doubleHeaded").toBool();
    }
    if (has("curvedArrow")) {
        if (!field("curvedArrow").isBool())
            return refuse<Result>(
                QT_TRANSLATE_NOOP("QObject", "Ungültiger Kurvenmodus des Pfeils."));
        a.curvedArrow = field("curvedArrow").toBool();
    }
    if (has("rotationDegrees")) {
        const QJsonValue rotation = field("rotationDegrees");
        // finiteNumber includes its upper bound, so the second test takes out 360 itself. That
        // leaves one way to write each angle: 0 and 359.9 pass, 360 does not.
        if (!finiteNumber(rotation, 0, 360) || !(rotation.toDouble() < 360))
            return refuse<Result>(
                QT_TRANSLATE_NOOP("QObject", "Ungültiger Drehwinkel des Bildobjekts."));
        a.rotationDegrees = rotation.toDouble();
    }

    // Lines and arrows cannot do without points; other kinds may carry them, under the same limits
    // of 2 to 100,000.
    if ((a.kind == AnnotationKind::Arrow || a.kind == AnnotationKind::Line) && !has("points"))
        return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Linie oder Pfeil enthält keine Punkte."));
    if (has("points")) {
        const QJsonValue value = field("points");
        const QJsonArray points = value.toArray();
        // The count is checked before memory is reserved. Something other than an array would read
        // as an empty list, but the type test names it in any case.
        if (!value.isArray() || points.size() < minPoints || points.size() > maxPoints)
            return refuse<Result>(
                QT_TRANSLATE_NOOP("QObject", "Die Punktliste einer Annotation ist ungültig."));
        a.points.reserve(points.size());
        for (const QJsonValue& pointValue : points) {
            const QJsonObject point = pointValue.toObject();
            const QJsonValue x = point.value(QLatin1StringView("x"));
            const QJsonValue y = point.value(QLatin1StringView("y"));
            // Coordinates may lie outside the canvas and may be negative; they only have to be
            // finite numbers. Extra keys in a point are refused like anywhere else.
            if (!pointValue.isObject() || !allowedKeys(point, {"x", "y"}, {"x", "y"})
                || !finiteNumber(x, -largest, largest) || !finiteNumber(y, -largest, largest))
                return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Ein Linienpunkt ist ungültig."));
            a.points.append(QPointF(x.toDouble(), y.toDouble()));
        }
    }

    // A text needs these four fields together. On other kinds each of them is optional and read on
    // its own by the blocks below.
    if (a.kind == AnnotationKind::Text
        && !(has("text") && has("fontFamily") && has("fontSize") && has("textAlignment")))
        return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Eine Textannotation ist unvollständig."));
    if (has("text")) {
        if (!stringLength(field("text"), 0, maxText))
            return refuse<Result>(
                QT_TRANSLATE_NOOP("QObject", "Der Annotationstext ist ungültig oder zu lang."));
        a.text = field("text").toString();
    }
    if (has("fontFamily")) {
        if (!stringLength(field("fontFamily"), 0, maxFontFamily))
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Die Schriftfamilie ist ungültig."));
        a.fontFamily = field("fontFamily").toString();
    }
    if (has("fontSize")) {
        // Above 0 and up to 2048, so a size of 0 is refused while fractions such as 12.5 are kept.
        if (!positive(field("fontSize"), 2048))
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Die Schriftgröße ist ungültig."));
        a.fontSize = field("fontSize").toDouble();
    }
    if (has("textAlignment")) {
        // Exactly these four lowercase words are known. A value of another type matches none of
        // them and ends in the same refusal.
        const QString word = field("textAlignment").toString();
        if (word == u"left")
            a.textAlignment = Qt::AlignLeft;
        else if (word == u"right")
            a.textAlignment = Qt::AlignRight;
        else if (word == u"center")
            a.textAlignment = Qt::AlignHCenter;
        else if (word == u"justify")
            a.textAlignment = Qt::AlignJustify;
        else
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Die Textausrichtung ist ungültig."));
    }
    if (has("lineHeight")) {
        // The value is a percentage and is stored as such, so 150 means one and a half times the
        // normal height, not a factor of 150.
        if (!finiteNumber(field("lineHeight"), 25, 400))
            return refuse<Result>(QT_TRANSLATE_NOOP(
                "QObject", "Der Zeilenabstand muss zwischen 25 und 400 Prozent liegen."));
        a.lineHeight = field("lineHeight").toDouble();
    }
    // Pairs each key with the address of its flag in `a`, so the four switches share one check.
    // The pointers stay valid because `a` is not moved or copied inside the loop.
    for (auto [key, flag] : {std::pair{"bold", &a.bold}, std::pair{"italic", &a.italic},
                             std::pair{"underline", &a.underline},
                             std::pair{"strikeOut", &a.strikeOut}}) {
        if (!has(key))
            continue;
        if (!field(key).isBool())
            return refuse<Result>(
                QT_TRANSLATE_NOOP("QObject", "Die Schriftformatierung ist ungültig."));
        *flag = field(key).toBool();
    }

    // The filter kinds have no usable default for the block size, so it must be in the file.
    // Blocks run from 2 to 256 pixels.
    if (isImageFilterAnnotation(a.kind) && !has("blockSize"))
        return refuse<Result>(
            QT_TRANSLATE_NOOP("QObject", "Die Verpixelung enthält keine Blockgröße."));
    if (has("blockSize")) {
        if (!integer(field("blockSize"), 2, 256))
            return refuse<Result>(QT_TRANSLATE_NOOP("QObject", "Die Pixelblockgröße ist ungültig."));
        a.blockSize = field("blockSize").toInt();
    }
    if (has("canvasOverlay")) {
        if (!field("canvasOverlay").isBool())
            return refuse<Result>(
                QT_TRANSLATE_NOOP("QObject", "Ungültiger Koordinatenmodus des Bildobjekts."));
        a.canvasOverlay = field("canvasOverlay").toBool();
    }
    // A numbered marker must state its number; it is not derived from the marker's place in the
    // list. Other kinds may carry the field, within the same range.
    if (a.kind == AnnotationKind::Step && !has("sequenceValue"))
        return refuse<Result>(
            QT_TRANSLATE_NOOP("QObject", "Der nummerierte Marker enthält keine Nummer."));
    if (has("sequenceValue")) {
        if (!integer(field("sequenceValue"), 1, 999'999))
            return refuse<Result>(QT_TRANSLATE_NOOP(
                "QObject", "Die Markernummer muss zwischen 1 und 999999 liegen."));
        a.sequenceValue = field("sequenceValue").toInt();
    }
    return a;
}

// Fills only the dimension fields of `a`, and only after every check has passed. It depends on
// a.kind being set and on readDimensionScale having run.
bool DescriptionReader::readDimension(const QJsonValue& value, Annotation& a)
{
    const QJsonObject json = value.toObject();
    const auto field = [&json](const char* key) { return json.value(QLatin1StringView(key)); };
    const auto has = [&json](const char* key) { return json.contains(QLatin1StringView(key)); };
    const QJsonValue style = field("style");
    // A missing colour becomes white, whereas one that is present but malformed gives an empty
    // optional and is caught by the !labelColor test below.
    const std::optional<QColor> labelColor = has("labelBackgroundColor")
        ? parseColor(field("labelBackgroundColor"))
        : std::optional<QColor>(QColor(Qt::white));

    if (a.kind != AnnotationKind::Dimension
        || !allowedKeys(json,
                        {"vertical", "labelFraction", "input", "style", "shortWitnessLines",
                         "labelBackgroundEnabled", "labelBackgroundColor"},
                        {"vertical", "labelFraction", "input"})
        || !field("vertical").isBool() || !finiteNumber(field("labelFraction"), -largest, largest)
        || (has("shortWitnessLines") && !field("shortWitnessLines").isBool())
        || (has("labelBackgroundEnabled") && !field("labelBackgroundEnabled").isBool())
        || !labelColor
        || (has("style") && style != QJsonValue(QLatin1StringView("architectural"))
            && style != QJsonValue(QLatin1StringView("mechanical")))
        || !stringLength(field("input"), 0, maxDimensionInput) || !(m_unitsPerPixel > 0)) {
        setMessage(m_error, QT_TRANSLATE_NOOP("QObject", "Die Bemaßung ist ungültig."));
        return false;
    }
    a.dimensionVertical = field("vertical").toBool();
    a.dimensionLabelFraction = field("labelFraction").toDouble();
    a.dimensionInput = field("input").toString();
    // Absent and "architectural" both give 0, "mechanical" gives 1. Other words cannot reach this
    // line.
    a.dimensionStyle = style == QJsonValue(QLatin1StringView("mechanical")) ? 1 : 0;
    a.dimensionShortWitnessLines = field("shortWitnessLines").toBool(false);
    a.dimensionLabelBackgroundEnabled = field("labelBackgroundEnabled").toBool(false);
    a.dimensionLabelBackgroundColor = *labelColor;
    return true;
}

// Loads the picture of the image object at `position` and charges it to the shared budget. Each
// picture has exactly one possible owner, because its name follows from the position.
bool DescriptionReader::readImage(const QJsonValue& value, qsizetype position, Annotation& a)
{
    // For position 3 this is "raster/objects/3.png". The path in the description must be the same
    // text, so two objects cannot share one member, and a missing member gives empty bytes and is
    // refused below.
    const QString member = objectMemberName(position);
    const QByteArray bytes = m_objects.value(member);
    const QJsonObject image = value.toObject();
    const QJsonValue width = image.value(QLatin1StringView("width"));
    const QJsonValue height = image.value(QLatin1StringView("height"));
    if (!value.isObject()
        || !allowedKeys(image, {"path", "sha256", "width", "height"},
                        {"path", "sha256", "width", "height"})
        || image.value(QLatin1StringView("path")) != QJsonValue(member)
        || !digestString(image.value(QLatin1StringView("sha256")))
        || !integer(width, 1, kImageSideLimit) || !integer(height, 1, kImageSideLimit)
        || bytes.isEmpty()
        || sha256Hex(bytes) != image.value(QLatin1StringView("sha256")).toString()) {
        setMessage(m_error, QT_TRANSLATE_NOOP("QObject", "Das eingebettete Bildobjekt ist "
                                                         "ungültig oder beschädigt."));
        return false;
    }
    const QSize size(width.toInt(), height.toInt());
    const qint64 bytesNeeded = 4 * qint64(size.width()) * qint64(size.height());
    // The declared size is weighed against what is left before anything is decoded. Should the
    // starting charge alone exceed the budget, the difference is negative and every image object
    // is refused.
    if (bytesNeeded > imageMemoryBudget - m_imageBytes) {
        setMessage(m_error, QT_TRANSLATE_NOOP("QObject", "Die eingebetteten Bilder überschreiten "
                                                         "das gemeinsame Speicherbudget."));
        return false;
    }
    // Gets no error string, because the message for both failures, unreadable or of the wrong
    // size, is set just below.
    const QImage decoded = annotationImageFromPng(bytes, bytesNeeded, nullptr);
    if (decoded.isNull() || decoded.size() != size) {
        setMessage(m_error, QT_TRANSLATE_NOOP("QObject", "Das eingebettete Bildobjekt kann nicht "
                                                         "in der angegebenen Größe gelesen "
                                                         "werden."));
        return false;
    }
    a.image = decoded;
    // Charges what the decoded picture really takes, and only after success. The next image object
    // then finds that much less.
    m_imageBytes += decoded.sizeInBytes();
    m_usedObjects.insert(member);
    return true;
}

// Works on bytes in memory and knows nothing of the ZIP. The reader object lives only for this
// expression, so its references to the arguments stay valid throughout.
std::optional<DocumentState> parseDocument(const QByteArray& documentText, const QByteArray& basePng,
                                           const QByteArray& backgroundPng,
                                           const QMap<QString, QByteArray>& objectMembers,
                                           QString* error)
{
    return DescriptionReader(basePng, backgroundPng, objectMembers, error).read(documentText);
}

// ---------------------------------------------------------------------------
// The container.

struct FileClient {
    // Opened by readProject on a descriptor it has already checked, and closed together with this
    // object.
    QFile file;
    // libarchive works directly on this memory between two reads, so it has to stay in place; the
    // object is therefore kept on the heap for the whole life of the archive.
    char buffer[pieceSize];
};

// Read callback for libarchive. A count of 0 signals the end of the file, a negative one a
// failure, for which the error has been recorded on the archive handle.
la_ssize_t readArchive(archive* a, void* client, const void** buffer)
{
    auto* c = static_cast<FileClient*>(client);
    const qint64 count = c->file.read(c->buffer, pieceSize);
    if (count < 0)
        archive_set_error(a, EIO, "Project read failed");
    *buffer = c->buffer;
    return la_ssize_t(count);
}

// Seek callback for libarchive, returning the new absolute position. From the end, the offset is
// negative: -22 in a file of 1000 bytes leads to 978. An unknown origin is fatal.
la_int64_t seekArchive(archive* a, void* client, la_int64_t offset, int whence)
{
    auto* c = static_cast<FileClient*>(client);
    qint64 base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = c->file.pos();
        break;
    case SEEK_END:
        base = c->file.size();
        break;
    default:
        return ARCHIVE_FATAL;
    }
    // Both the base and the allowed targets lie within the archive limit, so
    // an offset beyond twice that range is refused before it is added.
    if (offset < -2 * archiveLimit || offset > 2 * archiveLimit || base + offset < 0
        || base + offset > archiveLimit || !c->file.seek(base + offset)) {
        archive_set_error(a, EIO, "Invalid project archive offset");
        return ARCHIVE_FATAL;
    }
    return c->file.pos();
}

// One to four digits without leading zeros, which is the form objectMemberName produces: 0 and
// 9999 match, 007 and 10000 do not. Every object picture thus has a single spelling, and the
// duplicate check can compare names as text.
const QRegularExpression& objectMemberPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^raster/objects/(0|[1-9][0-9]{0,3})\\.png$"));
    return pattern;
}

// Tells readProject where a member's data goes and which size limit applies to it.
enum class Member { Description, Original, Background, Preview, Object };

// Expects a name that projectMemberName has accepted; whatever is none of the four fixed names is
// then an object picture. With an unchecked name the last line would give a wrong answer.
Member memberOf(const QString& name)
{
    if (name == QLatin1StringView(descriptionMember))
        return Member::Description;
    if (name == QLatin1StringView(originalMember))
        return Member::Original;
    if (name == QLatin1StringView(backgroundMember))
        return Member::Background;
    if (name == QLatin1StringView(previewMember))
        return Member::Preview;
    return Member::Object;
}

} // namespace

namespace detail {

// Returns the name of an acceptable entry, or nothing. Names come from a closed set, so even a
// plain directory entry such as "raster/" is refused. `seen` holds the names accepted so far;
// adding the new one is left to the caller.
std::optional<QString> projectMemberName(archive_entry* entry, const QSet<QString>& seen)
{
    const char* raw = archive_entry_pathname_utf8(entry);
    // A name that libarchive cannot give as UTF-8 arrives as null. It becomes an empty string,
    // which belongs to none of the known names.
    const QString name = raw ? QString::fromUtf8(raw) : QString();
    const bool known = name == QLatin1StringView(descriptionMember)
        || name == QLatin1StringView(originalMember)
        || name == QLatin1StringView(backgroundMember)
        || name == QLatin1StringView(previewMember)
        || objectMemberPattern().match(name).hasMatch();
    if (!known || seen.contains(name))
        return std::nullopt;
    // Only regular files pass. A link is refused even under a known name, since its content would
    // have to come from elsewhere.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_symlink(entry)
        || archive_entry_hardlink(entry))
        return std::nullopt;
    // The size has to be stated up front because readProject tests it against the budgets before
    // it unpacks a single byte.
    if (archive_entry_is_encrypted(entry) || !archive_entry_size_is_set(entry))
        return std::nullopt;
    return name;
}

} // namespace detail

namespace {

// Does the work of loadProject up to the handover to parseDocument. All members are read and
// checked completely before the description is parsed, so the order of the entries in the ZIP does
// not matter.
std::optional<DocumentState> readProject(const QString& path, QString* error)
{
    if (error)
        error->clear();
    const auto refuse = [error](const char* text) -> std::optional<DocumentState> {
        setMessage(error, text);
        return std::nullopt;
    };

    // A project opened through a link is read at its target, which is opened
    // without following a further link and without waiting on a FIFO that
    // was put there meanwhile; only then is the opened file judged.
    const auto client = std::make_unique<FileClient>();
    const QString target = QFileInfo(path).canonicalFilePath();
    const int fd = target.isEmpty()
        ? -1
        : ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // fstat asks about the opened descriptor and not about the path, so what is judged is the very
    // file that is read afterwards, even if the path changes meanwhile. Directories, devices and
    // FIFOs are refused here.
    struct stat info {};
    const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // From here on the QFile owns the descriptor and closes it. Unbuffered, because FileClient
    // already brings its own buffer of 64 KiB.
    if (!regular || !client->file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                                       QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return refuse(QT_TRANSLATE_NOOP("QObject", "Die Projektdatei kann nicht gelesen werden."));
    }
    const qint64 fileSize = client->file.size();
    // The upper limit also keeps the ratio budget below within 64 bits and matches the range that
    // seekArchive accepts.
    if (fileSize <= 0 || fileSize > archiveLimit)
        return refuse(QT_TRANSLATE_NOOP("QObject", "Die Projektdatei überschreitet die zulässige "
                                                   "Archivgröße oder ist leer."));

    // Declared after `client`, so it is freed first on every way out; the archive handle keeps a
    // plain pointer to the client.
    const std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                        archive_read_free);
    // Only ZIP, and no outer compression layer. With the seek callback the
    // ZIP reader works from the central directory at the end of the file.
    if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK
        || archive_read_support_filter_none(reader.get()) != ARCHIVE_OK
        || archive_read_set_seek_callback(reader.get(), seekArchive) != ARCHIVE_OK
        || archive_read_open(reader.get(), client.get(), nullptr, readArchive, nullptr)
            != ARCHIVE_OK)
        return refuse(QT_TRANSLATE_NOOP("QObject", "Die Datei ist kein lesbares ZIP-Projektarchiv."));

    // A file of 10,000 bytes may unpack to 200 * 10,000 + 1,048,576 = 3,048,576 bytes. For larger
    // files memberBudget becomes the tighter of the two limits.
    const qint64 ratioBudget = ratio * fileSize + ratioAllowance;
    // Unpacked bytes of all members so far, the discarded preview included. It never passes either
    // budget, because each piece is tested before it is added.
    qint64 total = 0;
    QSet<QString> seen;
    QByteArray description;
    QByteArray original;
    QByteArray background;
    QMap<QString, QByteArray> objects;
    const auto piece = std::make_unique<char[]>(pieceSize);

    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF)
            break;
        // Anything short of full success counts as damage, libarchive's warnings included.
        if (header != ARCHIVE_OK)
            return refuse(QT_TRANSLATE_NOOP("QObject",
                                            "Das Projektarchiv ist beschädigt oder unvollständig."));
        if (archive_format(reader.get()) != ARCHIVE_FORMAT_ZIP)
            return refuse(QT_TRANSLATE_NOOP("QObject",
                                            "Es werden ausschließlich ZIP-Projektarchive "
                                            "unterstützt."));
        const std::optional<QString> name = detail::projectMemberName(entry, seen);
        if (!name)
            return refuse(QT_TRANSLATE_NOOP("QObject",
                                            "Das Projekt enthält unzulässige, doppelte, verlinkte "
                                            "oder verschlüsselte ZIP-Einträge."));
        // Entered before the data is read. The set serves twice: against duplicate names during
        // the loop, and for the required members after it.
        seen.insert(*name);

        const Member member = memberOf(*name);
        const qint64 declared = archive_entry_size(entry);
        const qint64 limit = member == Member::Description ? descriptionLimit : memberBudget;
        // Written as a subtraction so that nothing can overflow. With 200 MiB already read, 56 MiB
        // of the 256 are left, and a member that declares 60 MiB is refused without being
        // unpacked.
        if (declared < 0 || declared > limit || memberBudget - total < declared
            || ratioBudget - total < declared)
            return refuse(QT_TRANSLATE_NOOP("QObject",
                                            "Das Projekt überschreitet das Datenbudget oder das "
                                            "zulässige ZIP-Entpackverhältnis."));

        QByteArray data;
        // The reservation is bounded by the checks above. The preview's bytes are unpacked and
        // counted, but not kept.
        if (member != Member::Preview)
            data.reserve(qsizetype(declared));
        qint64 read = 0;
        for (;;) {
            const la_ssize_t count = archive_read_data(reader.get(), piece.get(), pieceSize);
            if (count < 0)
                return refuse(QT_TRANSLATE_NOOP("QObject",
                                                "Ein ZIP-Eintrag ist beschädigt oder "
                                                "unvollständig."));
            if (count == 0)
                break;
            // The declared size is only a claim, so each piece is tested again before it is
            // stored. With 100,000 bytes declared and a first piece of 65,536, the second may
            // bring at most 34,464.
            if (declared - read < count || memberBudget - total < count
                || ratioBudget - total < count)
                return refuse(QT_TRANSLATE_NOOP("QObject",
                                                "Ein ZIP-Eintrag überschreitet seine deklarierte "
                                                "Größe oder das Datenbudget."));
            if (member != Member::Preview)
                data.append(piece.get(), qsizetype(count));
            total += count;
            read += count;
        }
        // The loop has ruled out too much data; this rules out too little. Past this line the
        // member is exactly as long as declared.
        if (read != declared)
            return refuse(QT_TRANSLATE_NOOP("QObject",
                                            "Ein ZIP-Eintrag ist beschädigt oder unvollständig."));

        switch (member) {
        case Member::Description:
            description = std::move(data);
            break;
        case Member::Original:
            original = std::move(data);
            break;
        case Member::Background:
            background = std::move(data);
            break;
        case Member::Object:
            objects.insert(*name, std::move(data));
            break;
        case Member::Preview:
            break;
        }
    }

    // The call gives a positive number for encrypted entries and negative ones when it cannot
    // tell, so only the positive case refuses. The description and the base image are the two
    // members a project cannot lack; a missing picture of another sort shows up later, when the
    // description refers to it.
    if (archive_read_has_encrypted_entries(reader.get()) > 0
        || !seen.contains(QLatin1StringView(descriptionMember))
        || !seen.contains(QLatin1StringView(originalMember))
        || archive_read_close(reader.get()) != ARCHIVE_OK)
        return refuse(
            QT_TRANSLATE_NOOP("QObject", "Das Projektarchiv ist beschädigt oder unvollständig."));
    // From here on an empty array stands for "no background picture". A member that exists but is
    // empty has to be refused before that difference is lost.
    if (seen.contains(QLatin1StringView(backgroundMember)) && background.isEmpty())
        return refuse(QT_TRANSLATE_NOOP("QObject", "Das eingebettete Hintergrundbild ist leer."));

    // The writer stores pixels only. A decoder would inflate text chunks in
    // full before even the picture's size is known, so none is accepted.
    const char* unexpectedChunks = QT_TRANSLATE_NOOP(
        "QObject", "Ein Bild des Projekts enthält Textblöcke oder ein übergroßes Farbprofil, die Glimmora "
                   "nicht schreibt. Das Projekt wird nicht geöffnet.");
    // Only the emptiness of the result matters, as under Refuse an accepted picture comes back
    // unchanged. Empty arrays are skipped because they would look like a refusal: the background
    // may be absent, and an empty base image fails later in read(). Bytes without a PNG signature
    // pass here and fail in the decoder, which is fixed to PNG.
    for (const QByteArray* png : {&original, &background}) {
        if (!png->isEmpty() && screenPng(*png, PngTextChunks::Refuse).isEmpty())
            return refuse(unexpectedChunks);
    }
    // Each object picture goes through the same screening; an empty one is refused here too.
    // as_const keeps the loop from detaching the map.
    for (const QByteArray& png : std::as_const(objects)) {
        if (screenPng(png, PngTextChunks::Refuse).isEmpty())
            return refuse(unexpectedChunks);
    }

    return parseDocument(description, original, background, objects, error);
}

} // namespace

// The way in from outside. The message is always collected locally, so a refusal is logged with
// its reason even when the caller passes no string. `error` is overwritten on success as well, so
// an old text does not remain in it.
std::optional<DocumentState> loadProject(const QString& path, QString* error)
{
    QString message;
    std::optional<DocumentState> state = readProject(path, &message);
    if (!state)
        qCWarning(documentLog) << "project file refused:" << path << message;
    if (error)
        *error = message;
    return state;
}

} // namespace glimmora
