/*
 * Tests HttpModelDownloader, and the Transcriber that uses it, against a LoopbackHttpServer.
 * Before each test the fixture points QUILLET_MODEL_URL at the loopback server and writes a
 * random-weight tiny model into scratch. The tests then serve that model, or scripted failures, at
 * kPath. Downloads use short stall limits and the real model-file check. Every failure case checks
 * the description and also that the model folder does not exist, so that nothing left behind could
 * later pass for a model.
 */
#include "LoopbackHttpServer.h"
#include "RandomWhisperModel.h"

#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"
#include "speech/download/HttpModelDownloader.h"
#include "speech/whisper/WhisperBackend.h"
#include "speech/whisper/WhisperModelFile.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace quillet;
using namespace quillet::test;

namespace {

// A model the hub publishes ready to use, without a checksum: the plain download path.
const QString kModel = QStringLiteral("openai_whisper-tiny");
// The only path the server is given, so a request anywhere else answers 404.
const QString kPath = QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny-q8_0.bin");

// Repeatable bytes that are not a model: byte i is i*31 mod 251, so byte 9 is 279 mod 251 = 28.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 31 % 251);
    return bytes;
}

// Short windows keep the stall tests short; a loopback transfer is far faster than this.
constexpr HttpModelDownloader::Limits kTestLimits{1.0, 1000};

class ModelDownloadTest : public testing::Test {
protected:
    // The port changes with each fixture, so the variable is set per test. The model is kept as
    // bytes so that a case can serve all of it or only a part.
    void SetUp() override {
        qputenv("QUILLET_MODEL_URL", (server.baseUrl() + "/").toUtf8());
        ASSERT_TRUE(
            RandomWhisperModel::write(scratch.filePath("model.bin"), RandomWhisperModel::tiny()));
        model = readFile(scratch.filePath("model.bin"));
    }
    // Unset so that code run later does not reach a server that is gone.
    void TearDown() override { qunsetenv("QUILLET_MODEL_URL"); }

    QString modelFolder() const {
        return ModelCatalog::repositoryFolder(home.file("models")) + "/" + kModel;
    }
    ModelRequest request() const { return ModelCatalog::request(kModel, home.file("models")); }
    // Downloads with the real structure check of a model file.
    QString download(std::vector<double>* progress = nullptr,
                     std::optional<ModelRequest> given = std::nullopt) {
        // The third callback checks the downloaded file's structure; a throw from it becomes the
        // "damaged" failure.
        HttpModelDownloader downloader(kTestLimits);
        return downloader.download(
            given.value_or(request()),
            [progress](double f) {
                if (progress)
                    progress->push_back(f);
            },
            [](const QString& file) { whisper::checkModelFile(file); });
    }
    // The description of the failure of a download that must fail.
    QString failure(std::vector<double>* progress = nullptr,
                    std::optional<ModelRequest> given = std::nullopt) {
        // The "(succeeded)" text holds none of the expected reasons, so a download that should
        // have failed shows up in the contains checks.
        try {
            download(progress, std::move(given));
        } catch (const SpeechError& error) {
            return error.description();
        }
        return QStringLiteral("(succeeded)");
    }

    // The members are built before SetUp, so the server's thread is already listening when baseUrl
    // is read.
    TempHome home;
    LoopbackHttpServer server;
    QTemporaryDir scratch;
    QByteArray model; // a random-weight model file
};

} // namespace

TEST_F(ModelDownloadTest, FetchesIntoTheRepositoryLayoutReportingProgress) {
    const QByteArray body = model;
    server.serve(kPath, {200, body, -1});
    std::vector<double> progress;
    EXPECT_EQ(download(&progress), modelFolder());
    EXPECT_EQ(readFile(modelFolder() + "/ggml-tiny-q8_0.bin"), body);
    ASSERT_FALSE(progress.empty());
    // Progress only ever rises and ends at exactly 1.0.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    // Only the model file remains; no part file is left beside it.
    EXPECT_EQ(QDir(modelFolder()).entryList(QDir::Files), QStringList({"ggml-tiny-q8_0.bin"}));
}

