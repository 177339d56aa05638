/*
 * Reads the per-interview bank files of a folder: listProfiles decodes every .json entry to build
 * the menu entries, and loadProfileBank reads one by slug. Both use readBankFile and take the
 * file's modification time, in UTC, as the bank's update time.
 */
#include "bank/InterviewProfile.h"

#include "bank/BankCodec.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quillet {

QList<InterviewProfile> listProfiles(const QString& folder) {
    QList<InterviewProfile> profiles;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // ".json" has an empty complete base name and is skipped; "a.b.json" gives the slug "a.b".
        if (entry.suffix() != u"json" || entry.completeBaseName().isEmpty())
            continue;
        const BankDecodeResult decoded = readBankFile(entry.filePath());
        if (!decoded.bank)
            continue;
        const QString slug = entry.completeBaseName();
        QDateTime updated = entry.lastModified();
        // An invalid time becomes one far in the past, so the file sorts after every dated one.
        // Unlike loadProfileBank, a bank without answers is still listed, with a count of 0.
        if (!updated.isValid())
            updated =
                QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC);
        profiles.append({slug, decoded.bank->title.value_or(slug),
                         int(decoded.bank->answers.size()), updated.toUTC(), entry.filePath()});
    }
    std::stable_sort(
        profiles.begin(), profiles.end(),
        [](const InterviewProfile& a, const InterviewProfile& b) { return a.updated > b.updated; });
    return profiles;
}

bool isPlainSlug(const QString& slug) {
    // Rejects empty, ".", "..", any slash or backslash, and NUL, so that `<folder>/<slug>.json`
    // names a file directly in the folder.
    return !slug.isEmpty() && slug != u"." && slug != u".." && !slug.contains(QLatin1Char('/')) &&
           !slug.contains(QLatin1Char('\\')) && !slug.contains(QChar(0));
}

std::optional<ProfileBank> loadProfileBank(const QString& slug, const QString& folder) {
    if (!isPlainSlug(slug))
        return std::nullopt;
    const QString path = QDir(folder).filePath(slug + QStringLiteral(".json"));
    BankDecodeResult decoded = readBankFile(path);
    if (!decoded.bank || decoded.bank->answers.isEmpty())
        return std::nullopt;
    QDateTime updated = QFileInfo(path).lastModified();
    // Without a modification time the current time stands in.
    if (!updated.isValid())
        updated = QDateTime::currentDateTimeUtc();
    return ProfileBank{std::move(*decoded.bank), updated.toUTC()};
}

} // namespace quillet
