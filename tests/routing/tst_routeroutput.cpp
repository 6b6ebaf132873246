/*
 * Exercises the outputs of a RouterEngine on three levels: what they load from and write to the
 * settings store, when their NDI sender shows on the network, and which of two competing streams,
 * route or fallback, reaches a receiver. Test frames are built from a seed, so the Probe at the
 * receiving end can tell by content which stream a frame came from. Tests that plant settings do
 * so before they construct the engine. The painted fallback picture is first checked pixel by
 * pixel, then used as the reference for what the generator sends.
 */
#include "FallbackPicture.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "RouterTestKit.h"

#include <QSignalSpy>
#include <QTest>

using namespace kit;

namespace {

// The returned frame only points into `picture`, so that vector must outlive every send and must
// not be resized meanwhile. A second call with the same vector overwrites the bytes in place, and
// the earlier frame then shows the new pattern too.
NDIlib_video_frame_v2_t testVideo(int seed, std::vector<uint8_t>& picture, int64_t n = 0)
{
    picture.resize(size_t(kStride) * kHeight);
    for (int k = 0; k < kStride * kHeight; ++k)
        picture[size_t(k)] = patternByte(seed, n, k);
    NDIlib_video_frame_v2_t video;
    video.xres = kWidth;
    video.yres = kHeight;
    video.FourCC = NDIlib_FourCC_video_type_UYVY;
    video.timecode = patternTimecode(seed, n);
    video.p_data = picture.data();
    video.line_stride_in_bytes = kStride;
    return video;
}

// Planar float sound: channel 0 fills the first kSamples floats, channel 1 the next.
// patternSample() is given the channel but not the sample position, so one channel holds one
// constant value. As with the pictures, the frame borrows the caller's vector.
NDIlib_audio_frame_v3_t testAudio(int seed, std::vector<float>& sound, int64_t n = 0)
{
    sound.resize(size_t(kSamples) * 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSamples; ++i)
            sound[size_t(c * kSamples + i)] = patternSample(seed, n, c);
    NDIlib_audio_frame_v3_t audio;
    audio.no_channels = 2;
    audio.no_samples = kSamples;
    audio.timecode = patternTimecode(seed, n);
    audio.FourCC = NDIlib_FourCC_audio_type_FLTP;
    audio.p_data = reinterpret_cast<uint8_t*>(sound.data());
    // Distance in bytes between the first samples of two channels: kSamples floats of 4 bytes,
    // which must match the `c * kSamples + i` layout above.
    audio.channel_stride_in_bytes = kSamples * 4;
    return audio;
}

// Drops the alpha byte so that results compare directly with 0xRRGGBB literals: 0xFFBFBF00 becomes
// 0xBFBF00.
QRgb pixel(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFF;
}

} // namespace

// Qt Test runs the private slots in declaration order. A _data slot fills the table for the test
// of the same name, and init() runs again before each row.
class TestRouterOutput : public QObject
{
    Q_OBJECT

private slots:
    void init() { useTestSettings(); }

    void settingsLoadAsStored();
    void nameIsTrimmedOrDefaulted_data();
    void nameIsTrimmedOrDefaulted();
    void settersPersist();
    void senderFollowsNameAndSwitch();
    void arbitrationSendsOneStream();
    void fallbackPicture_data();
    void fallbackPicture();
    void generatorSendsFallbackStream();
};

