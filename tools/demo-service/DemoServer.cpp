/*
 * Serves a small HTTP interface on the local host: a home page, a login that hands out session
 * tokens, and two PNG graph requests. serve gives each accepted socket its own read buffer and
 * parse state, takes request heads off the buffer with parseRequestHead, passes them to respond
 * and writes the serialized answers after answerDelayMs_. login fills the session table that graph
 * checks, and graph keeps rendered PNGs in a cache that is emptied when the date changes.
 */
#include "DemoServer.h"

#include "Charts.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace demo {

namespace {

const QByteArray kDemoLogin = "demo";
const QByteArray kDemoPassword = "demo";
const QByteArray kRefused = "N/A";
// 16 random bytes make a token of 32 hex characters.
constexpr int kSessionBytes = 16;
// Beyond this many sessions the oldest one is forgotten.
constexpr std::size_t kMaxSessions = 1000;
// A connection that sends nothing for two minutes is closed.
constexpr int kIdleConnectionMs = 120 * 1000;

QByteArray htmlPage(const QByteArray& title, const QByteArray& body)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title
        + "</title></head>\n<body style=\"font-family: sans-serif\">\n<h1>" + title + "</h1>\n" + body
        + "\n</body></html>\n";
}

HttpResponse htmlResponse(int status, const QByteArray& title, const QByteArray& body)
{
    return {status, "text/html; charset=utf-8", htmlPage(title, body)};
}

HttpResponse homePage()
{
    return htmlResponse(200, "Brovanta demo service",
                        "<p>This program plays the Brovanta statistics service on this computer so the "
                        "Brovanta Site Monitor can be tried without an account.</p>\n"
                        "<p>Sign in with the login <b>demo</b> and the password <b>demo</b>. The graphs "
                        "show made-up numbers for the last 30 days.</p>");
}

void logRequest(const QByteArray& method, const QByteArray& path, int status)
{
    // Both fields pass through printablePath so control bytes cannot break the log line.
    std::fprintf(stderr, "%s %s %d\n", printablePath(method).constData(), printablePath(path).constData(), status);
    std::fflush(stderr);
}

}  // namespace

DemoServer::DemoServer(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &DemoServer::acceptConnections);
}

bool DemoServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

void DemoServer::acceptConnections()
{
    // Serves each connection waiting in the queue, not only the first.
    while (QTcpSocket* socket = server_.nextPendingConnection())
        serve(socket);
}

// Reads requests off one kept-alive connection and answers them in order.
void DemoServer::serve(QTcpSocket* socket)
{
    // The socket deletes itself once disconnected; the idle timer is its child and goes with it.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(kIdleConnectionMs);
    connect(idle, &QTimer::timeout, socket, &QTcpSocket::disconnectFromHost);
    // Restarted on every read, so the two minutes count from the last data received.
    idle->start();

    // The lambda captures by copy, so the per-connection state lives in shared pointers and every
    // call sees the same buffer, skip count and closing flag.
    auto buffer = std::make_shared<QByteArray>();
    auto bodyBytesToSkip = std::make_shared<long long>(0);
    auto closing = std::make_shared<bool>(false);  // its last answer waits to be sent
    connect(socket, &QTcpSocket::readyRead, this, [=] {
        idle->start();
        // After a request that closes the connection, any further bytes are read and dropped.
        if (*closing) {
            socket->readAll();
            return;
        }
        buffer->append(socket->readAll());
        for (;;) {
            // Request bodies are not used: the bytes named by Content-Length are dropped, and a
            // body split across reads is skipped over several calls.
            const auto skipped = static_cast<qsizetype>(std::min<long long>(*bodyBytesToSkip, buffer->size()));
            buffer->remove(0, skipped);
            *bodyBytesToSkip -= skipped;
            if (*bodyBytesToSkip > 0)
                return;

            const HeadResult head = parseRequestHead(*buffer);
            // A partial head stays in the buffer until the next read.
            if (head.status == HeadStatus::Incomplete)
                return;
            if (head.status != HeadStatus::Complete) {
                // An oversized head gets 431 and any other malformed one 400, written at once,
                // after which the connection is closed.
                const int status = head.status == HeadStatus::TooLarge ? 431 : 400;
                logRequest("-", "-", status);
                socket->write(serialize(htmlResponse(status, reasonPhrase(status), ""), false, true));
                socket->disconnectFromHost();
                buffer->clear();
                return;
            }
            // The head is consumed here; its body, if any, is skipped at the top of the next loop
            // pass.
            buffer->remove(0, head.headLength);
            *bodyBytesToSkip = head.request.contentLength;

            const HttpRequest& request = head.request;
            const HttpResponse response = respond(request);
            logRequest(request.method, request.path, response.status);
            // A HEAD request gets the same headers without the body.
            const QByteArray answer = serialize(response, request.keepAlive, request.method != "HEAD");
            const bool keepAlive = request.keepAlive;
            // Answers leave in order: every one waits the same time.
            QTimer::singleShot(answerDelayMs_, socket, [socket, answer, keepAlive] {
                socket->write(answer);
                if (!keepAlive)
                    socket->disconnectFromHost();
            });
            // After a request without keep-alive, any bytes already buffered behind it are
            // discarded.
            if (!keepAlive) {
                *closing = true;
                buffer->clear();
                return;
            }
        }
    });
}

