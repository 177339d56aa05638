#pragma once

#include "ui/nook/PanelPlatform.h"

#include <functional>
#include <memory>

namespace quillet::nook {

// The hotkeys as the desktop's global shortcuts first, with a stand-in (X11 key grabs in an
// X11 session) for every key the desktop leaves unbound: when its portal has no global
// shortcuts at all, and when it answers but binds fewer than the three keys (KDE's portal
// binds none for an application it can't name). Each key says who binds it: the desktop where
// it does, else whatever the stand-in managed.
class DesktopHotKeys final : public GlobalHotKey {
public:
    // Makes the desktop's hotkeys; the function it is given must be told when the desktop has
    // no way to bind them.
    using DesktopFactory =
        std::function<std::unique_ptr<GlobalHotKey>(std::function<void()> unavailable)>;
    // Makes the stand-in; none where nothing can stand in (a Wayland session).
    using StandInFactory = std::function<std::unique_ptr<GlobalHotKey>()>;

    DesktopHotKeys(const DesktopFactory& desktop, StandInFactory standIn);
    void registerHotKeys() override;

private:
    void desktopAnswered();
    void startStandIn();
    void combine();

    StandInFactory m_makeStandIn;
    bool m_desktopUnavailable = false;
    std::unique_ptr<GlobalHotKey> m_desktop;
    std::unique_ptr<GlobalHotKey> m_standIn;
};

} // namespace quillet::nook
