// The multiviewer under load, in the main window as the program loads it,
// each tile on its own source of 1920×1080 at 30 frames/s (a test pattern
// made once and sent again and again, so that the figures are those of
// showing video, not of drawing test patterns):
//   16full   4×4 tiles at full bandwidth
//   64proxy  8×8 tiles at proxy bandwidth
//   64full   8×8 tiles at full bandwidth
// For each case, over the measured seconds: the share of the frames each
// tile's receiver got that its video item drew (uploaded and rendered; the
// worst tile), the uploads per new frame (all uploads over those of a frame
// not uploaded just before; the worst tile), and the
// program's CPU time (every thread: GUI, render, receive) per frame drawn,
// divided by the time of one memcpy of such a frame measured in the same
// run. Left out of it, and reported apart: the threads of a software OpenGL
// renderer (Mesa's llvmpipe-*), which a machine with a GPU does not have,
// and the sources' threads ("bench-source", with the in-process runtime's
// copy of each frame sent), which stand for other machines of the network;
// ".whole_process" is the figure with the sources, ".with_renderer" with
// both. Before the cases: the
// time from choosing 8×8 on a 2×2 grid to the first window frame drawn.
// The CPU figure of 16full has a target only against the same figure of the
// code before (--before=F: at most 0.6 × F), measured on the same machine.
// Run under Xvfb with the xcb platform so the video really renders:
//   xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb build/bench/gui/bench_gui [--before=F] [build] [case...]
#include "BenchReport.h"
#include "AppController.h"
#include "Ndi.h"
#include "MainWindowKit.h"
#include "NdiVideoSurface.h"
#include "PictureSource.h"
#include "Slot.h"
#include "ThreadCpu.h"
#include "TestSender.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int kSeconds = 8;
constexpr int kCountKey = 900; // raw-sink key of the frame counters

struct Case
{
    const char* name;
    int cols, rows;
    bool full;
    double drawnTarget;
};
constexpr Case kCases[] = {
    {"16full", 4, 4, true, 0.98},
    {"64proxy", 8, 8, false, 0.98},
    {"64full", 8, 8, true, 0.95},
};

// Median time of one memcpy of `bytes`, in seconds.
double memcpySeconds(size_t bytes)
{
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        from[size_t(i)] = uint8_t(i);
        timespec a{}, b{};
        clock_gettime(CLOCK_MONOTONIC, &a);
        std::memcpy(to.data(), from.data(), bytes);
        clock_gettime(CLOCK_MONOTONIC, &b);
        times.push_back(double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9);
    }
    std::nth_element(times.begin(), times.begin() + 10, times.end());
    return times[10] + 0 * to[size_t(bytes / 2)];
}

struct TileCount
{
    Slot* slot = nullptr;
    NdiVideoSurface* surface = nullptr;
    quint64 uploads0 = 0, repeats0 = 0;
    std::shared_ptr<std::atomic<int>> received = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<qint64>> frameBytes = std::make_shared<std::atomic<qint64>>(0);
};

// The tiles of the grid whose slot index is below `count`, with their surface.
std::vector<TileCount> tilesOf(QQuickItem* grid, AppController* controller, int count)
{
    std::vector<TileCount> tiles(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        tiles[size_t(i)].slot = controller->slotAt(i);
    for (QQuickItem* tile : grid->childItems()) {
        auto* slot = tile->property("slot").value<Slot*>();
        for (TileCount& t : tiles) {
            if (t.slot != slot)
                continue;
            if (QQuickItem* video = mainwindow::findItem(tile, QStringLiteral("video")))
                for (QQuickItem* child : video->childItems())
                    if (auto* s = qobject_cast<NdiVideoSurface*>(child))
                        t.surface = s;
        }
    }
    return tiles;
}

// Milliseconds from choosing 8×8 on a 2×2 grid to the first frame drawn after.
double buildMs(QQuickWindow* window, AppController* controller)
{
    controller->setPreset(2, 2);
    mainwindow::spin(300);
    // Timed where the first frame synchronised after the change is swapped,
    // not where the wait notices it.
    QElapsedTimer timer;
    std::atomic<int> stage{0}; // 1: grid built, 2: synchronised since
    std::atomic<qint64> swappedNs{-1};
    const auto synced = QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [&] {
            int built = 1;
            stage.compare_exchange_strong(built, 2);
        },
        Qt::DirectConnection);
    const auto swapped = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            qint64 none = -1;
            if (stage.load() == 2)
                swappedNs.compare_exchange_strong(none, timer.nsecsElapsed());
        },
        Qt::DirectConnection);
    timer.start();
    controller->setPreset(8, 8);
    stage = 1;
    mainwindow::spinUntil([&] { return swappedNs.load() >= 0; }, 10000);
    QObject::disconnect(synced);
    QObject::disconnect(swapped);
    return double(swappedNs.load()) * 1e-6;
}