// Loading takes stored values literally: outer spaces and an unknown mode come back unchanged,
// because trimming happens in setName() and not on reading.
void TestRouterOutput::settingsLoadAsStored()
{
    SettingsStore& settings = SettingsStore::instance();
    settings.setValue("router/3/name", "  Régie  ");
    settings.setValue("router/3/source", " PC (Cam 1) ");
    settings.setValue("router/3/fbMode", "strange");
    RouterEngine engine;
    RouterOutput* stored = engine.outputAt(3);
    QCOMPARE(stored->name(), QStringLiteral("  Régie  "));
    QCOMPARE(stored->source(), QStringLiteral(" PC (Cam 1) "));
    QCOMPARE(stored->fallbackMode(), QStringLiteral("strange"));
    QCOMPARE(stored->enabled(), false);

    // Output 4 has no stored keys and shows the defaults. Indexes count from 0 but default names
    // from 1, hence "ORN Out 5".
    RouterOutput* fresh = engine.outputAt(4);
    QCOMPARE(fresh->index(), 4);
    QCOMPARE(fresh->name(), QStringLiteral("ORN Out 5"));
    QCOMPARE(fresh->source(), QString());
    QCOMPARE(fresh->fallbackMode(), QStringLiteral("black"));
    QCOMPARE(fresh->fallbackSource(), QString());
    QVERIFY(!fresh->live());
    QVERIFY(!fresh->inFallback());
}

void TestRouterOutput::nameIsTrimmedOrDefaulted_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // Serves twice: as the expected number of changed() signals and, when above 0, as the sign
    // that the key must have been written.
    QTest::addColumn<int>("changes");
    QTest::newRow("trimmed") << "  Plateau 2 \t" << "Plateau 2" << 1;
    QTest::newRow("blank gives the default, already there") << "   " << "ORN Out 3" << 0;
    QTest::newRow("empty gives the default, already there") << "" << "ORN Out 3" << 0;
    QTest::newRow("default spelled out") << "ORN Out 3" << "ORN Out 3" << 0;
}

void TestRouterOutput::nameIsTrimmedOrDefaulted()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QFETCH(int, changes);
    RouterEngine engine;
    RouterOutput* output = engine.outputAt(2);
    QSignalSpy changed(output, &RouterOutput::changed);
    output->setName(given);
    QCOMPARE(output->name(), stored);
    QCOMPARE(changed.count(), changes);
    // A call that ends at the current name must leave no key behind. "   " resolves to "ORN Out
    // 3", which output 2 already has, so there is no signal and no write.
    QCOMPARE(SettingsStore::instance().contains("router/2/name"), changes > 0);
    if (changes)
        QCOMPARE(SettingsStore::instance().value("router/2/name").toString(), stored);
}

void TestRouterOutput::settersPersist()
{
    RouterEngine engine;
    RouterOutput* output = engine.outputAt(1);
    QSignalSpy changed(output, &RouterOutput::changed);
    output->setSource(" X (Y) ");
    output->setFallbackMode("bogus");
    output->setFallbackSource("A (B)");
    output->setFallbackSource("A (B)");
    // Four calls but three signals: the repeated setFallbackSource() changes nothing. The mode
    // "bogus" does count, since the setter does not reject unknown modes.
    QCOMPARE(changed.count(), 3);
    SettingsStore& settings = SettingsStore::instance();
    QCOMPARE(settings.value("router/1/source").toString(), QStringLiteral(" X (Y) "));
    QCOMPARE(settings.value("router/1/fbMode").toString(), QStringLiteral("bogus"));
    QCOMPARE(settings.value("router/1/fbSource").toString(), QStringLiteral("A (B)"));
    output->setSource(QString());
    output->setEnabled(true);
    output->setEnabled(false);
    // Three from before, plus the cleared source, the switch on and the switch off.
    QCOMPARE(changed.count(), 6);
    QCOMPARE(settings.value("router/1/on").toBool(), false);
    // A missing key would also read as false, so only this check shows that "off" was really
    // stored.
    QVERIFY(settings.contains("router/1/on"));
}

void TestRouterOutput::senderFollowsNameAndSwitch()
{
    RouterEngine engine;
    RouterOutput* output = engine.outputAt(0);
    QCOMPARE(onNetwork("ORN Out 1"), 0);

    output->setName("Sortie programme");
    QCOMPARE(onNetwork("Sortie programme"), 0); // renamed while off: nothing opened

    output->setEnabled(true);
    QCOMPARE(onNetwork("Sortie programme"), 1);

    // Renaming while on has to replace the sender: the old name must vanish and the new one appear
    // exactly once.
    output->setName("Sortie secours");
    QCOMPARE(onNetwork("Sortie programme"), 0);
    QCOMPARE(onNetwork("Sortie secours"), 1);
    // With name and switch unchanged, another sync must not open a second sender.
    output->syncSender();
    QCOMPARE(onNetwork("Sortie secours"), 1);

    output->setEnabled(false);
    QCOMPARE(onNetwork("Sortie secours"), 0);
    output->setEnabled(true);
    QCOMPARE(onNetwork("Sortie secours"), 1);
}

