#include "core/JsonPreferencesStore.h"
#include "support/TempHome.h"

#include <QFile>

#include <thread>

#include <gtest/gtest.h>

using namespace quillet;

TEST(JsonPreferencesStore, KeepsEachValuesTypeAcrossRuns) {
    test::TempHome home;
    const QString path = home.file("prefs/preferences.json");
    {
        JsonPreferencesStore store(path);
        EXPECT_TRUE(store.value("missing").isUndefined());
        store.setValue("flag", false);
        store.setValue("number", 0.35);
        store.setValue("text", "1.5");
        store.setValue("gone", "x");
        store.remove("gone");
    }
    JsonPreferencesStore reread(path);
    EXPECT_TRUE(reread.value("flag").isBool());
    EXPECT_FALSE(reread.value("flag").toBool());
    EXPECT_EQ(reread.value("number"), QJsonValue(0.35));
    EXPECT_TRUE(reread.value("text").isString()); // a string is never read as a number
    EXPECT_TRUE(reread.value("gone").isUndefined());
}

TEST(JsonPreferencesStore, AnUnreadableFileIsSetAsideNotOverwritten) {
    test::TempHome home;
    const QString path = home.file("preferences.json");
    test::writeFile(path, "{ this is not json");
    JsonPreferencesStore store(path);
    EXPECT_TRUE(store.value("flag").isUndefined());
    EXPECT_EQ(test::readFile(path + ".unreadable"), QByteArray("{ this is not json"));
    store.setValue("flag", true);
    EXPECT_TRUE(JsonPreferencesStore(path).value("flag").toBool());
}

// The app keeps its store for the whole run; the user may edit the file meanwhile, and another
// Quillet process (a command, a second launch) may save other keys. A save writes only the key
// it changes over what the file holds then.
TEST(JsonPreferencesStore, AHandEditDuringARunSurvivesTheNextSaveOfAnotherKey) {
    test::TempHome home;
    const QString path = home.file("preferences.json");
    JsonPreferencesStore app(path);
    app.setValue("speechModel", "base.en");
    app.setValue("earlyCards", true);

    // Edited by hand while the app runs.
    test::writeFile(path, R"({"speechModel": "small.en", "earlyCards": false, "mine": 1})");
    EXPECT_EQ(app.value("speechModel").toString(), "small.en") << "a change on disk is read back";

    app.setValue("activeInterview", "acme");
    app.remove("nothing");
    JsonPreferencesStore reread(path);
    EXPECT_EQ(reread.value("speechModel").toString(), "small.en");
    EXPECT_FALSE(reread.value("earlyCards").toBool());
    EXPECT_EQ(reread.value("mine").toInt(), 1);
    EXPECT_EQ(reread.value("activeInterview").toString(), "acme");

    // A key removed by hand stays removed; one the app removes goes.
    test::writeFile(path, R"({"speechModel": "small.en", "activeInterview": "acme"})");
    app.remove("activeInterview");
    app.setValue("vadThreshold", 0.02);
    JsonPreferencesStore last(path);
    EXPECT_TRUE(last.value("activeInterview").isUndefined());
    EXPECT_TRUE(last.value("earlyCards").isUndefined());
    EXPECT_EQ(last.value("speechModel").toString(), "small.en");
    EXPECT_EQ(last.value("vadThreshold").toDouble(), 0.02);
}

TEST(JsonPreferencesStore, TwoWritersOfDifferentKeysBothPersist) {
    test::TempHome home;
    const QString path = home.file("preferences.json");
    constexpr int kRounds = 60;
    const auto writer = [&path](const QString& key) {
        JsonPreferencesStore store(path);
        for (int i = 1; i <= kRounds; ++i)
            store.setValue(key, i);
    };
    std::thread first(writer, QStringLiteral("first"));
    std::thread second(writer, QStringLiteral("second"));
    first.join();
    second.join();
    JsonPreferencesStore reread(path);
    EXPECT_EQ(reread.value("first").toInt(), kRounds);
    EXPECT_EQ(reread.value("second").toInt(), kRounds);
}
