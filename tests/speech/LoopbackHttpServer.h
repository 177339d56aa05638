#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QThread>

#include <mutex>

class QTcpServer;
class QTcpSocket;

namespace quillet::test {

// A small HTTP/1.1 server on 127.0.0.1 with its own thread, for download tests. Each path
// answers with a scripted response; a response can break off part-way through its body,
// announce a length other than its body's (or none), and trickle its body slowly.
class LoopbackHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        qsizetype breakAfter = -1; // bytes of the body sent before the connection drops
        // The Content-Length header: the body's size when -1, no header at all when -2.
        qint64 announcedLength = -1;
        // Bytes sent per tick, one tick every `trickleMs`; 0: the whole body at once.
        qsizetype trickleBytes = 0;
        int trickleMs = 100;
        QByteArray location{}; // a Location header (for redirects) when set
        QByteArray headers{};  // more header lines, each ending in CR LF
    };
    static constexpr qint64 kNoLength = -2;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    QString baseUrl() const;
    void serve(const QString& path, Response response);
    int requests(const QString& path) const;

private:
    class Thread;
    Response respond(const QString& path);

    mutable std::mutex m_mutex;
    QHash<QString, Response> m_routes;
    QHash<QString, int> m_requests;
    Thread* m_thread;
    quint16 m_port = 0;
};

} // namespace quillet::test
