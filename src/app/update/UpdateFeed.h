#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillet::update {

// What the update feed announces: {"version": "1.2.0", "url": "https://…", "notes": "…"}.
struct UpdateInfo {
    QString version;
    QUrl url; // where the user reads about the release and gets it
    QString notes;
    bool operator==(const UpdateInfo&) const = default;
};

// The feed document, or why it is unusable (a short text for the user).
struct FeedParse {
    std::optional<UpdateInfo> info;
    QString error;
};
FeedParse parseFeed(const QByteArray& document);

// Compares versions as SemVer 2.0 does: numbers component by component ("1.10" is newer than
// "1.9"; missing components count as 0), a pre-release before its release ("1.2.3-beta" <
// "1.2.3"), pre-release identifiers numerically or in ASCII order, build metadata ignored; a
// leading "v" is taken. Negative, zero or positive; none for a malformed version.
std::optional<int> compareVersions(const QString& a, const QString& b);
bool isVersion(const QString& version);

// The feed's address: $QUILLET_UPDATE_FEED when set, else the one fixed at build time.
QUrl feedUrl();
// This build's version.
QString currentVersion();

} // namespace quillet::update
