// Scenes: named snapshots of the routing of the outputs in use.
#include "RouterEngine.h"

#include "SceneStore.h"
#include "SettingsStore.h"

namespace {

const QString kStoreKey = QStringLiteral("router/scenes");
const QString kNameKey = QStringLiteral("name");
const QString kOutputsKey = QStringLiteral("outputs");

} // namespace

void RouterEngine::loadScenes()
{
    // Reading never writes: a damaged store stays as it is until the
    // operator changes a scene, and then keeps every scene that was read.
    m_storedScenes = routing::parseScenes(routing::sceneStoreBytes(SettingsStore::instance().value(kStoreKey)));
}

// Writes the whole list, so it must follow every change to m_storedScenes.
void RouterEngine::persistScenes() const
{
    SettingsStore::instance().setValue(kStoreKey, routing::serializeScenes(m_storedScenes));
}

QVariantList RouterEngine::currentState() const
{
    QVariantList state;
    state.reserve(m_outputCount);
    for (int i = 0; i < m_outputCount; ++i) {
        const RouterOutput* output = m_allOutputs.at(i);
        state.append(QVariantMap{{QStringLiteral("index"), output->index()},
                                 {QStringLiteral("source"), output->source()},
                                 {QStringLiteral("enabled"), output->enabled()}});
    }
    return state;
}

// A scene is active when no entry differs from its output in source or on state. Entries for
// outputs not in use are skipped: with 8 in use, an entry for index 10 cannot make the scene
// inactive. A scene without entries therefore counts as active.
bool RouterEngine::sceneActive(const QVariantMap& scene) const
{
    const QList<routing::SceneEntry> entries = routing::sceneEntries(scene);
    for (const routing::SceneEntry& entry : entries) {
        if (entry.index < 0 || entry.index >= m_outputCount)
            continue;
        const RouterOutput* output = m_allOutputs.at(entry.index);
        if (entry.source != output->source() || entry.enabled != output->enabled())
            return false;
    }
    return true;
}

// The active flag is worked out at each read and not stored, so it is only as fresh as the last
// scenesChanged that made a reader ask again.
QVariantList RouterEngine::scenes() const
{
    QVariantList list;
    list.reserve(m_storedScenes.size());
    for (const QVariantMap& scene : m_storedScenes)
        list.append(QVariantMap{{kNameKey, scene.value(kNameKey)},
                                {QStringLiteral("active"), sceneActive(scene)}});
    return list;
}

void RouterEngine::saveScene(const QString& name)
{
    QString trimmed = name.trimmed();
    // With two scenes stored, a blank name becomes "Scène 3". Names need not be unique, as scenes
    // are addressed by their index.
    if (trimmed.isEmpty())
        trimmed = QStringLiteral("Scène %1").arg(m_storedScenes.size() + 1);
    m_storedScenes.append(QVariantMap{{kNameKey, trimmed}, {kOutputsKey, currentState()}});
    persistScenes();
    emit scenesChanged();
}

void RouterEngine::updateScene(int index)
{
    if (index < 0 || index >= m_storedScenes.size())
        return;
    // Replaces the outputs entry only; the scene keeps its name and its place in the list.
    m_storedScenes[index].insert(kOutputsKey, currentState());
    persistScenes();
    emit scenesChanged();
}

void RouterEngine::renameScene(int index, const QString& name)
{
    const QString trimmed = name.trimmed();
    // A blank name is refused and the old one stays, unlike in saveScene, which makes one up.
    if (index < 0 || index >= m_storedScenes.size() || trimmed.isEmpty())
        return;
    m_storedScenes[index].insert(kNameKey, trimmed);
    persistScenes();
    emit scenesChanged();
}

void RouterEngine::deleteScene(int index)
{
    if (index < 0 || index >= m_storedScenes.size())
        return;
    // Later scenes move down by one: after deleting index 1, the former index 2 answers to 1.
    m_storedScenes.removeAt(index);
    persistScenes();
    emit scenesChanged();
}

void RouterEngine::recallScene(int index)
{
    if (index < 0 || index >= m_storedScenes.size())
        return;
    // A copy: each setter below re-applies an output and signals, and a
    // handler may change the scene list meanwhile.
    const QList<routing::SceneEntry> entries = routing::sceneEntries(m_storedScenes.at(index));
    for (const routing::SceneEntry& entry : entries) {
        // Checked against all 16 outputs and not just those in use, so an entry beyond
        // m_outputCount still sets its output. Outputs the scene does not mention keep their
        // routing.
        if (entry.index < 0 || entry.index >= kOutputs)
            continue;
        RouterOutput* output = m_allOutputs.at(entry.index);
        // The source goes first, so an output that the scene turns on is already set to its new
        // source when it is enabled. A setter whose value is unchanged returns at once.
        output->setSource(entry.source);
        output->setEnabled(entry.enabled);
    }
    emit scenesChanged();
}
