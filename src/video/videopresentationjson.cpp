/*
 * Turns a VideoPresentation into its stored JSON object and back. Writing works out which settings
 * differ from their defaults, picks a format version from 3 to 7 accordingly and adds the keys
 * that version needs. Reading accepts versions 1 to 7, demands the exact key count of the version
 * at each level, and checks type and range before a value is converted. Parsers work on local
 * values and hand them over only when all checks have passed, so a refused object leaves no
 * half-filled presentation behind. The key sets of both directions have to change together, since
 * one additional key makes the reader refuse the whole object.
 */
#include "video/videopresentation.h"

#include "document/background.h"
#include "document/pngchunks.h"
#include "video/videojsonsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QStringList>

#include <array>
#include <cmath>
#include <optional>

namespace glimmora {

using namespace videojson;

namespace {

// The position in each table is the numeric value of the setting, so "circle" at index 2 is
// VideoWebcamShape::Circle. The order has to follow the enums and the clickStyle numbers;
// reordering would give stored names another meaning.
constexpr std::array<const char*, 3> webcamShapeNames{"rectangle", "square", "circle"};
constexpr std::array<const char*, 5> cursorShapeNames{"standard", "dark-arrow", "hand",
                                                      "crosshair", "touch-dot"};
constexpr std::array<const char*, 4> clickStyleNames{"ring", "double-ring", "filled-dot",
                                                     "hidden"};

// Limits for stored lanes. The total is tighter than rows times ids per row: four full rows of
// 1024 ids already use up the 4096.
constexpr qsizetype maxLaneRows = 1024;
constexpr qsizetype maxLaneIdsPerRow = 1024;
constexpr qsizetype maxLaneIds = 4096;
constexpr int maxLaneIdLength = 128;
constexpr qsizetype maxZooms = 128;
// Both picture limits are needed: 16384 by 16384 keeps to the side limit but has 268,435,456
// pixels, over four times the permitted 64,000,000.
constexpr int maxPictureSide = 16384;
constexpr qint64 maxPicturePixels = 64'000'000;

// Gives an empty string for a value outside the table instead of reading past its end. The parsers
// find no empty name in their tables, so such a value would not load again.
template <std::size_t N>
QString nameAt(const std::array<const char*, N>& names, int value)
{
    if (value < 0 || value >= int(N))
        return {};
    return QString::fromLatin1(names[std::size_t(value)]);
}

// Exact, case-sensitive search. An unknown name gives nullopt, which callers can tell apart from
// index 0, a valid setting.
template <std::size_t N>
std::optional<int> indexOf(const std::array<const char*, N>& names, const QString& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == QLatin1StringView(names[i]))
            return int(i);
    }
    return std::nullopt;
}

// Keeps the alpha channel, which the plain name() would drop: opaque white becomes "#ffffffff".
QString colorName(const QColor& color) { return color.name(QColor::HexArgb); }

