/*
 * Runs AppController in-process against an emptied settings store and checks what a user or the
 * remote control would see of it: values read at start, receivers started and stopped, generators,
 * notices and shutdown. Receiver starts are observed through the log: a message handler gathers
 * every line in g_log, and starts() reduces them to names and bandwidths. Threads are observed
 * through /proc, by counting those whose name begins with "ndi-". Settings must be stored before a
 * controller is built, since the tests rely on its constructor reading them. The store and the log
 * are shared by all tests, so both are emptied before each one.
 */
#include "AppController.h"
#include "UrlCatcher.h"
#include "ControlServer.h"
#include "MireGenerator.h"
#include "MosaicOutput.h"
#include "SettingsStore.h"
#include "Slot.h"
#include "TestSender.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Receiver starts as the controller logs them with ORN_DEBUG set:
// "réception démarrée : "<name>" Full|Proxy".
QStringList g_log;

// Takes the place of the handler Qt Test installs, so once it is in, Qt's messages land in g_log
// and no longer appear in the test's output.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Nothing trims the list during a test; a test that wants only the starts caused by its next
    // step clears g_log just before it.
    g_log.append(message);
}

// Cuts each start line down to what the tests compare: the text between the first pair of quotes,
// then the last word. A line ending in : "HOST (Cam)" Proxy becomes HOST (Cam) Proxy. The order is
// that of the log, and a source started twice appears twice.
QStringList starts()
{
    QStringList list;
    for (const QString& line : std::as_const(g_log))
        if (line.startsWith(QStringLiteral("réception démarrée")))
            list.append(line.section(QLatin1Char('"'), 1, 1) + QLatin1Char(' ') + line.section(QLatin1Char(' '), -1));
    return list;
}

// The program's own worker threads: receivers, discovery, generators and
// fallbacks all name themselves "ndi-…". Threads that Qt and the system start
// and end on their own are not counted.
QStringList workerThreadNames()
{
    // Linux lists one folder per live thread of the process here, named by its thread number, and
    // its comm file holds the thread's name.
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        // A thread may end between the listing and this open; its folder is then gone, and it is
        // rightly not counted.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // The kernel ends the name with a newline, which trimmed() removes. It also cuts names to
        // 15 characters, so only the prefix is compared.
        const QByteArray name = comm.readAll().trimmed();
        if (name.startsWith("ndi-"))
            names.append(QString::fromUtf8(name));
    }
    return names;
}

// A snapshot only: threads start and end on their own time, so the tests poll it with QTRY macros
// rather than reading it once.
int workerThreads()
{
    return int(workerThreadNames().size());
}

} // namespace

// Qt Test runs the slots in the order declared here, with init() and cleanup() around each one and
// around each row of a table. A slot ending in _data fills the table for the slot of the same name
// without that ending.
class tst_AppController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstRunUsesTheDefaults();
    void readsTheSettingsOfVersion10();
    void aFailedSaveShowsAmongTheNotices();
    void brokenSettingsFallBack_data();
    void brokenSettingsFallBack();
    void storedNumbersThatAreNotFiniteReadAsTheirDefault_data();
    void storedNumbersThatAreNotFiniteReadAsTheirDefault();
    void receiverRuleFollowsModeGridAndForwarding();
    void assignRestartsEvenOnTheSameSource();
    void fullQualityRestartsEveryRunningReceiver();
    void generatorsAreNamedByTheirCount();
    void labelColourKeepsOnlyRgbOnDisk();
    void debugLineIsWrittenOnce();
    void documentsOpenBesideTheProgram();
    void noticesKeepOneLinePerKeyInTheOrderRaised();
    void destructionJoinsEveryThread();
    void quitReturnsWhateverRateTheSourceDeclares();
    void manyReceiversStopTogether_data();
    void manyReceiversStopTogether();
};

// Must come before any use of the settings: the organisation and application names decide which
// file QSettings opens, and readsTheSettingsOfVersion10 writes its copy to that same path.
// ORN_DEBUG is set before the first controller exists, because starts() depends on the lines it
// enables.
void tst_AppController::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    qputenv("ORN_DEBUG", "1");
    qInstallMessageHandler(captureLog);
}

