// Video frames made in memory from RGB pictures, as the NDI runtime hands
// them over: UYVY in BT.709 or BT.601 (video or full range), BGRX, BGRA.
#pragma once

#include <QImage>
#include <QRectF>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pictures {

inline uint8_t clampByte(double v)
{
    return uint8_t(std::clamp(int(std::lround(v)), 0, 255));
}

// One Y'CbCr triple of an RGB colour.
struct Yuv
{
    uint8_t y, u, v;
};

inline Yuv encode(QRgb rgb, QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range)
{
    const double kr = space == QVideoFrameFormat::ColorSpace_BT601 ? 0.299 : 0.2126;
    const double kb = space == QVideoFrameFormat::ColorSpace_BT601 ? 0.114 : 0.0722;
    const double r = qRed(rgb) / 255.0, g = qGreen(rgb) / 255.0, b = qBlue(rgb) / 255.0;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb)), cr = (r - y) / (2 * (1 - kr));
    if (range == QVideoFrameFormat::ColorRange_Full)
        return {clampByte(255 * y), clampByte(128 + 255 * cb), clampByte(128 + 255 * cr)};
    return {clampByte(16 + 219 * y), clampByte(128 + 224 * cb), clampByte(128 + 224 * cr)};
}

// `image` as a frame of `format` (UYVY, BGRX, BGRA, RGBX or RGBA), tagged with `space`
// and `range`. UYVY chroma is the mean of each pair of pixels.
inline QVideoFrame frameOf(const QImage& image, QVideoFrameFormat::PixelFormat format,
                           QVideoFrameFormat::ColorSpace space = QVideoFrameFormat::ColorSpace_BT709,
                           QVideoFrameFormat::ColorRange range = QVideoFrameFormat::ColorRange_Video)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QVideoFrameFormat f(argb.size(), format);
    f.setColorSpace(space);
    f.setColorRange(range);
    QVideoFrame frame(f);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uint8_t* out = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
        if (format == QVideoFrameFormat::Format_UYVY) {
            for (int x = 0; x + 1 < argb.width(); x += 2) {
                const Yuv a = encode(in[x], space, range), b = encode(in[x + 1], space, range);
                out[2 * x] = uint8_t((a.u + b.u + 1) / 2);
                out[2 * x + 1] = a.y;
                out[2 * x + 2] = uint8_t((a.v + b.v + 1) / 2);
                out[2 * x + 3] = b.y;
            }
        } else {
            const bool rgb =
                format == QVideoFrameFormat::Format_RGBX8888 || format == QVideoFrameFormat::Format_RGBA8888;
            const bool alpha =
                format == QVideoFrameFormat::Format_BGRA8888 || format == QVideoFrameFormat::Format_RGBA8888;
            for (int x = 0; x < argb.width(); ++x) {
                out[4 * x] = uint8_t(rgb ? qRed(in[x]) : qBlue(in[x]));
                out[4 * x + 1] = uint8_t(qGreen(in[x]));
                out[4 * x + 2] = uint8_t(rgb ? qBlue(in[x]) : qRed(in[x]));
                out[4 * x + 3] = alpha ? uint8_t(qAlpha(in[x])) : 255;
            }
        }
    }
    frame.unmap();
    return frame;
}

// Largest difference between two colours in one channel.
inline int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Bar i (0..6) of the 75 % colour bars: grey, yellow, cyan, green,
// magenta, red, blue.
inline QRgb bar75(int i)
{
    static constexpr QRgb colours[7] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                        qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    return colours[i];
}

// The seven 75 % bars across a w × h picture.
inline QImage bars75(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    auto* first = reinterpret_cast<QRgb*>(image.scanLine(0));
    for (int x = 0; x < w; ++x)
        first[x] = bar75(std::min(6, x * 7 / w));
    for (int y = 1; y < h; ++y)
        std::memcpy(image.scanLine(y), first, size_t(w) * 4);
    return image;
}

// Pixels of a strong red (the "NO SIGNAL" words, a red status dot) in `box`.
inline int redPixels(const QImage& picture, const QRectF& box)
{
    int count = 0;
    const QRect r = box.toAlignedRect() & picture.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = picture.pixel(x, y);
            count += qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100;
        }
    return count;
}

} // namespace pictures
