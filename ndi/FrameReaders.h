// What the receiver reads from the frames it gets: the black test, the
// audio peak and the frame rate. Each reads only what the frame's FourCC says it holds, and a
// frame it cannot read is told apart instead of being misread.
#pragma once

#include "NdiLib.h"

#include <chrono>
#include <optional>

namespace ndi {

enum class Brightness { Bright, Dark, Unreadable };

// Dark when none of about 32 × 16 samples of the luma (or colour) is
// bright: luma above 32 for the YUV formats, any colour byte above 24 for
// the RGB ones.
Brightness brightness(const NDIlib_video_frame_v2_t& frame);

// The largest magnitude of the finite samples of planar float audio, 0 for
// a frame that cannot be read.
float audioPeak(const NDIlib_audio_frame_v3_t& frame);

// Frames per second over windows of at least one second. The time spanned is
// that from the last frame before the window to the last frame in it, not
// the window's own: the loop looks at the clock when a sound block comes in
// too, and a window that ends between two frames would count one frame too
// few for its length (a 30 i/s source with sound read 29). The first figure
// of a stream, before which there is none to show, is measured sooner, over
// its frames after the first one (which comes when the connection is made,
// not at the stream's pace) once they span kFirstSpan.
class FrameRateMeter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstSpan{300};

    explicit FrameRateMeter(Clock::time_point start) : m_windowStart(start) {}

    void frame(Clock::time_point at);
    // The rate of the window once at least 1 s has passed since it began
    // (0 when no frame came), or, while no window has seen frames, once its
    // frames span kFirstSpan; then a new window begins.
    std::optional<double> poll(Clock::time_point now);

private:
    Clock::time_point m_windowStart;
    Clock::time_point m_from; // the last frame before the window's frames
    Clock::time_point m_last;
    bool m_anchored = false;      // m_from holds a frame
    bool m_frameInWindow = false;
    int m_intervals = 0;          // frames after m_from in this window
    bool m_measured = false;      // the last window saw frames
    // While nothing is measured: frames of the stream so far, and the second.
    int m_streamFrames = 0;
    Clock::time_point m_secondFrame;
};

} // namespace ndi
