/*
 * Loads the bank that a command's path option names: an empty path gives no bank with ok true, and
 * a failed read prints the reason and gives no bank with ok false.
 */
#include "app/cli/BankOption.h"

#include "app/cli/Console.h"
#include "bank/BankCodec.h"

namespace quillet::cli {

std::optional<AnswerBank> bankOption(const QString& command, const QString& path, bool& ok) {
    ok = true;
    if (path.isEmpty())
        return std::nullopt;
    BankDecodeResult decoded = readBankFile(path);
    if (!decoded.bank) {
        printErr(QStringLiteral("quillet %1: bank %2: %3").arg(command, path, decoded.error));
        ok = false;
    }
    return std::move(decoded.bank);
}

} // namespace quillet::cli
