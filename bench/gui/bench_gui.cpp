// The multiviewer under load: 16 tiles at proxy bandwidth, each on its own
// test-pattern generator, in the main window as the program loads it. Over
// 10 s it counts the frames each tile's video sink is given against the
// frames its receiver got, the window's frame rate, and the share of the
// GUI thread's time spent busy (its CPU time over the wall time).
// Run under Xvfb with the xcb platform so the video really renders:
//   xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb build/bench/gui/bench_gui
#include "AppController.h"
#include "MainWindowKit.h"
#include "MireGenerator.h"
#include "Slot.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kTiles = 16;
constexpr int kSeconds = 10;
constexpr int kCountKey = 900; // raw-sink key of the frame counters

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}


struct TileCount
{
    Slot* slot = nullptr;
    QVideoSink* sink = nullptr;
    int shown = 0;
    std::shared_ptr<std::atomic<int>> received = std::make_shared<std::atomic<int>>(0);
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QGuiApplication app(argc, argv);
    mainwindow::setProgramIdentity();

    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* controller = nullptr;
    if (!mainwindow::mainObjects(engine, window, controller))
        return 1;
    window->resize(1920, 1080);
    controller->setPreset(4, 4);
    controller->setFullQuality(false);
    while (controller->mires().size() < kTiles)
        controller->addMire();
    for (int i = 0; i < kTiles; ++i)
        controller->startMire(i);

    std::vector<TileCount> tiles(kTiles);
    QQuickItem* grid = nullptr;
    mainwindow::spinUntil([&] { return (grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"))) != nullptr; }, 5000);
    for (int i = 0; i < kTiles; ++i) {
        auto* mire = qobject_cast<MireGenerator*>(controller->mires().at(i));
        const QString suffix = QLatin1Char('(') + mire->name() + QLatin1Char(')');
        QString source;
        mainwindow::spinUntil(
            [&] {
                for (const QString& s : controller->sources())
                    if (s.endsWith(suffix))
                        source = s;
                return !source.isEmpty();
            },
            5000);
        controller->assign(i, source);
        tiles[i].slot = controller->slotAt(i);
    }
    for (QQuickItem* tile : grid->childItems()) {
        auto* slot = tile->property("slot").value<Slot*>();
        for (TileCount& t : tiles) {
            if (t.slot != slot)
                continue;
            QQuickItem* video = mainwindow::findItem(tile, QStringLiteral("video"));
            if (video && !video->childItems().isEmpty())
                t.sink = video->childItems().first()->property("videoSink").value<QVideoSink*>();
        }
    }
    for (const TileCount& t : tiles) {
        if (!t.sink) {
            std::fprintf(stderr, "a tile has no video sink\n");
            return 1;
        }
    }
    if (!mainwindow::spinUntil(
            [&] { return std::all_of(tiles.begin(), tiles.end(), [](const TileCount& t) { return t.slot->receiver()->connected(); }); },
            10000)) {
        std::fprintf(stderr, "some tiles got no picture\n");
        return 1;
    }
    mainwindow::spin(2000); // warm up

    std::atomic<int> swaps{0};
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swaps] { ++swaps; }, Qt::DirectConnection);
    for (TileCount& t : tiles) {
        QObject::connect(t.sink, &QVideoSink::videoFrameChanged, t.sink, [&t] { ++t.shown; });
        t.slot->receiver()->addRawSink(kCountKey, [counter = t.received](const NDIlib_video_frame_v2_t*) { ++*counter; },
                                       nullptr);
    }
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    mainwindow::spin(kSeconds * 1000);
    const double busy = (threadCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) * 1e-9);
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    for (TileCount& t : tiles) {
        t.slot->receiver()->removeRawSink(kCountKey);
        QObject::disconnect(t.sink, nullptr, nullptr, nullptr);
    }
    QObject::disconnect(window, &QQuickWindow::frameSwapped, nullptr, nullptr);

    double minRatio = 1e9, minFps = 1e9, sourceFps = 0;
    for (const TileCount& t : tiles) {
        const int received = t.received->load();
        minRatio = std::min(minRatio, received > 0 ? double(t.shown) / received : 0.0);
        minFps = std::min(minFps, t.shown / seconds);
        sourceFps = std::max(sourceFps, received / seconds);
    }
    std::printf("BENCH gui.shown_share.min16 %.3f >= 0.95\n", minRatio);
    std::printf("BENCH gui.shown_fps.min16 %.1f >= %.1f\n", minFps, 0.95 * sourceFps);
    std::printf("BENCH gui.busy_share %.3f < 0.5\n", busy);
    std::printf("BENCH gui.window_fps %.1f info\n", swaps.load() / seconds);

    controller->stopAllMires();
    return 0;
}
