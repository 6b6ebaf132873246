#include "DisplayBatch.h"
#include "Drops.h"
#include "Ndi.h"
#include "NdiReceiver.h"
#include "NdiVideoBuffer.h"
#include "SinkGate.h"
#include "TestSender.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Counts what the receive thread hands to a raw sink, so a test knows that a
// frame has been through the loop before it looks at the queued status.
struct RawCounter
{
    std::atomic<int> video{0};
    std::atomic<int> audio{0};
    std::mutex seenMutex;
    std::set<const uint8_t*> seen; // the runtime memory of every frame captured

    bool captured(const void* data)
    {
        std::lock_guard lock(seenMutex);
        return seen.count(static_cast<const uint8_t*>(data)) > 0;
    }

    void attach(NdiReceiver& rx, int key = 1)
    {
        rx.addRawSink(
            key,
            [this](const NDIlib_video_frame_v2_t* f) {
                {
                    std::lock_guard lock(seenMutex);
                    seen.insert(f->p_data);
                }
                ++video;
            },
            [this](const NDIlib_audio_frame_v3_t*) { ++audio; });
    }
};

struct Spies
{
    QSignalSpy connected, black, resolution, fps, level;
    explicit Spies(NdiReceiver* rx)
        : connected(rx, &NdiReceiver::connectedChanged), black(rx, &NdiReceiver::isBlackChanged),
          resolution(rx, &NdiReceiver::resolutionChanged), fps(rx, &NdiReceiver::fpsChanged),
          level(rx, &NdiReceiver::levelDbChanged)
    {
    }
};

bool waitFor(const std::atomic<int>& counter, int atLeast, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (counter < atLeast && t.elapsed() < ms)
        QTest::qWait(2);
    return counter >= atLeast;
}

// Sends a silent audio block behind what was sent: once the raw sink has it,
// every frame sent before has been handled whole (display delivery and
// status queued) and none is still on the way. Then runs what was queued.
void settle(TestSender& source, RawCounter& raw)
{
    const int audio = raw.audio;
    source.sendAudio(0.0f);
    waitFor(raw.audio, audio + 1);
    QCoreApplication::sendPostedEvents();
}

// The receive thread connects on its own shortly after start(); frames sent
// before that are lost, as on a network. Sends bright frames until one has
// come through, then settles. Returns how many frames came through.
int prime(TestSender& source, RawCounter& raw, int width = 64, int height = 36)
{
    const int before = raw.video;
    for (int i = 0; i < 400 && raw.video == before; ++i) {
        source.sendVideo(width, height, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    settle(source, raw);
    return raw.video;
}

} // namespace

class tst_NdiReceiver : public QObject
{
    Q_OBJECT

    static bool slotHolds(NdiReceiver& rx, QSize size);

private slots:
    void connectsWithTheFirstFrameAndShowsItsResolution();
    void turnsBlackWithTheFifthDarkFrame_data();
    void turnsBlackWithTheFifthDarkFrame();
    void connectedTurnsFalseAfterOneSecondWithoutVideo();
    void fpsFollowsTheSourceWithHysteresis();
    void levelFollowsTheAudioPeak_data();
    void levelFollowsTheAudioPeak();
    void levelsAndRatesComeWithThePictures();
    void staleUpdatesAreIgnoredAfterARestart();
    void startOnAnEmptyNameStopsEverything();
    void rawSinksSeeEveryFrameInKeyOrder();
    void keptLatestFrameFollowsItsKeepers();
    void framesArrivingWhileTheGuiIsBusyShowOnlyTheNewest();
    void lateReceiveThreadSkipsToTheNewestFrames_data();
    void lateReceiveThreadSkipsToTheNewestFrames();
    void newFramesOfAllReceiversAreTakenInOnePass();
    void sinksAttachOnceAndDetachBlanks();
    void displayedFrameMapsTheRuntimeMemory();
    void wrappedFrameGivesTheRuntimeFrameBackWithItsLastCopy();
    void displayFormatFollowsTheFrame_data();
    void displayFormatFollowsTheFrame();
    void receiverStoppedWithADeliveryQueuedShowsNothing();
    void deletedWhenStoppedWithoutWaitingHere_data();
    void deletedWhenStoppedWithoutWaitingHere();
    void restartDoesNotWaitForTheRunItReplaces();
};

void tst_NdiReceiver::connectsWithTheFirstFrameAndShowsItsResolution()
{
    TestSender source(QStringLiteral("Rx resolution"));
    RawCounter raw; // before the receiver, whose thread calls it until it stops
    NdiReceiver rx;
    Spies spies(&rx);
    raw.attach(rx);
    rx.start(source.fullName(), true);
    QVERIFY(rx.isActive());
    QVERIFY(!rx.connected());

    prime(source, raw, 1920, 1080);
    QTRY_VERIFY(rx.connected());
    QCOMPARE(rx.resolution(), QStringLiteral("1920×1080"));
    QCOMPARE(spies.connected.count(), 1);
    QVERIFY(!rx.isBlack());

    source.sendVideo(1280, 720, 200);
    QTRY_COMPARE(rx.resolution(), QStringLiteral("1280×720"));
    QCOMPARE(spies.connected.count(), 1);
}

void tst_NdiReceiver::turnsBlackWithTheFifthDarkFrame_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("bright");

    QTest::newRow("uyvy 1080p") << 1920 << 1080 << int(TestSender::Format::Uyvy) << 200;
    QTest::newRow("bgrx 720p") << 1280 << 720 << int(TestSender::Format::Bgrx) << 120;
    QTest::newRow("small uyvy") << 40 << 20 << int(TestSender::Format::Uyvy) << 60;
}

