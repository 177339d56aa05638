#pragma once

#include "core/PreferencesStore.h"

#include <QJsonObject>

namespace quillet {

// The remembered preferences, read only. The server must never set a damaged preferences file
// aside or rewrite it, as the writable store does, and must print nothing on standard output,
// which carries its protocol. An unreadable, oversized or malformed file reads as empty.
class PreferencesSnapshot final : public PreferencesStore {
public:
    explicit PreferencesSnapshot(const QString& path);
    QJsonValue value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString&, const QJsonValue&) override {}
    void remove(const QString&) override {}

private:
    QJsonObject m_values;
};

} // namespace quillet
