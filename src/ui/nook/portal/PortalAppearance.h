#pragma once

#include "ui/nook/PanelPlatform.h"
#include "ui/nook/portal/PortalClient.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>

#include <memory>

namespace quillet::nook::portal {

// The desktop's contrast preference from the portal's settings: the freedesktop appearance
// "contrast" key, or GNOME's "high-contrast" where the portal doesn't have the former, read
// again when the portal announces a change of either. Linux desktops have no separate
// reduce-transparency option; as on the Mac, asking for more contrast also makes the panel
// opaque.
class PortalAppearance final : public QObject, public DesktopAppearance {
    Q_OBJECT
public:
    explicit PortalAppearance(std::shared_ptr<PortalClient> client);
    void followAccessibility(QObject* context,
                             std::function<void(AccessibilityDisplay)> changed) override;

private slots:
    // SettingChanged(s namespace, s key, v value)
    void onSettingChanged(const QDBusMessage& message);

private:
    void read();

    QDBusConnection bus() const { return m_client->bus(); }

    std::shared_ptr<PortalClient> m_client;
    QPointer<QObject> m_context;
    std::function<void(AccessibilityDisplay)> m_changed;
    int m_generation = 0; // only the newest reading reports
};

} // namespace quillet::nook::portal