void tst_NdiReceiver::turnsBlackWithTheFifthDarkFrame()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, format);
    QFETCH(int, bright);
    const auto fmt = TestSender::Format(format);
    // Just at the threshold: luma 32 still counts as dark. A BGRX picture
    // reaches the receiver as BT.709 video-range UYVY, where grey 19 is
    // luma 32 and grey 20 already luma 33.
    const uint8_t dark = fmt == TestSender::Format::Uyvy ? 32 : 19;

    TestSender source(QStringLiteral("Rx black %1").arg(QTest::currentDataTag()));
    RawCounter raw;
    NdiReceiver rx;
    raw.attach(rx);
    rx.start(source.fullName(), true);
    const int primed = prime(source, raw, width, height);

    for (int i = 1; i <= 4; ++i) {
        source.sendVideo(width, height, dark, fmt);
        QVERIFY(waitFor(raw.video, primed + i));
    }
    settle(source, raw);
    QVERIFY(rx.connected());
    QVERIFY(!rx.isBlack());
    source.sendVideo(width, height, dark, fmt);
    QTRY_VERIFY(rx.isBlack());
    source.sendVideo(width, height, uint8_t(bright), fmt);
    QTRY_VERIFY(!rx.isBlack());
}

void tst_NdiReceiver::connectedTurnsFalseAfterOneSecondWithoutVideo()
{
    auto source = std::make_unique<TestSender>(QStringLiteral("Rx loss"));
    NdiReceiver rx;
    rx.start(source->fullName(), false);
    source->startThread(25, 320, 180, 200, 0.5f);
    QTRY_VERIFY(rx.connected());
    QTRY_VERIFY(rx.levelDb() > -10);
    QTRY_VERIFY(rx.fps() > 20);

    QSignalSpy lost(&rx, &NdiReceiver::connectedChanged);
    QElapsedTimer timer;
    source.reset(); // the sender leaves the network
    timer.start();
    QVERIFY(lost.wait(3000));
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= 900 && elapsed <= 1600, qPrintable(QString::number(elapsed)));
    QVERIFY(!rx.connected());
    QVERIFY(rx.resolution().isEmpty());
    QCOMPARE(rx.levelDb(), -90.0);
    QVERIFY(rx.isActive());
    // The frame-rate window that held the last frames may still report
    // them once; the next one reads 0.
    QTRY_COMPARE(rx.fps(), 0.0);

    // Reception resumes by itself when the source comes back.
    TestSender again(QStringLiteral("Rx loss"));
    again.sendVideo(320, 180, 200);
    QTRY_VERIFY(rx.connected());
}

void tst_NdiReceiver::fpsFollowsTheSourceWithHysteresis()
{
    NdiReceiver rx;
    QSignalSpy spy(&rx, &NdiReceiver::fpsChanged);
    rx.publishFps(25.0);
    QCOMPARE(spy.count(), 1);
    rx.publishFps(25.3);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(rx.fps(), 25.0);
    rx.publishFps(24.5);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(rx.fps(), 24.5);

    TestSender source(QStringLiteral("Rx fps"));
    NdiReceiver live;
    live.start(source.fullName(), true);
    source.startThread(50, 64, 36, 200);
    QTRY_VERIFY(live.connected());
    // The first figure comes from the first frames, not after a whole window.
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(live.fps() - 50.0) < 2.5, 3000);
    QVERIFY2(sinceFirst.elapsed() <= 500, qPrintable(QString::number(sinceFirst.elapsed())));
}