// "#" and eight hexadecimal digits, alpha first.
bool argbText(const QJsonValue& value, QColor* color)
{
    if (!value.isString())
        return false;
    const QString text = value.toString();
    // QColor also parses names such as "red" and shorter forms such as "#fff". The length and
    // digit checks rule these out, so that only the form written by colorName() gets through.
    if (text.size() != 9 || text.at(0) != u'#')
        return false;
    for (qsizetype i = 1; i < 9; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')
            || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    const QColor parsed(text);
    if (!parsed.isValid())
        return false;
    *color = parsed;
    return true;
}

// An empty lane is written as an empty array, so blank timeline rows keep their place when the
// lanes are read back.
QJsonArray lanesJson(const QList<QList<QString>>& lanes)
{
    QJsonArray rows;
    for (const QList<QString>& lane : lanes)
        rows.append(QJsonArray::fromStringList(lane));
    return rows;
}

// Reads rows of ids, where an id may occur once in the whole structure and not just once per row.
// Empty rows are accepted, empty ids are not. Whether an id belongs to an existing overlay or zoom
// is not looked at here.
bool lanesFromJson(const QJsonValue& value, QList<QList<QString>>* lanes)
{
    if (!value.isArray())
        return false;
    const QJsonArray rows = value.toArray();
    if (rows.size() > maxLaneRows)
        return false;
    QList<QList<QString>> result;
    result.reserve(rows.size());
    QSet<QString> seen;
    for (const QJsonValue& rowValue : rows) {
        if (!rowValue.isArray())
            return false;
        const QJsonArray row = rowValue.toArray();
        if (row.size() > maxLaneIdsPerRow)
            return false;
        QList<QString> lane;
        lane.reserve(row.size());
        for (const QJsonValue& idValue : row) {
            if (!idValue.isString())
                return false;
            const QString id = idValue.toString();
            // The count is compared before the insertion, so the 4096th id still finds 4095 in the
            // set and is accepted, while the 4097th is refused.
            if (id.isEmpty() || id.size() > maxLaneIdLength || seen.contains(id)
                || seen.size() >= maxLaneIds)
                return false;
            seen.insert(id);
            lane.append(id);
        }
        result.append(lane);
    }
    *lanes = result;
    return true;
}

// Writes all 13 keys, including "offset", which backgroundFromJson() treats as optional. The
// picture comes in already encoded; an empty `png` yields an empty "imagePng" string, which is
// read back as no picture.
QJsonObject backgroundJson(const BackgroundStyle& style, const QByteArray& png)
{
    return QJsonObject{
        {QStringLiteral("enabled"), style.enabled},
        {QStringLiteral("kind"), backgroundKindName(style.kind)},
        {QStringLiteral("color"), colorName(style.color)},
        {QStringLiteral("color2"), colorName(style.color2)},
        {QStringLiteral("color3"), colorName(style.color3)},
        {QStringLiteral("padding"), style.padding},
        {QStringLiteral("inset"), style.inset},
        {QStringLiteral("shadow"), style.shadow},
        {QStringLiteral("radius"), style.radius},
        {QStringLiteral("alignment"), style.alignment},
        {QStringLiteral("offset"), QJsonArray{style.offsetX, style.offsetY}},
        {QStringLiteral("aspectRatio"), QJsonArray{style.aspectWidth, style.aspectHeight}},
        {QStringLiteral("imagePng"), QString::fromLatin1(png.toBase64())},
    };
}

// More lenient than argbText(): whatever QColor can parse is accepted, so a background colour may
// also be "#336699", which reads as opaque.
bool colorFromName(const QJsonValue& value, QColor* color)
{
    if (!value.isString())
        return false;
    const QColor parsed(value.toString());
    if (!parsed.isValid())
        return false;
    *color = parsed;
    return true;
}

// Reads an array of exactly two whole numbers. Both are checked before either output is written,
// and the limits passed in must fit an int because the values are converted to one.
bool wholePair(const QJsonValue& value, qint64 min, qint64 max, int* first, int* second)
{
    if (!value.isArray())
        return false;
    const QJsonArray pair = value.toArray();
    if (pair.size() != 2 || !integer(pair.at(0), min, max) || !integer(pair.at(1), min, max))
        return false;
    *first = int(pair.at(0).toDouble());
    *second = int(pair.at(1).toDouble());
    return true;
}

// Decodes an embedded picture in stages, each bounding the cost of the next: text length, decoded
// bytes, PNG chunks, declared dimensions and finally the pixels. Empty text is a success and gives
// a null image.
bool backgroundImageFromBase64(const QString& text, QImage* image)
{
    if (text.size() > embeddedBase64Chars)
        return false;
    if (text.isEmpty()) {
        *image = QImage();
        return true;
    }
    QByteArray png;
    if (!decodeBase64(text, embeddedPngBytes, &png))
        return false;
    // Stored pictures carry pixels only; text chunks would be inflated in
    // full before the size check.
    png = screenPng(png, PngTextChunks::Refuse);
    if (png.isEmpty())
        return false;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer, "PNG");
    reader.setDecideFormatFromContent(false);
    // With automatic transformation a picture turned by 90 degrees would come out as 30 by 40
    // although 40 by 30 was declared, and the comparison after decoding would fail.
    reader.setAutoTransform(false);
    // The size comes from the header, so an oversized picture is refused before memory for its
    // pixels is needed. For example, 8000 by 8000 is just accepted, while 16384 by 4000
    // (65,536,000 pixels) is not.
    const QSize declared = reader.size();
    if (declared.width() < 1 || declared.height() < 1 || declared.width() > maxPictureSide
        || declared.height() > maxPictureSide
        || qint64(declared.width()) * qint64(declared.height()) > maxPicturePixels)
        return false;
    const QImage decoded = reader.read();
    if (decoded.isNull() || decoded.size() != declared)
        return false;
    *image = decoded;
    return true;
}

