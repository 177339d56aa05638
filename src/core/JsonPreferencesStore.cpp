#include "core/JsonPreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

namespace quillet {

namespace {
constexpr qint64 kMaxPreferencesBytes = 1024 * 1024;
} // namespace

JsonPreferencesStore::JsonPreferencesStore(QString path)
    : m_path(std::move(path)) {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return; // no preferences yet
    const QByteArray bytes = file.read(kMaxPreferencesBytes + 1);
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (bytes.size() <= kMaxPreferencesBytes && error.error == QJsonParseError::NoError &&
        document.isObject()) {
        m_values = document.object();
        return;
    }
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
    // Failures are not reported: the values stay in memory for this run.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    file.commit();
}

} // namespace quillet
