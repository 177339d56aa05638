/*
 * Picks the bank the program starts with: an active interview's bank when one loads, else the
 * user's bank.json, else the shipped resource, else an empty bank. Each file goes through
 * candidate, which sorts a path into a usable bank, a silent skip (empty path, nothing there, no
 * answers) or a problem message. Only the user file's problem reaches LoadedBank, and
 * unusableBankNotice turns it into the sentence shown.
 */
#include "bank/DefaultBank.h"

#include "bank/BankCodec.h"
#include "bank/InterviewProfile.h"
#include "core/ProductFolder.h"

#include <QFileInfo>

namespace quillet {

BankSources BankSources::standard() {
    return {ProductFolder::bankFile(), QStringLiteral(":/quillet/bank.json")};
}

namespace {

struct Candidate {
    std::optional<AnswerBank> bank;
    QString problem; // empty: usable, absent or without answers
};

// exists() follows links, so a dangling link reports false; the isSymLink check sends it on to
// readBankFile, whose failure is then reported instead of being taken for an absent file.
bool entryExists(const QString& path) {
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink(); // a link to nothing is there, and broken
}

Candidate candidate(const QString& path) {
    // An empty Candidate carries neither bank nor problem, so the caller falls through without
    // telling anyone.
    if (path.isEmpty() || !entryExists(path))
        return {};
    BankDecodeResult result = readBankFile(path);
    if (!result.bank) {
        // Read failures name the whole path already; decode failures name a place in it.
        if (result.error.contains(path))
            return {std::nullopt, result.error};
        const QString name = QFileInfo(path).fileName();
        const bool atPosition = result.error.startsWith(QLatin1String("line "));
        return {std::nullopt,
                name + (atPosition ? QStringLiteral(" ") : QStringLiteral(": ")) + result.error};
    }
    // A bank that decodes but holds no answers is treated exactly like a missing file: no problem
    // is reported.
    if (result.bank->answers.isEmpty())
        return {};
    return {std::move(result.bank), QString()};
}

} // namespace

LoadedBank loadDefaultBank(const BankSources& sources) {
    Candidate user = candidate(sources.userFile);
    if (user.bank) {
        QDateTime modified = QFileInfo(sources.userFile).lastModified();
        // Without a modification time the current time stands in, so the origin label always has a
        // valid time to show.
        if (!modified.isValid())
            modified = QDateTime::currentDateTimeUtc();
        return {std::move(*user.bank), BankOrigin::synced(modified.toUTC())};
    }
    // A problem with the shipped file is dropped; only the user file's problem is passed on.
    if (Candidate shipped = candidate(sources.shippedFile); shipped.bank)
        return {std::move(*shipped.bank), BankOrigin::bundled(), user.problem};
    return {AnswerBank{}, BankOrigin::empty(), user.problem};
}

QString unusableBankNotice(const LoadedBank& loaded) {
    if (loaded.userFileProblem.isEmpty())
        return {};
    const QString meanwhile =
        loaded.origin.isBundled()
            ? QStringLiteral("using the bundled sample bank until it is fixed")
            : QStringLiteral("no bank is loaded until it is fixed");
    return loaded.userFileProblem + QStringLiteral(" — ") + meanwhile + QLatin1Char('.');
}

LoadedBank loadBankInUse(const QString& activeSlug, const QString& banksFolder,
                         const BankSources& sources) {
    // A profile that fails to load falls back to the default bank without any problem message.
    if (!activeSlug.isEmpty())
        if (std::optional<ProfileBank> profile = loadProfileBank(activeSlug, banksFolder)) {
            QString title = profile->bank.title.value_or(activeSlug);
            return {std::move(profile->bank),
                    BankOrigin::profile(std::move(title), profile->updated)};
        }
    return loadDefaultBank(sources);
}

} // namespace quillet
