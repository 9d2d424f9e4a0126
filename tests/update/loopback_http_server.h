/*
 * Serves canned HTTP replies on loopback. Each accepted socket gets a read handler that waits for
 * the end of the request headers, records the method and path, and asks the handler for an
 * HttpAnswer. The reply is written after its delay, or never for a silent answer, and the socket
 * is then closed. Sockets are children of the server object, so they are destroyed with it.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that lives in the test's own thread
// and answers from the event loop the code under test runs.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>

struct HttpAnswer {
    int status = 200;
    QByteArray reason = "OK";
    // Written in list order, ahead of the fixed Content-Length and Connection lines.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Read the request, then say nothing and keep the connection open.
    bool silent = false;
    // Answer this many milliseconds after the request came in.
    int delayMs = 0;
};

class LoopbackHttpServer : public QObject {
public:
    using Handler = std::function<HttpAnswer(const QByteArray& path)>;

    explicit LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {
        // Port 0 lets the system pick a free port, which port() reports; a failed listen shows
        // only through isListening().
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one signal can stand for several.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool isListening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QByteArray& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path));
    }
    // "METHOD path" of every request received, in order.
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket) {
        socket->setParent(this);
        // Shared by each call of the read handler, so headers that arrive over several reads are
        // joined before parsing.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            received->append(socket->readAll());
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> requestLine =
                received->left(received->indexOf("\r\n")).split(' ');
            received->remove(0, end + 4);
            // value() gives an empty path when the request line has no second word.
            const QByteArray path = requestLine.value(1);
            m_requests.append(requestLine.value(0) + ' ' + path);

            const HttpAnswer answer = m_handler(path);
            if (answer.silent)
                return;
            QByteArray out =
                "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
            for (const auto& [name, value] : answer.headers)
                out += name + ": " + value + "\r\n";
            // No body is ever written: the replies answer HEAD requests, where Content-Length only
            // describes the body a GET would get.
            out += "Content-Length: " + QByteArray(answer.status == 200 ? "1234" : "0") +
                   "\r\nConnection: close\r\n\r\n";
            // The socket is the timer's context, so a socket destroyed before the delay ends drops
            // the reply; a zero delay still waits for the event loop.
            QTimer::singleShot(answer.delayMs, socket, [socket, out] {
                socket->write(out);
                socket->disconnectFromHost();
            });
        });
    }

    Handler m_handler;
    QTcpServer m_server;
    bool m_listening = false;
    QList<QByteArray> m_requests;
};
