#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// IsRemoteFileNewer results.
inline constexpr int kRemoteFileNewer = 1;
inline constexpr int kRemoteFileNotNewer = 0;
inline constexpr int kRemoteRequestFailed = -100;

// How long the whole check may take (both requests together).
inline constexpr std::chrono::milliseconds kUpdateCheckTimeLimit{5000};

// The check of IsRemoteFileNewer, run alongside the event loop: start() sends
// the HEAD request and returns at once; finished(result) follows exactly once,
// when the answer has been judged or timeLimit (counted from start) has run
// out. Destroying the check cancels the request; finished is then not sent.
class RemoteFileCheck : public QObject {
    Q_OBJECT
public:
    RemoteFileCheck(const QString& url, const QString& localFile,
                    std::chrono::milliseconds timeLimit = kUpdateCheckTimeLimit,
                    QObject* parent = nullptr);
    ~RemoteFileCheck() override;

    // Sends the request; an unusable url finishes with kRemoteRequestFailed
    // before start returns. A second call does nothing.
    void start();
    bool isFinished() const { return m_finished; }
    // The result once finished (kRemoteRequestFailed before).
    int result() const { return m_result; }

signals:
    void finished(int result);

private:
    void sendHead(const QUrl& url);
    void judge(QNetworkReply* reply);
    void finish(int result);

    QString m_url;
    QString m_localFile;
    std::chrono::milliseconds m_timeLimit;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer m_limit;
    bool m_started = false;
    bool m_followedByHand = false;
    bool m_finished = false;
    int m_result = kRemoteRequestFailed;
};

// Asks the web server with an HTTP HEAD request (redirects followed) whether
// the file at url has changed since localFile was last written. Returns
// kRemoteFileNewer when the answer's Last-Modified date is later than the
// local file's last-write time (whole seconds), kRemoteFileNotNewer when it is
// not, when the answer has no usable Last-Modified date or when localFile
// cannot be read, and kRemoteRequestFailed when no usable answer came: an
// empty or non-HTTP(S) url (then nothing is sent), no answer within timeLimit,
// a network or TLS failure, an error status. An answer of 302 that was not
// followed is followed once more by hand; when that request fails too the
// result is kRemoteRequestFailed. Waits for the answer in a local event loop
// that leaves user input alone until it returns (see RemoteFileCheck for the
// check that does not wait).
int IsRemoteFileNewer(const QString& url, const QString& localFile,
                      std::chrono::milliseconds timeLimit = kUpdateCheckTimeLimit);
