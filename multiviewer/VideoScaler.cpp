#include "VideoScaler.h"

#include "NdiVideoSurface.h"

#include <QImage>
#include <QVideoFrame>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mosaic {

namespace {

enum class Layout { Uyvy, Bgrx, Bgra };

// What each canvas pixel of one axis takes from the source pixels: a run
// of taps with integer weights summing to at most the axis's budget. Rows
// have a budget of 128, so that a sum of rows fits a signed 16-bit lane;
// columns 256.
struct Axis
{
    std::vector<int> first;        // first source pixel
    std::vector<int> count;        // taps, at least 1
    std::vector<int> offset;       // into weight
    std::vector<uint16_t> weight;  // the taps' weights, canvas pixel after canvas pixel
    std::vector<float> inv;        // 1 / the sum of the weights
    std::vector<int> cover;        // share of the canvas pixel that the picture covers, 0..256
};

// Nearest integer of a value that is never negative here; a libm call per
// weight would cost the tables of a full 8 × 8 grid milliseconds.
inline int roundUp(double x)
{
    return int(x + 0.5);
}

// Canvas pixels d0..d1-1 of one axis; the picture of n source pixels spans
// [t0, t1) in canvas pixels and shows in [v0, v1). Reductions take the
// source area under each canvas pixel (the pixels cut by its edges count
// by their share), enlargements interpolate between the two nearest source
// pixels.
Axis buildAxis(int d0, int d1, double t0, double t1, double v0, double v1, int n, int budget)
{
    Axis axis;
    const size_t size = size_t(std::max(0, d1 - d0));
    axis.first.resize(size);
    axis.count.resize(size);
    axis.offset.resize(size);
    axis.inv.resize(size);
    axis.cover.resize(size);
    const double scale = n / (t1 - t0); // source pixels per canvas pixel
    const bool reduce = scale > 1.0;
    // Rounded weights of one canvas pixel may add up to one unit more than
    // unit × scale.
    const int unit = reduce ? std::max(1, int((budget - 1) / std::ceil(scale))) : budget / 2;
    for (int d = d0; d < d1; ++d) {
        const size_t k = size_t(d - d0);
        const double a = std::max<double>(d, v0), b = std::min<double>(d + 1, v1);
        axis.cover[k] = std::clamp(roundUp((b - a) * 256), 0, 256);
        axis.offset[k] = int(axis.weight.size());
        int first = 0, total = 0;
        if (reduce) {
            const double sa = std::clamp((a - t0) * scale, 0.0, double(n));
            const double sb = std::clamp((b - t0) * scale, 0.0, double(n));
            const auto at = [unit](double x) { return roundUp(x * unit); };
            first = std::min(n - 1, int(std::floor(sa)));
            const int last = std::clamp(int(std::ceil(sb)) - 1, first, n - 1);
            for (int i = first; i <= last; ++i) {
                const int w = at(std::min(sb, double(i + 1))) - at(std::max(sa, double(i)));
                if (w <= 0 && total == 0) {
                    ++first; // nothing of this pixel shows
                    continue;
                }
                axis.weight.push_back(uint16_t(std::max(0, w)));
                total += std::max(0, w);
            }
            if (total == 0) {
                first = std::clamp(int(std::floor((sa + sb) / 2)), 0, n - 1);
                axis.weight.resize(size_t(axis.offset[k]));
                axis.weight.push_back(uint16_t(unit));
                total = unit;
            }
        } else {
            const double c = std::clamp(((a + b) / 2 - t0) * scale - 0.5, 0.0, double(n - 1));
            first = int(std::floor(c));
            const int f = roundUp((c - first) * unit);
            if (first >= n - 1 || f == 0) {
                axis.weight.push_back(uint16_t(unit));
            } else if (f == unit) {
                ++first;
                axis.weight.push_back(uint16_t(unit));
            } else {
                axis.weight.push_back(uint16_t(unit - f));
                axis.weight.push_back(uint16_t(f));
            }
            total = unit;
        }
        axis.first[k] = first;
        axis.count[k] = int(axis.weight.size()) - axis.offset[k];
        axis.inv[k] = 1.0f / float(total);
    }
    return axis;
}

// The loops, as the build's target gets them, and for AVX2 on x86-64 with
// GCC, chosen at run time by the processor (KORVANE_NO_AVX2 in the
// environment keeps the first: the tests run both).
namespace portable {
#include "VideoScalerKernels.inc"
} // namespace portable

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KORVANE_AVX2_KERNELS 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "VideoScalerKernels.inc"
} // namespace avx2
#pragma GCC pop_options
#endif

