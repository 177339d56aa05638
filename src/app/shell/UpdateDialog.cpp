#include "app/shell/UpdateDialog.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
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

namespace {

// QMessageBox sizes itself down to a width at which even short lines wrap ("Quillet 1.2.0 is
// the / newest version.") and the window manager shortens the title. Its text's column is held
// as wide as the widest line of its texts and the title need, up to QMessageBox's own limit
// (500 pixels, or half the screen, for the whole box, of which the icon's column takes about
// 80), beyond which long lines wrap as before.
void holdWideEnough(QMessageBox& box, const QScreen* screen) {
    QLabel* text = nullptr;
    for (QLabel* label : box.findChildren<QLabel*>())
        if (label->text() == box.text())
            text = label;
    if (!text)
        return;
    const QFontMetrics metrics = text->fontMetrics();
    const auto widestLine = [&metrics](const QString& lines) {
        int widest = 0;
        for (const QString& line : lines.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        return widest;
    };
    constexpr int kIconColumn = 80;
    const int limit =
        std::min(500, screen ? screen->availableGeometry().width() / 2 : 500) - kIconColumn;
    // A text too long for that is wrapped by QMessageBox itself, which it only does when the
    // text would make the box wider than its limit: held narrower, it would be cut off.
    if (widestLine(box.text()) > limit)
        return;
    // The title shares its bar with the window manager's buttons, which take about its height
    // each, and the icon's column.
    const int title = metrics.horizontalAdvance(box.windowTitle()) + 2 * metrics.height();
    text->setMinimumWidth(std::min(
        limit, std::max({title, widestLine(box.text()), widestLine(box.informativeText())})));
}

} // namespace

void showCheckOutcome(const update::CheckOutcome& outcome, const QRect& avoid) {
    using Kind = update::CheckOutcome::Kind;
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Quillet update"));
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
    const QScreen* screen = avoid.isEmpty() ? QGuiApplication::primaryScreen()
                                            : QGuiApplication::screenAt(avoid.center());
    holdWideEnough(*box, screen);
    box->adjustSize();
    if (screen)
        box->move(placeClear(box->size(), screen->availableGeometry(), avoid));
    box->open();
    box->raise();
    box->activateWindow();
}

} // namespace quillet::shell