void tst_NdiReceiver::levelFollowsTheAudioPeak_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("not shown") << false;
    // Levels then wait for a picture to go with, or go on their own.
    QTest::newRow("shown in a video sink") << true;
}

void tst_NdiReceiver::levelFollowsTheAudioPeak()
{
    QFETCH(bool, shown);
    TestSender source(QStringLiteral("Rx level"));
    RawCounter raw;
    QVideoSink sink;
    NdiReceiver rx;
    raw.attach(rx);
    if (shown)
        rx.attachSink(&sink);
    rx.start(source.fullName(), true);
    prime(source, raw);
    QTRY_VERIFY(rx.connected());
    QCOMPARE(rx.levelDb(), -90.0);

    // Peaks are gathered over windows of at least 80 ms, published only as
    // audio comes: blocks go on until a window holds nothing but them.
    QTRY_VERIFY((source.sendAudio(0.5f), qAbs(rx.levelDb() - 20.0 * std::log10(0.5)) < 0.01));
    QTRY_VERIFY((source.sendAudio(1e-5f), rx.levelDb() == -90.0)); // below the floor

    // Sound stops while the pictures go on: the meter does not hold the
    // last peak, it falls to the floor half a second after the last block.
    source.startThread(25, 64, 36, 200, 0.5f);
    QTRY_VERIFY(qAbs(rx.levelDb() - 20.0 * std::log10(0.5)) < 0.01);
    source.startThread(25, 64, 36, 200);
    QElapsedTimer silent;
    silent.start();
    QTRY_COMPARE(rx.levelDb(), -90.0);
    QVERIFY2(silent.elapsed() >= 400 && silent.elapsed() <= 900, qPrintable(QString::number(silent.elapsed())));
    QVERIFY(rx.connected());
    source.stopThread();
    rx.detachSink(&sink);
}

// Counts the queued calls that reach an object.
struct QueuedCalls : QObject
{
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

// A shown source's levels and frame rates go to the GUI thread with its
// pictures: neither wakes it, nor draws the window, once more.
void tst_NdiReceiver::levelsAndRatesComeWithThePictures()
{
    TestSender source(QStringLiteral("Rx ride"));
    QVideoSink sink;
    NdiReceiver rx;
    rx.attachSink(&sink);
    rx.start(source.fullName(), true);
    source.startThread(25, 64, 36, 200, 0.5f);
    QTRY_VERIFY(qAbs(rx.levelDb() - 20.0 * std::log10(0.5)) < 0.01 && qAbs(rx.fps() - 25.0) < 2.5);

    QueuedCalls calls;
    rx.installEventFilter(&calls);
    Spies spies(&rx);
    source.startThread(25, 64, 36, 200, 0.25f);
    QTRY_VERIFY(qAbs(rx.levelDb() - 20.0 * std::log10(0.25)) < 0.01);
    QTest::qWait(1200); // a frame rate is measured meanwhile
    QVERIFY(spies.level.count() >= 1);
    QCOMPARE(calls.count, 0);
    QVERIFY(rx.connected());
    rx.removeEventFilter(&calls);
    source.stopThread();
    rx.detachSink(&sink);
}

void tst_NdiReceiver::staleUpdatesAreIgnoredAfterARestart()
{
    TestSender source(QStringLiteral("Rx stale"));
    RawCounter raw;
    NdiReceiver rx;
    raw.attach(rx);
    rx.start(source.fullName(), true);
    const int primed = prime(source, raw, 640, 360);
    QTRY_COMPARE(rx.resolution(), QStringLiteral("640×360"));
    // A frame of another size, whose status is queued but not handled (no
    // event runs meanwhile); the restart joins the thread that queued it.
    source.sendVideo(320, 180, 200);
    while (raw.video < primed + 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rx.start(TestSender::fullName(QStringLiteral("Rx stale elsewhere")), true);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!rx.connected());
    QVERIFY(rx.resolution().isEmpty());

    // Any update tagged with an older generation is dropped.
    bool ran = false;
    rx.post(rx.m_generation - 1, [&] { ran = true; });
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ran);
}

