#pragma once

#include "document/documentstate.h"

#include <QString>

namespace glimmora {

// The single judge of what a document may contain: every edit, reset,
// rendering, save and load runs it. `error`, when given, is emptied first
// and holds the message of the first broken rule after a failure. The
// dimension scale is judged separately by validDimensionScale.
bool validateDocument(const DocumentState& state, QString* error = nullptr);

} // namespace glimmora
