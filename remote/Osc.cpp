/*
 * Decodes datagrams into messages, then turns a message's address and arguments into a command
 * with named text parameters. parseOsc and parseBundle call each other: a bundle is cut into
 * elements, and each goes back through parseOsc one level deeper, so nested messages land in one
 * flat list. Within a message a single read position moves from the address to the type tags and
 * on through the argument data, so data that yields no argument must still be stepped over.
 * oscToCommand works on the decoded texts alone.
 */
#include "Osc.h"

#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

quint32 readBig32(const char* p)
{
    // Unsigned bytes keep a value of 0x80 or more from being sign-extended over the higher bytes.
    // The bytes 00 00 01 02 give 258, whatever the alignment of p.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

qint32 readInt32(const char* p)
{
    return qint32(readBig32(p));
}

float readFloat32(const char* p)
{
    const quint32 bits = readBig32(p);
    float value;
    // Copying the bits avoids reading an integer through a float pointer, which is undefined. 3F
    // 80 00 00 gives 1.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

qint32 truncateToInt(float value)
{
    // Not a number, or outside the 32-bit range: the lowest integer.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return std::numeric_limits<qint32>::min();
    // The cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2. It is undefined for values
    // outside the range tested above.
    return qint32(value);
}

qsizetype align4(qsizetype n)
{
    // Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
    return (n + 3) & ~qsizetype(3);
}

void parseBundle(QByteArrayView data, QList<OscMessage>& out, int depth)
{
    const qsizetype len = data.size();
    // A bundle's header takes 16 bytes and an element's size 4, so fewer than 20 hold no element.
    // The depth test bounds the recursion.
    if (len < 20 || depth >= osc::kMaxBundleDepth)
        return;
    qsizetype p = 16;
    while (len - p >= 4) {
        const qint32 size = readInt32(data.data() + p);
        // Compared against what is left, so a huge size cannot overflow.
        if (size <= 0 || size > len - (p + 4))
            return;
        parseOsc(data.sliced(p + 4, size), out, depth + 1);
        // No padding is added between elements. In a 48-byte bundle, a size of 28 at 16 just fits
        // the 28 bytes left after it, and p becomes 48, which ends the loop.
        p += 4 + size;
    }
}

} // namespace

bool readOscString(QByteArrayView data, qsizetype& pos, QString& text)
{
    if (pos < 0 || pos >= data.size())
        return false;
    const void* nul = std::memchr(data.data() + pos, 0, size_t(data.size() - pos));
    if (!nul)
        return false;
    const qsizetype n = static_cast<const char*>(nul) - (data.data() + pos);
    text = QString::fromUtf8(data.data() + pos, n);
    // The 1 counts the NUL. "/orn" at 0 ends at 5 and moves pos to 8, even when the data stops at
    // byte 5.
    pos = align4(pos + n + 1);
    return true;
}

void parseOsc(QByteArrayView data, QList<OscMessage>& out, int depth)
{
    const qsizetype len = data.size();
    // Tested before the address, since a bundle does not begin with a slash and would be dropped
    // below.
    if (len > 15 && std::memcmp(data.data(), "#bundle", 7) == 0) {
        parseBundle(data, out, depth);
        return;
    }

    qsizetype pos = 0;
    OscMessage message;
    if (!readOscString(data, pos, message.address) || !message.address.startsWith(QLatin1Char('/')))
        return;
    QString tags;
    // A message without a tag string is still kept, with no arguments.
    if (readOscString(data, pos, tags) && tags.startsWith(QLatin1Char(','))) {
        // Positions may run past the end after a string's alignment; every
        // read below checks what remains first.
        const auto remains = [&](qsizetype n) { return pos <= len && len - pos >= n; };
        // Starts at 1 to pass over the comma. Tags and data advance separately: T and F take no
        // bytes, and a number whose bytes are missing adds no argument.
        for (qsizetype t = 1; t < tags.size(); ++t) {
            switch (tags.at(t).unicode()) {
            case 'i':
                if (remains(4)) {
                    message.args.append({OscArg::Integer, QString::number(readInt32(data.data() + pos))});
                    pos += 4;
                }
                break;
            case 'f':
                if (remains(4)) {
                    message.args.append(
                        {OscArg::Float, QString::number(truncateToInt(readFloat32(data.data() + pos)))});
                    pos += 4;
                }
                break;
            case 's':
            case 'S': {
                QString text;
                if (readOscString(data, pos, text))
                    message.args.append({OscArg::String, text});
                break;
            }
            case 'T':
                message.args.append({OscArg::Boolean, QStringLiteral("1")});
                break;
            case 'F':
                message.args.append({OscArg::Boolean, QStringLiteral("0")});
                break;
            case 'b':
                if (remains(4)) {
                    // The size counts the blob's own bytes, without padding: a size of 5 moves the
                    // position by 4 + 8 = 12. No argument is added.
                    const qint32 size = readInt32(data.data() + pos);
                    // A size that does not fit what is left ends the data:
                    // the position never goes backwards nor past the end.
                    if (size < 0 || size > len - (pos + 4))
                        pos = len;
                    else
                        pos = qMin(len, pos + 4 + align4(size));
                }
                break;
            case 'd':
            case 'h':
            case 't':
                // These take 8 bytes and add no argument, but the position must pass them for the
                // next tag to read its own data.
                pos = qMin(len, pos + 8);
                break;
            default:
                break;
            }
        }
    }
    out.append(std::move(message));
}

namespace {

QString argText(const QList<OscArg>& args, qsizetype i)
{
    return i < args.size() ? args.at(i).text : QString();
}

// A number names a row of the router's input list; a string or a boolean
// stands as it is.
QString rowForm(const QList<OscArg>& args, qsizetype i)
{
    if (i >= args.size())
        return QString();
    const OscArg& arg = args.at(i);
    if (arg.kind == OscArg::Integer || arg.kind == OscArg::Float)
        return QLatin1Char('#') + arg.text;
    return arg.text;
}

} // namespace

bool oscToCommand(const QString& address, const QList<OscArg>& args, QString& command, CommandParams& params)
{
    // Empty parts are dropped, so doubled or trailing slashes change nothing. Only the prefix and
    // the command are lowered here; later parts keep their case.
    const QStringList parts = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2 || parts.at(0).toLower() != QLatin1String("orn"))
        return false;
    const QString c = parts.at(1).toLower();
    const bool more = parts.size() > 2;
    const auto part = [&](qsizetype i) { return 2 + i < parts.size() ? parts.at(2 + i) : QString(); };
    const auto a = [&](qsizetype i) { return argText(args, i); };
    // Cleared so that nothing from an earlier message remains. An unknown command therefore
    // returns false with params empty and command untouched.
    params.clear();

    if (c == QLatin1String("route")) {
        if (more) {
            params.insert(QStringLiteral("out"), part(0));
            // "/orn/route/2/5", "/orn/route/2" with the integer 5, and "/orn/route" with 2 and 5
            // all give out "2" and source "#5".
            params.insert(QStringLiteral("source"), parts.size() > 3 ? QLatin1Char('#') + part(1) : rowForm(args, 0));
        } else {
            params.insert(QStringLiteral("out"), a(0));
            params.insert(QStringLiteral("source"), rowForm(args, 1));
        }
    } else if (c == QLatin1String("enable")) {
        if (more) {
            params.insert(QStringLiteral("out"), part(0));
            params.insert(QStringLiteral("on"), args.isEmpty() ? QStringLiteral("toggle") : a(0));
        } else {
            params.insert(QStringLiteral("out"), a(0));
            params.insert(QStringLiteral("on"), args.size() < 2 ? QStringLiteral("toggle") : a(1));
        }
    } else if (c == QLatin1String("scene")) {
        if (more)
            params.insert(QStringLiteral("index"), part(0));
        else if (!args.isEmpty())
            params.insert(args.at(0).kind == OscArg::String ? QStringLiteral("name") : QStringLiteral("index"), a(0));
    } else if (c == QLatin1String("fallback")) {
        // With the output in the address, the arguments start at the mode; otherwise the output
        // comes first and shifts them by one.
        const qsizetype first = more ? 0 : 1;
        params.insert(QStringLiteral("out"), more ? part(0) : a(0));
        params.insert(QStringLiteral("mode"), a(first));
        params.insert(QStringLiteral("source"), a(first + 1));
    } else if (c == QLatin1String("view")) {
        if (more) {
            const QString kind = part(0).toLower();
            if (kind == QLatin1String("out"))
                params.insert(QStringLiteral("out"), a(0));
            else if (kind == QLatin1String("in"))
                params.insert(QStringLiteral("source"), rowForm(args, 0));
        }
    } else if (c != QLatin1String("clear") && c != QLatin1String("state") && c != QLatin1String("sources")
               && c != QLatin1String("scenes")) {
        return false;
    }
    command = c;
    return true;
}
