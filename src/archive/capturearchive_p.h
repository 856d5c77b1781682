#pragma once

// The tests' way into the capture archive; not part of the shipped interface.

#include "archive/capturearchive.h"

namespace glimmora {

class CaptureArchiveProbe
{
public:
    // Returns once what an earlier run left in the root is cleared.
    static void waitForLeftovers(const CaptureArchive& store) { store.waitForLeftovers(); }
};

} // namespace glimmora
