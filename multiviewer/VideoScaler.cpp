#include "VideoScaler.h"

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
        axis.cover[k] = std::clamp(int(std::lround((b - a) * 256)), 0, 256);
        axis.offset[k] = int(axis.weight.size());
        int first = 0, total = 0;
        if (reduce) {
            const double sa = std::clamp((a - t0) * scale, 0.0, double(n));
            const double sb = std::clamp((b - t0) * scale, 0.0, double(n));
            const auto at = [unit](double x) { return int(std::lround(x * unit)); };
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
            const int f = int(std::lround((c - first) * unit));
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

// acc = the weighted sum of the T source rows (taps when T is 0), byte by
// byte over `bytes` bytes, while the rows in `ahead` are fetched for the
// next canvas row.
template <int T>
void sumRows(uint16_t* __restrict acc, const uint8_t* const* rows, const uint16_t* w, int taps, qsizetype bytes,
             const uint8_t* const* ahead, int aheadCount)
{
    const int n = T > 0 ? T : taps;
    constexpr qsizetype kBlock = 64;
    for (qsizetype b0 = 0; b0 < bytes; b0 += kBlock) {
        for (int i = 0; i < aheadCount; ++i)
            __builtin_prefetch(ahead[i] + b0);
        const qsizetype end = std::min(bytes, b0 + kBlock);
        for (qsizetype b = b0; b < end; ++b) {
            uint16_t sum = 0;
            for (int t = 0; t < n; ++t)
                sum = uint16_t(sum + w[t] * rows[t][b]);
            acc[b] = sum;
        }
    }
}

// The taps of an axis at one count for every canvas pixel, padded with
// zero weights, so that the loops over them unroll. A unit is one source
// pixel, or a pair of pixels for UYVY (one weight per pixel of the pair).
struct Columns
{
    int taps = 1;
    std::vector<int> first;     // first unit of each canvas pixel
    std::vector<uint16_t> w;    // taps × pixels-per-unit weights per canvas pixel
};

Columns fixedColumns(const Axis& tx, int perUnit, int units)
{
    Columns c;
    const size_t n = tx.first.size();
    for (size_t k = 0; k < n; ++k) {
        const int a = tx.first[k] / perUnit, b = (tx.first[k] + tx.count[k] - 1) / perUnit;
        c.taps = std::max(c.taps, b - a + 1);
    }
    c.taps = std::min(c.taps, units);
    c.first.resize(n);
    c.w.assign(n * size_t(c.taps * perUnit), 0);
    for (size_t k = 0; k < n; ++k) {
        const int start = std::clamp(tx.first[k] / perUnit, 0, units - c.taps);
        c.first[k] = start;
        uint16_t* w = c.w.data() + k * size_t(c.taps * perUnit);
        for (int t = 0; t < tx.count[k]; ++t) {
            const int pixel = tx.first[k] + t - start * perUnit;
            w[pixel] = tx.weight[size_t(tx.offset[k] + t)];
        }
    }
    return c;
}

// Luma and the pair's chroma of each canvas pixel from a UYVY row of
// sums; T taps (pairs), or c.taps when T is 0.
template <int T>
void columnsUyvy(const Columns& c, const uint16_t* __restrict acc, int32_t* __restrict y, int32_t* __restrict u,
                 int32_t* __restrict v)
{
    const int taps = T > 0 ? T : c.taps;
    const size_t n = c.first.size();
    for (size_t k = 0; k < n; ++k) {
        const uint16_t* p = acc + 4 * qsizetype(c.first[k]);
        const uint16_t* w = c.w.data() + k * size_t(2 * taps);
        int32_t sy = 0, su = 0, sv = 0;
        for (int t = 0; t < taps; ++t) {
            const int32_t w0 = w[2 * t], w1 = w[2 * t + 1], wc = w0 + w1;
            su += wc * p[4 * t];
            sy += w0 * p[4 * t + 1] + w1 * p[4 * t + 3];
            sv += wc * p[4 * t + 2];
        }
        y[k] = sy;
        u[k] = su;
        v[k] = sv;
    }
}

// The colour channels (and alpha when `alpha` is set) of each canvas pixel
// from a BGRX or BGRA row of sums.
template <int T>
void columnsBgra(const Columns& c, const uint16_t* __restrict acc, int32_t* __restrict b, int32_t* __restrict g,
                 int32_t* __restrict r, int32_t* __restrict alpha)
{
    const int taps = T > 0 ? T : c.taps;
    const size_t n = c.first.size();
    for (size_t k = 0; k < n; ++k) {
        const uint16_t* p = acc + 4 * qsizetype(c.first[k]);
        const uint16_t* w = c.w.data() + k * size_t(taps);
        int32_t sb = 0, sg = 0, sr = 0, sa = 0;
        for (int t = 0; t < taps; ++t) {
            sb += w[t] * p[4 * t];
            sg += w[t] * p[4 * t + 1];
            sr += w[t] * p[4 * t + 2];
            if (alpha)
                sa += w[t] * p[4 * t + 3];
        }
        b[k] = sb;
        g[k] = sg;
        r[k] = sr;
        if (alpha)
            alpha[k] = sa;
    }
}

// Calls f with a count (of taps, of vectors) as a constant for the usual
// counts, 0 for the others.
template <typename F>
void withTaps(int taps, F&& f)
{
    switch (taps) {
    case 1: f(std::integral_constant<int, 1>()); break;
    case 2: f(std::integral_constant<int, 2>()); break;
    case 3: f(std::integral_constant<int, 3>()); break;
    case 4: f(std::integral_constant<int, 4>()); break;
    case 5: f(std::integral_constant<int, 5>()); break;
    case 6: f(std::integral_constant<int, 6>()); break;
    default: f(std::integral_constant<int, 0>()); break;
    }
}

#ifdef __SSE2__
// The same sums four lanes at a time: each canvas pixel multiplies its
// source run (two pixels per 16 bytes of sums) by weights laid out for
// _mm_madd_epi16, one set giving luma (UYVY) or blue and red (BGRX), the
// other chroma or green and alpha.
struct alignas(16) Lane
{
    int16_t w[8];
};

struct Lanes
{
    int vectors = 0;             // 16-byte loads per canvas pixel
    std::vector<int> first;      // first pixel pair of each canvas pixel
    std::vector<Lane> w0, w1;    // `vectors` weights per canvas pixel, each set
};

// A unit is a pair of pixels for UYVY, a pixel for BGRX and BGRA: four
// sums each, two units per 16 bytes.
Lanes simdColumns(const Axis& tx, bool uyvy, int units)
{
    Lanes lanes;
    const int perUnit = uyvy ? 2 : 1;
    const size_t n = tx.first.size();
    for (size_t k = 0; k < n; ++k) {
        const int a = tx.first[k] / perUnit, b = (tx.first[k] + tx.count[k] - 1) / perUnit;
        lanes.vectors = std::max(lanes.vectors, (b - a + 2) / 2);
    }
    if (2 * lanes.vectors > units)
        return {};
    lanes.first.resize(n);
    lanes.w0.assign(n * size_t(lanes.vectors), Lane{});
    lanes.w1.assign(n * size_t(lanes.vectors), Lane{});
    for (size_t k = 0; k < n; ++k) {
        const int start = std::clamp(tx.first[k] / perUnit, 0, units - 2 * lanes.vectors);
        lanes.first[k] = start;
        int16_t* w0 = lanes.w0[k * size_t(lanes.vectors)].w;
        int16_t* w1 = lanes.w1[k * size_t(lanes.vectors)].w;
        for (int t = 0; t < tx.count[k]; ++t) {
            const int pixel = tx.first[k] + t - perUnit * start;
            const int16_t w = int16_t(tx.weight[size_t(tx.offset[k] + t)]);
            if (uyvy) {
                // Sums U Y0 V Y1 per pair: luma on its own lane, the pair's
                // chroma weighed by both of its pixels.
                w0[2 * pixel + 1] = w;
                w1[(pixel & ~1) * 2] = int16_t(w1[(pixel & ~1) * 2] + w);
                w1[(pixel & ~1) * 2 + 2] = int16_t(w1[(pixel & ~1) * 2 + 2] + w);
            } else {
                // Sums B G R A per pixel: (B, G) and (R, A) pairs.
                w0[4 * pixel] = w;
                w0[4 * pixel + 2] = w;
                w1[4 * pixel + 1] = w;
                w1[4 * pixel + 3] = w;
            }
        }
    }
    return lanes;
}

template <int V>
void lanesColumns(const Lanes& lanes, const uint16_t* acc, int32_t* __restrict c0, int32_t* __restrict c1,
                  int32_t* __restrict c2, int32_t* __restrict c3, bool uyvy)
{
    const int vectors = V > 0 ? V : lanes.vectors;
    const size_t n = lanes.first.size();
    for (size_t k = 0; k < n; ++k) {
        const auto* p = reinterpret_cast<const __m128i*>(acc + 4 * qsizetype(lanes.first[k]));
        const auto* w0 = reinterpret_cast<const __m128i*>(lanes.w0.data() + k * size_t(vectors));
        const auto* w1 = reinterpret_cast<const __m128i*>(lanes.w1.data() + k * size_t(vectors));
        __m128i s0 = _mm_setzero_si128(), s1 = _mm_setzero_si128();
        for (int v = 0; v < vectors; ++v) {
            const __m128i a = _mm_loadu_si128(p + v);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(a, _mm_load_si128(w0 + v)));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(a, _mm_load_si128(w1 + v)));
        }
        // Lanes 0 and 2 hold one channel, 1 and 3 the other.
        s0 = _mm_add_epi32(s0, _mm_shuffle_epi32(s0, _MM_SHUFFLE(1, 0, 3, 2)));
        s1 = _mm_add_epi32(s1, _mm_shuffle_epi32(s1, _MM_SHUFFLE(1, 0, 3, 2)));
        if (uyvy) {
            c0[k] = _mm_cvtsi128_si32(s0) + _mm_cvtsi128_si32(_mm_shuffle_epi32(s0, 1));
            c1[k] = _mm_cvtsi128_si32(s1);
            c2[k] = _mm_cvtsi128_si32(_mm_shuffle_epi32(s1, 1));
        } else {
            c0[k] = _mm_cvtsi128_si32(s0);
            c2[k] = _mm_cvtsi128_si32(_mm_shuffle_epi32(s0, 1));
            c1[k] = _mm_cvtsi128_si32(s1);
            if (c3)
                c3[k] = _mm_cvtsi128_si32(_mm_shuffle_epi32(s1, 1));
        }
    }
}
#endif

