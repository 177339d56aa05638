#pragma once

#include "audio/pulse/PulseConnection.h"

#include <pulse/subscribe.h>

#include <QObject>

#include <atomic>
#include <memory>

namespace quillet::pulse {

// Hears the sound server's device changes (a headset plugged in or out, a card's profile
// switched, another default input or output) while it runs, and reports each burst of them
// once, on its own thread: lists shown to the user follow the server without polling it.
class PulseDeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit PulseDeviceWatcher(QObject* parent = nullptr);
    ~PulseDeviceWatcher() override;

    // Connects and subscribes; false when there is no server to watch (nothing is reported).
    bool start();
    void stop();

signals:
    void changed();

private:
    static void eventArrived(pa_context* context, pa_subscription_event_type_t type,
                             std::uint32_t index, void* self);

    std::unique_ptr<Connection> m_connection;
    // A report is on its way to this object's thread; later events join it.
    std::atomic<bool> m_pending{false};
};

} // namespace quillet::pulse
