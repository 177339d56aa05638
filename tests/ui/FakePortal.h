#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace quillet::test {

// The desktop portal's settings and global-shortcuts interfaces, served on `bus` under the
// portal's name. Requests answer at once with success. Calls arrive on the bus's thread, so
// what the fake records is read through its accessors.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus);
    ~FakePortal() override;

    // Serves `value` for the setting; Read wraps it in a variant inside a variant, as the
    // real portal does.
    void setSetting(const QString& space, const QString& key, const QVariant& value);
    // Serves the new value and announces it with SettingChanged.
    void changeSetting(const QString& space, const QString& key, const QVariant& value);
    // Sends the Activated signal of `shortcutId` for `session` (by default the last created).
    void activate(const QString& shortcutId, QString session = {});

    // How BindShortcuts answers: the response code (0 success, 1 the user cancelled) and the
    // ids it says are bound (all of those asked for by default).
    void answerBindWith(uint response, std::optional<QStringList> boundIds = std::nullopt);
    // Whether the portal has the GlobalShortcuts interface at all (GNOME 47 and older don't).
    void setOffersGlobalShortcuts(bool offers);
    // Sends ShortcutsChanged for the last session, listing `ids` as bound.
    void changeShortcuts(const QStringList& ids);

    QString session() const;
    // The shortcuts bound, as "id=trigger".
    QStringList bound() const;
    QStringList closedSessions() const;
    // The methods called so far, in order ("Read", "CreateSession", ...).
    QStringList calls() const;

    // Whether the portal offers the host registry (older ones don't), and the name registered.
    void setOffersRegistry(bool offers);
    // Keeps the answer to a registration back until released.
    void holdRegistration();
    void releaseRegistration();
    QString registeredAppId() const;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void answerRequest(const QDBusMessage& message, const QDBusConnection& connection,
                       const QVariantMap& results, uint response = 0);

    QDBusConnection m_bus;
    mutable QMutex m_mutex;
    QHash<QString, QVariant> m_settings;
    QString m_session;
    QStringList m_bound;
    QStringList m_closed;
    QStringList m_calls;
    bool m_offersRegistry = true;
    bool m_offersShortcuts = true;
    uint m_bindResponse = 0;
    std::optional<QStringList> m_boundIds;
    bool m_holdRegistration = false;
    QList<QDBusMessage> m_heldReplies;
    QString m_registered;
};

} // namespace quillet::test
