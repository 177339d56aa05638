#pragma once

#include <QDateTime>
#include <QLocale>
#include <QMetaType>
#include <QString>

#include <variant>

namespace quillet {

// Where the current bank came from, with the text the interface shows for it.
struct BankOrigin {
    struct Synced { // the user's bank.json; when it was last modified
        QDateTime modified;
        bool operator==(const Synced&) const = default;
    };
    struct Profile { // a per-interview bank
        QString title;
        QDateTime updated;
        bool operator==(const Profile&) const = default;
    };
    struct Bundled { // the bank shipped with the application
        bool operator==(const Bundled&) const = default;
    };
    struct Empty { // nothing usable anywhere
        bool operator==(const Empty&) const = default;
    };

    std::variant<Synced, Profile, Bundled, Empty> value = Empty{};

    static BankOrigin synced(QDateTime modified) { return {Synced{std::move(modified)}}; }
    static BankOrigin profile(QString title, QDateTime updated) {
        return {Profile{std::move(title), std::move(updated)}};
    }
    static BankOrigin bundled() { return {Bundled{}}; }
    static BankOrigin empty() { return {Empty{}}; }

    bool isSynced() const { return std::holds_alternative<Synced>(value); }
    bool isProfile() const { return std::holds_alternative<Profile>(value); }
    bool isBundled() const { return std::holds_alternative<Bundled>(value); }
    bool isEmpty() const { return std::holds_alternative<Empty>(value); }

    // Display text, formatted in `locale` and the local time zone.
    QString label(const QLocale& locale = QLocale()) const;

    bool operator==(const BankOrigin&) const = default;
};

// A date in the locale's abbreviated style ("Dec 12, 2026") and a time in its short style.
QString abbreviatedDate(const QDate& date, const QLocale& locale);
QString shortTime(const QTime& time, const QLocale& locale);

} // namespace quillet

Q_DECLARE_METATYPE(quillet::BankOrigin)
