/*
 * Collects the first line of an HTTP request, turns it into a command with parameters, and builds
 * the reply bytes. RequestReader takes chunks as they arrive until it reaches a final status; a
 * complete line then goes to parseRequestLine, and json and response shape the result. Nothing
 * here touches a socket, and headers or a body after the first line are not interpreted.
 */
#include "Http.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace http {

// A final status sticks: later bytes are ignored, so a reader serves one request line.
RequestReader::Status RequestReader::feed(QByteArrayView bytes)
{
    if (m_status != Status::Incomplete)
        return m_status;
    // The two extra bytes are for CR and LF, so a line of exactly kMaxRequestLine still fits.
    // Taking no more than the room left keeps the buffer within this limit whatever the chunk
    // size.
    const qsizetype limit = kMaxRequestLine + 2;
    const qsizetype room = limit - m_buffer.size();
    const qsizetype taken = qMin(room, bytes.size());
    const qsizetype before = m_buffer.size();
    m_buffer.append(bytes.first(taken));
    // Earlier bytes were already searched, so only the new ones are. The CR test looks in the
    // whole buffer, because CR may have ended the previous chunk.
    const qsizetype lf = m_buffer.indexOf('\n', before);
    if (lf >= 0) {
        const bool crlf = lf > 0 && m_buffer.at(lf - 1) == '\r';
        // Cuts the line end and what followed it; a bare LF keeps nothing.
        m_buffer.truncate(crlf ? lf - 1 : 0);
        m_buffer.squeeze();
        m_status = crlf ? Status::Complete : Status::Invalid;
    } else if (m_buffer.size() >= limit) {
        m_buffer.clear();
        m_buffer.squeeze();
        m_status = Status::TooLong;
    }
    return m_status;
}

// The view points into the reader's buffer, so it must not outlive the reader.
QByteArrayView RequestReader::requestLine() const
{
    return m_status == Status::Complete ? QByteArrayView(m_buffer) : QByteArrayView();
}

// "GET /api/route?out=1 HTTP/1.1" gives the command "route" with out = "1". A request that returns
// early keeps the flags not yet set at their defaults.
Request parseRequestLine(QByteArrayView line)
{
    Request request;
    // Parts at single spaces, empty ones included: the target is the
    // second one, whatever follows.
    const qsizetype first = line.indexOf(' ');
    if (first < 0)
        return request;
    const qsizetype second = line.sliced(first + 1).indexOf(' ');
    const QByteArrayView method = line.first(first);
    const QByteArrayView target = second < 0 ? line.sliced(first + 1) : line.sliced(first + 1, second);
    if (method == "OPTIONS") {
        request.valid = true;
        request.options = true;
        return request;
    }
    request.target = QString::fromUtf8(target);
    // Only a path is put after the host below: "@evil/api/…" would have
    // made "localhost" a user name and "evil" the host.
    QString path = request.target;
    if (!path.startsWith(QLatin1Char('/'))) {
        const QUrl absolute(path, QUrl::TolerantMode);
        const QString scheme = absolute.scheme().toLower();
        if (!absolute.isValid() || absolute.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return request;
        // Kept encoded because decoding comes later: a "%3F" decoded here would start a query.
        path = absolute.path(QUrl::FullyEncoded);
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        if (absolute.hasQuery())
            path += QLatin1Char('?') + absolute.query(QUrl::FullyEncoded);
    }
    request.valid = true;
    request.head = method == "HEAD";
    QString lenient = path;
    // QUrl does not read "+" as a space, so it is rewritten before parsing: "CAM+1" becomes "CAM
    // 1". A real plus has to arrive as "%2B".
    lenient.replace(QLatin1Char('+'), QLatin1String("%20"));
    const QUrl url(QLatin1String("http://localhost") + lenient, QUrl::TolerantMode);
    const QString decoded = url.path(QUrl::FullyDecoded);
    if (!decoded.startsWith(QLatin1String("/api/")))
        return request;
    request.api = true;
    request.command = decoded.mid(5);
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        request.params.insert(key, value);
    return request;
}

// Statuses other than 200 and 204 go out as 400. Without the body, Content-Length still gives its
// size, as the answer to a HEAD request may.
QByteArray response(int status, QByteArrayView body, bool withBody)
{
    const char* statusText = status == 200 ? "200 OK" : status == 204 ? "204 No Content" : "400 Bad Request";
    if (status == 204)
        body = {};
    QByteArray out;
    out.reserve(220 + body.size());
    out += "HTTP/1.1 ";
    out += statusText;
    out += "\r\n"
           "Content-Type: application/json; charset=utf-8\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
           "Content-Length: ";
    out += QByteArray::number(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    if (withBody)
        out += body;
    return out;
}

QByteArray json(const QVariantMap& result)
{
    return QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Compact);
}

QString helpText()
{
    return QStringLiteral("GET /api/state · /api/route?out=1&source=NOM · /api/enable?out=1&on=1 · "
                          "/api/scene?name=NOM ou ?index=1 · /api/clear · "
                          "/api/fallback?out=1&mode=black|bars|source|none · /api/view?out=1 ou ?source=NOM · "
                          "/api/sources · /api/scenes");
}

} // namespace http
