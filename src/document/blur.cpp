#include "document/blur.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace glimmora {

namespace {

// Radii beyond this would let the 32-bit window sums overflow; no caller
// comes near it (the largest blur in use is 1024).
constexpr int maxRadius = 1 << 20;

// Single precision divides exactly up to this radius (see `WindowDivider`).
constexpr int maxSinglePrecisionRadius = 8191;

// Window sums divided by the window length d through a multiplication: a
// sum n is at most 255 d, so the quotient is below 256, and (n + 0.5) / d
// lies at least 0.5 / d from every integer. Rounding 1 / d and the product
// errs by at most 256 * 2^-23 in single precision, which is below 0.5 / d
// while d < 16384, and by at most 256 * 2^-52 in double precision, below it
// for every window here; truncating then gives floor(n / d) exactly. Unlike
// a division, the multiplication runs in vector lanes.
template <typename Real>
struct WindowDivider {
    explicit WindowDivider(int radius) : inverse(Real(1) / Real(2 * radius + 1)) {}

    std::uint8_t operator()(std::int32_t sum) const
    {
        return std::uint8_t(std::int32_t((Real(sum) + Real(0.5)) * inverse));
    }

    Real inverse;
};

// The four channels of a pixel as the lanes of one vector: the horizontal
// pass adds, subtracts and divides them at once.
using Lanes = std::int32_t __attribute__((vector_size(16)));
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using PixelBytes = std::uint8_t __attribute__((vector_size(4)));

// A pixel's bytes spread into the lanes and back, as byte shuffles (an
// element-wise conversion comes out as scalar code). Index 16 is the first
// byte of the second operand, which is zero.
inline Lanes lanesOf(const std::uint8_t* pixel)
{
    std::uint32_t value;
    std::memcpy(&value, pixel, sizeof value);
    const Bytes bytes = Bytes(Lanes{std::int32_t(value), 0, 0, 0});
    return Lanes(
        __builtin_shufflevector(bytes, Bytes{}, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16));
}

inline void storeLanes(std::uint8_t* to, Lanes lanes)
{
    const Bytes bytes = Bytes(lanes);
    const PixelBytes packed = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12);
    std::memcpy(to, &packed, sizeof packed);
}

template <typename Real>
struct RealLanes;
template <>
struct RealLanes<float> {
    using Type = float __attribute__((vector_size(16)));
};
template <>
struct RealLanes<double> {
    using Type = double __attribute__((vector_size(32)));
};

template <typename Real>
inline void storeAverage(std::uint8_t* to, Lanes sum, const WindowDivider<Real>& window)
{
    using Reals = typename RealLanes<Real>::Type;
    const Reals quotients = (__builtin_convertvector(sum, Reals) + Real(0.5)) * window.inverse;
    storeLanes(to, __builtin_convertvector(quotients, Lanes));
}

// Each output pixel averages the 2 r + 1 pixels around it, indices clamped
// to the row: the first window counts pixel 0 r + 1 times, pixels 1 .. r,
// and the last pixel for indices past the end. The passes are inlined into
// the clones of `blurPasses`, so that each is built for its processor.
template <typename Real>
[[gnu::always_inline]] inline void horizontalPass(const QImage& from, QImage& to, int radius)
{
    const int width = from.width();
    const WindowDivider<Real> window(radius);
    const int inside = std::min(radius, width - 1);
    for (int y = 0; y < from.height(); ++y) {
        const std::uint8_t* in = from.constScanLine(y);
        std::uint8_t* out = to.scanLine(y);
        auto at = [in](int x) { return lanesOf(in + 4 * x); };
        Lanes sum = at(0) * (radius + 1);
        for (int x = 1; x <= inside; ++x)
            sum += at(x);
        sum += at(width - 1) * (radius - inside);
        for (int x = 0; x < width; ++x) {
            storeAverage(out + 4 * x, sum, window);
            sum += at(std::min(x + radius + 1, width - 1)) - at(std::max(x - radius, 0));
        }
    }
}

// The same along columns, run over whole rows with one sum per byte, so
// memory is read in order. Each byte of a row is one column's channel; the
// pass need not know which.
template <typename Real>
[[gnu::always_inline]] inline void verticalPass(const QImage& from, QImage& to, int radius,
                                                std::vector<std::int32_t>& sums)
{
    const int count = 4 * from.width();
    const int height = from.height();
    const WindowDivider<Real> window(radius);
    const int inside = std::min(radius, height - 1);
    sums.resize(size_t(count));
    std::int32_t* sum = sums.data();

    const std::uint8_t* first = from.constScanLine(0);
    for (int i = 0; i < count; ++i)
        sum[i] = std::int32_t(first[i]) * (radius + 1);
    for (int y = 1; y <= inside; ++y) {
        const std::uint8_t* in = from.constScanLine(y);
        for (int i = 0; i < count; ++i)
            sum[i] += in[i];
    }
    const std::uint8_t* last = from.constScanLine(height - 1);
    for (int i = 0; i < count; ++i)
        sum[i] += std::int32_t(last[i]) * (radius - inside);

    for (int y = 0; y < height; ++y) {
        std::uint8_t* __restrict out = to.scanLine(y);
        const std::uint8_t* __restrict entering = from.constScanLine(std::min(y + radius + 1, height - 1));
        const std::uint8_t* __restrict leaving = from.constScanLine(std::max(y - radius, 0));
        for (int i = 0; i < count; ++i) {
            out[i] = window(sum[i]);
            sum[i] += std::int32_t(entering[i]) - std::int32_t(leaving[i]);
        }
    }
}

template <typename Real>
[[gnu::always_inline]] inline void runPasses(QImage& work, QImage& other, int radius)
{
    std::vector<std::int32_t> sums;
    for (int pass = 0; pass < 3; ++pass) {
        horizontalPass<Real>(work, other, radius);
        std::swap(work, other);
        verticalPass<Real>(work, other, radius, sums);
        std::swap(work, other);
    }
}

// The six passes; a clone for processors with AVX2 runs the vectorised loops
// twice as wide.
__attribute__((target_clones("avx2", "default"))) void blurPasses(QImage& work, QImage& other, int radius)
{
    if (radius <= maxSinglePrecisionRadius)
        runPasses<float>(work, other, radius);
    else
        runPasses<double>(work, other, radius);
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

    if constexpr (Channels == BlurChannels::AlphaOnly) {
        // Premultiplied black: colour channels of zero stay zero in every pass.
        for (int y = 0; y < work.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(work.scanLine(y));
            for (int x = 0; x < work.width(); ++x)
                line[x] &= 0xff000000u;
        }
    }

    blurPasses(work, other, std::clamp(radius, 0, maxRadius));
    return work;
}

template QImage blurLayer<BlurChannels::All>(const QImage&, int);
template QImage blurLayer<BlurChannels::AlphaOnly>(const QImage&, int);

} // namespace glimmora
