/*
 * Draws synthetic frames onto small QImage canvases with mosaic::drawVideoFrame and reads the
 * pixels back. The helpers make sources whose result can be worked out by hand or by a slow
 * reference calculation, and pictures::frameOf turns them into video frames of a chosen pixel
 * format. The draw call takes a canvas, a target rectangle in canvas coordinates, a clip and the
 * frame. The tests share no state: each builds its own canvas and frame, so their order does not
 * matter. Scaling tests allow a few levels for rounding, while clipping, bands and refusal are
 * compared exactly.
 */
#include "VideoPictures.h"
#include "VideoScaler.h"

#include <QTest>

#include <cstring>
#include <vector>

using Format = QVideoFrameFormat;

namespace {

QImage blackCanvas(int w, int h)
{
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    return canvas;
}

// Every second pixel white, the others black, on every line.
QImage stripes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The y term shifts the pattern by one pixel from line to line, so a block of 4 by 4 pixels
    // holds 8 white and 8 black ones.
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
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned overflow wraps modulo 2^32, so the sequence is the same on all platforms.
            // The low bits of such a generator repeat soonest (the lowest 8 after 256 pixels), so
            // the colours take bits 8 to 31.
            state = state * 1664525u + 1013904223u;
            const uint32_t v = state >> 8;
            image.setPixel(x, y, qRgba(v & 255, (v >> 8) & 255, (v >> 16) & 255, alpha ? int(state & 255) : 255));
        }
    return image;
}

} // namespace

// Qt Test runs these slots in the order declared and pairs a slot with the one of the same name
// plus _data; renaming one of a pair means renaming the other.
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
    void otherFormatsAreRefused();
};

// The 75 % bars come out at 191 and 0 (within 4 levels) whatever the pixel
// format, matrix, range and scale: UYVY is decoded with the frame's own
// matrix (a swapped green row would be some 30 levels off on magenta and
// green), reduced, copied 1:1 or enlarged.
void tst_VideoScaler::barsKeepTheirLevels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("space");
    QTest::addColumn<int>("range");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");

    const QSize hd(1920, 1080), cell(480, 270), proxy(640, 360);
    QTest::newRow("UYVY BT.709 video, reduced") << int(Format::Format_UYVY) << int(Format::ColorSpace_BT709)
                                                << int(Format::ColorRange_Video) << hd << cell;
    QTest::newRow("UYVY BT.709 video, proxy enlarged") << int(Format::Format_UYVY) << int(Format::ColorSpace_BT709)
                                                       << int(Format::ColorRange_Video) << proxy << QSize(1440, 810);
    QTest::newRow("UYVY BT.709 video, 1:1") << int(Format::Format_UYVY) << int(Format::ColorSpace_BT709)
                                            << int(Format::ColorRange_Video) << proxy << proxy;
    QTest::newRow("UYVY BT.601 video") << int(Format::Format_UYVY) << int(Format::ColorSpace_BT601)
                                       << int(Format::ColorRange_Video) << proxy << cell;
    QTest::newRow("UYVY BT.709 full") << int(Format::Format_UYVY) << int(Format::ColorSpace_BT709)
                                      << int(Format::ColorRange_Full) << hd << cell;
    QTest::newRow("BGRX reduced") << int(Format::Format_BGRX8888) << int(Format::ColorSpace_BT709)
                                  << int(Format::ColorRange_Video) << hd << cell;
    QTest::newRow("RGBX reduced") << int(Format::Format_RGBX8888) << int(Format::ColorSpace_BT709)
                                  << int(Format::ColorRange_Video) << hd << cell;
    QTest::newRow("RGBA opaque 1:1") << int(Format::Format_RGBA8888) << int(Format::ColorSpace_BT709)
                                     << int(Format::ColorRange_Video) << proxy << proxy;
    QTest::newRow("BGRA opaque enlarged") << int(Format::Format_BGRA8888) << int(Format::ColorSpace_BT709)
                                          << int(Format::ColorRange_Video) << proxy << QSize(1280, 720);
}

