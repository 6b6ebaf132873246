/*
 * Runs MireGenerator against a real NDI receiver and checks what arrives: pictures against probe
 * pixels and reference drawings, sound against a plain sine model. In the tests that receive, a
 * Capture is built before start(), so its counters line up with the generator's own frames, and
 * picture i is tied to sound i by index alone. Pixels are looked at inside the callback given to
 * Capture::run(), while the samples are copied and kept for checks after stop(). Name, resolution,
 * rate and logos are set before start(), because they are frozen while the generator runs; pattern
 * and tone are switched from the callback to test live changes.
 */
#include "ClockGeometry.h"
#include "Formats.h"
#include "MireGenerator.h"
#include "MireReference.h"
#include "Ndi.h"

#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

// NDI lists a source as MACHINE (name). The host name is cut at its first dot and put in capitals,
// so a host studio.local with the name Mire 1 gives STUDIO (Mire 1). Capture connects by this
// exact text, so a mismatch here would show up as a timeout in run().
QString fullName(const QString& name)
{
    return QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper() + QStringLiteral(" (") + name
           + QLatin1Char(')');
}

// Wraps the frame's buffer without copying it, so the image is valid only until the frame is given
// back, in practice inside the onVideo callback. Keep a pixel or a deep copy if something must
// outlive it. RGB32 matches the BGRX byte order on little-endian machines.
QImage view(const NDIlib_video_frame_v2_t& f)
{
    return QImage(f.p_data, f.xres, f.yres, f.line_stride_in_bytes, QImage::Format_RGB32);
}

// One received audio frame: its sample count and a copy of the left channel. The right channel is
// compared on arrival and not kept, see Capture::unequalChannels.
struct Audio
{
    int samples = 0;
    std::vector<float> left;
    // Exact zeros are required, not just a low level. A frame without samples also counts as
    // silent, since all_of is true on an empty range.
    bool silent() const { return std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }); }
    float peak() const
    {
        float p = 0;
        for (float v : left)
            p = std::max(p, std::abs(v));
        return p;
    }
};

// Receives a source by its full name. Created before the generator starts,
// it is connected from the first frame on, so video frame i is frame i of
// the run, and audio frame i the samples sent right after it.
class Capture
{
public:
    explicit Capture(const QString& name) : m_name(fullName(name).toUtf8())
    {
        NDIlib_recv_create_v3_t settings;
        settings.source_to_connect_to.p_ndi_name = m_name.constData();
        // Sources without alpha then arrive as BGRX, which view() and the FourCC check in
        // cadenceAt60 rely on.
        settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
        // The full-size stream, not the reduced preview one, as the tests probe exact pixel
        // positions.
        settings.bandwidth = NDIlib_recv_bandwidth_highest;
        settings.allow_video_fields = false;
        m_rx = NDIlib_recv_create_v3(&settings);
    }
    ~Capture() { NDIlib_recv_destroy(m_rx); }

    // Asks the receiver for its present number of connections, so it turns false again once the
    // sender is closed.
    bool connected() const { return NDIlib_recv_get_no_connections(m_rx) > 0; }

