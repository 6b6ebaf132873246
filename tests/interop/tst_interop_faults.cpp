// The program on the real NDI runtime beside bare NDI peers that already
// send under its names (as another program on the same machine would): a
// router output, a tile re-send and a generator are not live and say why,
// in their state and in the state document, and once the peers quit they
// publish within 5 s, with the routed picture.
#include "AppController.h"
#include "Commands.h"
#include "InteropKit.h"
#include "MireGenerator.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "SettingsStore.h"
#include "Slot.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>

using namespace interop;
using Clock = std::chrono::steady_clock;

class tst_InteropFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void takenNamesArePublishedOnceFree();

private:
    std::unique_ptr<AppController> m_app;
};

void tst_InteropFaults::initTestCase()
{
    QVERIFY2(loopbackOnly(), "runs only inside the NDI test harness");
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova Interop Faults"));
    SettingsStore::instance().clear();
    m_app = std::make_unique<AppController>();
    QCOMPARE(ndi::runtime(), ndi::Runtime::Sdk);
}

void tst_InteropFaults::takenNamesArePublishedOnceFree()
{
    // The camera at 640 × 360, the peers that hold the names at their
    // default 1280 × 720: a receiver tells the program's pictures apart.
    const QString camera = fullName(QStringLiteral("Faults Cam"));
    PeerProcess cameraPeer({QStringLiteral("send"), QStringLiteral("Faults Cam"), QStringLiteral("--size"),
                            QStringLiteral("640x360")});
    RouterOutput* output = m_app->router()->outputAt(0);
    Slot* tile = m_app->slotAt(0);
    auto* mire = qobject_cast<MireGenerator*>(m_app->mires().value(0));
    QVERIFY(mire);
    tile->setOutputName(QStringLiteral("Faults Tile"));
    struct Taken
    {
        QString name;
        std::function<QString()> error;
        int width;
        std::unique_ptr<PeerProcess> holder;
    };
    Taken taken[] = {
        {output->name(), [=] { return output->error(); }, 640, nullptr},
        {tile->effectiveOutputName(), [=] { return tile->forwardError(); }, 640, nullptr},
        {mire->name(), [=] { return mire->error(); }, 1920, nullptr},
    };
    for (Taken& t : taken)
        t.holder = std::make_unique<PeerProcess>(QStringList{QStringLiteral("send"), t.name});
    QVERIFY(cameraPeer.waitForWord(QStringLiteral("ready"), 5000));
    for (Taken& t : taken)
        QVERIFY2(t.holder->waitForWord(QStringLiteral("ready"), 5000), qPrintable(t.name));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->sources().contains(camera), 5000);

    m_app->router()->routeAndEnable(0, camera);
    m_app->assign(0, camera);
    m_app->setForward(0, true);
    m_app->startMire(0);
    for (Taken& t : taken)
        QVERIFY2(t.error().contains(QStringLiteral("« %1 »").arg(t.name)), qPrintable(t.name + t.error()));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->router()->receiverFor(camera)->connected(), 5000);
    QTest::qWait(600); // a supervision tick with the input connected
    QVERIFY(!output->live());
    QVERIFY(!output->inFallback());
    const QVariantMap before = remote::state(*m_app->router()).value(QStringLiteral("outputs")).toList().value(0).toMap();
    QCOMPARE(before.value(QStringLiteral("live")), QVariant(false));
    QCOMPARE(before.value(QStringLiteral("error")).toString(), output->error());

    const Clock::time_point freed = Clock::now();
    for (Taken& t : taken)
        t.holder->kill();
    std::vector<std::unique_ptr<PeerProcess>> watchers;
    for (Taken& t : taken)
        watchers.push_back(std::make_unique<PeerProcess>(
            QStringList{QStringLiteral("receive"), fullName(t.name), QStringLiteral("--frames"), QStringLiteral("5"),
                        QStringLiteral("--seconds"), QStringLiteral("5")}));
    for (size_t i = 0; i < watchers.size(); ++i) {
        // Waits with the event loop running: the retries are timers of it.
        QVERIFY2(watchers[i]->waitForWord(QStringLiteral("done"), 8000), qPrintable(taken[i].name));
        const std::vector<Video> video = videoOf(*watchers[i]);
        QVERIFY2(video.size() == 5, qPrintable(taken[i].name));
        QCOMPARE(video.front().width, taken[i].width);
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(video.front().at - freed).count();
        QVERIFY2(late <= 5000, qPrintable(QStringLiteral("%1: %2 ms").arg(taken[i].name).arg(late)));
        QVERIFY2(taken[i].error().isEmpty(), qPrintable(taken[i].error()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(output->live(), 1000);
    const QVariantMap after = remote::state(*m_app->router()).value(QStringLiteral("outputs")).toList().value(0).toMap();
    QCOMPARE(after.value(QStringLiteral("live")), QVariant(true));
    QVERIFY(!after.contains(QStringLiteral("error")));

    m_app->stopAllMires();
    m_app->setForward(0, false);
    m_app->assign(0, QString());
    m_app->router()->route(0, QString());
}

QTEST_MAIN(tst_InteropFaults)
#include "tst_interop_faults.moc"