// Parses into a local style that starts with the defaults and replaces `style` only at the end.
// The cheap checks come first; the picture is decoded once everything else has been accepted.
bool backgroundFromJson(const QJsonObject& object, BackgroundStyle* style)
{
    static const QSet<QString> known{
        QStringLiteral("enabled"), QStringLiteral("kind"),    QStringLiteral("color"),
        QStringLiteral("color2"),  QStringLiteral("color3"),  QStringLiteral("padding"),
        QStringLiteral("inset"),   QStringLiteral("shadow"),  QStringLiteral("radius"),
        QStringLiteral("alignment"), QStringLiteral("offset"), QStringLiteral("aspectRatio"),
        QStringLiteral("imagePng")};
    // Only "offset" may be missing, which gives 12 keys instead of 13. If another key is missing
    // instead, the count still fits, but its value is undefined and fails the check of its own
    // field, as a missing "color" does in colorFromName().
    if (object.size() != 12 && object.size() != 13)
        return false;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key()))
            return false;
    }
    const QJsonValue enabled = object.value(QStringLiteral("enabled"));
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const QJsonValue imagePng = object.value(QStringLiteral("imagePng"));
    const QJsonValue aspect = object.value(QStringLiteral("aspectRatio"));
    if (!enabled.isBool() || !kind.isString() || !imagePng.isString() || !aspect.isArray())
        return false;

    BackgroundStyle result;
    result.enabled = enabled.toBool();
    // Without the key the offsets keep the defaults of BackgroundStyle; a key that is present but
    // malformed is an error.
    if (object.contains(QStringLiteral("offset"))
        && !wholePair(object.value(QStringLiteral("offset")), -32768, 32768, &result.offsetX,
                      &result.offsetY))
        return false;

    bool kindKnown = false;
    // Compares with the names backgroundKindName() gives, the same function the writer uses, so
    // the two directions cannot drift apart. A new kind has to be added to this list or it will be
    // written but refused on reading.
    for (BackgroundKind candidate : {BackgroundKind::Solid, BackgroundKind::Gradient,
                                     BackgroundKind::Image, BackgroundKind::Blurred}) {
        if (kind.toString() == backgroundKindName(candidate)) {
            result.kind = candidate;
            kindKnown = true;
        }
    }
    if (!kindKnown || !colorFromName(object.value(QStringLiteral("color")), &result.color)
        || !colorFromName(object.value(QStringLiteral("color2")), &result.color2)
        || !colorFromName(object.value(QStringLiteral("color3")), &result.color3))
        return false;

    const QJsonValue padding = object.value(QStringLiteral("padding"));
    const QJsonValue inset = object.value(QStringLiteral("inset"));
    const QJsonValue radius = object.value(QStringLiteral("radius"));
    const QJsonValue shadow = object.value(QStringLiteral("shadow"));
    const QJsonValue alignment = object.value(QStringLiteral("alignment"));
    // Ranges are checked on the JSON numbers first, because the conversions to int below are only
    // meaningful for whole numbers that fit.
    if (!integer(padding, 0, 1024) || !integer(inset, 0, 1024) || !integer(radius, 0, 1024)
        || !integer(shadow, 0, 100) || !integer(alignment, 0, 65535))
        return false;
    result.padding = int(padding.toDouble());
    result.inset = int(inset.toDouble());
    result.radius = int(radius.toDouble());
    result.shadow = int(shadow.toDouble());
    result.alignment = int(alignment.toDouble());
    if (!wholePair(aspect, -1, 100, &result.aspectWidth, &result.aspectHeight))
        return false;
    if (!backgroundImageFromBase64(imagePng.toString(), &result.image))
        return false;
    // The checks above look at each field alone; this one judges the finished style, including the
    // decoded picture.
    if (!validateBackground(result))
        return false;
    *style = result;
    return true;
}

