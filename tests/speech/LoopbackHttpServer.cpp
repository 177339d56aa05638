#include "LoopbackHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <future>

namespace quillet::test {

class LoopbackHttpServer::Thread : public QThread {
public:
    Thread(LoopbackHttpServer& owner, std::promise<quint16>& port)
        : m_owner(owner)
        , m_port(port) {}

protected:
    void run() override {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            m_port.set_value(0);
            return;
        }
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
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            m_pending.remove(socket);
            const QString path = words.size() > 1 ? QString::fromUtf8(words[1]) : QString();
            const Response response = m_owner.respond(path);
            const QByteArray head = QStringLiteral("HTTP/1.1 %1 X\r\nContent-Length: %2\r\n"
                                                   "Content-Type: application/octet-stream\r\n"
                                                   "Connection: close\r\n\r\n")
                                        .arg(response.status)
                                        .arg(response.body.size())
                                        .toLatin1();
            socket->write(head);
            socket->write(response.breakAfter >= 0 ? response.body.left(response.breakAfter)
                                                   : response.body);
            socket->disconnectFromHost(); // after the buffered bytes are sent
        });
    }

    LoopbackHttpServer& m_owner;
    std::promise<quint16>& m_port;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

LoopbackHttpServer::LoopbackHttpServer() {
    std::promise<quint16> port;
    m_thread = new Thread(*this, port);
    m_thread->start();
    m_port = port.get_future().get();
}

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

LoopbackHttpServer::Response LoopbackHttpServer::respond(const QString& path) {
    std::lock_guard lock(m_mutex);
    ++m_requests[path];
    return m_routes.value(path, Response{404, "not found", -1});
}

} // namespace quillet::test
