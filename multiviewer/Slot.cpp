#include "Slot.h"

#include "SettingsStore.h"
#include "StoredNumbers.h"

#include <cmath>

namespace {

// How soon a frozen source that sends again is shown live.
constexpr int kReturnCheckMs = 200;

} // namespace

NDIlib_video_frame_v2_t Slot::forClock(const NDIlib_video_frame_v2_t& frame)
{
    // The clock holds each send for the period the frame declares: a source
    // that declares 1/1000 frame a second would hold the receive thread (and
    // a rename, and a stop) for 1000 s per frame. Outside 1 to 240 frames a
    // second the frame goes out declared at 240, which the clock never holds
    // for more than a few milliseconds. Only the header is copied.
    const double rate = frame.frame_rate_D > 0 ? double(frame.frame_rate_N) / frame.frame_rate_D : 0.0;
    NDIlib_video_frame_v2_t out = frame;
    if (!(rate >= 1.0 && rate <= 240.0)) {
        out.frame_rate_N = 240;
        out.frame_rate_D = 1;
    }
    return out;
}

NDIlib_audio_frame_v3_t Slot::forClock(const NDIlib_audio_frame_v3_t& frame)
{
    // Audio is paced by its length: a block that declares one sample a second
    // would be held for as many seconds as it has samples. Outside 8 to
    // 192 kHz the block goes out declared at 48 kHz.
    NDIlib_audio_frame_v3_t out = frame;
    if (frame.sample_rate < 8000 || frame.sample_rate > 192000)
        out.sample_rate = 48000;
    return out;
}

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
    m_liveCheck.setSingleShot(true);
    connect(&m_liveCheck, &QTimer::timeout, this, &Slot::updateLive);
    connect(&m_receiver, &NdiReceiver::connectedChanged, this, &Slot::updateLive);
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
    pos = qBound(0, pos, 4);
    if (pos == m_clockPos)
        return;
    m_clockPos = pos;
    SettingsStore::instance().setValue(key("clockPos"), m_clockPos);
    emit clockChanged();
}

void Slot::setClockScale(double scale)
{
    if (!std::isfinite(scale) || qFuzzyCompare(scale, m_clockScale))
        return;
    m_clockScale = scale;
    SettingsStore::instance().setValue(key("clockScale"), m_clockScale);
    emit clockChanged();
}

void Slot::syncForward()
{
    const bool forwarding = m_forwardEnabled && !m_sourceName.isEmpty();
    if (forwarding)
        m_sender.open(effectiveOutputName().toUtf8());
    else
        m_sender.close();
    if (forwarding) {
        m_receiver.addRawSink(
            kForwardSinkKey,
            [this](const NDIlib_video_frame_v2_t* f) {
                const NDIlib_video_frame_v2_t paced = forClock(*f);
                m_sender.sendVideo(&paced);
            },
            [this](const NDIlib_audio_frame_v3_t* f) {
                const NDIlib_audio_frame_v3_t paced = forClock(*f);
                m_sender.sendAudio(&paced);
            });
    } else {
        m_receiver.removeRawSink(kForwardSinkKey);
    }
    emit forwardChanged();
}

void Slot::updateLive()
{
    const bool connected = m_receiver.connected();
    const bool live = connected && m_receiver.picturesFlow();
    if (!connected)
        m_liveCheck.stop();
    else if (live) // until the last picture is too old, at the earliest
        m_liveCheck.start(int(NdiReceiver::kPictureLossMs - m_receiver.msSinceVideo()));
    else
        m_liveCheck.start(kReturnCheckMs);
    if (live == m_live)
        return;
    m_live = live;
    emit liveChanged();
}
