#pragma once

#include "ui/nook/PanelPlatform.h"

#include <QDBusConnection>

namespace quillet::nook::portal {

// The desktop's contrast preference from the portal's settings: the freedesktop appearance
// "contrast" key, or GNOME's "high-contrast" where the portal doesn't have the former. Linux
// desktops have no separate reduce-transparency option; as on the Mac, asking for more
// contrast also makes the panel opaque.
class PortalAppearance final : public DesktopAppearance {
public:
    explicit PortalAppearance(QDBusConnection bus);
    void readAccessibility(QObject* context,
                           std::function<void(AccessibilityDisplay)> done) override;

private:
    QDBusConnection m_bus;
};

} // namespace quillet::nook::portal