inline uint32_t pack(float r, float g, float b)
{
    // Integer clamps: the loops around this stay free of branches.
    const auto byte = [](float v) {
        const int32_t i = int32_t(v + 0.5f);
        return std::min<int32_t>(255, std::max<int32_t>(0, i));
    };
    return uint32_t(int32_t(0xff000000u) | byte(r) << 16 | byte(g) << 8 | byte(b));
}

inline QRgb blend(QRgb under, QRgb over, int cover)
{
    const int keep = 256 - cover;
    return qRgb((qRed(under) * keep + qRed(over) * cover + 128) >> 8,
                (qGreen(under) * keep + qGreen(over) * cover + 128) >> 8,
                (qBlue(under) * keep + qBlue(over) * cover + 128) >> 8);
}

template <Layout L>
void scale(QImage& canvas, const uint8_t* bits, qsizetype stride, int srcW, const QRect& area, const Axis& tx,
           const Axis& ty, const YuvMatrix& m)
{
    const size_t n = size_t(area.width());
    const qsizetype bytes = L == Layout::Uyvy ? qsizetype((srcW + 1) / 2) * 4 : qsizetype(srcW) * 4;
#ifdef __SSE2__
    const Lanes lanes = simdColumns(tx, L == Layout::Uyvy, L == Layout::Uyvy ? (srcW + 1) / 2 : srcW);
    const bool scalarColumns = lanes.vectors == 0;
#else
    const bool scalarColumns = true;
#endif
    const Columns columns = !scalarColumns ? Columns()
                            : L == Layout::Uyvy ? fixedColumns(tx, 2, (srcW + 1) / 2)
                                                : fixedColumns(tx, 1, srcW);
    std::vector<uint16_t> acc(static_cast<size_t>(bytes));
    std::vector<int32_t> c0(n), c1(n), c2(n), c3(L == Layout::Bgra ? n : 0);
    std::vector<uint32_t> line(n);
    std::vector<float> alpha(L == Layout::Bgra ? n : 0);

    // Colours weighed by their alpha, so that averaging and laying over the
    // canvas are plain sums.
    std::vector<uint8_t> premultiplied(L == Layout::Bgra ? size_t(bytes) : 0);
    const std::function<const uint8_t*(const uint8_t*)> prepare = [&](const uint8_t* row) -> const uint8_t* {
        if constexpr (L != Layout::Bgra) {
            return row;
        } else {
            for (qsizetype i = 0; i < bytes; i += 4) {
                const int a = row[i + 3];
                premultiplied[size_t(i)] = uint8_t((row[i] * a + 127) / 255);
                premultiplied[size_t(i) + 1] = uint8_t((row[i + 1] * a + 127) / 255);
                premultiplied[size_t(i) + 2] = uint8_t((row[i + 2] * a + 127) / 255);
                premultiplied[size_t(i) + 3] = uint8_t(a);
            }
            return premultiplied.data();
        }
    };

    const float* ix = tx.inv.data();
    std::vector<const uint8_t*> rows, ahead;
    for (int d = 0; d < area.height(); ++d) {
        const size_t k = size_t(d);
        const int taps = ty.count[k];
        rows.resize(size_t(taps));
        for (int t = 0; t < taps; ++t)
            rows[size_t(t)] = prepare(bits + qsizetype(ty.first[k] + t) * stride);
        // The source rows that the row after next adds, fetched while this
        // one is summed.
        ahead.clear();
        if (L != Layout::Bgra && k + 2 < ty.first.size())
            for (int j = std::max(ty.first[k + 2], ty.first[k + 1] + ty.count[k + 1]);
                 j < ty.first[k + 2] + ty.count[k + 2]; ++j)
                ahead.push_back(bits + qsizetype(j) * stride);
        const uint16_t* w = ty.weight.data() + ty.offset[k];
        const auto sum = [&](auto fixed) {
            sumRows<decltype(fixed)::value>(acc.data(), rows.data(), w, taps, bytes, ahead.data(), int(ahead.size()));
        };
        if (L == Layout::Bgra && taps > 1) {
            // Premultiplied rows share one buffer: one row at a time.
            std::vector<uint16_t> part(acc.size());
            for (int t = 0; t < taps; ++t) {
                const uint8_t* row = prepare(bits + qsizetype(ty.first[k] + t) * stride);
                sumRows<1>(t == 0 ? acc.data() : part.data(), &row, w + t, 1, bytes, nullptr, 0);
                if (t > 0)
                    for (size_t b = 0; b < acc.size(); ++b)
                        acc[b] = uint16_t(acc[b] + part[b]);
            }
        } else {
            withTaps(taps, sum);
        }
        const float ny = ty.inv[k];
#ifdef __SSE2__
        const bool simd = lanes.vectors > 0;
        if (simd) {
            int32_t* alphaSums = L == Layout::Bgra ? c3.data() : nullptr;
            withTaps(lanes.vectors, [&](auto vectors) {
                lanesColumns<decltype(vectors)::value>(lanes, acc.data(), c0.data(), c1.data(), c2.data(), alphaSums,
                                                       L == Layout::Uyvy);
            });
        }
#else
        const bool simd = false;
#endif
        // Whole rows of opaque pictures go straight into the canvas; the
        // others through `line`, to be blended.
        auto* out = reinterpret_cast<QRgb*>(canvas.scanLine(area.y() + d)) + area.x();
        const int coverY = ty.cover[k];
        const bool direct = L != Layout::Bgra && coverY >= 256 && n > 0;
        const QRgb under0 = n > 0 ? out[0] : 0, underN = n > 0 ? out[n - 1] : 0;
        QRgb* dst = direct ? out : line.data();
        if constexpr (L == Layout::Uyvy) {
            if (!simd)
                withTaps(columns.taps, [&](auto taps) {
                    columnsUyvy<decltype(taps)::value>(columns, acc.data(), c0.data(), c1.data(), c2.data());
                });
            for (size_t x = 0; x < n; ++x) {
                const float f = ny * ix[x];
                const float y = (float(c0[x]) * f - m.black) * m.y;
                const float u = float(c1[x]) * f - 128.0f;
                const float v = float(c2[x]) * f - 128.0f;
                dst[x] = pack(y + m.rv * v, y + m.gu * u + m.gv * v, y + m.bu * u);
            }
        } else {
            if (!simd)
                withTaps(columns.taps, [&](auto taps) {
                    columnsBgra<decltype(taps)::value>(columns, acc.data(), c0.data(), c1.data(), c2.data(),
                                                       L == Layout::Bgra ? c3.data() : nullptr);
                });
            for (size_t x = 0; x < n; ++x) {
                const float f = ny * ix[x];
                dst[x] = pack(float(c2[x]) * f, float(c1[x]) * f, float(c0[x]) * f);
            }
            if constexpr (L == Layout::Bgra)
                for (size_t x = 0; x < n; ++x)
                    alpha[x] = float(c3[x]) * (ny * ix[x]) * (1.0f / 255.0f);
        }

        if constexpr (L == Layout::Bgra) {
            for (size_t x = 0; x < n; ++x) {
                const float keep = 1.0f - std::min(1.0f, alpha[x]);
                const QRgb under = out[x];
                line[x] = pack(qRed(line[x]) + qRed(under) * keep, qGreen(line[x]) + qGreen(under) * keep,
                               qBlue(line[x]) + qBlue(under) * keep);
            }
        }
        // Pixels that the picture covers only in part are blended by their
        // share: the first and last of a row, every one of the first and
        // last rows.
        if (direct) {
            if (tx.cover[0] < 256)
                out[0] = blend(under0, out[0], tx.cover[0]);
            if (n > 1 && tx.cover[n - 1] < 256)
                out[n - 1] = blend(underN, out[n - 1], tx.cover[n - 1]);
        } else if (coverY < 256) {
            for (size_t x = 0; x < n; ++x)
                out[x] = blend(out[x], line[x], (tx.cover[x] * coverY) >> 8);
        } else if (n > 0) {
            size_t from = 0, to = n;
            if (tx.cover[0] < 256)
                out[from++] = blend(out[0], line[0], tx.cover[0]);
            if (to > from && tx.cover[n - 1] < 256) {
                --to;
                out[to] = blend(out[to], line[to], tx.cover[to]);
            }
            std::memcpy(out + from, line.data() + from, (to - from) * sizeof(QRgb));
        }
    }
}

} // namespace