void tst_AppController::init()
{
    // The store is emptied first and the log second, so that nothing logged by the clearing counts
    // in the test.
    SettingsStore::instance().clear();
    g_log.clear();
}

// Qt Test calls this after a failed test too, so values stored by a test that returned early do
// not stay on disk after the last one.
void tst_AppController::cleanup()
{
    SettingsStore::instance().clear();
}

// With an empty store, the constructor alone must give these values. The last check matters as
// much as the others: with no source assigned, building a controller starts no receiver.
void tst_AppController::firstRunUsesTheDefaults()
{
    AppController app;
    QCOMPARE(app.cols(), 2);
    QCOMPARE(app.rows(), 2);
    QCOMPARE(app.colFr(), (QVariantList{0.5, 0.5}));
    QCOMPARE(app.focused(), -1);
    QVERIFY(!app.fullQuality());
    QVERIFY(app.showLabels());
    QVERIFY(app.labelBold());
    QCOMPARE(app.labelSize(), 12.0);
    QCOMPARE(app.labelColor(), QColor(Qt::white));
    QCOMPARE(app.mode(), QStringLiteral("viewer"));
    QCOMPARE(app.mires().size(), 1);
    QCOMPARE(app.mires().first()->property("name").toString(), QStringLiteral("Mire 1"));
    QCOMPARE(app.titleSize(), 42.0);
    QCOMPARE(app.titleWeight(), 3);
    QVERIFY(app.companyLogo().isEmpty());
    QCOMPARE(app.appVersion(), QStringLiteral("1.0"));
    QCOMPARE(app.presets().size(), 11);
    QCOMPARE(app.presets().at(9).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("8×4"));
    QCOMPARE(app.patternNames().last(), QStringLiteral("Horloge radio"));
    QCOMPARE(app.resolutionNames().size(), 4);
    QCOMPARE(app.rateNames().size(), 6);
    // There are 64 tiles, numbered 0 to 63. An index on either side gives null, not a neighbouring
    // tile, so callers have to test the pointer.
    QVERIFY(app.slotAt(63));
    QVERIFY(!app.slotAt(64));
    QVERIFY(!app.slotAt(-1));
    QVERIFY(starts().isEmpty());
}

// The file that version 1.0 wrote through these same setters (at 95d9cfb),
// read by a new start: every object finds its values as they were set.
void tst_AppController::readsTheSettingsOfVersion10()
{
    // The store is closed before its file is replaced, and the controller is built only after the
    // copy, so what it reads comes from the new file. The remove is needed because QFile::copy
    // refuses to overwrite, and mkpath because it does not create folders.
    SettingsStore::closeInstance();
    const QString path = QSettings().fileName();
    QFile::remove(path);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(QFile::copy(QStringLiteral(KORVANE_SETTINGS_FIXTURE), path));
    AppController app;
    const Slot* one = app.slotAt(1);
    const RouterEngine* router = app.router();
    // Pairs of the value read and the value expected. They are held as QVariant so that numbers,
    // texts, colours and lists fit one table. The texts carry quotes, semicolons, equals signs, a
    // leading @ and non-Latin letters, which an INI file has to escape.
    const QList<std::pair<QVariant, QVariant>> seen{
        {app.cols(), 3},
        {app.rows(), 2},
        {app.colFr(), QVariantList{0.5, 0.25, 0.25}},
        {app.rowFr(), QVariantList{0.625, 0.375}},
        {app.fullQuality(), true},
        {app.labelSize(), 14.5},
        {app.labelBold(), false},
        {app.labelColor(), QColor(0xff, 0x88, 0x00)},
        {app.projectName(), QStringLiteral("Plénière — Salle « Jaurès », 2ᵉ jour ; 100 % = «ok» @ 日本")},
        {app.fontFamily(), QStringLiteral("DejaVu Sans")},
        {app.titleFont(), QStringLiteral("Noto Sans")},
        {app.titleSize(), 48.0},
        {app.titleWeight(), 4},
        {app.titleColor(), QColor(10, 20, 30, 200)},
        {app.titleUppercase(), true},
        {app.titleTracking(), 2.5},
        {app.companyTransparent(), true},
        {app.clientPlate(), true},
        {app.mode(), QStringLiteral("router")},
        {app.slotAt(0)->sourceName(), QStringLiteral("HÔTE (Caméra 1)")},
        {app.slotAt(0)->alias(), QStringLiteral("Tribune, côté jardin")},
        {one->sourceName(), QStringLiteral("HÔTE (Régie = \"Programme\")")},
        {one->forwardEnabled(), true},
        {one->outputName(), QStringLiteral("Retour ; scène #2")},
        {one->showClock(), true},
        {one->clockPos(), 3},
        {one->clockScale(), 0.5},
        {app.slotAt(5)->sourceName(), QStringLiteral("@HÔTE\\Poste (Écran [5])")},
        {app.slotAt(5)->alias(), QStringLiteral("« Écran » 5")},
        {app.mosaic()->name(), QStringLiteral("Mur d'images")},
        {router->outputCount(), 12},
        {router->outputAt(0)->name(), QStringLiteral("Sortie 1 – régie")},
        {router->outputAt(0)->source(), QStringLiteral("HÔTE (Caméra 1)")},
        {router->outputAt(0)->enabled(), false},
        {router->outputAt(3)->fallbackMode(), QStringLiteral("bars")},
        {router->outputAt(4)->fallbackSource(), QStringLiteral("HÔTE (Secours, « B »)")},
        {router->scenes().size(), 2},
        {router->scenes().at(1).toMap().value(QStringLiteral("name")), QStringLiteral("Débat « public »")},
        {router->viewerWidth(), 512.5},
        {router->viewerShown(), false},
        {router->viewerFull(), true},
        {app.control()->oscPort(), 9001},
        {app.control()->httpPort(), 8090},
    };
    // The failure message gives the position in the list, counted from 0, because the failing
    // expression would read the same for every pair.
    for (qsizetype i = 0; i < seen.size(); ++i)
        QVERIFY2(seen.at(i).first == seen.at(i).second,
                 qPrintable(QStringLiteral("value %1: %2").arg(i).arg(seen.at(i).first.toString())));
}

