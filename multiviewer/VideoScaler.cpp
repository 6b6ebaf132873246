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
    // Units of `step` source pixels; unit i stands for its pixel `phase`
    // (the middle one), read in place of the whole unit.
    int step = 1;
    int phase = 0;
    int pixels = 0; // of the source
    std::vector<int> first;        // first unit
    std::vector<int> count;        // taps, at least 1
    std::vector<int> offset;       // into weight
    std::vector<uint16_t> weight;  // the taps' weights, canvas pixel after canvas pixel
    std::vector<float> inv;        // 1 / the sum of the weights
    std::vector<int> cover;        // share of the canvas pixel that the picture covers, 0..256

    int pixel(int unit) const { return std::min(unit * step + phase, pixels - 1); }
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
// by their share), in units of `step` pixels each read as its middle one;
// enlargements interpolate between the two nearest source pixels.
Axis buildAxis(int d0, int d1, double t0, double t1, double v0, double v1, int n, int budget, int step = 1)
{
    Axis axis;
    axis.step = std::max(1, step);
    axis.phase = (axis.step - 1) / 2;
    axis.pixels = n;
    const size_t size = size_t(std::max(0, d1 - d0));
    axis.first.resize(size);
    axis.count.resize(size);
    axis.offset.resize(size);
    axis.inv.resize(size);
    axis.cover.resize(size);
    const double scale = n / (t1 - t0); // source pixels per canvas pixel
    const bool reduce = scale > 1.0;
    // In units: the last one may hold fewer pixels than `step`.
    const int units = (n + axis.step - 1) / axis.step;
    const double end = double(n) / axis.step, unitScale = scale / axis.step;
    // Rounded weights of one canvas pixel may add up to one unit more than
    // unit × scale.
    const int unit = reduce ? std::max(1, int((budget - 1) / std::ceil(unitScale))) : budget / 2;
    for (int d = d0; d < d1; ++d) {
        const size_t k = size_t(d - d0);
        const double a = std::max<double>(d, v0), b = std::min<double>(d + 1, v1);
        axis.cover[k] = std::clamp(roundUp((b - a) * 256), 0, 256);
        axis.offset[k] = int(axis.weight.size());
        int first = 0, total = 0;
        if (reduce) {
            const double sa = std::clamp((a - t0) * unitScale, 0.0, end);
            const double sb = std::clamp((b - t0) * unitScale, 0.0, end);
            const auto at = [unit](double x) { return roundUp(x * unit); };
            first = std::min(units - 1, int(std::floor(sa)));
            const int last = std::clamp(int(std::ceil(sb)) - 1, first, units - 1);
            for (int i = first; i <= last; ++i) {
                const int w = at(std::min(sb, double(i + 1))) - at(std::max(sa, double(i)));
                if (w <= 0 && total == 0) {
                    ++first; // nothing of this unit shows
                    continue;
                }
                axis.weight.push_back(uint16_t(std::max(0, w)));
                total += std::max(0, w);
            }
            if (total == 0) {
                first = std::clamp(int(std::floor((sa + sb) / 2)), 0, units - 1);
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

// What the averaged channels of a source become in the canvas: out_k =
// m[k] · in + o[k] (the offsets times the alpha, for pictures with alpha,
// whose colours are averaged premultiplied), from the source's channels as
// its bytes come (Y', Cb, Cr codes for UYVY; B, G, R or R, G, B levels) to
// the canvas's (R, G, B levels, or Y', Cb, Cr codes of BT.709 in video
// range for UYVY). `identity` says that nothing is to be done.
struct ChannelMatrix
{
    float m[3][3] = {};
    float o[3] = {};
    bool identity = false;
};

inline uint8_t toByte(float v)
{
    return uint8_t(std::min<int32_t>(255, std::max<int32_t>(0, int32_t(v + 0.5f))));
}

// A row of UYVY canvas pixels x0..x0+n-1 laid over with `over` (the new
// Y', Cb, Cr of each pixel, already weighed by `weight`) by `weight` (0..1:
// how much of the pixel's old value goes). A pair's chroma is the mean of
// its two pixels'; a pixel outside the run keeps its share.
inline void storeUyvy(uint8_t* row, int x0, size_t n, const float* const* over, const float* weight)
{
    const float *y = over[0], *cb = over[1], *cr = over[2];
    const int x1 = x0 + int(n);
    // A pixel whose partner in its pair stays as it is.
    const auto alone = [&](int x) {
        uint8_t* p = row + 2 * qsizetype(x & ~1);
        const size_t i = size_t(x - x0);
        const float keep = 1.0f - weight[i];
        uint8_t& luma = p[1 + 2 * (x & 1)];
        luma = toByte(float(luma) * keep + y[i]);
        p[0] = toByte(0.5f * (float(p[0]) * (1.0f + keep) + cb[i]));
        p[2] = toByte(0.5f * (float(p[2]) * (1.0f + keep) + cr[i]));
    };
    int x = x0;
    if (x < x1 && (x & 1))
        alone(x++);
    for (; x + 1 < x1; x += 2) {
        uint8_t* p = row + 2 * qsizetype(x);
        const size_t i = size_t(x - x0);
        const float k0 = 1.0f - weight[i], k1 = 1.0f - weight[i + 1];
        p[1] = toByte(float(p[1]) * k0 + y[i]);
        p[3] = toByte(float(p[3]) * k1 + y[i + 1]);
        p[0] = toByte(0.5f * (float(p[0]) * (k0 + k1) + cb[i] + cb[i + 1]));
        p[2] = toByte(0.5f * (float(p[2]) * (k0 + k1) + cr[i] + cr[i + 1]));
    }
    if (x < x1)
        alone(x);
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
           const Axis& ty, const ChannelMatrix& m)
{
#ifdef KORVANE_AVX2_KERNELS
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") && !qEnvironmentVariableIsSet("KORVANE_NO_AVX2");
    if (hasAvx2)
        return avx2::scale<L>(canvas, bits, stride, srcW, area, tx, ty, m);
#endif
    portable::scale<L>(canvas, bits, stride, srcW, area, tx, ty, m);
}

// The source's channels to R, G, B levels.
ChannelMatrix decoding(Layout layout, bool rgbOrder, const QVideoFrameFormat& surface, int height)
{
    ChannelMatrix d;
    if (layout == Layout::Uyvy) {
        // The display's matrix works on codes / 255: scale its offsets back.
        const QMatrix4x4 n = ndi::yuvToRgb(surface.colorSpace(), surface.colorRange(), height);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                d.m[r][c] = n(r, c);
            d.o[r] = 255.0f * n(r, 3);
        }
    } else {
        // R, G, B from the bytes' order.
        d.m[0][rgbOrder ? 0 : 2] = d.m[1][1] = d.m[2][rgbOrder ? 2 : 0] = 1;
    }
    return d;
}

// R, G, B levels to the canvas's channels.
ChannelMatrix encoding(CanvasView::Format canvas)
{
    ChannelMatrix e;
    if (canvas == CanvasView::Format::Rgb32) {
        e.m[0][0] = e.m[1][1] = e.m[2][2] = 1;
        return e;
    }
    constexpr float kr = 0.2126f, kb = 0.0722f, kg = 1 - kr - kb;
    constexpr float ys = 219.0f / 255.0f, cs = 224.0f / 255.0f;
    const float luma[3] = {kr, kg, kb};
    for (int c = 0; c < 3; ++c) {
        e.m[0][c] = ys * luma[c];
        e.m[1][c] = cs * ((c == 2 ? 1.0f : 0.0f) - luma[c]) / (2 * (1 - kb));
        e.m[2][c] = cs * ((c == 0 ? 1.0f : 0.0f) - luma[c]) / (2 * (1 - kr));
    }
    e.o[0] = 16;
    e.o[1] = e.o[2] = 128;
    return e;
}

ChannelMatrix channelMatrix(Layout layout, bool rgbOrder, const QVideoFrameFormat& surface, int height,
                            CanvasView::Format canvas)
{
    // BT.709 video-range UYVY into UYVY, what the runtime hands on: the
    // codes as they are, so that flat areas come out exact.
    if (layout == Layout::Uyvy && canvas == CanvasView::Format::Uyvy
        && surface.colorSpace() != QVideoFrameFormat::ColorSpace_BT601
        && surface.colorSpace() != QVideoFrameFormat::ColorSpace_BT2020
        && (surface.colorSpace() != QVideoFrameFormat::ColorSpace_Undefined || height > 576)
        && surface.colorRange() != QVideoFrameFormat::ColorRange_Full) {
        ChannelMatrix same;
        same.m[0][0] = same.m[1][1] = same.m[2][2] = 1;
        same.identity = true;
        return same;
    }
    const ChannelMatrix d = decoding(layout, rgbOrder, surface, height), e = encoding(canvas);
    ChannelMatrix out;
    for (int r = 0; r < 3; ++r) {
        out.o[r] = e.o[r];
        for (int c = 0; c < 3; ++c) {
            out.o[r] += e.m[r][c] * d.o[c];
            for (int j = 0; j < 3; ++j)
                out.m[r][c] += e.m[r][j] * d.m[j][c];
        }
    }
    return out;
}

} // namespace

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

CanvasView::CanvasView(UyvyPicture& picture)
{
    bits = picture.bits();
    bytesPerLine = picture.bytesPerLine();
    width = picture.width();
    height = bottom = picture.height();
    format = Format::Uyvy;
}

UyvyPicture::UyvyPicture(int width, int height) : m_width(std::max(0, width)), m_height(std::max(0, height))
{
    const size_t pairs = size_t(bytesPerLine() / 4) * size_t(m_height);
    m_bits.resize(pairs * 4);
    std::fill_n(reinterpret_cast<quint32*>(m_bits.data()), pairs, kUyvyBlack);
}

QVideoFrame UyvyPicture::toFrame() const
{
    QVideoFrameFormat format(QSize(m_width, m_height), QVideoFrameFormat::Format_UYVY);
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(format);
    if (m_bits.empty() || !frame.map(QVideoFrame::WriteOnly))
        return frame;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), m_bits.data() + y * bytesPerLine(),
                    size_t(std::min(bytesPerLine(), qsizetype(frame.bytesPerLine(0)))));
    frame.unmap();
    return frame;
}

