// Benchmarks on the real NDI runtime, each side by side with a bare NDI
// program (ndi-peer, the SDK's C API only) doing the same work at the same
// time, so that the machine's load meets both alike. Runs inside the
// test harness (bench/real/run.sh), under its X server:
//   real.rx_vs_bare.{full,proxy}.{1,4,9}rx  CPU of the program showing N
//       1080p30 streams in tiles / CPU of a bare receive loop on them;
//   real.send_vs_bare.1080p  a running generator / a bare sender of its
//       picture (its first frame, the same 1080p30 BGRX: the runtime's
//       encoding costs what the picture holds);
//   real.router_cpu_vs_bare  one router output forwarding a 1080p30 source /
//       a bare receive-and-send loop;
//   real.tile_switch_gui_ms  how long a tile's change from one live source
//       to another holds the GUI thread (median of 10);
//   real.router_hop_ms.{30,60}fps  what a router output adds to the arrival
//       time of a frame over receiving its source directly (median);
//   gui.drawn_share.real9  9 sources at full quality in a 3 × 3 grid: the
//       share of the frames each tile's receiver got that its video item
//       drew (uploaded and rendered), the worst tile;
//   real.overload_rss_ratio  64 proxy tiles, the mosaic and 16 router
//       outputs on 16 sources: peak RSS over 30 s beside CPU hogs that
//       saturate the machine / over 30 s without them; with, for each phase,
//       the frames held and dropped per second ("real.overload.*", info).
// Arguments pick the parts to run: "drawn", "tiles", "others", "overload"
// (all four when none is given).
// CPU is the whole process minus the threads of a software OpenGL renderer
// (Mesa's llvmpipe-*), which a machine with a GPU does not have; their share
// is printed apart, as "...renderer" lines (op "info"), and so is the part
// of Qt Quick's render thread, which with a software renderer carries the
// texture uploads ("...render_thread", included in the main figure). Also
// apart: the window's frames per second ("...window_fps") and the bare
// loop's own CPU, in cores ("...bare_cores").
#include "AppController.h"
#include "InteropKit.h"
#include "MainWindowKit.h"
#include "Formats.h"
#include "MireGenerator.h"
#include "MireRenderer.h"
#include "Drops.h"
#include "MosaicOutput.h"
#include "NdiVideoBuffer.h"
#include "NdiVideoSurface.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "Slot.h"
#include "ThreadCpu.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>


using namespace interop;

namespace {

constexpr int kWindowMs = 5000;
const char* kWarmup = "1.5";

struct Cpu
{
    double process = 0; // seconds, every thread that ever ran
    double renderer = 0; // seconds, llvmpipe-* threads alive now
    double renderThread = 0; // seconds, Qt Quick's render thread (included in process)
    double windowFps = 0; // frames the window drew per second
};

Cpu cpuNow()
{
    return {threadcpu::processSeconds(), threadcpu::threadsSeconds("llvmpipe-"),
            threadcpu::threadsSeconds("QSGRenderThread")};
}

// CPU of this process (renderer apart) over kWindowMs, the event loop running.
Cpu measureSelf(QQuickWindow* window = nullptr)
{
    QTest::qWait(1500);
    std::atomic<int> swapped = 0;
    QMetaObject::Connection counting;
    if (window)
        counting = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { ++swapped; },
                                    Qt::DirectConnection);
    const Cpu before = cpuNow();
    QTest::qWait(kWindowMs);
    const Cpu after = cpuNow();
    QObject::disconnect(counting);
    const double seconds = kWindowMs / 1000.0;
    return {(after.process - before.process - (after.renderer - before.renderer)) / seconds,
            (after.renderer - before.renderer) / seconds, (after.renderThread - before.renderThread) / seconds,
            swapped / seconds};
}

// This process's CPU and that of a bare peer doing the same work (its own
// "cpu" line), over the same seconds: both run at once, so that a change in
// the machine's load meets both alike.
struct BesidePeer
{
    Cpu ours;
    double bare = NAN;
};

BesidePeer measureBesidePeer(QStringList args, QQuickWindow* window = nullptr)
{
    args << QStringLiteral("--seconds") << QString::number(1.5 + kWindowMs / 1000.0) << QStringLiteral("--warmup")
         << QString::fromLatin1(kWarmup);
    PeerProcess peer(args);
    BesidePeer m{measureSelf(window)};
    if (!peer.finished(30000))
        return m;
    for (const PeerLine& l : peer.linesOf(QStringLiteral("cpu"))) {
        m.bare = l.words.value(1).toDouble() / l.words.value(3).toDouble();
        break;
    }
    return m;
}

