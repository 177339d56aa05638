/*
 * Downloads one catalogued speech model over HTTP into a per-model folder under the download base,
 * guarded by a lock shared between processes. download() creates the folders and waits for the
 * lock. If another process just finished the model and it verifies, download() reuses it;
 * otherwise it streams the model into a part file through a Transfer thread. Transfer runs its own
 * event loop, checks free space against the announced length, hashes each chunk as it is written,
 * and gives up on a stalled rate, an overrun or a cancellation. The part is then synced and
 * checked against the published SHA-1 and the verify hook. It is then either handed to
 * install.make or renamed to the model's file name, and the folder is synced last; a failure
 * before that removes the part and throws SpeechError.
 */
#include "speech/download/HttpModelDownloader.h"

#include "speech/ModelCatalog.h"
#include "speech/download/ModelFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace quillet {
namespace {

QString offlineHint() {
    return QStringLiteral(" — without a network connection, listen with the offline engine: "
                          "choose pocketsphinx-en-us (Settings › General › Speech model, or "
                          "--model pocketsphinx-en-us)");
}

// Decimal megabytes with one decimal place: 1 234 567 bytes gives "1.2 MB".
QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
}

// Reads errno, so it is called right after the failing system call, before anything else can
// change it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes a finished file and its folder entry durable.
std::optional<QString> syncToDisk(QFile& file) {
    // Qt's buffer must reach the kernel before fsync, or the last chunk written would not be
    // covered.
    if (!file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0)
        return systemError();
    return std::nullopt;
}

// Opens the folder itself read-only and fsyncs it so that a rename into it survives a crash; the
// error text is taken before close can change errno.
std::optional<QString> syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return systemError();
    const bool synced = ::fsync(fd) == 0;
    const QString error = synced ? QString() : systemError();
    ::close(fd);
    return synced ? std::nullopt : std::optional(error);
}

// One transfer on a thread of its own with its own event loop: the caller (a worker without
// an event loop) waits for the thread to end.
class Transfer : public QThread {
public:
    // The file must already be open for writing and must outlive the transfer; alsoNeeded is added
    // to the announced length when free space is checked.
    Transfer(QUrl url, QFile& file, HttpModelDownloader::Limits limits, qint64 alsoNeeded,
             RecognizerProvider::Progress progress, std::shared_ptr<Cancellation> cancellation)
        : m_url(std::move(url))
        , m_file(file)
        , m_limits(limits)
        , m_alsoNeeded(alsoNeeded)
        , m_progress(std::move(progress))
        , m_cancellation(std::move(cancellation)) {}

