#pragma once

#include "speech/Cancellation.h"

#include <QString>

#include <functional>
#include <memory>

namespace quillet::ModelFiles {

// An advisory lock (flock) on one model, held for as long as the model is fetched or made. Two
// Quillet processes that want the same model (the Nook's early load and `quillet listen`, say)
// never write it at once: the second waits for the first and then finds its result. The lock
// lives in a hidden file beside the model's folder, which is never removed (removing it would
// let a third process lock a fresh file while the second holds the old one); the system drops
// the lock of a process that dies, however it dies.
class Lock {
public:
    // Takes the lock of the model `folder`. When another process holds it, calls `waiting`
    // once, then waits until that process lets go or `cancellation` is cancelled (then throws
    // SpeechError). Throws SpeechError when the lock file cannot be opened.
    Lock(const QString& folder, const std::function<void()>& waiting,
         const std::shared_ptr<Cancellation>& cancellation);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Takes the lock of `folder` only when nobody holds it; -1 otherwise. The caller closes
    // the descriptor to let go.
    static int tryTake(const QString& folder);

private:
    int m_fd = -1;
};

// The hidden file beside the model folder `folder` that its lock is taken on.
QString lockFile(const QString& folder);

// A new part file in `folder` for the file `name`: ".<name>.part.XXXXXX", created exclusively
// (never another writer's), its path in `path`. Returns the open descriptor, or -1 with errno.
int createPart(const QString& folder, const QString& name, QString& path);

// Whether `entry` (a name in a model folder) is a part file.
bool isPart(const QString& entry);

// Removes the part files in `folder`, which only a killed fetch or conversion leaves behind.
// The caller holds the model's lock (or knows that nobody does). Returns the bytes freed.
qint64 removeParts(const QString& folder);

// Removes the part files of every model folder under `repositoryFolder` whose lock nobody
// holds, and model folders left empty; a model being fetched right now is left alone.
void removeLeftovers(const QString& repositoryFolder);

} // namespace quillet::ModelFiles
