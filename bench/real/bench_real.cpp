// Benchmarks on the real NDI runtime, inside the test harness and under its
// X server (bench/real/run.sh). The sources are bare NDI programs of their
// own ("cameras": ndi-peer, the SDK's C API only, sending a camera's
// picture at 1920 × 1080, 30 frames/s, with sound). A CPU figure is
// measured beside a bare program doing the same work over the same
// seconds, so that the machine's load meets both alike.
//
// Parts, by name on the command line (all of them when none is given):
//   tiles   real.rx_own_vs_bare.{full,proxy}.{1,4,9,16}rx: the program
//           showing N streams in tiles, its CPU without the renderer's
//           (Mesa's llvmpipe-* threads and Qt Quick's render thread: a GPU
//           takes the one over, and the other's work follows the window and
//           its uploads, measured apart below) / the CPU of a bare receive
//           loop on the same streams. Apart, as info: the whole process but
//           llvmpipe (".whole", the figure once judged here), the render
//           thread's and llvmpipe's shares, the parts of the figure that are
//           not the runtime's (the GUI thread, the capture loops, Qt's X
//           event thread, the source finder), the window's frames per
//           second and the bare loop's cores, in all and per stream.
//   drawn   16 streams at full quality in 4 × 4 tiles, and 64 proxy tiles
//           in 8 × 8 (16 cameras, each in four tiles: the runtime decodes for
//           each receiver, so this is the work of 64 streams with a quarter
//           of the senders), with no bare loop beside:
//           real.drawn_share.{16full,64proxy}: of the frames each tile's
//               receiver got, the share its video item drew (worst tile);
//           gui.uploads_per_new_frame.real{16full,64proxy}: uploads over
//               those of a frame not uploaded just before (worst tile);
//           real.render_ms_per_upload.{full,proxy}: CPU of Qt Quick's
//               render thread per picture uploaded / one memcpy of that
//               picture (the frame as received), in the same run; apart,
//               the thread's time per window frame, the uploads per window
//               frame, the share of the frame's bytes an upload carries (a
//               tile showing it at 1/n of its height uploads every n-th row)
//               and the same time against a memcpy of those bytes alone.
//   send    real.send_vs_bare.1080p: a running generator / a bare sender of
//           its picture (its first frame, the same 1080p30 BGRX).
//   switch  real.tile_switch_gui_ms: how long a tile's change from one live
//           source to another holds the GUI thread (median of 10).
//   router  real.router_cpu_vs_bare: one router output forwarding a camera
//           / a bare receive-and-send loop; real.router_hop_ms.{30,60}fps:
//           what a router output adds to the arrival time of a frame over
//           receiving its source directly (median).
//   forward real.forward_hop_ms.{30,60}fps, .after_stall.{30,60}fps and
//           real.forward_drop_share: a tile's re-send beside a bare
//           receiver of its camera, a 200 ms stall of the tile's receive
//           thread in the middle (see forwardHops).
//   overload real.overload_rss_ratio: the program's peak memory under a
//           full load (64 proxy tiles, the mosaic, 16 router outputs) beside
//           CPU hogs that saturate the machine / without them, 30 s each
//           (see overloadMemory).
// A part that could not measure says why on the error output, and the
// program then exits non-zero.
#include "AppController.h"
#include "BenchReport.h"
#include "Drops.h"
#include "Formats.h"
#include "InteropKit.h"
#include "MainWindowKit.h"
#include "MireGenerator.h"
#include "MireRenderer.h"
#include "MosaicOutput.h"
#include "NdiVideoBuffer.h"
#include "NdiVideoSurface.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "SettingsStore.h"
#include "Slot.h"
#include "ThreadCpu.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace interop;
using bench::failed;
using bench::figure;
using bench::info;

namespace {

constexpr int kWindowMs = 5000;
const char* kWarmup = "1.5";

// CPU seconds of this process so far: every thread, and two kinds apart.
struct CpuSeconds
{
    double process = 0;      // every thread that ever ran
    double llvmpipe = 0;     // Mesa's software rasteriser's threads, alive now
    double renderThread = 0; // Qt Quick's render thread
    // Parts of the rest, alive now, printed apart with the tiles' figure:
    double capture = 0;  // the receivers' capture loops
    double xEvents = 0;  // Qt's thread reading the X server's connection
    double finder = 0;   // the source finder's thread
};

CpuSeconds cpuNow()
{
    return {threadcpu::processSeconds(),
            threadcpu::threadsSeconds("llvmpipe-"),
            threadcpu::threadsSeconds("QSGRenderThread"),
            threadcpu::threadsSeconds("ndi-receive"),
            threadcpu::threadsSeconds("QXcbEventQueue"),
            threadcpu::threadsSeconds("ndi-finder")};
}

// Cores of this process over a window of time.
struct Cores
{
    double process = 0, llvmpipe = 0, renderThread = 0;
    double guiThread = 0;
    double capture = 0, xEvents = 0, finder = 0;
    double windowFps = 0; // frames the window drew per second

