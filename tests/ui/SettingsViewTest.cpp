/*
 * Drives the settings window through SettingsHarness and reads its named QML items. It covers the
 * General tab's pre-flight rows, switches and pickers, the Audio tab's device pickers and
 * microphone meter, and the Bank tab's interview picker, lint, unsaid beats, captured questions
 * and MCP registration. It also covers revealing files over a private D-Bus session, the colour
 * scheme taken from a portal, keyboard navigation, and contrast checks on pictures of each tab.
 * Most tests change the fake sound server, the stored preferences or the view model, call settle
 * so the scene catches up, and then compare item properties.
 */
#include "core/McpRegistration.h"
#include "records/UnpreppedQuestions.h"
#include "speech/ModelCatalog.h"
#include "support/TempHome.h"
#include "ui/Contrast.h"
#include "ui/FakePortal.h"
#include "ui/PrivateSessionBus.h"
#include "ui/SettingsHarness.h"
#include "ui/nook/NookModel.h"
#include "ui/nook/NookWindow.h"
#include "ui/nook/PanelPlacement.h"
#include "ui/settings/ColorScheme.h"
#include "ui/settings/SettingsText.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScreen>

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Beats are numbered from 0 and each is keyed by key<i>. For example, card("intro", 2) has the
// question "Question intro", the cue "cue intro", and the beats "Beat 0 of intro" and "Beat 1 of
// intro".
Answer card(const QString& id, int beats) {
    Answer a{id, "Question " + id, {"cue " + id}, {}};
    for (int i = 0; i < beats; ++i)
        a.beats.append(
            {QStringLiteral("Beat %1 of %2").arg(i).arg(id), {QStringLiteral("key%1").arg(i)}});
    return a;
}

// One answer with two beats: the Bank tab's counts "1" and "2" and the Bank row's "1 answer"
// follow from it.
AnswerBank oneCardBank() {
    return AnswerBank{{card("intro", 2)}, std::nullopt};
}

// Source and sink names are derived from the uid only for the directions the device has. For
// example, device("usb-mic", ..., true, false) gets "usb-mic.source" and an empty sink name.
AudioDevice device(const QString& uid, const QString& name, bool input, bool output,
                   bool builtIn = false) {
    AudioDevice d;
    d.uid = uid;
    d.name = name;
    d.hasInput = input;
    d.hasOutput = output;
    d.isBuiltIn = builtIn;
    d.sourceName = input ? uid + ".source" : QString();
    d.sinkName = output ? uid + ".sink" : QString();
    return d;
}

// The test microphone hears a steady tone of this amplitude (its level is the amplitude).
void micHears(SettingsHarness& h, float amplitude) {
    // 1600 samples all at one amplitude. The wait allows a relative error of 1e-5 times the
    // amplitude, so for an amplitude of 0 the level must reach exactly 0.
    h.audio.testMic().push(std::vector<float>(1600, amplitude));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(h.vm.micLevel() - amplitude) <= 1e-5f * amplitude; }, 5000));
    // Lets the QML bindings redraw only after the view model reports the new level.
    h.settle();
}

// Switches the microphone test on and waits until the test microphone records.
[[nodiscard]] bool startMicTest(SettingsHarness& h) {
    h.vm.setMicTesting(true);
    return QTest::qWaitFor(
        [&] {
            // Each poll advances the virtual clock by zero, which gives due scheduled work a
            // chance to run without moving time on. The call succeeds once the test microphone
            // reports that it is running, and gives up after five seconds.
            h.scheduler.advance(0);
            return h.audio.testMic().running();
        },
        5000);
}

// Same as shownItem, so a second shown item with the same name fails the test rather than being
// picked silently.
QQuickItem* child(QQuickWindow& window, const QString& name) {
    return shownItem(window, name);
}

} // namespace

// ---- General tab: the Pre-flight rows ---------------------------------------------------

struct PreflightCase {
    // Becomes the suffix of the parameterised test's name through the lambda given to
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    QList<AudioDevice> devices;
    // UIDs that the fake sound server reports as the system defaults. An empty value means it
    // reports none.
    std::optional<QString> defaultInput;
    std::optional<QString> defaultOutput;
    // Preferences the harness starts from, for example a chosen inputDevice or outputDevice.
    QJsonObject stored;
    // The row is found by the objectName "preflight-" followed by this suffix.
    const char* row;
    // Expected values of the row's fine and detail properties.
    bool fine;
    QString text;
};

// Holds no state; every case runs the body of ShowTheRule with its own harness.
class PreflightRows : public testing::TestWithParam<PreflightCase> {};

TEST_P(PreflightRows, ShowTheRule) {
    const PreflightCase& c = GetParam();
    SettingsHarness h(oneCardBank(), c.stored);
    // The lists are set after the harness has already opened the window, so the rows keep the old
    // state until the window is reopened below.
    h.audio.devices = c.devices;
    h.audio.defaultInput = c.defaultInput;
    h.audio.defaultOutput = c.defaultOutput;
    h.window.view()->hide(); // coming on screen again reads the lists again
    h.window.open();
    h.settle();
    QQuickItem* row = h.item(QStringLiteral("preflight-") + c.row);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("fine").toBool(), c.fine);
    EXPECT_EQ(row->property("detail").toString(), c.text);
}

// Without the sound server the Microphone row tells what is wrong and how to start it, once;
// the rows after it say only that the server is down.
TEST(PreflightRows, WithoutTheSoundServerItsProblemIsToldOnce) {
    SettingsHarness h(oneCardBank());
    // The server's own message: only the first row that depends on the server should quote it.
    h.audio.serverDown = QStringLiteral("No sound server is running — start it with pulseaudio");
    h.window.view()->hide(); // coming on screen again reads the lists again
    h.window.open();
    h.settle();
    const auto detail = [&](const char* row) {
        QQuickItem* item = h.item(QStringLiteral("preflight-") + row);
        return item ? item->property("detail").toString() : QStringLiteral("<no row>");
    };
    // Only the Microphone row adds the server's message after the common prefix. The Output and
    // Call app rows get the prefix alone, so the message is not repeated three times.
    EXPECT_EQ(detail("Microphone"),
              "sound server not reachable: No sound server is running — start it with pulseaudio");
    EXPECT_EQ(detail("Output"), "sound server not reachable");
    EXPECT_EQ(detail("Call app"), "sound server not reachable");
}

// One device of each kind: an input-only microphone, a headset with both directions, and
// output-only speakers marked as built in, which the Output row warns about.
const QList<AudioDevice> kDevices{device("usb-mic", "USB Mic", true, false),
                                  device("headset", "Headset", true, true),
                                  device("speakers", "Built-in Speakers", false, true, true)};

