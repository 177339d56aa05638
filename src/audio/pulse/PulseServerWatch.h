#pragma once

#include "audio/AudioSystem.h"
#include "audio/pulse/PulseConnection.h"

#include <pulse/subscribe.h>

#include <memory>

namespace quillet::pulse {

// Follows the server on a connection of its own: its sources, sinks and defaults, or the
// playback streams that appear. Clients are not followed: reading the server connects a
// client, and whoever reads on each event would wake itself.
class PulseServerWatch final : public ServerWatch {
public:
    enum class Follow { devices, newPlayback };
    // None when the server cannot be reached or refuses the subscription.
    static std::unique_ptr<PulseServerWatch> start(std::function<void()> changed, Follow follow);
    ~PulseServerWatch() override;

private:
    PulseServerWatch(std::function<void()> changed, Follow follow);
    static void eventArrived(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                             void* self);

    std::function<void()> m_changed;
    Follow m_follow;
    std::unique_ptr<Connection> m_connection;
};

} // namespace quillet::pulse
