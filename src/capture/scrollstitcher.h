#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <memory>

namespace glimmora {

namespace stitch {
class RowStore;
}

// Joins successive frames of one scrolling area into one tall image. Each
// append receives the area after the content moved down, finds by how many
// rows it moved, proves that the overlapping rows agree and extends the image
// by exactly the newly revealed rows. Fixed header and footer bands, fixed
// side panels and a smooth outer border with small floating objects are kept
// out of the seam.
//
// A plain value: copies share their pixels, nothing is shared mutably, and a
// failed append leaves the stitcher as it was, so owners run append on a copy
// in a background job and keep the copy only when it succeeded.
class ScrollStitcher
{
public:
    enum Error : int {
        None = 0,
        InvalidFrame = 1,
        SizeChanged = 2,
        NoOverlap = 3,
        Ambiguous = 4,
        ContentChanged = 5,
        LimitReached = 6,
    };

    struct Result {
        // Measurements of one step; -1 means not measured.
        struct Metrics {
            int step = -1;
            int topFixed = -1;
            int bottomFixed = -1;
            int topSame = -1;
            int bottomSame = -1;
            int candidates = -1;
            int verified = -1;
            double meanDifference = -1.0;
            double texturedDifference = -1.0;
            double largeDifferenceFraction = -1.0;
            int texturedSamples = -1;
            int samples = -1;
            int finalCheck = -1;
            int neighbourStep = -1;
            int neighbourAccepted = -1;
            double neighbourMeanDifference = -1.0;
            double neighbourTexturedDifference = -1.0;
            double neighbourLargeFraction = -1.0;
            int leftBorder = 0;
            int rightBorder = 0;
            int pendingEdgeObjects = 0;
            int leftSidebar = 0;
            int rightSidebar = 0;
            int unconfirmedSidebars = 0;
            bool rasterSeam = false;
            int rasterCut = -1;
        };

        enum Status : int { Appended = 0, Finished = 1, Failed = 2 };

        int status = Failed;
        Error error = None;
        QString message;
        int addedRows = 0;
        int offset = 0;
        QImage image;
        Metrics metrics;
    };

    // A fixed side column; `column` holds its pixels for the stitched height
    // as far as known, `strip` the columns of the frame it was found in.
    struct Sidebar {
        int width = 0;
        int step = 0;
        bool unconfirmed = false;
        QImage column;
        QImage strip;
    };

    static constexpr qint64 DefaultMaxPixels = 64000000;
    static constexpr int DefaultMaxHeight = 32768;
    static constexpr int DefaultMaxFrames = 200;
    static constexpr qint64 DefaultMemoryBudget = 536870912;

    ScrollStitcher();
    ScrollStitcher(const ScrollStitcher&);
    ScrollStitcher(ScrollStitcher&&) noexcept;
    ScrollStitcher& operator=(const ScrollStitcher&);
    ScrollStitcher& operator=(ScrollStitcher&&) noexcept;
    ~ScrollStitcher();

    // `step` is the scroll distance in rows that the caller measured (0: not
    // measured, search for it); `tolerance` (0-8) tries every step within
    // that distance of it; `allowRaster` permits the exact raster-snapped
    // row matching. The stitcher changes only when the status is Appended.
    Result append(const QImage& frame, int step, int tolerance, bool allowRaster);

    // Checks that the fixed side regions held still up to the end; a null
    // frame skips the checks that need one. Does not change the stitcher.
    Result finish(const QImage& lastFrame) const;

    Result failure(Error error, const QString& message, const Result::Metrics& metrics) const;

    qint64 maxPixels() const { return m_maxPixels; }
    int maxHeight() const { return m_maxHeight; }
    int maxFrames() const { return m_maxFrames; }
    qint64 memoryBudget() const { return m_memoryBudget; }
    void setMaxPixels(qint64 pixels) { m_maxPixels = pixels; }
    void setMaxHeight(int rows) { m_maxHeight = rows; }
    void setMaxFrames(int frames) { m_maxFrames = frames; }
    void setMemoryBudget(qint64 bytes) { m_memoryBudget = bytes; }

    const QImage& stitched() const { return m_stitched; }
    const QImage& previous() const { return m_previous; }
    const QImage& firstFrame() const { return m_firstFrame; }
    int leftBorder() const { return m_leftBorder; }
    int rightBorder() const { return m_rightBorder; }
    QRect leftEdgeObject() const { return m_leftEdgeObject; }
    QRect rightEdgeObject() const { return m_rightEdgeObject; }
    bool leftEdgePending() const { return m_leftEdgePending; }
    bool rightEdgePending() const { return m_rightEdgePending; }
    const Sidebar& leftSidebar() const { return m_sidebars[0]; }
    const Sidebar& rightSidebar() const { return m_sidebars[1]; }
    int frameCount() const { return m_frameCount; }

    // Forgets every frame and side region; the limits stay.
    void reset();

private:
    // One append at a known tolerance of 0. Without `commit` it only finds
    // the outcome (the tolerance search tries steps this way); without
    // `diagnose` it skips the neighbour diagnostics of a failure.
    Result appendFrame(const QImage& frame, int step, bool allowRaster, bool commit, bool diagnose);
    Result::Metrics sideMetrics() const;

    qint64 m_maxPixels = DefaultMaxPixels;
    int m_maxHeight = DefaultMaxHeight;
    int m_maxFrames = DefaultMaxFrames;
    qint64 m_memoryBudget = DefaultMemoryBudget;
    QImage m_stitched;
    QImage m_previous;
    QImage m_firstFrame;
    int m_leftBorder = 0;
    int m_rightBorder = 0;
    QRect m_leftEdgeObject;
    QRect m_rightEdgeObject;
    bool m_leftEdgePending = false;
    bool m_rightEdgePending = false;
    Sidebar m_sidebars[2];
    int m_frameCount = 0;

    // Growable pixel store behind m_stitched: rows are appended in place
    // while no other copy has grown from the same height, so joining a frame
    // costs the new rows rather than the whole image.
    std::shared_ptr<stitch::RowStore> m_store;
};

} // namespace glimmora
