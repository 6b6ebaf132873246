/*
 * Reads raw frame memory to tell dark pictures and find the audio peak, and times arrivals to work
 * out a frame rate. The first two are stateless scans that check the frame's layout before
 * touching p_data. The rate meter keeps state between calls: frame() records arrivals, poll()
 * turns them into a figure and opens the next window. It takes no lock, so both calls belong on
 * one thread.
 */
#include "FrameReaders.h"

#include "FrameLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ndi {

Brightness brightness(const NDIlib_video_frame_v2_t& f)
{
    const VideoLayout layout = videoLayout(f);
    if (!f.p_data || !layout.valid())
        return Brightness::Unreadable;
    const int64_t stride = layout.planes[0].bytesPerLine;

    enum class Samples { Pairs422, Luma16, Luma8, Rgb };
    Samples kind = Samples::Rgb;
    switch (f.FourCC) {
    case NDIlib_FourCC_video_type_UYVY:
    case NDIlib_FourCC_video_type_UYVA:
        kind = Samples::Pairs422;
        break;
    case NDIlib_FourCC_video_type_P216:
    case NDIlib_FourCC_video_type_PA16:
        kind = Samples::Luma16;
        break;
    case NDIlib_FourCC_video_type_NV12:
    case NDIlib_FourCC_video_type_I420:
    case NDIlib_FourCC_video_type_YV12:
        kind = Samples::Luma8;
        break;
    default:
        break;
    }
    const auto bright = [kind](const uint8_t* row, int64_t x) {
        switch (kind) {
        case Samples::Pairs422: // the first luma of the pixel's pair
            // Pixel 5 belongs to the pair starting at 4, so byte 4 * 2 + 1 = 9 is read.
            return row[(x & ~int64_t(1)) * 2 + 1] > 32;
        case Samples::Luma16: // the high byte of little-endian 16-bit luma
            return row[x * 2 + 1] > 32;
        case Samples::Luma8:
            return row[x] > 32;
        case Samples::Rgb:
            break;
        }
        const uint8_t* px = row + x * 4;
        return px[0] > 24 || px[1] > 24 || px[2] > 24;
    };

    // 1920×1080 gives steps of 60 and 67, so 32 columns and 17 rows. The fixed steps for small
    // pictures keep the shift from yielding 0, which would never advance the loop.
    const int xStep = f.xres > 95 ? f.xres >> 5 : 2;
    const int yStep = f.yres > 31 ? f.yres >> 4 : 1;
    for (int y = 0; y < f.yres; y += yStep) {
        const uint8_t* row = f.p_data + int64_t(y) * stride;
        for (int x = 0; x < f.xres - 1; x += xStep)
            if (bright(row, x))
                return Brightness::Bright;
    }
    return Brightness::Dark;
}

float audioPeak(const NDIlib_audio_frame_v3_t& f)
{
    const int64_t stride = channelStride(f);
    if (!f.p_data || stride == 0)
        return 0.0f;
    float peak = 0.0f;
    for (int c = 0; c < f.no_channels; ++c) {
        const uint8_t* channel = f.p_data + int64_t(c) * stride;
        for (int i = 0; i < f.no_samples; ++i) {
            float sample; // the stride need not keep the samples aligned
            std::memcpy(&sample, channel + int64_t(i) * 4, sizeof sample);
            // An infinity would win the maximum and hide the real samples.
            if (std::isfinite(sample))
                peak = std::max(peak, std::fabs(sample));
        }
    }
    return peak;
}

void FrameRateMeter::frame(Clock::time_point at)
{
    if (!m_measured && ++m_streamFrames == 2)
        m_secondFrame = at;
    // With no earlier frame to measure from, this one only opens the span and counts no interval.
    if (m_anchored)
        ++m_intervals;
    else
        m_from = at;
    m_anchored = true;
    m_frameInWindow = true;
    m_last = at;
}

std::optional<double> FrameRateMeter::poll(Clock::time_point now)
{
    const bool first = !m_measured && m_streamFrames >= 4 && m_last - m_secondFrame >= kFirstSpan;
    if (!first && now - m_windowStart < std::chrono::seconds(1))
        return std::nullopt;
    // Frames came, but too few yet to tell their pace: still no figure.
    const bool tooEarly = !first && !m_measured && m_frameInWindow;
    // Ten frames, the last nine 40 ms apart, leave 8 intervals over 320 ms after the second: 25
    // per second.
    const int intervals = first ? m_streamFrames - 2 : m_intervals;
    const double span = std::chrono::duration<double>(m_last - (first ? m_secondFrame : m_from)).count();
    const double fps = intervals > 0 && span > 0 ? intervals / span : 0.0;
    m_windowStart = now;
    // An early window leaves this false, so frame() keeps counting towards the first figure.
    if (!tooEarly)
        m_measured = fps > 0;
    if (!m_frameInWindow)
        m_streamFrames = 0; // after a gap, frames start a stream again
    // A window without frames leaves nothing to measure the next one from.
    m_anchored = m_frameInWindow;
    m_frameInWindow = false;
    // The interval crossing the window's edge thus counts in the next window.
    m_from = m_last;
    m_intervals = 0;
    if (tooEarly)
        return std::nullopt;
    return fps;
}

} // namespace ndi
