#pragma once

#include <QJsonValue>
#include <QString>

namespace quillet {

// The user's remembered choices: a persistent map from keys to typed values (bool, number,
// string). A value keeps its type: a bool is never read back as a string or a number.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // The stored value, or an undefined QJsonValue when the key is absent.
    virtual QJsonValue value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QJsonValue& value) = 0;
    virtual void remove(const QString& key) = 0;
    // What the user should be told about the store itself (its file could not be read and was
    // set aside, say); empty: nothing.
    virtual QString problem() const { return {}; }
};

} // namespace quillet
