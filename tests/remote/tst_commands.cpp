// The remote command set on a router of its own: every command with its
// edge cases as one table, the failures that change nothing, and the state
// document byte for byte.
#include "Commands.h"
#include "Http.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QTest>

namespace {

// The order matters: "#1" to "#3" in the rows count through this list from one. "Cam 1" is also
// the beginning of "Cam 10", so a search by containment finds two candidates and the rows can tell
// which one wins.
const QStringList kInputs{QStringLiteral("A (Cam 1)"), QStringLiteral("B (Cam 10)"), QStringLiteral("C (Studio 5)")};

// Runs before each test and each data row, so no scene or output setting of one row reaches the
// next.
void useTestSettings()
{
    // The names are set before the store is first reached here, because a QSettings built without
    // names of its own takes them from the application.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    SettingsStore::instance().clear();
}

// "k=v;k=v": a key written without "=" is absent, "k=" is present and empty.
CommandParams params(const QString& text)
{
    CommandParams map;
    // Skipping empty parts is what makes an absent key possible: ";source=#1" yields only source,
    // while "out=;source=#1" yields an out that is present and empty.
    for (const QString& pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so a value may contain further ones.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        map.insert(pair.left(eq), pair.mid(eq + 1));
    }
    return map;
}

// Outputs 1 to 3 as "source on|off fallback-mode/fallback-source", then
// what the preview shows.
QString summary(const RouterEngine& engine)
{
    QStringList parts;
    for (int i = 0; i < 3; ++i) {
        const RouterOutput* o = engine.outputAt(i);
        parts.append((o->source().isEmpty() ? QStringLiteral("-") : o->source())
                     + (o->enabled() ? QLatin1String(" on ") : QLatin1String(" off ")) + o->fallbackMode()
                     + QLatin1Char('/') + o->fallbackSource());
    }
    // An empty kind means the preview is closed, "input" shows the source's name, and anything
    // else is taken as an output. viewerOutput() counts from zero, so output index 2 prints as
    // "view 3", the number used in the commands.
    const QString kind = engine.viewerKind();
    parts.append(QStringLiteral("view ")
                 + (kind.isEmpty() ? QStringLiteral("none")
                    : kind == QLatin1String("input") ? engine.viewerInput()
                                                    : QString::number(engine.viewerOutput() + 1)));
    return parts.join(QStringLiteral(" | "));
}

// Copies every stored key and value, so that two moments can be compared as a whole: a key added,
// removed or changed by a failed command makes the maps differ.
QMap<QString, QVariant> allSettings()
{
    const SettingsStore& s = SettingsStore::instance();
    QMap<QString, QVariant> values;
    for (const QString& key : s.allKeys())
        values.insert(key, s.value(key));
    return values;
}

} // namespace

// Each test builds its own RouterEngine, after init() has emptied the settings. The table in
// commands_data() drives commands() once per row, and the other tests cover what a shared starting
// state can't: no scenes at all, and an output refused by the network.
class tst_Commands : public QObject
{
    Q_OBJECT

private slots:
    void init() { useTestSettings(); }
    void commands_data();
    void commands();
    void everySceneCommandFailsWithoutScenes();
    void stateDocumentByteForByte();
    void roundsHalfAwayFromZero_data();
    void roundsHalfAwayFromZero();
};

