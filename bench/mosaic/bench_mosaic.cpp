// The mosaic output's cost and rate.
// - compose_vs_memcpy.16x1080p: one 1920 × 1080 picture composed from 16
//   1080p UYVY tiles (4 × 4, names shown) against one memcpy of the 16
//   source frames, in the same run.
// - vs_naive.16x1080p: the same pictures (names hidden in both) drawn by
//   toImage + QPainter::drawImage with smooth scaling, against ours.
// - compose_ms.64x1080p: one 1920 × 1080 picture composed from 64 distinct
//   1080p UYVY frames of a camera's picture (8 × 8, names shown; 265 MB of
//   sources, far more than the caches hold), in milliseconds: the budget of
//   a 60 i/s mosaic is 16.7.
// - fps.16x1080p_at_30, fps.64proxy_at_60, fps.64x1080p_at_60: frames per
//   second that a running mosaic sends (as a receiver of it counts them)
//   with a 4 × 4 grid of 1080p30 sources at full bandwidth, an 8 × 8 grid
//   of 640 × 360 60 i/s proxy streams and an 8 × 8 grid of 1080p30 sources
//   of a camera's picture at full bandwidth, in percent of the nominal rate.
// - gui_ms_per_snapshot.64: GUI-thread time of one snapshot of the 8 × 8 grid.
// The compose figures time one thread drawing a whole picture; the running
// mosaic has its pictures drawn by a few worker threads, in bands of rows,
// while its sender thread sends the picture before.
// Runs on the in-process NDI runtime:
//   QT_QPA_PLATFORM=offscreen build/bench/mosaic/bench_mosaic [compose] [running]
#include "AppController.h"
#include "BenchReport.h"
#include "CameraPicture.h"
#include "MainWindowKit.h"
#include "MosaicOutput.h"
#include "Ndi.h"
#include "NdiLib.h"
#include "PictureSource.h"
#include "Slot.h"
#include "TestSender.h"
#include "VideoPictures.h"
#include "VideoScaler.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename F, typename Setup = void (*)()>
double medianMs(int runs, F&& f, Setup&& setup = [] {})
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        setup();
        const auto t0 = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The same in milliseconds of this thread's CPU: a figure of one thread's
// work that the machine's other load does not stretch.
template <typename F>
double medianCpuMs(int runs, F&& f)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        f();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        ms.push_back(double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) * 1e-6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

using mainwindow::spin;
using mainwindow::spinUntil;

MosaicOutput::Snapshot gridOf(const std::vector<QVideoFrame>& frames, int cols, int rows, bool labels)
{
    MosaicOutput::Snapshot s;
    s.cols = cols;
    s.rows = rows;
    s.colFr.assign(size_t(cols), 1.0 / cols);
    s.rowFr.assign(size_t(rows), 1.0 / rows);
    s.showLabels = labels;
    for (size_t i = 0; i < frames.size(); ++i) {
        MosaicOutput::Tile t;
        t.name = QStringLiteral("Caméra %1").arg(i + 1);
        t.hasSource = t.connected = true;
        t.frame = frames[i];
        s.tiles.push_back(t);
    }
    return s;
}

