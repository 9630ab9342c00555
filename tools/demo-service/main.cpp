// brovanta-demo-service [--port N] [--answer-delay MS]
// Plays the Brovanta statistics service on 127.0.0.1 so the client can be
// tried without an account; with --answer-delay a slow one, each answer
// waiting that long, to watch the client stay usable meanwhile. Prints
// "listening on 127.0.0.1:PORT" once ready; logs one line per request
// (method, path without the query, status) to stderr, so no password ever
// reaches a log.
#include "DemoServer.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Drawing the graphs needs fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("brovanta-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the Brovanta statistics service on 127.0.0.1 (login \"demo\", password \"demo\")."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one (default)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(portOption);
    const QCommandLineOption delayOption(
        QStringLiteral("answer-delay"), QStringLiteral("Milliseconds each answer waits before it is sent (default 0)."),
        QStringLiteral("MS"), QStringLiteral("0"));
    parser.addOption(delayOption);
    parser.process(app);

    bool ok = false;
    const int answerDelayMs = parser.value(delayOption).toInt(&ok);
    if (!ok || answerDelayMs < 0 || answerDelayMs > 600000) {
        std::fprintf(stderr, "brovanta-demo-service: not a delay in milliseconds (0 to 600000): %s\n",
                     qPrintable(parser.value(delayOption)));
        return 2;
    }

    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "brovanta-demo-service: not a port number: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    demo::DemoServer server;
    server.setAnswerDelay(answerDelayMs);
    if (!server.listen(static_cast<quint16>(port))) {
        std::fprintf(stderr, "brovanta-demo-service: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    return app.exec();
}
