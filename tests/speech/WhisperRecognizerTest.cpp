/*
 * Runs the whisper backend end to end on a randomly weighted model, so the real library loads,
 * warms up and decodes without trained weights. The suite setup writes the small model once, and
 * every WhisperTest case reads that same file. One case feeds it through the Transcriber queue,
 * and another corrupts copies of its bytes to check each loading error. Two stand-alone tests
 * check the Tuning arithmetic and that a cancellation interrupts a long decode.
 */
#include "RandomWhisperModel.h"

#include "speech/Transcriber.h"
#include "speech/whisper/WhisperBackend.h"
#include "speech/whisper/WhisperModelFile.h"
#include "speech/whisper/WhisperRecognizer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

using namespace quillet;
using namespace quillet::test;
using quillet::whisper::Tuning;

namespace {

// Three seconds of a voice-like tone with a little noise.
std::vector<float> threeSeconds() {
    std::vector<float> samples(48000);
    // A 0.2-amplitude sine plus a repeatable offset: i * 7919 % 200 lies in 0..199, so the second
    // term spans -0.01 to 0.0099; for example, i = 1 gives 0.01 * (119 - 100) / 100 = 0.0019.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i) * 0.05)) +
                     0.01f * float(int(i * 7919 % 200) - 100) / 100.0f;
    return samples;
}

// One decoding thread: the tiny model's operations are so small that ggml's spinning barriers
// would dominate, badly so while other tests share the two cores.
Tuning oneThread() {
    Tuning tuning;
    tuning.threads = 1;
    return tuning;
}

class WhisperTest : public testing::Test {
protected:
    // The directory lives on the heap, so the model file outlives each fixture instance and is
    // removed only in TearDownTestSuite.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        s_model = s_dir->filePath(QStringLiteral("ggml-random.bin"));
        ASSERT_TRUE(RandomWhisperModel::write(s_model, RandomWhisperModel::tiny()));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static QByteArray modelBytes() {
        QFile file(s_model);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_model;
};

} // namespace

TEST_F(WhisperTest, RandomModelLoadsWarmsUpAndTranscribesThroughTheRealLibrary) {
    whisper::WhisperBackend backend(oneThread());
    std::unique_ptr<Recognizer> recognizer = backend.create(s_dir->path()); // the folder's .bin
    ASSERT_TRUE(recognizer);
    const DecodingOptions options;
    // Half a second of silence must decode without throwing before real audio is tried.
    EXPECT_NO_THROW(recognizer->transcribe(std::vector<float>(8000, 0.0f), options));
    // With random weights the words are arbitrary, so only the absence of markup is checked, not
    // the content or number of segments.
    const QStringList texts = recognizer->transcribe(threeSeconds(), options);
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("[_"))) << "control markers stay out of the text";
        EXPECT_FALSE(text.contains(QStringLiteral("<|")));
    }
    EXPECT_TRUE(recognizer->transcribe({}, options).isEmpty());
}

