/*
 * Stands in for the preferences store with a JSON object that tests preset and read, and logs each
 * change.
 */
#pragma once

#include "core/PreferencesStore.h"

#include <QJsonObject>
#include <QStringList>

namespace quillet::test {

// Preferences in memory, with a record of every write.
class FakePreferences final : public PreferencesStore {
public:
    explicit FakePreferences(QJsonObject initial = {})
        : values(std::move(initial)) {}

    QJsonValue value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QJsonValue& value) override {
        values.insert(key, value);
        // Keys are logged in call order, and a removal is logged as the key with a leading minus.
        writes << key;
    }
    void remove(const QString& key) override {
        values.remove(key);
        writes << "-" + key;
    }

    QJsonObject values;
    QStringList writes;
};

} // namespace quillet::test