    std::optional<QString> error() const { return m_error; }
    QByteArray sha1() const { return m_hash.result().toHex(); }

protected:
    // Every network object is created here, so it belongs to this thread and its event loop; exec
    // returns when the reply's finished signal calls quit.
    void run() override {
        QNetworkAccessManager network;
        QNetworkRequest request(m_url);
        // Redirects are followed unless they lower security, such as HTTPS to HTTP.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        m_reply = reply;

        int cancelKey = -1;
        // Cancellation may come from any thread, so the abort is queued onto the reply's thread
        // rather than called directly.
        if (m_cancellation)
            cancelKey = m_cancellation->onCancel([reply] {
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { onHeaders(); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { onData(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [this](qint64 received, qint64 total) {
                             // An error page has a length too; it is no part of the model.
                             if (m_progress && total > 0 && successful())
                                 m_progress(std::min(0.999, double(received) / double(total)));
                         });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { quit(); });
        QTimer rateCheck;
        // Ten rate checks per stall window, at least 50 ms apart: a 30 s window checks every 3 s.
        rateCheck.setInterval(std::max(50, int(m_limits.stallWindowSeconds * 1000 / 10)));
        QObject::connect(&rateCheck, &QTimer::timeout, reply, [this] { checkRate(); });
        m_clock.start();
        // A first sample of 0 bytes at 0 ms anchors the first full window.
        m_samples.push_back({0, 0});
        rateCheck.start();
        exec();
        rateCheck.stop();
        // Unregistered before the reply is deleted below, since the registered action refers to
        // it.
        if (m_cancellation)
            m_cancellation->remove(cancelKey);

        // An error set during the transfer wins over a cancellation, and a cancellation wins over
        // whatever the finished reply shows.
        if (!m_error && m_cancellation && m_cancellation->cancelled())
            m_error = QStringLiteral("the model download was cancelled");
        if (!m_error)
            m_error = failure(*reply);
        m_reply = nullptr;
        delete reply;
    }

private:
    // The status reads as 0 before any headers arrive, so this is false until then.
    bool successful() const {
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    }

    // Only the first failure is kept; the abort ends the reply, whose finished signal then ends
    // the event loop.
    void fail(const QString& message) {
        if (m_error)
            return;
        m_error = message;
        m_reply->abort();
    }

    void onHeaders() {
        if (!successful())
            return;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // Without a Content-Length, neither the space check nor the overrun and short-body checks
        // apply.
        if (!length.isValid())
            return;
        m_announced = length.toLongLong();
        // A length the disk cannot hold would only fill it; refuse it before the first byte.
        const QStorageInfo storage(QFileInfo(m_file).absolutePath());
        const qint64 free = storage.bytesAvailable();
        // A negative bytesAvailable means unknown and skips the check. With 400 MB announced, 100
        // MB also needed and 450 MB free, the transfer is refused.
        if (free >= 0 && m_announced + m_alsoNeeded > free)
            fail(QStringLiteral("the model needs %1 but only %2 are free on %3")
                     .arg(megabytes(m_announced + m_alsoNeeded), megabytes(free),
                          storage.rootPath()));
    }

    void onData() {
        // The data is read even when it is dropped, so an error page's body does not pile up in
        // the reply.
        const QByteArray data = m_reply->readAll();
        if (m_error || !successful())
            return; // an error page is read and dropped
        m_received += data.size();
        // The count grows before the check, so a chunk that overruns the announced length is
        // neither hashed nor written.
        if (m_announced >= 0 && m_received > m_announced)
            return fail(QStringLiteral("the model server sent more than the %1 bytes it announced")
                            .arg(m_announced));
        m_hash.addData(data);
        if (m_file.write(data) != data.size())
            fail(
                QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }

    // A minimum average rate over the last window, so that a server trickling a byte now and
    // then is given up as surely as a silent one.
    void checkRate() {
        // Samples older than the window are dropped while the second one is already at or before
        // the window's start, so the front is the newest sample at least a window old.
        const qint64 now = m_clock.elapsed();
        m_samples.push_back({now, m_received});
        const qint64 window = qint64(m_limits.stallWindowSeconds * 1000);
        while (m_samples.size() > 1 && m_samples[1].first <= now - window)
            m_samples.pop_front();
        const auto& [since, receivedThen] = m_samples.front();
        // No verdict until a full window has passed since the oldest sample kept.
        if (now - since < window)
            return;
        // Bytes required over the window: at 10 000 bytes a second and a 30 s window, fewer than
        // 300 000 new bytes fails the download.
        const qint64 needed =
            qint64(double(m_limits.minimumBytesPerSecond) * double(window) / 1000);
        if (m_received - receivedThen < needed)
            fail(QStringLiteral("the model download stalled: under %1 bytes a second for %2 s")
                     .arg(m_limits.minimumBytesPerSecond)
                     .arg(m_limits.stallWindowSeconds));
    }

    // What went wrong with a finished transfer, if anything.
    std::optional<QString> failure(QNetworkReply& reply) const {
        // Checks run from most to least specific: an HTTP error status, a body shorter than
        // announced, network-level errors with the offline hint, other reply errors, a status
        // outside 2xx, and an empty body.
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 400)
            return QStringLiteral("the model server answered %1 for %2")
                .arg(status)
                .arg(m_url.toString());
        // A body cut short ends with or without an error, depending on when the connection
        // dropped; either way it is the same failure.
        if (successful() && m_announced >= 0 && m_received < m_announced)
            return QStringLiteral("the model download broke off after %1 of %2 bytes")
                .arg(m_received)
                .arg(m_announced);
        // Errors below 100 are the network's own (no route, no name, refused, timed out):
        // the likely cause is no connection at all, where only the offline engine can listen.
        if (reply.error() != QNetworkReply::NoError && int(reply.error()) < 100)
            return QStringLiteral("the model download failed: ") + reply.errorString() +
                   offlineHint();
        if (reply.error() != QNetworkReply::NoError)
            return QStringLiteral("the model download failed: ") + reply.errorString();
        if (!successful())
            return QStringLiteral("the model server answered %1 for %2")
                .arg(status)
                .arg(m_url.toString());
        // A successful reply with no body at all is still a failure, since there is nothing to
        // install.
        if (m_received == 0)
            return QStringLiteral("the model server sent an empty file");
        return std::nullopt;
    }

    QUrl m_url;
    QFile& m_file;
    HttpModelDownloader::Limits m_limits;
    qint64 m_alsoNeeded; // room for what is made of the download beside it
    RecognizerProvider::Progress m_progress;
    std::shared_ptr<Cancellation> m_cancellation;
    QNetworkReply* m_reply = nullptr;
    qint64 m_announced = -1;
    qint64 m_received = 0;
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
    QElapsedTimer m_clock;
    std::deque<std::pair<qint64, qint64>> m_samples; // (ms since start, bytes received)
    std::optional<QString> m_error;
};

} // namespace

// Endpoint E, owner O, repository R and file F give E/O/R/resolve/main/F.
QString HttpModelDownloader::url(const ModelRequest& request, const QString& fileName) {
    return QStringLiteral("%1/%2/%3/resolve/main/%4")
        .arg(request.endpoint, request.repositoryOwner, request.repositoryName, fileName);
}

QString HttpModelDownloader::download(const ModelRequest& request,
                                      const RecognizerProvider::Progress& progress,
                                      const Verify& verify, const Install& install) {
    // Only models the catalog knows have a file name; anything else is refused before the disk is
    // touched.
    const std::optional<QString> fileName = ModelCatalog::fileName(request.model);
    if (!fileName)
        throw SpeechError(QStringLiteral("unknown speech model \"%1\"").arg(request.model));
    const QString folder = QStringLiteral("%1/models/%2/%3/%4")
                               .arg(request.downloadBase, request.repositoryOwner,
                                    request.repositoryName, request.model);
    // The repository folder above the model's folder is created before the lock is taken; the
    // model's own folder only once it is held.
    const QString repository = QFileInfo(folder).path();
    if (!QDir().mkpath(repository))
        throw SpeechError(QStringLiteral("cannot create the models folder %1").arg(repository));

    // Set only by the lock's waiting callback, that is, when another process held the lock first.
    bool waited = false;
    const ModelFiles::Lock lock(
        folder,
        [&] {
            waited = true;
            if (request.notice)
                request.notice(QStringLiteral("waiting for another Quillet to finish the model %1…")
                                   .arg(ModelCatalog::find(request.model)
                                            ? ModelCatalog::find(request.model)->shortName
                                            : request.model));
        },
        request.cancellation);
    if (!QDir().mkpath(folder))
        throw SpeechError(QStringLiteral("cannot create the models folder %1").arg(folder));
    // Part files here now are a killed run's: every writer holds the lock.
    ModelFiles::removeParts(folder);
    // The process waited for has made the model: it is taken as it is when it checks out.
    const QString kept =
        QDir(folder).filePath(install.keptName.isEmpty() ? *fileName : install.keptName);
    // Only after a wait is an existing file taken as it is; without a wait the model is downloaded
    // anew.
    if (waited && QFileInfo(kept).isFile()) {
        try {
            if (verify)
                verify(kept);
            if (progress)
                progress(1.0);
            return folder;
        } catch (const SpeechError&) {
            // Not usable after all: fetched anew below.
        }
    }
    const QString target = QDir(folder).filePath(*fileName);
    QString partPath;
    // createPart returns a descriptor and fills partPath; the descriptor is closed at once, and
    // the file is reopened through QFile, with errno's text kept if creation failed.
    const int partFd = ModelFiles::createPart(folder, *fileName, partPath);
    const QString partError = partFd < 0 ? systemError() : QString();
    if (partFd >= 0)
        ::close(partFd);
    QFile part(partPath);

    // Every way out without a model removes what this download made.
    const auto giveUp = [&](const QString& message) {
        // Removes the part only if it was created, then the folder if it is empty, and throws, so
        // every call leaves download.
        part.close();
        if (partFd >= 0)
            part.remove();
        QDir().rmdir(folder); // only when empty: an older model stays
        throw SpeechError(message);
    };
    if (partFd < 0)
        giveUp(QStringLiteral("cannot write %1: %2").arg(partPath, partError));
    if (!part.open(QIODevice::WriteOnly))
        giveUp(QStringLiteral("cannot write %1: %2").arg(partPath, part.errorString()));

    // install.bytes is the room that install.make's output needs beside the download, so the
    // free-space check counts both.
    Transfer transfer(QUrl(url(request, *fileName)), part, m_limits, install.bytes, progress,
                      request.cancellation);
    transfer.start();
    // Blocks this worker until the transfer's event loop has ended.
    transfer.wait();
    if (const std::optional<QString> error = transfer.error())
        giveUp(*error);
    // Synced before the checks and the rename, so the file that ends up installed has its data on
    // disk.
    if (const std::optional<QString> error = syncToDisk(part))
        giveUp(QStringLiteral("cannot write %1: %2").arg(part.fileName(), *error));
    part.close();
    // An empty published SHA-1 skips the comparison; otherwise it is lowercased to match the
    // lowercase hex digest.
    if (!request.sha1.isEmpty() && transfer.sha1() != request.sha1.toLatin1().toLower())
        giveUp(QStringLiteral("the downloaded model is damaged: its SHA-1 is %1, not the "
                              "published %2")
                   .arg(QString::fromLatin1(transfer.sha1()), request.sha1));
    if (verify) {
        try {
            verify(part.fileName());
        } catch (const SpeechError& error) {
            giveUp(QStringLiteral("the downloaded model is damaged: ") + error.description());
        }
    }
    // Checked again after verification, so a cancellation during a slow verify still discards the
    // download.
    if (request.cancellation && request.cancellation->cancelled())
        giveUp(QStringLiteral("the model download was cancelled"));
    if (install.make) {
        try {
            install.make(part.fileName(), folder);
        } catch (const SpeechError& error) {
            // When install.make fails because of a cancellation, the error reports the
            // cancellation rather than install.make's own message.
            giveUp(request.cancellation && request.cancellation->cancelled()
                       ? QStringLiteral("the model download was cancelled")
                       : error.description());
        }
        // The download has served its purpose; a leftover would only take up space.
        if (!part.remove())
            throw SpeechError(
                QStringLiteral("cannot remove %1: %2").arg(part.fileName(), part.errorString()));
    } else if (::rename(QFile::encodeName(part.fileName()).constData(),
                        QFile::encodeName(target).constData()) != 0)
        giveUp(QStringLiteral("cannot write %1: %2").arg(target, systemError()));
    // Syncing the folder makes the rename, or what install.make wrote there, durable; a failure
    // throws without removing anything, since the model is already in place.
    if (const std::optional<QString> error = syncFolder(folder))
        throw SpeechError(QStringLiteral("cannot write %1: %2").arg(target, *error));
    // Progress reaches 1.0 only here or on reuse; during the transfer it stops at 0.999.
    if (progress)
        progress(1.0);
    return folder;
}

} // namespace quillet
