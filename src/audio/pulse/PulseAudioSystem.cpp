/*
 * Implements the platform audio interface on libpulse by giving each query its own Connection. The
 * query connects, takes the loop lock and calls one read or set helper, so the connection ends
 * when the call returns. A failed connect gives an empty list, none or false rather than an error.
 * The exception is unreachableReason, which turns the error code into words. Watches and captures
 * come back as objects that open and own their own connections.
 */
#include "audio/pulse/PulseAudioSystem.h"

#include "audio/pulse/ProcessScan.h"
#include "audio/pulse/PulseAppCapture.h"
#include "audio/pulse/PulseClients.h"
#include "audio/pulse/PulseDevices.h"
#include "audio/pulse/PulseMicCapture.h"
#include "audio/pulse/PulseServerWatch.h"

namespace quillet::pulse {

QList<AudioDevice> PulseAudioSystem::allDevices() {
    Connection connection("devices");
    if (connection.connect() != 0)
        return {};
    Connection::Lock lock(connection);
    return readDevices(connection).value_or(QList<AudioDevice>());
}

// Reads the server's default names and the merged device list on one connection, then looks for
// the device that carries the default sink or source name. A paired card device has the card name
// as its uid, so it is matched through its sinkName or sourceName and not its uid.
std::optional<QString> PulseAudioSystem::defaultUID(bool input) {
    Connection connection("devices");
    if (connection.connect() != 0)
        return std::nullopt;
    Connection::Lock lock(connection);
    const std::optional<ServerDefaults> defaults = readDefaults(connection);
    const std::optional<QList<AudioDevice>> devices = readDevices(connection);
    if (!defaults || !devices)
        return std::nullopt;
    const QString& wanted = input ? defaults->sourceName : defaults->sinkName;
    if (wanted.isEmpty())
        return std::nullopt;
    for (const AudioDevice& device : *devices)
        if ((input ? device.sourceName : device.sinkName) == wanted)
            return device.uid;
    return std::nullopt; // e.g. a monitor source as the default input
}

std::optional<QString> PulseAudioSystem::systemDefaultInputUID() {
    return defaultUID(true);
}

std::optional<QString> PulseAudioSystem::systemDefaultOutputUID() {
    return defaultUID(false);
}

bool PulseAudioSystem::setSystemDefaultOutput(const AudioDevice& device) {
    if (!device.hasOutput || device.sinkName.isEmpty())
        return false;
    Connection connection("devices");
    if (connection.connect() != 0)
        return false;
    Connection::Lock lock(connection);
    return setDefaultSink(connection, device.sinkName);
}

// Probes by opening and then closing a recording on the default source. Every outcome except
// access denied counts as granted, including no microphone and no server.
bool PulseAudioSystem::microphoneAccessGranted() {
    PulseMicCapture probe;
    const std::optional<MicError> error = probe.start(std::nullopt);
    probe.stop();
    return !error || error->kind != MicError::Kind::accessDenied;
}

// The process scan runs even when the server cannot be reached; audioClients then stays empty.
RunningSoftware PulseAudioSystem::runningSoftware() {
    RunningSoftware running;
    addRunningProcesses(running);
    Connection connection("applications");
    if (connection.connect() == 0) {
        Connection::Lock lock(connection);
        running.audioClients = readAudioClients(connection).value_or(QList<AudioClientIdentity>());
    }
    return running;
}

// The connection is opened only to see whether connect succeeds, and it closes again on return.
std::optional<QString> PulseAudioSystem::unreachableReason() {
    Connection connection("probe");
    if (const int error = connection.connect(); error != 0)
        return Connection::describe(error);
    return std::nullopt;
}

std::unique_ptr<ServerWatch> PulseAudioSystem::watchServer(std::function<void()> changed) {
    return PulseServerWatch::start(std::move(changed), PulseServerWatch::Follow::devices);
}

std::unique_ptr<ServerWatch> PulseAudioSystem::watchPlayback(std::function<void()> opened) {
    return PulseServerWatch::start(std::move(opened), PulseServerWatch::Follow::newPlayback);
}

std::unique_ptr<MicCapture> PulseAudioSystem::makeMicCapture() {
    return std::make_unique<PulseMicCapture>();
}

std::unique_ptr<SystemAudioCapture> PulseAudioSystem::makeSystemAudioCapture() {
    return std::make_unique<PulseAppCapture>();
}

} // namespace quillet::pulse
