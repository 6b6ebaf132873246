// What an NdiVideo item really draws, and when it uploads. The picture is
// drawn through the scene graph's OpenGL backend, so this test runs under
// Xvfb with the xcb platform.
#include "NdiReceiver.h"
#include "NdiVideoSurface.h"
#include "TestSender.h"

#include <QSignalSpy>

#include <QElapsedTimer>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTest>

class tst_NdiVideoPixels : public QObject
{
    Q_OBJECT

private slots:
    void showsTheReceivedPicture_data();
    void showsTheReceivedPicture();
    void showsBarsAtTheirLevels_data();
    void showsBarsAtTheirLevels();
    void fillModesPlaceThePicture_data();
    void fillModesPlaceThePicture();
    void picturesOfOneSizeEachShowTheirOwn_data();
    void picturesOfOneSizeEachShowTheirOwn();
    void uploadsOnlyFramesItHasNotUploaded();
    void drawsOneWindowFramePerNewPicture();
};

namespace {

struct Bar
{
    QColor rgb;    // 75 % levels
    uint8_t y, cb, cr; // BT.709, video range
};
// SMPTE 75 % bars, left to right.
const Bar kBars[] = {
    {QColor(191, 191, 191), 180, 128, 128}, {QColor(191, 191, 0), 168, 44, 136},
    {QColor(0, 191, 191), 145, 147, 44},    {QColor(0, 191, 0), 134, 63, 52},
    {QColor(191, 0, 191), 63, 193, 204},    {QColor(191, 0, 0), 51, 109, 212},
    {QColor(0, 0, 191), 28, 212, 120},
};
constexpr int kBarCount = 7;

int barAt(int x, int width)
{
    return std::min(kBarCount - 1, x * kBarCount / width);
}

// The bars as a sender lays them out in memory: UYVY pairs, BGRA or RGBA
// pixels with the given alpha, or planar 4:2:0 (I420: Y, Cb, Cr; YV12: Y,
// Cr, Cb), rows `stride` bytes apart.
std::vector<uint8_t> barsPicture(int width, int height, NDIlib_FourCC_video_type_e fourcc, uint8_t alpha, int& stride)
{
    std::vector<uint8_t> data;
    if (fourcc == NDIlib_FourCC_video_type_I420 || fourcc == NDIlib_FourCC_video_type_YV12) {
        stride = width;
        data.resize(size_t(width) * height * 3 / 2);
        uint8_t* first = data.data() + size_t(width) * height;
        uint8_t* second = first + size_t(width / 2) * (height / 2);
        const bool crFirst = fourcc == NDIlib_FourCC_video_type_YV12;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Bar& bar = kBars[barAt(x, width)];
                data[size_t(y) * width + x] = bar.y;
                if (y % 2 == 0 && x % 2 == 0) {
                    const size_t c = size_t(y / 2) * (width / 2) + x / 2;
                    first[c] = crFirst ? bar.cr : bar.cb;
                    second[c] = crFirst ? bar.cb : bar.cr;
                }
            }
        return data;
    }
    const bool uyvy = fourcc == NDIlib_FourCC_video_type_UYVY;
    const bool bgr = fourcc == NDIlib_FourCC_video_type_BGRA || fourcc == NDIlib_FourCC_video_type_BGRX;
    stride = width * (uyvy ? 2 : 4);
    data.resize(size_t(stride) * height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = data.data() + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const Bar& bar = kBars[barAt(uyvy ? x & ~1 : x, width)];
            if (uyvy) {
                row[x * 2] = (x & 1) ? bar.cr : bar.cb;
                row[x * 2 + 1] = bar.y;
            } else {
                row[x * 4] = uint8_t(bgr ? bar.rgb.blue() : bar.rgb.red());
                row[x * 4 + 1] = uint8_t(bar.rgb.green());
                row[x * 4 + 2] = uint8_t(bgr ? bar.rgb.red() : bar.rgb.blue());
                row[x * 4 + 3] = alpha;
            }
        }
    }
    return data;
}

std::unique_ptr<QQuickView> viewOf(const QString& qml, int width, int height)
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setColor(Qt::black);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(width, height);
    view->setSource(QUrl(qml));
    return view;
}

