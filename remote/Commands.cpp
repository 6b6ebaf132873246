/*
 * Turns a command name and its text parameters into calls on the router and answers with a result
 * map. execute picks the handler by name; route, enable, fallback and view find their output
 * through outputFor, and sources given as text go through resolveSource. These lookups come before
 * a handler's first setter, which is what leaves the router untouched when one fails. state,
 * sceneMaps and viewerMap only read the router. Outputs, scenes and input rows count from 1 in
 * parameters and replies but from 0 in the router's lists, so each crossing adds or subtracts one.
 */
#include "Commands.h"

#include "RouterEngine.h"
#include "RouterOutput.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace remote {

namespace {

const QString kOk = QStringLiteral("ok");
const QString kError = QStringLiteral("error");

QVariantMap failure(const QString& text)
{
    return QVariantMap{{kOk, false}, {kError, text}};
}

// A base-10 integer of 32 bits, else nothing.
std::optional<int> toInt(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The output numbered by "out", checked against the outputs in use before
// anything is computed from it.
RouterOutput* outputFor(const RouterEngine& router, const CommandParams& params)
{
    // A missing "out" reads as an empty text, which toInt refuses, so it ends in null just as
    // "abc" or "0" does.
    const std::optional<int> out = toInt(params.value(QStringLiteral("out")));
    if (!out || *out < 1 || *out > router.outputCount())
        return nullptr;
    // With 4 outputs, "4" asks for position 3, while "5" has already returned null.
    return router.outputAt(*out - 1);
}

// Adds to each scene the number that the scene command accepts as "index", 1 for the first.
QVariantList sceneMaps(const RouterEngine& router)
{
    QVariantList list = router.scenes();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // toMap gives a copy, so the changed map has to be put back into the list.
        QVariantMap scene = list.at(i).toMap();
        scene.insert(QStringLiteral("index"), int(i + 1));
        list[i] = scene;
    }
    return list;
}

// The target is "none" when the router reports no viewer kind, else the input's name or the
// output's number: viewerOutput 0 reads "output: 1". That sum is made in 64 bits so that adding
// one cannot overflow an int.
QVariantMap viewerMap(const RouterEngine& router)
{
    QVariantMap viewer;
    const QString kind = router.viewerKind();
    if (kind.isEmpty())
        viewer.insert(QStringLiteral("target"), QStringLiteral("none"));
    else if (kind == QLatin1String("input"))
        viewer.insert(QStringLiteral("target"), QLatin1String("input: ") + router.viewerInput());
    else
        viewer.insert(QStringLiteral("target"), QStringLiteral("output: %1").arg(qint64(router.viewerOutput()) + 1));
    // Without a receiver these four keys are absent rather than zero, so a reader of the document
    // has to test for them.
    if (const NdiReceiver* receiver = router.viewerReceiver()) {
        viewer.insert(QStringLiteral("connected"), receiver->connected());
        viewer.insert(QStringLiteral("resolution"), receiver->resolution());
        viewer.insert(QStringLiteral("fps"), roundHalfAway(receiver->fps()));
        viewer.insert(QStringLiteral("level_db"), roundHalfAway(receiver->levelDb()));
    }
    return viewer;
}

// The comparison is exact and minds case, so callers lower-case the text first.
bool isOneOf(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (text == QLatin1String(word))
            return true;
    return false;
}

// Gives an output its source and, unless told otherwise, switches it on. A reference that means
// "no source" clears the source but leaves the switch as it was.
QVariantMap route(RouterEngine& router, const CommandParams& params, const QString& outputError)
{
    RouterOutput* output = outputFor(router, params);
    if (!output)
        return failure(outputError);
    const QString reference = params.value(QStringLiteral("source"));
    bool ok = true;
    const QString source = resolveSource(router, reference, &ok);
    if (!ok)
        return failure(QStringLiteral("source inconnue : ") + reference);
    output->setSource(source);
    // A missing "enable" is an empty text, which is not in the list, so the output goes on. With
    // enable=0 the switch keeps its present state; it is not turned off.
    if (!source.isEmpty() && !isOneOf(params.value(QStringLiteral("enable")).toLower(), {"0", "false", "off"}))
        output->setEnabled(true);
    // The values are read back from the output, so the reply shows what it holds after the
    // setters.
    return QVariantMap{{kOk, true},
                       {QStringLiteral("out"), output->index() + 1},
                       {QStringLiteral("source"), output->source()},
                       {QStringLiteral("enabled"), output->enabled()}};
}

// Without "on" the output toggles. Otherwise only the listed words switch it on, and other text,
// an empty one included, switches it off. The router can be const here because the change goes
// through the output's own pointer.
QVariantMap enable(const RouterEngine& router, const CommandParams& params, const QString& outputError)
{
    RouterOutput* output = outputFor(router, params);
    if (!output)
        return failure(outputError);
    const QString on = params.value(QStringLiteral("on"), QStringLiteral("toggle")).toLower();
    if (on == QLatin1String("toggle"))
        output->setEnabled(!output->enabled());
    else
        output->setEnabled(isOneOf(on, {"1", "true", "on", "yes"}));
    return QVariantMap{{kOk, true}, {QStringLiteral("out"), output->index() + 1},
                       {QStringLiteral("enabled"), output->enabled()}};
}

// Finds one scene by number or name, then recalls it. A usable "index" wins; one that is missing,
// malformed or out of range falls through to "name" if there is one.
QVariantMap scene(RouterEngine& router, const CommandParams& params)
{
    const QVariantList scenes = router.scenes();
    const qsizetype n = scenes.size();
    const auto inRange = [n](std::optional<int> i) { return i && *i >= 1 && *i <= n; };
    const auto nameAt = [&](qsizetype i) { return scenes.at(i).toMap().value(QStringLiteral("name")).toString(); };

    qsizetype chosen = -1;
    if (const std::optional<int> index = toInt(params.value(QStringLiteral("index"))); inRange(index)) {
        chosen = *index - 1;
    } else if (params.contains(QStringLiteral("name"))) {
        const QString t = params.value(QStringLiteral("name"));
        // Three tries, each run only while nothing is chosen: the whole name, part of a name, then
        // the text as a number. With scenes "Intro" and "Take 12", name=1 picks "Take 12" because
        // it contains "1"; only without such a name would it mean the first scene.
        for (qsizetype i = 0; i < n && chosen < 0; ++i)
            if (nameAt(i).compare(t, Qt::CaseInsensitive) == 0)
                chosen = i;
        for (qsizetype i = 0; i < n && chosen < 0; ++i)
            if (nameAt(i).contains(t, Qt::CaseInsensitive))
                chosen = i;
        if (const std::optional<int> j = toInt(t); chosen < 0 && inRange(j))
            chosen = *j - 1;
    }
    if (chosen < 0)
        return failure(QStringLiteral("scène introuvable"));
    router.recallScene(int(chosen));
    // The name comes from the list copied before the recall, the same one the position was chosen
    // in.
    return QVariantMap{{kOk, true}, {QStringLiteral("scene"), nameAt(chosen)}};
}

QVariantMap fallback(RouterEngine& router, const CommandParams& params, const QString& outputError)
{
    RouterOutput* output = outputFor(router, params);
    if (!output)
        return failure(outputError);
    const QString mode = params.value(QStringLiteral("mode")).toLower();
    if (!isOneOf(mode, {"none", "black", "bars", "source"}))
        return failure(QStringLiteral("mode : none | black | bars | source"));
    // The fallback source is checked and stored before the mode changes, so the output does not
    // enter "source" mode with an older source still set. A reference meaning "no source" is
    // refused here. The other modes ignore the "source" parameter and leave the stored one alone.
    if (mode == QLatin1String("source")) {
        bool ok = true;
        const QString source = resolveSource(router, params.value(QStringLiteral("source")), &ok);
        if (!ok || source.isEmpty())
            return failure(QStringLiteral("source de repli inconnue"));
        output->setFallbackSource(source);
    }
    output->setFallbackMode(mode);
    return QVariantMap{{kOk, true}, {QStringLiteral("out"), output->index() + 1}, {QStringLiteral("mode"), mode}};
}

// A non-empty "out" takes precedence over "source". With neither, or with a source that resolves
// to none, the viewer closes, and that counts as success.
QVariantMap view(RouterEngine& router, const CommandParams& params, const QString& outputError)
{
    if (!params.value(QStringLiteral("out")).isEmpty()) {
        RouterOutput* output = outputFor(router, params);
        if (!output)
            return failure(outputError);
        router.viewOutput(output->index());
    } else if (params.contains(QStringLiteral("source"))) {
        const QString reference = params.value(QStringLiteral("source"));
        bool ok = true;
        const QString source = resolveSource(router, reference, &ok);
        if (!ok)
            return failure(QStringLiteral("source inconnue : ") + reference);
        if (source.isEmpty())
            router.closeViewer();
        else
            router.viewInput(source);
    } else {
        router.closeViewer();
    }
    return QVariantMap{{kOk, true}, {QStringLiteral("viewer"), viewerMap(router)}};
}

} // namespace

