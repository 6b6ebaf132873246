/*
 * Drives a Slot through its setters and checks the names it derives, the values it stores, the
 * re-send of its source and its live state. The number given to the constructor selects the
 * settings keys, as in slots/7/alias, and the store behind them is one shared instance, emptied
 * before each test. In the network tests a TestSender plays the camera, the slot's own receiver
 * takes it in, and a separate NdiReceiver watches the name under which the slot sends it out
 * again. Those tests set the source and forwarding first, then start the slot's receiver.
 */
#include "SettingsStore.h"
#include "Slot.h"
#include "TestSender.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <climits>

// Qt Test runs the private slots in the order declared, and calls a slot ending in _data to fill
// the rows for the function of the same name.
class tst_Slot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void namesFollowAliasAndSource_data();
    void namesFollowAliasAndSource();
    void settersStoreCleanedValues();
    void readsItsSettingsUnchanged();
    void forwardingResendsTheSourceUnderItsOutputName();
    void renamingMovesTheForwardedSource();
    void forwardedFramesPassAtOnceWhateverTheyDeclare_data();
    void forwardedFramesPassAtOnceWhateverTheyDeclare();
    void forwardingWithoutSourceWaitsForOne();
    void everySyncSignalsForwardChanged();
    void connectedSourceWithoutPicturesIsNotLive();
};

// Runs once, ahead of the first init(), so the application's names are set before this test
// touches the settings store.
void tst_Slot::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
}

// Qt Test calls this before each test function and again before each data row. Slot numbers are
// reused, 0 by two tests and 3 by seven rows, so a value left in the store would reach the next
// slot with that number.
void tst_Slot::init()
{
    SettingsStore::instance().clear();
}

// The expected effective name is the trimmed output name or, if that is blank, the prefix followed
// by the display name. The display name is the trimmed alias, else the source, else a placeholder.
void tst_Slot::namesFollowAliasAndSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("effective");

    QTest::newRow("nothing") << "" << "" << "" << "— aucune —" << "ORN – — aucune —";
    QTest::newRow("source only") << "HOST (Cam 1)" << "" << "" << "HOST (Cam 1)" << "ORN – HOST (Cam 1)";
    QTest::newRow("alias") << "HOST (Cam 1)" << "Plateau" << "" << "Plateau" << "ORN – Plateau";
    QTest::newRow("alias trimmed") << "HOST (Cam 1)" << "  Plateau " << "" << "Plateau" << "ORN – Plateau";
    QTest::newRow("alias = source clears it") << "HOST (Cam 1)" << "HOST (Cam 1)" << "" << "HOST (Cam 1)"
                                               << "ORN – HOST (Cam 1)";
    // A set output name replaces the whole name, prefix included, while the display name still
    // follows the alias.
    QTest::newRow("output name") << "HOST (Cam 1)" << "Plateau" << " Retour " << "Plateau" << "Retour";
    QTest::newRow("blank output name") << "HOST (Cam 1)" << "" << "   " << "HOST (Cam 1)" << "ORN – HOST (Cam 1)";
}

void tst_Slot::namesFollowAliasAndSource()
{
    QFETCH(QString, source);
    QFETCH(QString, alias);
    QFETCH(QString, output);
    Slot slot(3, nullptr);
    // The source goes in before the alias, so the row whose alias equals the source has something
    // to match.
    slot.setSourceName(source);
    slot.setAlias(alias);
    slot.setOutputName(output);
    QTEST(slot.displayName(), "display");
    QTEST(slot.effectiveOutputName(), "effective");
}

