// In-process NDI runtime: serves the C interface of NdiLib.h to senders,
// finders and receivers of this one process.
//
// - Every sender is listed by every finder as "MACHINE (name)".
// - As the NDI runtime does, a sender is refused (null) while another one
//   sends under its name.
// - A receiver created for a name connects to the sender of that name, now
//   or when one appears, and waits for the next one when its sender goes.
// - A sent picture (or audio block) is copied once into a reference-counted
//   payload; every connected receiver queues a reference to it, so the cost
//   of a send does not grow with the number of receivers. A received frame
//   sent on unchanged is shared, not copied. Proxy receivers share one
//   reduced copy, made only when one of them is connected.
// - As the NDI runtime does, a picture sent as BGRX or RGBX, or as BGRA or
//   RGBA with every pixel opaque, reaches receivers that take UYVY (all but
//   the BGRX_BGRA and RGBX_RGBA colour formats) as UYVY, BT.709 in video
//   range: the one copy of the send is that conversion. A picture with
//   transparent pixels keeps its alpha, and UYVY passes through unchanged.
// - Each receiver's queue is bounded: a slow receiver loses its oldest
//   frames, and says so, as the NDI runtime does, through its queue depths
//   and its dropped-frame counts.
// - Clocked senders pace the caller to the frame rate (or, for a sender that
//   clocks audio only, to the length of the audio sent), never longer than
//   one second per frame; destroying the sender ends a pacing wait at once.
#include "BufferPool.h"
#include "FrameLayout.h"
#include "NdiLib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <unistd.h>

// The SDK's instance handles are pointers to these opaque types; the
// runtime's own objects derive from them.
struct NDIlib_find_instance_type {};
struct NDIlib_recv_instance_type {};
struct NDIlib_send_instance_type {};

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeader = 64;        // payload header, keeps the data 64-byte aligned
constexpr int kProxyMaxWidth = 640;
constexpr size_t kMaxQueuedVideo = 4;
constexpr size_t kMaxQueuedAudio = 16;
// Longest pause of a clocked send: a declared rate below one frame a second
// is paced as one a second.
constexpr std::chrono::seconds kMaxPacePeriod{1};

// Frame memory handed to receivers. The header sits right before the data,
// so giving a frame back needs nothing but its data pointer.
struct Payload
{
    std::atomic<int> refs;
    size_t total;
};

// The data pointers of the payloads alive now. A frame that a receiver of
// this process got and sends on (a forwarded tile, a router output) is then
// shared by reference instead of copied again: its memory is the runtime's
// own and stays unchanged while anyone holds it.
class LivePayloads
{
public:
    void add(const uint8_t* data)
    {
        std::lock_guard lock(m_mutex);
        m_data.insert(data);
    }
    void remove(const uint8_t* data)
    {
        std::lock_guard lock(m_mutex);
        m_data.erase(data);
    }
    // Adds `refs` references when `data` starts a live payload of at least
    // `bytes`; the caller holds one already, so it cannot go meanwhile.
    bool share(const uint8_t* data, size_t bytes, int refs);

private:
    std::mutex m_mutex;
    std::unordered_set<const uint8_t*> m_data;
};

LivePayloads& live()
{
    static LivePayloads* l = new LivePayloads;
    return *l;
}

ndiruntime::BufferPool& pool()
{
    // Never destroyed: frames may still be given back while the process
    // shuts down.
    static auto* p = new ndiruntime::BufferPool;
    return *p;
}

uint8_t* allocPayload(size_t size, int refs)
{
    const size_t total = (kHeader + size + 63) & ~size_t(63);
    uint8_t* base = pool().take(total);
    if (!base)
        return nullptr;
    new (base) Payload{{refs}, total};
    live().add(base + kHeader);
    return base + kHeader;
}

Payload* payloadOf(const uint8_t* data)
{
    return reinterpret_cast<Payload*>(const_cast<uint8_t*>(data) - kHeader);
}

bool LivePayloads::share(const uint8_t* data, size_t bytes, int refs)
{
    std::lock_guard lock(m_mutex);
    if (!m_data.count(data))
        return false;
    Payload* p = payloadOf(data);
    if (p->total < kHeader + bytes)
        return false;
    p->refs.fetch_add(refs, std::memory_order_relaxed);
    return true;
}

void release(const uint8_t* data)
{
    if (!data)
        return;
    Payload* p = payloadOf(data);
    if (p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        live().remove(data);
        const size_t total = p->total;
        p->~Payload();
        pool().give(reinterpret_cast<uint8_t*>(p), total);
    }
}

