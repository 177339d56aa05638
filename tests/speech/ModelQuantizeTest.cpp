// The English-only models: fetched unquantized, checked against the published SHA-1, made
// 8-bit on the machine, and only the 8-bit file kept.
#include "LoopbackHttpServer.h"
#include "RandomWhisperModel.h"

#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"
#include "speech/whisper/WhisperBackend.h"
#include "speech/whisper/WhisperModelFile.h"
#include "speech/whisper/WhisperQuantizer.h"
#include "support/TempHome.h"
#include "support/TinyDisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <map>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString kModel = QStringLiteral("openai_whisper-tiny.en");
const QString kPath = QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin");
const QString kQuantized = QStringLiteral("ggml-tiny.en-q8_0.bin");
constexpr int kTypeF16 = 1;
constexpr int kTypeQ8_0 = 8;
constexpr std::int32_t kFileTypeQ8_0 = 7;

QString sha1(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

float fromHalf(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t(half & 0x8000u) << 16;
    const int exponent = (half >> 10) & 0x1f;
    const std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits = sign;
    if (exponent != 0) // random weights are normal numbers or zero
        bits |= std::uint32_t(exponent - 15 + 127) << 23 | mantissa << 13;
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// The tensors of a model file, by name: type and data. Written for files this test made.
struct Tensor {
    int type = 0;
    QByteArray data;
};
std::map<std::string, Tensor> tensors(const QString& path) {
    const QByteArray file = readFile(path);
    qsizetype at = 0;
    const auto int32 = [&] {
        std::int32_t value = 0;
        std::memcpy(&value, file.constData() + at, sizeof value);
        at += sizeof value;
        return value;
    };
    at = 4 + 11 * 4;
    const std::int32_t mel = int32(), bins = int32();
    at += qsizetype(mel) * bins * 4;
    for (std::int32_t tokens = int32(); tokens > 0; --tokens)
        at += int32();
    const whisper::Hyperparameters h = whisper::checkModelFile(path);
    std::map<std::string, whisper::TensorSpec> layout;
    for (whisper::TensorSpec& spec : whisper::tensorLayout(h))
        layout.emplace(spec.name, spec);
    std::map<std::string, Tensor> out;
    while (at < file.size()) {
        const std::int32_t dimensions = int32(), nameBytes = int32(), type = int32();
        at += 4 * dimensions;
        const std::string name = file.mid(at, nameBytes).toStdString();
        at += nameBytes;
        const qsizetype bytes = qsizetype(layout.at(name).bytes);
        out[name] = Tensor{type, file.mid(at, bytes)};
        at += bytes;
    }
    return out;
}

class ModelQuantizeTest : public testing::Test {
protected:
    void SetUp() override {
        qputenv("QUILLET_MODEL_URL", server.baseUrl().toUtf8());
        ASSERT_TRUE(
            RandomWhisperModel::write(scratch.filePath("f16.bin"), RandomWhisperModel::tiny()));
        f16 = readFile(scratch.filePath("f16.bin"));
    }
    void TearDown() override { qunsetenv("QUILLET_MODEL_URL"); }

    QString modelFolder(const QString& base) const {
        return ModelCatalog::repositoryFolder(base) + "/" + kModel;
    }
    // The catalog's request, with the SHA-1 of what the loopback hub serves in place of the
    // published one (which only the real file has).
    ModelRequest request(const QString& base, const QByteArray& served) const {
        ModelRequest out = ModelCatalog::request(kModel, base);
        out.sha1 = sha1(served);
        return out;
    }
    QString failure(const ModelRequest& given, std::vector<double>* progress = nullptr) {
        whisper::WhisperBackend backend(oneThread());
        try {
            backend.download(given, [progress](double f) {
                if (progress)
                    progress->push_back(f);
            });
        } catch (const SpeechError& error) {
            return error.description();
        }
        return QStringLiteral("(succeeded)");
    }
    static whisper::Tuning oneThread() {
        whisper::Tuning tuning;
        tuning.threads = 1;
        return tuning;
    }

    TempHome home;
    LoopbackHttpServer server;
    QTemporaryDir scratch;
    QByteArray f16;
};

} // namespace

TEST_F(ModelQuantizeTest, TheCheckedDownloadBecomesAnEightBitModelThatDecodes) {
    server.serve(kPath, {200, f16, -1});
    whisper::WhisperBackend backend(oneThread());
    std::vector<double> progress;
    const QString folder = backend.download(request(home.path(), f16),
                                            [&progress](double f) { progress.push_back(f); });
    EXPECT_EQ(folder, modelFolder(home.path()));
    // Only the 8-bit file: neither the download nor a part file stays.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{kQuantized});
    const QString quantized = QDir(folder).filePath(kQuantized);
    EXPECT_EQ(whisper::checkModelFile(quantized).fileType % 1000, kFileTypeQ8_0);
    EXPECT_EQ(whisper::WhisperBackend::modelFile(folder), quantized);

    // One bar: the download's share, then the quantizing's, ending at 1.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    const double share = whisper::WhisperBackend::kDownloadShare;
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(),
                            [&](double f) { return f > share && f < 1.0; }));
    EXPECT_GT(std::count_if(progress.begin(), progress.end(), [&](double f) { return f > share; }),
              10); // tensor by tensor

    // The big matrices hold the source's weights to within q8_0's step; the rest is the
    // source's, byte for byte.
    const std::map<std::string, Tensor> before = tensors(scratch.filePath("f16.bin"));
    const std::map<std::string, Tensor> after = tensors(quantized);
    ASSERT_EQ(before.size(), after.size());
    int matrices = 0;
    for (const auto& [name, source] : before) {
        const Tensor& result = after.at(name);
        if (result.type != kTypeQ8_0) {
            EXPECT_EQ(result.type, source.type) << name;
            EXPECT_EQ(result.data, source.data) << name;
            continue;
        }
        ++matrices;
        ASSERT_EQ(source.type, kTypeF16) << name;
        const auto* halves = reinterpret_cast<const std::uint16_t*>(source.data.constData());
        ASSERT_EQ(result.data.size(), source.data.size() / 2 / 32 * 34) << name;
        for (qsizetype block = 0; block * 34 < result.data.size(); ++block) {
            const char* q = result.data.constData() + block * 34;
            std::uint16_t scale = 0;
            std::memcpy(&scale, q, 2);
            const float step = fromHalf(scale);
            for (int i = 0; i < 32; ++i) {
                const float want = fromHalf(halves[block * 32 + i]);
                const float got = step * float(std::int8_t(q[2 + i]));
                ASSERT_LE(std::abs(got - want), step * 0.75f + 1e-7f)
                    << name << " element " << block * 32 + i;
            }
        }
    }
    // The token embedding; per encoder layer four attention and two MLP matrices; per decoder
    // layer four more for the cross-attention.
    const whisper::Hyperparameters h = RandomWhisperModel::tiny();
    EXPECT_EQ(matrices, 1 + 6 * h.audioLayers + 10 * h.textLayers);

    // It loads and decodes through whisper.cpp.
    const auto recognizer = backend.create(folder);
    EXPECT_NO_THROW(recognizer->transcribe(std::vector<float>(16000, 0.01f), {}));
}

