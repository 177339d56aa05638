#pragma once

#include "core/PreferencesStore.h"

#include <QJsonObject>

namespace quillet {

// The remembered preferences, read only. A command that merely reads must never set a damaged
// preferences file aside or rewrite it, as the writable store does, nor print anything (the MCP
// server's standard output carries its protocol). An unreadable, oversized or malformed file,
// or anything but a regular file under its name, reads as empty.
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
