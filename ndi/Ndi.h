// Process-wide NDI helpers shared by everything that finds, receives or sends.
#pragma once

#include "NdiLib.h"

#include <memory>
#include <string>

namespace ndi {

// Starts the NDI runtime once per process; safe from any thread. Callers
// ignore the outcome: a failed start only makes later create calls fail.
void initialize();

// The runtime behind the NDIlib_* functions is chosen once, at the first NDI
// call: the NDI SDK's libndi.so.5 (found through NDI_RUNTIME_DIR_V5, beside
// the program, in the fetched SDK or on the loader's path), or the in-process
// stand-in when KORVANE_NDI_RUNTIME=inprocess or useInProcessRuntime() was
// called before. A runtime that cannot be loaded is said in one line on
// stderr; every NDI call then finds, receives and sends nothing.
void useInProcessRuntime();
enum class Runtime { None, Sdk, InProcess };
Runtime runtime(); // loads the runtime if no NDI call has yet
// The line said on stderr when no runtime could be loaded (where it looked,
// how to get one); empty when a runtime is loaded.
std::string runtimeProblem();

// Finders, receivers and senders created and not destroyed yet.
int liveInstances();

// Names the calling thread (at most 15 characters) as tools such as top
// and gdb show it. Every worker thread of the program starts with "ndi-".
void nameThisThread(const char* name);

// The record of a progressive picture of `fourcc` sent at
// numerator/denominator frames per second, its timecode synthesised by the
// runtime; the caller sets the data and the line stride.
inline NDIlib_video_frame_v2_t progressiveVideo(NDIlib_FourCC_video_type_e fourcc, int width, int height,
                                                int numerator, int denominator)
{
    NDIlib_video_frame_v2_t video;
    video.xres = width;
    video.yres = height;
    video.FourCC = fourcc;
    video.frame_rate_N = numerator;
    video.frame_rate_D = denominator;
    video.picture_aspect_ratio = float(width) / float(height);
    video.frame_format_type = NDIlib_frame_format_type_progressive;
    video.timecode = NDIlib_send_timecode_synthesize;
    video.p_metadata = nullptr;
    return video;
}

// Owns one receiver instance. Shared by the receive loop and every video
// buffer wrapped from it, so the instance outlives the thread and is
// destroyed only after its last frame has been given back.
class RecvHandle
{
public:
    explicit RecvHandle(NDIlib_recv_instance_t instance) : m_instance(instance) {}
    ~RecvHandle();
    RecvHandle(const RecvHandle&) = delete;
    RecvHandle& operator=(const RecvHandle&) = delete;

    NDIlib_recv_instance_t get() const { return m_instance; }

private:
    NDIlib_recv_instance_t m_instance;
};

using RecvHandlePtr = std::shared_ptr<RecvHandle>;

} // namespace ndi