// Reads one zoom. Both times must lie within the timeline, from 0 to `durationMs` inclusive, but
// they are not compared with each other, and the id may be any string. The caller therefore passes
// the finished presentation to validateVideoPresentation().
bool zoomFromJson(const QJsonValue& value, qint64 durationMs, VideoZoom* zoom)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    // No list of known names is needed: seven keys are required below, so with a count of seven
    // there is no room for an unknown one.
    if (object.size() != 7)
        return false;
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue in = object.value(QStringLiteral("inMs"));
    const QJsonValue out = object.value(QStringLiteral("outMs"));
    const QJsonValue transition = object.value(QStringLiteral("transitionMs"));
    const QJsonValue scale = object.value(QStringLiteral("scale"));
    const QJsonValue center = object.value(QStringLiteral("center"));
    const QJsonValue follow = object.value(QStringLiteral("followCursor"));
    if (!id.isString() || !integer(in, 0, durationMs) || !integer(out, 0, durationMs)
        || !integer(transition, 0, maxTimeMs) || !number(scale, 1.0, 5.0, false)
        || !center.isArray() || !follow.isBool())
        return false;
    const QJsonArray point = center.toArray();
    if (point.size() != 2 || !number(point.at(0), 0.0, 1.0, false)
        || !number(point.at(1), 0.0, 1.0, false))
        return false;
    zoom->id = id.toString();
    zoom->inMs = qint64(in.toDouble());
    zoom->outMs = qint64(out.toDouble());
    zoom->transitionMs = qint64(transition.toDouble());
    zoom->scale = scale.toDouble();
    zoom->center = QPointF(point.at(0).toDouble(), point.at(1).toDouble());
    zoom->followCursor = follow.toBool();
    return true;
}

// Guards the writer against values that have no name in the tables or that cursorEffectsFromJson()
// would refuse. The casts to unsigned cover negative values too: -1 becomes 4294967295 and fails
// the upper limit.
bool cursorEffectsWritable(const VideoCursorEffects& effects)
{
    return unsigned(effects.shape) <= unsigned(VideoCursorShape::TouchDot)
        && unsigned(effects.clickStyle) <= 3u && std::isfinite(effects.clickScale)
        && effects.clickScale >= 0.5 && effects.clickScale <= 5.0;
}

} // namespace

namespace videojson {

QString webcamShapeName(VideoWebcamShape shape) { return nameAt(webcamShapeNames, int(shape)); }

// An invalid colour is written as null rather than as a colour value, so that "use the shape's
// default" survives storing and is not frozen into a fixed colour.
QJsonObject effectColorsJson(const VideoEffectColors& colors)
{
    auto entry = [](const QColor& color) {
        return color.isValid() ? QJsonValue(colorName(color)) : QJsonValue(QJsonValue::Null);
    };
    return QJsonObject{{QStringLiteral("fill"), entry(colors.fill)},
                       {QStringLiteral("outline"), entry(colors.outline)}};
}

// Counterpart of effectColorsJson(): null becomes an invalid QColor, a string must have the strict
// "#AARRGGBB" form, and both keys have to be present even if both are null. `colors` changes only
// on success.
bool effectColorsFromJson(const QJsonValue& value, VideoEffectColors* colors)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    if (object.size() != 2 || !object.contains(QStringLiteral("fill"))
        || !object.contains(QStringLiteral("outline")))
        return false;
    VideoEffectColors result;
    auto read = [](const QJsonValue& entry, QColor* color) {
        if (entry.isNull()) {
            *color = QColor();
            return true;
        }
        return argbText(entry, color);
    };
    if (!read(object.value(QStringLiteral("fill")), &result.fill)
        || !read(object.value(QStringLiteral("outline")), &result.outline))
        return false;
    *colors = result;
    return true;
}

