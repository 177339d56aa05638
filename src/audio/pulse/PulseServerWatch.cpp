/*
 * Subscribes to server events on a connection of its own and turns each event that passes the
 * filter into a call of the stored callback. start builds the watch, connects, installs
 * eventArrived under the connection's lock and waits for the subscription to be confirmed, giving
 * null if either step fails. The destructor removes the callback under the same lock, so the
 * connection's thread cannot call into a destroyed watch. In newPlayback mode only arrivals pass;
 * in devices mode every event of the subscribed facilities does.
 */
#include "audio/pulse/PulseServerWatch.h"

namespace quillet::pulse {

PulseServerWatch::PulseServerWatch(std::function<void()> changed, Follow follow)
    : m_changed(std::move(changed))
    , m_follow(follow)
    , m_connection(std::make_unique<Connection>("server watch")) {}

std::unique_ptr<PulseServerWatch> PulseServerWatch::start(std::function<void()> changed,
                                                          Follow follow) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<PulseServerWatch> watch(new PulseServerWatch(std::move(changed), follow));
    Connection& connection = *watch->m_connection;
    if (connection.connect() != 0)
        return nullptr;
    // The callback is installed before the subscription is asked for, so the first event already
    // finds it.
    Connection::Lock lock(connection);
    pa_context_set_subscribe_callback(connection.context(), &PulseServerWatch::eventArrived,
                                      watch.get());
    // Server events are included in devices mode because a change of default source or sink
    // arrives as one.
    const auto mask =
        follow == Follow::devices
            ? pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                     PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER)
            : PA_SUBSCRIPTION_MASK_SINK_INPUT;
    // On failure the unique_ptr destroys the watch, and the destructor unsets the callback before
    // the connection goes.
    if (!connection.await(pa_context_subscribe(connection.context(), mask, nullptr, nullptr)))
        return nullptr;
    return watch;
}

PulseServerWatch::~PulseServerWatch() {
    Connection::Lock lock(*m_connection);
    pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
}

// On the connection's thread, lock held.
void PulseServerWatch::eventArrived(pa_context*, pa_subscription_event_type_t type, uint32_t,
                                    void* self) {
    auto* watch = static_cast<PulseServerWatch*>(self);
    // A stream's volume or position changes many times a call; only arrivals matter here.
    if (watch->m_follow == Follow::newPlayback &&
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW)
        return;
    watch->m_changed();
}

} // namespace quillet::pulse
