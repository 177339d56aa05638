#pragma once

#include "ui/nook/PanelPlatform.h"
#include "ui/nook/portal/PortalClient.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace quillet::nook::portal {

// One entry of a BindShortcuts call: an id and its description and preferred trigger.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut);

// The three hotkeys as a global shortcuts session of the desktop portal. The portal may ask
// the user to confirm or change the keys; the bindings say which it bound ("by the desktop")
// and which not, also when the user changes them later. A desktop without the portal (no
// session bus, no portal, no global shortcuts in it), or whose portal refuses the session, is
// told to `unavailable`, so that something else may stand in.
class PortalShortcuts final : public QObject, public GlobalHotKey {
    Q_OBJECT
public:
    PortalShortcuts(std::shared_ptr<PortalClient> client, std::function<void(int)> pressed,
                    std::function<void()> unavailable);
    ~PortalShortcuts() override;
    void registerHotKeys() override;

    // The shortcuts bound, in hotkey order: ids "surfacePicker", "toggleListen",
    // "captureQuestion" with the preferred triggers Control-Shift-Space, -L and -Q.
    static QList<PortalShortcut> shortcuts();

private slots:
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    void createSession();
    void bind(const QString& session);
    void follow(const QList<PortalShortcut>& bound);

    QDBusConnection bus() const { return m_client->bus(); }

    std::shared_ptr<PortalClient> m_client;
    std::function<void(int)> m_pressed;
    std::function<void()> m_unavailable;
    QString m_session; // set once the portal has created the session
    bool m_registered = false;
};

} // namespace quillet::nook::portal

Q_DECLARE_METATYPE(quillet::nook::portal::PortalShortcut)