// Examples: a default input such as "gone" that is not in the list reads as "system default" and
// still passes. A stored inputDevice "old-mic" that is not connected fails even though a default
// exists. Built-in speakers as the default output fail with a warning, while a stored headset wins
// over that default. The Model row fails until Listen loads a model.
INSTANTIATE_TEST_SUITE_P(
    Settings, PreflightRows,
    testing::Values(
        PreflightCase{"modelNotLoaded",
                      kDevices,
                      {},
                      {},
                      {},
                      "Model",
                      false,
                      "loads on Listen (seconds when cached)"},
        PreflightCase{"defaultInputUnlisted",
                      kDevices,
                      QString("gone"),
                      {},
                      {},
                      "Microphone",
                      true,
                      "system default"},
        PreflightCase{"defaultInputNamed",
                      kDevices,
                      QString("usb-mic"),
                      {},
                      {},
                      "Microphone",
                      true,
                      "USB Mic"},
        PreflightCase{"chosenMicPresent",
                      kDevices,
                      QString("usb-mic"),
                      {},
                      {{"inputDevice", "headset"}},
                      "Microphone",
                      true,
                      "Headset"},
        PreflightCase{"chosenMicUnplugged",
                      kDevices,
                      QString("usb-mic"),
                      {},
                      {{"inputDevice", "old-mic"}},
                      "Microphone",
                      false,
                      "selected mic not connected — Settings › Audio"},
        PreflightCase{"builtInSpeakersByDefault",
                      kDevices,
                      {},
                      QString("speakers"),
                      {},
                      "Output",
                      false,
                      "Built-in Speakers — that's speakers; wear headphones"},
        PreflightCase{"headsetChosen",
                      kDevices,
                      {},
                      QString("speakers"),
                      {{"outputDevice", "headset"}},
                      "Output",
                      true,
                      "Headset"},
        PreflightCase{
            "outputUnlisted", kDevices, {}, QString("hdmi"), {}, "Output", true, "system default"},
        PreflightCase{"noCallApp",
                      kDevices,
                      {},
                      {},
                      {},
                      "Call app",
                      false,
                      "none running — start the call first"},
        PreflightCase{"bankCounted",
                      kDevices,
                      {},
                      {},
                      {},
                      "Bank",
                      true,
                      "1 answer · bundled sample bank — push your own through the MCP server or "
                      "edit bank.json"}),
    [](const testing::TestParamInfo<PreflightCase>& p) { return std::string(p.param.name); });

// An empty bank, plus a call application's process name among the running processes.
TEST(SettingsGeneral, CallAppAndEmptyBankRows) {
    SettingsHarness h(AnswerBank{});
    h.audio.running.processNames = {"zoom"};
    h.window.view()->hide();
    h.window.open();
    h.settle();
    QQuickItem* app = h.item("preflight-Call app");
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->property("fine").toBool());
    // The expected name comes from the detector itself, so the row is checked against whatever the
    // detector picks first. QList::value(0) would give an empty name if nothing were detected.
    EXPECT_EQ(app->property("detail").toString(),
              CallApp::detectRunning(h.audio.running).value(0).name);
    QQuickItem* bank = h.item("preflight-Bank");
    ASSERT_NE(bank, nullptr);
    EXPECT_FALSE(bank->property("fine").toBool());
    // An empty bank fails the Bank row, and its detail is the word EMPTY rather than a count.
    EXPECT_EQ(bank->property("detail").toString(), "EMPTY");
}

