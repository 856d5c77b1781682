#include "document/blur.h"

#include <QList>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace glimmora {

namespace {

// Radii beyond this would let the 32-bit window sums overflow; no caller
// comes near it (the largest blur in use is 1024).
constexpr int kMaxRadius = 1 << 20;

struct ChannelSum {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    std::uint32_t alpha = 0;
};

template <BlurChannels Channels>
inline void add(ChannelSum& sum, QRgb pixel, std::uint32_t times = 1)
{
    sum.alpha += (pixel >> 24) * times;
    if constexpr (Channels == BlurChannels::All) {
        sum.red += ((pixel >> 16) & 0xff) * times;
        sum.green += ((pixel >> 8) & 0xff) * times;
        sum.blue += (pixel & 0xff) * times;
    }
}

template <BlurChannels Channels>
inline void subtract(ChannelSum& sum, QRgb pixel)
{
    sum.alpha -= pixel >> 24;
    if constexpr (Channels == BlurChannels::All) {
        sum.red -= (pixel >> 16) & 0xff;
        sum.green -= (pixel >> 8) & 0xff;
        sum.blue -= pixel & 0xff;
    }
}

// Exact division of window sums by the window length, as a multiplication:
// with 2^l >= d and m = ceil(2^(30 + l) / d), (n * m) >> (30 + l) equals
// n / d for every n below 2^30 (Granlund and Montgomery); the sums stay
// below that (255 times a window of at most 2^21 + 1). Dividing each
// channel of each pixel was most of the blur's cost.
class WindowDivider {
public:
    explicit WindowDivider(std::uint32_t divisor)
        : m_shift(30 + int(std::bit_width(divisor - 1)))
        , m_factor(((std::uint64_t(1) << m_shift) + divisor - 1) / divisor)
    {
    }

    std::uint32_t operator()(std::uint32_t n) const
    {
        return std::uint32_t((n * m_factor) >> m_shift);
    }

private:
    int m_shift;
    std::uint64_t m_factor;
};

template <BlurChannels Channels>
inline QRgb average(const ChannelSum& sum, const WindowDivider& window)
{
    const std::uint32_t alpha = window(sum.alpha);
    if constexpr (Channels == BlurChannels::All) {
        return (alpha << 24) | (window(sum.red) << 16) | (window(sum.green) << 8)
            | window(sum.blue);
    } else {
        return alpha << 24;
    }
}

// Sum of the window centred on index 0 with indices clamped to 0 .. n - 1:
// pixel 0 counts r + 1 times, pixels 1 .. r follow, and indices past the end
// repeat the last pixel.
template <BlurChannels Channels, typename At>
inline ChannelSum initialSum(At at, int n, int radius)
{
    ChannelSum sum;
    add<Channels>(sum, at(0), std::uint32_t(radius) + 1);
    const int inside = std::min(radius, n - 1);
    for (int i = 1; i <= inside; ++i)
        add<Channels>(sum, at(i));
    if (radius > inside)
        add<Channels>(sum, at(n - 1), std::uint32_t(radius - inside));
    return sum;
}

template <BlurChannels Channels>
void horizontalPass(const QImage& from, QImage& to, int radius)
{
    const int width = from.width();
    const WindowDivider window(2 * std::uint32_t(radius) + 1);
    for (int y = 0; y < from.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
        ChannelSum sum = initialSum<Channels>([in](int i) { return in[i]; }, width, radius);
        for (int x = 0; x < width; ++x) {
            out[x] = average<Channels>(sum, window);
            add<Channels>(sum, in[std::min(x + radius + 1, width - 1)]);
            subtract<Channels>(sum, in[std::max(x - radius, 0)]);
        }
    }
}

// Runs along whole rows with one accumulator per column, so memory is read
// in order.
template <BlurChannels Channels>
void verticalPass(const QImage& from, QImage& to, int radius, QList<ChannelSum>& sums)
{
    const int width = from.width();
    const int height = from.height();
    const WindowDivider window(2 * std::uint32_t(radius) + 1);
    auto row = [&from](int y) { return reinterpret_cast<const QRgb*>(from.constScanLine(y)); };

    sums.fill(ChannelSum{}, width);
    for (int x = 0; x < width; ++x)
        sums[x] = initialSum<Channels>([&row, x](int y) { return row(y)[x]; }, height, radius);

    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
        const QRgb* entering = row(std::min(y + radius + 1, height - 1));
        const QRgb* leaving = row(std::max(y - radius, 0));
        for (int x = 0; x < width; ++x) {
            ChannelSum& sum = sums[x];
            out[x] = average<Channels>(sum, window);
            add<Channels>(sum, entering[x]);
            subtract<Channels>(sum, leaving[x]);
        }
    }
}

} // namespace

template <BlurChannels Channels>
QImage blurLayer(const QImage& image, int radius)
{
    if (image.isNull())
        return {};
    QImage work = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (work.isNull())
        return {};
    // The passes write into both buffers: detach the working copy from the
    // caller's pixels now, while a failed allocation can still be reported.
    if (!work.bits())
        return {};
    QImage other(work.size(), QImage::Format_ARGB32_Premultiplied);
    if (other.isNull())
        return {};

    radius = std::clamp(radius, 0, kMaxRadius);
    QList<ChannelSum> sums;
    for (int pass = 0; pass < 3; ++pass) {
        horizontalPass<Channels>(work, other, radius);
        std::swap(work, other);
        verticalPass<Channels>(work, other, radius, sums);
        std::swap(work, other);
    }
    return work;
}

template QImage blurLayer<BlurChannels::All>(const QImage&, int);
template QImage blurLayer<BlurChannels::AlphaOnly>(const QImage&, int);

} // namespace glimmora
