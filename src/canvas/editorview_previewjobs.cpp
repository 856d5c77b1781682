// Background jobs that keep the canvas fluid while the picture changes
// faster than a full render allows: the live preview of an uncommitted
// background style, and the preview of a running pointer gesture. Each job
// gets value copies only, at most one of each kind runs, requests coalesce
// through a 16 ms timer, and a result that is stale on arrival (told by the
// generation and revision counters) is dropped.

#include "canvas/editorview.h"
#include "canvas/pictureitem_p.h"

#include "document/background.h"
#include "document/document.h"
#include "document/render.h"

#include <QFutureWatcher>
#include <QPixmap>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// A 1920 x 1080 canvas meets the side limit first (1024 / 1920 = 0.533, against 0.601 by pixels)
// and is previewed at 1024 x 576.
constexpr int kCanvasSide = 1024;
constexpr qint64 kCanvasPixels = 750'000;
constexpr int kImageSide = 1200;
constexpr qint64 kImagePixels = 1'000'000;

// `source` depends on the document state and not on the style, so the view hands it back to the
// next job of the same session. Both images null means nothing could be rendered.
struct BackgroundPreviewResult {
    QImage source;
    QImage preview;
};

struct AnnotationPreviewResult {
    QImage image;
    QImage base; // null after a full render
};