int64_t now100ns()
{
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(
               system_clock::now().time_since_epoch())
        .count();
}

bool isPacked(NDIlib_FourCC_video_type_e fourcc)
{
    switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVY:
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX:
        return true;
    default:
        return false;
    }
}

std::string machineName()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::strcpy(host, "localhost");
    std::string name(host);
    if (auto dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

struct Sender;

struct Item
{
    NDIlib_frame_type_e type;
    NDIlib_video_frame_v2_t video;
    NDIlib_audio_frame_v3_t audio;
};

struct Receiver : NDIlib_recv_instance_type
{
    std::string wanted;
    NDIlib_recv_bandwidth_e bandwidth = NDIlib_recv_bandwidth_highest;
    NDIlib_recv_color_format_e colorFormat = NDIlib_recv_color_format_UYVY_BGRA;
    Sender* source = nullptr; // guarded by the registry mutex

    std::mutex mutex; // guards the queue and the counts
    std::condition_variable ready;
    std::deque<Item> queue;
    size_t videoCount = 0;
    size_t audioCount = 0;
    NDIlib_recv_performance_t received{}; // every frame queued, dropped ones included
    NDIlib_recv_performance_t dropped{};
    std::atomic<int> connections{0};

    ~Receiver()
    {
        for (const Item& item : queue)
            release(item.type == NDIlib_frame_type_video ? item.video.p_data : item.audio.p_data);
    }

    void push(const Item& item)
    {
        {
            std::lock_guard lock(mutex);
            const bool video = item.type == NDIlib_frame_type_video;
            size_t& count = video ? videoCount : audioCount;
            ++(video ? received.video_frames : received.audio_frames);
            if (count >= (video ? kMaxQueuedVideo : kMaxQueuedAudio)) {
                ++(video ? dropped.video_frames : dropped.audio_frames);
                auto old = std::find_if(queue.begin(), queue.end(),
                                        [&](const Item& i) { return i.type == item.type; });
                release(video ? old->video.p_data : old->audio.p_data);
                queue.erase(old);
                --count;
            }
            queue.push_back(item);
            ++count;
        }
        ready.notify_one();
    }
};

struct Sender : NDIlib_send_instance_type
{
    std::string fullName;
    bool clockVideo = true;
    bool clockAudio = true;

    std::mutex receiversMutex; // guards receivers; taken inside the registry mutex
    std::vector<Receiver*> receivers;

    std::mutex paceMutex; // guards the rest
    std::condition_variable paceWake; // a pacing wait ends, or a send leaves
    Clock::time_point nextVideo{};
    Clock::time_point nextAudio{};
    bool videoPaced = false;
    bool audioPaced = false;
    bool closing = false; // NDIlib_send_destroy has begun
    int sending = 0;      // sends in progress
};

// One send call on a sender: NDIlib_send_destroy waits until every send in
// progress has left, after waking the ones that pace.
class SendScope
{
public:
    explicit SendScope(Sender* tx) : m_tx(tx)
    {
        std::lock_guard lock(tx->paceMutex);
        m_open = !tx->closing;
        if (m_open)
            ++tx->sending;
    }
    ~SendScope()
    {
        if (!m_open)
            return;
        // Notified under the lock: once it is released, the destroyer may
        // free the sender.
        std::lock_guard lock(m_tx->paceMutex);
        --m_tx->sending;
        m_tx->paceWake.notify_all();
    }
    SendScope(const SendScope&) = delete;
    SendScope& operator=(const SendScope&) = delete;

    bool open() const { return m_open; }

private:
    Sender* m_tx;
    bool m_open = false;
};

struct Finder : NDIlib_find_instance_type
{
    bool showLocal = true;
    uint64_t seenVersion = 0;
    std::vector<std::string> names;
    std::vector<NDIlib_source_t> sources;
};

struct Registry
{
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t version = 1;
    std::vector<Sender*> senders; // in creation order
    std::vector<Receiver*> receivers;
    std::string machine = machineName();

    // Both with the registry mutex held.
    void connect(Receiver* rx, Sender* tx)
    {
        rx->source = tx;
        {
            std::lock_guard lock(tx->receiversMutex);
            tx->receivers.push_back(rx);
        }
        rx->connections.store(1);
    }
    void disconnect(Receiver* rx)
    {
        if (!rx->source)
            return;
        {
            std::lock_guard lock(rx->source->receiversMutex);
            auto& list = rx->source->receivers;
            list.erase(std::remove(list.begin(), list.end(), rx), list.end());
        }
        rx->source = nullptr;
        rx->connections.store(0);
    }
    Sender* senderNamed(const std::string& fullName) const
    {
        for (Sender* tx : senders)
            if (tx->fullName == fullName)
                return tx;
        return nullptr;
    }
};

Registry& registry()
{
    // Never destroyed: a caller's thread may still create or destroy its
    // instances while the process exits (a receive thread that ends as
    // exit() runs the static destructors), as the real runtime, which is
    // never unloaded, allows.
    static Registry* const r = new Registry;
    return *r;
}

// Holds the caller until its frame is due, `seconds` after the previous one
// (at most kMaxPacePeriod). False when the sender is being destroyed.
bool pace(Sender* tx, Clock::time_point& next, bool& started, double seconds)
{
    const auto period = seconds >= 1.0 ? Clock::duration(kMaxPacePeriod)
                                       : std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(seconds, 0.0)));
    std::unique_lock lock(tx->paceMutex);
    const auto now = Clock::now();
    if (!started || next + period < now) {
        // First frame, or so late that catching up would mean a burst.
        next = now;
        started = true;
    } else {
        tx->paceWake.wait_until(lock, next, [tx] { return tx->closing; });
    }
    next += period;
    return !tx->closing;
}

