#include "monitor/HttpStatisticsService.h"

#include "net/GraphDownloader.h"
#include "net/LoginClient.h"
#include "pictures/PictureDecoder.h"
#include "settings/Secret.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <exception>

namespace monitor {

namespace {

// The credentials of one login request, wiped however the request ends
// (made, or dropped before it started).
struct Credentials {
    Credentials(std::string login, std::string password) : login(std::move(login)), password(std::move(password)) {}
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials() { settings::wipe(password); }

    std::string login;
    std::string password;
};

}  // namespace

// The thread the clients work on, and the turn that tells a current request
// from one given up: giving up starts a new turn, and only answers of the
// current turn are delivered.
class HttpStatisticsService::Worker {
public:
    Worker(const net::ServiceEndpoint& endpoint, net::RequestLimits limits)
        : limits_(withOwnStop(limits)),
          loginClient_(endpoint, limits_),
          graphDownloader_(limits_)
    {
        onWorkerThread_.moveToThread(&thread_);
        thread_.setObjectName(QStringLiteral("service requests"));
        thread_.start();
    }

    ~Worker()
    {
        giveUp();
        thread_.quit();
        thread_.wait();
    }

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `request` on the worker thread. It returns what to do with its
    // answer, which then runs on this thread unless the request was given
    // up meanwhile.
    template <typename Request>
    void post(Request request)
    {
        const unsigned turn = turn_.load();
        QMetaObject::invokeMethod(
            &onWorkerThread_,
            [this, turn, request]() mutable {
                // Lowered before the turn is read: a giveUp() in between
                // raises it again, and the request is cut off at once.
                givingUp_.store(false);
                if (turn != turn_.load())
                    return;  // given up before it started: nothing is sent
                std::function<void()> deliver = request();
                QMetaObject::invokeMethod(
                    &onCallerThread_,
                    [this, turn, deliver] {
                        if (turn == turn_.load())
                            deliver();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    void giveUp()
    {
        turn_.fetch_add(1);
        givingUp_.store(true);
    }

    // Only ever used on the worker thread.
    net::LoginClient& loginClient() { return loginClient_; }
    net::GraphDownloader& graphDownloader() { return graphDownloader_; }

private:
    net::RequestLimits withOwnStop(net::RequestLimits limits)
    {
        // The clients give up when this service does; the program's own stop
        // reaches them through giveUp(), from the event loop, which never waits.
        limits.stopRequested = &givingUp_;
        return limits;
    }

    std::atomic<unsigned> turn_{0};
    std::atomic<bool> givingUp_{false};
    const net::RequestLimits limits_;
    net::LoginClient loginClient_;
    net::GraphDownloader graphDownloader_;
    QThread thread_;
    QObject onWorkerThread_;
    QObject onCallerThread_;
};

HttpStatisticsService::HttpStatisticsService(net::ServiceEndpoint endpoint, net::RequestLimits limits)
    : endpoint_(std::move(endpoint)),
      worker_(std::make_unique<Worker>(endpoint_, limits))
{}

HttpStatisticsService::~HttpStatisticsService() = default;

QString HttpStatisticsService::hostName() const { return QString::fromStdString(endpoint_.hostName()); }

QString HttpStatisticsService::homePage() const { return QString::fromStdString(endpoint_.baseUrl); }

void HttpStatisticsService::requestSessionToken(const std::string& login, const std::string& password,
                                                std::function<void(TokenAnswer)> answered)
{
    const auto credentials = std::make_shared<Credentials>(login, password);
    Worker* worker = worker_.get();
    worker_->post([worker, credentials, answered]() -> std::function<void()> {
        std::string target = net::loginTarget(credentials->login, credentials->password);
        settings::wipe(credentials->password);
        const TokenAnswer answer = [&]() -> TokenAnswer {
            try {
                return worker->loginClient().get(target);
            } catch (const std::exception& failure) {
                return outcome::Unexpected(QString::fromUtf8(failure.what()));
            }
        }();
        settings::wipe(target);
        return [answered, answer] { answered(answer); };
    });
}

void HttpStatisticsService::fetchGraph(GraphTab graph, const std::string& login, const std::string& token,
                                       std::function<void(GraphAnswer)> answered)
{
    const std::string address = graph == GraphTab::Hits ? net::hitsGraphAddress(endpoint_, login, token)
                                                        : net::pagesGraphAddress(endpoint_, login, token);
    Worker* worker = worker_.get();
    worker_->post([worker, address, answered]() -> std::function<void()> {
        GraphAnswer answer = outcome::Unexpected(QStringLiteral("no answer from the service"));
        if (const std::optional<QByteArray> body = worker->graphDownloader().fetch(address)) {
            if (std::optional<QImage> picture = pictures::decodePicture(*body))
                answer = std::move(*picture);
            else
                answer = outcome::Unexpected(QStringLiteral("the answer is no picture the program can show"));
        }
        return [answered, answer] { answered(answer); };
    });
}

void HttpStatisticsService::giveUp() { worker_->giveUp(); }

}  // namespace monitor