void bench(const char* name, double value, const char* op, double target)
{
    std::printf("BENCH %s %.3f %s %g\n", name, value, op, target);
    std::fflush(stdout);
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool allConnected(AppController* app, int n)
{
    for (int i = 0; i < n; ++i)
        if (!app->slotAt(i)->receiver()->connected())
            return false;
    return true;
}

// The worst tile's share of frames drawn against frames received, the 9
// sources at full quality in a 3 × 3 grid; NAN when a tile has no video item.
double drawnShare(QQuickWindow* window, AppController* app, const QStringList& sources)
{
    constexpr int kCountKey = 900; // raw-sink key of the frame counters
    constexpr int n = 9;
    app->setFullQuality(true);
    app->setPreset(3, 3);
    for (int i = 0; i < n; ++i)
        app->assign(i, sources[i]);
    waitUntil([&] { return allConnected(app, n); }, 10000);
    QTest::qWait(2000); // warm up
    for (int i = 0; i < n; ++i)
        if (app->slotAt(i)->receiver()->resolution() != QStringLiteral("1920×1080"))
            std::fprintf(stderr, "bench_real: tile %d shows %s, not 1920×1080\n", i + 1,
                         qPrintable(app->slotAt(i)->receiver()->resolution()));
    struct Tile
    {
        NdiVideoSurface* surface = nullptr;
        quint64 uploads0 = 0;
        std::shared_ptr<std::atomic<int>> received = std::make_shared<std::atomic<int>>(0);
    };
    std::vector<Tile> tiles(n);
    QQuickItem* grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"));
    for (QQuickItem* tile : grid ? grid->childItems() : QList<QQuickItem*>()) {
        auto* slot = tile->property("slot").value<Slot*>();
        QQuickItem* video = mainwindow::findItem(tile, QStringLiteral("video"));
        for (int i = 0; i < n && video; ++i)
            if (slot == app->slotAt(i))
                for (QQuickItem* child : video->childItems())
                    if (auto* s = qobject_cast<NdiVideoSurface*>(child))
                        tiles[size_t(i)].surface = s;
    }
    double worst = NAN;
    if (std::all_of(tiles.begin(), tiles.end(), [](const Tile& t) { return t.surface; })) {
        for (int i = 0; i < n; ++i)
            app->slotAt(i)->receiver()->addRawSink(
                kCountKey, [counter = tiles[size_t(i)].received](const NDIlib_video_frame_v2_t*) { ++*counter; },
                [](const NDIlib_audio_frame_v3_t*) {});
        waitUntil([&] { return tiles.front().received->load() > 0; }, 2000);
        for (Tile& t : tiles) {
            t.received->store(0);
            t.uploads0 = t.surface->uploads();
        }
        QTest::qWait(kWindowMs);
        worst = 1e9;
        int leastReceived = INT_MAX;
        for (Tile& t : tiles) {
            const int received = t.received->load();
            leastReceived = std::min(leastReceived, received);
            worst = std::min(worst, received > 0 ? double(t.surface->uploads() - t.uploads0) / received : 0.0);
        }
        bench("gui.frames_received_per_s.real9.least_tile", leastReceived / (kWindowMs / 1000.0), "info", 0);
        for (int i = 0; i < n; ++i)
            app->slotAt(i)->receiver()->removeRawSink(kCountKey);
    }
    for (int i = 0; i < n; ++i)
        app->assign(i, QString());
    return worst;
}

// Waits for the window to show and for every one of `sources` to be listed.
void waitForWindowAndSources(QQuickWindow* window, AppController* app, const QStringList& sources)
{
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "bench_real: window not shown\n");
    waitUntil([&] { return std::all_of(sources.begin(), sources.end(), [&](const QString& s) {
                  return app->sources().contains(s);
              }); },
              10000);
}