// Two pictures side by side on `a` and `b` (either may be null), showing;
// null when the view did not load or show.
std::unique_ptr<QQuickView> pairShowing(NdiReceiver* a, NdiReceiver* b = nullptr)
{
    auto view = viewOf(QStringLiteral("qrc:/pixels/Pair.qml"), 320, 90);
    if (!view->rootObject())
        return nullptr;
    view->rootObject()->setProperty("receiverA", QVariant::fromValue(a));
    view->rootObject()->setProperty("receiverB", QVariant::fromValue(b));
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// The video item of the picture of that name ("a" or "b") in a pair.
NdiVideoSurface* surfaceIn(QQuickView* view, const char* name)
{
    auto* video = view->rootObject()->findChild<QQuickItem*>(QLatin1String(name));
    return video ? qobject_cast<NdiVideoSurface*>(video->childItems().value(0)) : nullptr;
}

} // namespace

void tst_NdiVideoPixels::showsTheReceivedPicture_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("expected");
    // BGRX reaches the receiver as BT.709 video-range UYVY, a grey as the
    // same grey; UYVY with neutral chroma gives a grey of its luma expanded
    // from video range (16..235).
    QTest::newRow("bgrx") << int(TestSender::Format::Bgrx) << 180 << QColor(180, 180, 180);
    QTest::newRow("uyvy") << int(TestSender::Format::Uyvy) << 126 << QColor(128, 128, 128);
    // Planar pictures, their planes read where the FourCC puts them: a
    // luma read as four bytes a pixel, or chroma taken from the wrong
    // place, would not give this grey.
    QTest::newRow("nv12") << int(NDIlib_FourCC_video_type_NV12) << 180 << QColor(191, 191, 191);
    QTest::newRow("i420") << int(NDIlib_FourCC_video_type_I420) << 180 << QColor(191, 191, 191);
}

namespace {

// A 320 × 180 planar 4:2:0 picture of luma `level` and neutral chroma, its
// lines padded to 384 bytes; the padding is bright, so that reading it
// shows.
void sendPlanar(TestSender& source, int fourcc, int level, std::vector<uint8_t>& picture)
{
    const int w = 320, h = 180, stride = 384;
    picture.assign(size_t(stride) * h * 3 / 2, 255);
    for (int y = 0; y < h; ++y)
        std::memset(picture.data() + size_t(y) * stride, level, w);
    uint8_t* chroma = picture.data() + size_t(stride) * h;
    const int chromaStride = fourcc == NDIlib_FourCC_video_type_NV12 ? stride : stride / 2;
    const int chromaLines = fourcc == NDIlib_FourCC_video_type_NV12 ? h / 2 : h;
    for (int y = 0; y < chromaLines; ++y)
        std::memset(chroma + size_t(y) * chromaStride, 128, fourcc == NDIlib_FourCC_video_type_NV12 ? w : w / 2);
    NDIlib_video_frame_v2_t frame;
    frame.xres = w;
    frame.yres = h;
    frame.FourCC = NDIlib_FourCC_video_type_e(fourcc);
    frame.p_data = picture.data();
    frame.line_stride_in_bytes = stride;
    source.send(frame);
}

} // namespace

