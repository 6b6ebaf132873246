// Scaling of received video frames straight into an RGB picture, on any
// thread, without the graphics stack: the mosaic's sender thread draws its
// cells with it.
#pragma once

#include <QRectF>
#include <QVideoFrameFormat>

class QImage;
class QVideoFrame;

namespace mosaic {

// RGB levels from Y', Cb, Cr codes (0..255) of one frame:
// R = y Y + rv Cr + r0, G = y Y + gu Cb + gv Cr + g0, B = y Y + bu Cb + b0,
// for the matrix and range the frame carries (as the tiles on screen use).
struct YuvMatrix
{
    float y = 1, rv = 0, gu = 0, gv = 0, bu = 0;
    float r0 = 0, g0 = 0, b0 = 0;
};
YuvMatrix yuvMatrix(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range, int height);

// True for the pixel formats drawVideoFrame reads: UYVY, BGRX, BGRA, RGBX,
// RGBA.
bool canScale(QVideoFrameFormat::PixelFormat format);

// Draws `frame` scaled to `target` (canvas pixels, fractional) into the
// 32-bit RGB `canvas`, only where `target` meets `clip`. Reductions average
// the source area under each canvas pixel, enlargements interpolate
// linearly; pixels on a fractional edge are blended by their coverage.
// Pictures with alpha are laid over what the canvas holds. Every source pixel
// that shows is read once, every canvas pixel written once; the frame is
// mapped for reading and nothing else of it is copied. False when the
// frame has another pixel format or cannot be mapped: the canvas is then
// untouched.
bool drawVideoFrame(QImage& canvas, const QRectF& target, const QRectF& clip, const QVideoFrame& frame);

} // namespace mosaic
