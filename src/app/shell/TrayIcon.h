#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace quillet::shell {

// The tray icon (a StatusNotifierItem where the desktop hosts them) titled "Quillet", with the
// waveform icon and the menu. Without a tray host it says so in one line and shows nothing:
// the Nook's buttons and the hotkeys cover everything the menu offers.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QMenu& menu, QObject* parent = nullptr);
    ~TrayIcon() override;
    bool shown() const { return m_icon != nullptr; }

    // The project's waveform icon, drawn from its SVG at the usual tray sizes.
    static QIcon icon();

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace quillet::shell
