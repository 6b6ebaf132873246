// The program on the real NDI runtime, across processes: sources of a bare
// NDI peer appear and leave, the peer receives the program's generator,
// forwarded tiles and router outputs as they should be, a router output
// falls back when its source is killed or frozen and comes back, and
// quitting with all of it running leaves no NDI instance behind.
#include "AppController.h"
#include "InteropKit.h"
#include "MireGenerator.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "SettingsStore.h"
#include "Slot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <memory>

using namespace interop;
using Clock = std::chrono::steady_clock;

namespace {

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Timecodes that advance by one frame period from frame to frame, nearly
// always, and only ever by whole frames: a frame lost on the way skips its
// place, a late one keeps it.
void checkAdvancesFrameByFrame(const std::vector<Video>& video, double period)
{
    QVERIFY(video.size() >= 10);
    int single = 0;
    for (size_t i = 1; i < video.size(); ++i) {
        const double frames = double(video[i].timecode - video[i - 1].timecode) / period;
        const bool whole = std::abs(frames - std::round(frames)) * period <= 2;
        QVERIFY2(frames > 0 && whole,
                 qPrintable(QStringLiteral("%1 -> %2").arg(video[i - 1].timecode).arg(video[i].timecode)));
        single += whole && std::round(frames) == 1 ? 1 : 0;
    }
    QVERIFY2(single >= int(video.size() - 1) * 9 / 10, qPrintable(QString::number(single)));
}

// The program's own threads alive now: those it names "ndi-..." and any
// other std::thread, which keeps the process's name (the runtime and Qt
// name theirs otherwise).
int programThreads()
{
    QFile self(QStringLiteral("/proc/self/comm"));
    if (!self.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = self.readAll();
    int count = 0;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (task == pid || !comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray threadName = comm.readAll();
        count += threadName == name || threadName.startsWith("ndi-") ? 1 : 0;
    }
    return count;
}

} // namespace

class tst_Interop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void peerSourceComesAndGoes();
    void generatorAsAPeerReceivesIt_data();
    void generatorAsAPeerReceivesIt();
    void tileForwardingKeepsTimecodesAndSound();
    void routerOutputForwardsFallsBackAndReturns_data();
    void routerOutputForwardsFallsBackAndReturns();
    void quittingWithEverythingRunningLeavesNoInstance();

private:
    std::unique_ptr<AppController> m_app;
};

void tst_Interop::initTestCase()
{
    QVERIFY2(loopbackOnly(), "runs only inside the NDI test harness");
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova Interop"));
    SettingsStore::instance().clear();
    m_app = std::make_unique<AppController>();
    QCOMPARE(ndi::runtime(), ndi::Runtime::Sdk);
}

void tst_Interop::peerSourceComesAndGoes()
{
    const QString name = fullName(QStringLiteral("Interop Come And Go"));
    PeerProcess peer({QStringLiteral("send"), QStringLiteral("Interop Come And Go"), QStringLiteral("--size"),
                      QStringLiteral("640x360")});
    QVERIFY(peer.waitForWord(QStringLiteral("ready"), 5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->sources().contains(name), 3000);
    peer.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->sources().contains(name), 3000);
}

void tst_Interop::generatorAsAPeerReceivesIt_data()
{
    QTest::addColumn<bool>("lowest");
    QTest::newRow("highest bandwidth") << false;
    QTest::newRow("lowest bandwidth") << true;
}

void tst_Interop::generatorAsAPeerReceivesIt()
{
    QFETCH(bool, lowest);
    auto* mire = qobject_cast<MireGenerator*>(m_app->mires().value(0));
    QVERIFY(mire);
    mire->setTone(true);
    m_app->startMire(0);
    QStringList args{QStringLiteral("receive"), fullName(mire->name()), QStringLiteral("--frames"),
                     QStringLiteral("45"), QStringLiteral("--seconds"), QStringLiteral("20")};
    if (lowest)
        args << QStringLiteral("--lowest");
    PeerProcess peer(args);
    QVERIFY(peer.finished(25000));
    QVERIFY(peer.waitForWord(QStringLiteral("done"), 0));

    // 1920 × 1080 at 30 frames per second by default; 640 wide at most in
    // the lowest bandwidth.
    const std::vector<Video> video = videoOf(peer);
    QCOMPARE(int(video.size()), 45);
    for (const Video& v : video) {
        QCOMPARE(v.fourcc, QStringLiteral("UYVY"));
        QCOMPARE(v.rateN, 30);
        QCOMPARE(v.rateD, 1);
        if (lowest) {
            QVERIFY(v.width > 0 && v.width <= 640);
            QCOMPARE(v.height * 16, v.width * 9);
        } else {
            QCOMPARE(v.width, 1920);
            QCOMPARE(v.height, 1080);
        }
    }
    checkAdvancesFrameByFrame(video, 1e7 / 30);

    // 48 kHz stereo: the 1 kHz tone at -20 dBFS, and the 2 kHz beep at
    // -10 dBFS once a second.
    int tone = 0, beep = 0;
    for (const Audio& a : audioOf(peer)) {
        QCOMPARE(a.rate, 48000);
        QCOMPARE(a.channels, 2);
        tone += std::abs(a.peak - 0.1) < 0.01 && std::abs(a.hz - 1000) < 100 ? 1 : 0;
        beep += std::abs(a.peak - 0.316) < 0.02 && std::abs(a.hz - 2000) < 200 ? 1 : 0;
    }
    QVERIFY2(tone >= 30, qPrintable(QString::number(tone)));
    QVERIFY2(beep >= 1, qPrintable(QString::number(beep)));
}

