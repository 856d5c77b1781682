#pragma once

#include "document/annotation.h"

#include <QPainterPath>

namespace glimmora {

// The filled outline of an arrow: shaft and head(s) as one path, filled with
// the arrow's stroke colour and no pen. Also the hit area and live drawing of
// the editor. Empty for anything that is not a drawable arrow. The pieces are
// joined under the winding rule, so the outline is meant to be judged by the
// area it fills (contains, fill, intersects), not by its element list.
QPainterPath arrowShape(const Annotation& arrow);

} // namespace glimmora
