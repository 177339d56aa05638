#include "ui/update/UpdateDialog.h"
#include "ui/Contrast.h"
#include "ui/QuickProbe.h"
#include "ui/settings/SettingsModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;
using Kind = update::CheckOutcome::Kind;

// The update dialog offscreen: what each outcome says and offers, measured in its picture in
// the light and the dark scheme, and the keys and the pointer on its buttons.
namespace {

int widest() {
    return update::UpdateDialog::kWidestEms * settings::SettingsModel::bodyPixelSize();
}
const QString kOffline = QStringLiteral("Couldn't reach the update server — are you offline?");

// Release notes too long for any screen: the details scroll.
QString longNotes() {
    QStringList lines;
    for (int i = 1; i <= 60; ++i)
        lines.append(QStringLiteral("Change %1: the Nook keeps its place over full-screen calls "
                                    "under every window manager the tests know.")
                         .arg(i));
    return lines.join(QLatin1Char('\n'));
}

update::CheckOutcome available(const QString& notes = {}) {
    return {Kind::available, {"1.3.0", QUrl("https://example.org/r"), notes}, {}};
}

struct DialogRig {
    explicit DialogRig(bool dark = false) { dialog.setDark(dark); }

    // Shows the outcome; what it printed is kept in `printed`.
    void show(const update::CheckOutcome& outcome) {
        testing::internal::CaptureStdout();
        dialog.showOutcome(outcome);
        printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        view().grabWindow();
    }
    QQuickView& view() { return *dialog.view(); }
    QQuickItem* root() { return view().rootObject(); }
    QQuickItem* item(const QString& name) { return shownItem(view(), name); }
    int margin() { return root()->property("margin").toInt(); }

    update::UpdateDialog dialog;
    QString printed;
};

void collectTexts(QQuickItem* item, QList<QQuickItem*>& texts) {
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty())
        texts.append(item);
    for (QQuickItem* child : item->childItems())
        collectTexts(child, texts);
}

// What a user would call cut: every text whole in its box (as wide as it is drawn, as tall,
// or scrolling inside its view), every box inside the dialog's margins, nothing drawn in the
// margins but the scroll bar, and every text at 4.5 : 1 or more against what lies under it.
void checkFits(DialogRig& rig, const QImage& picture, const std::string& name) {
    const int margin = rig.margin();
    const QRect inner =
        QRect(QPoint(0, 0), rig.view().size()).adjusted(margin, margin, -margin, -margin);
    QQuickItem* detailsBox = rig.item("updateDetailsBox");
    QList<QQuickItem*> texts;
    collectTexts(rig.view().contentItem(), texts);
    ASSERT_GE(texts.size(), 2) << name; // the heading and a button at least
    for (QQuickItem* text : texts) {
        const std::string what =
            name + ": \"" + text->property("text").toString().toStdString() + "\"";
        EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.01) << what;
        const bool scrolls = detailsBox && detailsBox->isAncestorOf(text);
        if (scrolls) {
            EXPECT_EQ(detailsBox->property("contentHeight").toReal(), text->height()) << what;
        } else {
            EXPECT_LE(text->property("contentHeight").toReal(), text->height() + 0.01) << what;
        }
        QRect box = sceneBox(text);
        if (scrolls)
            box = box.intersected(sceneBox(detailsBox));
        EXPECT_TRUE(inner.contains(box))
            << what << " at " << box.x() << "," << box.y() << " " << box.width() << "x"
            << box.height() << " in a dialog " << rig.view().width() << " wide";
        EXPECT_GE(measuredContrast(picture, box.intersected(picture.rect())), 4.5) << what;
    }
    // A glyph may reach a pixel or two past its box; more than that is ink in the margin.
    const QColor window(rig.root()->property("theme").toMap().value("window").toString());
    QQuickItem* bar = rig.item("updateDetailsBar");
    const QRect barBox = bar ? sceneBox(bar).adjusted(-1, -1, 1, 1) : QRect();
    const QRect tolerated = inner.adjusted(-2, -2, 2, 2);
    int inked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!tolerated.contains(x, y) && !barBox.contains(x, y))
                inked += picture.pixelColor(x, y).rgb() != window.rgb();
    EXPECT_EQ(inked, 0) << name << ": pixels drawn in the margins";
}

} // namespace