// Whether the picture is sent as UYVY to the receivers that take it: RGB
// without alpha, or with every alpha byte at 255.
bool opaqueRgb(const NDIlib_video_frame_v2_t& f, int stride)
{
    if (f.FourCC == NDIlib_FourCC_video_type_BGRX || f.FourCC == NDIlib_FourCC_video_type_RGBX)
        return true;
    if (f.FourCC != NDIlib_FourCC_video_type_BGRA && f.FourCC != NDIlib_FourCC_video_type_RGBA)
        return false;
    for (int y = 0; y < f.yres; ++y) {
        const uint8_t* row = f.p_data + size_t(y) * stride;
        for (int x = 0; x < f.xres; ++x)
            if (row[size_t(x) * 4 + 3] != 255)
                return false;
    }
    return true;
}

bool takesUyvy(const Receiver& rx)
{
    return rx.colorFormat != NDIlib_recv_color_format_BGRX_BGRA
           && rx.colorFormat != NDIlib_recv_color_format_RGBX_RGBA;
}

// BT.709, video range, rounded from 16-bit fixed point (the matrix scaled
// by 219/255 for luma and 224/255 for chroma). Each pixel pair shares the
// chroma of its mean.
uint8_t* convertToUyvy(const NDIlib_video_frame_v2_t& in, int inStride, int refs, int& stride)
{
    stride = (in.xres + 1) / 2 * 4;
    uint8_t* out = allocPayload(size_t(stride) * size_t(in.yres), refs);
    if (!out)
        return nullptr;
    const bool bgr = in.FourCC == NDIlib_FourCC_video_type_BGRX || in.FourCC == NDIlib_FourCC_video_type_BGRA;
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    const auto luma = [](int R, int G, int B) {
        return uint8_t(16 + ((11966 * R + 40254 * G + 4064 * B + 32768) >> 16));
    };
    for (int y = 0; y < in.yres; ++y) {
        const uint8_t* src = in.p_data + size_t(y) * inStride;
        uint8_t* dst = out + size_t(y) * stride;
        for (int x = 0; x < in.xres; x += 2) {
            const uint8_t* p0 = src + size_t(x) * 4;
            const uint8_t* p1 = x + 1 < in.xres ? p0 + 4 : p0;
            // Sums of the pair: the chroma weights are halved instead.
            const int R = p0[r] + p1[r], G = p0[1] + p1[1], B = p0[b] + p1[b];
            uint8_t* d = dst + size_t(x / 2) * 4;
            d[0] = uint8_t(128 + ((-6596 * R - 22188 * G + 28784 * B + 65536) >> 17));
            d[1] = luma(p0[r], p0[1], p0[b]);
            d[2] = uint8_t(128 + ((28784 * R - 26145 * G - 2639 * B + 65536) >> 17));
            d[3] = luma(p1[r], p1[1], p1[b]);
        }
    }
    return out;
}