bool webcamFromJson(const QJsonObject& object, VideoWebcamStyle* style, int version)
{
    // Version 2 has the five basic keys, version 3 adds "boundsSpace", and version 7 adds
    // "borderWidth" and "borderColor", which makes eight. Versions 4 to 6 leave the webcam object
    // as it was in version 3.
    const qsizetype keys = version == 2 ? 5 : (version == 7 ? 8 : 6);
    if (version < 2 || version > 7 || object.size() != keys)
        return false;
    const QJsonValue shape = object.value(QStringLiteral("shape"));
    const QJsonValue visible = object.value(QStringLiteral("visible"));
    const QJsonValue fullscreen = object.value(QStringLiteral("fullscreen"));
    if (!shape.isString() || !visible.isBool() || !fullscreen.isBool())
        return false;
    VideoWebcamStyle result;
    if (!rectFromJson(object.value(QStringLiteral("bounds")), &result.bounds)
        || !rectFromJson(object.value(QStringLiteral("crop")), &result.crop))
        return false;
    // The index can be cast to the enum because the name table follows the enum's order.
    const std::optional<int> shapeIndex = indexOf(webcamShapeNames, shape.toString());
    if (!shapeIndex)
        return false;
    result.shape = VideoWebcamShape(*shapeIndex);
    result.visible = visible.toBool();
    result.fullscreen = fullscreen.toBool();
    // A version 2 object has no such key and keeps the default 0, so its bounds refer to the
    // source video area.
    if (version >= 3) {
        const QJsonValue space = object.value(QStringLiteral("boundsSpace"));
        if (!space.isString())
            return false;
        if (space.toString() == QLatin1StringView("canvas"))
            result.boundsSpace = 1;
        else if (space.toString() == QLatin1StringView("source"))
            result.boundsSpace = 0;
        else
            return false;
    }
    // Older versions keep the struct's defaults, a white border of width 0, which is the very case
    // in which the writer leaves these keys out.
    if (version == 7) {
        const QJsonValue width = object.value(QStringLiteral("borderWidth"));
        if (!argbText(object.value(QStringLiteral("borderColor")), &result.borderColor)
            || !integer(width, 0, 64))
            return false;
        result.borderWidth = int(width.toDouble());
    }
    *style = result;
    return true;
}

// Reads the cursor effects in one of two forms: three keys, or five when `withColors` is set, as
// it is from version 5 on. Without colours the result holds invalid ones, so each shape keeps its
// default colours.
bool cursorEffectsFromJson(const QJsonObject& object, VideoCursorEffects* effects, bool withColors)
{
    if (object.size() != (withColors ? 5 : 3))
        return false;
    const QJsonValue shape = object.value(QStringLiteral("shape"));
    const QJsonValue clickStyle = object.value(QStringLiteral("clickStyle"));
    const QJsonValue clickScale = object.value(QStringLiteral("clickScale"));
    if (!shape.isString() || !clickStyle.isString() || !number(clickScale, 0.5, 5.0, false))
        return false;
    const std::optional<int> shapeIndex = indexOf(cursorShapeNames, shape.toString());
    const std::optional<int> styleIndex = indexOf(clickStyleNames, clickStyle.toString());
    if (!shapeIndex || !styleIndex)
        return false;
    VideoCursorEffects result;
    result.shape = VideoCursorShape(*shapeIndex);
    result.clickStyle = *styleIndex;
    result.clickScale = clickScale.toDouble();
    if (withColors
        && (!effectColorsFromJson(object.value(QStringLiteral("cursorColors")), &result.cursorColors)
            || !effectColorsFromJson(object.value(QStringLiteral("clickColors")),
                                     &result.clickColors)))
        return false;
    *effects = result;
    return true;
}

} // namespace videojson

