/*
 * Runs a scripted HTTP/1.1 server whose QTcpServer lives on a thread of its own, while test
 * threads script and inspect it through one shared State guarded by a single mutex. Each accepted
 * socket buffers bytes until parseRequest sees a whole request; it then takes the next reply,
 * records the request and, after the reply's delay, writes it through answer, either in one piece
 * with Content-Length or as timed chunks through writeChunks. Every reply closes the connection,
 * so each socket serves one request. The answered callback keeps State's count of unanswered
 * requests, which gives each request its concurrent value.
 */
#include "support/LocalHttpServer.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <utility>

// Shared by the server thread and test threads; the shared_ptr keeps it alive for lambdas still
// queued on the server thread. Its fields are read and written under lock.
struct LocalHttpServer::State {
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::deque<Reply> queue;
    Reply fallback = Reply::json(200, "{\"ok\":true}");
    QList<Request> requests;
    // Requests recorded whose reply is not yet written and whose client has not yet gone.
    int unanswered = 0;

    // An empty queue gives a copy of fallback each time, so the default reply serves any number of
    // requests.
    Reply next()
    {
        std::lock_guard guard(lock);
        if (queue.empty())
            return fallback;
        Reply reply = queue.front();
        queue.pop_front();
        return reply;
    }
    void record(Request request)
    {
        {
            std::lock_guard guard(lock);
            // The count before incrementing: with two requests still waiting, this one gets 2.
            request.concurrent = unanswered++;
            requests.append(request);
        }
        arrived.notify_all();
    }
    void answered()
    {
        std::lock_guard guard(lock);
        --unanswered;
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
    // Headers end at the first blank line; until it arrives the request is incomplete.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Split on LF only; the trimmed() calls drop the CR left on each line.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    out.method = first.value(0);
    out.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped; a repeated header keeps its last
        // value, since insert replaces.
        if (colon > 0)
            out.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // No Content-Length, or one that does not parse, means an empty body.
    const qsizetype length = out.headers.value("content-length", "0").toLongLong();
    // Waits for the whole body: a header block ending at offset 100 with length 10 needs 114
    // bytes. Bytes past the length are ignored.
    if (buffer.size() - (end + 4) < length)
        return false;
    out.body = buffer.mid(end + 4, length);
    return true;
}

// Runs once per connection: when its reply is written or the client left first.
using Answered = std::function<void()>;

// Writes one chunk, its size in hex, then schedules itself for the rest after delayMs, with the
// socket as timer context. An empty list writes the final zero chunk, reports the answer and
// closes. Example: chunks "ab" and "cde" write 2\r\nab\r\n, then 3\r\ncde\r\n, then 0\r\n\r\n.
void writeChunks(QTcpSocket* socket, QList<QByteArray> chunks, int delayMs, const Answered& answered)
{
    if (chunks.isEmpty()) {
        socket->write("0\r\n\r\n");
        answered();
        socket->disconnectFromHost();
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    QTimer::singleShot(delayMs, socket,
                       [socket, chunks, delayMs, answered] { writeChunks(socket, chunks, delayMs, answered); });
}

void answer(QTcpSocket* socket, const LocalHttpServer::Reply& reply, const Answered& answered)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // Added to every reply, after the scripted headers.
    head += "Connection: close\r\n";
    if (!reply.chunks.isEmpty()) {
        socket->write(head + "Transfer-Encoding: chunked\r\n\r\n");
        writeChunks(socket, reply.chunks, reply.chunkDelayMs, answered);
        return;
    }
    // answered runs once the bytes are queued and before the disconnect, so the request stops
    // counting as unanswered here.
    socket->write(head + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
    answered();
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

// No body, so answer sends Content-Length: 0.
LocalHttpServer::Reply LocalHttpServer::Reply::redirect(int status, const QByteArray& location)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    return reply;
}

// Status stays at the default 200.
LocalHttpServer::Reply LocalHttpServer::Reply::attachment(const QByteArray& body, const QByteArray& fileName)
{
    Reply reply;
    reply.headers = {{"Content-Type", "application/octet-stream"},
                     {"Content-Disposition", "attachment; filename=\"" + fileName + '"'}};
    reply.body = body;
    return reply;
}

// The setup call blocks until the port is known, so port() and url() are ready once the
// constructor returns.
LocalHttpServer::LocalHttpServer() : m_state(std::make_shared<State>())
{
    // The server thread's event loop needs the application object.
    TestSupport::ensureCoreApplication();
    m_thread.setObjectName(QStringLiteral("LocalHttpServer"));
    m_thread.start();
    // Made without a parent so it can be moved to the thread; the destructor deletes it there.
    m_server = new QTcpServer;
    m_server->moveToThread(&m_thread);
    std::shared_ptr<State> state = m_state;
    QTcpServer* server = m_server;
    QMetaObject::invokeMethod(
        m_server,
        [this, server, state] {
            QObject::connect(server, &QTcpServer::newConnection, server, [server, state] {
                // Takes every pending connection, since one newConnection signal may cover
                // several.
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    auto buffer = std::make_shared<QByteArray>();
                    auto done = std::make_shared<bool>(false);
                    // Set when a request is recorded; together with exchange below it makes the
                    // count drop once, whichever of the written reply or the disconnect comes
                    // first.
                    auto pending = std::make_shared<bool>(false);
                    const Answered answered = [pending, state] {
                        if (std::exchange(*pending, false))
                            state->answered();
                    };
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, answered);
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, done, pending, answered, state] {
                        *buffer += socket->readAll();
                        Request request;
                        // A client's bytes after its first full request are ignored; a partial
                        // request waits for the next readyRead.
                        if (*done || !parseRequest(*buffer, request))
                            return;
                        *done = true;
                        // The reply is taken before the request is recorded, so a test woken by
                        // waitForRequests finds this reply already chosen.
                        const Reply reply = state->next();
                        *pending = true;
                        state->record(request);
                        // The request then stays unanswered, counting as concurrent for later
                        // ones, until the client disconnects.
                        if (reply.neverAnswer)
                            return;
                        // With the socket as context, the timer is dropped if the socket is
                        // deleted first.
                        QTimer::singleShot(reply.delayMs, socket,
                                           [socket, reply, answered] { answer(socket, reply, answered); });
                    });
                }
            });
            // Port 0 lets the system choose; it is read back right after listening.
            server->listen(QHostAddress::LocalHost, 0);
            m_port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// Server and sockets are deleted on their own thread before the thread stops.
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
    // Once the thread has stopped, no queued lambda holding state can run.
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
    // Blocks this thread without an event loop; the predicate copes with spurious wakeups and
    // returns true at once if enough requests already came.
    return m_state->arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->requests.size() >= count; });
}
