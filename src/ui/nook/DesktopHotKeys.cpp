#include "ui/nook/DesktopHotKeys.h"

#include <algorithm>

namespace quillet::nook {

DesktopHotKeys::DesktopHotKeys(const DesktopFactory& desktop, StandInFactory standIn)
    : m_makeStandIn(std::move(standIn)) {
    m_desktop = desktop([this] {
        m_desktopUnavailable = true;
        startStandIn();
        combine();
    });
    m_desktop->onBindingsChanged([this] { desktopAnswered(); });
}

void DesktopHotKeys::registerHotKeys() {
    m_desktop->registerHotKeys();
}

void DesktopHotKeys::desktopAnswered() {
    const HotKeyBindings& desktop = m_desktop->bindings();
    const bool allBound = std::all_of(desktop.begin(), desktop.end(), [](HotKeyBinding b) {
        return b == HotKeyBinding::byDesktop;
    });
    const bool answered = std::none_of(desktop.begin(), desktop.end(),
                                       [](HotKeyBinding b) { return b == HotKeyBinding::pending; });
    // Once started the stand-in stays: the desktop may take keys back later, and a grab the
    // desktop needs for a key it binds after all was never ours to hold (it fails, and the
    // desktop's binding is the one shown).
    if (answered && !allBound)
        startStandIn();
    combine();
}

void DesktopHotKeys::startStandIn() {
    if (m_standIn || !m_makeStandIn)
        return;
    m_standIn = m_makeStandIn();
    m_standIn->onBindingsChanged([this] { combine(); });
    m_standIn->registerHotKeys();
}

void DesktopHotKeys::combine() {
    const HotKeyBindings desktop =
        m_desktopUnavailable ? all(HotKeyBinding::unbound) : m_desktop->bindings();
    HotKeyBindings combined = desktop;
    for (size_t i = 0; i < combined.size(); ++i) {
        if (combined[i] == HotKeyBinding::byDesktop || combined[i] == HotKeyBinding::pending)
            continue;
        // Unbound by the desktop: the stand-in's answer, or unbound where there is none.
        if (m_standIn)
            combined[i] = m_standIn->bindings()[i];
    }
    setBindings(combined);
}

} // namespace quillet::nook
