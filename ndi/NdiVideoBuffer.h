// Wrapping of received NDI video frames into QVideoFrames without copying.
// Private to the receiver; the tests use it to check the wrapping itself.
#pragma once

#include "Ndi.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

namespace ndi {

// The display format of a received frame: pixel format from the FourCC
// (invalid for one that is not shown), BT.709 from 577 lines up (BT.601
// below), video range, and the stream frame rate when the NDI rate has a
// denominator.
QVideoFrameFormat videoFormatFor(const NDIlib_video_frame_v2_t& frame);

// True when `frame` can be shown: data, a FourCC with a display format, a
// layout that its size and stride allow, and planes small enough for Qt.
// Other frames are given back unshown.
bool canWrap(const NDIlib_video_frame_v2_t& frame);

// The display format of the frames of one stream: made anew only for a
// frame that differs from the one before in size, FourCC or rate, shared
// otherwise (a format is allocated, and a stream's frames are alike).
class StreamFormat
{
public:
    const QVideoFrameFormat& of(const NDIlib_video_frame_v2_t& frame);

private:
    QVideoFrameFormat m_format;
    int m_width = -1, m_height = -1, m_rateN = 0, m_rateD = 0;
    NDIlib_FourCC_video_type_e m_fourcc = NDIlib_FourCC_video_type_e(0);
};

// Hands `frame` over to a QVideoFrame that maps the NDI memory directly and
// gives the frame back to `handle`'s receiver when its last copy goes, on
// whichever thread that is. The frame must pass canWrap(); `format` is its
// videoFormatFor().
QVideoFrame wrapVideoFrame(const RecvHandlePtr& handle, const NDIlib_video_frame_v2_t& frame,
                           const QVideoFrameFormat& format);
inline QVideoFrame wrapVideoFrame(const RecvHandlePtr& handle, const NDIlib_video_frame_v2_t& frame)
{
    return wrapVideoFrame(handle, frame, videoFormatFor(frame));
}

// Frames wrapped and not given back yet, in the whole process: what the
// display, the kept latest frames and the mosaic hold of the runtime.
int wrappedFramesAlive();

// True when wrapVideoFrame maps the NDI memory itself; false on Qt versions
// without a usable video-buffer interface, where it makes one copy.
bool wrapsWithoutCopy();

} // namespace ndi
