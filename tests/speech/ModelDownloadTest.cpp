#include "LoopbackHttpServer.h"
#include "RandomWhisperModel.h"

#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"
#include "speech/download/HttpModelDownloader.h"
#include "speech/whisper/WhisperBackend.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <future>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString kModel = QStringLiteral("openai_whisper-tiny.en");
const QString kPath = QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en-q5_1.bin");

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 31 % 251);
    return bytes;
}

class ModelDownloadTest : public testing::Test {
protected:
    void SetUp() override { qputenv("QUILLET_MODEL_URL", (server.baseUrl() + "/").toUtf8()); }
    void TearDown() override { qunsetenv("QUILLET_MODEL_URL"); }

    QString modelFolder() const {
        return ModelCatalog::repositoryFolder(home.file("models")) + "/" + kModel;
    }
    QString download(std::vector<double>* progress = nullptr) {
        HttpModelDownloader downloader;
        return downloader.download(ModelCatalog::request(kModel, home.file("models")),
                                   [progress](double f) {
                                       if (progress)
                                           progress->push_back(f);
                                   });
    }

    TempHome home;
    LoopbackHttpServer server;
};

} // namespace

TEST_F(ModelDownloadTest, FetchesIntoTheRepositoryLayoutReportingProgress) {
    const QByteArray body = pattern(3 << 20);
    server.serve(kPath, {200, body, -1});
    std::vector<double> progress;
    EXPECT_EQ(download(&progress), modelFolder());
    EXPECT_EQ(readFile(modelFolder() + "/ggml-tiny.en-q5_1.bin"), body);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(QDir(modelFolder()).entryList(QDir::Files), QStringList({"ggml-tiny.en-q5_1.bin"}));
}

TEST_F(ModelDownloadTest, FailuresLeaveNoFileThatCouldPassForAModel) {
    struct Case {
        const char* label;
        LoopbackHttpServer::Response response;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"broken transfer", {200, pattern(2 << 20), 300000}, ""},
        {"missing", {404, "no such file", -1}, "404"},
        {"server error", {503, "busy", -1}, "503"},
    };
    for (const Case& c : cases) {
        server.serve(kPath, c.response);
        try {
            download();
            ADD_FAILURE() << c.label << " succeeded";
        } catch (const SpeechError& error) {
            EXPECT_TRUE(error.description().contains(QLatin1String(c.reason))) << error.what();
        }
        EXPECT_TRUE(QDir(modelFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.label;
    }
    EXPECT_THROW(
        HttpModelDownloader().download(ModelCatalog::request("no-such-model", home.path()), {}),
        SpeechError);
}

TEST_F(ModelDownloadTest, UnwritableModelsFolderFailsWithADescription) {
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
    QTemporaryDir scratch;
    const QString generated = scratch.filePath("model.bin");
    ASSERT_TRUE(RandomWhisperModel::write(generated, RandomWhisperModel::tiny()));
    server.serve(kPath, {200, readFile(generated), -1});

    // A cached copy that is not a model: one message, one fetch, then it loads.
    writeFile(modelFolder() + "/ggml-tiny.en-q5_1.bin", "garbage from an old, broken download");
    whisper::Tuning oneThread;
    oneThread.threads = 1;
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
    EXPECT_EQ(out.rfind("[Transcriber] cached model failed to load, re-fetching: not a usable", 0),
              0u)
        << out;
    EXPECT_EQ(server.requests(kPath), 1);
    EXPECT_EQ(readFile(modelFolder() + "/ggml-tiny.en-q5_1.bin"), readFile(generated));
    EXPECT_EQ(progress.back(), 1.0);

    // Now cached: a new queue loads it without the network.
    progress.clear();
    EXPECT_EQ(load(&progress), std::nullopt);
    EXPECT_EQ(server.requests(kPath), 1);
    EXPECT_EQ(progress, std::vector<double>({1.0}));
}