void tst_NdiReceiver::startOnAnEmptyNameStopsEverything()
{
    TestSender source(QStringLiteral("Rx empty"));
    RawCounter raw;
    NdiReceiver rx;
    raw.attach(rx);
    rx.start(source.fullName(), true);
    prime(source, raw);
    QTRY_VERIFY(rx.connected());
    rx.start(QString(), true);
    QVERIFY(!rx.isActive());
    QVERIFY(!rx.connected());
    QVERIFY(!rx.m_thread.joinable());
    source.sendVideo(64, 36, 200);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!rx.connected());
}

void tst_NdiReceiver::rawSinksSeeEveryFrameInKeyOrder()
{
    TestSender source(QStringLiteral("Rx raw"));
    std::mutex orderMutex;
    std::vector<int> order;
    std::atomic<int> audio{0};
    RawCounter raw;
    NdiReceiver rx;
    for (int key : {1000, -1, 3}) {
        rx.addRawSink(
            key,
            [&, key](const NDIlib_video_frame_v2_t* f) {
                QCOMPARE(f->xres, 96);
                std::lock_guard lock(orderMutex);
                order.push_back(key);
            },
            [&](const NDIlib_audio_frame_v3_t*) { ++audio; });
    }
    QCOMPARE(rx.rawSinkCount(), 3);
    raw.attach(rx, 2000); // called last; it tells when the others are done
    auto sendUntilSeen = [&] {
        prime(source, raw, 96, 54);
        std::lock_guard lock(orderMutex);
        order.clear();
        audio = 0;
    };
    rx.start(source.fullName(), true);
    sendUntilSeen();
    source.sendVideo(96, 54, 200);
    source.sendAudio(0.1f);
    QTRY_COMPARE(audio.load(), 3);
    {
        std::lock_guard lock(orderMutex);
        QCOMPARE(order, (std::vector<int>{-1, 3, 1000}));
    }

    rx.removeRawSink(3);
    rx.removeRawSink(42); // absent: nothing happens
    QCOMPARE(rx.rawSinkCount(), 3);
    rx.stop(); // after a stop, nothing calls the removed sink any more
    rx.start(source.fullName(), true);
    sendUntilSeen();
    const int before = raw.video;
    source.sendVideo(96, 54, 200);
    QTRY_VERIFY(rx.connected());
    QVERIFY(waitFor(raw.video, before + 1));
    std::lock_guard lock(orderMutex);
    QCOMPARE(order, (std::vector<int>{-1, 1000}));
}

void tst_NdiReceiver::keptLatestFrameFollowsItsKeepers()
{
    TestSender source(QStringLiteral("Rx keep"));
    RawCounter raw;
    NdiReceiver rx;
    raw.attach(rx);
    rx.start(source.fullName(), true);
    const int primed = prime(source, raw, 320, 180);
    QVERIFY(!rx.latestFrame().isValid()); // nobody keeps: nothing stored

    rx.retainLatest();
    rx.retainLatest();
    source.sendVideo(640, 360, 200);
    QVERIFY(waitFor(raw.video, primed + 1));
    QTRY_VERIFY(rx.latestFrame().isValid());
    QCOMPARE(rx.latestFrame().size(), QSize(640, 360));

    rx.releaseLatest();
    QVERIFY(rx.latestFrame().isValid()); // one keeper left
    rx.releaseLatest();
    QVERIFY(!rx.latestFrame().isValid());
    rx.releaseLatest(); // more releases than retains
    QCOMPARE(rx.m_frameKeepers.load(), 0);
    rx.retainLatest();
    source.sendVideo(320, 180, 200);
    QTRY_VERIFY(rx.latestFrame().isValid());
    rx.stop();
    QVERIFY(!rx.latestFrame().isValid());
}

