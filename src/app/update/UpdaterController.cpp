#include "app/update/UpdaterController.h"

#include "core/PreferencesStore.h"
#include "session/SessionViewModel.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>

namespace quillet::update {

namespace {
// When the last scheduled check ran (ISO 8601, UTC): the next one waits a day from it, also
// across runs. A stamp of the updater's own, not a user setting.
const QString kLastCheckKey = QStringLiteral("lastUpdateCheck");
constexpr qint64 kMaxFeedBytes = 64 * 1024;
} // namespace

UpdaterController::UpdaterController(SessionViewModel& vm, Scheduler& scheduler,
                                     PreferencesStore& preferences, Options options,
                                     QObject* parent)
    : QObject(parent)
    , m_vm(vm)
    , m_scheduler(scheduler)
    , m_preferences(preferences)
    , m_options(std::move(options))
    , m_network(new QNetworkAccessManager(this)) {}

UpdaterController::~UpdaterController() {
    if (m_timer)
        m_timer->cancel();
    if (m_reply)
        m_reply->abort();
}

QString UpdaterController::liveSessionRefusal() {
    return QStringLiteral("Quillet doesn't check for updates while a session is live. Stop "
                          "listening, then check again.");
}

bool UpdaterController::sessionLive() const {
    return m_vm.status().kind == Status::Kind::listening || m_vm.rehearsing();
}

void UpdaterController::start() {
    if (m_started)
        return;
    m_started = true;
    emit canCheckForUpdatesChanged();
    const QDateTime last =
        QDateTime::fromString(m_preferences.value(kLastCheckKey).toString(), Qt::ISODate);
    double wait = kFirstCheckDelay;
    if (last.isValid()) {
        const double since = double(last.secsTo(m_scheduler.now()));
        if (since >= 0 && since < kCheckInterval)
            wait = std::max(kFirstCheckDelay, kCheckInterval - since);
    }
    scheduleNext(wait);
}

void UpdaterController::scheduleNext(double seconds) {
    if (m_timer)
        m_timer->cancel();
    m_timer = m_scheduler.schedule(seconds, this, [this] { scheduledCheck(); });
}

void UpdaterController::scheduledCheck() {
    if (sessionLive() || m_reply) {
        scheduleNext(kLiveRetryDelay);
        return;
    }
    m_preferences.setValue(kLastCheckKey, m_scheduler.now().toString(Qt::ISODate));
    scheduleNext(kCheckInterval);
    fetch(false);
}

void UpdaterController::checkForUpdates() {
    if (sessionLive()) {
        std::printf("[Updater] %s\n", qPrintable(liveSessionRefusal()));
        std::fflush(stdout);
        emit userCheckFinished({CheckOutcome::Kind::refused, {}, liveSessionRefusal()});
        return;
    }
    if (!canCheckForUpdates())
        return;
    fetch(true);
}

void UpdaterController::clearPendingVersion() {
    setPendingVersion({});
}

void UpdaterController::setPendingVersion(const QString& version) {
    if (version == m_pendingVersion)
        return;
    m_pendingVersion = version;
    emit pendingVersionChanged();
}

void UpdaterController::fetch(bool userInitiated) {
    QNetworkRequest request(m_options.feed);
    request.setTransferTimeout(m_options.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Quillet/") + m_options.currentVersion);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    // A feed is a few hundred bytes; anything far larger is not one.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, userInitiated] { finished(reply, userInitiated); });
    emit canCheckForUpdatesChanged();
}

void UpdaterController::finished(QNetworkReply* reply, bool userInitiated) {
    reply->deleteLater();
    m_reply = nullptr;
    emit canCheckForUpdatesChanged();

    CheckOutcome outcome;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        outcome.message =
            QStringLiteral("Couldn't check for updates: the update server didn't answer in time.");
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.message =
            QStringLiteral("Couldn't check for updates: ") +
            (status != 0 ? QStringLiteral("the update server answered %1.").arg(status)
                         : reply->errorString());
    } else {
        const FeedParse feed = parseFeed(reply->read(kMaxFeedBytes + 1));
        if (!feed.info) {
            outcome.message =
                QStringLiteral("Couldn't check for updates: ") + feed.error + QLatin1Char('.');
        } else if (compareVersions(feed.info->version, m_options.currentVersion).value_or(0) > 0) {
            outcome.kind = CheckOutcome::Kind::available;
            outcome.info = *feed.info;
        } else {
            outcome.kind = CheckOutcome::Kind::upToDate;
            outcome.info = *feed.info;
        }
    }
    if (!userInitiated) {
        // Gentle: a newer version is only announced in the menu; failures stay silent.
        if (outcome.kind == CheckOutcome::Kind::available)
            setPendingVersion(outcome.info.version);
        return;
    }
    emit userCheckFinished(outcome);
}

} // namespace quillet::update
