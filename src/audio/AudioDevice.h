#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// One audio device of the sound server as the program offers it for choosing.
struct AudioDevice {
    QString uid;  // stable across reconnects; what the settings store
    QString name; // the server's description of it
    bool hasInput = false;
    bool hasOutput = false;
    bool isBuiltIn = false; // built-in speakers or microphone (see the backend for the rule)
    QString sourceName;     // the server's source to record from, when hasInput
    QString sinkName;       // the server's sink to play to, when hasOutput

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// Filters over a device list, order kept.
QList<AudioDevice> inputsOf(const QList<AudioDevice>& devices);
QList<AudioDevice> outputsOf(const QList<AudioDevice>& devices);
std::optional<AudioDevice> deviceWithUID(const QList<AudioDevice>& devices, const QString& uid);

// The microphone to record from: the chosen device when it is present and has an input,
// otherwise none (the server's default). `missing` tells the caller that a choice was made
// but cannot be honoured, so that it can say so to the user.
struct InputResolution {
    std::optional<AudioDevice> device;
    bool missing = false;
};
InputResolution resolveInputDevice(const std::optional<QString>& selectedUID,
                                   const QList<AudioDevice>& devices);

} // namespace quillet
