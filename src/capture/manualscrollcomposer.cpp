/*
 * Grows one tall composition from a stream of frames while keeping three versions of it: the
 * working one, the last one that rendered, and a sparse checkpoint. A new frame is tried on
 * copies, and these are assigned back only once the outcome is known, so a refusal changes nothing
 * but the failure state. Heights count the rows added since the first frame, which lets offsets
 * measured from different versions be compared. Until start has succeeded, append refuses every
 * frame.
 */
#include "capture/manualscrollcomposer.h"

#include <QCoreApplication>

namespace glimmora {

namespace {

// Manual frames come without a measured step; the tolerance is passed on
// as the controllers pass it and reduced to 0 by the composer.
constexpr int Step = 0;
constexpr int Tolerance = 2;

bool succeeded(const ScrollStitcher::Result& result)
{
    return result.status == ScrollStitcher::Result::Appended;
}

} // namespace

bool ManualScrollComposer::start(const QImage& frame, int topInset, int bottomInset, bool allowRaster)
{
    *this = ManualScrollComposer();
    // Tried on a local value: if begin refuses, the object stays as the reset above left it,
    // inactive and empty.
    AnchoredScrollComposer composer;
    if (!composer.begin(frame, frame, topInset, bottomInset))
        return false;
    m_composer = composer;
    m_confirmed = composer;
    m_checkpoint = composer;
    m_areaSize = frame.size();
    m_topInset = topInset;
    m_bottomInset = bottomInset;
    m_allowRaster = allowRaster;
    m_lastStrip = m_confirmedStrip = strip(frame);
    m_lastFrame = m_confirmedFrame = frame;
    m_active = true;
    m_previewSourceSize = frame.size();
    setPreview(frame);
    return true;
}

// Cuts the middle quarter of the width between the two insets. An 800 by 600 frame with insets 150
// and 50 gives columns 300 to 499 and rows 150 to 549.
QImage ManualScrollComposer::strip(const QImage& frame) const
{
    const int width = frame.width();
    const int height = frame.height();
    const int x = (width - width / 4) / 2;
    QImage result = frame.copy(QRect(QPoint(x, m_topInset), QPoint(x + width / 4 - 1, height - m_bottomInset - 1)));
    // QImage equality also compares the format, so one fixed format leaves the pixels to decide.
    result.convertTo(QImage::Format_ARGB32);
    return result;
}

void ManualScrollComposer::setPreview(const QImage& image)
{
    m_preview = image.scaled(PreviewWidth, PreviewHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A composition holding only the last joined or held frame. Its zero lies at m_height, so an
// offset measured on it can be added to m_height.
AnchoredScrollComposer ManualScrollComposer::fresh() const
{
    AnchoredScrollComposer composer;
    composer.begin(m_lastFrame, m_lastFrame, m_topInset, m_bottomInset);
    return composer;
}

// Records the failure but leaves compositions, heights, strips and m_pending alone, so a held
// frame survives a later refusal.
ManualScrollComposer::Update ManualScrollComposer::refuse(int error, const QString& message, bool exhausted)
{
    m_failing = true;
    m_lastError = error;
    m_lastMessage = message;
    return Update{exhausted ? Exhausted : Rejected, error, message, 0};
}

ManualScrollComposer::Update ManualScrollComposer::append(const QImage& frame)
{
    if (!m_active || frame.isNull())
        return refuse(ScrollStitcher::InvalidFrame,
                      QCoreApplication::translate("QObject", "Es fehlt ein gültiges Aufnahmebild."), false);
    if (frame.size() != m_areaSize)
        return refuse(ScrollStitcher::SizeChanged,
                      QCoreApplication::translate("QObject", "Der Scrollbereich hat seine Größe geändert."), false);

    const QImage s = strip(frame);
    if (s == m_confirmedStrip) {
        // Back at the confirmed position: whatever was held is dropped.
        m_composer = m_confirmed;
        // The height must go back together with the composition. The preview needs no reset, as it
        // is only ever made from confirmed images.
        m_height = m_confirmedHeight;
        m_lastStrip = m_confirmedStrip;
        m_lastFrame = m_confirmedFrame;
        m_failing = m_pending = false;
        m_lastError = ScrollStitcher::None;
        m_lastMessage.clear();
        return Update{Unchanged, ScrollStitcher::None, QString(), 0};
    }
    // The held frame seen again: the same answer is repeated without another join, and no rows are
    // counted twice.
    if (m_pending && s == m_lastStrip)
        return Update{Pending, m_lastError, m_lastMessage, 0};

    AnchoredScrollComposer joined = m_composer;
    int base = m_height;
    ScrollStitcher::Result result = joined.append(frame, Step, Tolerance, m_allowRaster);
    if (!succeeded(result)) {
        // The held frame may be what keeps this one from fitting, so the join is retried without
        // it, from the confirmed composition and its height.
        if (m_pending) {
            joined = m_confirmed;
            base = m_confirmedHeight;
            result = joined.append(frame, Step, Tolerance, m_allowRaster);
            if (!succeeded(result))
                return refuse(result.error, result.message, result.error == ScrollStitcher::LimitReached);
        } else if (result.error != ScrollStitcher::LimitReached) {
            return refuse(result.error, result.message, false);
        } else {
            // The working composition is full: start again from the sparse
            // checkpoint, provided the frame lands exactly where it would
            // have landed on the working composition.
            if (m_height <= m_checkpointHeight)
                return refuse(result.error, result.message, true);
            // With the checkpoint at 900, the working height at 1000 and the frame 40 rows below
            // the last one, the checkpoint must report exactly 140.
            AnchoredScrollComposer single = fresh();
            const ScrollStitcher::Result alone = single.append(frame, Step, Tolerance, m_allowRaster);
            bool rebuilt = succeeded(alone) && succeeded(single.partial());
            AnchoredScrollComposer fromCheckpoint = m_checkpoint;
            if (rebuilt) {
                const ScrollStitcher::Result again = fromCheckpoint.append(frame, Step, Tolerance, m_allowRaster);
                rebuilt = succeeded(again) && again.offset == (m_height - m_checkpointHeight) + alone.offset;
            }
            if (!rebuilt)
                return refuse(result.error, result.message, true);
            joined = fromCheckpoint;
            // The base is still m_height, so the offset from the last frame is the one to add; the
            // checkpoint's offset would count the rows between twice.
            result = alone;
        }
    }

    const int newHeight = base + result.offset;
    ScrollStitcher::Result rendered = joined.partial();
    if (!succeeded(rendered)) {
        // Held, not confirmed: the working state moves on while the confirmed composition, height,
        // strip and frame stay behind as the way back.
        if (rendered.metrics.pendingEdgeObjects > 0 || rendered.metrics.unconfirmedSidebars > 0) {
            m_composer = joined;
            m_height = newHeight;
            m_lastStrip = s;
            m_lastFrame = frame;
            m_failing = m_pending = true;
            m_lastError = rendered.error;
            m_lastMessage = rendered.message;
            return Update{Pending, rendered.error, rendered.message, result.offset};
        }
        return refuse(rendered.error, rendered.message, rendered.error == ScrollStitcher::LimitReached);
    }

    // Prefer the checkpoint plus this frame whenever it agrees, so that the
    // working composition stays made of few, widely spaced frames.
    bool applyRule = true;
    if (m_checkpointHeight != base) {
        AnchoredScrollComposer sparse = m_checkpoint;
        const ScrollStitcher::Result again = sparse.append(frame, Step, Tolerance, m_allowRaster);
        bool useSparse = succeeded(again) && again.offset == newHeight - m_checkpointHeight;
        if (useSparse) {
            ScrollStitcher::Result sparseRendered = sparse.partial();
            useSparse = succeeded(sparseRendered);
            if (useSparse) {
                joined = sparse;
                rendered = sparseRendered;
            }
        }
        applyRule = useSparse;
    }
    m_composer = joined;
    m_height = m_confirmedHeight = newHeight;
    // For an area 800 high and a checkpoint at 1000, a height of 1199 keeps the checkpoint and
    // 1200 moves it. It also moves when the sparse join did not agree, since later frames would
    // lie even further from it.
    if (!applyRule || newHeight - m_checkpointHeight >= m_areaSize.height() / 4) {
        m_checkpoint = m_composer;
        m_checkpointHeight = newHeight;
    }

    m_lastStrip = m_confirmedStrip = s;
    m_lastFrame = m_confirmedFrame = frame;
    m_confirmed = m_composer;
    m_failing = m_pending = false;
    m_lastError = ScrollStitcher::None;
    m_lastMessage.clear();
    m_previewSourceSize = rendered.image.size();
    setPreview(rendered.image);
    return Update{Joined, ScrollStitcher::None, QString(), result.offset};
}

} // namespace glimmora
