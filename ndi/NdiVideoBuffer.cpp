/*
 * Turns received NDI video frames into QVideoFrame objects that Qt can show. Where the Qt version
 * offers a usable buffer interface, the QVideoFrame points straight at the NDI memory and gives
 * the frame back when its last copy is gone; otherwise the pixels are copied and the frame goes
 * back at once. Both ways take their planes from displayedPlanes(), which is also what canWrap()
 * asks, so a frame accepted there has planes to map. wrapVideoFrame() takes over the frame in
 * either case, and its caller must not free it.
 */
#include "NdiVideoBuffer.h"

#include "FrameLayout.h"

#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include "compat/QAbstractVideoBuffer64.h"
// Qt 6.4 uses the older interface, with a handle type and explicit unmapping; 6.8 and later use
// the public one. Every other version, 6.5 to 6.7 included, defines no macro and takes the copying
// path at the end.
#define KORVANE_VIDEO_BUFFER 64
#elif QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QAbstractVideoBuffer>
#define KORVANE_VIDEO_BUFFER 68
#endif

#include <atomic>
#include <cstring>
#include <limits>

namespace ndi {

namespace {

QVideoFrameFormat::PixelFormat pixelFormatFor(NDIlib_FourCC_video_type_e fourcc)
{
    switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVY:
    case NDIlib_FourCC_video_type_UYVA: // its first plane is UYVY; the alpha plane is not shown
        return QVideoFrameFormat::Format_UYVY;
    case NDIlib_FourCC_video_type_BGRA:
        return QVideoFrameFormat::Format_BGRA8888;
    case NDIlib_FourCC_video_type_BGRX:
        return QVideoFrameFormat::Format_BGRX8888;
    case NDIlib_FourCC_video_type_RGBA:
        return QVideoFrameFormat::Format_RGBA8888;
    case NDIlib_FourCC_video_type_RGBX:
        return QVideoFrameFormat::Format_RGBX8888;
    case NDIlib_FourCC_video_type_NV12:
        return QVideoFrameFormat::Format_NV12;
    case NDIlib_FourCC_video_type_I420:
        return QVideoFrameFormat::Format_YUV420P;
    case NDIlib_FourCC_video_type_YV12:
        return QVideoFrameFormat::Format_YV12;
    default: // P216, PA16 (no 16-bit 4:2:2 format to show them in) and unknown ones
        return QVideoFrameFormat::Format_Invalid;
    }
}

// The planes handed to Qt: those of the layout that the display format
// reads, each of a size that Qt's int fields can hold; none otherwise.
int displayedPlanes(const NDIlib_video_frame_v2_t& frame, VideoLayout& layout)
{
    if (!frame.p_data || pixelFormatFor(frame.FourCC) == QVideoFrameFormat::Format_Invalid)
        return 0;
    layout = videoLayout(frame);
    if (!layout.valid())
        return 0;
    // UYVA hands on its first plane only, to match the UYVY format it is shown as.
    const int count = frame.FourCC == NDIlib_FourCC_video_type_UYVA ? 1 : layout.planeCount;
    // Sizes are compared before map() narrows them to int. A UYVY picture of 1920x1080 with 3840
    // bytes a line needs 4,147,200 bytes and passes; one plane over the limit rejects the whole
    // frame.
    for (int i = 0; i < count; ++i)
        if (layout.planes[i].bytesPerLine * layout.planes[i].rows > std::numeric_limits<int>::max())
            return 0;
    return count;
}

} // namespace

QVideoFrameFormat videoFormatFor(const NDIlib_video_frame_v2_t& frame)
{
    QVideoFrameFormat format(QSize(frame.xres, frame.yres), pixelFormatFor(frame.FourCC));
    // The NDI runtime encodes every picture with the BT.709 matrix in video
    // range, standard definition and proxies included, and hands UYVY on
    // unchanged: a size rule would label SD and proxy pictures wrongly.
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    // A zero denominator leaves the rate unset instead of dividing by it. 30000 over 1001 gives
    // about 29.97.
    if (frame.frame_rate_D > 0)
        format.setFrameRate(double(frame.frame_rate_N) / double(frame.frame_rate_D));
    return format;
}

const QVideoFrameFormat& StreamFormat::of(const NDIlib_video_frame_v2_t& frame)
{
    // These five fields are all that videoFormatFor() reads. If it comes to depend on another one,
    // that field must be compared and stored here too, or a stale format would be returned. The
    // reference stays valid as long as this object, but its content changes with the next
    // different frame.
    if (frame.xres != m_width || frame.yres != m_height || frame.FourCC != m_fourcc
        || frame.frame_rate_N != m_rateN || frame.frame_rate_D != m_rateD) {
        m_format = videoFormatFor(frame);
        m_width = frame.xres;
        m_height = frame.yres;
        m_fourcc = frame.FourCC;
        m_rateN = frame.frame_rate_N;
        m_rateD = frame.frame_rate_D;
    }
    return m_format;
}

bool canWrap(const NDIlib_video_frame_v2_t& frame)
{
    VideoLayout layout;
    return displayedPlanes(frame, layout) > 0;
}

#ifdef KORVANE_VIDEO_BUFFER

