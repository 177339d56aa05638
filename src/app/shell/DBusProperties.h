#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace quillet {

// Answers a call on org.freedesktop.DBus.Properties ("Get" or "GetAll") from `all`, the
// object's read-only properties; anything else is refused as an invalid argument.
void answerPropertiesCall(const QDBusMessage& message, const QDBusConnection& connection,
                          const QVariantMap& all);

} // namespace quillet