    // Captures `frames` video frames and the audio that goes with them.
    bool run(int frames, const std::function<void(int, const NDIlib_video_frame_v2_t&)>& onVideo = {})
    {
        // The count carries on from an earlier run, so i in the callback goes on rising until
        // drain() sets it back to zero.
        const int firstVideo = m_videoCount;
        const int target = firstVideo + frames;
        QElapsedTimer timer;
        timer.start();
        // Both streams must reach the target, as audio i arrives after video i. The 15 s limit
        // ends the wait when the source never shows up or stops sending; each capture call below
        // waits 100 ms at most, so the limit is looked at often.
        while ((m_videoCount < target || int(audio.size()) < target) && timer.elapsed() < 15000) {
            NDIlib_video_frame_v2_t video;
            NDIlib_audio_frame_v3_t sound;
            switch (NDIlib_recv_capture_v3(m_rx, &video, &sound, nullptr, 100)) {
            case NDIlib_frame_type_video:
                // Pictures that arrive while the last sound is still awaited are given back
                // unrecorded, so videoFrames never passes the target. Sound has no such guard, and
                // audio may end up longer than asked.
                if (m_videoCount < target) {
                    videoFrames.push_back(video);
                    // Only the record in the list loses its pointer, because the buffer goes back
                    // to NDI a few lines down. The callback still gets the original frame with its
                    // data.
                    videoFrames.back().p_data = nullptr;
                    if (onVideo)
                        onVideo(m_videoCount, video);
                    ++m_videoCount;
                }
                NDIlib_recv_free_video_v2(m_rx, &video);
                break;
            case NDIlib_frame_type_audio: {
                Audio a;
                a.samples = sound.no_samples;
                const auto* data = reinterpret_cast<const float*>(sound.p_data);
                // Copied now, since the buffer is released at the end of this case.
                a.left.assign(data, data + sound.no_samples);
                // The samples are planar: all of the left channel, then all of the right. The
                // stride is in bytes and a float takes 4, so a stride of 3200 puts the right
                // channel 800 floats further on.
                const float* right = data + sound.channel_stride_in_bytes / 4;
                if (!std::equal(a.left.begin(), a.left.end(), right))
                    unequalChannels = true;
                audioFrames.push_back(sound);
                audioFrames.back().p_data = nullptr;
                audio.push_back(std::move(a));
                NDIlib_recv_free_audio_v3(m_rx, &sound);
                break;
            }
            // A wait that ran out or another kind of event: nothing to release, try again until
            // the time limit.
            default:
                break;
            }
        }
        // False means the time limit struck first. The records gathered so far stay in the lists,
        // so check this result before indexing them.
        return m_videoCount >= target && int(audio.size()) >= target;
    }

    // Gives back what a stopped run left queued.
    void drain()
    {
        // To be called once the generator is stopped. With a timeout of 0 the loop ends as soon as
        // nothing is queued, and a sender still running could keep refilling the queue.
        NDIlib_video_frame_v2_t video;
        NDIlib_audio_frame_v3_t sound;
        for (;;) {
            const auto type = NDIlib_recv_capture_v3(m_rx, &video, &sound, nullptr, 0);
            if (type == NDIlib_frame_type_video)
                NDIlib_recv_free_video_v2(m_rx, &video);
            else if (type == NDIlib_frame_type_audio)
                NDIlib_recv_free_audio_v3(m_rx, &sound);
            else
                break;
        }
        // Back to zero so that the next run() numbers its pictures from 0, like the restarted
        // generator.
        m_videoCount = 0;
        videoFrames.clear();
        audioFrames.clear();
        audio.clear();
    }

    std::vector<NDIlib_video_frame_v2_t> videoFrames; // records only, data given back
    std::vector<NDIlib_audio_frame_v3_t> audioFrames;
    std::vector<Audio> audio;
    // Set once and never cleared, not even by drain(): one differing frame marks the whole
    // capture.
    bool unequalChannels = false;

private:
    QByteArray m_name;
    NDIlib_recv_instance_t m_rx = nullptr;
    int m_videoCount = 0;
};

// The tone as it should be heard: silent frames hold the phase, the first
// frame of each second beeps at 2 kHz, the others play 1 kHz.
bool followsTheTone(const std::vector<Audio>& audio, int fps, QString* why)
{
    // The phase lives outside the frame loop, so the model runs on across frame borders. A
    // generator that restarted its sine in each frame would drift from it wherever a frame does
    // not hold whole cycles.
    double phase = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
        // Skipped without moving the phase, but i still counts the frame, so the beep stays on the
        // first frame of a second even after a silence.
        if (audio[i].silent())
            continue;
        const bool beep = i % size_t(fps) == 0;
        // Radians per sample at 48 kHz. One cycle takes 48 samples at 1 kHz and 24 at 2 kHz.
        const double step = 2 * std::numbers::pi * (beep ? 2000 : 1000) / 48000;
        const double amplitude = beep ? 0.316 : 0.1;
        for (int s = 0; s < audio[i].samples; ++s) {
            // The step comes before the sine, so the very first sample is sin(step) and not 0. The
            // step is far below a full turn, which is why one subtraction is enough to wrap.
            phase += step;
            if (phase > 2 * std::numbers::pi)
                phase -= 2 * std::numbers::pi;
            // Fills why with the first mismatch and stops there. After one wrong phase the later
            // samples would differ too and add nothing.
            if (std::abs(audio[i].left[size_t(s)] - std::sin(phase) * amplitude) > 1e-4) {
                *why = QStringLiteral("frame %1 sample %2").arg(i).arg(s);
                return false;
            }
        }
    }
    return true;
}