// The settings' folder taken by a file: no save can succeed until it is a
// folder again, and the main window's notices say so meanwhile.
void tst_AppController::aFailedSaveShowsAmongTheNotices()
{
    // The path has to be taken while the store is open; the next line closes it.
    const QString folder = QFileInfo(SettingsStore::instance().fileName()).absolutePath();
    SettingsStore::closeInstance();
    const QString aside = folder + QStringLiteral(".aside");
    QDir(aside).removeRecursively();
    // A folder that exists is set aside, not deleted, and a plain file then takes its name.
    // Creating or writing anything under that path fails from here on, even for a user whom
    // permissions would not stop.
    QVERIFY(!QFileInfo::exists(folder) || QDir().rename(folder, aside));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Puts the real folder back. The blocking file goes first, since the rename needs the name to
    // be free.
    const auto restore = [&] {
        QFile::remove(folder);
        if (QFileInfo::exists(aside))
            QDir().rename(aside, folder);
    };
    // A failed check returns from the function at once, so the guard is what restores the folder
    // then. It is declared before the controller and therefore runs after the controller's
    // destruction.
    auto restoreOnFailure = qScopeGuard(restore);

    AppController app;
    QSignalSpy notices(&app, &AppController::noticesChanged);
    app.setProjectName(QStringLiteral("Gala"));
    const QString line = QStringLiteral("Réglages non enregistrés : dossier inaccessible (%1)").arg(folder);
    // The save may fail after the setter has returned, so this runs the event loop until the
    // notice shows. The remote control's state must carry the very same text.
    QTRY_COMPARE(app.notices(), QStringList{line});
    QCOMPARE(app.control()->state().value(QStringLiteral("settings_error")).toString(), line);

    restore();
    // The folder is already back, so the guard must not run a second time.
    restoreOnFailure.dismiss();
    app.setProjectName(QStringLiteral("Gala 2"));
    QTRY_COMPARE(app.notices(), QStringList());
    QVERIFY(!app.control()->state().contains(QStringLiteral("settings_error")));
    // One signal when the notice appeared and one when it went; a save that fails again must not
    // announce the same line again.
    QCOMPARE(notices.count(), 2);
}

