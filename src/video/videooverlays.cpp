/*
 * Converts video overlays to and from JSON, compares them and checks them against the limits of a
 * project. Reading takes each element through overlayFromJson into a local list, then applies the
 * size budget and validateVideoOverlays, and replaces the caller's list only at the end. Writing
 * makes no checks of its own, so a list should pass validateVideoOverlays first. annotationKeys,
 * overlayFromJson, annotationJson and annotationJsonEqual describe the same properties and have to
 * change together. Encoded pictures are shared through the per-thread cache in embeddedImage,
 * which validation fills and writing reads.
 */
#include "video/videooverlays.h"

#include "document/embeddedimage.h"
#include "document/validation.h"
#include "video/videojsonsupport.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <array>
#include <cmath>
#include <optional>

namespace glimmora {

using namespace videojson;

namespace {

// Also named in an error text of validateVideoOverlays and matched by maxEntries in embeddedImage,
// so a new limit has to be carried to both places.
constexpr qsizetype maxOverlays = 128;
constexpr qsizetype maxPoints = 100'000;
constexpr double coordinateLimit = 10'000'000.0;
// Counts pixels in memory, not PNG bytes: a 4000 x 4000 picture at 32 bits per pixel takes
// 64,000,000 bytes, so four fit and a fifth does not.
constexpr qint64 imageDataBudget = 268'435'456; // 256 MiB of decoded pixels
// overlayFromJson demands eight keys by type and six more as numbers, and 8 + 6 gives this
// minimum; the other known keys may be absent.
constexpr qsizetype requiredAnnotationKeys = 14;

// Returns false so that a caller can report and leave in one statement. The text has to be marked
// with QT_TRANSLATE_NOOP under "QObject", the context looked up here, or its translation is not
// found. A null `error` just drops the message.
bool fail(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
    return false;
}

// Built once on first use and shared by later calls. A property missing from this set makes
// overlayFromJson refuse the element, so a key that annotationJson starts to write has to be added
// here too.
const QSet<QString>& annotationKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("id"),          QStringLiteral("kind"),
        QStringLiteral("canvasOverlay"), QStringLiteral("curvedArrow"),
        QStringLiteral("bounds"),      QStringLiteral("points"),
        QStringLiteral("stroke"),      QStringLiteral("fill"),
        QStringLiteral("strokeWidth"), QStringLiteral("opacity"),
        QStringLiteral("rotationDegrees"), QStringLiteral("text"),
        QStringLiteral("fontFamily"),  QStringLiteral("fontSize"),
        QStringLiteral("alignment"),   QStringLiteral("lineHeight"),
        QStringLiteral("bold"),        QStringLiteral("italic"),
        QStringLiteral("underline"),   QStringLiteral("strikeOut"),
        QStringLiteral("blockSize"),   QStringLiteral("sequenceValue"),
        QStringLiteral("arrowHeadStyle"), QStringLiteral("doubleHeaded"),
        QStringLiteral("stepAppearance"), QStringLiteral("shapeAppearance"),
        QStringLiteral("imagePng")};
    return keys;
}

bool coordinate(const QJsonValue& value)
{
    return number(value, -coordinateLimit, coordinateLimit, false);
}

// An optional key that, when present, must be a bool.
bool optionalBool(const QJsonObject& object, const QString& key, bool* target)
{
    // An absent key leaves `target` at the value its owner gave it and counts as success; a JSON
    // null is present but no bool, so it fails.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return true;
    if (!it->isBool())
        return false;
    *target = it->toBool();
    return true;
}

// Compares two enumeration values the way their optional JSON keys do: the
// key is written only for a value other than the first, under its name.
template <typename Enum, typename NameOf>
bool sameOptionalName(Enum a, Enum b, NameOf nameOf)
{
    if (a == b)
        return true;
    // One side would write the key and the other would not, so the objects differ whatever the
    // names are. This relies on the omitted value being 0 in each enumeration passed in.
    if ((int(a) == 0) != (int(b) == 0))
        return false;
    return nameOf(a) == nameOf(b);
}

