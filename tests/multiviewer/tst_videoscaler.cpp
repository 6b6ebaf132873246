/*
 * Draws small frames built in memory through mosaic::drawVideoFrame and compares the canvas pixels
 * with expected values. These come from known bar levels, from an area average worked out here in
 * double precision, or from the same picture drawn in a single call. Each function ending in _data
 * fills a table, and Qt Test runs the test of the same name once per row of it. A UYVY canvas is
 * either decoded back to RGB before the check or compared byte by byte. Every test builds its own
 * frames and canvases, so the tests do not depend on their order.
 */
#include "CameraPicture.h"
#include "VideoPictures.h"
#include "VideoScaler.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

using Format = QVideoFrameFormat;

namespace {

QImage blackCanvas(int w, int h)
{
    QImage canvas(w, h, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and several tests read pixels outside the drawn
    // picture and expect exactly 0 there.
    canvas.fill(Qt::black);
    return canvas;
}

// Every second pixel white, the others black, on every line.
QImage stripes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Adding y shifts the pattern by one pixel on each line, which makes a checkerboard: (0, 0) is
    // black, (1, 0) and (0, 1) are white. A 4 x 4 block thus holds eight pixels of each, a mean of
    // 127.5.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return image;
}

// Pixels of every level, the same at every run; translucent ones too
// with `alpha`.
QImage noise(int w, int h, bool alpha)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // The fixed seed makes two calls with the same arguments return identical pictures, which
    // AnyCanvas relies on.
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
            // every platform.
            state = state * 1664525u + 1013904223u;
            // Colour comes from bits 8 to 31 of the state and alpha from bits 0 to 7, so no bit is
            // used twice. The low byte runs through all 256 values in every 256 pixels, so fully
            // transparent and fully opaque pixels both occur.
            const uint32_t v = state >> 8;
            image.setPixel(x, y, qRgba(v & 255, (v >> 8) & 255, (v >> 16) & 255, alpha ? int(state & 255) : 255));
        }
    return image;
}

// The RGB picture of a UYVY canvas, decoded as the tiles decode.
QImage rgbOf(const mosaic::UyvyPicture& canvas)
{
    // The target has the size of the UYVY canvas, so the decoding is 1:1 and adds no scaling of
    // its own to what a test then measures.
    QImage image = blackCanvas(canvas.width(), canvas.height());
    mosaic::drawVideoFrame(image, image.rect(), image.rect(), canvas.toFrame());
    return image;
}

// Frame 0 of a camera's picture, as UYVY in BT.709 video range.
QVideoFrame cameraFrame(int w, int h)
{
    // Matrix and range belong to the format and have to be set before the frame is built from it,
    // since the frame keeps the format it is given.
    Format f(QSize(w, h), Format::Format_UYVY);
    f.setColorSpace(Format::ColorSpace_BT709);
    f.setColorRange(Format::ColorRange_Video);
    QVideoFrame frame(f);
    // The frame's memory may be written only while it is mapped. The line length is read from the
    // frame, as it can be more than 2 * w bytes, and the frame is unmapped so that later readers
    // can map it.
    if (frame.map(QVideoFrame::WriteOnly)) {
        camera::MovingPicture(w, h).drawUyvy(0, frame.bits(0), size_t(frame.bytesPerLine(0)));
        frame.unmap();
    }
    return frame;
}

} // namespace

class tst_VideoScaler : public QObject
{
    Q_OBJECT

private slots:
    void barsKeepTheirLevels_data();
    void barsKeepTheirLevels();
    void reductionAveragesTheArea_data();
    void reductionAveragesTheArea();
    void enlargementInterpolates();
    void fractionalEdgesBlendByCoverage();
    void translucentPicturesLieOverTheCanvas();
    void onlyTheClipIsDrawn();
    void bandsOfRowsGiveTheWholePicture_data();
    void bandsOfRowsGiveTheWholePicture();
    void largeReductionsStayCloseToTheExactAverage_data();
    void largeReductionsStayCloseToTheExactAverage();
    void otherFormatsAreRefused();
};

