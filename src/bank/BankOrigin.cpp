#include "bank/BankOrigin.h"

#include <QRegularExpression>

namespace quillet {

QString abbreviatedDate(const QDate& date, const QLocale& locale) {
    // Qt offers long and short date formats only; the abbreviated style is the long one
    // without the weekday and with the month's short name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy']*"));
    static const QRegularExpression fullMonth(QStringLiteral("M{4}"));
    format.remove(weekday);
    format.replace(fullMonth, QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

QString shortTime(const QTime& time, const QLocale& locale) {
    return locale.toString(time, QLocale::ShortFormat);
}

QString BankOrigin::label(const QLocale& locale) const {
    struct Labeller {
        const QLocale& locale;
        QString operator()(const Synced& s) const {
            const QDateTime local = s.modified.toLocalTime();
            // Nothing syncs bank.json (the assistant writes per-interview banks): it is the
            // user's own file, named with when it was last saved.
            return QStringLiteral("bank.json, edited ") + abbreviatedDate(local.date(), locale) +
                   QStringLiteral(", ") + shortTime(local.time(), locale);
        }
        QString operator()(const Profile& p) const {
            return p.title + QStringLiteral(" · updated ") +
                   shortTime(p.updated.toLocalTime().time(), locale);
        }
        QString operator()(const Bundled&) const {
            return QStringLiteral(
                "bundled sample bank — push your own through the MCP server or edit bank.json");
        }
        QString operator()(const Empty&) const { return QStringLiteral("NO BANK LOADED"); }
    };
    return std::visit(Labeller{locale}, value);
}

} // namespace quillet
