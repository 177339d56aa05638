#pragma once

#include "audio/AudioDevice.h"
#include "audio/CallApp.h"
#include "audio/MicCapture.h"
#include "audio/SystemAudioCapture.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillet {

// A watch over the sound server's devices and defaults; it stops when destroyed.
class ServerWatch {
public:
    virtual ~ServerWatch() = default;
};

// The sound server as the session controller sees it. Every call reads the server afresh
// (nothing is cached) and every wait on it has a time limit; an unreachable server gives
// empty lists and none. Called from the main thread.
class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // Sources (monitors excluded) and sinks; a card that has one of each gives one device.
    virtual QList<AudioDevice> allDevices() = 0;
    QList<AudioDevice> inputs() { return inputsOf(allDevices()); }
    QList<AudioDevice> outputs() { return outputsOf(allDevices()); }
    std::optional<AudioDevice> withUID(const QString& uid) {
        return deviceWithUID(allDevices(), uid);
    }

    virtual std::optional<QString> systemDefaultInputUID() = 0;
    virtual std::optional<QString> systemDefaultOutputUID() = 0;
    // Makes `device` the server's default output; the only change the program ever makes
    // on the server. Returns false when the server refused or could not be reached.
    virtual bool setSystemDefaultOutput(const AudioDevice& device) = 0;

    // Whether the server lets this program record: it accepts a recording stream from the
    // default input. A server without any input still grants access.
    virtual bool microphoneAccessGranted() = 0;

    // What runs now, for CallApp::detectRunning.
    virtual RunningSoftware runningSoftware() = 0;
    QList<CallApp> runningCallApps() { return CallApp::detectRunning(runningSoftware()); }

    // Why the server cannot be reached now (its own description), or none when it answers.
    // The reads above cannot tell an unreachable server from an empty one.
    virtual std::optional<QString> unreachableReason() = 0;

    // Calls `changed` on a thread of the watch's own whenever a source or a sink comes or goes
    // or the server's defaults change; none when the server cannot be watched.
    virtual std::unique_ptr<ServerWatch> watchServer(std::function<void()> changed) = 0;
    // Calls `opened` on a thread of the watch's own whenever an application opens a playback
    // stream: a call application may have (re)started. None when the server cannot be watched,
    // and from a server that offers no such events.
    virtual std::unique_ptr<ServerWatch> watchPlayback(std::function<void()> opened) {
        (void)opened;
        return nullptr;
    }

    virtual std::unique_ptr<MicCapture> makeMicCapture() = 0;
    virtual std::unique_ptr<SystemAudioCapture> makeSystemAudioCapture() = 0;
};

} // namespace quillet
