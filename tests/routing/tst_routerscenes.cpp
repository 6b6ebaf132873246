/*
 * Checks scenes, named snapshots of the outputs' sources and switches that RouterEngine saves,
 * compares with the current state, recalls, and keeps as one JSON list under a single settings
 * key. The tests work from both ends: they call the engine and inspect the stored bytes, or plant
 * bytes and then construct an engine that reads them. An engine in an inner block is destroyed
 * before the next one is built, which plays the part of a restart. The later tests damage the
 * stored data, even in the settings file itself, and require the readable scenes to survive both
 * loading and the next save.
 */
#include "RouterEngine.h"
#include "RouterTestKit.h"
#include "SceneStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Names in list order. A position here is the index that recallScene(), renameScene(),
// updateScene() and deleteScene() take.
QStringList sceneNames(const RouterEngine& engine)
{
    QStringList names;
    for (const QVariant& scene : engine.scenes())
        names.append(scene.toMap().value("name").toString());
    return names;
}

QList<bool> activeFlags(const RouterEngine& engine)
{
    QList<bool> flags;
    for (const QVariant& scene : engine.scenes())
        flags.append(scene.toMap().value("active").toBool());
    return flags;
}

// The stored value as bytes, not parsed, so tests can also compare its exact form and notice a
// write that should not have happened.
QByteArray store()
{
    return SettingsStore::instance().value("router/scenes").toByteArray();
}

// Called before constructing the engine that is meant to read the value.
void setStore(const QByteArray& json)
{
    SettingsStore::instance().setValue("router/scenes", json);
}

} // namespace

// The tests build their own engines and share only the settings store, which init() prepares again
// before each function and data row.
class TestRouterScenes : public QObject
{
    Q_OBJECT

private slots:
    void init() { kit::useTestSettings(); }

    void saveNamesScenesAndWritesStore();
    void activeFollowsOutputsInUse();
    void recallSetsOutputsEvenBeyondCount();
    void renameUpdateDelete();
    void scenesSurviveRestart();
    void damagedStoreKeepsReadableScenes_data();
    void damagedStoreKeepsReadableScenes();
    void savingWritesBackWhatWasReadAndNothingElse_data();
    void savingWritesBackWhatWasReadAndNothingElse();
    void settingsFileCutShortKeepsItsScenes();
};

void TestRouterScenes::saveNamesScenesAndWritesStore()
{
    RouterEngine engine;
    engine.setOutputCount(2);
    engine.route(0, "PC (Cam 1)");
    QSignalSpy changed(&engine, &RouterEngine::scenesChanged);
    // Names are trimmed but need not be unique, so both saves yield "Matin". The blank third one
    // is named after its position, "Scène 3".
    engine.saveScene("  Matin ");
    engine.saveScene("Matin");
    engine.saveScene("   ");
    QCOMPARE(changed.count(), 3);
    QCOMPARE(sceneNames(engine), QStringList({"Matin", "Matin", "Scène 3"}));
    // Only the two outputs in use are recorded. The keys stand in alphabetical order because
    // QJsonObject sorts them, which makes a byte comparison possible.
    const QByteArray one = R"j({"name":"Matin","outputs":[{"enabled":false,"index":0,"source":"PC (Cam 1)"},)j"
                           R"j({"enabled":false,"index":1,"source":""}]})j";
    QCOMPARE(store(), "[" + one + "," + one + "," + QByteArray(one).replace("Matin", "Scène 3") + "]");
}

void TestRouterScenes::activeFollowsOutputsInUse()
{
    RouterEngine engine;
    engine.route(0, "PC (Cam 1)");
    engine.saveScene("A");
    QCOMPARE(activeFlags(engine), QList<bool>({true}));

    QSignalSpy changed(&engine, &RouterEngine::scenesChanged);
    // The scene was saved while output 5 had no source, so giving it one makes the scene inactive,
    // even though output 0 still matches.
    engine.outputAt(5)->setSource("PC (Cam 6)");
    QVERIFY(changed.count() > 0);
    QCOMPARE(activeFlags(engine), QList<bool>({false}));
    changed.clear();
    engine.setOutputCount(4); // output 6 is no longer compared
    QVERIFY(changed.count() > 0);
    QCOMPARE(activeFlags(engine), QList<bool>({true}));
    // The switch is compared as well as the source: output 0 was saved as off.
    engine.outputAt(0)->setEnabled(true);
    QCOMPARE(activeFlags(engine), QList<bool>({false}));

    // One scene has an empty output list and the other none at all. With no entry that could
    // differ, both count as active.
    setStore(R"j([{"name":"Vide","outputs":[]},{"name":"Autre"}])j");
    RouterEngine reloaded;
    QCOMPARE(activeFlags(reloaded), QList<bool>({true, true})); // nothing to compare
}

