#include "app/shell/TrayIcon.h"

#include "app/shell/DBusMenuExporter.h"
#include "app/shell/StatusNotifierItem.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstdio>
#include <unistd.h>

namespace quillet::shell {

namespace {
// Flushed at once so the line appears even when stdout is a pipe or file and would otherwise be
// buffered.
void say(const char* line) {
    std::printf("[Tray] %s\n", line);
    std::fflush(stdout);
}
} // namespace

// Each size gets its own transparent square pixmap with the whole SVG scaled onto it, so the icon
// holds a sharp image for 16 through 64 pixels.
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

TrayIcon::TrayIcon(QMenu& menu, TrayActions actions, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_menu(menu)
    , m_actions(std::move(actions))
    , m_bus(std::move(bus)) {
    // Asked once, before anything is exported: whether a watcher already owns its name decides
    // below between registering now and the X11 fallback.
    const bool hostNow = m_bus.isConnected() && m_bus.interface() &&
                         m_bus.interface()->isServiceRegistered(QLatin1String(kWatcher)).value();
    if (m_bus.isConnected()) {
        // The pid makes the name unique per process; for pid 4321 it reads
        // org.kde.StatusNotifierItem-4321-1.
        m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid());
        m_exporter = std::make_unique<DBusMenuExporter>(menu, m_bus);
        // Left and middle clicks forward to the owner's actions; a context-menu request pops the
        // QMenu at the screen point the host gives.
        m_item = std::make_unique<StatusNotifierItem>(
            m_bus, icon(), QLatin1String(DBusMenuExporter::kPath),
            StatusNotifierItem::Handlers{m_actions.showNook, m_actions.toggleListening,
                                         [this](int x, int y) { m_menu.popup(QPoint(x, y)); }});
        m_bus.registerService(m_service);
        m_watcher = new QDBusServiceWatcher(QLatin1String(kWatcher), m_bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
        // Every owner change clears m_registered. A non-empty new owner is a host that started or
        // restarted, so the item registers with it again; an empty one means the host left.
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) {
                    m_registered = false;
                    if (!owner.isEmpty())
                        registerWithHost();
                });
    }
    if (hostNow) {
        registerWithHost();
        return;
    }
    // No host on the bus yet. An old-style X11 tray, if there is one, shows Qt's own icon
    // meanwhile (Qt decides once, now, that there is no StatusNotifierItem host).
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_xembed = std::make_unique<QSystemTrayIcon>(icon());
        m_xembed->setToolTip(m_status.isEmpty() ? QStringLiteral("Quillet")
                                                : QStringLiteral("Quillet — ") + m_status);
        m_xembed->setContextMenu(&menu);
        // Trigger and MiddleClick mirror the item's primary and middle clicks; each action is
        // called only if it was set.
        connect(m_xembed.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger && m_actions.showNook)
                        m_actions.showNook();
                    else if (reason == QSystemTrayIcon::MiddleClick && m_actions.toggleListening)
                        m_actions.toggleListening();
                });
        m_xembed->show();
        return;
    }
    say("unavailable: no tray host runs on this desktop yet (no StatusNotifierItem host); the "
        "icon appears when one starts. The Nook's settings and quit buttons and the hotkeys do "
        "everything meanwhile");
}

// The service name is set only when the bus was connected, so only then is there a name to
// release.
TrayIcon::~TrayIcon() {
    if (!m_service.isEmpty())
        m_bus.unregisterService(m_service);
}

// The status is kept as well as passed on.
void TrayIcon::setStatus(const QString& status) {
    m_status = status;
    if (m_item)
        m_item->setDescription(status);
    if (m_xembed)
        m_xembed->setToolTip(QStringLiteral("Quillet — ") + status);
}

void TrayIcon::registerWithHost() {
    // Nothing to register unless the item was put on the bus.
    if (!m_item || !m_item->registered())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kWatcher), QStringLiteral("/StatusNotifierWatcher"), QLatin1String(kWatcher),
        QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Asynchronous, so the constructor and the watcher's slot never wait on the host; the pending
    // watcher is parented to this and deleted from its own slot.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        if (pending->isError()) {
            std::printf("[Tray] the tray host refused the icon: %s\n",
                        qPrintable(pending->error().message()));
            std::fflush(stdout);
            return;
        }
        m_registered = true;
        // Once the host shows the item, the X11 icon is dropped so the icon never appears twice.
        m_xembed.reset(); // the host shows the icon now
    });
}

} // namespace quillet::shell