// Nearest-neighbour reduction to at most kProxyMaxWidth, aspect kept.
uint8_t* makeProxy(const NDIlib_video_frame_v2_t& in, int inStride, int refs, int& w, int& h, int& stride)
{
    const int factor = (in.xres + kProxyMaxWidth - 1) / kProxyMaxWidth;
    const bool uyvy = in.FourCC == NDIlib_FourCC_video_type_UYVY;
    w = in.xres / factor;
    if (uyvy)
        w &= ~1;
    h = std::max(1, in.yres / factor);
    if (w <= 0)
        return nullptr;
    stride = uyvy ? w * 2 : w * 4;
    uint8_t* out = allocPayload(size_t(stride) * size_t(h), refs);
    if (!out)
        return nullptr;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = in.p_data + size_t(y) * factor * inStride;
        uint8_t* dst = out + size_t(y) * stride;
        if (uyvy) {
            // One macropixel (two pixels) out of every `factor` macropixels.
            const auto* s = reinterpret_cast<const uint32_t*>(src);
            auto* d = reinterpret_cast<uint32_t*>(dst);
            for (int x = 0; x < w / 2; ++x)
                std::memcpy(d + x, s + size_t(x) * factor, 4);
        } else {
            const auto* s = reinterpret_cast<const uint32_t*>(src);
            auto* d = reinterpret_cast<uint32_t*>(dst);
            for (int x = 0; x < w; ++x)
                std::memcpy(d + x, s + size_t(x) * factor, 4);
        }
    }
    return out;
}

} // namespace

extern "C" {

bool NDIlib_initialize(void)
{
    registry();
    return true;
}

// ---- discovery ----

NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t* settings)
{
    auto* f = new Finder;
    f->showLocal = settings ? settings->show_local_sources : true;
    return f;
}

void NDIlib_find_destroy(NDIlib_find_instance_t instance)
{
    delete static_cast<Finder*>(instance);
}

bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t instance, uint32_t timeout_in_ms)
{
    auto* f = static_cast<Finder*>(instance);
    if (!f)
        return false;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, std::chrono::milliseconds(timeout_in_ms),
                              [&] { return r.version != f->seenVersion; });
}

const NDIlib_source_t* NDIlib_find_get_current_sources(NDIlib_find_instance_t instance,
                                                       uint32_t* p_no_sources)
{
    auto* f = static_cast<Finder*>(instance);
    if (!f) {
        if (p_no_sources)
            *p_no_sources = 0;
        return nullptr;
    }
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        f->seenVersion = r.version;
        f->names.clear();
        if (f->showLocal)
            for (const Sender* tx : r.senders)
                f->names.push_back(tx->fullName);
    }
    f->sources.assign(f->names.size(), NDIlib_source_t{});
    for (size_t i = 0; i < f->names.size(); ++i)
        f->sources[i].p_ndi_name = f->names[i].c_str();
    if (p_no_sources)
        *p_no_sources = uint32_t(f->sources.size());
    return f->sources.empty() ? nullptr : f->sources.data();
}

// ---- reception ----

NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t* settings)
{
    auto* rx = new Receiver;
    if (settings) {
        if (settings->source_to_connect_to.p_ndi_name)
            rx->wanted = settings->source_to_connect_to.p_ndi_name;
        rx->bandwidth = settings->bandwidth;
        rx->colorFormat = settings->color_format;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.receivers.push_back(rx);
    if (!rx->wanted.empty())
        if (Sender* tx = r.senderNamed(rx->wanted))
            r.connect(rx, tx);
    return rx;
}

void NDIlib_recv_destroy(NDIlib_recv_instance_t instance)
{
    auto* rx = static_cast<Receiver*>(instance);
    if (!rx)
        return;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.disconnect(rx);
        r.receivers.erase(std::remove(r.receivers.begin(), r.receivers.end(), rx), r.receivers.end());
    }
    delete rx;
}

NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t instance,
                                           NDIlib_video_frame_v2_t* video,
                                           NDIlib_audio_frame_v3_t* audio,
                                           NDIlib_metadata_frame_t*, uint32_t timeout_in_ms)
{
    auto* rx = static_cast<Receiver*>(instance);
    if (!rx)
        return NDIlib_frame_type_error;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_in_ms);
    std::unique_lock lock(rx->mutex);
    for (;;) {
        if (!rx->ready.wait_until(lock, deadline, [&] { return !rx->queue.empty(); }))
            return NDIlib_frame_type_none;
        Item item = rx->queue.front();
        rx->queue.pop_front();
        if (item.type == NDIlib_frame_type_video) {
            --rx->videoCount;
            if (video) {
                *video = item.video;
                return NDIlib_frame_type_video;
            }
            release(item.video.p_data);
        } else {
            --rx->audioCount;
            if (audio) {
                *audio = item.audio;
                return NDIlib_frame_type_audio;
            }
            release(item.audio.p_data);
        }
    }
}

