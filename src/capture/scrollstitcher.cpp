/*
 * Joins overlapping frames of a scrolled area into one tall image and refuses a join it cannot
 * prove. append() passes a frame straight to appendFrame() or, given a tolerance, runs uncommitted
 * trials around the measured step and commits when exactly one fits. appendFrame() sets aside rows
 * and columns that do not scroll, proposes shifts, checks the overlap, writes the new rows and
 * updates the members last. m_stitched is a view into m_store, which copies of a stitcher share.
 * finish() changes nothing and hands out the image once the side regions are confirmed.
 */
#include "capture/scrollstitcher.h"

#include "capture/rowmatch.h"
#include "capture/stitchmeasures.h"
#include "capture/stitchrowstore.h"
#include "capture/stitchsides.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace glimmora {

using namespace stitch;

namespace {

// The hard ceiling of a stitched image, whatever the limits say.
constexpr int HeightCeiling = 32768;
// The mean descriptor distance a shift may have and still be looked at more closely. With 32
// sampled rows the sum is divided by 32 * 64 = 2048, so sums up to 8192 pass.
constexpr double CandidateScoreLimit = 4.0;
// More plausible shifts than this point to repeating or uniform content, and the frame is refused
// before any of them is checked in detail.
constexpr int MaxCandidates = 128;

const char* const AmbiguousText =
    QT_TRANSLATE_NOOP("QObject", "Mehrere Scrollpositionen passen gleich gut. Eine sichere Bildnaht ist nicht möglich.");

QString text(const char* source)
{
    // The context has to match the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no
    // translation and the source text is shown.
    return QCoreApplication::translate("QObject", source);
}

// A possible scroll distance. The score is the descriptor mean while candidates are collected by
// search, 0 for a measured step, and the sampled check's score in the accepted list; lower is
// better.
struct Candidate {
    int shift = 0;
    int zero = 0;
    double score = 0.0;
};

// finalCheck is 0 for a sampled check and 1 for the full one. append() counts a trial as a success
// only with 1, so the two must not be mixed up.
void recordCheck(ScrollStitcher::Result::Metrics& metrics, const OverlapCheck& check, int finalCheck)
{
    metrics.meanDifference = check.meanDifference;
    metrics.texturedDifference = check.texturedDifference;
    metrics.largeDifferenceFraction = check.largeDifferenceFraction;
    metrics.texturedSamples = check.texturedSamples;
    metrics.samples = check.samples;
    metrics.finalCheck = finalCheck;
}

// The comparison is exact and includes alpha. The raster fallback uses it to place its seam where
// neighbouring rows are one flat colour.
bool rowIsColour(const QImage& image, int y, QRgb colour)
{
    const QRgb* line = pixelRow(image, y);
    for (int x = 0; x < image.width(); ++x) {
        if (line[x] != colour)
            return false;
    }
    return true;
}

} // namespace

ScrollStitcher::ScrollStitcher() = default;
// A copy shares m_store through its shared pointer, so no pixels are duplicated until one of the
// two has to write. appendFrame() looks at the reference count before it overwrites rows in place.
ScrollStitcher::ScrollStitcher(const ScrollStitcher&) = default;
ScrollStitcher::ScrollStitcher(ScrollStitcher&&) noexcept = default;
ScrollStitcher& ScrollStitcher::operator=(const ScrollStitcher&) = default;
ScrollStitcher& ScrollStitcher::operator=(ScrollStitcher&&) noexcept = default;
ScrollStitcher::~ScrollStitcher() = default;

void ScrollStitcher::reset()
{
    // Moving a fresh stitcher over this one clears whatever members there are, including ones
    // added later. The four limits are settings rather than capture state and are carried across.
    ScrollStitcher empty;
    empty.m_maxPixels = m_maxPixels;
    empty.m_maxHeight = m_maxHeight;
    empty.m_maxFrames = m_maxFrames;
    empty.m_memoryBudget = m_memoryBudget;
    *this = std::move(empty);
}

ScrollStitcher::Result ScrollStitcher::failure(Error error, const QString& message,
                                               const Result::Metrics& metrics) const
{
    // The image so far goes out with the error, so a caller can still use what was joined before
    // the failure.
    Result result;
    result.status = Result::Failed;
    result.error = error;
    result.message = message;
    result.image = m_stitched;
    result.metrics = metrics;
    return result;
}

ScrollStitcher::Result::Metrics ScrollStitcher::sideMetrics() const
{
    // These are the committed values, as finish() reports them; appendFrame() fills the same
    // fields from its working copies. A sidebar counts as unconfirmed only while it has a width.
    Result::Metrics metrics;
    metrics.leftBorder = m_leftBorder;
    metrics.rightBorder = m_rightBorder;
    metrics.pendingEdgeObjects = int(m_leftEdgePending) + int(m_rightEdgePending);
    metrics.leftSidebar = m_sidebars[0].width;
    metrics.rightSidebar = m_sidebars[1].width;
    metrics.unconfirmedSidebars = int(m_sidebars[0].width && m_sidebars[0].unconfirmed)
        + int(m_sidebars[1].width && m_sidebars[1].unconfirmed);
    return metrics;
}

