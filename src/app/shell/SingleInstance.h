#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <memory>

namespace quillet::shell {

// One Quillet per user and product folder: the first launch listens on a local socket in the
// user's runtime folder; a later launch hands its launch options to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket for the product folder `root`.
    static QString socketPath(const QString& root);

    // Hands `options` to a running instance and true once it confirmed them; false when none
    // runs (or it did not answer in time).
    static bool handOver(const QString& socketPath, const QStringList& options);

    // Starts listening for later launches. False (with a diagnostic) when the socket cannot be
    // made; the program then simply runs without the guard.
    bool listen(const QString& socketPath);

signals:
    // A later launch's options ("--demo", "--listen", possibly none).
    void launched(const QStringList& options);

private:
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace quillet::shell
