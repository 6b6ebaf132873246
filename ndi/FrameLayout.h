// Memory layout of uncompressed NDI frames: what a video frame of a given
// FourCC, size and line stride holds, plane by plane, and what an audio frame
// holds per channel. Senders are checked against it and readers use it, so
// nothing reads past a frame. Every size is computed in 64 bits. Plain C++,
// shared by the receiver and the in-process runtime.
#pragma once

#include "NdiLib.h"

#include <cstdint>

namespace ndi {

struct FramePlane
{
    int64_t offset = 0; // from the frame's data pointer
    int64_t bytesPerLine = 0;
    int64_t lineBytes = 0; // of picture in each line, the rest is padding
    int64_t rows = 0;
};

struct VideoLayout
{
    int planeCount = 0; // 0: not a frame that can be read
    FramePlane planes[4];
    // Up to the end of the last line's padding, and up to its last byte of
    // picture: a sender's memory may end there (a picture cut out of a
    // larger one), so that is all that may be read from it.
    int64_t totalBytes = 0;
    int64_t usedBytes = 0;

    bool valid() const { return planeCount > 0; }
};

// The line stride of the first plane that a stride of 0 stands for, which is
// also the smallest one allowed; 0 for a FourCC that is not known.
inline int64_t minimumLineStride(NDIlib_FourCC_video_type_e fourcc, int xres)
{
    const int64_t w = xres;
    switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVY:
    case NDIlib_FourCC_video_type_UYVA:
    case NDIlib_FourCC_video_type_P216:
    case NDIlib_FourCC_video_type_PA16:
        return 2 * w;
    case NDIlib_FourCC_video_type_YV12:
    case NDIlib_FourCC_video_type_I420:
    case NDIlib_FourCC_video_type_NV12:
        return w;
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX:
        return 4 * w;
    default:
        return 0;
    }
}

// Far beyond any picture in memory; keeps the sums of planes below in range.
constexpr int64_t kMaxPlaneBytes = int64_t(1) << 40;

// The planes of a picture. A stride of 0 means the smallest one. Invalid for
// an unknown FourCC, a size below 1, a stride that is negative, below the
// smallest or not expressible as an int, and for a 4:2:0 picture of odd
// width or height, whose chroma planes have no one agreed size, and for a
// plane beyond kMaxPlaneBytes.
inline VideoLayout videoLayout(NDIlib_FourCC_video_type_e fourcc, int xres, int yres, int lineStride)
{
    VideoLayout layout;
    const int64_t minimum = minimumLineStride(fourcc, xres);
    if (xres <= 0 || yres <= 0 || minimum <= 0 || minimum > INT32_MAX || lineStride < 0)
        return layout;
    const int64_t stride = lineStride == 0 ? minimum : lineStride;
    if (stride < minimum)
        return layout;
    const int64_t h = yres;
    const int64_t luma = stride * h;
    if (luma > kMaxPlaneBytes)
        return layout;
    auto add = [&](int64_t offset, int64_t bytesPerLine, int64_t lineBytes, int64_t rows) {
        layout.planes[layout.planeCount++] = FramePlane{offset, bytesPerLine, lineBytes, rows};
        layout.totalBytes = offset + bytesPerLine * rows;
        layout.usedBytes = offset + bytesPerLine * (rows - 1) + lineBytes;
    };
    add(0, stride, minimum, h);
    switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVA:
        add(luma, xres, xres, h); // the alpha plane, one byte per pixel
        break;
    case NDIlib_FourCC_video_type_P216:
        add(luma, stride, minimum, h); // interleaved Cb Cr, as wide as the luma
        break;
    case NDIlib_FourCC_video_type_PA16:
        add(luma, stride, minimum, h);
        add(2 * luma, stride, minimum, h);
        break;
    case NDIlib_FourCC_video_type_NV12:
    case NDIlib_FourCC_video_type_I420:
    case NDIlib_FourCC_video_type_YV12:
        if (xres % 2 || yres % 2)
            return VideoLayout{};
        if (fourcc == NDIlib_FourCC_video_type_NV12) {
            add(luma, stride, minimum, h / 2);
        } else {
            add(luma, stride / 2, minimum / 2, h / 2);
            add(luma + (stride / 2) * (h / 2), stride / 2, minimum / 2, h / 2);
        }
        break;
    default:
        break;
    }
    return layout;
}

inline VideoLayout videoLayout(const NDIlib_video_frame_v2_t& frame)
{
    return videoLayout(frame.FourCC, frame.xres, frame.yres, frame.line_stride_in_bytes);
}

// The channel stride of planar float audio that a stride of 0 stands for,
// which is also the smallest one allowed.
inline int64_t minimumChannelStride(int samples)
{
    return int64_t(samples) * 4;
}

// The channel stride of an audio frame, a stride of 0 read as the smallest,
// or 0 when the frame cannot be read: not planar float, no samples or
// channels, a stride below the smallest or not expressible as an int.
inline int64_t channelStride(const NDIlib_audio_frame_v3_t& frame)
{
    const int64_t minimum = minimumChannelStride(frame.no_samples);
    if (frame.FourCC != NDIlib_FourCC_audio_type_FLTP || frame.no_samples <= 0 || frame.no_channels <= 0
        || minimum > INT32_MAX || frame.channel_stride_in_bytes < 0)
        return 0;
    const int64_t stride = frame.channel_stride_in_bytes == 0 ? minimum : frame.channel_stride_in_bytes;
    return stride < minimum ? 0 : stride;
}

} // namespace ndi
