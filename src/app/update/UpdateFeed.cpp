#include "app/update/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace quillet::update {

namespace {

std::optional<QList<quint64>> components(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    QList<quint64> numbers;
    for (const QString& part : parts) {
        // Digits only (no signs or spaces), and few enough to fit.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        numbers.append(part.toULongLong());
    }
    return numbers;
}

} // namespace

std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto left = components(a);
    const auto right = components(b);
    if (!left || !right)
        return std::nullopt;
    for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
        const quint64 x = left->value(i, 0);
        const quint64 y = right->value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

FeedParse parseFeed(const QByteArray& document) {
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return {std::nullopt, QStringLiteral("the update feed is not a JSON object")};
    const QJsonObject object = json.object();
    const QString version = object.value(QStringLiteral("version")).toString();
    const QUrl url(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (version.isEmpty() || !components(version))
        return {std::nullopt, QStringLiteral("the update feed names no valid version")};
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {std::nullopt, QStringLiteral("the update feed names no web address")};
    return {UpdateInfo{version, url, object.value(QStringLiteral("notes")).toString()}, {}};
}

QUrl feedUrl() {
    const QString overridden = qEnvironmentVariable("QUILLET_UPDATE_FEED");
    return QUrl(overridden.isEmpty() ? QStringLiteral(QUILLET_UPDATE_FEED_URL) : overridden);
}

QString currentVersion() {
    return QStringLiteral(QUILLET_VERSION);
}

} // namespace quillet::update
