// OSC decoding on hand-built datagrams, and the mapping of addresses onto
// commands.
#include "Osc.h"
#include "OscBuilder.h"

#include <QTest>

namespace {

// "address|k:text,k:text" per message, one message a line.
QString describe(const QList<OscMessage>& messages)
{
    QStringList lines;
    for (const OscMessage& m : messages) {
        QStringList args;
        for (const OscArg& a : m.args)
            args.append(QString::number(a.kind) + QLatin1Char(':') + a.text);
        // The bar is written even without arguments, so a decoded message such as "/orn/clear|"
        // differs from the empty text that stands for no message at all. As the rows show, the
        // kinds print as 0 for integers, 1 for floats, 2 for strings and 3 for booleans.
        lines.append(m.address + QLatin1Char('|') + args.join(QLatin1Char(',')));
    }
    return lines.join(QLatin1Char('\n'));
}

QString decode(const QByteArray& datagram)
{
    // The list starts empty for each datagram, so the text returned holds just what this one call
    // of parseOsc appended.
    QList<OscMessage> messages;
    parseOsc(QByteArrayView(datagram), messages);
    return describe(messages);
}

// Wraps the inner data in one bundle per level; with 0 levels it comes back unchanged. The tests
// use it to reach the nesting limit from both sides.
QByteArray nested(int levels, const QByteArray& inner)
{
    QByteArray data = inner;
    for (int k = 0; k < levels; ++k)
        data = OscBuilder::bundle({data});
    return data;
}

} // namespace

class tst_Osc : public QObject
{
    Q_OBJECT

private slots:
    void decodesDatagrams_data();
    void decodesDatagrams();
    void readsStringsWithinTheDatagram_data();
    void readsStringsWithinTheDatagram();
    void mapsAddressesToCommands_data();
    void mapsAddressesToCommands();
};

