// The in-process NDI runtime on its own: plain threads, no Qt, so that the
// whole file also runs under ThreadSanitizer.
#include "NdiLib.h"
#include "runtime/BufferPool.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// A plain int, so CHECK belongs on the main thread. Tests that start threads hand their results
// back and check them after join().
int failures = 0;

// Unlike assert, a failed check is counted and the test goes on, so the calls that destroy its
// senders and receivers still run. The condition is evaluated exactly once in every build, so
// calls with side effects can stand inside it.
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #cond);          \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

// Builds the name under which a sender is listed and to which receivers connect: on a host called
// studio.local, "Hop" becomes "STUDIO (Hop)".
std::string fullName(const std::string& name)
{
    // Zeroed and filled up to one byte less than its size, so the text stays terminated even if
    // gethostname cuts a long name.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string machine(host);
    if (auto dot = machine.find('.'); dot != std::string::npos)
        machine.resize(dot);
    // toupper is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : machine)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return machine + " (" + name + ")";
}

// Returns null when the runtime refuses the name. Without the clock a send does not wait for the
// frame rate, which lets the tests send in bursts.
NDIlib_send_instance_t makeSender(const char* name, bool clock = false)
{
    NDIlib_send_create_t settings;
    settings.p_ndi_name = name;
    settings.clock_video = clock;
    settings.clock_audio = false;
    return NDIlib_send_create(&settings);
}

// Callers often pass a temporary string, which is gone right after the call, so the runtime may
// not hold on to the pointer. The colour format stays at the struct's default, from which
// rgbPicturesArriveAsBt709Uyvy expects UYVY for opaque pictures.
NDIlib_recv_instance_t makeReceiver(const std::string& full, bool proxy = false)
{
    NDIlib_recv_create_v3_t settings;
    settings.source_to_connect_to.p_ndi_name = full.c_str();
    settings.bandwidth = proxy ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
    return NDIlib_recv_create_v3(&settings);
}

// Owns the pixels of a UYVY picture, two bytes each, with luma and chroma set to the same fill
// value.
struct Picture
{
    int w, h;
    std::vector<uint8_t> bytes;
    Picture(int width, int height, uint8_t fill) : w(width), h(height), bytes(size_t(width) * height * 2, fill) {}

    // The frame points into bytes, so the Picture has to stay alive and unmoved while the frame is
    // being sent. The rate of 50 per second is what the pacing test counts with.
    NDIlib_video_frame_v2_t frame(int64_t timecode = NDIlib_send_timecode_synthesize)
    {
        NDIlib_video_frame_v2_t f;
        f.xres = w;
        f.yres = h;
        f.FourCC = NDIlib_FourCC_video_type_UYVY;
        f.frame_rate_N = 50;
        f.frame_rate_D = 1;
        f.p_data = bytes.data();
        f.line_stride_in_bytes = w * 2;
        f.timecode = timecode;
        return f;
    }
};

// The array belongs to the finder, so the names are copied out before another call can replace it.
std::vector<std::string> listed(NDIlib_find_instance_t finder)
{
    uint32_t count = 0;
    const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.emplace_back(sources[i].p_ndi_name);
    return names;
}

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    for (const auto& n : list)
        if (n == name)
            return true;
    return false;
}

void findersListEverySenderAndWakeOnChange()
{
    NDIlib_find_create_t settings;
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    CHECK(finder);
    NDIlib_find_wait_for_sources(finder, 0);
    CHECK(!contains(listed(finder), fullName("Finder A")));

    // The sender appears after about 50 ms and goes at about 1550 ms. Both moments fall inside a
    // wait of the main thread.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        NDIlib_send_instance_t s = makeSender("Finder A");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        NDIlib_send_destroy(s);
    });
    const auto t0 = Clock::now();
    CHECK(NDIlib_find_wait_for_sources(finder, 1000));
    // Returning well before the limit of 1000 ms shows that the new sender woke the wait, not its
    // timeout.
    CHECK(Clock::now() - t0 < std::chrono::milliseconds(500));
    CHECK(contains(listed(finder), fullName("Finder A")));
    // Nothing changed since the last read: the wait runs to its end.
    CHECK(!NDIlib_find_wait_for_sources(finder, 100));
    // Begins at about 150 ms and has until 3150 ms, so the sender's end at about 1550 ms has to
    // wake it.
    CHECK(NDIlib_find_wait_for_sources(finder, 3000));
    CHECK(!contains(listed(finder), fullName("Finder A")));
    later.join();

    NDIlib_find_create_t hidden;
    // A sender of this same process counts as local, so this finder must not list it.
    hidden.show_local_sources = false;
    NDIlib_find_instance_t remoteOnly = NDIlib_find_create_v2(&hidden);
    NDIlib_send_instance_t s = makeSender("Finder B");
    CHECK(listed(remoteOnly).empty());
    NDIlib_send_destroy(s);
    NDIlib_find_destroy(remoteOnly);
    NDIlib_find_destroy(finder);
}