// Waits, without running the GUI thread's events, until the receive thread
// has left a frame of `size` in the receiver's slot for the screen.
bool tst_NdiReceiver::slotHolds(NdiReceiver& rx, QSize size)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000) {
        {
            std::lock_guard lock(rx.m_slotMutex);
            if (rx.m_slotFrame.size() == size)
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}

void tst_NdiReceiver::framesArrivingWhileTheGuiIsBusyShowOnlyTheNewest()
{
    TestSender source(QStringLiteral("Rx pending"));
    RawCounter raw;
    QVideoSink sink;
    QSignalSpy shown(&sink, &QVideoSink::videoFrameChanged);
    NdiReceiver rx;
    raw.attach(rx);
    rx.attachSink(&sink);
    rx.start(source.fullName(), true);
    prime(source, raw, 160, 90);
    QTRY_VERIFY(sink.videoFrame().isValid());
    shown.clear();

    // Ten frames go through the loop while the GUI thread is busy; the
    // last, of another size, is the one waiting in the slot.
    for (int i = 0; i < 10; ++i)
        source.sendVideo(i < 9 ? 160 : 192, i < 9 ? 90 : 108, 200);
    QVERIFY(slotHolds(rx, QSize(192, 108)));
    QCOMPARE(shown.count(), 0);
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(sink.videoFrame().size(), QSize(192, 108));
    QTest::qWait(20);
    QCOMPARE(shown.count(), 1);

    source.sendVideo(320, 180, 200);
    QTRY_COMPARE(sink.videoFrame().size(), QSize(320, 180));
    rx.detachSink(&sink);
}

// A receive thread held up (a raw sink that sends slowly, a loaded machine)
// hands on every frame that waited once it goes on, if it was held briefly;
// held longer, it skips those behind which two newer ones already wait, and
// counts them.
void tst_NdiReceiver::lateReceiveThreadSkipsToTheNewestFrames_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<std::vector<int>>("handedOn");
    QTest::newRow("held briefly") << 0 << std::vector<int>{80, 96, 112, 128};
    QTest::newRow("held long") << int(NdiReceiver::kCatchUpMs) + 100 << std::vector<int>{80, 112, 128};
}

void tst_NdiReceiver::lateReceiveThreadSkipsToTheNewestFrames()
{
    QFETCH(int, heldMs);
    QFETCH(std::vector<int>, handedOn);
    TestSender source(QStringLiteral("Rx late %1").arg(heldMs));
    RawCounter raw;
    NdiReceiver rx;
    SinkGate gate;
    std::mutex widthsMutex;
    std::vector<int> widths;
    rx.addRawSink(5, [&](const NDIlib_video_frame_v2_t* f) {
        gate.pass();
        std::lock_guard lock(widthsMutex);
        widths.push_back(f->xres);
    }, [](const NDIlib_audio_frame_v3_t*) {});
    raw.attach(rx);
    rx.start(source.fullName(), true);
    prime(source, raw);
    gate.close();
    source.sendVideo(80, 36, 200);
    QVERIFY(gate.waitHeld(std::chrono::seconds(2)));
    const auto skipped = ndi::dropTotals()[size_t(ndi::Drop::Reception)];
    for (int width : {96, 112, 128})
        source.sendVideo(width, 36, 200);
    {
        std::lock_guard lock(widthsMutex);
        widths.clear();
    }
    // The hold itself is what is under test: its length, not an event.
    std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
    gate.open();
    settle(source, raw);
    std::lock_guard lock(widthsMutex);
    QCOMPARE(widths, handedOn);
    QCOMPARE(ndi::dropTotals()[size_t(ndi::Drop::Reception)] - skipped, std::uint64_t(4 - handedOn.size()));
}

void tst_NdiReceiver::newFramesOfAllReceiversAreTakenInOnePass()
{
    TestSender sourceA(QStringLiteral("Rx batch A")), sourceB(QStringLiteral("Rx batch B"));
    RawCounter rawA, rawB;
    QVideoSink sinkA, sinkB;
    NdiReceiver a, b; // after what their threads and deliveries use
    rawA.attach(a);
    rawB.attach(b);
    a.attachSink(&sinkA);
    b.attachSink(&sinkB);
    a.start(sourceA.fullName(), true);
    b.start(sourceB.fullName(), true);
    prime(sourceA, rawA);
    prime(sourceB, rawB);
    QTRY_VERIFY(sinkA.videoFrame().isValid() && sinkB.videoFrame().isValid());

    // Both frames wait in their slots before the GUI thread looks.
    sourceA.sendVideo(320, 180, 200);
    sourceB.sendVideo(256, 144, 200);
    QVERIFY(slotHolds(a, QSize(320, 180)));
    QVERIFY(slotHolds(b, QSize(256, 144)));
    const quint64 passes = ndi::DisplayBatch::instance()->passes();
    QTRY_VERIFY(sinkA.videoFrame().size() == QSize(320, 180) && sinkB.videoFrame().size() == QSize(256, 144));
    QCOMPARE(ndi::DisplayBatch::instance()->passes(), passes + 1);
    a.detachSink(&sinkA);
    b.detachSink(&sinkB);
}