void tst_Osc::decodesDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("expected");
    using B = OscBuilder;

    QTest::newRow("integers") << B::message("/orn/route", ",ii", {}, {2, 5}) << "/orn/route|0:2,0:5";
    QTest::newRow("negative integer") << B::message("/a", ",i", {}, {-7}) << "/a|0:-7";
    QTest::newRow("int and string") << B::message("/orn/route", ",is", {"5"}, {2}) << "/orn/route|0:2,2:5";
    QTest::newRow("floats truncate toward zero")
        << B().str("/a").str(",fff").f(2.9f).f(-1.5f).f(0.99f).bytes() << "/a|1:2,1:-1,1:0";
    // The int range ends at 2147483647, so 3e9 does not fit, and converting such a float or a NaN
    // directly is undefined in C++. The rows fix one result for all three cases, the smallest int,
    // even for the positive value.
    QTest::newRow("float out of range or NaN")
        << B().str("/a").str(",fff").f(3e9f).f(-3e9f).f(std::numeric_limits<float>::quiet_NaN()).bytes()
        << "/a|1:-2147483648,1:-2147483648,1:-2147483648";
    // T and F hold their value in the tag itself and take no bytes, so the single integer in the
    // data belongs to the i between them.
    QTest::newRow("booleans without data") << B().str("/a").str(",TiF").i(4).bytes() << "/a|3:1,0:4,3:0";
    QTest::newRow("S like s") << B().str("/a").str(",S").str("x").bytes() << "/a|2:x";
    QTest::newRow("utf-8 string") << B().str("/a").str(",s").str("Caméra 2").bytes() << "/a|2:Caméra 2";
    // A string ends with a NUL and is padded to a multiple of 4: "abc" fills 4 bytes, while "abcd"
    // needs a fifth for its NUL and so takes 8. The integer behind it is read correctly only if
    // the position moved by that amount.
    QTest::newRow("string of 3 bytes takes 4") << B().str("/a").str(",si").str("abc").i(9).bytes() << "/a|2:abc,0:9";
    QTest::newRow("string of 4 bytes takes 8") << B().str("/a").str(",si").str("abcd").i(9).bytes()
                                               << "/a|2:abcd,0:9";
    QTest::newRow("no type tags: no arguments") << B().str("/orn/clear").bytes() << "/orn/clear|";
    QTest::newRow("tags without comma: no arguments") << B().str("/a").str("ii").i(1).i(2).bytes() << "/a|";
    // An unknown tag consumes no data, so the second i still finds the 2.
    QTest::newRow("unknown tag passed over") << B().str("/a").str(",iXi").i(1).i(2).bytes() << "/a|0:1,0:2";
    QTest::newRow("integer cut short") << B().str("/a").str(",ii").i(1).bytes() << "/a|0:1";
    // Two bytes are too few for an integer, which is left out, but decoding goes on with the next
    // tag: T needs no data and still counts.
    QTest::newRow("truncated int then bool") << B().str("/a").str(",iT").raw(QByteArray("\0\0", 2)).bytes() << "/a|3:1";
    // The failed string leaves the position, so the integer reads its bytes.
    QTest::newRow("string without NUL") << B().str("/a").str(",si").raw("abcd").bytes() << "/a|0:1633837924";
    // The size field says 5, yet the blob occupies 8 bytes with its padding; skipping just 5 would
    // misread the integer.
    QTest::newRow("blob skipped") << B().str("/a").str(",bi").be32(5).raw(QByteArray("12345\0\0\0", 8)).i(3).bytes()
                                  << "/a|0:3";
    // After an impossible blob size no more data may be read, so the i yields nothing although its
    // bytes are there. T is still decoded, as it needs none.
    QTest::newRow("blob too large ends the data")
        << B().str("/a").str(",biT").be32(0x7fffffff).i(3).bytes() << "/a|3:1";
    // Read as a signed number this size is -16, which must not move the position backwards.
    QTest::newRow("blob of negative size ends the data")
        << B().str("/a").str(",bi").be32(0xfffffff0u).i(3).bytes() << "/a|";
    // The tags d, h and t each cover 8 bytes, written here as two zero integers apiece, so the 8
    // is the seventh integer in the data.
    QTest::newRow("64-bit values skipped") << B().str("/a").str(",dhti").i(0).i(0).i(0).i(0).i(0).i(0).i(8).bytes()
                                           << "/a|0:8";
    // The d needs 8 bytes and finds 4. The integer after it must not pick up those leftovers, so
    // no argument is expected.
    QTest::newRow("64-bit value past the end") << B().str("/a").str(",di").i(1).bytes() << "/a|";
    QTest::newRow("address without slash") << B().str("orn/clear").bytes() << "";
    QTest::newRow("empty datagram") << QByteArray() << "";
    QTest::newRow("not OSC") << QByteArray("hello world") << "";

    const QByteArray route = B::message("/orn/route", ",ii", {}, {1, 2});
    const QByteArray enable = B::message("/orn/enable", ",ii", {}, {1, 0});
    QTest::newRow("bundle in order") << B::bundle({route, enable}) << "/orn/route|0:1,0:2\n/orn/enable|0:1,0:0";
    QTest::newRow("nested bundle depth first")
        << B::bundle({B::bundle({route}), enable}) << "/orn/route|0:1,0:2\n/orn/enable|0:1,0:0";
    // The limit is on bundles around a message: eight are opened, and a ninth makes its content
    // disappear without an error.
    QTest::newRow("eight levels decoded") << nested(8, route) << "/orn/route|0:1,0:2";
    QTest::newRow("nine levels ignored") << nested(9, route) << "";
    // These 16 bytes are a bare header: the 8-byte name and an 8-byte time tag, with no room for
    // the 4-byte size of a first element.
    QTest::newRow("bundle shorter than 20 bytes") << QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16) << "";
    // In this and the next two datagrams a valid bundle is followed by a bad size field and then a
    // well-formed message. The message before the bad size must be kept and the one behind it
    // never reached.
    QByteArray zero = B::bundle({route});
    zero += QByteArray(4, '\0');
    zero += enable;
    QTest::newRow("element of size 0 ends the bundle") << zero << "/orn/route|0:1,0:2";
    QByteArray negative = B::bundle({route});
    // As a signed size this is -1.
    negative += B().be32(0xffffffffu).bytes() + enable;
    QTest::newRow("element of negative size ends the bundle") << negative << "/orn/route|0:1,0:2";
    QByteArray huge = B::bundle({route});
    // This size is positive but far larger than the bytes left, so it has to be checked against
    // the remainder of the datagram.
    huge += B().be32(0x7fffffffu).bytes() + enable;
    QTest::newRow("element larger than the rest ends the bundle") << huge << "/orn/route|0:1,0:2";
    // Alignment counts from the start of the element, not of the datagram.
    QTest::newRow("element alignment") << B::bundle({B().str("/b").bytes(), route}) << "/b|\n/orn/route|0:1,0:2";
}

