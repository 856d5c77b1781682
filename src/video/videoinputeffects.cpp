/*
 * Draws click marks, a shortcut label and the mouse cursor over a recorded screen picture. The
 * public entry points first call effectsAt, which collects into an EffectsNow what is due at the
 * given time and refuses a bad cursor picture before anything is painted. paintEffects then draws
 * from that collection in source pixels, and the painter's transform decides where they land.
 * paintInputEffects works on a converted image and returns it, while paintInputEffectsOnto changes
 * the caller's picture in place. The collection points into the track, so the track must stay
 * unchanged until drawing ends.
 */
#include "video/videoinputeffects.h"

#include "video/videopresentation.h"
#include "video/videorenderdetail.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// Events younger than this are looked at for clicks and the shortcut label.
constexpr qint64 eventWindowMs = 1450;
// A click is drawn while it is at most this old.
constexpr qint64 clickLifetimeMs = 519;
// One more than the lifetime, so the age fraction stays below 1 and a click's fade stays above 0
// up to its last millisecond, 519 / 520.
constexpr double clickAgeSpanMs = 520.0;
constexpr int maxCursorPictureSide = 512;

const QColor primaryClickColor(0xFF, 0xBD, 0x4A);
const QColor secondaryClickColor(0x49, 0xC6, 0xFF);