void badNamesAndNullInstancesAreHarmless()
{
    CHECK(makeSender(nullptr) == nullptr);
    CHECK(makeSender("") == nullptr);
    CHECK(NDIlib_send_create(nullptr) == nullptr);
    // Without settings the receiver exists but has no source: it counts no connections, and a
    // capture runs into its timeout and returns none.
    NDIlib_recv_instance_t rx = NDIlib_recv_create_v3(nullptr);
    CHECK(rx);
    CHECK(NDIlib_recv_get_no_connections(rx) == 0);
    NDIlib_video_frame_v2_t v;
    NDIlib_audio_frame_v3_t a;
    CHECK(NDIlib_recv_capture_v3(rx, &v, &a, nullptr, 10) == NDIlib_frame_type_none);
    NDIlib_recv_destroy(rx);
    // A null instance is reported as an error, which a caller can tell from the plain timeout
    // above.
    CHECK(NDIlib_recv_capture_v3(nullptr, &v, &a, nullptr, 10) == NDIlib_frame_type_error);
    NDIlib_send_send_video_v2(nullptr, &v);
    NDIlib_send_send_audio_v3(nullptr, &a);
    NDIlib_recv_free_video_v2(nullptr, &v); // no data: nothing to give back
    NDIlib_send_destroy(nullptr);
    NDIlib_recv_destroy(nullptr);
    NDIlib_find_destroy(nullptr);
}

