#include "document/render.h"

#include "document/arrowshape.h"
#include "document/background.h"
#include "document/concealfilters.h"
#include "document/dimension.h"
#include "document/validation.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRgb>
#include <QStringList>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace glimmora {

namespace {

const char* const noMemory = QT_TRANSLATE_NOOP("QObject", "Nicht genügend Speicher für das Bild.");

QImage failNoMemory(QString* error)
{
    if (error)
        *error = QCoreApplication::translate("QObject", noMemory);
    return {};
}

// Block size of a concealing object in target pixels.
QSize concealBlock(const Annotation& a, const QTransform& world)
{
    return {std::max(1, qRound(std::abs(world.m11()) * a.blockSize)),
            std::max(1, qRound(std::abs(world.m22()) * a.blockSize))};
}

void applyConcealFilter(QImage& image, AnnotationKind kind, QRect region, QSize block)
{
    switch (kind) {
    case AnnotationKind::Pixelate:
        pixelateImageRegion(image, region, block);
        break;
    case AnnotationKind::Blur:
        blurImageRegion(image, region, block, true);
        break;
    case AnnotationKind::BlurSmooth:
        blurImageRegion(image, region, block, false);
        break;
    default:
        break;
    }
}


// A concealing object under a rotation: the filter runs on the bounding
// rectangle of the turned object with everything outside the object masked
// away, and only the pixels inside it are replaced.
bool concealRotated(QImage& image, const Annotation& a, const QTransform& world)
{
    QPainterPath outline;
    outline.addRect(a.bounds);
    const QPainterPath path = (annotationTransform(a) * world).map(outline);
    const QRect r = path.boundingRect().toAlignedRect() & image.rect();
    if (r.isEmpty())
        return true;

    QImage copy = image.copy(r).convertToFormat(QImage::Format_ARGB32);
    if (copy.isNull())
        return false;
    QImage mask(r.size(), QImage::Format_ARGB32);
    if (mask.isNull())
        return false;
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.fillPath(path.translated(-r.topLeft()), Qt::white);
    }

    // The alpha of the concealed pixels is filtered as well: keeping each
    // pixel's own alpha would leave the exact shape of anything drawn in
    // the alpha channel readable. It is taken from the unmasked rectangle
    // so that the object's edges do not fade; the pixels around the object
    // are visible anyway. An opaque rectangle stays opaque.
    QImage alphaSource;
    if (!everyPixelOpaque(copy)) {
        alphaSource = copy.copy();
        if (alphaSource.isNull())
            return false;
    }

    const QSize block = concealBlock(a, world);
    {
        QPainter painter(&copy);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    applyConcealFilter(copy, a.kind, copy.rect(), block);
    if (copy.isNull())
        return false;
    copy.convertTo(QImage::Format_ARGB32);
    if (copy.isNull() || !copy.bits())
        return false;
    if (!alphaSource.isNull()) {
        applyConcealFilter(alphaSource, a.kind, alphaSource.rect(), block);
        if (alphaSource.isNull())
            return false;
        alphaSource.convertTo(QImage::Format_ARGB32);
        if (alphaSource.isNull())
            return false;
    }
    const int width = copy.width();
    for (int y = 0; y < copy.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
        const auto* alpha = alphaSource.isNull()
            ? nullptr
            : reinterpret_cast<const QRgb*>(alphaSource.constScanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = (line[x] & RGB_MASK) | (alpha ? alpha[x] & ~RGB_MASK : ~RGB_MASK);
    }

    QPainter painter;
    if (!painter.begin(&image))
        return false;
    painter.setClipPath(path, Qt::ReplaceClip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(r.topLeft(), copy);
    return true;
}

QFont textFont(const Annotation& a)
{
    QFont font(a.fontFamily);
    font.setPixelSize(std::max(1, qRound(a.fontSize)));
    font.setWeight(a.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(a.italic);
    font.setUnderline(a.underline);
    font.setStrikeOut(a.strikeOut);
    return font;
}

// Paragraphs at every line feed, carriage return or paragraph separator; a
// carriage return + line feed pair is one break. Empty paragraphs stay.
QStringList paragraphsOf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text.split(u'\n');
}

void drawText(QPainter& painter, const Annotation& a)
{
    const QFont font = textFont(a);
    painter.setFont(font);
    painter.setPen(a.stroke);
    const QRectF box = a.bounds;
    if (a.lineHeight == 100.0 && a.textAlignment != Qt::AlignJustify) {
        painter.drawText(box, a.textAlignment | Qt::AlignTop | Qt::TextWordWrap, a.text);
        return;
    }

    painter.setClipRect(box, Qt::IntersectClip);
    QTextOption option(Qt::Alignment(a.textAlignment));
    option.setWrapMode(QTextOption::WordWrap);
    const double factor = a.lineHeight / 100.0;
    const double emptyAdvance = QFontMetricsF(font).lineSpacing() * factor;
    double y = 0.0;
    for (const QString& paragraph : paragraphsOf(a.text)) {
        if (y >= box.height())
            break;
        if (paragraph.isEmpty()) {
            y += emptyAdvance;
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        while (y < box.height()) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0.0, y));
            y += line.height() * factor;
        }
        layout.endLayout();
        layout.draw(&painter, box.topLeft());
    }
}

void drawHighlight(QPainter& painter, const Annotation& a)
{
    const QColor colour = a.fill.alpha() == 0 ? QColor(255, 225, 0) : a.fill;
    if (a.points.size() < 2) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRect(a.bounds);
        return;
    }
    // A freehand stroke tints what lies beneath instead of covering it.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(colour), a.strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    if (a.strokeWidth > 0)
        painter.drawPolyline(a.points.constData(), int(a.points.size()));
}

