/*
 * Reports whether the desktop asks for high contrast, reading the portal's Settings and reading
 * again when the portal signals a change to either watched key. followAccessibility waits for the
 * PortalClient to be ready, then connects SettingChanged and reads once. read tries the
 * freedesktop contrast key first and falls back to GNOME's key only when the first does not give
 * 1. A generation counter lets only the latest read report, and nothing reports once the context
 * is gone.
 */
#include "ui/nook/portal/PortalAppearance.h"

#include "ui/nook/portal/Portal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <optional>

namespace quillet::nook::portal {

namespace {

using Answer = std::function<void(std::optional<QVariant>)>;

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kContrast = QStringLiteral("contrast");
const QString kGnomeA11y = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString kHighContrast = QStringLiteral("high-contrast");

// The portal's Read returns its value wrapped in one variant more than the documentation says.
QVariant unwrapped(QVariant value) {
    // This loops because the value may be nested more than once: a variant holding a variant
    // holding 1u ends at 1u.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// Reads one setting; `answer` gets nothing when the portal, the namespace or the key is missing.
void readSetting(const QDBusConnection& bus, const QString& space, const QString& key,
                 QObject* context, Answer answer) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call.setArguments({space, key});
    // The watcher is parented to context, so a context deleted before the reply arrives takes the
    // pending callback with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, answer = std::move(answer)] {
                         watcher->deleteLater();
                         const QDBusMessage reply = watcher->reply();
                         // An error reply, as for an unknown namespace or key, and a reply with no
                         // arguments both answer nullopt.
                         if (reply.type() != QDBusMessage::ReplyMessage ||
                             reply.arguments().isEmpty())
                             answer(std::nullopt);
                         else
                             answer(unwrapped(reply.arguments().first()));
                     });
}

// Only values of the documented types count: a string is never read as a number.
bool contrastIsHigh(const std::optional<QVariant>& value) {
    // Only a uint equal to 1 means high contrast. The values 0 and 2, or the string "1", do not.
    return value && value->metaType() == QMetaType::fromType<uint>() && value->toUInt() == 1;
}
bool isTrue(const std::optional<QVariant>& value) {
    return value && value->metaType() == QMetaType::fromType<bool>() && value->toBool();
}

} // namespace

PortalAppearance::PortalAppearance(std::shared_ptr<PortalClient> client)
    : m_client(std::move(client)) {}

void PortalAppearance::followAccessibility(QObject* context,
                                           std::function<void(AccessibilityDisplay)> changed) {
    // A call without a bus is ignored, and so is any call after the first; the first changed
    // callback stays.
    if (!bus().isConnected() || m_changed)
        return;
    m_context = context;
    m_changed = std::move(changed);
    // The connection and the first read wait for the client, so no Settings call comes before the
    // registration is answered.
    m_client->whenReady(this, [this] {
        bus().connect(QLatin1String(kService), QLatin1String(kPath),
                      QStringLiteral("org.freedesktop.portal.Settings"),
                      QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage)));
        read();
    });
}

void PortalAppearance::onSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString space = arguments[0].toString(), key = arguments[1].toString();
    // SettingChanged for any other key, such as the colour scheme, is ignored.
    if ((space == kAppearance && key == kContrast) || (space == kGnomeA11y && key == kHighContrast))
        read();
}

void PortalAppearance::read() {
    // Each read takes a new generation. A read still pending when a newer one starts will find
    // m_generation moved on and report nothing.
    const int generation = ++m_generation;
    // The same value fills both fields of the report.
    const auto report = [this, generation](bool high) {
        if (generation == m_generation && m_context)
            m_changed({high, high});
    };
    readSetting(bus(), kAppearance, kContrast, this,
                [this, report](std::optional<QVariant> contrast) {
                    // A freedesktop contrast of 1 settles the question. Anything else, including a
                    // missing key, leads to a read of GNOME's key.
                    if (contrastIsHigh(contrast))
                        return report(true);
                    readSetting(bus(), kGnomeA11y, kHighContrast, this,
                                [report](std::optional<QVariant> highContrast) {
                                    report(isTrue(highContrast));
                                });
                });
}

} // namespace quillet::nook::portal

namespace quillet::nook::portal {

// Returns PortalAppearance behind the DesktopAppearance interface.
std::unique_ptr<DesktopAppearance> createDesktopAppearance(std::shared_ptr<PortalClient> client) {
    return std::make_unique<PortalAppearance>(std::move(client));
}

} // namespace quillet::nook::portal
