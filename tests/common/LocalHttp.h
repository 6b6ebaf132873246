// For the tests that start the program and ask its HTTP listener.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace localhttp {

// A TCP port free on this machine a moment ago; 0 when none could be had.
inline int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The whole answer (status line, headers, body) to GET `target` on
// 127.0.0.1:`port`; empty when nothing answers.
inline QByteArray get(int port, const QByteArray& target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(1000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

// Its body alone.
inline QByteArray getBody(int port, const QByteArray& target)
{
    const QByteArray answer = get(port, target);
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

} // namespace localhttp
