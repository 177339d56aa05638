#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QIcon>

#include <functional>

namespace quillet::shell {

// An icon's pixels as StatusNotifierItem carries them: ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
QDBusArgument& operator<<(QDBusArgument& out, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& in, SniPixmap& pixmap);

// The tray item itself (org.kde.StatusNotifierItem at /StatusNotifierItem): title, icon,
// tooltip and the path of its dbusmenu. What the host's clicks do is the owner's: a primary
// click (Activate), a middle click (SecondaryActivate), and, for hosts that don't draw the
// menu themselves, a request for the menu at a screen position (ContextMenu).
class StatusNotifierItem : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr char kPath[] = "/StatusNotifierItem";

    struct Handlers {
        std::function<void()> activate;
        std::function<void()> secondaryActivate;
        std::function<void(int x, int y)> contextMenu;
    };
    StatusNotifierItem(QDBusConnection bus, const QIcon& icon, const QString& menuPath,
                       Handlers handlers);
    ~StatusNotifierItem() override;
    bool registered() const { return m_registered; }
    // The tooltip's text under the title (what Quillet is doing); hosts hear of each change.
    void setDescription(const QString& description);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QVariantMap properties() const;

    QDBusConnection m_bus;
    QList<SniPixmap> m_pixmaps;
    QString m_menuPath;
    Handlers m_handlers;
    QString m_description;
    bool m_registered = false;
};

} // namespace quillet::shell

Q_DECLARE_METATYPE(quillet::shell::SniPixmap)