TEST(SettingsGeneral, CollapseSliderWritesTheSettingAndItsHelp) {
    SettingsHarness h(oneCardBank());
    // The help text repeats the slider's value: the default reads 4 seconds.
    EXPECT_EQ(h.text("collapseHelp"),
              "A fully covered card lingers 4s, then collapses to the pill.");
    QQuickItem* slider = h.item("collapseSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->property("from").toDouble(), 2);
    EXPECT_EQ(slider->property("to").toDouble(), 10);
    // Changed through the view model rather than the slider, so this checks that the slider, the
    // help text and the stored preference all follow the setting.
    h.vm.setAutoCollapseSeconds(7);
    h.settle();
    EXPECT_EQ(h.text("collapseHelp"),
              "A fully covered card lingers 7s, then collapses to the pill.");
    EXPECT_EQ(slider->property("value").toDouble(), 7);
    EXPECT_EQ(h.preferences.values.value("autoCollapseSeconds").toDouble(), 7);
}

TEST(SettingsGeneral, SwitchFlipStoresTheSettingAndKeepsFollowingIt) {
    struct Case {
        const char* item;
        const char* key;
        // Pointers to the view model's getter and setter, so one loop body serves all four
        // switches.
        bool (SessionViewModel::*get)() const;
        void (SessionViewModel::*set)(bool);
        // Index of the tab the switch lives on: 0 is General, and echo cancellation sits on tab 1,
        // Audio.
        int tab = 0;
    };
    const Case cases[] = {
        {"alwaysOnTopSwitch-toggle", "alwaysOnTop", &SessionViewModel::alwaysOnTop,
         &SessionViewModel::setAlwaysOnTop},
        {"earlyCardsSwitch-toggle", "earlyCards", &SessionViewModel::earlyCards,
         &SessionViewModel::setEarlyCards},
        {"cardsOnlyWhenAskedSwitch-toggle", "cardsOnlyWhenAsked",
         &SessionViewModel::cardsOnlyWhenAsked, &SessionViewModel::setCardsOnlyWhenAsked},
        {"echoCancellationSwitch-toggle", "echoCancellation", &SessionViewModel::echoCancellation,
         &SessionViewModel::setEchoCancellation, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh harness for each case, so one switch's stored false cannot carry over into the
        // next case.
        SettingsHarness h(oneCardBank());
        h.showTab(c.tab);
        QQuickItem* toggle = h.item(c.item);
        ASSERT_NE(toggle, nullptr);
        // All four switches start checked.
        EXPECT_TRUE(toggle->property("checked").toBool());
        scrollIntoView(toggle);
        h.settle();
        click(h.view(), toggle);
        h.settle();
        // The click must reach both the view model and the stored preferences file.
        EXPECT_FALSE((h.vm.*c.get)());
        EXPECT_EQ(h.preferences.values.value(c.key), QJsonValue(false));
        (h.vm.*c.set)(true); // changed elsewhere (the Nook's own settings file, a test)
        h.settle();
        // After the click the switch must still follow the model. A checked binding that the click
        // replaced would leave the switch unchecked here.
        EXPECT_TRUE(toggle->property("checked").toBool());
    }
}

// In the first list, the screen with an empty second field is left out. The screen without a
// connector name is named by its place, "Screen 2". "Primary", with an empty value, leads both
// lists.
TEST(SettingsGeneral, NookDisplayListsIdentifiableScreensByName) {
    using settings::Choice;
    // By maker and model, a laptop's panel as built in, the connector only without an EDID,
    // and two of one model told apart by their connectors.
    EXPECT_EQ(settings::displayChoices({{"DP-1", "A"}, {"", "B"}, {"HDMI-1", ""}}),
              (QList<Choice>{{"Primary", ""}, {"DP-1", "A"}, {"Screen 2", "B"}}));
    // The built-in panel is named as such whatever its maker and model say. Two screens of one
    // model get their connectors in parentheses. A screen whose maker is empty shows its model
    // alone.
    EXPECT_EQ(settings::displayChoices({{"eDP-1", "L", "BOE", "0x095F"},
                                        {"DP-1", "A", "Dell Inc.", "DELL U2720Q"},
                                        {"DP-2", "B", "Dell Inc.", "DELL U2720Q"},
                                        {"HDMI-1", "C", "Goldstar Company Ltd", "LG HDR 4K"},
                                        {"HDMI-2", "D", "", "LG HDR 4K"}}),
              (QList<Choice>{{"Primary", ""},
                             {"Built-in display", "L"},
                             {"DELL U2720Q (DP-1)", "A"},
                             {"DELL U2720Q (DP-2)", "B"},
                             {"Goldstar Company Ltd LG HDR 4K", "C"},
                             {"LG HDR 4K", "D"}}));

    // The offscreen platform's one screen tells nothing about itself: only "Primary" is offered.
    SettingsHarness h(oneCardBank());
    QQuickItem* picker = h.item("displayPicker");
    ASSERT_NE(picker, nullptr);
    QList<Choice> shown;
    // Each entry of the picker's model is a map holding the shown text and the stored value.
    for (const QVariant& entry : picker->property("model").toList())
        shown.append(
            {entry.toMap().value("text").toString(), entry.toMap().value("value").toString()});
    QList<settings::ScreenName> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(
            {screen->name(), nook::displayUUID(screen), screen->manufacturer(), screen->model()});
    // Builds the expected list from the screens the platform actually reports, so the picker is
    // compared on whatever platform runs the test.
    EXPECT_EQ(shown, settings::displayChoices(screens));
    EXPECT_EQ(picker->property("displayText").toString(), "Primary");
}

TEST(SettingsGeneral, PickersFollowTheSettingAfterTheirListChanges) {
    SettingsHarness h(oneCardBank());
    h.audio.devices = kDevices;
    h.showTab(1);
    QQuickItem* inputs = h.item("inputPicker");
    ASSERT_NE(inputs, nullptr);
    // Calls the picker's chosen function as its own QML does when the user picks an entry.
    QMetaObject::invokeMethod(inputs, "chosen", Q_ARG(QString, "headset"));
    h.settle();
    EXPECT_EQ(h.vm.selectedInputUID(), "headset");
    EXPECT_EQ(inputs->property("displayText").toString(), "Headset");
    // A new device list (the combo box resets its index on a new list), then a change from
    // elsewhere: the picker shows the setting throughout.
    h.audio.devices.append(device("usb2", "Second USB Mic", true, false));
    // A new list replaces the combo box's model, and the displayText checked next must still name
    // the chosen headset.
    h.vm.refreshDevices();
    h.settle();
    EXPECT_EQ(inputs->property("displayText").toString(), "Headset");
    // A change made outside the picker must show up in it as well.
    h.vm.setSelectedInputUID("usb2");
    h.settle();
    EXPECT_EQ(inputs->property("displayText").toString(), "Second USB Mic");
}

TEST(SettingsGeneral, SpeechModelPickerOffersAutomaticAndEveryModelAndStoresTheChoice) {
    // "Automatic" names its pick once the machine is measured, the stand-in until then.
    EXPECT_EQ(settings::speechModelChoices("openai_whisper-tiny.en", true).first().text,
              "Automatic (picks tiny.en on this machine)");
    EXPECT_EQ(settings::speechModelChoices("openai_whisper-base.en", false).first().text,
              "Automatic (base.en until the first Listen measures this machine)");

    SettingsHarness h(oneCardBank()); // nothing measured: no recognizer can measure
    QQuickItem* picker = h.item("speechModelPicker");
    ASSERT_NE(picker, nullptr);
    const QVariantList entries = picker->property("model").toList();
    // One entry for each catalogue model, plus the leading "auto" entry.
    ASSERT_EQ(entries.size(), ModelCatalog::models().size() + 1);
    EXPECT_EQ(entries.first().toMap().value("value").toString(), "auto");
    EXPECT_EQ(picker->property("displayText").toString(),
              "Automatic (base.en until the first Listen measures this machine)");
    // Entries are offset by one from the catalogue because "auto" comes first.
    for (qsizetype i = 1; i < entries.size(); ++i) {
        const ModelCatalog::Model model = ModelCatalog::models()[i - 1];
        const QString text = entries[i].toMap().value("text").toString();
        EXPECT_TRUE(text.startsWith(model.shortName + " · ")) << text.toStdString();
        EXPECT_TRUE(text.contains("MiB")) << text.toStdString();
    }
    // PocketSphinx says what it costs in accuracy.
    EXPECT_TRUE(entries.last().toMap().value("text").toString().contains("less accurate"));

    // The choice is stored by the model's value, not by its shown text.
    QMetaObject::invokeMethod(picker, "chosen", Q_ARG(QString, "pocketsphinx-en-us"));
    h.settle();
    EXPECT_EQ(h.vm.speechModel(), "pocketsphinx-en-us");
    EXPECT_EQ(h.preferences.values.value("speechModel").toString(), "pocketsphinx-en-us");
    // A short name typed into the preferences file shows as its model.
    h.vm.setSpeechModel("tiny.en");
    h.settle();
    // The display text starts with the catalogue entry's short name, which shows that a stored
    // short name is mapped to its full entry.
    EXPECT_TRUE(picker->property("displayText").toString().startsWith("tiny.en · "));
}

// ---- Audio tab: pickers, the microphone test and its meter ----------------------------

TEST(SettingsAudio, PickersLabelTheSystemDefaultAndFollowDeviceChanges) {
    SettingsHarness h(oneCardBank());
    h.audio.devices = kDevices;
    h.audio.defaultInput = "usb-mic";
    h.audio.defaultOutput = "headset";
    h.showTab(1);
    QQuickItem* inputs = h.item("inputPicker");
    ASSERT_NE(inputs, nullptr);
    QStringList texts;
    for (const QVariant& entry : inputs->property("model").toList())
        texts.append(entry.toMap().value("text").toString());
    // The first entry is "System default". The device that is the system default gets " — system
    // default" after its name. The output-only speakers are not offered as an input.
    EXPECT_EQ(texts, (QStringList{"System default", "USB Mic — system default", "Headset"}));
    texts.clear();
    for (const QVariant& entry : h.item("outputPicker")->property("model").toList())
        texts.append(entry.toMap().value("text").toString());
    EXPECT_EQ(texts,
              (QStringList{"Leave system alone", "Headset — system default", "Built-in Speakers"}));
    EXPECT_EQ(h.item("callAppPicker")->property("displayText").toString(),
              "Auto (highest-priority running)");

    // A device unplugged while the tab is open: the next refresh drops it from the picker.
    h.audio.devices.removeFirst();
    h.vm.refreshDevices();
    h.settle();
    // With the USB mic gone, only "System default" and the headset remain, because the speakers
    // have no input.
    EXPECT_EQ(inputs->property("model").toList().size(), 2);
    // Nothing was chosen, so the picker still shows the "System default" entry after the list
    // shrinks.
    EXPECT_EQ(inputs->property("displayText").toString(), "System default");
}

struct MeterCase {
    // Becomes the suffix of the parameterised test's name.
    const char* name;
    // The amplitude the test microphone hears last; it is also the level the meter shows.
    float level;
    bool barFull;                  // the bar fills the width
    bool barMinimum;               // the bar is at its 4-point minimum
    bool green;                    // the bar is coloured green
    const char* gate;              // the badge's text
    bool thresholdAtLevel = false; // the threshold is moved to exactly the level heard
};

class MeterLevels : public testing::TestWithParam<MeterCase> {};

TEST_P(MeterLevels, DrawTheLevel) {
    const MeterCase& c = GetParam();
    SettingsHarness h(oneCardBank());
    h.showTab(1);
    ASSERT_TRUE(startMicTest(h));
    // Hearing 0.02 first makes the last level a real change. Without it, the silence case would
    // pass micHears on the initial level of 0 before the pushed silence arrived.
    micHears(h, 0.02f);
    micHears(h, c.level);
    // In the atThreshold case the threshold becomes exactly 0.03, and the gate still reads "quiet
    // — below threshold", so a level equal to the threshold does not open the gate.
    if (c.thresholdAtLevel)
        h.vm.setVadThreshold(h.vm.micLevel());
    QTest::qWait(150); // the bar's glide
    h.settle();
    QQuickItem* meter = h.item("meter");
    ASSERT_NE(meter, nullptr);
    const double width = meter->width();
    // The track must be wide enough that the half-point tolerance used below is meaningful.
    ASSERT_GT(width, 100);
    QQuickItem* bar = child(h.view(), "meterBar");
    ASSERT_NE(bar, nullptr);
    if (c.barMinimum) {
        EXPECT_EQ(bar->width(), 4);
    } else if (c.barFull) {
        EXPECT_EQ(bar->width(), width);
    } else {
        // The bar's width is the square root of the level over 0.1, times the track width. For
        // example, 0.05 gives √0.5 ≈ 0.707 of the track and 0.03 gives √0.3 ≈ 0.548. A level of
        // 0.4 would give 2, so it is capped at a full bar.
        EXPECT_NEAR(bar->width(), std::sqrt(c.level / 0.1) * width, 0.5);
    }
    const QVariantMap theme = h.model.theme();
    EXPECT_EQ(
        colorOf(bar),
        QColor(theme.value(c.green ? "green" : "secondary80").toString()).name(QColor::HexArgb));
    EXPECT_EQ(h.text("gateText"), c.gate);
    // The threshold tick sits at the threshold's fraction (the default's is about 35 %).
    QQuickItem* tick = child(h.view(), "thresholdTick");
    // The default threshold of 0.012 gives √0.12 ≈ 0.346 of the width.
    EXPECT_NEAR(tick->x() / width, std::sqrt(h.vm.vadThreshold() / 0.1), 0.01);
    if (c.barFull) {
        QQuickItem* peak = child(h.view(), "peakMarker");
        ASSERT_NE(peak, nullptr);
        EXPECT_EQ(peak->x() + peak->width(), width); // at the right edge, inside the track
    }
}

// Silence shows the minimum bar and a closed gate. 0.05 is above the default threshold of 0.012,
// so it opens the gate. 0.4 is beyond the scale of 0.1, so it fills the bar and puts the peak
// marker at the right edge.
INSTANTIATE_TEST_SUITE_P(
    Settings, MeterLevels,
    testing::Values(MeterCase{"silence", 0.0f, false, true, false, "quiet — below threshold"},
                    MeterCase{"atThreshold", 0.03f, false, false, false, "quiet — below threshold",
                              true},
                    MeterCase{"speech", 0.05f, false, false, true, "speech — gate open"},
                    MeterCase{"aboveScale", 0.4f, true, false, true, "speech — gate open"}),
    [](const testing::TestParamInfo<MeterCase>& p) { return std::string(p.param.name); });

TEST(SettingsAudio, PeakHoldsAndDecaysPerLevelUpdate) {
    SettingsHarness h(oneCardBank());
    h.showTab(1);
    QQuickItem* meter = h.item("meter");
    ASSERT_NE(meter, nullptr);
    // The peak starts at 0 before the microphone test runs.
    EXPECT_EQ(meter->property("peak").toDouble(), 0); // nothing on first display
    ASSERT_TRUE(startMicTest(h));
    micHears(h, 0.05f);
    EXPECT_NEAR(meter->property("peak").toDouble(), 0.05, 1e-6);
    micHears(h, 0.01f);
    // A lower level does not replace the peak. Instead the peak shrinks by a factor of 0.93 for
    // each level update: 0.05 becomes 0.0465.
    EXPECT_NEAR(meter->property("peak").toDouble(), 0.05 * 0.93, 1e-6);
    micHears(h, 0.02f);
    // 0.02 is still below the decayed peak of 0.0465, so the peak decays again, to about 0.0432,
    // instead of dropping to the new level.
    EXPECT_NEAR(meter->property("peak").toDouble(), 0.05 * 0.93 * 0.93, 1e-6);
    micHears(h, 0.08f);
    // A level above the held peak replaces it at once.
    EXPECT_NEAR(meter->property("peak").toDouble(), 0.08, 1e-6);
}

TEST(SettingsAudio, TestSwitchOffShowsMeterOffAndLeavingTheTabEndsTheTest) {
    SettingsHarness h(oneCardBank());
    h.showTab(1);
    EXPECT_EQ(h.text("gateText"), "meter off");
    // With the test off, the gate's dot takes the muted secondary30 colour and the level reads
    // zero to four decimals.
    EXPECT_EQ(colorOf(child(h.view(), "gateDot")),
              QColor(h.model.theme().value("secondary30").toString()).name(QColor::HexArgb));
    EXPECT_EQ(h.text("levelText"), "level 0.0000");
    h.vm.setMicTesting(true);
    h.settle();
    EXPECT_TRUE(h.item("micTestSwitch")->property("on").toBool());
    // Leaving the Audio tab for the Bank tab switches the microphone test off.
    h.showTab(2);
    EXPECT_FALSE(h.vm.micTesting());
    h.showTab(1);
    h.vm.setMicTesting(true);
    h.window.view()->close(); // closing the window on the tab ends it too
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.vm.micTesting());
}

TEST(SettingsAudio, WhileListeningTheSwitchIsOnDisabledAndSaysSo) {
    SettingsHarness h(oneCardBank());
    h.showTab(1);
    ASSERT_TRUE(h.listen());
    h.settle();
    QQuickItem* row = h.item("micTestSwitch");
    ASSERT_NE(row, nullptr);
    // While a session is live, the switch shows as on even though the microphone test was never
    // started.
    EXPECT_TRUE(row->property("on").toBool());
    EXPECT_FALSE(row->property("switchEnabled").toBool());
    EXPECT_EQ(row->property("label").toString(), "Session live — meter shows the real gate");
    // The meter shows the live microphone's gate.
    h.audio.liveMic().push(std::vector<float>(1600, 0.03f));
    // 0.03 is above the default threshold of 0.012, so the live gate must read open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.vm.micLevel() > 0.02f; }, 5000));
    h.settle();
    EXPECT_EQ(h.text("gateText"), "speech — gate open");
    h.vm.stopListening();
}

TEST(SettingsAudio, SlidersShowTheirValuesAndThresholdTunesOnlyTheMicrophone) {
    SettingsHarness h(oneCardBank());
    h.showTab(1);
    // The default threshold, shown to four decimals.
    EXPECT_EQ(h.text("thresholdText"), "0.0120");
    EXPECT_EQ(h.text("pauseText"), "0.3s"); // 0.35 with one decimal
    QQuickItem* threshold = h.item("thresholdSlider");
    // The threshold slider runs from 0.002 to 0.08; the pause slider below runs from 0.3 to 1.2
    // seconds.
    EXPECT_FLOAT_EQ(threshold->property("from").toFloat(), 0.002f);
    EXPECT_FLOAT_EQ(threshold->property("to").toFloat(), 0.08f);
    QQuickItem* pause = h.item("pauseSlider");
    EXPECT_DOUBLE_EQ(pause->property("from").toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(pause->property("to").toDouble(), 1.2);
    // Dragging the threshold slider's handle to its end sets the setting.
    scrollIntoView(threshold);
    h.settle();
    const QPointF end =
        threshold->mapToScene(QPointF(threshold->width() - 1, threshold->height() / 2));
    // A click one point short of the track's right end moves the handle there, so the value should
    // land near the top of the range. The check below allows anything above 0.07.
    QTest::mouseClick(&h.view(), Qt::LeftButton, Qt::NoModifier, end.toPoint());
    h.settle();
    EXPECT_GT(h.vm.vadThreshold(), 0.07f);
    // The shown text follows the new value at the same four decimals.
    EXPECT_EQ(h.text("thresholdText"), QString::number(double(h.vm.vadThreshold()), 'f', 4));
}

// ---- Bank tab --------------------------------------------------------------------------

TEST(SettingsBank, PickerStartsWithDefaultBankAndFollowsPushesLive) {
    SettingsHarness h(oneCardBank());
    // Written before the tab opens, so the Bank tab lists this interview when it first reads the
    // banks folder.
    writeFile(h.home.file("banks/acme.json"),
              R"({"title":"Acme","answers":[{"id":"a","question":"Q","cues":["c"],"beats":[]}]})");
    h.showTab(2);
    QQuickItem* picker = h.item("interviewPicker");
    ASSERT_NE(picker, nullptr);
    QStringList texts;
    for (const QVariant& entry : picker->property("model").toList())
        texts.append(entry.toMap().value("text").toString());
    // "Default bank" comes first. Each interview follows as its title, " · ", and its answer
    // count.
    EXPECT_EQ(texts, (QStringList{"Default bank", "Acme · 1 answer"}));
    EXPECT_EQ(picker->property("displayText").toString(), "Default bank");
    EXPECT_EQ(h.text("sourceText"),
              "bundled sample bank — push your own through the MCP server or edit bank.json");
    // Counts taken from oneCardBank: one answer and two beats.
    EXPECT_EQ(h.text("answerCountText"), "1");
    EXPECT_EQ(h.text("beatCountText"), "2");

    // Choosing the interview, then "Default bank" again, sets the id and clears it.
    h.vm.setActiveInterviewID("acme");
    h.settle();
    EXPECT_EQ(picker->property("displayText").toString(), "Acme · 1 answer");
    EXPECT_EQ(h.text("sourceText"), h.vm.bankOrigin().label());
    // Choosing the empty value selects the default bank again and clears the active interview ID.
    QMetaObject::invokeMethod(picker, "chosen", Q_ARG(QString, QString()));
    h.settle();
    EXPECT_EQ(h.vm.activeInterviewID(), QString());
    EXPECT_EQ(picker->property("displayText").toString(), "Default bank");

    // A push while the tab is open joins the picker, but a captured question does not join
    // the snapshot until the tab refreshes.
    UnpreppedQuestions::append("What is your weakness?", h.scheduler.now(),
                               h.home.file("unprepped.jsonl"));
    writeFile(h.home.file("banks/beta.json"),
              R"({"title":"Beta","answers":[{"id":"b","question":"Q","cues":["c"],"beats":[]}]})");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll moves the virtual clock on by 0.3 seconds until the new file shows up as a
            // third picker entry.
            h.scheduler.advance(0.3);
            return picker->property("model").toList().size() == 3;
        },
        5000));
    h.settle();
    // The captured question is not shown yet: the empty note is still there.
    EXPECT_NE(h.item("noUnprepped"), nullptr);
    h.showTab(0);
    // Leaving the tab and coming back takes a new snapshot, which now has the one captured
    // question.
    h.showTab(2);
    EXPECT_EQ(h.shownAll("unpreppedRow").size(), 1);
}

