// Hand-built OSC datagrams for the tests: big-endian numbers, strings
// padded with NULs to a multiple of 4, bundles of elements.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <cstring>

class OscBuilder
{
public:
    OscBuilder& str(const QByteArray& text)
    {
        m_data += text;
        m_data += '\0';
        while (m_data.size() % 4)
            m_data += '\0';
        return *this;
    }
    OscBuilder& i(int32_t value) { return be32(uint32_t(value)); }
    OscBuilder& f(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return be32(bits);
    }
    OscBuilder& be32(uint32_t v)
    {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        m_data.append(b, 4);
        return *this;
    }
    OscBuilder& raw(const QByteArray& bytes)
    {
        m_data += bytes;
        return *this;
    }
    QByteArray bytes() const { return m_data; }

    // A bundle of the given elements, each preceded by its size.
    static QByteArray bundle(const QList<QByteArray>& elements)
    {
        OscBuilder b;
        b.str("#bundle").be32(0).be32(1);
        for (const QByteArray& e : elements)
            b.be32(uint32_t(e.size())).raw(e);
        return b.bytes();
    }
    // A message from an address, a type tag string and the ints or strings
    // of its arguments, for the common cases.
    static QByteArray message(const QByteArray& address, const QByteArray& tags = {},
                              const QList<QByteArray>& strings = {}, const QList<int32_t>& ints = {})
    {
        OscBuilder b;
        b.str(address);
        if (!tags.isEmpty())
            b.str(tags);
        qsizetype s = 0, n = 0;
        for (qsizetype k = 1; k < tags.size(); ++k) {
            if (tags[k] == 's' && s < strings.size())
                b.str(strings[s++]);
            else if (tags[k] == 'i' && n < ints.size())
                b.i(ints[n++]);
        }
        return b.bytes();
    }

private:
    QByteArray m_data;
};
