#include "AppController.h"
#include "MireGenerator.h"
#include "MosaicOutput.h"
#include "SettingsStore.h"
#include "Slot.h"
#include "TestSender.h"
#include "VideoPictures.h"
#include "VideoScaler.h"
#include "WorkerPool.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

using Snapshot = MosaicOutput::Snapshot;
using Tile = MosaicOutput::Tile;

namespace {

// The picture of a received frame, whatever pixel format it came in.
QImage pictureOf(const QVideoFrame& frame)
{
    // A poll may come before the first frame has arrived. The null image returned then makes
    // barsIn answer false, so the caller simply tries again.
    if (!frame.isValid())
        return {};
    QImage image(frame.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels; black gives a known background wherever the frame does
    // not draw.
    image.fill(Qt::black);
    if (!mosaic::drawVideoFrame(image, image.rect(), image.rect(), frame))
        return {};
    return image;
}

// The 75 % bars shown in `picture` over `area` (the picture's place in its
// cell), checked at each bar's centre on line `y`: within 4 levels.
bool barsIn(const QImage& picture, const QRectF& area, double y)
{
    if (picture.isNull())
        return false;
    for (int bar = 0; bar < 7; ++bar) {
        // The centre keeps the sample away from bar edges, which scaling may blur. In an area 960
        // wide starting at 0, bar 0 is read at x = 68 and bar 6 at x = 891. `y` counts from the
        // top of the area, not of the picture.
        const int x = int(area.left() + (bar + 0.5) * area.width() / 7);
        if (pictures::distance(picture.pixel(x, int(area.top() + y)), pictures::bar75(bar)) > 4)
            return false;
    }
    return true;
}

// A snapshot holding a single tile, with columns and rows of equal shares. The default 1 × 1 grid
// makes the tile's cell the whole canvas, so tests can use canvas coordinates as cell coordinates.
// `cols` and `rows` must be above zero, since they are divisors.
Snapshot oneTile(const Tile& tile, int cols = 1, int rows = 1)
{
    Snapshot s;
    s.cols = cols;
    s.rows = rows;
    s.colFr.assign(size_t(cols), 1.0 / cols);
    s.rowFr.assign(size_t(rows), 1.0 / rows);
    s.tiles.push_back(tile);
    return s;
}

// A running mosaic whose first tile shows a source of this process sending
// 320 × 180 at 25 i/s.
struct MosaicOnASource
{
    TestSender source;
    AppController app;
    MosaicOutput* out = app.mosaic();

    explicit MosaicOnASource(const QString& name) : source(name)
    {
        source.startThread(25, 320, 180, 200);
        app.assign(0, source.fullName());
        out->start();
    }
};

} // namespace

class tst_MosaicOutput : public QObject
{
    Q_OBJECT

    // The first tile of a snapshot taken now.
    static Tile firstTileOfNewSnapshot(MosaicOutput* out)
    {
        out->takeSnapshot();
        std::lock_guard lock(out->m_snapshotMutex);
        return out->m_snapshot->tiles.front();
    }

private slots:
    void initTestCase();
    void init();

    void cellGeometry_data();
    void cellGeometry();
    void overlayGeometry();
    void tileStates_data();
    void tileStates();
    void longNamesStayOnOneElidedLine();
    void drawnInBandsByWorkersAsInOneGo();
    void workerPoolRunsEachPartOnce();

    void settersKeepTheirRules();
    void sendsTheGridAsItsOwnSource();
    void snapshotsHoldOnlyTheShownTiles();
    void stopLetsGoOfEveryFrame();
    void frozenTileIsLostInItsCell();
    void nameChangedAfterStopIsUsedAtTheNextStart();
};

// These names choose where a default QSettings stores its values, so they must be set before the
// first QSettings() is made in init.
void tst_MosaicOutput::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
}

void tst_MosaicOutput::init()
{
    SettingsStore::instance().clear();
}