// Before every row: the inputs A (Cam 1), B (Cam 10), C (Studio 5); the
// scenes Showcase (1: A on), Show (1: C on), Plateau (1: none off); then
// output 1 routes B and is off, 2 routes nothing and is on, 3 routes C and
// is on. 8 outputs in use.
void tst_Commands::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("after"); // "=" for the state before

    const QString base = QStringLiteral("B (Cam 10) off black/ | - on black/ | C (Studio 5) on black/ | view none");
    // UTF-8 bytes of the en dash, written as escapes. The literal is cut before the 8 because a
    // hex escape takes every hex digit that follows: "\x938" would be read as one escape. The 8 is
    // the count of outputs in use, so this text changes with the default count.
    const QByteArray badOut = "{\"error\":\"sortie invalide (1\xE2\x80\x93" "8)\",\"ok\":false}";
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    // Outputs count from one. 0 and 17 lie outside any router of 16, 9 lies beyond the 8 in use,
    // and the missing and empty values don't fall back to a default. The last two are the lowest
    // int, where subtracting one for an index would overflow, and a number that no int holds.
    for (const char* out : {"out=0", "out=17", "out=9", "out=abc", "", "out=", "out=-2147483648", "out=99999999999"})
        row(qPrintable(QStringLiteral("route %1").arg(QLatin1String(out)))) << "route" << QString::fromLatin1(out) + ";source=#1"
                                                                          << badOut << "=";
    // Output 1 starts off and output 3, in the rows below, starts on. Together they show that
    // removing a source leaves the switch where it was, in either position.
    row("route none keeps the switch off") << "route" << "out=1;source=none"
                                           << QByteArray("{\"enabled\":false,\"ok\":true,\"out\":1,\"source\":\"\"}")
                                           << "- off black/ | - on black/ | C (Studio 5) on black/ | view none";
    // Spellings of "no source", in any case; an empty or blank value counts as one too, not as an
    // unknown source.
    for (const char* none : {"AUCUNE", "-", "off", "", "   "})
        row(qPrintable(QStringLiteral("route '%1' keeps the switch on").arg(QLatin1String(none))))
            << "route" << QStringLiteral("out=3;source=") + QLatin1String(none)
            << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":3,\"source\":\"\"}")
            << "B (Cam 10) off black/ | - on black/ | - on black/ | view none";
    row("route without source clears") << "route" << "out=3"
                                       << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":3,\"source\":\"\"}")
                                       << "B (Cam 10) off black/ | - on black/ | - on black/ | view none";
    // A real source switches the output on unless told otherwise: output 1 was off and no enable
    // is given.
    row("route switches on") << "route" << "out=1;source=A (Cam 1)"
                             << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":1,\"source\":\"A (Cam 1)\"}")
                             << "A (Cam 1) on black/ | - on black/ | C (Studio 5) on black/ | view none";
    row("route enable=OFF") << "route" << "out=1;source=A (Cam 1);enable=OFF"
                            << QByteArray("{\"enabled\":false,\"ok\":true,\"out\":1,\"source\":\"A (Cam 1)\"}")
                            << "A (Cam 1) off black/ | - on black/ | C (Studio 5) on black/ | view none";
    row("route enable=False") << "route" << "out=1;source=#1;enable=False"
                              << QByteArray("{\"enabled\":false,\"ok\":true,\"out\":1,\"source\":\"A (Cam 1)\"}")
                              << "A (Cam 1) off black/ | - on black/ | C (Studio 5) on black/ | view none";
    // Here only the words for off hold the switch back, and "no" isn't one of them. The enable
    // command below judges its words the other way round: what it doesn't know switches off.
    // Output 1 already has source #2, so the switch is the only change.
    row("route enable=no switches on") << "route" << "out=1;source=#2;enable=no"
                                       << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":1,\"source\":\"B (Cam 10)\"}")
                                       << "B (Cam 10) on black/ | - on black/ | C (Studio 5) on black/ | view none";
    row("route #3") << "route" << "out=2;source=#3"
                    << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":2,\"source\":\"C (Studio 5)\"}")
                    << "B (Cam 10) off black/ | C (Studio 5) on black/ | C (Studio 5) on black/ | view none";
    // A "#" that gives no row of the three inputs is looked up as a name instead, so the error is
    // that of an unknown source and quotes the text as sent.
    for (const char* row0 : {"#0", "#-1", "#99", "#x"})
        row(qPrintable(QStringLiteral("route %1 as text").arg(QLatin1String(row0))))
            << "route" << QStringLiteral("out=1;source=") + QLatin1String(row0)
            << QByteArray("{\"error\":\"source inconnue : ") + row0 + "\",\"ok\":false}" << "=";
    // The search ignores surrounding spaces and case: "studio" is found in "C (Studio 5)". When
    // nothing matches, as in the next row, the error quotes the value untrimmed.
    row("route trimmed") << "route" << "out=2;source=  studio "
                         << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":2,\"source\":\"C (Studio 5)\"}")
                         << "B (Cam 10) off black/ | C (Studio 5) on black/ | C (Studio 5) on black/ | view none";
    row("route unmatched keeps its spaces") << "route" << "out=1;source=  Nope "
                                            << QByteArray("{\"error\":\"source inconnue :   Nope \",\"ok\":false}") << "=";
    // Both "A (Cam 1)" and "B (Cam 10)" contain this text; the earlier one in the list is taken.
    row("route first containing") << "route" << "out=2;source=cam 1"
                                  << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":2,\"source\":\"A (Cam 1)\"}")
                                  << "B (Cam 10) off black/ | A (Cam 1) on black/ | C (Studio 5) on black/ | view none";
    row("route exact before containing") << "route" << "out=2;source=B (Cam 10)"
                                         << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":2,\"source\":\"B (Cam 10)\"}")
                                         << "B (Cam 10) off black/ | B (Cam 10) on black/ | C (Studio 5) on black/ | view none";
    row("Route in any case") << "Route" << "out=2;source=#1"
                             << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":2,\"source\":\"A (Cam 1)\"}")
                             << "B (Cam 10) off black/ | A (Cam 1) on black/ | C (Studio 5) on black/ | view none";

    // Without an "on" parameter the switch is inverted: output 1 goes from off to on.
    row("enable toggles") << "enable" << "out=1" << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":1}")
                          << "B (Cam 10) on black/ | - on black/ | C (Studio 5) on black/ | view none";
    row("enable toggle written") << "enable" << "out=3;on=TOGGLE" << QByteArray("{\"enabled\":false,\"ok\":true,\"out\":3}")
                                 << "B (Cam 10) off black/ | - on black/ | C (Studio 5) off black/ | view none";
    row("enable Yes") << "enable" << "out=1;on=Yes" << QByteArray("{\"enabled\":true,\"ok\":true,\"out\":1}")
                      << "B (Cam 10) on black/ | - on black/ | C (Studio 5) on black/ | view none";
    // An "on" that is present but neither a word for on nor "toggle" switches off. That includes
    // the empty "on=", which is not the same as leaving it out. Output 2 is used because it starts
    // on, so the change shows.
    for (const char* off : {"on=oui", "on=", "on=2", "on=0"})
        row(qPrintable(QStringLiteral("enable %1 switches off").arg(QLatin1String(off))))
            << "enable" << QStringLiteral("out=2;") + QLatin1String(off)
            << QByteArray("{\"enabled\":false,\"ok\":true,\"out\":2}")
            << "B (Cam 10) off black/ | - off black/ | C (Studio 5) on black/ | view none";
    row("enable bad output") << "enable" << "out=x;on=1" << badOut << "=";

    // A recalled scene sets the other outputs as well. Outputs 2 and 3 were still empty and off
    // when the scenes were saved, so both go back to that, although the row began with them on.
    const QString show = QStringLiteral("C (Studio 5) on black/ | - off black/ | - off black/ | view none");
    const QString showcase = QStringLiteral("A (Cam 1) on black/ | - off black/ | - off black/ | view none");
    const QString plateau = QStringLiteral("- off black/ | - off black/ | - off black/ | view none");
    row("scene index") << "scene" << "index=2" << QByteArray("{\"ok\":true,\"scene\":\"Show\"}") << show;
    // There are three scenes, so index 4 finds none and the name is tried next; the row below has
    // no name to fall back on and fails.
    row("scene index beyond, name used") << "scene" << "index=4;name=plat"
                                         << QByteArray("{\"ok\":true,\"scene\":\"Plateau\"}") << plateau;
    row("scene index beyond alone") << "scene" << "index=4"
                                    << QByteArray("{\"error\":\"scène introuvable\",\"ok\":false}") << "=";
    // "Showcase" comes first and contains "show", yet "Show" is recalled: a full match, case
    // aside, beats an earlier partial one.
    row("scene equality before containment") << "scene" << "name=show" << QByteArray("{\"ok\":true,\"scene\":\"Show\"}")
                                             << show;
    row("scene containment") << "scene" << "name=CASE" << QByteArray("{\"ok\":true,\"scene\":\"Showcase\"}")
                             << showcase;
    // No scene name contains "2", so the text ends up as a position, counted from one.
    row("scene name as a number") << "scene" << "name=2" << QByteArray("{\"ok\":true,\"scene\":\"Show\"}") << show;
    // An empty name that is present recalls the first scene, whereas no parameters at all, two
    // rows below, is an error.
    row("scene empty name") << "scene" << "name=" << QByteArray("{\"ok\":true,\"scene\":\"Showcase\"}") << showcase;
    row("scene unmatched") << "scene" << "name=zzz" << QByteArray("{\"error\":\"scène introuvable\",\"ok\":false}")
                           << "=";
    row("scene without parameters") << "scene" << "" << QByteArray("{\"error\":\"scène introuvable\",\"ok\":false}")
                                    << "=";

    // The mode is accepted in any case, then stored and answered in lower case.
    row("fallback Bars") << "fallback" << "out=1;mode=Bars" << QByteArray("{\"mode\":\"bars\",\"ok\":true,\"out\":1}")
                         << "B (Cam 10) off bars/ | - on black/ | C (Studio 5) on black/ | view none";
    row("fallback source") << "fallback" << "out=2;mode=source;source=#3"
                           << QByteArray("{\"mode\":\"source\",\"ok\":true,\"out\":2}")
                           << "B (Cam 10) off black/ | - on source/C (Studio 5) | C (Studio 5) on black/ | view none";
    // "none" clears a route but can't serve as a fallback source: mode "source" needs an existing
    // input, and on failure neither the mode nor the source changes.
    row("fallback source none") << "fallback" << "out=1;mode=source;source=none"
                                << QByteArray("{\"error\":\"source de repli inconnue\",\"ok\":false}") << "=";
    row("fallback source unknown") << "fallback" << "out=1;mode=source;source=zzz"
                                   << QByteArray("{\"error\":\"source de repli inconnue\",\"ok\":false}") << "=";
    // The source is not stored either: the summary ends "none/" with nothing after the slash.
    row("fallback other mode ignores source") << "fallback" << "out=1;mode=none;source=#1"
                                              << QByteArray("{\"mode\":\"none\",\"ok\":true,\"out\":1}")
                                              << "B (Cam 10) off none/ | - on black/ | C (Studio 5) on black/ | view none";
    row("fallback bad mode") << "fallback" << "out=1;mode=grey"
                             << QByteArray("{\"error\":\"mode : none | black | bars | source\",\"ok\":false}") << "=";
    // Both parameters are wrong; the answer shows that the output is checked before the mode.
    row("fallback bad output first") << "fallback" << "out=0;mode=grey" << badOut << "=";

    row("view output") << "view" << "out=3"
                       << QByteArray("{\"ok\":true,\"viewer\":{\"target\":\"output: 3\"}}")
                       << "B (Cam 10) off black/ | - on black/ | C (Studio 5) on black/ | view 3";
    // For view an empty "out" counts as absent and the source decides, unlike route, where it is
    // an invalid output.
    row("view input by row") << "view" << "out=;source=#1"
                             << QByteArray("{\"ok\":true,\"viewer\":{\"target\":\"input: A (Cam 1)\"}}")
                             << "B (Cam 10) off black/ | - on black/ | C (Studio 5) on black/ | view A (Cam 1)";
    // The preview is already closed at the start of a row, so closing it leaves the summary as it
    // was.
    row("view no source closes") << "view" << "source=aucune"
                                 << QByteArray("{\"ok\":true,\"viewer\":{\"target\":\"none\"}}") << "=";
    row("view nothing closes") << "view" << "" << QByteArray("{\"ok\":true,\"viewer\":{\"target\":\"none\"}}") << "=";
    row("view bad output") << "view" << "out=9" << badOut << "=";
    row("view unknown source") << "view" << "source=zzz"
                               << QByteArray("{\"error\":\"source inconnue : zzz\",\"ok\":false}") << "=";

    row("sources") << "sources" << "ignored=1"
                   << QByteArray("{\"ok\":true,\"sources\":[\"A (Cam 1)\",\"B (Cam 10)\",\"C (Studio 5)\"]}") << "=";
    // No scene is active because the outputs were changed after the last save and match none of
    // the three.
    row("scenes") << "scenes" << ""
                  << QByteArray("{\"ok\":true,\"scenes\":[{\"active\":false,\"index\":1,\"name\":\"Showcase\"},"
                                "{\"active\":false,\"index\":2,\"name\":\"Show\"},"
                                "{\"active\":false,\"index\":3,\"name\":\"Plateau\"}]}")
                  << "=";
    // Sources go, switches stay: outputs 2 and 3 remain on with nothing to send.
    row("clear keeps the switches") << "clear" << "" << QByteArray("{\"ok\":true}")
                                    << "- off black/ | - on black/ | - on black/ | view none";
    // "state" is a marker, not an answer: commands() then compares with remote::state() of the
    // same engine, whose exact text has a test of its own.
    row("STATUS is state") << "STATUS" << "" << QByteArray("state") << "=";
    // One letter more than "route" is already unknown; command names are not matched by their
    // beginning.
    row("unknown command") << "routes" << "out=1" << QByteArray("{\"error\":\"commande inconnue : routes\",\"ok\":false}")
                           << "=";
    row("unknown keeps its case") << "ROUTES" << ""
                                  << QByteArray("{\"error\":\"commande inconnue : ROUTES\",\"ok\":false}") << "=";
    row("empty command") << "" << "" << QByteArray("{\"error\":\"commande inconnue : \",\"ok\":false}") << "=";
    Q_UNUSED(base);
}