TEST(SettingsBank, LintShowsNoIssuesOrTheEmptyBankError) {
    {
        SettingsHarness h(AnswerBank{{card("intro", 2)}, std::nullopt});
        h.showTab(2);
        EXPECT_NE(h.item("noLintIssues"), nullptr);
        EXPECT_TRUE(h.shownAll("lintRow").isEmpty());
    }
    {
        SettingsHarness h(AnswerBank{});
        h.showTab(2);
        EXPECT_EQ(h.item("noLintIssues"), nullptr);
        const QList<QQuickItem*> rows = h.shownAll("lintRow");
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0]->property("severity").toString(), "error");
        // An issue that concerns the whole bank rather than one answer shows "—" as its answer ID.
        EXPECT_EQ(rows[0]->property("answerID").toString(), "—");
        EXPECT_EQ(rows[0]->property("message").toString(), "Bank is empty.");
    }
}

TEST(SettingsBank, ChronicListShowsTheWorstFive) {
    // One card with seven beats, two more than the list shows.
    SettingsHarness h(AnswerBank{{card("story", 7)}, std::nullopt});
    // Two runs of the card in which beats 0..6 went unsaid, beat i said i times out of 2 at most.
    QByteArray log;
    for (int run = 0; run < 2; ++run) {
        // Only card records are written, with no record of any beat said, so every beat counts as
        // unsaid in both runs. The timestamp differs between the two runs only in its minute
        // digit.
        QJsonObject cardRecord{{"kind", "card"},
                               {"answer", "story"},
                               {"via", "cue"},
                               {"ts", QStringLiteral("2026-03-01T10:0%1:00Z").arg(run)}};
        log += QJsonDocument(cardRecord).toJson(QJsonDocument::Compact) + '\n';
    }
    // Placed in the logs folder where the Bank tab reads sessions, with a .jsonl name.
    writeFile(h.home.file("logs/20260301-100000.jsonl"), log);
    h.showTab(2);
    const QList<QQuickItem*> rows = h.shownAll("chronicRow");
    // Seven beats qualify, but the list stops at five. The expected first row is beat 0.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0]->property("beatText").toString(), "Beat 0 of story");
    EXPECT_EQ(rows[0]->property("detail").toString(), "unsaid in 2 of 2 runs · story");
    EXPECT_EQ(h.item("noChronic"), nullptr);
}