void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t, const NDIlib_video_frame_v2_t* frame)
{
    if (frame)
        release(frame->p_data);
}

void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t, const NDIlib_audio_frame_v3_t* frame)
{
    if (frame)
        release(frame->p_data);
}

void NDIlib_recv_get_performance(NDIlib_recv_instance_t instance, NDIlib_recv_performance_t* total,
                                 NDIlib_recv_performance_t* dropped)
{
    auto* rx = static_cast<Receiver*>(instance);
    if (!rx)
        return;
    std::lock_guard lock(rx->mutex);
    if (total)
        *total = rx->received;
    if (dropped)
        *dropped = rx->dropped;
}

void NDIlib_recv_get_queue(NDIlib_recv_instance_t instance, NDIlib_recv_queue_t* total)
{
    auto* rx = static_cast<Receiver*>(instance);
    if (!rx || !total)
        return;
    std::lock_guard lock(rx->mutex);
    total->video_frames = int(rx->videoCount);
    total->audio_frames = int(rx->audioCount);
    total->metadata_frames = 0;
}

int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t instance)
{
    auto* rx = static_cast<Receiver*>(instance);
    return rx ? rx->connections.load() : 0;
}

// ---- sending ----

NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* settings)
{
    if (!settings || !settings->p_ndi_name || !settings->p_ndi_name[0])
        return nullptr;
    auto* tx = new Sender;
    tx->clockVideo = settings->clock_video;
    tx->clockAudio = settings->clock_audio;
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        tx->fullName = r.machine + " (" + settings->p_ndi_name + ")";
        if (r.senderNamed(tx->fullName)) {
            delete tx;
            return nullptr;
        }
        r.senders.push_back(tx);
        ++r.version;
        for (Receiver* rx : r.receivers)
            if (!rx->source && rx->wanted == tx->fullName)
                r.connect(rx, tx);
    }
    r.changed.notify_all();
    return tx;
}

void NDIlib_send_destroy(NDIlib_send_instance_t instance)
{
    auto* tx = static_cast<Sender*>(instance);
    if (!tx)
        return;
    {
        std::unique_lock lock(tx->paceMutex);
        tx->closing = true;
        tx->paceWake.notify_all();
        tx->paceWake.wait(lock, [tx] { return tx->sending == 0; });
    }
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.senders.erase(std::remove(r.senders.begin(), r.senders.end(), tx), r.senders.end());
        ++r.version;
        std::vector<Receiver*> orphans;
        {
            std::lock_guard rxLock(tx->receiversMutex);
            orphans = tx->receivers;
        }
        // Names are unique: they wait for the next sender of their name.
        for (Receiver* rx : orphans)
            r.disconnect(rx);
    }
    r.changed.notify_all();
    delete tx;
}

