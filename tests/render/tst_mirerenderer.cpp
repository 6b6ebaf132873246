/*
 * Checks MireRenderer and MireTone directly, with no network or timer: the tests choose frame
 * numbers, dates and patterns themselves. Pictures are compared with the plain drawing of
 * referenceFrame() or probed at computed pixels, and sound is compared with a sine model that
 * carries its phase from frame to frame. Several tests render more than one frame with the same
 * renderer, because what an earlier frame leaves behind is part of what they check. The tone tests
 * ask for a frame's sample count first and then fill that many samples, in frame order.
 */
#include "Formats.h"
#include "MireReference.h"
#include "MireRenderer.h"

#include <QTest>

#include <cmath>
#include <numbers>

using patterns::Kind;

// Needed to carry the type in a test data column, and placed outside the unnamed namespace because
// it specialises a Qt template.
Q_DECLARE_METATYPE(MireFormat)

namespace {

// 900 ms before the next second: clockFrameChangesWithTheSecond adds 800 ms to stay inside second
// 56 and 900 ms to reach 57 exactly.
const QDateTime kNoon(QDate(2026, 12, 17), QTime(12, 34, 56, 100));

// Turns two table indexes into a format: format(1, 1) is 1920 × 1080 at 30000/1001. The indexes
// are not checked.
MireFormat format(int resolution, int rate)
{
    return {formats::kResolutions[resolution].width, formats::kResolutions[resolution].height,
            formats::kRates[rate].numerator, formats::kRates[rate].denominator};
}

bool isWhite(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

// Counts sign changes between neighbours, with 0 on the positive side: -0.1, 0, 0.1 is one
// crossing, not two. Fewer than two samples give 0.
int zeroCrossings(const float* samples, int count)
{
    int n = 0;
    for (int i = 1; i < count; ++i)
        n += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return n;
}

} // namespace

class tst_MireRenderer : public QObject
{
    Q_OBJECT

private slots:
    void framesMatchThePlainDrawing_data();
    void framesMatchThePlainDrawing();
    void nameStaysOnOneLineInsideThePicture_data();
    void nameStaysOnOneLineInsideThePicture();
    void barAndFlashFollowTheFrameInSecond_data();
    void barAndFlashFollowTheFrameInSecond();
    void clockFrameChangesWithTheSecond();
    void timecodeCountsWholeFrames_data();
    void timecodeCountsWholeFrames();
    void formatLineAndWholeFrames_data();
    void formatLineAndWholeFrames();
    void samplesPerFrameKeep48kHz_data();
    void samplesPerFrameKeep48kHz();
    void toneRunsOnAcrossFramesPitchAndSilence();
};

// A row's frames end at last, so three kinds with last = 61 draw frames 59, 60 and 61. Rows that
// change kind on the way check that nothing of the former pattern remains. last + 1 must not be
// less than the number of kinds, or the first frame number would wrap below zero.
void tst_MireRenderer::framesMatchThePlainDrawing_data()
{
    QTest::addColumn<MireFormat>("fmt");
    QTest::addColumn<QList<int>>("kinds");     // one per frame drawn, the last one is checked
    QTest::addColumn<quint64>("last");         // number of the last frame
    QTest::addColumn<bool>("logos");

    const QList<int> smpte(3, int(Kind::SmpteBars));
    QTest::newRow("smpte 1080p 29.97 first frame") << format(1, 1) << QList<int>{0} << quint64(0) << false;
    QTest::newRow("smpte 1080p 30 after 90 frames") << format(1, 2) << smpte << quint64(90) << true;
    // With round brackets the list is a count and a value: three frames of kind 1. With braces, as
    // in the rows that change pattern, it names the kinds one by one.
    QTest::newRow("grid 720p 25, glyph-cache size") << format(0, 0) << QList<int>(3, 1) << quint64(37) << true;
    QTest::newRow("ramp 1440p 50 long run") << format(2, 3) << QList<int>(2, 2) << quint64(123456789) << true;
    QTest::newRow("white 720p 59.94 last of second") << format(0, 4) << QList<int>(2, 3) << quint64(59) << false;
    QTest::newRow("grey to black mid-run") << format(0, 5) << QList<int>{4, 4, 5} << quint64(61) << true;
    QTest::newRow("clock 1080p keeps the logos") << format(1, 2) << QList<int>{0, 6} << quint64(9) << true;
    QTest::newRow("clock back to bars") << format(0, 2) << QList<int>{0, 6, 6, 0} << quint64(30) << true;
    QTest::newRow("bars at 4K 60") << format(3, 5) << QList<int>(2, 0) << quint64(3600 * 60 + 1) << true;
}

void tst_MireRenderer::framesMatchThePlainDrawing()
{
    QFETCH(MireFormat, fmt);
    QFETCH(QList<int>, kinds);
    QFETCH(quint64, last);
    QFETCH(bool, logos);
    const QString name = QStringLiteral("Mire 1 — « été »");
    const QImage left = logos ? testLogo(QColor(200, 30, 30), QSize(300, 100)) : QImage();
    // Half-transparent and taller than wide, so blending and the fit of a tall logo are compared
    // too.
    const QImage right = logos ? testLogo(QColor(30, 30, 200, 160), QSize(120, 160)) : QImage();

    // Qt outlines large text a little differently the very first time it
    // draws a font size (up to 8 levels on edges): draw it once beforehand.
    referenceFrame(fmt, name, left, right, last, kinds.last(), kNoon);

    MireRenderer renderer(fmt.width, fmt.height, fmt.numerator, fmt.denominator, name, left, right);
    const quint64 first = last + 1 - quint64(kinds.size());
    // render() returns a reference, so this points at a picture the test does not own. It is read
    // before the renderer goes, and each row draws at least one frame, so it is set by then.
    const QImage* frame = nullptr;
    for (int i = 0; i < kinds.size(); ++i)
        frame = &renderer.render(first + quint64(i), kinds[i], kNoon);
    QCOMPARE(frame->size(), QSize(fmt.width, fmt.height));
    QCOMPARE(frame->format(), QImage::Format_RGB32);

    // Draws the last frame alone, with no history, so anything the renderer kept wrongly from
    // earlier frames shows as a difference.
    const QImage expected = referenceFrame(fmt, name, left, right, last, kinds.last(), kNoon);
    const PixelDiff diff = compareImages(*frame, expected, 2);
    QVERIFY2(diff.count == 0, qPrintable(QStringLiteral("%1 pixels differ, first at %2,%3")
                                             .arg(diff.count).arg(diff.first.x()).arg(diff.first.y())));
}

void tst_MireRenderer::nameStaysOnOneLineInsideThePicture_data()
{
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QString>("name");
    const QString longName = QStringLiteral("Plateau principal — caméra grue côté jardin, retour régie finale et secours");
    QTest::newRow("long, 1080p") << 1 << longName;
    QTest::newRow("long, 720p") << 0 << longName + longName;
    // Three kinds of line break: a line feed, a carriage return with line feed, and the Unicode
    // line separator.
    QTest::newRow("line breaks") << 1 << QStringLiteral("Mire\nsur deux\r\nlignes\u2028et plus");
    // No spaces anywhere, so fitting the name cannot depend on word ends.
    QTest::newRow("long Japanese") << 1 << QStringLiteral("東京スタジオ第一副調整室カメラ一番から十番までの送り返し映像と音声の確認用信号");
    QTest::newRow("short stays whole") << 1 << QStringLiteral("Mire 1");
}

// The name, its box dark and its text white on a grey picture, stands on one
// line between the picture's edges and above the timecode's box, however
// long the name.
void tst_MireRenderer::nameStaysOnOneLineInsideThePicture()
{
    QFETCH(int, resolution);
    QFETCH(QString, name);
    const MireFormat fmt = format(resolution, 2);
    MireRenderer renderer(fmt.width, fmt.height, fmt.numerator, fmt.denominator, name, {}, {});
    // Mid-grey lets both the dark box and the white text stand out. Frame 0 also has its bar and
    // flash, but far below the rows scanned here.
    const QImage& frame = renderer.render(0, int(Kind::Gray50), kNoon);
    const int w = fmt.width, h = fmt.height, unit = h / 20;
    // The top of the timecode's box, padding included. At 1080p unit is 54, so this is 453.6 - 0.3
    // × 86 = 427.8, cut to 427.
    const int timecodeTop = int(std::floor(0.42 * h - 0.3 * int(1.6 * unit)));
    // Returns the first and last column that leave mid-grey by more than 30 levels, or (w, -1) for
    // a row without any. A negative right end is thus the mark of an empty row.
    const auto inkRange = [&](int y) {
        int left = w, right = -1;
        for (int x = 0; x < w; ++x) {
            if (std::abs(qGray(frame.pixel(x, y)) - 128) > 30) {
                left = std::min(left, x);
                right = x;
            }
        }
        return std::pair(left, right);
    };
    // Walks down from the top of the name's box to the first row without ink, which ends the box.
    // If the loop reaches timecodeTop instead, the two boxes touch.
    int bottom = int(0.3 * h);
    int left = w, right = -1;
    for (; bottom < timecodeTop; ++bottom) {
        const auto [l, r] = inkRange(bottom);
        if (r < 0)
            break;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    QVERIFY2(bottom < timecodeTop, "the name's box reaches the timecode's");
    // A second line would be cut by the box's bottom: the text's ink ends
    // inside the box's padding.
    int lastInk = -1;
    // Only text is brighter than 200; the box is dark and the picture mid-grey. The inner loop
    // leaves a row at its first bright pixel, so lastInk ends as the lowest row with text.
    for (int y = int(0.3 * h); y < bottom; ++y)
        for (int x = 0; x < w && lastInk < y; ++x)
            if (qGray(frame.pixel(x, y)) > 200)
                lastInk = y;
    QVERIFY2(lastInk >= 0 && lastInk < bottom - 0.15 * unit, "the name's text runs out of its box");
    // At 1080p the limit is 2.2 × 54 = 118.8 px below row 324.
    QVERIFY2(bottom - 0.3 * h < 2.2 * unit, "the name takes more than one line"); // line + padding
    // A margin of 3 % on each side: columns 57 to 1862 at a width of 1920.
    QVERIFY2(left >= int(0.03 * w) && right <= int(0.97 * w), qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    QVERIFY(right - left > 0.5 * unit * 4); // something was drawn
    // Of the rows above, only "Mire 1" is this short.
    if (name.size() < 10)
        QVERIFY(right - left < 0.3 * w); // a short name is not stretched
}

// Frames 1 and 31 share a bar position in different seconds, 29 is the bar's last place, and 0, 30
// and 90 open a second and flash.
void tst_MireRenderer::barAndFlashFollowTheFrameInSecond_data()
{
    QTest::addColumn<quint64>("n");
    QTest::addColumn<bool>("flash");
    // 1920×1080 at 30 i/s: the 32 px bar moves by (1920 − 32) ÷ 30 px a frame.
    for (const quint64 n : {0, 1, 15, 29, 30, 31, 90})
        QTest::addRow("frame %llu", n) << n << (n % 30 == 0);
}

void tst_MireRenderer::barAndFlashFollowTheFrameInSecond()
{
    QFETCH(quint64, n);
    QFETCH(bool, flash);
    MireRenderer renderer(1920, 1080, 30, 1, QStringLiteral("Mire"), {}, {});
    // The guard matters: n is unsigned, and n - 1 at 0 would be a huge frame number.
    if (n > 0)
        renderer.render(n - 1, 0, kNoon); // the previous frame is cleared away
    const QImage& frame = renderer.render(n, 0, kNoon);
    // Left edge of the bar: 0 for frame 30, 944 for frame 15, about 1825 for frame 29. It never
    // touches the right edge, as the step is a 30th of the free width.
    const double x = double(n % 30) * (1920 - 32) / 30;
    const int y = int(0.895 * 1080);
    QVERIFY(isWhite(frame, int(x) + 1, y));
    QVERIFY(isWhite(frame, int(x) + 30, y));
    // The bar runs from 939.6 to 993.6, so rows 940 and 992 are inside it and row 937 is above it.
    QVERIFY(isWhite(frame, int(x) + 16, int(0.87 * 1080) + 1));
    QVERIFY(isWhite(frame, int(x) + 16, int(0.92 * 1080) - 1));
    QVERIFY(!isWhite(frame, int(x) + 16, int(0.87 * 1080) - 2));
    // Near the left edge there is no pixel 3 px before the bar to look at.
    if (x >= 4)
        QVERIFY(!isWhite(frame, int(x) - 3, y));
    QVERIFY(!isWhite(frame, int(x) + 36, y));
    // The middle of the bar's previous place, 62.93 px to the left, must have been cleared. On the
    // first frame of a second the bar jumps back from the right, and this point would lie outside
    // the picture.
    if (n > 0 && n % 30 != 0)
        QVERIFY(!isWhite(frame, int(x - 1888.0 / 30) + 16, y));

    // Flash: 135 px square, 20 px from the bottom-right corner.
    QCOMPARE(isWhite(frame, 1900 - 67, 1060 - 10), flash);
    // The square spans 1765 to 1900 across and 925 to 1060 down. This point and the next are just
    // inside opposite corners, and the last two lie in the 20 px margin, which stays dark even
    // when it flashes.
    QCOMPARE(isWhite(frame, 1766, 926), flash);
    QCOMPARE(isWhite(frame, 1899, 1059), flash);
    QVERIFY(!isWhite(frame, 1903, 1050));
    QVERIFY(!isWhite(frame, 1833, 1063));
}

void tst_MireRenderer::clockFrameChangesWithTheSecond()
{
    const MireFormat fmt = format(0, 5);
    MireRenderer renderer(fmt.width, fmt.height, fmt.numerator, fmt.denominator, QStringLiteral("Horloge"), {}, {});
    // Copied by value: render() returns a reference, and held that way a, b and c could all be the
    // same, latest picture.
    const QImage a = renderer.render(0, 6, kNoon);
    // Another frame number but still second 56, so the picture must be identical: the clock
    // follows the date, not the frame count.
    const QImage b = renderer.render(1, 6, kNoon.addMSecs(800));
    QCOMPARE(b, a);
    const QImage c = renderer.render(2, 6, kNoon.addMSecs(900));
    QVERIFY(c != a);
    // The reference gets no name although the renderer has one, so this also checks that the clock
    // pattern leaves the name out.
    QCOMPARE(compareImages(c, referenceFrame(fmt, {}, {}, {}, 2, 6, kNoon.addSecs(1)), 2).count, 0);
}

void tst_MireRenderer::timecodeCountsWholeFrames_data()
{
    QTest::addColumn<quint64>("n");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << quint64(0) << 25 << "00:00:00:00";
    QTest::newRow("90 frames at 30") << quint64(90) << 30 << "00:00:03:00";
    QTest::newRow("last of a second") << quint64(29) << 30 << "00:00:00:29";
    // 3661 s is one hour, one minute and one second, with 5 frames left over.
    QTest::newRow("hours minutes seconds") << quint64(30 * 3661 + 5) << 30 << "01:01:01:05";
    QTest::newRow("before 24 h") << quint64(60 * 86400 - 1) << 60 << "23:59:59:59";
    QTest::newRow("wraps at 24 h") << quint64(60 * 86400) << 60 << "00:00:00:00";
    // A thousand whole days at 50 i/s plus 49 frames, or 4 320 000 049, just above what 32 bits
    // hold. The quint64 comes first so that the product itself is computed in 64 bits.
    QTest::newRow("beyond 32 bits") << quint64(50) * 86400 * 1000 + 49 << 50 << "00:00:00:49";
}

void tst_MireRenderer::timecodeCountsWholeFrames()
{
    QFETCH(quint64, n);
    QFETCH(int, fps);
    QFETCH(QString, text);
    QCOMPARE(MireRenderer::timecode(n, fps), text);
}

void tst_MireRenderer::formatLineAndWholeFrames_data()
{
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("fps");
    QTest::newRow("720p 25") << 0 << 0 << "1280×720 · 25 i/s" << 25;
    // The line shows the true rate, while the whole-frame count is the rate rounded: 30000/1001 is
    // written 29.97 and counted as 30 frames a second.
    QTest::newRow("1080p 29.97") << 1 << 1 << "1920×1080 · 29.97 i/s" << 30;
    QTest::newRow("1440p 30") << 2 << 2 << "2560×1440 · 30 i/s" << 30;
    QTest::newRow("4K 50") << 3 << 3 << "3840×2160 · 50 i/s" << 50;
    QTest::newRow("1080p 59.94") << 1 << 4 << "1920×1080 · 59.94 i/s" << 60;
    QTest::newRow("1080p 60") << 1 << 5 << "1920×1080 · 60 i/s" << 60;
}

void tst_MireRenderer::formatLineAndWholeFrames()
{
    QFETCH(int, resolution);
    QFETCH(int, rate);
    QFETCH(QString, line);
    QFETCH(int, fps);
    const MireFormat f = format(resolution, rate);
    QCOMPARE(MireRenderer::formatLine(f.width, f.height, f.numerator, f.denominator), line);
    QCOMPARE(MireRenderer::framesPerSecond(f.numerator, f.denominator), fps);
}

void tst_MireRenderer::samplesPerFrameKeep48kHz_data()
{
    addCadenceRows("first");
}

void tst_MireRenderer::samplesPerFrameKeep48kHz()
{
    QFETCH(int, rate);
    QFETCH(QList<int>, first);
    const formats::Rate r = formats::kRates[rate];
    MireTone tone(r.numerator, r.denominator);
    QList<int> counts;
    for (int i = 0; i < first.size(); ++i)
        counts << tone.nextFrameSamples();
    // The order is compared, not just the sum, since uneven rates must spread their longer and
    // shorter frames in a fixed pattern.
    QCOMPARE(counts, first);
    // An hour and more of frames: exactly 48 000 samples per second.
    const qint64 frames = 200000;
    // The tone has already handed out the first frames, so their samples open the sum and the loop
    // carries on after them.
    qint64 total = std::accumulate(counts.begin(), counts.end(), qint64(0));
    for (qint64 i = first.size(); i < frames; ++i) {
        const int n = tone.nextFrameSamples();
        // Callers size their buffers by maxFrameSamples(), as the next test does, so no frame may
        // exceed it.
        QVERIFY(n <= tone.maxFrameSamples());
        total += n;
    }
    // At 30000/1001 a frame is worth 1601.6 samples, which makes 320 320 000 for 200 000 frames.
    // The product before the division passes 32 bits, hence qint64.
    QCOMPARE(total, frames * 48000 * r.denominator / r.numerator);
}

void tst_MireRenderer::toneRunsOnAcrossFramesPitchAndSilence()
{
    // 29.97 i/s: 1601 or 1602 samples, so no frame holds a whole number of
    // cycles and a phase that restarted would show. Beep, tone, tone,
    // silence, silence, tone, beep, tone; the plain model below carries the
    // phase over every frame.
    struct Step
    {
        bool beep;
        bool audible;
    };
    const Step steps[] = {{true, true},  {false, true}, {false, true}, {false, false},
                          {true, false}, {false, true}, {true, true},  {false, true}};
    MireTone tone(30000, 1001);
    // Room for both channels of the longest frame, filled with 1 so that silence has to be
    // written: a fill() that left the buffer alone would fail.
    std::vector<float> buffer(size_t(2 * tone.maxFrameSamples()), 1.0f);
    double phase = 0;
    for (const Step& step : steps) {
        const int count = tone.nextFrameSamples();
        QVERIFY(count == 1601 || count == 1602);
        tone.fill(buffer.data(), count, step.beep, step.audible);
        const float* left = buffer.data();
        // The right channel follows straight after this frame's count, not after the longest
        // possible frame.
        const float* right = left + count;
        if (!step.audible) {
            QVERIFY(std::all_of(left, right + count, [](float v) { return v == 0.0f; }));
            // The model's phase stays where it was, which is what a silent frame must do to the
            // tone.
            continue;
        }
        const double amplitude = step.beep ? 0.316 : 0.1;
        const double inc = 2 * std::numbers::pi * (step.beep ? 2000 : 1000) / 48000;
        for (int i = 0; i < count; ++i) {
            phase += inc;
            if (phase > 2 * std::numbers::pi)
                phase -= 2 * std::numbers::pi;
            QVERIFY(std::abs(left[i] - std::sin(phase) * amplitude) < 1e-5);
            QCOMPARE(right[i], left[i]);
        }
        // Two zero crossings a cycle of 1 kHz or 2 kHz; the peak at the amplitude.
        const double cycles = count * (step.beep ? 2000.0 : 1000.0) / 48000;
        // 1601 samples of 1 kHz are 33.35 cycles, so about 66.7 crossings. The margin of 1.5
        // covers frames that begin or end in the middle of a cycle.
        QVERIFY(std::abs(zeroCrossings(left, count) - 2 * cycles) <= 1.5);
        const float peak = *std::max_element(left, left + count);
        QVERIFY(std::abs(peak - amplitude) < 1e-3);
    }
    // After the last frame the tone's own phase must agree with the model's, so the two silent
    // frames have neither advanced nor reset it.
    QVERIFY(std::abs(tone.phase() - phase) < 1e-9);
}

QTEST_MAIN(tst_MireRenderer)
#include "tst_mirerenderer.moc"