// The 75 % bars come out at 191 and 0 (within 4 levels) whatever the pixel
// format, matrix, range and scale: UYVY is decoded with the frame's own
// matrix (a swapped green row would be some 30 levels off on magenta and
// green), reduced, copied 1:1 or enlarged.
void tst_VideoScaler::barsKeepTheirLevels_data()
{
    // The enum values travel as int and barsKeepTheirLevels casts them back. Each value streamed
    // into a row must match its column in order and in exact type, hence the int() around the
    // enums below.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("range");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<bool>("uyvyCanvas");

    // From hd to cell is a reduction by exactly 4 on both axes, from proxy to cell one by 1.33,
    // and from proxy to 1440 x 810 an enlargement by 2.25.
    const QSize hd(1920, 1080), cell(480, 270), proxy(640, 360);
    const int uyvy = Format::Format_UYVY, bt709 = Format::ColorSpace_BT709, video = Format::ColorRange_Video;
    // Into an RGB picture, and into a UYVY one (decoded back as a tile
    // would): the mosaic's.
    for (const bool intoUyvy : {false, true}) {
        // Each name is used twice, once per kind of canvas, and the suffix keeps the tags apart.
        // The buffer behind qPrintable lasts to the end of the statement, which is enough because
        // newRow copies the tag.
        const auto row = [intoUyvy](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString::fromLatin1(name) + (intoUyvy ? ", into UYVY" : "")));
        };
        row("UYVY BT.709 video, reduced") << uyvy << bt709 << video << hd << cell << intoUyvy;
        row("UYVY BT.709 video, proxy enlarged") << uyvy << bt709 << video << proxy << QSize(1440, 810) << intoUyvy;
        row("UYVY BT.709 video, 1:1") << uyvy << bt709 << video << proxy << proxy << intoUyvy;
        row("UYVY BT.601 video") << uyvy << int(Format::ColorSpace_BT601) << video << proxy << cell << intoUyvy;
        row("UYVY BT.709 full") << uyvy << bt709 << int(Format::ColorRange_Full) << hd << cell << intoUyvy;
        row("BGRX reduced") << int(Format::Format_BGRX8888) << bt709 << video << hd << cell << intoUyvy;
        row("RGBX reduced") << int(Format::Format_RGBX8888) << bt709 << video << hd << cell << intoUyvy;
        row("RGBA opaque 1:1") << int(Format::Format_RGBA8888) << bt709 << video << proxy << proxy << intoUyvy;
        row("BGRA opaque enlarged") << int(Format::Format_BGRA8888) << bt709 << video << proxy << QSize(1280, 720)
                                    << intoUyvy;
    }
}

void tst_VideoScaler::barsKeepTheirLevels()
{
    QFETCH(int, format);
    QFETCH(int, space);
    QFETCH(int, range);
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(bool, uyvyCanvas);
    const QVideoFrame frame = pictures::frameOf(pictures::bars75(source.width(), source.height()),
                                                Format::PixelFormat(format), Format::ColorSpace(space),
                                                Format::ColorRange(range));
    // A margin of 10 pixels on each side puts the picture off the canvas origin. The offset and
    // all the widths are even, so on a UYVY canvas the picture starts and ends between two chroma
    // pairs.
    QImage canvas = blackCanvas(target.width() + 20, target.height() + 20);
    const QRectF where(10, 10, target.width(), target.height());
    if (uyvyCanvas) {
        // The decoded result replaces the black canvas, so both kinds of canvas go through the
        // same checks below.
        mosaic::UyvyPicture uyvy(canvas.width(), canvas.height());
        QVERIFY(mosaic::drawVideoFrame(mosaic::CanvasView(uyvy), where, canvas.rect(), frame));
        canvas = rgbOf(uyvy);
    } else {
        QVERIFY(mosaic::drawVideoFrame(canvas, where, canvas.rect(), frame));
    }
    for (int bar = 0; bar < 7; ++bar) {
        // The middle of each bar keeps clear of the blended edges between bars: for a width of
        // 480, bar 0 is read at x 44 and bar 6 at x 455.
        const int x = 10 + int((bar + 0.5) * target.width() / 7);
        // The third row of the picture, its middle and its last but one: 12, 145 and 278 for a
        // height of 270.
        for (int y : {12, 10 + target.height() / 2, 8 + target.height()}) {
            const QRgb got = canvas.pixel(x, y);
            QVERIFY2(pictures::distance(got, pictures::bar75(bar)) <= 4,
                     qPrintable(QStringLiteral("bar %1 at y %2: %3").arg(bar).arg(y).arg(QColor(got).name())));
        }
    }
}

