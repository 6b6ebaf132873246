// Tile menus under source churn, in the main window as the program loads it,
// with 20 sources on the network.
//
// - menus.freeze_per_change_ms: 16 tiles whose menus were opened once (and
//   closed), one more source coming and going every 2 s: the longest hold
//   of the GUI thread at each change (the gap between ticks of a 5 ms timer,
//   less the 5 ms), median over the changes.
// - menus.open_menu_rss_growth_mb: one menu open, 12 sources each coming or
//   going every 2 s (one change every 167 ms): resident memory after 15 s
//   (or the seconds given as argument) less before.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (on a screen, or
// under Xvfb with xcb, the window also renders). Run by hand: bench_menus
#include "BenchReport.h"
#include "Ndi.h"
#include "AppController.h"
#include "MainWindowKit.h"
#include "TestSender.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return NAN;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : NAN;
}

// The longest gap between ticks of a 5 ms timer since the last reset.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return m_longest / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime(); // our own sources only, never the network
    QTemporaryDir home;
    mainwindow::useTemporaryHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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

    std::vector<std::unique_ptr<TestSender>> still;
    for (int i = 1; i <= 20; ++i)
        still.push_back(std::make_unique<TestSender>(QStringLiteral("Caméra %1").arg(i, 2, 10, QLatin1Char('0'))));
    // The generator the program starts with is not running: 20 sources.
    if (!mainwindow::spinUntil([&] { return controller->sources().size() >= 20; }, 5000)) {
        std::fprintf(stderr, "the sources were not found\n");
        return 1;
    }

    QQuickItem* grid = nullptr;
    mainwindow::spinUntil([&] { return (grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"))) != nullptr; },
              5000);
    std::vector<QQuickItem*> tiles;
    for (QQuickItem* item : grid ? grid->childItems() : QList<QQuickItem*>())
        if (item->property("slot").isValid() && item->metaObject()->indexOfMethod("openMenu()") >= 0)
            tiles.push_back(item);
    if (tiles.size() != 16) {
        std::fprintf(stderr, "%d tiles found, 16 expected\n", int(tiles.size()));
        return 1;
    }
    auto menuOf = [](QQuickItem* tile) { return tile->property("sourceMenu").value<QObject*>(); };
    for (QQuickItem* tile : tiles) {
        QMetaObject::invokeMethod(tile, "openMenu");
        mainwindow::spinUntil([&] { return menuOf(tile) && menuOf(tile)->property("opened").toBool(); }, 3000);
        QMetaObject::invokeMethod(menuOf(tile), "close");
        mainwindow::spinUntil([&] { return !menuOf(tile)->property("visible").toBool(); }, 3000);
    }
    mainwindow::spin(500);

    // One source coming and going every 2 s, menus closed.
    StallProbe probe;
    std::vector<double> freezes;
    std::unique_ptr<TestSender> flapping;
    for (int change = 0; change < 8; ++change) {
        const qsizetype before = controller->sources().size();
        probe.reset();
        if (flapping)
            flapping.reset();
        else
            flapping = std::make_unique<TestSender>(QStringLiteral("Caméra volante"));
        if (!mainwindow::spinUntil([&] { return controller->sources().size() != before; }, 3000))
            bench::failed("a source's change did not reach the list");
        mainwindow::spin(300); // what the change set off has run
        freezes.push_back(std::max(0.0, probe.longestMs() - 5.0));
        mainwindow::spin(1700);
    }
    flapping.reset();
    std::sort(freezes.begin(), freezes.end());

    // One menu open, 12 sources coming and going.
    QMetaObject::invokeMethod(tiles.front(), "openMenu");
    if (!mainwindow::spinUntil([&] { return menuOf(tiles.front())->property("opened").toBool(); }, 3000))
        bench::failed("the menu did not open");
    std::map<int, std::unique_ptr<TestSender>> churn;
    int tick = 0;
    QTimer flap;
    flap.setInterval(2000 / 12);
    QObject::connect(&flap, &QTimer::timeout, [&] {
        const int k = tick++ % 12;
        if (churn.count(k))
            churn.erase(k);
        else
            churn[k] = std::make_unique<TestSender>(QStringLiteral("Caméra mobile %1").arg(k + 1));
    });
    mainwindow::spin(1000);
    const double rssBefore = residentMb();
    flap.start();
    mainwindow::spin((argc > 1 ? std::max(1, atoi(argv[1])) : 15) * 1000);
    flap.stop();
    const double rssAfter = residentMb();
    churn.clear();

    bench::figure("menus.freeze_per_change_ms", freezes[freezes.size() / 2], "<=", 16, 1);
    bench::info("menus.freeze_per_change_max_ms", freezes.back(), 1);
    bench::figure("menus.open_menu_rss_growth_mb", rssAfter - rssBefore, "<=", 5, 1);
    bench::info("menus.rss_mb", rssAfter, 0);
    return bench::exitCode();
}