void tst_Slot::settersStoreCleanedValues()
{
    Slot slot(7, nullptr);
    QSignalSpy clock(&slot, &Slot::clockChanged);
    // The setter clamps to 0 through 4: 7 becomes 4, and -2 below becomes 0.
    slot.setClockPos(7);
    QCOMPARE(slot.clockPos(), 4);
    slot.setClockPos(-2);
    QCOMPARE(slot.clockPos(), 0);
    slot.setClockScale(0.5);
    slot.setClockScale(0.5);
    slot.setShowClock(true);
    // Five setter calls, four signals: setting the scale to 0.5 a second time changes nothing and
    // stays silent.
    QCOMPARE(clock.count(), 4);
    slot.setAlias(QStringLiteral(" Régie "));
    slot.setOutputName(QStringLiteral(" Sortie "));

    SettingsStore& s = SettingsStore::instance();
    QCOMPARE(s.value(QStringLiteral("slots/7/clockPos")).toInt(), 0);
    QCOMPARE(s.value(QStringLiteral("slots/7/clockScale")).toDouble(), 0.5);
    QCOMPARE(s.value(QStringLiteral("slots/7/clock")).toBool(), true);
    QCOMPARE(s.value(QStringLiteral("slots/7/alias")).toString(), QStringLiteral("Régie"));
    QCOMPARE(s.value(QStringLiteral("slots/7/forwardName")).toString(), QStringLiteral("Sortie"));
}

// Reading does not clean as the setters do: the stored position 7 stays 7 though setClockPos would
// cap it at 4, and the alias keeps its spaces.
void tst_Slot::readsItsSettingsUnchanged()
{
    {
        SettingsStore& s = SettingsStore::instance();
        s.setValue(QStringLiteral("slots/12/source"), QStringLiteral("HOST (Cam 2)"));
        s.setValue(QStringLiteral("slots/12/alias"), QStringLiteral(" brut "));
        s.setValue(QStringLiteral("slots/12/clockPos"), 7);
        // Text that is no number converts to 0.0, which the slot reports as its scale.
        s.setValue(QStringLiteral("slots/12/clockScale"), QStringLiteral("pas un nombre"));
    }
    Slot slot(12, nullptr);
    QCOMPARE(slot.sourceName(), QStringLiteral("HOST (Cam 2)"));
    QCOMPARE(slot.alias(), QStringLiteral(" brut "));
    QCOMPARE(slot.clockPos(), 7);
    QCOMPARE(slot.clockScale(), 0.0);
    QVERIFY(!slot.forwardEnabled());
}

void tst_Slot::forwardingResendsTheSourceUnderItsOutputName()
{
    TestSender camera(QStringLiteral("Slot camera"));
    Slot slot(0, nullptr);
    slot.setSourceName(camera.fullName());
    slot.setForwardEnabled(true);
    slot.receiver()->start(camera.fullName(), true);

    // Watch the re-sent source like any other machine would. What the sink
    // writes is declared before the receiver whose thread calls it.
    std::atomic<int> frames{0};
    std::atomic<int64_t> timecode{0};
    std::atomic<int> width{0};
    NdiReceiver watcher;
    watcher.addRawSink(
        0,
        [&](const NDIlib_video_frame_v2_t* f) {
            timecode = f->timecode;
            width = f->xres;
            // Counted last: once the test sees frames above zero, the timecode and width of that
            // frame are already written.
            ++frames;
        },
        [](const NDIlib_audio_frame_v3_t*) {});
    watcher.start(TestSender::fullName(QStringLiteral("ORN – ") + camera.fullName()), true);

    // The comma expression sends a fresh picture on each poll, because pictures sent before both
    // receivers have connected reach nobody. The timecode 4242 must come through the re-send
    // untouched.
    QTRY_VERIFY_WITH_TIMEOUT((camera.sendVideo(352, 288, 180, TestSender::Format::Uyvy, 4242), frames > 0), 5000);
    QCOMPARE(width.load(), 352);
    QCOMPARE(timecode.load(), int64_t(4242));
    QVERIFY(slot.forwardEnabled());
}

