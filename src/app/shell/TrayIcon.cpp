#include "app/shell/TrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstdio>

namespace quillet::shell {

QIcon TrayIcon::icon() {
    QSvgRenderer svg(QStringLiteral(":/quillet/shell/waveform.svg"));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

TrayIcon::TrayIcon(QMenu& menu, QObject* parent)
    : QObject(parent) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::printf("[Tray] unavailable: this desktop shows no tray icons (no StatusNotifierItem "
                    "host); the Nook's settings and quit buttons and the hotkeys do everything\n");
        std::fflush(stdout);
        return;
    }
    m_icon = std::make_unique<QSystemTrayIcon>(icon());
    m_icon->setToolTip(QStringLiteral("Quillet"));
    m_icon->setContextMenu(&menu);
    // A click on the icon opens the same menu (desktops differ in what a click does).
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this, &menu](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    menu.popup(m_icon->geometry().center());
            });
    m_icon->show();
}

TrayIcon::~TrayIcon() = default;

} // namespace quillet::shell