void tst_NdiReceiver::sinksAttachOnceAndDetachBlanks()
{
    TestSender source(QStringLiteral("Rx sinks"));
    RawCounter raw;
    QVideoSink a, b;
    NdiReceiver rx;
    auto dead = std::make_unique<QVideoSink>();
    rx.attachSink(&a);
    rx.attachSink(&a);
    rx.attachSink(dead.get());
    rx.attachSink(&b);
    rx.attachSink(nullptr);
    QCOMPARE(rx.m_sinks.size(), 3);
    dead.reset(); // destroyed without detaching: skipped, then dropped

    QSignalSpy shownA(&a, &QVideoSink::videoFrameChanged);
    raw.attach(rx);
    rx.start(source.fullName(), true);
    prime(source, raw, 320, 180);
    shownA.clear();
    source.sendVideo(320, 180, 200);
    QTRY_COMPARE(shownA.count(), 1);
    settle(source, raw);
    QCOMPARE(shownA.count(), 1); // listed once, shown once per delivery
    QVERIFY(b.videoFrame().isValid());

    rx.detachSink(&a);
    QVERIFY(!a.videoFrame().isValid());
    QCOMPARE(rx.m_sinks.size(), 1);
    QVERIFY(rx.m_hasSinks);

    QVideoSink never;
    QVideoFrame old = b.videoFrame();
    never.setVideoFrame(old);
    rx.detachSink(&never); // never attached: still blanked
    QVERIFY(!never.videoFrame().isValid());

    rx.detachSink(&b);
    QVERIFY(!rx.m_hasSinks);
    QVERIFY(!b.videoFrame().isValid());
}

void tst_NdiReceiver::displayedFrameMapsTheRuntimeMemory()
{
    if (!ndi::wrapsWithoutCopy())
        QSKIP("This Qt version has no usable video-buffer interface: frames are copied");
    TestSender source(QStringLiteral("Rx zero copy"));
    RawCounter raw;
    QVideoSink sink;
    NdiReceiver rx;
    raw.attach(rx);
    rx.attachSink(&sink);
    rx.start(source.fullName(), true);
    prime(source, raw);
    // A frame that arrives while a delivery is pending is not shown: resend.
    QTRY_VERIFY((source.sendVideo(1280, 720, 180), sink.videoFrame().size() == QSize(1280, 720)));

    QVideoFrame frame = sink.videoFrame();
    QVERIFY(frame.map(QVideoFrame::ReadOnly));
    QCOMPARE(frame.pixelFormat(), QVideoFrameFormat::Format_UYVY);
    QCOMPARE(frame.bytesPerLine(0), 1280 * 2);
    QVERIFY(raw.captured(frame.bits(0)));
    QCOMPARE(frame.bits(0)[1], uchar(180));
    frame.unmap();
    rx.detachSink(&sink);
}

void tst_NdiReceiver::wrappedFrameGivesTheRuntimeFrameBackWithItsLastCopy()
{
    TestSender source(QStringLiteral("Rx give back"));
    NDIlib_recv_create_v3_t settings;
    const QByteArray name = source.fullName().toUtf8();
    settings.source_to_connect_to.p_ndi_name = name.constData();
    auto handle = std::make_shared<ndi::RecvHandle>(NDIlib_recv_create_v3(&settings));
    std::weak_ptr<ndi::RecvHandle> watch = handle;

    source.sendVideo(64, 36, 99);
    NDIlib_video_frame_v2_t captured;
    QCOMPARE(NDIlib_recv_capture_v3(handle->get(), &captured, nullptr, nullptr, 200), NDIlib_frame_type_video);
    QVideoFrame first = ndi::wrapVideoFrame(handle, captured);
    handle.reset(); // only the frame holds the receiver now
    QVERIFY(!watch.expired());

    QVideoFrame second = first;
    first = QVideoFrame();
    QVERIFY(!watch.expired());
    QVERIFY(second.map(QVideoFrame::ReadOnly));
    QCOMPARE(second.bits(0)[1], uchar(99));
    second.unmap();
    std::thread([frame = std::move(second)]() mutable { frame = QVideoFrame(); }).join();
    QVERIFY(watch.expired()); // frame given back, receiver instance destroyed
}

