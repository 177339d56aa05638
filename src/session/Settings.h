#pragma once

#include "core/PreferencesStore.h"

#include <QString>

#include <optional>

namespace quillet {

// Every remembered setting, in the order the controller reads them at start-up.
enum class Setting {
    callApp,
    inputDevice,
    outputDevice,
    showDockIcon,
    nookDisplay,
    alwaysOnTop,
    showAnswerTimer,
    debriefEnabled,
    keepSessionAudio,
    speechModel, // before warmLoadModel: an early load at start-up loads the chosen model
    warmLoadModel,
    earlyCards,
    closeMatching,
    cardsOnlyWhenAsked,
    vadThreshold,
    vadTrailingSilence,
    autoCollapseSeconds,
    activeInterview, // read with the per-interview banks, after the others
    checkForUpdates, // the updater's own: the daily check of the update feed
};

enum class SettingType { string, boolean, float32, float64 };

struct SettingSpec {
    Setting setting;
    const char* key;
    SettingType type;
    QJsonValue fallback; // the value while the key is absent (undefined: none)
    bool readWhenAbsent; // start-up assigns the fallback (and so runs its effect) too
};

// The one table of settings: key, type, default, and how start-up reads it.
const SettingSpec& settingSpec(Setting setting);
const QList<SettingSpec>& allSettings();

// Typed access to the preferences: a value of the wrong type reads as absent, and numbers
// read as 32-bit floats only when they convert without loss.
class Settings {
public:
    explicit Settings(PreferencesStore& store)
        : m_store(store) {}

    bool has(Setting setting) const;
    // The stored value when it has the setting's type, else undefined.
    QJsonValue read(Setting setting) const;
    std::optional<QString> string(Setting setting) const;
    std::optional<bool> boolean(Setting setting) const;
    std::optional<float> float32(Setting setting) const;
    std::optional<double> float64(Setting setting) const;

    void write(Setting setting, const QString& value); // empty: removes the key
    void write(Setting setting, bool value);
    void write(Setting setting, float value);
    void write(Setting setting, double value);

private:
    QJsonValue stored(Setting setting) const;
    PreferencesStore& m_store;
};

} // namespace quillet
