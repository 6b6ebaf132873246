// Cost of the test-pattern generator's drawing, as ratios to one memcpy of
// the same picture measured in the same run:
//   mire.frame_vs_memcpy.<size>  one generator frame (bars, bar, flash,
//                                captions, logos) against one picture copy
//   mire.frame_ms.2160p          the same at 3840×2160, in milliseconds
//   mire.fps.2160p60             frames a 4K 60 i/s generator delivers to a
//                                receiver per second, sending included
//   clock.draw_*.1080p           one clock face at 1920×1080, from scratch
#include "BenchReport.h"
#include "Headless.h"
#include "MireGenerator.h"
#include "MireRenderer.h"
#include "Ndi.h"
#include "Patterns.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>
#include <QSysInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy to sort, so the caller's samples keep their order. With 9 rounds it returns
// index 4, the true middle; with the 30 samples of measureSend it returns index 15, the upper of
// the two middle ones. One slow round barely moves the result. The list must not be empty, since
// index 0 is read even then.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QImage logo(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// Both are milliseconds for one operation, so their quotient is the ratio that main reports.
struct FrameCost
{
    double memcpyMs;
    double frameMs;
};

// Rounds alternate copies and frames so both see the same machine load.
FrameCost measureFrames(int w, int h)
{
    const int fps = 60;
    MireRenderer renderer(w, h, fps, 1, QStringLiteral("Mire 1"), logo({1254, 1254}, Qt::red),
                          logo({900, 300}, Qt::blue));
    const QDateTime now = QDateTime::currentDateTime();
    renderer.render(0, 0, now); // background and glyphs drawn once

    // Four bytes a pixel, counted in size_t from the first factor on. Both buffers are filled
    // here, so their memory has been touched before the first timed copy.
    std::vector<uchar> from(size_t(w) * h * 4, 7), to(size_t(w) * h * 4);
    std::vector<double> copies, frames;
    // Number 0 went to the warm-up, so the timed frames run from 1 to 540. Each round covers 60
    // consecutive numbers, one second of the pattern, so anything drawn once a second weighs the
    // same in every round.
    quint64 n = 1;
    for (int round = 0; round < 9; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < fps; ++i) {
            std::memcpy(to.data(), from.data(), to.size());
            from[size_t(i)] = to[size_t(i) + 1]; // keep the copies alive
        }
        copies.push_back(msSince(start) / fps);
        start = Clock::now();
        for (int i = 0; i < fps; ++i)
            renderer.render(n++, 0, now);
        frames.push_back(msSince(start) / fps);
    }
    return {median(copies), median(frames)};
}

// Returns the median time of one face and writes that of one picture copy through memcpyMs, which
// must not be null.
double measureClock(double* memcpyMs)
{
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(Qt::black);
    // A deep copy. Plain assignment would share the pixels, and the first bits() call would then
    // pay for detaching them inside the timed loop.
    const QImage background = frame.copy();
    const QRectF rect = MireRenderer::clockRect(1920, 1080);
    // A fixed start makes every run draw the same 180 faces, 18:48:08 to 18:51:07. No second comes
    // twice, so no face repeats an earlier one.
    const QDateTime base(QDate(2026, 12, 17), QTime(18, 48, 8));
    std::vector<double> faces, copies;
    int second = 0;
    for (int round = 0; round < 9; ++round) {
        auto start = Clock::now();
        // Besides being timed, these copies put the frame back to black before the round's 20
        // faces are drawn over one another.
        for (int i = 0; i < 20; ++i)
            std::memcpy(frame.bits(), background.constBits(), size_t(frame.sizeInBytes()));
        copies.push_back(msSince(start) / 20);
        start = Clock::now();
        for (int i = 0; i < 20; ++i) {
            QPainter p(&frame);
            patterns::drawClock(p, rect, base.addSecs(second++));
        }
        faces.push_back(msSince(start) / 20);
    }
    *memcpyMs = median(copies);
    return median(faces);
}

