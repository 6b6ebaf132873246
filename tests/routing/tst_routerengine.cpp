// The router end to end through the NDI layer: test sources, the engine,
// and probes receiving its outputs by name on the network.
#include "FallbackPicture.h"
#include "RouterEngine.h"
#include "RouterTestKit.h"
#include "SinkGate.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>

using namespace kit;

namespace {

struct StateChange
{
    Clock::time_point at;
    bool live;
    bool inFallback;
};

// Every stateChanged of an output, with when it came and what it said.
class StateLog : public QObject
{
public:
    explicit StateLog(RouterOutput* output) : m_output(output)
    {
        connect(output, &RouterOutput::stateChanged, this,
                [this] { m_changes.push_back({Clock::now(), m_output->live(), m_output->inFallback()}); });
    }
    void clear() { m_changes.clear(); }
    std::optional<Clock::time_point> first(bool (*test)(const StateChange&)) const
    {
        for (const StateChange& c : m_changes)
            if (test(c))
                return c.at;
        return std::nullopt;
    }
    std::optional<Clock::time_point> lost() const
    {
        return first([](const StateChange& c) { return !c.live; });
    }
    std::optional<Clock::time_point> fellBack() const
    {
        return first([](const StateChange& c) { return c.inFallback; });
    }
    std::optional<Clock::time_point> cameBack() const
    {
        return first([](const StateChange& c) { return c.live; });
    }

private:
    RouterOutput* m_output;
    std::vector<StateChange> m_changes;
};

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

QString outName(int index)
{
    return QStringLiteral("ORN Out %1").arg(index + 1);
}

} // namespace

class TestRouterEngine : public QObject
{
    Q_OBJECT

private slots:
    void init() { useTestSettings(); }

    void routedFramesArriveUnchanged();
    void lostInputFallsBackAndReturns_data();
    void lostInputFallsBackAndReturns();
    void renameMovesOutputOnNetwork();
    void outputCountClosesAndRestores();
    void invokablesIgnoreOutputsNotInUse();
    void restartReappliesSavedRoutes();
    void releasedReceiversDoNotHoldTheWindow_data();
    void releasedReceiversDoNotHoldTheWindow();
    void destroyedEngineOutlivesReceiversStillEnding();
};

void TestRouterEngine::routedFramesArriveUnchanged()
{
    TestSource camera("Gen A", 11);
    camera.start();
    RouterEngine engine;
    QSignalSpy receiversChanged(&engine, &RouterEngine::receiversChanged);

    engine.routeAndEnable(0, camera.fullName());
    engine.routeAndEnable(1, camera.fullName());
    QCOMPARE(engine.receiversVersion(), 1);
    QCOMPARE(receiversChanged.count(), 1);
    NdiReceiver* shared = engine.receiverFor(camera.fullName());
    QVERIFY(shared);
    QVERIFY(shared->isActive());
    QCOMPARE(shared->rawSinkCount(), 2);

    Probe first(fullName(outName(0)));
    Probe second(fullName(outName(1)));
    QTRY_VERIFY(first.videoFrom(11) >= 10 && first.audioFrom(11) >= 10);
    QTRY_VERIFY(second.videoFrom(11) >= 10 && second.audioFrom(11) >= 10);
    // Every frame is the source's own: same picture, same sound, same timecode.
    for (const VideoSeen& v : first.video())
        QCOMPARE(v.seed, 11);
    for (const AudioSeen& a : first.audio())
        QCOMPARE(a.seed, 11);
    QTRY_VERIFY(engine.outputAt(0)->live() && engine.outputAt(1)->live());

    engine.route(0, QString());
    QCOMPARE(engine.receiverFor(camera.fullName()), shared);
    QCOMPARE(shared->rawSinkCount(), 1);
    QVERIFY(!engine.outputAt(0)->live());
    engine.route(1, QString());
    QCOMPARE(engine.receiverFor(camera.fullName()), nullptr);
    QCOMPARE(engine.receiversVersion(), 2);
}

void TestRouterEngine::lostInputFallsBackAndReturns_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("source gone") << false;
    // Still connected, sending nothing: lost all the same.
    QTest::newRow("source frozen") << true;
}

