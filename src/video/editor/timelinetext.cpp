/*
 * Builds the texts the video editor shows for times and for drawn objects; both functions keep no
 * state, and a label depends on the translators installed when it is asked for.
 */
#include "video/editor/timelinetext.h"

#include <QCoreApplication>

#include <algorithm>

namespace glimmora {

// Cuts fractions off instead of rounding, so 59,999 ms reads "00:59" without milliseconds. With
// them, 3,725,042 ms gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 ms:
// "1:02:05.042".
QString videoTimeText(qint64 ms, bool withMilliseconds)
{
    const qint64 t = std::max<qint64>(ms, 0);
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    QString text;
    if (t >= 3'600'000) {
        text = QStringLiteral("%1:%2:%3")
                   .arg(t / 3'600'000)
                   .arg(twoDigits((t / 60'000) % 60), twoDigits((t / 1000) % 60));
    } else {
        text = QStringLiteral("%1:%2").arg(twoDigits(t / 60'000), twoDigits((t / 1000) % 60));
    }
    if (withMilliseconds)
        text += QStringLiteral(".%1").arg(t % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QString videoAnnotationLabel(AnnotationKind kind)
{
    // The macro just marks the literal for extraction; the lookup happens in translate() below, so
    // both must name the same context, "QObject". A kind without a case keeps this general label.
    const char* label = QT_TRANSLATE_NOOP("QObject", "Einblendung");
    switch (kind) {
    case AnnotationKind::Arrow: label = QT_TRANSLATE_NOOP("QObject", "Pfeil"); break;
    case AnnotationKind::Line: label = QT_TRANSLATE_NOOP("QObject", "Linie"); break;
    case AnnotationKind::Rectangle: label = QT_TRANSLATE_NOOP("QObject", "Rechteck"); break;
    case AnnotationKind::Ellipse: label = QT_TRANSLATE_NOOP("QObject", "Ellipse"); break;
    case AnnotationKind::Text: label = QT_TRANSLATE_NOOP("QObject", "Text"); break;
    case AnnotationKind::Highlight: label = QT_TRANSLATE_NOOP("QObject", "Marker"); break;
    case AnnotationKind::Redaction: label = QT_TRANSLATE_NOOP("QObject", "Schwärzung"); break;
    case AnnotationKind::Pixelate: label = QT_TRANSLATE_NOOP("QObject", "Verpixelung"); break;
    case AnnotationKind::Step: label = QT_TRANSLATE_NOOP("QObject", "Schritt"); break;
    case AnnotationKind::Blur: label = QT_TRANSLATE_NOOP("QObject", "Blur"); break;
    case AnnotationKind::BlurSmooth: label = QT_TRANSLATE_NOOP("QObject", "Blur (smooth)"); break;
    case AnnotationKind::Image: label = QT_TRANSLATE_NOOP("QObject", "Bild"); break;
    case AnnotationKind::Spotlight: label = QT_TRANSLATE_NOOP("QObject", "Spotlight"); break;
    default: break;
    }
    return QCoreApplication::translate("QObject", label);
}

} // namespace glimmora