// The background picture, the webcam style and the cursor effects can each make the result empty,
// so callers must check for an empty object before storing it. Zooms, lanes and cursorScale are
// written as they are and judged when read.
QJsonObject videoPresentationToJson(const VideoPresentation& presentation)
{
    QByteArray png;
    if (!backgroundBytes(presentation.background.image, &png))
        return {};
    const QJsonObject background = backgroundJson(presentation.background, png);

    const VideoWebcamStyle& webcam = presentation.webcam;
    if (!validateVideoWebcamStyle(webcam))
        return {};

    QJsonArray zooms;
    for (const VideoZoom& zoom : presentation.zooms) {
        // These are the seven keys zoomFromJson() counts; one more or less here would make the
        // stored presentation unreadable.
        zooms.append(QJsonObject{
            {QStringLiteral("id"), zoom.id},
            {QStringLiteral("inMs"), zoom.inMs},
            {QStringLiteral("outMs"), zoom.outMs},
            {QStringLiteral("transitionMs"), zoom.transitionMs},
            {QStringLiteral("scale"), zoom.scale},
            {QStringLiteral("center"), QJsonArray{zoom.center.x(), zoom.center.y()}},
            {QStringLiteral("followCursor"), zoom.followCursor},
        });
    }

    const VideoCursorEffects& effects = presentation.cursorEffects;
    if (!cursorEffectsWritable(effects))
        return {};

    // The colour counts even when the width is 0, so a red border that is switched off still leads
    // to version 7 and keeps its colour for the next time.
    const bool border = webcam.borderWidth != 0 || webcam.borderColor != QColor(Qt::white);
    QJsonObject webcamObject{
        {QStringLiteral("bounds"), rectJson(webcam.bounds)},
        {QStringLiteral("crop"), rectJson(webcam.crop)},
        {QStringLiteral("shape"), webcamShapeName(webcam.shape)},
        {QStringLiteral("visible"), webcam.visible},
        {QStringLiteral("fullscreen"), webcam.fullscreen},
        {QStringLiteral("boundsSpace"),
         webcam.boundsSpace == 1 ? QStringLiteral("canvas") : QStringLiteral("source")},
    };
    // Together with the six keys above this gives the eight that webcamFromJson() expects of
    // version 7. `border` alone selects that version below, so keys and version always agree.
    if (border) {
        webcamObject.insert(QStringLiteral("borderWidth"), webcam.borderWidth);
        webcamObject.insert(QStringLiteral("borderColor"), colorName(webcam.borderColor));
    }

    // One chosen colour is enough; the other three are then written as null.
    const bool colorsSet = effects.cursorColors.fill.isValid()
        || effects.cursorColors.outline.isValid() || effects.clickColors.fill.isValid()
        || effects.clickColors.outline.isValid();
    const bool effectsSet = effects.shape != VideoCursorShape::Standard || effects.clickStyle != 0
        || effects.clickScale != 1.0;
    // Tested from the newest feature to the oldest, because a higher version also carries the
    // fields of the lower ones. Hidden clicks together with a hand cursor give version 6, which
    // includes the cursor effects; testing the effects first would give 4 and lose the hidden
    // clicks. The lowest is 3, since "boundsSpace" is always written.
    int version = 3;
    if (border)
        version = 7;
    else if (!presentation.clicksVisible || !presentation.shortcutsVisible)
        version = 6;
    else if (colorsSet)
        version = 5;
    else if (effectsSet)
        version = 4;

    QJsonObject object{
        {QStringLiteral("version"), version},
        {QStringLiteral("background"), background},
        {QStringLiteral("zooms"), zooms},
        {QStringLiteral("cursorScale"), presentation.cursorScale},
        {QStringLiteral("cursorVisible"), presentation.cursorVisible},
        {QStringLiteral("webcam"), webcamObject},
    };
    // From here on, keys follow the version and not the setting that raised it. A presentation
    // that is version 7 only for its border still gets default effects, null colours and both
    // visibility flags, because the reader counts them.
    if (version >= 4) {
        QJsonObject effectsObject{
            {QStringLiteral("shape"), nameAt(cursorShapeNames, int(effects.shape))},
            {QStringLiteral("clickStyle"), nameAt(clickStyleNames, effects.clickStyle)},
            {QStringLiteral("clickScale"), effects.clickScale},
        };
        if (version >= 5) {
            effectsObject.insert(QStringLiteral("cursorColors"), effectColorsJson(effects.cursorColors));
            effectsObject.insert(QStringLiteral("clickColors"), effectColorsJson(effects.clickColors));
        }
        object.insert(QStringLiteral("cursorEffects"), effectsObject);
    }
    if (version >= 6) {
        object.insert(QStringLiteral("clicksVisible"), presentation.clicksVisible);
        object.insert(QStringLiteral("shortcutsVisible"), presentation.shortcutsVisible);
    }
    // Lanes may accompany any version and do not raise it. They are left out when empty, and the
    // reader takes them out of its key count.
    if (!presentation.overlayLanes.isEmpty())
        object.insert(QStringLiteral("overlayLanes"), lanesJson(presentation.overlayLanes));
    if (!presentation.zoomLanes.isEmpty())
        object.insert(QStringLiteral("zoomLanes"), lanesJson(presentation.zoomLanes));
    return object;
}