TEST(SettingsBank, CapturedQuestionsNewestFirstAndClearing) {
    SettingsHarness h(oneCardBank());
    h.showTab(2);
    EXPECT_NE(h.item("noUnprepped"), nullptr);
    // The Clear button is hidden while there is nothing to clear.
    EXPECT_EQ(h.item("clearUnpreppedButton"), nullptr);

    const QString file = h.home.file("unprepped.jsonl");
    UnpreppedQuestions::append("Older question", h.scheduler.now(), file);
    // Stamped one minute later, so it must be listed first.
    UnpreppedQuestions::append("Newer question", h.scheduler.now().addSecs(60), file);
    scrollIntoView(h.item("reloadButton"));
    h.settle();
    click(h.view(), h.item("reloadButton")); // reloading refreshes the tab
    h.settle();
    const QList<QQuickItem*> rows = h.shownAll("unpreppedRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->property("text").toString(), "Newer question");
    EXPECT_EQ(rows[1]->property("text").toString(), "Older question");
    EXPECT_EQ(h.item("noUnprepped"), nullptr);

    QQuickItem* clear = h.item("clearUnpreppedButton");
    ASSERT_NE(clear, nullptr);
    scrollIntoView(clear);
    h.settle();
    click(h.view(), clear);
    h.settle();
    EXPECT_TRUE(h.shownAll("unpreppedRow").isEmpty());
    EXPECT_NE(h.item("noUnprepped"), nullptr);
    // Clearing deletes the file itself, not only the shown rows.
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(SettingsBank, RevealAsksForTheDefaultBankFile) {
    SettingsHarness h(oneCardBank());
    h.showTab(2);
    h.window.view()->resize(480, 2400); // the buttons sit below the fold
    h.settle();
    click(h.view(), h.item("revealButton"));
    // The path asked for is the bank.json given to SettingsModel by the harness.
    EXPECT_EQ(h.revealer.revealed, QStringList{h.home.file("bank.json")});
}

// The assistant starts the program itself, `quillet mcp`: the command for Claude and the
// configuration entry for any other client both name the program that runs, and each copies
// as plain text. A path with a space stays one word for the shell.
TEST(SettingsBank, TheMcpServerIsRegisteredAsTheProgramItself) {
    SettingsHarness h(oneCardBank());
    h.showTab(2);
    EXPECT_NE(h.item("interviewPicker"), nullptr);
    EXPECT_FALSE(h.text("interviewCaption").contains("vantry"));
    // The harness gives the model home/bin as the program's folder, so the program is bin/quillet
    // inside the temporary home.
    const QString program = h.home.file("bin/quillet");
    QQuickItem* row = h.item("registerRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("label").toString(), "Register with Claude");
    // The path is quoted only when it contains a space; AProgramPathIsOneShellWord covers further
    // quoting.
    const QString command = program.contains(' ')
                                ? "claude mcp add quillet -- '" + program + "' mcp"
                                : "claude mcp add quillet -- " + program + " mcp";
    EXPECT_EQ(h.text("registerCommandText"), command);
    // The configuration text must be JSON with an entry at mcpServers.quillet, whose command is
    // the program and whose args are ["mcp"].
    const QJsonObject config = QJsonDocument::fromJson(h.text("mcpConfigText").toUtf8()).object();
    const QJsonObject server = config["mcpServers"].toObject()["quillet"].toObject();
    EXPECT_EQ(server["command"].toString(), program);
    EXPECT_EQ(server["args"].toArray(), QJsonArray{"mcp"});

    const struct {
        const char* button;
        QString copied;
    } copies[] = {{"copyCommandButton", command}, {"copyConfigButton", h.text("mcpConfigText")}};
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.button);
        // Copying replaces whatever was copied before, richer formats included.
        auto* earlier = new QMimeData;
        earlier->setText("earlier");
        earlier->setHtml("<b>earlier</b>");
        // The clipboard takes ownership of the MIME data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(earlier);
        QQuickItem* button = h.item(copy.button);
        ASSERT_NE(button, nullptr);
        click(h.view(), button);
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->text(), copy.copied);
        // Replacing only the text would leave the earlier HTML behind; the copy must carry plain
        // text alone.
        EXPECT_FALSE(copied->hasHtml());
    }
}

