// The router screen under load: 16 outputs switched on and routed to 16
// different 1080p test-pattern generators, in the main window as the program
// loads it. Measures how long a switch from the multiviewer to the router
// screen takes until its first frame is on screen (median of 5 switches),
// then the window's frame rate over 10 s while the thumbnails in view play
// (at 1920 px with the preview docked, 8 of the 16 outputs are in view).
// Run under Xvfb with the xcb platform so the video really renders:
//   xvfb-run -a -s "-screen 0 1920x1200x24" env QT_QPA_PLATFORM=xcb build/bench/gui/bench_router_view
#include "BenchReport.h"
#include "AppController.h"
#include "MainWindowKit.h"
#include "MireGenerator.h"
#include "Ndi.h"
#include "RouterEngine.h"
#include "RouterOutput.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstdio>
#include <vector>

namespace {

constexpr int kOutputs = 16;
constexpr int kSeconds = 10;
constexpr int kSwitches = 5;
constexpr int kCountKey = 900; // raw-sink key of the frame counters

int playingThumbnails(QQuickItem* item)
{
    int n = item->objectName() == QLatin1String("thumbnailLoader") && item->property("item").value<QQuickItem*>() ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        n += playingThumbnails(child);
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    QTemporaryDir home;
    mainwindow::useTemporaryHome(home);
    QGuiApplication app(argc, argv);
    mainwindow::setProgramIdentity();

    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* controller = nullptr;
    if (!mainwindow::mainObjects(engine, window, controller))
        return 1;
    window->resize(1920, 1080);
    controller->setMode(QStringLiteral("viewer"));
    RouterEngine* router = controller->router();
    router->setOutputCount(kOutputs);
    while (controller->mires().size() < kOutputs)
        controller->addMire();
    for (int i = 0; i < kOutputs; ++i)
        controller->startMire(i);
    for (int i = 0; i < kOutputs; ++i) {
        const QString own = qobject_cast<MireGenerator*>(controller->mires().at(i))->name();
        QString source;
        mainwindow::spinUntil([&] { return !(source = mainwindow::sourceNamed(router->inputs(), own)).isEmpty(); },
                              5000);
        if (source.isEmpty()) {
            std::fprintf(stderr, "generator %d is not on the network\n", i + 1);
            return 1;
        }
        router->routeAndEnable(i, source);
    }
    if (!mainwindow::spinUntil(
            [&] {
                for (int i = 0; i < kOutputs; ++i)
                    if (!router->outputAt(i)->live())
                        return false;
                return true;
            },
            10000)) {
        std::fprintf(stderr, "some outputs are not live\n");
        return 1;
    }

    // Counted on the render thread; the first swap after a switch is timed there too.
    std::atomic<int> swaps{0};
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> armedAt{-1}, shownAt{-1};
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            ++swaps;
            if (armedAt.load() >= 0 && shownAt.load() < 0)
                shownAt = clock.nsecsElapsed();
        },
        Qt::DirectConnection);
    const auto routerView = [&] { return mainwindow::findItem(window->contentItem(), QStringLiteral("routerView")); };

    std::vector<double> builds;
    for (int n = 0; n < kSwitches; ++n) {
        controller->setMode(QStringLiteral("viewer"));
        mainwindow::spin(500);
        shownAt = -1;
        armedAt = clock.nsecsElapsed();
        controller->setMode(QStringLiteral("router"));
        if (!routerView() || !mainwindow::spinUntil([&] { return shownAt.load() >= 0; }, 5000)) {
            std::fprintf(stderr, "the router screen did not show\n");
            return 1;
        }
        builds.push_back(double(shownAt.load() - armedAt.load()) * 1e-6);
        armedAt = -1;
    }
    std::sort(builds.begin(), builds.end());

    mainwindow::spin(2000); // warm up
    // Frames the 16 sources deliver, to set the window's rate against them.
    auto received = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kOutputs; ++i)
        router->receiverFor(router->outputAt(i)->source())
            ->addRawSink(kCountKey, [received](const NDIlib_video_frame_v2_t*) { ++*received; }, nullptr);
    const int swaps0 = swaps.load();
    QElapsedTimer wall;
    wall.start();
    mainwindow::spin(kSeconds * 1000);
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;
    const double fps = (swaps.load() - swaps0) / seconds;
    const double sourceFps = received->load() / seconds / kOutputs;
    for (int i = 0; i < kOutputs; ++i)
        router->receiverFor(router->outputAt(i)->source())->removeRawSink(kCountKey);
    QObject::disconnect(window, &QQuickWindow::frameSwapped, nullptr, nullptr);

    bench::figure("router_view.build_ms.16", builds[builds.size() / 2], "<=", 500, 0);
    bench::figure("router_view.window_fps.16", fps, ">=", 25, 1);
    // The same rate against the sources' mean rate in this run (25 of 30 fps: 0.83).
    bench::info("router_view.window_vs_source_fps.16", sourceFps > 0 ? fps / sourceFps : NAN, 2);
    // Thumbnails scrolled out of the matrix's view make no video item.
    bench::info("router_view.thumbnails_in_view.16", playingThumbnails(window->contentItem()), 0);

    controller->stopAllMires();
    return bench::exitCode();
}
