// OSC 1.0 decoding of the datagrams that reach the control server, and the
// mapping of addresses under /orn/ onto the remote command set. Pure
// functions: no socket, no router.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

struct OscArg
{
    enum Kind { Integer = 0, Float = 1, String = 2, Boolean = 3 };
    int kind = Integer;
    QString text; // integers and truncated floats in decimal, booleans "1" / "0"
};

struct OscMessage
{
    QString address;
    QList<OscArg> args;
};

using CommandParams = QMap<QString, QString>;

namespace osc {
// Bundles nested deeper than this are ignored, with everything inside them.
constexpr int kMaxBundleDepth = 8;
}

// Appends the messages of one datagram (or bundle element) to `out`, in the
// order in which they stand, nested bundles flattened depth first. Reads the
// bytes in place; never reads outside `data`; a malformed datagram gives
// fewer or no messages. `depth` counts the bundles around `data`.
void parseOsc(QByteArrayView data, QList<OscMessage>& out, int depth = 0);

// Reads the NUL-terminated string at `pos`, then moves `pos` to the next
// multiple of 4. False, with `pos` and `text` unchanged, when `pos` is at or
// past the end or no NUL follows it.
bool readOscString(QByteArrayView data, qsizetype& pos, QString& text);

// The command and parameters of one message; false when it maps to none.
bool oscToCommand(const QString& address, const QList<OscArg>& args, QString& command, CommandParams& params);
