#pragma once

#include <QImage>

namespace glimmora {

// Which channels the box blur averages: all four (pictures, concealing blur,
// blurred backdrops) or only alpha, writing premultiplied black (shadows).
enum class BlurChannels { All, AlphaOnly };

// Three passes of a horizontal and a vertical box blur over 2 * radius + 1
// pixels, edge pixels repeated, integer averages. Returns a same-sized
// Format_ARGB32_Premultiplied image, or a null image when the input is null
// or memory runs out. The cost per pixel does not depend on the radius.
template <BlurChannels Channels = BlurChannels::All>
QImage blurLayer(const QImage& image, int radius);

extern template QImage blurLayer<BlurChannels::All>(const QImage&, int);
extern template QImage blurLayer<BlurChannels::AlphaOnly>(const QImage&, int);

} // namespace glimmora
