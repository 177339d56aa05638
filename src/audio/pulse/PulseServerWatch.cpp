#include "audio/pulse/PulseServerWatch.h"

namespace quillet::pulse {

PulseServerWatch::PulseServerWatch(std::function<void()> changed)
    : m_changed(std::move(changed))
    , m_connection(std::make_unique<Connection>("server watch")) {}

std::unique_ptr<PulseServerWatch> PulseServerWatch::start(std::function<void()> changed) {
    std::unique_ptr<PulseServerWatch> watch(new PulseServerWatch(std::move(changed)));
    Connection& connection = *watch->m_connection;
    if (connection.connect() != 0)
        return nullptr;
    Connection::Lock lock(connection);
    pa_context_set_subscribe_callback(connection.context(), &PulseServerWatch::eventArrived,
                                      watch.get());
    const auto mask =
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                               PA_SUBSCRIPTION_MASK_CARD | PA_SUBSCRIPTION_MASK_SERVER);
    if (!connection.await(pa_context_subscribe(connection.context(), mask, nullptr, nullptr)))
        return nullptr;
    return watch;
}

PulseServerWatch::~PulseServerWatch() {
    Connection::Lock lock(*m_connection);
    pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
}

// On the connection's thread, lock held.
void PulseServerWatch::eventArrived(pa_context*, pa_subscription_event_type_t, uint32_t,
                                    void* self) {
    static_cast<PulseServerWatch*>(self)->m_changed();
}

} // namespace quillet::pulse
