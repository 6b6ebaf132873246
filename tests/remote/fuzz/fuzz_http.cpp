// libFuzzer harness: any bytes, cut into pieces chosen by the input, through
// the HTTP request reading, then the request line's parsing and an answer.
// The pieces never change the outcome, the request line is what stands
// before the first CR LF, and the answer's length is what it says.
#include "Http.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    using Status = http::RequestReader::Status;
    const int step = 1 + data[0] % 64;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    http::RequestReader whole;
    whole.feed(bytes);
    http::RequestReader pieces;
    for (qsizetype at = 0; at < bytes.size() && pieces.status() == Status::Incomplete; at += step)
        pieces.feed(bytes.sliced(at, qMin<qsizetype>(step, bytes.size() - at)));
    if (whole.status() != pieces.status() || whole.requestLine() != pieces.requestLine())
        std::abort();

    const qsizetype lf = bytes.indexOf('\n');
    const qsizetype limit = http::kMaxRequestLine + 2;
    switch (whole.status()) {
    case Status::Complete:
        if (lf < 1 || lf >= limit || bytes.at(lf - 1) != '\r' || whole.requestLine() != bytes.first(lf - 1))
            std::abort();
        break;
    case Status::Invalid:
        if (lf < 0 || lf >= limit || (lf > 0 && bytes.at(lf - 1) == '\r'))
            std::abort();
        break;
    case Status::TooLong:
        if (bytes.size() < limit || (lf >= 0 && lf < limit))
            std::abort();
        break;
    case Status::Incomplete:
        if (bytes.size() >= limit || lf >= 0)
            std::abort();
        break;
    }

    const http::Request request = http::parseRequestLine(whole.status() == Status::Complete ? whole.requestLine() : bytes);
    QVariantMap result{{QStringLiteral("ok"), request.valid}, {QStringLiteral("command"), request.command}};
    for (auto it = request.params.cbegin(); it != request.params.cend(); ++it)
        result.insert(QStringLiteral("p.") + it.key(), it.value());
    const QByteArray body = http::json(result);
    const QByteArray answer = http::response(request.options ? 204 : 200, body);
    const QByteArray length = "Content-Length: " + QByteArray::number(request.options ? 0 : body.size()) + "\r\n";
    if (!answer.contains(length) || !answer.endsWith(request.options ? QByteArray("\r\n\r\n") : body))
        std::abort();
    return 0;
}