// Each row stores one raw value under a key and names the property that must show the expected
// result. Not every value is repaired: some rows record that a setting is taken as it stands.
void tst_AppController::brokenSettingsFallBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    // Grid sizes are brought into 1 to 8: 0 gives 1, 12 gives 8. A text that is no number ends at
    // 1, as 0 does.
    QTest::newRow("cols 0") << "grid/cols" << QVariant(0) << "cols" << QVariant(1);
    QTest::newRow("cols 12") << "grid/cols" << QVariant(12) << "cols" << QVariant(8);
    QTest::newRow("cols text") << "grid/cols" << QVariant(QStringLiteral("deux")) << "cols" << QVariant(1);
    QTest::newRow("rows 9") << "grid/rows" << QVariant(9) << "rows" << QVariant(8);
    // Modes are compared with their case: "Router" is unknown and gives the viewer, while "router"
    // in the next row is accepted.
    QTest::newRow("mode Router") << "app/mode" << QVariant(QStringLiteral("Router")) << "mode"
                                 << QVariant(QStringLiteral("viewer"));
    QTest::newRow("mode router") << "app/mode" << QVariant(QStringLiteral("router")) << "mode"
                                 << QVariant(QStringLiteral("router"));
    // Unusable fractions must leave the two default columns at equal halves, whether an entry is a
    // text, not finite, or the list is a single number.
    QTest::newRow("fraction text") << "grid/colFr" << QVariant(QVariantList{QStringLiteral("x"), 0.5}) << "colFr"
                                   << QVariant(QVariantList{0.5, 0.5});
    QTest::newRow("fraction nan") << "grid/colFr" << QVariant(QStringList{QStringLiteral("0.5"), QStringLiteral("nan")})
                                  << "colFr" << QVariant(QVariantList{0.5, 0.5});
    QTest::newRow("fraction inf") << "grid/colFr" << QVariant(QStringList{QStringLiteral("inf"), QStringLiteral("-inf")})
                                  << "colFr" << QVariant(QVariantList{0.5, 0.5});
    QTest::newRow("fraction scalar") << "grid/colFr" << QVariant(0.5) << "colFr" << QVariant(QVariantList{0.5, 0.5});
    // Here nothing is repaired: 200 stays 200 and a weight of 9 stays 9. An unreadable label
    // colour gives an invalid QColor, not the default white.
    QTest::newRow("label size unclamped") << "labels/size" << QVariant(200.0) << "labelSize" << QVariant(200.0);
    QTest::newRow("label colour garbage") << "labels/color" << QVariant(QStringLiteral("pas une couleur"))
                                          << "labelColor" << QVariant(QColor());
    QTest::newRow("title colour text") << "brand/titleColor" << QVariant(QStringLiteral("#ff0000"))
                                       << "titleColor" << QVariant(QColor(Qt::red));
    QTest::newRow("weight unclamped") << "brand/titleWeight" << QVariant(9) << "titleWeight" << QVariant(9);
}

void tst_AppController::brokenSettingsFallBack()
{
    // The table names properties as text, so they are read through Qt's property system. The value
    // is stored before the controller is built, as it is read at construction.
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    SettingsStore::instance().setValue(key, stored);
    AppController app;
    QCOMPARE(app.property(property.toLatin1()), expected);
}

void tst_AppController::storedNumbersThatAreNotFiniteReadAsTheirDefault_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored"); // as a hand-edited or damaged file holds it
    QTest::addColumn<QString>("owner");  // "app", "slot" (tile 3) or "router"
    QTest::addColumn<QString>("property");
    QTest::addColumn<double>("expected");

    // The last field is the default expected for the three values that are not finite.
    const struct
    {
        const char* key;
        const char* owner;
        const char* property;
        double fallback;
    } numbers[] = {
        {"labels/size", "app", "labelSize", 12.0},
        {"brand/titleSize", "app", "titleSize", 42.0},
        {"brand/titleTracking", "app", "titleTracking", 0.0},
        {"slots/3/clockScale", "slot", "clockScale", 0.35},
        {"viewer/width", "router", "viewerWidth", 420.0},
    };
    for (const auto& n : numbers) {
        for (const char* text : {"nan", "inf", "-inf"})
            QTest::addRow("%s %s", n.key, text) << n.key << text << n.owner << n.property << n.fallback;
        // The control row: 7.5 must come back as 7.5. Without it, a key that was never read would
        // pass the other rows by always giving its default.
        QTest::addRow("%s finite", n.key) << n.key << "7.5" << n.owner << n.property << 7.5;
    }
}