void TestRouterScenes::recallSetsOutputsEvenBeyondCount()
{
    // Entries 9 and 11 lie beyond the outputs in use at first, and 16 and -1 are there to be
    // passed over: they must not keep the scene from becoming active after the recall.
    setStore(R"j([{"name":"Tard","outputs":[)j"
             R"j({"enabled":true,"index":9,"source":"PC (Cam 10)"},)j"
             R"j({"enabled":true,"index":11,"source":"PC (Cam 12)"},)j"
             R"j({"enabled":true,"index":16,"source":"PC (Cam 17)"},)j"
             R"j({"enabled":true,"index":-1,"source":"PC (Cam 0)"},)j"
             R"j({"enabled":true,"index":0,"source":"PC (Cam 1)"}]}])j");
    RouterEngine engine;
    QSignalSpy changed(&engine, &RouterEngine::scenesChanged);
    // The list has one scene, so -1 and 1 are the nearest indexes outside it. Both calls must do
    // nothing, not even signal.
    engine.recallScene(-1);
    engine.recallScene(1);
    QCOMPARE(changed.count(), 0);

    engine.recallScene(0);
    QVERIFY(changed.count() > 0);
    QCOMPARE(SettingsStore::instance().value("router/9/source").toString(), QStringLiteral("PC (Cam 10)"));
    QCOMPARE(SettingsStore::instance().value("router/11/on").toBool(), true);
    QVERIFY(engine.receiverFor("PC (Cam 1)"));
    QVERIFY(!engine.receiverFor("PC (Cam 10)")); // not in use: set, not routed
    QCOMPARE(activeFlags(engine), QList<bool>({true}));

    // Raising the count brings outputs 9 and 11 into use. Their receivers appear without a second
    // recall, because the first one had already set the sources.
    engine.setOutputCount(12);
    QVERIFY(engine.receiverFor("PC (Cam 10)"));
    QVERIFY(engine.receiverFor("PC (Cam 12)"));
    QCOMPARE(activeFlags(engine), QList<bool>({true}));
}

void TestRouterScenes::renameUpdateDelete()
{
    RouterEngine engine;
    engine.saveScene("Un");
    engine.saveScene("Deux");
    engine.saveScene("Trois");
    const QByteArray before = store();
    QSignalSpy changed(&engine, &RouterEngine::scenesChanged);
    // A blank name is refused here, whereas saveScene() replaces it with a default. The other
    // three calls use indexes just outside 0 to 2. None of the four may signal or touch the store.
    engine.renameScene(1, "    ");
    engine.renameScene(3, "Quatre");
    engine.updateScene(-1);
    engine.deleteScene(3);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(store(), before);

    engine.renameScene(1, "  Deux bis ");
    engine.route(0, "PC (Cam 1)");
    // Scene 2 takes in the new source of output 0. Scenes 0 and 1 were saved without it, so only
    // the last flag is true.
    engine.updateScene(2);
    QCOMPARE(activeFlags(engine), QList<bool>({false, false, true}));
    // Deleting moves the later scenes down by one: "Trois" goes from index 2 to 1, and that is
    // where the stored list is checked below.
    engine.deleteScene(0);
    QCOMPARE(sceneNames(engine), QStringList({"Deux bis", "Trois"}));
    const QList<QVariantMap> stored = routing::parseScenes(store());
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(1).value("name").toString(), QStringLiteral("Trois"));
    QCOMPARE(routing::sceneEntries(stored.at(1)).at(0).source, QStringLiteral("PC (Cam 1)"));
}

void TestRouterScenes::scenesSurviveRestart()
{
    {
        RouterEngine engine;
        engine.setOutputCount(3);
        engine.route(1, "PC (Cam 2)");
        engine.saveScene("Plateau");
        engine.route(1, "PC (Cam 3)");
        engine.saveScene("Régie");
        engine.renameScene(1, "Régie finale");
        // Goes back to the older scene before the restart, so that the state to restore differs
        // from the one saved last. The flags after the restart are right only if both the scenes
        // and the outputs' own settings were read.
        engine.recallScene(0);
        QCOMPARE(activeFlags(engine), QList<bool>({true, false}));
    }
    RouterEngine engine;
    QCOMPARE(sceneNames(engine), QStringList({"Plateau", "Régie finale"}));
    QCOMPARE(activeFlags(engine), QList<bool>({true, false}));
    engine.recallScene(1);
    QCOMPARE(engine.outputAt(1)->source(), QStringLiteral("PC (Cam 3)"));
    QCOMPARE(activeFlags(engine), QList<bool>({false, true}));
}

