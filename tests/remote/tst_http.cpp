// Reading HTTP requests up to the end of their request line, in pieces and
// within bounds; splitting the request line; the bytes of an answer.
#include "Http.h"

#include <QTest>

using Status = http::RequestReader::Status;
// Qt Test looks up data columns by their metatype, so Status is declared as one for the "status"
// column that addColumn<Status> and QFETCH use.
Q_DECLARE_METATYPE(Status)

class tst_Http : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test doesn't count a slot ending in _data as a test: it calls it to fill the table, then
    // runs the slot of the same name once per row.
    void readsUpToTheRequestLine_data();
    void readsUpToTheRequestLine();
    void splitsTheRequestLine_data();
    void splitsTheRequestLine();
    void writesTheAnswer();
};

// "status" and "line" are what the reader must report after the last piece. Rows that end
// Incomplete, Invalid or TooLong expect an empty line, so a partial line is not handed out.
void tst_Http::readsUpToTheRequestLine_data()
{
    // The bytes arrive in these pieces, in order.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QByteArray>("line");
    const QByteArray line = "GET /api/route?out=1&source=Cam HTTP/1.1";
    QTest::newRow("whole") << QList<QByteArray>{line + "\r\nHost: x\r\n\r\n"} << Status::Complete << line;
    QTest::newRow("split in the target")
        << QList<QByteArray>{"GET /api/route?out=1&source=Ca", "m HTTP/1.1\r\n"} << Status::Complete << line;
    QTest::newRow("split between CR and LF") << QList<QByteArray>{line + "\r", "\n"} << Status::Complete << line;
    // One piece per character, so the reader must carry its state across feeds and can't rely on
    // seeing CR and LF together.
    QList<QByteArray> bytes;
    for (char c : line + "\r\n")
        bytes.append(QByteArray(1, c));
    QTest::newRow("byte by byte") << bytes << Status::Complete << line;
    QTest::newRow("no line end yet") << QList<QByteArray>{line} << Status::Incomplete << QByteArray();
    QTest::newRow("bare line feed") << QList<QByteArray>{line + "\n"} << Status::Invalid << QByteArray();
    QTest::newRow("line feed first") << QList<QByteArray>{"\n"} << Status::Invalid << QByteArray();
    // Complete with an empty line is a legitimate result here, so emptiness alone doesn't signal
    // failure. It is parseRequestLine that refuses the empty line, in the "empty" row further
    // down.
    QTest::newRow("empty line") << QList<QByteArray>{"\r\n"} << Status::Complete << QByteArray();
    // The limit counts the line without its CR LF: kMaxRequestLine bytes pass, and one more is
    // TooLong even when the line end arrives in the same piece.
    const QByteArray longest(http::kMaxRequestLine, 'a');
    QTest::newRow("longest line") << QList<QByteArray>{longest, "\r\n"} << Status::Complete << longest;
    QTest::newRow("one byte too long") << QList<QByteArray>{longest + "a\r\n"} << Status::TooLong << QByteArray();
    // 256 pieces of 8192 bytes make 2,097,152 bytes. Feeding goes on long after the limit is
    // passed, and the status must stay TooLong.
    QTest::newRow("2 MiB without line end")
        << QList<QByteArray>(256, QByteArray(8192, 'x')) << Status::TooLong << QByteArray();
    // The second piece starts with a bare line feed, which is Invalid on a fresh reader. Once
    // Complete, the reader must keep both its status and its line.
    QTest::newRow("bytes after the line ignored")
        << QList<QByteArray>{line + "\r\n", "\n\n\n"} << Status::Complete << line;
}

void tst_Http::readsUpToTheRequestLine()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(Status, status);
    QFETCH(QByteArray, line);
    http::RequestReader reader;
    // The status is not looked at between pieces, so the final states are also tested against
    // further feeds.
    for (const QByteArray& piece : pieces)
        reader.feed(piece);
    QCOMPARE(reader.status(), status);
    QCOMPARE(reader.requestLine().toByteArray(), line);
}

