// Cost of receiving 1080p60 UYVY video from a sender of this process in 1,
// 4 and 16 receivers with display sinks attached, on the in-process
// runtime, as a ratio to one memcpy of the frame (from and to memory, not
// the cache) measured in the same run:
//   receive.receiver_side_per_rx_vs_memcpy.<n>rx  what is ours: the
//       receivers' capture loops and the GUI thread that hands their frames
//       to the sinks, per receiver and per frame sent;
//   receive.delivered_share.<n>rx  frames the sinks got / frames sent × n;
//   receive.receive_side_2160p_vs_1080p  the same receiver side at 2160p
//       against 1080p (4 receivers), which should not grow with the picture.
// Apart (info): the sending thread per frame (the runtime's copy of the
// picture, which stands for the sender's machine), the whole process per
// frame (the figure once judged here, which the sender's share dominates),
// the capture loops and GUI thread each, and at one receiver the hand-off
// floor: the two wake-ups per frame of a capture thread and of the GUI
// thread alone, with no work, which is most of that figure.
#include "BenchReport.h"
#include "Ndi.h"
#include "NdiReceiver.h"
#include "ThreadCpu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostInfo>
#include <QTimer>
#include <QVideoSink>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Calls `tick` on this thread at 60 Hz for `seconds`, as a 1080p60 source
// sends.
template <typename F>
void at60Hz(double seconds, F&& tick)
{
    const auto period = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    const auto end = next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end) {
        tick();
        next += period;
        std::this_thread::sleep_until(next);
    }
}

// Seconds of CPU over the run, and what was sent and shown.
struct Result
{
    int sent = 0;
    int delivered = 0; // frames shown, summed over the sinks
    double sender = 0;  // the sending thread
    double capture = 0; // the receivers' threads
    double gui = 0;     // the GUI thread
    double total = 0;   // the whole process

    double receiverSide() const { return capture + gui; }
};