void composeFigures()
{
    const QImage bars = pictures::bars75(1920, 1080);
    std::vector<QVideoFrame> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(pictures::frameOf(bars, QVideoFrameFormat::Format_UYVY));
    mosaic::UyvyPicture canvas(1920, 1080);
    const QDateTime now = QDateTime::currentDateTime();

    const MosaicOutput::Snapshot named = gridOf(frames, 4, 4, true);
    const MosaicOutput::Snapshot plain = gridOf(frames, 4, 4, false);
    for (int i = 0; i < 3; ++i)
        MosaicOutput::compose(canvas, named, now);
    const double ours = medianMs(15, [&] { MosaicOutput::compose(canvas, named, now); });

    std::vector<const uint8_t*> sources;
    qsizetype frameBytes = 0;
    for (QVideoFrame& f : frames) {
        f.map(QVideoFrame::ReadOnly);
        sources.push_back(f.bits(0));
        frameBytes = f.mappedBytes(0);
    }
    std::vector<uint8_t> copy(size_t(frameBytes) * frames.size());
    const double copyMs = medianMs(15, [&] {
        for (size_t i = 0; i < sources.size(); ++i)
            std::memcpy(copy.data() + i * size_t(frameBytes), sources[i], size_t(frameBytes));
    });
    for (QVideoFrame& f : frames)
        f.unmap();
    bench::figure("mosaic.compose_vs_memcpy.16x1080p", ours / copyMs, "<=", 3, 2,
                  QStringLiteral("compose %1 ms, memcpy %2 ms").arg(ours, 0, 'f', 2).arg(copyMs, 0, 'f', 2).toStdString());

    const double oursPlain = medianMs(15, [&] { MosaicOutput::compose(canvas, plain, now); });
    // A frame keeps the picture toImage made of it: every round converts
    // new frames, as a running mosaic would.
    std::vector<QVideoFrame> fresh;
    QImage rgb(1920, 1080, QImage::Format_RGB32);
    const double naive = medianMs(
        5,
        [&] {
            rgb.fill(Qt::black);
            QPainter p(&rgb);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            for (size_t i = 0; i < fresh.size(); ++i) {
                const QRectF cell = mosaic::cellRect(int(i) % 4, int(i) / 4, plain.colFr, plain.rowFr, 1920, 1080);
                const QImage image = fresh[i].toImage();
                p.drawImage(mosaic::fitRect(cell, image.size()), image);
            }
        },
        [&] {
            fresh.clear();
            for (const QVideoFrame& f : frames) {
                QVideoFrame in = f, out(f.surfaceFormat());
                in.map(QVideoFrame::ReadOnly);
                out.map(QVideoFrame::WriteOnly);
                std::memcpy(out.bits(0), in.bits(0), size_t(in.mappedBytes(0)));
                out.unmap();
                in.unmap();
                fresh.push_back(out);
            }
        });
    {
        const QImage small = pictures::bars75(640, 360);
        std::vector<QVideoFrame> proxies;
        for (int i = 0; i < 64; ++i)
            proxies.push_back(pictures::frameOf(small, QVideoFrameFormat::Format_UYVY));
        const MosaicOutput::Snapshot grid = gridOf(proxies, 8, 8, true);
        const MosaicOutput::Snapshot bare = gridOf(proxies, 8, 8, false);
        std::printf("# 8 x 8 grid of 640 x 360 UYVY: %.2f ms with names, %.2f ms without\n",
                    medianMs(15, [&] { MosaicOutput::compose(canvas, grid, now); }),
                    medianMs(15, [&] { MosaicOutput::compose(canvas, bare, now); }));
    }
    bench::figure("mosaic.vs_naive.16x1080p", naive / oursPlain, ">=", 10, 1,
                  QStringLiteral("naive %1 ms, ours %2 ms").arg(naive, 0, 'f', 1).arg(oursPlain, 0, 'f', 2).toStdString());

    // 64 full-quality sources, each its own frame in memory, as 64
    // receivers would hold them.
    std::vector<QVideoFrame> cameras;
    {
        QVideoFrameFormat format(QSize(1920, 1080), QVideoFrameFormat::Format_UYVY);
        format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
        format.setColorRange(QVideoFrameFormat::ColorRange_Video);
        const camera::MovingPicture picture(1920, 1080);
        for (int i = 0; i < 64; ++i) {
            QVideoFrame frame(format);
            frame.map(QVideoFrame::WriteOnly);
            picture.drawUyvy(i, frame.bits(0), size_t(frame.bytesPerLine(0)));
            frame.unmap();
            cameras.push_back(frame);
        }
    }
    const MosaicOutput::Snapshot wall = gridOf(cameras, 8, 8, true);
    for (int i = 0; i < 2; ++i)
        MosaicOutput::compose(canvas, wall, now);
    const double wallMs = medianCpuMs(15, [&] { MosaicOutput::compose(canvas, wall, now); });
    bench::figure("mosaic.compose_ms.64x1080p", wallMs, "<=", 12, 2);
    bench::info("mosaic.compose_vs_memcpy.64x1080p", wallMs / (bench::memcpySeconds(size_t(1920 * 1080 * 2)) * 64e3), 2);
}