YuvMatrix yuvMatrix(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range, int height)
{
    double kr = 0.2126, kb = 0.0722; // BT.709
    switch (space) {
    case QVideoFrameFormat::ColorSpace_BT601:
        kr = 0.299;
        kb = 0.114;
        break;
    case QVideoFrameFormat::ColorSpace_BT2020:
        kr = 0.2627;
        kb = 0.0593;
        break;
    case QVideoFrameFormat::ColorSpace_Undefined:
        if (height <= 576) {
            kr = 0.299;
            kb = 0.114;
        }
        break;
    default:
        break;
    }
    const double kg = 1.0 - kr - kb;
    const bool full = range == QVideoFrameFormat::ColorRange_Full;
    const double ys = full ? 1.0 : 255.0 / 219.0;
    const double cs = full ? 1.0 : 255.0 / 224.0;
    YuvMatrix m;
    m.y = float(ys);
    m.black = full ? 0.0f : 16.0f;
    m.rv = float(2.0 * (1.0 - kr) * cs);
    m.gu = float(-2.0 * kb * (1.0 - kb) / kg * cs);
    m.gv = float(-2.0 * kr * (1.0 - kr) / kg * cs);
    m.bu = float(2.0 * (1.0 - kb) * cs);
    return m;
}

bool canScale(QVideoFrameFormat::PixelFormat format)
{
    return format == QVideoFrameFormat::Format_UYVY || format == QVideoFrameFormat::Format_BGRX8888
           || format == QVideoFrameFormat::Format_BGRA8888;
}

