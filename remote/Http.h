// The HTTP side of the control server that needs no socket: reading a
// connection's bytes up to the end of its request line, within bounds,
// splitting the request line and its target, and writing the answer.
#pragma once

#include "Osc.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

namespace http {

// The longest request line accepted, without its CR LF.
constexpr qsizetype kMaxRequestLine = 8 * 1024;

// Collects the bytes of one connection until its first line feed. The
// request line is what stands before a CR LF there; a bare line feed, or
// more than kMaxRequestLine bytes without a line feed, makes the request
// invalid. Holds at most kMaxRequestLine + 2 bytes.
class RequestReader
{
public:
    enum class Status { Incomplete, Complete, Invalid, TooLong };

    Status feed(QByteArrayView bytes);
    Status status() const { return m_status; }
    // The request line, once Complete.
    QByteArrayView requestLine() const;

private:
    QByteArray m_buffer;
    Status m_status = Status::Incomplete;
};

// What a request line asks for. `valid` is false when it does not hold at
// least two parts separated by single spaces, or when its target is
// neither a path ("/…") nor an absolute URL ("http://host/…", whose path
// and query are served, as HTTP/1.1 asks of servers).
struct Request
{
    bool valid = false;
    bool options = false;   // the method is OPTIONS: answered with no body
    bool head = false;      // the method is HEAD: answered without the body
    bool api = false;       // the path begins with "/api/"
    QString target;         // the request target as received, not decoded
    QString command;        // the path after "/api/", decoded
    CommandParams params;   // the query items, decoded; the last of a key wins
};

Request parseRequestLine(QByteArrayView line);

// The whole answer: status line, headers and body. `status` is 200, 204 or
// 400; 204 carries no body. Without `withBody` (HEAD) the headers are
// those of the whole answer, its body left out.
QByteArray response(int status, QByteArrayView body, bool withBody = true);

// A command result as compact JSON in UTF-8, object keys in ascending order.
QByteArray json(const QVariantMap& result);

// The help given for a path outside /api/.
QString helpText();

} // namespace http