// Counts the frames of one NDI source on a thread of its own.
class FrameCounter
{
public:
    explicit FrameCounter(const QString& source)
    {
        const QByteArray name = source.toUtf8();
        NDIlib_recv_create_v3_t settings;
        settings.source_to_connect_to.p_ndi_name = name.constData();
        settings.color_format = NDIlib_recv_color_format_UYVY_BGRA;
        settings.bandwidth = NDIlib_recv_bandwidth_highest;
        m_recv = NDIlib_recv_create_v3(&settings);
        m_thread = std::thread([this] {
            while (m_running) {
                NDIlib_video_frame_v2_t video;
                if (NDIlib_recv_capture_v3(m_recv, &video, nullptr, nullptr, 100) == NDIlib_frame_type_video) {
                    ++m_frames;
                    NDIlib_recv_free_video_v2(m_recv, &video);
                }
            }
        });
    }
    ~FrameCounter()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        NDIlib_recv_destroy(m_recv);
    }
    int frames() const { return m_frames; }

private:
    NDIlib_recv_instance_t m_recv = nullptr;
    std::atomic<bool> m_running{true};
    std::atomic<int> m_frames{0};
    std::thread m_thread;
};

// Runs the mosaic of `cols` × `rows` tiles on sources of w × h at `rateN`
// and returns its rate in percent of `mosaicRate`.
double mosaicRate(AppController& app, int cols, int rows, int w, int h, int rateN, bool full, int rateIndex,
                  double nominal, double* snapshotMs,
                  PictureSource::Picture picture = PictureSource::Picture::Bars)
{
    std::vector<std::unique_ptr<PictureSource>> sources;
    app.setFullQuality(full);
    app.setPreset(cols, rows);
    for (int i = 0; i < cols * rows; ++i) {
        const QString name = QStringLiteral("Banc %1").arg(i + 1);
        sources.push_back(std::make_unique<PictureSource>(name, w, h, rateN, picture));
        app.assign(i, TestSender::fullName(name));
    }
    if (!spinUntil(
            [&] {
                for (int i = 0; i < cols * rows; ++i)
                    if (!app.slotAt(i)->receiver()->connected())
                        return false;
                return true;
            },
            10000)) {
        bench::failed("not every tile connected");
        return NAN;
    }

    MosaicOutput* mosaic = app.mosaic();
    mosaic->setName(QStringLiteral("Banc mosaïque"));
    mosaic->setRate(rateIndex);
    mosaic->start();
    FrameCounter counter(TestSender::fullName(QStringLiteral("Banc mosaïque")));
    spin(2000);
    const int before = counter.frames();
    QElapsedTimer timer;
    timer.start();
    spin(10000);
    const int frames = counter.frames() - before;
    const double seconds = timer.nsecsElapsed() * 1e-9;
    if (snapshotMs)
        *snapshotMs = medianMs(200, [&] { mosaic->takeSnapshot(); });
    mosaic->stop();
    for (int i = 0; i < cols * rows; ++i)
        app.assign(i, QString());
    return 100.0 * frames / seconds / nominal;
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    QTemporaryDir home;
    mainwindow::useTemporaryHome(home);
    QGuiApplication application(argc, argv);
    // "compose" or "running" on the command line runs only those figures.
    const QStringList parts = application.arguments().mid(1);
    if (parts.isEmpty() || parts.contains(QStringLiteral("compose")))
        composeFigures();
    if (!parts.isEmpty() && !parts.contains(QStringLiteral("running")))
        return bench::exitCode();

    AppController app;
    const double full = mosaicRate(app, 4, 4, 1920, 1080, 30, true, 2, 30.0, nullptr);
    bench::figure("mosaic.fps.16x1080p_at_30", full, ">=", 99.5, 2);
    double snapshotMs = NAN;
    const double proxy = mosaicRate(app, 8, 8, 640, 360, 60, false, 5, 60.0, &snapshotMs);
    bench::figure("mosaic.fps.64proxy_at_60", proxy, ">=", 99.5, 2);
    bench::figure("mosaic.gui_ms_per_snapshot.64", snapshotMs, "<=", 0.5);
    const double wall = mosaicRate(app, 8, 8, 1920, 1080, 30, true, 5, 60.0, nullptr, PictureSource::Picture::Camera);
    bench::figure("mosaic.fps.64x1080p_at_60", wall, ">=", 99.5, 2);
    return bench::exitCode();
}
