// The scene store: the JSON form of the router's scenes under
// "router/scenes", and the reading of scene records.
#pragma once

#include <QByteArray>
#include <QVariant>
#include <QList>
#include <QVariantMap>

namespace routing {

// The JSON text of the stored value of "router/scenes". Qt's INI store
// reads a byte array whose closing parenthesis was lost (a file cut short)
// back as the text "@ByteArray(…": the bytes are taken back from it.
QByteArray sceneStoreBytes(const QVariant& stored);

// Every scene that can be read from `json`, in stored order. A document
// broken somewhere (cut short, a damaged scene) still gives the scenes
// around the damage, and the parts that cannot be read are left out;
// nothing here fails or throws. An element that is not an object reads as
// a scene with no name and no outputs, which keeps the element's value for
// serializeScenes as long as it is not edited.
QList<QVariantMap> parseScenes(const QByteArray& json);

// Compact JSON array of the scenes, members in alphabetical order.
QByteArray serializeScenes(const QList<QVariantMap>& scenes);

struct SceneEntry
{
    int index = 0;
    QString source;
    bool enabled = false;
};

// The output entries of a scene that can be read: entries that are not
// objects are left out, and an index that is not a whole number in range
// reads as -1, which no output has.
QList<SceneEntry> sceneEntries(const QVariantMap& scene);

} // namespace routing
