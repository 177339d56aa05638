#include "ui/nook/PanelPlatform.h"

#include "core/AppIdentity.h"
#include "ui/nook/AppNotifier.h"
#include "ui/nook/DesktopHotKeys.h"
#include "ui/nook/portal/DesktopEntry.h"
#include "ui/nook/portal/Portal.h"
#include "ui/nook/x11/X11Panel.h"

#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

namespace quillet::nook {

void postHotKey(int id) {
    static const char* const suffixes[] = {".surfacePicker", ".toggleListen", ".captureQuestion"};
    if (id >= 1 && id <= 3)
        AppNotifier::instance().post(AppNotifier::name(suffixes[id - 1]));
}

namespace {

// Any other platform: the window mask also limits input; no desktop-following.
class PortableWindowSystem final : public WindowSystem {
public:
    void setInputRegion(QWindow& window, const QRect& rect) override {
        m_rect = rect;
        apply(window);
    }
    void setToolTipRect(QWindow& window, const QRect& rect) override {
        m_tip = rect;
        apply(window);
    }
    void showOnAllDesktops(QWindow&) override {}
    bool pointerButtonDown() override { return QGuiApplication::mouseButtons() != Qt::NoButton; }
    void raise(QWindow& window) override { window.raise(); }

private:
    void apply(QWindow& window) {
        window.setMask(m_rect.isEmpty() ? QRegion(0, 0, 1, 1) : QRegion(m_rect) + QRegion(m_tip));
    }
    QRect m_rect;
    QRect m_tip;
};

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A Wayland session, whatever Qt runs on: X11 grabs see keys there only while an X11 window
// has the focus.
bool onWaylandSession() {
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Headless platforms (offscreen, minimal): no keyboard to listen to.
class NoGlobalHotKey final : public GlobalHotKey {
public:
    void registerHotKeys() override {}
};

// Whether someone serves the desktop portal on the session bus (asked once, at start).
bool portalPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(portal::kService)).value();
}

// One portal client on the session bus for the hotkeys and the appearance alike, so that the
// application names itself before either calls the portal.
std::shared_ptr<portal::PortalClient> sessionPortal() {
    static std::weak_ptr<portal::PortalClient> shared;
    if (std::shared_ptr<portal::PortalClient> client = shared.lock())
        return client;
    const QString appId = QString::fromLatin1(kAppIdentifier);
    const bool named = portalPresent() &&
                       portal::ensureDesktopEntry(appId, QCoreApplication::applicationFilePath());
    auto client = std::make_shared<portal::PortalClient>(QDBusConnection::sessionBus(),
                                                         named ? appId : QString());
    shared = client;
    return client;
}

} // namespace

std::unique_ptr<WindowSystem> createWindowSystem() {
    if (onX11())
        return x11::createWindowSystem();
    return std::make_unique<PortableWindowSystem>();
}

std::unique_ptr<GlobalHotKey> createGlobalHotKey() {
    if (onX11() || onWayland()) {
        // X11 grabs stand in only in an X11 session.
        DesktopHotKeys::StandInFactory standIn;
        if (onX11() && !onWaylandSession())
            standIn = [] { return x11::createGlobalHotKey(&postHotKey); };
        return std::make_unique<DesktopHotKeys>(
            [client = sessionPortal()](std::function<void()> unavailable) {
                return portal::createGlobalHotKey(client, &postHotKey, std::move(unavailable));
            },
            std::move(standIn));
    }
    return std::make_unique<NoGlobalHotKey>();
}

std::unique_ptr<DesktopAppearance> createDesktopAppearance() {
    return portal::createDesktopAppearance(sessionPortal());
}

} // namespace quillet::nook