// A wide logo and a square one in different colours, so that swapped sides or a wrong scale show
// at the probe points below.
const QImage kLeftLogo = testLogo(QColor(200, 30, 30), QSize(300, 100));
const QImage kRightLogo = testLogo(QColor(30, 30, 200), QSize(100, 100));

// At 1280 × 720: logos 86.4 px high, 14.4 px from the top and the sides.
const QPoint kLeftLogoPoint(14 + 130, 14 + 43);
// These are the logos' centres. The 300 × 100 logo becomes 259.2 px wide at a height of 86.4,
// hence 130 px in from its left edge; the square one has its centre 43 px in from each side.
const QPoint kRightLogoPoint(1280 - 14 - 43, 14 + 43);

bool isWhite(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name. The receiving tests use source names of their own, so that a receiver does not
// meet another test's sender.
class tst_MireGenerator : public QObject
{
    Q_OBJECT

private slots:
    void startValues();
    void setters_data();
    void setters();
    void configurationIsFrozenWhileRunning_data();
    void configurationIsFrozenWhileRunning();
    void publishedUnderTheMachineName();
    void cadenceAt60();
    void samplesPerFrameAtEachRate_data();
    void samplesPerFrameAtEachRate();
    void clockPatternDropsCaptionsAndTone();
    void toneOffAndOnResumesThePhase();
    void logosOnlyWhenShown_data();
    void logosOnlyWhenShown();
    void restartBeginsANewCount();
    void senderThatCannotBeCreated();
};

// Pattern, resolution and rate are indexes into tables: resolution 1 is 1920 × 1080 and rate 2 is
// 30 i/s. The rows marked "same" in setters_data depend on these start values.
void tst_MireGenerator::startValues()
{
    MireGenerator generator(QStringLiteral("Mire 1"));
    QCOMPARE(generator.name(), QStringLiteral("Mire 1"));
    QCOMPARE(generator.pattern(), 0);
    QCOMPARE(generator.resolution(), 1);
    QCOMPARE(generator.rate(), 2);
    QVERIFY(generator.tone());
    QVERIFY(generator.showLogos());
    QVERIFY(!generator.running());
}

// A value is refused when it lies outside its table or equals the present one. The rows sit on the
// edges: 6 is the last pattern, 3 the last resolution and 5 the last rate, with 7, 4 and 6 just
// past them and -1 just before.
void tst_MireGenerator::setters_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("name") << QByteArray("name") << QVariant(QStringLiteral("Horloge")) << true;
    QTest::newRow("same name") << QByteArray("name") << QVariant(QStringLiteral("Mire 1")) << false;
    QTest::newRow("pattern clock") << QByteArray("pattern") << QVariant(6) << true;
    QTest::newRow("same pattern") << QByteArray("pattern") << QVariant(0) << false;
    QTest::newRow("pattern past the table") << QByteArray("pattern") << QVariant(7) << false;
    QTest::newRow("negative pattern") << QByteArray("pattern") << QVariant(-1) << false;
    QTest::newRow("resolution 4K") << QByteArray("resolution") << QVariant(3) << true;
    QTest::newRow("resolution past the table") << QByteArray("resolution") << QVariant(4) << false;
    QTest::newRow("negative resolution") << QByteArray("resolution") << QVariant(-1) << false;
    QTest::newRow("rate 60") << QByteArray("rate") << QVariant(5) << true;
    QTest::newRow("same rate") << QByteArray("rate") << QVariant(2) << false;
    QTest::newRow("rate past the table") << QByteArray("rate") << QVariant(6) << false;
    QTest::newRow("tone off") << QByteArray("tone") << QVariant(false) << true;
    QTest::newRow("logos off") << QByteArray("showLogos") << QVariant(false) << true;
}

void tst_MireGenerator::setters()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    MireGenerator generator(QStringLiteral("Mire 1"));
    QSignalSpy changed(&generator, &MireGenerator::changed);
    const QVariant before = generator.property(property);
    // True for refused values as well: setProperty() only reports that the property exists and
    // that the value converts. Whether the setter took the value is seen in the next two checks.
    QVERIFY(generator.setProperty(property, value));
    QCOMPARE(generator.property(property), accepted ? value : before);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
}