// Both streams are offered in every round, and the fallback switch alone decides which gets out.
// Seed 1 marks the route, 2 the fallback and 8 the warm-up, so the probe's counts per seed show
// any leak.
void TestRouterOutput::arbitrationSendsOneStream()
{
    RouterEngine engine;
    RouterOutput* output = engine.outputAt(0);
    output->setEnabled(true);
    Probe probe(fullName("ORN Out 1"));
    std::vector<uint8_t> routePicture, fallbackPicture;
    std::vector<float> routeSound, fallbackSound;
    const NDIlib_video_frame_v2_t routeVideo = testVideo(1, routePicture);
    const NDIlib_video_frame_v2_t fallbackVideo = testVideo(2, fallbackPicture);
    const NDIlib_audio_frame_v3_t routeAudio = testAudio(1, routeSound);
    const NDIlib_audio_frame_v3_t fallbackAudio = testAudio(2, fallbackSound);

    // The probe connects on its own: warm up with frames of another seed.
    std::vector<uint8_t> warmPicture;
    const NDIlib_video_frame_v2_t warmVideo = testVideo(8, warmPicture);
    // The comma expression sends one more frame on each retry and then tests for arrival, since
    // frames sent before the probe is connected are lost. The extra parentheses keep it a single
    // macro argument.
    QTRY_VERIFY_WITH_TIMEOUT((output->sendVideo(&warmVideo), probe.videoFrom(8) > 0), 3000);
    const auto sendAll = [&] {
        output->sendVideo(&routeVideo);
        output->sendAudio(&routeAudio);
        output->sendFallbackVideo(&fallbackVideo);
        output->sendFallbackAudio(&fallbackAudio);
    };
    // One at a time: a receiver that finds two newer pictures waiting
    // skips the one it has (it is late), and the probe is one.
    const auto sendThree = [&](int seed) {
        // The count runs on from the probe's last clear(), so using the same seed for another
        // round needs a clear() first.
        for (int i = 1; i <= 3; ++i) {
            sendAll();
            QTRY_COMPARE(probe.videoFrom(seed), i);
        }
    };
    sendThree(1);
    QTRY_COMPARE(probe.audioFrom(1), 3);
    // Checked only after the route frames are in: fallback frames of the earlier rounds were sent
    // before the last route picture and would have shown up by now.
    QCOMPARE(probe.videoFrom(2) + probe.audioFrom(2), 0);

    output->setFallbackActive(true);
    // The probe still holds the route frames of the first round. Without clearing them the zero
    // check for seed 1 below would fail.
    probe.clear();
    sendThree(2);
    QTRY_COMPARE(probe.videoFrom(2), 3);
    QTRY_COMPARE(probe.audioFrom(2), 3);
    QCOMPARE(probe.videoFrom(1) + probe.audioFrom(1), 0);
    output->endFallback();

    // Without a sender every path is a silent no-op.
    output->setEnabled(false);
    sendAll();
    output->setFallbackActive(true);
    sendAll();
    output->endFallback();
}

void TestRouterOutput::fallbackPicture_data()
{
    QTest::addColumn<bool>("bars");
    QTest::addColumn<QString>("slate");
    QTest::newRow("black ignores the slate") << false << "SIGNAL PERDU – Cam 1";
    QTest::newRow("bars with slate") << true << "SIGNAL PERDU – Cam 1";
}