void TestRouterEngine::lostInputFallsBackAndReturns()
{
    QFETCH(bool, frozen);
    TestSource input("Gen Lost", 21);
    TestSource backup("Gen Backup", 22);
    input.start();
    backup.start();
    RouterEngine engine;

    // One output per kind of fallback, all on the same input, timed together.
    enum { Black, Bars, Backup, None, SameAsRoute, Count };
    const char* modes[Count] = {"black", "bars", "source", "none", "source"};
    std::vector<std::unique_ptr<StateLog>> logs;
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < Count; ++i) {
        RouterOutput* output = engine.outputAt(i);
        output->setFallbackMode(modes[i]);
        output->setFallbackSource(i == Backup ? backup.fullName() : input.fullName());
        engine.routeAndEnable(i, input.fullName());
        logs.push_back(std::make_unique<StateLog>(output));
        probes.push_back(std::make_unique<Probe>(fullName(outName(i))));
    }
    QCOMPARE(engine.receiverFor(input.fullName())->rawSinkCount(), int(Count));
    for (int i = 0; i < Count; ++i)
        QTRY_VERIFY(engine.outputAt(i)->live() && probes[i]->videoFrom(21) > 0);
    for (auto& log : logs)
        log->clear();
    // When the input's receiver said lost and live again, as its dot shows it.
    std::vector<Clock::time_point> inputTurned;
    QObject watching; // goes first: the engine's receivers still say lost as they go
    connect(engine.receiverFor(input.fullName()), &NdiReceiver::liveChanged, &watching,
            [&] { inputTurned.push_back(Clock::now()); });

    if (frozen)
        input.pause();
    else
        input.stop();
    for (int i : {Black, Bars, Backup, SameAsRoute})
        QTRY_VERIFY_WITH_TIMEOUT(engine.outputAt(i)->inFallback(), 6000);
    // 2 s without a picture, as the output's tooltip says, counted from the
    // last frame whether the source went or froze.
    for (int i : {Black, Bars, Backup, SameAsRoute}) {
        QVERIFY(logs[i]->lost() && logs[i]->fellBack());
        const qint64 after = msBetween(input.lastSend(), *logs[i]->fellBack());
        // (1990: the source stamps its last frame just after sending it)
        QVERIFY2(after >= 1990 && after <= 2600, qPrintable(QStringLiteral("output %1 after %2 ms").arg(i).arg(after)));
        QVERIFY(!engine.outputAt(i)->live());
    }
    // A frozen input is lost by the picture rule itself: its outputs fall
    // back as its dot turns, not up to a tick later (a gone one waits for
    // the 2 s after it left the network, at a tick).
    if (frozen) {
        QCOMPARE(inputTurned.size(), size_t(1));
        const qint64 after = msBetween(inputTurned.front(), *logs[Black]->fellBack());
        QVERIFY2(after >= 0 && after <= 200, qPrintable(QString::number(after)));
    }
    // The shared receiver still says what the runtime says.
    QCOMPARE(engine.receiverFor(input.fullName())->connected(), frozen);
    QVERIFY(logs[None]->lost());
    QVERIFY(!engine.outputAt(None)->inFallback());

    const QImage black = onTheWire(routing::fallbackPicture(false, QString()));
    const QImage bars = onTheWire(routing::fallbackPicture(true, QStringLiteral("SIGNAL PERDU \u2013 Gen Lost")));
    for (int i : {Black, SameAsRoute}) {
        probes[i]->grab(); // skip one that may have been on its way
        const std::optional<QImage> picture = probes[i]->grab();
        QVERIFY(picture);
        QCOMPARE(*picture, black);
    }
    probes[Bars]->grab();
    const std::optional<QImage> barsSeen = probes[Bars]->grab();
    QVERIFY(barsSeen);
    QCOMPARE(*barsSeen, bars);
    QVERIFY(engine.receiverFor(backup.fullName()));
    probes[Backup]->clear();
    probes[None]->clear();
    QTRY_VERIFY(probes[Backup]->videoFrom(22) >= 5 && probes[Backup]->audioFrom(22) >= 5);
    QCOMPARE(probes[Backup]->videoFrom(22), int(probes[Backup]->video().size()));
    QVERIFY(probes[None]->video().empty()); // "none" sends nothing while lost

    // A new mode during a fallback ends it at once and starts the new one at
    // the next check; "none" starts nothing.
    logs[Black]->clear();
    const Clock::time_point changed = Clock::now();
    engine.outputAt(Black)->setFallbackMode("bars");
    engine.outputAt(SameAsRoute)->setFallbackMode("none");
    QVERIFY(!engine.outputAt(Black)->inFallback());
    QVERIFY(!engine.outputAt(SameAsRoute)->inFallback());
    QTRY_VERIFY(engine.outputAt(Black)->inFallback());
    QVERIFY(msBetween(changed, *logs[Black]->fellBack()) <= 600);
    probes[Black]->grab();
    const std::optional<QImage> nowBars = probes[Black]->grab();
    QVERIFY(nowBars);
    QCOMPARE(*nowBars, bars);
    QVERIFY(!engine.outputAt(SameAsRoute)->inFallback());

    // Outputs leaving use lose fallback, sender and route; their fallback
    // source goes with them. Back in use, they are re-applied.
    engine.setOutputCount(2);
    for (int i = 2; i < Count; ++i) {
        QVERIFY(!engine.outputAt(i));
        QCOMPARE(onNetwork(outName(i)), 0);
    }
    QVERIFY(!engine.receiverFor(backup.fullName()));
    QCOMPARE(engine.receiverFor(input.fullName())->rawSinkCount(), 2);
    QVERIFY(engine.outputAt(Black)->inFallback() && engine.outputAt(Bars)->inFallback());
    engine.setOutputCount(8);
    for (int i = 2; i < Count; ++i)
        QCOMPARE(onNetwork(outName(i)), 1);
    QCOMPARE(engine.receiverFor(input.fullName())->rawSinkCount(), int(Count));

    for (auto& log : logs)
        log->clear();
    input.start();
    for (int i = 0; i < Count; ++i)
        QTRY_VERIFY(engine.outputAt(i)->live());
    for (int i : {Black, Bars}) {
        QVERIFY(!engine.outputAt(i)->inFallback());
        const qint64 after = msBetween(input.firstSend(), *logs[i]->cameBack());
        QVERIFY2(after <= 560, qPrintable(QStringLiteral("output %1 back after %2 ms").arg(i).arg(after)));
    }
    // Back with the input's dot, not at the next tick.
    QCOMPARE(inputTurned.size(), size_t(2));
    const qint64 back = msBetween(inputTurned.back(), *logs[Black]->cameBack());
    QVERIFY2(back >= 0 && back <= 200, qPrintable(QString::number(back)));
    for (int i = 0; i < Count; ++i) {
        probes[i]->clear();
        QTRY_VERIFY(probes[i]->videoFrom(21) >= 3);
    }
    QVERIFY(!engine.receiverFor(backup.fullName()));
}