// The gap is taken off the full size before the shares are applied. At 1920 × 1080 with a gap of
// 3, half of 1917 is 958.5, and the second column starts at 958.5 + 3 = 961.5. Sizes stay
// fractional: nothing is rounded to whole pixels here.
void tst_MosaicOutput::cellGeometry_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<double>>("colFr");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QRectF>("cell");

    const QList<double> halves{0.5, 0.5};
    QTest::newRow("2x2 1080, top left") << 1080 << halves << 0 << 0 << 3 << QRectF(0, 0, 958.5, 538.5);
    QTest::newRow("2x2 1080, top right") << 1080 << halves << 1 << 0 << 3 << QRectF(961.5, 0, 958.5, 538.5);
    QTest::newRow("2x2 1080, bottom right") << 1080 << halves << 1 << 1 << 3 << QRectF(961.5, 541.5, 958.5, 538.5);
    QTest::newRow("2x2 720") << 720 << halves << 1 << 1 << 2 << QRectF(641, 361, 639, 359);
    QTest::newRow("2x2 1440") << 1440 << halves << 1 << 0 << 4 << QRectF(1282, 0, 1278, 718);
    QTest::newRow("2x2 2160") << 2160 << halves << 0 << 1 << 7 << QRectF(0, 1083.5, 1916.5, 1076.5);
    // Here 1917 is split into 479.25 and 1437.75, so the second column starts at 482.25.
    QTest::newRow("unequal columns") << 1080 << QList<double>{0.25, 0.75} << 1 << 0 << 3
                                     << QRectF(0.25 * 1917 + 3, 0, 0.75 * 1917, 538.5);
    // Index 2 is one past the two columns; the answer must be a null rectangle rather than a read
    // beyond the list.
    QTest::newRow("column outside the list") << 1080 << halves << 2 << 0 << 3 << QRectF();
}

void tst_MosaicOutput::cellGeometry()
{
    QFETCH(int, height);
    QFETCH(QList<double>, colFr);
    QFETCH(int, col);
    QFETCH(int, row);
    QFETCH(int, gap);
    QFETCH(QRectF, cell);
    // Multiplying before dividing keeps the integer result exact: 1080 × 16 / 9 is 1920, and 720
    // gives 1280.
    const int width = height * 16 / 9;
    QCOMPARE(mosaic::gapFor(height), gap);
    const QRectF got =
        mosaic::cellRect(col, row, std::vector<double>(colFr.begin(), colFr.end()), {0.5, 0.5}, width, height);
    QCOMPARE(got, cell);
}

