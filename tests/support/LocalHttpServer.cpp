#include "support/LocalHttpServer.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <condition_variable>
#include <deque>

struct LocalHttpServer::State {
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::deque<Reply> queue;
    Reply fallback = Reply::json(200, "{\"ok\":true}");
    QList<Request> requests;

    Reply next()
    {
        std::lock_guard guard(lock);
        if (queue.empty())
            return fallback;
        Reply reply = queue.front();
        queue.pop_front();
        return reply;
    }
    void record(const Request& request)
    {
        {
            std::lock_guard guard(lock);
            requests.append(request);
        }
        arrived.notify_all();
    }
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Parses a complete request from `buffer`; false while more bytes are needed.
bool parseRequest(const QByteArray& buffer, LocalHttpServer::Request& out)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    out.method = first.value(0);
    out.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            out.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = out.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - (end + 4) < length)
        return false;
    out.body = buffer.mid(end + 4, length);
    return true;
}

void writeChunks(QTcpSocket* socket, QList<QByteArray> chunks, int delayMs)
{
    if (chunks.isEmpty()) {
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    QTimer::singleShot(delayMs, socket, [socket, chunks, delayMs] { writeChunks(socket, chunks, delayMs); });
}

void answer(QTcpSocket* socket, const LocalHttpServer::Reply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    if (!reply.chunks.isEmpty()) {
        socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
        writeChunks(socket, reply.chunks, reply.chunkDelayMs);
        return;
    }
    socket->write(head + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
    socket->disconnectFromHost();
}

}  // namespace

LocalHttpServer::Reply LocalHttpServer::Reply::json(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = body;
    return reply;
}

LocalHttpServer::Reply LocalHttpServer::Reply::redirect(int status, const QByteArray& location)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    return reply;
}

LocalHttpServer::LocalHttpServer() : m_state(std::make_shared<State>())
{
    // The server thread's event loop needs the application object.
    TestSupport::ensureCoreApplication();
    m_thread.setObjectName(QStringLiteral("LocalHttpServer"));
    m_thread.start();
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    std::shared_ptr<State> state = m_state;
    QTcpServer* server = m_server;
    QMetaObject::invokeMethod(
        m_server,
        [this, server, state] {
            QObject::connect(server, &QTcpServer::newConnection, server, [server, state] {
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    auto buffer = std::make_shared<QByteArray>();
                    auto done = std::make_shared<bool>(false);
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, done, state] {
                        *buffer += socket->readAll();
                        Request request;
                        if (*done || !parseRequest(*buffer, request))
                            return;
                        *done = true;
                        const Reply reply = state->next();
                        state->record(request);
                        if (reply.neverAnswer)
                            return;
                        QTimer::singleShot(reply.delayMs, socket, [socket, reply] { answer(socket, reply); });
                    });
                }
            });
            server->listen(QHostAddress::LocalHost, 0);
            m_port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

LocalHttpServer::~LocalHttpServer()
{
    QTcpServer* server = m_server;
    QMetaObject::invokeMethod(
        server,
        [server] {
            server->close();
            // Accepted sockets are the server's children and go with it.
            delete server;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString LocalHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void LocalHttpServer::enqueue(const Reply& reply)
{
    std::lock_guard guard(m_state->lock);
    m_state->queue.push_back(reply);
}

void LocalHttpServer::setDefaultReply(const Reply& reply)
{
    std::lock_guard guard(m_state->lock);
    m_state->fallback = reply;
}

QList<LocalHttpServer::Request> LocalHttpServer::requests() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->requests;
}

bool LocalHttpServer::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock guard(m_state->lock);
    return m_state->arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->requests.size() >= count; });
}
