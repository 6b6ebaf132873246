// The program's window on the real NDI runtime, under Xvfb inside the
// harness: a tile shows the picture of a bare NDI peer of another process.
#include "AppController.h"
#include "InteropKit.h"
#include "MainWindowKit.h"
#include "Slot.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

using namespace interop;

class tst_InteropDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(loopbackOnly(), "runs only inside the NDI test harness");
        mainwindow::setProgramIdentity();
        QSettings().clear();
    }
    void tileShowsAPeersPicture();
};

void tst_InteropDisplay::tileShowsAPeersPicture()
{
    // White on the left half, grey (luma 126: 128 on screen) on the right;
    // neither has colour, so Qt's own decoding shows them right.
    PeerProcess peer({QStringLiteral("send"), QStringLiteral("Interop Tile"), QStringLiteral("--size"),
                      QStringLiteral("1280x720"), QStringLiteral("--level"), QStringLiteral("126")});
    QVERIFY(peer.waitForWord(QStringLiteral("ready"), 5000));

    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QCOMPARE(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window);
    auto* app = engine.singletonInstance<AppController*>(qmlTypeId("Korvane", 1, 0, "App"));
    QVERIFY(app);
    QCOMPARE(ndi::runtime(), ndi::Runtime::Sdk);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    const QString source = fullName(QStringLiteral("Interop Tile"));
    QTRY_VERIFY_WITH_TIMEOUT(app->sources().contains(source), 3000);
    app->assign(0, source);
    Slot* slot = app->slotAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(slot->receiver()->connected(), 5000);
    QCOMPARE(slot->receiver()->resolution(), QStringLiteral("640×360")); // tiles take the proxy

    QQuickItem* tile = nullptr;
    QQuickItem* grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"));
    QVERIFY(grid);
    for (QQuickItem* item : grid->childItems())
        if (item->property("slot").value<Slot*>() == slot)
            tile = item;
    QVERIFY(tile);
    const QRectF t = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
    const double scale = std::min(t.width() / 640.0, t.height() / 360.0);
    const QRectF video(t.center().x() - 320 * scale, t.center().y() - 180 * scale, 640 * scale, 360 * scale);
    const qreal dpr = window->devicePixelRatio();
    const auto at = [&](const QImage& shot, double fx, double fy) {
        return shot.pixel((QPointF(video.left() + fx * video.width(), video.top() + fy * video.height()) * dpr)
                              .toPoint());
    };
    const auto grey = [](QRgb p, int level) {
        return qAbs(qRed(p) - level) <= 8 && qAbs(qGreen(p) - level) <= 8 && qAbs(qBlue(p) - level) <= 8;
    };
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT((shot = window->grabWindow(), grey(at(shot, 0.25, 0.6), 255)), 5000);
    for (double fy : {0.4, 0.6, 0.9}) {
        QVERIFY(grey(at(shot, 0.1, fy), 255));
        QVERIFY2(grey(at(shot, 0.75, fy), 128), qPrintable(QString::number(at(shot, 0.75, fy), 16)));
    }
    app->assign(0, QString());
}

QTEST_MAIN(tst_InteropDisplay)
#include "tst_interop_display.moc"