// Each row gives raw stored bytes and the scene names that must still be found in them, in order.
void TestRouterScenes::damagedStoreKeepsReadableScenes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");

    const QByteArray a = R"j({"name":"A","outputs":[{"enabled":false,"index":0,"source":"PC (1)"}]})j";
    const QByteArray c = R"j({"name":"C","outputs":[]})j";
    QTest::newRow("not JSON") << QByteArray("plus de scènes ici") << QStringList();
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("object, not a list") << QByteArray(R"j({"name":"A"})j") << QStringList();
    // The third element never closes and is dropped. The two complete ones before it are kept.
    QTest::newRow("cut short") << "[" + a + "," + c + R"j(,{"name":"B","outputs":[{"ind)j" << QStringList({"A", "C"});
    QTest::newRow("damaged in the middle") << "[" + a + R"j(,{"name": oops, "x":[}],)j" + c + "]"
                                           << QStringList({"A", "C"});
    QTest::newRow("trailing comma") << "[" + a + ",]" << QStringList({"A"});
    // The first name contains `"],{[`, so a search for element limits that ignored strings would
    // split it in the wrong place. The second element lacks a comma between its members and is
    // dropped, while "C" behind it is still found.
    QTest::newRow("quotes and brackets in names")
        << QByteArray(R"j([{"name":"x\"],{[","outputs":[]},{"name":"B" "outputs":[]},)j") + c + "]"
        << QStringList({"x\"],{[", "C"});
    // Valid JSON with unexpected types. The bare 7 still takes a place in the list, with an empty
    // name, so "B" has index 2. Of its entries only the first is usable, with "2" read as an
    // index, 5 as a source and "true" as a switch.
    QTest::newRow("wrong types")
        << QByteArray(R"j([{"name":"A","outputs":"x"},7,{"name":"B","outputs":[{"index":"2","source":5,)j"
                      R"j("enabled":"true"},{"index":1e300},{"index":[1]},"junk",{"index":-3},{"index":2.5}]}])j")
        << QStringList({"A", "", "B"});
    // 200000 open brackets go far beyond the depth Qt's JSON parser accepts, and would exhaust the
    // stack of a reader that recursed for each one. A scene that stands before them must still be
    // found.
    QTest::newRow("deep nesting") << QByteArray(200000, '[') << QStringList();
    QTest::newRow("deep nesting after a scene") << "[" + a + "," + QByteArray(200000, '[') << QStringList({"A"});

    QByteArray many = "[";
    QStringList manyNames;
    // The same 3000 scenes are read once from a valid list and once from one with an unclosed
    // element at its end, so reading damaged data must also return them all, in order.
    for (int i = 0; i < 3000; ++i) {
        many += QByteArray(i ? "," : "") + R"j({"name":"S)j" + QByteArray::number(i) + R"j(","outputs":[]})j";
        manyNames.append(QStringLiteral("S%1").arg(i));
    }
    QTest::newRow("many scenes") << many + "]" << manyNames;
    QTest::newRow("many scenes, cut short") << many + ",{" << manyNames;
    // A single name of 4 << 20 = 4194304 bytes, which has to come back whole.
    const QByteArray huge(4 << 20, 'N');
    QTest::newRow("huge name") << "[" + a + R"j(,{"name":")j" + huge + R"j(","outputs":[]}])j"
                               << QStringList({"A", QString::fromLatin1(huge)});
}

void TestRouterScenes::damagedStoreKeepsReadableScenes()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    setStore(json);
    {
        RouterEngine engine;
        QCOMPARE(sceneNames(engine), names);
        QCOMPARE(store(), json); // loading never writes
        if (QTest::currentDataTag() == QLatin1String("wrong types")) {
            engine.recallScene(2); // only the readable entry applies: index "2"
            QCOMPARE(engine.outputAt(2)->source(), QStringLiteral("5"));
            QVERIFY(engine.outputAt(2)->enabled());
            // These outputs catch loose conversions of the bad indexes: [1] must not become 1, nor
            // 2.5 be rounded to 3.
            for (int i : {0, 1, 3})
                QCOMPARE(engine.outputAt(i)->source(), QString());
            // Neither scene has a usable output list: one holds a string there, the other is just
            // a number. The calls only have to return.
            engine.recallScene(0);
            engine.recallScene(1);
        }
        // Saving on top of damaged data must append to what was readable and not start over. The
        // second engine confirms it from the store.
        engine.saveScene("Nouvelle");
    }
    names.append("Nouvelle");
    RouterEngine engine;
    QCOMPARE(sceneNames(engine), names);
}

