/*
 * Keeps its own connection subscribed to sink, source, card and server events and turns them into
 * a Qt signal. start connects and subscribes before it adopts the connection, so a failure leaves
 * the watcher idle. stop clears the callback under the lock and then drops the connection.
 * eventArrived runs on the loop thread and uses m_pending so that at most one queued emission
 * waits at a time.
 */
#include "audio/pulse/PulseDeviceWatcher.h"

namespace quillet::pulse {

PulseDeviceWatcher::PulseDeviceWatcher(QObject* parent)
    : QObject(parent) {}

PulseDeviceWatcher::~PulseDeviceWatcher() {
    stop();
}

bool PulseDeviceWatcher::start() {
    // Starting a watcher that is already running does nothing and reports success.
    if (m_connection)
        return true;
    auto connection = std::make_unique<Connection>("device watcher");
    if (connection->connect() != 0)
        return false;
    {
        Connection::Lock lock(*connection);
        pa_context* context = connection->context();
        pa_context_set_subscribe_callback(context, &PulseDeviceWatcher::eventArrived, this);
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_CARD |
            PA_SUBSCRIPTION_MASK_SERVER);
        if (!connection->await(pa_context_subscribe(context, mask, nullptr, nullptr))) {
            // The callback is cleared before the local connection is destroyed so that it can
            // never call into this watcher.
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            return false;
        }
    }
    m_connection = std::move(connection);
    return true;
}

void PulseDeviceWatcher::stop() {
    if (!m_connection)
        return;
    {
        Connection::Lock lock(*m_connection);
        pa_context_set_subscribe_callback(m_connection->context(), nullptr, nullptr);
    }
    m_connection.reset(); // its thread ends here: no event arrives after this
}

void PulseDeviceWatcher::eventArrived(pa_context*, pa_subscription_event_type_t type, std::uint32_t,
                                      void* self) {
    auto* watcher = static_cast<PulseDeviceWatcher*>(self);
    // The event type packs the facility and the kind of change (new, change, remove); only the
    // facility is compared.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility != PA_SUBSCRIPTION_EVENT_SINK && facility != PA_SUBSCRIPTION_EVENT_SOURCE &&
        facility != PA_SUBSCRIPTION_EVENT_CARD && facility != PA_SUBSCRIPTION_EVENT_SERVER)
        return;
    // exchange returns the previous value, so an event that arrives while a report is queued joins
    // that report. The flag is cleared on the watcher's thread just before emitting, so any later
    // event queues a fresh report.
    if (watcher->m_pending.exchange(true))
        return;
    // Queued to the watcher's thread; a report still queued when the watcher goes is dropped
    // with it.
    QMetaObject::invokeMethod(
        watcher,
        [watcher] {
            watcher->m_pending = false;
            emit watcher->changed();
        },
        Qt::QueuedConnection);
}

} // namespace quillet::pulse
