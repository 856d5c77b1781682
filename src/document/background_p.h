#pragma once

// How often the layers composeBackground keeps between frames were served
// from what was kept and how often they had to be painted, so that a
// benchmark or a test can see a miss instead of guessing it from a time.

#include <QtGlobal>

namespace glimmora {

struct KeptLayerUse {
    qint64 served = 0;
    qint64 painted = 0;
};

struct BackgroundLayerUse {
    KeptLayerUse grounds;       // backdrop (with the opaque frame's shadow)
    KeptLayerUse shadows;       // the opaque frame's shadow on its own
    KeptLayerUse canvasShadows; // that shadow spread over the canvas
    KeptLayerUse corners;       // corner masks
};

// The counts since the program started; take the difference of two calls.
BackgroundLayerUse backgroundLayerUse();

} // namespace glimmora