// Checks the overlay sizes by themselves, so that a wrong position can be told from a wrong
// drawing. Positions 0 to 4 of the clock are top left, top right, centre, bottom left and bottom
// right, with a margin of 10 in the corners.
void tst_MosaicOutput::overlayGeometry()
{
    // Labels grow with cells taller than 300 pixels: 12 px in a 540-pixel
    // cell is 21.6, a band of 38.88.
    QCOMPARE(mosaic::labelUnit(12, 540), 21.6);
    QCOMPARE(mosaic::bandHeight(true, 12, 540), 38.88);
    // A cell of 200 is below the 300-pixel threshold, so the label keeps its nominal 12 and does
    // not shrink.
    QCOMPARE(mosaic::labelUnit(12, 200), 12.0);
    QCOMPARE(mosaic::bandHeight(false, 12, 540), 0.0);

    // The tile's clock rule: 960 × 540 at scale 0.35 gives 403.2 × 129.024.
    const QRectF cell(0, 0, 960, 540);
    // The width is 1.2 × scale × cell width, and the height is 0.32 of that width. The top
    // positions also start below the name band; the centre and bottom ones ignore it.
    const double cw = 1.2 * 0.35 * 960, ch = 0.32 * cw, band = 38.88;
    QCOMPARE(mosaic::clockRect(cell, 0, 0.35, band), QRectF(10, band + 10, cw, ch));
    QCOMPARE(mosaic::clockRect(cell, 1, 0.35, band), QRectF(960 - cw - 10, band + 10, cw, ch));
    QCOMPARE(mosaic::clockRect(cell, 2, 0.35, band), QRectF(480 - cw / 2, 270 - ch / 2, cw, ch));
    QCOMPARE(mosaic::clockRect(cell, 3, 0.35, band), QRectF(10, 540 - ch - 10, cw, ch));
    QCOMPARE(mosaic::clockRect(cell, 4, 0.35, band), QRectF(960 - cw - 10, 540 - ch - 10, cw, ch));
    // Never narrower than 96 nor wider than 96 % of the cell.
    QCOMPARE(mosaic::clockRect(QRectF(0, 0, 200, 100), 2, 0.1, 0).width(), 96.0);
    // The upper limit wins over the lower one. The rule gives 1.2 × 0.7 × 90 = 75.6, the minimum
    // would raise it to 96, but 96 % of the cell is 86.4, and that is the result.
    QCOMPARE(mosaic::clockRect(QRectF(0, 0, 90, 100), 2, 0.7, 0).width(), 0.96 * 90);

    // "NO SIGNAL" fills the cell without a clock, else keeps away from it.
    QCOMPARE(mosaic::noSignalText(cell, false, 2, band).box, cell);
    QCOMPARE(mosaic::noSignalText(cell, false, 2, band).pixelSize, 37);
    // With the clock at the top the text goes to a strip at the bottom, from 480.6 and 43.2 high.
    // With the clock at the bottom the strip sits just under the name band instead.
    QCOMPARE(mosaic::noSignalText(cell, true, 0, band).box, QRectF(0, 0.89 * 540, 960, 0.08 * 540));
    QCOMPARE(mosaic::noSignalText(cell, true, 4, band).box, QRectF(0, band + 0.03 * 540, 960, 0.08 * 540));
    QCOMPARE(mosaic::noSignalText(cell, true, 4, band).pixelSize, 24);
}

// What a tile's cell shows: no source is a black cell with a red dot and no
// "NO SIGNAL"; a lost source says "NO SIGNAL" where the clock leaves room;
// a picture comes with a green dot.
void tst_MosaicOutput::tileStates_data()
{
    QTest::addColumn<bool>("hasSource");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("withFrame");
    QTest::addColumn<bool>("clock");
    QTest::addColumn<int>("clockPos");
    QTest::addColumn<QRectF>("redBox");      // where "NO SIGNAL" must show
    QTest::addColumn<QRectF>("quietBox");    // where nothing red may show
    QTest::addColumn<QRgb>("dot");

    // A 960 × 540 cell: band 38.88.
    const QRectF centre(200, 200, 560, 140), bottom(0, 0.89 * 540, 960, 0.08 * 540),
        underBand(0, 38.88 + 0.03 * 540, 960, 0.08 * 540);
    const QRgb red = qRgb(255, 69, 69), green = qRgb(51, 221, 85);
    QTest::newRow("no source") << false << false << false << false << 2 << QRectF() << QRectF(0, 40, 960, 500) << red;
    QTest::newRow("lost") << true << false << false << false << 2 << centre << bottom << red;
    // The dot follows the connection and the text follows the frame: a connected source that has
    // sent nothing yet shows a green dot and "NO SIGNAL" together.
    QTest::newRow("connected without a frame yet") << true << true << false << false << 2 << centre << bottom << green;
    // The clock is red too: the quiet boxes keep clear of it.
    QTest::newRow("lost, clock on top") << true << false << false << true << 0 << bottom << QRectF(0, 300, 960, 150)
                                        << red;
    QTest::newRow("lost, clock at the bottom") << true << false << false << true << 4 << underBand
                                               << QRectF(0, 200, 960, 150) << red;
    // Both boxes stay null because the bars contain red themselves; counting red pixels would say
    // nothing about the text.
    QTest::newRow("picture") << true << true << true << false << 2 << QRectF() << QRectF() << green;
}

