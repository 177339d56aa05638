/*
 * Reads the preferences file once, at construction, into the object that value() answers from.
 */
#include "mcp/PreferencesSnapshot.h"

#include <QFile>
#include <QJsonDocument>

namespace quillet {

namespace {
constexpr qint64 kMaxPreferencesBytes = 1024 * 1024; // as the writable store reads them
} // namespace

PreferencesSnapshot::PreferencesSnapshot(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Asking for one byte past the limit tells an oversized file apart.
    const QByteArray bytes = file.read(kMaxPreferencesBytes + 1);
    if (bytes.size() > kMaxPreferencesBytes)
        return;
    m_values = QJsonDocument::fromJson(bytes).object();
}

} // namespace quillet
