#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace quillet::nook::portal {

// One StartTransientUnit job of the service manager, waited for: the process is in its scope
// once the job is removed (JobRemoved). A job that never says so stops being waited for after
// a few seconds. `done` runs once, unless `context` is gone; the object then deletes itself.
class ScopeJob : public QObject {
    Q_OBJECT
public:
    ScopeJob(QDBusConnection bus, QObject* context, std::function<void()> done);
    ~ScopeJob() override;
    // The manager answered the start with the job's path.
    void started(const QString& job);
    // Done now, whatever became of the job.
    void finish();

private slots:
    void jobRemoved(const QDBusMessage& message);

private:
    QDBusConnection m_bus;
    QPointer<QObject> m_context;
    std::function<void()> m_done;
    QString m_job;
    QStringList m_removed;
    bool m_finished = false;
};

} // namespace quillet::nook::portal