namespace {

// Raised by each buffer's constructor and lowered by its destructor. Atomic, because the last copy
// of a frame may be dropped on another thread than the one that wrapped it.
std::atomic<int> liveFrames{0};

// Owns one received NDI frame and a reference to its receiver instance.
class NdiVideoBuffer : public QAbstractVideoBuffer
{
public:
#if KORVANE_VIDEO_BUFFER == 64
    NdiVideoBuffer(RecvHandlePtr handle, const NDIlib_video_frame_v2_t& frame)
        : QAbstractVideoBuffer(QVideoFrame::NoHandle), m_handle(std::move(handle)), m_frame(frame)
    {
        ++liveFrames;
    }
#else
    NdiVideoBuffer(RecvHandlePtr handle, const NDIlib_video_frame_v2_t& frame, const QVideoFrameFormat& format)
        : m_handle(std::move(handle)), m_frame(frame), m_format(format)
    {
        ++liveFrames;
    }
#endif

    ~NdiVideoBuffer() override
    {
        // Runs before the members are destroyed, so m_handle still keeps the receiver alive while
        // its frame is given back. A frame held long after reception stopped therefore keeps its
        // receiver instance too.
        NDIlib_recv_free_video_v2(m_handle->get(), &m_frame);
        --liveFrames;
    }

    MapData map(QVideoFrame::MapMode mode) override
    {
        MapData data;
        VideoLayout layout;
        // Worked out again at each mapping from the stored frame description; nothing is allocated
        // or copied. Zero planes tells Qt that the mapping failed.
        const int planes = displayedPlanes(m_frame, layout);
#if KORVANE_VIDEO_BUFFER == 64
        m_mode = planes > 0 ? mode : QVideoFrame::NotMapped;
        data.nPlanes = planes;
#else
        Q_UNUSED(mode);
        data.planeCount = planes;
#endif
        for (int i = 0; i < planes; ++i) {
            const FramePlane& plane = layout.planes[i];
            data.bytesPerLine[i] = int(plane.bytesPerLine);
            // Points into the runtime's own memory whatever the mode asked for, so the pointers
            // are good only while this buffer lives.
            data.data[i] = m_frame.p_data + plane.offset;
#if KORVANE_VIDEO_BUFFER == 64
            data.size[i] = int(plane.bytesPerLine * plane.rows);
#else
            data.dataSize[i] = int(plane.bytesPerLine * plane.rows);
#endif
        }
        return data;
    }

#if KORVANE_VIDEO_BUFFER == 64
    QVideoFrame::MapMode mapMode() const override { return m_mode; }
    // Only the mode is reset, as map() acquired nothing; the NDI frame itself waits for the
    // destructor.
    void unmap() override { m_mode = QVideoFrame::NotMapped; }
#else
    // QVideoFrame reads its format from here on this interface, whereas on 6.4 it is passed beside
    // the buffer.
    QVideoFrameFormat format() const override { return m_format; }
#endif

private:
    RecvHandlePtr m_handle;
    // A copy of the description only; the pixels it points to stay the runtime's until the
    // destructor returns them.
    NDIlib_video_frame_v2_t m_frame;
#if KORVANE_VIDEO_BUFFER == 64
    QVideoFrame::MapMode m_mode = QVideoFrame::NotMapped;
#else
    QVideoFrameFormat m_format;
#endif
};

} // namespace

QVideoFrame wrapVideoFrame(const RecvHandlePtr& handle, const NDIlib_video_frame_v2_t& frame,
                           const QVideoFrameFormat& format)
{
#if KORVANE_VIDEO_BUFFER == 64
    return QVideoFrame(new NdiVideoBuffer(handle, frame), format);
#else
    return QVideoFrame(std::make_unique<NdiVideoBuffer>(handle, frame, format));
#endif
}

bool wrapsWithoutCopy()
{
    return true;
}

#else

// No usable buffer interface on this Qt version: one mapped copy, and the
// NDI frame goes back at once.
QVideoFrame wrapVideoFrame(const RecvHandlePtr& handle, const NDIlib_video_frame_v2_t& frame,
                           const QVideoFrameFormat& format)
{
    QVideoFrame out(format);
    VideoLayout layout;
    const int planes = displayedPlanes(frame, layout);
    if (planes > 0 && out.map(QVideoFrame::WriteOnly)) {
        for (int i = 0; i < qMin(planes, out.planeCount()); ++i) {
            const FramePlane& plane = layout.planes[i];
            // The two sides may pad their lines differently, so each line is copied alone, with
            // the shorter length. With 3840 bytes from NDI and 4096 in Qt, 3840 are copied and the
            // target still advances by 4096.
            const qsizetype lineBytes = qMin(qsizetype(out.bytesPerLine(i)), qsizetype(plane.bytesPerLine));
            // Limited to the rows that fit in Qt's mapping, so a smaller target plane is never
            // overrun; qMax avoids a division by zero.
            const qsizetype rows = qMin(qsizetype(out.mappedBytes(i) / qMax(1, out.bytesPerLine(i))), qsizetype(plane.rows));
            for (qsizetype y = 0; y < rows; ++y)
                std::memcpy(out.bits(i) + y * out.bytesPerLine(i), frame.p_data + plane.offset + y * plane.bytesPerLine,
                            size_t(lineBytes));
        }
        out.unmap();
    }
    // Reached whether or not the mapping worked, so the frame is given back exactly once.
    NDIlib_recv_free_video_v2(handle->get(), &frame);
    return out;
}

bool wrapsWithoutCopy()
{
    return false;
}

#endif

int wrappedFramesAlive()
{
    return liveFrames;
}

} // namespace ndi