void tst_Slot::renamingMovesTheForwardedSource()
{
    TestSender camera(QStringLiteral("Slot rename"));
    Slot slot(1, nullptr);
    slot.setSourceName(camera.fullName());
    slot.setForwardEnabled(true);
    slot.receiver()->start(camera.fullName(), true);

    std::atomic<int> oldFrames{0}, newFrames{0};
    NdiReceiver oldName, newName;
    // Builds a sink that counts into the given atomic. The inner lambda refers to the counter
    // itself, so it stays usable after this helper returns.
    auto count = [](std::atomic<int>& n) {
        return [&n](const NDIlib_video_frame_v2_t*) { ++n; };
    };
    oldName.addRawSink(0, count(oldFrames), [](const NDIlib_audio_frame_v3_t*) {});
    newName.addRawSink(0, count(newFrames), [](const NDIlib_audio_frame_v3_t*) {});
    oldName.start(TestSender::fullName(QStringLiteral("ORN – ") + camera.fullName()), true);
    // Starts looking for a name that nobody sends yet; it can connect only after the alias below
    // changes the output name.
    newName.start(TestSender::fullName(QStringLiteral("ORN – Caméra ouest")), true);
    // The old name has to be received first, or its loss at the end would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT((camera.sendVideo(64, 36, 180), oldFrames > 0), 5000);

    slot.setAlias(QStringLiteral("Caméra ouest"));
    QTRY_VERIFY_WITH_TIMEOUT((camera.sendVideo(64, 36, 180), newFrames > 0), 5000);
    // The old name has left the network: its receiver loses the source.
    QTRY_VERIFY_WITH_TIMEOUT(!oldName.connected(), 3000);
}

void tst_Slot::forwardedFramesPassAtOnceWhateverTheyDeclare_data()
{
    QTest::addColumn<int>("rateN");
    QTest::addColumn<int>("rateD");
    QTest::addColumn<int>("sampleRate");

    QTest::newRow("59.94, 48 kHz") << 60000 << 1001 << 48000;
    // A period of 1000 seconds per picture, and 480 samples at 1 Hz would last 480 seconds: a send
    // that waited for either would far exceed the 500 ms allowed below.
    QTest::newRow("1/1000, 1 Hz") << 1 << 1000 << 1;
    QTest::newRow("1/INT_MAX, INT_MAX Hz") << 1 << INT_MAX << INT_MAX;
    QTest::newRow("no denominator, no rate") << 30 << 0 << 0;
    QTest::newRow("negative") << -25 << 1 << -48000;
}

// The re-send is paced by its source, as a router output: a frame goes out
// as it comes, with what it declares, and never holds the receive thread
// for the period it declares (a clocked send would, and each stall would
// leave a backlog for good).
void tst_Slot::forwardedFramesPassAtOnceWhateverTheyDeclare()
{
    QFETCH(int, rateN);
    QFETCH(int, rateD);
    QFETCH(int, sampleRate);
    TestSender camera(QStringLiteral("Slot rates"));
    Slot slot(5, nullptr);
    slot.setSourceName(camera.fullName());
    slot.setForwardEnabled(true);
    slot.receiver()->start(camera.fullName(), true);

    struct Got
    {
        std::atomic<int> video{0}, audio{0};
        std::atomic<int> rateN{0}, rateD{0}, sampleRate{0};
    } got;
    NdiReceiver watcher;
    watcher.addRawSink(
        0,
        [&](const NDIlib_video_frame_v2_t* f) {
            got.rateN = f->frame_rate_N;
            got.rateD = f->frame_rate_D;
            // Raised after the rates are stored, so a new count guarantees that the rates of that
            // picture can be read.
            ++got.video;
        },
        [&](const NDIlib_audio_frame_v3_t* f) {
            got.sampleRate = f->sample_rate;
            ++got.audio;
        });
    watcher.start(TestSender::fullName(QStringLiteral("ORN – ") + camera.fullName()), true);
    QTRY_VERIFY_WITH_TIMEOUT((camera.sendVideo(32, 18, 90), got.video > 0), 5000);

    // The connecting phase has already raised the video count, so pictures are counted from this
    // value and sound blocks from zero.
    const int before = got.video;
    uint8_t pixels[32 * 18 * 2] = {};
    NDIlib_video_frame_v2_t frame;
    frame.xres = 32;
    frame.yres = 18;
    frame.FourCC = NDIlib_FourCC_video_type_UYVY;
    frame.frame_rate_N = rateN;
    frame.frame_rate_D = rateD;
    frame.p_data = pixels;
    // UYVY takes two bytes per pixel, so a row of 32 pixels is 64 bytes.
    frame.line_stride_in_bytes = 64;
    float samples[2 * 480] = {};
    NDIlib_audio_frame_v3_t audio;
    audio.sample_rate = sampleRate;
    audio.no_channels = 2;
    audio.no_samples = 480;
    audio.FourCC = NDIlib_FourCC_audio_type_FLTP;
    audio.p_data = reinterpret_cast<uint8_t*>(samples);
    // The sound is planar: 480 floats of one channel, 1920 bytes, then those of the other.
    audio.channel_stride_in_bytes = 480 * 4;
    // One at a time: the runtime's queues are short.
    for (int i = 1; i <= 3; ++i) {
        QElapsedTimer sent;
        sent.start();
        camera.send(frame);
        camera.send(audio);
        QTRY_VERIFY_WITH_TIMEOUT(got.video >= before + i && got.audio >= i, 2000);
        QVERIFY2(sent.elapsed() < 500, qPrintable(QString::number(sent.elapsed())));
    }
    QCOMPARE(got.rateN.load(), rateN);
    QCOMPARE(got.rateD.load(), rateD);
    QCOMPARE(got.sampleRate.load(), sampleRate);
}