// Adds a frame that has scrolled down by step rows. Step 0 means the distance is unknown and has
// to be searched for; a tolerance of 1 to 8 means it is known roughly. A tolerance needs a
// positive step and an earlier frame to compare with, and without either the answer is
// InvalidFrame.
ScrollStitcher::Result ScrollStitcher::append(const QImage& frame, int step, int tolerance, bool allowRaster)
{
    Result::Metrics metrics;
    metrics.step = step;
    if (frame.isNull() || frame.width() <= 1 || frame.height() <= 1 || step < 0 || tolerance < 0 || tolerance > 8
        || (tolerance > 0 && (step == 0 || m_previous.isNull())))
        return failure(InvalidFrame, text(QT_TRANSLATE_NOOP("QObject", "Das Scrollbild ist leer oder zu klein.")),
                       metrics);
    if (tolerance == 0)
        return appendFrame(frame, step, allowRaster, true, true);

    // Tolerance search: the measured step is only roughly right, so every
    // step near it is tried and exactly one of them must prove a seam.
    Error fallbackError = Ambiguous;
    QString fallbackMessage = text(AmbiguousText);
    Result::Metrics fallbackMetrics = metrics;
    bool measuredFailed = false;
    int trials = 0;
    int successes = 0;
    int chosen = 0;
    // The sum is 64-bit because step may lie near INT_MAX. The lower end stops at 1, since a step
    // of 0 would start a search instead. Step 300 with tolerance 2 tries 298 to 302; step 1 with
    // tolerance 2 tries 1 to 3.
    const qint64 last = std::min<qint64>(qint64(step) + tolerance, INT_MAX);
    for (qint64 t = std::max(step - tolerance, 1); t <= last; ++t) {
        ++trials;
        // Trials skip the neighbour diagnostics; they only matter when the
        // measured step's failure is what gets reported (below).
        Result trial = appendFrame(frame, int(t), false, false, false);
        if (trial.status == Result::Failed && trial.error == LimitReached) {
            trial.image = m_stitched;
            trial.metrics.step = step;
            return trial;
        }
        // If nothing fits, the reason given is that of the measured step itself, not of whichever
        // neighbour was tried last.
        if (t == step && trial.status == Result::Failed) {
            measuredFailed = true;
            fallbackError = trial.error;
            fallbackMessage = trial.message;
            fallbackMetrics = trial.metrics;
        }
        if (trial.status == Result::Appended && trial.metrics.finalCheck == 1) {
            ++successes;
            chosen = int(t);
        }
    }
    // The one step that fitted is run again, this time with commit. If 300 was measured and only
    // 301 fits, the offset is 301 while the metrics keep step 300 and show five candidates for a
    // tolerance of 2.
    if (successes == 1) {
        Result result = appendFrame(frame, chosen, false, true, true);
        result.metrics.step = step;
        result.metrics.candidates = trials;
        result.metrics.verified = 1;
        return result;
    }
    // Run once more for its metrics alone: the trials left out the neighbour measurements, and
    // nothing is committed here either.
    if (successes == 0 && measuredFailed)
        fallbackMetrics = appendFrame(frame, step, false, false, true).metrics;
    fallbackMetrics.step = step;
    fallbackMetrics.candidates = trials;
    fallbackMetrics.verified = successes;
    if (successes == 0)
        return failure(fallbackError, fallbackMessage, fallbackMetrics);
    return failure(Ambiguous, text(AmbiguousText), fallbackMetrics);
}

