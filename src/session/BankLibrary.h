#pragma once

#include "bank/AnswerBank.h"
#include "bank/BankOrigin.h"
#include "bank/DefaultBank.h"
#include "bank/DirectoryWatcher.h"
#include "bank/InterviewProfile.h"
#include "core/Scheduler.h"
#include "session/Settings.h"

#include <QObject>

#include <optional>

namespace quillet {

// The bank in use and where it came from: a bank given for this run, the active interview's
// bank from the watched banks folder, or the default bank. Main thread only.
class BankLibrary : public QObject {
    Q_OBJECT
public:
    // Without `given` the default bank is loaded; with it, that bank stands in for the default
    // bank with the "bundled" origin, and the remembered interview is not applied over it.
    BankLibrary(std::optional<AnswerBank> given, QString interviewsDirectory, BankSources sources,
                Settings& settings, Scheduler& scheduler, QObject* parent = nullptr);

    const AnswerBank& bank() const { return m_bank; }
    const BankOrigin& bankOrigin() const { return m_bankOrigin; }
    const QList<InterviewProfile>& interviews() const { return m_interviews; }
    const QString& activeInterviewID() const { return m_activeInterviewID; } // empty: none
    const QString& interviewsDirectory() const { return m_interviewsDirectory; }
    // While the default bank is in use and the user's bank file is there but unusable: what is
    // wrong with it and what stands in meanwhile. Empty otherwise.
    const QString& bankFileProblem() const { return m_bankFileProblem; }

    // The remembered interview, the first listing and the folder watcher.
    void setUp();
    void setActiveInterviewID(const QString& slug);
    // Chooses the bank again; `reloaded` tells what became of the card on screen.
    void reload(bool preserveActive);
    void refreshInterviews();

signals:
    void bankChanged();
    void bankOriginChanged();
    void interviewsChanged();
    void activeInterviewIDChanged();
    // The bank was chosen again: with `preserveActive` the card on screen may stay.
    void reloaded(bool preserveActive);
    void bankFileProblemChanged();
    // Something the user should know about the bank.
    void notice(const QString& text);

private:
    void select();
    void takeDefaultBank(LoadedBank loaded);
    void setBankFileProblem(const QString& problem);
    void bankFileChanged();
    bool usesStandardBanksFolder() const;
    bool isListed(const QString& slug) const; // among the decodable interviews
    template <typename T> void assign(T& field, T value, void (BankLibrary::*changed)()) {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }

    Settings& m_settings;
    BankSources m_sources;
    QString m_interviewsDirectory;
    DirectoryWatcher m_banksWatcher;
    DirectoryWatcher m_bankFileWatcher; // the folder of the user's bank file
    std::optional<AnswerBank> m_givenBank;
    AnswerBank m_bank;
    BankOrigin m_bankOrigin;
    QList<InterviewProfile> m_interviews;
    QString m_activeInterviewID;
    QString m_bankFileProblem;
    QString m_startupProblem; // found while constructing, told once setUp runs
};

} // namespace quillet