void drawStep(QPainter& painter, const Annotation& a)
{
    const QRectF& b = a.bounds;
    const double d = std::min(b.width(), b.height());
    const QRectF square(b.center().x() - d / 2, b.center().y() - d / 2, d, d);
    auto inset = [&square](double by) { return square.adjusted(by, by, -by, -by); };

    double margin = 3.0;
    switch (a.stepAppearance) {
    case StepAppearance::Outlined: {
        const double ring = std::min(0.125 * d, a.strokeWidth);
        const double hairline = std::min(d / 20, 1.0);
        painter.setPen(QPen(QBrush(Qt::black), hairline, Qt::SolidLine, Qt::SquareCap,
                            Qt::BevelJoin));
        painter.setBrush(a.stroke);
        painter.drawEllipse(inset(hairline / 2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(a.fill);
        painter.drawEllipse(inset(hairline + ring));
        margin = hairline + ring + 3;
        break;
    }
    case StepAppearance::Flat:
        painter.setPen(Qt::NoPen);
        painter.setBrush(a.fill);
        painter.drawEllipse(square);
        break;
    case StepAppearance::Raised:
        painter.setPen(Qt::NoPen);
        if (a.fill.alpha() > 0) {
            // Three stacked ellipses below right make a soft shadow.
            const double s = 0.045 * d;
            QColor shadow(Qt::black);
            shadow.setAlphaF(float(a.fill.alphaF() * 0.14));
            painter.setBrush(shadow);
            for (int n = 3; n >= 1; --n) {
                const double k = n * s / 3;
                painter.drawEllipse(QRectF(square.left() + s - k, square.top() + 1.5 * s - k,
                                           d + 2 * k, d + 2 * k));
            }
            QLinearGradient gradient(square.topLeft(), square.bottomRight());
            gradient.setColorAt(0.0, a.fill.lighter(118));
            gradient.setColorAt(0.52, a.fill);
            gradient.setColorAt(1.0, a.fill.darker(118));
            painter.setBrush(gradient);
        } else {
            painter.setBrush(a.fill);
        }
        painter.drawEllipse(square);
        break;
    }

    const QString number = QString::number(a.sequenceValue);
    QFont font(a.fontFamily);
    font.setWeight(QFont::Bold);
    int pixelSize = std::max(1, qRound(std::min(0.58 * d, a.fontSize)));
    font.setPixelSize(pixelSize);
    const double available = std::max(d - 2 * margin, 1.0);
    const double advance = QFontMetricsF(font).horizontalAdvance(number);
    if (advance > available) {
        pixelSize = std::max(1, int(pixelSize * available / advance));
        font.setPixelSize(pixelSize);
    }
    painter.setFont(font);
    painter.setPen(a.stroke);
    painter.drawText(square, Qt::AlignCenter, number);
}

void drawSpotlight(QPainter& painter, const Annotation& a, const QTransform& t, QRect imageRect)
{
    const QRectF& b = a.bounds;
    if (b.width() <= 0 || b.height() <= 0 || a.opacity == 0.0)
        return;
    const double radius = std::min(0.125 * std::min(b.width(), b.height()), 8.0);
    QPainterPath hole;
    hole.addRoundedRect(b, radius, radius);
    QPainterPath darkening;
    darkening.addRect(imageRect);
    darkening.addPath(t.map(hole));
    darkening.setFillRule(Qt::OddEvenFill);
    painter.resetTransform();
    // Source-atop keeps transparent pixels transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillPath(darkening, Qt::black);
}

void paintAnnotation(QPainter& painter, const Annotation& a, const QTransform& t, QRect imageRect,
                     const QPainterPath& arrowOutline)
{
    painter.setTransform(t);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(a.opacity);
    if (a.strokeWidth != 0)
        painter.setPen(QPen(QBrush(a.stroke), a.strokeWidth, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
    else
        painter.setPen(Qt::NoPen);
    painter.setBrush(a.fill);

    switch (a.kind) {
    case AnnotationKind::Arrow:
        painter.setPen(Qt::NoPen);
        painter.setBrush(a.stroke);
        painter.drawPath(arrowOutline);
        break;
    case AnnotationKind::Line:
        painter.drawPolyline(a.points.constData(), int(a.points.size()));
        break;
    case AnnotationKind::Rectangle:
    case AnnotationKind::Ellipse:
        if (a.shapeAppearance == ShapeAppearance::Outline)
            painter.setBrush(Qt::NoBrush);
        else if (a.shapeAppearance == ShapeAppearance::Fill)
            painter.setPen(Qt::NoPen);
        if (a.kind == AnnotationKind::Rectangle)
            painter.drawRect(a.bounds);
        else
            painter.drawEllipse(a.bounds);
        break;
    case AnnotationKind::Text:
        drawText(painter, a);
        break;
    case AnnotationKind::Highlight:
        drawHighlight(painter, a);
        break;
    case AnnotationKind::Redaction: {
        // Always opaque, whatever the object's opacity says.
        QColor colour = a.fill.alpha() == 0 ? QColor(Qt::black) : a.fill;
        colour.setAlpha(255);
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(a.bounds.toAlignedRect(), colour);
        break;
    }
    case AnnotationKind::Step:
        drawStep(painter, a);
        break;
    case AnnotationKind::Image:
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(a.bounds, a.image, QRectF(a.image.rect()));
        break;
    case AnnotationKind::Spotlight:
        drawSpotlight(painter, a, t, imageRect);
        break;
    case AnnotationKind::Dimension:
        drawDimension(painter, a);
        break;
    default:
        break;
    }
}

// Paints one object that is not a concealer. False when memory runs out or
// the picture cannot be painted on.
//
// Painting on straight-alpha pixels costs Qt a conversion of every span both
// ways, several times slower than on premultiplied ones. On an opaque
// picture the two forms are the same bits, and everything painted here
// (source-over, multiply and source-atop blending, opaque redactions) keeps
// it opaque; so such a picture is painted as premultiplied pixels in place.
// (Qt's premultiplied blending rounds differently in places, by one level
// at most.)
bool paintObject(QImage& image, const Annotation& a, const QTransform& world, bool opaque)
{
    const QTransform t = annotationTransform(a) * world;
    const QPainterPath arrowOutline = a.kind == AnnotationKind::Arrow ? arrowShape(a)
                                                                      : QPainterPath();
    QImage premultipliedView;
    QImage* target = &image;
    if (opaque && image.format() == QImage::Format_ARGB32) {
        uchar* bits = image.bits();
        if (!bits)
            return false;
        premultipliedView = QImage(bits, image.width(), image.height(), image.bytesPerLine(),
                                   QImage::Format_ARGB32_Premultiplied);
        target = &premultipliedView;
    }
    // A painter that cannot start (no memory for a private copy, a format
    // it cannot draw on) ends the call: a skipped redaction must never pass
    // as drawn.
    QPainter painter;
    if (!painter.begin(target))
        return false;
    paintAnnotation(painter, a, t, image.rect(), arrowOutline);
    return true;
}

} // namespace

QTransform annotationTransform(const Annotation& a)
{
    if (a.rotationDegrees == 0.0)
        return {};
    const QPointF c(a.bounds.left() + a.bounds.width() / 2, a.bounds.top() + a.bounds.height() / 2);
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(a.rotationDegrees);
    t.translate(-c.x(), -c.y());
    return t;
}

QImage renderAnnotations(QImage image, const QList<Annotation>& annotations,
                         const QTransform& world)
{
    if (image.isNull())
        return {};
    if (annotations.isEmpty())
        return image;
    // Everything below works in pixels: the filters by definition, and the
    // painted objects because the world transform already ends in pixels.
    const qreal pixelRatio = image.devicePixelRatio();
    image.setDevicePixelRatio(1.0);
    // Concealers keep an opaque picture opaque as well (tile means and blur
    // averages of full alpha are full alpha), so one look suffices.
    const bool opaque = image.format() == QImage::Format_ARGB32
        && std::any_of(annotations.cbegin(), annotations.cend(),
                       [](const Annotation& a) { return !isImageFilterAnnotation(a.kind); })
        && everyPixelOpaque(image);

    for (const Annotation& a : annotations) {
        if (isImageFilterAnnotation(a.kind)) {
            if (a.rotationDegrees == 0.0) {
                applyConcealFilter(image, a.kind, world.mapRect(a.bounds).toAlignedRect(),
                                   concealBlock(a, world));
                if (image.isNull())
                    return {};
            } else if (!concealRotated(image, a, world)) {
                return {};
            }
            continue;
        }
        // One short-lived painter per object, so every filter sees what was
        // painted before it.
        if (!paintObject(image, a, world, opaque))
            return {};
    }
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

bool everyPixelOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Eight pixels at a time in two vectors: the previews ask this of every
    // frame they compose, and one pixel at a time was five times slower.
    using Pixels = std::uint32_t __attribute__((vector_size(16)));
    const int width = image.width();
    const int whole = width / 8 * 8;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        Pixels first = ~Pixels{};
        Pixels second = ~Pixels{};
        for (int x = 0; x < whole; x += 8) {
            Pixels pixels;
            std::memcpy(&pixels, line + 4 * x, sizeof pixels);
            first &= pixels;
            std::memcpy(&pixels, line + 4 * x + 16, sizeof pixels);
            second &= pixels;
        }
        first &= second;
        QRgb all = first[0] & first[1] & first[2] & first[3];
        for (int x = whole; x < width; ++x)
            all &= reinterpret_cast<const QRgb*>(line)[x];
        if (qAlpha(all) != 255)
            return false;
    }
    return true;
}

bool showsBaseAlone(const DocumentState& state)
{
    return state.annotations.isEmpty() && state.crop.isNull() && !state.background.enabled;
}

QImage renderDocument(const DocumentState& state, QString* error)
{
    if (!validateDocument(state, error))
        return {};

    // A fresh canvas with the base image's pixels, and nothing else of it.
    const QImage& base = state.baseImage;
    QImage canvas(base.size(), QImage::Format_ARGB32);
    const QImage source = base.convertToFormat(QImage::Format_ARGB32);
    if (canvas.isNull() || source.isNull())
        return failNoMemory(error);
    const size_t rowBytes = size_t(base.width()) * 4;
    for (int y = 0; y < base.height(); ++y)
        std::memcpy(canvas.scanLine(y), source.constScanLine(y), rowBytes);

    const bool overlay = std::any_of(state.annotations.cbegin(), state.annotations.cend(),
                                     [](const Annotation& a) { return a.canvasOverlay; });
    // Without overlay objects the canvas itself becomes the annotated image,
    // so it is handed over rather than copied.
    QImage annotated = renderAnnotations(overlay ? canvas : std::move(canvas), state.annotations,
                                         QTransform());
    if (annotated.isNull())
        return failNoMemory(error);
    if (!overlay)
        canvas = annotated;

    const QRect crop = state.crop.isValid() ? state.crop : base.rect();
    if (!state.crop.isNull()) {
        canvas = canvas.copy(crop);
        annotated = overlay ? annotated.copy(crop) : canvas;
        if (canvas.isNull() || annotated.isNull())
            return failNoMemory(error);
    }
    canvas.setDevicePixelRatio(1.0);

    // The backdrop and the frame's edge colour come from the annotated
    // picture, so concealed content cannot reappear in them.
    QImage composed = composeBackground(canvas, state.background, error, 1.0, annotated);
    if (composed.isNull() || !overlay)
        return composed;

    const BackgroundLayout layout = backgroundLayout(crop.size(), state.background);
    const QPoint offset = layout.imageRect.topLeft() - crop.topLeft();
    return renderAnnotations(std::move(composed), state.annotations,
                             QTransform::fromTranslate(offset.x(), offset.y()));
}

} // namespace glimmora
