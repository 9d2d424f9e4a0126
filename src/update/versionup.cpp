#include "update/versionup.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

// The same limit as a common HTTP client's default; the fallback after a 302
// is for a chain that ran past it or a redirect the policy refused.
constexpr int kMaximumRedirects = 15;
constexpr int kHttpFound = 302;

struct HeadAnswer {
    bool succeeded = false;
    int status = 0;
    QDateTime lastModified;
    QUrl location;
};

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

HeadAnswer sendHead(QNetworkAccessManager& network, const QUrl& url,
                    const QDeadlineTimer& deadline) {
    HeadAnswer answer;
    const qint64 remainingMs = deadline.remainingTime();
    if (!isWebAddress(url) || remainingMs <= 0)
        return answer;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaximumRedirects);
    request.setTransferTimeout(static_cast<int>(remainingMs));
    QNetworkReply* reply = network.head(request);

    // A server that accepts the connection and never answers would otherwise
    // hold start-up for good.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    limit.start(static_cast<int>(remainingMs));
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.succeeded =
        reply->error() == QNetworkReply::NoError && answer.status >= 200 && answer.status < 300;
    answer.lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    // Read raw: the parsed header drops relative addresses, which servers send.
    const QUrl location(QString::fromUtf8(reply->rawHeader("Location")).trimmed(),
                        QUrl::StrictMode);
    if (location.isValid() && !location.isEmpty())
        answer.location = reply->url().resolved(location);
    reply->deleteLater();
    return answer;
}

int compareWithLocalFile(const QDateTime& remote, const QString& localFile) {
    const QFileInfo local(localFile);
    if (!remote.isValid() || !local.exists())
        return kRemoteFileNotNewer;
    // HTTP dates carry whole seconds; the file's fraction must not make an
    // equal date look older.
    const qint64 localSeconds = local.lastModified().toSecsSinceEpoch();
    return remote.toSecsSinceEpoch() > localSeconds ? kRemoteFileNewer : kRemoteFileNotNewer;
}

} // namespace

int IsRemoteFileNewer(const QString& url, const QString& localFile,
                      std::chrono::milliseconds timeLimit) {
    const QUrl address(url, QUrl::StrictMode);
    if (!isWebAddress(address))
        return kRemoteRequestFailed;

    const QDeadlineTimer deadline(timeLimit);
    QNetworkAccessManager network;
    HeadAnswer answer = sendHead(network, address, deadline);
    if (!answer.succeeded && answer.status == kHttpFound && !answer.location.isEmpty())
        answer = sendHead(network, answer.location, deadline);
    if (!answer.succeeded)
        return kRemoteRequestFailed;
    return compareWithLocalFile(answer.lastModified, localFile);
}