void TestRouterOutput::fallbackPicture()
{
    QFETCH(bool, bars);
    QFETCH(QString, slate);
    const QImage image = routing::fallbackPicture(bars, slate);
    QCOMPARE(image.size(), QSize(1920, 1080));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    // B, G, R, 0xFF in memory: sendable as BGRX without conversion.
    QCOMPARE(image.constBits()[3], uchar(0xFF));

    if (!bars) {
        // The two pictures differ only in the slate passed in, so equality shows that it left no
        // trace. The centre pixel then pins the colour, as two equal pictures could both be wrong.
        const QImage black = routing::fallbackPicture(false, QString());
        QCOMPARE(image, black);
        QCOMPARE(pixel(image, 960, 540), 0u);
        return;
    }

    // Three bands from top to bottom, sampled at rows 100, 760 and 1000, well away from the band
    // edges at rows 724 and 810.
    const QRgb top[7] = {0xBFBFBF, 0xBFBF00, 0x00BFBF, 0x00BF00, 0xBF00BF, 0xBF0000, 0x0000BF};
    const QRgb middle[7] = {0x0000BF, 0x141414, 0xBF00BF, 0x141414, 0x00BFBF, 0x141414, 0xBFBFBF};
    const QRgb bottom[4] = {0x00214C, 0xFFFFFF, 0x32006A, 0x141414};
    for (int i = 0; i < 7; ++i) {
        // Centre of column i. 1920 / 7 is not whole, so the value is cut to a pixel: 137 for i = 0
        // and 1782 for i = 6.
        const int x = int((i + 0.5) * 1920 / 7);
        QCOMPARE(pixel(image, x, 100), top[i]);
        QCOMPARE(pixel(image, x, 760), middle[i]);
    }
    for (int j = 0; j < 4; ++j)
        QCOMPARE(pixel(image, j * 480 + 240, 1000), bottom[j]);
    // Bars meet without a seam.
    for (int y : {0, 723, 724, 809, 810, 1079})
        for (int x = 0; x < 1920; ++x)
            QVERIFY2(pixel(image, x, y) != 0, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));

    // The slate: a box centred over the bars that darkens them, with white
    // text inside. Its edges are where the bars show at full strength again.
    const auto isBar = [&](int x, int y) { return pixel(image, x, y) == pixel(image, x, 100); };
    // Starts at the picture's centre and walks outwards while the next pixel differs from its
    // column's bar colour at row 100. The four values end as the last pixels inside the box.
    int left = 960, right = 960, up = 540, down = 540;
    while (left > 0 && !isBar(left - 1, 540))
        --left;
    while (right < 1919 && !isBar(right + 1, 540))
        ++right;
    // Five pixels in from the left edge, to walk up and down, and later sample the dimmed bar,
    // beside the text and not through a letter.
    const int margin = left + 5;
    while (up > 0 && !isBar(margin, up - 1))
        --up;
    // Stops at 722 because the top bars end at row 723. Further down the colours differ from row
    // 100 anyway, and no edge would be recognised.
    while (down < 722 && !isBar(margin, down + 1))
        ++down;
    QVERIFY(right - left > 400 && down - up > 60);
    // One pixel of tolerance, because a box of even width has no middle pixel: 700 to 1219 is
    // centred but gives 959.
    QVERIFY(qAbs((left + right) / 2 - 960) <= 1);
    QVERIFY(qAbs((up + down) / 2 - 540) <= 1);
    const QRgb bar = pixel(image, margin, 100);
    const QRgb dimmed = pixel(image, margin, 540);
    // The box keeps 70/255 of the bar behind it: a channel of 0xBF (191) comes out near 52, and
    // one of 0 stays 0. The tolerance of 2 absorbs rounding.
    QVERIFY(qAbs(qRed(dimmed) - qRed(bar) * 70 / 255) <= 2);
    QVERIFY(qAbs(qGreen(dimmed) - qGreen(bar) * 70 / 255) <= 2);
    // Counts only fully white pixels, so smoothed letter edges do not matter. A low threshold
    // proves there is text without tying the test to a font.
    int white = 0;
    for (int y = up; y <= down; ++y)
        for (int x = left; x <= right; ++x)
            white += pixel(image, x, y) == 0xFFFFFF ? 1 : 0;
    QVERIFY(white > 200);
}