void tst_Osc::decodesDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, expected);
    QCOMPARE(decode(datagram), expected);
}

void tst_Osc::readsStringsWithinTheDatagram_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("ok");
    // Where the position must stand after the call. On success it is past the padding; on failure
    // it equals the start, and the text keeps its old value.
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("text");
    QTest::newRow("padded") << QByteArray("ab\0\0cd", 6) << 0 << true << 4 << "ab";
    QTest::newRow("empty string") << QByteArray("\0\0\0\0x", 5) << 0 << true << 4 << "";
    // The NUL is at offset 6 and the padding would end at 8, one past the 7 bytes of data. The
    // position may therefore exceed the size, and code that reads on has to check it first; the
    // "past the end" row covers such a start.
    QTest::newRow("from inside") << QByteArray("abcdef\0", 7) << 4 << true << 8 << "ef";
    QTest::newRow("no NUL") << QByteArray("abcd") << 0 << false << 0 << "keep";
    QTest::newRow("at the end") << QByteArray("ab\0\0", 4) << 4 << false << 4 << "keep";
    QTest::newRow("past the end") << QByteArray("ab\0\0", 4) << 7 << false << 7 << "keep";
}

void tst_Osc::readsStringsWithinTheDatagram()
{
    QFETCH(QByteArray, data);
    QFETCH(int, start);
    QFETCH(bool, ok);
    QFETCH(int, end);
    QFETCH(QString, text);
    qsizetype pos = start;
    // A marker instead of an empty string, so that a failing call that clears its output is
    // noticed.
    QString read = QStringLiteral("keep");
    QCOMPARE(readOscString(QByteArrayView(data), pos, read), ok);
    QCOMPARE(pos, qsizetype(end));
    QCOMPARE(read, text);
}