// Builds the starting state, runs one command, then checks three things: the answer's exact JSON,
// the outputs and preview afterwards, and, for a refused command, that the settings are untouched.
void tst_Commands::commands()
{
    QFETCH(QString, command);
    QFETCH(QString, parameters);
    QFETCH(QByteArray, result);
    QFETCH(QString, after);

    RouterEngine engine;
    engine.setDiscovered(kInputs);
    // Output 1 is rearranged between the saves, so each scene records a different state of it.
    // Outputs 2 and 3 must stay untouched until the last scene is saved: the rows expect every
    // recalled scene to empty them and switch them off.
    RouterOutput* one = engine.outputAt(0);
    one->setSource(kInputs[0]);
    one->setEnabled(true);
    engine.saveScene(QStringLiteral("Showcase"));
    one->setSource(kInputs[2]);
    engine.saveScene(QStringLiteral("Show"));
    one->setSource(QString());
    one->setEnabled(false);
    engine.saveScene(QStringLiteral("Plateau"));
    // Setting the source directly leaves the switch off; switching on along with a source is the
    // work of the route command.
    one->setSource(kInputs[1]);
    engine.outputAt(1)->setEnabled(true);
    engine.outputAt(2)->setSource(kInputs[2]);
    engine.outputAt(2)->setEnabled(true);

    const QString before = summary(engine);
    // A setup that goes wrong stops the row here, before its command could be blamed.
    QCOMPARE(before, QStringLiteral("B (Cam 10) off black/ | - on black/ | C (Studio 5) on black/ | view none"));
    // Taken after the setup, which itself writes settings, so a difference can only come from the
    // command.
    const auto settingsBefore = allSettings();

    const QVariantMap answer = remote::execute(engine, command, params(parameters));
    if (result == "state")
        QCOMPARE(http::json(answer), http::json(remote::state(engine)));
    else
        QCOMPARE(http::json(answer), result);
    QCOMPARE(summary(engine), after == QLatin1String("=") ? before : after);
    if (!answer.value(QStringLiteral("ok")).toBool())
        QCOMPARE(allSettings(), settingsBefore);
}

