// The program's window on the real NDI runtime, under Xvfb inside the
// harness: a tile shows the picture of a bare NDI peer of another process,
// and the program's own test pattern at its true colours.
#include "AppController.h"
#include "InteropKit.h"
#include "MainWindowKit.h"
#include "SettingsStore.h"
#include "Slot.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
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
        SettingsStore::instance().clear();
    }
    void tileShowsAPeersPicture();
    void tileShowsBarsAtTheirLevels_data();
    void tileShowsBarsAtTheirLevels();
};

namespace {

// The tile of `slot` in the main window's grid.
QQuickItem* tileOf(QQuickWindow* window, Slot* slot)
{
    QQuickItem* grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"));
    if (!grid)
        return nullptr;
    for (QQuickItem* item : grid->childItems())
        if (item->property("slot").value<Slot*>() == slot)
            return item;
    return nullptr;
}

// Where a w × h picture lands when fitted into the tile, in window pixels.
QRectF fittedIn(QQuickItem* tile, int w, int h)
{
    const QRectF t = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
    const double scale = std::min(t.width() / w, t.height() / h);
    return QRectF(t.center().x() - w * scale / 2, t.center().y() - h * scale / 2, w * scale, h * scale);
}

} // namespace

void tst_InteropDisplay::tileShowsAPeersPicture()
{
    // White on the left half, grey (luma 126: 128 on screen) on the right;
    // neither has colour, so Qt's own decoding shows them right.
    PeerProcess peer({QStringLiteral("send"), QStringLiteral("Interop Tile"), QStringLiteral("--size"),
                      QStringLiteral("1280x720"), QStringLiteral("--flat"), QStringLiteral("--level"),
                      QStringLiteral("126")});
    QVERIFY(peer.waitForWord(QStringLiteral("ready"), 5000));

    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* app = nullptr;
    QVERIFY(mainwindow::mainObjects(engine, window, app));
    QCOMPARE(ndi::runtime(), ndi::Runtime::Sdk);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    const QString source = fullName(QStringLiteral("Interop Tile"));
    QTRY_VERIFY_WITH_TIMEOUT(app->sources().contains(source), 3000);
    app->assign(0, source);
    Slot* slot = app->slotAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(slot->receiver()->connected(), 5000);
    QCOMPARE(slot->receiver()->resolution(), QStringLiteral("640×360")); // tiles take the proxy

    QQuickItem* tile = tileOf(window, slot);
    QVERIFY(tile);
    const QRectF video = fittedIn(tile, 640, 360);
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

void tst_InteropDisplay::tileShowsBarsAtTheirLevels_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("resolution");
    // The runtime sends both as BT.709 video-range UYVY; the proxy is its
    // own smaller picture, scaled by the sender.
    QTest::newRow("full") << true << QStringLiteral("1920×1080");
    QTest::newRow("proxy") << false << QStringLiteral("640×360");
}

void tst_InteropDisplay::tileShowsBarsAtTheirLevels()
{
    QFETCH(bool, full);
    QFETCH(QString, resolution);
    // SMPTE 75 % bars of the program's own generator, across the runtime
    // and back into a tile: every bar at 191 / 0 in every channel.
    static constexpr QRgb kBars[7] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                      qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    SettingsStore::instance().clear();
    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* app = nullptr;
    QVERIFY(mainwindow::mainObjects(engine, window, app));
    QVERIFY(QTest::qWaitForWindowExposed(window));
    app->setFullQuality(full);
    app->startMire(0);
    const QString source = fullName(QStringLiteral("Mire 1"));
    // Assigned by its name: the receiver connects once the runtime finds it.
    app->assign(0, source);
    Slot* slot = app->slotAt(0);
    QTRY_VERIFY_WITH_TIMEOUT(slot->receiver()->connected(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(slot->receiver()->resolution(), resolution, 5000);

    QQuickItem* tile = tileOf(window, slot);
    QVERIFY(tile);
    const QRectF video = fittedIn(tile, 16, 9);
    const qreal dpr = window->devicePixelRatio();
    // The largest difference in any channel over three points down the
    // middle of each bar, above the generator's captions.
    QImage shot;
    const auto levelsOff = [&](int bar) {
        int worst = 0;
        for (double fy : {0.16, 0.22, 0.28}) {
            const QPointF p(video.left() + (bar + 0.5) / 7 * video.width(), video.top() + fy * video.height());
            const QRgb got = shot.pixel((p * dpr).toPoint());
            worst = std::max({worst, qAbs(qRed(got) - qRed(kBars[bar])), qAbs(qGreen(got) - qGreen(kBars[bar])),
                              qAbs(qBlue(got) - qBlue(kBars[bar]))});
        }
        return worst;
    };
    // Until the generator's picture is drawn: the first and last bars are
    // neither black nor the same colour.
    QTRY_VERIFY_WITH_TIMEOUT((shot = window->grabWindow(), levelsOff(0) <= 40 && levelsOff(6) <= 40), 5000);
    QString report;
    for (int bar = 0; bar < 7; ++bar)
        report += QStringLiteral(" %1").arg(levelsOff(bar));
    qInfo("%s: levels off per bar:%s", QTest::currentDataTag(), qPrintable(report));
    for (int bar = 0; bar < 7; ++bar)
        QVERIFY2(levelsOff(bar) <= 4, qPrintable(QStringLiteral("bar %1 is %2 levels off (per bar:%3)")
                                                      .arg(bar)
                                                      .arg(levelsOff(bar))
                                                      .arg(report)));
    app->assign(0, QString());
    app->stopAllMires();
}

QTEST_MAIN(tst_InteropDisplay)
#include "tst_interop_display.moc"