void tst_MosaicOutput::tileStates()
{
    QFETCH(bool, hasSource);
    QFETCH(bool, connected);
    QFETCH(bool, withFrame);
    QFETCH(bool, clock);
    QFETCH(int, clockPos);
    QFETCH(QRectF, redBox);
    QFETCH(QRectF, quietBox);
    QFETCH(QRgb, dot);

    Tile tile;
    tile.name = QStringLiteral("Caméra");
    tile.hasSource = hasSource;
    tile.connected = connected;
    tile.showClock = clock;
    tile.clockPos = clockPos;
    if (withFrame)
        tile.frame = pictures::frameOf(pictures::bars75(640, 360), QVideoFrameFormat::Format_UYVY);
    mosaic::UyvyPicture uyvy(960, 540);
    MosaicOutput::compose(uyvy, oneTile(tile), QDateTime::currentDateTime());
    const QImage canvas = pictureOf(uyvy.toFrame());

    if (!redBox.isNull())
        QVERIFY(pictures::redPixels(canvas, redBox) > 50);
    QCOMPARE(pictures::redPixels(canvas, quietBox), 0);
    // The status dot: 0.55 F wide at 0.5 F from the left, in the band.
    QVERIFY2(pictures::distance(canvas.pixel(17, 19), dot) <= 12, qPrintable(QColor(canvas.pixel(17, 19)).name()));
    if (withFrame) {
        QVERIFY(barsIn(canvas, QRectF(0, 0, 960, 540), 300));
        // The band darkens the green bar under it as black at alpha 140
        // would: 191 × 115 / 255.
        QVERIFY2(pictures::distance(canvas.pixel(480, 30), qRgb(0, 86, 0)) <= 3,
                 qPrintable(QColor(canvas.pixel(480, 30)).name()));
    }
    else if (!hasSource)
        QCOMPARE(canvas.pixel(480, 300), qRgb(0, 0, 0));
}

void tst_MosaicOutput::longNamesStayOnOneElidedLine()
{
    Tile tile;
    tile.name = QStringLiteral("Régie\nplateau ") + QString(200, QLatin1Char('W'));
    Snapshot s = oneTile(tile);
    s.labelColor = QColor(255, 255, 0);
    mosaic::UyvyPicture uyvy(640, 360);
    MosaicOutput::compose(uyvy, s, QDateTime::currentDateTime());
    const QImage canvas = pictureOf(uyvy.toFrame());

    // F = 12 in a 360-pixel cell: band 25.92 high (F = 14.4 × 1.8); the
    // text must end before W − 0.95 F and stay inside the band.
    const double F = mosaic::labelUnit(12, 360);
    int right = -1, below = 0;
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const QRgb c = canvas.pixel(x, y);
            if (qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 80) {
                if (y < 1.8 * F)
                    right = std::max(right, x);
                else
                    ++below;
            }
        }
    QCOMPARE(below, 0);
    QVERIFY2(right > 640 - 5 * F && right <= int(640 - 0.95 * F) + 1, qPrintable(QString::number(right)));
}

