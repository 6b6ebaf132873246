// A bare NDI program for the interop tests: the NDI SDK's C API and nothing
// else (no Qt, none of the program's classes), linked to libndi.so.5.
//
//   ndi-peer send NAME [--size WxH] [--rate N/D] [--fourcc UYVY|BGRX|BGRA]
//                      [--flat [--level Y] [--alpha A]] [--frames N] [--audio]
//       sends a picture like a camera's, which moves and changes every
//       frame (tests/common/CameraPicture.h), or with --flat the same
//       picture every frame: a white left half and a right half whose luma
//       (or grey) is Y (default 180), with alpha A in BGRA; timecode 0, 1,
//       2... frame periods from 10 s, and, with --audio, a 1 kHz tone at
//       -20 dBFS in 48 kHz stereo, until killed or N frames are sent.
//       Prints "ready" once its sender exists.
//   ndi-peer receive SOURCE [--lowest] [--frames N] [--seconds S]
//       receives the source (full name, or a part of it) at highest or
//       lowest bandwidth and prints one line per frame:
//         video <timecode> <width> <height> <N> <D> <FourCC> <checksum> <luma of the centre> <luma at 1/4 width>
//         audio <timecode> <sample rate> <channels> <samples> <peak> <frequency Hz>
//       then "done". Prints "connected <full name>" when it finds the source.
//       With --save FILE, the last video frame goes to FILE at the end: a
//       line "<FourCC> <width> <height> <line stride>", then its bytes.
//   ndi-peer sources [--seconds S]
//       prints "source <name>" for every source seen, once each.
// For the benchmarks (each prints "cpu <s> wall <s>" at the end: the CPU
// time of the whole process after --warmup seconds, 1.5 by default):
//   ndi-peer send ... --seconds S          as above, for S seconds; with
//       --picture FILE (and --fourcc BGRX) the picture is FILE's bytes
//       instead, rows of 4 × width bytes one after another
//   ndi-peer bare-receive [--lowest] [--seconds S] SOURCE...
//       captures every frame of each source on a thread of its own and
//       gives it back at once; prints "frames <count>".
//   ndi-peer relay SOURCE NAME [--seconds S]
//       sends every frame received from SOURCE on as NAME.
//   ndi-peer stamps [--seconds S] SOURCE...
//       prints "stamp <source index> <timecode> <steady clock ns>" for every
//       video frame of each source.
// Every output line is flushed at once, so a test reads it as it happens.
#include "CameraPicture.h"
#include "LoopbackOnly.h"

#include <cstddef>

#include <Processing.NDI.Lib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<bool> running{true};

void onSignal(int)
{
    running = false;
}

struct Args
{
    std::vector<std::string> words;
    const char* value(const char* name) const
    {
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == name)
                return words[i + 1].c_str();
        return nullptr;
    }
    bool flag(const char* name) const
    {
        for (const std::string& w : words)
            if (w == name)
                return true;
        return false;
    }
};

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The CPU time of the process from the end of the warm-up on.
struct CpuWindow
{
    explicit CpuWindow(const Args& args)
        : warmup(args.value("--warmup") ? std::atof(args.value("--warmup")) : 1.5)
    {
    }
    void tick()
    {
        if (!open && secondsSince(begin) >= warmup) {
            open = true;
            cpu0 = cpuSeconds();
            t0 = Clock::now();
        }
    }
    Clock::time_point opensAt() const
    {
        return begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
    }
    void report() const
    {
        if (open)
            std::printf("cpu %.3f wall %.3f\n", cpuSeconds() - cpu0, secondsSince(t0));
    }
    double warmup;
    Clock::time_point begin = Clock::now();
    bool open = false;
    double cpu0 = 0;
    Clock::time_point t0;
};

