/*
 * Checks the settings table and how the controller reads and writes stored preferences through
 * FakePreferences. The tests cover the table's lookup and the defaults, and how stored values of
 * the wrong type fall back to those defaults. They also check that a float is read only if it
 * converts without loss, and that every assignment writes its key, while an empty string removes
 * it. The last test shows that a change to the collapse delay leaves a timer that is already
 * running alone.
 */
#include "session/SessionHarness.h"

#include <gtest/gtest.h>

using namespace quillet;
using quillet::test::SessionHarness;

TEST(Settings, TheTableIsInReadingOrderAndItsDefaultsAreTheControllersInitialValues) {
    // Looking up each entry's setting must return that same entry by address, so the table and
    // settingSpec agree; a failure names the key.
    for (const SettingSpec& spec : allSettings())
        EXPECT_EQ(&settingSpec(spec.setting), &spec) << spec.key;

    SessionHarness h(AnswerBank{});
    const SessionViewModel& c = h.controller;
    EXPECT_TRUE(c.alwaysOnTop());
    EXPECT_TRUE(c.debriefEnabled());
    EXPECT_FALSE(c.showDockIcon() || c.showAnswerTimer() || c.keepSessionAudio() ||
                 c.warmLoadModel());
    EXPECT_FLOAT_EQ(c.vadThreshold(), 0.012f);
    EXPECT_DOUBLE_EQ(c.vadTrailingSilence(), 0.35);
    EXPECT_DOUBLE_EQ(c.autoCollapseSeconds(), 4.0);
    EXPECT_EQ(c.speechModel(), "auto");
    EXPECT_TRUE(c.selectedCallAppID().isEmpty() && c.selectedInputUID().isEmpty() &&
                c.selectedOutputUID().isEmpty() && c.activeInterviewID().isEmpty());
    // Start-up writes back what it assigned unconditionally; strings of none leave no key.
    EXPECT_EQ(h.preferences.values, (QJsonObject{{"showDockIcon", false},
                                                 {"showAnswerTimer", false},
                                                 {"keepSessionAudio", false},
                                                 {"warmLoadModel", false}}));
}

TEST(Settings, StoredValuesAreReadAndWrongTypesCountAsAbsent) {
    // Wrong types fall back to defaults: debriefEnabled stays true, inputDevice reads as empty and
    // vadTrailingSilence stays 0.35.
    SessionHarness h(AnswerBank{}, QJsonObject{
                                       {"alwaysOnTop", false},
                                       {"debriefEnabled", "false"}, // a string is not a bool
                                       {"showAnswerTimer", true},
                                       {"callApp", "us.zoom.xos"},
                                       {"inputDevice", 42},    // not a string: none
                                       {"vadThreshold", 0.02}, // a float's own decimal
                                       {"vadTrailingSilence", "0.5"},
                                       {"autoCollapseSeconds", 2.5},
                                   });
    const SessionViewModel& c = h.controller;
    EXPECT_FALSE(c.alwaysOnTop());
    EXPECT_TRUE(c.debriefEnabled());
    EXPECT_TRUE(c.showAnswerTimer());
    EXPECT_EQ(c.selectedCallAppID(), "us.zoom.xos");
    EXPECT_TRUE(c.selectedInputUID().isEmpty());
    EXPECT_FLOAT_EQ(c.vadThreshold(), 0.02f);
    EXPECT_DOUBLE_EQ(c.vadTrailingSilence(), 0.35);
    EXPECT_DOUBLE_EQ(c.autoCollapseSeconds(), 2.5);
}

TEST(Settings, FloatsAreReadOnlyWhenTheyConvertWithoutLoss) {
    const struct {
        QJsonValue stored;
        bool read;
    } cases[] = {
        {0.012, true},         {0.5, true},    {double(0.1f), true},
        {0.1000000001, false}, {1e300, false}, {"0.5", false},
    };
    for (const auto& c : cases) {
        test::FakePreferences store(QJsonObject{{"vadThreshold", c.stored}});
        // Each case gets a fresh Settings over a store that holds only vadThreshold.
        EXPECT_EQ(Settings(store).float32(Setting::vadThreshold).has_value(), c.read)
            << c.stored.toVariant().toString().toStdString();
    }
}

TEST(Settings, EveryAssignmentRewritesItsKeyAndNoneRemovesAString) {
    SessionHarness h(AnswerBank{});
    // The start-up writes are cleared, so only the four assignments below are listed; a leading
    // "-" marks a removed key.
    h.preferences.writes.clear();
    h.controller.setAutoCollapseSeconds(4.0); // unchanged, still written
    h.controller.setSelectedCallAppID("us.zoom.xos");
    h.controller.setSelectedCallAppID(QString());
    h.controller.setVadThreshold(0.015f);
    EXPECT_EQ(h.preferences.writes,
              (QStringList{"autoCollapseSeconds", "callApp", "-callApp", "vadThreshold"}));
    EXPECT_EQ(h.preferences.values.value("vadThreshold"),
              QJsonValue(0.015)); // not 0.014999999664723873
    EXPECT_FALSE(h.preferences.values.contains("callApp"));
}

TEST(Settings, TheCollapseDelayAppliesToTheNextTimer) {
    AnswerBank bank;
    bank.answers = {test::answer("a", {"alpha"}, {{"zero"}})};
    // A stored delay of 1.0 second applies to the timer that starts when "zero" covers the card's
    // only beat.
    SessionHarness h(bank, QJsonObject{{"autoCollapseSeconds", 1.0}});
    h.controller.ingest(Speaker::them, "alpha?");
    h.controller.ingest(Speaker::me, "zero");
    h.controller.setAutoCollapseSeconds(10); // the running timer keeps its wait
    h.scheduler.advance(1);
    EXPECT_TRUE(h.controller.nookCollapsed());
}