void tst_NdiReceiver::displayFormatFollowsTheFrame_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fourcc");
    QTest::addColumn<int>("rateN");
    QTest::addColumn<int>("rateD");
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<int>("colorSpace");
    QTest::addColumn<double>("frameRate");

    using F = QVideoFrameFormat;
    // The runtime's UYVY is BT.709 at every size, SD and proxies included.
    QTest::newRow("576 lines UYVY") << 720 << 576 << int(NDIlib_FourCC_video_type_UYVY) << 25 << 1
                                    << int(F::Format_UYVY) << int(F::ColorSpace_BT709) << 25.0;
    QTest::newRow("640x360 proxy") << 640 << 360 << int(NDIlib_FourCC_video_type_UYVY) << 30 << 1
                                   << int(F::Format_UYVY) << int(F::ColorSpace_BT709) << 30.0;
    QTest::newRow("1080 lines") << 1920 << 1080 << int(NDIlib_FourCC_video_type_UYVY) << 25 << 1
                                << int(F::Format_UYVY) << int(F::ColorSpace_BT709) << 25.0;
    QTest::newRow("720p BGRA") << 1280 << 720 << int(NDIlib_FourCC_video_type_BGRA) << 60000 << 1001
                               << int(F::Format_BGRA8888) << int(F::ColorSpace_BT709) << 60000.0 / 1001;
    QTest::newRow("BGRX") << 1920 << 1080 << int(NDIlib_FourCC_video_type_BGRX) << 50 << 1
                          << int(F::Format_BGRX8888) << int(F::ColorSpace_BT709) << 50.0;
    QTest::newRow("RGBA") << 1920 << 1080 << int(NDIlib_FourCC_video_type_RGBA) << 50 << 1
                          << int(F::Format_RGBA8888) << int(F::ColorSpace_BT709) << 50.0;
    QTest::newRow("RGBX") << 1920 << 1080 << int(NDIlib_FourCC_video_type_RGBX) << 50 << 1
                          << int(F::Format_RGBX8888) << int(F::ColorSpace_BT709) << 50.0;
    QTest::newRow("UYVA shows its UYVY plane") << 1920 << 1080 << int(NDIlib_FourCC_video_type_UYVA) << 50 << 1
                                               << int(F::Format_UYVY) << int(F::ColorSpace_BT709) << 50.0;
    QTest::newRow("NV12") << 1280 << 720 << int(NDIlib_FourCC_video_type_NV12) << 50 << 1
                          << int(F::Format_NV12) << int(F::ColorSpace_BT709) << 50.0;
    QTest::newRow("I420") << 720 << 576 << int(NDIlib_FourCC_video_type_I420) << 25 << 1
                          << int(F::Format_YUV420P) << int(F::ColorSpace_BT709) << 25.0;
    QTest::newRow("YV12") << 720 << 576 << int(NDIlib_FourCC_video_type_YV12) << 25 << 1
                          << int(F::Format_YV12) << int(F::ColorSpace_BT709) << 25.0;
    QTest::newRow("P216 is not shown") << 1920 << 1080 << int(NDIlib_FourCC_video_type_P216) << 50 << 1
                                       << int(F::Format_Invalid) << int(F::ColorSpace_BT709) << 50.0;
    QTest::newRow("no rate") << 1280 << 720 << int(NDIlib_FourCC_video_type_UYVY) << 30 << 0
                             << int(F::Format_UYVY) << int(F::ColorSpace_BT709) << 0.0;
}

void tst_NdiReceiver::displayFormatFollowsTheFrame()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, fourcc);
    QFETCH(int, rateN);
    QFETCH(int, rateD);
    NDIlib_video_frame_v2_t frame;
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = NDIlib_FourCC_video_type_e(fourcc);
    frame.frame_rate_N = rateN;
    frame.frame_rate_D = rateD;
    const QVideoFrameFormat format = ndi::videoFormatFor(frame);
    QCOMPARE(format.frameSize(), QSize(width, height));
    QTEST(int(format.pixelFormat()), "pixelFormat");
    QTEST(int(format.colorSpace()), "colorSpace");
    QCOMPARE(format.colorRange(), QVideoFrameFormat::ColorRange_Video);
    QFETCH(double, frameRate);
    QCOMPARE(float(format.frameRate()), float(frameRate));
}

