// The program's window as the program loads it, under Xvfb: a tile shows a
// test-pattern generator's picture with its name and resolution.
#include "AppController.h"
#include "MainWindowKit.h"
#include "Slot.h"
#include "TestSender.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace {

bool near(QRgb pixel, QRgb expected, int tolerance = 10)
{
    return qAbs(qRed(pixel) - qRed(expected)) <= tolerance && qAbs(qGreen(pixel) - qGreen(expected)) <= tolerance
           && qAbs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

QRectF windowRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Light pixels in `rect` of `shot`: white text, where the header darkens
// the picture under it to at most 0.45 × 191.
int lightPixels(const QImage& shot, const QRectF& rect)
{
    int count = 0;
    const QRect r = rect.toAlignedRect().intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            count += std::min({qRed(p), qGreen(p), qBlue(p)}) > 150;
        }
    }
    return count;
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tileShowsAGeneratorWithItsNameAndResolution();
};

void tst_MainWindow::initTestCase()
{
    mainwindow::setProgramIdentity();
}

void tst_MainWindow::tileShowsAGeneratorWithItsNameAndResolution()
{
    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    auto* app = engine.singletonInstance<AppController*>(qmlTypeId("Korvane", 1, 0, "App"));
    QVERIFY(app);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    app->startMire(0);
    const QString source = TestSender::fullName(QStringLiteral("Mire 1"));
    QTRY_VERIFY_WITH_TIMEOUT(app->sources().contains(source), 5000);
    app->assign(0, source);
    Slot* slot = app->slotAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(slot->receiver()->connected(), 5000);

    QQuickItem* tile = nullptr;
    QQuickItem* grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"));
    QVERIFY(grid);
    for (QQuickItem* item : grid->childItems()) {
        if (item->property("slot").value<Slot*>() == slot)
            tile = item;
    }
    QVERIFY(tile);
    QQuickItem* name = mainwindow::findItem(tile, QStringLiteral("nameText"));
    QQuickItem* format = mainwindow::findItem(tile, QStringLiteral("formatText"));
    QVERIFY(name && format);
    QCOMPARE(name->property("text").toString(), source);
    QTRY_VERIFY(format->isVisible());
    QVERIFY2(format->property("text").toString().startsWith(QStringLiteral("640×360 · ")),
             qPrintable(format->property("text").toString()));

    // The proxy picture, 16:9, fitted into the tile: the colour bars of the
    // upper band sit at sevenths of its width.
    const QRectF t = windowRect(tile);
    const double scale = std::min(t.width() / 640.0, t.height() / 360.0);
    const QRectF video(t.center().x() - 320 * scale, t.center().y() - 180 * scale, 640 * scale, 360 * scale);
    static constexpr QRgb bars[7] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                     qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    const qreal dpr = window->devicePixelRatio();
    QImage shot;
    const auto showsBars = [&] {
        shot = window->grabWindow();
        for (int i = 0; i < 7; ++i) {
            const QPointF p(video.left() + (i + 0.5) / 7 * video.width(), video.top() + 0.2 * video.height());
            if (!near(shot.pixel((p * dpr).toPoint()), bars[i]))
                return false;
        }
        return true;
    };
    // The generator's bars reach the tile as BT.709 video-range UYVY. The grey
    // bar has no colour, so it is right whatever the decoding: wait for it.
    const QPointF greyBar(video.left() + 0.5 / 7 * video.width(), video.top() + 0.2 * video.height());
    QTRY_VERIFY_WITH_TIMEOUT((shot = window->grabWindow(), near(shot.pixel((greyBar * dpr).toPoint()), bars[0])),
                             5000);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 1)
    QEXPECT_FAIL("", "Qt 6.4 decodes BT.709 video range with the Cb and Cr weights of green swapped "
                     "(up to 33 levels off)", Continue);
#endif
    QVERIFY(showsBars());
    // Outside the picture the tile stays black.
    const QPointF below(t.center().x(), video.bottom() + (t.bottom() - video.bottom()) / 2);
    if (t.bottom() - video.bottom() >= 2)
        QVERIFY(near(shot.pixel((below * dpr).toPoint()), qRgb(0, 0, 0), 4));

    // Both texts are drawn, white on the header.
    QVERIFY(lightPixels(shot, windowRect(name)) > 30);
    QVERIFY(lightPixels(shot, windowRect(format)) > 30);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
