/*
 * Implements the request-head parser, query decoding and response writing used by the demo server,
 * plus a helper that prepares paths for logging. parseRequestHead reads the front of a buffer that
 * may hold a partial head or several requests, and its HeadStatus tells the caller whether to
 * wait, answer an error, or consume headLength bytes and handle the request. serialize and
 * reasonPhrase build the answers.
 */
#include "HttpMessage.h"

#include <QList>

namespace demo {

namespace {

constexpr qsizetype kMaxHeadBytes = 16 * 1024;
constexpr qsizetype kMaxLoggedPath = 200;

std::optional<long long> contentLengthValue(const QByteArray& value)
{
    bool ok = false;
    const long long length = value.trimmed().toLongLong(&ok);
    if (!ok || length < 0)
        return std::nullopt;
    return length;
}

}  // namespace

HeadResult parseRequestHead(const QByteArray& buffer)
{
    HeadResult result;
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without the blank line that ends a head, more than 16 KiB of buffer is refused and
        // anything less waits for more data.
        result.status = buffer.size() > kMaxHeadBytes ? HeadStatus::TooLarge : HeadStatus::Incomplete;
        return result;
    }
    result.headLength = end + 4;
    // From here every early return reports Malformed.
    result.status = HeadStatus::Malformed;
    // Splitting on LF and trimming each part drops the CR of CRLF line ends.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // The request line must split into exactly three parts on single spaces, with a version
    // starting HTTP/1.
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return result;

    HttpRequest& request = result.request;
    request.method = requestLine[0];
    request.version = requestLine[2];
    QByteArray target = requestLine[1];
    // Example: a target of /a?b=1#x gives path /a and query b=1; the fragment is cut first so a ?
    // inside it is not taken for the query.
    target = target.left(target.indexOf('#') < 0 ? target.size() : target.indexOf('#'));
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);

    QByteArray connection;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or with nothing before it, makes the head Malformed.
        if (colon <= 0)
            return result;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // A non-numeric or negative length is Malformed; a repeated header keeps the last
            // value.
            const std::optional<long long> length = contentLengthValue(value);
            if (!length)
                return result;
            request.contentLength = *length;
        } else if (name == "connection") {
            connection = value.toLower();
        } else if (name == "transfer-encoding") {
            return result;  // no request of this service carries a body
        }
    }
    // HTTP/1.1 keeps the connection unless Connection mentions close; HTTP/1.0 closes it unless
    // Connection mentions keep-alive.
    request.keepAlive =
        request.version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
    result.status = HeadStatus::Complete;
    return result;
}

QMap<QByteArray, QByteArray> parseQuery(const QByteArray& query)
{
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray& pair : query.split('&')) {
        // Empty pieces, as from a&&b or a trailing &, are skipped; a name without = gets an empty
        // value.
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? pair : pair.left(equals));
        const QByteArray value = equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        if (!values.contains(name))
            values.insert(name, value);
    }
    return values;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    default:
        // Any status not listed gets this phrase.
        return "Internal Server Error";
    }
}

QByteArray serialize(const HttpResponse& response, bool keepAlive, bool withBody)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bytes += "Server: brovanta-demo-service\r\n";
    bytes += "Content-Type: " + response.contentType + "\r\n";
    // Content-Length is the full body size even when the body is left out for HEAD.
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    bytes += "Cache-Control: no-store\r\n";
    // Only a 405 lists the allowed methods.
    if (response.status == 405)
        bytes += "Allow: GET, HEAD\r\n";
    bytes += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    bytes += "\r\n";
    if (withBody)
        bytes += response.body;
    return bytes;
}

QByteArray printablePath(const QByteArray& path)
{
    // Example: a 250-byte path keeps its first 200 bytes, control bytes and DEL in them become ?,
    // and ... marks the cut.
    QByteArray printable = path.left(kMaxLoggedPath);
    for (char& c : printable) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    if (path.size() > kMaxLoggedPath)
        printable += "...";
    return printable;
}

}  // namespace demo
