// libFuzzer harness: any datagram through the OSC decoder and the address
// mapping. Every message stands on bytes of its own ("/" and a NUL at the
// least), and what maps is one of the known commands.
#include "Osc.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QSet<QString> known{"route", "enable", "scene", "fallback", "view",
                                     "clear", "state", "sources", "scenes"};
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<OscMessage> messages;
    parseOsc(datagram, messages);
    if (messages.size() > qsizetype(size / 2))
        std::abort();
    for (const OscMessage& m : std::as_const(messages)) {
        if (!m.address.startsWith(QLatin1Char('/')))
            std::abort();
        QString command;
        CommandParams params;
        if (oscToCommand(m.address, m.args, command, params) && !known.contains(command))
            std::abort();
    }
    for (qsizetype pos = 0; pos < qsizetype(size) && pos < 64; ++pos) {
        qsizetype p = pos;
        QString text;
        if (readOscString(datagram, p, text) && (p <= pos || p > qsizetype(size) + 3 || p % 4))
            std::abort();
    }
    return 0;
}