void tst_Interop::tileForwardingKeepsTimecodesAndSound()
{
    const QString source = fullName(QStringLiteral("Interop Cam"));
    PeerProcess camera({QStringLiteral("send"), QStringLiteral("Interop Cam"), QStringLiteral("--size"),
                        QStringLiteral("1280x720"), QStringLiteral("--audio")});
    QVERIFY(camera.waitForWord(QStringLiteral("ready"), 5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->sources().contains(source), 3000);
    m_app->assign(0, source);
    m_app->setForward(0, true);
    const QString forwarded = fullName(m_app->slotAt(0)->effectiveOutputName());

    PeerProcess peer({QStringLiteral("receive"), forwarded, QStringLiteral("--frames"), QStringLiteral("30"),
                      QStringLiteral("--seconds"), QStringLiteral("20")});
    QVERIFY(peer.finished(25000));
    const std::vector<Video> video = videoOf(peer);
    QCOMPARE(int(video.size()), 30);
    const qint64 period = 333333;
    for (const Video& v : video) {
        QVERIFY2(fromPeerSender(v.timecode, period), qPrintable(QString::number(v.timecode)));
        QCOMPARE(v.width, 1280);
        QCOMPARE(v.rateN, 30);
    }
    checkAdvancesFrameByFrame(video, period);
    int tone = 0;
    for (const Audio& a : audioOf(peer)) {
        QVERIFY(fromPeerSender(a.timecode, period));
        tone += std::abs(a.peak - 0.1) < 0.01 ? 1 : 0;
    }
    QVERIFY2(tone >= 10, qPrintable(QString::number(tone)));
    m_app->setForward(0, false);
    m_app->assign(0, QString());
}

void tst_Interop::routerOutputForwardsFallsBackAndReturns_data()
{
    QTest::addColumn<int>("stopSignal");
    QTest::newRow("source killed") << int(SIGKILL);
    QTest::newRow("source frozen") << int(SIGSTOP);
}

void tst_Interop::routerOutputForwardsFallsBackAndReturns()
{
    QFETCH(int, stopSignal);
    // The same picture every frame: each frame routed is checked against it.
    const QStringList sendArgs{QStringLiteral("send"),     QStringLiteral("Interop Route"), QStringLiteral("--size"),
                               QStringLiteral("1280x720"), QStringLiteral("--flat"),        QStringLiteral("--audio")};
    const QString source = fullName(QStringLiteral("Interop Route"));
    auto camera = std::make_unique<PeerProcess>(sendArgs);
    QVERIFY(camera->waitForWord(QStringLiteral("ready"), 5000));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->sources().contains(source), 3000);

    RouterEngine* router = m_app->router();
    RouterOutput* output = router->outputAt(0);
    output->setFallbackMode(QStringLiteral("bars"));
    router->routeAndEnable(0, source);
    NdiReceiver* shared = router->receiverFor(source);
    QVERIFY(shared);
    // When the program last received a picture of the source.
    auto lastPicture = std::make_shared<std::atomic<Clock::rep>>(0);
    shared->addRawSink(
        4242, [lastPicture](const NDIlib_video_frame_v2_t*) { *lastPicture = Clock::now().time_since_epoch().count(); },
        [](const NDIlib_audio_frame_v3_t*) {});
    std::optional<Clock::time_point> fellBack, cameBack;
    QObject context;
    connect(output, &RouterOutput::stateChanged, &context, [&] {
        if (output->inFallback() && !fellBack)
            fellBack = Clock::now();
        if (fellBack && !output->inFallback() && !cameBack)
            cameBack = Clock::now();
    });

    PeerProcess direct({QStringLiteral("receive"), source, QStringLiteral("--frames"), QStringLiteral("3")});
    PeerProcess peer({QStringLiteral("receive"), fullName(output->name()), QStringLiteral("--seconds"),
                      QStringLiteral("40")});
    QVERIFY(direct.finished(20000));
    const std::vector<Video> sent = videoOf(direct);
    QVERIFY(!sent.empty());

    // Frames and timecodes unchanged through the output.
    const qint64 period = 333333;
    const auto fromSource = [&](const PeerLine& l) {
        return l.words.size() > 1 && l.words[0] == QLatin1String("video")
               && fromPeerSender(l.words[1].toLongLong(), period);
    };
    QVERIFY(peer.waitFor([&](const PeerLine&) { return videoOf(peer).size() >= 20; }, 10000));
    const std::vector<Video> routed = videoOf(peer);
    for (const Video& v : routed) {
        QVERIFY2(fromPeerSender(v.timecode, period), qPrintable(QString::number(v.timecode)));
        QCOMPARE(v.checksum, sent.front().checksum);
    }
    checkAdvancesFrameByFrame(routed, period);
    QVERIFY(!audioOf(peer).empty());

    // Killed or frozen: bars with the slate 2.0 to 2.6 s after its last frame.
    camera->signal(stopSignal);
    QTRY_VERIFY_WITH_TIMEOUT(fellBack.has_value(), 5000);
    const Clock::time_point last{Clock::duration(lastPicture->load())};
    // (1990: the receiver stamps a frame just before the sinks see it)
    QVERIFY2(msBetween(last, *fellBack) >= 1990 && msBetween(last, *fellBack) <= 2600,
             qPrintable(QString::number(msBetween(last, *fellBack))));
    QVERIFY(!output->live());
    const size_t beforeBars = peer.lines().size();
    QVERIFY(peer.waitFor([](const PeerLine& l) { return l.words.value(0) == QLatin1String("video")
                                                        && l.words.value(4) == QLatin1String("25"); },
                         5000, beforeBars));
    const Video bars = videoOf(peer, beforeBars).back();
    QCOMPARE(bars.width, 1920);
    QCOMPARE(bars.height, 1080);
    QVERIFY(bars.checksum != sent.front().checksum);

    // Back to the source when it returns.
    if (stopSignal == SIGKILL) {
        camera = std::make_unique<PeerProcess>(sendArgs);
        QVERIFY(camera->waitForWord(QStringLiteral("ready"), 5000));
    } else {
        camera->signal(SIGCONT);
    }
    QTRY_VERIFY_WITH_TIMEOUT(cameBack.has_value(), 10000);
    QVERIFY(output->live());
    const size_t afterReturn = peer.lines().size();
    QVERIFY(peer.waitFor(fromSource, 5000, afterReturn));

    shared->removeRawSink(4242);
    router->route(0, QString());
    output->setEnabled(false);
}