void tst_AppController::storedNumbersThatAreNotFiniteReadAsTheirDefault()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, owner);
    QFETCH(QString, property);
    QFETCH(double, expected);
    SettingsStore::instance().setValue(key, stored);
    AppController app;
    // The casts give the branches one common type, QObject, which is all that reading a property
    // by name needs.
    QObject* target = owner == QLatin1String("slot") ? static_cast<QObject*>(app.slotAt(3))
                      : owner == QLatin1String("router") ? static_cast<QObject*>(app.router())
                                                         : &app;
    QCOMPARE(target->property(property.toLatin1()).toDouble(), expected);

    // Nor does a setter take such a number.
    for (const double bad : {qQNaN(), qInf(), -qInf()}) {
        // The setter must ignore the number and keep the current value, which is the default in
        // the rows that are not finite and 7.5 in the finite ones.
        target->setProperty(property.toLatin1(), bad);
        QCOMPARE(target->property(property.toLatin1()).toDouble(), expected);
    }
    // The stored text is still the one put there: neither reading it nor the refused setters wrote
    // anything back.
    QCOMPARE(SettingsStore::instance().value(key).toString(), stored);
}

// Walks one controller through the rule: a tile with a source receives when the viewer's grid
// shows it or when it is forwarded, whatever the mode. The steps build on one another, so their
// order matters.
void tst_AppController::receiverRuleFollowsModeGridAndForwarding()
{
    AppController app;
    for (int i : {0, 3, 5})
        app.slotAt(i)->setSourceName(TestSender::fullName(QStringLiteral("Rule %1").arg(i)));
    // The names were set on the slots directly, so the rule is applied once by hand here; the
    // later steps go through the controller's own setters.
    app.applyVisibility();
    auto running = [&] {
        QList<int> list;
        for (int i = 0; i < AppController::kSlotCount; ++i)
            if (app.slotAt(i)->receiver()->isActive())
                list.append(i);
        return list;
    };
    // 2 × 2: tiles 0 and 3 are shown, 5 is not.
    QCOMPARE(running(), (QList<int>{0, 3}));
    // A tile that is only shown receives at the Proxy bandwidth as long as full quality is off.
    QVERIFY(starts().contains(TestSender::fullName(QStringLiteral("Rule 0")) + QStringLiteral(" Proxy")));

    // With the log emptied, the comparison below also proves that tiles 0 and 3 were not restarted
    // by forwarding tile 5.
    g_log.clear();
    app.setForward(5, true); // forwarded: received although hidden, at full bandwidth
    QCOMPARE(running(), (QList<int>{0, 3, 5}));
    QCOMPARE(starts(), QStringList{TestSender::fullName(QStringLiteral("Rule 5")) + QStringLiteral(" Full")});

    // The grid is now 2 × 1 and shows tiles 0 and 1. Tile 5 lies outside it too, but goes on
    // because it is forwarded.
    app.setRows(1); // tile 3 leaves the grid
    QCOMPARE(running(), (QList<int>{0, 5}));

    app.setMode(QStringLiteral("router")); // only forwarded tiles keep receiving
    QCOMPARE(running(), (QList<int>{5}));
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("app/mode")).toString(), QStringLiteral("router"));

    app.setMode(QStringLiteral("viewer"));
    QCOMPARE(running(), (QList<int>{0, 5}));

    app.setForward(5, false);
    QCOMPARE(running(), (QList<int>{0}));
    app.assign(0, QString()); // no source: stopped
    QCOMPARE(running(), QList<int>{});
    app.setForward(64, true); // outside: nothing
}

