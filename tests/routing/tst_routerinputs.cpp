/*
 * Checks how the engine turns the source names found on the network into the list of inputs it
 * offers. Names go in through setDiscovered, so no source has to be running, and inputs() is
 * compared as a whole list, order included. That list depends on the discovered names, the names
 * of the outputs in use and the current routes, so each test builds its own engine and changes
 * these step by step.
 */
#include "RouterEngine.h"
#include "RouterTestKit.h"

#include <QSignalSpy>
#include <QTest>

class TestRouterInputs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row. Engines keep their output count and routes in
    // QSettings, so the 9 outputs set in one test must not reach the next, which counts on 8.
    void init() { kit::useTestSettings(); }

    void splitsFullNames_data();
    void splitsFullNames();
    void hidesOutputsInUse();
    void keepsRoutedSources();
    void sortsNaturallyIgnoringCase();
    void signalsOnlyRealChanges();
};

void TestRouterInputs::splitsFullNames_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("machine");
    QTest::newRow("plain") << "STUDIO-PC (Cam 1)" << "Cam 1" << "STUDIO-PC";
    QTest::newRow("nested") << "STUDIO-PC (Mix (PGM))" << "Mix (PGM)" << "STUDIO-PC";
    // The split is at the first opening parenthesis and the last character, so what lies between
    // stays whole, inner parentheses included.
    QTest::newRow("two groups") << "Feed (A) (B)" << "A) (B" << "Feed";
    QTest::newRow("no machine") << "(Solo)" << "Solo" << "";
    QTest::newRow("no parentheses") << "Plain name" << "Plain name" << "";
    QTest::newRow("not closed") << "Name (open" << "Name (open" << "";
    QTest::newRow("empty group") << "PC ()" << "" << "PC";
    // The trailing space means the name does not end in a parenthesis, so nothing is split or
    // trimmed.
    QTest::newRow("spaces kept inside") << "  PC  ( a ) " << "  PC  ( a ) " << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestRouterInputs::splitsFullNames()
{
    QFETCH(QString, full);
    QFETCH(QString, source);
    QFETCH(QString, machine);
    QCOMPARE(RouterEngine::sourcePart(full), source);
    QCOMPARE(RouterEngine::machinePart(full), machine);
}

void TestRouterInputs::hidesOutputsInUse()
{
    RouterEngine engine;
    // Only the part in parentheses counts, whatever the machine, and case matters: "orn out 1"
    // stays. "ORN Out 9" stays too while 8 outputs are in use.
    engine.setDiscovered({"OTHER-PC (ORN Out 2)", "OTHER-PC (ORN Out 9)", "PC (Cam 1)",
                          "STUDIO (ORN Out 1)", "STUDIO (orn out 1)"});
    // Outputs 1 and 2 are off, yet in use: their names are still hidden.
    QCOMPARE(engine.inputs(),
             QStringList({"OTHER-PC (ORN Out 9)", "PC (Cam 1)", "STUDIO (orn out 1)"}));
    engine.setOutputCount(9);
    QCOMPARE(engine.inputs(), QStringList({"PC (Cam 1)", "STUDIO (orn out 1)"}));

    // Hiding follows the current name: the old one shows again, the new one disappears.
    engine.outputAt(8)->setName("Programme");
    engine.setDiscovered({"OTHER-PC (ORN Out 9)", "PC (Cam 1)", "PC (Programme)"});
    QCOMPARE(engine.inputs(), QStringList({"OTHER-PC (ORN Out 9)", "PC (Cam 1)"}));
}

void TestRouterInputs::keepsRoutedSources()
{
    RouterEngine engine;
    engine.setDiscovered({"PC (Cam 1)", "PC (Cam 3)", "STUDIO (ORN Out 2)"});
    engine.routeAndEnable(0, "PC (Cam 3)");
    engine.routeAndEnable(1, "PC (Cam 3)");
    // A fallback source alone is not a route, so Cam 9 never joins the list.
    engine.outputAt(2)->setFallbackSource("PC (Cam 9)");
    engine.outputAt(2)->setFallbackMode("source");

    engine.setDiscovered({"PC (Cam 1)", "STUDIO (ORN Out 2)"}); // Cam 3 left the network
    QCOMPARE(engine.inputs(), QStringList({"PC (Cam 1)", "PC (Cam 3)"}));

    // Routing an output to another output brings that name back, whether
    // the output is on or, as here, off.
    engine.route(2, "STUDIO (ORN Out 2)");
    QCOMPARE(engine.inputs(), QStringList({"PC (Cam 1)", "PC (Cam 3)", "STUDIO (ORN Out 2)"}));

    QVERIFY(engine.receiverFor("PC (Cam 3)"));
    QVERIFY(!engine.receiverFor("pc (cam 3)"));

    // Output 1 still holds Cam 3, which is listed once however many outputs use it.
    engine.route(0, QString());
    QCOMPARE(engine.inputs().count("PC (Cam 3)"), 1);
    engine.route(1, QString());
    QCOMPARE(engine.inputs(), QStringList({"PC (Cam 1)", "STUDIO (ORN Out 2)"}));
    QVERIFY(!engine.receiverFor("PC (Cam 3)"));
    engine.route(2, QString());
    QCOMPARE(engine.inputs(), QStringList({"PC (Cam 1)"}));
}

void TestRouterInputs::sortsNaturallyIgnoringCase()
{
    RouterEngine engine;
    engine.setDiscovered({"PC (Cam 10)", "pc (cam 2)", "PC (Cam 1)", "A (Z)"});
    QCOMPARE(engine.inputs(), QStringList({"A (Z)", "PC (Cam 1)", "pc (cam 2)", "PC (Cam 10)"}));
}

void TestRouterInputs::signalsOnlyRealChanges()
{
    RouterEngine engine;
    QSignalSpy changed(&engine, &RouterEngine::inputsChanged);
    engine.setDiscovered({"B (2)", "A (1)"});
    // Same names in another order: the sorted list is equal, so no signal.
    engine.setDiscovered({"A (1)", "B (2)"});
    // The added name belongs to output 3 and is hidden, so the list stays the same.
    engine.setDiscovered({"A (1)", "B (2)", "X (ORN Out 3)"});
    QCOMPARE(changed.count(), 1);
    engine.setDiscovered({});
    QCOMPARE(changed.count(), 2);
    QVERIFY(engine.inputs().isEmpty());
}

QTEST_MAIN(TestRouterInputs)
#include "tst_routerinputs.moc"
