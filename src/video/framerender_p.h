#pragma once

// The frames of a composed export, rendered on the pool threads: the
// composition of every frame through RGB, and the planar frames of those
// that show nothing but the screen picture on a steady background.

#include "video/videocolors.h"
#include "video/videoproject.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace glimmora {

// One frame to render: the decoded pictures (shared, never written again)
// and where in time it stands.
struct FrameJob {
    QByteArray screen;
    QByteArray webcam;
    bool cameraShown = false;
    qint64 timelineMs = 0;
    qint64 screenMs = 0;
};

struct RenderedFrame {
    QByteArray bytes; // the encoder's frame, or empty
    QString error;
    bool outOfMemory = false;
    bool placed = false; // made from the decoder's planes without the composition
};

// How the decoded screen and webcam pictures read as RGB.
struct SourceColors {
    VideoColorEncoding screen;
    VideoColorEncoding webcam;
};

// What every frame of one export is composed of and into.
struct FrameScene {
    QSize size;       // the decoded screen pictures
    QSize webcamSize; // the decoded webcam pictures; invalid when none is composed
    SourceColors colors;
    QList<VideoOverlay> overlays;
    VideoPresentation presentation;
    VideoCursorTrack cursor;
    QSize outputSize;
    bool planarOutput = true; // the MP4 encoder's 4:2:0 frames (even sides), else 32-bit RGB
};

// Frames are large; their buffers are reused once nobody holds them any
// more, which also spares the kernel clearing fresh pages for each one. A
// buffer handed out is the caller's alone until it is kept again, so writing
// into it never copies. Shared by the render threads for the encoded frames.
class BufferRing {
public:
    QByteArray take(qsizetype size);
    void keep(const QByteArray& buffer);

    // How many buffers are kept at most: enough for every frame the
    // pipeline holds at once.
    void setLimit(qsizetype count) { m_limit = count; }

private:
    QMutex m_mutex;
    QList<QByteArray> m_buffers;
    qsizetype m_limit = 8;
};

// The frames of an export whose composition at their time is the screen
// picture alone on a background that does not change with it (see
// videoCompositionShowsScreenOnly), made from the decoder's planes: the
// background's planes are converted once, as the composition of a frame
// gives them, and each frame copies the picture's planes into them at the
// picture's place. Where the background blends into the picture (its
// rounded corners) and where a chroma sample covers picture and background
// (a picture of odd sides), small patches are composed in RGB and
// converted, as the whole frame would be. The planes of the picture are its
// own, closer to the source than a conversion to RGB and back.
class PlacedScreenFrames {
public:
    // The plan for the frames of `scene`; null where its frames cannot be
    // had this way: RGB output or output of another size than the canvas,
    // the picture at an odd place or not wholly on the canvas, a background
    // made of the picture, a screen decoded in other colours than the
    // encoder's, or a background that cannot be composed.
    static std::unique_ptr<PlacedScreenFrames> plan(const FrameScene& scene);

    // Whether the frame of `job` is one of those.
    bool covers(const FrameJob& job) const;

    // The frame of `job` written into `planes` (of the output's planar
    // size); false when a patch cannot be composed as the whole frame
    // would be, which leaves the frame to the composition. `scratch` is a
    // picture of the screen's size the patches are converted into.
    bool render(const FrameJob& job, QImage* scratch, QByteArray* planes) const;

    // The canvas rectangles (even, in output pixels) composed in RGB.
    const QList<QRect>& patches() const { return m_patches; }

private:
    PlacedScreenFrames(const FrameScene& scene, QRect picture, QList<QRect> patches, QByteArray background);

    FrameScene m_scene;
    QRect m_picture; // where the screen picture lies, in output pixels
    QRect m_canvas;
    QList<QRect> m_patches;
    QByteArray m_background; // the planar frame of the background alone
};

// Renders the frame of `job`: from the decoder's planes where `placed`
// (may be null) covers it, else through the composition in RGB. Planar
// output takes its buffer from `encoded` and keeps it there.
RenderedFrame renderFrame(const FrameJob& job, const FrameScene& scene, const PlacedScreenFrames* placed,
                          BufferRing& encoded);

} // namespace glimmora
