#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace glimmora {

// The kinds of drawn objects. The values are stable: they are stored in
// project files and per-tool settings by name, and used as bit positions in
// the style property masks.
enum class AnnotationKind : int {
    Arrow = 0,
    Line = 1,
    Rectangle = 2,
    Ellipse = 3,
    Text = 4,
    Highlight = 5,
    Redaction = 6,
    Pixelate = 7,
    Step = 8,
    Blur = 9,
    BlurSmooth = 10,
    Image = 11,
    Spotlight = 12,
    Dimension = 13,
};

enum class ArrowHeadStyle : int { Classic = 0, Open = 1, Stealth = 2, Block = 3 };
enum class StepAppearance : int { Outlined = 0, Flat = 1, Raised = 2 };
enum class ShapeAppearance : int { Automatic = 0, Outline = 1, OutlineAndFill = 2, Fill = 3 };

// One drawn object of an image document (video overlays wrap one too). A
// plain value: every member is implicitly shared or trivially copyable, so
// copies into background jobs are cheap. Ranges are judged by
// validateDocument, not here.
struct Annotation {
    QString id;
    bool canvasOverlay = false;
    bool curvedArrow = false;
    ArrowHeadStyle arrowHeadStyle = ArrowHeadStyle::Classic;
    bool doubleHeaded = false;
    AnnotationKind kind = AnnotationKind::Rectangle;
    QRectF bounds{0.0, 0.0, 0.0, 0.0};
    QList<QPointF> points;
    QColor stroke{0xdc, 0x35, 0x45};
    QColor fill{Qt::transparent};
    double strokeWidth = 3.0;
    double opacity = 1.0;
    double rotationDegrees = 0.0;
    QImage image;
    QString text;
    QString fontFamily = QStringLiteral("Sans Serif");
    double fontSize = 24.0;
    int textAlignment = Qt::AlignLeft;
    double lineHeight = 100.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int blockSize = 12;
    int sequenceValue = 1;
    StepAppearance stepAppearance = StepAppearance::Outlined;
    ShapeAppearance shapeAppearance = ShapeAppearance::Automatic;
    bool dimensionVertical = false;
    int dimensionStyle = 0; // 0 architectural, 1 mechanical
    bool dimensionShortWitnessLines = false;
    bool dimensionLabelBackgroundEnabled = false;
    QColor dimensionLabelBackgroundColor{Qt::white};
    double dimensionLabelFraction = 0.5;
    QString dimensionInput;
};

// Names as written in project files; an empty string for a value outside the
// enumeration, which callers use as the range test.
QString annotationKindName(AnnotationKind kind);
QString arrowHeadStyleName(ArrowHeadStyle style);
QString stepAppearanceName(StepAppearance appearance);
QString shapeAppearanceName(ShapeAppearance appearance);
// Word of a dimension style (0 "architectural", 1 "mechanical").
QString dimensionStyleName(int style);

// Exact, case-sensitive reverse lookups; no value when nothing matches.
std::optional<AnnotationKind> annotationKindFromName(const QString& name);
std::optional<ArrowHeadStyle> arrowHeadStyleFromName(const QString& name);
std::optional<StepAppearance> stepAppearanceFromName(const QString& name);
std::optional<ShapeAppearance> shapeAppearanceFromName(const QString& name);

// Kinds that recompute the pixels beneath them.
bool isImageFilterAnnotation(AnnotationKind kind);
// Kinds that conceal content.
bool isPrivacyAnnotation(AnnotationKind kind);

} // namespace glimmora
