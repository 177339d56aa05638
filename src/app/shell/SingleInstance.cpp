#include "app/shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace quillet::shell {

namespace {
constexpr int kAnswerMs = 3000;
constexpr qint64 kMaxMessage = 4096;
const QByteArray kConfirmation = QByteArrayLiteral("ok\n");
} // namespace

QString SingleInstance::socketPath(const QString& root) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    // Per product folder, so that separate homes (tests, QUILLET_HOME) run side by side.
    const QByteArray key =
        QCryptographicHash::hash(QDir(root).absolutePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    return QDir(folder).filePath(
        QStringLiteral("quillet-%1-%2.sock").arg(getuid()).arg(QString::fromLatin1(key)));
}

bool SingleInstance::handOver(const QString& socketPath, const QStringList& options) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    socket.write(options.join(QLatin1Char('\n')).toUtf8() + "\n\n");
    if (!socket.waitForBytesWritten(kAnswerMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerMs))
        answer += socket.readAll();
    return answer == kConfirmation;
}

bool SingleInstance::listen(const QString& socketPath) {
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        // Nobody answered on it (handOver failed first), so the file is left from a crash.
        QLocalServer::removeServer(socketPath);
        if (!m_server->listen(socketPath)) {
            std::printf("[Instance] can't listen on %s: %s\n", qPrintable(socketPath),
                        qPrintable(m_server->errorString()));
            std::fflush(stdout);
            return false;
        }
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > kMaxMessage) {
                    socket->abort();
                    return;
                }
                const QByteArray message = socket->peek(kMaxMessage);
                if (!message.endsWith("\n\n"))
                    return; // more to come
                socket->readAll();
                QStringList options;
                for (const QByteArray& option : message.split('\n'))
                    if (option == "--demo" || option == "--listen")
                        options.append(QString::fromLatin1(option));
                socket->write(kConfirmation);
                socket->flush();
                emit launched(options);
            });
        }
    });
    return true;
}

} // namespace quillet::shell
