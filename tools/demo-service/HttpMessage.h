// The small part of HTTP/1.1 the demo service needs: reading request heads
// off a connection's buffer and writing complete responses.
#pragma once

#include <QByteArray>
#include <QMap>

#include <optional>

namespace demo {

struct HttpRequest {
    QByteArray method;
    QByteArray path;   // the target up to "?", still percent-encoded
    QByteArray query;  // after "?", without any "#" part
    QByteArray version;
    long long contentLength = 0;
    bool keepAlive = true;
};

enum class HeadStatus { Incomplete, Complete, Malformed, TooLarge };

struct HeadResult {
    HeadStatus status = HeadStatus::Incomplete;
    HttpRequest request;
    qsizetype headLength = 0;  // bytes of the buffer taken by the head
};

// Looks for one request head at the start of buffer.
HeadResult parseRequestHead(const QByteArray& buffer);

// Query values decoded from percent-encoding; the first of a repeated name wins.
QMap<QByteArray, QByteArray> parseQuery(const QByteArray& query);

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

QByteArray reasonPhrase(int status);
// The whole response: status line, headers with Content-Length, body (left
// out for HEAD).
QByteArray serialize(const HttpResponse& response, bool keepAlive, bool withBody);

// The path made safe for a log line: no control bytes, bounded length.
QByteArray printablePath(const QByteArray& path);

}  // namespace demo