void TestRouterEngine::renameMovesOutputOnNetwork()
{
    TestSource camera("Gen R", 31);
    camera.start();
    RouterEngine engine;
    engine.routeAndEnable(0, camera.fullName());
    NdiReceiver* shared = engine.receiverFor(camera.fullName());
    QCOMPARE(onNetwork(outName(0)), 1);

    engine.outputAt(0)->setName(QStringLiteral("Régie A"));
    QCOMPARE(onNetwork(outName(0)), 0);
    QCOMPARE(onNetwork(QStringLiteral("Régie A")), 1);
    QCOMPARE(engine.receiverFor(camera.fullName()), shared); // routing kept
    QCOMPARE(engine.receiversVersion(), 1);
    Probe probe(fullName(QStringLiteral("Régie A")));
    QTRY_VERIFY(probe.videoFrom(31) >= 3);

    engine.outputAt(1)->setName(QStringLiteral("Régie B")); // off: nothing opens
    QCOMPARE(onNetwork(QStringLiteral("Régie B")), 0);
}

void TestRouterEngine::outputCountClosesAndRestores()
{
    TestSource c("Gen C", 41);
    TestSource d("Gen D", 42);
    c.start();
    d.start();
    RouterEngine engine;
    QCOMPARE(engine.outputCount(), 8);
    for (int i = 0; i < 8; ++i)
        engine.routeAndEnable(i, i < 4 ? c.fullName() : d.fullName());
    QCOMPARE(engine.receiverFor(d.fullName())->rawSinkCount(), 4);

    QSignalSpy outputsChanged(&engine, &RouterEngine::outputsChanged);
    engine.setOutputCount(4);
    QCOMPARE(outputsChanged.count(), 1);
    QCOMPARE(engine.outputs().size(), 4);
    QCOMPARE(SettingsStore::instance().value("router/count").toInt(), 4);
    for (int i = 4; i < 8; ++i)
        QCOMPARE(onNetwork(outName(i)), 0);
    QVERIFY(!engine.receiverFor(d.fullName()));
    QCOMPARE(engine.receiverFor(c.fullName())->rawSinkCount(), 4);
    QCOMPARE(SettingsStore::instance().value("router/7/source").toString(), d.fullName());

    engine.setOutputCount(8);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(onNetwork(outName(i)), 1);
    QCOMPARE(engine.outputAt(7)->source(), d.fullName());
    Probe last(fullName(outName(7)));
    QTRY_VERIFY(last.videoFrom(42) >= 3);

    engine.setOutputCount(0);
    QCOMPARE(engine.outputCount(), 1);
    engine.setOutputCount(99);
    QCOMPARE(engine.outputCount(), 16);
    engine.setOutputCount(8);

    engine.clearAll();
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(engine.outputAt(i)->source(), QString());
        QCOMPARE(onNetwork(outName(i)), 1); // still on, sending nothing
    }
    QVERIFY(!engine.receiverFor(c.fullName()) && !engine.receiverFor(d.fullName()));
    engine.disableAll();
    for (int i = 0; i < 16; ++i)
        QCOMPARE(onNetwork(outName(i)), 0);
}