// Joins the frame at one measured step, or searches for the shift when step is 0. With commit
// false it is a trial that leaves the members as they are. diagnose adds neighbour measurements to
// some failures; allowRaster permits the raster fallback, which also needs step 0.
ScrollStitcher::Result ScrollStitcher::appendFrame(const QImage& frame, int step, bool allowRaster, bool commit,
                                                   bool diagnose)
{
    Result::Metrics metrics;
    metrics.step = step;
    try {
        const int width = frame.width();
        const int height = frame.height();

        if (m_maxPixels <= 0 || m_maxHeight <= 0 || m_maxFrames <= 0 || m_memoryBudget <= 0
            || qint64(width) * height > m_maxPixels || width > HeightCeiling
            || height > std::min(m_maxHeight, HeightCeiling))
            return failure(LimitReached,
                           text(QT_TRANSLATE_NOOP("QObject", "Das Scrollbild überschreitet die Bildgrenzen.")),
                           metrics);
        if (!m_previous.isNull() && frame.size() != m_previous.size())
            return failure(SizeChanged,
                           text(QT_TRANSLATE_NOOP(
                               "QObject", "Die Größe des Aufnahmebereichs hat sich während des Scrollens geändert.")),
                           metrics);

        // Everything this step may hold at once, checked before any work.
        const qint64 pixels = qint64(width) * height;
        // The terms are 64-bit so that the products do not overflow an int. A first frame of 1000
        // by 1000 in ARGB32 counts 4,000,000 + 8,000,000 + 144,000 bytes here and another
        // 4,000,000 in the test below, 16,144,000 in total. The estimate is used again for the
        // raster match and the output limits.
        qint64 estimate = frame.sizeInBytes() + 8 * pixels + m_stitched.sizeInBytes() + m_firstFrame.sizeInBytes()
            + 144 * qint64(height);
        for (const Sidebar& sidebar : m_sidebars)
            estimate += sidebar.column.sizeInBytes() + sidebar.strip.sizeInBytes();
        if (estimate + 4 * pixels > m_memoryBudget)
            return failure(LimitReached,
                           text(QT_TRANSLATE_NOOP("QObject", "Das Speicherlimit der Scrollaufnahme ist erreicht.")),
                           metrics);

        const char* const frameMemoryText =
            QT_TRANSLATE_NOOP("QObject", "Für das Scrollbild ist nicht genug Speicher verfügbar.");
        // From here on pixels are read as QRgb and rows copied as width * 4 bytes, which holds for
        // ARGB32. A frame already in that format shares its data instead of being converted.
        const QImage cur =
            frame.format() == QImage::Format_ARGB32 ? frame : frame.convertToFormat(QImage::Format_ARGB32);
        if (cur.isNull())
            return failure(LimitReached, text(frameMemoryText), metrics);

        // How many rows the store may ever hold, so that later frames can be added in place. With
        // 64,000,000 pixels, a height limit of 32768 and a width of 1920, 33333 rows are cut to
        // 32768.
        const int capacity =
            int(std::clamp<qint64>(m_maxPixels / width, 1, std::min(m_maxHeight, HeightCeiling)));

        // The first frame has nothing to be compared with and is taken whole. It is also kept
        // apart as m_firstFrame, because the smooth outer borders and the edge objects in them are
        // worked out from it.
        if (m_previous.isNull()) {
            std::shared_ptr<RowStore> store = RowStore::create(width, height, capacity);
            if (!store)
                return failure(LimitReached, text(frameMemoryText), metrics);
            for (int y = 0; y < height; ++y)
                std::memcpy(store->row(y), cur.constScanLine(y), size_t(width) * 4);
            Result result;
            result.status = Result::Appended;
            result.message = text(QT_TRANSLATE_NOOP("QObject", "Erstes Scrollbild übernommen."));
            result.addedRows = height;
            result.metrics = metrics;
            if (commit) {
                m_store = store;
                m_stitched = store->view(height);
                m_firstFrame = cur;
                m_previous = cur;
                m_frameCount = 1;
            }
            result.image = commit ? m_stitched : store->view(height);
            return result;
        }

        // Fixed bands: rows that did not change at the top and bottom.
        const char* const maxFramesText =
            QT_TRANSLATE_NOOP("QObject", "Die maximale Anzahl von Scrollbildern ist erreicht.");
        int topSame = 0;
        while (topSame < height && sameRow(m_previous, topSame, cur, topSame))
            ++topSame;
        metrics.topSame = topSame;
        int topFixed = 0;
        int bottomFixed = 0;
        // An unchanged frame without a measured step is taken as the end of the scroll, so
        // finish() answers, and may still refuse. With a measured step the same picture can be a
        // repeating pattern; both bands stay 0 and the overlap has to prove the step.
        if (topSame == height) {
            if (step == 0)
                return finish(QImage());
            if (m_frameCount >= m_maxFrames)
                return failure(LimitReached, text(maxFramesText), metrics);
            metrics.bottomSame = 0;
        } else {
            if (m_frameCount >= m_maxFrames)
                return failure(LimitReached, text(maxFramesText), metrics);
            int bottomSame = 0;
            // The bound keeps the two bands from overlapping: rows already counted at the top are
            // not counted again from below.
            while (bottomSame < height - topSame
                   && sameRow(m_previous, height - 1 - bottomSame, cur, height - 1 - bottomSame))
                ++bottomSame;
            metrics.bottomSame = bottomSame;
            topFixed = topSame;
            bottomFixed = bottomSame;
            // The exact counts stand when the shift is searched for. With a measured step,
            // fixedBandWithLocalChange() sets the bands, starting from those counts.
            if (step > 0) {
                topFixed = fixedBandWithLocalChange(m_previous, cur, topSame, false);
                bottomFixed = fixedBandWithLocalChange(m_previous, cur, bottomSame, true);
            }
        }
        metrics.topFixed = topFixed;
        metrics.bottomFixed = bottomFixed;
        // Each band may take a third of the height, 300 of 900 rows; beyond that too little moving
        // content is left to tell the shift from.
        if (topFixed > height / 3 || bottomFixed > height / 3)
            return failure(Ambiguous,
                           text(QT_TRANSLATE_NOOP(
                               "QObject", "Zu wenig eindeutig scrollender Inhalt neben den festen Bildbereichen.")),
                           metrics);

        // The rows from topFixed up to end scroll. A fifth of them, or 24 if there are 124 or
        // fewer, must overlap: a span of 1000 needs 200 and allows shifts up to 800. At 125 the
        // fifth is 25, so the minimum does not drop where the rule changes.
        const int end = height - bottomFixed;
        const int span = end - topFixed;
        const int minOverlap = span <= 124 ? 24 : span / 5;
        if (span <= minOverlap)
            return failure(NoOverlap, text(QT_TRANSLATE_NOOP("QObject", "Der scrollende Bildbereich ist zu klein.")),
                           metrics);
        const int maxShift = span - minOverlap;

        // Shift candidates.
        QList<Candidate> candidates;
        if (step > 0) {
            if (step > maxShift)
                return failure(NoOverlap,
                               text(QT_TRANSLATE_NOOP("QObject",
                                                      "Der gemessene Scrollschritt lässt zu wenig Überlappung übrig.")),
                               metrics);
            candidates.append({step, 0, 0.0});
        } else {
            const std::vector<RowDescriptor> before = describeRows(m_previous);
            const std::vector<RowDescriptor> after = describeRows(cur);
            // After a shift of s, row r of the new frame should equal row s + r of the old one. Up
            // to 32 rows spread evenly over the overlap are compared, first and last included. For
            // a span of 1000 and s = 400 the overlap has 600 rows, so r lies 0, 19, 38 and so on
            // up to 599 below topFixed.
            for (int s = 1; s <= maxShift; ++s) {
                const int n = span - s;
                const int k = std::min(n, 32);
                qint64 total = 0;
                for (int m = 0; m < k; ++m) {
                    const int r = topFixed + m * (n - 1) / std::max(k - 1, 1);
                    total += descriptorDistance(before[size_t(s + r)], after[size_t(r)]);
                }
                const double score = double(total) / double(k * 64);
                if (score <= CandidateScoreLimit)
                    candidates.append({s, 0, score});
            }
        }
        metrics.candidates = int(candidates.size());
        if (candidates.isEmpty())
            return failure(NoOverlap,
                           text(QT_TRANSLATE_NOOP("QObject",
                                                  "Keine verlässliche Überlappung gefunden. Bitte weniger weit "
                                                  "scrollen und den Inhalt unverändert lassen.")),
                           metrics);
        if (candidates.size() > MaxCandidates)
            return failure(
                Ambiguous,
                text(QT_TRANSLATE_NOOP("QObject", "Das Scrollbild enthält zu viele wiederholte oder gleichförmige Bereiche.")),
                metrics);

        // Side regions, on working copies that are kept only on success.
        int leftBorder = m_leftBorder;
        int rightBorder = m_rightBorder;
        QRect edgeRects[2] = {m_leftEdgeObject, m_rightEdgeObject};
        bool edgePending[2] = {m_leftEdgePending, m_rightEdgePending};
        Sidebar sidebars[2] = {m_sidebars[0], m_sidebars[1]};
        SidebarCandidate found[2];
        bool foundSidebars = false;
        // A stitcher has borders or sidebars, not both: sidebars are looked for only while there
        // are no borders, and borders only while there are no sidebars.
        const bool hasBorders = leftBorder != 0 || rightBorder != 0;
        const bool hadSidebars = sidebars[0].width != 0 || sidebars[1].width != 0;

        // Whether the whole width already fits at the measured step; asked
        // at most once, and when it fits it is also the final check.
        bool fullAsked = false;
        // Still empty after asking means that the bounded check gave up early, which counts as a
        // misfit too.
        std::optional<OverlapCheck> fullAtStep;
        auto fullWidthFits = [&]() {
            if (!fullAsked)
                fullAtStep = verifyFullBounded(m_previous, cur, topFixed, end, step, 0, width);
            fullAsked = true;
            return fullAtStep && fullAtStep->accepted;
        };

        if (hadSidebars) {
            if (step <= 0)
                return failure(Ambiguous,
                               text(QT_TRANSLATE_NOOP("QObject",
                                                      "Feste Seitenleisten benötigen eine gemessene Scrollbewegung.")),
                               metrics);
            for (int side = 0; side < 2; ++side) {
                Sidebar& sidebar = sidebars[side];
                if (!sidebar.width)
                    continue;
                const int x = side == 0 ? 0 : width - sidebar.width;
                if (!sameSidebar(sidebar.strip, cur, x))
                    return failure(ContentChanged,
                                   text(QT_TRANSLATE_NOOP("QObject", "Eine Seitenleiste hat sich verändert.")),
                                   metrics);
                // A match at another step than the one the sidebar was found with confirms it.
                // Found at 300, it stays unconfirmed through further steps of 300 and is confirmed
                // by one of 280; finish() refuses until then.
                if (sidebar.step != step)
                    sidebar.unconfirmed = false;
            }
        } else if (!hasBorders && step > 0 && !fullWidthFits()) {
            QList<SidebarCandidate> lefts = sidebarCandidates(m_previous, cur, false, step);
            QList<SidebarCandidate> rights = sidebarCandidates(m_previous, cur, true, step);
            // The empty entry in front stands for no sidebar on that side, so layouts with a
            // single sidebar are tried as well.
            lefts.prepend({0, 0});
            rights.prepend({0, 0});
            int bestWidth = width + 1;
            int bestExtra = 2 * height;
            for (const SidebarCandidate& left : lefts) {
                for (const SidebarCandidate& right : rights) {
                    if (left.width == 0 && right.width == 0)
                        continue;
                    const int sum = left.width + right.width;
                    const int extra = left.extra + right.extra;
                    // Only pairs that could beat the best so far are verified, and none may cover
                    // more than half the width. Narrower wins, which leaves more columns for the
                    // overlap to prove; at equal width the smaller extra wins. After 200 + 150 has
                    // been accepted, 240 + 100 is still worth checking and another 350 with the
                    // same extra is not.
                    if (sum > std::min(width / 2, bestWidth) || (sum == bestWidth && extra >= bestExtra))
                        continue;
                    if (verifyAccepts(m_previous, cur, topFixed, end, step, left.width, width - right.width)) {
                        bestWidth = sum;
                        bestExtra = extra;
                        found[0] = left;
                        found[1] = right;
                        foundSidebars = true;
                    }
                }
            }
        }

        if (!hadSidebars && !foundSidebars) {
            bool checkBorders = false;
            if (hasBorders) {
                if (step <= 0)
                    return failure(Ambiguous,
                                   text(QT_TRANSLATE_NOOP(
                                       "QObject", "Feste Außenränder benötigen eine unabhängig gemessene Scrollposition.")),
                                   metrics);
                checkBorders = true;
            } else if (step > 0 && m_frameCount == 1 && !fullWidthFits()) {
                // New borders are sought only while joining the second frame, and only if the full
                // width does not fit the measured step. Their widths come from the first frame and
                // stay the same for the rest of the capture.
                leftBorder = smoothOuterWidth(m_firstFrame, false);
                rightBorder = smoothOuterWidth(m_firstFrame, true);
                checkBorders = true;
            }
            if (checkBorders) {
                bool usable = leftBorder >= 0 && rightBorder >= 0 && (leftBorder != 0 || rightBorder != 0)
                    && leftBorder + rightBorder <= width / 2;
                for (int side = 0; usable && side < 2; ++side) {
                    const int w = side == 0 ? leftBorder : rightBorder;
                    const int x = side == 0 ? 0 : width - rightBorder;
                    QRect before;
                    QRect now;
                    if (!edgeObject(m_firstFrame, m_previous, x, w, before) || !edgeObject(m_firstFrame, cur, x, w, now)) {
                        usable = false;
                        break;
                    }
                    // An object that was still pending must come back at the same place with the
                    // same pixels. A second change means that this border cannot be treated as
                    // fixed.
                    if (hasBorders && edgePending[side] && (now != edgeRects[side] || !samePatch(m_previous, cur, now)))
                        return failure(ContentChanged,
                                       text(QT_TRANSLATE_NOOP("QObject",
                                                              "Ein unbestätigtes Randelement hat sich erneut verändert.")),
                                       metrics);
                    edgeRects[side] = now;
                    // An object is confirmed once two successive frames show it alike. One that
                    // has just appeared stays pending, and finish() refuses while it does.
                    edgePending[side] = !now.isEmpty() && !(before == now && samePatch(m_previous, cur, now));
                }
                if (usable)
                    usable = verifyAccepts(m_previous, cur, topFixed, end, step, leftBorder, width - rightBorder);
                // Borders that earlier rows were joined with cannot be given up any more, so a
                // misfit is an error. Freshly proposed ones are dropped, and the whole width is
                // checked below.
                if (!usable) {
                    if (hasBorders)
                        return failure(ContentChanged,
                                       text(QT_TRANSLATE_NOOP("QObject",
                                                              "Der Inhalt oder die festen Außenränder haben sich verändert.")),
                                       metrics);
                    leftBorder = rightBorder = 0;
                    edgeRects[0] = edgeRects[1] = QRect();
                    edgePending[0] = edgePending[1] = false;
                }
            }
        }

        const int leftSidebar = foundSidebars ? found[0].width : sidebars[0].width;
        const int rightSidebar = foundSidebars ? found[1].width : sidebars[1].width;
        metrics.leftBorder = leftBorder;
        metrics.rightBorder = rightBorder;
        metrics.pendingEdgeObjects = int(edgePending[0]) + int(edgePending[1]);
        metrics.leftSidebar = leftSidebar;
        metrics.rightSidebar = rightSidebar;
        metrics.unconfirmedSidebars = foundSidebars
            ? int(found[0].width != 0) + int(found[1].width != 0)
            : int(sidebars[0].width && sidebars[0].unconfirmed) + int(sidebars[1].width && sidebars[1].unconfirmed);
        // The sampled and full checks below use the columns from leftExcl up to x1. Fixed columns
        // do not move with the page and would speak against the right shift.
        const int leftExcl = leftBorder + leftSidebar;
        const int rightExcl = rightBorder + rightSidebar;
        const int x1 = width - rightExcl;

        // Raster fallback: an exact two-phase explanation of the overlap.
        detail::RasterMatch raster;
        int rasterCut = -1;
        // Looks for another explanation where the normal checks have failed. It applies to a
        // searched shift on frames without fixed rows or columns, as its composition copies the
        // frame from the cut straight to the last row. The match may use the memory that the
        // estimate leaves over.
        auto tryRaster = [&]() {
            if (!allowRaster || step != 0 || topFixed != 0 || bottomFixed != 0 || leftSidebar != 0
                || rightSidebar != 0 || leftBorder != 0 || rightBorder != 0 || leftExcl != 0 || rightExcl != 0
                || edgePending[0] || edgePending[1])
                return false;
            const detail::RasterMatch match =
                detail::matchRasterScrollRows(m_previous, cur, m_memoryBudget - estimate - 4 * pixels);
            if (!match.found)
                return false;
            int cut = match.cut;
            const int stitchedHeight = m_stitched.height();
            for (;;) {
                // The seam row in the stitched image: the previous frame starts at stitchedHeight
                // - height, so 3000 rows, a frame of 1000, shift 200 and cut 50 give 2250. The cut
                // is taken if rows 2249 to 2251 all have the colour of its first pixel; otherwise
                // another cut is asked for until none is left.
                const int k = stitchedHeight - height + match.shift + cut;
                const QRgb colour = pixelAt(cur, 0, cut);
                if (rowIsColour(m_stitched, k - 1, colour) && rowIsColour(m_stitched, k, colour)
                    && rowIsColour(m_stitched, k + 1, colour))
                    break;
                cut = detail::rasterScrollCut(m_previous, cur, match.shift, cut, height - match.shift);
                if (cut < 0)
                    return false;
            }
            raster = match;
            rasterCut = cut;
            return true;
        };
        auto neighbourDiagnostics = [&]() {
            // Serves the failure report and has no say in the outcome. The steps one and two rows
            // to either side are measured over the full width, and the best goes into the metrics,
            // where a good score hints at a step that was measured slightly wrong.
            if (step <= 0 || !diagnose)
                return;
            double best = std::numeric_limits<double>::infinity();
            for (int t : {step - 2, step - 1, step + 1, step + 2}) {
                if (t < 1 || t > maxShift)
                    continue;
                const OverlapCheck check = verify(m_previous, cur, topFixed, end, t, false, 0, width);
                if (check.score < best) {
                    best = check.score;
                    metrics.neighbourStep = t;
                    metrics.neighbourAccepted = check.accepted ? 1 : 0;
                    metrics.neighbourMeanDifference = check.meanDifference;
                    metrics.neighbourTexturedDifference = check.texturedDifference;
                    metrics.neighbourLargeFraction = check.largeDifferenceFraction;
                }
            }
        };

        // Sampled check of every candidate.
        QList<Candidate> accepted;
        double bestScore = std::numeric_limits<double>::infinity();
        bool anyTextured = false;
        for (const Candidate& candidate : candidates) {
            // A trial of the tolerance search only asks whether the step
            // fits, so it may give up on a candidate as soon as it fails.
            const bool trial = !commit && !diagnose;
            const std::optional<OverlapCheck> bounded = verifySampledBounded(
                m_previous, cur, topFixed, end, candidate.shift, leftExcl, x1,
                trial ? -std::numeric_limits<double>::infinity() : bestScore, trial || anyTextured);
            if (!bounded) {
                // Lost for good and no better than the best so far: only
                // its texture counts, and that is known to be there.
                anyTextured = true;
                continue;
            }
            const OverlapCheck& check = *bounded;
            // The metrics follow the best candidate, accepted or not, so a failure reports how
            // close it came.
            if (check.score < bestScore) {
                bestScore = check.score;
                recordCheck(metrics, check, 0);
            }
            if (check.accepted)
                accepted.append({candidate.shift, 0, check.score});
            anyTextured = anyTextured || check.textured;
        }
        metrics.verified = int(accepted.size());
        if (accepted.isEmpty()) {
            // Texture decides which failure is reported: with it the content has changed, without
            // it there is too little structure to judge. The raster search is tried here only with
            // texture.
            if (anyTextured && tryRaster()) {
                accepted.append({raster.shift, 0, 0.0});
            } else {
                neighbourDiagnostics();
                if (anyTextured)
                    return failure(ContentChanged,
                                   text(QT_TRANSLATE_NOOP("QObject",
                                                          "Der überlappende Inhalt passt nicht zuverlässig zusammen. "
                                                          "Die Aufnahme wurde nicht verlängert.")),
                                   metrics);
                return failure(
                    Ambiguous,
                    text(QT_TRANSLATE_NOOP("QObject", "Der Bereich enthält zu wenig Struktur für eine sichere Bildnaht.")),
                    metrics);
            }
        }

        // Best match first; equal scores keep the smaller shift in front, since candidates were
        // collected in rising order. ambiguousRanking() gets the sorted scores and can still
        // refuse the leader.
        std::stable_sort(accepted.begin(), accepted.end(),
                         [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
        QList<double> scores;
        for (const Candidate& candidate : accepted)
            scores.append(candidate.score);
        if (ambiguousRanking(scores))
            return failure(Ambiguous, text(AmbiguousText), metrics);

        // Full check of the chosen shift.
        int shift = accepted.first().shift;
        // If the full width was already verified at this very step, that result covers the same
        // rows and columns and is used again.
        const OverlapCheck finalCheck = leftExcl == 0 && rightExcl == 0 && shift == step && fullAtStep
            ? *fullAtStep
            : verify(m_previous, cur, topFixed, end, shift, true, leftExcl, x1);
        recordCheck(metrics, finalCheck, 1);
        bool passed = finalCheck.accepted;
        // The scrolling column right beside a sidebar is checked on its own: leftSidebar is the
        // first one past the left sidebar, width - rightSidebar - 1 the last one before the right.
        if (passed && leftSidebar)
            passed = sidebarBoundary(m_previous, cur, leftSidebar, topFixed, end, shift);
        if (passed && rightSidebar)
            passed = sidebarBoundary(m_previous, cur, width - rightSidebar - 1, topFixed, end, shift);
        if (!passed && !raster.found && !tryRaster()) {
            neighbourDiagnostics();
            return failure(ContentChanged,
                           text(QT_TRANSLATE_NOOP("QObject", "Die vollständige Überlappung hat sich verändert. Die "
                                                             "Aufnahme wurde nicht verlängert.")),
                           metrics);
        }
        // The raster match is only ever looked for when the regular seam
        // failed, so once found it is the seam.
        const bool rasterSeam = raster.found;
        if (rasterSeam) {
            shift = raster.shift;
            metrics.rasterSeam = true;
            metrics.rasterCut = rasterCut;
        }

        // Output limits.
        const int stitchedHeight = m_stitched.height();
        // The new image is counted in full on top of the estimate, as old and new may exist at
        // once. A new sidebar adds its column and its strip: 200 wide, 3000 rows so far, 40 extra
        // and a frame of 1000 make 200 * 4040 * 4 = 3,232,000 bytes.
        const qint64 newHeight = qint64(stitchedHeight) + shift;
        qint64 sidebarBytes = 0;
        if (foundSidebars) {
            for (const SidebarCandidate& candidate : found) {
                if (candidate.width)
                    sidebarBytes += qint64(candidate.width) * (stitchedHeight + candidate.extra + height) * 4;
            }
        }
        if (newHeight > std::min(m_maxHeight, HeightCeiling) || qint64(width) * newHeight > m_maxPixels
            || estimate + 4 * qint64(width) * newHeight + sidebarBytes > m_memoryBudget)
            return failure(LimitReached,
                           text(QT_TRANSLATE_NOOP("QObject",
                                                  "Die Größen- oder Speichergrenze der Scrollaufnahme ist erreicht.")),
                           metrics);

        Result result;
        result.status = Result::Appended;
        result.message = text(QT_TRANSLATE_NOOP("QObject", "Scrollbild um %1 Pixel verlängert.")).arg(shift);
        result.addedRows = shift;
        result.offset = shift;
        result.metrics = metrics;
        // Trials end here, before any row of the store is touched.
        if (!commit) {
            result.image = m_stitched;
            return result;
        }

        // Composition: rows [0, keep) stay, rows [keep, newHeight) come from
        // the new frame starting at row `from`, except that with a normal seam
        // the new frame's bottom band follows its newly revealed rows.
        const int rows = int(newHeight);
        // A normal seam with 3000 rows, a frame of 1000, 60 fixed at the bottom and shift 200
        // keeps 2940 rows. Rows 2940 to 3139 come from frame rows 740 to 939, and the band from
        // 940 to 999 follows as rows 3140 to 3199. The old band is overwritten, so it appears
        // once, at the end.
        const int keep = rasterSeam ? stitchedHeight - height + shift + rasterCut : stitchedHeight - bottomFixed;
        auto sourceRow = [&](int y) {
            // A raster seam takes one unbroken run of the frame. With shift 200 and cut 50, keep
            // is 2250 and the last row, 3199, reads frame row 999.
            if (rasterSeam)
                return rasterCut + (y - keep);
            const int i = y - keep;
            return i < shift ? end - shift + i : end + (i - shift);
        };
        const size_t rowBytes = size_t(width) * 4;

        // New sidebars take their columns from the stitched image as it is
        // now, before any of its rows are replaced.
        for (int side = 0; side < 2; ++side) {
            if (!foundSidebars || !found[side].width)
                continue;
            const int w = found[side].width;
            const int extra = found[side].extra;
            const int x = side == 0 ? 0 : width - w;
            Sidebar sidebar;
            sidebar.width = w;
            sidebar.step = step;
            sidebar.unconfirmed = true;
            // The column holds the sidebar as it looks in the image so far, followed by the last
            // extra rows of the new frame. The strip is the reference that later frames and
            // finish() compare with.
            sidebar.column = QImage(w, stitchedHeight + extra, QImage::Format_ARGB32);
            sidebar.strip = cur.copy(x, 0, w, height);
            if (sidebar.column.isNull() || sidebar.strip.isNull())
                return failure(LimitReached, text(QT_TRANSLATE_NOOP("QObject", "Für die Seitenleiste fehlt Bildspeicher.")),
                               metrics);
            for (int y = 0; y < stitchedHeight; ++y)
                std::memcpy(sidebar.column.scanLine(y), pixelRow(m_stitched, y) + x, size_t(w) * 4);
            for (int i = 0; i < extra; ++i)
                std::memcpy(sidebar.column.scanLine(stitchedHeight + i), pixelRow(cur, height - extra + i) + x,
                            size_t(w) * 4);
            sidebars[side] = sidebar;
        }

        // Grow the current store in place when nothing else can see the rows
        // that change: either this stitcher is the store's only user, or the
        // rows it shares with others stay exactly as they are. Otherwise the
        // image moves to a store of its own.
        std::shared_ptr<RowStore> store;
        int firstWritten = keep;
        const bool ownStore = m_store && m_stitched.constBits() == m_store->data() && rows <= m_store->capacity();
        // With no other image sharing m_stitched and no further reference to the store, old rows
        // may be overwritten. A copied stitcher holds a reference of its own and raises the count
        // above 2.
        if (ownStore && m_stitched.isDetached() && m_store.use_count() == 2) {
            m_store->claimAll(rows);
            store = m_store;
        } else if (ownStore && leftBorder == 0 && rightBorder == 0 && leftSidebar == 0 && rightSidebar == 0) {
            // Others may be looking at the old rows, so those from keep on must already equal what
            // would be written. claim() then has to grant the new rows before they are filled.
            // Borders and sidebars rule this path out, because they are painted over the full
            // height, old rows included.
            bool unchanged = true;
            for (int y = keep; unchanged && y < stitchedHeight; ++y)
                unchanged = std::memcmp(m_store->row(y), cur.constScanLine(sourceRow(y)), rowBytes) == 0;
            if (unchanged && m_store->claim(stitchedHeight, rows)) {
                store = m_store;
                firstWritten = stitchedHeight;
            }
        }
        if (!store) {
            // The new store gets the full capacity and not just the rows needed now, so that the
            // next frame can grow it in place.
            store = RowStore::create(width, rows, capacity);
            if (!store)
                return failure(LimitReached,
                               text(QT_TRANSLATE_NOOP("QObject",
                                                      "Für die zusammengesetzte Aufnahme ist nicht genug Speicher verfügbar.")),
                               metrics);
            // One copy for the kept rows relies on both images having their rows back to back with
            // the same line length. The size check at the top keeps the width constant.
            if (keep > 0)
                std::memcpy(store->row(0), m_stitched.constBits(), size_t(m_stitched.bytesPerLine()) * size_t(keep));
        }
        for (int y = firstWritten; y < rows; ++y)
            std::memcpy(store->row(y), cur.constScanLine(sourceRow(y)), rowBytes);

        // The rows just copied carry the sides of the new frame, so borders and sidebars are
        // painted again over the full height each time.
        if (leftBorder || rightBorder || leftSidebar || rightSidebar) {
            QImage canvas = store->canvas(rows);
            if (leftBorder > 0)
                composeBackground(canvas, m_firstFrame, cur, 0, leftBorder, edgeRects[0]);
            if (rightBorder > 0)
                composeBackground(canvas, m_firstFrame, cur, width - rightBorder, rightBorder, edgeRects[1]);
            for (int side = 0; side < 2; ++side) {
                const Sidebar& sidebar = sidebars[side];
                if (!sidebar.width)
                    continue;
                const int x = side == 0 ? 0 : width - sidebar.width;
                // Past the end of its column a sidebar repeats the last row: a column of 3040 rows
                // in an image of 3200 uses row 3039 for the rest.
                const int last = sidebar.column.height() - 1;
                for (int y = 0; y < rows; ++y)
                    std::memcpy(reinterpret_cast<QRgb*>(canvas.scanLine(y)) + x,
                                sidebar.column.constScanLine(std::min(y, last)), size_t(sidebar.width) * 4);
            }
        }

        // The working copies of the side regions become valid here, after the last refusal; on
        // failure they are simply dropped. m_previous is the frame that the next step is compared
        // with.
        m_store = store;
        m_stitched = store->view(rows);
        m_previous = cur;
        m_leftBorder = leftBorder;
        m_rightBorder = rightBorder;
        m_leftEdgeObject = edgeRects[0];
        m_rightEdgeObject = edgeRects[1];
        m_leftEdgePending = edgePending[0];
        m_rightEdgePending = edgePending[1];
        m_sidebars[0] = sidebars[0];
        m_sidebars[1] = sidebars[1];
        ++m_frameCount;
        result.image = m_stitched;
        return result;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported like a reached limit, which also makes append() stop
        // its trials at once.
        return failure(LimitReached,
                       text(QT_TRANSLATE_NOOP("QObject", "Für den Scrollabgleich ist nicht genug Speicher verfügbar.")),
                       metrics);
    }
}

// Hands out the image without changing the stitcher. A null lastFrame skips the comparison of the
// sides, as when appendFrame() meets an unchanged frame. With a frame given, known sidebars or
// borders have to look as they did before; the content between them is not compared.
ScrollStitcher::Result ScrollStitcher::finish(const QImage& lastFrame) const
{
    const Result::Metrics metrics = sideMetrics();
    if (m_stitched.isNull())
        return failure(InvalidFrame, text(QT_TRANSLATE_NOOP("QObject", "Es wurde noch kein Scrollbild aufgenommen.")),
                       metrics);
    // Something seen once at the edge could still turn out to scroll with the page, so the image
    // is withheld until another frame has shown it again.
    if (m_leftEdgePending || m_rightEdgePending)
        return failure(ContentChanged,
                       text(QT_TRANSLATE_NOOP("QObject", "Ein neu erschienenes Randelement konnte noch nicht als "
                                                         "feststehend bestätigt werden.")),
                       metrics);
    if (metrics.unconfirmedSidebars > 0)
        return failure(ContentChanged,
                       text(QT_TRANSLATE_NOOP("QObject",
                                              "Eine Seitenleiste konnte noch nicht als feststehend bestätigt werden.")),
                       metrics);

    const char* const finishMemoryText = QT_TRANSLATE_NOOP("QObject", "Für den Abschluss fehlt Bildspeicher.");
    const int width = m_previous.width();
    if (!lastFrame.isNull() && (m_sidebars[0].width || m_sidebars[1].width)) {
        if (lastFrame.size() != m_previous.size())
            return failure(SizeChanged, text(QT_TRANSLATE_NOOP("QObject", "Der Aufnahmebereich hat sich geändert.")),
                           metrics);
        const QImage last = lastFrame.convertToFormat(QImage::Format_ARGB32);
        if (last.isNull())
            return failure(LimitReached, text(finishMemoryText), metrics);
        for (int side = 0; side < 2; ++side) {
            const Sidebar& sidebar = m_sidebars[side];
            if (sidebar.width && !sameSidebar(sidebar.strip, last, side == 0 ? 0 : width - sidebar.width))
                return failure(ContentChanged,
                               text(QT_TRANSLATE_NOOP("QObject", "Eine feste Seitenleiste hat sich verändert.")),
                               metrics);
        }
    }
    if (!lastFrame.isNull() && (m_leftBorder || m_rightBorder)) {
        if (lastFrame.size() != m_previous.size())
            return failure(SizeChanged,
                           text(QT_TRANSLATE_NOOP("QObject", "Die Größe des Aufnahmebereichs hat sich geändert.")),
                           metrics);
        const QImage last = lastFrame.convertToFormat(QImage::Format_ARGB32);
        if (last.isNull())
            return failure(LimitReached, text(finishMemoryText), metrics);
        const QRect stored[2] = {m_leftEdgeObject, m_rightEdgeObject};
        for (int side = 0; side < 2; ++side) {
            const int w = side == 0 ? m_leftBorder : m_rightBorder;
            const int x = side == 0 ? 0 : width - m_rightBorder;
            QRect rect;
            // Each side must show its edge object at the stored place, with the same pixels as in
            // the last joined frame. An object that appeared after that frame is in none of the
            // joined rows' checks and fails here.
            if (!edgeObject(m_firstFrame, last, x, w, rect) || rect != stored[side]
                || !samePatch(m_previous, last, rect))
                return failure(ContentChanged,
                               text(QT_TRANSLATE_NOOP("QObject",
                                                      "Die festen Außenränder haben sich am Seitenende noch verändert.")),
                               metrics);
        }
    }

    Result result;
    result.status = Result::Finished;
    result.message = text(QT_TRANSLATE_NOOP("QObject", "Scrollaufnahme abgeschlossen."));
    result.image = m_stitched;
    result.metrics = metrics;
    return result;
}

} // namespace glimmora