int roundHalfAway(double value)
{
    // Converting NaN or an infinity to int is undefined, so these readings become 0.
    if (!std::isfinite(value))
        return 0;
    // Adds a half with the value's own sign, then cuts the fraction: 29.97 becomes 30.47, then 30;
    // -2.6 becomes -3.1, then -3.
    const double rounded = std::trunc(value + std::copysign(0.5, value));
    // Values beyond int are held at its limits, since converting them would be undefined too.
    if (rounded >= 2147483647.0)
        return std::numeric_limits<int>::max();
    if (rounded <= -2147483648.0)
        return std::numeric_limits<int>::min();
    return int(rounded);
}

// An empty result means either "no source" or "not found"; only `ok` tells them apart, so a caller
// that passes null cannot distinguish the two.
QString resolveSource(const RouterEngine& router, const QString& reference, bool* ok)
{
    if (ok)
        *ok = true;
    const QString text = reference.trimmed();
    if (text.isEmpty() || isOneOf(text.toLower(), {"none", "off", "-", "aucune"}))
        return QString();
    const QStringList inputs = router.inputs();
    // A row outside the list is not yet a failure: "#9" with 3 inputs goes on to be tried as a
    // name.
    if (text.startsWith(QLatin1Char('#'))) {
        const std::optional<int> row = toInt(text.mid(1));
        if (row && *row >= 1 && *row <= inputs.size())
            return inputs.at(*row - 1);
    }
    // The exact match has to come first. With inputs "CAM 10" and "CAM 1", the text "CAM 1" finds
    // the second here, while the search below would stop at "CAM 10".
    if (inputs.contains(text))
        return text;
    for (const QString& input : inputs)
        if (input.contains(text, Qt::CaseInsensitive))
            return input;
    if (ok)
        *ok = false;
    return QString();
}