// Each value differs from the one in force and is valid, so a refusal can only come from the
// generator running. The last check of the test proves it by setting the same value after the
// stop.
void tst_MireGenerator::configurationIsFrozenWhileRunning_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("live");
    QTest::newRow("name") << QByteArray("name") << QVariant(QStringLiteral("Autre")) << false;
    QTest::newRow("resolution") << QByteArray("resolution") << QVariant(2) << false;
    QTest::newRow("rate") << QByteArray("rate") << QVariant(0) << false;
    QTest::newRow("showLogos") << QByteArray("showLogos") << QVariant(false) << false;
    QTest::newRow("pattern") << QByteArray("pattern") << QVariant(3) << true;
    QTest::newRow("tone") << QByteArray("tone") << QVariant(false) << true;
}

void tst_MireGenerator::configurationIsFrozenWhileRunning()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(bool, live);
    MireGenerator generator(QStringLiteral("Mire figée"));
    // Done before the spy on changed exists, so this change is not counted.
    generator.setResolution(0);
    QSignalSpy changed(&generator, &MireGenerator::changed);
    QSignalSpy running(&generator, &MireGenerator::runningChanged);
    generator.start({}, {});
    QVERIFY(generator.running());
    QCOMPARE(running.count(), 1);
    generator.start({}, {}); // already running: nothing
    QCOMPARE(running.count(), 1);

    const QVariant before = generator.property(property);
    generator.setProperty(property, value);
    QCOMPARE(generator.property(property), live ? value : before);
    // Holds for start() as well: going live must not announce a change of settings.
    QCOMPARE(changed.count(), live ? 1 : 0);

    generator.stop();
    QVERIFY(!generator.running());
    QCOMPARE(running.count(), 2);
    QCOMPARE(changed.count(), live ? 1 : 0); // stopping changes no setting
    generator.stop();
    QCOMPARE(running.count(), 2);

    // Stopped again, every row must be accepted. For pattern and tone the value is already in
    // place, and this only confirms that stop() left it alone.
    generator.setProperty(property, value);
    QCOMPARE(generator.property(property), value);
}

