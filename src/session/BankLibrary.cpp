#include "session/BankLibrary.h"

#include "core/ProductFolder.h"
#include "core/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace quillet {

BankLibrary::BankLibrary(std::optional<AnswerBank> given, QString interviewsDirectory,
                         BankSources sources, Settings& settings, Scheduler& scheduler,
                         QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_sources(std::move(sources))
    , m_interviewsDirectory(std::move(interviewsDirectory))
    , m_banksWatcher(scheduler)
    , m_bankFileWatcher(scheduler)
    , m_givenBank(std::move(given)) {
    if (m_givenBank) {
        m_bank = *m_givenBank;
        m_bankOrigin = BankOrigin::bundled();
    } else {
        LoadedBank loaded = loadDefaultBank(m_sources);
        m_startupProblem = unusableBankNotice(loaded);
        m_bank = std::move(loaded.bank);
        m_bankOrigin = std::move(loaded.origin);
    }
}

void BankLibrary::takeDefaultBank(LoadedBank loaded) {
    const QString problem = unusableBankNotice(loaded);
    assign(m_bank, std::move(loaded.bank), &BankLibrary::bankChanged);
    assign(m_bankOrigin, std::move(loaded.origin), &BankLibrary::bankOriginChanged);
    setBankFileProblem(problem);
}

// Said once per problem: the same broken file read again stays quiet, a new fault is told.
void BankLibrary::setBankFileProblem(const QString& problem) {
    if (problem == m_bankFileProblem)
        return;
    m_bankFileProblem = problem;
    emit bankFileProblemChanged();
    if (!problem.isEmpty())
        emit notice(problem);
}

// The user's bank file or its folder changed. Only the default bank reads it, and the folder
// also holds the preferences, rewritten on every setting: the bank is chosen again only when
// what would be loaded differs from what is on screen, so that a setting never costs the
// session its rolling windows.
void BankLibrary::bankFileChanged() {
    if (m_givenBank || m_bankOrigin.isProfile())
        return;
    LoadedBank loaded = loadDefaultBank(m_sources);
    if (loaded.bank == m_bank && loaded.origin == m_bankOrigin &&
        unusableBankNotice(loaded) == m_bankFileProblem)
        return;
    takeDefaultBank(std::move(loaded));
    emit reloaded(true);
}

void BankLibrary::select() {
    if (!m_activeInterviewID.isEmpty()) {
        if (std::optional<ProfileBank> profile =
                loadProfileBank(m_activeInterviewID, m_interviewsDirectory)) {
            const QString title = profile->bank.title.value_or(m_activeInterviewID);
            assign(m_bank, std::move(profile->bank), &BankLibrary::bankChanged);
            assign(m_bankOrigin, BankOrigin::profile(title, profile->updated),
                   &BankLibrary::bankOriginChanged);
            setBankFileProblem(QString()); // not in use
            return;
        }
        // A missing or broken interview bank falls back to the default one; clearing the
        // interview itself is left to refreshInterviews.
    }
    if (m_givenBank) {
        assign(m_bank, AnswerBank(*m_givenBank), &BankLibrary::bankChanged);
        assign(m_bankOrigin, BankOrigin::bundled(), &BankLibrary::bankOriginChanged);
        return;
    }
    takeDefaultBank(loadDefaultBank(m_sources));
}

void BankLibrary::reload(bool preserveActive) {
    select();
    emit reloaded(preserveActive);
}

void BankLibrary::setActiveInterviewID(const QString& slug) {
    if (slug == m_activeInterviewID)
        return;
    assign(m_activeInterviewID, slug, &BankLibrary::activeInterviewIDChanged);
    if (usesStandardBanksFolder())
        m_settings.write(Setting::activeInterview, slug);
    reload(false);
}

bool BankLibrary::usesStandardBanksFolder() const {
    return QDir::cleanPath(QFileInfo(m_interviewsDirectory).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(ProductFolder::banksDirectory()).absoluteFilePath());
}

void BankLibrary::setUp() {
    if (usesStandardBanksFolder() && !m_givenBank)
        setActiveInterviewID(m_settings.string(Setting::activeInterview).value_or(QString()));
    refreshInterviews();
    if (!m_activeInterviewID.isEmpty())
        reload(false);
    if (!m_givenBank && !m_bankOrigin.isProfile())
        setBankFileProblem(std::exchange(m_startupProblem, QString()));
    QPointer<BankLibrary> self(this);
    if (!m_givenBank && !m_sources.userFile.isEmpty())
        m_bankFileWatcher.start(QFileInfo(m_sources.userFile).absolutePath(), [self] {
            if (self)
                self->bankFileChanged();
        });
    m_banksWatcher.start(m_interviewsDirectory, [self] {
        if (!self)
            return;
        self->refreshInterviews();
        // An active interview that is still there but not listed is mid-rewrite: its bank
        // stays as it was until a later change completes the file.
        if (!self->m_activeInterviewID.isEmpty() && self->isListed(self->m_activeInterviewID))
            self->reload(true);
    });
}

bool BankLibrary::isListed(const QString& slug) const {
    return std::any_of(m_interviews.cbegin(), m_interviews.cend(),
                       [&](const InterviewProfile& p) { return p.slug == slug; });
}

void BankLibrary::refreshInterviews() {
    assign(m_interviews, listProfiles(m_interviewsDirectory), &BankLibrary::interviewsChanged);
    if (m_activeInterviewID.isEmpty() || isListed(m_activeInterviewID))
        return;
    // A file that is there but does not decode (yet) is being written: a tool's slow rewrite
    // must not cost the user the interview. Only a file that is gone ends it.
    if (isPlainSlug(m_activeInterviewID) &&
        SafeFiles::isRegularFile(
            QDir(m_interviewsDirectory).filePath(m_activeInterviewID + QStringLiteral(".json"))))
        return;
    setActiveInterviewID(QString());
    emit notice(
        QStringLiteral("The active interview's bank disappeared — using the default bank."));
}

} // namespace quillet