TEST_F(ModelQuantizeTest, TheDownloadIsCheckedAgainstThePublishedChecksum) {
    server.serve(kPath, {200, f16, -1});
    const ModelRequest published = ModelCatalog::request(kModel, home.path());
    EXPECT_EQ(published.sha1, "c78c86eb1a8faa21b369bcd33207cc90d64ae9df");
    std::vector<double> progress;
    const QString reason = failure(published, &progress);
    EXPECT_TRUE(reason.startsWith("the downloaded model is damaged: its SHA-1 is " + sha1(f16)))
        << reason.toStdString();
    EXPECT_TRUE(reason.endsWith("not the published c78c86eb1a8faa21b369bcd33207cc90d64ae9df"))
        << reason.toStdString();
    EXPECT_FALSE(QDir(modelFolder(home.path())).exists());
    EXPECT_TRUE(std::none_of(progress.begin(), progress.end(), [](double f) { return f >= 1.0; }));
}

TEST_F(ModelQuantizeTest, AMalformedOrUnsuitableSourceFailsAndLeavesNothing) {
    whisper::Hyperparameters eightBit = RandomWhisperModel::tiny();
    eightBit.fileType = kFileTypeQ8_0;
    ASSERT_TRUE(RandomWhisperModel::write(scratch.filePath("q8.bin"), eightBit));
    QByteArray badHeader = f16;
    badHeader[4 * 3] = char(0x7f); // the audio state size: no longer the layout's
    struct Case {
        const char* label;
        QByteArray body;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"not a model", QByteArray(4096, 'x'), "does not start like one"},
        {"bad header", badHeader, "not a usable whisper.cpp model"},
        {"truncated", f16.left(f16.size() - 1000), "the file is truncated"},
        {"header only", f16.left(48), "not a usable whisper.cpp model"},
        {"already 8-bit", readFile(scratch.filePath("q8.bin")), "only a 16-bit model"},
    };
    for (const Case& c : cases) {
        // Through the download, where each is served with its own correct checksum...
        server.serve(kPath, {200, c.body, -1});
        const QString reason = failure(request(home.path(), c.body));
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason)))
            << c.label << ": " << reason.toStdString();
        EXPECT_FALSE(QDir(modelFolder(home.path())).exists()) << c.label;

        // ...and handed to the quantizer itself, which never trusts its input either.
        const QString source = scratch.filePath("source.bin");
        const QString target = scratch.filePath("target.bin");
        writeFile(source, c.body);
        try {
            whisper::quantizeToQ8(source, target);
            ADD_FAILURE() << c.label << ": quantized";
        } catch (const SpeechError& error) {
            EXPECT_TRUE(error.description().contains(QLatin1String(c.reason)))
                << c.label << ": " << error.what();
        }
        EXPECT_EQ(QDir(scratch.path()).entryList({"*target*"}, QDir::Files | QDir::Hidden),
                  QStringList())
            << c.label;
    }
    EXPECT_THROW(whisper::quantizeToQ8(scratch.filePath("missing.bin"), scratch.filePath("t.bin")),
                 SpeechError);
}

