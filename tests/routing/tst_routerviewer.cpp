/*
 * Checks which receiver the engine hands to the viewer, and when reception runs at all. A viewed
 * input uses the receiver of an enabled output routed to it if there is one, otherwise a preview
 * receiver, and only while at least one panel is present. A viewed output follows its own route
 * and switch. The tests compare receiver pointers, so they tell a reused receiver from a new one,
 * and the last test follows the viewer's settings from one engine to the next.
 */
#include "RouterEngine.h"
#include "RouterTestKit.h"

#include <QSignalSpy>
#include <QTest>

using namespace kit;

class TestRouterViewer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, hence before any engine is built; the default
    // width and flags expected below rely on no values left by another test.
    void init() { useTestSettings(); }

    void inputUsesSharedReceiverElsePreview();
    void previewFollowsPanelsAndBandwidth();
    void outputShowsItsRoutedInput();
    void settingsClampAndPersist();
};

void TestRouterViewer::inputUsesSharedReceiverElsePreview()
{
    RouterEngine engine;
    engine.viewerAppeared();
    const QString cam = QStringLiteral("PC (Cam 1)");

    engine.viewInput(cam);
    NdiReceiver* preview = engine.viewerReceiver();
    QVERIFY(preview);
    QVERIFY(preview->isActive());
    QVERIFY(!engine.receiverFor(cam));

    // Routed: the preview moves to the shared receiver and stops its own.
    QSignalSpy viewerChanged(&engine, &RouterEngine::viewerChanged);
    // The spy was created after viewInput(), so the single signal counted below belongs to this
    // switch alone.
    engine.routeAndEnable(0, cam);
    QCOMPARE(engine.viewerReceiver(), engine.receiverFor(cam));
    QVERIFY(engine.viewerReceiver() != preview);
    QVERIFY(!preview->isActive());
    QCOMPARE(viewerChanged.count(), 1);

    // Last route gone: back to the preview receiver on the same input.
    engine.route(0, QString());
    // The pointer is the one obtained at the start: the preview receiver is stopped while unused,
    // not destroyed, and starts again here.
    QCOMPARE(engine.viewerReceiver(), preview);
    QVERIFY(preview->isActive());

    engine.closeViewer();
    QCOMPARE(engine.viewerKind(), QString());
    // Closing clears the kind but keeps the last input.
    QCOMPARE(engine.viewerInput(), cam);
    QVERIFY(!engine.viewerReceiver());
    QVERIFY(!preview->isActive());
}

void TestRouterViewer::previewFollowsPanelsAndBandwidth()
{
    RouterEngine engine;
    // A 1920-wide source: the network shrinks it for a proxy receiver.
    RouterOutput* wide = engine.outputAt(1);
    wide->setEnabled(true);
    // The output serves as its own network source: put in fallback, it runs its generator with no
    // input routed, and is then viewed under its full name.
    wide->setFallbackActive(true);
    wide->startGenerator(false, QString());
    const QString source = fullName(wide->name());

    QSignalSpy viewerChanged(&engine, &RouterEngine::viewerChanged);
    engine.viewInput(source);
    QCOMPARE(viewerChanged.count(), 1);
    QCOMPARE(engine.viewerKind(), QStringLiteral("input"));
    QVERIFY(!engine.viewerReceiver()); // no panel, no reception

    engine.viewerAppeared();
    NdiReceiver* preview = engine.viewerReceiver();
    QVERIFY(preview && preview->isActive());
    // 640×360 is a third of 1920×1080 each way. The size is known only from received frames, hence
    // the retry.
    QTRY_COMPARE(preview->resolution(), QStringLiteral("640×360"));
    engine.setViewerFull(true);
    QTRY_COMPARE(preview->resolution(), QStringLiteral("1920×1080"));
    QCOMPARE(engine.viewerReceiver(), preview);

    // Panels are counted: 1 goes to 2, then back to 1 with reception still on, and stops at 0. One
    // more departure must leave 0; at -1 the next arrival would only reach 0 and nothing would be
    // received.
    engine.viewerAppeared();
    engine.viewerDisappeared();
    QVERIFY(preview->isActive());
    engine.viewerDisappeared();
    QVERIFY(!engine.viewerReceiver());
    QVERIFY(!preview->isActive());
    engine.viewerDisappeared(); // never below zero
    engine.viewerAppeared();
    QCOMPARE(engine.viewerReceiver(), preview);
    QVERIFY(preview->isActive());
    wide->endFallback();
}

void TestRouterViewer::outputShowsItsRoutedInput()
{
    RouterEngine engine;
    engine.viewerAppeared();
    RouterOutput* output = engine.outputAt(2);
    output->setSource(QStringLiteral("PC (Cam 3)"));

    engine.viewOutput(2);
    QCOMPARE(engine.viewerKind(), QStringLiteral("output"));
    QCOMPARE(engine.viewerOutput(), 2);
    QVERIFY(!engine.viewerReceiver()); // off
    output->setEnabled(true);
    QVERIFY(engine.viewerReceiver());
    QCOMPARE(engine.viewerReceiver(), engine.receiverFor(QStringLiteral("PC (Cam 3)")));

    // The choice is kept although index 8 does not exist yet; once nine outputs are in use, the
    // viewer picks it up without another viewOutput().
    engine.viewOutput(8); // not in use
    QVERIFY(!engine.viewerReceiver());
    engine.setOutputCount(9);
    engine.outputAt(8)->setSource(QStringLiteral("PC (Cam 9)"));
    engine.outputAt(8)->setEnabled(true);
    QCOMPARE(engine.viewerReceiver(), engine.receiverFor(QStringLiteral("PC (Cam 9)")));
    // The receiver shown is released: the preview never keeps it.
    engine.setOutputCount(8);
    QVERIFY(!engine.viewerReceiver());
}

void TestRouterViewer::settingsClampAndPersist()
{
    {
        RouterEngine engine;
        QCOMPARE(engine.viewerWidth(), 420.0);
        QVERIFY(engine.viewerShown());
        QVERIFY(!engine.viewerFull());
        QSignalSpy changed(&engine, &RouterEngine::viewerChanged);
        engine.setViewerWidth(200);
        QCOMPARE(engine.viewerWidth(), 300.0);
        // 1000 is held to 760, so asking for 760 next changes nothing. From 420, the three calls
        // give 300, 760, 760: two signals.
        engine.setViewerWidth(1000);
        engine.setViewerWidth(760);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(SettingsStore::instance().value("viewer/width").toDouble(), 760.0);

        engine.setViewerShown(false);
        engine.viewInput(QStringLiteral("PC (Cam 1)")); // shows it, writes nothing
        QVERIFY(engine.viewerShown());
        QCOMPARE(SettingsStore::instance().value("viewer/shown").toBool(), false);
        // Detaching lasts only for this engine: no key is written, and the next engine starts
        // docked.
        engine.setViewerDetached(true);
        QVERIFY(!SettingsStore::instance().contains("viewer/detached"));
        engine.setViewerFull(true);
    }
    // Written past the setter, which alone applies the 300 to 760 range; the new engine keeps 1000
    // as read.
    SettingsStore::instance().setValue("viewer/width", 1000.0); // taken as stored at start
    RouterEngine engine;
    QCOMPARE(engine.viewerWidth(), 1000.0);
    QVERIFY(!engine.viewerShown());
    QVERIFY(engine.viewerFull());
    QVERIFY(!engine.viewerDetached());
    QCOMPARE(engine.viewerKind(), QString());
}

QTEST_MAIN(TestRouterViewer)
#include "tst_routerviewer.moc"