void TestRouterEngine::invokablesIgnoreOutputsNotInUse()
{
    RouterEngine engine;
    QSignalSpy changed(engine.outputAt(7), &RouterOutput::changed);
    engine.route(16, QStringLiteral("X (Y)"));
    engine.route(8, QStringLiteral("X (Y)"));
    engine.routeAndEnable(-1, QStringLiteral("X (Y)"));
    QVERIFY(!engine.outputAt(8) && !engine.outputAt(-1));
    QCOMPARE(engine.receiversVersion(), 0);

    RouterOutput* first = engine.outputAt(0);
    first->setSource(QStringLiteral("X (Y)"));
    engine.routeAndEnable(0, QString());
    QCOMPARE(first->source(), QString());
    QVERIFY(!first->enabled());
    QCOMPARE(changed.count(), 0);
}

void TestRouterEngine::restartReappliesSavedRoutes()
{
    TestSource camera("Gen S", 51);
    camera.start();
    {
        RouterEngine engine;
        engine.setOutputCount(3);
        engine.routeAndEnable(2, camera.fullName());
        QTRY_VERIFY(engine.outputAt(2)->live());
        // Destroyed in the middle of a fallback of another output.
        RouterOutput* other = engine.outputAt(0);
        other->setEnabled(true);
        other->setFallbackActive(true);
        other->startGenerator(true, QStringLiteral("x"));
    }
    QCOMPARE(onNetwork(outName(0)), 0);
    QCOMPARE(onNetwork(outName(2)), 0);

    RouterEngine engine;
    QCOMPARE(engine.outputCount(), 3);
    QCOMPARE(onNetwork(outName(2)), 1);
    QVERIFY(engine.receiverFor(camera.fullName()));
    Probe probe(fullName(outName(2)));
    QTRY_VERIFY(probe.videoFrom(51) >= 3);
    QTRY_VERIFY(engine.outputAt(2)->live());
}

void TestRouterEngine::releasedReceiversDoNotHoldTheWindow_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("clear all") << "clear";
    QTest::newRow("disable all") << "disable";
    QTest::newRow("one output in use") << "count";
    QTest::newRow("scene without routes") << "scene";
}

