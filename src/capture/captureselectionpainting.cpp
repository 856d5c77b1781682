// What a selection surface paints: the frozen desktop, the shade, the
// undimmed selection, crosshair, magnifier with its label, scroll buttons,
// handles and the hint line.

#include "capture/captureselectionoverlay.h"
#include "capture/captureselectionsurface.h"
#include "capture/selectiongeometry.h"

#include <QFontMetricsF>
#include <QtMath>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>

#include <algorithm>

namespace glimmora {
namespace {

// Turns the overlay's run state into one complete picture per paint. paintEvent works from back to
// front in the surface's local coordinates: rectangles and points come from the overlay in global
// logical coordinates, pass through toLocal, and are drawn over what went before. Two caches held
// by the surface carry the costly parts from one paint to the next: the shaded desktop, and the
// magnifier's grid and round mask. Both are rebuilt when their keys no longer match, and both
// signal a failed allocation with a null image that paintEvent has to handle. The hint text is
// picked separately, by a fixed precedence of states.
const QColor accent(0xFE, 0xA4, 0x2E);
// Alpha 110 of 255 leaves 145/255 of the brightness, so a channel value of 200 shows as about 114.
const QColor shade(0, 0, 0, 110);
const QColor scrollRegionFill(50, 150, 255, 25);
const QColor magnifierRim(0, 0, 0, 170);
const QColor magnifierBase(24, 29, 36, 255);
const QColor magnifierGrid(0, 0, 0, 70);
const QColor labelBox(15, 25, 40, 240);
const QColor hintBox(15, 25, 40, 225);
const QColor buttonFill(0x07, 0x5b, 0x89);
const QColor buttonBorder(0x69, 0xcf, 0xff);

// Must stay odd: 17 cells have a true middle one, index 17 / 2 = 8 with 8 on either side, and the
// colour label reads exactly that cell.
constexpr int magnifierGridSize = 17;

QFont boldFont(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Bold);
    return font;
}

// Stands for "there is something to draw": a default QRectF is 0 × 0 and fails, as does a
// rectangle with a negative side.
bool positive(const QRectF& r)
{
    return r.width() > 0 && r.height() > 0;
}

} // namespace

// The first matching state wins, so the order of the tests is the precedence. An empty result
// means no hint box at all. The early returns leave out the scroll probe status, which goes only
// with the mode hints at the end.
QString CaptureSelectionSurface::hintText() const
{
    const CaptureSelectionOverlay& o = m_overlay;
    if (!o.scrollProgressText().isEmpty())
        return o.scrollProgressText() + tr(" · Esc: abbrechen");
    if (o.reconnecting())
        return tr("Bildschirm wird wieder verbunden … · Esc abbrechen");
    if (o.inputBlocked() || !o.ready())
        return tr("Bildschirmkonfiguration wird geprüft … · Esc abbrechen");
    // Applies to the whole window only: a hovered region does not wait for the whole-window
    // capture, so it keeps its usual hint.
    if (!o.hoverIsRegion() && o.pendingFullWindowPreviews().contains(o.hoveredWindowId()))
        return tr("Fenster wird vorbereitet … · Bereiche bleiben wählbar · Esc abbrechen");
    if (o.selectionPending())
        return {};
    if (o.scrollEdgeMode())
        return tr("Linken und rechten Rand wählen. Enter startet · Esc bricht ab");
    // The preview at hand belongs to another window than the hovered one, or there is none yet.
    // The two region modes are left out because they do not hover windows.
    if ((o.mode() == SelectionMode::Window || o.mode() == SelectionMode::Color) && !o.hoveredWindowId().isEmpty()
        && o.hoveredWindowId() != o.previewWindowId()) {
        return o.previewFailed() ? tr("Vorschau nicht verfügbar · anderes Fenster wählen · Esc abbrechen")
                               : tr("Fenstervorschau wird geladen … · Esc abbrechen");
    }

    QString text;
    // Has no default branch, so the compiler can warn when a mode is added without a hint.
    switch (o.mode()) {
    case SelectionMode::Window:
        // The whole window is itself the last candidate, so a list of one offers nothing for Tab
        // to step to.
        text = o.regionCandidates().size() <= 1
            ? tr("Klicken: Fenster · Rand: Monitor · Ziehen: Bereich · Esc: abbrechen")
            : tr("Klicken: erkannter Rahmen · Tab: nächster Rahmen · Ziehen: Bereich · Esc: abbrechen");
        break;
    case SelectionMode::Color:
        text = tr("Farbe anklicken · Esc: abbrechen");
        break;
    case SelectionMode::Region:
    case SelectionMode::RegionImmediate:
        text = tr("Bereich aufziehen · Esc abbrechen");
        break;
    }
    if (!o.scrollProbeStatus().isEmpty())
        text += QStringLiteral(" · ") + o.scrollProbeStatus();
    return text;
}

