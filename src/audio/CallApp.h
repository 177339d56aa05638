#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillet {

// What identifies a playback client of the sound server: its application properties.
struct AudioClientIdentity {
    QString processBinary;   // application.process.binary
    QString applicationID;   // application.id (a Flatpak or desktop id)
    QString applicationName; // application.name
    qint64 processID = 0;    // application.process.id, 0 when unknown
};

// What runs on the machine now: process names (the kernel's short name and the executable's
// file name), Flatpak application ids, and the sound server's connected clients.
struct RunningSoftware {
    QSet<QString> processNames;
    QSet<QString> flatpakIDs;
    QList<AudioClientIdentity> audioClients;
};

// A call application the program knows how to listen to. Its identity is `bundleID`, which
// the settings store; the remaining fields say how to recognise it on Linux.
struct CallApp {
    QString name;
    QString bundleID;
    QString command;           // its name on the command line: the program's usual command
    QStringList processNames;  // executable names, compared exactly
    QStringList flatpakIDs;    // Flatpak application ids
    QStringList clientNames;   // application.name values, compared without case
    bool existsOnLinux = true; // false: never reported as running

    friend bool operator==(const CallApp& a, const CallApp& b) {
        return a.name == b.name && a.bundleID == b.bundleID;
    }

    // The known applications, highest priority first: meeting applications, chat
    // applications, then browsers (which stand for web meetings).
    static const QList<CallApp>& known();
    static std::optional<CallApp> withBundleID(const QString& bundleID);
    // By the name the command line shows (`quillet apps`), or by its stored identity.
    static std::optional<CallApp> named(const QString& commandOrBundleID);
    // The known applications that exist on Linux, in priority order.
    static QList<CallApp> onLinux();

    // The known applications that run now, in priority order.
    static QList<CallApp> detectRunning(const RunningSoftware& running);
    // The chosen application when it runs, else the highest-priority one running, else none.
    static std::optional<CallApp> pick(const std::optional<QString>& chosenBundleID,
                                       const QList<CallApp>& running);

    bool isRunningIn(const RunningSoftware& running) const;
    bool matchesClient(const AudioClientIdentity& client) const;
};

} // namespace quillet
