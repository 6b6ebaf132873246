// Under overload the program drops frames instead of queueing them: while
// one consumer is held (the GUI thread with the display, or a router
// output's send holding its receive thread), the frames the program holds
// and the calls queued for the GUI thread stay bounded, whatever the sources
// send meanwhile, and what was dropped is counted.
#include "AppController.h"
#include "Drops.h"
#include "MosaicOutput.h"
#include "NdiVideoBuffer.h"
#include "RouterEngine.h"
#include "SettingsStore.h"
#include "SinkGate.h"
#include "Slot.h"
#include "TestSender.h"

#include <QEvent>
#include <QFile>
#include <QTest>
#include <QVideoSink>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSources = 4;
constexpr int kStallMs = 1500;

// Resident memory, in megabytes.
double rssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The largest count of wrapped frames alive, sampled from a thread of its
// own while the consumer is held.
class FrameSampler
{
public:
    FrameSampler()
        : m_thread([this] {
              while (m_running) {
                  m_peak = std::max(m_peak.load(), ndi::wrappedFramesAlive());
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          })
    {
    }
    ~FrameSampler() { stop(); }
    int stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }

private:
    std::atomic<bool> m_running{true};
    std::atomic<int> m_peak{0};
    std::thread m_thread;
};

// Counts the queued calls that reach the watched objects.
class QueuedCalls : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

} // namespace

class tst_Overload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldConsumerDropsInsteadOfQueueing_data();
    void heldConsumerDropsInsteadOfQueueing();
};

void tst_Overload::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova Overload"));
    SettingsStore::instance().clear();
}

void tst_Overload::heldConsumerDropsInsteadOfQueueing_data()
{
    QTest::addColumn<bool>("holdGui");
    QTest::addColumn<int>("dropKind");
    QTest::newRow("GUI thread and display held") << true << int(ndi::Drop::Display);
    QTest::newRow("router output's send held") << false << int(ndi::Drop::Reception);
}

void tst_Overload::heldConsumerDropsInsteadOfQueueing()
{
    QFETCH(bool, holdGui);
    QFETCH(int, dropKind);
    // 1080p at 30 i/s with sound: a held consumer that queued would hold
    // 4 MB more per frame, hundreds of megabytes over the stall.
    std::vector<std::unique_ptr<TestSender>> sources;
    for (int i = 0; i < kSources; ++i) {
        sources.push_back(std::make_unique<TestSender>(QStringLiteral("Surcharge %1").arg(i)));
        sources.back()->startThread(30, 1920, 1080, 200, 0.5f);
    }
    AppController app;
    app.setPreset(2, 2);
    std::vector<std::unique_ptr<QVideoSink>> screens;
    QueuedCalls calls;
    for (int i = 0; i < kSources; ++i) {
        app.assign(i, sources[size_t(i)]->fullName());
        screens.push_back(std::make_unique<QVideoSink>());
        app.slotAt(i)->receiver()->attachSink(screens.back().get());
        app.slotAt(i)->receiver()->installEventFilter(&calls);
    }
    RouterEngine* router = app.router();
    router->routeAndEnable(0, sources[0]->fullName());
    NdiReceiver* routed = router->receiverFor(sources[0]->fullName());
    QVERIFY(routed);
    SinkGate gate;
    routed->addRawSink(77, [&gate](const NDIlib_video_frame_v2_t*) { gate.pass(); },
                       [](const NDIlib_audio_frame_v3_t*) {});
    app.mosaic()->start();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = 0; i < kSources; ++i)
                if (!app.slotAt(i)->live() || app.slotAt(i)->receiver()->levelDb() < -10)
                    return false;
            return routed->connected();
        }(),
        10000);
    QTest::qWait(500); // in its stride

    const ndi::DropTotals before = ndi::dropTotals();
    const double rssBefore = rssMb();
    calls.count = 0;
    FrameSampler frames;
    if (holdGui) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs)); // the stall under test
    } else {
        gate.close();
        QVERIFY(gate.waitHeld(std::chrono::seconds(2)));
        QTest::qWait(kStallMs); // the tiles go on meanwhile
    }
    const double rssHeld = rssMb();
    gate.open();
    QCoreApplication::processEvents();
    const int peakFrames = frames.stop();

    // Per tile: the frame waiting for the window, the one shown, the kept
    // one; the mosaic's snapshot and the one it draws; the routed frame.
    QVERIFY2(peakFrames <= 4 * kSources + 2 * kSources + 4, qPrintable(QString::number(peakFrames)));
    // A level, a rate and a status or two per tile, not one per sound block.
    if (holdGui)
        QVERIFY2(calls.count <= 4 * kSources, qPrintable(QString::number(calls.count)));
    // Counted by the thread that dropped them, once it goes on.
    QTRY_VERIFY(ndi::dropTotals()[size_t(dropKind)] > before[size_t(dropKind)]);
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(rssHeld - rssBefore < 200, qPrintable(QStringLiteral("%1 MB").arg(rssHeld - rssBefore)));
#else
    Q_UNUSED(rssHeld);
    Q_UNUSED(rssBefore);
#endif

    // Everything flows again once the consumer goes on.
    for (int i = 0; i < kSources; ++i)
        QTRY_VERIFY(app.slotAt(i)->live());
    routed->removeRawSink(77);
    app.mosaic()->stop();
}

QTEST_MAIN(tst_Overload)
#include "tst_overload.moc"
