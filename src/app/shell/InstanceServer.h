#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

namespace quillet::shell {

// The running Quillet's end of the one-instance channel: a Unix socket that later launches
// hand their options to. It only listens while its owner holds the instance lock, so a socket
// file found at its path is a leftover and replaced. It keeps listening whatever happens: a
// socket file removed or replaced is made again, an accept that fails (no descriptors left)
// is tried again a little later, and no caller can hold more than a few connections or keep
// one open for long.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kConnectionTimeoutMs = 5000;
    static constexpr int kCheckIntervalMs = 2000; // how often the socket file is looked at
    static constexpr qint64 kMaxMessage = 4096;

    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on `path`. False, with `why`, when the path is taken by something that is not a
    // socket of this user's (a directory, a file) or the socket can't be made.
    bool listen(const QString& path, QString* why);
    const QString& path() const { return m_path; }
    bool listening() const { return m_fd >= 0; }
    int connections() const { return int(m_connections.size()); }

signals:
    // A later launch's message: its lines, unfiltered.
    void received(const QStringList& lines);

private:
    bool bindSocket(QString* why);
    void closeSocket();
    void acceptPending();
    void serve(QLocalSocket* socket);
    void check();

    QString m_path;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_check;
    QTimer m_acceptRetry;
    QList<QPointer<QLocalSocket>> m_connections;
};

} // namespace quillet::shell