// The running mosaic has its pictures drawn in bands of rows by its
// workers, at once, then the overlays: the same picture as one compose,
// pixel for pixel, with letterboxing, a picture laid over the black, a
// frame that cannot be read, "NO SIGNAL", a clock and the name bands, in
// cells of fractional sizes.
void tst_MosaicOutput::drawnInBandsByWorkersAsInOneGo()
{
    const QImage bars = pictures::bars75(640, 360);
    QImage translucent = pictures::bars75(320, 240).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, (translucent.pixel(x, y) & 0xffffff) | uint((x + y) % 256) << 24);
    Snapshot s;
    s.cols = 3;
    s.rows = 3;
    s.colFr = {0.3, 0.45, 0.25};
    s.rowFr = {0.37, 0.4, 0.23};
    const auto add = [&s](bool hasSource, bool connected, const QVideoFrame& frame, bool clock = false) {
        Tile t;
        t.name = QStringLiteral("Caméra %1").arg(s.tiles.size() + 1);
        t.hasSource = hasSource;
        t.connected = connected;
        t.frame = frame;
        t.showClock = clock;
        s.tiles.push_back(t);
    };
    add(true, true, pictures::frameOf(bars, QVideoFrameFormat::Format_UYVY));
    add(true, true, pictures::frameOf(pictures::bars75(400, 300), QVideoFrameFormat::Format_BGRX8888), true);
    add(true, true, pictures::frameOf(translucent, QVideoFrameFormat::Format_BGRA8888));
    add(true, false, {});
    add(false, false, {});
    add(true, true, QVideoFrame(QVideoFrameFormat(QSize(64, 36), QVideoFrameFormat::Format_NV12)));
    add(true, true, pictures::frameOf(pictures::bars75(96, 54), QVideoFrameFormat::Format_UYVY));
    add(true, true, pictures::frameOf(bars, QVideoFrameFormat::Format_RGBX8888));
    const QDateTime now = QDateTime::currentDateTime();
    mosaic::UyvyPicture whole(1280, 720);
    MosaicOutput::compose(whole, s, now);
    const auto bytes = [](mosaic::UyvyPicture& p) {
        return QByteArray(reinterpret_cast<const char*>(p.bits()), p.bytesPerLine() * p.height());
    };

    WorkerPool pool(3, "ndi-test-draw");
    // One layer for every picture, as the sender thread keeps it: what one
    // picture painted is gone from the next.
    mosaic::OverlayLayer layer;
    for (const int bands : {1, 7, 64, 720}) {
        mosaic::UyvyPicture banded(1280, 720);
        std::memset(banded.bits(), 0xEB, size_t(banded.bytesPerLine() * banded.height()));
        const MosaicOutput::Layout layout = MosaicOutput::layOut(s, 1280, 720);
        const mosaic::CanvasView view(banded);
        pool.post(bands, [&](int band) {
            MosaicOutput::drawPictures(view.rows(band * 720 / bands, (band + 1) * 720 / bands), s, layout);
        });
        pool.wait();
        MosaicOutput::drawOverlays(banded, layer, s, layout, now);
        QVERIFY2(bytes(banded) == bytes(whole), qPrintable(QString::number(bands)));
    }
}

// Reuses one pool for 40 rounds, so a part left over from an earlier round would show up as a
// wrong count. The sizes cover no work at all, fewer parts than workers, as many, and far more.
void tst_MosaicOutput::workerPoolRunsEachPartOnce()
{
    WorkerPool pool(3, "ndi-test-pool");
    QCOMPARE(pool.workers(), 3);
    std::vector<std::atomic<int>> runs(500);
    for (int round = 0; round < 40; ++round) {
        const int parts = std::vector<int>{0, 1, 2, 3, 4, 17, 500}[size_t(round % 7)];
        for (auto& r : runs)
            r = 0;
        // The counters are reset before the post and read after the wait, while no worker is
        // running. Those past `parts` are checked as well and must still be 0.
        pool.post(parts, [&runs](int part) { ++runs[size_t(part)]; });
        pool.wait();
        for (int i = 0; i < int(runs.size()); ++i)
            QCOMPARE(runs[size_t(i)].load(), i < parts ? 1 : 0);
    }
    // A request for no workers still gives one; otherwise posted parts would never run.
    QCOMPARE(WorkerPool(0, "ndi-test-pool").workers(), 1);
}

