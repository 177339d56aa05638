/*
 * Watches a folder and its *.json files with a QFileSystemWatcher and turns each burst of events
 * into one call of the onChange callback, through a timer armed on the Scheduler. start replaces
 * any earlier watch. Every event lists the folder's bank files again, then restarts the timer, so
 * the callback runs kDebounceSeconds after the last event.
 */
#include "bank/DirectoryWatcher.h"

#include <QDir>

namespace quillet {

DirectoryWatcher::DirectoryWatcher(Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler) {}

DirectoryWatcher::~DirectoryWatcher() {
    stop();
}

void DirectoryWatcher::start(const QString& folder, std::function<void()> onChange) {
    // Stopping first drops any earlier watcher and pending timer, so a second start never leaves
    // two watches.
    stop();
    QDir().mkpath(folder);
    auto watcher = std::make_unique<QFileSystemWatcher>();
    // On failure nothing is stored and m_watcher stays null from stop, so isWatching reports
    // false.
    if (!watcher->addPath(folder))
        return;
    m_folder = folder;
    m_onChange = std::move(onChange);
    connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this, &DirectoryWatcher::changed);
    connect(watcher.get(), &QFileSystemWatcher::fileChanged, this, &DirectoryWatcher::changed);
    m_watcher = std::move(watcher);
    watchBankFiles();
}

void DirectoryWatcher::stop() {
    if (m_debounce)
        m_debounce->cancel();
    m_debounce.reset();
    // With m_watcher null, any event still queued finds changed() returning early.
    m_watcher.reset();
}

void DirectoryWatcher::watchBankFiles() {
    // A file replaced by a rename is a new file: watch whatever the folder holds now.
    const QStringList files = m_watcher->files();
    if (!files.isEmpty())
        m_watcher->removePaths(files);
    const QStringList banks = QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files);
    QStringList paths;
    for (const QString& name : banks)
        paths.append(QDir(m_folder).filePath(name));
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}

void DirectoryWatcher::changed() {
    if (!m_watcher)
        return;
    watchBankFiles();
    if (m_debounce)
        m_debounce->cancel();
    // Cancelling and rescheduling on each event is what makes a burst produce a single callback.
    m_debounce = m_scheduler.schedule(kDebounceSeconds, this, [this] {
        if (m_onChange)
            m_onChange();
    });
}

} // namespace quillet