// A reduction averages every source pixel under a canvas pixel, those cut
// by its edges by their share: fine stripes come out as the exact area
// average (an even grey at whole ratios), where sampling would give black
// or white.
void tst_VideoScaler::reductionAveragesTheArea_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QRectF>("target");
    QTest::newRow("UYVY by 4") << int(Format::Format_UYVY) << QRectF(0, 0, 160, 90);
    QTest::newRow("BGRX by 4") << int(Format::Format_BGRX8888) << QRectF(0, 0, 160, 90);
    // 640 / 237 and 360 / 133.3 are both about 2.70, so the source pixels under a canvas pixel are
    // cut at changing places. The picture ends at 237.4 and 133.6, inside the 240 x 135 canvas.
    QTest::newRow("UYVY by 2.7, off the grid") << int(Format::Format_UYVY) << QRectF(0.4, 0.3, 237, 133.3);
    QTest::newRow("BGRX by 2.7, off the grid") << int(Format::Format_BGRX8888) << QRectF(0.4, 0.3, 237, 133.3);
}

void tst_VideoScaler::reductionAveragesTheArea()
{
    QFETCH(int, format);
    QFETCH(QRectF, target);
    const QImage source = stripes(640, 360);
    // In full range black and white are luma 0 and 255, so no level is lost to the narrower video
    // range. The picture is grey, so the chroma shared by two pixels cannot blur it either.
    const QVideoFrame frame = pictures::frameOf(source, Format::PixelFormat(format), Format::ColorSpace_BT709,
                                                Format::ColorRange_Full);
    QImage canvas = blackCanvas(240, 135);
    QVERIFY(mosaic::drawVideoFrame(canvas, target, canvas.rect(), frame));

    const double sx = source.width() / target.width(), sy = source.height() / target.height();
    // Length common to two intervals, 0 when they do not meet: overlap(2.5, 5.2, 2, 3) is 0.5.
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    int worst = 0;
    // Starts and ends at the pixels the picture covers whole. Those on its edge are mixed with the
    // black canvas and would not match the plain average. With a left edge at 0.4 and a right edge
    // at 237.4, x runs from 1 to 236.
    for (int y = int(std::ceil(target.top())); y < int(target.bottom()); ++y) {
        for (int x = int(std::ceil(target.left())); x < int(target.right()); ++x) {
            // For a left edge at 0.4 and sx 2.70, canvas pixel 1 covers source x 1.62 to 4.32:
            // 0.38 of pixel 1, the whole of 2 and 3, and 0.32 of pixel 4.
            const double x0 = (x - target.left()) * sx, x1 = x0 + sx;
            const double y0 = (y - target.top()) * sy, y1 = y0 + sy;
            double sum = 0;
            // The upper bounds are clamped because rounding can put the end of the last area just
            // past the source, and ceil would then name a row or column that does not exist.
            for (int j = int(y0); j < std::min(source.height(), int(std::ceil(y1))); ++j)
                for (int i = int(x0); i < std::min(source.width(), int(std::ceil(x1))); ++i)
                    sum += overlap(x0, x1, i, i + 1) * overlap(y0, y1, j, j + 1) * qGreen(source.pixel(i, j));
            // Green stands for all three channels of a grey picture. Keeping the largest
            // difference lets a failure report one number for the whole picture.
            worst = std::max(worst, std::abs(qGreen(canvas.pixel(x, y)) - int(std::lround(sum / (sx * sy)))));
        }
    }
    QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
}

void tst_VideoScaler::enlargementInterpolates()
{
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(0, 0, 0));
    two.setPixel(1, 0, qRgb(255, 255, 255));
    QImage canvas = blackCanvas(8, 1);
    QVERIFY(mosaic::drawVideoFrame(canvas, QRectF(0, 0, 8, 1), canvas.rect(),
                                   pictures::frameOf(two, Format::Format_BGRX8888)));
    QList<int> row;
    for (int x = 0; x < 8; ++x)
        row.append(qGreen(canvas.pixel(x, 0)));
    // Ends hold the source pixels; between them the levels rise evenly.
    QCOMPARE(row.first(), 0);
    QCOMPARE(row.last(), 255);
    for (int x = 1; x < 8; ++x)
        QVERIFY2(row[x] >= row[x - 1], qPrintable(QString::number(x)));
    // The centre of canvas pixel x lies at (x + 0.5) / 4 - 0.5 in the source: 0.375 for x 3 and
    // 0.625 for x 4. Times 255 that is 95.6 and 159.4.
    QVERIFY(std::abs(row[3] - 96) <= 2 && std::abs(row[4] - 159) <= 2);
}