HttpResponse DemoServer::respond(const HttpRequest& request)
{
    // Paths are compared exactly, still percent-encoded and without the query.
    if (request.method != "GET" && request.method != "HEAD")
        return htmlResponse(405, "Method not allowed", "<p>Only GET is served here.</p>");
    if (request.path == "/")
        return homePage();
    if (request.path == "/checklogin.php")
        return login(request.query);
    if (request.path == "/show_hits_vis.php")
        return graph(request.query, true);
    if (request.path == "/show_pages.php")
        return graph(request.query, false);
    return htmlResponse(404, "Not found", "<p>There is nothing at this address.</p>");
}

HttpResponse DemoServer::login(const QByteArray& query)
{
    const QMap<QByteArray, QByteArray> values = parseQuery(query);
    const bool demoAccount = values.value("account") == kDemoLogin && values.value("password") == kDemoPassword;
    // The status is 200 either way; the body is either the new token or kRefused.
    return {200, "text/html", demoAccount ? newSession(kDemoLogin) : kRefused};
}

QByteArray DemoServer::newSession(const QByteArray& account)
{
    quint32 words[kSessionBytes / 4];
    QRandomGenerator::system()->fillRange(words);
    // toHex of the 16 raw bytes gives the printable token.
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    accountOfSession_.insert(token, account);
    sessionsOldestFirst_.push_back(token);
    // Keeps the table at kMaxSessions entries by dropping the oldest token.
    if (sessionsOldestFirst_.size() > kMaxSessions) {
        accountOfSession_.remove(sessionsOldestFirst_.front());
        sessionsOldestFirst_.pop_front();
    }
    return token;
}

HttpResponse DemoServer::graph(const QByteArray& query, bool hits)
{
    const QMap<QByteArray, QByteArray> values = parseQuery(query);
    const QByteArray account = values.value("account");
    const auto session = accountOfSession_.constFind(values.value("session"));
    // The session must exist and belong to the account named in the query; an empty account is
    // refused too.
    if (account.isEmpty() || session == accountOfSession_.constEnd() || *session != account)
        return htmlResponse(403, "Access denied", "<p>The session is unknown or has ended. Sign in again.</p>");

    const QDate today = QDate::currentDate();
    // A new date empties the cache, so graphs made yesterday are redrawn for today's window.
    if (today != pngCacheDay_) {
        pngCache_.clear();
        pngCacheDay_ = today;
    }
    // The prefix keeps the two graph kinds of one account apart.
    const QByteArray key = (hits ? "hits:" : "pages:") + account;
    auto cached = pngCache_.constFind(key);
    if (cached == pngCache_.constEnd()) {
        const QString name = QString::fromUtf8(account);
        const std::vector<DailyStats> stats = demoStats(name, today);
        cached = pngCache_.insert(key, toPng(hits ? drawHitsChart(name, stats) : drawPagesChart(name, stats)));
    }
    return {200, "image/png", *cached};
}

}  // namespace demo