void tst_Osc::mapsAddressesToCommands_data()
{
    // Arguments as "i:2 s:five f:2 T F"; the expected mapping as
    // "command key=value;key=value", or "-" when the message maps to none.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("expected");
    // An integer source is marked with #, while a string "5" stays plain, so a number and a name
    // made of digits remain distinct. A number given as part of the address counts as an integer
    // here.
    QTest::newRow("route ints") << "/orn/route" << "i:2 i:5" << "route out=2;source=#5";
    QTest::newRow("route string") << "/orn/route" << "i:2 s:5" << "route out=2;source=5";
    QTest::newRow("route float") << "/orn/route" << "f:2 f:3" << "route out=2;source=#3";
    QTest::newRow("route parts") << "/orn/route/2/5" << "" << "route out=2;source=#5";
    QTest::newRow("route part and arg") << "/orn/route/2" << "s:Cam" << "route out=2;source=Cam";
    // A missing source is passed on as an empty value rather than left out, so the key is still
    // present.
    QTest::newRow("route part alone") << "/orn/route/2" << "" << "route out=2;source=";
    QTest::newRow("route bare") << "/orn/route" << "" << "route out=;source=";
    QTest::newRow("case of prefix and command") << "/ORN/Route" << "i:1 i:1" << "route out=1;source=#1";
    QTest::newRow("empty parts dropped") << "//orn//route//3" << "" << "route out=3;source=";
    // Without a second value the command toggles; any of 0, 1, T or F sets the state instead.
    QTest::newRow("enable toggle") << "/orn/enable" << "i:3" << "enable on=toggle;out=3";
    QTest::newRow("enable off") << "/orn/enable" << "i:3 i:0" << "enable on=0;out=3";
    QTest::newRow("enable bool") << "/orn/enable" << "i:3 T" << "enable on=1;out=3";
    QTest::newRow("enable part toggle") << "/orn/enable/3" << "" << "enable on=toggle;out=3";
    QTest::newRow("enable part arg") << "/orn/enable/3" << "F" << "enable on=0;out=3";
    QTest::newRow("scene string") << "/orn/scene" << "s:2" << "scene name=2";
    QTest::newRow("scene int") << "/orn/scene" << "i:2" << "scene index=2";
    QTest::newRow("scene bool") << "/orn/scene" << "T" << "scene index=1";
    QTest::newRow("scene none") << "/orn/scene" << "" << "scene ";
    // A part of the address is taken as the index even when it is not a number, and it wins over
    // the argument. A string argument alone gives a name instead.
    QTest::newRow("scene part is an index") << "/orn/scene/Show" << "s:x" << "scene index=Show";
    // The arguments come in the order output, mode, source, though the result is sorted by key.
    // Unlike in route and view, the integer source gets no # here.
    QTest::newRow("fallback args") << "/orn/fallback" << "i:1 s:source i:4" << "fallback mode=source;out=1;source=4";
    QTest::newRow("fallback part") << "/orn/fallback/2" << "s:bars" << "fallback mode=bars;out=2;source=";
    QTest::newRow("view out") << "/orn/view/out" << "i:3" << "view out=3";
    QTest::newRow("view in") << "/orn/view/IN" << "i:1" << "view source=#1";
    QTest::newRow("view in string") << "/orn/view/in" << "s:Cam" << "view source=Cam";
    QTest::newRow("view in nothing") << "/orn/view/in" << "" << "view source=";
    // An unknown or missing part after view still maps to the command, just without parameters.
    QTest::newRow("view other") << "/orn/view/x" << "i:1" << "view ";
    QTest::newRow("view bare") << "/orn/view" << "i:1" << "view ";
    QTest::newRow("clear ignores the rest") << "/orn/clear/x" << "i:1" << "clear ";
    QTest::newRow("state") << "/orn/state" << "" << "state ";
    QTest::newRow("sources") << "/orn/sources" << "" << "sources ";
    QTest::newRow("scenes") << "/orn/scenes" << "" << "scenes ";
    // Mapping does not go by a common beginning: "status" is not "state", and "routes" below is
    // not "route".
    QTest::newRow("status does not map") << "/orn/status" << "" << "-";
    QTest::newRow("unknown command") << "/orn/routes" << "i:1" << "-";
    QTest::newRow("prefix alone") << "/orn" << "" << "-";
    QTest::newRow("other prefix") << "/other/route" << "i:1 i:1" << "-";
}

void tst_Osc::mapsAddressesToCommands()
{
    QFETCH(QString, address);
    QFETCH(QString, args);
    QFETCH(QString, expected);
    QList<OscArg> list;
    // Arguments are separated by spaces, so a string in the table cannot contain one. Empty text
    // gives an empty list, not one empty argument.
    for (const QString& a : args.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (a == QLatin1String("T") || a == QLatin1String("F"))
            list.append({OscArg::Boolean, a == QLatin1String("T") ? QStringLiteral("1") : QStringLiteral("0")});
        else
            list.append({a.startsWith(QLatin1String("i:"))   ? OscArg::Integer
                         : a.startsWith(QLatin1String("f:")) ? OscArg::Float
                                                             : OscArg::String,
                         a.mid(2)});
    }
    // A message that maps to nothing must leave the caller's command alone, which this marker
    // makes visible in the "-" rows.
    QString command = QStringLiteral("untouched");
    CommandParams params;
    const bool maps = oscToCommand(address, list, command, params);
    if (expected == QLatin1String("-")) {
        QVERIFY(!maps);
        QCOMPARE(command, QStringLiteral("untouched"));
        // The parameters are not compared in this case; the rows with "-" say nothing about them.
        return;
    }
    QVERIFY(maps);
    QStringList pairs;
    // As the pairs are joined in iteration order, the expected texts list their keys
    // alphabetically.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        pairs.append(it.key() + QLatin1Char('=') + it.value());
    QCOMPARE(command + QLatin1Char(' ') + pairs.join(QLatin1Char(';')), expected);
}

QTEST_APPLESS_MAIN(tst_Osc)
#include "tst_osc.moc"