void tst_Interop::quittingWithEverythingRunningLeavesNoInstance()
{
    PeerProcess camera({QStringLiteral("send"), QStringLiteral("Interop Last"), QStringLiteral("--size"),
                        QStringLiteral("1280x720"), QStringLiteral("--audio")});
    QVERIFY(camera.waitForWord(QStringLiteral("ready"), 5000));
    const QString source = fullName(QStringLiteral("Interop Last"));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->sources().contains(source), 3000);

    // A running generator, a forwarded tile, a routed output and one falling
    // back on a source that does not exist, all at once.
    m_app->startMire(0);
    m_app->assign(1, source);
    m_app->setForward(1, true);
    RouterEngine* router = m_app->router();
    router->routeAndEnable(0, source);
    router->outputAt(1)->setFallbackMode(QStringLiteral("bars"));
    router->routeAndEnable(1, fullName(QStringLiteral("Nobody")));
    QTRY_VERIFY_WITH_TIMEOUT(router->outputAt(1)->inFallback(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(router->outputAt(0)->live() && m_app->slotAt(1)->receiver()->connected(), 5000);
    QVERIFY(ndi::liveInstances() > 0);
    // Finder, receivers, generator, fallback and more.
    QVERIFY2(programThreads() >= 6, qPrintable(QString::number(programThreads())));

    m_app.reset();
    QCOMPARE(ndi::liveInstances(), 0);
    QTRY_COMPARE(programThreads(), 0); // a joined thread leaves the task list a moment later
}

QTEST_MAIN(tst_Interop)
#include "tst_interop.moc"
