/*
 * Keeps one static table that gives each Setting its key, type and fallback, and reads and writes
 * the preferences store through that key. Reads go from stored() through a typed getter to read():
 * a value of the wrong JSON type, a non-finite number, or a number that no float holds without
 * loss reads as absent. Writes pick the overload by the argument's type, not by the setting's
 * declared type, and store floats as their shortest decimal so that float32() takes them back.
 */
#include "session/Settings.h"

#include <QList>

#include <charconv>
#include <cmath>
#include <limits>

namespace quillet {

const QList<SettingSpec>& allSettings() {
    using T = SettingType;
    using S = Setting;
    // Built once, on the first call. Rows must follow the enum's order, because settingSpec()
    // indexes by the enum's value and a row out of place hands back another setting's key and
    // type.
    static const QList<SettingSpec> table = {
        {S::callApp, "callApp", T::string, QJsonValue::Undefined, true},
        {S::inputDevice, "inputDevice", T::string, QJsonValue::Undefined, true},
        {S::outputDevice, "outputDevice", T::string, QJsonValue::Undefined, true},
        {S::showDockIcon, "showDockIcon", T::boolean, false, true},
        {S::nookDisplay, "nookDisplay", T::string, QJsonValue::Undefined, true},
        {S::alwaysOnTop, "alwaysOnTop", T::boolean, true, false},
        {S::showAnswerTimer, "showAnswerTimer", T::boolean, false, true},
        {S::debriefEnabled, "debriefEnabled", T::boolean, true, false},
        {S::keepSessionAudio, "keepSessionAudio", T::boolean, false, true},
        {S::speechModel, "speechModel", T::string, "auto", false},
        {S::warmLoadModel, "warmLoadModel", T::boolean, false, true},
        {S::earlyCards, "earlyCards", T::boolean, true, false},
        {S::closeMatching, "closeMatching", T::boolean, true, false},
        {S::cardsOnlyWhenAsked, "cardsOnlyWhenAsked", T::boolean, true, false},
        {S::vadThreshold, "vadThreshold", T::float32, 0.012, false},
        {S::vadTrailingSilence, "vadTrailingSilence", T::float64, 0.35, false},
        {S::autoCollapseSeconds, "autoCollapseSeconds", T::float64, 4.0, false},
        {S::activeInterview, "activeInterview", T::string, QJsonValue::Undefined, true},
        {S::checkForUpdates, "checkForUpdates", T::boolean, true, false},
    };
    return table;
}

const SettingSpec& settingSpec(Setting setting) {
    // The index is the enum's underlying value: Setting::alwaysOnTop is 5, so it reads row 5 of
    // the table.
    return allSettings().at(static_cast<qsizetype>(setting));
}

namespace {

// The shortest decimal that reads back as `value`, so a float is stored as "0.012" and not
// as the double nearest to it.
double shortestDecimal(float value) {
    char buffer[64];
    // With no format given, to_chars writes the shortest digits that round-trip to this float. For
    // 0.012f that is "0.012", which from_chars reads as the double 0.012 rather than the float's
    // binary value widened.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double out = 0;
    std::from_chars(buffer, end, out);
    return out;
}

} // namespace

QJsonValue Settings::stored(Setting setting) const {
    return m_store.value(QLatin1String(settingSpec(setting).key));
}

bool Settings::has(Setting setting) const {
    // Goes through read(), so a key holding a value of the wrong type counts as not set.
    return !read(setting).isUndefined();
}

QJsonValue Settings::read(Setting setting) const {
    // Dispatches on the table's declared type, so a string stored under a boolean setting reads as
    // undefined.
    switch (settingSpec(setting).type) {
    case SettingType::string:
        if (auto v = string(setting))
            return *v;
        break;
    case SettingType::boolean:
        if (auto v = boolean(setting))
            return *v;
        break;
    case SettingType::float32:
        // Returns the float widened, not the stored decimal: stored 0.012 comes back as 0.012f's
        // exact value as a double.
        if (auto v = float32(setting))
            return double(*v);
        break;
    case SettingType::float64:
        if (auto v = float64(setting))
            return *v;
        break;
    }
    return QJsonValue::Undefined;
}

std::optional<QString> Settings::string(Setting setting) const {
    const QJsonValue v = stored(setting);
    // A number or bool under a string setting reads as nullopt; an empty string can only be there
    // if written by hand, since write() removes empties.
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<bool> Settings::boolean(Setting setting) const {
    const QJsonValue v = stored(setting);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<double> Settings::float64(Setting setting) const {
    const QJsonValue v = stored(setting);
    // Any JSON number, integers included, passes isDouble; NaN and infinities read as absent.
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<float> Settings::float32(Setting setting) const {
    const std::optional<double> d = float64(setting);
    // A magnitude beyond the largest float, such as 1e39, is rejected before the conversion to
    // float.
    if (!d || std::abs(*d) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    // Stored 0.1 gives 0.1f: double(f) differs from 0.1, but its shortest decimal is 0.1, so it is
    // accepted; stored 0.100000000001 also rounds to 0.1f and fails both tests.
    const float f = float(*d);
    // Lossless: the float is the double itself, or the double is the float's own decimal
    // (what this store writes, and what a person writes by hand).
    if (double(f) != *d && shortestDecimal(f) != *d)
        return std::nullopt;
    return f;
}

void Settings::write(Setting setting, const QString& value) {
    const QString key = QLatin1String(settingSpec(setting).key);
    // An empty string removes the key, so later reads see it absent and start-up falls back to the
    // table's value.
    if (value.isEmpty())
        m_store.remove(key);
    else
        m_store.setValue(key, value);
}

void Settings::write(Setting setting, bool value) {
    m_store.setValue(QLatin1String(settingSpec(setting).key), value);
}

void Settings::write(Setting setting, float value) {
    // Storing the shortest decimal keeps the file readable and lets float32() accept the value
    // through its second test.
    m_store.setValue(QLatin1String(settingSpec(setting).key), shortestDecimal(value));
}

void Settings::write(Setting setting, double value) {
    // Stored as given, with no check that the setting is declared float64.
    m_store.setValue(QLatin1String(settingSpec(setting).key), value);
}

} // namespace quillet
