#pragma once

class QFormLayout;

namespace glimmora {

// The one alignment rule of the settings-like dialogs: labels on the left,
// vertically centred; each ordinary field pushed to the right edge of its
// row inside a container named after the field with "Row" appended; fields
// with a layout of their own (key sequence editors excepted) and sliders
// left as they are, spanning the row. Nothing happens to a null form or one
// without a parent widget.
void alignSettingsForm(QFormLayout* form);

} // namespace glimmora
