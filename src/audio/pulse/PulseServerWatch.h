#pragma once

#include "audio/AudioSystem.h"
#include "audio/pulse/PulseConnection.h"

#include <pulse/subscribe.h>

#include <memory>

namespace quillet::pulse {

// Follows the server's sources, sinks and defaults on a connection of its own.
class PulseServerWatch final : public ServerWatch {
public:
    // None when the server cannot be reached or refuses the subscription.
    static std::unique_ptr<PulseServerWatch> start(std::function<void()> changed);
    ~PulseServerWatch() override;

private:
    explicit PulseServerWatch(std::function<void()> changed);
    static void eventArrived(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                             void* self);

    std::function<void()> m_changed;
    std::unique_ptr<Connection> m_connection;
};

} // namespace quillet::pulse