void tst_NdiReceiver::receiverStoppedWithADeliveryQueuedShowsNothing()
{
    TestSender source(QStringLiteral("Rx stopped"));
    RawCounter raw;
    QVideoSink sink;
    auto rx = std::make_unique<NdiReceiver>();
    raw.attach(*rx);
    rx->attachSink(&sink);
    rx->start(source.fullName(), true);
    int seen = prime(source, raw, 160, 90);
    source.sendVideo(160, 90, 200);
    while (raw.video < seen + 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rx->stop(); // joins: the delivery of that frame is queued now
    QCoreApplication::sendPostedEvents();
    QVERIFY(!sink.videoFrame().isValid());
    QVERIFY(!rx->m_framePending);

    rx->start(source.fullName(), true);
    seen = prime(source, raw, 160, 90);
    source.sendVideo(160, 90, 200);
    while (raw.video < seen + 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rx.reset(); // destroyed with a delivery queued: dropped with it
    QCoreApplication::sendPostedEvents();
    QVERIFY(!sink.videoFrame().isValid());
}

void tst_NdiReceiver::deletedWhenStoppedWithoutWaitingHere_data()
{
    QTest::addColumn<QString>("source"); // empty: never started
    QTest::newRow("receiving") << QStringLiteral("Rx retired");
    QTest::newRow("absent source") << QStringLiteral("Rx retired, absent");
    QTest::newRow("never started") << QString();
}

// A receiver nobody uses any more is let go of at once: its thread, in a
// capture of up to 100 ms, ends on its own, and the receiver and its runtime
// receiver go after it.
void tst_NdiReceiver::deletedWhenStoppedWithoutWaitingHere()
{
    QFETCH(QString, source);
    const int before = ndi::liveInstances();
    std::unique_ptr<TestSender> sender;
    RawCounter raw;
    auto* rx = new NdiReceiver;
    QPointer<NdiReceiver> alive(rx);
    if (!source.isEmpty()) {
        const bool present = !source.endsWith(QLatin1String("absent"));
        if (present)
            sender = std::make_unique<TestSender>(source);
        raw.attach(*rx);
        rx->start(present ? sender->fullName() : TestSender::fullName(source), true);
        if (present)
            prime(*sender, raw, 160, 90);
        rx->removeRawSink(1);
    }
    rx->deleteWhenStopped();
    QVERIFY(!rx->isActive());
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(ndi::liveInstances(), before + (sender ? 1 : 0));
}

// A tile changing source must not hold the window while the old run ends.
// Here the old run is held inside a raw sink until after the restart: the
// restart returns all the same, the new run hands nothing on before the old
// one has finished its frame, the old run's later frames are never handed
// on, and its thread and runtime receiver go once it is done.
void tst_NdiReceiver::restartDoesNotWaitForTheRunItReplaces()
{
    const int before = ndi::liveInstances();
    TestSender from(QStringLiteral("Rx switch from")), to(QStringLiteral("Rx switch to"));
    SinkGate gate;
    std::mutex mutex;
    std::vector<int> widths; // of every frame handed on, in order
    NdiReceiver rx;
    rx.addRawSink(
        1,
        [&](const NDIlib_video_frame_v2_t* f) {
            {
                std::lock_guard lock(mutex);
                widths.push_back(f->xres);
            }
            if (f->xres == 160)
                gate.pass();
        },
        nullptr);
    const auto seen = [&](int width) {
        std::lock_guard lock(mutex);
        return std::count(widths.begin(), widths.end(), width);
    };

    rx.start(from.fullName(), true);
    QTRY_VERIFY((from.sendVideo(160, 90, 200), seen(160) > 0));
    gate.close();
    from.sendVideo(160, 90, 200);
    QVERIFY(gate.waitHeld(std::chrono::seconds(5)));
    // Should the restart wait for the held run, it is let go after 5 s.
    std::thread rescue([&gate] {
        if (!gate.waitOpen(std::chrono::seconds(5)))
            gate.open();
    });
    QElapsedTimer restart;
    restart.start();
    rx.start(to.fullName(), true);
    const qint64 restartMs = restart.elapsed();
    for (int i = 0; i < 3; ++i)
        from.sendVideo(160, 90, 200); // for the old run, which must not hand them on
    gate.open();
    rescue.join();
    QVERIFY2(restartMs < 2000, qPrintable(QString::number(restartMs)));

    QTRY_VERIFY((to.sendVideo(320, 180, 200), seen(320) > 0));
    {
        std::lock_guard lock(mutex);
        const auto first = std::find(widths.begin(), widths.end(), 320);
        QVERIFY(std::find(first, widths.end(), 160) == widths.end());
        QCOMPARE(std::count(widths.begin(), first, 160), qsizetype(std::count(widths.begin(), widths.end(), 160)));
    }
    QTRY_VERIFY(rx.m_ending.empty());
    QCOMPARE(ndi::liveInstances(), before + 3); // the two senders and the new run's receiver
}

QTEST_MAIN(tst_NdiReceiver)
#include "tst_ndireceiver.moc"
