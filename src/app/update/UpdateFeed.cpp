/*
 * Reads the update feed's JSON and orders versions by SemVer rules. parse splits a version into
 * build metadata (checked, then dropped), pre-release identifiers and numeric components.
 * compareVersions orders two parsed versions, using compareIdentifiers for pre-release parts.
 * parseFeed accepts a feed only if its version parses and its url is an http or https address.
 * feedUrl and currentVersion return values fixed at build time; the feed's address can be
 * overridden from the environment.
 */
#include "app/update/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace quillet::update {

namespace {

// Only ASCII 0 to 9 count. Empty text is not digits, so "1..2" fails on its empty middle part.
bool allDigits(QStringView text) {
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

// An identifier of a pre-release: ASCII letters, digits and hyphens.
bool identifierCharacters(QStringView text) {
    // Empty identifiers fail, so "1.0.0-" and "1.0.0-a..b" are malformed.
    for (QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && !(c.unicode() < 128 && c.isLetter()) &&
            c != QLatin1Char('-'))
            return false;
    return !text.isEmpty();
}

// A successful parse always holds at least one number: empty text splits into one empty part,
// which fails allDigits.
struct Version {
    QList<quint64> numbers;
    QStringList preRelease; // empty: a release
};

// SemVer 2.0: MAJOR.MINOR.PATCH, an optional "-" and dot-separated pre-release identifiers,
// optional "+" build metadata (ignored in comparisons). Also taken: a leading "v", and fewer
// or more numeric components than three (missing ones count as 0), as feeds write them.
std::optional<Version> parse(QStringView text) {
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V')))
        text = text.mid(1);
    // "+" is cut before "-" is looked for, so a hyphen in build metadata such as "1.0.0+build-5"
    // is not read as a pre-release. "v1.2.3-rc.1+exp" gives numbers 1, 2, 3 and pre-release "rc",
    // "1".
    if (const qsizetype plus = text.indexOf(QLatin1Char('+')); plus >= 0) {
        for (QStringView part : text.mid(plus + 1).split(QLatin1Char('.')))
            if (!identifierCharacters(part))
                return std::nullopt;
        text = text.left(plus);
    }
    Version version;
    // Only the first hyphen splits; later ones stay inside identifiers, so "1.0.0-alpha-2" has the
    // single identifier "alpha-2".
    if (const qsizetype dash = text.indexOf(QLatin1Char('-')); dash >= 0) {
        for (QStringView part : text.mid(dash + 1).split(QLatin1Char('.'))) {
            if (!identifierCharacters(part))
                return std::nullopt;
            version.preRelease.append(part.toString());
        }
        text = text.left(dash);
    }
    for (QStringView part : text.split(QLatin1Char('.'))) {
        // Digits only (no signs or spaces), and few enough to fit.
        if (!allDigits(part) || part.size() > 9)
            return std::nullopt;
        version.numbers.append(part.toULongLong());
    }
    return version;
}

// Returns negative, zero or positive. "10" against "9" compares lengths 2 and 1 and gives 1; "007"
// against "7" strips to "7" twice and gives 0.
int compareIdentifiers(const QString& a, const QString& b) {
    const bool numericA = allDigits(a), numericB = allDigits(b);
    if (numericA && numericB) {
        // Compared as numbers of any length: the shorter (without leading zeros) is smaller.
        const auto withoutZeros = [](const QString& digits) {
            qsizetype first = 0;
            // Stops one short of the end, so "000" keeps a single "0" instead of becoming empty.
            while (first + 1 < digits.size() && digits[first] == QLatin1Char('0'))
                ++first;
            return digits.mid(first);
        };
        const QString x = withoutZeros(a), y = withoutZeros(b);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        return x.compare(y);
    }
    if (numericA != numericB)
        return numericA ? -1 : 1; // numeric identifiers order before alphanumeric ones
    return a.compare(b);          // ASCII order
}

} // namespace

// "1.10" against "1.9" differs at the second component, 10 over 9, giving 1. "1.2" against "1.2.0"
// pads with 0 and, with neither a pre-release, gives 0.
std::optional<int> compareVersions(const QString& a, const QString& b) {
    const auto left = parse(a);
    const auto right = parse(b);
    if (!left || !right)
        return std::nullopt;
    for (qsizetype i = 0; i < std::max(left->numbers.size(), right->numbers.size()); ++i) {
        const quint64 x = left->numbers.value(i, 0);
        const quint64 y = right->numbers.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A pre-release orders before its release.
    if (left->preRelease.isEmpty() || right->preRelease.isEmpty())
        return left->preRelease.isEmpty() == right->preRelease.isEmpty()
                   ? 0
                   : (left->preRelease.isEmpty() ? 1 : -1);
    // The first differing identifier decides; the result is clamped to -1 or 1.
    for (qsizetype i = 0; i < std::min(left->preRelease.size(), right->preRelease.size()); ++i)
        if (const int order = compareIdentifiers(left->preRelease[i], right->preRelease[i]))
            return order < 0 ? -1 : 1;
    // With all shared identifiers equal, the longer list is newer: "1.0.0-alpha" is before
    // "1.0.0-alpha.1".
    const qsizetype x = left->preRelease.size(), y = right->preRelease.size();
    return x == y ? 0 : (x < y ? -1 : 1);
}

bool isVersion(const QString& version) {
    return parse(version).has_value();
}

// Checks, in order, that the document is a JSON object, that its version parses and that its url
// is web; the first failure's message is returned with no info.
FeedParse parseFeed(const QByteArray& document) {
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return {std::nullopt, QStringLiteral("the update feed is not a JSON object")};
    const QJsonObject object = json.object();
    const QString version = object.value(QStringLiteral("version")).toString();
    // In strict mode, malformed address text leaves the URL invalid, and the url check below
    // rejects it.
    const QUrl url(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    // A missing or non-string version reads as an empty string here.
    if (version.isEmpty() || !isVersion(version))
        return {std::nullopt, QStringLiteral("the update feed names no valid version")};
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return {std::nullopt, QStringLiteral("the update feed names no web address")};
    // Missing notes become an empty string.
    return {UpdateInfo{version, url, object.value(QStringLiteral("notes")).toString()}, {}};
}

QUrl feedUrl() {
    // An empty variable counts as unset.
    const QString overridden = qEnvironmentVariable("QUILLET_UPDATE_FEED");
    return QUrl(overridden.isEmpty() ? QStringLiteral(QUILLET_UPDATE_FEED_URL) : overridden);
}

QString currentVersion() {
    return QStringLiteral(QUILLET_VERSION);
}

} // namespace quillet::update
