// Shared by the interop tests: names on the network and the checks that a
// process really runs on the NDI runtime, in the harness's namespace.
#pragma once

#include "LoopbackOnly.h"
#include "Ndi.h"
#include "PeerProcess.h"

#include <QHostInfo>
#include <QString>

namespace interop {

// The full NDI name of a source of this machine.
inline QString fullName(const QString& own)
{
    return QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0).toUpper() + QStringLiteral(" (") + own
           + QLatin1Char(')');
}

// Video and audio report lines of the peer, decoded.
struct Video
{
    qint64 timecode;
    int width, height, rateN, rateD;
    QString fourcc, checksum;
    int centreLuma, quarterLuma;
    std::chrono::steady_clock::time_point at;
};

struct Audio
{
    qint64 timecode;
    int rate, channels, samples;
    double peak, hz;
};

inline std::vector<Video> videoOf(const PeerProcess& peer, size_t from = 0)
{
    std::vector<Video> out;
    for (const PeerLine& l : peer.linesOf(QStringLiteral("video"), from))
        out.push_back({l.words[1].toLongLong(), l.words[2].toInt(), l.words[3].toInt(), l.words[4].toInt(),
                       l.words[5].toInt(), l.words[6], l.words[7], l.words[8].toInt(), l.words[9].toInt(), l.at});
    return out;
}

inline std::vector<Audio> audioOf(const PeerProcess& peer, size_t from = 0)
{
    std::vector<Audio> out;
    for (const PeerLine& l : peer.linesOf(QStringLiteral("audio"), from))
        out.push_back({l.words[1].toLongLong(), l.words[2].toInt(), l.words[3].toInt(), l.words[4].toInt(),
                       l.words[5].toDouble(), l.words[6].toDouble()});
    return out;
}

// The peer's sender numbers its frames: timecode 10 s + n frame periods.
inline bool fromPeerSender(qint64 timecode, qint64 period)
{
    return timecode >= 100000000 && (timecode - 100000000) % period == 0;
}

} // namespace interop