// Each outcome's texts and buttons, in the light and the dark scheme, measured in the picture:
// nothing cut, nothing in the margins, every text readable; the window titled as the product
// names it and no larger than the screen. The README's pictures are saved when
// QUILLET_SCREENSHOT_DIR names a folder.
TEST(UpdateDialog, EachOutcomeFitsItsBoxes) {
    const struct {
        const char* name;
        update::CheckOutcome outcome;
        QString heading;
        QStringList buttons; // left to right
        bool forTheReadme = false;
    } cases[] = {
        {"up-to-date", {Kind::upToDate, {}, {}}, "You're up to date", {"OK"}},
        {"available",
         available("Faster transcription on long calls."),
         "Quillet 1.3.0 is available",
         {"Later", "Open Release Page"},
         true},
        {"offline", {Kind::failed, {}, kOffline}, kOffline, {"OK"}, true},
        {"failed",
         {Kind::failed, {}, "Couldn't check for updates: the update server answered 503."},
         "Couldn't check for updates: the update server answered 503.",
         {"OK"}},
        {"refused",
         {Kind::refused, {}, update::UpdaterController::liveSessionRefusal()},
         update::UpdaterController::liveSessionRefusal(),
         {"OK"}},
        {"long-notes",
         available(longNotes()),
         "Quillet 1.3.0 is available",
         {"Later", "Open Release Page"}},
    };
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (const bool dark : {false, true}) {
        for (const auto& c : cases) {
            const std::string name = std::string(c.name) + (dark ? " dark" : " light");
            SCOPED_TRACE(name);
            DialogRig rig(dark);
            rig.show(c.outcome);
            EXPECT_EQ(rig.view().title(), "Quillet update");
            EXPECT_TRUE(rig.view().isVisible());
            EXPECT_EQ(shownText(rig.view(), "updateHeading"), c.heading);
            QStringList buttons;
            for (QQuickItem* button : rig.item("updateButtons")->childItems())
                if (button->isVisible())
                    buttons.append(button->property("text").toString());
            EXPECT_EQ(buttons, c.buttons);
            EXPECT_LE(rig.view().width(), widest());
            EXPECT_LE(rig.view().height(), screen.height());
            EXPECT_EQ(rig.root()->property("color").value<QColor>(),
                      QColor(settings::SettingsModel::themeFor(dark).value("window").toString()));
            const QImage picture = rig.view().grabWindow();
            checkFits(rig, picture, name);
            const QString dir = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
            if (!dir.isEmpty() && c.forTheReadme) {
                ASSERT_TRUE(picture.save(QDir(dir).filePath(
                    QStringLiteral("update-%1%2.png").arg(c.name, dark ? "-dark" : ""))));
            }
        }
    }
}

