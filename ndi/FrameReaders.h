// What the receiver reads from the frames it gets: the black test and the
// audio peak. Each reads only what the frame's FourCC says it holds, and a
// frame it cannot read is told apart instead of being misread.
#pragma once

#include "NdiLib.h"

namespace ndi {

enum class Brightness { Bright, Dark, Unreadable };

// Dark when none of about 32 × 16 samples of the luma (or colour) is
// bright: luma above 32 for the YUV formats, any colour byte above 24 for
// the RGB ones.
Brightness brightness(const NDIlib_video_frame_v2_t& frame);

// The largest magnitude of the finite samples of planar float audio, 0 for
// a frame that cannot be read.
float audioPeak(const NDIlib_audio_frame_v3_t& frame);

} // namespace ndi
