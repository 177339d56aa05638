/*
 * Checks two launch decisions of the Nook that need no window: the platform list Quillet prefers
 * from the session's Wayland signs and the user's choice, and which command lines count as a panel
 * launch.
 */
#include "ui/nook/NookApp.h"

#include <gtest/gtest.h>

using namespace quillet;

// In a Wayland session Quillet asks for XWayland, unless the user chose a platform.
TEST(NookApp, AWaylandSessionRunsThroughXWaylandUnlessTheUserChose) {
    // Either Wayland sign alone yields "xcb;wayland"; a user's choice, or neither sign, yields an
    // empty result.
    const struct {
        const char* name;
        QByteArray sessionType;
        bool waylandDisplay;
        bool chosen;
        QByteArray expected;
    } cases[] = {
        {"Wayland session", "wayland", true, false, "xcb;wayland"},
        {"a Wayland display only", "", true, false, "xcb;wayland"},
        {"the session type only", "wayland", false, false, "xcb;wayland"},
        {"the user chose", "wayland", true, true, ""},
        {"X11 session", "x11", false, false, ""},
        {"no session at all", "", false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nook::preferredPlatform(c.sessionType, c.waylandDisplay, c.chosen), c.expected)
            << c.name;
}

TEST(NookApp, TheHotkeyCommandsOpenTheNookLikeTheLaunchOptions) {
    const auto panel = [](std::vector<const char*> arguments) {
        // Prepends the program name as argv[0], so the list is shaped like what main receives.
        arguments.insert(arguments.begin(), "quillet");
        return nook::isPanelLaunch(int(arguments.size()), const_cast<char**>(arguments.data()));
    };
    EXPECT_TRUE(panel({}));
    EXPECT_TRUE(panel({"--toggle-listening"}));
    EXPECT_TRUE(panel({"--pick", "--demo"}));
    EXPECT_TRUE(panel({"--capture-question"}));
    // "--pick" with "lint" is refused while "--pick --demo" is a panel launch; "--picker" fails,
    // so options are not matched by prefix.
    EXPECT_FALSE(panel({"--pick", "lint"}));
    EXPECT_FALSE(panel({"--picker"}));
}
