/*
 * Decides whether a remote file is newer than a local one by sending an HTTP HEAD request and
 * comparing its Last-Modified date with the local file's last-write time in whole seconds.
 * RemoteFileCheck runs start, sendHead, judge and finish in that order. One single-shot timer,
 * started in start, bounds all requests together, and judge may call sendHead once more after a
 * 302. finish is the only place that emits, and m_finished ensures that the timer and the reply
 * cannot both report. IsRemoteFileNewer waits for a check in a local event loop.
 */
#include "update/versionup.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The same limit as a common HTTP client's default; the fallback after a 302
// is for a chain that ran past it or a redirect the policy refused.
constexpr int kMaximumRedirects = 15;
constexpr int kHttpFound = 302;

// A valid URL needs a non-empty host and an http or https scheme; "example.com/x" has no scheme,
// so it parses with an empty host and fails.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

int compareWithLocalFile(const QDateTime& remote, const QString& localFile) {
    const QFileInfo local(localFile);
    // A missing date or a missing local file counts as "not newer" rather than as a failure.
    if (!remote.isValid() || !local.exists())
        return kRemoteFileNotNewer;
    // HTTP dates carry whole seconds; the file's fraction must not make an
    // equal date look older.
    const qint64 localSeconds = local.lastModified().toSecsSinceEpoch();
    // A remote time of 10:00:05 against a local time of 10:00:05.7 gives equal seconds, so the
    // result is not newer.
    return remote.toSecsSinceEpoch() > localSeconds ? kRemoteFileNewer : kRemoteFileNotNewer;
}

} // namespace

RemoteFileCheck::RemoteFileCheck(const QString& url, const QString& localFile,
                                 std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent), m_url(url), m_localFile(localFile), m_timeLimit(timeLimit),
      m_network(new QNetworkAccessManager(this)) {
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer);
    // A server that accepts the connection and never answers must not keep
    // the check open for good.
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // Aborting makes the reply finish with an error, which judge turns into
        // kRemoteRequestFailed; the else branch covers the timer firing with no request in flight.
        if (m_reply)
            m_reply->abort();
        else
            finish(kRemoteRequestFailed);
    });
}

RemoteFileCheck::~RemoteFileCheck() {
    if (m_reply) {
        // Disconnecting first keeps the abort's finished signal from calling judge on an object
        // being destroyed, so finished is never emitted from here.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void RemoteFileCheck::start() {
    if (m_started)
        return;
    m_started = true;
    const QUrl address(m_url, QUrl::StrictMode);
    if (!isWebAddress(address)) {
        finish(kRemoteRequestFailed);
        return;
    }
    m_limit.start(m_timeLimit);
    sendHead(address);
}

void RemoteFileCheck::sendHead(const QUrl& url) {
    // The timer is shared, not restarted, so a follow-up request after a 302 gets only the time
    // that is left; with none left it fails at once.
    const auto remaining = m_limit.remainingTimeAsDuration();
    if (!isWebAddress(url) || remaining <= std::chrono::milliseconds::zero()) {
        finish(kRemoteRequestFailed);
        return;
    }
    QNetworkRequest request(url);
    // Redirects are followed automatically, except those from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaximumRedirects);
    m_reply = m_network->head(request);
    QNetworkReply* reply = m_reply;
    // The reply is captured by value because m_reply is cleared in judge and refilled by a
    // follow-up request.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { judge(reply); });
}

void RemoteFileCheck::judge(QNetworkReply* reply) {
    // The reply is freed later because this runs inside the reply's own signal, and its headers
    // are still read below.
    reply->deleteLater();
    m_reply = nullptr;
    // When no HTTP answer came, the status reads 0 and fails the 200 to 299 test.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool succeeded =
        reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    if (succeeded) {
        finish(compareWithLocalFile(reply->header(QNetworkRequest::LastModifiedHeader).toDateTime(),
                                    m_localFile));
        return;
    }
    // Read raw: the parsed header drops relative addresses, which servers send.
    const QUrl location(QString::fromUtf8(reply->rawHeader("Location")).trimmed(),
                        QUrl::StrictMode);
    if (status == kHttpFound && !m_followedByHand && location.isValid() && !location.isEmpty()) {
        m_followedByHand = true;
        sendHead(reply->url().resolved(location));
        return;
    }
    finish(kRemoteRequestFailed);
}

void RemoteFileCheck::finish(int result) {
    if (m_finished)
        return;
    m_finished = true;
    m_result = result;
    // Stopping the timer keeps a later timeout from aborting anything after the result is set.
    m_limit.stop();
    emit finished(result);
}

int IsRemoteFileNewer(const QString& url, const QString& localFile,
                      std::chrono::milliseconds timeLimit) {
    RemoteFileCheck check(url, localFile, timeLimit);
    QEventLoop loop;
    QObject::connect(&check, &RemoteFileCheck::finished, &loop, &QEventLoop::quit);
    check.start();
    // For an unusable URL, start finishes before exec, and that quit would be lost; exec would
    // then wait with nothing left to end it.
    if (!check.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return check.result();
}