    // What the program itself does: all but the renderer's threads.
    double own() const { return process - llvmpipe - renderThread; }
};

// Runs the event loop for `ms` as the program's own does, asleep until an
// event comes. QTest::qWait instead wakes the GUI thread every 10 ms and
// handles what came meanwhile in one go: a CPU figure of the GUI thread
// measured in it counts 100 wake-ups a second that the program never makes,
// and the window's frames follow those wake-ups instead of the pictures.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// This process's cores over kWindowMs, the event loop running.
Cores measureSelf(QQuickWindow* window = nullptr)
{
    runFor(1500);
    std::atomic<int> swapped = 0;
    QMetaObject::Connection counting;
    if (window)
        counting = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { ++swapped; },
                                    Qt::DirectConnection);
    const CpuSeconds before = cpuNow();
    const double gui0 = threadcpu::thisThreadSeconds();
    runFor(kWindowMs);
    const double gui = threadcpu::thisThreadSeconds() - gui0;
    const CpuSeconds after = cpuNow();
    QObject::disconnect(counting);
    const double seconds = kWindowMs / 1000.0;
    Cores c;
    c.process = (after.process - before.process) / seconds;
    c.llvmpipe = (after.llvmpipe - before.llvmpipe) / seconds;
    c.renderThread = (after.renderThread - before.renderThread) / seconds;
    c.guiThread = gui / seconds;
    c.capture = (after.capture - before.capture) / seconds;
    c.xEvents = (after.xEvents - before.xEvents) / seconds;
    c.finder = (after.finder - before.finder) / seconds;
    c.windowFps = swapped / seconds;
    return c;
}

// This process's cores and those of a bare peer doing the same work (its
// own "cpu" line), over the same seconds.
struct BesidePeer
{
    Cores ours;
    double bare = NAN;
};

