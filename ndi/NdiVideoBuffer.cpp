#include "NdiVideoBuffer.h"

#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include "compat/QAbstractVideoBuffer64.h"
#define KORVANE_VIDEO_BUFFER 64
#elif QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QAbstractVideoBuffer>
#define KORVANE_VIDEO_BUFFER 68
#endif

#include <cstring>

namespace ndi {

QVideoFrameFormat videoFormatFor(const NDIlib_video_frame_v2_t& frame)
{
    QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_BGRX8888;
    if (frame.FourCC == NDIlib_FourCC_video_type_UYVY)
        pixelFormat = QVideoFrameFormat::Format_UYVY;
    else if (frame.FourCC == NDIlib_FourCC_video_type_BGRA)
        pixelFormat = QVideoFrameFormat::Format_BGRA8888;

    QVideoFrameFormat format(QSize(frame.xres, frame.yres), pixelFormat);
    // The NDI runtime encodes every picture with the BT.709 matrix in video
    // range, standard definition and proxies included, and hands UYVY on
    // unchanged: a size rule would label SD and proxy pictures wrongly.
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    if (frame.frame_rate_D > 0)
        format.setFrameRate(double(frame.frame_rate_N) / double(frame.frame_rate_D));
    return format;
}

#ifdef KORVANE_VIDEO_BUFFER

namespace {

// Owns one received NDI frame and a reference to its receiver instance.
class NdiVideoBuffer : public QAbstractVideoBuffer
{
public:
#if KORVANE_VIDEO_BUFFER == 64
    NdiVideoBuffer(RecvHandlePtr handle, const NDIlib_video_frame_v2_t& frame)
        : QAbstractVideoBuffer(QVideoFrame::NoHandle), m_handle(std::move(handle)), m_frame(frame)
    {
    }
#else
    NdiVideoBuffer(RecvHandlePtr handle, const NDIlib_video_frame_v2_t& frame, const QVideoFrameFormat& format)
        : m_handle(std::move(handle)), m_frame(frame), m_format(format)
    {
    }
#endif

    ~NdiVideoBuffer() override { NDIlib_recv_free_video_v2(m_handle->get(), &m_frame); }

    MapData map(QVideoFrame::MapMode mode) override
    {
        MapData data;
#if KORVANE_VIDEO_BUFFER == 64
        m_mode = mode;
        data.nPlanes = 1;
        data.bytesPerLine[0] = m_frame.line_stride_in_bytes;
        data.data[0] = m_frame.p_data;
        data.size[0] = m_frame.line_stride_in_bytes * m_frame.yres;
#else
        Q_UNUSED(mode);
        data.planeCount = 1;
        data.bytesPerLine[0] = m_frame.line_stride_in_bytes;
        data.data[0] = m_frame.p_data;
        data.dataSize[0] = m_frame.line_stride_in_bytes * m_frame.yres;
#endif
        return data;
    }

#if KORVANE_VIDEO_BUFFER == 64
    QVideoFrame::MapMode mapMode() const override { return m_mode; }
    void unmap() override { m_mode = QVideoFrame::NotMapped; }
#else
    QVideoFrameFormat format() const override { return m_format; }
#endif

private:
    RecvHandlePtr m_handle;
    NDIlib_video_frame_v2_t m_frame;
#if KORVANE_VIDEO_BUFFER == 64
    QVideoFrame::MapMode m_mode = QVideoFrame::NotMapped;
#else
    QVideoFrameFormat m_format;
#endif
};

} // namespace

QVideoFrame wrapVideoFrame(const RecvHandlePtr& handle, const NDIlib_video_frame_v2_t& frame)
{
    const QVideoFrameFormat format = videoFormatFor(frame);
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
QVideoFrame wrapVideoFrame(const RecvHandlePtr& handle, const NDIlib_video_frame_v2_t& frame)
{
    QVideoFrame out(videoFormatFor(frame));
    if (out.map(QVideoFrame::WriteOnly)) {
        const int lineBytes = qMin(out.bytesPerLine(0), frame.line_stride_in_bytes);
        for (int y = 0; y < frame.yres; ++y)
            std::memcpy(out.bits(0) + qsizetype(y) * out.bytesPerLine(0),
                        frame.p_data + qsizetype(y) * frame.line_stride_in_bytes, size_t(lineBytes));
        out.unmap();
    }
    NDIlib_recv_free_video_v2(handle->get(), &frame);
    return out;
}

bool wrapsWithoutCopy()
{
    return false;
}

#endif

} // namespace ndi