TEST_F(ModelQuantizeTest, CancellingStopsBetweenTensorsAndLeavesNothing) {
    const QString target = scratch.filePath("target.bin");
    int tensorsDone = 0;
    whisper::QuantizeHooks hooks;
    hooks.progress = [&](double) { ++tensorsDone; };
    hooks.cancelled = [&] { return tensorsDone >= 3; };
    try {
        whisper::quantizeToQ8(scratch.filePath("f16.bin"), target, hooks);
        ADD_FAILURE() << "quantized";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.description(), "making the 8-bit model was cancelled");
    }
    EXPECT_EQ(tensorsDone, 3);
    EXPECT_EQ(QDir(scratch.path()).entryList({"*target*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

// A source cut short while it is read (another process, a failing disk) is named with its
// path and the reason; the half-made file goes.
TEST_F(ModelQuantizeTest, ASourceCutShortWhileItIsReadIsNamed) {
    const QString source = scratch.filePath("shrinking.bin");
    writeFile(source, f16);
    const QString target = scratch.filePath("target.bin");
    whisper::QuantizeHooks hooks;
    bool cut = false;
    hooks.progress = [&](double) {
        if (!std::exchange(cut, true))
            QFile::resize(source, f16.size() / 2);
    };
    try {
        whisper::quantizeToQ8(source, target, hooks);
        ADD_FAILURE() << "quantized";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.description(),
                  "cannot read the model file " + source + ": it is truncated");
    }
    EXPECT_EQ(QDir(scratch.path()).entryList({"*target*"}, QDir::Files | QDir::Hidden),
              QStringList());
}

// The download fits; the 8-bit file beside it does not. Known before the first byte, it is
// refused at once: by the download, with the catalog's size of the 8-bit file, and by the
// quantizer, with the exact size. A disk that fills up while the file is written fails on the
// write.
TEST_F(ModelQuantizeTest, TooLittleSpaceOrAFullDiskFailsClearlyAndLeavesNothing) {
    const int kib = int(f16.size() / 1024) + 1024;
    QString disk;
    if (!onTinyDisk(kib, disk))
        return;
    server.serve(kPath, {200, f16, -1});
    std::vector<double> progress;
    const QString reason = failure(request(disk, f16), &progress);
    const double needed = double(f16.size() + ModelCatalog::find(kModel)->bytes) / 1e6;
    EXPECT_TRUE(
        reason.startsWith(QStringLiteral("the model needs %1 MB but only ").arg(needed, 0, 'f', 1)))
        << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(" are free on " + disk)) << reason.toStdString();
    EXPECT_FALSE(QDir(modelFolder(disk)).exists());
    EXPECT_TRUE(std::none_of(progress.begin(), progress.end(), [](double f) { return f >= 1.0; }));

    const QString download = disk + "/f16.bin";
    writeFile(download, f16);
    const QString target = disk + "/" + kQuantized;
    try {
        whisper::quantizeToQ8(download, target);
        ADD_FAILURE() << "quantized";
    } catch (const SpeechError& error) {
        EXPECT_TRUE(error.description().startsWith("the 8-bit model needs ")) << error.what();
        EXPECT_TRUE(error.description().endsWith(" are free on " + disk)) << error.what();
    }
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"f16.bin"});
    QFile::remove(download);

    // Room enough at the start, none soon after.
    QString filler;
    whisper::QuantizeHooks hooks;
    hooks.progress = [&](double) {
        if (filler.isEmpty())
            filler = fillDisk(disk);
    };
    try {
        whisper::quantizeToQ8(scratch.filePath("f16.bin"), target, hooks);
        ADD_FAILURE() << "quantized";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.description(),
                  "cannot write the 8-bit model " + target + ": No space left on device");
    }
    EXPECT_FALSE(filler.isEmpty());
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
}

