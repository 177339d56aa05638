/*
 * Replies to GetAll with the whole of `all`, and to Get with one value wrapped as a variant when
 * its name (the second argument) is a key of `all`. Get's interface argument is not checked.
 * Everything else, including Set and a Get for an unknown name, gets an InvalidArgs error.
 */
#include "app/shell/DBusProperties.h"

#include <QDBusVariant>

namespace quillet {

void answerPropertiesCall(const QDBusMessage& message, const QDBusConnection& connection,
                          const QVariantMap& all) {
    const QString member = message.member();
    const QVariantList args = message.arguments();
    if (member == QLatin1String("GetAll"))
        connection.send(message.createReply(QVariant::fromValue(all)));
    else if (member == QLatin1String("Get") && args.size() == 2 && all.contains(args[1].toString()))
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(all[args[1].toString()]))));
    else
        connection.send(
            message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
}

} // namespace quillet