// A picture from x 10.5 to 30.5: half of pixels 10 and 30, and nothing of
// 9 and 31.
void tst_VideoScaler::fractionalEdgesBlendByCoverage()
{
    QImage white(64, 32, QImage::Format_RGB32);
    white.fill(Qt::white);
    QImage canvas = blackCanvas(40, 20);
    QVERIFY(mosaic::drawVideoFrame(canvas, QRectF(10.5, 2, 20, 10), canvas.rect(),
                                   pictures::frameOf(white, Format::Format_BGRX8888)));
    // Matched by index with xs. Half of 255 is 127.5, and the tolerance of 1 accepts either way of
    // rounding it.
    const QList<int> expected{0, 128, 255, 255, 128, 0};
    const QList<int> xs{9, 10, 11, 29, 30, 31};
    for (int i = 0; i < xs.size(); ++i)
        QVERIFY2(std::abs(qRed(canvas.pixel(xs[i], 6)) - expected[i]) <= 1, qPrintable(QString::number(xs[i])));
    // The picture spans y 2 to 12 with the end excluded, so rows 1 and 12 are the first ones
    // outside it and must stay fully black.
    QCOMPARE(qRed(canvas.pixel(20, 1)), 0);
    QCOMPARE(qRed(canvas.pixel(20, 12)), 0);
}

void tst_VideoScaler::translucentPicturesLieOverTheCanvas()
{
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(qRgba(255, 0, 0, 128));
    for (const Format::PixelFormat format : {Format::Format_BGRA8888, Format::Format_RGBA8888}) {
        QImage canvas(16, 16, QImage::Format_RGB32);
        canvas.fill(qRgb(0, 0, 255));
        QVERIFY(mosaic::drawVideoFrame(canvas, QRectF(0, 0, 16, 16), canvas.rect(), pictures::frameOf(red, format)));
        // Alpha 128 of 255 is a share of 0.502: red gives 255 * 0.502 = 128, and the blue below
        // keeps the remaining 127.
        QVERIFY2(pictures::distance(canvas.pixel(8, 8), qRgb(128, 0, 127)) <= 2,
                 qPrintable(QColor(canvas.pixel(8, 8)).name()));
    }
}

void tst_VideoScaler::onlyTheClipIsDrawn()
{
    QImage white(32, 32, QImage::Format_RGB32);
    white.fill(Qt::white);
    QImage canvas = blackCanvas(32, 32);
    // The picture alone would fill the canvas 1:1. The clip covers columns and rows 8 to 15, and
    // the checks read both sides of its left edge (7 and 8) and of its right edge (15 and 16).
    QVERIFY(mosaic::drawVideoFrame(canvas, QRectF(0, 0, 32, 32), QRectF(8, 8, 8, 8),
                                   pictures::frameOf(white, Format::Format_BGRX8888)));
    QCOMPARE(canvas.pixel(8, 8), qRgb(255, 255, 255));
    QCOMPARE(canvas.pixel(15, 15), qRgb(255, 255, 255));
    QCOMPARE(canvas.pixel(7, 8), qRgb(0, 0, 0));
    QCOMPARE(canvas.pixel(16, 15), qRgb(0, 0, 0));
}