QColor faded(QColor color, double factor)
{
    // Multiplies the colour's own alpha instead of replacing it, so a translucent colour stays
    // proportionally translucent while it fades.
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

QPen effectPen(const QColor& color, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(QBrush(color), width, Qt::SolidLine, cap, join);
}

bool isClickAt(const VideoInputEvent& event, qint64 cursorTimeMs)
{
    // A negative age means the event still lies ahead of the shown time. Events with button 0 are
    // not clicks; effectsAt takes those as shortcuts.
    const qint64 age = cursorTimeMs - event.timeMs;
    return event.button != 0 && age >= 0 && age <= clickLifetimeMs;
}

bool validCursorPicture(const VideoCursorSample& sample)
{
    // A null picture contains no hotspot and would fail here, so effectsAt asks only about
    // pictures that are not null.
    return sample.image.width() <= maxCursorPictureSide
        && sample.image.height() <= maxCursorPictureSide
        && sample.image.rect().contains(sample.hotspot);
}

void paintShortcutLabel(QPainter& painter, const VideoInputEvent& event, double unit, QSize frame)
{
    const QString text
        = QKeySequence(QKeyCombination(Qt::KeyboardModifiers(event.modifiers), Qt::Key(event.key)))
              .toString(QKeySequence::NativeText);
    const double width = frame.width();
    const double height = frame.height();

    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    int pixelSize = std::max(1, qRound(24.0 * unit));
    font.setPixelSize(pixelSize);
    double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    // The 64 units are 32 of padding inside the box and 32 of margin outside it. The minimum of 1
    // keeps the room positive on tiny frames.
    const double room = std::max(width - 64.0 * unit, 1.0);
    if (textWidth > room) {
        // Shrinks the font in proportion to the overflow: text 1500 wide at size 24 with room for
        // 1200 gives 19.2, rounded down to 19. The width is then measured again, because glyph
        // widths need not scale exactly with the pixel size.
        pixelSize = std::max(1, int(std::floor(room * pixelSize / textWidth)));
        font.setPixelSize(pixelSize);
        textWidth = QFontMetricsF(font).horizontalAdvance(text);
    }
    // Built only after the final size is set, since the box height depends on it.
    const QFontMetricsF metrics(font);
    const double boxWidth = std::min(width, 32.0 * unit + textWidth);
    const double boxHeight = metrics.height() + 16.0 * unit;
    // Centred across the frame, with the lower edge 16 units above the bottom.
    const QRectF box((width - boxWidth) / 2.0, height - boxHeight - 16.0 * unit, boxWidth,
                     boxHeight);

    painter.save();
    painter.setFont(font);
    painter.setBrush(QColor(23, 27, 34, 234));
    painter.setPen(effectPen(QColor(255, 255, 255, 205), unit, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(box, 8.0 * unit, 8.0 * unit, Qt::AbsoluteSize);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace

void paintCursorShape(QPainter& painter, const VideoCursorEffects& effects)
{
    // Fill and outline fall back separately, so choosing one colour keeps the shape's default for
    // the other.
    const VideoEffectColors defaults = defaultVideoCursorColors(effects.shape);
    const QColor fill
        = effects.cursorColors.fill.isValid() ? effects.cursorColors.fill : defaults.fill;
    const QColor outline
        = effects.cursorColors.outline.isValid() ? effects.cursorColors.outline : defaults.outline;

    painter.save();
    painter.setPen(effectPen(outline, 1.6, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(fill);
    switch (effects.shape) {
    case VideoCursorShape::Standard:
    case VideoCursorShape::DarkArrow: {
        // The first point, the arrow's tip, sits at the origin because that is where the caller
        // places the hotspot.
        static const QPointF arrow[]
            = {{0, 0}, {0, 23}, {5.5, 17.5}, {10, 27}, {14, 25}, {9.5, 15.5}, {18, 15.5}};
        painter.drawPolygon(arrow, int(std::size(arrow)));
        break;
    }
    case VideoCursorShape::Hand: {
        // The top of the raised finger touches the origin, which makes the fingertip the hotspot.
        QPainterPath hand(QPointF(-2.5, 14));
        hand.lineTo(-2.5, 3);
        hand.quadTo(-2.5, 0, 0, 0);
        hand.quadTo(2.5, 0, 2.5, 3);
        hand.lineTo(2.5, 10);
        hand.quadTo(5.5, 7.5, 7, 11);
        hand.quadTo(10.5, 9, 12, 13);
        hand.quadTo(17, 11, 17, 17);
        hand.quadTo(17, 22, 13, 27);
        hand.lineTo(4, 27);
        hand.lineTo(-5.5, 16);
        hand.quadTo(-7.5, 11.5, -2.5, 14);
        hand.closeSubpath();
        painter.drawPath(hand);
        break;
    }
    case VideoCursorShape::Crosshair: {
        QPainterPath strokes;
        // Each arm stops 3 units from the origin. The round caps of the 4-unit outline reach 2
        // units further in, so a small gap still shows the exact spot.
        strokes.moveTo(-12, 0);
        strokes.lineTo(-3, 0);
        strokes.moveTo(3, 0);
        strokes.lineTo(12, 0);
        strokes.moveTo(0, -12);
        strokes.lineTo(0, -3);
        strokes.moveTo(0, 3);
        strokes.lineTo(0, 12);
        // Only when both colours are defaults is the narrow line simply laid over the wide one,
        // leaving 1.1 units of outline on each side. A single chosen colour already takes the
        // other branch.
        if (!effects.cursorColors.fill.isValid() && !effects.cursorColors.outline.isValid()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(effectPen(outline, 4.0, Qt::RoundCap, Qt::BevelJoin));
            painter.drawPath(strokes);
            painter.setPen(effectPen(fill, 1.8, Qt::RoundCap, Qt::BevelJoin));
            painter.drawPath(strokes);
        } else {
            // Chosen colours may be translucent: filling two areas that do
            // not overlap keeps the outline from showing through the fill.
            QPainterPathStroker stroker;
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::BevelJoin);
            stroker.setWidth(1.8);
            const QPainterPath inner = stroker.createStroke(strokes).simplified();
            stroker.setWidth(4.0);
            const QPainterPath outer = stroker.createStroke(strokes).simplified();
            painter.setPen(Qt::NoPen);
            painter.fillPath(outer.subtracted(inner), outline);
            painter.fillPath(inner, fill);
        }
        break;
    }
    case VideoCursorShape::TouchDot:
        painter.drawEllipse(QRectF(-7, -7, 14, 14));
        break;
    }
    painter.restore();
}

void paintClick(QPainter& painter, const VideoInputEvent& event, qint64 cursorTimeMs, double unit,
                const VideoCursorEffects& effects)
{
    // paintEffects passes every event of its window, including shortcuts and clicks already too
    // old, so the filtering must happen here too.
    if (!isClickAt(event, cursorTimeMs) || effects.clickStyle == 3)
        return;
    // The mark grows steadily while it fades ever faster: at 260 ms age is 0.5, the radius 19.5
    // times size and the fade 0.75.
    const double age = double(cursorTimeMs - event.timeMs) / clickAgeSpanMs;
    const double size = unit * effects.clickScale;
    const double radius = (11.0 + 17.0 * age) * size;
    const double fade = 1.0 - age * age;
    const QColor base = event.button == 2 ? secondaryClickColor : primaryClickColor;
    const VideoEffectColors& colors = effects.clickColors;
    const QPointF centre = event.position;

    painter.save();
    // The dot is complete in this branch and returns early, so it gets neither the disc nor the
    // rings below.
    if (effects.clickStyle == 2) {
        const QColor fill = faded(colors.fill.isValid() ? colors.fill : base, fade);
        QColor outline;
        if (colors.outline.isValid()) {
            outline = faded(colors.outline, fade);
        } else {
            outline = Qt::black;
            // Without a chosen outline the black edge takes half the alpha of the faded base
            // colour, so it vanishes together with the dot.
            outline.setAlpha(faded(base, fade).alpha() / 2);
        }
        painter.setBrush(fill);
        painter.setPen(effectPen(outline, 2.0 * size, Qt::SquareCap, Qt::BevelJoin));
        painter.drawEllipse(centre, 0.64 * radius, 0.64 * radius);
        painter.restore();
        return;
    }

    // The default fill is fully transparent, so a disc appears inside the ring only when a fill
    // colour was chosen.
    const QColor fill = faded(colors.fill.isValid() ? colors.fill : QColor(Qt::transparent), fade);
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(centre, radius, radius);
    }
    const QColor outline = faded(colors.outline.isValid() ? colors.outline : base, fade);
    if (outline.alpha() > 0) {
        painter.setBrush(Qt::NoBrush);
        // Here r is the ring's radius and k thins its pens. The halo goes down first and is wider,
        // 5.0 against 2.75, so 1.125 times size and k shows on either side.
        const auto ring = [&](double r, double k) {
            // The dark halo keeps the default colours readable on light
            // screens; a colour the user picked is drawn as it is.
            if (!colors.outline.isValid()) {
                QColor halo(Qt::black);
                halo.setAlpha(outline.alpha() / 2);
                painter.setPen(effectPen(halo, 5.0 * size * k, Qt::SquareCap, Qt::BevelJoin));
                painter.drawEllipse(centre, r, r);
            }
            painter.setPen(effectPen(outline, 2.75 * size * k, Qt::SquareCap, Qt::BevelJoin));
            painter.drawEllipse(centre, r, r);
        };
        ring(radius, 1.0);
        // The second ring lies inside the first with thinner pens: at an outer radius of 19.5 it
        // has a radius of 11.31.
        if (effects.clickStyle == 1)
            ring(0.58 * radius, 0.7);
    }
    painter.restore();
}

namespace {

// What the effects draw at one time: the cursor sample, the events looked
// at for clicks and the shortcut label.
struct EffectsNow {
    // Points into the track's samples and stays null when the cursor is hidden or no usable sample
    // exists.
    const VideoCursorSample* sample = nullptr;
    // The range from first up to, but not including, last holds every event of the window, not
    // just the clicks to draw.
    QList<VideoInputEvent>::const_iterator first;
    QList<VideoInputEvent>::const_iterator last;
    const VideoInputEvent* shortcut = nullptr;
    bool clicks = false;
    // True when the cursor is drawn from the sample's own image, false when paintCursorShape has
    // to draw it.
    bool recordedPicture = false;
    bool any() const { return sample || shortcut || clicks; }
};

// False with the message when a recorded cursor picture is out of bounds.
bool effectsAt(const VideoPresentation& presentation, const VideoCursorTrack& track, qint64 cursorTimeMs,
               EffectsNow* now, QString* error)
{
    const VideoCursorEffects& effects = presentation.cursorEffects;
    now->sample = presentation.cursorVisible ? videorender::cursorAt(track, cursorTimeMs) : nullptr;
    if (now->sample && !now->sample->visible)
        now->sample = nullptr;

    const QList<VideoInputEvent>& events = track.inputEvents;
    const auto byTime
        = [](const VideoInputEvent& event, qint64 time) { return event.timeMs < time; };
    // (t - 1450, t]: from the first event after t - 1450 up to the first after t.
    now->first = std::lower_bound(events.cbegin(), events.cend(),
                                  cursorTimeMs - eventWindowMs + 1, byTime);
    // Times are whole milliseconds, so adding 1 turns "not before" into "after": at time 2000 the
    // range covers events from 551 to 2000.
    now->last = std::lower_bound(now->first, events.cend(), cursorTimeMs + 1, byTime);

    const bool clicksShown = presentation.clicksVisible && effects.clickStyle != 3;
    for (auto it = now->first; it != now->last; ++it) {
        // Each later shortcut overwrites the earlier one, so the newest in the window is the one
        // shown.
        if (it->button == 0)
            now->shortcut = &*it;
        else if (clicksShown && isClickAt(*it, cursorTimeMs))
            now->clicks = true;
    }
    if (!presentation.shortcutsVisible)
        now->shortcut = nullptr;

    // A recorded image is used only with the Standard shape. Another chosen shape replaces it, and
    // a sample without an image falls back to the drawn arrow.
    now->recordedPicture = now->sample && effects.shape == VideoCursorShape::Standard
        && !now->sample->image.isNull();
    // The check runs only for an image that would be drawn, so a bad one does no harm while
    // another shape is selected. The other fields are already filled in by now, so callers must
    // test the result before any().
    if (now->recordedPicture && !validCursorPicture(*now->sample)) {
        if (error)
            *error = QCoreApplication::translate("QObject", "Ungültige gespeicherte Cursorform.");
        return false;
    }
    return true;
}

// Draws in source pixels of a recorded screen of `sourceSize`; the painter's
// transform says where they land.
void paintEffects(QPainter& painter, const EffectsNow& now, const VideoPresentation& presentation,
                  qint64 cursorTimeMs, QSize sourceSize)
{
    // Effects grow with the shorter side within limits: 1080 gives 1.5, 320 is raised to 0.5 and
    // 4320 is held at 3.
    const double unit = std::clamp(std::min(sourceSize.width(), sourceSize.height()) / 720.0, 0.5, 3.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The order sets what covers what: clicks lie lowest, the label above them and the cursor on
    // top.
    if (now.clicks) {
        for (auto it = now.first; it != now.last; ++it)
            paintClick(painter, *it, cursorTimeMs, unit, presentation.cursorEffects);
    }
    if (now.shortcut)
        paintShortcutLabel(painter, *now.shortcut, unit, sourceSize);
    if (const VideoCursorSample* sample = now.sample) {
        const double scale = presentation.cursorScale;
        if (now.recordedPicture) {
            // The hotspot offset is scaled with the image so that it stays on the recorded point:
            // x 100, hotspot 4 and scale 2 put the left edge at 92.
            const QRectF target(sample->x - sample->hotspot.x() * scale,
                                sample->y - sample->hotspot.y() * scale,
                                sample->image.width() * scale, sample->image.height() * scale);
            painter.drawImage(target, sample->image, QRectF(sample->image.rect()));
        } else {
            painter.save();
            // Moving before scaling keeps the recorded position itself unscaled; only the shape
            // grows.
            painter.translate(sample->x, sample->y);
            painter.scale(scale, scale);
            paintCursorShape(painter, presentation.cursorEffects);
            painter.restore();
        }
    }
}

} // namespace

QImage paintInputEffects(const QImage& screen, const VideoPresentation& presentation,
                         const VideoCursorTrack& track, qint64 cursorTimeMs, QString* error)
{
    EffectsNow now;
    if (!effectsAt(presentation, track, cursorTimeMs, &now, error))
        return {};
    if (!now.any())
        return screen;

    QImage picture = screen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 1 painter coordinates equal pixels. A ratio of 2 carried over from the
    // screen would double every position and size.
    picture.setDevicePixelRatio(1.0);
    // Conversion yields a null image when memory runs out, and also when the screen itself was
    // null.
    if (picture.isNull()) {
        if (error)
            *error
                = QCoreApplication::translate("QObject", "Nicht genügend Speicher für das Bild.");
        return {};
    }
    QPainter painter(&picture);
    paintEffects(painter, now, presentation, cursorTimeMs, picture.size());
    // Painting must be finished before the picture is handed out, as the painter still holds on to
    // it until then.
    painter.end();
    return picture;
}

bool inputEffectsDrawnAt(const VideoPresentation& presentation, const VideoCursorTrack& track,
                         qint64 cursorTimeMs)
{
    EffectsNow now;
    // A failed check answers true at once, so any() is read only from a collection that passed.
    return !effectsAt(presentation, track, cursorTimeMs, &now, nullptr) || now.any();
}

bool paintInputEffectsOnto(QImage& picture, QSize sourceSize, const QTransform& sourceToPicture,
                           const VideoPresentation& presentation, const VideoCursorTrack& track,
                           qint64 cursorTimeMs, QString* error)
{
    EffectsNow now;
    // Failing here, before the picture is touched, is what leaves it as it was.
    if (!effectsAt(presentation, track, cursorTimeMs, &now, error))
        return false;
    if (!now.any())
        return true;
    picture.setDevicePixelRatio(1.0);
    QPainter painter(&picture);
    // The painter cannot start on a null picture, so this stands in for a separate null test.
    if (!painter.isActive()) {
        if (error)
            *error
                = QCoreApplication::translate("QObject", "Nicht genügend Speicher für das Bild.");
        return false;
    }
    // Set before painting, because the cursor's own translation and scaling are applied on top of
    // it.
    painter.setTransform(sourceToPicture);
    // Passing the source size rather than the picture's keeps line widths, radii and label
    // position in source units; the transform alone then scales them.
    paintEffects(painter, now, presentation, cursorTimeMs, sourceSize);
    return true;
}

} // namespace glimmora
