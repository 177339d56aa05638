#pragma once

#include "core/PreferencesStore.h"

#include <QJsonObject>

namespace quillet {

// Preferences kept as one JSON object in a file, rewritten atomically on every change so a
// crash or a full disk never leaves half a file. A file that is not a JSON object is set
// aside (renamed with a ".unreadable" suffix) and the store starts empty; one that cannot be
// read at all (not a regular file) is left alone, and changes then last for the run only.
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

private:
    void save();

    QString m_path;
    QJsonObject m_values;
    bool m_readOnly = false;
};

} // namespace quillet
