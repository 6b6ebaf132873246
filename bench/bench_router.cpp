// Router speed: one 1080p60 UYVY source routed to 16 outputs.
//
// - Latency of the router hop: the NDI layer stamps every frame when it is
//   sent; a receiver of the source and receivers of the outputs see the
//   same frame (same timecode) with the source's and the output's send
//   stamps. Their difference is the hop, as a fraction of the frame period.
//   Its router part (".fanout") runs from the shared receiver handing the
//   frame to the first output's sink until the output's send stamp.
// - CPU per forwarded frame: two raw sinks bracket the outputs' sinks on
//   the shared receiver (sinks run in key order) and read the receive
//   thread's CPU clock; per output, compared with one memcpy of the frame
//   between buffers out of the cache, measured in the same run.
//
// Three phases: no output received (the router alone), the last output of
// the fan-out received, every output received (each send then hands the
// picture to the network).
//
// Run by hand: bench_router [seconds per phase, default 3].
#include "BenchReport.h"
#include "Ndi.h"
#include "RouterEngine.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStride = kWidth * 2; // UYVY
constexpr size_t kFrameBytes = size_t(kStride) * kHeight;
constexpr int kRate = 60;
constexpr int kOutputs = 16;
constexpr double kPeriodMs = 1000.0 / kRate;

int64_t threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int64_t now100ns()
{
    using namespace std::chrono;
    return duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch()).count();
}

// The source: 1080p UYVY at 60 frames per second, timecode = frame number.
class Source
{
public:
    explicit Source(const char* name) : m_picture(kFrameBytes)
    {
        for (size_t i = 0; i < kFrameBytes; ++i)
            m_picture[i] = uint8_t((i * 7) >> 3);
        NDIlib_send_create_t settings;
        settings.p_ndi_name = name;
        settings.clock_video = true;
        settings.clock_audio = false;
        m_sender = NDIlib_send_create(&settings);
        m_thread = std::thread([this] { run(); });
    }
    ~Source()
    {
        m_running = false;
        m_thread.join();
        NDIlib_send_destroy(m_sender);
    }

private:
    void run()
    {
        for (int64_t n = 0; m_running; ++n) {
            NDIlib_video_frame_v2_t video;
            video.xres = kWidth;
            video.yres = kHeight;
            video.FourCC = NDIlib_FourCC_video_type_UYVY;
            video.frame_rate_N = kRate;
            video.frame_rate_D = 1;
            video.picture_aspect_ratio = 16.0f / 9.0f;
            video.timecode = n;
            video.p_data = m_picture.data();
            video.line_stride_in_bytes = kStride;
            NDIlib_send_send_video_v2(m_sender, &video);
        }
    }

    std::vector<uint8_t> m_picture;
    NDIlib_send_instance_t m_sender = nullptr;
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

// Records, per received frame, its timecode and the send stamp it carries.
class Watcher
{
public:
    explicit Watcher(const QString& source)
    {
        m_receiver.addRawSink(
            0,
            [this](const NDIlib_video_frame_v2_t* f) {
                const int64_t arrived = now100ns();
                std::lock_guard lock(m_mutex);
                if (m_recording) {
                    m_stamps.emplace_back(f->timecode, f->timestamp);
                    m_delivery.push_back(double(arrived - f->timestamp) / 1e4);
                }
                ++m_frames;
            },
            [](const NDIlib_audio_frame_v3_t*) {});
        m_receiver.start(source, true);
    }
    ~Watcher() { m_receiver.stop(); }