// The result refers to the surface's cache and holds until the next call. `lens` is relative to
// the small lens image, not to the surface, so the parts can be reused while the pointer moves, as
// long as the lens keeps its offset within a device pixel.
const CaptureSelectionSurface::LensParts& CaptureSelectionSurface::lensParts(const QRectF& lens, QSize pixels,
                                                                            double ratio)
{
    // A null grid has size 0 × 0 and matches no real request, so a failed allocation is tried
    // again on the next paint.
    if (m_lensCache.lens == lens && m_lensCache.grid.size() == pixels && qFuzzyCompare(m_lensCache.ratio, ratio))
        return m_lensCache;
    m_lensCache = {lens, ratio, QImage(pixels, QImage::Format_ARGB32_Premultiplied),
                   QImage(pixels, QImage::Format_ARGB32_Premultiplied)};
    // Clearing the grid makes it the one mark of failure, even when only the disc could not be
    // allocated; the caller tests nothing else.
    if (m_lensCache.grid.isNull() || m_lensCache.disc.isNull()) {
        m_lensCache.grid = QImage();
        return m_lensCache;
    }
    // The ratio has to be set before a painter opens, so that drawing uses logical units. The fill
    // is needed because a new QImage holds uninitialised memory.
    for (QImage* image : {&m_lensCache.grid, &m_lensCache.disc}) {
        image->setDevicePixelRatio(ratio);
        image->fill(Qt::transparent);
    }
    QPainter grid(&m_lensCache.grid);
    grid.setPen(QPen(magnifierGrid, 1));
    // Runs from 1 to 16, the inner lines only, since the ring closes the outside. A lens 170 wide
    // gets a line every 10.
    for (int i = 1; i < magnifierGridSize; ++i) {
        const double x = lens.x() + lens.width() * i / magnifierGridSize;
        const double y = lens.y() + lens.height() * i / magnifierGridSize;
        grid.drawLine(QPointF(x, lens.y()), QPointF(x, lens.y() + lens.height()));
        grid.drawLine(QPointF(lens.x(), y), QPointF(lens.x() + lens.width(), y));
    }
    grid.end();
    // Only the alpha of this disc counts: it is the mask that cuts the lens round, and
    // antialiasing gives the cut a soft edge.
    QPainter disc(&m_lensCache.disc);
    disc.setRenderHint(QPainter::Antialiasing, true);
    disc.setPen(Qt::NoPen);
    disc.setBrush(Qt::black);
    disc.drawEllipse(lens);
    return m_lensCache;
}