void tst_MosaicOutput::settersKeepTheirRules()
{
    AppController app;
    MosaicOutput* out = app.mosaic();
    QCOMPARE(out->name(), QStringLiteral("Korvane Multiviewer"));
    QCOMPARE(out->resolution(), 1);
    QCOMPARE(out->rate(), 2);
    QVERIFY(!out->running());
    QSignalSpy changed(out, &MosaicOutput::changed);

    out->setName(QString());
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("mosaic/name")), QVariant(QString()));
    out->setName(QStringLiteral(" Mur "));
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("mosaic/name")).toString(), QStringLiteral(" Mur "));
    out->setName(QStringLiteral(" Mur "));
    QCOMPARE(changed.size(), 2);

    // Outside their tables, resolution and rate are refused.
    for (int bad : {-1, 4, 99})
        out->setResolution(bad);
    for (int bad : {-1, 6, 99})
        out->setRate(bad);
    QCOMPARE(out->resolution(), 1);
    QCOMPARE(out->rate(), 2);
    out->setResolution(0);
    out->setRate(5);
    QCOMPARE(changed.size(), 4);

    out->start();
    QVERIFY(out->running());
    QCOMPARE(changed.size(), 5);
    out->start();
    out->setName(QStringLiteral("Autre"));
    out->setResolution(3);
    out->setRate(0);
    QCOMPARE(changed.size(), 5);
    QCOMPARE(out->name(), QStringLiteral(" Mur "));
    QCOMPARE(out->resolution(), 0);
    out->stop();
    QVERIFY(!out->running());
    QCOMPARE(changed.size(), 6);
    out->stop();
    QCOMPARE(changed.size(), 6);

    AppController next;
    QCOMPARE(next.mosaic()->name(), QStringLiteral(" Mur "));
    QCOMPARE(next.mosaic()->resolution(), 1);
}

// Through the NDI runtime: the generator's 75 % bars in the first cell
// within 4 levels of 191 and 0, "NO SIGNAL" once a tile's source goes, and
// a focused tile alone over the whole picture.
void tst_MosaicOutput::sendsTheGridAsItsOwnSource()
{
    AppController app;
    MireGenerator* mire = qobject_cast<MireGenerator*>(app.mires().first());
    app.startMire(0);
    app.assign(0, TestSender::fullName(mire->name()));
    auto going = std::make_unique<TestSender>(QStringLiteral("Partante"));
    going->startThread(25, 320, 180, 200);
    app.assign(1, going->fullName());
    QTRY_VERIFY_WITH_TIMEOUT(app.slotAt(0)->receiver()->connected() && app.slotAt(1)->receiver()->connected(), 10000);

    MosaicOutput* out = app.mosaic();
    out->setName(QStringLiteral("Mur"));
    out->start();
    NdiReceiver wall;
    wall.retainLatest();
    wall.start(TestSender::fullName(QStringLiteral("Mur")), true);

    // Cell 0 of 2 × 2 at 1920 × 1080; the picture fills its height.
    const QRectF cell0 = mosaic::cellRect(0, 0, {0.5, 0.5}, {0.5, 0.5}, 1920, 1080);
    const QRectF picture0 = mosaic::fitRect(cell0, QSizeF(1920, 1080));
    QImage seen;
    QTRY_VERIFY_WITH_TIMEOUT(barsIn(seen = pictureOf(wall.latestFrame()), picture0, 0.2 * picture0.height()), 10000);
    QCOMPARE(seen.size(), QSize(1920, 1080));
    QCOMPARE(wall.latestFrame().surfaceFormat().frameRate(), 30.0);
    // Sent as UYVY, which the runtime hands on as it is.
    QCOMPARE(wall.latestFrame().pixelFormat(), QVideoFrameFormat::Format_UYVY);

    const QRectF cell1 = mosaic::cellRect(1, 0, {0.5, 0.5}, {0.5, 0.5}, 1920, 1080);
    const QRectF middle1 = cell1.adjusted(200, 200, -200, -200);
    QCOMPARE(pictures::redPixels(seen, middle1), 0);
    going.reset();
    QTRY_VERIFY_WITH_TIMEOUT(pictures::redPixels(pictureOf(wall.latestFrame()), middle1) > 100, 10000);

    app.setFocused(0);
    const QRectF whole(0, 0, 1920, 1080);
    QTRY_VERIFY_WITH_TIMEOUT(barsIn(pictureOf(wall.latestFrame()), whole, 0.2 * 1080), 10000);

    wall.stop();
    out->stop();
}

