#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QDBusServiceWatcher;
class QMenu;

namespace quillet::shell {

class DBusMenuExporter;
class StatusNotifierItem;

// What the tray icon's clicks do besides the menu.
struct TrayActions {
    std::function<void()> showNook;        // a primary (left) click
    std::function<void()> toggleListening; // a middle click
};

// The tray icon, titled "Quillet", with the waveform icon and the menu: a StatusNotifierItem
// with its dbusmenu on the session bus, registered with the desktop's tray host
// (org.kde.StatusNotifierWatcher) whenever one is there: at start, when one starts later, and
// again when it comes back after a restart. A left click shows and raises the Nook, a middle
// click starts or stops listening; the host opens the menu on a right click. Where no such
// host runs but an old-style X11 tray does, Qt's own tray icon stands in until a host appears.
// With neither, one line says so: the Nook's buttons and the hotkeys cover everything the
// menu offers.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";

    TrayIcon(QMenu& menu, TrayActions actions, QDBusConnection bus = QDBusConnection::sessionBus(),
             QObject* parent = nullptr);
    ~TrayIcon() override;
    // Registered with a tray host, or shown in an X11 tray.
    bool shown() const { return m_registered || m_xembed != nullptr; }

    // What Quillet is doing, in the icon's tooltip under its title.
    void setStatus(const QString& status);

    // The project's waveform icon, drawn from its SVG at the usual tray sizes.
    static QIcon icon();

private:
    void registerWithHost();

    QMenu& m_menu;
    TrayActions m_actions;
    QDBusConnection m_bus;
    QString m_service;
    std::unique_ptr<DBusMenuExporter> m_exporter;
    std::unique_ptr<StatusNotifierItem> m_item;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_xembed;
    bool m_registered = false;
    QString m_status;
};

} // namespace quillet::shell
