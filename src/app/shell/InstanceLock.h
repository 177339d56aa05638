#pragma once

#include <QString>

#include <memory>

namespace quillet::shell {

// The advisory lock (flock) that says which process is the running Quillet. The kernel drops
// it with the process, however that ends, so a crash never leaves it behind. The file also
// names the holder's channel: its process id and the socket it listens on.
class InstanceLock {
public:
    enum class Outcome {
        taken,    // this process holds the lock now
        held,     // another process holds it
        unusable, // the path can't be a lock file of ours (a directory, another user's file)
    };

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Opens (creating it, never through a link) and tries to lock `path` without waiting.
    // The lock object is returned only when taken; `why` says what made a path unusable.
    static std::unique_ptr<InstanceLock> take(const QString& path, Outcome* outcome, QString* why);

    // Records the channel the holder listens on, for later launches to read.
    bool announce(const QString& socketPath);

    // The channel announced in the lock file at `path`: empty until the holder has said.
    static QString announcedChannel(const QString& path, qint64* pid = nullptr);

    const QString& path() const { return m_path; }

private:
    InstanceLock(int fd, QString path);
    int m_fd;
    QString m_path;
};

} // namespace quillet::shell