// Each outcome's dialog is wide enough that its short lines stay whole, one line each, as
// written; long ones wrap, and nothing is cut off (EachOutcomeFitsItsBoxes measures that).
TEST(UpdateDialog, ShortLinesStayOnOneLine) {
    const struct {
        const char* name;
        update::CheckOutcome outcome;
        int headingLines, detailsLines; // as shown
    } cases[] = {
        {"up to date", {Kind::upToDate, {}, {}}, 1, 1},
        {"available", available(), 1, 1},
        {"available, with notes", available("Faster transcription.\nA crisper gear."), 1, 4},
        {"offline", {Kind::failed, {}, kOffline}, 1, 0},
        // Longer than the widest dialog: it wraps, within the dialog.
        {"available, with long notes",
         available("Faster transcription on long calls, and the Nook keeps its place over "
                   "full-screen calls under every window manager the tests know."),
         1, -1},
        {"refused", {Kind::refused, {}, update::UpdaterController::liveSessionRefusal()}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        rig.show(c.outcome);
        const auto linesOf = [&rig](const char* name) {
            QQuickItem* label = rig.item(name);
            return label ? label->property("lineCount").toInt() : 0;
        };
        if (c.headingLines > 0) {
            EXPECT_EQ(linesOf("updateHeading"), c.headingLines);
        } else {
            EXPECT_GT(linesOf("updateHeading"), 1);
        }
        if (c.detailsLines >= 0) {
            EXPECT_EQ(linesOf("updateDetails"), c.detailsLines);
        } else {
            EXPECT_GT(linesOf("updateDetails"), 3); // two paragraphs and a blank line, wrapped
        }
        EXPECT_LE(rig.view().width(), widest());
    }
}

// Return presses the default button (for a newer version: its page, which the owner opens);
// Tab moves the keyboard to the other button, which Return then presses; Escape closes. Each
// closes the dialog.
TEST(UpdateDialog, TheKeyboardDrivesTheButtons) {
    const struct {
        const char* name;
        QList<Qt::Key> keys;
        QList<QUrl> opened;
    } cases[] = {
        {"Return", {Qt::Key_Return}, {QUrl("https://example.org/r")}},
        {"Enter", {Qt::Key_Enter}, {QUrl("https://example.org/r")}},
        {"Escape", {Qt::Key_Escape}, {}},
        {"Tab, Return", {Qt::Key_Tab, Qt::Key_Return}, {}},
        {"Tab, Tab, Return",
         {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return},
         {QUrl("https://example.org/r")}},
        {"Tab, Space", {Qt::Key_Tab, Qt::Key_Space}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRig rig;
        QSignalSpy opened(&rig.dialog, &update::UpdateDialog::linkChosen);
        rig.show(available());
        for (Qt::Key key : c.keys) {
            ASSERT_TRUE(rig.view().isVisible());
            QTest::keyClick(&rig.view(), key);
            rig.settle();
        }
        EXPECT_FALSE(rig.view().isVisible());
        QList<QUrl> links;
        for (const QList<QVariant>& signal : opened)
            links.append(signal.first().toUrl());
        EXPECT_EQ(links, c.opened);
    }
}

// The button the keyboard is on wears the ring; shown again, the dialog starts on the default
// button once more.
TEST(UpdateDialog, TheFocusRingFollowsTab) {
    DialogRig rig;
    rig.show(available());
    EXPECT_EQ(rig.item("acceptButton-focusRing"), nullptr); // not until the keyboard moves
    QTest::keyClick(&rig.view(), Qt::Key_Tab);
    rig.settle();
    EXPECT_NE(rig.item("rejectButton-focusRing"), nullptr);
    EXPECT_EQ(rig.item("acceptButton-focusRing"), nullptr);
    QTest::keyClick(&rig.view(), Qt::Key_Tab);
    rig.settle();
    EXPECT_NE(rig.item("acceptButton-focusRing"), nullptr);
    QTest::keyClick(&rig.view(), Qt::Key_Tab);
    QTest::keyClick(&rig.view(), Qt::Key_Escape);
    rig.show({Kind::failed, {}, kOffline});
    EXPECT_TRUE(rig.item("acceptButton")->hasActiveFocus());
    QTest::keyClick(&rig.view(), Qt::Key_Return);
    rig.settle();
    EXPECT_FALSE(rig.view().isVisible());
}

// Under the pointer each button changes colour, in both schemes; its text stays readable.
TEST(UpdateDialog, ButtonsShowHover) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        DialogRig rig(dark);
        rig.show(available());
        QTest::mouseMove(&rig.view(), QPoint(2, 2));
        rig.settle();
        for (const char* name : {"rejectButton", "acceptButton"}) {
            SCOPED_TRACE(name);
            QQuickItem* button = rig.item(name);
            ASSERT_NE(button, nullptr);
            const QRect box = sceneBox(button);
            // A point of the button's face clear of its text.
            const QPoint face(box.left() + 5, box.center().y());
            const QColor before = rig.view().grabWindow().pixelColor(face);
            QTest::mouseMove(&rig.view(), box.center());
            rig.settle();
            EXPECT_TRUE(button->property("hovered").toBool());
            const QImage hovered = rig.view().grabWindow();
            EXPECT_NE(hovered.pixelColor(face), before);
            EXPECT_GE(measuredContrast(hovered, sceneBox(rig.item(QString(name) + "-text"))), 4.5);
            QTest::mouseMove(&rig.view(), QPoint(2, 2));
            rig.settle();
            EXPECT_EQ(rig.view().grabWindow().pixelColor(face), before);
        }
    }
}

// A click on the default button opens the page; on Later, nothing.
TEST(UpdateDialog, ClickingTheButtons) {
    for (const char* name : {"acceptButton", "rejectButton"}) {
        SCOPED_TRACE(name);
        DialogRig rig;
        QSignalSpy opened(&rig.dialog, &update::UpdateDialog::linkChosen);
        rig.show(available());
        click(rig.view(), rig.item(name));
        rig.settle();
        EXPECT_FALSE(rig.view().isVisible());
        EXPECT_EQ(opened.size(), QString(name) == "acceptButton" ? 1 : 0);
    }
}