void tst_NdiVideoPixels::showsTheReceivedPicture()
{
    QFETCH(int, format);
    QFETCH(int, level);
    QFETCH(QColor, expected);

    TestSender source(QStringLiteral("Pixels %1").arg(QTest::currentDataTag()));
    NdiReceiver receiver;
    receiver.start(source.fullName(), true);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setColor(Qt::black);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(320, 180);
    view.setSource(QUrl(QStringLiteral("qrc:/pixels/View.qml")));
    QVERIFY2(view.rootObject(), "the NdiVideo view did not load");
    view.rootObject()->setProperty("receiver", QVariant::fromValue(&receiver));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QImage shot;
    const auto close = [&](const QColor& c) {
        return qAbs(c.red() - expected.red()) <= 6 && qAbs(c.green() - expected.green()) <= 6
               && qAbs(c.blue() - expected.blue()) <= 6;
    };
    std::vector<uint8_t> planar;
    const auto send = [&] {
        if (format == NDIlib_FourCC_video_type_NV12 || format == NDIlib_FourCC_video_type_I420)
            sendPlanar(source, format, level, planar);
        else
            source.sendVideo(320, 180, uint8_t(level), TestSender::Format(format));
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        (send(),
         shot = view.grabWindow(), close(shot.pixelColor(shot.width() / 2, shot.height() / 2))),
        5000);
    for (int y : {10, shot.height() / 3, shot.height() - 10})
        for (int x : {10, shot.width() / 3, shot.width() * 2 / 3, shot.width() - 10})
            QVERIFY2(close(shot.pixelColor(x, y)), qPrintable(QStringLiteral("%1, %2: %3").arg(x).arg(y).arg(shot.pixelColor(x, y).name())));

    receiver.stop(); // the picture goes blank
    QTRY_VERIFY((shot = view.grabWindow(), shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(Qt::black)));
}


void tst_NdiVideoPixels::showsBarsAtTheirLevels_data()
{
    QTest::addColumn<int>("fourcc");
    QTest::addColumn<int>("alpha");
    // UYVY as the runtime hands it over, tagged BT.709 video range from 577
    // lines up; BGRX and RGBX as they are; BGRA and RGBA blended over the
    // black background.
    QTest::newRow("uyvy 709") << int(NDIlib_FourCC_video_type_UYVY) << 255;
    QTest::newRow("bgrx") << int(NDIlib_FourCC_video_type_BGRX) << 255;
    QTest::newRow("bgra half") << int(NDIlib_FourCC_video_type_BGRA) << 128;
    QTest::newRow("rgbx") << int(NDIlib_FourCC_video_type_RGBX) << 255;
    QTest::newRow("rgba half") << int(NDIlib_FourCC_video_type_RGBA) << 128;
    // Planar pictures: Cb and Cr from their own planes, in either order.
    QTest::newRow("i420 709") << int(NDIlib_FourCC_video_type_I420) << 255;
    QTest::newRow("yv12 709") << int(NDIlib_FourCC_video_type_YV12) << 255;
}

void tst_NdiVideoPixels::showsBarsAtTheirLevels()
{
    QFETCH(int, fourcc);
    QFETCH(int, alpha);
    constexpr int width = 1280, height = 720;
    int stride = 0;
    const std::vector<uint8_t> bars =
        barsPicture(width, height, NDIlib_FourCC_video_type_e(fourcc), uint8_t(alpha), stride);

    NDIlib_video_frame_v2_t barsFrame;
    barsFrame.xres = width;
    barsFrame.yres = height;
    barsFrame.FourCC = NDIlib_FourCC_video_type_e(fourcc);
    barsFrame.frame_rate_N = 30;
    barsFrame.frame_rate_D = 1;
    barsFrame.p_data = const_cast<uint8_t*>(bars.data());
    barsFrame.line_stride_in_bytes = stride;

    TestSender source(QStringLiteral("Bars %1").arg(QTest::currentDataTag()));
    NdiReceiver receiver;
    receiver.start(source.fullName(), true);
    const auto view = viewOf(QStringLiteral("qrc:/pixels/View.qml"), 320, 180);
    QVERIFY2(view->rootObject(), "the NdiVideo view did not load");
    view->rootObject()->setProperty("receiver", QVariant::fromValue(&receiver));
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));

    // The middle of each bar, half-way down.
    QImage shot;
    const auto levelsOff = [&](int bar) {
        const QColor want = kBars[bar].rgb;
        const QColor got = shot.pixelColor((2 * bar + 1) * shot.width() / (2 * kBarCount), shot.height() / 2);
        const auto scaled = [&](int level) { return level * alpha / 255.0; };
        return std::max({qAbs(got.red() - scaled(want.red())), qAbs(got.green() - scaled(want.green())),
                         qAbs(got.blue() - scaled(want.blue()))});
    };
    QTRY_VERIFY_WITH_TIMEOUT((source.send(barsFrame),
                              shot = view->grabWindow(), levelsOff(0) <= 4 && levelsOff(kBarCount - 1) <= 4),
                             5000);
    for (int bar = 0; bar < kBarCount; ++bar)
        QVERIFY2(levelsOff(bar) <= 4, qPrintable(QStringLiteral("bar %1 is %2 instead of %3")
                                                      .arg(bar)
                                                      .arg(shot.pixelColor((2 * bar + 1) * shot.width() / (2 * kBarCount),
                                                                           shot.height() / 2)
                                                               .name())
                                                      .arg(kBars[bar].rgb.name())));
}

