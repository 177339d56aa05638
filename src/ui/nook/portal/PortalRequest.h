#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace quillet::nook::portal {

// One call of a portal method that answers later, through the Response signal of the Request
// object whose path the call returns.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    // The portal's response codes; a call that fails on the bus counts as `other`.
    enum Response : uint { success = 0, cancelled = 1, other = 2 };
    using Done = std::function<void(uint response, const QVariantMap& results)>;

    // Calls `method` of `interface` on the portal. The last of `arguments` is the call's
    // options, to which the request's handle token is added. `done` runs once on `context`'s
    // thread, and never once `context` is gone.
    static void start(const QDBusConnection& bus, const QString& interface, const QString& method,
                      QVariantList arguments, QObject* context, Done done);

private slots:
    void onResponse(uint response, const QVariantMap& results);

private:
    PortalRequest(const QDBusConnection& bus, QObject* context, Done done);
    void follow(const QString& handle);
    void finish(uint response, const QVariantMap& results);

    QDBusConnection m_bus;
    QString m_handle;
    Done m_done;
};

} // namespace quillet::nook::portal