TEST_F(ModelDownloadTest, FailuresLeaveNoFileThatCouldPassForAModel) {
    using Response = LoopbackHttpServer::Response;
    const qsizetype half = model.size() / 2;
    struct Case {
        const char* label;
        Response response;
        const char* reason;
    };
    // "broken transfer" announces the full length but sends only half the body. Without a length,
    // the same cut can only be caught by the structure check. "longer than the disk" announces
    // 1e15 bytes and sends no body, so it is refused for free space. "trickling" sends one byte
    // per 100 ms, about 10 B/s, far under kTestLimits' 1000.
    const std::vector<Case> cases{
        {"broken transfer", {200, model, half}, "broke off after"},
        {"cut short without a length",
         {200, model, half, LoopbackHttpServer::kNoLength},
         "the downloaded model is damaged"},
        {"not a model", {200, pattern(1 << 20), -1}, "the downloaded model is damaged"},
        {"longer than the disk", {200, model, 0, qint64(1e15)}, "are free on"},
        {"missing", {404, pattern(1 << 20), -1}, "answered 404"},
        {"server error", {503, "busy", -1}, "answered 503"},
        {"trickling", {200, model, -1, -1, 1, 100}, "the model download stalled: under 1000"},
    };
    for (const Case& c : cases) {
        server.serve(kPath, c.response);
        std::vector<double> progress;
        const QString reason = failure(&progress);
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason)))
            << c.label << ": " << reason.toStdString();
        // Neither the file nor its folder: nothing that a later run could take for a model.
        EXPECT_FALSE(QDir(modelFolder()).exists()) << c.label;
        // A failed download never reports completion.
        EXPECT_TRUE(std::none_of(progress.begin(), progress.end(), [](double f) {
            return f >= 1.0;
        })) << c.label;
    }
    // An identifier the catalog does not know throws SpeechError, even with the default limits and
    // no progress callback.
    EXPECT_THROW(
        HttpModelDownloader().download(ModelCatalog::request("no-such-model", home.path()), {}),
        SpeechError);
}

// Offline, the model cannot be fetched; the message says that the offline engine needs none.
TEST_F(ModelDownloadTest, AnUnreachableServerPointsToTheOfflineEngine) {
    // A port that nothing listens on: the connection is refused, as with no network.
    quint16 port = 0;
    {
        // The probe listens on a port the system chooses, then closes at the end of this scope, so
        // that connecting to the port is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ModelRequest offline = request();
    // The request's endpoint overrides QUILLET_MODEL_URL.
    offline.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString reason = failure(nullptr, offline);
    EXPECT_TRUE(reason.contains("the model download failed")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("pocketsphinx-en-us")) << reason.toStdString();
    EXPECT_FALSE(QDir(modelFolder()).exists());

    // A server that answers says why, and the offline engine is beside the point.
    server.serve(kPath, {404, "no such file", -1});
    // A refused connection points to the offline engine; an HTTP answer such as this 404 does not.
    EXPECT_FALSE(failure().contains("pocketsphinx")) << failure().toStdString();
}

TEST_F(ModelDownloadTest, APublishedChecksumMustMatch) {
    server.serve(kPath, {200, model, -1});
    ModelRequest damaged = request();
    // A checksum that the served model does not have.
    damaged.sha1 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    EXPECT_TRUE(failure(nullptr, damaged).startsWith("the downloaded model is damaged: its SHA-1"));
    EXPECT_FALSE(QDir(modelFolder()).exists());

    ModelRequest published = request();
    // The matching checksum is given in upper-case hex and must still be accepted.
    published.sha1 = QString::fromLatin1(
        QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex().toUpper());
    EXPECT_EQ(download(nullptr, published), modelFolder());
}

TEST_F(ModelDownloadTest, CancellingEndsATransferAtOnceAndLeavesNothing) {
    // 1024 bytes every 50 ms.
    server.serve(kPath, {200, model, -1, -1, 1024, 50}); // about 20 KB/s: minutes for the model
    ModelRequest cancellable = request();
    cancellable.cancellation = std::make_shared<Cancellation>();
    // Cancels from another thread while the transfer is running.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancellable.cancellation->cancel();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failure(nullptr, cancellable), "the model download was cancelled");
    canceller.join();
    EXPECT_LT(clock.elapsed(), 5000); // generous: it fails only if the cancel is not heard
    EXPECT_FALSE(QDir(modelFolder()).exists());

    // A request cancelled before it starts never begins.
    EXPECT_EQ(failure(nullptr, cancellable), "the model download was cancelled");
    EXPECT_FALSE(QDir(modelFolder()).exists());
}

TEST_F(ModelDownloadTest, UnwritableModelsFolderFailsWithADescription) {
    // A file at the folder's path makes creating the folder fail.
    writeFile(home.file("models"), "a file where the folder should go");
    try {
        download();
        ADD_FAILURE() << "downloaded";
    } catch (const SpeechError& error) {
        EXPECT_TRUE(error.description().startsWith("cannot create the models folder"))
            << error.what();
    }
}

TEST_F(ModelDownloadTest, QueueFetchesCachesAndRefetchesAModelThatDoesNotLoad) {
    const QString generated = scratch.filePath("model.bin");
    server.serve(kPath, {200, model, -1});

    // A cached copy that is not a model: one message, one fetch, then it loads.
    writeFile(modelFolder() + "/ggml-tiny-q8_0.bin", "garbage from an old, broken download");
    whisper::Tuning oneThread;
    oneThread.threads = 1;
    // Each call builds a new Transcriber and waits for its completion callback; std::nullopt means
    // the model loaded.
    const auto load = [&](std::vector<double>* progress) {
        Transcriber transcriber(std::make_shared<whisper::WhisperBackend>(oneThread),
                                home.file("models"));
        std::promise<std::optional<QString>> done;
        transcriber.load(
            kModel, [progress](double f) { progress->push_back(f); },
            [&](const std::optional<QString>& e) { done.set_value(e); });
        return done.get_future().get();
    };
    std::vector<double> progress;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load(&progress), std::nullopt);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind at position 0 returns 0 only when the output starts with this text.
    EXPECT_EQ(out.rfind("[Transcriber] cached model failed to load, re-fetching: not a usable", 0),
              0u)
        << out;
    EXPECT_EQ(server.requests(kPath), 1);
    EXPECT_EQ(readFile(modelFolder() + "/ggml-tiny-q8_0.bin"), readFile(generated));
    EXPECT_EQ(progress.back(), 1.0);

    // Now cached: a new queue loads it without the network.
    progress.clear();
    EXPECT_EQ(load(&progress), std::nullopt);
    EXPECT_EQ(server.requests(kPath), 1);
    // A cached load reports progress only once, as 1.0.
    EXPECT_EQ(progress, std::vector<double>({1.0}));
}

