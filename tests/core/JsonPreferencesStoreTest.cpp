#include "core/JsonPreferencesStore.h"
#include "support/TempHome.h"

#include <QFile>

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
