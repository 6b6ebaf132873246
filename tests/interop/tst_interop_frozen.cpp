// A tile on the real NDI runtime whose source, a bare NDI peer of another
// process, freezes (stopped: its connection stays open, no frame comes) or
// dies: the tile shows the signal lost 2 s after the last picture in the
// first case, 1 s in the second, its meter at the floor, and it comes back
// with the source; its frame rate shows half a second after it connects.
// The router screen shows a frozen input lost as the tile does: its dot and
// its preview, and the output it feeds falls back and returns with it.
#include "AppController.h"
#include "InteropKit.h"
#include "MainWindowKit.h"
#include "RouterEngine.h"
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

QQuickItem* inputLabelOf(QQuickItem* root, const QString& source)
{
    if (root->objectName() == QLatin1String("inputLabel") && root->property("modelData").toString() == source)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = inputLabelOf(child, source))
            return found;
    return nullptr;
}

bool isOk(QQuickItem* dot)
{
    return dot->property("color").value<QColor>() == QColor(0x33, 0xdd, 0x55);
}

// What the tile shows of its signal, read from its items.
struct TileView
{
    QQuickItem* tile;
    QQuickItem* find(const char* name) const { return mainwindow::findItem(tile, QLatin1String(name)); }
    bool lost() const { return find("noSignalCover")->isVisible(); }
    bool dotOk() const { return isOk(find("statusDot")); }
    double meter() const { return find("meterBar")->height(); }
};

// What the router screen shows of one input: its dot in the matrix and the
// docked preview of it. Found afresh at each look: the matrix makes its
// labels again whenever the input list changes.
struct RouterScreenView
{
    QQuickItem* root;
    QString source;
    QQuickItem* find(QQuickItem* in, const char* name) const
    {
        return in ? mainwindow::findItem(in, QLatin1String(name)) : nullptr;
    }
    QQuickItem* inPreview(const char* name) const { return find(find(root, "dockedViewer"), name); }
    QQuickItem* inputDot() const { return find(inputLabelOf(root, source), "inputDot"); }
    bool inputShown() const { return inputDot() != nullptr; }
    bool inputOk() const { return inputShown() && isOk(inputDot()); }
    bool previewOk() const { return inPreview("statusDot") && isOk(inPreview("statusDot")); }
    bool noSignal() const { return inPreview("noSignalMark") && inPreview("noSignalMark")->isVisible(); }
    QString statusText() const
    {
        const QQuickItem* text = inPreview("statusText");
        return text ? text->property("text").toString() : QString();
    }
};

} // namespace

class tst_InteropFrozen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tileShowsAStoppedSourceLost_data();
    void tileShowsAStoppedSourceLost();
    void routerScreenShowsAStoppedInputLost();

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

void tst_InteropFrozen::routerScreenShowsAStoppedInputLost()
{
    const QString own = QStringLiteral("Interop Frozen Router");
    PeerProcess peer({QStringLiteral("send"), own, QStringLiteral("--size"), QStringLiteral("640x360")});
    QVERIFY(peer.waitForWord(QStringLiteral("ready"), 5000));
    const QString source = fullName(own);
    RouterEngine* router = m_app->router();
    QTRY_VERIFY_WITH_TIMEOUT(router->inputs().contains(source), 3000);
    m_app->setMode(QStringLiteral("router"));
    router->routeAndEnable(0, source);
    router->viewInput(source);
    NdiReceiver* rx = router->receiverFor(source);
    QVERIFY(rx);
    QTRY_COMPARE_WITH_TIMEOUT(router->viewerReceiver(), rx, 3000); // once the router screen shows its preview
    auto lastPicture = std::make_shared<std::atomic<Clock::rep>>(0);
    rx->addRawSink(
        4242, [lastPicture](const NDIlib_video_frame_v2_t*) { *lastPicture = Clock::now().time_since_epoch().count(); },
        [](const NDIlib_audio_frame_v3_t*) {});

    const RouterScreenView view{m_window->contentItem(), source};
    QTRY_VERIFY_WITH_TIMEOUT(view.inputOk() && view.previewOk() && !view.noSignal() && lastPicture->load() != 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(router->outputAt(0)->live(), 2000);

    peer.signal(SIGSTOP);
    QTRY_VERIFY_WITH_TIMEOUT(view.inputShown() && !view.inputOk(), 5000);
    const qint64 lostAfter = msSince(Clock::time_point(Clock::duration(lastPicture->load())));
    qInfo("input shown lost %lld ms after the last picture", lostAfter);
    QVERIFY2(lostAfter >= 1990 && lostAfter <= 3000, qPrintable(QString::number(lostAfter)));
    QVERIFY(rx->connected());
    QVERIFY(view.noSignal());
    QVERIFY(!view.previewOk());
    QCOMPARE(view.statusText(), QStringLiteral("Pas de signal"));
    // The output it feeds falls back with it, not at a later check.
    QTRY_VERIFY_WITH_TIMEOUT(router->outputAt(0)->inFallback() && !router->outputAt(0)->live(), 200);

    const Clock::time_point resumed = Clock::now();
    peer.signal(SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(view.inputOk() && view.previewOk() && !view.noSignal(), 1000);
    qInfo("input shown live %lld ms after the source went on", msSince(resumed));
    QVERIFY(view.statusText().startsWith(QStringLiteral("640×360")));
    QTRY_VERIFY_WITH_TIMEOUT(router->outputAt(0)->live() && !router->outputAt(0)->inFallback(), 200);

    rx->removeRawSink(4242);
    router->closeViewer();
    router->route(0, QString());
    router->outputAt(0)->setEnabled(false);
    m_app->setMode(QStringLiteral("viewer"));
}

QTEST_MAIN(tst_InteropFrozen)
#include "tst_interop_frozen.moc"
