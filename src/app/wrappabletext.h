#pragma once

#include <QString>

namespace glimmora {

// `text` as a word-wrapped label can break anywhere: a run without spaces
// (a path, the tail of a tool's output) gets break opportunities (zero-width
// spaces) after every character, so it wraps within the label's width
// instead of widening it. Shorter words and all visible characters stay as
// they are.
QString wrappableText(const QString& text);

} // namespace glimmora