// A real generator at 3840×2160 and 60 i/s with one receiver: frames
// received per second once it runs.
double measureGeneratorRate()
{
    const QString name = QStringLiteral("Banc 4K");
    // NDI names a source "MACHINE (name)": a host called "studio.local" gives "STUDIO (Banc 4K)".
    // The bytes stay in a named variable because the settings hold only a pointer to them.
    const QByteArray full =
        (QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper() + " (" + name + ")").toUtf8();
    NDIlib_recv_create_v3_t settings;
    settings.source_to_connect_to.p_ndi_name = full.constData();
    settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
    settings.bandwidth = NDIlib_recv_bandwidth_highest;
    NDIlib_recv_instance_t rx = NDIlib_recv_create_v3(&settings);

    MireGenerator generator(name);
    generator.setResolution(3);
    generator.setRate(5);
    generator.start(logo({1254, 1254}, Qt::red), logo({900, 300}, Qt::blue));
    int frames = 0;
    Clock::time_point first;
    double elapsed = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < deadline) {
        NDIlib_video_frame_v2_t video;
        NDIlib_audio_frame_v3_t audio;
        // Waits at most 100 ms, so the deadline is still checked when nothing arrives.
        const auto type = NDIlib_recv_capture_v3(rx, &video, &audio, nullptr, 100);
        if (type == NDIlib_frame_type_video) {
            if (frames == 0)
                first = Clock::now(); // counting from the first frame leaves start-up out
            else
                elapsed = msSince(first);
            ++frames;
            NDIlib_recv_free_video_v2(rx, &video);
        } else if (type == NDIlib_frame_type_audio) {
            NDIlib_recv_free_audio_v3(rx, &audio);
        }
    }
    generator.stop();
    NDIlib_recv_destroy(rx);
    // The first frame only starts the clock, so 181 frames spread over 3000 ms are 180 intervals,
    // or 60 per second. Fewer than two frames give NAN, which fails a >= comparison.
    return elapsed > 0 ? (frames - 1) * 1000.0 / elapsed : NAN;
}

// The NDI layer's own part of a 4K frame: one unclocked send to one
// receiver, which copies the picture for it.
double measureSend()
{
    NDIlib_send_create_t create;
    create.p_ndi_name = "Banc envoi";
    // A clocked sender would hold each call back to keep the 60 per second pace, and the wait
    // would be timed instead of the work.
    create.clock_video = false;
    create.clock_audio = false;
    NDIlib_send_instance_t tx = NDIlib_send_create(&create);
    const QByteArray full =
        (QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper() + " (Banc envoi)").toUtf8();
    NDIlib_recv_create_v3_t settings;
    settings.source_to_connect_to.p_ndi_name = full.constData();
    NDIlib_recv_instance_t rx = NDIlib_recv_create_v3(&settings);
    std::vector<uchar> picture(size_t(3840) * 2160 * 4, 9);
    NDIlib_video_frame_v2_t frame;
    frame.xres = 3840;
    frame.yres = 2160;
    frame.FourCC = NDIlib_FourCC_video_type_BGRX;
    frame.frame_rate_N = 60;
    frame.frame_rate_D = 1;
    frame.p_data = picture.data();
    // Rows follow each other without padding, matching the size of the picture buffer.
    frame.line_stride_in_bytes = 3840 * 4;
    std::vector<double> sends;
    for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        NDIlib_send_send_video_v2(tx, &frame);
        sends.push_back(msSince(start));
        NDIlib_video_frame_v2_t got;
        // The receiver is emptied after the time is taken, so frames do not pile up between sends
        // and the wait of up to 100 ms stays out of the figure.
        if (NDIlib_recv_capture_v3(rx, &got, nullptr, nullptr, 100) == NDIlib_frame_type_video)
            NDIlib_recv_free_video_v2(rx, &got);
    }
    NDIlib_recv_destroy(rx);
    NDIlib_send_destroy(tx);
    return median(sends);
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    // Comes before the application object, which chooses its platform plugin when constructed.
    headless::offscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    ndi::initialize();

    const FrameCost hd = measureFrames(1920, 1080);
    const FrameCost uhd = measureFrames(3840, 2160);
    std::printf("# memcpy 1920x1080 %.3f ms, 3840x2160 %.3f ms; frame %.3f ms, %.3f ms\n", hd.memcpyMs, uhd.memcpyMs,
                hd.frameMs, uhd.frameMs);
    bench::figure("mire.frame_vs_memcpy.1080p", hd.frameMs / hd.memcpyMs, "<=", 3, 2);
    bench::figure("mire.frame_vs_memcpy.2160p", uhd.frameMs / uhd.memcpyMs, "<=", 3, 2);
    // 16.7 ms is the period of one frame at 60 per second (1000 / 60).
    bench::figure("mire.frame_ms.2160p", uhd.frameMs, "<", 16.7);

    double copyMs = 0;
    const double clockMs = measureClock(&copyMs);
    std::printf("# clock face %.3f ms, memcpy 1920x1080 %.3f ms\n", clockMs, copyMs);
    // The limit is 2 ms expressed in copies: if a copy takes 0.5 ms the limit is 4, and a face of
    // 1.5 ms scores 3. This therefore passes or fails together with the millisecond figure below.
    bench::figure("clock.draw_vs_memcpy.1080p", clockMs / copyMs, "<", 2.0 / copyMs, 2);
    bench::figure("clock.draw_ms.1080p", clockMs, "<", 2);

    // Printed for information, with no target; it helps tell the sending cost from the drawing
    // cost in the rate that follows.
    std::printf("# NDI send of one 3840x2160 frame to one receiver: %.3f ms\n", measureSend());
    bench::figure("mire.fps.2160p60", measureGeneratorRate(), ">=", 59.5, 2);
    return bench::exitCode();
}
