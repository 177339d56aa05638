#include "app/shell/UpdateDialog.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <cstdio>

namespace quillet::shell {

QPoint placeClear(const QSize& size, const QRect& screen, const QRect& avoid) {
    constexpr int kGap = 16;
    QRect box(QPoint(0, 0), size);
    box.moveCenter(screen.center());
    const QRect centred = box;
    if (avoid.isEmpty() || !box.intersects(avoid.adjusted(-kGap, -kGap, kGap, kGap)))
        return box.topLeft();
    // Below the Nook, then beside it (on the side with more room), wherever it fits whole.
    QRect below = centred;
    below.moveTop(avoid.bottom() + 1 + kGap);
    QRect right = centred, left = centred;
    right.moveLeft(avoid.right() + 1 + kGap);
    left.moveRight(avoid.left() - 1 - kGap);
    const bool rightFirst = screen.right() - avoid.right() >= avoid.left() - screen.left();
    for (const QRect& candidate : {below, rightFirst ? right : left, rightFirst ? left : right})
        if (screen.contains(candidate))
            return candidate.topLeft();
    return centred.topLeft(); // no room anywhere: it stays above the Nook instead
}

void showCheckOutcome(const update::CheckOutcome& outcome, const QRect& avoid) {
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
    // Above the Nook, which floats above other windows, and clear of it.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->adjustSize();
    if (const QScreen* screen = avoid.isEmpty() ? QGuiApplication::primaryScreen()
                                                : QGuiApplication::screenAt(avoid.center()))
        box->move(placeClear(box->size(), screen->availableGeometry(), avoid));
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace quillet::shell