// Drawn in bands of rows, as the mosaic's workers do, a picture is the
// one drawn in one call, pixel for pixel, and each band writes its own
// rows only: reductions, enlargements, fractional edges, pictures laid
// over the canvas.
void tst_VideoScaler::bandsOfRowsGiveTheWholePicture_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<bool>("intoUyvy");
    for (const bool intoUyvy : {false, true}) {
        const auto row = [intoUyvy](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QString::fromLatin1(name) + (intoUyvy ? ", into UYVY" : "")));
        };
        row("UYVY by 2.7, off the grid") << int(Format::Format_UYVY) << QSize(640, 360)
                                         << QRectF(3.4, 10.3, 237, 133.3) << intoUyvy;
        row("UYVY by 6, rows skipped") << int(Format::Format_UYVY) << QSize(1280, 720)
                                       << QRectF(0.5, 7.25, 213.3, 120) << intoUyvy;
        row("UYVY enlarged, off the grid") << int(Format::Format_UYVY) << QSize(64, 36)
                                           << QRectF(0.5, 2.75, 200.2, 112.6) << intoUyvy;
        // The target runs from (-10, -20) to (230, 160), so canvas pixel (0, 0) has to show the
        // source from (40, 80) on.
        row("BGRX by 4, past the canvas") << int(Format::Format_BGRX8888) << QSize(960, 720)
                                          << QRectF(-10, -20, 240, 180) << intoUyvy;
        row("BGRA translucent") << int(Format::Format_BGRA8888) << QSize(320, 180)
                                << QRectF(20.5, 5.5, 180, 101.25) << intoUyvy;
    }
}

namespace {

// A canvas of either kind, over noise.
struct AnyCanvas
{
    // Inside the constructor uyvy names the bool parameter, which hides the member, so the picture
    // has to be reached as this->uyvy.
    explicit AnyCanvas(bool uyvy) : uyvy(uyvy ? mosaic::UyvyPicture(240, 160) : mosaic::UyvyPicture()), isUyvy(uyvy)
    {
        // The noise is the same at every call, so two canvases of one kind start out byte for byte
        // equal. The band test needs this to compare base, whole and alone.
        const QImage base = noise(240, 160, false).convertToFormat(QImage::Format_RGB32);
        if (!isUyvy)
            rgb = base;
        // Raw RGB32 bytes serve as UYVY codes here, without any conversion. The copy reads
        // bytesPerLine() bytes of a 960-byte source line, so that length must not grow beyond 960.
        for (int y = 0; y < 160 && isUyvy; ++y)
            std::memcpy(this->uyvy.bits() + y * this->uyvy.bytesPerLine(), base.constScanLine(y),
                        size_t(this->uyvy.bytesPerLine()));
    }
    // The view writes into this object's own pixels and must not outlive it.
    mosaic::CanvasView view() { return isUyvy ? mosaic::CanvasView(uyvy) : mosaic::CanvasView(rgb); }
    // Returns a deep copy of the full line, so a comparison also covers the pixels left and right
    // of the picture and of the clip.
    QByteArray row(int y)
    {
        const mosaic::CanvasView v = view();
        return QByteArray(reinterpret_cast<const char*>(v.row(y)), v.bytesPerLine);
    }

    QImage rgb;
    mosaic::UyvyPicture uyvy;
    bool isUyvy;
};

} // namespace

void tst_VideoScaler::bandsOfRowsGiveTheWholePicture()
{
    QFETCH(int, format);
    QFETCH(QSize, source);
    QFETCH(QRectF, target);
    QFETCH(bool, intoUyvy);
    const QVideoFrame frame = pictures::frameOf(noise(source.width(), source.height(), true),
                                                Format::PixelFormat(format));
    // The picture lies over a canvas that is not black everywhere.
    AnyCanvas base(intoUyvy), whole(intoUyvy);
    // The clip ends 10 columns and 10 rows before the 240 x 160 canvas does, so some bands hold
    // nothing of the picture. Drawing those must still return true.
    const QRectF clip(0, 0, 230, 150);
    QVERIFY(mosaic::drawVideoFrame(whole.view(), target, clip, frame));
    // If nothing were drawn, whole would equal base and every band would pass. Row 80 lies inside
    // all five targets.
    QVERIFY(whole.row(80) != base.row(80));

    std::vector<int> edges;
    for (int y = 0; y <= 160; ++y)
        edges.push_back(y);
    // 160 bands of a single row each, then uneven bands with odd starts, then one band with the
    // whole canvas.
    const std::vector<std::vector<int>> splits{edges, {0, 1, 13, 14, 50, 97, 160}, {0, 160}};
    for (const std::vector<int>& split : splits) {
        for (size_t b = 0; b + 1 < split.size(); ++b) {
            // A fresh canvas for each band makes a write outside its rows visible as a difference
            // from base.
            AnyCanvas alone(intoUyvy);
            // Target and clip stay in the coordinates of the whole canvas, although the view holds
            // just the rows of the band.
            QVERIFY(mosaic::drawVideoFrame(alone.view().rows(split[b], split[b + 1]), target, clip, frame));
            for (int y = 0; y < 160; ++y) {
                const bool inside = y >= split[b] && y < split[b + 1];
                QVERIFY2(alone.row(y) == (inside ? whole : base).row(y),
                         qPrintable(QStringLiteral("band %1-%2, row %3").arg(split[b]).arg(split[b + 1]).arg(y)));
            }
        }
    }
}