void tst_MireGenerator::publishedUnderTheMachineName()
{
    const QString name = QStringLiteral("Mire découverte");
    Capture capture(name);
    NDIlib_find_create_t settings;
    // The sender runs on this very machine, so the finder must list local sources.
    settings.show_local_sources = true;
    settings.p_groups = nullptr;
    settings.p_extra_ips = nullptr;
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    QVERIFY(finder);
    const auto listed = [&] {
        uint32_t count = 0;
        // The array belongs to the finder and lasts until the next query, so it is searched at
        // once and never stored.
        const NDIlib_source_t* sources = NDIlib_find_get_current_sources(finder, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (sources[i].p_ndi_name && QString::fromUtf8(sources[i].p_ndi_name) == fullName(name))
                return true;
        return false;
    };
    // Waits up to 50 ms for a change in the list, then searches it whatever the wait returned, so
    // a source found earlier still counts.
    const auto poll = [&] {
        NDIlib_find_wait_for_sources(finder, 50);
        return listed();
    };

    {
        MireGenerator generator(name);
        generator.setResolution(0);
        generator.start({}, {});
        // Discovery takes a while, hence the repeated polling. One received frame then shows that
        // the source can be connected to, not only listed.
        QTRY_VERIFY(poll());
        QVERIFY(capture.run(1));
        QVERIFY(capture.connected());
        generator.stop();
        // Closed on return, not some time later.
        QVERIFY(!capture.connected());
    }
    // Removal from the list is also delayed and is polled for, unlike the connection, which must
    // be gone as soon as stop() returns.
    QTRY_VERIFY(!poll());
    NDIlib_find_destroy(finder);
}

void tst_MireGenerator::cadenceAt60()
{
    const QString name = QStringLiteral("Mire cadence");
    const MireFormat format{1280, 720, 60, 1};
    const QDateTime any = QDateTime::currentDateTime();
    // The result is thrown away on purpose. Qt can outline large text slightly differently the
    // first time it draws a font size, and the references below must not carry that difference.
    referenceFrame(format, name, kLeftLogo, kRightLogo, 0, 0, any);
    const QImage frame61 = referenceFrame(format, name, kLeftLogo, kRightLogo, 61, 0, any);
    const QImage frame120 = referenceFrame(format, name, kLeftLogo, kRightLogo, 120, 0, any);

    Capture capture(name);
    MireGenerator generator(name);
    generator.setResolution(0);
    generator.setRate(5);
    generator.start(kLeftLogo, kRightLogo);

    // Faults are gathered rather than verified in place: a QVERIFY in the lambda would leave only
    // the lambda, and the capture would go on regardless.
    QStringList faults;
    // 121 pictures cover frames 0 to 120, two full seconds and the flash that opens the third.
    const bool complete = capture.run(121, [&](int i, const NDIlib_video_frame_v2_t& f) {
        const QImage picture = view(f);
        const int k = i % 60;
        // The 21.33 px bar crosses the picture once a second; the flash
        // comes with frames 0, 60, 120.
        const int barCentre = int(k * (1280 - 1280 / 60.0) / 60 + 10.67);
        // Row 644 is 0.895 of the height, the middle of the bar. The bar moves 20.98 px a frame:
        // frame 1 is probed at x = 31, frame 59 at x = 1248.
        if (!isWhite(picture, barCentre, 644))
            faults << QStringLiteral("no bar in frame %1").arg(i);
        // Checks both ways at once: white when k is 0, and not white in the other 59 frames of a
        // second.
        if (isWhite(picture, 1215, 690) != (k == 0))
            faults << QStringLiteral("flash wrong in frame %1").arg(i);
        // Two frames are compared in full, one without the flash and one with it, both past the
        // first second so that the timecode has moved on.
        if (i == 61 || i == 120) {
            const PixelDiff diff = compareImages(picture, i == 61 ? frame61 : frame120, 2);
            if (diff.count)
                faults << QStringLiteral("frame %1: %2 pixels differ from the plain drawing, first at %3,%4")
                              .arg(i).arg(diff.count).arg(diff.first.x()).arg(diff.first.y());
        }
    });
    generator.stop();
    QVERIFY(complete);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

    for (const NDIlib_video_frame_v2_t& f : capture.videoFrames) {
        QCOMPARE(f.xres, 1280);
        QCOMPARE(f.yres, 720);
        QCOMPARE(f.FourCC, NDIlib_FourCC_video_type_BGRX);
        QCOMPARE(f.frame_rate_N, 60);
        QCOMPARE(f.frame_rate_D, 1);
        QCOMPARE(f.picture_aspect_ratio, 1280.0f / 720.0f);
        QCOMPARE(f.frame_format_type, NDIlib_frame_format_type_progressive);
    }
    // audio and audioFrames are filled together, so one index serves both. At 60 i/s each frame
    // holds 48000 / 60 = 800 samples, with no rounding to spread.
    for (size_t i = 0; i < capture.audio.size(); ++i) {
        const NDIlib_audio_frame_v3_t& a = capture.audioFrames[i];
        QCOMPARE(a.sample_rate, 48000);
        QCOMPARE(a.no_channels, 2);
        QCOMPARE(a.no_samples, 800);
        QCOMPARE(a.FourCC, NDIlib_FourCC_audio_type_FLTP);
        QCOMPARE(a.channel_stride_in_bytes, 800 * 4);
        // The beep is louder: 0.316 against 0.1.
        const float peak = capture.audio[i].peak();
        QVERIFY2(std::abs(peak - (i % 60 == 0 ? 0.316f : 0.1f)) < 0.003f, qPrintable(QString::number(i)));
    }
    QVERIFY(!capture.unequalChannels);
    QString why;
    QVERIFY2(followsTheTone(capture.audio, 60, &why), qPrintable(why));
}

void tst_MireGenerator::samplesPerFrameAtEachRate_data()
{
    // The argument names the column of expected sample counts. The renderer's test takes its rows
    // from the same helper, which holds the generator and MireTone to the same numbers.
    addCadenceRows("samples");
}

void tst_MireGenerator::samplesPerFrameAtEachRate()
{
    QFETCH(int, rate);
    QFETCH(QList<int>, samples);
    // A name per rate, so that the receiver of one row cannot pick up the sender of another.
    const QString name = QStringLiteral("Mire cadence %1").arg(rate);
    Capture capture(name);
    MireGenerator generator(name);
    generator.setResolution(0);
    generator.setRate(rate);
    generator.start({}, {});
    QVERIFY(capture.run(int(samples.size())));
    generator.stop();

    QList<int> counts;
    for (const Audio& a : capture.audio)
        counts << a.samples;
    // Cut to the expected length, since more audio frames than asked may have been received.
    QCOMPARE(counts.mid(0, samples.size()), samples);
    // The exact fraction must travel with the frame, such as 30000/1001 for 29.97 i/s, not a
    // rounded rate.
    QCOMPARE(capture.videoFrames.front().frame_rate_N, formats::kRates[rate].numerator);
    QCOMPARE(capture.videoFrames.front().frame_rate_D, formats::kRates[rate].denominator);
}

void tst_MireGenerator::clockPatternDropsCaptionsAndTone()
{
    const QString name = QStringLiteral("Mire horloge");
    Capture capture(name);
    MireGenerator generator(name);
    generator.setResolution(0);
    generator.setRate(5);
    generator.start(kLeftLogo, kRightLogo);

    const Face face{QRectF(0.02 * 1280, 0.15 * 720, 0.96 * 1280, 0.7 * 720)};
    // The centre of a colon dot tells the two pictures apart: it has the clock's red only when the
    // clock is drawn.
    const QPoint colon = face.colonDots().first().toPoint();
    std::vector<bool> clock;
    QStringList faults;
    const bool complete = capture.run(16, [&](int i, const NDIlib_video_frame_v2_t& f) {
        const QImage picture = view(f);
        // Frame 5 has already been sent when this runs, so the clock appears a few frames later.
        // The checks after the run therefore find the first clock frame instead of assuming its
        // number.
        if (i == 5)
            generator.setPattern(6);
        const bool isClock = QColor(picture.pixel(colon)) == QColor(255, 26, 20);
        clock.push_back(isClock);
        // The clock has no bar and no timecode box; the logos stay.
        const int barCentre = int((i % 60) * (1280 - 1280 / 60.0) / 60 + 10.67);
        if (isClock && picture.pixel(barCentre, 644) != qRgb(0, 0, 0))
            faults << QStringLiteral("bar over the clock in frame %1").arg(i);
        // The probe at x = 640, y = 304 lies where the timecode's box stands over the other
        // patterns.
        if (isClock && picture.pixel(640, 0.42 * 720 + 2) != qRgb(0, 0, 0))
            faults << QStringLiteral("caption over the clock in frame %1").arg(i);
        if (QColor(picture.pixel(kLeftLogoPoint)) != QColor(200, 30, 30)
            || QColor(picture.pixel(kRightLogoPoint)) != QColor(30, 30, 200))
            faults << QStringLiteral("logos missing in frame %1").arg(i);
    });
    generator.stop();
    QVERIFY(complete);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    // Received before the switch, so it must still show the bars. The last of the 16 frames leaves
    // the change ten frames to arrive.
    QVERIFY(!clock[4]);
    QVERIFY(clock.back());
    // From the first clock frame on: clock pictures only, each with silence.
    const auto first = std::find(clock.begin(), clock.end(), true);
    QVERIFY(std::all_of(first, clock.end(), [](bool c) { return c; }));
    // Picture and sound must switch on the same frame: a clock picture with a tone, or bars with
    // silence, fails here.
    for (size_t i = 0; i < clock.size(); ++i)
        QCOMPARE(capture.audio[i].silent(), bool(clock[i]));
}

void tst_MireGenerator::toneOffAndOnResumesThePhase()
{
    const QString name = QStringLiteral("Mire tonalité");
    Capture capture(name);
    MireGenerator generator(name);
    generator.setResolution(0);
    generator.setRate(1); // 1601 or 1602 samples: never whole cycles, a lost phase shows
    generator.start({}, {});
    QVERIFY(capture.run(24, [&](int i, const NDIlib_video_frame_v2_t&) {
        if (i == 6)
            generator.setTone(false);
        if (i == 12)
            generator.setTone(true);
    }));
    generator.stop();

    int silent = 0;
    for (const Audio& a : capture.audio)
        silent += a.silent() ? 1 : 0;
    // About six silent frames are expected, but both changes reach the stream with some delay, so
    // only a lower bound is fixed.
    QVERIFY(silent >= 3);
    QVERIFY(!capture.audio.back().silent());
    QVERIFY(!capture.audio[5].silent());
    QString why;
    // A frame of 1601 samples holds 33 cycles of 1 kHz and 17 samples more. The sine after the
    // silence fits the model only if the phase was kept.
    QVERIFY2(followsTheTone(capture.audio, 30, &why), qPrintable(why));
}

void tst_MireGenerator::logosOnlyWhenShown_data()
{
    QTest::addColumn<bool>("show");
    QTest::newRow("shown") << true;
    QTest::newRow("hidden") << false;
}

void tst_MireGenerator::logosOnlyWhenShown()
{
    QFETCH(bool, show);
    const QString name = QStringLiteral("Mire logos %1").arg(show);
    Capture capture(name);
    MireGenerator generator(name);
    generator.setResolution(0);
    // On white, a hidden logo leaves plain white at the probe points, so its absence can be
    // checked as exactly as its presence.
    generator.setPattern(3); // white
    // Must come before start(), which freezes this setting. Both logos are handed over in either
    // row, so only the flag can hide them.
    generator.setShowLogos(show);
    generator.start(kLeftLogo, kRightLogo);
    QColor left, right;
    QVERIFY(capture.run(1, [&](int, const NDIlib_video_frame_v2_t& f) {
        left = view(f).pixel(kLeftLogoPoint);
        right = view(f).pixel(kRightLogoPoint);
    }));
    generator.stop();
    QCOMPARE(left, show ? QColor(200, 30, 30) : QColor(Qt::white));
    QCOMPARE(right, show ? QColor(30, 30, 200) : QColor(Qt::white));
}

void tst_MireGenerator::restartBeginsANewCount()
{
    const QString name = QStringLiteral("Mire reprise");
    const MireFormat format{1280, 720, 60, 1};
    const QDateTime any = QDateTime::currentDateTime();
    referenceFrame(format, name, {}, {}, 0, 0, any);
    const QImage first = referenceFrame(format, name, {}, {}, 0, 0, any);

    Capture capture(name);
    // Held by pointer so that it can be destroyed while running and before the capture, which then
    // watches the connection go.
    auto generator = std::make_unique<MireGenerator>(name);
    generator->setResolution(0);
    generator->setRate(5);
    generator->start({}, {});
    QVERIFY(capture.run(7));
    generator->stop();
    // Pictures of the first run may still be queued. Without this, frame 0 of the next run could
    // be one of them.
    capture.drain();

    generator->start({}, {});
    // Starts at -1, so a count of 0 can only come from a comparison that was really made.
    PixelDiff diff{-1, {}};
    QVERIFY(capture.run(2, [&](int i, const NDIlib_video_frame_v2_t& f) {
        if (i == 0)
            diff = compareImages(view(f), first, 2);
    }));
    QCOMPARE(diff.count, 0); // 00:00:00:00 again, with the flash
    // Shows the connection is up just before the generator is destroyed, so the check after it
    // sees a real change.
    QVERIFY(capture.connected());
    generator.reset(); // destroyed while running: stops and closes the sender
    QVERIFY(!capture.connected());
}

void tst_MireGenerator::senderThatCannotBeCreated()
{
    // No NDI sender without a name: the generator runs, says it is not
    // published, and a stop ends both.
    MireGenerator generator(QString{});
    // The error is announced by the same signal as the running state, hence four emissions here
    // against two for a normal start and stop.
    QSignalSpy running(&generator, &MireGenerator::runningChanged);
    generator.setResolution(0);
    generator.start({}, {});
    QVERIFY(generator.running());
    QVERIFY2(generator.error().contains(QStringLiteral("vide")), qPrintable(generator.error()));
    generator.stop();
    QVERIFY(!generator.running());
    QVERIFY(generator.error().isEmpty());
    QCOMPARE(running.count(), 4); // started, error, error cleared, stopped
}

// The class is declared in a .cpp file, so the moc output has to be included at its end.
QTEST_MAIN(tst_MireGenerator)
#include "tst_miregenerator.moc"