bool drawVideoFrame(QImage& canvas, const QRectF& target, const QRectF& clip, const QVideoFrame& frame)
{
    if (!frame.isValid() || !canScale(frame.pixelFormat()) || target.width() <= 0 || target.height() <= 0
        || (canvas.format() != QImage::Format_RGB32 && canvas.format() != QImage::Format_ARGB32))
        return false;
    const int srcW = frame.width(), srcH = frame.height();
    if (srcW <= 0 || srcH <= 0)
        return false;
    const QRectF shown = target & clip & QRectF(canvas.rect());
    if (shown.isEmpty())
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

    const int x0 = int(std::floor(shown.left())), x1 = int(std::ceil(shown.right()));
    const int y0 = int(std::floor(shown.top())), y1 = int(std::ceil(shown.bottom()));
    const QRect area(x0, y0, x1 - x0, y1 - y0);
    const Axis tx = buildAxis(x0, x1, target.left(), target.right(), shown.left(), shown.right(), srcW, 256);
    const Axis ty = buildAxis(y0, y1, target.top(), target.bottom(), shown.top(), shown.bottom(), srcH, 128);

    const QVideoFrameFormat surface = mapped.surfaceFormat();
    const YuvMatrix m = yuvMatrix(surface.colorSpace(), surface.colorRange(), srcH);
    if (uyvy)
        scale<Layout::Uyvy>(canvas, bits, stride, srcW, area, tx, ty, m);
    else if (format == QVideoFrameFormat::Format_BGRA8888)
        scale<Layout::Bgra>(canvas, bits, stride, srcW, area, tx, ty, m);
    else
        scale<Layout::Bgrx>(canvas, bits, stride, srcW, area, tx, ty, m);
    return true;
}

} // namespace mosaic
