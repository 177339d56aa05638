#include "app/cli/Commands.h"
#include "app/platform/PlatformServices.h"
#include "app/shell/QuilletApp.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv) {
    // A reader that goes away (`quillet script … | head`) must not kill the session before
    // its log is written: output to a closed pipe fails quietly instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Decided before any application object exists: commands must run without a display.
    if (quillet::nook::isPanelLaunch(argc, argv)) {
        quillet::PlatformServices platform;
        return quillet::shell::runApplication(argc, argv,
                                              [&platform] { return platform.sessionServices(); });
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillet"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillet.app"));
    return quillet::cli::run(QCoreApplication::arguments().mid(1));
}
