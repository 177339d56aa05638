/*
 * Reads the server's sinks, sources and cards and folds them into the application's AudioDevice
 * list. Each list request fills a shared Listing through per-item callbacks that skip monitor
 * sources. mergeDevices then pairs the devices by card, and isBuiltIn classifies each one. The
 * same connection also serves the server's default names and a change of default sink.
 */
#include "audio/pulse/PulseDevices.h"

#include <pulse/introspect.h>

#include <QHash>

namespace quillet::pulse {
namespace {

QString property(const pa_proplist* properties, const char* key) {
    const char* value = pa_proplist_gets(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

// One template serves both the sink and the source port info, which share the name and type
// fields.
template <typename PortInfo>
DeviceTraits traitsOf(const pa_proplist* properties, const PortInfo* activePort) {
    DeviceTraits traits;
    traits.bus = property(properties, PA_PROP_DEVICE_BUS);
    traits.formFactor = property(properties, PA_PROP_DEVICE_FORM_FACTOR);
    if (activePort) {
        traits.activePortName = QString::fromUtf8(activePort->name ? activePort->name : "");
        traits.activePortType = activePort->type;
    }
    return traits;
}

// The card index is copied unchanged, so a device that has no card keeps the server's invalid
// index.
template <typename Info> ServerDevice deviceOf(const Info* info) {
    return ServerDevice{QString::fromUtf8(info->name),
                        QString::fromUtf8(info->description ? info->description : ""), info->card,
                        traitsOf(info->proplist, info->active_port)};
}

struct Listing {
    QList<ServerDevice> sinks;
    QList<ServerDevice> sources;
    QList<ServerCard> cards;
};

void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    if (eol == 0 && info)
        static_cast<Listing*>(userdata)->sinks.append(deviceOf(info));
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    // A monitor source is the echo of a sink, not a microphone.
    if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX)
        static_cast<Listing*>(userdata)->sources.append(deviceOf(info));
}

void onCard(pa_context*, const pa_card_info* info, int eol, void* userdata) {
    if (eol == 0 && info)
        static_cast<Listing*>(userdata)->cards.append(
            ServerCard{info->index, QString::fromUtf8(info->name),
                       property(info->proplist, PA_PROP_DEVICE_DESCRIPTION)});
}

// The server-info callback has no end-of-list call; a null info leaves both default names empty.
void onServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* defaults = static_cast<ServerDefaults*>(userdata);
    if (!info)
        return;
    defaults->sinkName = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    defaults->sourceName =
        QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
}

// success stays false when the callback never runs, for example after a timeout.
void onSuccess(pa_context*, int success, void* userdata) {
    *static_cast<bool*>(userdata) = success != 0;
}

bool containsAny(const QString& text, std::initializer_list<const char*> words) {
    for (const char* word : words)
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

bool isBuiltIn(const DeviceTraits& traits) {
    // The outside checks run first, so a headphone port on a PCI card counts as external. For
    // example, bus "pci" with an active port of headphone type gives false, while bus "pci" with a
    // port named "analog-output-speaker" gives true.
    const bool leadsOutside =
        traits.activePortType == PA_DEVICE_PORT_TYPE_HEADPHONES ||
        traits.activePortType == PA_DEVICE_PORT_TYPE_HEADSET ||
        traits.activePortType == PA_DEVICE_PORT_TYPE_HDMI ||
        containsAny(traits.activePortName, {"headphone", "headset", "hdmi"}) ||
        containsAny(traits.formFactor, {"headphone", "headset"});
    if (leadsOutside)
        return false;
    return traits.formFactor == u"internal" || traits.bus == u"pci" || traits.bus == u"platform" ||
           traits.bus == u"isa";
}

QList<AudioDevice> mergeDevices(const QList<ServerDevice>& sinks,
                                const QList<ServerDevice>& sources,
                                const QList<ServerCard>& cards) {
    // Counts sinks and sources per card index. Devices without a card all land under UINT32_MAX,
    // which pairedCard excludes.
    QHash<std::uint32_t, int> sinksOnCard;
    QHash<std::uint32_t, int> sourcesOnCard;
    for (const ServerDevice& sink : sinks)
        ++sinksOnCard[sink.card];
    for (const ServerDevice& source : sources)
        ++sourcesOnCard[source.card];
    // For example, card 3 with one sink and one source is paired. Card 4 with an HDMI sink, an
    // analog sink and one source is not, so each of its three stays a device of its own.
    const auto pairedCard = [&](std::uint32_t card) {
        return card != UINT32_MAX && sinksOnCard.value(card) == 1 && sourcesOnCard.value(card) == 1;
    };

    QList<AudioDevice> devices;
    for (const ServerDevice& sink : sinks) {
        // Starts as an output-only device whose uid is the sink's name; its built-in flag comes
        // from the sink's traits alone, even after pairing.
        AudioDevice device{sink.name, sink.description, false, true, isBuiltIn(sink.traits),
                           QString(), sink.name};
        if (pairedCard(sink.card)) {
            for (const ServerCard& card : cards)
                if (card.index == sink.card && !card.name.isEmpty()) {
                    device.uid = card.name;
                    if (!card.description.isEmpty())
                        device.name = card.description;
                }
            for (const ServerDevice& source : sources)
                if (source.card == sink.card) {
                    device.hasInput = true;
                    device.sourceName = source.name;
                }
        }
        devices.append(device);
    }
    // Sources on paired cards are already folded into their sink's device above; every other
    // source becomes an input-only device.
    for (const ServerDevice& source : sources)
        if (!pairedCard(source.card))
            devices.append(AudioDevice{source.name, source.description, true, false,
                                       isBuiltIn(source.traits), source.name, QString()});
    return devices;
}

std::optional<QList<AudioDevice>> readDevices(Connection& connection) {
    Listing listing;
    pa_context* context = connection.context();
    // The || short-circuits, so a failed request skips the later ones. All three must complete, or
    // the whole read is none and a partial listing is never merged.
    if (!connection.await(pa_context_get_sink_info_list(context, &onSink, &listing)) ||
        !connection.await(pa_context_get_source_info_list(context, &onSource, &listing)) ||
        !connection.await(pa_context_get_card_info_list(context, &onCard, &listing)))
        return std::nullopt;
    return mergeDevices(listing.sinks, listing.sources, listing.cards);
}

std::optional<ServerDefaults> readDefaults(Connection& connection) {
    ServerDefaults defaults;
    if (!connection.await(pa_context_get_server_info(connection.context(), &onServer, &defaults)))
        return std::nullopt;
    return defaults;
}

bool setDefaultSink(Connection& connection, const QString& sinkName) {
    bool success = false;
    const QByteArray name = sinkName.toUtf8();
    // True only when the request finished in time and the server reported success.
    return connection.await(pa_context_set_default_sink(connection.context(), name.constData(),
                                                        &onSuccess, &success)) &&
           success;
}

} // namespace quillet::pulse
