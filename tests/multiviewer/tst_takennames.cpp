// Every NDI sender of the program under a name that another sender holds
// (as the NDI runtime refuses it, two programs on one machine): it is not
// live, says why once, and publishes within 2 s of the name coming free.
#include "AppController.h"
#include "MireGenerator.h"
#include "MosaicOutput.h"
#include "NdiSender.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "SettingsStore.h"
#include "Slot.h"
#include "TestSender.h"

#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

QStringList g_warnings;

void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

// One sender of the program and the one that holds its name first.
struct Taken
{
    QString name;
    std::function<QString()> error;
    std::unique_ptr<TestSender> holder;
    std::atomic<int> frames{0};
    NdiReceiver watcher; // last: its thread ends before the count goes

    Taken(const QString& n, std::function<QString()> e)
        : name(n), error(std::move(e)), holder(std::make_unique<TestSender>(n))
    {
        watcher.addRawSink(
            0, [this](const NDIlib_video_frame_v2_t*) { ++frames; }, [](const NDIlib_audio_frame_v3_t*) {});
        watcher.start(TestSender::fullName(name), true);
    }
};

} // namespace

class tst_TakenNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
        QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
        SettingsStore::instance().clear();
        qInstallMessageHandler(captureWarnings);
    }
    void everySenderWaitsForItsName();
};

void tst_TakenNames::everySenderWaitsForItsName()
{
    TestSender camera(QStringLiteral("Caméra"));
    camera.startThread(25, 64, 36, 180);
    AppController app;
    RouterEngine* router = app.router();
    auto* mire = qobject_cast<MireGenerator*>(app.mires().value(0));
    QVERIFY(mire);
    RouterOutput* routed = router->outputAt(0);
    RouterOutput* fallingBack = router->outputAt(1);

    std::vector<std::unique_ptr<Taken>> senders;
    senders.push_back(std::make_unique<Taken>(routed->name(), [=] { return routed->error(); }));
    senders.push_back(std::make_unique<Taken>(fallingBack->name(), [=] { return fallingBack->error(); }));
    senders.push_back(std::make_unique<Taken>(QStringLiteral("ORN – ") + camera.fullName(),
                                              [&] { return app.slotAt(0)->forwardError(); }));
    senders.push_back(std::make_unique<Taken>(app.mosaic()->name(), [&] { return app.mosaic()->error(); }));
    senders.push_back(std::make_unique<Taken>(mire->name(), [=] { return mire->error(); }));

    router->routeAndEnable(0, camera.fullName());
    router->routeAndEnable(1, TestSender::fullName(QStringLiteral("Absente"))); // falls back to black
    app.assign(0, camera.fullName());
    app.setForward(0, true);
    app.mosaic()->setResolution(0);
    app.mosaic()->start();
    mire->setResolution(0);
    app.startMire(0);
    for (const auto& s : senders)
        QVERIFY2(s->error().contains(QStringLiteral("« %1 »").arg(s->name)), qPrintable(s->name + s->error()));

    // The routed input flows, but into nothing on the network: not live,
    // and not lost either. Meanwhile a retry finds every name still taken.
    QTRY_VERIFY(router->receiverFor(camera.fullName()) && router->receiverFor(camera.fullName())->connected());
    QTest::qWait(NdiSender::kRetryMs + 500);
    QVERIFY(!routed->live());
    QVERIFY(!routed->inFallback());
    QVERIFY(fallingBack->inFallback());
    QVERIFY(app.mosaic()->running());
    QVERIFY(mire->running());
    for (const auto& s : senders) {
        QCOMPARE(s->frames.load(), 0);
        QVERIFY(!s->error().isEmpty());
        QCOMPARE(g_warnings.filter(QStringLiteral("« %1 »").arg(s->name)).size(), 1);
    }

    for (const auto& s : senders)
        s->holder.reset();
    for (const auto& s : senders) {
        QTRY_VERIFY2_WITH_TIMEOUT(s->frames > 0, qPrintable(s->name), NdiSender::kRetryMs + 2000);
        QVERIFY2(s->error().isEmpty(), qPrintable(s->error()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(routed->live(), 1000);
    app.mosaic()->stop();
    app.stopAllMires();
}

QTEST_MAIN(tst_TakenNames)
#include "tst_takennames.moc"
