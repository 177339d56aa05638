/*
 * Checks the CallApp catalogue: its fixed order, the subset that has a Linux command, lookup by
 * name, detection from a RunningSoftware snapshot, and pick. Two helpers build a snapshot from
 * process names and reduce results to bundle identifiers, so each expectation is a plain ordered
 * string list. Detection is fed three kinds of evidence: process names, flatpak IDs and audio
 * client properties. The tests expect results in catalogue order, never launch order, and expect
 * macOS-only entries never to be reported.
 */
#include "audio/CallApp.h"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// Only processNames is filled; flatpakIDs and audioClients stay default-constructed, so a test
// that needs them sets them itself.
RunningSoftware processes(std::initializer_list<const char*> names) {
    RunningSoftware running;
    for (const char* name : names)
        running.processNames.insert(QString::fromUtf8(name));
    return running;
}

// Keeps the input order, so comparisons against these lists also check the order of detection.
QStringList bundleIDs(const QList<CallApp>& apps) {
    QStringList ids;
    for (const CallApp& app : apps)
        ids << app.bundleID;
    return ids;
}

} // namespace

TEST(CallApp, KnownListKeepsTheOrderAndIdentitiesWithLinuxClientsInTheirGroups) {
    // Pins the catalogue order, which detection and pick's fallback use as priority. The
    // Linux-only client sits among the native clients, ahead of every browser.
    EXPECT_EQ(
        bundleIDs(CallApp::known()),
        (QStringList{"us.zoom.xos", "com.microsoft.teams2", "Cisco-Systems.Spark",
                     "com.apple.FaceTime", "com.github.IsmaelMartinez.teams_for_linux",
                     "com.tinyspeck.slackmacgap", "com.hnc.Discord", "com.skype.skype",
                     "org.whispersystems.signal-desktop", "com.apple.Safari", "com.google.Chrome",
                     "company.thebrowser.Browser", "com.microsoft.edgemac", "org.mozilla.firefox",
                     "com.brave.Browser", "org.chromium.Chromium"}));
    EXPECT_EQ(CallApp::known().first().name, QStringLiteral("Zoom"));
}

// The command line names each Linux application by its usual command, and takes the stored
// identity too; the macOS-only ones have no name there.
TEST(CallApp, TheCommandLineNamesTheLinuxApplications) {
    // onLinux is expected to keep catalogue order and drop exactly the three entries with no
    // command: 16 known minus 3 leaves these 13.
    QStringList commands;
    for (const CallApp& app : CallApp::onLinux())
        commands.append(app.command);
    EXPECT_EQ(commands, (QStringList{"zoom", "teams", "webex", "teams-for-linux", "slack",
                                     "discord", "skypeforlinux", "signal-desktop", "google-chrome",
                                     "microsoft-edge", "firefox", "brave-browser", "chromium"}));
    const struct {
        const char* name;
        const char* bundleID; // none: unknown
    } cases[] = {
        {"zoom", "us.zoom.xos"},
        {"us.zoom.xos", "us.zoom.xos"},
        {"teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux"},
        {"signal-desktop", "org.whispersystems.signal-desktop"},
        {"FaceTime", nullptr},
        {"", nullptr},
        {"nosuch", nullptr},
    };
    for (const auto& c : cases) {
        // named takes either a command or a stored bundle identifier. A macOS-only name, the empty
        // string and an unknown word all give nothing.
        const std::optional<CallApp> app = CallApp::named(c.name);
        // An absent result compares as the empty string, so a wrong match and a missing match both
        // fail here, and the failure is tagged with the case's name.
        EXPECT_EQ(app ? app->bundleID : QString(), QString(c.bundleID ? c.bundleID : "")) << c.name;
    }
}

TEST(CallApp, DetectRunningReportsPriorityOrderNotLaunchOrder) {
    // Launch order here is firefox first, yet the result follows the catalogue. "firefox-esr" is
    // expected to count as the firefox command, and the slack client is found only through a
    // flatpak ID unlike its stored identity.
    RunningSoftware running = processes({"firefox-esr", "bash", "zoom"});
    running.flatpakIDs.insert(QStringLiteral("com.slack.Slack"));
    EXPECT_EQ(bundleIDs(CallApp::detectRunning(running)),
              (QStringList{"us.zoom.xos", "com.tinyspeck.slackmacgap", "org.mozilla.firefox"}));
}

TEST(CallApp, AudioClientsCountAsRunningByTheirApplicationProperties) {
    const struct {
        AudioClientIdentity client;
        QString expected;
    } cases[] = {
        {{"zoom", {}, {}, 0}, "us.zoom.xos"},
        {{{}, {}, "zoom voiceengine", 0}, "us.zoom.xos"},
        {{{}, "com.discordapp.Discord", {}, 0}, "com.hnc.Discord"},
        {{{}, "org.chromium.Chromium", {}, 0}, "org.chromium.Chromium"},
        {{"paplay", {}, "Some Game", 0}, {}},
    };
    // A fresh snapshot holding a single client per case, so any match can come only from that
    // client's properties.
    for (const auto& c : cases) {
        RunningSoftware running;
        running.audioClients = {c.client};
        const QStringList found = bundleIDs(CallApp::detectRunning(running));
        // An empty expectation means nothing may be detected, as for a generic player with an
        // unrelated application name.
        EXPECT_EQ(found, c.expected.isEmpty() ? QStringList{} : QStringList{c.expected})
            << c.client.processBinary.toStdString() << c.client.applicationName.toStdString();
    }
}

TEST(CallApp, ApplicationsOfAnotherPlatformNeverRun) {
    // The names and the audio client match macOS-only entries exactly, and still nothing is
    // reported on this platform.
    RunningSoftware running = processes({"FaceTime", "Safari", "Arc"});
    running.audioClients = {{"Safari", "com.apple.Safari", "Safari", 0}};
    EXPECT_TRUE(CallApp::detectRunning(running).isEmpty());
}

TEST(CallApp, PickPrefersTheChosenRunningApplicationElseTheHighestPriority) {
    // The process name "chrome" is expected to match, although the stored command is
    // "google-chrome".
    const QList<CallApp> zoomAndChrome = CallApp::detectRunning(processes({"chrome", "zoom"}));
    const QList<CallApp> slackOnly = CallApp::detectRunning(processes({"slack"}));
    // Cases: no choice picks the highest-priority running app; a running choice wins; a choice
    // that isn't running falls back to the first running app; nothing running gives nothing.
    const struct {
        std::optional<QString> chosen;
        QList<CallApp> running;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, zoomAndChrome, "us.zoom.xos"},
        {"com.google.Chrome", zoomAndChrome, "com.google.Chrome"},
        {"com.microsoft.teams2", slackOnly, "com.tinyspeck.slackmacgap"},
        {"us.zoom.xos", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<CallApp> picked = CallApp::pick(c.chosen, c.running);
        EXPECT_EQ(picked ? std::optional(picked->bundleID) : std::nullopt, c.expected);
    }
}
