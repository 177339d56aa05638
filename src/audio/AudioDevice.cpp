/*
 * Filters and lookups over a device list, each a linear scan that keeps the list's order.
 * resolveInputDevice combines a lookup by UID with a check for input.
 */
#include "audio/AudioDevice.h"

namespace quillet {

QList<AudioDevice> inputsOf(const QList<AudioDevice>& devices) {
    QList<AudioDevice> result;
    for (const AudioDevice& device : devices)
        if (device.hasInput)
            result.append(device);
    return result;
}

QList<AudioDevice> outputsOf(const QList<AudioDevice>& devices) {
    QList<AudioDevice> result;
    for (const AudioDevice& device : devices)
        if (device.hasOutput)
            result.append(device);
    return result;
}

std::optional<AudioDevice> deviceWithUID(const QList<AudioDevice>& devices, const QString& uid) {
    for (const AudioDevice& device : devices)
        if (device.uid == uid)
            return device;
    return std::nullopt;
}

InputResolution resolveInputDevice(const std::optional<QString>& selectedUID,
                                   const QList<AudioDevice>& devices) {
    // No choice stored: no device and not missing, which means the server's default.
    if (!selectedUID)
        return {};
    const std::optional<AudioDevice> device = deviceWithUID(devices, *selectedUID);
    if (device && device->hasInput)
        return {device, false};
    // The chosen UID is absent or belongs to a device without an input.
    return {std::nullopt, true};
}

} // namespace quillet
