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
    // BGRX reaches the receiver as BT.709 video-range UYVY, a grey as the
    // same grey; UYVY with neutral chroma gives a grey of its luma expanded
    // from video range (16..235).
    QTest::newRow("bgrx") << int(TestSender::Format::Bgrx) << 180 << QColor(180, 180, 180);
    QTest::newRow("uyvy") << int(TestSender::Format::Uyvy) << 126 << QColor(128, 128, 128);
}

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
    QTRY_VERIFY_WITH_TIMEOUT(
        (source.sendVideo(320, 180, uint8_t(level), TestSender::Format(format)),
         shot = view.grabWindow(), close(shot.pixelColor(shot.width() / 2, shot.height() / 2))),
        5000);
    QVERIFY(close(shot.pixelColor(10, 10)));

    receiver.stop(); // the picture goes blank
    QTRY_VERIFY((shot = view.grabWindow(), shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(Qt::black)));
}

QTEST_MAIN(tst_NdiVideoPixels)
#include "tst_ndivideopixels.moc"