// 16 outputs on 16 sources, each shared receiver's thread held inside a
// sink of the test's: a step that waited for a released receiver to end
// would wait for the test to let go, which it does once the step has
// returned, or after 10 s (the step then fails). The outcome does not hang
// on how fast a loaded machine runs the step (it took up to 0.6 s under
// AddressSanitizer beside a full build), only on whether it waits.
void TestRouterEngine::releasedReceiversDoNotHoldTheWindow()
{
    QFETCH(QString, step);
    constexpr int n = RouterEngine::kOutputs;
    std::vector<std::unique_ptr<TestSource>> sources;
    std::vector<std::unique_ptr<SinkGate>> gates; // outlive the engine
    for (int i = 0; i < n; ++i) {
        sources.push_back(std::make_unique<TestSource>(QStringLiteral("Gen held %1").arg(i), 40 + i));
        sources.back()->start();
        gates.push_back(std::make_unique<SinkGate>());
    }
    RouterEngine engine;
    engine.setOutputCount(n);
    engine.saveScene(QStringLiteral("Vide")); // nothing routed yet
    for (int i = 0; i < n; ++i)
        engine.routeAndEnable(i, sources[i]->fullName());
    QCOMPARE(engine.receiversVersion(), n);
    for (int i = 0; i < n; ++i) {
        SinkGate* gate = gates[i].get();
        gate->close();
        engine.receiverFor(sources[i]->fullName())
            ->addRawSink(-1, [gate](const NDIlib_video_frame_v2_t*) { gate->pass(); }, nullptr);
    }
    for (int i = 0; i < n; ++i) {
        QVERIFY(gates[i]->waitHeld(std::chrono::seconds(10)));
        // Gone from the table, the thread still inside it: the receivers
        // are the engine's alone again.
        engine.receiverFor(sources[i]->fullName())->removeRawSink(-1);
    }

    std::atomic<bool> stepDone = false;
    std::atomic<bool> openedFirst = false;
    std::thread letGo([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stepDone && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        openedFirst = !stepDone;
        for (const auto& gate : gates)
            gate->open();
    });
    if (step == QLatin1String("clear"))
        engine.clearAll();
    else if (step == QLatin1String("disable"))
        engine.disableAll();
    else if (step == QLatin1String("count"))
        engine.setOutputCount(1);
    else
        engine.recallScene(0);
    stepDone = true;
    letGo.join();
    QVERIFY2(!openedFirst, "the step waited for the receivers it released");

    const int left = step == QLatin1String("count") ? 1 : 0;
    for (int i = 0; i < n; ++i) {
        NdiReceiver* rx = engine.receiverFor(sources[i]->fullName());
        QCOMPARE(rx != nullptr, i < left);
    }
    QTRY_COMPARE(engine.findChildren<NdiReceiver*>(Qt::FindDirectChildrenOnly).size(), qsizetype(left));
}

// A receiver released just before the engine goes may still be handing a
// frame to its sinks, the output's among them: the engine waits for it
// before its outputs are deleted. Here a sink called before the output's
// holds that frame until the engine's destructor has begun (ASan reports
// the output's use otherwise).
void TestRouterEngine::destroyedEngineOutlivesReceiversStillEnding()
{
    TestSource camera("Gen ending", 17);
    camera.start();
    SinkGate gate;
    auto engine = std::make_unique<RouterEngine>();
    engine->routeAndEnable(0, camera.fullName());
    NdiReceiver* shared = engine->receiverFor(camera.fullName());
    QVERIFY(shared);
    QTRY_VERIFY(engine->outputAt(0)->live());
    shared->addRawSink(
        -1, [&gate](const NDIlib_video_frame_v2_t*) { gate.pass(); }, // before the output's sink (keys in order)
        nullptr);
    gate.close();
    QVERIFY(gate.waitHeld(std::chrono::seconds(5)));
    shared->removeRawSink(-1);
    engine->route(0, QString()); // released: the thread ends on its own
    QCOMPARE(engine->receiverFor(camera.fullName()), nullptr);
    std::thread letGo([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.open();
    });
    engine.reset();
    letGo.join();
}

QTEST_MAIN(TestRouterEngine)
#include "tst_routerengine.moc"
