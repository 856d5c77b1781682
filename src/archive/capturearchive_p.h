#pragma once

// The tests' way into the capture archive; not part of the shipped interface.

#include "archive/capturearchive.h"

namespace glimmora {

class CaptureArchiveProbe
{
public:
    // Returns once what an earlier run left in the root is cleared.
    static void waitForLeftovers(const CaptureArchive& store) { store.waitForLeftovers(); }
    // Whether an entry is being written now (not only waiting for it).
    static bool writing(const CaptureArchive& store) { return store.m_watcher != nullptr; }
};

} // namespace glimmora