// Ignoring the aspect ratio is harmless here because boundedPreviewSize has already kept it, up to
// the rounding of each side.
QImage bounded(const QImage& image, int maxSide = kImageSide, qint64 maxPixels = kImagePixels)
{
    if (image.isNull())
        return image;
    const QSize target = boundedPreviewSize(image.size(), maxSide, maxPixels);
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Follows the same rule as contentOrigin, so size and origin describe the same rectangle.
QSize contentSize(const DocumentState& state)
{
    return state.crop.isValid() ? state.crop.size() : state.baseImage.size();
}

QPoint contentOrigin(const DocumentState& state)
{
    return state.crop.isValid() ? state.crop.topLeft() : QPoint();
}

// Guards the divisions by canvas width and height in the jobs and in the result handler.
bool validLayout(const BackgroundLayout& layout)
{
    return layout.canvasSize.width() >= 1 && layout.canvasSize.height() >= 1;
}

// Halves round away from zero: 5 x 0.5 gives 3 and -5 x 0.5 gives -3, so negative offsets shrink
// like positive ones.
int scaledRound(double value, double scale)
{
    return int(std::lround(value * scale));
}

// These kinds are baked into the full-size base by the overlay branch of the background job, and
// force a full render when they lie at or above the draft in a gesture preview.
bool conceals(AnnotationKind kind)
{
    return kind == AnnotationKind::Redaction || kind == AnnotationKind::Pixelate
        || kind == AnnotationKind::Blur || kind == AnnotationKind::BlurSmooth;
}

// The style as it looks at preview scale `s`.
BackgroundStyle scaledStyle(BackgroundStyle style, double s)
{
    style.padding = scaledRound(style.padding, s);
    style.inset = scaledRound(style.inset, s);
    style.radius = scaledRound(style.radius, s);
    style.offsetX = scaledRound(style.offsetX, s);
    style.offsetY = scaledRound(style.offsetY, s);
    style.image = bounded(style.image);
    return style;
}

// Runs on a pool thread and works from its arguments alone. The layout is computed at full size,
// then one scale brings content and style down to preview size. A null `source` is rendered here
// and returned for reuse.
BackgroundPreviewResult backgroundPreviewJob(const DocumentState& state, QImage source,
                                             const BackgroundStyle& style)
{
    const QSize content = contentSize(state);
    const BackgroundLayout layout = backgroundLayout(content, style);
    if (!validLayout(layout))
        return {};
    const QSize canvas = layout.canvasSize;
    const QSize target = boundedPreviewSize(canvas, kCanvasSide, kCanvasPixels);
    // Each side of the target is floored on its own, so the two ratios can differ slightly; the
    // smaller one errs towards fitting.
    const double s = std::min(double(target.height()) / canvas.height(),
                              double(target.width()) / canvas.width());
    const QSize scaledContent(std::max(1, scaledRound(content.width(), s)),
                              std::max(1, scaledRound(content.height(), s)));

    // This reads the state alone, which stays fixed during a session, so a cached `source` returns
    // to the branch that made it. The branches keep different pictures there: the document without
    // its background, or the base with just the concealing annotations.
    const bool overlay = std::any_of(state.annotations.cbegin(), state.annotations.cend(),
                                     [](const Annotation& a) { return a.canvasOverlay; });
    if (!overlay) {
        if (source.isNull()) {
            DocumentState plain = state;
            plain.background.enabled = false;
            plain.background.image = QImage();
            source = bounded(renderDocument(plain));
            if (source.isNull())
                return {};
        }
        const QImage scaled
            = source.scaled(scaledContent, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage preview
            = bounded(composeBackground(scaled, scaledStyle(style, s), nullptr, s, QImage()));
        return {source, preview};
    }

    // Objects drawn over the composed canvas: the whole document is drawn
    // again at preview scale over the concealed base.
    const QRect area = state.crop.isValid() ? state.crop : state.baseImage.rect();
    // Moves the corner of the visible area to the origin and scales: with left 100 and s 0.5, x =
    // 300 maps to 150 - 50 = 100.
    const QTransform toPreview(s, 0.0, 0.0, s, -area.left() * s, -area.top() * s);
    if (source.isNull()) {
        QList<Annotation> concealing;
        for (const Annotation& a : state.annotations) {
            if (conceals(a.kind))
                concealing.append(a);
        }
        QImage concealed = renderAnnotations(state.baseImage, concealing, QTransform());
        // Cut after the concealing, because the annotation coordinates refer to the uncropped
        // image.
        if (!concealed.isNull() && area != concealed.rect())
            concealed = concealed.copy(area);
        source = bounded(concealed);
        if (source.isNull())
            return {};
    }
    DocumentState working = state;
    working.baseImage = source.scaled(scaledContent, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The base is already cut, and the crop is in full-size coordinates, so keeping it would cut a
    // second time.
    working.crop = QRect();
    for (Annotation& a : working.annotations) {
        a.bounds = toPreview.mapRect(a.bounds);
        for (QPointF& point : a.points)
            point = toPreview.map(point);
        a.strokeWidth *= s;
        // Lower limits for small scales: a block of 12 at s = 0.1 rounds to 1 and is raised to 2.
        a.fontSize = std::max(a.fontSize * s, 1.0);
        a.blockSize = std::clamp(scaledRound(a.blockSize, s), 2, 256);
    }
    working.background = scaledStyle(style, s);
    return {source, bounded(renderDocument(working))};
}

// Draws a gesture in one of two ways: the whole document, or just the draft and what lies above it
// over a `base` holding the rest. The second way saves work once a base from an earlier run is
// handed in.
AnnotationPreviewResult annotationPreviewJob(const DocumentState& state, QImage base,
                                             const QString& draftId)
{
    const QList<Annotation>& annotations = state.annotations;
    // Without a match `k` stays at the list's size, so everything counts as below the draft and
    // mid(k) is empty.
    qsizetype k = annotations.size();
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        if (annotations.at(i).id == draftId) {
            k = i;
            break;
        }
    }

    const BackgroundStyle& background = state.background;
    bool full = (!background.enabled && k == annotations.size())
        || (background.enabled
            && (background.kind == BackgroundKind::Blurred || background.inset != 0
                || (background.kind == BackgroundKind::Image && background.image.isNull())));
    // A concealing annotation below the draft can be part of the base; one at or above it rules
    // the base out.
    for (qsizetype i = k; i < annotations.size() && !full; ++i)
        full = conceals(annotations.at(i).kind);
    if (full)
        return {bounded(renderDocument(state)), QImage()};

    if (base.isNull()) {
        DocumentState below = state;
        below.annotations = annotations.mid(0, k);
        // As overlays, the lower annotations are drawn over the composed canvas, which is also
        // where the draft and those above it are drawn afterwards.
        for (Annotation& a : below.annotations)
            a.canvasOverlay = true;
        base = bounded(renderDocument(below));
        if (base.isNull())
            return {};
    }
    const BackgroundLayout layout = backgroundLayout(contentSize(state), background);
    if (!validLayout(layout))
        return {};
    const double sx = double(base.width()) / layout.canvasSize.width();
    const double sy = double(base.height()) / layout.canvasSize.height();
    const QPoint origin = contentOrigin(state);
    // Takes the content's origin to where the layout puts the image. With a crop at (100, 50) and
    // imageRect at (40, 40) the shift is (-60, -10), so document point (100, 50) lands at (40, 40)
    // before scaling.
    const QPointF shift(layout.imageRect.left() - origin.x(), layout.imageRect.top() - origin.y());
    const QTransform toBase(sx, 0.0, 0.0, sy, shift.x() * sx, shift.y() * sy);
    return {renderAnnotations(base, annotations.mid(k), toBase), base};
}

} // namespace

// Fits a size into both limits with one factor and never enlarges. For 4000 x 3000 with 1200 and
// 1,000,000 the side gives 0.3 and the pixels 0.2887; the smaller wins and flooring yields 1154 x
// 866. A size with a side of zero or less comes back unchanged, which also protects the divisions.
QSize boundedPreviewSize(QSize size, int maxSide, qint64 maxPixels)
{
    const qint64 w = size.width();
    const qint64 h = size.height();
    if (w <= 0 || h <= 0)
        return size;
    const double bySide = double(maxSide) / double(std::max(w, h));
    const double byPixels = std::sqrt(double(maxPixels) / (double(w) * double(h)));
    const double s = std::min({1.0, bySide, byPixels});
    if (s >= 1.0)
        return size;
    // A small allowance keeps exact products (5000 x 0.2048 = 1024) from
    // flooring one pixel short through rounding error.
    auto scaled = [s](qint64 side) {
        return std::max<qint64>(1, qint64(std::floor(double(side) * s + 1e-9)));
    };
    return QSize(int(scaled(w)), int(scaled(h)));
}

void EditorView::previewBackground(const BackgroundStyle& style)
{
    if (!finishDimensionInput(true) || !finishTextEdit(true))
        return;
    const DocumentState& state = m_document.state();
    if (inVideoMode() || state.baseImage.isNull()
        || !validLayout(backgroundLayout(contentSize(state), style)))
        return;

    if (!m_backgroundPreviewActive) {
        // Invalidating clears the active flag and the state, so both are set afterwards. The
        // snapshot then stays fixed for the session; later calls replace just the style.
        invalidateBackgroundPreview();
        invalidateAnnotationPreview();
        m_backgroundPreviewActive = true;
        m_backgroundPreviewState = m_document.state();
        if (m_dragMode != glimmora::DragMode::None && m_dragMode != glimmora::DragMode::BackgroundMove)
            m_dragMode = glimmora::DragMode::None;
        m_outlinedId.clear();
        viewport()->update();
    }
    m_backgroundPreviewStyle = style;
    ++m_backgroundStyleGeneration;
    // While a job runs the timer is left alone: the finished handler sees that the style
    // generation has moved on and starts the timer itself.
    if (!m_backgroundPreviewRunning && !m_backgroundPreviewTimer->isActive())
        m_backgroundPreviewTimer->start();
}

void EditorView::finishBackgroundPreview()
{
    if (!m_backgroundPreviewActive)
        return;
    // This order is needed: invalidating raises the generation and clears the finishing flag, then
    // the queued end captures the new generation and sets the flag.
    invalidateBackgroundPreview();
    queueBackgroundPreviewEnd();
}

void EditorView::queueBackgroundPreviewEnd()
{
    m_backgroundPreviewFinishing = true;
    const quint64 generation = m_backgroundPreviewGeneration;
    // The zero delay waits until control is back in the event loop, and the state is read only
    // then, so document changes made in the meantime are included. A new session or another
    // invalidation changes the generation and turns this call into a no-op.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_backgroundPreviewGeneration || m_backgroundPreviewActive)
            return;
        m_backgroundPreviewFinishing = false;
        display(m_document.state());
    });
}