void receiveInTiles(const QStringList& sources, bool drawn, bool tiles)
{
    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    auto* app = engine.singletonInstance<AppController*>(qmlTypeId("Korvane", 1, 0, "App"));
    if (!window || !app) {
        std::fprintf(stderr, "bench_real: no main window\n");
        return;
    }
    waitForWindowAndSources(window, app, sources);
    if (drawn)
        bench("gui.drawn_share.real9", drawnShare(window, app, sources), ">=", 0.98);
    for (bool full : {true, false}) {
        if (!tiles)
            break;
        app->setFullQuality(full);
        for (int n : {1, 4, 9}) {
            const int side = int(std::ceil(std::sqrt(n)));
            app->setPreset(side, side);
            for (int i = 0; i < n; ++i)
                app->assign(i, sources[i]);
            waitUntil([&] { return allConnected(app, n); }, 10000);
            QStringList args{QStringLiteral("bare-receive")};
            if (!full)
                args << QStringLiteral("--lowest");
            args << sources.mid(0, n);
            const auto [ours, bare] = measureBesidePeer(args, window);
            for (int i = 0; i < n; ++i)
                app->assign(i, QString());
            const QByteArray name = QByteArray("real.rx_vs_bare.") + (full ? "full." : "proxy.")
                                    + QByteArray::number(n) + "rx";
            bench(name.constData(), ours.process / bare, "<=", 1.15);
            bench((name + ".renderer").constData(), ours.renderer / bare, "info", 0);
            bench((name + ".render_thread").constData(), ours.renderThread / bare, "info", 0);
            bench((name + ".window_fps").constData(), ours.windowFps, "info", 0);
            bench((name + ".bare_cores").constData(), bare, "info", 0);
            bench((name + ".bare_cores_per_stream").constData(), bare / n, "info", 0);
        }
    }
}

// `count` bare peers sending 1080p30 with sound as "<prefix> 1" and on
// (`extra`: more of the peer's arguments), each ready when this returns;
// their full names go to `sources`.
void startSenders(const QString& prefix, int count, std::vector<std::unique_ptr<PeerProcess>>& senders,
                  QStringList& sources, const QStringList& extra = {})
{
    const size_t from = senders.size();
    for (int i = 1; i <= count; ++i) {
        const QString own = QStringLiteral("%1 %2").arg(prefix).arg(i);
        senders.push_back(std::make_unique<PeerProcess>(
            QStringList{QStringLiteral("send"), own, QStringLiteral("--size"), QStringLiteral("1920x1080"),
                        QStringLiteral("--audio")}
            + extra));
        sources << fullName(own);
    }
    for (size_t i = from; i < senders.size(); ++i)
        senders[i]->waitForWord(QStringLiteral("ready"), 5000);
}

// Resident memory of this process, in megabytes.
double rssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return NAN;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Over `ms`, the event loop running: the largest RSS, the most frames the
// program held of the runtime, and the frames it dropped by kind, per second.
struct LoadPhase
{
    double peakRssMb = 0;
    int peakFrames = 0;
    ndi::DropTotals dropped{};
};

LoadPhase watchLoad(int ms)
{
    LoadPhase phase;
    const ndi::DropTotals before = ndi::dropTotals();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(250);
        phase.peakRssMb = std::max(phase.peakRssMb, rssMb());
        phase.peakFrames = std::max(phase.peakFrames, ndi::wrappedFramesAlive());
    }
    const ndi::DropTotals after = ndi::dropTotals();
    for (size_t i = 0; i < after.size(); ++i)
        phase.dropped[i] = after[i] - before[i];
    return phase;
}

void benchPhase(const char* name, const LoadPhase& phase, int ms)
{
    static const char* const kinds[] = {"reception", "display", "updates"};
    static_assert(std::size(kinds) == size_t(ndi::Drop::Count));
    const QByteArray prefix = QByteArray("real.overload.") + name;
    bench((prefix + ".rss_mb").constData(), phase.peakRssMb, "info", 0);
    bench((prefix + ".frames_held").constData(), phase.peakFrames, "info", 0);
    for (size_t i = 0; i < phase.dropped.size(); ++i)
        bench((prefix + ".dropped_per_s." + kinds[i]).constData(), phase.dropped[i] / (ms / 1000.0), "info", 0);
}

