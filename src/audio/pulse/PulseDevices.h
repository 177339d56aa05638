#pragma once

#include "audio/AudioDevice.h"
#include "audio/pulse/PulseConnection.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace quillet::pulse {

// The facts about a sink or source that decide whether it counts as built in.
struct DeviceTraits {
    QString bus;        // device.bus: "pci", "usb", "bluetooth", ...
    QString formFactor; // device.form_factor: "internal", "headphone", "speaker", ...
    QString activePortName;
    std::uint32_t activePortType = 0; // pa_device_port_type, 0 when unknown
};

// Built in means the machine's own sound hardware playing through (or recording from) its
// own speakers or microphone: an internal form factor, or a card on the main board's bus
// (PCI, platform, ISA). A jack that leads outside makes it external even on such a card:
// an active headphone or headset port (by its type, or by "headphone"/"headset" in the
// port's name for servers that give no type), a headphone form factor, or HDMI.
bool isBuiltIn(const DeviceTraits& traits);

// One sink or non-monitor source as the server lists it.
struct ServerDevice {
    QString name;
    QString description;
    std::uint32_t card = UINT32_MAX; // the card's index, UINT32_MAX when none
    DeviceTraits traits;
};

struct ServerCard {
    std::uint32_t index = 0;
    QString name;
    QString description;
};

// Devices in the server's order, sinks before sources. A card with exactly one sink and one
// source gives one device with both, named after the card; any other sink or source is a
// device of its own, its uid the sink's or source's name.
QList<AudioDevice> mergeDevices(const QList<ServerDevice>& sinks,
                                const QList<ServerDevice>& sources, const QList<ServerCard>& cards);

struct ServerDefaults {
    QString sinkName;
    QString sourceName;
};

// Lock held, connection ready. Reads return none when the server does not answer in time.
std::optional<QList<AudioDevice>> readDevices(Connection& connection);
std::optional<ServerDefaults> readDefaults(Connection& connection);
bool setDefaultSink(Connection& connection, const QString& sinkName);

} // namespace quillet::pulse