QVariantMap state(const RouterEngine& router, const QString& settingsError)
{
    QVariantList outputs;
    for (QObject* object : router.outputs()) {
        // The cast is unchecked: it relies on outputs() holding nothing but RouterOutput objects.
        const auto* output = static_cast<const RouterOutput*>(object);
        QVariantMap map{{QStringLiteral("out"), output->index() + 1},
                        {QStringLiteral("name"), output->name()},
                        {QStringLiteral("enabled"), output->enabled()},
                        {QStringLiteral("source"), output->source()},
                        {QStringLiteral("live"), output->live()},
                        {QStringLiteral("fallback"), QVariantMap{{QStringLiteral("mode"), output->fallbackMode()},
                                                                 {QStringLiteral("source"), output->fallbackSource()},
                                                                 {QStringLiteral("active"), output->inFallback()}}}};
        // Only while the output is on but not on the network.
        if (!output->error().isEmpty())
            map.insert(QStringLiteral("error"), output->error());
        outputs.append(map);
    }
    QVariantMap document{{kOk, true},
                         {QStringLiteral("outputs"), outputs},
                         {QStringLiteral("sources"), router.inputs()},
                         {QStringLiteral("scenes"), sceneMaps(router)},
                         {QStringLiteral("viewer"), viewerMap(router)}};
    // The key exists only when there is an error to tell, and "ok" stays true beside it.
    if (!settingsError.isEmpty())
        document.insert(QStringLiteral("settings_error"), settingsError);
    return document;
}

QVariantMap execute(RouterEngine& router, const QString& command, const CommandParams& params,
                    const QString& settingsError)
{
    // Built once for the handlers that need an output, with the present count: 4 outputs give
    // "(1–4)".
    const QString outputError = QStringLiteral("sortie invalide (1–%1)").arg(router.outputCount());
    // Names match in either case; the unknown-command text below still quotes the spelling
    // received.
    const QString c = command.toLower();
    if (c == QLatin1String("state") || c == QLatin1String("status"))
        return state(router, settingsError);
    if (c == QLatin1String("sources"))
        return QVariantMap{{kOk, true}, {QStringLiteral("sources"), router.inputs()}};
    if (c == QLatin1String("scenes"))
        return QVariantMap{{kOk, true}, {QStringLiteral("scenes"), sceneMaps(router)}};
    if (c == QLatin1String("clear")) {
        router.clearAll();
        return QVariantMap{{kOk, true}};
    }
    if (c == QLatin1String("route"))
        return route(router, params, outputError);
    if (c == QLatin1String("enable"))
        return enable(router, params, outputError);
    if (c == QLatin1String("scene"))
        return scene(router, params);
    if (c == QLatin1String("fallback"))
        return fallback(router, params, outputError);
    if (c == QLatin1String("view"))
        return view(router, params, outputError);
    return failure(QStringLiteral("commande inconnue : ") + command);
}

} // namespace remote