CanvasView CanvasView::rows(int first, int end) const
{
    CanvasView view = *this;
    view.top = std::clamp(first, 0, height);
    view.bottom = std::clamp(end, view.top, height);
    return view;
}

void layOver(UyvyPicture& canvas, const QImage& layer, const QRect& area)
{
    const QRect r = area & QRect(0, 0, canvas.width(), canvas.height()) & layer.rect();
    if (r.isEmpty() || layer.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const ChannelMatrix e = encoding(CanvasView::Format::Uyvy);
    // A layer pixel in the canvas's codes, premultiplied (the offsets count
    // by the alpha too), and its alpha.
    const auto encode = [&e](QRgb p, float yuv[3]) {
        const float a = float(qAlpha(p)) * (1.0f / 255.0f);
        const float red = float(qRed(p)), green = float(qGreen(p)), blue = float(qBlue(p));
        for (int c = 0; c < 3; ++c)
            yuv[c] = e.m[c][0] * red + e.m[c][1] * green + e.m[c][2] * blue + e.o[c] * a;
        return a;
    };
    // A pair whose two pixels are alike (most of a name band is one colour)
    // is laid over in integers, with the last such colour's factors kept:
    // byte × keep + offset, in 1/65536.
    QRgb uniform = 0;
    bool known = false;
    int32_t keep = 0, offset[3] = {};
    for (int row = r.top(); row <= r.bottom(); ++row) {
        const auto* in = reinterpret_cast<const QRgb*>(layer.constScanLine(row));
        uint8_t* out = canvas.bits() + row * canvas.bytesPerLine();
        for (int pair = r.left() & ~1; pair <= r.right(); pair += 2) {
            const bool whole = pair >= r.left() && pair + 1 <= r.right();
            const QRgb first = in[pair], second = whole ? in[pair + 1] : first;
            if (whole && first == 0 && second == 0)
                continue; // transparent
            if (whole && first == second) {
                if (!known || first != uniform) {
                    float yuv[3];
                    const float a = encode(first, yuv);
                    uniform = first;
                    known = true;
                    keep = int32_t(std::lround((1.0f - a) * 65536.0f));
                    for (int c = 0; c < 3; ++c)
                        offset[c] = int32_t(std::lround(yuv[c] * 65536.0f));
                }
                uint8_t* p = out + 2 * qsizetype(pair);
                static constexpr int kChannel[4] = {1, 0, 2, 0}; // Cb, Y', Cr, Y'
                for (int i = 0; i < 4; ++i)
                    p[i] = uint8_t(std::clamp((p[i] * keep + offset[kChannel[i]] + 32768) >> 16, 0, 255));
                continue;
            }
            // Two colours, or a pixel alone at the edge of the area.
            const int x0 = std::max(pair, r.left()), x1 = std::min(pair + 1, r.right());
            float y[2], cb[2], cr[2], weight[2];
            for (int x = x0; x <= x1; ++x) {
                float yuv[3];
                weight[x - x0] = encode(in[x], yuv);
                y[x - x0] = yuv[0];
                cb[x - x0] = yuv[1];
                cr[x - x0] = yuv[2];
            }
            const float* over[3] = {y, cb, cr};
            storeUyvy(out, x0, size_t(x1 - x0 + 1), over, weight);
        }
    }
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
    // A large reduction in height reads every k-th row, k leaving at least
    // two of them under each canvas pixel; the columns are all read.
    const int rowStep = std::max(1, int(std::floor(srcH / target.height() / 2)));
    const Axis tx = buildAxis(x0, x1, target.left(), target.right(), shown.left(), shown.right(), srcW, 256);
    const Axis ty = buildAxis(y0, y1, target.top(), target.bottom(), shown.top(), shown.bottom(), srcH, 128, rowStep);

    const bool alpha =
        format == QVideoFrameFormat::Format_BGRA8888 || format == QVideoFrameFormat::Format_RGBA8888;
    const bool rgbOrder =
        format == QVideoFrameFormat::Format_RGBX8888 || format == QVideoFrameFormat::Format_RGBA8888;
    const Layout layout = uyvy ? Layout::Uyvy : alpha ? Layout::Bgra : Layout::Bgrx;
    const ChannelMatrix m = channelMatrix(layout, rgbOrder, mapped.surfaceFormat(), srcH, canvas.format);
    if (uyvy)
        scale<Layout::Uyvy>(canvas, bits, stride, srcW, area, tx, ty, m);
    else if (alpha)
        scale<Layout::Bgra>(canvas, bits, stride, srcW, area, tx, ty, m);
    else
        scale<Layout::Bgrx>(canvas, bits, stride, srcW, area, tx, ty, m);
    return true;
}

} // namespace mosaic
