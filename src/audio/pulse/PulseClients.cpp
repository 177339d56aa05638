/*
 * Lists the sound server's connected clients and turns each client's property list into an
 * AudioClientIdentity. readAudioClients passes a local list as userdata to the per-client
 * callback, which appends to it. The list is returned only if the request completed before its
 * timeout.
 */
#include "audio/pulse/PulseClients.h"

#include <pulse/introspect.h>

namespace quillet::pulse {
namespace {

QString property(const pa_proplist* properties, const char* key) {
    const char* value = pa_proplist_gets(properties, key);
    return value ? QString::fromUtf8(value) : QString();
}

// libpulse calls this once per client and then once more with eol set and no info; only the
// per-client calls append.
void onClient(pa_context*, const pa_client_info* info, int eol, void* userdata) {
    if (eol == 0 && info)
        static_cast<QList<AudioClientIdentity>*>(userdata)->append(identityOf(info->proplist));
}

} // namespace

AudioClientIdentity identityOf(const pa_proplist* properties) {
    AudioClientIdentity identity;
    identity.processBinary = property(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    identity.applicationID = property(properties, PA_PROP_APPLICATION_ID);
    if (identity.applicationID.isEmpty()) // PipeWire names a sandboxed client's app this way
        identity.applicationID = property(properties, "pipewire.access.portal.app_id");
    identity.applicationName = property(properties, PA_PROP_APPLICATION_NAME);
    // A missing or non-numeric process id becomes 0 through toLongLong.
    identity.processID = property(properties, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
    return identity;
}

std::optional<QList<AudioClientIdentity>> readAudioClients(Connection& connection) {
    QList<AudioClientIdentity> clients;
    if (!connection.await(
            pa_context_get_client_info_list(connection.context(), &onClient, &clients)))
        return std::nullopt;
    return clients;
}

} // namespace quillet::pulse
