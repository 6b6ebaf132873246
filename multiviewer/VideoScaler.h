// Scaling of received video frames straight into an RGB picture, on any
// thread, without the graphics stack: the mosaic's sender thread draws its
// cells with it.
#pragma once

#include <QRectF>
#include <QRgb>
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

// The pixels of a 32-bit RGB picture (QImage::Format_RGB32 or
// Format_ARGB32) and the rows of it that a drawing may write: several
// threads may draw into one picture at once, each in rows of its own,
// where a QImage itself may be used by one thread at a time only.
struct CanvasView
{
    uchar* bits = nullptr; // null for a picture of another format
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
    int top = 0;    // first row written
    int bottom = 0; // row after the last one written

    CanvasView() = default;
    // Every row of `image`, which it detaches: made on the thread that
    // owns the image.
    explicit CanvasView(QImage& image);
    // The same picture, with rows [first, end) only written.
    CanvasView rows(int first, int end) const;

    QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits + y * bytesPerLine); }
    QRect rect() const { return QRect(0, 0, width, height); }
};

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
// The same within the view's rows: the pixels are those of the call on
// the whole canvas, so a picture may be drawn in bands of rows, at once on
// several threads.
bool drawVideoFrame(const CanvasView& canvas, const QRectF& target, const QRectF& clip, const QVideoFrame& frame);

} // namespace mosaic
