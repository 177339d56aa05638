/*
 * Holds a table of known call applications, built once on first use, and matches it against what
 * is running. detectRunning tests each entry through isRunningIn, which checks process names, then
 * flatpak IDs, then audio-client identities through matchesClient. Entries made by macOnly have
 * existsOnLinux false and no identifiers. They never match, and onLinux and the command lookup in
 * named skip them, but withBundleID still finds them. All results follow the table's order.
 */
#include "audio/CallApp.h"

namespace quillet {
namespace {

// The first process name is the program's usual command, by which the command line names it.
CallApp app(const char* name, const char* bundleID, QStringList processes, QStringList flatpaks,
            QStringList clients) {
    // value(0) yields an empty command when no process names are given.
    const QString command = processes.value(0);
    return CallApp{
        QString::fromUtf8(name), QString::fromUtf8(bundleID), command, std::move(processes),
        std::move(flatpaks),     std::move(clients),          true};
}

// No identifiers and existsOnLinux false: such an entry can be looked up by bundle ID but never
// detected.
CallApp macOnly(const char* name, const char* bundleID) {
    return CallApp{QString::fromUtf8(name), QString::fromUtf8(bundleID), {}, {}, {}, {}, false};
}

// The second field is each application's stored key (the "callApp" preference of earlier
// versions holds these), never shown: lists show the name, and only applications running here.
QList<CallApp> makeKnown() {
    using L = QStringList;
    // This order is the order detectRunning returns, and so the order pick falls back on.
    return {
        // Meeting applications.
        app("Zoom", "us.zoom.xos", L{"zoom", "zoom.real", "ZoomLauncher"}, L{"us.zoom.Zoom"},
            L{"ZOOM VoiceEngine", "Zoom"}),
        app("Microsoft Teams", "com.microsoft.teams2", L{"teams", "ms-teams"}, L{},
            L{"Microsoft Teams"}),
        app("Webex", "Cisco-Systems.Spark", L{"webex", "CiscoCollabHost"}, L{}, L{"Webex"}),
        macOnly("FaceTime", "com.apple.FaceTime"),
        // Linux only: the community Teams client.
        app("Teams for Linux", "com.github.IsmaelMartinez.teams_for_linux", L{"teams-for-linux"},
            L{"com.github.IsmaelMartinez.teams_for_linux"}, L{"teams-for-linux"}),
        // Chat applications.
        app("Slack", "com.tinyspeck.slackmacgap", L{"slack"}, L{"com.slack.Slack"}, L{"Slack"}),
        app("Discord", "com.hnc.Discord", L{"discord", "Discord"}, L{"com.discordapp.Discord"},
            L{"Discord"}),
        // Linux clients of calls that also happen there.
        app("Skype", "com.skype.skype", L{"skypeforlinux"}, L{"com.skype.Client"},
            L{"Skype", "skypeforlinux"}),
        app("Signal", "org.whispersystems.signal-desktop", L{"signal-desktop"},
            L{"org.signal.Signal"}, L{"Signal"}),
        // Browsers: capturing one captures every tab.
        macOnly("Safari", "com.apple.Safari"),
        app("Chrome", "com.google.Chrome", L{"google-chrome", "chrome"}, L{"com.google.Chrome"},
            L{"Google Chrome"}),
        macOnly("Arc", "company.thebrowser.Browser"),
        app("Microsoft Edge", "com.microsoft.edgemac", L{"microsoft-edge", "msedge"},
            L{"com.microsoft.Edge"}, L{"Microsoft Edge"}),
        app("Firefox", "org.mozilla.firefox", L{"firefox", "firefox-esr", "firefox-bin"},
            L{"org.mozilla.firefox"}, L{"Firefox"}),
        app("Brave", "com.brave.Browser", L{"brave-browser", "brave"}, L{"com.brave.Browser"},
            L{"Brave", "Brave Browser"}),
        // Linux only: Chromium, the browser most distributions ship.
        app("Chromium", "org.chromium.Chromium", L{"chromium", "chromium-browser"},
            L{"org.chromium.Chromium"}, L{"Chromium"}),
    };
}

} // namespace

const QList<CallApp>& CallApp::known() {
    // A function-local static: built on the first call, and initialised once even if threads race.
    static const QList<CallApp> list = makeKnown();
    return list;
}

std::optional<CallApp> CallApp::withBundleID(const QString& bundleID) {
    for (const CallApp& candidate : known())
        if (candidate.bundleID == bundleID)
            return candidate;
    return std::nullopt;
}

std::optional<CallApp> CallApp::named(const QString& commandOrBundleID) {
    // Commands are compared only for entries that exist on Linux; failing that, the string is
    // tried as a bundle ID against every entry.
    for (const CallApp& candidate : known())
        if (candidate.existsOnLinux && candidate.command == commandOrBundleID)
            return candidate;
    return withBundleID(commandOrBundleID);
}

QList<CallApp> CallApp::onLinux() {
    QList<CallApp> apps;
    for (const CallApp& candidate : known())
        if (candidate.existsOnLinux)
            apps.append(candidate);
    return apps;
}

bool CallApp::matchesClient(const AudioClientIdentity& client) const {
    if (!existsOnLinux)
        return false;
    // Empty client fields are skipped, so a client that reports nothing matches no entry.
    if (!client.processBinary.isEmpty() && processNames.contains(client.processBinary))
        return true;
    if (!client.applicationID.isEmpty() &&
        (flatpakIDs.contains(client.applicationID) || client.applicationID == bundleID))
        return true;
    // Names compare case-insensitively: a client named "zoom" matches the entry listing "Zoom".
    return !client.applicationName.isEmpty() &&
           clientNames.contains(client.applicationName, Qt::CaseInsensitive);
}

bool CallApp::isRunningIn(const RunningSoftware& running) const {
    if (!existsOnLinux)
        return false;
    // One hit of any kind is enough.
    for (const QString& process : processNames)
        if (running.processNames.contains(process))
            return true;
    for (const QString& flatpak : flatpakIDs)
        if (running.flatpakIDs.contains(flatpak))
            return true;
    for (const AudioClientIdentity& client : running.audioClients)
        if (matchesClient(client))
            return true;
    return false;
}

QList<CallApp> CallApp::detectRunning(const RunningSoftware& running) {
    QList<CallApp> result;
    for (const CallApp& candidate : known())
        if (candidate.isRunningIn(running))
            result.append(candidate);
    return result;
}

std::optional<CallApp> CallApp::pick(const std::optional<QString>& chosenBundleID,
                                     const QList<CallApp>& running) {
    // A chosen application wins only when it is among the running ones.
    if (chosenBundleID)
        for (const CallApp& candidate : running)
            if (candidate.bundleID == *chosenBundleID)
                return candidate;
    // Nothing running gives none, even when a choice is stored.
    if (running.isEmpty())
        return std::nullopt;
    // Otherwise the first running entry: with Slack chosen but only Zoom and Firefox running, Zoom
    // is picked.
    return running.first();
}

} // namespace quillet