bool runCase(const Case& c, QQuickWindow* window, QQuickItem* grid, AppController* controller, double before)
{
    const int count = c.cols * c.rows;
    controller->setPreset(c.cols, c.rows);
    controller->setFullQuality(c.full);
    std::vector<std::unique_ptr<PictureSource>> sources;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Banc %1").arg(i + 1);
        sources.push_back(std::make_unique<PictureSource>(name, 1920, 1080, 30));
        controller->assign(i, TestSender::fullName(name));
    }
    mainwindow::spin(100);
    std::vector<TileCount> tiles = tilesOf(grid, controller, count);
    if (std::any_of(tiles.begin(), tiles.end(), [](const TileCount& t) { return !t.surface; })) {
        std::fprintf(stderr, "%s: a tile has no video item\n", c.name);
        return false;
    }
    if (!mainwindow::spinUntil(
            [&] { return std::all_of(tiles.begin(), tiles.end(), [](const TileCount& t) { return t.slot->receiver()->connected(); }); },
            15000)) {
        std::fprintf(stderr, "%s: some tiles got no picture\n", c.name);
        return false;
    }
    mainwindow::spin(2000); // warm up

    for (TileCount& t : tiles)
        t.slot->receiver()->addRawSink(
            kCountKey,
            [counter = t.received, bytes = t.frameBytes](const NDIlib_video_frame_v2_t* f) {
                ++*counter;
                bytes->store(qint64(f->line_stride_in_bytes) * f->yres);
            },
            [](const NDIlib_audio_frame_v3_t*) {});
    mainwindow::spinUntil([&] { return tiles.front().received->load() > 0; }, 2000);
    for (TileCount& t : tiles) {
        t.received->store(0);
        t.uploads0 = t.surface->uploads();
        t.repeats0 = t.surface->repeatedUploads();
    }
    std::atomic<int> swaps{0};
    const auto swapCount = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&swaps] { ++swaps; }, Qt::DirectConnection);
    const double cpu0 = threadcpu::processSeconds();
    const double soft0 = threadcpu::threadsSeconds("llvmpipe");
    const double sent0 = threadcpu::threadsSeconds("bench-source");
    const double render0 = threadcpu::threadsSeconds("QSGRenderThread");
    const double gui0 = threadcpu::thisThreadSeconds();
    QElapsedTimer wall;
    wall.start();
    mainwindow::spin(kSeconds * 1000);
    std::vector<int> received;
    std::vector<quint64> uploads, repeats;
    for (TileCount& t : tiles) {
        received.push_back(t.received->load());
        uploads.push_back(t.surface->uploads() - t.uploads0);
        repeats.push_back(t.surface->repeatedUploads() - t.repeats0);
    }
    const double cpu = threadcpu::processSeconds() - cpu0;
    QObject::disconnect(swapCount);
    const double soft = threadcpu::threadsSeconds("llvmpipe") - soft0;
    const double sent = threadcpu::threadsSeconds("bench-source") - sent0;
    const double render = threadcpu::threadsSeconds("QSGRenderThread") - render0;
    const double gui = threadcpu::thisThreadSeconds() - gui0;
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    for (TileCount& t : tiles)
        t.slot->receiver()->removeRawSink(kCountKey);

    // A tile that got or drew nothing new leaves its figures unmeasured.
    double minShare = 1e9, maxUploadsPerNew = 0;
    quint64 drawn = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
        const quint64 fresh = uploads[i] - repeats[i];
        minShare = received[i] > 0 ? std::min(minShare, double(uploads[i]) / received[i]) : double(NAN);
        maxUploadsPerNew = fresh > 0 ? std::max(maxUploadsPerNew, double(uploads[i]) / double(fresh)) : double(NAN);
        drawn += uploads[i];
    }
    const double copy = memcpySeconds(size_t(tiles.front().frameBytes->load()));
    const double perDrawn = drawn > 0 ? 1.0 / double(drawn) / copy : double(NAN);
    const std::string name = c.name;
    bench::figure("gui.drawn_share." + name, minShare, ">=", c.drawnTarget);
    bench::figure("gui.uploads_per_new_frame." + name, maxUploadsPerNew, "<=", 1.02);
    if (before > 0 && name == "16full")
        bench::figure("gui.cpu_per_drawn_frame_vs_memcpy." + name, (cpu - soft - sent) * perDrawn, "<=", 0.6 * before, 2);
    else
        bench::info("gui.cpu_per_drawn_frame_vs_memcpy." + name, (cpu - soft - sent) * perDrawn, 2);
    bench::info("gui.cpu_per_drawn_frame_vs_memcpy." + name + ".whole_process", (cpu - soft) * perDrawn, 2);
    bench::info("gui.cpu_per_drawn_frame_vs_memcpy." + name + ".with_renderer", cpu * perDrawn, 2);
    bench::info("gui.sources_cpu_share." + name, sent / cpu);
    bench::info("gui.llvmpipe_cpu_share." + name, soft / cpu);
    bench::info("gui.process_cpu_cores." + name, cpu / seconds, 2);
    bench::info("gui.window_fps." + name, swaps.load() / seconds, 1);
    bench::info("gui.gui_thread_busy." + name, gui / seconds);
    bench::info("gui.render_thread_busy." + name, render / seconds);
    bench::info("gui.frames_received_per_s." + name, std::accumulate(received.begin(), received.end(), 0) / seconds, 1);

    for (int i = 0; i < count; ++i)
        controller->assign(i, QString());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    QTemporaryDir home;
    mainwindow::useTemporaryHome(home);
    QGuiApplication app(argc, argv);
    mainwindow::setProgramIdentity();
    // --before=F: the 16full CPU figure measured on the code this one
    // replaces; the target is 0.6 × F.
    QStringList wanted = app.arguments().mid(1);
    double before = 0;
    for (const QString& arg : std::as_const(wanted))
        if (arg.startsWith(QLatin1String("--before=")))
            before = arg.mid(9).toDouble();
    wanted.removeIf([](const QString& arg) { return arg.startsWith(QLatin1String("--")); });

    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* controller = nullptr;
    if (!mainwindow::mainObjects(engine, window, controller))
        return 1;
    window->resize(1920, 1080);
    QQuickItem* grid = nullptr;
    mainwindow::spinUntil([&] { return (grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"))) != nullptr; }, 5000);
    if (!grid) {
        std::fprintf(stderr, "no tile grid\n");
        return 1;
    }
    mainwindow::spin(500);

    if (wanted.isEmpty() || wanted.contains(QStringLiteral("build"))) {
        bench::figure("gui.build_ms.8x8", buildMs(window, controller), "<=", 300, 0);
        std::fflush(stdout);
    }
    bool ok = true;
    for (const Case& c : kCases)
        if (wanted.isEmpty() || wanted.contains(QLatin1String(c.name)))
            ok = runCase(c, window, grid, controller, before) && ok;
    return ok ? bench::exitCode() : 1;
}