// real.overload_rss_ratio: 64 proxy tiles on 16 sources, the mosaic and 16
// router outputs routed to the same sources (each output and the mosaic
// watched by a bare receiver), first alone for 30 s, then beside CPU hogs
// that saturate the machine for 30 s: the peak RSS with them over the peak
// without. What a consumer cannot keep up with must be dropped, not kept.
void overload()
{
    constexpr int kSources = 16;
    constexpr int kPhaseMs = 30000;
    // Flat pictures, which cost the runtime little to encode and decode: the
    // load alone must leave the machine room, so that only the hogs saturate it.
    std::vector<std::unique_ptr<PeerProcess>> senders;
    QStringList sources;
    startSenders(QStringLiteral("Load"), kSources, senders, sources, {QStringLiteral("--flat")});

    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* app = nullptr;
    if (!mainwindow::mainObjects(engine, window, app))
        return;
    waitForWindowAndSources(window, app, sources);
    app->setFullQuality(false);
    app->setPreset(8, 8);
    for (int i = 0; i < 64; ++i)
        app->assign(i, sources[i % kSources]);
    RouterEngine* router = app->router();
    router->setOutputCount(16);
    QStringList watched;
    for (int k = 0; k < 16; ++k) {
        router->routeAndEnable(k, sources[k]);
        watched << fullName(router->outputAt(k)->name());
    }
    app->mosaic()->start();
    watched << fullName(app->mosaic()->name());
    waitUntil([&] { return allConnected(app, 64); }, 20000);
    const double seconds = 2 * kPhaseMs / 1000.0 + 20;
    PeerProcess watcher(QStringList{QStringLiteral("bare-receive"), QStringLiteral("--seconds"),
                                    QString::number(seconds)}
                        + watched);
    // The peers stand for the other machines of a plant, which the hogs
    // below do not slow down: only this process competes with them.
    for (const auto& peer : senders)
        setpriority(PRIO_PROCESS, id_t(peer->processId()), -10);
    setpriority(PRIO_PROCESS, id_t(watcher.processId()), -10);
    // Warm up until the memory settles: the runtime's buffers grow for a
    // while after every stream has started.
    for (double last = rssMb(), waited = 0; waited < 90; waited += 5) {
        QTest::qWait(5000);
        const double now = rssMb();
        if (now < last * 1.01)
            break;
        last = now;
    }

    const LoadPhase alone = watchLoad(kPhaseMs);
    std::vector<std::unique_ptr<QProcess>> hogs;
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
        hogs.push_back(std::make_unique<QProcess>());
        hogs.back()->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    }
    const LoadPhase saturated = watchLoad(kPhaseMs);
    for (auto& hog : hogs) {
        hog->kill();
        hog->waitForFinished(5000);
    }
    bench("real.overload_rss_ratio", saturated.peakRssMb / alone.peakRssMb, "<=", 1.3);
    benchPhase("alone", alone, kPhaseMs);
    benchPhase("saturated", saturated, kPhaseMs);
    app->mosaic()->stop();
    router->clearAll();
    for (int i = 0; i < 64; ++i)
        app->assign(i, QString());
}

} // namespace

