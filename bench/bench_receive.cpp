// Cost of moving 1080p UYVY video from a sender of this process to 1, 4 and
// 16 receivers with display sinks attached, as a ratio to one memcpy of the
// frame measured in the same run; and the receive side's cost per frame at
// 2160p against 1080p, which should not grow with the picture.
#include "Ndi.h"
#include "NdiReceiver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostInfo>
#include <QTimer>
#include <QVideoSink>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// One memcpy of `bytes`, from and to memory that is not in the cache.
double memcpySeconds(size_t bytes)
{
    constexpr int kBuffers = 8;
    std::vector<std::vector<uint8_t>> buffers(kBuffers, std::vector<uint8_t>(bytes, 1));
    const int rounds = 64;
    const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < rounds; ++i)
        std::memcpy(buffers[(i + 1) % kBuffers].data(), buffers[i % kBuffers].data(), bytes);
    return (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0) / rounds;
}

struct Result
{
    double perSentFrame = 0;   // whole process CPU per frame sent
    double receiveSide = 0;    // everything but the sending thread, per frame
    int delivered = 0;         // frames shown, summed over the sinks
    int sent = 0;
    double gui = 0;            // GUI thread per frame sent
    double sender = 0;         // sending thread per frame sent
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
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<uint8_t> picture(size_t(width) * height * 2, 0x80);
    QEventLoop loop;
    double senderCpu = 0;
    std::thread source([&] {
        const double t0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto period = std::chrono::microseconds(16667);
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(seconds));
        while (std::chrono::steady_clock::now() < end) {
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
            next += period;
            std::this_thread::sleep_until(next);
        }
        senderCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double g0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    loop.exec();
    result.gui = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - g0);
    source.join();
    QCoreApplication::processEvents();
    const double total = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;

    for (auto& r : rx)
        r->stop();
    NDIlib_send_destroy(sender);
    result.perSentFrame = total / result.sent;
    result.receiveSide = (total - senderCpu) / result.sent;
    result.gui /= result.sent;
    result.sender = senderCpu / result.sent;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int w = 1920, h = 1080;
    const double copy1080 = memcpySeconds(size_t(w) * h * 2);
    const double copy2160 = memcpySeconds(size_t(w) * h * 8);

    // An argument runs only that number of receivers (for profiling).
    const std::vector<int> counts = argc > 1 ? std::vector<int>{std::atoi(argv[1])} : std::vector<int>{1, 4, 16};
    for (int n : counts) {
        const Result r = run(n, w, h, 3.0);
        std::printf("BENCH receive.vs_memcpy.%drx %.2f <= 1.5\n", n, r.perSentFrame / copy1080);
        std::printf("BENCH receive.split.%drx.sender_gui_receivers %.2f/%.2f/%.2f info\n", n, r.sender / copy1080,
                    r.gui / copy1080, (r.perSentFrame - r.sender - r.gui) / copy1080);
        std::printf("BENCH receive.delivered_share.%drx %.3f >= 0.95\n", n,
                    double(r.delivered) / (double(r.sent) * n));
    }
    if (argc > 1)
        return 0;
    const Result small = run(4, w, h, 3.0);
    const Result large = run(4, w * 2, h * 2, 3.0);
    std::printf("BENCH receive.receive_side_2160p_vs_1080p %.2f <= 1.5\n", large.receiveSide / small.receiveSide);
    std::printf("BENCH receive.memcpy_1080p_ms %.3f info\n", copy1080 * 1e3);
    std::printf("BENCH receive.memcpy_2160p_vs_1080p %.2f info\n", copy2160 / copy1080);
    return 0;
}
