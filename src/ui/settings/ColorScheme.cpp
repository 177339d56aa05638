/*
 * Follows the desktop portal's color-scheme setting over D-Bus. The constructor subscribes to
 * SettingChanged and then starts an asynchronous Read, and both paths end in asksForDark and the
 * changed callback. A generation counter stamps each read when it starts. A reply that arrives
 * after a newer read or a change signal is dropped, so it cannot overwrite a fresher answer.
 */
#include "ui/settings/ColorScheme.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace quillet::settings {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus, std::function<void(bool)> changed,
                                     QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_changed(std::move(changed)) {
    // On a disconnected bus nothing is subscribed or read, so `changed` is never called.
    if (!m_bus.isConnected())
        return;
    // The subscription is made before the read, so a change announced while the read is under way
    // is still heard. The stale read reply is then dropped by its generation.
    m_bus.connect(kService, kPath, kSettings, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));
    read();
}

bool PortalColorScheme::asksForDark(const QVariant& value) {
    QVariant inner = value;
    // Read answers with the value wrapped in variants, possibly more than once. For example,
    // variant(variant(uint 1)) unwraps to uint 1, which means dark.
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    // Only the documented type counts: a string "1" is not a preference.
    return inner.metaType() == QMetaType::fromType<uint>() && inner.toUInt() == 1;
}

void PortalColorScheme::read() {
    // Each reading takes the next number, and the lambda keeps its own copy to compare when the
    // reply comes.
    const int generation = ++m_generation;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kSettings, QStringLiteral("Read"));
    call.setArguments({kAppearance, kColorScheme});
    // The watcher and the connection both have this object as parent or context, so the handler
    // cannot run after this object is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A newer read or a SettingChanged has happened since this call was sent.
        if (generation != m_generation)
            return;
        const QDBusMessage reply = watcher->reply();
        // An error reply, an empty answer or a non-uint value still reports, as light.
        const bool dark = reply.type() == QDBusMessage::ReplyMessage &&
                          !reply.arguments().isEmpty() && asksForDark(reply.arguments().first());
        m_changed(dark);
    });
}

void PortalColorScheme::onSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // SettingChanged carries namespace, key and value, and every other setting is ignored. Bumping
    // the generation means a read still in flight will not report over this value.
    if (arguments.size() < 3 || arguments[0].toString() != kAppearance ||
        arguments[1].toString() != kColorScheme)
        return;
    ++m_generation; // a reading still under way is older than this
    m_changed(asksForDark(arguments[2]));
}

} // namespace quillet::settings
