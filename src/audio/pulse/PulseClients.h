#pragma once

#include "audio/CallApp.h"
#include "audio/pulse/PulseConnection.h"

#include <pulse/proplist.h>

#include <optional>

namespace quillet::pulse {

// The application properties of a client or stream.
AudioClientIdentity identityOf(const pa_proplist* properties);

// Lock held, connection ready: the server's connected clients, none on timeout.
std::optional<QList<AudioClientIdentity>> readAudioClients(Connection& connection);

} // namespace quillet::pulse
