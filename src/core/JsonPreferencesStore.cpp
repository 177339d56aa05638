#include "core/JsonPreferencesStore.h"

#include "core/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cstdio>

namespace quillet {

JsonPreferencesStore::JsonPreferencesStore(QString path, Access access)
    : m_path(std::move(path))
    , m_readOnly(access == Access::readOnly) {
    if (!QFileInfo::exists(m_path))
        return; // no preferences yet
    QByteArray bytes;
    if (!SafeFiles::readRegularFile(m_path, kMaxPreferencesBytes, bytes).ok()) {
        // Unreadable for now (a FIFO, no permission): the values stay at their defaults for
        // this run, and the file is not replaced by the first change either.
        m_readOnly = true;
        std::fprintf(stdout, "[Preferences] cannot read %s; changes are kept for this run only\n",
                     m_path.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (bytes.size() <= kMaxPreferencesBytes && error.error == QJsonParseError::NoError &&
        document.isObject()) {
        m_values = document.object();
        return;
    }
    if (m_readOnly)
        return; // not ours to move
    // Keep the damaged file for the user instead of overwriting it with the next change.
    const QString aside = m_path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    QFile::rename(m_path, aside);
    std::fprintf(stdout, "[Preferences] unreadable, set aside as %s\n", aside.toUtf8().constData());
    std::fflush(stdout);
}

QJsonValue JsonPreferencesStore::value(const QString& key) const {
    return m_values.value(key);
}

void JsonPreferencesStore::setValue(const QString& key, const QJsonValue& value) {
    m_values.insert(key, value);
    save();
}

void JsonPreferencesStore::remove(const QString& key) {
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    save();
}

void JsonPreferencesStore::save() {
    if (m_readOnly)
        return;
    // A failed save keeps the values in memory for this run and the file as it was; the
    // next change tries again.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const SafeFiles::Result saved =
        SafeFiles::writeAtomically(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!saved.ok()) {
        std::fprintf(stdout, "[Preferences] not saved: %s\n", saved.error.toUtf8().constData());
        std::fflush(stdout);
    }
}

} // namespace quillet
