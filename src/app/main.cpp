#include "app/cli/Commands.h"
#include "app/platform/PlatformServices.h"
#include "app/shell/QuilletApp.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Decided before any application object exists: commands must run without a display.
    if (quillet::nook::isPanelLaunch(argc, argv)) {
        quillet::PlatformServices platform;
        return quillet::shell::runApplication(argc, argv, [&platform] { return platform.sessionServices(); });
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillet"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillet.app"));
    return quillet::cli::run(QCoreApplication::arguments().mid(1));
}