void tst_NdiVideoPixels::fillModesPlaceThePicture_data()
{
    QTest::addColumn<int>("fillMode");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("bar"); // -1: the black background
    QTest::addColumn<int>("shade"); // height of the band darkened as under 55 % black
    QTest::addColumn<bool>("dimmed");
    // 1280 × 720 bars in a 320 × 320 view; fitted, they lie from y = 70 to 250.
    QTest::newRow("fit: black above") << 1 << QPoint(160, 30) << -1 << 0 << false;
    QTest::newRow("fit: black below") << 1 << QPoint(160, 290) << -1 << 0 << false;
    QTest::newRow("fit: first bar at the left") << 1 << QPoint(5, 160) << 0 << 0 << false;
    QTest::newRow("fit: last bar at the right") << 1 << QPoint(315, 160) << 6 << 0 << false;
    QTest::newRow("crop: picture above") << 2 << QPoint(160, 30) << 3 << 0 << false;
    QTest::newRow("crop: sides cut off, left") << 2 << QPoint(5, 160) << 1 << 0 << false;
    QTest::newRow("crop: sides cut off, right") << 2 << QPoint(315, 160) << 5 << 0 << false;
    QTest::newRow("stretch: first bar at the corner") << 0 << QPoint(5, 5) << 0 << 0 << false;
    QTest::newRow("stretch: last bar at the corner") << 0 << QPoint(315, 315) << 6 << 0 << false;
    QTest::newRow("fit, shaded: black above stays black") << 1 << QPoint(160, 30) << -1 << 100 << true;
    QTest::newRow("fit, shaded: the band's part of the picture") << 1 << QPoint(160, 95) << 3 << 100 << true;
    QTest::newRow("fit, shaded: the picture below the band") << 1 << QPoint(160, 105) << 3 << 100 << false;
    QTest::newRow("crop, shaded: under the band") << 2 << QPoint(160, 55) << 3 << 60 << true;
    QTest::newRow("crop, shaded: below the band") << 2 << QPoint(160, 65) << 3 << 60 << false;
}

void tst_NdiVideoPixels::fillModesPlaceThePicture()
{
    QFETCH(int, fillMode);
    QFETCH(QPoint, at);
    QFETCH(int, bar);
    QFETCH(int, shade);
    QFETCH(bool, dimmed);
    constexpr int width = 1280, height = 720;
    int stride = 0;
    const std::vector<uint8_t> bars = barsPicture(width, height, NDIlib_FourCC_video_type_UYVY, 255, stride);
    NDIlib_video_frame_v2_t frame;
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = NDIlib_FourCC_video_type_UYVY;
    frame.p_data = const_cast<uint8_t*>(bars.data());
    frame.line_stride_in_bytes = stride;

    TestSender source(QStringLiteral("Fill %1").arg(QTest::currentDataTag()));
    NdiReceiver receiver;
    receiver.start(source.fullName(), true);
    const auto view = viewOf(QStringLiteral("qrc:/pixels/View.qml"), 320, 320);
    QVERIFY2(view->rootObject(), "the NdiVideo view did not load");
    view->rootObject()->setProperty("fillMode", fillMode);
    view->rootObject()->setProperty("shadeHeight", shade);
    view->rootObject()->setProperty("shadeOpacity", 0.55);
    view->rootObject()->setProperty("receiver", QVariant::fromValue(&receiver));
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));

    // Until the picture is there: its middle is never background.
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT((source.send(frame), shot = view->grabWindow(),
                              shot.pixelColor(160, 160) != QColor(Qt::black)),
                             5000);
    QColor want = bar < 0 ? QColor(Qt::black) : kBars[bar].rgb;
    if (dimmed) // as a black layer of 55 % would leave it
        want = QColor(qRound(want.red() * 0.45), qRound(want.green() * 0.45), qRound(want.blue() * 0.45));
    const QColor got = shot.pixelColor(at);
    QVERIFY2(qAbs(got.red() - want.red()) <= 4 && qAbs(got.green() - want.green()) <= 4
                 && qAbs(got.blue() - want.blue()) <= 4,
             qPrintable(QStringLiteral("%1 instead of %2").arg(got.name(), want.name())));
}

