/*
 * Turns one check outcome into the dialog's heading, details, buttons, link and console line, one
 * case per outcome kind. Only an available update gets a second button and a link. Failed and
 * refused outcomes show their message as the heading, and a refused one leaves the console line
 * empty so nothing is printed twice.
 */
#include "ui/update/UpdateDialogContent.h"

namespace quillet::update {

UpdateDialogContent dialogContent(const CheckOutcome& outcome) {
    const QString ok = QStringLiteral("OK");
    switch (outcome.kind) {
    case CheckOutcome::Kind::upToDate:
        return {QStringLiteral("You're up to date"),
                QStringLiteral("Quillet %1 is the newest version.").arg(currentVersion()),
                ok,
                {},
                {},
                QStringLiteral("up to date")};
    case CheckOutcome::Kind::available: {
        const UpdateInfo& info = outcome.info;
        // Quillet never installs anything itself: the package manager does.
        QString details = info.notes.trimmed();
        // Blank or whitespace-only notes add no gap, so the details are then the package-manager
        // line alone.
        if (!details.isEmpty())
            details += QStringLiteral("\n\n");
        details += QStringLiteral("Update it with your system's package manager.");
        return {QStringLiteral("Quillet %1 is available").arg(info.version),
                details,
                QStringLiteral("Open Release Page"),
                QStringLiteral("Later"),
                info.url,
                QStringLiteral("%1 available: %2").arg(info.version, info.url.toString())};
    }
    case CheckOutcome::Kind::failed:
        return {outcome.message, {}, ok, {}, {}, outcome.message};
    case CheckOutcome::Kind::refused: // the updater printed the refusal as it refused
        return {outcome.message, {}, ok, {}, {}, {}};
    }
    // Reached only for a kind value outside the enumerators, which gives an all-empty content.
    return {};
}

} // namespace quillet::update
