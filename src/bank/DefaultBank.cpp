#include "bank/DefaultBank.h"

#include "bank/BankCodec.h"
#include "bank/InterviewProfile.h"
#include "core/ProductFolder.h"

#include <QFileInfo>

namespace quillet {

BankSources BankSources::standard() {
    return {ProductFolder::bankFile(), QStringLiteral(":/quillet/bank.json")};
}

static std::optional<AnswerBank> usableBank(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    BankDecodeResult result = readBankFile(path);
    if (!result.bank || result.bank->answers.isEmpty())
        return std::nullopt;
    return std::move(result.bank);
}

LoadedBank loadDefaultBank(const BankSources& sources) {
    if (auto bank = usableBank(sources.userFile)) {
        QDateTime modified = QFileInfo(sources.userFile).lastModified();
        if (!modified.isValid())
            modified = QDateTime::currentDateTimeUtc();
        return {std::move(*bank), BankOrigin::synced(modified.toUTC())};
    }
    if (auto bank = usableBank(sources.shippedFile))
        return {std::move(*bank), BankOrigin::bundled()};
    return {AnswerBank{}, BankOrigin::empty()};
}

LoadedBank loadBankInUse(const QString& activeSlug, const QString& banksFolder,
                         const BankSources& sources) {
    if (!activeSlug.isEmpty())
        if (std::optional<ProfileBank> profile = loadProfileBank(activeSlug, banksFolder)) {
            QString title = profile->bank.title.value_or(activeSlug);
            return {std::move(profile->bank),
                    BankOrigin::profile(std::move(title), profile->updated)};
        }
    return loadDefaultBank(sources);
}

} // namespace quillet