// The loaded bank's source is a sentence: it wraps beside its label, never cut short.
TEST(SettingsBank, TheBanksSourceIsWholeAtEveryWidth) {
    SettingsHarness h(oneCardBank());
    h.showTab(2);
    // 400 is the window's narrowest width; 760 gives the row room beside its label.
    for (const int width : {400, 480, 760}) {
        SCOPED_TRACE(width);
        h.window.view()->resize(width, 1100);
        h.settle();
        QQuickItem* source = h.item("sourceText");
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(source->property("truncated").toBool());
        EXPECT_FALSE(source->property("text").toString().isEmpty());
        const QRectF box = source->mapRectToScene(QRectF(0, 0, source->width(), source->height()));
        // The right edge may overrun by at most half a point of rounding.
        EXPECT_LE(box.right(), width + 0.5); // inside the window
    }
}

TEST(McpRegistration, AProgramPathIsOneShellWord) {
    const struct {
        const char* program;
        const char* command;
    } cases[] = {
        {"/usr/bin/quillet", "claude mcp add quillet -- /usr/bin/quillet mcp"},
        {"/home/me/my builds/quillet",
         "claude mcp add quillet -- '/home/me/my builds/quillet' mcp"},
        {"/home/o'neil/quillet", "claude mcp add quillet -- '/home/o'\\''neil/quillet' mcp"},
    };
    // An apostrophe closes the quote, is escaped outside it, and the quote reopens: o'neil becomes
    // 'o'\''neil'.
    for (const auto& c : cases)
        EXPECT_EQ(registerCommand(c.program), c.command);
}

// ---- Revealing a file through the desktop's file manager --------------------------------

namespace {

// org.freedesktop.FileManager1 answering ShowItems and ShowFolders, recording each call.
class FakeFileManager : public QDBusVirtualObject {
public:
    // An empty introspection is enough, because callers send messages without reading it.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.append(message.member() + " " +
                     message.arguments().value(0).toStringList().join(","));
        // An empty reply lets the caller's call complete successfully.
        connection.send(message.createReply());
        return true;
    }
    QStringList calls;
};

struct CountingOpener final : FileOpener {
    // Records the path and reports success, so the revealer never falls back any further.
    bool openFile(const QString& path) override {
        opened.append(path);
        return true;
    }
    QStringList opened;
};

} // namespace