// Folders from versions that fetched the 5-bit files keep loading that file; once the 8-bit
// file is beside it (made when the old one stopped loading), that one is taken.
TEST_F(ModelQuantizeTest, AnOlderFiveBitFolderKeepsLoading) {
    const QString folder = modelFolder(home.path());
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/ggml-tiny.en-q5_1.bin", "old");
    EXPECT_EQ(whisper::WhisperBackend::modelFile(folder), folder + "/ggml-tiny.en-q5_1.bin");
    writeFile(folder + "/" + kQuantized, "new");
    EXPECT_EQ(whisper::WhisperBackend::modelFile(folder), folder + "/" + kQuantized);
}

namespace {

// The model fetcher in a process of its own, as a second Quillet would fetch.
struct Fetcher {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    void start(const QString& base, const QString& sha1) {
        process->start(QStringLiteral(QUILLET_MODEL_FETCHER), {base, kModel, sha1});
        ASSERT_TRUE(process->waitForStarted(10000));
    }
    QString finish() {
        EXPECT_TRUE(process->waitForFinished(180000));
        return QString::fromUtf8(process->readAllStandardOutput() +
                                 process->readAllStandardError());
    }
};

QStringList partsIn(const QString& folder) {
    return QDir(folder).entryList({".*.part*"}, QDir::Files | QDir::Hidden);
}

} // namespace

// The Nook's early load and `quillet listen` may fetch the same model at once: the second
// waits for the first, says so, and takes its model; nothing is fetched or made twice.
TEST_F(ModelQuantizeTest, ASecondProcessWaitsForTheFirstAndTakesItsModel) {
    // Trickled over 6 s, so that the first surely still holds the model when the second starts,
    // however busy the machine.
    server.serve(kPath, {200, f16, -1, -1, f16.size() / 60, 100});
    int served = 0;
    for (const int delayMs : {0, 400, 1500}) {
        QTemporaryDir base;
        Fetcher first, second;
        first.start(base.path(), sha1(f16));
        QThread::msleep(static_cast<unsigned long>(delayMs));
        second.start(base.path(), sha1(f16));
        const QString a = first.finish(), b = second.finish();
        const QString folder = modelFolder(base.path());
        EXPECT_TRUE(a.contains("done: " + folder)) << delayMs << ": " << a.toStdString();
        EXPECT_TRUE(b.contains("done: " + folder)) << delayMs << ": " << b.toStdString();
        EXPECT_TRUE((a + b).contains("notice: waiting for another Quillet to finish the model "
                                     "tiny.en…"))
            << delayMs << ": " << (a + b).toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({kQuantized}))
            << delayMs;
        EXPECT_NO_THROW(whisper::checkModelFile(QDir(folder).filePath(kQuantized)));
        EXPECT_EQ(server.requests(kPath), ++served) << delayMs << ": fetched once";
    }
}

// A fetch killed outright leaves its part files; the next start removes them, but never those
// of a fetch that is still running.
TEST_F(ModelQuantizeTest, PartsOfAKilledFetchAreRemovedAtTheNextStartOnly) {
    server.serve(kPath, {200, f16, -1, -1, f16.size() / 200, 100}); // 20 s for the model
    QTemporaryDir base;
    const QString folder = modelFolder(base.path());
    Fetcher killed;
    killed.start(base.path(), sha1(f16));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !partsIn(folder).isEmpty(); }, 20000));
    ::kill(pid_t(killed.process->processId()), SIGKILL);
    killed.process->waitForFinished(10000);
    const QStringList left = partsIn(folder);
    ASSERT_EQ(left.size(), 1) << "left behind";

    // A live fetch holds the model: what lies beside it stays. Taking the lock, it removed
    // the killed one's part.
    Fetcher live;
    live.start(base.path(), sha1(f16));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return partsIn(folder).size() == 1 && partsIn(folder) != left; }, 20000))
        << partsIn(folder).join(' ').toStdString();
    writeFile(folder + "/.ggml-tiny.en-q8_0.bin.part.zzzzzz", "another");
    const QStringList during = partsIn(folder);
    whisper::WhisperBackend(oneThread()).removeLeftovers(base.path());
    EXPECT_EQ(partsIn(folder), during) << "a running fetch keeps its parts";

    ::kill(pid_t(live.process->processId()), SIGKILL);
    live.process->waitForFinished(10000);
    // The next start: the transcription queue tidies up before anything else.
    Transcriber queue(std::make_shared<whisper::WhisperBackend>(oneThread()), base.path());
    EXPECT_TRUE(QTest::qWaitFor([&] { return partsIn(folder).isEmpty(); }, 10000))
        << partsIn(folder).join(' ').toStdString();
    EXPECT_FALSE(QDir(folder).exists()) << "an empty folder goes too";
}