// Keeps the scaled and shaded desktop, so that repaints with an unchanged background cost one
// plain blit. A null result means the buffer could not be allocated, and the caller then paints
// the same layers directly.
const QImage& CaptureSelectionSurface::shadedDesktop(const QRectF& source)
{
    const double ratio = devicePixelRatioF();
    // Rounds up so that a fractional scale leaves no uncovered strip: 1537 logical pixels at 1.25
    // are 1921.25 and get 1922.
    const QSize pixels(qCeil(width() * ratio), qCeil(height() * ratio));
    const QImage& frozen = m_overlay.frozenImage();
    // The cacheKey of a QImage changes when its pixels are altered, so an edited frozen image is
    // noticed even at the same size.
    if (m_shadedCache.size() == pixels && qFuzzyCompare(m_shadedCache.devicePixelRatio(), ratio)
        && m_shadedImageKey == frozen.cacheKey() && m_shadedSource == source)
        return m_shadedCache;

    // Opaque by construction, so it blits straight into an opaque back buffer.
    m_shadedCache = QImage(pixels, QImage::Format_RGB32);
    m_shadedImageKey = frozen.cacheKey();
    m_shadedSource = source;
    if (m_shadedCache.isNull())
        return m_shadedCache;
    m_shadedCache.setDevicePixelRatio(ratio);
    QPainter painter(&m_shadedCache);
    // The new buffer is uninitialised; black is what shows wherever the desktop leaves pixels
    // unpainted.
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(rect()), frozen, source);
    painter.fillRect(rect(), shade);
    return m_shadedCache;
}