TEST(FileReveal, ShowsTheFileOrItsFolderOrFallsBackToTheDefaultHandler) {
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    // Two connections to one private bus: the revealer uses the first, and the fake file manager
    // serves on the second.
    QDBusConnection app = bus.connect("reveal-app");
    QDBusConnection files = bus.connect("reveal-files");
    TempHome home;
    const QString bank = home.file("bank.json");
    CountingOpener opener;
    settings::DesktopFileRevealer revealer(app, &opener);

    // No file manager on the bus: the folder opens with the default handler.
    revealer.reveal(bank);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened.isEmpty(); }, 5000));
    // With no file manager on the bus and no bank file yet, the default handler is given the home
    // folder rather than the file.
    EXPECT_EQ(opener.opened, QStringList{home.path()});

    FakeFileManager manager;
    ASSERT_TRUE(files.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    // The object is registered before the service name, so the name is never claimed without an
    // object to answer at that path.
    ASSERT_TRUE(files.registerService("org.freedesktop.FileManager1"));
    revealer.reveal(bank); // still missing: its folder
    writeFile(bank, "{}");
    revealer.reveal(bank); // there: selected
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.calls.size() == 2; }, 5000));
    // A missing file is shown as its folder with ShowFolders; an existing one is selected with
    // ShowItems. Both are passed as file URLs.
    EXPECT_EQ(manager.calls,
              (QStringList{"ShowFolders " + QUrl::fromLocalFile(home.path()).toString(),
                           "ShowItems " + QUrl::fromLocalFile(bank).toString()}));
    // Once the file manager answers, the opener is not used again: it keeps only its first call.
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST(SettingsText, MeterFraction) {
    struct Case {
        double level, expected;
    } cases[] = {{0, 0}, {-1, 0}, {0.1, 1}, {5, 1}, {0.025, 0.5}, {std::nan(""), 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(settings::meterFraction(c.level, 0.1), c.expected) << c.level;
}

namespace {

void collectTexts(QQuickItem* item, QList<QQuickItem*>& texts) {
    // Stops at any hidden or partly faded item, so nothing beneath it is measured.
    if (!item || !item->isVisible() || item->opacity() < 0.999)
        return;
    // Editable text counts as well as plain text; blank strings are skipped.
    if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) &&
        !item->property("text").toString().trimmed().isEmpty())
        texts.append(item);
    for (QQuickItem* child : item->childItems())
        collectTexts(child, texts);
}

// Every text of the shown tab at 4.5 : 1 or more; the selected tab's mark, the switches and
// the meter's marks at 3 : 1; no row's value over its label.
void checkLook(SettingsHarness& h, const QImage& picture, const std::string& name) {
    QList<QQuickItem*> texts;
    collectTexts(h.view().contentItem(), texts);
    int measured = 0;
    for (QQuickItem* text : texts) {
        // Clipped to the picture, so text that runs past the window is measured only where it is
        // drawn.
        const QRect box = sceneBox(text).intersected(picture.rect());
        if (box.width() < 4 || box.height() < 4)
            continue;
        ++measured;
        // The glyph of a status symbol is part of a graphic: 3 : 1 against its disc.
        const double least = text->objectName() == QLatin1String("iconGlyph") ? 3.0 : 4.5;
        EXPECT_GE(measuredContrast(picture, box), least)
            << name << ": \"" << text->property("text").toString().toStdString() << "\"";
    }
    // More than five texts must be measured, so a picture that drew almost nothing cannot pass.
    EXPECT_GT(measured, 5) << name;
    for (QObject* object : findAll(h.view(), "rowLabel")) {
        auto* label = qobject_cast<QQuickItem*>(object);
        if (!shown(label) || !label->parentItem())
            continue;
        // The value is looked up among the label's siblings and their descendants under the shared
        // parent. A value with no child items is skipped.
        QQuickItem* value = label->parentItem()->findChild<QQuickItem*>("rowValue");
        if (!value || value->childItems().isEmpty())
            continue;
        const QRectF labelBox = sceneBox(label), valueBox = sceneBox(value);
        EXPECT_FALSE(labelBox.intersects(valueBox))
            << name << ": \"" << label->property("text").toString().toStdString() << "\"";
        // A value pushed past the window's left edge would also mean the row is too narrow.
        EXPECT_GE(valueBox.left(), 0) << name;
    }
    // The selected tab's mark against the bar around it.
    for (const char* tab : {"generalTabButton-mark", "audioTabButton-mark", "bankTabButton-mark"}) {
        QQuickItem* mark = h.item(tab);
        if (!mark)
            continue;
        const QRect box = sceneBox(mark);
        // Compares the mark's centre with the pixel 8 points above the mark, which lies on the tab
        // bar.
        EXPECT_GE(contrast(picture.pixelColor(box.center()),
                           picture.pixelColor(box.center().x(), box.top() - 8)),
                  3.0)
            << name;
    }
    // The meter's marks where they stand out past the bar, against the card.
    for (const char* mark : {"thresholdTick", "peakMarker"}) {
        QQuickItem* item = h.item(mark);
        if (!item)
            continue;
        const QRect box = sceneBox(item);
        // A strip 3 points tall at the mark's top, widened by 3 points on each side, so the card
        // beside the mark is in the measure.
        EXPECT_GE(measuredContrast(picture, QRect(box.x() - 3, box.y(), box.width() + 6, 3)), 3.0)
            << name << " " << mark;
    }
}

} // namespace

// Pictures of the three tabs for the README, in the light and the dark scheme, drawn every run
// and saved when QUILLET_SCREENSHOT_DIR names a folder; each is measured for contrast and for
// values over their labels. The window is made tall enough for a whole tab.
TEST(SettingsScreenshots, ThreeTabs) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Two cards, so the Bank tab's counts are not trivial.
        SettingsHarness h(AnswerBank{{card("incident", 3), card("intro", 2)}, std::nullopt});
        h.model.setDark(dark);
        // A long interview title makes the longest source text.
        writeFile(
            h.home.file("banks/acme.json"),
            R"({"title":"Acme Corporation — Senior Backend Engineer, Payments Platform, final round","answers":[{"id":"x","question":"Why us?","cues":["why us"],"beats":[{"text":"b","keys":["k"]}]}]})");
        // Reads the banks folder again so the file just written can be chosen next.
        h.vm.refreshInterviews();
        h.vm.setActiveInterviewID("acme");
        h.audio.devices = kDevices;
        h.audio.defaultInput = "usb-mic";
        h.audio.defaultOutput = "headset";
        h.audio.running.processNames = {"zoom"};
        UnpreppedQuestions::append("How do you handle disagreement with a manager?",
                                   h.scheduler.now(), h.home.file("unprepped.jsonl"));
        const struct {
            int tab;
            const char* name;
            int height;
        } shots[] = {
            {0, "settings-general", 1500}, {1, "settings-audio", 1000}, {2, "settings-bank", 1100}};
        // Reads the fake device lists and running processes set above.
        h.model.refreshDevices();
        for (const auto& shot : shots) {
            // A first height; it is replaced below once the tab's content has been measured.
            h.window.view()->resize(480, shot.height);
            h.showTab(shot.tab);
            if (shot.tab == 1) {
                ASSERT_TRUE(startMicTest(h));
                micHears(h, 0.03f);
                // 0.03 then 0.02 leaves a held peak above the bar: 0.03 decays once to 0.0279,
                // still above 0.02.
                micHears(h, 0.02f);
            }
            // The window as tall as the tab's content, so the picture shows all of it.
            QQuickItem* loader = h.item("tabLoader");
            ASSERT_NE(loader, nullptr);
            const auto* content = loader->property("item").value<QQuickItem*>();
            ASSERT_NE(content, nullptr);
            // The tab bar, plus the loaded tab's content, plus a 24-point margin.
            h.window.view()->resize(480, int(h.item("tabs")->height() + content->height() + 24));
            // Lets transitions started by the resize and the tab switch finish on the real clock.
            QTest::qWait(200);
            h.settle();
            const QImage picture = h.window.view()->grabWindow();
            // Something was drawn: the tab bar's text and the form differ from the background.
            const QColor background(h.model.theme().value("window").toString());
            int differing = 0;
            // Samples every seventh pixel in each direction. More than 500 of those samples must
            // differ from the theme's window colour.
            for (int y = 0; y < picture.height(); y += 7)
                for (int x = 0; x < picture.width(); x += 7)
                    differing += picture.pixelColor(x, y).rgb() != background.rgb();
            EXPECT_GT(differing, 500) << shot.name;
            checkLook(h, picture, std::string(shot.name) + (dark ? " dark" : ""));
            const QString dir = qEnvironmentVariable("QUILLET_SCREENSHOT_DIR");
            if (!dir.isEmpty()) {
                ASSERT_TRUE(picture.save(
                    QDir(dir).filePath(QString(shot.name) + (dark ? "-dark" : "") + ".png")));
            }
        }
    }
}