// The wish to forward is stored at once, but the raw sink is attached to the receiver only when a
// source name is there too, and goes when forwarding is turned off.
void tst_Slot::forwardingWithoutSourceWaitsForOne()
{
    TestSender camera(QStringLiteral("Slot later"));
    Slot slot(2, nullptr);
    slot.setForwardEnabled(true);
    QCOMPARE(slot.receiver()->rawSinkCount(), 0);
    QVERIFY(SettingsStore::instance().value(QStringLiteral("slots/2/forward")).toBool());
    slot.setSourceName(camera.fullName());
    QCOMPARE(slot.receiver()->rawSinkCount(), 1);
    slot.setForwardEnabled(false);
    QCOMPARE(slot.receiver()->rawSinkCount(), 0);
}

void tst_Slot::everySyncSignalsForwardChanged()
{
    Slot slot(4, nullptr);
    QSignalSpy forward(&slot, &Slot::forwardChanged);
    QSignalSpy display(&slot, &Slot::displayNameChanged);
    slot.setSourceName(QStringLiteral("HOST (X)"));
    QCOMPARE(forward.count(), 1);
    QCOMPARE(display.count(), 1);
    // Setting the same name again must not signal.
    slot.setSourceName(QStringLiteral("HOST (X)"));
    QCOMPARE(forward.count(), 1);
}

void tst_Slot::connectedSourceWithoutPicturesIsNotLive()
{
    TestSender source(QStringLiteral("Slot frozen"));
    Slot slot(0, nullptr);
    slot.setSourceName(source.fullName());
    QSignalSpy live(&slot, &Slot::liveChanged);
    slot.receiver()->start(source.fullName(), false);
    QVERIFY(!slot.live());
    source.startThread(25, 64, 36, 200);
    QTRY_VERIFY(slot.live());

    // The sender stays on the network but sends nothing: lost once the last
    // picture is as old as the router's supervision allows, connected still.
    source.stopThread();
    QElapsedTimer frozen;
    frozen.start();
    QTRY_VERIFY_WITH_TIMEOUT(!slot.live(), 4000);
    // The lower bound gives 100 ms of slack because the last picture came before the timer
    // started, by up to about 40 ms at 25 pictures a second. The upper one leaves room for the
    // check and the polling to notice.
    QVERIFY2(frozen.elapsed() >= NdiReceiver::kPictureLossMs - 100 && frozen.elapsed() <= NdiReceiver::kPictureLossMs + 600,
             qPrintable(QString::number(frozen.elapsed())));
    QVERIFY(slot.receiver()->connected());

    // Live again with the next picture, soon.
    frozen.restart();
    source.sendVideo(64, 36, 200);
    QTRY_VERIFY_WITH_TIMEOUT(slot.live(), 1000);
    QVERIFY2(frozen.elapsed() <= 500, qPrintable(QString::number(frozen.elapsed())));
    // On, off, on again: three changes and no flicker between. Counted before stop(), which ends
    // the live state once more.
    QCOMPARE(live.count(), 3);
    slot.receiver()->stop();
    // Checked without waiting: stopping the receiver must clear the live state before stop()
    // returns, not after the picture timeout.
    QVERIFY(!slot.live());
}

QTEST_MAIN(tst_Slot)
#include "tst_slot.moc"