// The one-object document each overlay is checked as; one per thread so
// that a check does not allocate a picture.
const QImage& transparentPixel()
{
    thread_local const QImage pixel = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        return image;
    }();
    return pixel;
}

// Reads one overlay element; the running image total is raised by what the
// element decodes.
bool overlayFromJson(const QJsonValue& element, qint64* imageBytes, VideoOverlay* overlay,
                     QString* error)
{
    if (!element.isObject())
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiges Videoobjekt."));
    const QJsonObject object = element.toObject();
    const QJsonValue annotationValue = object.value(QStringLiteral("annotation"));
    // Five keys are allowed and five are asked for: the annotation here and the four times below.
    // A missing time reads as undefined and fails in whole(), so the count is enough to rule out
    // unknown keys.
    if (object.size() != 5 || !annotationValue.isObject())
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Videoobjektstruktur."));

    // Filled in the order of timeKeys, which the assignments at the end of the function rely on by
    // index.
    qint64 times[4];
    const std::array<QString, 4> timeKeys{QStringLiteral("inMs"), QStringLiteral("outMs"),
                                          QStringLiteral("fadeInMs"), QStringLiteral("fadeOutMs")};
    for (std::size_t i = 0; i < timeKeys.size(); ++i) {
        times[i] = whole(object.value(timeKeys[i]));
        if (times[i] < 0)
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Videoobjektzeit."));
    }

    const QJsonObject json = annotationValue.toObject();
    const QSet<QString>& known = annotationKeys();
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        if (!known.contains(it.key()))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Unbekannte Videoobjekt-Eigenschaft."));
    }

    const QJsonValue id = json.value(QStringLiteral("id"));
    const QJsonValue kindValue = json.value(QStringLiteral("kind"));
    const QJsonValue bounds = json.value(QStringLiteral("bounds"));
    const QJsonValue points = json.value(QStringLiteral("points"));
    const QJsonValue stroke = json.value(QStringLiteral("stroke"));
    const QJsonValue fill = json.value(QStringLiteral("fill"));
    const QJsonValue text = json.value(QStringLiteral("text"));
    const QJsonValue fontFamily = json.value(QStringLiteral("fontFamily"));
    const QJsonValue canvasOverlay = json.value(QStringLiteral("canvasOverlay"));
    const std::optional<AnnotationKind> knownKind = kindValue.isString()
        ? annotationKindFromName(kindValue.toString())
        : std::nullopt;
    // A missing key yields an undefined value, which fails its type test, so these tests also
    // prove presence. Only canvasOverlay is looked up with contains() first, because it may be
    // absent. The limit on points applies before any point is converted.
    if (json.size() < requiredAnnotationKeys
        || (json.contains(QStringLiteral("canvasOverlay")) && !canvasOverlay.isBool()) || !knownKind
        || !id.isString() || !bounds.isArray() || bounds.toArray().size() != 4 || !points.isArray()
        || points.toArray().size() > maxPoints || !stroke.isString() || !fill.isString()
        || !text.isString() || !fontFamily.isString())
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Videoobjekt-Annotation."));
    const AnnotationKind kind = knownKind.value_or(AnnotationKind::Rectangle);

    const QJsonArray boundsArray = bounds.toArray();
    for (const QJsonValue& value : boundsArray) {
        if (!coordinate(value))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Objektposition."));
    }

    const QJsonValue strokeWidth = json.value(QStringLiteral("strokeWidth"));
    const QJsonValue opacity = json.value(QStringLiteral("opacity"));
    const QJsonValue fontSize = json.value(QStringLiteral("fontSize"));
    const QJsonValue alignment = json.value(QStringLiteral("alignment"));
    const QJsonValue blockSize = json.value(QStringLiteral("blockSize"));
    const QJsonValue sequenceValue = json.value(QStringLiteral("sequenceValue"));
    // Only a coarse range is tested here: an opacity of 50 passes and is refused later by
    // validAnnotation, which wants 0 to 1.
    for (const QJsonValue* value : {&strokeWidth, &opacity, &fontSize, &alignment, &blockSize,
                                    &sequenceValue}) {
        if (!number(*value, 0.0, coordinateLimit, false))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Videoobjektstil."));
    }
    // These three end up in int fields, so 2.5 is refused here instead of being cut to 2. The
    // upper limit of 10,000,000 is far below the largest int, so the casts cannot overflow.
    for (const QJsonValue* value : {&alignment, &blockSize, &sequenceValue}) {
        if (!number(*value, 0.0, coordinateLimit, true))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger ganzzahliger Objektstil."));
    }

    Annotation a;
    a.canvasOverlay = canvasOverlay.toBool(false);

    // The key is bound to its kind: a step style on another kind is refused even if its name is
    // known. Without the key, the default of a new Annotation stays.
    if (const auto it = json.constFind(QStringLiteral("stepAppearance")); it != json.constEnd()) {
        const auto value = it->isString() ? stepAppearanceFromName(it->toString()) : std::nullopt;
        if (kind != AnnotationKind::Step || !value)
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Nummernstil."));
        a.stepAppearance = *value;
    }
    if (const auto it = json.constFind(QStringLiteral("shapeAppearance")); it != json.constEnd()) {
        const auto value = it->isString() ? shapeAppearanceFromName(it->toString()) : std::nullopt;
        if ((kind != AnnotationKind::Rectangle && kind != AnnotationKind::Ellipse) || !value)
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Formstil."));
        a.shapeAppearance = *value;
    }
    if (const auto it = json.constFind(QStringLiteral("arrowHeadStyle")); it != json.constEnd()) {
        const auto value = it->isString() ? arrowHeadStyleFromName(it->toString()) : std::nullopt;
        if (!value)
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Video-Pfeilart."));
        a.arrowHeadStyle = *value;
    }
    if (!optionalBool(json, QStringLiteral("doubleHeaded"), &a.doubleHeaded))
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Video-Doppelpfeilmodus."));
    if (!optionalBool(json, QStringLiteral("curvedArrow"), &a.curvedArrow))
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Kurvenmodus des Pfeils."));
    if (const auto it = json.constFind(QStringLiteral("rotationDegrees")); it != json.constEnd()) {
        const double value = it->toDouble();
        if (!it->isDouble() || !std::isfinite(value) || value < 0 || value >= 360)
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Drehwinkel des Videoobjekts."));
        a.rotationDegrees = value;
    }
    if (const auto it = json.constFind(QStringLiteral("lineHeight")); it != json.constEnd()) {
        if (!number(*it, 25.0, 400.0, false))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Video-Zeilenabstand."));
        a.lineHeight = it->toDouble();
    }
    if (!optionalBool(json, QStringLiteral("bold"), &a.bold)
        || !optionalBool(json, QStringLiteral("italic"), &a.italic)
        || !optionalBool(json, QStringLiteral("underline"), &a.underline)
        || !optionalBool(json, QStringLiteral("strikeOut"), &a.strikeOut))
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Video-Schriftformatierung."));

    a.id = id.toString();
    a.kind = kind;

    const auto imageIt = json.constFind(QStringLiteral("imagePng"));
    if (a.kind == AnnotationKind::Image) {
        // The text length is tested before decoding, so an overlong string costs no decode.
        // 2,097,152 bytes need 699,051 groups of 4 characters, which is 2,796,204; without
        // padding, that many characters can hold 2,097,153 bytes, so decodeBase64 still tests the
        // decoded size.
        if (imageIt == json.constEnd() || !imageIt->isString() || imageIt->toString().isEmpty()
            || imageIt->toString().size() > embeddedBase64Chars)
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Das eingebettete Video-Bildobjekt ist "
                                                            "ungültig oder zu groß."));
        QByteArray png;
        if (!decodeBase64(imageIt->toString(), embeddedPngBytes, &png))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Das eingebettete Video-Bildobjekt "
                                                            "enthält ungültige PNG-Daten."));
        // The decoder gets what is left of the shared budget: after pictures of 200 MiB, 56 MiB
        // remain for this one. It also gets `error`, so a null image returns without another
        // message that would overwrite it.
        a.image = annotationImageFromPng(png, imageDataBudget - *imageBytes, error);
        if (a.image.isNull())
            return false;
        *imageBytes += a.image.sizeInBytes();
    } else if (imageIt != json.constEnd()) {
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ein gewöhnliches Videoobjekt enthält "
                                                        "unzulässige Bilddaten."));
    }

    a.bounds = QRectF(boundsArray.at(0).toDouble(), boundsArray.at(1).toDouble(),
                      boundsArray.at(2).toDouble(), boundsArray.at(3).toDouble());
    a.stroke = QColor(stroke.toString());
    a.fill = QColor(fill.toString());
    a.strokeWidth = strokeWidth.toDouble();
    a.opacity = opacity.toDouble();
    a.fontSize = fontSize.toDouble();
    a.textAlignment = int(alignment.toDouble());
    a.blockSize = int(blockSize.toDouble());
    a.sequenceValue = int(sequenceValue.toDouble());
    a.text = text.toString();
    a.fontFamily = fontFamily.toString();

    const QJsonArray pointArray = points.toArray();
    a.points.reserve(pointArray.size());
    for (const QJsonValue& value : pointArray) {
        const QJsonArray pair = value.toArray();
        // toArray() on another type gives an empty array, so the conversion may come before the
        // isArray() test; the size test then comes before at().
        if (!value.isArray() || pair.size() != 2 || !coordinate(pair.at(0)) || !coordinate(pair.at(1)))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültiger Linienpunkt."));
        a.points.append(QPointF(pair.at(0).toDouble(), pair.at(1).toDouble()));
    }

    // The result is handed over only here, so a refused element leaves `overlay` untouched, though
    // `imageBytes` may already have grown.
    overlay->annotation = std::move(a);
    overlay->inMs = times[0];
    overlay->outMs = times[1];
    overlay->fadeInMs = times[2];
    overlay->fadeOutMs = times[3];
    return true;
}

} // namespace

