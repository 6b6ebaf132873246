// Scaling of received video frames straight into an RGB or a UYVY picture,
// on any thread, without the graphics stack: the mosaic's sender thread
// draws its cells with it.
#pragma once

#include <QRectF>
#include <QRgb>
#include <QVideoFrameFormat>

#include <vector>

class QImage;
class QVideoFrame;

namespace mosaic {

// A picture in UYVY, BT.709 in video range (two pixels in four bytes: Cb,
// Y' of the first, Cr, Y' of the second): what the mosaic draws and sends.
// The NDI runtime passes UYVY on as it is; a picture in RGB would be
// encoded by it once more, its colours moving by a few levels each time.
// Black when made.
class UyvyPicture
{
public:
    UyvyPicture() = default;
    UyvyPicture(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    qsizetype bytesPerLine() const { return qsizetype((m_width + 1) / 2) * 4; }
    uchar* bits() { return m_bits.data(); }
    const uchar* bits() const { return m_bits.data(); }

    // A copy as a video frame, tagged BT.709 in video range.
    QVideoFrame toFrame() const;

private:
    std::vector<uchar> m_bits;
    int m_width = 0;
    int m_height = 0;
};

// The pixels of a picture that a drawing may write, and the rows of it:
// several threads may draw into one picture at once, each in rows of its
// own, where a QImage itself may be used by one thread at a time only. The
// picture is 32-bit RGB (QImage::Format_RGB32 or Format_ARGB32) or UYVY.
struct CanvasView
{
    enum class Format { Rgb32, Uyvy };

    uchar* bits = nullptr; // null for a picture of another format
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
    int top = 0;    // first row written
    int bottom = 0; // row after the last one written
    Format format = Format::Rgb32;

    CanvasView() = default;
    // Every row of `image`, which it detaches: made on the thread that
    // owns the image.
    explicit CanvasView(QImage& image);
    explicit CanvasView(UyvyPicture& picture);
    // The same picture, with rows [first, end) only written.
    CanvasView rows(int first, int end) const;

    // A row: pixels (RGB), or pairs of pixels (UYVY), of 32 bits each.
    quint32* row(int y) const { return reinterpret_cast<quint32*>(bits + y * bytesPerLine); }
    QRect rect() const { return QRect(0, 0, width, height); }
};

// UYVY black, as the 32 bits of a pair.
constexpr quint32 kUyvyBlack = 0x10801080u;

// True for the pixel formats drawVideoFrame reads: UYVY, BGRX, BGRA, RGBX,
// RGBA.
bool canScale(QVideoFrameFormat::PixelFormat format);

// Draws `frame` scaled to `target` (canvas pixels, fractional) into the
// 32-bit RGB `canvas`, only where `target` meets `clip`, with the matrix
// and range the frame carries. Reductions average the source area under
// each canvas pixel; a reduction by 4 or more in height reads every k-th
// row only (k the largest that still leaves 2 rows under each canvas
// pixel): a picture shown at an eighth of its height needs no more. Its
// columns are all read: a cache line holds 16 pixels of UYVY, so skipping
// some would read no less. Enlargements interpolate linearly; pixels on a
// fractional edge are blended by their coverage. Pictures with alpha are
// laid over what the canvas holds. Every source pixel used is read once,
// every canvas pixel written once; the frame is mapped for reading and
// nothing else of it is copied. False when the frame has another pixel
// format or cannot be mapped: the canvas is then untouched.
bool drawVideoFrame(QImage& canvas, const QRectF& target, const QRectF& clip, const QVideoFrame& frame);
// The same within the view's rows, into an RGB or a UYVY picture: the
// pixels are those of the call on the whole canvas, so a picture may be
// drawn in bands of rows, at once on several threads. Into UYVY, the
// chroma of a pair of pixels is the mean of theirs, and a pixel that the
// picture leaves alone keeps its share of it.
bool drawVideoFrame(const CanvasView& canvas, const QRectF& target, const QRectF& clip, const QVideoFrame& frame);

// Lays `layer` (premultiplied ARGB: what QPainter drew over the picture,
// of the canvas's size) over the UYVY `canvas` within `area`, its colours
// in BT.709 video range, blended by their alpha.
void layOver(UyvyPicture& canvas, const QImage& layer, const QRect& area);

} // namespace mosaic