int main(int argc, char** argv)
{
    ndi::initialize();
    if (!loopbackOnly() || ndi::runtime() != ndi::Runtime::Sdk) {
        std::fprintf(stderr, "bench_real: runs on the NDI runtime inside the harness only (bench/real/run.sh)\n");
        return 2;
    }
    QTemporaryDir home;
    mainwindow::useTemporaryHome(home);
    QGuiApplication app(argc, argv);
    mainwindow::setProgramIdentity();

    const QStringList parts = app.arguments().mid(1);
    const auto wanted = [&](const char* part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    std::vector<std::unique_ptr<PeerProcess>> senders;
    QStringList sources;
    if (wanted("drawn") || wanted("tiles") || wanted("others"))
        startSenders(QStringLiteral("Bench"), 9, senders, sources);
    if (wanted("drawn") || wanted("tiles"))
        receiveInTiles(sources, wanted("drawn"), wanted("tiles"));

    if (wanted("others")) {
        AppController controller;
        auto* mire = qobject_cast<MireGenerator*>(controller.mires().value(0));
        mire->setTone(true);
        controller.startMire(0);
        PeerProcess watcher({QStringLiteral("bare-receive"), fullName(mire->name()), QStringLiteral("--seconds"),
                             QStringLiteral("12")});
        PeerProcess bareWatcher({QStringLiteral("bare-receive"), fullName(QStringLiteral("Bench bare send")),
                                 QStringLiteral("--seconds"), QStringLiteral("12")});
        const formats::Resolution size = formats::kResolutions[mire->resolution()];
        const formats::Rate rate = formats::kRates[mire->rate()];
        const QString picture = home.filePath(QStringLiteral("mire.bgrx"));
        {
            MireRenderer renderer(size.width, size.height, rate.numerator, rate.denominator, mire->name(), QImage(),
                                  QImage());
            const QImage& first = renderer.render(0, mire->pattern(), QDateTime::currentDateTime());
            QFile out(picture);
            if (out.open(QIODevice::WriteOnly))
                for (int y = 0; y < first.height(); ++y)
                    out.write(reinterpret_cast<const char*>(first.constScanLine(y)), qint64(first.width()) * 4);
        }
        const auto [ours, bare] = measureBesidePeer(
            {QStringLiteral("send"), QStringLiteral("Bench bare send"), QStringLiteral("--size"),
             QStringLiteral("%1x%2").arg(size.width).arg(size.height), QStringLiteral("--rate"),
             QStringLiteral("%1/%2").arg(rate.numerator).arg(rate.denominator), QStringLiteral("--fourcc"),
             QStringLiteral("BGRX"), QStringLiteral("--picture"), picture, QStringLiteral("--audio")});
        controller.stopAllMires();
        bench("real.send_vs_bare.1080p", ours.process / bare, "<=", 1.2);
        bench("real.send_vs_bare.1080p.bare_cores", bare, "info", 0);

        // A tile changing from one live source to another: how long the
        // GUI thread is held (median of 10 changes).
        std::vector<double> holds;
        Slot* tile = controller.slotAt(0);
        for (int i = 0; i <= 10; ++i) {
            QElapsedTimer held;
            held.start();
            controller.assign(0, sources[i % 2]);
            if (i > 0)
                holds.push_back(held.nsecsElapsed() / 1e6);
            waitUntil([&] { return tile->receiver()->connected(); }, 10000);
        }
        controller.assign(0, QString());
        std::nth_element(holds.begin(), holds.begin() + holds.size() / 2, holds.end());
        bench("real.tile_switch_gui_ms", holds[holds.size() / 2], "<=", 4);

        RouterEngine* router = controller.router();
        router->routeAndEnable(0, sources[0]);
        const QString out = fullName(router->outputAt(0)->name());
        PeerProcess outWatcher({QStringLiteral("bare-receive"), out, QStringLiteral("--seconds"), QStringLiteral("12")});
        waitUntil([&] { return router->outputAt(0)->live(); }, 10000);
        PeerProcess relayWatcher({QStringLiteral("bare-receive"), fullName(QStringLiteral("Bench relay")),
                                  QStringLiteral("--seconds"), QStringLiteral("12")});
        const auto [routed, relay] =
            measureBesidePeer({QStringLiteral("relay"), sources[0], QStringLiteral("Bench relay")});
        router->route(0, QString());
        bench("real.router_cpu_vs_bare", routed.process / relay, "<=", 1.15);

        for (int rate : {30, 60}) {
            const QString own = QStringLiteral("Bench hop %1").arg(rate);
            PeerProcess source({QStringLiteral("send"), own, QStringLiteral("--size"), QStringLiteral("1920x1080"),
                                QStringLiteral("--rate"), QStringLiteral("%1/1").arg(rate)});
            source.waitForWord(QStringLiteral("ready"), 5000);
            waitUntil([&] { return controller.sources().contains(fullName(own)); }, 10000);
            router->routeAndEnable(1, fullName(own));
            waitUntil([&] { return router->outputAt(1)->live(); }, 10000);
            PeerProcess stamps({QStringLiteral("stamps"), QStringLiteral("--seconds"), QStringLiteral("6"),
                                fullName(own), fullName(router->outputAt(1)->name())});
            stamps.finished(20000);
            std::map<qint64, qint64> direct;
            std::vector<double> hops;
            for (const PeerLine& l : stamps.linesOf(QStringLiteral("stamp")))
                if (l.words.value(1) == QLatin1String("0"))
                    direct[l.words.value(2).toLongLong()] = l.words.value(3).toLongLong();
            for (const PeerLine& l : stamps.linesOf(QStringLiteral("stamp"))) {
                const auto it = direct.find(l.words.value(2).toLongLong());
                if (l.words.value(1) == QLatin1String("1") && it != direct.end())
                    hops.push_back((l.words.value(3).toLongLong() - it->second) / 1e6);
            }
            router->route(1, QString());
            if (hops.empty())
                continue;
            std::nth_element(hops.begin(), hops.begin() + hops.size() / 2, hops.end());
            const QByteArray name = "real.router_hop_ms." + QByteArray::number(rate) + "fps";
            bench(name.constData(), hops[hops.size() / 2], "<=", 1000.0 / rate);
        }
    }
    if (wanted("overload"))
        overload();
    return 0;
}