// The layers depend on their order: the shade covers the desktop, the selection is then painted
// again without it, and pointer aids, buttons and hint lie on top. The event's region is not
// consulted; the whole surface is drawn each time.
void CaptureSelectionSurface::paintEvent(QPaintEvent*)
{
    if (!live())
        return;
    checkDevicePixelRatio();

    const CaptureSelectionOverlay& o = m_overlay;
    QPainter painter(this);
    const QRectF widgetRect(rect());
    const double W = width();
    const double H = height();

    // The mapping below needs an image, a workspace and a screen rectangle; lacking one of them,
    // the surface just goes black.
    if (o.frozenImage().isNull() || !o.workspaceRect().isValid() || !m_screenGeometry.isValid()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }

    // The part of the frozen image this screen shows, in image pixels. With a workspace at (-1920,
    // 0) of 3840 × 1080, an image of 7680 × 2160 and a screen at (0, 0) of 1920 × 1080, it is
    // (3840, 0) with 3840 × 2160.
    const QRectF desktopSource = mappedRect(QRectF(m_screenGeometry), QRectF(o.workspaceRect()),
                                            QRectF(0, 0, o.frozenImage().width(), o.frozenImage().height()));
    const auto drawDesktop = [&] {
        // The frozen image may be finer than this screen (mixed scales):
        // average rather than drop pixels then.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(widgetRect, o.frozenImage(), desktopSource);
        painter.restore();
    };

    // The preview drawn over the hovered window: the full-window capture
    // while it still belongs to the live preview, else the live preview.
    const QString previewId = o.selectionPending() ? o.pendingWindowId() : o.hoveredWindowId();
    QImage preview = o.previewImage();
    QRectF previewTarget = o.previewFrame();
    if (o.mode() == SelectionMode::Window && !o.regionDragActive() && !o.pendingIsWindowRegion() && !previewId.isEmpty()
        && previewId == o.previewWindowId()) {
        const auto full = o.fullWindowPreviews().constFind(previewId);
        // A capture taken while the live preview had another frame would be drawn in the wrong
        // place, so it counts only when the frames are equal. The target then grows to fullFrame,
        // which can reach beyond the live frame.
        if (full != o.fullWindowPreviews().cend() && full->frame == o.previewFrame()) {
            preview = full->image;
            previewTarget = full->fullFrame;
        }
    }
    // Without a hovered window and a preview both identifiers are empty and therefore equal; the
    // image test is what keeps the result false then.
    const bool previewShown = o.previewWindowId() == o.hoveredWindowId() && !o.previewImage().isNull();
    const auto drawPreview = [&] {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(toLocal(previewTarget), preview);
        painter.restore();
    };

    // In scroll-edge mode the window's live preview lies under the shade.
    const QImage shaded = o.scrollEdgeMode() && previewShown ? QImage() : shadedDesktop(desktopSource);
    // Null for two reasons: the preview has to lie under the shade, which the cached picture
    // cannot provide, or the cache could not be allocated. The other branch handles both by
    // painting layer by layer.
    if (!shaded.isNull()) {
        painter.drawImage(QPointF(0, 0), shaded);
    } else {
        painter.fillRect(rect(), Qt::black);
        drawDesktop();
        if (o.scrollEdgeMode() && previewShown)
            drawPreview();
        painter.fillRect(rect(), shade);
    }

    // The selection, undimmed, with its dashed outline.
    const bool hasSelection = positive(o.selection());
    // The clip lets the full desktop and preview be drawn again unshaded while only the selection
    // changes. A selection across several screens is cut by each surface to its own part.
    if (hasSelection) {
        const QRectF s = toLocal(o.selection());
        painter.save();
        painter.setClipRect(s);
        drawDesktop();
        if (previewShown)
            drawPreview();
        painter.restore();

        QPen outline(accent, 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
        outline.setCosmetic(true);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        // The inset keeps the line inside the selection: 1.5 wide and centred 1.5 in, it covers
        // 0.75 to 2.25 from the edge.
        painter.drawRect(s.adjusted(1.5, 1.5, -1.5, -1.5));
        if (o.scrollEdgeMode()) {
            painter.fillRect(s.adjusted(3, 3, -3, -3), scrollRegionFill);
            painter.drawLine(QPointF(s.x(), s.y()), QPointF(s.x(), s.y() + s.height()));
            painter.drawLine(QPointF(s.x() + s.width(), s.y()), QPointF(s.x() + s.width(), s.y() + s.height()));
        }
    }

    // Crosshair, magnifier and label.
    const bool pointerShown = o.cursorKnown() && !o.selectionPending() && !o.inputBlocked() && !o.reconnecting();
    // The crosshair needs only pointerShown, so its lines carry on across the other screens'
    // surfaces; the magnifier appears just where the pointer is.
    const bool pointerHere = pointerShown && QRectF(m_screenGeometry).contains(o.cursorPosition());
    QRectF magnifier;
    if (pointerHere)
        magnifier = toLocal(magnifierGeometry(o.cursorPosition(), QRectF(m_screenGeometry)));
    if (pointerShown) {
        const QPointF c = toLocal(QRectF(o.cursorPosition(), QSizeF(0, 0))).topLeft();
        const double cx = c.x();
        const double cy = c.y();
        painter.save();
        QPen pen(accent, 1, Qt::DashLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        // With the pointer at x = 100 the dashed line stops at 81 and the solid arm runs from 83
        // to 95, which leaves the pixels around the pointer itself uncovered.
        painter.drawLine(QPointF(0, cy), QPointF(cx - 19, cy));
        painter.drawLine(QPointF(cx + 19, cy), QPointF(W, cy));
        painter.drawLine(QPointF(cx, 0), QPointF(cx, cy - 19));
        painter.drawLine(QPointF(cx, cy + 19), QPointF(cx, H));
        pen.setStyle(Qt::SolidLine);
        pen.setWidthF(3);
        painter.setPen(pen);
        painter.drawLine(QPointF(cx - 17, cy), QPointF(cx - 5, cy));
        painter.drawLine(QPointF(cx + 5, cy), QPointF(cx + 17, cy));
        painter.drawLine(QPointF(cx, cy - 17), QPointF(cx, cy - 5));
        painter.drawLine(QPointF(cx, cy + 5), QPointF(cx, cy + 17));

        if (pointerHere && positive(magnifier)) {
            const QRectF& m = magnifier;
            // Handing over the preview makes the magnifier show what the surface displays there,
            // not the frozen pixels behind it.
            const QImage sampleImage = previewShown ? preview : QImage();
            const QRectF sampleFrame = previewShown ? previewTarget : QRectF();
            const QImage pixels = o.mode() == SelectionMode::Color
                ? colorPickPixels(o.frozenImage(), o.workspaceRect(), o.cursorPosition(), magnifierGridSize,
                                  sampleImage, sampleFrame)
                : magnifierPixels(o.frozenImage(), o.workspaceRect(), o.cursorPosition(), magnifierGridSize,
                                  sampleImage, sampleFrame);

            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(magnifierRim, 7));
            painter.setBrush(magnifierBase);
            painter.drawEllipse(m);

            // The magnified pixels, grid and centre lines, cut round. They
            // are painted on a small image aligned to device pixels and laid
            // on top: a path clip on the screen-sized painter, and thin
            // translucent lines drawn one by one, would cost more than the
            // rest of the surface together.
            const double ratio = devicePixelRatioF();
            // Rounds outwards to whole device pixels so the lens is not cut and its image lands
            // without resampling. At ratio 1.5, x = 10.3 becomes 15.45, the image starts at device
            // pixel 15, and the origin is 10. The remaining 0.3 goes into the cached parts.
            const QRect device =
                QRectF(m.x() * ratio, m.y() * ratio, m.width() * ratio, m.height() * ratio).toAlignedRect();
            const QPointF origin = QPointF(device.topLeft()) / ratio;
            const LensParts& parts = lensParts(m.translated(-origin), device.size(), ratio);
            QImage lensImage(device.size(), QImage::Format_ARGB32_Premultiplied);
            // If a buffer is missing, only the magnified content is left out; base, ring and label
            // are still drawn.
            if (!lensImage.isNull() && !parts.grid.isNull()) {
                lensImage.setDevicePixelRatio(ratio);
                lensImage.fill(Qt::transparent);
                QPainter lens(&lensImage);
                // Lets the lens be drawn in the surface's coordinates although its image starts at
                // the origin.
                lens.translate(-origin);
                // Without smoothing the sampled pixels stay hard squares that line up with the
                // grid.
                lens.setRenderHint(QPainter::SmoothPixmapTransform, false);
                if (!pixels.isNull())
                    lens.drawImage(m, pixels);
                lens.drawImage(origin, parts.grid);
                lens.setPen(QPen(accent, 1));
                const QPointF centre = m.center();
                lens.drawLine(QPointF(m.x(), centre.y()), QPointF(m.x() + m.width(), centre.y()));
                lens.drawLine(QPointF(centre.x(), m.y()), QPointF(centre.x(), m.y() + m.height()));
                // DestinationIn keeps what is already painted only where the disc is opaque, so it
                // has to come after the pixels, grid and centre lines.
                lens.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                lens.drawImage(origin, parts.disc);
                lens.end();
                painter.drawImage(origin, lensImage);
            }

            // Drawn after the lens to cover its edge. Of the 7 wide rim, 3.5 lie outside the
            // ellipse, and 2.5 of those remain visible beyond this ring.
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(m);

            // In the other modes the label states a size, so it waits until there is a selection
            // or a drag to measure.
            if (hasSelection || o.regionDragActive() || o.mode() == SelectionMode::Color) {
                QString label;
                if (o.mode() == SelectionMode::Color) {
                    // Reads the middle cell of the very pixels shown, so the label names the
                    // colour under the centre lines. Without pixels the label stays empty.
                    if (!pixels.isNull())
                        label = pixels.pixelColor(magnifierGridSize / 2, magnifierGridSize / 2).name().toUpper();
                } else {
                    const QSize size = o.selectionPixelSize();
                    label = QStringLiteral("%1 × %2 px").arg(size.width()).arg(size.height());
                }
                painter.setFont(boldFont(painter.font(), 14));
                const double lw = std::min(W - 16, QFontMetricsF(painter.font()).horizontalAdvance(label) + 20);
                // Centres the label under the magnifier, at least 8 from the sides: with W = 1920,
                // a label 120 wide and a centre at 1900, x is 1792 instead of 1840. The test in
                // front keeps the bounds of std::clamp in order, which it requires.
                const double x = W - lw - 8 < 8 ? 8 : std::clamp(m.x() + m.width() / 2 - lw / 2, 8.0, W - lw - 8);
                // The 34 are a gap of 8 and the box height of 26. With H = 1080 and a magnifier
                // ending at 1040, the label would end at 1074, past the limit of 1072, so it moves
                // above.
                const double y = m.y() + m.height() + 34 <= H - 8 ? m.y() + m.height() + 8 : std::max(m.y() - 34, 8.0);
                const QRectF box(x, y, lw, 26);
                painter.setPen(Qt::NoPen);
                painter.setBrush(labelBox);
                painter.drawRoundedRect(box, 5, 5);
                painter.setPen(Qt::white);
                painter.drawText(box, Qt::AlignCenter, label);
            }
        }
        painter.restore();
    }

    // Scroll buttons.
    const auto drawButton = [&](const QRectF& r, const QString& text) {
        if (!positive(r))
            return;
        // The rectangles are global, so on the other screens' surfaces a button simply falls
        // outside the widget.
        const QRectF b = toLocal(r);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(buttonFill);
        painter.setPen(QPen(buttonBorder, 2));
        painter.drawRoundedRect(b, 8, 8);
        painter.setFont(boldFont(painter.font(), 16));
        painter.setPen(Qt::white);
        painter.drawText(b, Qt::AlignCenter, text);
    };
    drawButton(o.scrollButtonRect(), tr("↓ Scrollaufnahme"));
    drawButton(o.scrollRegionButtonRect(), tr("Scrollbereich wählen"));

    // Handles of a pending selection.
    if (o.selectionPending()) {
        painter.setPen(QPen(accent, 1));
        painter.setBrush(Qt::NoBrush);
        // Handles come as global points and become squares of 6 × 6 centred on them; those on
        // another screen land outside this surface.
        for (const QPointF& handle : o.selectionHandles()) {
            const QPointF h = toLocal(QRectF(handle, QSizeF(0, 0))).topLeft();
            painter.drawRect(QRectF(h.x() - 3, h.y() - 3, 6, 6));
        }
    }

    // Hint line, out of the magnifier's way.
    if (!o.selectionPending()) {
        const QString text = hintText();
        if (!text.isEmpty()) {
            painter.setFont(boldFont(painter.font(), 16));
            // A text 500 wide gets a box of 532. On a screen 400 wide the box is held to 384,
            // which leaves 368 for the text and makes the elision below take effect.
            const double boxW = std::min(W - 16, QFontMetricsF(painter.font()).horizontalAdvance(text) + 32);
            QRectF box((W - boxW) / 2, 18, boxW, 42);
            const bool obstacle = o.cursorKnown() && !o.inputBlocked() && !o.reconnecting()
                && QRectF(m_screenGeometry).contains(o.cursorPosition());
            QRectF avoid;
            if (obstacle)
                avoid = toLocal(magnifierGeometry(o.cursorPosition(), QRectF(m_screenGeometry))).adjusted(-4, -4, 4, 4);
            bool drawn = true;
            // Tries the bottom with the same gap of 18: with H = 1080 the box goes from 1020 to
            // 1062. If the magnifier is in the way there too, the hint is dropped for this paint.
            if (obstacle && box.intersects(avoid)) {
                box.moveTop(H - 42 - 18);
                drawn = !box.intersects(avoid);
            }
            if (drawn) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(hintBox);
                painter.drawRoundedRect(box, 8, 8);
                painter.setPen(Qt::white);
                // On a screen too narrow for the whole hint, end it with an
                // ellipsis rather than cutting letters at both sides.
                const QString shown = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, boxW - 16);
                painter.drawText(QRectF(box.x() + 8, box.y(), boxW - 16, 42), Qt::AlignCenter, shown);
            }
        }
    }
}

} // namespace glimmora