namespace videojson {

// Keys inserted after the initializer are left out at their default value, and the reader then
// keeps the default of a new Annotation. A new field also needs a test in annotationJsonEqual, or
// two annotations that differ only there count as equal and VideoOverlay::operator== misses the
// change.
QJsonObject annotationJson(const Annotation& a, bool includeImage)
{
    QJsonArray points;
    for (const QPointF& point : a.points)
        points.append(QJsonArray{point.x(), point.y()});
    QJsonObject object{
        {QStringLiteral("id"), a.id},
        {QStringLiteral("kind"), annotationKindName(a.kind)},
        {QStringLiteral("canvasOverlay"), a.canvasOverlay},
        {QStringLiteral("curvedArrow"), a.curvedArrow},
        {QStringLiteral("bounds"),
         QJsonArray{a.bounds.x(), a.bounds.y(), a.bounds.width(), a.bounds.height()}},
        {QStringLiteral("points"), points},
        {QStringLiteral("stroke"), a.stroke.name(QColor::HexArgb)},
        {QStringLiteral("fill"), a.fill.name(QColor::HexArgb)},
        {QStringLiteral("strokeWidth"), a.strokeWidth},
        {QStringLiteral("opacity"), a.opacity},
        {QStringLiteral("rotationDegrees"), a.rotationDegrees},
        {QStringLiteral("text"), a.text},
        {QStringLiteral("fontFamily"), a.fontFamily},
        {QStringLiteral("fontSize"), a.fontSize},
        {QStringLiteral("alignment"), a.textAlignment},
        {QStringLiteral("lineHeight"), a.lineHeight},
        {QStringLiteral("bold"), a.bold},
        {QStringLiteral("italic"), a.italic},
        {QStringLiteral("underline"), a.underline},
        {QStringLiteral("strikeOut"), a.strikeOut},
        {QStringLiteral("blockSize"), a.blockSize},
        {QStringLiteral("sequenceValue"), a.sequenceValue},
    };
    if (a.arrowHeadStyle != ArrowHeadStyle::Classic)
        object.insert(QStringLiteral("arrowHeadStyle"), arrowHeadStyleName(a.arrowHeadStyle));
    if (a.doubleHeaded)
        object.insert(QStringLiteral("doubleHeaded"), true);
    if (a.stepAppearance != StepAppearance::Outlined)
        object.insert(QStringLiteral("stepAppearance"), stepAppearanceName(a.stepAppearance));
    if (a.shapeAppearance != ShapeAppearance::Automatic)
        object.insert(QStringLiteral("shapeAppearance"), shapeAppearanceName(a.shapeAppearance));
    // An image that embeddedImage cannot encode gives an empty string here, which overlayFromJson
    // refuses. Running validateVideoOverlays before the write catches such an image.
    if (includeImage && a.kind == AnnotationKind::Image)
        object.insert(QStringLiteral("imagePng"),
                      QString::fromLatin1(embeddedImage(a.image).toBase64()));
    return object;
}

bool annotationJsonEqual(const Annotation& a, const Annotation& b)
{
    // Field by field in the terms annotationJson writes them: names for the
    // enumerations, the alpha-first RGB value for colours (what
    // QColor::name(HexArgb) prints), plain double comparison for numbers,
    // and the optional keys only where they are written.
    if (a.id != b.id || a.canvasOverlay != b.canvasOverlay || a.curvedArrow != b.curvedArrow)
        return false;
    if (a.kind != b.kind && annotationKindName(a.kind) != annotationKindName(b.kind))
        return false;
    if (a.bounds.x() != b.bounds.x() || a.bounds.y() != b.bounds.y()
        || a.bounds.width() != b.bounds.width() || a.bounds.height() != b.bounds.height())
        return false;
    if (a.points.size() != b.points.size())
        return false;
    // Copies of a QList share storage until one is modified, so equal pointers mean equal points
    // without comparing pairs, apart from NaN.
    if (a.points.constData() != b.points.constData()) {
        for (qsizetype i = 0; i < a.points.size(); ++i) {
            const QPointF& p = a.points.at(i);
            const QPointF& q = b.points.at(i);
            if (p.x() != q.x() || p.y() != q.y())
                return false;
        }
    } else {
        // Shared storage still holds NaN coordinates, which JSON compares
        // unequal to themselves.
        for (const QPointF& p : a.points) {
            if (std::isnan(p.x()) || std::isnan(p.y()))
                return false;
        }
    }
    // rgba() holds 8 bits per channel, the same precision as the written name, so colours that
    // differ by less than that compare equal, as do their JSON texts.
    if (a.stroke.rgba() != b.stroke.rgba() || a.fill.rgba() != b.fill.rgba())
        return false;
    if (a.strokeWidth != b.strokeWidth || a.opacity != b.opacity
        || a.rotationDegrees != b.rotationDegrees || a.fontSize != b.fontSize
        || a.lineHeight != b.lineHeight)
        return false;
    if (a.text != b.text || a.fontFamily != b.fontFamily || a.textAlignment != b.textAlignment
        || a.bold != b.bold || a.italic != b.italic || a.underline != b.underline
        || a.strikeOut != b.strikeOut || a.blockSize != b.blockSize
        || a.sequenceValue != b.sequenceValue || a.doubleHeaded != b.doubleHeaded)
        return false;
    return sameOptionalName(a.arrowHeadStyle, b.arrowHeadStyle, arrowHeadStyleName)
        && sameOptionalName(a.stepAppearance, b.stepAppearance, stepAppearanceName)
        && sameOptionalName(a.shapeAppearance, b.shapeAppearance, shapeAppearanceName);
}

QByteArray embeddedImage(const QImage& image)
{
    struct Entry {
        qint64 key;
        QByteArray png;
    };
    // Newest first. Every commit validates and then writes each picture of
    // the project, so the cache holds as many pictures as a project can
    // (one per overlay); the byte cap keeps it near the size of what a
    // project can store at all (4 MiB of JSON). A key identifies pixels for
    // the life of the process, so holding the key alone pins no picture.
    constexpr qsizetype maxEntries = 128;
    constexpr qsizetype maxBytes = 8 * 1024 * 1024;
    thread_local QList<Entry> cache;
    thread_local qsizetype cachedBytes = 0;
    // QImage gives modified pixels a new key, so a changed picture misses the cache, while copies
    // that still share pixels hit the same entry.
    const qint64 key = image.cacheKey();
    // A hit does not move the entry to the front, so entries leave in the order they were added,
    // not by last use.
    for (const Entry& entry : std::as_const(cache)) {
        if (entry.key == key)
            return entry.png;
    }
    QByteArray png = annotationImagePng(image, embeddedPngBytes);
    // A failed encoding is stored as an empty array as well, so a picture that is too large is not
    // encoded again while its entry lasts.
    cache.prepend({key, png});
    cachedBytes += png.size();
    // The newest entry stays even if it alone passes the byte cap. With pictures of 2 MiB each,
    // four reach exactly 8 MiB and stay; a fifth makes 10 MiB and drops the oldest.
    while (cache.size() > 1 && (cache.size() > maxEntries || cachedBytes > maxBytes)) {
        cachedBytes -= cache.last().png.size();
        cache.removeLast();
    }
    return png;
}

bool validAnnotation(const Annotation& annotation, QString* error)
{
    // isfinite() is needed because NaN is neither below 0 nor above 1 and would pass the two
    // comparisons.
    if (!std::isfinite(annotation.opacity) || annotation.opacity < 0 || annotation.opacity > 1)
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Videoobjekt-Deckkraft."));
    if (annotation.kind == AnnotationKind::Dimension)
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Videoobjekt-Annotation."));

    DocumentState document;
    document.id = QStringLiteral("video-overlay");
    document.baseImage = transparentPixel();
    document.annotations.append(annotation);
    if (annotation.kind == AnnotationKind::Redaction) {
        // A video redaction is drawn opaque whatever its fade, so a
        // translucent or faded one is still a valid overlay.
        Annotation& redaction = document.annotations.first();
        // Changes the copy in the document only: the caller's annotation keeps its alpha and
        // opacity, and the opacity test above has already seen the real value.
        redaction.fill.setAlpha(255);
        redaction.opacity = 1.0;
    }
    return validateDocument(document, error);
}

bool frameSizeValid(QSize size, QString* error)
{
    // Both limits matter: 8000 x 8000 gives exactly 64,000,000 pixels and passes, while 32768 x
    // 1954 gives 64,028,672 and fails though each side is in range.
    if (size.width() >= 1 && size.height() >= 1 && size.width() <= 32768 && size.height() <= 32768
        && qint64(size.width()) * qint64(size.height()) <= 64'000'000)
        return true;
    return fail(error, QT_TRANSLATE_NOOP("QObject", "Videoobjekte unterstützen höchstens 64 "
                                                    "Millionen Bildpixel."));
}

} // namespace videojson