void tst_Http::splitsTheRequestLine_data()
{
    // Expected: "invalid", "options", "help", or "api <command> k=v;k=v",
    // after "head " for HEAD.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("route with plus as space")
        << QByteArray("GET /api/route?out=1&source=Cam+1 HTTP/1.1") << "api route out=1;source=Cam 1";
    // Plus signs must become spaces before percent-decoding. The other way round, C%2B%2B would
    // turn into C++ and then into a C with two spaces.
    QTest::newRow("encoded plus") << QByteArray("GET /api/route?source=C%2B%2B HTTP/1.1") << "api route source=C++";
    QTest::newRow("last value wins") << QByteArray("GET /api/enable?out=1&out=2 HTTP/1.1") << "api enable out=2";
    // %61 is the letter a, so the command is compared decoded. The expected text ends in a space
    // because the list of pairs after it is empty.
    QTest::newRow("decoded path") << QByteArray("GET /api/st%61te HTTP/1.1") << "api state ";
    QTest::newRow("upper case command kept") << QByteArray("GET /api/STATE HTTP/1.1") << "api STATE ";
    QTest::newRow("prefix is case-sensitive") << QByteArray("GET /API/state HTTP/1.1") << "help";
    QTest::newRow("root") << QByteArray("GET / HTTP/1.1") << "help";
    // An empty command still counts as an api request: the two spaces are the one before the
    // command and the one after it.
    QTest::newRow("nothing after the prefix") << QByteArray("GET /api/ HTTP/1.1") << "api  ";
    QTest::newRow("any method") << QByteArray("POST /api/clear HTTP/1.1") << "api clear ";
    QTest::newRow("no version") << QByteArray("GET /api/clear") << "api clear ";
    QTest::newRow("empty value") << QByteArray("GET /api/scene?name= HTTP/1.1") << "api scene name=";
    QTest::newRow("utf-8 target") << QByteArray("GET /api/route?source=Cam%C3%A9ra HTTP/1.1")
                                  << "api route source=Caméra";
    QTest::newRow("options") << QByteArray("OPTIONS /api/clear HTTP/1.1") << "options";
    QTest::newRow("options is case-sensitive") << QByteArray("options /api/clear HTTP/1.1") << "api clear ";
    QTest::newRow("no space") << QByteArray("GET") << "invalid";
    QTest::newRow("empty") << QByteArray() << "invalid";
    // Only a path or an absolute URL is a target: "http://localhost" +
    // "@evil/api/…" would make "evil" the host of a path under /api/.
    QTest::newRow("two spaces: empty target") << QByteArray("GET  /api/clear") << "invalid";
    QTest::newRow("target without slash") << QByteArray("GET @evil/api/enable?out=1&on=1 HTTP/1.1") << "invalid";
    QTest::newRow("bare name") << QByteArray("GET api/clear HTTP/1.1") << "invalid";
    QTest::newRow("asterisk") << QByteArray("GET * HTTP/1.1") << "invalid";
    QTest::newRow("authority") << QByteArray("CONNECT 127.0.0.1:8081 HTTP/1.1") << "invalid";
    QTest::newRow("other scheme") << QByteArray("GET ftp://host/api/clear HTTP/1.1") << "invalid";
    // OPTIONS is answered whatever its target: the asterisk that makes a GET invalid above is
    // accepted here.
    QTest::newRow("options asterisk") << QByteArray("OPTIONS * HTTP/1.1") << "options";
    QTest::newRow("absolute form") << QByteArray("GET http://host:8081/api/route?out=1&source=Cam+1 HTTP/1.1")
                                   << "api route out=1;source=Cam 1";
    // The scheme matches in either case, unlike the /api/ prefix and the method name.
    QTest::newRow("absolute form, scheme in capitals")
        << QByteArray("GET HTTP://host/api/st%61te HTTP/1.1") << "api state ";
    QTest::newRow("absolute form without path") << QByteArray("GET http://host HTTP/1.1") << "help";
    QTest::newRow("absolute form with a user") << QByteArray("GET http://u@host/api/clear HTTP/1.1") << "api clear ";
    QTest::newRow("head") << QByteArray("HEAD /api/state HTTP/1.1") << "head api state ";
    QTest::newRow("head of the help") << QByteArray("HEAD / HTTP/1.1") << "head help";
}

// Flattens the Request into one string, so a row can state its whole result in one column. For
// "GET /api/enable?out=1&out=2 HTTP/1.1" the pairs hold just out=2 and the string is "api enable
// out=2".
void tst_Http::splitsTheRequestLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    const http::Request r = http::parseRequestLine(line);
    QString got = r.head ? QStringLiteral("head ") : QString();
    // The order matters: validity comes first, then options, then api, so command and params are
    // read just for a valid api request.
    if (!r.valid)
        got += QStringLiteral("invalid");
    else if (r.options)
        got += QStringLiteral("options");
    else if (!r.api)
        got += QStringLiteral("help");
    else {
        QStringList pairs;
        for (auto it = r.params.cbegin(); it != r.params.cend(); ++it)
            pairs.append(it.key() + QLatin1Char('=') + it.value());
        got += QStringLiteral("api ") + r.command + QLatin1Char(' ') + pairs.join(QLatin1Char(';'));
    }
    QCOMPARE(got, expected);
}

void tst_Http::writesTheAnswer()
{
    // Content-Length is 11, the number of bytes in {"ok":true}.
    QCOMPARE(http::response(200, "{\"ok\":true}"),
             QByteArray("HTTP/1.1 200 OK\r\n"
                        "Content-Type: application/json; charset=utf-8\r\n"
                        "Access-Control-Allow-Origin: *\r\n"
                        "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                        "Content-Length: 11\r\n"
                        "Connection: close\r\n\r\n{\"ok\":true}"));
    // HEAD: the headers of the whole answer, without its body.
    QVERIFY(http::response(200, "{\"ok\":true}", false).endsWith("Content-Length: 11\r\nConnection: close\r\n\r\n"));
    // A 204 answer has no body, so the one passed in is dropped and the length is 0. endsWith also
    // proves that nothing follows the blank line.
    QVERIFY(http::response(204, "ignored").endsWith("Content-Length: 0\r\nConnection: close\r\n\r\n"));
    QVERIFY(http::response(400, "é").startsWith("HTTP/1.1 400 Bad Request\r\n"));
    // The length counts bytes, not characters: é takes two in UTF-8.
    QVERIFY(http::response(400, "é").contains("Content-Length: 2\r\n"));
    // "error" comes out before "ok" although it is given second. The dash stays as its three UTF-8
    // bytes, and the expected literal is split after \x93 because the digit 8 would otherwise be
    // read as part of the hex escape.
    QCOMPARE(http::json({{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("sortie invalide (1–8)")}}),
             QByteArray("{\"error\":\"sortie invalide (1\xE2\x80\x93" "8)\",\"ok\":false}"));
}

// These tests need no event loop, so no application object is created. The moc include below is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(tst_Http)
#include "tst_http.moc"