Clock::time_point endOf(const Args& args, double fallback)
{
    const double seconds = args.value("--seconds") ? std::atof(args.value("--seconds")) : fallback;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The words after the mode that are not options (nor option values).
std::vector<std::string> subjects(const Args& args)
{
    std::vector<std::string> out;
    for (size_t i = 1; i < args.words.size(); ++i) {
        if (args.words[i].rfind("--", 0) == 0) {
            if (args.words[i] != "--lowest" && args.words[i] != "--audio" && args.words[i] != "--flat")
                ++i;
            continue;
        }
        out.push_back(args.words[i]);
    }
    return out;
}

NDIlib_recv_instance_t makeReceiver(const std::string& full, bool lowest)
{
    NDIlib_recv_create_v3_t create;
    create.source_to_connect_to.p_ndi_name = full.c_str();
    create.color_format = NDIlib_recv_color_format_UYVY_BGRA;
    create.bandwidth = lowest ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
    create.allow_video_fields = false;
    return NDIlib_recv_create_v3(&create);
}

const char* fourccName(uint32_t f)
{
    static char text[5];
    std::memcpy(text, &f, 4);
    text[4] = 0;
    return text;
}

uint64_t checksum(const NDIlib_video_frame_v2_t& f)
{
    uint64_t h = 1469598103934665603ull;
    const int lineBytes = f.FourCC == NDIlib_FourCC_video_type_UYVY ? f.xres * 2 : f.xres * 4;
    for (int y = 0; y < f.yres; ++y) {
        const uint8_t* row = f.p_data + size_t(y) * f.line_stride_in_bytes;
        for (int x = 0; x < lineBytes; ++x)
            h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

int lumaAt(const NDIlib_video_frame_v2_t& f, int x, int y)
{
    const uint8_t* row = f.p_data + size_t(y) * f.line_stride_in_bytes;
    if (f.FourCC == NDIlib_FourCC_video_type_UYVY)
        return row[(x / 2) * 4 + 1 + (x & 1) * 2];
    const uint8_t* px = row + x * 4; // BGRX/BGRA: green stands for the grey level
    return px[1];
}

int send(const Args& args, const std::string& name)
{
    int w = 1280, h = 720, rateN = 30, rateD = 1, frames = -1, level = 180;
    if (const char* s = args.value("--size"))
        std::sscanf(s, "%dx%d", &w, &h);
    if (const char* s = args.value("--rate"))
        std::sscanf(s, "%d/%d", &rateN, &rateD);
    if (const char* s = args.value("--frames"))
        frames = std::atoi(s);
    if (const char* s = args.value("--level"))
        level = std::atoi(s);
    const int alpha = args.value("--alpha") ? std::atoi(args.value("--alpha")) : 255;
    const std::string fourcc = args.value("--fourcc") ? args.value("--fourcc") : "UYVY";
    const bool uyvy = fourcc == "UYVY";

    const size_t lineBytes = size_t(w) * (uyvy ? 2 : 4);
    std::vector<uint8_t> picture(lineBytes * size_t(h));
    // A camera's picture, drawn anew for every frame, unless a fixed one
    // is asked for.
    std::unique_ptr<camera::MovingPicture> moving;
    if (!args.flag("--flat") && !args.value("--picture"))
        moving = std::make_unique<camera::MovingPicture>(w, h);
    for (int y = 0; y < h && args.flag("--flat"); ++y) {
        uint8_t* row = picture.data() + size_t(y) * lineBytes;
        for (int x = 0; x < w; ++x) {
            const int v = x < w / 2 ? (uyvy ? 235 : 255) : level;
            if (uyvy) {
                row[(x / 2) * 4 + 1 + (x & 1) * 2] = uint8_t(v);
                row[(x / 2) * 4 + (x & 1) * 2] = 128;
            } else {
                row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = uint8_t(v);
                row[x * 4 + 3] = uint8_t(alpha);
            }
        }
    }
    if (const char* file = args.value("--picture")) {
        FILE* in = std::fopen(file, "rb");
        const size_t read = in ? std::fread(picture.data(), 1, picture.size(), in) : 0;
        if (in)
            std::fclose(in);
        if (uyvy || read != picture.size()) {
            std::printf("error picture %s\n", file);
            return 1;
        }
    }

    NDIlib_send_create_t create;
    create.p_ndi_name = name.c_str();
    create.clock_video = true;
    create.clock_audio = false;
    NDIlib_send_instance_t sender = NDIlib_send_create(&create);
    if (!sender) {
        std::printf("error no sender\n");
        return 1;
    }
    std::printf("ready\n");

    NDIlib_video_frame_v2_t video;
    video.xres = w;
    video.yres = h;
    video.FourCC = uyvy ? NDIlib_FourCC_video_type_UYVY
                        : fourcc == "BGRA" ? NDIlib_FourCC_video_type_BGRA : NDIlib_FourCC_video_type_BGRX;
    video.frame_rate_N = rateN;
    video.frame_rate_D = rateD;
    video.picture_aspect_ratio = float(w) / float(h);
    video.frame_format_type = NDIlib_frame_format_type_progressive;
    video.p_data = picture.data();
    video.line_stride_in_bytes = w * (uyvy ? 2 : 4);

    const bool withAudio = args.flag("--audio");
    const auto end = endOf(args, 1e9);
    CpuWindow cpu(args);
    const int64_t period = int64_t(std::llround(1e7 * rateD / rateN));
    double phase = 0;
    int64_t samplesSent = 0;
    std::vector<float> audio;
    for (int64_t n = 0; running && (frames < 0 || n < frames) && Clock::now() < end; ++n) {
        cpu.tick();
        video.timecode = 100000000 + n * period;
        if (moving && uyvy)
            moving->drawUyvy(n, picture.data(), lineBytes);
        else if (moving)
            moving->drawBgrx(n, picture.data(), lineBytes);
        NDIlib_send_send_video_v2(sender, &video);
        if (withAudio) {
            const int64_t due = (n + 1) * 48000 * rateD / rateN;
            const int count = int(due - samplesSent);
            samplesSent = due;
            audio.resize(size_t(count) * 2);
            for (int i = 0; i < count; ++i) {
                phase += 2 * M_PI * 1000.0 / 48000;
                audio[i] = audio[count + i] = float(0.1 * std::sin(phase));
            }
            NDIlib_audio_frame_v3_t a;
            a.sample_rate = 48000;
            a.no_channels = 2;
            a.no_samples = count;
            a.timecode = video.timecode;
            a.FourCC = NDIlib_FourCC_audio_type_FLTP;
            a.p_data = reinterpret_cast<uint8_t*>(audio.data());
            a.channel_stride_in_bytes = count * 4;
            NDIlib_send_send_audio_v3(sender, &a);
        }
    }
    cpu.report();
    NDIlib_send_destroy(sender);
    return 0;
}

NDIlib_find_instance_t makeFinder()
{
    NDIlib_find_create_t create;
    create.show_local_sources = true;
    return NDIlib_find_create_v2(&create);
}

int receive(const Args& args, const std::string& wanted)
{
    const int frames = args.value("--frames") ? std::atoi(args.value("--frames")) : -1;
    const double seconds = args.value("--seconds") ? std::atof(args.value("--seconds")) : 30;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);

    NDIlib_find_instance_t finder = makeFinder();
    std::string full;
    while (running && full.empty() && Clock::now() < end) {
        NDIlib_find_wait_for_sources(finder, 100);
        uint32_t count = 0;
        const NDIlib_source_t* found = NDIlib_find_get_current_sources(finder, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (found[i].p_ndi_name && std::strstr(found[i].p_ndi_name, wanted.c_str()))
                full = found[i].p_ndi_name;
    }
    NDIlib_find_destroy(finder);
    if (full.empty()) {
        std::printf("error not found\n");
        return 1;
    }

    NDIlib_recv_create_v3_t create;
    create.source_to_connect_to.p_ndi_name = full.c_str();
    create.color_format = NDIlib_recv_color_format_UYVY_BGRA;
    create.bandwidth = args.flag("--lowest") ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
    create.allow_video_fields = false;
    NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&create);
    std::printf("connected %s\n", full.c_str());

    const char* save = args.value("--save");
    std::string lastHeader;
    std::vector<uint8_t> last;
    int videoFrames = 0;
    while (running && (frames < 0 || videoFrames < frames) && Clock::now() < end) {
        NDIlib_video_frame_v2_t v;
        NDIlib_audio_frame_v3_t a;
        switch (NDIlib_recv_capture_v3(receiver, &v, &a, nullptr, 100)) {
        case NDIlib_frame_type_video:
            ++videoFrames;
            std::printf("video %lld %d %d %d %d %s %016llx %d %d\n", (long long)v.timecode, v.xres, v.yres,
                        v.frame_rate_N, v.frame_rate_D, fourccName(v.FourCC), (unsigned long long)checksum(v),
                        lumaAt(v, v.xres / 2 + 2, v.yres / 2), lumaAt(v, v.xres / 4, v.yres / 2));
            if (save) {
                lastHeader = std::string(fourccName(v.FourCC)) + " " + std::to_string(v.xres) + " "
                             + std::to_string(v.yres) + " " + std::to_string(v.line_stride_in_bytes) + "\n";
                last.assign(v.p_data, v.p_data + size_t(v.line_stride_in_bytes) * size_t(v.yres));
            }
            NDIlib_recv_free_video_v2(receiver, &v);
            break;
        case NDIlib_frame_type_audio: {
            float peak = 0;
            int crossings = 0;
            if (a.FourCC == NDIlib_FourCC_audio_type_FLTP && a.no_channels > 0) {
                const auto* s = reinterpret_cast<const float*>(a.p_data);
                for (int i = 0; i < a.no_samples; ++i) {
                    peak = std::max(peak, std::fabs(s[i]));
                    if (i > 0 && (s[i - 1] < 0) != (s[i] < 0))
                        ++crossings;
                }
            }
            const double hz = a.sample_rate > 0 && a.no_samples > 0
                                  ? crossings / 2.0 / (double(a.no_samples) / a.sample_rate) : 0;
            std::printf("audio %lld %d %d %d %.4f %.0f\n", (long long)a.timecode, a.sample_rate, a.no_channels,
                        a.no_samples, peak, hz);
            NDIlib_recv_free_audio_v3(receiver, &a);
            break;
        }
        default:
            break;
        }
    }
    NDIlib_recv_destroy(receiver);
    if (save && !last.empty()) {
        if (FILE* f = std::fopen(save, "wb")) {
            std::fwrite(lastHeader.data(), 1, lastHeader.size(), f);
            std::fwrite(last.data(), 1, last.size(), f);
            std::fclose(f);
        }
    }
    std::printf("done\n");
    return 0;
}

int bareReceive(const Args& args)
{
    const auto end = endOf(args, 10);
    CpuWindow cpu(args);
    std::atomic<long> frames{0};
    std::vector<std::thread> threads;
    for (const std::string& name : subjects(args)) {
        threads.emplace_back([&, name] {
            NDIlib_recv_instance_t rx = makeReceiver(name, args.flag("--lowest"));
            while (running && Clock::now() < end) {
                NDIlib_video_frame_v2_t v;
                NDIlib_audio_frame_v3_t a;
                switch (NDIlib_recv_capture_v3(rx, &v, &a, nullptr, 100)) {
                case NDIlib_frame_type_video:
                    ++frames;
                    NDIlib_recv_free_video_v2(rx, &v);
                    break;
                case NDIlib_frame_type_audio:
                    NDIlib_recv_free_audio_v3(rx, &a);
                    break;
                default:
                    break;
                }
            }
            NDIlib_recv_destroy(rx);
        });
    }
    // This thread only opens the CPU window and closes it: it sleeps as
    // long as it can meanwhile, or its own wake-ups would count as the
    // receive loops' work (ten a second, for a signal to end the run).
    while (running && Clock::now() < end) {
        cpu.tick();
        const auto next = cpu.open ? Clock::now() + std::chrono::milliseconds(100) : cpu.opensAt();
        std::this_thread::sleep_until(std::min(next, end));
    }
    cpu.report();
    for (std::thread& t : threads)
        t.join();
    std::printf("frames %ld\n", frames.load());
    return 0;
}

int relay(const Args& args)
{
    const std::vector<std::string> names = subjects(args);
    if (names.size() != 2)
        return 2;
    const auto end = endOf(args, 10);
    CpuWindow cpu(args);
    NDIlib_recv_instance_t rx = makeReceiver(names[0], false);
    NDIlib_send_create_t create;
    create.p_ndi_name = names[1].c_str();
    create.clock_video = false;
    create.clock_audio = false;
    NDIlib_send_instance_t tx = NDIlib_send_create(&create);
    std::printf("ready\n");
    while (running && Clock::now() < end) {
        cpu.tick();
        NDIlib_video_frame_v2_t v;
        NDIlib_audio_frame_v3_t a;
        switch (NDIlib_recv_capture_v3(rx, &v, &a, nullptr, 100)) {
        case NDIlib_frame_type_video:
            NDIlib_send_send_video_v2(tx, &v);
            NDIlib_recv_free_video_v2(rx, &v);
            break;
        case NDIlib_frame_type_audio:
            NDIlib_send_send_audio_v3(tx, &a);
            NDIlib_recv_free_audio_v3(rx, &a);
            break;
        default:
            break;
        }
    }
    cpu.report();
    NDIlib_send_destroy(tx);
    NDIlib_recv_destroy(rx);
    return 0;
}

int stamps(const Args& args)
{
    const auto end = endOf(args, 10);
    const std::vector<std::string> names = subjects(args);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < names.size(); ++i) {
        threads.emplace_back([&, i] {
            NDIlib_recv_instance_t rx = makeReceiver(names[i], false);
            while (running && Clock::now() < end) {
                NDIlib_video_frame_v2_t v;
                if (NDIlib_recv_capture_v3(rx, &v, nullptr, nullptr, 100) == NDIlib_frame_type_video) {
                    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        Clock::now().time_since_epoch()).count();
                    std::printf("stamp %zu %lld %lld\n", i, (long long)v.timecode, (long long)ns);
                    NDIlib_recv_free_video_v2(rx, &v);
                }
            }
            NDIlib_recv_destroy(rx);
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::printf("done\n");
    return 0;
}

int sources(const Args& args)
{
    const double seconds = args.value("--seconds") ? std::atof(args.value("--seconds")) : 30;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    NDIlib_find_instance_t finder = makeFinder();
    std::set<std::string> seen;
    while (running && Clock::now() < end) {
        NDIlib_find_wait_for_sources(finder, 100);
        uint32_t count = 0;
        const NDIlib_source_t* found = NDIlib_find_get_current_sources(finder, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (found[i].p_ndi_name && seen.insert(found[i].p_ndi_name).second)
                std::printf("source %s\n", found[i].p_ndi_name);
    }
    NDIlib_find_destroy(finder);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!loopbackOnly()) {
        std::fprintf(stderr, "ndi-peer: runs only in a network namespace holding the loopback interface alone\n");
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    Args args;
    for (int i = 1; i < argc; ++i)
        args.words.emplace_back(argv[i]);
    if (!NDIlib_initialize()) {
        std::printf("error no runtime\n");
        return 1;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string subject = argc > 2 ? argv[2] : "";
    if (mode == "send" && !subject.empty())
        return send(args, subject);
    if (mode == "receive" && !subject.empty())
        return receive(args, subject);
    if (mode == "sources")
        return sources(args);
    if (mode == "bare-receive")
        return bareReceive(args);
    if (mode == "relay")
        return relay(args);
    if (mode == "stamps")
        return stamps(args);
    std::fprintf(stderr, "usage: ndi-peer send NAME [options] | receive SOURCE [options] | sources [--seconds S]\n");
    return 2;
}