bool videoPresentationFromJson(const QJsonObject& object, qint64 durationMs,
                               VideoPresentation* presentation, QString* error)
{
    // Any structural error gives this one message. Only validateVideoPresentation() at the end
    // reports a more specific one.
    auto refuse = [error] {
        *error = QCoreApplication::translate("QObject", "Ungültige gespeicherte Videodarstellung.");
        return false;
    };

    const QJsonValue versionValue = object.value(QStringLiteral("version"));
    const QJsonValue background = object.value(QStringLiteral("background"));
    const QJsonValue zooms = object.value(QStringLiteral("zooms"));
    const QJsonValue cursorScale = object.value(QStringLiteral("cursorScale"));
    const QJsonValue cursorVisible = object.value(QStringLiteral("cursorVisible"));
    // The version has to be checked before it is used as an index into the key table below.
    if (!integer(versionValue, 1, 7) || !background.isObject() || !zooms.isArray()
        || !number(cursorScale, 0.5, 5.0, false) || !cursorVisible.isBool())
        return refuse();
    const int version = int(versionValue.toDouble());

    // Number of top-level keys by version, with index 0 as a filler. Version 1 has the five read
    // above, version 2 adds "webcam", version 4 "cursorEffects", and version 6 the two visibility
    // flags. Versions 3, 5 and 7 change only nested objects.
    static constexpr std::array<qsizetype, 8> kKeys{0, 5, 6, 6, 7, 7, 9, 9};
    // The optional lane keys are not counted: a version 6 object with both has 11 keys, and 11 - 2
    // gives the expected 9.
    const qsizetype keys = object.size() - (object.contains(QStringLiteral("overlayLanes")) ? 1 : 0)
        - (object.contains(QStringLiteral("zoomLanes")) ? 1 : 0);
    if (keys != kKeys[std::size_t(version)])
        return refuse();
    const QJsonValue webcam = object.value(QStringLiteral("webcam"));
    const QJsonValue effects = object.value(QStringLiteral("cursorEffects"));
    if ((version >= 2 && !webcam.isObject()) || (version >= 4 && !effects.isObject()))
        return refuse();

    // Starts with the defaults, which stand for whatever an older version does not contain, such
    // as the webcam style in version 1 or visible clicks before version 6.
    VideoPresentation result;
    if (object.contains(QStringLiteral("overlayLanes"))
        && !lanesFromJson(object.value(QStringLiteral("overlayLanes")), &result.overlayLanes))
        return refuse();
    if (object.contains(QStringLiteral("zoomLanes"))
        && !lanesFromJson(object.value(QStringLiteral("zoomLanes")), &result.zoomLanes))
        return refuse();

    if (!backgroundFromJson(background.toObject(), &result.background))
        return refuse();
    if (version >= 2 && !webcamFromJson(webcam.toObject(), &result.webcam, version))
        return refuse();
    if (version >= 4 && !cursorEffectsFromJson(effects.toObject(), &result.cursorEffects, version >= 5))
        return refuse();
    if (version >= 6) {
        const QJsonValue clicks = object.value(QStringLiteral("clicksVisible"));
        const QJsonValue shortcuts = object.value(QStringLiteral("shortcutsVisible"));
        if (!clicks.isBool() || !shortcuts.isBool())
            return refuse();
        result.clicksVisible = clicks.toBool();
        result.shortcutsVisible = shortcuts.toBool();
    }
    result.cursorScale = cursorScale.toDouble();
    result.cursorVisible = cursorVisible.toBool();

    const QJsonArray zoomArray = zooms.toArray();
    // Checked before the list is reserved, so the stored array cannot dictate the amount of
    // memory.
    if (zoomArray.size() > maxZooms)
        return refuse();
    result.zooms.reserve(zoomArray.size());
    for (const QJsonValue& value : zoomArray) {
        VideoZoom zoom;
        if (!zoomFromJson(value, durationMs, &zoom))
            return refuse();
        result.zooms.append(zoom);
    }

    // Runs last because it needs the complete presentation and the timeline length. It fills
    // `error` itself, so refuse() is not used here, which would overwrite its message. Only after
    // it succeeds is the caller's presentation replaced.
    if (!validateVideoPresentation(result, durationMs, error))
        return false;
    *presentation = std::move(result);
    return true;
}

} // namespace glimmora
