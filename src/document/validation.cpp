/*
 * Checks a document rule by rule and stops at the first one broken. The order runs from the
 * document's id and base image through background, crop and layout to the single objects, and
 * later checks build on earlier ones: the layout uses a crop already known to fit, and the memory
 * sum for inserted images starts from the base and background. The helpers answer yes or no for
 * one group of rules, while validateDocument picks the message. Nothing in the document is
 * changed.
 */
#include "document/validation.h"

#include "document/background.h"
#include "document/dimension.h"
#include "document/imagelimits.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>

namespace glimmora {

namespace {

constexpr int maxIdLength = 128;
constexpr qsizetype maxAnnotations = 10'000;
// Applies to either sign, and to widths and heights as well as positions.
constexpr double coordinateLimit = 10'000'000.0;
constexpr qsizetype maxPoints = 100'000;
constexpr qsizetype maxText = 100'000;
// Dimension labels pass the general text limit first and then this tighter one.
constexpr qsizetype maxDimensionLabel = 350;
constexpr qsizetype maxFontFamily = 200;

// Returns false in every case, so a caller can report and leave in one statement. The German text
// is the translation key, looked up in the QObject context; changing its wording also changes the
// key.
bool fail(QString* error, const char* text)
{
    if (error)
        *error = QCoreApplication::translate("QObject", text);
    return false;
}

bool validId(const QString& id) { return !id.isEmpty() && id.size() <= maxIdLength; }

bool finiteIn(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

bool validCoordinate(double value) { return finiteIn(value, -coordinateLimit, coordinateLimit); }

// The product is taken in 64 bits so that it can't overflow. A null image has size 0 by 0 and
// passes, which is why callers test isNull themselves.
bool validPictureSize(const QImage& image)
{
    return image.width() <= kImageSideLimit && image.height() <= kImageSideLimit
        && qint64(image.width()) * qint64(image.height()) <= kImagePixelLimit;
}

// An empty name marks an enum value outside the known ones. Zero width or height still passes
// here, because validateDocument refuses it later with its own message. A rotation of 360 is
// refused, since a full turn has to be stored as 0. An object may have no points or several, but
// not exactly one.
bool validGeometryAndStyle(const Annotation& a)
{
    const QRectF& b = a.bounds;
    return !annotationKindName(a.kind).isEmpty() && !arrowHeadStyleName(a.arrowHeadStyle).isEmpty()
        && validCoordinate(b.x()) && validCoordinate(b.y()) && validCoordinate(b.width())
        && validCoordinate(b.height()) && b.width() >= 0 && b.height() >= 0
        && a.stroke.isValid() && a.fill.isValid() && finiteIn(a.strokeWidth, 0, 1024)
        && finiteIn(a.opacity, 0, 1) && std::isfinite(a.rotationDegrees)
        && a.rotationDegrees >= 0 && a.rotationDegrees < 360 && std::isfinite(a.fontSize)
        && a.fontSize > 0 && a.fontSize <= 2048 && finiteIn(a.lineHeight, 25, 400)
        && a.blockSize >= 2 && a.blockSize <= 256 && a.text.size() <= maxText
        && a.sequenceValue >= 1 && a.sequenceValue <= 999'999
        && a.fontFamily.size() <= maxFontFamily && a.points.size() <= maxPoints
        && a.points.size() != 1;
}

// A look other than the default is tied to its kind: only steps may leave Outlined, and only
// rectangles and ellipses may leave Automatic.
bool validAppearance(const Annotation& a)
{
    const bool shaped = a.kind == AnnotationKind::Rectangle || a.kind == AnnotationKind::Ellipse;
    return !stepAppearanceName(a.stepAppearance).isEmpty()
        && (a.stepAppearance == StepAppearance::Outlined || a.kind == AnnotationKind::Step)
        && !shapeAppearanceName(a.shapeAppearance).isEmpty()
        && (a.shapeAppearance == ShapeAppearance::Automatic || shaped);
}

// The point count is tested first, because the code below reads points 0 and 1 directly.
bool validDimension(const Annotation& a)
{
    if (a.points.size() != 3 || a.text.size() > maxDimensionLabel
        || !a.dimensionLabelBackgroundColor.isValid() || !std::isfinite(a.dimensionLabelFraction)
        || (a.dimensionStyle != 0 && a.dimensionStyle != 1)
        || (!a.dimensionInput.isEmpty() && !validDimensionInput(a.dimensionInput)))
        return false;
    // Only the measured axis matters: two points at the same x make a horizontal dimension of
    // length zero, even if their y values differ.
    const double first = a.dimensionVertical ? a.points.at(0).y() : a.points.at(0).x();
    const double second = a.dimensionVertical ? a.points.at(1).y() : a.points.at(1).x();
    if (first == second)
        return false;
    // The fraction may lie outside 0 to 1 as long as the label position stays in range. With ends
    // at 100 and 300, 0.25 gives 150 and 1.5 gives 400.
    return validCoordinate((second - first) * a.dimensionLabelFraction + first);
}

bool validTextAlignment(int alignment)
{
    return alignment == Qt::AlignLeft || alignment == Qt::AlignRight
        || alignment == Qt::AlignHCenter || alignment == Qt::AlignJustify;
}

} // namespace

bool validateDocument(const DocumentState& state, QString* error)
{
    if (error)
        error->clear();

    if (!validId(state.id))
        return fail(error, "Ungültige Dokumentkennung.");

    const QImage& base = state.baseImage;
    const qint64 baseBytes = imageBudgetBytes(base);
    if (base.isNull() || !validPictureSize(base) || baseBytes > imageMemoryBudget)
        return fail(error, "Das Basisbild ist leer oder überschreitet die Bildgrenzen "
                           "(64 Millionen Pixel, 256 MiB).");

    const qint64 backgroundBytes = imageBudgetBytes(state.background.image);
    if (!state.background.image.isNull() && baseBytes + backgroundBytes > imageMemoryBudget)
        return fail(error, "Bild und Hintergrund überschreiten zusammen das Speicherbudget "
                           "(256 MiB).");

    const QRect& crop = state.crop;
    // A default-constructed QRect stands for no crop. Other empty or inverted rectangles are
    // refused, while a crop that touches the image's edges is allowed.
    const bool noCrop = crop == QRect();
    if (!noCrop && !(crop.isValid() && base.rect().contains(crop, false)))
        return fail(error, "Der Zuschnitt muss vollständig innerhalb des Bildes liegen.");

    {
        QString local;
        // The layout gets a place for its message even when the caller passed none. If it yields
        // no usable canvas, its own message is what the caller sees; on success the text is
        // cleared, so that a valid document leaves `error` empty.
        QString* message = error ? error : &local;
        const QSize source = crop.isValid() ? crop.size() : base.size();
        const BackgroundLayout layout = backgroundLayout(source, state.background, message);
        if (layout.canvasSize.width() < 1 || layout.canvasSize.height() < 1)
            return false;
        message->clear();
    }

    if (state.annotations.size() > maxAnnotations)
        return fail(error, "Zu viele Bildobjekte (höchstens 10.000).");

    // All pictures share one budget. With 100 MiB of base image and 50 MiB of background, the
    // inserted images together have 106 MiB left. An image used by two objects counts twice.
    qint64 budget = baseBytes + backgroundBytes;
    QSet<QString> seen;
    seen.reserve(state.annotations.size());
    for (const Annotation& a : state.annotations) {
        if (!validId(a.id) || seen.contains(a.id))
            return fail(error, "Bildobjekte benötigen eindeutige Kennungen.");
        seen.insert(a.id);

        if (a.kind == AnnotationKind::Image) {
            const qint64 bytes = imageBudgetBytes(a.image);
            if (a.image.isNull() || !validPictureSize(a.image)
                || budget + bytes > imageMemoryBudget)
                return fail(error, "Ein eingefügtes Bild ist leer oder überschreitet das "
                                   "gemeinsame Speicherbudget (256 MiB).");
            budget += bytes;
        } else if (!a.image.isNull()) {
            return fail(error, "Nur Bildobjekte dürfen eingebettete Bilddaten enthalten.");
        }

        if (!validGeometryAndStyle(a))
            return fail(error, "Ein Bildobjekt enthält ungültige Geometrie- oder Stilwerte.");

        // The third point is the control point, so a curved arrow needs exactly three points;
        // straight arrows and lines may have more.
        if (a.curvedArrow && !(a.kind == AnnotationKind::Arrow && a.points.size() == 3))
            return fail(error, "Ein gebogener Pfeil benötigt zwei Endpunkte und einen "
                               "Kontrollpunkt.");

        if (!validAppearance(a))
            return fail(error, "Der Stil passt nicht zum Bildobjekt.");

        // A single point was already refused with the geometry, so this catches lines and arrows
        // without points.
        if ((a.kind == AnnotationKind::Arrow || a.kind == AnnotationKind::Line)
            && a.points.size() < 2)
            return fail(error, "Linien und Pfeile benötigen mindestens zwei Punkte.");
        if (a.kind == AnnotationKind::Dimension && !validDimension(a))
            return fail(error, "Die Bemaßung ist ungültig.");

        if (!(a.bounds.width() > 0 && a.bounds.height() > 0))
            return fail(error, "Das Bildobjekt benötigt eine Fläche mit positiver Breite und "
                               "Höhe.");

        for (const QPointF& p : a.points) {
            if (!validCoordinate(p.x()) || !validCoordinate(p.y()))
                return fail(error, "Ungültige Punktkoordinaten im Bildobjekt.");
        }

        if (!validTextAlignment(a.textAlignment))
            return fail(error, "Text unterstützt linksbündige, zentrierte, rechtsbündige "
                               "Ausrichtung oder Blocksatz.");

        // Any transparency, in the object or in its fill colour, would let the concealed content
        // show through, so both are tested.
        if (a.kind == AnnotationKind::Redaction && !(a.opacity == 1.0 && a.fill.alpha() == 255))
            return fail(error, "Schwärzungen benötigen eine vollständig deckende Füllung und "
                               "100 % Deckkraft.");
    }
    return true;
}

} // namespace glimmora
