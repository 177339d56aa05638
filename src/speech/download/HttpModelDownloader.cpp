#include "speech/download/HttpModelDownloader.h"

#include "speech/ModelCatalog.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <optional>

namespace quillet {
namespace {

// One transfer on a thread of its own with its own event loop: the caller (a worker without
// an event loop) waits for the thread to end.
class Transfer : public QThread {
public:
    Transfer(QUrl url, QString target, RecognizerProvider::Progress progress)
        : m_url(std::move(url))
        , m_target(std::move(target))
        , m_progress(std::move(progress)) {}

    std::optional<QString> error() const { return m_error; }

protected:
    void run() override {
        QSaveFile file(m_target);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write %1: %2").arg(m_target, file.errorString());
            return;
        }
        QNetworkAccessManager network;
        QNetworkRequest request(m_url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(HttpModelDownloader::kStallTimeoutSeconds * 1000);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            const QByteArray data = reply->readAll();
            if (file.write(data) != data.size() && !m_error) {
                m_error = QStringLiteral("cannot write %1: %2").arg(m_target, file.errorString());
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [this](qint64 received, qint64 total) {
                             if (m_progress && total > 0)
                                 m_progress(std::min(1.0, double(received) / double(total)));
                         });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { quit(); });
        exec();

        if (!m_error)
            m_error = failure(*reply, file);
        if (m_error) {
            file.cancelWriting();
        } else if (!file.commit()) {
            m_error = QStringLiteral("cannot write %1: %2").arg(m_target, file.errorString());
        }
        delete reply;
    }

private:
    // What went wrong with a finished transfer, if anything.
    std::optional<QString> failure(QNetworkReply& reply, QSaveFile& file) const {
        const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply.error() != QNetworkReply::NoError) {
            if (status >= 400)
                return QStringLiteral("the model server answered %1 for %2")
                    .arg(status)
                    .arg(m_url.toString());
            return QStringLiteral("the model download failed: ") + reply.errorString();
        }
        file.write(reply.readAll());
        const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != file.size())
            return QStringLiteral("the model download broke off after %1 of %2 bytes")
                .arg(file.size())
                .arg(length.toLongLong());
        if (file.size() == 0)
            return QStringLiteral("the model server sent an empty file");
        return std::nullopt;
    }

    QUrl m_url;
    QString m_target;
    RecognizerProvider::Progress m_progress;
    std::optional<QString> m_error;
};

} // namespace

QString HttpModelDownloader::url(const ModelRequest& request, const QString& fileName) {
    return QStringLiteral("%1/%2/%3/resolve/main/%4")
        .arg(request.endpoint, request.repositoryOwner, request.repositoryName, fileName);
}

QString HttpModelDownloader::download(const ModelRequest& request,
                                      const RecognizerProvider::Progress& progress) {
    const std::optional<QString> fileName = ModelCatalog::fileName(request.model);
    if (!fileName)
        throw SpeechError(QStringLiteral("unknown speech model \"%1\"").arg(request.model));
    const QString folder = QStringLiteral("%1/models/%2/%3/%4")
                               .arg(request.downloadBase, request.repositoryOwner,
                                    request.repositoryName, request.model);
    if (!QDir().mkpath(folder))
        throw SpeechError(QStringLiteral("cannot create the models folder %1").arg(folder));

    Transfer transfer(QUrl(url(request, *fileName)), QDir(folder).filePath(*fileName), progress);
    transfer.start();
    transfer.wait();
    if (const std::optional<QString> error = transfer.error())
        throw SpeechError(*error);
    return folder;
}

} // namespace quillet
