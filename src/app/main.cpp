#include "app/cli/Commands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillet"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillet.app"));
    return quillet::cli::run(QCoreApplication::arguments().mid(1));
}
