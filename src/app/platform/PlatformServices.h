#pragma once

#include "core/PreferencesStore.h"
#include "session/SessionViewModel.h"

#include <QJsonObject>
#include <QStringList>

#include <memory>

namespace quillet {

// The real surroundings of a session on this desktop: the PulseAudio sound server, the
// whisper.cpp recognizer, xdg-open for reports. The object owns them; it must outlive every
// controller made with its services.
class PlatformServices {
public:
    PlatformServices();
    ~PlatformServices();

    // The sound server, recognizer, model and report opener of a session; the caller adds
    // its scheduler and preferences. With `openReports` false, debriefs are written but not
    // opened. `model` overrides the "speechModel" setting and $QUILLET_MODEL for this run.
    SessionServices sessionServices(bool openReports = true, const QString& model = {});
    SessionServices sessionServices(Scheduler& scheduler, PreferencesStore& preferences,
                                    bool openReports = true, const QString& model = {});

    // The model `name` names for one run (an identifier, a short name such as base.en, or a
    // model file), else $QUILLET_MODEL named so; empty when neither is given: the "speechModel"
    // setting decides.
    static QString chosenModel(const QString& name = {});

private:
    std::unique_ptr<AudioSystem> m_audio;
    std::shared_ptr<RecognizerProvider> m_recognizers;
    std::unique_ptr<FileOpener> m_opener;
};

// Preferences read from another store but written only to memory: options given for one run
// of a command must not become the user's settings.
class ReadOnlyPreferences final : public PreferencesStore {
public:
    explicit ReadOnlyPreferences(const PreferencesStore& base)
        : m_base(base) {}
    QJsonValue value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;
    QString problem() const override { return m_base.problem(); }

private:
    const PreferencesStore& m_base;
    QJsonObject m_changes;
    QStringList m_removed;
};

} // namespace quillet