bool VideoOverlay::operator==(const VideoOverlay& other) const
{
    // The cheap time fields come first. Pixels are compared on their own because
    // annotationJsonEqual leaves them out.
    return inMs == other.inMs && outMs == other.outMs && fadeInMs == other.fadeInMs
        && fadeOutMs == other.fadeOutMs && annotation.image == other.annotation.image
        && annotationJsonEqual(annotation, other.annotation);
}

QJsonArray videoOverlaysToJson(const QList<VideoOverlay>& overlays)
{
    // Writes exactly the five keys per element that overlayFromJson counts; a sixth key here would
    // make the result unreadable.
    QJsonArray array;
    for (const VideoOverlay& overlay : overlays) {
        array.append(QJsonObject{
            {QStringLiteral("annotation"), annotationJson(overlay.annotation, true)},
            {QStringLiteral("inMs"), overlay.inMs},
            {QStringLiteral("outMs"), overlay.outMs},
            {QStringLiteral("fadeInMs"), overlay.fadeInMs},
            {QStringLiteral("fadeOutMs"), overlay.fadeOutMs},
        });
    }
    return array;
}

bool videoOverlaysFromJson(const QJsonArray& array, qint64 durationMs,
                           QList<VideoOverlay>* overlays, QString* error)
{
    if (array.size() > maxOverlays)
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Videoobjektliste."));
    QList<VideoOverlay> result;
    result.reserve(array.size());
    // Carried through the calls below, so the 256 MiB limit applies to the pictures of the list
    // together.
    qint64 imageBytes = 0;
    for (const QJsonValue& element : array) {
        VideoOverlay overlay;
        if (!overlayFromJson(element, &imageBytes, &overlay, error))
            return false;
        result.append(std::move(overlay));
    }
    // Measures the array as it was given, Base64 text included. Base64 turns 3 bytes into 4
    // characters, so two PNGs of 1.5 MiB take up the whole 4 MiB and are refused with the keys
    // around them.
    if (compactSize(array) > jsonBudgetBytes)
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Die Videoobjekte überschreiten das "
                                                        "Speicherbudget (4 MiB)."));
    if (!validateVideoOverlays(result, durationMs, error))
        return false;
    *overlays = std::move(result);
    return true;
}