void TestRouterOutput::generatorSendsFallbackStream()
{
    RouterEngine engine;
    RouterOutput* output = engine.outputAt(0);
    output->setEnabled(true);
    Probe probe(fullName("ORN Out 1"));

    output->setFallbackActive(true);
    output->startGenerator(false, QStringLiteral("ignored"));
    std::optional<QImage> picture = probe.grab();
    QVERIFY(picture);
    // The picture arrives as UYVY, so the reference goes through onTheWire() before it can be
    // compared for equality.
    QCOMPARE(*picture, onTheWire(routing::fallbackPicture(false, QString())));
    QTRY_VERIFY(!probe.audio().empty());
    const std::vector<VideoSeen> video = probe.video();
    QCOMPARE(video.front().xres, 1920);
    QCOMPARE(video.front().yres, 1080);
    QCOMPARE(video.front().fourcc, NDIlib_FourCC_video_type_UYVY); // sent as BGRX
    QCOMPARE(video.front().rateN, 25);
    QCOMPARE(video.front().rateD, 1);
    // At the rate it advertises: 50 frames take 2 s, not the 2.15 s that a
    // pause after each send made of them.
    QTRY_VERIFY_WITH_TIMEOUT(probe.video().size() >= 60, 5000);
    const std::vector<VideoSeen> paced = probe.video();
    // From frame 5 to frame 55 there are 50 intervals of 40 ms, so 2000 ms, with one interval
    // allowed either way. Waiting for 60 frames guarantees that index 55 exists.
    const qint64 span = std::chrono::duration_cast<std::chrono::milliseconds>(paced[55].at - paced[5].at).count();
    QVERIFY2(span >= 1960 && span <= 2040, qPrintable(QString::number(span)));
    const AudioSeen audio = probe.audio().front();
    // One picture's worth of sound: 48000 / 25 = 1920 samples.
    QCOMPARE(audio.samples, 1920);
    QCOMPARE(audio.channels, 2);
    QCOMPARE(audio.rate, 48000);
    QVERIFY(audio.silent);

    // A second run ends the first: from then on only bars arrive.
    const QString slate = QStringLiteral("SIGNAL PERDU – Cam 1");
    output->startGenerator(true, slate);
    const QImage bars = onTheWire(routing::fallbackPicture(true, slate));
    // Frames of the first run may still be on the way (the runtime queues a
    // few per receiver): skip them until the first bars.
    for (int i = 0; i < 20 && !((picture = probe.grab()) && *picture == bars); ++i) {
    }
    // The loop also ends when its 20 tries run out, leaving the last grab in `picture`. These two
    // checks tell a match from giving up.
    QVERIFY(picture);
    QCOMPARE(*picture, bars);
    // If the first run were still alive, its black pictures would be mixed in with these.
    for (int i = 0; i < 3; ++i) {
        picture = probe.grab();
        QVERIFY(picture);
        QCOMPARE(*picture, bars);
    }

    // Also gives the output back to the route. While the fallback is active, the route frames sent
    // below would be held back.
    output->endFallback();
    // A route frame behind whatever was in flight: once it has arrived,
    // everything sent before it has. A second one, a while later, must
    // follow it directly.
    std::vector<uint8_t> fence;
    NDIlib_video_frame_v2_t first = testVideo(7, fence);
    output->sendVideo(&first);
    QTRY_COMPARE(probe.videoFrom(7), 1);
    const size_t seen = probe.video().size();
    // Five frame periods at 25 per second: a generator that was still running would add pictures
    // here and break the `seen + 1` check.
    QTest::qWait(200);
    NDIlib_video_frame_v2_t second = testVideo(8, fence);
    output->sendVideo(&second);
    QTRY_COMPARE(probe.videoFrom(8), 1);
    QCOMPARE(probe.video().size(), seen + 1);
}

QTEST_MAIN(TestRouterOutput)
#include "tst_routeroutput.moc"
