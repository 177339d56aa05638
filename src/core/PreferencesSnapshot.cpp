#include "core/PreferencesSnapshot.h"

#include "core/JsonPreferencesStore.h"
#include "core/SafeFiles.h"

#include <QJsonDocument>

namespace quillet {

PreferencesSnapshot::PreferencesSnapshot(const QString& path) {
    // A FIFO under the file's name would block a plain open until some writer came.
    QByteArray bytes;
    if (!SafeFiles::readRegularFile(path, JsonPreferencesStore::kMaxPreferencesBytes, bytes).ok() ||
        bytes.size() > JsonPreferencesStore::kMaxPreferencesBytes)
        return;
    m_values = QJsonDocument::fromJson(bytes).object();
}

} // namespace quillet