    int frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    void record(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_recording = on;
        if (on) {
            m_stamps.clear();
            m_delivery.clear();
        }
    }
    // Median time from the send stamp to the raw-sink call, in ms.
    double deliveryMs()
    {
        std::lock_guard lock(m_mutex);
        return median(m_delivery);
    }
    std::vector<std::pair<int64_t, int64_t>> stamps()
    {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }

private:
    std::mutex m_mutex;
    bool m_recording = false;
    int m_frames = 0;
    std::vector<std::pair<int64_t, int64_t>> m_stamps;
    std::vector<double> m_delivery;
    NdiReceiver m_receiver;
};

std::map<int64_t, int64_t> stampsByTimecode(Watcher& watcher)
{
    std::map<int64_t, int64_t> map;
    for (const auto& [tc, ts] : watcher.stamps())
        map[tc] = ts;
    return map;
}

// Median time, in ms, from `from` (by timecode) to the output's send stamps.
double medianDelayMs(const std::map<int64_t, int64_t>& from, Watcher& output)
{
    std::vector<double> ms;
    for (const auto& [tc, ts] : output.stamps())
        if (auto it = from.find(tc); it != from.end())
            ms.push_back(double(ts - it->second) / 1e4); // stamps are in 100 ns
    return median(ms);
}

// Two raw sinks around the outputs' sinks on the shared receiver: the CPU
// the outputs' sinks take on the receive thread, and when the first of them
// was called (in the clock of the send stamps).
class Bracket
{
public:
    void begin(const NDIlib_video_frame_v2_t* f)
    {
        m_cpu = threadCpuNs();
        m_timecode = f->timecode;
        m_begin = now100ns();
    }
    void end()
    {
        const int64_t spent = threadCpuNs() - m_cpu;
        std::lock_guard lock(m_mutex);
        if (!m_recording)
            return;
        m_cpuSamples.push_back(spent);
        m_begins[m_timecode] = m_begin;
    }
    void record(bool on)
    {
        std::lock_guard lock(m_mutex);
        m_recording = on;
        if (on) {
            m_cpuSamples.clear();
            m_begins.clear();
        }
    }
    double medianCpuNs()
    {
        std::lock_guard lock(m_mutex);
        return median(std::vector<double>(m_cpuSamples.begin(), m_cpuSamples.end()));
    }
    std::map<int64_t, int64_t> begins()
    {
        std::lock_guard lock(m_mutex);
        return m_begins;
    }

private:
    int64_t m_cpu = 0, m_timecode = 0, m_begin = 0; // receive thread only
    std::mutex m_mutex;
    bool m_recording = false;
    std::vector<int64_t> m_cpuSamples;
    std::map<int64_t, int64_t> m_begins;
};

// One memcpy of a frame, from and to memory that is not in the cache (as the
// network's copy of a sent picture is).
double memcpyNs()
{
    constexpr int kBuffers = 8;
    std::vector<std::vector<uint8_t>> buffers(kBuffers, std::vector<uint8_t>(kFrameBytes, 1));
    std::vector<double> samples;
    for (int i = 0; i < 64; ++i) {
        const int64_t t = threadCpuNs();
        std::memcpy(buffers[size_t(i + 1) % kBuffers].data(), buffers[size_t(i) % kBuffers].data(), kFrameBytes);
        samples.push_back(double(threadCpuNs() - t));
    }
    return median(samples);
}

QString networkName(const char* own)
{
    // The network lists a local sender as "MACHINE (name)": ask it.
    NDIlib_find_create_t settings;
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    QString found;
    const QString suffix = QStringLiteral(" (%1)").arg(QString::fromUtf8(own));
    for (int tries = 0; tries < 50 && found.isEmpty(); ++tries) {
        NDIlib_find_wait_for_sources(finder, 100);
        uint32_t count = 0;
        const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (sources[i].p_ndi_name && QString::fromUtf8(sources[i].p_ndi_name).endsWith(suffix))
                found = QString::fromUtf8(sources[i].p_ndi_name);
    }
    NDIlib_find_destroy(finder);
    return found;
}

bool waitForFrames(const std::vector<Watcher*>& watchers)
{
    for (int i = 0; i < 100; ++i) {
        runEventLoop(50);
        if (std::all_of(watchers.begin(), watchers.end(), [](Watcher* w) { return w->frames() > 10; }))
            return true;
    }
    return false;
}

void line(const char* name, double value, double target)
{
    bench::figure(std::string("router.") + name, value, "<=", target);
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Settings of their own: the bench never touches the program's.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova bench"));
    SettingsStore::instance().clear();
    const int phaseMs = (argc > 1 ? std::max(1, atoi(argv[1])) : 3) * 1000;

    Source source("Bench 1080p60");
    const QString sourceName = networkName("Bench 1080p60");
    if (sourceName.isEmpty()) {
        std::fprintf(stderr, "source not found on the network\n");
        return 1;
    }
    Bracket bracket;
    Watcher sourceWatch(sourceName);
    std::vector<std::unique_ptr<Watcher>> outputWatch(kOutputs);

    RouterEngine engine;
    engine.setOutputCount(kOutputs);
    for (int i = 0; i < kOutputs; ++i)
        engine.routeAndEnable(i, sourceName);
    NdiReceiver* shared = engine.receiverFor(sourceName);
    // Keys below 0 and between 15 and 1000 are not the router's.
    shared->addRawSink(
        -100, [&bracket](const NDIlib_video_frame_v2_t* f) { bracket.begin(f); },
        [](const NDIlib_audio_frame_v3_t*) {});
    shared->addRawSink(
        999, [&bracket](const NDIlib_video_frame_v2_t*) { bracket.end(); }, [](const NDIlib_audio_frame_v3_t*) {});

    const double copyNs = memcpyNs();
    std::printf("# one memcpy of a 1080p UYVY frame (%zu bytes): %.3f ms; frame period %.3f ms\n", kFrameBytes,
                copyNs / 1e6, kPeriodMs);

    const auto measure = [&](const std::vector<int>& received) {
        std::vector<Watcher*> all{&sourceWatch};
        for (int i : received) {
            if (!outputWatch[size_t(i)])
                outputWatch[size_t(i)] =
                    std::make_unique<Watcher>(networkName(qPrintable(engine.outputAt(i)->name())));
            all.push_back(outputWatch[size_t(i)].get());
        }
        if (!waitForFrames(all)) {
            std::fprintf(stderr, "outputs not received\n");
            std::exit(1);
        }
        for (Watcher* w : all)
            w->record(true);
        bracket.record(true);
        runEventLoop(phaseMs);
        bracket.record(false);
        for (Watcher* w : all)
            w->record(false);
    };

    // 1. Nobody receives the outputs: what the router itself costs.
    measure({});
    const double ownCpu = bracket.medianCpuNs() / kOutputs;
    std::printf("# no output received: %.4f ms of the receive thread per output and frame\n", ownCpu / 1e6);
    line("cpu_per_output.vs_memcpy", ownCpu / copyNs, 1.0);

    // 2. The last output of the fan-out is received, after 15 sends that
    //    the network need not carry: the hop, and the router's part of it
    //    (from the shared receiver handing over the frame).
    measure({kOutputs - 1});
    const auto sent = stampsByTimecode(sourceWatch);
    const double hop = medianDelayMs(sent, *outputWatch[kOutputs - 1]);
    const double fanout = medianDelayMs(bracket.begins(), *outputWatch[kOutputs - 1]);
    std::printf("# last of 16 outputs received: hop %.3f ms, of which %.3f ms from the receiver's hand-over;"
                " the NDI layer delivers a source frame to a plain receiver in %.3f ms\n",
                hop, fanout, sourceWatch.deliveryMs());
    line("latency.vs_period.60fps", hop / kPeriodMs, 0.05);
    line("latency.fanout.vs_period.60fps", fanout / kPeriodMs, 0.05);

    // 3. Every output is received: each send hands a picture to the network.
    std::vector<int> everyOutput;
    for (int i = 0; i < kOutputs; ++i)
        everyOutput.push_back(i);
    measure(everyOutput);
    const auto sentAll = stampsByTimecode(sourceWatch);
    const double first = medianDelayMs(sentAll, *outputWatch[0]);
    const double last = medianDelayMs(sentAll, *outputWatch[kOutputs - 1]);
    const double allCpu = bracket.medianCpuNs();
    std::printf("# 16 outputs received: hop %.3f ms (first output) to %.3f ms (last); %.3f ms of the receive "
                "thread per source frame\n",
                first, last, allCpu / 1e6);
    line("latency.vs_period.60fps.16_received.first", first / kPeriodMs, 0.05);
    line("latency.vs_period.60fps.16_received.last", last / kPeriodMs, 0.05);
    line("cpu_per_output.vs_memcpy.16_received", allCpu / kOutputs / copyNs, 1.0);

    shared->removeRawSink(-100);
    shared->removeRawSink(999);
    return bench::exitCode();
}