// Looks into the output's own state. The start itself takes a first snapshot; after later changes
// the test calls takeSnapshot directly instead of waiting for the output to do it.
void tst_MosaicOutput::snapshotsHoldOnlyTheShownTiles()
{
    AppController app;
    MosaicOutput* out = app.mosaic();
    const auto held = [out] { return out->m_heldReceivers.size(); };
    const auto tiles = [out] {
        std::lock_guard lock(out->m_snapshotMutex);
        return out->m_snapshot->tiles.size();
    };
    app.slotAt(3)->setAlias(QStringLiteral("Quatre"));

    out->start();
    QCOMPARE(held(), 4);
    QCOMPARE(tiles(), size_t(4));
    app.setPreset(1, 1);
    out->takeSnapshot();
    QCOMPARE(held(), 1);
    app.setPreset(2, 2);
    app.setFocused(3);
    out->takeSnapshot();
    QCOMPARE(held(), 1);
    QCOMPARE(out->m_heldReceivers.first(), app.slotAt(3)->receiver());
    {
        std::lock_guard lock(out->m_snapshotMutex);
        QCOMPARE(out->m_snapshot->cols, 1);
        QCOMPARE(out->m_snapshot->tiles.front().name, QStringLiteral("Quatre"));
    }
    // A focused index without a tile: an all-black mosaic.
    app.setFocused(70);
    out->takeSnapshot();
    QCOMPARE(held(), 0);
    QCOMPARE(tiles(), size_t(0));
    out->stop();
}

// A stop lets go of the kept frames and of the copies in the last
// snapshot: they hold runtime frames, and through them receiver instances
// that would stay connected to their sources.
void tst_MosaicOutput::stopLetsGoOfEveryFrame()
{
    MosaicOnASource running(QStringLiteral("Gardée"));
    AppController& app = running.app;
    MosaicOutput* out = running.out;
    QTRY_VERIFY_WITH_TIMEOUT(firstTileOfNewSnapshot(out).frame.isValid(), 10000);
    out->stop();
    QVERIFY(out->m_heldReceivers.isEmpty());
    QVERIFY(out->m_snapshot->tiles.empty());
    QVERIFY(!app.slotAt(0)->receiver()->latestFrame().isValid());
}

// A source that stays connected but sends nothing is lost in its cell as in
// its tile, though its receiver still has a connection and a last frame.
void tst_MosaicOutput::frozenTileIsLostInItsCell()
{
    MosaicOnASource running(QStringLiteral("Figée"));
    TestSender& source = running.source;
    MosaicOutput* out = running.out;
    QTRY_VERIFY_WITH_TIMEOUT(firstTileOfNewSnapshot(out).connected && firstTileOfNewSnapshot(out).frame.isValid(),
                             10000);
    source.stopThread();
    QTRY_VERIFY_WITH_TIMEOUT(!firstTileOfNewSnapshot(out).connected, 4000);
    QVERIFY(running.app.slotAt(0)->receiver()->connected());
    source.sendVideo(320, 180, 200);
    QTRY_VERIFY_WITH_TIMEOUT(firstTileOfNewSnapshot(out).connected, 1000);
    out->stop();
}

void tst_MosaicOutput::nameChangedAfterStopIsUsedAtTheNextStart()
{
    AppController app;
    MosaicOutput* out = app.mosaic();
    out->setName(QStringLiteral("Premier"));
    out->start();
    // Ignored because the output is running: the probe still finds it under "Premier".
    out->setName(QStringLiteral("Second"));
    NdiReceiver probe;
    probe.start(TestSender::fullName(QStringLiteral("Premier")), false);
    QTRY_VERIFY_WITH_TIMEOUT(probe.connected(), 10000);
    out->stop();
    // Waiting for the loss also makes sure that a connection seen further down belongs to the new
    // name.
    QTRY_VERIFY_WITH_TIMEOUT(!probe.connected(), 10000);

    out->setName(QStringLiteral("Second"));
    out->start();
    probe.start(TestSender::fullName(QStringLiteral("Second")), false);
    QTRY_VERIFY_WITH_TIMEOUT(probe.connected(), 10000);
    probe.stop();
    out->stop();
}

// The Q_OBJECT class lives in this .cpp, so its moc code has to be included after the class
// definition.
QTEST_MAIN(tst_MosaicOutput)

#include "tst_mosaicoutput.moc"