// Notes taller than the screen: the dialog stays within the screen, its buttons on it, and the
// details scroll, from the keyboard as well.
TEST(UpdateDialog, LongNotesScroll) {
    DialogRig rig;
    rig.show(available(longNotes()));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(rig.view().height(), screen.height());
    QQuickItem* box = rig.item("updateDetailsBox");
    ASSERT_NE(box, nullptr);
    EXPECT_GT(box->property("contentHeight").toReal(), box->height());
    EXPECT_NE(rig.item("updateDetailsBar"), nullptr);
    QQuickItem* buttons = rig.item("updateButtons");
    EXPECT_LE(sceneBox(buttons).bottom(), rig.view().height() - rig.margin());
    QTest::keyClick(&rig.view(), Qt::Key_PageDown);
    rig.settle();
    EXPECT_GT(box->property("contentY").toReal(), 0);
    QTest::keyClick(&rig.view(), Qt::Key_Up);
    QTest::keyClick(&rig.view(), Qt::Key_PageUp);
    QTest::keyClick(&rig.view(), Qt::Key_PageUp);
    rig.settle();
    EXPECT_EQ(box->property("contentY").toReal(), 0);
    // A short outcome next has no scroll bar and starts at the top.
    rig.show({Kind::upToDate, {}, {}});
    EXPECT_EQ(rig.item("updateDetailsBar"), nullptr);
    EXPECT_LT(rig.view().height(), 250);
}

// The outcome's line on standard output, where no dialog can be seen; the refusal the updater
// printed already.
TEST(UpdateDialog, OneLineOnStandardOutput) {
    const struct {
        update::CheckOutcome outcome;
        QString line;
    } cases[] = {
        {{Kind::upToDate, {}, {}}, "[Updater] up to date\n"},
        {available(), "[Updater] 1.3.0 available: https://example.org/r\n"},
        {{Kind::failed, {}, kOffline}, "[Updater] " + kOffline + "\n"},
        {{Kind::refused, {}, update::UpdaterController::liveSessionRefusal()}, ""},
    };
    for (const auto& c : cases) {
        DialogRig rig;
        rig.show(c.outcome);
        EXPECT_EQ(rig.printed, c.line);
    }
}

// The desktop turning dark while the dialog shows: it takes the dark colours at once.
TEST(UpdateDialog, FollowsTheSchemeWhileShown) {
    DialogRig rig;
    rig.show({Kind::failed, {}, kOffline});
    const QImage light = rig.view().grabWindow();
    rig.dialog.setDark(true);
    rig.settle();
    const QImage dark = rig.view().grabWindow();
    EXPECT_GT(light.pixelColor(2, 2).lightness(), 200);
    EXPECT_LT(dark.pixelColor(2, 2).lightness(), 60);
    EXPECT_GE(measuredContrast(dark, sceneBox(rig.item("updateHeading"))), 4.5);
}

// The outcome of an update check opens clear of the Nook: below it where the screen has room,
// beside it where the Nook fills the screen's height, centred when the Nook isn't in the way.
TEST(UpdateDialog, OpensClearOfTheNook) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize dialog(400, 200);
    const struct {
        const char* name;
        QRect nook;
        QPoint expected;
    } cases[] = {
        {"no Nook", QRect(), QPoint(440, 412)},
        {"a pill at the top", QRect(540, 0, 200, 40), QPoint(440, 412)},
        {"a card over the centre", QRect(340, 0, 600, 700), QPoint(440, 716)},
        {"a picker the screen's height", QRect(440, 0, 400, 1000), QPoint(856, 412)},
        {"a Nook too wide to pass", QRect(100, 0, 1080, 1000), QPoint(440, 412)},
    };
    for (const auto& c : cases) {
        const QRect at = update::dialogPlace(dialog, QMargins(), screen, c.nook);
        EXPECT_EQ(at.topLeft(), c.expected) << c.name;
        EXPECT_EQ(at.size(), dialog) << c.name;
        EXPECT_TRUE(screen.contains(at)) << c.name;
        if (c.nook.width() < 1000) {
            EXPECT_FALSE(at.intersects(c.nook)) << c.name;
        }
    }
}

// A second check while the dialog shows: its outcome takes the place of the first in the same
// window, sized anew, the keyboard on its default button.
TEST(UpdateDialog, ANewOutcomeTakesThePlaceOfTheShownOne) {
    DialogRig rig;
    rig.show(available(longNotes()));
    QQuickView* first = rig.dialog.view();
    const int tall = rig.view().height();
    QTest::keyClick(&rig.view(), Qt::Key_Tab); // onto "Later"
    rig.show({Kind::failed, {}, kOffline});
    EXPECT_EQ(rig.dialog.view(), first);
    EXPECT_TRUE(rig.view().isVisible());
    EXPECT_EQ(shownText(rig.view(), "updateHeading"), kOffline);
    EXPECT_EQ(rig.item("rejectButton"), nullptr);
    EXPECT_EQ(rig.item("updateDetailsBox"), nullptr);
    EXPECT_LT(rig.view().height(), tall / 2);
    EXPECT_TRUE(rig.item("acceptButton")->hasActiveFocus());
    checkFits(rig, rig.view().grabWindow(), "offline after long notes");
}
