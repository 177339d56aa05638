/*
 * Builds SessionServices from the desktop objects a PlatformServices owns. It lends raw pointers
 * to the audio system and file opener and shares the recognizer provider; the second overload adds
 * the caller's scheduler and preferences. ReadOnlyPreferences layers in-memory changes and
 * removals over a base store that it only reads.
 */
#include "app/platform/PlatformServices.h"

#include "app/platform/SpeechEngines.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "audio/webrtc/WebRtcEchoCanceller.h"
#include "records/desktop/XdgFileOpener.h"
#include "speech/ModelCatalog.h"

#include <QFileInfo>

namespace quillet {

PlatformServices::PlatformServices()
    : m_audio(std::make_unique<pulse::PulseAudioSystem>())
    , m_recognizers(std::make_shared<SpeechEngines>())
    , m_opener(std::make_unique<XdgFileOpener>()) {}

PlatformServices::~PlatformServices() = default;

// The explicit name wins over $QUILLET_MODEL. An existing path becomes absolute, and anything else
// is passed through canonicalIdentifier.
QString PlatformServices::chosenModel(const QString& name) {
    const QString model = name.isEmpty() ? qEnvironmentVariable("QUILLET_MODEL") : name;
    if (model.isEmpty())
        return {};
    if (QFileInfo::exists(model))
        return QFileInfo(model).absoluteFilePath();
    return ModelCatalog::canonicalIdentifier(model);
}

SessionServices PlatformServices::sessionServices(bool openReports, const QString& model) {
    SessionServices services;
    services.audio = m_audio.get();
    services.recognizers = m_recognizers;
    services.model = chosenModel(model);
    // With `openReports` false the opener is null.
    services.opener = openReports ? m_opener.get() : nullptr;
    // Each call fetches the echo canceller factory again.
    services.echoCancellers = WebRtcEchoCanceller::factory();
    return services;
}

SessionServices PlatformServices::sessionServices(Scheduler& scheduler,
                                                  PreferencesStore& preferences, bool openReports,
                                                  const QString& model) {
    SessionServices services = sessionServices(openReports, model);
    services.scheduler = &scheduler;
    services.preferences = &preferences;
    return services;
}

// Lookup order: a change in memory, then a removal (read as Undefined), then the base store. A
// removed key therefore reads as absent even when the base has it.
QJsonValue ReadOnlyPreferences::value(const QString& key) const {
    if (m_changes.contains(key))
        return m_changes.value(key);
    if (m_removed.contains(key))
        return QJsonValue::Undefined;
    return m_base.value(key);
}

void ReadOnlyPreferences::setValue(const QString& key, const QJsonValue& value) {
    // Setting a key cancels an earlier removal, so the new value is what value() returns.
    m_removed.removeAll(key);
    m_changes.insert(key, value);
}

void ReadOnlyPreferences::remove(const QString& key) {
    m_changes.remove(key);
    // Each key is recorded at most once, so the removed list has no duplicates.
    if (!m_removed.contains(key))
        m_removed.append(key);
}

} // namespace quillet
