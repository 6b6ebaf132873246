// A tile on the real NDI runtime whose source, a bare NDI peer of another
// process, freezes (stopped: its connection stays open, no frame comes) or
// dies: the tile shows the signal lost 2 s after the last picture in the
// first case, 1 s in the second, its meter at the floor, and it comes back
// with the source; its frame rate shows half a second after it connects.
#include "AppController.h"
#include "InteropKit.h"
#include "MainWindowKit.h"
#include "SettingsStore.h"
#include "Slot.h"

#include <QColor>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <cmath>
#include <memory>

using namespace interop;
using Clock = std::chrono::steady_clock;

namespace {

qint64 msSince(Clock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count();
}

QQuickItem* tileOf(QQuickWindow* window, Slot* slot)
{
    QQuickItem* grid = mainwindow::findItem(window->contentItem(), QStringLiteral("tileGrid"));
    for (QQuickItem* item : grid ? grid->childItems() : QList<QQuickItem*>())
        if (item->property("slot").value<Slot*>() == slot)
            return item;
    return nullptr;
}

// What the tile shows of its signal, read from its items.
struct TileView
{
    QQuickItem* tile;
    QQuickItem* find(const char* name) const { return mainwindow::findItem(tile, QLatin1String(name)); }
    bool lost() const { return find("noSignalCover")->isVisible(); }
    bool dotOk() const { return find("statusDot")->property("color").value<QColor>() == QColor(0x33, 0xdd, 0x55); }
    double meter() const { return find("meterBar")->height(); }
};

} // namespace

class tst_InteropFrozen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tileShowsAStoppedSourceLost_data();
    void tileShowsAStoppedSourceLost();

private:
    QQmlApplicationEngine m_engine;
    QQuickWindow* m_window = nullptr;
    AppController* m_app = nullptr;
};

void tst_InteropFrozen::initTestCase()
{
    QVERIFY2(loopbackOnly(), "runs only inside the NDI test harness");
    mainwindow::setProgramIdentity();
    SettingsStore::instance().clear();
    mainwindow::loadMain(m_engine);
    QVERIFY(mainwindow::mainObjects(m_engine, m_window, m_app));
    QCOMPARE(ndi::runtime(), ndi::Runtime::Sdk);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tst_InteropFrozen::tileShowsAStoppedSourceLost_data()
{
    QTest::addColumn<int>("stopSignal");
    QTest::addColumn<qint64>("earliestMs"); // from the last picture to the tile showing the loss
    QTest::addColumn<qint64>("latestMs");
    // Frozen: still connected, so lost by the tile's own 2 s rule.
    QTest::newRow("frozen") << int(SIGSTOP) << qint64(1990) << qint64(3000);
    // Gone: lost as before, once the receiver says so (1 s + a capture).
    QTest::newRow("killed") << int(SIGKILL) << qint64(990) << qint64(1800);
}

void tst_InteropFrozen::tileShowsAStoppedSourceLost()
{
    QFETCH(int, stopSignal);
    QFETCH(qint64, earliestMs);
    QFETCH(qint64, latestMs);
    const QString own = QStringLiteral("Interop Frozen %1").arg(stopSignal);
    const QStringList sendArgs{QStringLiteral("send"), own, QStringLiteral("--size"), QStringLiteral("640x360"),
                               QStringLiteral("--audio")};
    auto peer = std::make_unique<PeerProcess>(sendArgs);
    QVERIFY(peer->waitForWord(QStringLiteral("ready"), 5000));
    const QString source = fullName(own);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->sources().contains(source), 3000);

    m_app->assign(0, source);
    Slot* slot = m_app->slotAt(0);
    NdiReceiver* rx = slot->receiver();
    const TileView view{tileOf(m_window, slot)};
    QVERIFY(view.tile);
    // When the program last received a picture of the source.
    auto lastPicture = std::make_shared<std::atomic<Clock::rep>>(0);
    rx->addRawSink(
        4242, [lastPicture](const NDIlib_video_frame_v2_t*) { *lastPicture = Clock::now().time_since_epoch().count(); },
        [](const NDIlib_audio_frame_v3_t*) {});
    QTRY_VERIFY_WITH_TIMEOUT(slot->live() && !view.lost(), 5000);
    // Its rate from its first frames, half a second at most.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(rx->fps() - 30) < 1, 500);
    QTRY_VERIFY_WITH_TIMEOUT(rx->levelDb() > -21 && rx->levelDb() < -19, 3000); // the peer's tone
    QVERIFY(view.meter() > 0);
    QVERIFY(view.dotOk());

    peer->signal(stopSignal);
    QTRY_VERIFY_WITH_TIMEOUT(view.lost(), 5000);
    const qint64 lostAfter = msSince(Clock::time_point(Clock::duration(lastPicture->load())));
    qInfo("shown lost %lld ms after the last picture", lostAfter);
    QVERIFY2(lostAfter >= earliestMs && lostAfter <= latestMs, qPrintable(QString::number(lostAfter)));
    QCOMPARE(rx->connected(), stopSignal == SIGSTOP); // the receiver's own view is unchanged
    QVERIFY(!view.dotOk());
    QVERIFY(!mainwindow::findItem(view.tile, QStringLiteral("formatText"))->isVisible());
    QCOMPARE(rx->levelDb(), -90.0); // no sound for longer than the meter holds a level
    QCOMPARE(view.meter(), 0.0);

    const Clock::time_point resumed = Clock::now();
    if (stopSignal == SIGSTOP) {
        peer->signal(SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(!view.lost(), 1000);
        qInfo("shown live %lld ms after the source went on", msSince(resumed));
    } else {
        peer = std::make_unique<PeerProcess>(sendArgs);
        QVERIFY(peer->waitForWord(QStringLiteral("ready"), 5000));
        QTRY_VERIFY_WITH_TIMEOUT(!view.lost(), 10000);
    }
    QVERIFY(view.dotOk());
    QTRY_VERIFY_WITH_TIMEOUT(view.meter() > 0, 3000);

    rx->removeRawSink(4242);
    m_app->assign(0, QString());
}

QTEST_MAIN(tst_InteropFrozen)
#include "tst_interop_frozen.moc"