// Pictures of one size and format in one window are drawn together, from
// one texture array, a layer each: each must still show its own, those
// uploaded before the array grew included.
void tst_NdiVideoPixels::picturesOfOneSizeEachShowTheirOwn_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two") << 2;
    QTest::newRow("more than an array's first layers, the array grown while it holds pictures") << 20;
}

void tst_NdiVideoPixels::picturesOfOneSizeEachShowTheirOwn()
{
    QFETCH(int, count);
    std::vector<std::unique_ptr<TestSender>> sources;
    std::vector<std::unique_ptr<NdiReceiver>> receivers;
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        sources.push_back(std::make_unique<TestSender>(QStringLiteral("Own %1 %2").arg(count).arg(i)));
        receivers.push_back(std::make_unique<NdiReceiver>());
        receivers.back()->start(sources.back()->fullName(), true);
        list << QVariant::fromValue(receivers.back().get());
    }
    const auto view = viewOf(QStringLiteral("qrc:/pixels/Many.qml"), 200, 30 * ((count + 4) / 5));
    QVERIFY2(view->rootObject(), "the grid view did not load");
    view->rootObject()->setProperty("receivers", list);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    std::vector<NdiVideoSurface*> surfaces(size_t(count), nullptr);
    for (QQuickItem* video : view->rootObject()->childItems())
        for (int i = 0; i < count; ++i)
            if (video->objectName() == QStringLiteral("video%1").arg(i))
                surfaces[size_t(i)] = qobject_cast<NdiVideoSurface*>(video->childItems().value(0));
    QVERIFY(std::all_of(surfaces.begin(), surfaces.end(), [](NdiVideoSurface* s) { return s; }));
    const auto level = [](int i) { return 40 + 9 * i; };

    // Each source sends until its picture has been uploaded, and no more:
    // the first half first, so that the rest grow an array that already
    // holds pictures.
    const auto showFirst = [&](int shown) {
        return std::all_of(surfaces.begin(), surfaces.begin() + shown, [&, i = 0](NdiVideoSurface* s) mutable {
            const bool uploaded = s->uploads() > 0;
            if (!uploaded)
                sources[size_t(i)]->sendVideo(64, 48, uint8_t(level(i)), TestSender::Format::Bgrx);
            ++i;
            return uploaded;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(showFirst(count / 2), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(showFirst(count), 10000);
    const QImage shot = view->grabWindow();
    for (int i = 0; i < count; ++i) {
        const QColor got = shot.pixelColor(i % 5 * 40 + 20, i / 5 * 30 + 15);
        QVERIFY2(qAbs(got.red() - level(i)) <= 2 && qAbs(got.green() - level(i)) <= 2
                     && qAbs(got.blue() - level(i)) <= 2,
                 qPrintable(QStringLiteral("picture %1: %2 instead of level %3").arg(i).arg(got.name()).arg(level(i))));
    }
}

void tst_NdiVideoPixels::uploadsOnlyFramesItHasNotUploaded()
{
    TestSender busy(QStringLiteral("Uploads busy")), still(QStringLiteral("Uploads still"));
    NdiReceiver a, b;
    a.start(busy.fullName(), true);
    b.start(still.fullName(), true);
    const auto view = pairShowing(&a, &b);
    QVERIFY2(view, "the pair view did not show");
    NdiVideoSurface* busySurface = surfaceIn(view.get(), "a");
    NdiVideoSurface* stillSurface = surfaceIn(view.get(), "b");
    QVERIFY(busySurface && stillSurface);

    // The still source sends a picture (again until one comes through).
    QTRY_VERIFY((still.sendVideo(160, 90, 200), stillSurface->uploads() > 0));
    const quint64 stillUploads = stillSurface->uploads(), stillTaken = stillSurface->framesTaken();

    // Window frames go on for the busy source: the still one is uploaded
    // again only for a frame it had not got yet (a late one of the first
    // burst at most), and the busy one once per new frame at most.
    QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
    for (int i = 0; i < 20; ++i) {
        const quint64 before = busySurface->uploads();
        QTRY_VERIFY((busy.sendVideo(160, 90, uint8_t(100 + i)), busySurface->uploads() > before));
    }
    QVERIFY(swapped.count() >= 20);
    QVERIFY(stillSurface->uploads() - stillUploads <= stillSurface->framesTaken() - stillTaken);
    QVERIFY(stillSurface->framesTaken() - stillTaken <= 1);
    QVERIFY(busySurface->uploads() <= busySurface->framesTaken());
    QCOMPARE(stillSurface->repeatedUploads(), 0u);
    QCOMPARE(busySurface->repeatedUploads(), 0u);

    // A grab renders the window again with nothing new: no upload either.
    const quint64 busyUploads = busySurface->uploads();
    const quint64 stillNow = stillSurface->uploads();
    view->grabWindow();
    QCOMPARE(busySurface->uploads(), busyUploads);
    QCOMPARE(stillSurface->uploads(), stillNow);
}

// A new picture asks for one window frame, in which it is drawn: taken any
// later than the window's polishing, it would ask for a second, drawn whole
// again for nothing; pictures faster than the screen share one per refresh.
void tst_NdiVideoPixels::drawsOneWindowFramePerNewPicture()
{
    TestSender source(QStringLiteral("One frame each"));
    NdiReceiver receiver;
    receiver.start(source.fullName(), true);
    const auto view = pairShowing(&receiver);
    QVERIFY2(view, "the pair view did not show");
    NdiVideoSurface* surface = surfaceIn(view.get(), "a");
    QVERIFY(surface);
    QTRY_VERIFY((source.sendVideo(160, 90, 50), surface->uploads() > 0));

    constexpr int kPictures = 30;
    QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
    for (int i = 0; i < kPictures; ++i) {
        const quint64 before = surface->uploads();
        source.sendVideo(160, 90, uint8_t(60 + i));
        QTRY_VERIFY(surface->uploads() > before);
        QTRY_VERIFY(swapped.count() > i); // drawn
    }
    // One frame behind the last picture is the most a late one can add.
    QVERIFY2(swapped.count() <= kPictures + 2, qPrintable(QString::number(swapped.count())));

    // Pictures that come faster than the screen refreshes are gathered into
    // one window frame per refresh, and the last of them is shown once they
    // stop: none waits for a picture after it to be taken.
    const double refresh = view->screen() && view->screen()->refreshRate() > 1 ? view->screen()->refreshRate() : 60.0;
    const double periodMs = 1000.0 / std::clamp(refresh, 24.0, 240.0);
    for (int round = 0; round < 3; ++round) {
        swapped.clear();
        QElapsedTimer burst;
        burst.start();
        const int last = 100 + 40 * round;
        for (int i = 0; i < 40; ++i) {
            source.sendVideo(160, 90, uint8_t(i == 39 ? last : 60 + i), TestSender::Format::Bgrx);
            QTest::qWait(3); // a picture about every 3 ms: several per refresh
        }
        const double elapsedMs = double(burst.elapsed());
        QVERIFY2(swapped.count() <= int(elapsedMs / periodMs) + 3,
                 qPrintable(QStringLiteral("%1 window frames in %2 ms").arg(swapped.count()).arg(elapsedMs)));
        QTRY_VERIFY2(qAbs(view->grabWindow().pixelColor(80, 45).red() - last) <= 2,
                     qPrintable(QStringLiteral("round %1: the last picture is not shown").arg(round)));
    }
}

QTEST_MAIN(tst_NdiVideoPixels)
#include "tst_ndivideopixels.moc"
