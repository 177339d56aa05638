#include "app/update/UpdaterController.h"

#include "core/PreferencesStore.h"
#include "session/SessionViewModel.h"
#include "session/Settings.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>

namespace quillet::update {

namespace {
// When the last scheduled check ran (ISO 8601, UTC): the next one waits a day from it, also
// across runs. A stamp of the updater's own, not a user setting.
const QString kLastCheckKey = QStringLiteral("lastUpdateCheck");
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

bool UpdaterController::scheduledChecksOn() const {
    return Settings(m_preferences)
        .boolean(Setting::checkForUpdates)
        .value_or(settingSpec(Setting::checkForUpdates).fallback.toBool());
}

void UpdaterController::scheduledCheck() {
    if (!scheduledChecksOn()) {
        // Turned off: nothing goes out; the day's wait starts again in case it is turned on.
        scheduleNext(kCheckInterval);
        return;
    }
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
    // No byte for this long (before the answer, or in its middle) ends the check.
    request.setTransferTimeout(m_options.timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Quillet/") + m_options.currentVersion);
    // The feed's own limit below counts the body as decoded, whatever its encoding; the
    // network stack's check for compression bombs would end a bomb first with an error of
    // its own that says nothing of size.
    request.setDecompressedSafetyCheckThreshold(-1);
    m_reply = m_network->get(request);
    QNetworkReply* reply = m_reply;
    reply->setReadBufferSize(kMaxFeedBytes + 1);
    m_body.clear();
    m_stop = Stop::none;
    m_answered = false;
    // A feed is a few hundred bytes; anything larger than the limit is not one, whether its
    // header says so or its body runs past it.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            m_answered = true;
        // A head too long to hold is dropped whole by the network stack, which then shows an
        // answer without a single header; no server sends that. One it kept is measured.
        const QList<QNetworkReply::RawHeaderPair>& head = reply->rawHeaderPairs();
        qint64 headBytes = 0;
        for (const QNetworkReply::RawHeaderPair& header : head)
            headBytes += header.first.size() + header.second.size() + 4; // ": " and CR LF
        if (m_answered && (head.isEmpty() || headBytes > kMaxHeaderBytes))
            return stop(reply, Stop::malformedHead);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (length.isValid() && length.toLongLong() > kMaxFeedBytes &&
            (status < 300 || status >= 400))
            stop(reply, Stop::oversized);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        m_answered = true;
        m_body += reply->read(kMaxFeedBytes + 1 - m_body.size());
        if (m_body.size() > kMaxFeedBytes)
            stop(reply, Stop::oversized);
    });
    // A server that answers but sends the feed a few bytes at a time never trips the timeout
    // above; the whole check has a limit of its own.
    auto* whole = new QTimer(reply);
    whole->setSingleShot(true);
    connect(whole, &QTimer::timeout, this, [this, reply] { stop(reply, Stop::tooSlow); });
    whole->start(m_options.wholeCheckMs);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, userInitiated] { finished(reply, userInitiated); });
    emit canCheckForUpdatesChanged();
}

void UpdaterController::stop(QNetworkReply* reply, Stop why) {
    if (m_stop != Stop::none)
        return;
    m_stop = why;
    reply->abort();
}

namespace {
QString failure(const QString& why) {
    return QStringLiteral("Couldn't check for updates: ") + why;
}
} // namespace

void UpdaterController::finished(QNetworkReply* reply, bool userInitiated) {
    reply->deleteLater();
    m_reply = nullptr;
    emit canCheckForUpdatesChanged();
    if (m_stop == Stop::none && reply->error() == QNetworkReply::NoError)
        m_body += reply->read(kMaxFeedBytes + 1 - m_body.size());

    CheckOutcome outcome;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_stop == Stop::oversized || m_body.size() > kMaxFeedBytes) {
        outcome.message =
            failure(QStringLiteral("the update feed is larger than %1 KB, so it can't be one.")
                        .arg(kMaxFeedBytes / 1024));
    } else if (m_stop == Stop::malformedHead) {
        outcome.message = failure(QStringLiteral("the update server's answer is malformed (its "
                                                 "headers are missing or run past %1 KB).")
                                      .arg(kMaxHeaderBytes / 1024));
    } else if (m_stop == Stop::tooSlow && !m_answered) {
        // Bytes kept coming (the silence limit never ended it) and yet no answer's head was
        // complete: headers without end are no answer a feed server gives.
        outcome.message = failure(QStringLiteral("the update server's answer is malformed (its "
                                                 "headers never end)."));
    } else if (m_stop == Stop::tooSlow ||
               (reply->error() == QNetworkReply::OperationCanceledError && m_answered)) {
        outcome.message = failure(QStringLiteral("the update server is sending the feed too "
                                                 "slowly."));
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        outcome.message = failure(QStringLiteral("the update server didn't answer in time."));
    } else if (reply->error() == QNetworkReply::TooManyRedirectsError) {
        outcome.message = failure(
            QStringLiteral("the update server redirected more than %1 times.").arg(kMaxRedirects));
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.message =
            failure(status != 0 ? QStringLiteral("the update server answered %1.").arg(status)
                                : reply->errorString());
    } else {
        const FeedParse feed = parseFeed(m_body);
        if (!feed.info) {
            outcome.message = failure(feed.error + QLatin1Char('.'));
        } else if (compareVersions(feed.info->version, m_options.currentVersion).value_or(0) > 0) {
            outcome.kind = CheckOutcome::Kind::available;
            outcome.info = *feed.info;
        } else {
            outcome.kind = CheckOutcome::Kind::upToDate;
            outcome.info = *feed.info;
        }
    }
    m_body.clear();
    if (!userInitiated) {
        // Gentle: a newer version is only announced in the menu; failures stay silent.
        if (outcome.kind == CheckOutcome::Kind::available)
            setPendingVersion(outcome.info.version);
        return;
    }
    emit userCheckFinished(outcome);
}

} // namespace quillet::update
