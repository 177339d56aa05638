/*
 * Runs a QTcpServer on a thread of its own and answers each request from the owner's route table.
 * The constructor blocks until that thread reports its port through a promise. The thread gathers
 * each connection's bytes until the headers end, takes the path from the request line, and asks
 * the owner for the scripted Response under the owner's mutex. It then writes the head and the
 * body, either at once or in timed slices. The destructor stops the thread's event loop and joins
 * the thread before deleting it.
 */
#include "LoopbackHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <future>
#include <memory>

namespace quillet::test {

class LoopbackHttpServer::Thread : public QThread {
public:
    Thread(LoopbackHttpServer& owner, std::promise<quint16>& port)
        : m_owner(owner)
        , m_port(port) {}

protected:
    // The server lives on this thread's stack, so its sockets belong to this thread and go when
    // exec returns. Both paths set the promise exactly once, since the constructor waits on it; 0
    // means listening failed.
    void run() override {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            m_port.set_value(0);
            return;
        }
        // One signal can stand for several connections, so each one waiting is taken.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                handle(socket);
        });
        m_port.set_value(server.serverPort());
        exec();
    }

private:
    void handle(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& request = m_pending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            // For "GET /a.bin HTTP/1.1" the second word is "/a.bin"; a request line with no space
            // gives an empty path. Any request body is ignored.
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            m_pending.remove(socket);
            const QString path = words.size() > 1 ? QString::fromUtf8(words[1]) : QString();
            const Response response = m_owner.respond(path);
            QByteArray head = QStringLiteral("HTTP/1.1 %1 X\r\n").arg(response.status).toLatin1();
            // kNoLength sends no Content-Length at all. -1 announces the whole body even when
            // breakAfter cuts it short, which is how a broken transfer is told from a complete
            // one.
            if (response.announcedLength != kNoLength)
                head += "Content-Length: " +
                        QByteArray::number(response.announcedLength >= 0 ? response.announcedLength
                                                                         : response.body.size()) +
                        "\r\n";
            if (!response.location.isEmpty())
                head += "Location: " + response.location + "\r\n";
            head += response.headers;
            head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            socket->write(head);
            const QByteArray body =
                response.breakAfter >= 0 ? response.body.left(response.breakAfter) : response.body;
            if (response.trickleBytes <= 0) {
                socket->write(body);
                socket->disconnectFromHost(); // after the buffered bytes are sent
                return;
            }
            // The timer is the socket's child, so it is deleted with the socket. The offset is
            // shared so that it keeps its count across ticks of the copied lambda.
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, socket,
                             [socket, timer, body, sent, step = response.trickleBytes] {
                                 // Body of 2500 bytes, step 1024: the ticks send 1024, 1024, then
                                 // 452 (mid clips). After the third tick sent is 3072, which is at
                                 // least 2500, so the timer stops.
                                 socket->write(body.mid(*sent, step));
                                 *sent += step;
                                 if (*sent >= body.size()) {
                                     timer->stop();
                                     socket->disconnectFromHost();
                                 }
                             });
            timer->start(response.trickleMs);
        });
    }

    LoopbackHttpServer& m_owner;
    std::promise<quint16>& m_port;
    // Partial requests by socket; used only on the server thread.
    QHash<QTcpSocket*, QByteArray> m_pending;
};

LoopbackHttpServer::LoopbackHttpServer() {
    std::promise<quint16> port;
    m_thread = new Thread(*this, port);
    m_thread->start();
    m_port = port.get_future().get();
}

// quit ends exec in run; wait must come before delete so that a running thread is never destroyed.
LoopbackHttpServer::~LoopbackHttpServer() {
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QString LoopbackHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LoopbackHttpServer::serve(const QString& path, Response response) {
    std::lock_guard lock(m_mutex);
    m_routes.insert(path, std::move(response));
}

int LoopbackHttpServer::requests(const QString& path) const {
    std::lock_guard lock(m_mutex);
    return m_requests.value(path);
}

// Runs on the server thread. Every request is counted, served or not; an unserved path answers 404
// with the body "not found".
LoopbackHttpServer::Response LoopbackHttpServer::respond(const QString& path) {
    std::lock_guard lock(m_mutex);
    ++m_requests[path];
    return m_routes.value(path, Response{404, "not found", -1});
}

} // namespace quillet::test
