// The controller's parts on their own: what each decides, and what it tells the others.
#include "core/VirtualScheduler.h"
#include "session/AudioChoices.h"
#include "session/BankLibrary.h"
#include "session/FakeAudio.h"
#include "session/FakePreferences.h"
#include "session/ModelChoice.h"
#include "support/TempHome.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Builds a one-answer bank whose id and cue both carry the given id, so a test can tell which file
// was loaded from the first answer's id alone.
QByteArray oneAnswerBank(const QByteArray& id) {
    return R"({"answers":[{"id":")" + id + R"(","question":"q","cues":["cue )" + id +
           R"("],"beats":[{"text":"b","keys":["key"]}]}]})";
}

} // namespace

TEST(BankLibrary, ReloadsSayWhetherTheCardMayStayAndAVanishedInterviewFallsBack) {
    test::TempHome home;
    VirtualScheduler scheduler;
    test::FakePreferences preferences;
    Settings settings(preferences);
    test::writeFile(home.file("shipped.json"), oneAnswerBank("shipped-card"));
    test::writeFile(home.file("banks/acme.json"), oneAnswerBank("acme-card"));
    // bank.json is never written in this test, so the default the library falls back to is read
    // from shipped.json.
    BankLibrary library(std::nullopt, home.file("banks"),
                        {home.file("bank.json"), home.file("shipped.json")}, settings, scheduler);
    library.setUp();
    QList<bool> reloads;
    // Connected after setUp, so only reloads caused by the calls below are recorded.
    QObject::connect(&library, &BankLibrary::reloaded, [&](bool keep) { reloads << keep; });
    QSignalSpy notices(&library, &BankLibrary::notice);

    // Choosing the interview reloads from banks/acme.json on its own, which is the first entry in
    // reloads, and reload(true) adds the second.
    library.setActiveInterviewID("acme");
    EXPECT_EQ(library.bank().answers.first().id, "acme-card");
    library.reload(true);
    EXPECT_EQ(reloads, (QList<bool>{false, true})); // a new interview never keeps the card

    ASSERT_TRUE(QFile::remove(home.file("banks/acme.json")));
    // With acme.json deleted, refreshing finds the active interview gone, clears its id and
    // reloads the default bank, emitting exactly one notice.
    library.refreshInterviews();
    EXPECT_TRUE(library.activeInterviewID().isEmpty());
    EXPECT_EQ(library.bank().answers.first().id, "shipped-card");
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(),
              "The active interview's bank disappeared — using the default bank.");
}

TEST(ModelChoice, ARunsModelOverridesTheSettingAndASlowSessionNamesASmallerModel) {
    test::FakePreferences preferences;
    Settings settings(preferences);
    // The second argument is the run's model name, which wins over the stored setting while the
    // setting is still written.
    ModelChoice forRun(nullptr, "openai_whisper-small.en", settings);
    forRun.setSpeechModel("base.en");
    EXPECT_EQ(preferences.values.value("speechModel"), "base.en");
    EXPECT_EQ(forRun.modelToLoad(), "openai_whisper-small.en");
    EXPECT_FALSE(forRun.mustMeasureFirst()); // nothing to measure with

    ModelChoice chosen(nullptr, QString(), settings);
    chosen.setSpeechModel("base.en");
    chosen.sessionStarted();
    // Every decode reports 5.0, and the notice appears only on the third such call, not the
    // second.
    for (int i = 0; i < 2; ++i)
        chosen.decoded(5.0);
    EXPECT_TRUE(chosen.speedNotice().isEmpty()); // two slow decodes are not yet a pattern
    chosen.decoded(5.0);
    EXPECT_EQ(chosen.speedNotice(), "Transcription is falling behind — choose tiny.en in Settings "
                                    "› General › Speech model.");
    chosen.sessionStarted();
    EXPECT_TRUE(chosen.speedNotice().isEmpty()); // each session is watched afresh
}

TEST(AudioChoices, ChoicesResolveAgainstTheServerAndTheTestYieldsToASession) {
    VirtualScheduler scheduler;
    test::FakePreferences preferences;
    Settings settings(preferences);
    test::FakeAudioSystem audio;
    // One device: uid "usb-mic", which resolves to the source "alsa_input.usb" checked below.
    audio.devices = {{"usb-mic", "USB Mic", true, false, false, "alsa_input.usb", {}}};
    // Both call apps are running, so with nothing selected the automatic choice picks the first,
    // Zoom.
    audio.running.processNames = {"zoom", "slack"};
    AudioChoices choices(&audio, settings, scheduler);
    QSignalSpy notices(&choices, &AudioChoices::notice);

    choices.setSelectedInputUID("usb-mic");
    EXPECT_EQ(choices.microphoneSource(), "alsa_input.usb");
    choices.setSelectedInputUID("gone-mic");
    EXPECT_EQ(choices.microphoneSource(), std::nullopt); // the system default, and why
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][0].toString(),
              "The selected microphone isn't connected — using the system default.");
    EXPECT_EQ(choices.callAppToCapture()->name, "Zoom"); // automatic: the first running
    choices.setSelectedCallAppID("com.tinyspeck.slackmacgap");
    EXPECT_EQ(choices.callAppToCapture()->name, "Slack");

    choices.setSelectedInputUID("usb-mic");
    choices.setMicTesting(true);
    // The mic test starts through the scheduler, so it is run before the fake capture is read from
    // audio.mics.
    scheduler.runUntilIdle();
    test::FakeMicCapture& testMic = *audio.mics.at(0);
    EXPECT_TRUE(testMic.running());
    // Once the session is live the test mic stops, and after the session ends it restarts, so it
    // records two starts, both on the USB source.
    choices.sessionStarting();
    choices.setSessionLive(true);
    EXPECT_FALSE(testMic.running());
    choices.setSessionLive(false);
    choices.sessionEnded();
    EXPECT_TRUE(testMic.running());
    EXPECT_EQ(testMic.starts, (QStringList{"alsa_input.usb", "alsa_input.usb"}));
}