void EditorView::invalidateBackgroundPreview()
{
    // A running job is not cancelled. Its running flag stays set until the finished handler clears
    // it, and the raised generation keeps its result off the canvas.
    ++m_backgroundPreviewGeneration;
    m_backgroundPreviewActive = false;
    m_backgroundPreviewFinishing = false;
    m_backgroundPreviewTimer->stop();
    m_backgroundPreviewState = DocumentState();
    m_backgroundPreviewStyle = BackgroundStyle();
    m_backgroundPreviewSource = QImage();
}

void EditorView::invalidateAnnotationPreview()
{
    ++m_annotationPreviewGeneration;
    m_annotationPreviewTimer->stop();
    // The empty state also tells startAnnotationPreview and its finished handler that nothing is
    // waiting, since both test for a null base image.
    m_annotationPreviewState = DocumentState();
    m_annotationPreviewBase = QImage();
}

void EditorView::startBackgroundPreview()
{
    if (!m_backgroundPreviewActive || m_backgroundPreviewRunning)
        return;
    const quint64 generation = m_backgroundPreviewGeneration;
    const quint64 styleGeneration = m_backgroundStyleGeneration;
    // The handler needs this state and style again, because the layout must match the picture
    // delivered and not a style set since.
    const DocumentState state = m_backgroundPreviewState;
    const BackgroundStyle style = m_backgroundPreviewStyle;
    const QImage source = m_backgroundPreviewSource;
    m_backgroundPreviewRunning = true;

    auto* watcher = new QFutureWatcher<BackgroundPreviewResult>(this);
    watcher->setObjectName(QStringLiteral("backgroundPreviewWatcher"));
    // Connected before setFuture, so a job that ends at once cannot finish unnoticed.
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, styleGeneration, state, style] {
        const BackgroundPreviewResult result = watcher->result();
        watcher->deleteLater();
        // Cleared ahead of the early returns; otherwise no further job could start.
        m_backgroundPreviewRunning = false;
        if (!m_backgroundPreviewActive)
            return;
        auto scheduleNext = [this] {
            if (!m_backgroundPreviewTimer->isActive())
                m_backgroundPreviewTimer->start();
        };
        // A new session began while this job ran and left the timer alone because of the running
        // flag, so its start is made up for here.
        if (generation != m_backgroundPreviewGeneration) {
            scheduleNext();
            return;
        }
        if (!result.source.isNull())
            m_backgroundPreviewSource = result.source;
        // The last picture stays on the canvas. A retry makes sense only for a changed style.
        if (result.preview.isNull()) {
            if (styleGeneration != m_backgroundStyleGeneration)
                scheduleNext();
            return;
        }

        const BackgroundLayout layout = backgroundLayout(contentSize(state), style);
        if (!validLayout(layout))
            return;
        const QSize canvas = layout.canvasSize;
        const QPointF offset(style.offsetX, style.offsetY);
        // With no crop, imageRect at (60, 60) and offset (10, 0), the pixmap goes to (-50, -60).
        // The content's corner then lies at (10, 0), in line with m_documentTransform.
        const QPointF position
            = QPointF(contentOrigin(state)) - QPointF(layout.imageRect.topLeft()) + offset;
        m_documentTransform = QTransform::fromTranslate(offset.x(), offset.y());
        m_pixmapItem->setPixmap(QPixmap::fromImage(result.preview));
        // The small pixmap is stretched to the full canvas size, so scene coordinates do not
        // depend on the preview scale.
        m_pixmapItem->setTransform(
            QTransform::fromScale(double(canvas.width()) / result.preview.width(),
                                  double(canvas.height()) / result.preview.height()));
        m_pixmapItem->setPos(position);
        const QRectF rect(position, QSizeF(canvas));
        const QRectF previous = sceneRect();
        setSceneRect(rect);
        if (rect != previous && m_zoomMode == QLatin1String("fit"))
            fitDocument();
        viewport()->update();
        // A result for an older style of this session has still been shown, so the canvas keeps
        // moving while styles arrive faster than jobs end.
        if (styleGeneration != m_backgroundStyleGeneration)
            scheduleNext();
        Q_EMIT backgroundPreviewDisplayed();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), backgroundPreviewJob, state,
                                         source, style));
    Q_EMIT backgroundPreviewStarted();
}