void NDIlib_send_send_video_v2(NDIlib_send_instance_t instance, const NDIlib_video_frame_v2_t* frame)
{
    auto* tx = static_cast<Sender*>(instance);
    // A frame the runtime could not read goes nowhere.
    if (!tx || !frame || !frame->p_data)
        return;
    const ndi::VideoLayout layout = ndi::videoLayout(*frame);
    if (!layout.valid())
        return;

    const SendScope scope(tx);
    if (!scope.open())
        return;
    if (tx->clockVideo && frame->frame_rate_N > 0 && frame->frame_rate_D > 0
        && !pace(tx, tx->nextVideo, tx->videoPaced, double(frame->frame_rate_D) / frame->frame_rate_N))
        return;

    const int stride = int(layout.planes[0].bytesPerLine);
    NDIlib_video_frame_v2_t out = *frame;
    out.line_stride_in_bytes = stride;
    out.p_metadata = nullptr;
    const int64_t sendTime = now100ns();
    if (out.timecode == NDIlib_send_timecode_synthesize)
        out.timecode = sendTime;

    std::lock_guard lock(tx->receiversMutex);
    // Who gets what: the proxy, the UYVY conversion of an RGB picture, or
    // the picture as it was sent.
    int asSent = 0, converted = 0, proxy = 0;
    const bool reducible = frame->xres > kProxyMaxWidth && isPacked(frame->FourCC);
    const bool rgb = opaqueRgb(*frame, stride);
    const auto kindOf = [&](const Receiver& rx) {
        if (reducible && rx.bandwidth == NDIlib_recv_bandwidth_lowest)
            return 2;
        return rgb && takesUyvy(rx) ? 1 : 0;
    };
    for (const Receiver* rx : tx->receivers)
        ++(kindOf(*rx) == 2 ? proxy : kindOf(*rx) == 1 ? converted : asSent);

    bool haveFull = false;
    if (asSent > 0) {
        // Room for whole lines; the caller's memory may end with the last
        // line's picture.
        const size_t bytes = size_t(layout.totalBytes);
        if (live().share(frame->p_data, bytes, asSent)) {
            haveFull = true;
        } else if (uint8_t* data = allocPayload(bytes, asSent)) {
            std::memcpy(data, frame->p_data, size_t(layout.usedBytes));
            out.p_data = data;
            haveFull = true;
        }
    }
    // The proxy of an RGB picture is reduced from its conversion, which it
    // holds one reference to until then.
    NDIlib_video_frame_v2_t uyvy = out;
    uyvy.p_data = nullptr;
    const bool proxyFromUyvy = rgb && proxy > 0;
    if (converted > 0 || proxyFromUyvy) {
        int s = 0;
        uyvy.p_data = convertToUyvy(*frame, stride, converted + (proxyFromUyvy ? 1 : 0), s);
        uyvy.FourCC = NDIlib_FourCC_video_type_UYVY;
        uyvy.line_stride_in_bytes = s;
    }
    // The timestamp says when the frame went out to the receivers, after
    // its copy.
    out.timestamp = uyvy.timestamp = now100ns();
    NDIlib_video_frame_v2_t small = proxyFromUyvy ? uyvy : out;
    if (proxy > 0) {
        int w = 0, h = 0, s = 0;
        small.p_data = proxyFromUyvy ? (uyvy.p_data ? makeProxy(uyvy, uyvy.line_stride_in_bytes, proxy, w, h, s)
                                                    : nullptr)
                                     : makeProxy(*frame, stride, proxy, w, h, s);
        small.xres = w;
        small.yres = h;
        small.line_stride_in_bytes = s;
        if (proxyFromUyvy)
            release(uyvy.p_data);
    }
    for (Receiver* rx : tx->receivers) {
        const int kind = kindOf(*rx);
        const NDIlib_video_frame_v2_t& f = kind == 2 ? small : kind == 1 ? uyvy : out;
        if (kind == 0 ? !haveFull : !f.p_data)
            continue; // allocation failed: this receiver misses the frame
        rx->push(Item{NDIlib_frame_type_video, f, {}});
    }
}

void NDIlib_send_send_audio_v3(NDIlib_send_instance_t instance, const NDIlib_audio_frame_v3_t* frame)
{
    auto* tx = static_cast<Sender*>(instance);
    if (!tx || !frame || !frame->p_data)
        return;
    const int64_t channelStride = ndi::channelStride(*frame);
    if (channelStride == 0)
        return;

    const SendScope scope(tx);
    if (!scope.open())
        return;
    if (tx->clockAudio && !tx->clockVideo && frame->sample_rate > 0
        && !pace(tx, tx->nextAudio, tx->audioPaced, double(frame->no_samples) / frame->sample_rate))
        return;

    const int stride = int(channelStride);
    NDIlib_audio_frame_v3_t out = *frame;
    out.channel_stride_in_bytes = stride;
    out.p_metadata = nullptr;
    out.timestamp = now100ns();
    if (out.timecode == NDIlib_send_timecode_synthesize)
        out.timecode = out.timestamp;

    std::lock_guard lock(tx->receiversMutex);
    if (tx->receivers.empty())
        return;
    const size_t bytes = size_t(channelStride) * size_t(frame->no_channels);
    const int refs = int(tx->receivers.size());
    if (!live().share(frame->p_data, bytes, refs)) {
        uint8_t* data = allocPayload(bytes, refs);
        if (!data)
            return;
        // The last channel ends with its last sample.
        std::memcpy(data, frame->p_data,
                    size_t(channelStride) * size_t(frame->no_channels - 1) + size_t(frame->no_samples) * 4);
        out.p_data = data;
    }
    for (Receiver* rx : tx->receivers)
        rx->push(Item{NDIlib_frame_type_audio, {}, out});
}

} // extern "C"