// With an empty list even the forms that usually find something, such as the empty name or a valid
// number, must answer with the error and not reach for a first scene.
void tst_Commands::everySceneCommandFailsWithoutScenes()
{
    RouterEngine engine;
    for (const char* p : {"index=1", "name=", "name=1", ""})
        QCOMPARE(http::json(remote::execute(engine, QStringLiteral("scene"), params(QLatin1String(p)))),
                 QByteArray("{\"error\":\"scène introuvable\",\"ok\":false}"));
}

void tst_Commands::stateDocumentByteForByte()
{
    // Another sender holds the first output's name: the output says why it
    // is not on the network.
    NDIlib_send_create_t holding;
    // The holder has to exist before output 1 is switched on under the same name, otherwise the
    // output would get the name and no error would appear. The quotes in the name also put JSON
    // escaping to the test.
    holding.p_ndi_name = "Régie \"A\"";
    holding.clock_video = holding.clock_audio = false;
    NDIlib_send_instance_t holder = NDIlib_send_create(&holding);
    QVERIFY(holder);
    RouterEngine engine;
    // Two outputs instead of the default 8 keep the expected document short.
    engine.setOutputCount(2);
    engine.setDiscovered(kInputs);
    RouterOutput* one = engine.outputAt(0);
    one->setName(QStringLiteral("Régie \"A\""));
    one->setSource(kInputs[0]);
    one->setEnabled(true);
    one->setFallbackSource(kInputs[1]);
    one->setFallbackMode(QStringLiteral("source"));
    engine.saveScene(QStringLiteral("Show"));
    // Changed between the two saves, yet the document expects both scenes to be active: a
    // different fallback mode doesn't make a scene count as left.
    engine.outputAt(1)->setFallbackMode(QStringLiteral("bars"));
    engine.saveScene(QStringLiteral("Vide"));
    // The preview is announced as visible and then pointed at output index 0, which the document
    // calls "output: 1". The check below makes sure a receiver exists, so the viewer values come
    // from one that isn't connected.
    engine.viewerAppeared();
    engine.viewOutput(0);
    QVERIFY(engine.viewerReceiver());

    // Keys stand in alphabetical order because QVariantMap iterates by key. "error" appears only
    // for the refused output and is left out for the other one, not sent empty. Non-ASCII text is
    // plain UTF-8, including the no-break spaces (C2 A0) of the French message.
    const QByteArray expected =
        "{\"ok\":true,"
        "\"outputs\":["
        "{\"enabled\":true,"
        "\"error\":\"Nom NDI \xC2\xAB R\xC3\xA9gie \\\"A\\\" \xC2\xBB refus\xC3\xA9 (d\xC3\xA9j\xC3\xA0 pris sur cette "
        "machine\xC2\xA0?)\xC2\xA0; nouvel essai toutes les 2\xC2\xA0s\","
        "\"fallback\":{\"active\":false,\"mode\":\"source\",\"source\":\"B (Cam 10)\"},"
        "\"live\":false,\"name\":\"R\xC3\xA9gie \\\"A\\\"\",\"out\":1,\"source\":\"A (Cam 1)\"},"
        "{\"enabled\":false,\"fallback\":{\"active\":false,\"mode\":\"bars\",\"source\":\"\"},"
        "\"live\":false,\"name\":\"ORN Out 2\",\"out\":2,\"source\":\"\"}],"
        "\"scenes\":[{\"active\":true,\"index\":1,\"name\":\"Show\"},{\"active\":true,\"index\":2,\"name\":\"Vide\"}],"
        "\"sources\":[\"A (Cam 1)\",\"B (Cam 10)\",\"C (Studio 5)\"],"
        "\"viewer\":{\"connected\":false,\"fps\":0,\"level_db\":-90,\"resolution\":\"\",\"target\":\"output: 1\"}}";
    QCOMPARE(http::json(remote::state(engine)), expected);
    // The command must give the same document as the direct call, "ok" included.
    QCOMPARE(http::json(remote::execute(engine, QStringLiteral("state"), {})), expected);
    engine.viewerDisappeared();
    NDIlib_send_destroy(holder);
}

void tst_Commands::roundsHalfAwayFromZero_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("2.5") << 2.5 << 3;
    // Halves go away from zero on both sides: floor(value + 0.5) would give -2 here.
    QTest::newRow("-2.5") << -2.5 << -3;
    QTest::newRow("-0.4") << -0.4 << 0;
    QTest::newRow("29.97 fps") << 29.97 << 30;
    QTest::newRow("-12.5 dB") << -12.5 << -13;
    QTest::newRow("-90") << -90.0 << -90;
    // Beyond the int range the result stops at the largest int. Converting such a double directly
    // is undefined in C++, as it is for the NaN in the next row, which has to become 0.
    QTest::newRow("huge") << 1e300 << 2147483647;
    QTest::newRow("not a number") << std::nan("") << 0;
}

void tst_Commands::roundsHalfAwayFromZero()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(remote::roundHalfAway(value), rounded);
}

// Runs on a QCoreApplication, so these tests need no display or platform plugin.
QTEST_GUILESS_MAIN(tst_Commands)
#include "tst_commands.moc"