void EditorView::startAnnotationPreview()
{
    if (m_annotationPreviewRunning || m_annotationPreviewState.baseImage.isNull())
        return;
    const quint64 generation = m_annotationPreviewGeneration;
    const quint64 revision = m_annotationPreviewRevision;
    const DocumentState state = m_annotationPreviewState;
    const QImage base = m_annotationPreviewBase;
    const QString draftId = m_draft.id;
    m_annotationPreviewRunning = true;

    auto* watcher = new QFutureWatcher<AnnotationPreviewResult>(this);
    watcher->setObjectName(QStringLiteral("annotationPreviewWatcher"));
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, revision] {
        const AnnotationPreviewResult result = watcher->result();
        watcher->deleteLater();
        m_annotationPreviewRunning = false;
        // The gesture may have ended while the job ran, and its picture must then not replace the
        // one on the canvas.
        const bool gesture = m_dragMode == glimmora::DragMode::Create
            || m_dragMode == glimmora::DragMode::Move || m_dragMode == glimmora::DragMode::DimensionLabel
            || m_dragMode == glimmora::DragMode::Resize || m_dragMode == glimmora::DragMode::Rotate;
        if (generation == m_annotationPreviewGeneration && gesture) {
            m_annotationPreviewBase = result.base;
            if (!result.image.isNull()) {
                const QRectF scene = sceneRect();
                m_pixmapItem->setPixmap(QPixmap::fromImage(result.image));
                // Unlike the background preview, this leaves the scene rectangle and the item's
                // position alone and stretches the picture over the current scene.
                m_pixmapItem->setTransform(QTransform::fromScale(scene.width() / result.image.width(),
                                                               scene.height() / result.image.height()));
                viewport()->update();
                Q_EMIT annotationPreviewDisplayed();
            }
        }
        // Requests made during the run could not start a job, so a newer revision or generation
        // gets its run from here.
        if (!m_annotationPreviewState.baseImage.isNull()
            && (generation != m_annotationPreviewGeneration || revision != m_annotationPreviewRevision)
            && !m_annotationPreviewTimer->isActive())
            m_annotationPreviewTimer->start();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), annotationPreviewJob, state, base, draftId));
    Q_EMIT annotationPreviewStarted();
}

} // namespace glimmora