void receiversConnectByNameAndComeBack()
{
    const std::string name = fullName("Connect");
    // Made before any sender has the name. It must connect by itself when one appears, and again
    // after that sender has been replaced.
    NDIlib_recv_instance_t early = makeReceiver(name);
    CHECK(NDIlib_recv_get_no_connections(early) == 0);

    NDIlib_send_instance_t s = makeSender("Connect");
    NDIlib_recv_instance_t late = makeReceiver(name);
    // Checked without any wait: creating and destroying a sender must change the count before the
    // call returns.
    CHECK(NDIlib_recv_get_no_connections(early) > 0);
    CHECK(NDIlib_recv_get_no_connections(late) > 0);
    NDIlib_send_destroy(s);
    CHECK(NDIlib_recv_get_no_connections(early) == 0);

    s = makeSender("Connect");
    CHECK(NDIlib_recv_get_no_connections(early) > 0);
    Picture p(64, 16, 0x80);
    NDIlib_video_frame_v2_t f = p.frame();
    NDIlib_send_send_video_v2(s, &f);
    NDIlib_video_frame_v2_t got;
    // A count above 0 alone would not prove the new connection, so a frame has to come through it
    // as well.
    CHECK(NDIlib_recv_capture_v3(early, &got, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    NDIlib_recv_free_video_v2(early, &got);
    NDIlib_recv_destroy(early);
    NDIlib_recv_destroy(late);
    NDIlib_send_destroy(s);
}

// As the NDI runtime does: one sender per name at a time, however clocked.
void aTakenNameIsRefusedUntilItsSenderGoes()
{
    NDIlib_send_instance_t first = makeSender("Taken");
    CHECK(first);
    CHECK(makeSender("Taken") == nullptr);
    CHECK(makeSender("Taken", true) == nullptr);
    // A name that merely starts with a taken one is free, so names must be compared whole.
    NDIlib_send_instance_t other = makeSender("Taken 2");
    CHECK(other);
    NDIlib_send_destroy(first);
    // The name has to be free as soon as the destroy call returns, without a delay.
    NDIlib_send_instance_t again = makeSender("Taken");
    CHECK(again);
    NDIlib_send_destroy(again);
    NDIlib_send_destroy(other);
}

void oneSharedCopyPerSendThatOutlivesItsSender()
{
    const std::string name = fullName("Shared");
    NDIlib_send_instance_t s = makeSender("Shared");
    NDIlib_recv_instance_t a = makeReceiver(name);
    NDIlib_recv_instance_t b = makeReceiver(name);

    Picture p(1920, 1080, 0x42);
    // An explicit timecode, which must reach the receivers unchanged.
    NDIlib_video_frame_v2_t f = p.frame(1234);
    NDIlib_send_send_video_v2(s, &f);
    std::memset(p.bytes.data(), 0, p.bytes.size()); // the caller may reuse its memory at once

    NDIlib_video_frame_v2_t fa, fb;
    CHECK(NDIlib_recv_capture_v3(a, &fa, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    CHECK(NDIlib_recv_capture_v3(b, &fb, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    // Equal pointers show that the picture is copied once per send, not once per receiver. The
    // next check shows that this copy is not the sender's own memory.
    CHECK(fa.p_data == fb.p_data);
    CHECK(fa.p_data != p.bytes.data());
    CHECK(fa.xres == 1920 && fa.yres == 1080 && fa.timecode == 1234);
    CHECK(fa.line_stride_in_bytes == 3840);
    CHECK(fa.p_data[0] == 0x42 && fa.p_data[1920 * 1080 * 2 - 1] == 0x42);

    NDIlib_send_destroy(s);
    NDIlib_recv_destroy(a); // frames stay valid until given back, also past their receiver
    CHECK(fb.p_data[100] == 0x42);
    // Frames may be given back on a thread other than the one that captured them. The receiver of
    // fa is already gone, so its frame is returned with a null instance, and the runtime has to
    // find the buffer from the frame alone.
    std::thread other([&] {
        NDIlib_recv_free_video_v2(b, &fb);
        NDIlib_recv_free_video_v2(nullptr, &fa);
    });
    other.join();
    NDIlib_recv_destroy(b);
}

void aReceivedFrameSentOnIsSharedNotCopied()
{
    NDIlib_send_instance_t source = makeSender("Hop source");
    NDIlib_send_instance_t relay = makeSender("Hop relay");
    NDIlib_recv_instance_t in = makeReceiver(fullName("Hop source"));
    NDIlib_recv_instance_t out = makeReceiver(fullName("Hop relay"));

    Picture p(1280, 720, 0x55);
    NDIlib_video_frame_v2_t f = p.frame(77);
    NDIlib_send_send_video_v2(source, &f);
    NDIlib_video_frame_v2_t hop;
    CHECK(NDIlib_recv_capture_v3(in, &hop, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    // Sends the captured frame on with its data pointer untouched, which is how the runtime can
    // recognise its own memory and share it.
    NDIlib_send_send_video_v2(relay, &hop);
    NDIlib_recv_free_video_v2(in, &hop); // the relayed frame keeps its own reference

    NDIlib_video_frame_v2_t got;
    CHECK(NDIlib_recv_capture_v3(out, &got, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    // Compares addresses only: hop was given back above, so its data must not be read through it
    // any more.
    CHECK(got.p_data == hop.p_data);
    CHECK(got.timecode == 77 && got.p_data[1] == 0x55 && got.xres == 1280);
    NDIlib_recv_free_video_v2(out, &got);

    // A pointer into the middle of runtime memory is not a frame of its own.
    NDIlib_send_send_video_v2(source, &f);
    CHECK(NDIlib_recv_capture_v3(in, &hop, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    NDIlib_video_frame_v2_t inner = hop;
    // Moves the start down by one line of 2560 bytes. The pointer no longer marks the beginning of
    // a frame, so the runtime has to copy the 100 lines, and the check below expects another
    // address.
    inner.p_data += 1280 * 2;
    inner.yres = 100;
    NDIlib_send_send_video_v2(relay, &inner);
    CHECK(NDIlib_recv_capture_v3(out, &got, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    CHECK(got.p_data != inner.p_data && got.yres == 100);
    // Frees the copy, while hop still holds the source's frame and is given back separately.
    NDIlib_recv_free_video_v2(out, &got);
    NDIlib_recv_free_video_v2(in, &hop);

    NDIlib_recv_destroy(in);
    NDIlib_recv_destroy(out);
    NDIlib_send_destroy(source);
    NDIlib_send_destroy(relay);
}

void aSlowReceiverDropsOldFrames()
{
    const std::string name = fullName("Slow");
    NDIlib_send_instance_t s = makeSender("Slow");
    NDIlib_recv_instance_t rx = makeReceiver(name);
    Picture p(32, 8, 0x10);
    // Nothing is captured during the 100 sends, so the frames pile up in the receiver. The
    // timecodes 0 to 99 record their order.
    for (int i = 0; i < 100; ++i) {
        NDIlib_video_frame_v2_t f = p.frame(i);
        NDIlib_send_send_video_v2(s, &f);
    }
    int count = 0;
    int64_t first = -1, last = -1;
    NDIlib_video_frame_v2_t got;
    // A timeout of 0 takes what is already queued and ends at the first empty answer.
    while (NDIlib_recv_capture_v3(rx, &got, nullptr, nullptr, 0) == NDIlib_frame_type_video) {
        if (first < 0)
            first = got.timecode;
        last = got.timecode;
        NDIlib_recv_free_video_v2(rx, &got);
        ++count;
    }
    // At most 8 frames may be left. The last has to be the newest, and the first must not be frame
    // 0, so room is made by dropping from the old end. A queue of 8 would hold 92 to 99.
    CHECK(count > 0 && count <= 8);
    CHECK(last == 99);
    CHECK(first > 0);
    NDIlib_recv_destroy(rx);
    NDIlib_send_destroy(s);
}

void proxyReceiversGetAReducedPicture()
{
    const std::string name = fullName("Proxy");
    NDIlib_send_instance_t s = makeSender("Proxy");
    NDIlib_recv_instance_t full = makeReceiver(name, false);
    NDIlib_recv_instance_t proxy = makeReceiver(name, true);

    Picture p(1920, 1080, 0x77);
    NDIlib_video_frame_v2_t f = p.frame();
    NDIlib_send_send_video_v2(s, &f);
    NDIlib_video_frame_v2_t a, b;
    CHECK(NDIlib_recv_capture_v3(full, &a, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    CHECK(NDIlib_recv_capture_v3(proxy, &b, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    CHECK(a.xres == 1920 && a.yres == 1080);
    CHECK(b.xres <= 640 && b.xres > 0);
    // Accepts any reduced size with nearly the shape of the source: 640 x 360 gives 1.778, as does
    // 16:9.
    CHECK(std::abs(double(b.xres) / b.yres - 16.0 / 9.0) < 0.02);
    CHECK(b.line_stride_in_bytes >= b.xres * 2);
    // The source is flat, so reducing it must leave the luma at its value, however the lines and
    // pixels are combined.
    CHECK(b.p_data[1] == 0x77);
    NDIlib_recv_free_video_v2(full, &a);
    NDIlib_recv_free_video_v2(proxy, &b);
    NDIlib_recv_destroy(full);
    NDIlib_recv_destroy(proxy);
    NDIlib_send_destroy(s);
}

void audioIsCopiedPerChannel()
{
    const std::string name = fullName("Audio");
    NDIlib_send_instance_t s = makeSender("Audio");
    NDIlib_recv_instance_t rx = makeReceiver(name);
    // Planar audio: 480 samples of the first channel, then 480 of the second. Different values
    // show whether the channels get mixed up.
    std::vector<float> samples(2 * 480);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = i < 480 ? 0.25f : -0.5f;
    NDIlib_audio_frame_v3_t a;
    a.sample_rate = 48000;
    a.no_channels = 2;
    a.no_samples = 480;
    a.p_data = reinterpret_cast<uint8_t*>(samples.data());
    a.channel_stride_in_bytes = 480 * 4;
    NDIlib_send_send_audio_v3(s, &a);
    NDIlib_audio_frame_v3_t got;
    NDIlib_video_frame_v2_t video;
    // A video frame is offered as well. Audio is all that was sent, so the return value has to
    // name that type.
    CHECK(NDIlib_recv_capture_v3(rx, &video, &got, nullptr, 100) == NDIlib_frame_type_audio);
    const auto* out = reinterpret_cast<const float*>(got.p_data);
    CHECK(got.no_samples == 480 && got.no_channels == 2 && got.FourCC == NDIlib_FourCC_audio_type_FLTP);
    // The second channel is found through the stride that was returned, since the runtime may lay
    // out its copy differently. Dividing by 4 turns bytes into floats.
    CHECK(out[0] == 0.25f && out[got.channel_stride_in_bytes / 4] == -0.5f);
    NDIlib_recv_free_audio_v3(rx, &got);
    NDIlib_recv_destroy(rx);
    NDIlib_send_destroy(s);
}

void clockedSendsPaceTheCaller()
{
    Picture p(16, 16, 0);
    auto timeTenFrames = [&](bool clock) {
        NDIlib_send_instance_t s = makeSender(clock ? "Clocked" : "Unclocked", clock);
        const auto t0 = Clock::now();
        // Eleven frames have ten gaps of 20 ms between them, 200 ms in all, since the first one
        // goes out at once. The lower limit of 0.195 s leaves 5 ms for timer error.
        for (int i = 0; i < 11; ++i) {
            NDIlib_video_frame_v2_t f = p.frame(); // 50 frames per second
            NDIlib_send_send_video_v2(s, &f);
        }
        NDIlib_send_destroy(s);
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    const double clocked = timeTenFrames(true);
    CHECK(clocked >= 0.195 && clocked < 1.0);
    // Set against the measured time and not a fixed limit: at 0.2 s clocked, the unclocked run has
    // to stay below 0.05 s.
    CHECK(timeTenFrames(false) < clocked / 4);
}

// A declared rate of 1/INT_MAX would pace 68 years per frame: the wait is
// bounded to a second, and destroying the sender ends it at once.
void pacingIsBoundedAndEndsWithItsSender()
{
    Picture p(16, 16, 0);
    NDIlib_send_instance_t s = makeSender("Tiny rate", true);
    NDIlib_video_frame_v2_t f = p.frame();
    f.frame_rate_N = 1;
    f.frame_rate_D = 2147483647;
    const auto t0 = Clock::now();
    // The first send starts the clock and returns. The second one waits, for the one second to
    // which the pause is limited.
    NDIlib_send_send_video_v2(s, &f);
    NDIlib_send_send_video_v2(s, &f);
    const double paced = std::chrono::duration<double>(Clock::now() - t0).count();
    CHECK(paced >= 0.95 && paced < 5.0);

    std::atomic<bool> sending{false};
    // A plain double is enough, because the thread writes it and the main thread reads it after
    // join(), which orders the two.
    double third = 0;
    std::thread sender([&] {
        const auto t1 = Clock::now();
        sending = true;
        NDIlib_send_send_video_v2(s, &f); // due in a second
        third = std::chrono::duration<double>(Clock::now() - t1).count();
    });
    while (!sending)
        std::this_thread::yield();
    // Lets the send reach its wait; one that has not yet is refused at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Destroys the sender while the other thread is still inside its send. The call then returns
    // after about 0.1 s; left to itself it would take about a second, so 0.6 s tells the two
    // apart.
    NDIlib_send_destroy(s);
    sender.join();
    CHECK(third < 0.6);
}

// A padded picture: its proxy reads each line from its own start, and
// nothing past the last line (the buffer ends there).
void proxyOfAPaddedPictureStaysInsideIt()
{
    const std::string name = fullName("Padded");
    NDIlib_send_instance_t s = makeSender("Padded");
    NDIlib_recv_instance_t proxy = makeReceiver(name, true);
    // 7680 bytes of pixels and 256 of padding per line. Code that took the line length from the
    // width would slip 256 bytes further on every line.
    const int w = 1920, h = 1080, stride = w * 4 + 256;
    std::vector<uint8_t> bytes(size_t(stride) * h, 0);
    // Even lines are 0x90 and odd ones 0x20, while the padding stays 0, so a value read from the
    // wrong place shows.
    for (int y = 0; y < h; ++y)
        std::memset(bytes.data() + size_t(y) * stride, y % 2 ? 0x20 : 0x90, size_t(w) * 4);
    NDIlib_video_frame_v2_t f;
    f.xres = w;
    f.yres = h;
    f.FourCC = NDIlib_FourCC_video_type_BGRX;
    f.p_data = bytes.data();
    f.line_stride_in_bytes = stride;
    NDIlib_send_send_video_v2(s, &f);
    NDIlib_video_frame_v2_t got;
    CHECK(NDIlib_recv_capture_v3(proxy, &got, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    // Reduced from the picture's UYVY conversion: every third line of the
    // source, starting with line 0, as the luma of grey 0x20 (43) or 0x90 (140).
    CHECK(got.xres == 640 && got.yres == 360 && got.FourCC == NDIlib_FourCC_video_type_UYVY
          && got.line_stride_in_bytes == 640 * 2);
    bool rows = true;
    for (int y = 0; y < got.yres; ++y)
        rows = rows && got.p_data[size_t(y) * got.line_stride_in_bytes + 2 * 639 + 1] == ((y * 3) % 2 ? 43 : 140);
    CHECK(rows);
    NDIlib_recv_free_video_v2(proxy, &got);
    NDIlib_recv_destroy(proxy);
    NDIlib_send_destroy(s);
}

// Given buffers of 40 growing sizes, the pool never keeps more than its
// caps, keeps the latest, and hands a kept buffer back for its size.
void thePoolKeepsWithinItsCaps()
{
    constexpr size_t kCap = size_t(1) << 20;
    ndiruntime::BufferPool pool(8, kCap);
    bool within = true;
    for (size_t i = 1; i <= 40; ++i) {
        // Step 16 is exactly 1 MiB, the cap, and has to be kept. Steps 17 to 40 are above it and
        // must not be.
        const size_t total = i * 64 * 1024; // from 64 KiB to 2.5 MiB
        // The size is passed again on return, and it has to be the one the buffer was taken with.
        pool.give(pool.take(total), total);
        within = within && pool.keptBytes() <= kCap && pool.keptBuffers() <= 8;
        if (total <= kCap)
            within = within && pool.keptBytes() >= total; // the one just given is kept
    }
    CHECK(within);
    // The largest that fits made room for itself; larger ones were not kept.
    CHECK(pool.keptBuffers() == 1 && pool.keptBytes() == kCap);

    // Four sizes of 64, 128, 192 and 256 bytes, each used five times. From the second round on,
    // take has to find the kept buffer, so 4 buffers with 640 bytes remain, not 20. The 1 MiB
    // buffer from above has to make way for them.
    for (size_t i = 0; i < 20; ++i) {
        const size_t total = 64 * (i % 4 + 1);
        pool.give(pool.take(total), total);
    }
    CHECK(pool.keptBuffers() == 4 && pool.keptBytes() == 64 * (1 + 2 + 3 + 4));
    uint8_t* a = pool.take(128);
    // A buffer that is handed out no longer counts as kept.
    CHECK(a && pool.keptBuffers() == 3);
    pool.give(a, 128);
    CHECK(pool.take(128) == a);
    // The check above took the buffer out again, so it is given back once more.
    pool.give(a, 128);
}

// Senders, receivers and finders coming and going on many threads at once.
void survivesConcurrentUse()
{
    // There are no checks in the threads: the test passes if it ends without a crash or a
    // deadlock, and ThreadSanitizer reports races when the program runs under it.
    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // Each thread uses a name of its own, because a second sender under a name in use
            // would be refused.
            const std::string own = "Stress " + std::to_string(t);
            Picture p(320, 180, uint8_t(t * 40));
            while (run) {
                NDIlib_send_instance_t s = makeSender(own.c_str());
                for (int i = 0; i < 20; ++i) {
                    NDIlib_video_frame_v2_t f = p.frame();
                    NDIlib_send_send_video_v2(s, &f);
                }
                NDIlib_send_destroy(s);
            }
        });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            while (run) {
                // The sender of this name may be missing at that moment, so receivers also connect
                // late and lose their source midway. Thread 1 takes the proxy picture, which
                // brings the reduction into the mix.
                NDIlib_recv_instance_t rx = makeReceiver(fullName("Stress " + std::to_string(t)), t == 1);
                for (int i = 0; i < 20; ++i) {
                    NDIlib_video_frame_v2_t v;
                    NDIlib_audio_frame_v3_t a;
                    if (NDIlib_recv_capture_v3(rx, &v, &a, nullptr, 5) == NDIlib_frame_type_video) {
                        NDIlib_video_frame_v2_t keep = v;
                        // Gives the frame back from another thread through a copy of the struct,
                        // possibly after its sender has gone. Audio needs no such step, as no
                        // thread sends it.
                        std::thread([keep] { NDIlib_recv_free_video_v2(nullptr, &keep); }).join();
                    }
                    // The count itself is not used; the call is there to run against senders that
                    // come and go.
                    NDIlib_recv_get_no_connections(rx);
                }
                NDIlib_recv_destroy(rx);
            }
        });
    threads.emplace_back([&] {
        NDIlib_find_instance_t finder = NDIlib_find_create_v2(nullptr);
        while (run) {
            // The short limit also bounds how long this thread takes to notice that run is false.
            NDIlib_find_wait_for_sources(finder, 20);
            listed(finder);
        }
        NDIlib_find_destroy(finder);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    run = false;
    for (auto& t : threads)
        t.join();
}

} // namespace

// As the NDI runtime does: opaque RGB pictures reach UYVY receivers as
// BT.709 video-range UYVY (the 75 % bars' standard values), in full and in
// proxy; receivers asking for BGRX get the picture as it was sent, and so do
// UYVY receivers when it has transparent pixels.
void rgbPicturesArriveAsBt709Uyvy()
{
    struct Case
    {
        NDIlib_FourCC_video_type_e fourcc;
        uint8_t r, g, b;
        uint8_t y, cb, cr;
    };
    // Red at 191 is 0.749 of full scale, which gives Y' 16 + 219 * 0.2126 * 0.749 = 50.9, so 51.
    // Cb and Cr come to 108.8 and 211.9, so 109 and 212.
    const Case cases[] = {
        {NDIlib_FourCC_video_type_BGRX, 255, 255, 255, 235, 128, 128},
        {NDIlib_FourCC_video_type_BGRX, 0, 0, 0, 16, 128, 128},
        {NDIlib_FourCC_video_type_BGRX, 191, 0, 0, 51, 109, 212},
        {NDIlib_FourCC_video_type_BGRA, 0, 191, 0, 133, 63, 52},
        {NDIlib_FourCC_video_type_RGBX, 0, 0, 191, 28, 212, 120},
        {NDIlib_FourCC_video_type_BGRX, 191, 191, 0, 168, 44, 136},
    };
    const std::string name = fullName("Rgb");
    NDIlib_send_instance_t s = makeSender("Rgb");
    NDIlib_recv_instance_t uyvy = makeReceiver(name, false);
    NDIlib_recv_instance_t proxy = makeReceiver(name, true);
    NDIlib_recv_create_v3_t settings;
    settings.source_to_connect_to.p_ndi_name = name.c_str();
    settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
    NDIlib_recv_instance_t bgrx = NDIlib_recv_create_v3(&settings);
    for (const Case& c : cases) {
        const bool bgr = c.fourcc != NDIlib_FourCC_video_type_RGBX;
        std::vector<uint8_t> pixels(size_t(1280) * 720 * 4);
        // BGRX and BGRA store blue first and RGBX red first. The fourth byte is 255 because the
        // BGRA case is converted to UYVY only as an opaque picture.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = bgr ? c.b : c.r;
            pixels[i + 1] = c.g;
            pixels[i + 2] = bgr ? c.r : c.b;
            pixels[i + 3] = 255;
        }
        NDIlib_video_frame_v2_t f;
        f.xres = 1280;
        f.yres = 720;
        f.FourCC = c.fourcc;
        f.p_data = pixels.data();
        f.line_stride_in_bytes = 1280 * 4;
        NDIlib_send_send_video_v2(s, &f);
        for (NDIlib_recv_instance_t rx : {uyvy, proxy}) {
            NDIlib_video_frame_v2_t v;
            CHECK(NDIlib_recv_capture_v3(rx, &v, nullptr, nullptr, 100) == NDIlib_frame_type_video);
            CHECK(v.FourCC == NDIlib_FourCC_video_type_UYVY);
            CHECK(v.xres == (rx == proxy ? 640 : 1280) && v.line_stride_in_bytes == v.xres * 2);
            // The last pair of pixels in the last line, 2556 bytes into a line of 2560. Together
            // with the first pair it shows that the conversion reaches both ends of the picture.
            const uint8_t* last = v.p_data + size_t(v.yres - 1) * v.line_stride_in_bytes + (v.xres - 2) * 2;
            for (const uint8_t* px : {const_cast<const uint8_t*>(v.p_data), last}) {
                CHECK(px[0] == c.cb && px[1] == c.y && px[2] == c.cr && px[3] == c.y);
                if (px[0] != c.cb || px[1] != c.y || px[2] != c.cr)
                    std::fprintf(stderr, "  %d %d %d gave Cb %d Y %d Cr %d\n", c.r, c.g, c.b, px[0], px[1], px[2]);
            }
            NDIlib_recv_free_video_v2(rx, &v);
        }
        NDIlib_video_frame_v2_t v;
        CHECK(NDIlib_recv_capture_v3(bgrx, &v, nullptr, nullptr, 100) == NDIlib_frame_type_video);
        // The format has to stay the one that was sent, so RGBX and BGRA also pass through
        // unchanged. Comparing in one block is possible because the lines were sent without
        // padding.
        CHECK(v.FourCC == c.fourcc && std::memcmp(v.p_data, pixels.data(), pixels.size()) == 0);
        NDIlib_recv_free_video_v2(bgrx, &v);
    }
    // Transparent pixels keep the picture in BGRA, alpha and all.
    std::vector<uint8_t> half(size_t(1280) * 720 * 4, 0x80);
    NDIlib_video_frame_v2_t f;
    f.xres = 1280;
    f.yres = 720;
    f.FourCC = NDIlib_FourCC_video_type_BGRA;
    f.p_data = half.data();
    f.line_stride_in_bytes = 1280 * 4;
    NDIlib_send_send_video_v2(s, &f);
    NDIlib_video_frame_v2_t v;
    // The receiver that got UYVY up to now gets this picture as BGRA, so the format can change
    // from frame to frame. The other two receivers never collect it and are destroyed without
    // doing so.
    CHECK(NDIlib_recv_capture_v3(uyvy, &v, nullptr, nullptr, 100) == NDIlib_frame_type_video);
    CHECK(v.FourCC == NDIlib_FourCC_video_type_BGRA && std::memcmp(v.p_data, half.data(), half.size()) == 0);
    NDIlib_recv_free_video_v2(uyvy, &v);
    NDIlib_recv_destroy(uyvy);
    NDIlib_recv_destroy(proxy);
    NDIlib_recv_destroy(bgrx);
    NDIlib_send_destroy(s);
}

int main()
{
    // The runtime has to be started before any sender, receiver or finder is made.
    NDIlib_initialize();
    const std::pair<const char*, void (*)()> tests[] = {
        {"findersListEverySenderAndWakeOnChange", findersListEverySenderAndWakeOnChange},
        {"badNamesAndNullInstancesAreHarmless", badNamesAndNullInstancesAreHarmless},
        {"receiversConnectByNameAndComeBack", receiversConnectByNameAndComeBack},
        {"aTakenNameIsRefusedUntilItsSenderGoes", aTakenNameIsRefusedUntilItsSenderGoes},
        {"oneSharedCopyPerSendThatOutlivesItsSender", oneSharedCopyPerSendThatOutlivesItsSender},
        {"aReceivedFrameSentOnIsSharedNotCopied", aReceivedFrameSentOnIsSharedNotCopied},
        {"aSlowReceiverDropsOldFrames", aSlowReceiverDropsOldFrames},
        {"proxyReceiversGetAReducedPicture", proxyReceiversGetAReducedPicture},
        {"rgbPicturesArriveAsBt709Uyvy", rgbPicturesArriveAsBt709Uyvy},
        {"audioIsCopiedPerChannel", audioIsCopiedPerChannel},
        {"clockedSendsPaceTheCaller", clockedSendsPaceTheCaller},
        {"pacingIsBoundedAndEndsWithItsSender", pacingIsBoundedAndEndsWithItsSender},
        {"proxyOfAPaddedPictureStaysInsideIt", proxyOfAPaddedPictureStaysInsideIt},
        {"thePoolKeepsWithinItsCaps", thePoolKeepsWithinItsCaps},
        {"survivesConcurrentUse", survivesConcurrentUse},
    };
    for (const auto& [name, test] : tests) {
        // The counter runs on over all tests, so a test has failed if the count changed while it
        // ran.
        const int before = failures;
        test();
        std::printf("%s %s\n", failures == before ? "PASS" : "FAIL", name);
    }
    std::printf("%d failure(s)\n", failures);
    // Returns 1 and not the count, since an exit status keeps 8 bits and 256 failures would read
    // as success.
    return failures == 0 ? 0 : 1;
}
