#pragma once

#include <QMetaType>

namespace glimmora {

// The screen edge the docked capture panel sits at. The values are stored in
// the settings ("capturePanel/edge"), so they never change.
enum class PanelEdge : int {
    Top = 0,
    Bottom = 1,
    Left = 2,
    Right = 3,
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::PanelEdge)
