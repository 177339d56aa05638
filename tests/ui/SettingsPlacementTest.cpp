#include "ui/settings/SettingsWindow.h"

#include <gtest/gtest.h>

using namespace quillet::settings;

// Where the settings window opens: whole on the screen's available area, shorter where the
// screen is low, and clear of the Nook hanging from the top edge where there is room for that.
// Frames as the window gets them before the window manager says its own: 8 on the sides and
// below, 40 above.
TEST(SettingsWindowPlace, WhollyOnTheScreenAndClearOfTheNook) {
    const QMargins frame(8, 40, 8, 8);
    const struct {
        const char* name;
        QRect available;
        QRect nook;
        QRect expected;
    } cases[] = {
        {"room for all of it", QRect(0, 0, 1600, 1000), QRect(), QRect(552, 156, 496, 688)},
        {"the pill above it", QRect(0, 0, 1600, 1000), QRect(580, 0, 440, 40),
         QRect(552, 156, 496, 688)},
        {"a low screen: as tall as it is", QRect(0, 0, 1024, 600), QRect(),
         QRect(264, 0, 496, 600)},
        {"a low screen: below the pill", QRect(0, 0, 1024, 600), QRect(292, 0, 440, 40),
         QRect(264, 56, 496, 544)},
        {"below a card, shorter", QRect(0, 0, 1600, 1000), QRect(420, 0, 760, 560),
         QRect(552, 576, 496, 424)},
        {"beside a picker as tall as the screen", QRect(0, 0, 1920, 1080), QRect(680, 0, 560, 900),
         QRect(1256, 196, 496, 688)},
        {"no room clear of a card: over it", QRect(0, 0, 1280, 800), QRect(260, 0, 760, 560),
         QRect(392, 56, 496, 688)},
        {"a panel along the top", QRect(0, 32, 1600, 968), QRect(), QRect(552, 172, 496, 688)},
        {"the second screen", QRect(1600, 0, 1280, 1024), QRect(2020, 0, 440, 40),
         QRect(1992, 168, 496, 688)},
        {"a screen smaller than the window", QRect(0, 0, 400, 300), QRect(), QRect(0, 0, 400, 300)},
    };
    for (const auto& c : cases) {
        const QRect place = openingPlace(QSize(SettingsWindow::kWidth, SettingsWindow::kHeight),
                                         frame, c.available, c.nook, SettingsWindow::kShortest);
        EXPECT_EQ(place, c.expected) << c.name;
        EXPECT_TRUE(c.available.contains(place)) << c.name;
    }
}