Result run(int receivers, int width, int height, double seconds)
{
    const QString name = QStringLiteral("Bench %1 %2").arg(receivers).arg(height);
    const QByteArray utf8 = name.toUtf8();
    NDIlib_send_create_t settings;
    settings.p_ndi_name = utf8.constData();
    settings.clock_video = false;
    settings.clock_audio = false;
    NDIlib_send_instance_t sender = NDIlib_send_create(&settings);

    const QString full = QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0).toUpper()
                         + QStringLiteral(" (") + name + QLatin1Char(')');
    std::vector<std::unique_ptr<NdiReceiver>> rx;
    std::vector<std::unique_ptr<QVideoSink>> sinks;
    Result result;
    for (int i = 0; i < receivers; ++i) {
        rx.push_back(std::make_unique<NdiReceiver>());
        sinks.push_back(std::make_unique<QVideoSink>());
        QObject::connect(sinks.back().get(), &QVideoSink::videoFrameChanged, [&](const QVideoFrame& f) {
            if (f.isValid())
                ++result.delivered;
        });
        rx.back()->attachSink(sinks.back().get());
        rx.back()->start(full, true);
    }
    // Let every receive thread connect before timing.
    {
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }

    std::vector<uint8_t> picture(size_t(width) * height * 2, 0x80);
    QEventLoop loop;
    double senderCpu = 0;
    std::thread source([&] {
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        at60Hz(seconds, [&] {
            NDIlib_video_frame_v2_t frame;
            frame.xres = width;
            frame.yres = height;
            frame.FourCC = NDIlib_FourCC_video_type_UYVY;
            frame.frame_rate_N = 60;
            frame.frame_rate_D = 1;
            frame.p_data = picture.data();
            frame.line_stride_in_bytes = width * 2;
            NDIlib_send_send_video_v2(sender, &frame);
            ++result.sent;
        });
        senderCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double g0 = threadcpu::thisThreadSeconds();
    const double c0 = threadcpu::threadsSeconds("ndi-receive");
    loop.exec();
    result.gui = threadcpu::thisThreadSeconds() - g0;
    result.capture = threadcpu::threadsSeconds("ndi-receive") - c0;
    source.join();
    QCoreApplication::processEvents();
    result.total = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
    result.sender = senderCpu;

    for (auto& r : rx)
        r->stop();
    NDIlib_send_destroy(sender);
    if (result.sent == 0 || result.delivered == 0)
        bench::failed(QStringLiteral("%1 receivers at %2p got nothing").arg(receivers).arg(height).toStdString());
    return result;
}

// The least a receiver spends per frame that hands its frames from a
// capture thread to the GUI thread: a thread blocked in a wait with a
// timeout, as in a capture, is woken for each frame and queues a call to the
// GUI thread, which wakes for it in the same event loop; neither does
// anything else. CPU seconds of both threads over `frames` frames paced as
// the sender paces them, measured alone (beside the receivers, its wake-ups
// raise theirs).
double handOffFloor(double seconds, int& frames)
{
    QObject target;
    QEventLoop loop;
    std::mutex mutex;
    std::condition_variable wake;
    int due = 0;
    bool done = false;
    int taken = 0;
    double hopCpu = 0;
    std::thread hop([&] {
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::unique_lock lock(mutex);
        while (!done) {
            if (!wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return due > 0 || done; }))
                continue;
            if (std::exchange(due, 0) > 0)
                QMetaObject::invokeMethod(&target, [&taken] { ++taken; }, Qt::QueuedConnection);
        }
        hopCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
    });
    frames = 0;
    std::thread driver([&] {
        at60Hz(seconds, [&] {
            {
                std::lock_guard lock(mutex);
                ++due;
            }
            wake.notify_one();
            ++frames;
        });
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_one();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const double g0 = threadcpu::thisThreadSeconds();
    loop.exec();
    const double gui = threadcpu::thisThreadSeconds() - g0;
    driver.join();
    hop.join();
    QCoreApplication::processEvents();
    if (frames == 0 || taken < frames / 2)
        bench::failed("the hand-off floor's calls did not arrive");
    return hopCpu + gui;
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int w = 1920, h = 1080;
    const double copy1080 = bench::memcpySeconds(size_t(w) * h * 2);
    const double copy2160 = bench::memcpySeconds(size_t(w) * h * 8);

    // An argument runs only that number of receivers (for profiling).
    const std::vector<int> counts = argc > 1 ? std::vector<int>{std::atoi(argv[1])} : std::vector<int>{1, 4, 16};
    for (int n : counts) {
        const Result r = run(n, w, h, 3.0);
        const std::string name = "receive.receiver_side_per_rx_vs_memcpy." + std::to_string(n) + "rx";
        const double perFrame = copy1080 * r.sent;
        bench::figure(name, r.receiverSide() / n / perFrame, "<=", 0.3);
        bench::info(name + ".capture_loops", r.capture / n / perFrame);
        bench::info(name + ".gui_thread", r.gui / n / perFrame);
        bench::info("receive.sender_per_frame_vs_memcpy." + std::to_string(n) + "rx", r.sender / perFrame);
        bench::info("receive.whole_process_per_frame_vs_memcpy." + std::to_string(n) + "rx", r.total / perFrame);
        bench::figure("receive.delivered_share." + std::to_string(n) + "rx",
                      double(r.delivered) / (double(r.sent) * n), ">=", 0.95);
        if (n == 1) {
            int frames = 0;
            const double floor = handOffFloor(3.0, frames);
            bench::info(name + ".hand_off_floor", floor / (copy1080 * frames));
        }
    }
    if (argc > 1)
        return bench::exitCode();
    const Result small = run(4, w, h, 3.0);
    const Result large = run(4, w * 2, h * 2, 3.0);
    bench::figure("receive.receive_side_2160p_vs_1080p",
                  (large.receiverSide() / large.sent) / (small.receiverSide() / small.sent), "<=", 1.5, 2);
    bench::info("receive.memcpy_1080p_ms", copy1080 * 1e3);
    bench::info("receive.memcpy_2160p_vs_1080p", copy2160 / copy1080, 2);
    return bench::exitCode();
}