// The peers' processes are run from a thread of their own: each QProcess
// watches its pipe and its end in the event loop of the thread it lives in,
// and 16 cameras on the GUI thread made every wake-up of the program's loop
// look at 32 descriptors that the program itself never has (a fifth of the
// GUI thread's time in the figures that measure it).
class PeerThread
{
public:
    PeerThread()
    {
        m_thread.start();
        m_host.moveToThread(&m_thread);
    }
    ~PeerThread()
    {
        run([this] { m_host.moveToThread(QCoreApplication::instance()->thread()); });
        m_thread.quit();
        m_thread.wait();
    }
    // Runs `work` on the thread and waits for it.
    void run(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(&m_host, work, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_host;
};

// Bare peers standing for cameras, started when a part first needs them
// and kept for the rest of the run, on the peers' thread.
class Cameras
{
public:
    explicit Cameras(PeerThread& thread) : m_thread(thread) {}
    ~Cameras()
    {
        m_thread.run([this] { m_peers.clear(); });
    }
    // The full names of the first n; empty when one of them did not start.
    QStringList first(int n)
    {
        QStringList names;
        m_thread.run([&] { names = start(n); });
        return names;
    }

private:
    QStringList start(int n)
    {
        const int had = int(m_peers.size());
        for (int i = had + 1; i <= n; ++i) {
            m_peers.push_back(std::make_unique<PeerProcess>(
                QStringList{QStringLiteral("send"), QStringLiteral("Bench %1").arg(i), QStringLiteral("--size"),
                            QStringLiteral("1920x1080"), QStringLiteral("--audio")}));
            m_names << fullName(QStringLiteral("Bench %1").arg(i));
        }
        for (int i = had; i < n; ++i)
            if (!m_peers[size_t(i)]->waitForWord(QStringLiteral("ready"), 10000)) {
                failed("camera " + m_names[i].toStdString() + " did not start");
                return {};
            }
        return m_names.mid(0, n);
    }

    PeerThread& m_thread;
    std::vector<std::unique_ptr<PeerProcess>> m_peers;
    QStringList m_names;
};

BesidePeer measureBesidePeer(PeerThread& thread, QStringList args, QQuickWindow* window = nullptr)
{
    args << QStringLiteral("--seconds") << QString::number(1.5 + kWindowMs / 1000.0) << QStringLiteral("--warmup")
         << QString::fromLatin1(kWarmup);
    std::unique_ptr<PeerProcess> peer;
    thread.run([&] { peer = std::make_unique<PeerProcess>(args); });
    BesidePeer m{measureSelf(window)};
    thread.run([&] {
        if (peer->finished(30000))
            for (const PeerLine& l : peer->linesOf(QStringLiteral("cpu"))) {
                m.bare = l.words.value(1).toDouble() / l.words.value(3).toDouble();
                break;
            }
        peer.reset();
    });
    if (!std::isfinite(m.bare) || m.bare <= 0) {
        failed("the bare peer (" + args.join(QLatin1Char(' ')).toStdString() + ") gave no CPU reading");
        m.bare = NAN;
    }
    return m;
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

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The main window as the program loads it.
struct MainWindow
{
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    AppController* app = nullptr;

    bool load()
    {
        mainwindow::loadMain(engine);
        if (!mainwindow::mainObjects(engine, window, app) || !QTest::qWaitForWindowExposed(window)) {
            failed("the main window did not show");
            return false;
        }
        return true;
    }
};

// What the parts share: the cameras, and the program's objects, made when
// a part first needs them. The window and the bare controller never live
// at once: each is an application controller of its own.
struct Bench
{
    explicit Bench(QTemporaryDir& dir) : home(dir) {}

    QTemporaryDir& home;
    PeerThread peers;
    Cameras cameras{peers};
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<AppController> controller;

    MainWindow* window()
    {
        controller.reset();
        if (!main) {
            main = std::make_unique<MainWindow>();
            if (!main->load())
                main.reset();
        }
        return main.get();
    }
    AppController& app()
    {
        main.reset();
        if (!controller)
            controller = std::make_unique<AppController>();
        return *controller;
    }
};

// Waits for the application to list every source; false, failing the run,
// when one stays missing.
bool seesSources(AppController* app, const QStringList& sources)
{
    if (sources.isEmpty())
        return false;
    if (waitUntil([&] { return std::all_of(sources.begin(), sources.end(), [&](const QString& s) {
                     return app->sources().contains(s);
                 }); },
                  15000))
        return true;
    failed("the program did not find every source");
    return false;
}

// Shows `sources` in the first tiles of a grid of `side` × `side`, tile i
// the source i modulo their number, and waits until every tile receives.
bool showInTiles(AppController* app, const QStringList& sources, int tiles, int side, bool full)
{
    app->setFullQuality(full);
    app->setPreset(side, side);
    for (int i = 0; i < tiles; ++i)
        app->assign(i, sources[i % sources.size()]);
    if (waitUntil([&] {
            for (int i = 0; i < tiles; ++i)
                if (!app->slotAt(i)->receiver()->connected())
                    return false;
            return true;
        },
                  15000))
        return true;
    failed(QStringLiteral("not every one of %1 tiles received").arg(tiles).toStdString());
    return false;
}

void clearTiles(AppController* app, int tiles)
{
    for (int i = 0; i < tiles; ++i)
        app->assign(i, QString());
}

// The video items of the first `tiles` tiles; empty when one is missing.
std::vector<NdiVideoSurface*> surfacesOf(QQuickWindow* window, AppController* app, int tiles)
{
    std::vector<NdiVideoSurface*> surfaces(size_t(tiles), nullptr);
    QQuickItem* grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"));
    for (QQuickItem* tile : grid ? grid->childItems() : QList<QQuickItem*>()) {
        auto* slot = tile->property("slot").value<Slot*>();
        QQuickItem* video = mainwindow::findItem(tile, QStringLiteral("video"));
        for (int i = 0; i < tiles && video; ++i)
            if (slot == app->slotAt(i))
                for (QQuickItem* child : video->childItems())
                    if (auto* s = qobject_cast<NdiVideoSurface*>(child))
                        surfaces[size_t(i)] = s;
    }
    if (std::any_of(surfaces.begin(), surfaces.end(), [](NdiVideoSurface* s) { return !s; })) {
        failed("a tile has no video item");
        return {};
    }
    return surfaces;
}

void tileCosts(Bench& b)
{
    const QStringList sources = b.cameras.first(16);
    MainWindow* w = b.window();
    if (!w || !seesSources(w->app, sources))
        return;
    for (bool full : {true, false}) {
        for (int n : {1, 4, 9, 16}) {
            if (!showInTiles(w->app, sources, n, int(std::ceil(std::sqrt(n))), full))
                continue;
            QStringList args{QStringLiteral("bare-receive")};
            if (!full)
                args << QStringLiteral("--lowest");
            args << sources.mid(0, n);
            const auto [ours, bare] = measureBesidePeer(b.peers, args, w->window);
            clearTiles(w->app, n);
            const std::string name =
                std::string("real.rx_own_vs_bare.") + (full ? "full." : "proxy.") + std::to_string(n) + "rx";
            figure(name, ours.own() / bare, "<=", 1.10);
            info(name + ".whole", (ours.process - ours.llvmpipe) / bare);
            info(name + ".render_thread", ours.renderThread / bare);
            info(name + ".gui_thread", ours.guiThread / bare);
            info(name + ".capture_loops", ours.capture / bare);
            info(name + ".x_event_thread", ours.xEvents / bare);
            info(name + ".finder", ours.finder / bare);
            info(name + ".renderer", ours.llvmpipe / bare);
            info(name + ".window_fps", ours.windowFps, 1);
            info(name + ".bare_cores", bare);
            info(name + ".bare_cores_per_stream", bare / n);
        }
    }
}

// One load of tiles with nothing beside: how much of what the tiles get
// is drawn, and what the render thread spends per upload.
struct DrawnCase
{
    const char* name;
    int tiles, side;
    bool full;
    const char* uploadName; // of the render-thread figure
};

void drawnShare(MainWindow* w, const QStringList& sources, const DrawnCase& c)
{
    constexpr int kCountKey = 900; // raw-sink key of the frame counters
    if (!showInTiles(w->app, sources, c.tiles, c.side, c.full))
        return;
    const std::vector<NdiVideoSurface*> surfaces = surfacesOf(w->window, w->app, c.tiles);
    if (surfaces.empty())
        return clearTiles(w->app, c.tiles);
    runFor(2000); // warm up
    struct Count
    {
        std::atomic<int> received{0};
        std::atomic<qint64> frameBytes{0};
        quint64 uploads0 = 0, repeats0 = 0, bytes0 = 0;
    };
    std::vector<std::shared_ptr<Count>> counts;
    for (int i = 0; i < c.tiles; ++i) {
        counts.push_back(std::make_shared<Count>());
        w->app->slotAt(i)->receiver()->addRawSink(
            kCountKey,
            [count = counts.back()](const NDIlib_video_frame_v2_t* f) {
                ++count->received;
                count->frameBytes = qint64(f->line_stride_in_bytes) * f->yres;
            },
            [](const NDIlib_audio_frame_v3_t*) {});
    }
    waitUntil([&] { return counts.front()->received.load() > 0; }, 2000);
    for (int i = 0; i < c.tiles; ++i) {
        counts[size_t(i)]->received = 0;
        counts[size_t(i)]->uploads0 = surfaces[size_t(i)]->uploads();
        counts[size_t(i)]->repeats0 = surfaces[size_t(i)]->repeatedUploads();
        counts[size_t(i)]->bytes0 = surfaces[size_t(i)]->uploadedBytes();
    }
    std::atomic<int> swapped = 0;
    const QMetaObject::Connection counting = QObject::connect(
        w->window, &QQuickWindow::frameSwapped, w->window, [&swapped] { ++swapped; }, Qt::DirectConnection);
    const double render0 = threadcpu::threadsSeconds("QSGRenderThread");
    runFor(kWindowMs);
    const double render = threadcpu::threadsSeconds("QSGRenderThread") - render0;
    QObject::disconnect(counting);
    double share = 1e9, perNew = 0;
    bool everyTileDrewNew = true;
    quint64 uploads = 0, bytes = 0;
    int least = INT_MAX;
    for (int i = 0; i < c.tiles; ++i) {
        const Count& count = *counts[size_t(i)];
        const int received = count.received.load();
        const quint64 up = surfaces[size_t(i)]->uploads() - count.uploads0;
        const quint64 fresh = up - (surfaces[size_t(i)]->repeatedUploads() - count.repeats0);
        least = std::min(least, received);
        share = std::min(share, received > 0 ? double(up) / received : 0.0);
        everyTileDrewNew = everyTileDrewNew && fresh > 0;
        perNew = std::max(perNew, fresh > 0 ? double(up) / double(fresh) : 0.0);
        uploads += up;
        bytes += surfaces[size_t(i)]->uploadedBytes() - count.bytes0;
        w->app->slotAt(i)->receiver()->removeRawSink(kCountKey);
    }
    const double copy = bench::memcpySeconds(size_t(counts.front()->frameBytes.load()));
    // A picture shown at 1/n of its height is uploaded every n-th row: what
    // the thread copies is that much smaller than the frame.
    const size_t bytesPerUpload = uploads > 0 ? size_t(bytes / uploads) : 0;
    const double copyUploaded = bench::memcpySeconds(bytesPerUpload);
    clearTiles(w->app, c.tiles);
    if (least == 0)
        failed(std::string(c.name) + ": a tile received nothing");
    figure(std::string("real.drawn_share.") + c.name, share, ">=", 0.98);
    figure(std::string("gui.uploads_per_new_frame.real") + c.name, everyTileDrewNew ? perNew : NAN, "<=", 1.02);
    const double perUpload = uploads > 0 ? render / double(uploads) : NAN;
    figure(std::string("real.render_ms_per_upload.") + c.uploadName, perUpload / copy, "<=", 3, 2);
    info(std::string("real.render_ms_per_upload.") + c.uploadName + ".ms", perUpload * 1e3);
    info(std::string("real.render_ms_per_upload.") + c.uploadName + ".memcpy_ms", copy * 1e3);
    info(std::string("real.render_ms_per_upload.") + c.uploadName + ".uploaded_share", double(bytesPerUpload) / double(counts.front()->frameBytes.load()));
    info(std::string("real.render_ms_per_upload.") + c.uploadName + ".vs_memcpy_of_rows_uploaded", perUpload / copyUploaded, 2);
    // What the thread spends on each window frame whatever it uploads
    // weighs on each upload as there are fewer of them per window frame.
    info(std::string("real.render_ms_per_upload.") + c.uploadName + ".per_window_frame_ms",
         swapped > 0 ? render / swapped * 1e3 : NAN);
    info(std::string("real.render_ms_per_upload.") + c.uploadName + ".uploads_per_window_frame",
         swapped > 0 ? double(uploads) / swapped : NAN, 1);
    info(std::string("real.frames_received_per_s.") + c.name + ".least_tile", least / (kWindowMs / 1000.0), 1);
}

void drawnShares(Bench& b)
{
    const QStringList sources = b.cameras.first(16);
    MainWindow* w = b.window();
    if (!w || !seesSources(w->app, sources))
        return;
    for (const DrawnCase& c : {DrawnCase{"16full", 16, 4, true, "full"}, DrawnCase{"64proxy", 64, 8, false, "proxy"}})
        drawnShare(w, sources, c);
}

void generatorCost(Bench& b)
{
    AppController& controller = b.app();
    auto* mire = qobject_cast<MireGenerator*>(controller.mires().value(0));
    mire->setTone(true);
    controller.startMire(0);
    PeerProcess watcher({QStringLiteral("bare-receive"), fullName(mire->name()), QStringLiteral("--seconds"),
                         QStringLiteral("12")});
    PeerProcess bareWatcher({QStringLiteral("bare-receive"), fullName(QStringLiteral("Bench bare send")),
                             QStringLiteral("--seconds"), QStringLiteral("12")});
    const formats::Resolution size = formats::kResolutions[mire->resolution()];
    const formats::Rate rate = formats::kRates[mire->rate()];
    const QString picture = b.home.filePath(QStringLiteral("mire.bgrx"));
    {
        MireRenderer renderer(size.width, size.height, rate.numerator, rate.denominator, mire->name(), QImage(),
                              QImage());
        const QImage& first = renderer.render(0, mire->pattern(), QDateTime::currentDateTime());
        QFile out(picture);
        if (out.open(QIODevice::WriteOnly))
            for (int y = 0; y < first.height(); ++y)
                out.write(reinterpret_cast<const char*>(first.constScanLine(y)), qint64(first.width()) * 4);
    }
    const auto [ours, bare] = measureBesidePeer(b.peers,
        {QStringLiteral("send"), QStringLiteral("Bench bare send"), QStringLiteral("--size"),
         QStringLiteral("%1x%2").arg(size.width).arg(size.height), QStringLiteral("--rate"),
         QStringLiteral("%1/%2").arg(rate.numerator).arg(rate.denominator), QStringLiteral("--fourcc"),
         QStringLiteral("BGRX"), QStringLiteral("--picture"), picture, QStringLiteral("--audio")});
    controller.stopAllMires();
    figure("real.send_vs_bare.1080p", (ours.process - ours.llvmpipe) / bare, "<=", 1.2);
    info("real.send_vs_bare.1080p.bare_cores", bare);
}

void tileSwitch(Bench& b)
{
    const QStringList sources = b.cameras.first(2);
    AppController& controller = b.app();
    if (!seesSources(&controller, sources))
        return;
    std::vector<double> holds;
    Slot* tile = controller.slotAt(0);
    for (int i = 0; i <= 10; ++i) {
        QElapsedTimer held;
        held.start();
        controller.assign(0, sources[i % 2]);
        if (i > 0)
            holds.push_back(held.nsecsElapsed() / 1e6);
        if (!waitUntil([&] { return tile->receiver()->connected(); }, 10000)) {
            failed("a tile did not receive after a change of source");
            break;
        }
    }
    controller.assign(0, QString());
    figure("real.tile_switch_gui_ms", median(holds), "<=", 4);
}

// What a "stamps" peer saw of a source (its first) and of the same frames
// passed on by the program (its second), matched by timecode: when the
// first got each frame, and how much later the second did; and the first
// one's frames, between the first and the last match, that never came
// through.
struct Hops
{
    struct Hop
    {
        qint64 directNs;
        double ms;
    };
    std::vector<Hop> hops;
    std::vector<qint64> missing; // timecodes
    size_t direct = 0;

    explicit Hops(const PeerProcess& stamps)
    {
        std::map<qint64, qint64> first, second;
        for (const PeerLine& l : stamps.linesOf(QStringLiteral("stamp")))
            (l.words.value(1) == QLatin1String("0") ? first : second)[l.words.value(2).toLongLong()] =
                l.words.value(3).toLongLong();
        qint64 from = LLONG_MAX, to = LLONG_MIN;
        for (const auto& [timecode, ns] : second)
            if (const auto it = first.find(timecode); it != first.end()) {
                hops.push_back({it->second, (ns - it->second) / 1e6});
                from = std::min(from, it->second);
                to = std::max(to, it->second);
            }
        for (const auto& [timecode, ns] : first)
            if (ns >= from && ns <= to) {
                ++direct;
                if (!second.count(timecode))
                    missing.push_back(timecode);
            }
    }
    // In milliseconds, of the frames the first source got from `fromNs` on.
    std::vector<double> ms(qint64 fromNs = LLONG_MIN) const
    {
        std::vector<double> out;
        for (const Hop& h : hops)
            if (h.directNs >= fromNs)
                out.push_back(h.ms);
        return out;
    }
};

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void routerCosts(Bench& b)
{
    const QStringList sources = b.cameras.first(1);
    AppController& controller = b.app();
    if (!seesSources(&controller, sources))
        return;
    RouterEngine* router = controller.router();
    router->routeAndEnable(0, sources[0]);
    const QString out = fullName(router->outputAt(0)->name());
    PeerProcess outWatcher({QStringLiteral("bare-receive"), out, QStringLiteral("--seconds"), QStringLiteral("12")});
    if (!waitUntil([&] { return router->outputAt(0)->live(); }, 10000))
        failed("the router output did not go live");
    PeerProcess relayWatcher({QStringLiteral("bare-receive"), fullName(QStringLiteral("Bench relay")),
                              QStringLiteral("--seconds"), QStringLiteral("12")});
    const auto [routed, relay] =
        measureBesidePeer(b.peers, {QStringLiteral("relay"), sources[0], QStringLiteral("Bench relay")});
    router->route(0, QString());
    figure("real.router_cpu_vs_bare", (routed.process - routed.llvmpipe) / relay, "<=", 1.15);

    for (int rate : {30, 60}) {
        const QString own = QStringLiteral("Bench hop %1").arg(rate);
        PeerProcess source({QStringLiteral("send"), own, QStringLiteral("--size"), QStringLiteral("1920x1080"),
                            QStringLiteral("--rate"), QStringLiteral("%1/1").arg(rate)});
        std::vector<double> hops;
        if (source.waitForWord(QStringLiteral("ready"), 10000) && seesSources(&controller, {fullName(own)})) {
            router->routeAndEnable(1, fullName(own));
            waitUntil([&] { return router->outputAt(1)->live(); }, 10000);
            PeerProcess stamps({QStringLiteral("stamps"), QStringLiteral("--seconds"), QStringLiteral("6"),
                                fullName(own), fullName(router->outputAt(1)->name())});
            stamps.finished(20000);
            hops = Hops(stamps).ms();
            router->route(1, QString());
        }
        figure("real.router_hop_ms." + std::to_string(rate) + "fps", median(hops), "<=", 1000.0 / rate);
    }
}

// A tile re-sending a camera, beside a bare receiver of the same camera,
// at 30 and 60 frames/s for 20 s each; in the middle of each run the
// tile's receive thread is held 200 ms once, as a busy machine holds it:
//   real.forward_hop_ms.{30,60}fps  what the re-send adds to the arrival of
//       a frame over receiving the camera directly (median of the run);
//   real.forward_hop_ms.after_stall.{30,60}fps  the same from 1 s after the
//       stall on: no backlog is left (the worst one apart, as info);
//   real.forward_drop_share  frames the bare receiver got that the
//       re-send's receiver never did, both rates together. Apart, as info,
//       the part of them that the tile's own receiver never got either:
//       those the runtime let go of while the receive thread was held.
void forwardHops(Bench& b)
{
    AppController& controller = b.app();
    Slot* tile = controller.slotAt(0);
    constexpr int kStallKey = 77;
    constexpr qint64 kRunNs = 20'000'000'000;
    size_t direct = 0, missing = 0, neverReceived = 0;
    for (int rate : {30, 60}) {
        const QString own = QStringLiteral("Bench forward %1").arg(rate);
        PeerProcess source({QStringLiteral("send"), own, QStringLiteral("--size"), QStringLiteral("1920x1080"),
                            QStringLiteral("--rate"), QStringLiteral("%1/1").arg(rate)});
        if (!source.waitForWord(QStringLiteral("ready"), 10000) || !seesSources(&controller, {fullName(own)})) {
            failed("camera " + own.toStdString() + " did not start");
            continue;
        }
        tile->setOutputName(QStringLiteral("Bench forwarded %1").arg(rate));
        controller.assign(0, fullName(own));
        controller.setForward(0, true);
        if (!waitUntil([&] { return tile->receiver()->connected(); }, 10000))
            failed("the tile did not receive " + own.toStdString());
        // A raw sink may be called once more after its removal: what it
        // touches lives as long as the sink.
        struct Stall
        {
            std::atomic<qint64> at{LLONG_MAX}, end{0};
            std::mutex mutex;
            std::set<qint64> received; // timecodes the tile's receiver got
        };
        auto stall = std::make_shared<Stall>();
        tile->receiver()->addRawSink(
            kStallKey,
            [stall](const NDIlib_video_frame_v2_t* f) {
                {
                    std::lock_guard lock(stall->mutex);
                    stall->received.insert(f->timecode);
                }
                if (steadyNs() < stall->at.load())
                    return;
                stall->at = LLONG_MAX;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                stall->end = steadyNs();
            },
            [](const NDIlib_audio_frame_v3_t*) {});
        stall->at = steadyNs() + kRunNs / 2;
        PeerProcess stamps({QStringLiteral("stamps"), QStringLiteral("--seconds"),
                            QString::number(kRunNs / 1'000'000'000), fullName(own),
                            fullName(tile->effectiveOutputName())});
        stamps.finished(int(kRunNs / 1'000'000) + 20000);
        tile->receiver()->removeRawSink(kStallKey);
        controller.setForward(0, false);
        controller.assign(0, QString());
        if (stall->end.load() == 0)
            failed("no stall in the " + std::to_string(rate) + " frames/s run");

        const Hops hops(stamps);
        direct += hops.direct;
        missing += hops.missing.size();
        {
            std::lock_guard lock(stall->mutex);
            for (qint64 timecode : hops.missing)
                neverReceived += stall->received.count(timecode) ? 0 : 1;
        }
        const std::string r = std::to_string(rate) + "fps";
        figure("real.forward_hop_ms." + r, median(hops.ms()), "<=", 1000.0 / rate);
        const std::vector<double> after = hops.ms(stall->end.load() + 1'000'000'000);
        figure("real.forward_hop_ms.after_stall." + r, median(after), "<=", 1000.0 / rate);
        info("real.forward_hop_ms.after_stall.worst." + r,
             after.empty() ? NAN : *std::max_element(after.begin(), after.end()));
    }
    figure("real.forward_drop_share", direct ? double(missing) / direct : NAN, "<=", 0.002, 4);
    info("real.forward_drops.not_received_by_the_tile", double(neverReceived), 0);
    info("real.forward_drops.frames_compared", double(direct), 0);
}

// Resident memory of this process, in megabytes.
double rssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return NAN;
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Over `ms`, the event loop running: the largest RSS, the most frames the
// program held of the runtime, and the frames it dropped, by kind.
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

void reportPhase(const char* name, const LoadPhase& phase, int ms)
{
    static const char* const kinds[] = {"reception", "display", "updates"};
    static_assert(std::size(kinds) == size_t(ndi::Drop::Count));
    const std::string prefix = std::string("real.overload.") + name;
    info(prefix + ".rss_mb", phase.peakRssMb, 0);
    info(prefix + ".frames_held", phase.peakFrames, 0);
    for (size_t i = 0; i < phase.dropped.size(); ++i)
        info(prefix + ".dropped_per_s." + kinds[i], phase.dropped[i] / (ms / 1000.0), 1);
}

// 64 proxy tiles on 16 sources, the mosaic and 16 router outputs routed to
// the same sources, each output and the mosaic watched by a bare receiver:
// the peak RSS over 30 s beside CPU hogs that saturate the machine, over
// that of 30 s without them, once the memory has settled. What a consumer
// cannot keep up with must be dropped, not kept. The sources send the flat
// picture, which costs the runtime little, so that the load alone leaves
// the machine room; the peers, which stand for other machines, run before
// the hogs, so that only this process competes with them.
void overloadMemory(Bench& b)
{
    constexpr int kSources = 16;
    constexpr int kPhaseMs = 30000;
    std::vector<std::unique_ptr<PeerProcess>> peers;
    QStringList sources;
    for (int i = 1; i <= kSources; ++i) {
        const QString own = QStringLiteral("Load %1").arg(i);
        peers.push_back(std::make_unique<PeerProcess>(QStringList{QStringLiteral("send"), own, QStringLiteral("--size"),
                                                                  QStringLiteral("1920x1080"), QStringLiteral("--audio"),
                                                                  QStringLiteral("--flat")}));
        sources << fullName(own);
    }
    for (auto& peer : peers)
        if (!peer->waitForWord(QStringLiteral("ready"), 10000))
            return failed("a source of the load did not start");
    MainWindow* w = b.window();
    if (!w || !seesSources(w->app, sources) || !showInTiles(w->app, sources, 64, 8, false))
        return;
    AppController* app = w->app;
    RouterEngine* router = app->router();
    router->setOutputCount(RouterEngine::kOutputs);
    QStringList watched;
    for (int k = 0; k < RouterEngine::kOutputs; ++k) {
        router->routeAndEnable(k, sources[k]);
        watched << fullName(router->outputAt(k)->name());
    }
    app->mosaic()->start();
    watched << fullName(app->mosaic()->name());
    peers.push_back(std::make_unique<PeerProcess>(
        QStringList{QStringLiteral("bare-receive"), QStringLiteral("--seconds"), QStringLiteral("200")} + watched));
    for (auto& peer : peers)
        setpriority(PRIO_PROCESS, id_t(peer->processId()), -10);
    // The runtime's buffers grow for a while after every stream has started.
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
    figure("real.overload_rss_ratio", saturated.peakRssMb / alone.peakRssMb, "<=", 1.3);
    reportPhase("alone", alone, kPhaseMs);
    reportPhase("saturated", saturated, kPhaseMs);
    app->mosaic()->stop();
    router->clearAll();
    clearTiles(app, 64);
}

struct Part
{
    const char* name;
    void (*run)(Bench&);
};

// In the order they run.
constexpr Part kParts[] = {
    {"tiles", tileCosts}, {"drawn", drawnShares}, {"send", generatorCost}, {"switch", tileSwitch},
    {"router", routerCosts}, {"forward", forwardHops}, {"overload", overloadMemory},
};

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
    if (!QFile::exists(QString::fromLocal8Bit(qgetenv("KORVANE_NDI_PEER")))) {
        std::fprintf(stderr, "bench_real: no bare peer at KORVANE_NDI_PEER (%s)\n", qgetenv("KORVANE_NDI_PEER").constData());
        return 2;
    }

    const QStringList wanted = app.arguments().mid(1);
    QStringList names;
    for (const Part& part : kParts)
        names << QString::fromLatin1(part.name);
    for (const QString& name : wanted)
        if (!names.contains(name)) {
            std::fprintf(stderr, "bench_real: no part %s (parts: %s)\n", qPrintable(name), qPrintable(names.join(' ')));
            return 2;
        }
    Bench run{home};
    for (const Part& part : kParts)
        if (wanted.isEmpty() || wanted.contains(QLatin1String(part.name)))
            part.run(run);
    run.main.reset();
    run.controller.reset();
    return bench::exitCode();
}
