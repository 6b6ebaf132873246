// How long the GUI thread is held when receivers must stop: 64 tiles in an
// 8 × 8 grid and 16 router outputs, all on sources that are absent (each
// receive thread waits in its 100 ms capture), the outputs in fallback.
//
// - stop.grid_8x8_to_1x1_ms: the preset 1 × 1 (63 tiles stop);
// - stop.to_router_ms: router mode (the 64 tiles stop);
// - stop.toggle_full_ms: Full on (the 64 tiles restart);
// - stop.quit_ms: the application object destroyed (every thread ends).
//
// Absolute times in milliseconds: a stop waits for the capture in progress,
// so the floor is the capture time-out whatever the machine. Not covered:
// the real NDI runtime (its capture and its own threads), and the screens'
// share of the work (tiles destroyed and created by QML).
#include "Ndi.h"
#include "AppController.h"
#include "BenchReport.h"
#include "SettingsStore.h"
#include "Slot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename F>
double timeMs(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

int running(AppController& app)
{
    int n = 0;
    for (int i = 0; i < AppController::kSlotCount; ++i)
        n += app.slotAt(i)->receiver()->isActive() ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qapp(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova bench"));

    auto app = std::make_unique<AppController>();
    app->setPreset(8, 8);
    for (int i = 0; i < AppController::kSlotCount; ++i)
        app->assign(i, QStringLiteral("ABSENT (Caméra %1)").arg(i + 1));
    RouterEngine* router = app->router();
    router->setOutputCount(RouterEngine::kOutputs);
    for (int o = 0; o < RouterEngine::kOutputs; ++o)
        router->routeAndEnable(o, QStringLiteral("ABSENT (Entrée %1)").arg(o + 1));
    // The outputs fall back once their input has been missing for 2 s.
    int fallbacks = 0;
    QElapsedTimer waited;
    waited.start();
    while (fallbacks < RouterEngine::kOutputs && waited.elapsed() < 10000) {
        runEventLoop(100);
        fallbacks = 0;
        for (int o = 0; o < RouterEngine::kOutputs; ++o)
            fallbacks += router->outputAt(o)->inFallback() ? 1 : 0;
    }
    std::fprintf(stderr, "%d tiles receiving, %d outputs in fallback\n", running(*app), fallbacks);
    // Without them the stops would not be those measured.
    if (running(*app) != AppController::kSlotCount || fallbacks != RouterEngine::kOutputs)
        bench::failed("not every tile receives and not every output is in fallback");

    const double grid = timeMs([&] { app->setPreset(1, 1); });
    const int afterGrid = running(*app);
    app->setPreset(8, 8);
    runEventLoop(300);

    const double full = timeMs([&] { app->setFullQuality(true); });
    runEventLoop(300);

    const double toRouter = timeMs([&] { app->setMode(QStringLiteral("router")); });
    const int inRouter = running(*app);
    app->setMode(QStringLiteral("viewer"));
    runEventLoop(300);
    std::fprintf(stderr, "after 1 × 1: %d receiving; in router mode: %d; before quitting: %d\n", afterGrid,
                 inRouter, running(*app));

    const double quit = timeMs([&] { app.reset(); });

    if (afterGrid != 1 || inRouter != 0)
        bench::failed("the tiles did not stop as asked");
    bench::figure("stop.grid_8x8_to_1x1_ms", grid, "<=", 200, 0);
    bench::figure("stop.to_router_ms", toRouter, "<=", 200, 0);
    bench::figure("stop.toggle_full_ms", full, "<=", 200, 0);
    bench::figure("stop.quit_ms", quit, "<=", 200, 0);
    return bench::exitCode();
}