// Assigning the source a tile already has is not skipped: two calls give two starts, which lets a
// user reconnect a tile by choosing its source again. No sender of that name is needed, since a
// start is logged whether or not the source exists.
void tst_AppController::assignRestartsEvenOnTheSameSource()
{
    AppController app;
    const QString name = TestSender::fullName(QStringLiteral("Assign"));
    app.assign(1, name);
    app.assign(1, name);
    QCOMPARE(starts(), (QStringList{name + QStringLiteral(" Proxy"), name + QStringLiteral(" Proxy")}));
    QCOMPARE(SettingsStore::instance().value(QStringLiteral("slots/1/source")).toString(), name);
    app.assign(70, name); // outside: nothing
    QCOMPARE(starts().size(), 2);
}

void tst_AppController::fullQualityRestartsEveryRunningReceiver()
{
    AppController app;
    app.assign(0, TestSender::fullName(QStringLiteral("Quality A")));
    // Tile 9 is outside the 2 × 2 grid and runs only because it is forwarded, so it already
    // receives at Full. It must restart all the same.
    app.slotAt(9)->setSourceName(TestSender::fullName(QStringLiteral("Quality B")));
    app.setForward(9, true);
    g_log.clear();
    QSignalSpy spy(&app, &AppController::fullQualityChanged);
    app.setFullQuality(true);
    // The second call changes nothing: one signal in all, and two starts below instead of four.
    app.setFullQuality(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(starts(), (QStringList{TestSender::fullName(QStringLiteral("Quality A")) + QStringLiteral(" Full"),
                                    TestSender::fullName(QStringLiteral("Quality B")) + QStringLiteral(" Full")}));
}

// Names come from the number of generators after the addition, so they can repeat. The list goes
// from Mire 1 to Mire 1, Mire 2, then to Mire 2 once the first is removed, and the next addition
// makes two again, hence a second Mire 2.
void tst_AppController::generatorsAreNamedByTheirCount()
{
    AppController app;
    QSignalSpy spy(&app, &AppController::miresChanged);
    app.addMire();
    app.removeMire(0);
    app.addMire(); // two generators now: named after the count, so Mire 2 again
    app.addClock();
    app.removeMire(9); // outside: nothing
    // Three additions and one removal; the removal outside the list is silent.
    QCOMPARE(spy.count(), 4);
    QStringList names;
    for (QObject* mire : app.mires())
        names << mire->property("name").toString();
    QCOMPARE(names, (QStringList{QStringLiteral("Mire 2"), QStringLiteral("Mire 2"), QStringLiteral("Horloge")}));
    // The clock is a generator like the others, appended last, with its own pattern and its tone
    // off.
    auto* clock = qobject_cast<MireGenerator*>(app.mires().last());
    QCOMPARE(clock->property("pattern").toInt(), 6);
    QCOMPARE(clock->property("tone").toBool(), false);

    app.startMire(0);
    QVERIFY(app.mires().first()->property("running").toBool());
    app.stopAllMires();
    QVERIFY(!app.mires().first()->property("running").toBool());
}

void tst_AppController::labelColourKeepsOnlyRgbOnDisk()
{
    {
        // The inner block destroys the first controller before the second is built, so the second
        // has only the store to read from.
        AppController app;
        QSignalSpy spy(&app, &AppController::labelsChanged);
        app.setLabelColor(QColor(255, 0, 0, 128));
        app.setLabelSize(20);
        // Setting the same size again is silent: the two signals are one for the colour and one
        // for the size.
        app.setLabelSize(20);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(app.labelColor().alpha(), 128);
        QCOMPARE(SettingsStore::instance().value(QStringLiteral("labels/color")).toString(), QStringLiteral("#ff0000"));
    }
    AppController again;
    // The transparency of 128 lasts only as long as the controller: the store holds #ff0000, which
    // reads back as opaque red.
    QCOMPARE(again.labelColor(), QColor(255, 0, 0));
    QCOMPARE(again.labelSize(), 20.0);
}

void tst_AppController::debugLineIsWrittenOnce()
{
    // Stored before the controller is built, because the line describes the settings found at
    // start.
    SettingsStore::instance().setValue(QStringLiteral("slots/0/source"), QStringLiteral("HOST (Une)"));
    AppController app;
    QStringList lines;
    for (const QString& line : std::as_const(g_log))
        if (line.startsWith(QStringLiteral("réglages :")))
            lines << line;
    QCOMPARE(lines.size(), 1);
    // The line counts windows from 1 while the keys count from 0, so slots/0 shows as "fenêtre 1".
    // It comes last because no other tile has a source.
    QVERIFY(lines.first().endsWith(QStringLiteral("fenêtre 1 = \"HOST (Une)\"")));
    QVERIFY(lines.first().contains(SettingsStore::instance().fileName()));
}

void tst_AppController::documentsOpenBesideTheProgram()
{
    UrlCatcher catcher;
    // From here QDesktopServices hands these addresses to the catcher, so the test opens no viewer
    // or browser.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    AppController app;
    app.openNotice();
    app.openTerms();
    app.openNdiSite();
    // Unset before the comparisons: a failed one returns at once, and the handlers would then
    // still point to a destroyed catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened.size(), 3);
    QCOMPARE(catcher.opened.at(0), QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/Notice.pdf"));
    QCOMPARE(catcher.opened.at(1).fileName(), QStringLiteral("Conditions_utilisation.txt"));
    QCOMPARE(catcher.opened.at(2).scheme(), QStringLiteral("https"));
}

void tst_AppController::noticesKeepOneLinePerKeyInTheOrderRaised()
{
    AppController app;
    QCOMPARE(app.notices(), QStringList()); // the in-process runtime loaded
    QSignalSpy changed(&app, &AppController::noticesChanged);
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // Each step gives a key and its text, then the lines expected and whether a signal must come.
    // A new text for a known key keeps its place, and the same text again is silent. An empty text
    // removes the key, or does nothing if the key is unknown. A key raised again after its removal
    // goes to the end: "deux", then "un".
    const struct
    {
        QString key;
        QString text;
        QStringList shown;
        bool signalled;
    } steps[] = {
        {a, QStringLiteral("un"), {QStringLiteral("un")}, true},
        {b, QStringLiteral("deux"), {QStringLiteral("un"), QStringLiteral("deux")}, true},
        {a, QStringLiteral("un bis"), {QStringLiteral("un bis"), QStringLiteral("deux")}, true},
        {a, QStringLiteral("un bis"), {QStringLiteral("un bis"), QStringLiteral("deux")}, false},
        {QStringLiteral("c"), QString(), {QStringLiteral("un bis"), QStringLiteral("deux")}, false},
        {a, QString(), {QStringLiteral("deux")}, true},
        {a, QStringLiteral("un"), {QStringLiteral("deux"), QStringLiteral("un")}, true},
    };
    for (const auto& step : steps) {
        // Emptied at each step so that the count below belongs to that step alone.
        changed.clear();
        app.setNotice(step.key, step.text);
        QCOMPARE(app.notices(), step.shown);
        QCOMPARE(changed.size(), step.signalled ? 1 : 0);
    }
}

void tst_AppController::destructionJoinsEveryThread()
{
    // Declared outside the block so that the source outlives the controller and is still there
    // while its receivers stop.
    TestSender source(QStringLiteral("Threads"));
    // The starting point has to be zero: threads left from an earlier test would blur both counts
    // below. The source already exists here, so it adds none that count.
    QTRY_VERIFY2(workerThreads() == 0, qPrintable(workerThreadNames().join(QLatin1Char(' '))));
    {
        AppController app;
        app.assign(0, source.fullName());
        app.slotAt(1)->setSourceName(source.fullName());
        app.setForward(1, true);
        app.startMire(0);
        app.mosaic()->start();
        app.router()->setDiscovered({source.fullName()});
        // The second operand sends a frame and then yields false through the comma, so each poll
        // that finds no connection sends one more and tries again.
        QTRY_VERIFY(app.slotAt(0)->receiver()->connected() || (source.sendVideo(64, 36, 200), false));
        // Discovery, the receivers of tiles 0 and 1, the generator.
        QTRY_VERIFY2(workerThreads() >= 4, qPrintable(workerThreadNames().join(QLatin1Char(' '))));
    }
    // A joined thread may still be listed for a moment while the kernel
    // finishes its exit; one that was not joined would stay.
    QTRY_VERIFY2(workerThreads() == 0, qPrintable(workerThreadNames().join(QLatin1Char(' '))));
}

void tst_AppController::quitReturnsWhateverRateTheSourceDeclares()
{
    // A source that declares 1/1000 frame a second but sends faster: the
    // forwarding sender's clock must not hold the tile's receive thread.
    TestSender source(QStringLiteral("Tiny rate"));
    // Atomic because the sink counts on the receive thread while the test reads here. It is
    // declared before the controller, so it is still alive when the last sink call can come, even
    // after a failed check.
    std::atomic<int> passed{0}; // frames that got past the forwarding sink
    auto app = std::make_unique<AppController>();
    app->slotAt(0)->setSourceName(source.fullName());
    app->setForward(0, true);
    NdiReceiver* rx = app->slotAt(0)->receiver();
    // Added after forwarding was switched on, so a frame counted here has already been through the
    // forwarding.
    rx->addRawSink(
        1, [&](const NDIlib_video_frame_v2_t*) { ++passed; }, [](const NDIlib_audio_frame_v3_t*) {});
    QVERIFY(rx->isActive());
    const auto send = [&] {
        // The last two arguments are the declared rate, 1/1000: taken literally, a frame would
        // last 1000 seconds.
        source.sendVideo(64, 36, 200, TestSender::Format::Uyvy, NDIlib_send_timecode_synthesize, 1, 1000);
    };
    // Sends again at each poll until a first frame arrives. The time taken to connect is thus over
    // before the clock below starts.
    QTRY_VERIFY((send(), passed >= 1));
    QElapsedTimer flow;
    flow.start();
    for (int i = 0; i < 5; ++i) {
        // Read before sending, so that a frame arriving at once still counts as new.
        const int before = passed;
        send();
        QTRY_VERIFY(passed > before);
    }
    // Paced by what they declare (or by the stand-in runtime's bound of a
    // second per frame), these five would take four seconds or more.
    QVERIFY2(flow.elapsed() < 2500, qPrintable(QString::number(flow.elapsed())));

    // One more frame just before the end, so that quitting can meet one still on its way through
    // the forwarding.
    send();
    QElapsedTimer quit;
    quit.start();
    // Destroys the controller and, with it, waits for its threads; a receive thread held by the
    // declared rate would show in the time measured.
    app.reset();
    QVERIFY2(quit.elapsed() < 1000, qPrintable(QString::number(quit.elapsed())));
}

// Four ways of stopping many receivers at once. "grid" leaves only tile 0 shown, "router" stops
// all 64 because none is forwarded, "full" stops them and starts them again, and "quit" destroys
// the controller.
void tst_AppController::manyReceiversStopTogether_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("grid 8 × 8 to 1 × 1") << "grid";
    QTest::newRow("router mode") << "router";
    QTest::newRow("Full") << "full";
    QTest::newRow("quit") << "quit";
}

// Each receive thread on an absent source waits in a capture of up to
// 100 ms: stopped one after the other, 64 of them hold the window for
// seconds; asked all at once, for about one capture (the bound leaves room
// for a loaded machine).
void tst_AppController::manyReceiversStopTogether()
{
    QFETCH(QString, step);
    auto app = std::make_unique<AppController>();
    // The full grid comes first: with all 64 tiles shown, each assignment below starts a receiver.
    app->setPreset(8, 8);
    for (int i = 0; i < AppController::kSlotCount; ++i)
        app->assign(i, TestSender::fullName(QStringLiteral("Absent %1").arg(i)));
    // Waits for 65 threads, the 64 receivers and one other, so that the timing begins with every
    // one of them running.
    QTRY_COMPARE(workerThreads(), 1 + AppController::kSlotCount);

    QElapsedTimer timer;
    timer.start();
    if (step == QLatin1String("grid"))
        app->setPreset(1, 1);
    else if (step == QLatin1String("router"))
        app->setMode(QStringLiteral("router"));
    else if (step == QLatin1String("full"))
        app->setFullQuality(true);
    else
        app.reset();
    // Read as soon as the step returns. In the steps other than "quit", the controller is
    // destroyed at the end of the test, outside this time.
    const qint64 elapsed = timer.elapsed();
    // One after the other, 64 waits of up to 100 ms could reach 6.4 seconds, well beyond this
    // bound.
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
}

// The generated include has to come after the class: it defines the class's meta-object code and
// needs the full declaration above it.
QTEST_MAIN(tst_AppController)
#include "tst_appcontroller.moc"
