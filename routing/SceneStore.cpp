/*
 * Turns the stored scene value into a list of variant maps and back into JSON. Bytes recovered
 * from the settings value go to the parser, which falls back to an element-by-element scan when
 * the document as a whole does not parse. Scenes stay generic maps, so members this code does not
 * know survive a load and save. An element that is not an object travels under a reserved key,
 * which the parsing and serializing sides share. Output entries are decoded from a scene map
 * separately, on request.
 */
#include "SceneStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <climits>
#include <cmath>

namespace routing {

namespace {

// Where a scene read from an element that is not an object keeps that
// element. No scene member has this name.
const QString kKeptElementKey = QStringLiteral("\u0001element");

// Both the normal parse and the salvage scan add their elements through here, so a given element
// reads the same whichever way it was reached.
void appendElement(QList<QVariantMap>& scenes, const QJsonValue& value)
{
    if (value.isObject())
        scenes.append(value.toObject().toVariantMap());
    else
        scenes.append(QVariantMap{{kKeptElementKey, value.toVariant()}});
}

// For a document that does not parse: cut the top-level array into its
// elements by scanning brackets and strings, and keep each element that
// parses on its own.
QList<QVariantMap> salvage(const QByteArray& json)
{
    QList<QVariantMap> scenes;
    qsizetype i = 0;
    while (i < json.size() && QChar::isSpace(uchar(json.at(i))))
        ++i;
    // Without an opening bracket there is no list to cut up, so the result is empty.
    if (i >= json.size() || json.at(i) != '[')
        return scenes;

    const auto take = [&](qsizetype from, qsizetype to) {
        const QByteArray element = json.mid(from, to - from).trimmed();
        if (element.isEmpty())
            return;
        QJsonParseError error;
        // The added brackets let a bare value such as 12 be parsed as a document too. The size
        // check then requires that the text held exactly one element.
        const QJsonDocument doc = QJsonDocument::fromJson('[' + element + ']', &error);
        if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1)
            appendElement(scenes, doc.array().at(0));
    };

    // Depth 1 means directly inside the top-level array. For [{"a":1,"b":2},{"c": the comma
    // between a and b is at depth 2 and ignored, the one after the brace is at depth 1 and cuts.
    // The first object is kept, and the unfinished second one fails to parse and is dropped.
    int depth = 1;
    bool inString = false;
    bool escaped = false;
    qsizetype start = i + 1;
    for (++i; i < json.size(); ++i) {
        const char c = json.at(i);
        // Brackets and commas inside a string are text and must not move the depth or cut an
        // element. A backslash shields the next character, so \" does not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            // Both kinds of closing bracket count alike; a mismatched pair is caught when the
            // element is parsed. Anything after the end of the top-level array is ignored.
            if (--depth == 0) {
                take(start, i);
                return scenes;
            }
            break;
        case ',':
            if (depth == 1) {
                take(start, i);
                start = i + 1;
            }
            break;
        default:
            break;
        }
    }
    take(start, json.size()); // cut short: the last element rarely survives
    return scenes;
}

int readIndex(const QVariantMap& entry)
{
    // A missing index reads as 0, the default of SceneEntry, while one that is present but
    // unusable reads as -1.
    const auto it = entry.constFind(QStringLiteral("index"));
    if (it == entry.cend())
        return 0;
    const QVariant& value = it.value();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt: {
        // Converted here rather than by QVariant: a huge or non-finite
        // number must not reach an integer conversion.
        const double d = value.toDouble();
        // 2.0 gives 2 and 2.5 gives -1. The range is tested before the cast because converting an
        // out-of-range double to int is undefined.
        if (!std::isfinite(d) || d < double(INT_MIN) || d > double(INT_MAX) || d != std::trunc(d))
            return -1;
        return int(d);
    }
    case QMetaType::QString: {
        bool ok = false;
        const int index = value.toString().trimmed().toInt(&ok);
        return ok ? index : -1;
    }
    default:
        return -1;
    }
}

} // namespace

QByteArray sceneStoreBytes(const QVariant& stored)
{
    static const QString prefix = QStringLiteral("@ByteArray(");
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        // The INI reader has already undone the escapes: each character is
        // one byte of the array.
        if (text.startsWith(prefix))
            return text.mid(prefix.size()).toLatin1();
    }
    return stored.toByteArray();
}

QList<QVariantMap> parseScenes(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return salvage(json);
    QList<QVariantMap> scenes;
    // Valid JSON with something other than an array at the top holds no scenes and is not
    // salvaged.
    if (!doc.isArray())
        return scenes;
    const QJsonArray array = doc.array();
    scenes.reserve(array.size());
    for (const QJsonValue& value : array)
        appendElement(scenes, value);
    return scenes;
}

QByteArray serializeScenes(const QList<QVariantMap>& scenes)
{
    QJsonArray array;
    for (const QVariantMap& scene : scenes) {
        const auto kept = scene.constFind(kKeptElementKey);
        if (kept == scene.cend()) {
            array.append(QJsonObject::fromVariantMap(scene));
        } else if (scene.size() == 1) {
            array.append(QJsonValue::fromVariant(kept.value()));
        } else {
            // Named or given outputs since: a scene of its own now.
            QVariantMap edited = scene;
            edited.remove(kKeptElementKey);
            array.append(QJsonObject::fromVariantMap(edited));
        }
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<SceneEntry> sceneEntries(const QVariantMap& scene)
{
    QList<SceneEntry> entries;
    const QVariant outputs = scene.value(QStringLiteral("outputs"));
    // This also covers a scene without outputs, whose value is an invalid variant.
    if (outputs.typeId() != QMetaType::QVariantList)
        return entries;
    const QVariantList list = outputs.toList();
    entries.reserve(list.size());
    for (const QVariant& item : list) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = item.toMap();
        SceneEntry e;
        // An entry with a bad index stays in the list with -1, so the caller has to check the
        // index before using it.
        e.index = readIndex(entry);
        e.source = entry.value(QStringLiteral("source")).toString();
        e.enabled = entry.value(QStringLiteral("enabled")).toBool();
        entries.append(e);
    }
    return entries;
}

} // namespace routing
