#include "app/shell/UpdateDialog.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace quillet::shell {

void showCheckOutcome(const update::CheckOutcome& outcome) {
    using Kind = update::CheckOutcome::Kind;
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    QString line;
    switch (outcome.kind) {
    case Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("You're up to date"));
        box->setInformativeText(
            QStringLiteral("Quillet %1 is the newest version.").arg(update::currentVersion()));
        line = QStringLiteral("up to date");
        break;
    case Kind::available: {
        box->setIcon(QMessageBox::Information);
        box->setText(QStringLiteral("Quillet %1 is available").arg(outcome.info.version));
        box->setInformativeText(
            outcome.info.notes +
            (outcome.info.notes.isEmpty() ? QString() : QStringLiteral("\n\n")) +
            QStringLiteral("Update it with your system's package manager."));
        QPushButton* open =
            box->addButton(QStringLiteral("Open Release Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        const QUrl url = outcome.info.url;
        QObject::connect(open, &QPushButton::clicked, box,
                         [url] { QDesktopServices::openUrl(url); });
        line = QStringLiteral("%1 available: %2")
                   .arg(outcome.info.version, outcome.info.url.toString());
        break;
    }
    case Kind::failed:
    case Kind::refused:
        box->setIcon(QMessageBox::Warning);
        box->setText(outcome.message);
        line = outcome.message;
        break;
    }
    if (outcome.kind != Kind::refused) { // the updater already said that one
        std::printf("[Updater] %s\n", qPrintable(line));
        std::fflush(stdout);
    }
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace quillet::shell
