#pragma once

// Internals of sharefingerprint that only its own code and its tests use; not part of
// the shipped interface.

#include "share/sharefingerprint.h"

namespace glimmora {

namespace detail {
// Called after the image is rendered ("rendered") and after the video edits
// are serialised ("edits"), so tests can cancel between the stages. Empty
// by default; not thread-safe to change while a fingerprint runs.
void setFingerprintStageHookForTesting(std::function<void(const char* stage)> hook);
} // namespace detail

} // namespace glimmora
