// The demo statistics service: the login request and the two graph requests
// of the client, answered on 127.0.0.1 for the account "demo" / "demo".
#pragma once

#include "HttpMessage.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QTcpServer>

#include <deque>

class QTcpSocket;

namespace demo {

class DemoServer : public QObject {
    Q_OBJECT
public:
    explicit DemoServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 only; port 0 picks a free one.
    bool listen(quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    // Every answer is sent this long after its request has arrived.
    void setAnswerDelay(int milliseconds) { answerDelayMs_ = milliseconds; }

    HttpResponse respond(const HttpRequest& request);

private:
    void acceptConnections();
    void serve(QTcpSocket* socket);

    HttpResponse login(const QByteArray& query);
    HttpResponse graph(const QByteArray& query, bool hits);
    QByteArray newSession(const QByteArray& account);

    QTcpServer server_;
    QHash<QByteArray, QByteArray> accountOfSession_;
    std::deque<QByteArray> sessionsOldestFirst_;  // bounds the table
    // Rendered graphs of the current day: drawing is the slow part of a request.
    QHash<QByteArray, QByteArray> pngCache_;
    QDate pngCacheDay_;
    int answerDelayMs_ = 0;
};

}  // namespace demo