bool validateVideoOverlays(const QList<VideoOverlay>& overlays, qint64 durationMs, QString* error)
{
    if (error)
        error->clear();
    if (durationMs < 1 || durationMs > maxTimeMs || overlays.size() > maxOverlays)
        return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Videodauer oder mehr als 128 "
                                                        "Videoobjekte."));
    QSet<QString> seen;
    seen.reserve(overlays.size());
    qint64 imageBytes = 0;
    for (const VideoOverlay& overlay : overlays) {
        // Since inMs is at least 0 and below outMs, an overlay lasts at least 1 ms. With a
        // duration of 10,000, the times 9,000 to 10,000 pass, while 5,000 to 5,000 and 9,000 to
        // 10,001 do not. Fades are bounded by maxTimeMs, not by the overlay's length, and overlays
        // may overlap in time.
        if (overlay.inMs < 0 || overlay.outMs > durationMs || overlay.inMs >= overlay.outMs
            || overlay.fadeInMs < 0 || overlay.fadeInMs > maxTimeMs || overlay.fadeOutMs < 0
            || overlay.fadeOutMs > maxTimeMs || seen.contains(overlay.annotation.id))
            return fail(error, QT_TRANSLATE_NOOP("QObject", "Ungültige Zeiten oder doppelte "
                                                            "Videoobjekt-Kennungen."));
        if (!validAnnotation(overlay.annotation, error))
            return false;
        if (overlay.annotation.kind == AnnotationKind::Image) {
            imageBytes += overlay.annotation.image.sizeInBytes();
            // The total is tested first, so a list over the budget is refused without encoding
            // this picture. embeddedImage keeps the encoding, and a write that follows in the same
            // thread can reuse it.
            if (imageBytes > imageDataBudget || embeddedImage(overlay.annotation.image).isEmpty())
                return fail(error, QT_TRANSLATE_NOOP("QObject", "Eingefügte Videobilder "
                                                                "überschreiten das Speicherbudget "
                                                                "(256 MiB Bilddaten, 2 MiB PNG je "
                                                                "Bild)."));
        }
        seen.insert(overlay.annotation.id);
    }
    return true;
}

} // namespace glimmora
