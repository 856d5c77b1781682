#pragma once

class QFormLayout;

namespace glimmora {

// Gives a form the program's uniform settings look: labels left and
// vertically centred, fields growing, and every plain field sitting on the
// right of a row container named after it ("<objectName>Row"). Call it once,
// after the form was added to its widget; a form outside any widget is left
// alone.
void alignSettingsForm(QFormLayout* form);

} // namespace glimmora