// Ctrl+Tab and Ctrl+PgUp/PgDown switch tabs; each tab comes back where it was scrolled to.
TEST(SettingsKeys, TabsSwitchFromTheKeyboardAndKeepTheirScrollPositions) {
    SettingsHarness h(oneCardBank());
    QQuickItem* tabs = h.item("tabs");
    ASSERT_NE(tabs, nullptr);
    QQuickItem* scroll = h.item("settingsScroll");
    ASSERT_NE(scroll, nullptr);
    // The scroll view's content item is the flickable whose contentY is the scroll position.
    auto* flick = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    // Scrolls the General tab 300 points down, so coming back to it can be checked.
    flick->setProperty("contentY", 300);
    h.settle();
    // Ctrl+Tab moves to the next tab, Audio.
    QTest::keyClick(&h.view(), Qt::Key_Tab, Qt::ControlModifier);
    h.settle();
    EXPECT_EQ(tabs->property("currentIndex").toInt(), 1);
    QTest::qWait(50);
    h.settle();
    EXPECT_EQ(flick->property("contentY").toDouble(), 0); // Audio opens at its top
    QTest::keyClick(&h.view(), Qt::Key_PageDown, Qt::ControlModifier);
    h.settle();
    EXPECT_EQ(tabs->property("currentIndex").toInt(), 2);
    QTest::keyClick(&h.view(), Qt::Key_PageUp, Qt::ControlModifier);
    // Two presses of Ctrl+PgUp go back from Bank (index 2) to General (index 0).
    QTest::keyClick(&h.view(), Qt::Key_PageUp, Qt::ControlModifier);
    h.settle();
    EXPECT_EQ(tabs->property("currentIndex").toInt(), 0);
    QTest::qWait(50);
    h.settle();
    // General comes back at the 300 points it was scrolled to before leaving.
    EXPECT_EQ(flick->property("contentY").toDouble(), 300);

    // The last card whole: the content reaches past the last section's bottom.
    flick->setProperty("contentY", flick->property("contentHeight").toDouble() - flick->height());
    h.settle();
    QQuickItem* loader = h.item("tabLoader");
    const double tabBottom = loader->mapToScene(QPointF(0, loader->height())).y();
    // Scrolled to the end, the tab's bottom must sit at least 8 points above the window's bottom
    // edge.
    EXPECT_LE(tabBottom, h.view().height() - 8);

    // Tab moves the focus, the ring follows it and the page scrolls it into view.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(&h.view(), Qt::Key_Tab);
    // Twelve presses of Tab reach a control well down the page.
    h.settle();
    QQuickItem* focused = h.view().activeFocusItem();
    ASSERT_NE(focused, nullptr);
    QQuickItem* ring = h.item("focusRing");
    ASSERT_NE(ring, nullptr);
    const QRectF focusBox = sceneBox(focused);
    // The focus ring must surround the focused control's whole box.
    EXPECT_TRUE(sceneBox(ring).contains(focusBox.toAlignedRect()));
    // The focused control is neither hidden under the tab bar nor below the window's bottom edge.
    EXPECT_GE(focusBox.top(), h.item("tabs")->height());
    EXPECT_LE(focusBox.bottom(), h.view().height());
}

TEST(SettingsGeneral, OpenLastDebriefWithNoSessionsSaysSo) {
    SettingsHarness h(oneCardBank());
    // No note is shown until the button has been pressed.
    EXPECT_FALSE(h.item("debriefNote"));
    scrollIntoView(h.item("openLastDebriefButton"));
    h.settle();
    click(h.view(), h.item("openLastDebriefButton"));
    h.settle();
    EXPECT_EQ(h.text("debriefNote"), "No sessions yet");
}

// ---- The Nook's settings button -------------------------------------------------------

TEST(NookSettingsButton, ShowsOnceThereIsAWindowToOpenAndOpensIt) {
    // Built by hand rather than with SettingsHarness, so the Nook can be shown before any settings
    // window exists.
    TempHome home;
    VirtualScheduler scheduler{QDateTime::fromString("2026-12-12T10:00:00Z", Qt::ISODate)};
    SessionLog log{home.file("logs"), [&] { return scheduler.now(); }};
    FakePreferences preferences;
    SessionServices services;
    services.scheduler = &scheduler;
    services.preferences = &preferences;
    services.bankSources = {home.file("bank.json"), home.file("shipped.json")};
    SessionViewModel vm(oneCardBank(), &log, home.file("banks"), services);
    nook::NookModel nookModel(vm, scheduler);
    std::unique_ptr<QQuickView> panel = nook::createNookView(nookModel);
    panel->show();
    QCoreApplication::processEvents();
    panel->grabWindow();
    // The button stays hidden while the Nook model has no settings handler.
    EXPECT_EQ(shownItem(*panel, "settingsButton"), nullptr);

    // The last path, the program's folder, is the home folder itself here. No revealer is given.
    settings::SettingsModel model(
        vm, {home.file("logs"), home.file("unprepped.jsonl"), home.file("bank.json"), home.path()},
        nullptr);
    settings::SettingsWindow window(model);
    // Setting the handler makes the button appear; clicking it opens this window.
    nookModel.setSettingsHandler([&] { window.open(); });
    QCoreApplication::processEvents();
    panel->grabWindow();
    QQuickItem* button = shownItem(*panel, "settingsButton");
    ASSERT_NE(button, nullptr);
    click(*panel, button);
    ASSERT_NE(window.view(), nullptr);
    EXPECT_TRUE(window.view()->isVisible());
    EXPECT_EQ(window.view()->title(), "Quillet Settings");
    // The window opens at 480 points wide, the narrowest width the General tests use.
    EXPECT_EQ(window.view()->width(), 480);
}

// ---- Light or dark, as the desktop prefers ----------------------------------------------

TEST(SettingsLook, FollowsThePortalsColorScheme) {
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), QString());
    QDBusConnection app = bus.connect("scheme-app");
    QList<bool> heard;
    {
        // No portal: the light scheme.
        settings::PortalColorScheme scheme(app, [&](bool dark) { heard.append(dark); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 1; }, 5000));
        EXPECT_EQ(heard, QList<bool>{false});
    }
    FakePortal portal(bus.connect("scheme-portal"));
    // Under the freedesktop appearance setting, 1 means prefer dark and 2 prefer light.
    portal.setSetting("org.freedesktop.appearance", "color-scheme", uint(1));
    heard.clear();
    settings::PortalColorScheme scheme(app, [&](bool dark) { heard.append(dark); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 1; }, 5000));
    EXPECT_EQ(heard, QList<bool>{true});
    portal.changeSetting("org.freedesktop.appearance", "color-scheme", uint(2));      // light
    portal.changeSetting("org.freedesktop.appearance", "contrast", uint(1));          // not ours
    portal.changeSetting("org.freedesktop.appearance", "color-scheme", QString("1")); // mistyped
    // Only the two color-scheme changes are reported. Changes to other keys are ignored, and a
    // value of the wrong type counts as light, so both new reports are false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 3; }, 5000));
    EXPECT_EQ(heard, (QList<bool>{true, false, false}));
}

TEST(SettingsLook, TheWindowTakesTheDarkColours) {
    SettingsHarness h(oneCardBank());
    QQuickItem* root = h.window.view()->rootObject();
    ASSERT_NE(root, nullptr);
    // The root follows the theme's window colour. After setDark it turns dark (lightness below
    // 60), and the theme's text colour turns light (above 200).
    EXPECT_EQ(root->property("color").value<QColor>(),
              QColor(h.model.theme().value("window").toString()));
    h.model.setDark(true);
    h.settle();
    EXPECT_LT(root->property("color").value<QColor>().lightness(), 60);
    EXPECT_GT(QColor(h.model.theme().value("text").toString()).lightness(), 200);
}
