#pragma once

#include "app/shell/InstanceLock.h"
#include "app/shell/InstanceServer.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace quillet::shell {

// One Quillet per user and product folder. The instance lock decides who runs, for the life
// of the process; the running one listens on a local socket in the user's runtime folder, and
// a later launch hands its options through it and ends. A launch never takes the socket of a
// process that holds the lock, however slowly that one answers. Where the usual paths are
// taken by something else, a private folder of this user's holds them instead.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        first,     // this process runs Quillet: listen()
        second,    // another one does: handOver()
        unguarded, // no lock could be had anywhere; this process runs without the guard
    };
    enum class HandOver {
        handed,   // the running instance confirmed the options
        noAnswer, // it holds the lock but didn't answer in time
        nobody,   // it ended meanwhile: claim again
    };
    static constexpr int kPatienceMs = 10000;

    explicit SingleInstance(const QString& root, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The usual socket, lock file and private folder for the product folder `root`.
    static QString socketPath(const QString& root);
    static QString lockPath(const QString& root);
    static QString privateFolder(const QString& root);

    // Takes the lock if nobody holds it.
    Role claim();
    // The second launch's part: hands `options` to the lock's holder, waiting up to
    // `patienceMs` for it to answer.
    HandOver handOver(const QStringList& options, int patienceMs = kPatienceMs) const;
    // The holder of the lock at `lockPath`, as any process can ask it.
    static HandOver handOverTo(const QString& lockPath, const QStringList& options, int patienceMs);
    // The first launch's part: listens for later launches (on the private path when the usual
    // one is taken). False, with a diagnostic, when it can't; the program runs on regardless.
    bool listen();
    // Where this instance listens (empty until it does).
    QString listeningOn() const { return m_server ? m_server->path() : QString(); }
    qint64 holderPid() const;

signals:
    // A later launch's options, the known ones only (see nook::launchOptions).
    void launched(const QStringList& options);

private:
    QString m_root;
    QString m_heldLock; // the lock another process holds
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<InstanceServer> m_server;
};

} // namespace quillet::shell