TEST_F(ModelDownloadTest, TheQueueCancelsItsDownloadWhenDestroyedAndAFailureCachesNothing) {
    whisper::Tuning oneThread;
    oneThread.threads = 1;
    const auto backend = std::make_shared<whisper::WhisperBackend>(oneThread, kTestLimits);
    // The part file is hidden and named after the model; a size of 0 means there is none yet.
    const auto partSize = [this] {
        const QFileInfoList parts =
            QDir(modelFolder())
                .entryInfoList({".ggml-tiny-q8_0.bin.part.*"}, QDir::Files | QDir::Hidden);
        return parts.isEmpty() ? qint64(0) : parts.first().size();
    };

    server.serve(kPath, {200, model, -1, -1, 1024, 50}); // minutes for the whole model
    auto transcriber = std::make_unique<Transcriber>(backend, home.file("models"));
    transcriber->load(kModel);
    // Waits until bytes have landed, so the destruction below happens in the middle of the
    // transfer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return partSize() > 0; }, 10000));
    QElapsedTimer clock;
    clock.start();
    // Destroying the Transcriber must cancel the download; otherwise this would wait for the whole
    // trickle.
    transcriber.reset();
    EXPECT_LT(clock.elapsed(), 5000); // generous: without the cancel it waits for the transfer
    EXPECT_FALSE(QDir(modelFolder()).exists());

    // A failed download, then a good one: no cached leftover to complain about.
    const auto load = [&] {
        Transcriber queue(backend, home.file("models"));
        std::promise<std::optional<QString>> done;
        queue.load(kModel, {}, [&](const std::optional<QString>& e) { done.set_value(e); });
        return done.get_future().get();
    };
    server.serve(kPath, {404, "no such file", -1});
    // A 404 is reported as an error value to the completion callback.
    EXPECT_TRUE(load().has_value());
    server.serve(kPath, {200, model, -1});
    testing::internal::CaptureStdout();
    EXPECT_EQ(load(), std::nullopt);
    // Empty output: the failed fetch cached nothing, so no "re-fetching" message is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