template <Layout L>
void scale(const CanvasView& canvas, const uint8_t* bits, qsizetype stride, int srcW, const QRect& area, const Axis& tx,
           const Axis& ty, const YuvMatrix& m, bool rgbOrder)
{
#ifdef KORVANE_AVX2_KERNELS
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") && !qEnvironmentVariableIsSet("KORVANE_NO_AVX2");
    if (hasAvx2)
        return avx2::scale<L>(canvas, bits, stride, srcW, area, tx, ty, m, rgbOrder);
#endif
    portable::scale<L>(canvas, bits, stride, srcW, area, tx, ty, m, rgbOrder);
}

} // namespace

YuvMatrix yuvMatrix(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range, int height)
{
    // The display's matrix works on codes / 255: scale its offsets back.
    const QMatrix4x4 n = ndi::yuvToRgb(space, range, height);
    YuvMatrix m;
    m.y = n(0, 0);
    m.rv = n(0, 2);
    m.gu = n(1, 1);
    m.gv = n(1, 2);
    m.bu = n(2, 1);
    m.r0 = 255.0f * n(0, 3);
    m.g0 = 255.0f * n(1, 3);
    m.b0 = 255.0f * n(2, 3);
    return m;
}

bool canScale(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_UYVY:
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_RGBX8888:
    case QVideoFrameFormat::Format_RGBA8888:
        return true;
    default:
        return false;
    }
}

CanvasView::CanvasView(QImage& image)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return;
    bits = image.bits();
    bytesPerLine = image.bytesPerLine();
    width = image.width();
    height = bottom = image.height();
}

CanvasView CanvasView::rows(int first, int end) const
{
    CanvasView view = *this;
    view.top = std::clamp(first, 0, height);
    view.bottom = std::clamp(end, view.top, height);
    return view;
}

bool drawVideoFrame(QImage& canvas, const QRectF& target, const QRectF& clip, const QVideoFrame& frame)
{
    return drawVideoFrame(CanvasView(canvas), target, clip, frame);
}

bool drawVideoFrame(const CanvasView& canvas, const QRectF& target, const QRectF& clip, const QVideoFrame& frame)
{
    if (!canvas.bits || !frame.isValid() || !canScale(frame.pixelFormat()) || target.width() <= 0
        || target.height() <= 0)
        return false;
    const int srcW = frame.width(), srcH = frame.height();
    if (srcW <= 0 || srcH <= 0)
        return false;
    const QRectF shown = target & clip & QRectF(canvas.rect());
    if (shown.isEmpty())
        return true;
    // The rows of the whole drawing that fall in the view: each row's
    // weights do not depend on the others.
    const int x0 = int(std::floor(shown.left())), x1 = int(std::ceil(shown.right()));
    const int y0 = std::max(int(std::floor(shown.top())), canvas.top);
    const int y1 = std::min(int(std::ceil(shown.bottom())), canvas.bottom);
    if (y1 <= y0)
        return true;

    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    struct Unmap
    {
        QVideoFrame& f;
        ~Unmap() { f.unmap(); }
    } unmap{mapped};

    const QVideoFrameFormat::PixelFormat format = mapped.pixelFormat();
    const bool uyvy = format == QVideoFrameFormat::Format_UYVY;
    const qsizetype stride = mapped.bytesPerLine(0);
    const qsizetype rowBytes = uyvy ? qsizetype((srcW + 1) / 2) * 4 : qsizetype(srcW) * 4;
    const uchar* bits = mapped.bits(0);
    if (!bits || stride < rowBytes || mapped.mappedBytes(0) < stride * (srcH - 1) + rowBytes)
        return false;

    const QRect area(x0, y0, x1 - x0, y1 - y0);
    const Axis tx = buildAxis(x0, x1, target.left(), target.right(), shown.left(), shown.right(), srcW, 256);
    const Axis ty = buildAxis(y0, y1, target.top(), target.bottom(), shown.top(), shown.bottom(), srcH, 128);

    const QVideoFrameFormat surface = mapped.surfaceFormat();
    const YuvMatrix m = yuvMatrix(surface.colorSpace(), surface.colorRange(), srcH);
    const bool alpha =
        format == QVideoFrameFormat::Format_BGRA8888 || format == QVideoFrameFormat::Format_RGBA8888;
    const bool rgbOrder =
        format == QVideoFrameFormat::Format_RGBX8888 || format == QVideoFrameFormat::Format_RGBA8888;
    if (uyvy)
        scale<Layout::Uyvy>(canvas, bits, stride, srcW, area, tx, ty, m, false);
    else if (alpha)
        scale<Layout::Bgra>(canvas, bits, stride, srcW, area, tx, ty, m, rgbOrder);
    else
        scale<Layout::Bgrx>(canvas, bits, stride, srcW, area, tx, ty, m, rgbOrder);
    return true;
}

} // namespace mosaic
