#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillet {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the main thread (through a pipe, since a
// signal handler may do almost nothing). Only one watcher may exist at a time.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void received(int signal);

private:
    void drain();
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace quillet
