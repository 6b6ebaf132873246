/*
 * Keeps one tile's settings and its re-send in step. The constructor loads the settings; after
 * that each setter drops a value that changes nothing, stores a new one at once and signals it.
 * Whatever bears on the re-send (its switch, its source or a name it may be published under) ends
 * in syncForward(), which opens or closes the sender and ties it to the receiver.
 */
#include "Slot.h"

#include "SettingsStore.h"
#include "StoredNumbers.h"

#include <cmath>

Slot::Slot(int index, QObject* parent) : QObject(parent), m_index(index)
{
    const SettingsStore& s = SettingsStore::instance();
    m_sourceName = s.value(key("source")).toString();
    m_alias = s.value(key("alias")).toString();
    m_forwardEnabled = s.value(key("forward"), false).toBool();
    m_outputName = s.value(key("forwardName")).toString();
    m_showClock = s.value(key("clock"), false).toBool();
    m_clockPos = s.value(key("clockPos"), 2).toInt();
    m_clockScale = stored::number(s, key("clockScale"), 0.35);
    connect(&m_sender, &NdiSender::errorChanged, this, &Slot::forwardChanged);
    connect(&m_receiver, &NdiReceiver::liveChanged, this, &Slot::liveChanged);
    // Comes last, as it needs the switch and the names loaded: it may open the sender right away.
    syncForward();
}

Slot::~Slot()
{
    // The receive thread must be gone before the sender it sends through.
    m_receiver.removeRawSink(kForwardSinkKey);
    m_receiver.stop();
}

QString Slot::key(const char* name) const
{
    // The alias of slot 3 is kept under slots/3/alias.
    return QStringLiteral("slots/%1/%2").arg(m_index).arg(QLatin1String(name));
}

QString Slot::displayName() const
{
    if (!m_alias.isEmpty())
        return m_alias;
    if (!m_sourceName.isEmpty())
        return m_sourceName;
    return QStringLiteral("— aucune —");
}

QString Slot::effectiveOutputName() const
{
    if (!m_outputName.isEmpty())
        return m_outputName;
    // An alias of CAM 1 gives ORN – CAM 1; without an alias the source's name takes its place.
    return QStringLiteral("ORN – %1").arg(displayName());
}

void Slot::setSourceName(const QString& name)
{
    if (name == m_sourceName)
        return;
    m_sourceName = name;
    SettingsStore::instance().setValue(key("source"), m_sourceName);
    emit sourceNameChanged();
    emit displayNameChanged();
    syncForward();
}

void Slot::setAlias(const QString& alias)
{
    // An alias equal to the source's name is stored as empty, so the tile's name follows the
    // source when that changes later.
    const QString value = alias == m_sourceName ? QString() : alias.trimmed();
    if (value == m_alias)
        return;
    m_alias = value;
    SettingsStore::instance().setValue(key("alias"), m_alias);
    emit aliasChanged();
    emit displayNameChanged();
    syncForward();
}

void Slot::setForwardEnabled(bool on)
{
    if (on == m_forwardEnabled)
        return;
    m_forwardEnabled = on;
    SettingsStore::instance().setValue(key("forward"), m_forwardEnabled);
    syncForward();
}

void Slot::setOutputName(const QString& name)
{
    const QString value = name.trimmed();
    if (value == m_outputName)
        return;
    m_outputName = value;
    SettingsStore::instance().setValue(key("forwardName"), m_outputName);
    syncForward();
}

void Slot::setShowClock(bool on)
{
    if (on == m_showClock)
        return;
    m_showClock = on;
    SettingsStore::instance().setValue(key("clock"), m_showClock);
    emit clockChanged();
}

void Slot::setClockPos(int pos)
{
    // Clamped before the comparison: 7 becomes 4, and changes nothing when the clock is already
    // there.
    pos = qBound(0, pos, 4);
    if (pos == m_clockPos)
        return;
    m_clockPos = pos;
    SettingsStore::instance().setValue(key("clockPos"), m_clockPos);
    emit clockChanged();
}

void Slot::setClockScale(double scale)
{
    // NaN never compares equal, so without the first test it would be stored and signalled at each
    // call.
    if (!std::isfinite(scale) || qFuzzyCompare(scale, m_clockScale))
        return;
    m_clockScale = scale;
    SettingsStore::instance().setValue(key("clockScale"), m_clockScale);
    emit clockChanged();
}

void Slot::syncForward()
{
    const bool forwarding = m_forwardEnabled && !m_sourceName.isEmpty();
    if (forwarding) {
        m_sender.open(effectiveOutputName().toUtf8());
        m_receiver.addRawSink(
            kForwardSinkKey, [this](const NDIlib_video_frame_v2_t* f) { m_sender.sendVideo(f); },
            [this](const NDIlib_audio_frame_v3_t* f) { m_sender.sendAudio(f); });
    } else {
        m_sender.close();
        m_receiver.removeRawSink(kForwardSinkKey);
    }
    // Sent even when the re-send stays off, since effectiveOutputName may have changed with the
    // alias or the source.
    emit forwardChanged();
}