TEST_F(WhisperTest, TheQueueRunsOnTheRealRecognizer) {
    TempHome home;
    Transcriber transcriber(std::make_shared<whisper::WhisperBackend>(oneThread()),
                            home.file("models"));
    std::promise<void> idle;
    transcriber.setOnBusyChange([&idle](bool busy) {
        if (!busy)
            idle.set_value();
    });
    // Queued before any model is loaded; the test expects the load to succeed and the queue then
    // to run this waiting utterance until it goes idle.
    transcriber.enqueue(threeSeconds(), Speaker::them);
    std::promise<std::optional<QString>> loaded;
    transcriber.load(s_model, {}, [&](const std::optional<QString>& e) { loaded.set_value(e); });
    ASSERT_EQ(loaded.get_future().get(), std::nullopt);
    EXPECT_EQ(idle.get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
}

TEST_F(WhisperTest, DamagedModelFilesGiveAClearError) {
    const QByteArray valid = modelBytes();
    QByteArray badHeader = valid;
    const qint32 nineDimensions = 9;
    // The first tensor header follows the vocabulary; find it by its name.
    const qsizetype name = valid.indexOf("encoder.positional_embedding");
    ASSERT_GT(name, 0);
    // Writes 9 into the 32-bit field twenty bytes (12 + 8) before the name, which the loader must
    // reject as a damaged tensor header.
    std::memcpy(badHeader.data() + name - 12 - 8, &nineDimensions, 4);
    QByteArray badFileType = valid;
    const qint32 unknownType = 77;
    // Puts 77 in the 32-bit value at byte 44 (4 + 10 * 4), which must be reported as an unknown
    // file type naming 77.
    std::memcpy(badFileType.data() + 4 + 10 * 4, &unknownType, 4);
    // A three-dimensional tensor whose sizes are each in range but whose product is not.
    QByteArray overflowingSizes = valid;
    const qsizetype conv = valid.indexOf("encoder.conv1.weight");
    ASSERT_GT(conv, 0);
    for (int d = 0; d < 3; ++d) {
        const qint32 largest = 1 << 24;
        // The three 32-bit fields at 12, 8 and 4 bytes before the name each get 2^24; each is in
        // range alone, but their product 2^72 overflows a 64-bit count.
        std::memcpy(overflowingSizes.data() + conv - 12 + 4 * d, &largest, 4);
    }
    QByteArray hugeVocabulary = valid;
    const qint32 huge = 0x7fffffff;
    // The 32-bit value at byte 4 is read as the vocabulary size and must be refused.
    std::memcpy(hugeVocabulary.data() + 4, &huge, 4);

    struct Case {
        const char* label;
        QByteArray bytes;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"text", "this is not a model\n", "does not start like one"},
        {"empty", QByteArray(), "does not start like one"},
        {"truncated in the weights", valid.left(valid.size() * 2 / 3), "truncated"},
        {"truncated in the header", valid.left(30), "truncated"},
        {"damaged tensor header", badHeader, "damaged tensor header"},
        {"tensor sizes overflowing their product", overflowingSizes, "damaged tensor header"},
        {"unknown file type", badFileType, "file type 77"},
        {"forged vocabulary size", hugeVocabulary, "vocabulary size"},
    };
    QTemporaryDir dir;
    whisper::WhisperBackend backend(oneThread());
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.label) + ".bin");
        writeFile(path, c.bytes);
        // A recognizer coming back records a failure; a SpeechError must name both the general
        // problem and this case's reason.
        try {
            backend.create(path);
            ADD_FAILURE() << c.label << " loaded";
        } catch (const SpeechError& error) {
            EXPECT_TRUE(error.description().contains("not a usable whisper.cpp model")) << c.label;
            EXPECT_TRUE(error.description().contains(QLatin1String(c.reason)))
                << c.label << ": " << error.what();
        }
    }
    EXPECT_THROW(backend.create(dir.filePath("missing.bin")), SpeechError);
    QTemporaryDir emptyFolder;
    EXPECT_THROW(backend.create(emptyFolder.path()), SpeechError);
}

// With a 1500 window, Standard raises 3 s to ten seconds (500), gives 20 s a margin of 64 (1000 +
// 64) and 30 s gives 0; Fitted uses the exact length plus 64, rounding up, so one extra sample
// turns 214 into 215.
TEST(WhisperTuning, AudioContextAndTokenCapFollowTheUtterance) {
    struct Case {
        Tuning::AudioContext mode;
        std::size_t samples;
        int expected;
    };
    for (const Case c : {Case{Tuning::AudioContext::Standard, 48000, 500},   // 3 s: at least 10 s
                         Case{Tuning::AudioContext::Standard, 320000, 1064}, // 20 s + margin
                         Case{Tuning::AudioContext::Standard, 480000, 0},    // 30 s: the window
                         Case{Tuning::AudioContext::Fitted, 48000, 214},     // 150 + 64
                         Case{Tuning::AudioContext::Fitted, 48001, 215},
                         Case{Tuning::AudioContext::Full, 48000, 0}}) {
        Tuning tuning;
        tuning.audioContext = c.mode;
        EXPECT_EQ(tuning.audioContextFor(c.samples, 1500), c.expected) << c.samples;
    }
    Tuning tuning;
    // Three seconds caps tokens at 52, while ten minutes reaches the passed ceiling of 224.
    EXPECT_EQ(tuning.tokenCapFor(48000, 224), 16 + 36);
    EXPECT_EQ(tuning.tokenCapFor(16000 * 600, 224), 224);
    EXPECT_GE(tuning.threadCount(), 1);
}

TEST(WhisperStop, ADecodeUnderWayGivesUpWhenStopped) {
    // Real dimensions and the whole encoder window on one thread: seconds of work.
    QTemporaryDir folder;
    const QString path = folder.filePath("tiny.en.bin");
    ASSERT_TRUE(RandomWhisperModel::write(path, RandomWhisperModel::tinyEn()));
    Tuning slow = oneThread();
    slow.audioContext = Tuning::AudioContext::Full;
    quillet::whisper::WhisperRecognizer recognizer(path, slow);
    const auto stop = std::make_shared<quillet::Cancellation>();
    // The recognizer shares the cancellation, so the stopper thread can trip it while transcribe
    // blocks this thread.
    recognizer.stopWhen(stop);
    std::vector<float> audio(16000 * 5);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.1f * float(std::sin(double(i) * 0.05));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop->cancel();
    });
    // A decode that ignored the stop would run to the end and return, failing this expectation.
    EXPECT_THROW(recognizer.transcribe(audio, {}), quillet::SpeechError);
    stopper.join();
    EXPECT_THROW(recognizer.transcribe(audio, {}), quillet::SpeechError); // stays stopped
}
