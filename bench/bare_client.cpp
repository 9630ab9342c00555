// The floor that scripts/bench-start-exit measures the program against: the
// least a plain Qt 6 Widgets program needs to do the program's job from start
// to end, written as a competent Qt programmer would write it once.
//
//   bench_bare_client http://127.0.0.1:PORT
//
// It reads the login and the window's place from the program's settings file,
// the password from the keyring entry the program stores (libsecret), shows a
// window of the program's size with two tabs, signs in and fetches both
// graphs with libcurl on a thread of its own (as the program does, so the
// window is shown and painted while the requests run), decodes them with
// QImage and shows them. SIGTERM ends it as it ends the program: the settings
// file is written again (the five values, atomically), and the keyring is not
// touched, since the password did not change.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>

#include <curl/curl.h>
#include <libsecret/secret.h>

#include <array>
#include <csignal>
#include <cstdio>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

const SecretSchema kPasswordSchema = {
    "com.brovanta.SiteMonitor",
    SECRET_SCHEMA_NONE,
    {{"login", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

struct Settings {
    int top = 0;
    int left = 0;
    int pollMinutes = 15;
    QByteArray login;
};

QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Brovanta/1.0.reg";
}

// The program's REGEDIT4 file holds one key; its values are read by name.
Settings readSettings()
{
    Settings settings;
    QFile file(settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith("\"T\"=dword:"))
            settings.top = int(text.mid(10).toUInt(nullptr, 16));
        else if (text.startsWith("\"L\"=dword:"))
            settings.left = int(text.mid(10).toUInt(nullptr, 16));
        else if (text.startsWith("\"poll\"=dword:"))
            settings.pollMinutes = int(text.mid(13).toUInt(nullptr, 16));
        else if (text.startsWith("\"login\"=\""))
            settings.login = text.mid(9).chopped(1).replace("\\\"", "\"").replace("\\\\", "\\");
    }
    return settings;
}

QString dword(int value) { return QString::number(uint(value), 16).rightJustified(8, '0'); }

bool writeSettings(const Settings& settings)
{
    QString login = QString::fromUtf8(settings.login);
    login.replace("\\", "\\\\").replace("\"", "\\\"");
    const QString text = QStringLiteral("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0]\n"
                                        "\"T\"=dword:%1\n\"L\"=dword:%2\n\"poll\"=dword:%3\n\"login\"=\"%4\"\n"
                                        "\"password\"=hex:02,6b,65,79,72,69,6e,67\n")
                             .arg(dword(settings.top), dword(settings.left), dword(settings.pollMinutes), login);
    QSaveFile file(settingsFile());
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

size_t appendBody(char* data, size_t size, size_t count, void* body)
{
    static_cast<QByteArray*>(body)->append(data, qsizetype(size * count));
    return size * count;
}

QByteArray escaped(CURL* curl, const QByteArray& text)
{
    char* escapedText = curl_easy_escape(curl, text.constData(), int(text.size()));
    const QByteArray result(escapedText);
    curl_free(escapedText);
    return result;
}

// Signs in and fetches both graphs on one connection; each decoded graph is
// shown by its tab's label, on the thread the label lives on.
void signInAndFetch(const QByteArray& service, const QByteArray& login, const QByteArray& password,
                    const std::array<QLabel*, 2>& tabs)
{
    CURL* curl = curl_easy_init();
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    const auto get = [&](const QByteArray& address) {
        body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        return curl_easy_perform(curl) == CURLE_OK;
    };

    const QByteArray account = escaped(curl, login);
    if (!get(service + "/checklogin.php?account=" + account + "&password=" + escaped(curl, password))
        || body.trimmed().isEmpty() || body.trimmed() == "N/A") {
        std::fprintf(stderr, "bench_bare_client: the service refused the login\n");
    } else {
        const QByteArray query = "&account=" + account + "&session=" + escaped(curl, body.trimmed());
        const QByteArray graphs[] = {service + "/show_hits_vis.php?mode=0" + query,
                                     service + "/show_pages.php?mode=00" + query};
        for (int tab = 0; tab < 2; ++tab) {
            QImage graph;
            if (!get(graphs[tab]) || !graph.loadFromData(body))
                std::fprintf(stderr, "bench_bare_client: graph %d could not be fetched\n", tab);
            QLabel* label = tabs[tab];
            QMetaObject::invokeMethod(label, [label, graph] { label->setPixmap(QPixmap::fromImage(graph)); });
        }
    }
    curl_easy_cleanup(curl);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s http://HOST:PORT\n", argv[0]);
        return 2;
    }
    const QByteArray service = argv[1];

    // SIGTERM arrives as a readable file, in every thread started from here on.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFile = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);

    Settings settings = readSettings();
    GError* error = nullptr;
    gchar* password =
        secret_password_lookup_sync(&kPasswordSchema, nullptr, &error, "login", settings.login.constData(), nullptr);
    if (!password) {
        std::fprintf(stderr, "bench_bare_client: no password in the keyring: %s\n", error ? error->message : "");
        return 1;
    }
    const QByteArray clearPassword(password);
    secret_password_free(password);

    QTabWidget window;
    window.setWindowTitle("Bare client");
    window.setFixedSize(745, 592);
    window.move(settings.left, settings.top);
    const std::array<QLabel*, 2> tabs = {new QLabel, new QLabel};
    window.addTab(tabs[0], "Hits and visitors");
    window.addTab(tabs[1], "Pages");
    window.show();

    QSocketNotifier stopNotifier(stopFile, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        signalfd_siginfo received;
        if (::read(stopFile, &received, sizeof received) < 0)
            return;
        settings.top = window.y();
        settings.left = window.x();
        if (!writeSettings(settings))
            std::fprintf(stderr, "bench_bare_client: the settings could not be saved\n");
        app.quit();
    });

    QThread* requests = QThread::create(signInAndFetch, service, settings.login, clearPassword, tabs);
    requests->start();
    const int status = app.exec();
    requests->wait();
    delete requests;
    curl_global_cleanup();
    return status;
}