void TestRouterScenes::savingWritesBackWhatWasReadAndNothingElse_data()
{
    QTest::addColumn<QVariant>("stored"); // as the settings store gives it back
    QTest::addColumn<QByteArray>("kept"); // the elements written back before the new scene

    const QByteArray a = R"j({"name":"A","outputs":[{"enabled":false,"index":0,"source":"PC (1)"}]})j";
    const QByteArray c = R"j({"name":"C","outputs":[]})j";
    // The INI store reads a byte array that lost its closing parenthesis
    // as text, its escapes undone: one character per byte.
    QTest::newRow("INI form cut short") << QVariant(QString::fromLatin1("@ByteArray([" + a + "," + c + R"j(,{"name":"B)j"))
                                        << "[" + a + "," + c + "]";
    const QByteArray accented = R"j({"name":"Sc\u00e8ne \"1\"","outputs":[]})j";
    const QByteArray utf8 = QJsonDocument::fromJson("[" + accented + "]").toJson(QJsonDocument::Compact);
    QTest::newRow("INI form, accents and quotes")
        << QVariant(QString::fromLatin1("@ByteArray(" + utf8.chopped(1) + R"j(,{"na)j"))
        << utf8;
    // Nothing is cut off here, but the wrapper arrives as text and still has to be removed before
    // the JSON can be read.
    QTest::newRow("INI form whole") << QVariant(QString::fromLatin1("@ByteArray([" + c + "])")) << "[" + c + "]";
    // These elements keep their value and their place, so the indexes of real scenes around them
    // do not shift.
    QTest::newRow("elements that are not scenes stay as they were")
        << QVariant("[7,\"junk\",null,[1,2]," + a + ",true]") << "[7,\"junk\",null,[1,2]," + a + ",true]";
    // Two broken elements, one with a bare word and one missing a comma, and a list that ends
    // after a comma without its bracket.
    QTest::newRow("damaged parts left out")
        << QVariant("[" + a + R"j(,{"name": oops},{"name":"B" "outputs":[]},)j" + c + ",")
        << "[" + a + "," + c + "]";
    // Nothing can be recovered, so the new scene becomes the whole list.
    QTest::newRow("not JSON at all") << QVariant(QByteArray("@ByteArray(")) << QByteArray("[]");
}

void TestRouterScenes::savingWritesBackWhatWasReadAndNothingElse()
{
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, kept);
    SettingsStore::instance().setValue("router/scenes", stored);
    QJsonParseError error;
    const QJsonArray expected = QJsonDocument::fromJson(kept, &error).array();
    // Guards the table itself: a typo in `kept` would parse to an empty array and could pass for a
    // row that expects nothing.
    QCOMPARE(error.error, QJsonParseError::NoError);
    {
        RouterEngine engine;
        // Elements that are not scenes are counted too: the row with 7, "junk" and null gives six
        // entries.
        QCOMPARE(engine.scenes().size(), expected.size());
        engine.saveScene("Nouvelle");
    }
    QJsonArray written = QJsonDocument::fromJson(store()).array();
    QCOMPARE(written.size(), expected.size() + 1);
    QCOMPARE(written.last().toObject().value("name").toString(), QStringLiteral("Nouvelle"));
    // With the new scene removed, the rest is compared as JSON values, so spacing and key order do
    // not matter but contents and order do.
    written.removeLast();
    QCOMPARE(written, expected);
}

// The real file, cut short inside the scenes' line as a crash or a full
// disk leaves it.
void TestRouterScenes::settingsFileCutShortKeepsItsScenes()
{
    QString file;
    {
        RouterEngine engine;
        engine.saveScene("Première");
        engine.saveScene("Deuxième \"bis\"");
        engine.saveScene("Troisième");
        engine.setOutputCount(3);
        // The path is taken while the store is open, since its instance is closed before the file
        // is edited.
        file = SettingsStore::instance().fileName();
    }
    SettingsStore::closeInstance(); // written as at quit: the next one reads the file
    QFile ini(file);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    // Searches only for the letters before the è, which the INI format writes as escapes and not
    // as a plain character.
    const qsizetype third = text.indexOf("Troisi");
    // indexOf() gives -1 when nothing is found, and truncating at -1 + 3 would leave two bytes and
    // test something else. The second condition confirms that the scenes are in the wrapped form
    // this test is about.
    QVERIFY(third > 0 && text.indexOf("@ByteArray(") > 0);
    text.truncate(third + 3); // in the middle of the last scene's name, no closing parenthesis
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
    // Closing writes out the shortened text, which must be on disk before the next engine opens
    // the settings.
    ini.close();

    {
        RouterEngine engine;
        // The quotes in the second name were escaped by JSON and again by the INI format. Both
        // layers must be undone, though the line has no proper end.
        QCOMPARE(sceneNames(engine), QStringList({"Première", "Deuxième \"bis\""}));
        engine.saveScene("Nouvelle");
    }
    // Closed once more so that the last engine reads the repaired list from the file and not from
    // memory.
    SettingsStore::closeInstance();
    RouterEngine engine;
    QCOMPARE(sceneNames(engine), QStringList({"Première", "Deuxième \"bis\"", "Nouvelle"}));
}

QTEST_MAIN(TestRouterScenes)
#include "tst_routerscenes.moc"
