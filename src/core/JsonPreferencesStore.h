#pragma once

#include "core/PreferencesStore.h"

#include <QHash>
#include <QJsonObject>

#include <optional>

namespace quillet {

// Preferences kept as one JSON object in a file, rewritten atomically on every change so a
// crash or a full disk never leaves half a file. The file is shared: the user may edit it while
// the program runs, and other Quillet processes save their own keys. So a change on disk is read
// back on the next read, and a save takes the file as it is then, under a lock beside it, and
// writes only the keys this store changed into it.
//
// A file that is not a JSON object is set aside (renamed with a ".unreadable" suffix) and the
// store starts empty; one that cannot be read at all (not a regular file) is left alone, and
// changes then last for the run only.
class JsonPreferencesStore final : public PreferencesStore {
public:
    static constexpr qint64 kMaxPreferencesBytes = 1024 * 1024;

    // With `readOnly` the file is only read, never set aside or written: changes last for the
    // run (a command playing a script must not change the user's settings).
    enum class Access { readWrite, readOnly };
    explicit JsonPreferencesStore(QString path, Access access = Access::readWrite);

    QJsonValue value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;

    const QString& path() const { return m_path; }
    QString problem() const override { return m_problem; }

private:
    // What identifies one version of the file on disk.
    struct Stamp {
        qint64 inode = -1, size = -1, modified = -1, changed = -1;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    enum class Read { missing, read, unreadable, malformed };

    Read readFile(QJsonObject& values, Stamp& stamp) const;
    void refresh() const;
    void change(const QString& key, const std::optional<QJsonValue>& value);
    void setAside() const;

    QString m_path;
    mutable QJsonObject m_values; // the file as last read, with this store's unsaved changes
    mutable Stamp m_stamp;
    // Changes not on disk yet (a save failed, or the store only reads); absent: removed.
    QHash<QString, std::optional<QJsonValue>> m_unsaved;
    bool m_readOnly = false;
    mutable QString m_problem;
};

} // namespace quillet