void tst_VideoScaler::barsKeepTheirLevels()
{
    QFETCH(int, format);
    QFETCH(int, space);
    QFETCH(int, range);
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    const QVideoFrame frame = pictures::frameOf(pictures::bars75(source.width(), source.height()),
                                                Format::PixelFormat(format), Format::ColorSpace(space),
                                                Format::ColorRange(range));
    QImage canvas = blackCanvas(target.width() + 20, target.height() + 20);
    const QRectF where(10, 10, target.width(), target.height());
    QVERIFY(mosaic::drawVideoFrame(canvas, where, canvas.rect(), frame));
    for (int bar = 0; bar < 7; ++bar) {
        // Samples the middle of a bar, away from the borders where scaling mixes neighbours: at a
        // width of 480, bar 0 is read at x 10 + 34 = 44 and bar 6 at 10 + 445 = 455.
        const int x = 10 + int((bar + 0.5) * target.width() / 7);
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
    QTest::newRow("UYVY by 2.7, off the grid") << int(Format::Format_UYVY) << QRectF(0.4, 0.3, 237, 133.3);
    QTest::newRow("BGRX by 2.7, off the grid") << int(Format::Format_BGRX8888) << QRectF(0.4, 0.3, 237, 133.3);
}

void tst_VideoScaler::reductionAveragesTheArea()
{
    QFETCH(int, format);
    QFETCH(QRectF, target);
    // A grey source has neutral chroma, so the halved chroma of UYVY does not blur it and green
    // alone stands for the pixel. Reduced by 4, a canvas pixel covers 16 source pixels, 8 of them
    // white: 8 * 255 / 16 = 127.5, expected as 128.
    const QImage source = stripes(640, 360);
    const QVideoFrame frame = pictures::frameOf(source, Format::PixelFormat(format), Format::ColorSpace_BT709,
                                                Format::ColorRange_Full);
    QImage canvas = blackCanvas(240, 135);
    QVERIFY(mosaic::drawVideoFrame(canvas, target, canvas.rect(), frame));

    const double sx = source.width() / target.width(), sy = source.height() / target.height();
    const auto overlap = [](double a0, double a1, double b0, double b1) {
        return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
    };
    int worst = 0;
    // Visits the canvas pixels that lie wholly inside the target. Those cut by its edges are mixed
    // with the black canvas and would not match a plain average: with edges at 0.4 and 237.4,
    // columns 1 to 236 are tested.
    for (int y = int(std::ceil(target.top())); y < int(target.bottom()); ++y) {
        for (int x = int(std::ceil(target.left())); x < int(target.right()); ++x) {
            // For x = 1 and a left edge of 0.4 the span is 1.62 to 4.32: 0.38 of source column 1,
            // all of 2 and 3, and 0.32 of column 4.
            const double x0 = (x - target.left()) * sx, x1 = x0 + sx;
            const double y0 = (y - target.top()) * sy, y1 = y0 + sy;
            double sum = 0;
            // Capped at the source size, because rounding can put the end of the last span a hair
            // past it, and ceil would then name a pixel outside the image.
            for (int j = int(y0); j < std::min(source.height(), int(std::ceil(y1))); ++j)
                for (int i = int(x0); i < std::min(source.width(), int(std::ceil(x1))); ++i)
                    sum += overlap(x0, x1, i, i + 1) * overlap(y0, y1, j, j + 1) * qGreen(source.pixel(i, j));
            worst = std::max(worst, std::abs(qGreen(canvas.pixel(x, y)) - int(std::lround(sum / (sx * sy)))));
        }
    }
    QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
}

void tst_VideoScaler::enlargementInterpolates()
{
    // Two pixels over eight columns: the centre of column x falls at (x + 0.5) / 4 - 0.5 in source
    // pixels. Column 3 gives 0.375, so 255 * 0.375 = 96, and column 4 gives 0.625, so 159. Columns
    // 0, 1, 6 and 7 fall outside the two source centres and take the nearest pixel.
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
    // Half of white over black is 127.5, so 127 and 128 both pass. Row 6 lies well inside rows 2
    // to 11 of the picture, so just the side edges play a part.
    const QList<int> expected{0, 128, 255, 255, 128, 0};
    const QList<int> xs{9, 10, 11, 29, 30, 31};
    for (int i = 0; i < xs.size(); ++i)
        QVERIFY2(std::abs(qRed(canvas.pixel(xs[i], 6)) - expected[i]) <= 1, qPrintable(QString::number(xs[i])));
    QCOMPARE(qRed(canvas.pixel(20, 1)), 0);
    QCOMPARE(qRed(canvas.pixel(20, 12)), 0);
}

void tst_VideoScaler::translucentPicturesLieOverTheCanvas()
{
    QImage red(32, 32, QImage::Format_ARGB32);
    // Straight alpha, with red not multiplied by it: 255 * 128 / 255 = 128 of red, and 255 * 127 /
    // 255 = 127 of the blue below remains. Taken as premultiplied, red would stay at 255.
    red.fill(qRgba(255, 0, 0, 128));
    for (const Format::PixelFormat format : {Format::Format_BGRA8888, Format::Format_RGBA8888}) {
        QImage canvas(16, 16, QImage::Format_RGB32);
        canvas.fill(qRgb(0, 0, 255));
        QVERIFY(mosaic::drawVideoFrame(canvas, QRectF(0, 0, 16, 16), canvas.rect(), pictures::frameOf(red, format)));
        QVERIFY2(pictures::distance(canvas.pixel(8, 8), qRgb(128, 0, 127)) <= 2,
                 qPrintable(QColor(canvas.pixel(8, 8)).name()));
    }
}

void tst_VideoScaler::onlyTheClipIsDrawn()
{
    QImage white(32, 32, QImage::Format_RGB32);
    white.fill(Qt::white);
    QImage canvas = blackCanvas(32, 32);
    QVERIFY(mosaic::drawVideoFrame(canvas, QRectF(0, 0, 32, 32), QRectF(8, 8, 8, 8),
                                   pictures::frameOf(white, Format::Format_BGRX8888)));
    // The clip from 8 to 16 excludes its far edge, so 8 and 15 are the outermost pixels drawn. The
    // target covers the whole canvas, so black at 7 and 16 comes from the clip alone.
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
    QTest::newRow("UYVY by 2.7, off the grid") << int(Format::Format_UYVY) << QSize(640, 360)
                                               << QRectF(3.4, 10.3, 237, 133.3);
    QTest::newRow("UYVY enlarged, off the grid") << int(Format::Format_UYVY) << QSize(64, 36)
                                                 << QRectF(0.5, 2.75, 200.2, 112.6);
    QTest::newRow("BGRX by 4, past the canvas") << int(Format::Format_BGRX8888) << QSize(960, 720)
                                                << QRectF(-10, -20, 240, 180);
    QTest::newRow("BGRA translucent") << int(Format::Format_BGRA8888) << QSize(320, 180)
                                      << QRectF(20.5, 5.5, 180, 101.25);
}

void tst_VideoScaler::bandsOfRowsGiveTheWholePicture()
{
    QFETCH(int, format);
    QFETCH(QSize, source);
    QFETCH(QRectF, target);
    const QVideoFrame frame = pictures::frameOf(noise(source.width(), source.height(), true),
                                                Format::PixelFormat(format));
    // The picture lies over a canvas that is not black everywhere.
    const QImage base = noise(240, 160, false).convertToFormat(QImage::Format_RGB32);
    // Ends 10 columns and 10 rows before the canvas does, so some bands meet the clip's edge and
    // those from row 150 on have nothing to draw.
    const QRectF clip(0, 0, 230, 150);
    QImage whole = base.copy();
    QVERIFY(mosaic::drawVideoFrame(whole, target, clip, frame));
    QVERIFY(whole != base);

    std::vector<int> edges;
    for (int y = 0; y <= 160; ++y)
        edges.push_back(y);
    // First 160 bands of one row, then uneven bands cut at odd and even rows, then a single band
    // that has to equal the plain call.
    const std::vector<std::vector<int>> splits{edges, {0, 1, 13, 14, 50, 97, 160}, {0, 160}};
    for (const std::vector<int>& split : splits) {
        for (size_t b = 0; b + 1 < split.size(); ++b) {
            // A fresh copy for each band, so a row written outside the band shows up instead of
            // being covered by the next one.
            QImage alone = base.copy();
            // The view narrows the rows that may be written, while target and clip stay in
            // coordinates of the whole canvas. The draw has to return true even for a band the
            // picture does not reach, such as row 0 with a target starting at 10.3.
            const mosaic::CanvasView rows = mosaic::CanvasView(alone).rows(split[b], split[b + 1]);
            QVERIFY(mosaic::drawVideoFrame(rows, target, clip, frame));
            for (int y = 0; y < 160; ++y) {
                const bool inside = y >= split[b] && y < split[b + 1];
                QVERIFY2(std::memcmp(alone.constScanLine(y), (inside ? whole : base).constScanLine(y),
                                     size_t(alone.bytesPerLine()))
                             == 0,
                         qPrintable(QStringLiteral("band %1-%2, row %3").arg(split[b]).arg(split[b + 1]).arg(y)));
            }
        }
    }
}

void tst_VideoScaler::otherFormatsAreRefused()
{
    // Refusal means returning false with the canvas untouched, both for a format the scaler does
    // not take and for a default QVideoFrame, which has no buffer at all.
    QVideoFrame nv12(QVideoFrameFormat(QSize(64, 36), Format::Format_NV12));
    QImage canvas = blackCanvas(64, 36);
    const QImage before = canvas.copy();
    QVERIFY(!mosaic::drawVideoFrame(canvas, canvas.rect(), canvas.rect(), nv12));
    QVERIFY(!mosaic::drawVideoFrame(canvas, canvas.rect(), canvas.rect(), QVideoFrame()));
    QCOMPARE(canvas, before);
}

// Creates no application object, as the tests need no event loop. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_APPLESS_MAIN(tst_VideoScaler)

#include "tst_videoscaler.moc"