// A reduction by 4 or more reads every k-th row only, two at least under
// each canvas pixel. On a picture like a camera's the result keeps a PSNR
// of 44 dB or more against the exact area average, in luma and in chroma
// (46 to 48 in luma here; reading one row per canvas pixel gives 40 to
// 43); flat areas come out exact.
void tst_VideoScaler::largeReductionsStayCloseToTheExactAverage_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRectF>("target");
    QTest::newRow("1080p by 4.03, a 4 x 4 cell") << QSize(1920, 1080) << QRectF(1.5, 0.25, 476.25, 267.9);
    QTest::newRow("1080p by 8, an 8 x 8 cell") << QSize(1920, 1080) << QRectF(2, 3.4, 240, 135);
    QTest::newRow("1080p by 12, off the grid") << QSize(1920, 1080) << QRectF(0.7, 1.3, 160, 90);
    QTest::newRow("720p by 5.3") << QSize(1280, 720) << QRectF(4, 4, 240.5, 135.3);
    QTest::newRow("2160p by 16") << QSize(3840, 2160) << QRectF(0, 0, 240, 135);
}

void tst_VideoScaler::largeReductionsStayCloseToTheExactAverage()
{
    QFETCH(QSize, source);
    QFETCH(QRectF, target);
    const int w = source.width(), h = source.height();
    // The canvas extends two pixels or more past the right and bottom edges of the picture, so its
    // partly covered last pixels fit too.
    const QSize size(int(std::ceil(target.right())) + 2, int(std::ceil(target.bottom())) + 2);
    const double sx = w / target.width(), sy = h / target.height();
    // The canvas pixels the picture covers whole.
    const int x0 = int(std::ceil(target.left())), x1 = int(std::floor(target.right()));
    const int y0 = int(std::ceil(target.top())), y1 = int(std::floor(target.bottom()));
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };

    const QVideoFrame frame = cameraFrame(w, h);
    mosaic::UyvyPicture canvas(size.width(), size.height());
    QVERIFY(mosaic::drawVideoFrame(mosaic::CanvasView(canvas), target, QRectF(QPointF(0, 0), size), frame));
    // Copies of a QVideoFrame share one buffer, so this maps the very bytes that were drawn. The
    // copy is needed because map() is not const.
    QVideoFrame in = frame;
    QVERIFY(in.map(QVideoFrame::ReadOnly));
    // Valid until in.unmap(), so the exact averages have to be worked out before that.
    const uchar* bits = in.bits(0);
    const qsizetype stride = in.bytesPerLine(0);
    // Sums of squared differences in luma and chroma, and their counts.
    double lumaError = 0, chromaError = 0;
    int lumaCount = 0, chromaCount = 0;
    for (int y = y0; y < y1; ++y) {
        const double v0 = (y - target.top()) * sy, v1 = v0 + sy;
        // The exact average of the canvas pixel's area: Y', and each pixel
        // counted with its pair's Cb, Cr.
        std::vector<double> exact[3];
        for (int x = x0; x < x1; ++x) {
            const double u0 = (x - target.left()) * sx, u1 = u0 + sx;
            double sums[3] = {0, 0, 0};
            for (int j = int(v0); j < std::min(h, int(std::ceil(v1))); ++j)
                for (int i = int(u0); i < std::min(w, int(std::ceil(u1))); ++i) {
                    const double share = overlap(u0, u1, i, i + 1) * overlap(v0, v1, j, j + 1);
                    // Two pixels share four bytes: Cb, Y', Cr, Y'. For i 5 the pair starts at byte
                    // 8, and the luma is at 8 + 1 + 2 = 11.
                    const uchar* pair = bits + j * stride + (i & ~1) * 2;
                    sums[0] += share * pair[1 + 2 * (i & 1)];
                    sums[1] += share * pair[0];
                    sums[2] += share * pair[2];
                }
            for (int c = 0; c < 3; ++c)
                exact[c].push_back(sums[c] / (sx * sy));
        }
        const uchar* row = canvas.bits() + y * canvas.bytesPerLine();
        for (int x = x0; x < x1; ++x) {
            const double d = row[2 * x + 1] - exact[0][size_t(x - x0)];
            lumaError += d * d;
            ++lumaCount;
            // Chroma is compared where both pixels of a pair are covered whole. With x0 at 1 the
            // first pair counted is thus pixels 2 and 3.
            if ((x & 1) == 0 && x + 1 < x1) {
                for (int c = 1; c < 3; ++c) {
                    // The canvas stores one Cb and one Cr per pair, so the reference is the mean
                    // of the exact averages of its two pixels.
                    const double mean = (exact[c][size_t(x - x0)] + exact[c][size_t(x + 1 - x0)]) / 2;
                    const double e = row[2 * x + (c == 1 ? 0 : 2)] - mean;
                    chromaError += e * e;
                }
                chromaCount += 2;
            }
        }
    }
    in.unmap();
    // The mean squared error against the peak of 255: 44 dB allows a mean square of about 2.6,
    // some 1.6 levels. The 255.0 keeps the product in double, and an error of 0 gives infinity,
    // which passes.
    const auto psnr = [](double error, int count) { return 10 * std::log10(255.0 * 255.0 * count / error); };
    qInfo("PSNR luma %.1f dB, chroma %.1f dB", psnr(lumaError, lumaCount), psnr(chromaError, chromaCount));
    QVERIFY(psnr(lumaError, lumaCount) >= 44);
    QVERIFY(psnr(chromaError, chromaCount) >= 44);

    // A flat picture: every pixel it covers whole holds its codes.
    QVideoFrame flat(frame.surfaceFormat());
    QVERIFY(flat.map(QVideoFrame::WriteOnly));
    for (int y = 0; y < h; ++y) {
        auto* pairs = reinterpret_cast<quint32*>(flat.bits(0) + y * flat.bytesPerLine(0));
        // The value is written for a little-endian machine, where its bytes lie in memory as 5A 51
        // F0 51. One value makes two pixels, hence w / 2 per line.
        std::fill_n(pairs, w / 2, quint32(0x51F0515Au)); // Cb 90, Y' 81, Cr 240, Y' 81
    }
    flat.unmap();
    mosaic::UyvyPicture plain(size.width(), size.height());
    QVERIFY(mosaic::drawVideoFrame(mosaic::CanvasView(plain), target, QRectF(QPointF(0, 0), size), flat));
    for (int y = y0; y < y1; ++y) {
        const uchar* row = plain.bits() + y * plain.bytesPerLine();
        // Rounds x0 up to an even pixel, 1 to 2 while 2 stays 2, so each step reads one whole pair
        // inside the picture.
        for (int x = (x0 + 1) & ~1; x + 1 < x1; x += 2)
            QVERIFY2(row[2 * x] == 90 && row[2 * x + 1] == 81 && row[2 * x + 2] == 240 && row[2 * x + 3] == 81,
                     qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
    }
}

void tst_VideoScaler::otherFormatsAreRefused()
{
    QVideoFrame nv12(QVideoFrameFormat(QSize(64, 36), Format::Format_NV12));
    QImage canvas = blackCanvas(64, 36);
    // A deep copy, so that nothing written to the canvas can show up in it.
    const QImage before = canvas.copy();
    QVERIFY(!mosaic::drawVideoFrame(canvas, canvas.rect(), canvas.rect(), nv12));
    // A default-constructed frame is invalid and has no pixels to read. Both refusals have to come
    // before anything is written, as the comparison below shows.
    QVERIFY(!mosaic::drawVideoFrame(canvas, canvas.rect(), canvas.rect(), QVideoFrame()));
    QCOMPARE(canvas, before);
}

// Runs without an application object, since the tests need no event loop. The class is declared in
// a .cpp file, so the moc output has to be included after it.
QTEST_APPLESS_MAIN(tst_VideoScaler)

#include "tst_videoscaler.moc"
