#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QThread>
#include <memory>
#include <mutex>

class QTcpServer;

// A scripted HTTP/1.1 server on 127.0.0.1 (port 0) running on a thread of its
// own, standing in for the maker's web endpoints, which do not exist. Replies
// are taken from the queue in order (the default reply once it is empty);
// every request is recorded.
class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;           // before the reply is written
        bool neverAnswer = false;  // keeps the connection open and silent
        // Sends the body with chunked encoding, one chunk per entry and
        // chunkDelayMs between them (body is ignored then).
        QList<QByteArray> chunks;
        int chunkDelayMs = 0;

        static Reply json(int status, const QByteArray& body);
        static Reply redirect(int status, const QByteArray& location);
        // A download: the body with Content-Disposition naming `fileName` (sent as is).
        static Reply attachment(const QByteArray& body, const QByteArray& fileName);
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;
        // Earlier requests whose reply was not yet written when this one came
        // in: always 0 for a client that sends one at a time.
        int concurrent = 0;
    };

    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString& path) const;

    void enqueue(const Reply& reply);
    void setDefaultReply(const Reply& reply);

    QList<Request> requests() const;
    // Waits (without an event loop) until at least `count` requests came in.
    bool waitForRequests(int count, int timeoutMs) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    QThread m_thread;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
};
