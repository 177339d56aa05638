#pragma once

#include "app/update/UpdateFeed.h"
#include "core/Scheduler.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;

namespace quillet {
class PreferencesStore;
class SessionViewModel;
} // namespace quillet

namespace quillet::update {

// The outcome of a check the user asked for.
struct CheckOutcome {
    enum class Kind { upToDate, available, failed, refused };
    Kind kind = Kind::failed;
    UpdateInfo info; // available: the newer release
    QString message; // failed and refused: what to tell the user
};

// Checks the update feed: gently on a schedule (at most once a day, never while a session is
// live, announcing a newer version only through `pendingVersion`), and when the user asks
// (answering with an outcome to show). Quillet never downloads or installs anything: the
// system's package manager updates it; the outcome only points at the release's page.
class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pendingVersion READ pendingVersion NOTIFY pendingVersionChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    static constexpr double kCheckInterval = 24 * 60 * 60; // seconds between scheduled checks
    static constexpr double kFirstCheckDelay = 60;         // after start, when one is due
    static constexpr double kLiveRetryDelay = 60 * 60;     // a due check met a live session
    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr int kDefaultWholeCheckMs = 60000;
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;
    // A feed server's head is a few hundred bytes; one past this is not an answer to read.
    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;

    struct Options {
        QUrl feed;
        QString currentVersion;
        // Silence for this long (no answer, or a body that stalls) ends the check.
        int timeoutMs = kDefaultTimeoutMs;
        // The whole check, however steadily the bytes come, takes no longer than this.
        int wholeCheckMs = kDefaultWholeCheckMs;
    };

    UpdaterController(SessionViewModel& vm, Scheduler& scheduler, PreferencesStore& preferences,
                      Options options, QObject* parent = nullptr);
    ~UpdaterController() override;

    const QString& pendingVersion() const { return m_pendingVersion; } // empty: none
    bool canCheckForUpdates() const { return m_started && !m_reply; }

    // Starts the scheduled checks; until then no check can run. While the "checkForUpdates"
    // setting is off, a due check fetches nothing (the user's own checks still do).
    void start();
    // The user's check (menu items 8 and 9): refused while a session is live, otherwise the
    // feed is read and `userCheckFinished` tells the outcome.
    void checkForUpdates();
    // The user attended to the announced version.
    void clearPendingVersion();

    // The refusal while listening or rehearsing.
    static QString liveSessionRefusal();
    bool sessionLive() const;

signals:
    void pendingVersionChanged();
    void canCheckForUpdatesChanged();
    void userCheckFinished(const quillet::update::CheckOutcome& outcome);

private:
    enum class Stop { none, oversized, tooSlow, malformedHead };
    void scheduleNext(double seconds);
    bool scheduledChecksOn() const;
    void scheduledCheck();
    void fetch(bool userInitiated);
    void stop(QNetworkReply* reply, Stop why);
    void finished(QNetworkReply* reply, bool userInitiated);
    void setPendingVersion(const QString& version);

    SessionViewModel& m_vm;
    Scheduler& m_scheduler;
    PreferencesStore& m_preferences;
    Options m_options;
    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    Stop m_stop = Stop::none;
    bool m_answered = false; // the server said anything at all
    TimerHandle m_timer;
    QString m_pendingVersion;
    bool m_started = false;
};

} // namespace quillet::update

Q_DECLARE_METATYPE(quillet::update::CheckOutcome)
