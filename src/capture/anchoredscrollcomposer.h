#pragma once

#include "capture/scrollstitcher.h"

#include <QImage>
#include <QList>

namespace glimmora {

// Builds the image of a scrolling capture from whole frames while matching
// only their centre strip (a quarter of the width, without the excluded top
// and bottom rows): side panels, scroll bars and decorations stay out of the
// shift search, and the stored full frames keep the whole width in the output.
//
// A plain value like ScrollStitcher: owners append on a copy in a background
// job and keep the copy only when the step succeeded.
class AnchoredScrollComposer
{
public:
    struct Frame {
        QImage image;   // the full frame as received
        int offset = 0; // output row of the frame's row 0
        int top = 0;    // first row the frame contributes
        int bottom = 0; // rows at the bottom it does not contribute (except the last frame)
        int cut = -1;   // raster seam row, or -1
    };

    static constexpr int MaxFrames = 100;
    static constexpr qint64 MaxStoredBytes = 201326592; // 192 MiB
    static constexpr int MaxOutputHeight = 32768;
    static constexpr qint64 MaxOutputPixels = 64000000;

    // Resets the composer, then takes the first frame. `background` must have
    // the frame's size; the composer only keeps it for its owner.
    bool begin(const QImage& frame, const QImage& background, int topInset, int bottomInset);

    ScrollStitcher::Result append(const QImage& frame, int step, int tolerance, bool allowRaster);

    // The stored frames painted into one image.
    ScrollStitcher::Result renderAccepted() const;

    // The composition so far; fails when nothing is stored.
    ScrollStitcher::Result partial() const;

    // The anchor strip of a frame, in the frame's format.
    QImage center(const QImage& frame) const;

    const ScrollStitcher& stitcher() const { return m_stitcher; }
    ScrollStitcher& stitcher() { return m_stitcher; }
    const QList<Frame>& frames() const { return m_frames; }
    const QImage& background() const { return m_background; }
    qint64 storedBytes() const { return m_storedBytes; }
    int totalOffset() const { return m_totalOffset; }
    int topInset() const { return m_topInset; }
    int bottomInset() const { return m_bottomInset; }

private:
    ScrollStitcher m_stitcher;
    QList<Frame> m_frames;
    QImage m_background;
    qint64 m_storedBytes = 0;
    int m_totalOffset = 0;
    int m_topInset = 0;
    int m_bottomInset = 0;
};

} // namespace glimmora
