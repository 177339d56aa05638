#include "support/Eventually.h"
#include "ui/SettingsHarness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using nook::HotKeyBinding;

// Settings › General › Hotkeys: each key with how it is bound on this desktop, and the command
// a desktop's own shortcut can run instead, copied by its button.
TEST(SettingsHotkeys, EachKeySaysHowItIsBoundAndCopiesItsCommand) {
    SettingsHarness h(AnswerBank{});
    // Hotkeys 1 to 3: the picker, listening, the capture.
    h.model.desktop()->setHotKeyBindings(
        {HotKeyBinding::byDesktop, HotKeyBinding::unbound, HotKeyBinding::byQuillet});
    h.settle();
    QStringList states;
    for (QQuickItem* label : h.shownAll("hotkeyState"))
        states.append(label->property("text").toString());
    EXPECT_EQ(states, (QStringList{"not bound — add a custom shortcut", "bound by the desktop",
                                   "bound by Quillet"}));
    // Each state is whole, at the window's narrowest and at a roomy width: beside its label
    // where the row has room, under it where not, never cut short.
    for (const int width : {400, 480, 760}) {
        SCOPED_TRACE(width);
        h.window.view()->resize(width, 900);
        h.settle();
        for (QQuickItem* label : h.shownAll("hotkeyState")) {
            EXPECT_FALSE(label->property("truncated").toBool())
                << label->property("text").toString().toStdString();
            EXPECT_GE(label->width() + 0.5, label->implicitWidth());
        }
    }
    ASSERT_NE(h.item("hotkey-Ctrl+Shift+L"), nullptr);
    ASSERT_NE(h.item("hotkey-Ctrl+Shift+Space"), nullptr);
    ASSERT_NE(h.item("hotkey-Ctrl+Shift+Q"), nullptr);

    const QList<QQuickItem*> copies = h.shownAll("copyHotkeyCommand");
    ASSERT_EQ(copies.size(), 3);
    const QStringList commands{"quillet --toggle-listening", "quillet --pick",
                               "quillet --capture-question"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        auto* earlier = new QMimeData;
        earlier->setHtml("<b>earlier</b>");
        QGuiApplication::clipboard()->setMimeData(earlier);
        EXPECT_EQ(copies[row]->property("text").toString(), "Copy command");
        scrollIntoView(copies[row]);
        h.settle();
        click(h.view(), copies[row]);
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->text(), commands[row]);
        EXPECT_FALSE(copied->hasHtml());
    }
}

// "Check for updates once a day": on by default; flipped, it writes "checkForUpdates".
TEST(SettingsHotkeys, TheDailyUpdateCheckIsASwitch) {
    SettingsHarness h(AnswerBank{});
    h.model.desktop()->usePreferences(&h.preferences);
    h.settle();
    QQuickItem* toggle = h.item("checkForUpdatesSwitch-toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->property("checked").toBool());
    scrollIntoView(toggle);
    h.settle();
    click(h.view(), toggle);
    h.settle();
    EXPECT_EQ(h.preferences.value("checkForUpdates"), QJsonValue(false));
    EXPECT_FALSE(h.model.desktop()->checkForUpdates());
    EXPECT_FALSE(toggle->property("checked").toBool());
    click(h.view(), toggle);
    h.settle();
    EXPECT_EQ(h.preferences.value("checkForUpdates"), QJsonValue(true));
}
