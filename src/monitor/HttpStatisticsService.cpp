#include "monitor/HttpStatisticsService.h"

#include "net/Cancellation.h"
#include "net/GraphDownloader.h"
#include "net/LoginClient.h"
#include "pictures/PictureDecoder.h"
#include "settings/Secret.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <vector>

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

// The thread the clients work on. Each request has a cancellation of its own:
// giving up cancels every request not yet answered, which then sends nothing
// more and whose answer, should it already be on its way, is dropped.
class HttpStatisticsService::Worker {
public:
    Worker(const net::ServiceEndpoint& endpoint, const net::RequestLimits& limits)
        : loginClient_(endpoint, limits),
          graphDownloader_(limits)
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

    // Runs `request` on the worker thread with the request's cancellation. It
    // returns what to do with its answer, which then runs on this thread
    // unless the request was given up meanwhile.
    template <typename Request>
    void post(Request request)
    {
        const auto cancellation = std::make_shared<net::Cancellation>();
        underWay_.push_back(cancellation);
        QMetaObject::invokeMethod(
            &onWorkerThread_,
            [this, request, cancellation]() mutable {
                if (cancellation->isCancelled())
                    return;  // given up before it started: nothing is sent
                std::function<void()> deliver = request(*cancellation);
                QMetaObject::invokeMethod(
                    &onCallerThread_,
                    [this, deliver, cancellation] {
                        underWay_.erase(std::remove(underWay_.begin(), underWay_.end(), cancellation), underWay_.end());
                        if (!cancellation->isCancelled())
                            deliver();
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    void giveUp()
    {
        // The newest first: the worker takes requests in order, and one woken
        // out of its wait would otherwise start the next before it is given up.
        for (auto cancellation = underWay_.rbegin(); cancellation != underWay_.rend(); ++cancellation)
            (*cancellation)->cancel();
        underWay_.clear();
    }

    // Only ever used on the worker thread.
    net::LoginClient& loginClient() { return loginClient_; }
    net::GraphDownloader& graphDownloader() { return graphDownloader_; }

private:
    // The requests asked for and not yet answered; only this thread touches it.
    std::vector<std::shared_ptr<net::Cancellation>> underWay_;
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
    worker_->post([worker, credentials, answered](const net::Cancellation& cancellation) -> std::function<void()> {
        std::string target = net::loginTarget(credentials->login, credentials->password);
        settings::wipe(credentials->password);
        auto body = worker->loginClient().get(target, &cancellation);
        settings::wipe(target);
        const TokenAnswer answer =
            body ? TokenAnswer(std::move(*body)) : outcome::Unexpected(QString::fromStdString(body.error().message));
        return [answered, answer] { answered(answer); };
    });
}

void HttpStatisticsService::fetchGraph(GraphTab graph, const std::string& login, const std::string& token,
                                       std::function<void(GraphAnswer)> answered)
{
    const std::string address = graph == GraphTab::Hits ? net::hitsGraphAddress(endpoint_, login, token)
                                                        : net::pagesGraphAddress(endpoint_, login, token);
    Worker* worker = worker_.get();
    worker_->post([worker, address, answered](const net::Cancellation& cancellation) -> std::function<void()> {
        const GraphAnswer answer = [&]() -> GraphAnswer {
            auto body = worker->graphDownloader().fetch(address, &cancellation);
            if (!body)
                return outcome::Unexpected(QString::fromStdString(body.error().detail));
            auto picture = pictures::decodePicture(*body);
            if (!picture)
                return outcome::Unexpected(QString::fromStdString(picture.error().detail));
            return std::move(*picture);
        }();
        return [answered, answer] { answered(answer); };
    });
}

void HttpStatisticsService::giveUp() { worker_->giveUp(); }

}  // namespace monitor
