#pragma once

#include "core/Scheduler.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <functional>
#include <memory>

namespace quillet {

// Reports changes to a folder's bank files on the main thread, once per burst: 0.25 s after
// the last event. Files added, removed or renamed count, and so does rewriting a bank file in
// place, so that an edit made in a text editor reaches the screen too.
class DirectoryWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr double kDebounceSeconds = 0.25;

    explicit DirectoryWatcher(Scheduler& scheduler, QObject* parent = nullptr);
    ~DirectoryWatcher() override;

    // Creates the folder if needed and watches it; a folder that cannot be watched is quietly
    // not watched.
    void start(const QString& folder, std::function<void()> onChange);
    void stop();
    bool isWatching() const { return m_watcher != nullptr; }

private:
    void changed();
    void watchBankFiles();

    Scheduler& m_scheduler;
    QString m_folder;
    std::function<void()> m_onChange;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    TimerHandle m_debounce;
};

} // namespace quillet
