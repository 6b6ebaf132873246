// What an NdiVideo item really draws. VideoOutput renders only with OpenGL,
// so this test runs under Xvfb with the xcb platform.
#include "NdiReceiver.h"
#include "TestSender.h"

#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

class tst_NdiVideoPixels : public QObject
{
    Q_OBJECT

private slots:
    void showsTheReceivedPicture_data();
    void showsTheReceivedPicture();
};

void tst_NdiVideoPixels::showsTheReceivedPicture_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("expected");
    // BGRX goes through untouched; UYVY with neutral chroma gives a grey of
    // its luma expanded from video range (16..235).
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

QTEST_MAIN(tst_NdiVideoPixels)
#include "tst_ndivideopixels.moc"
