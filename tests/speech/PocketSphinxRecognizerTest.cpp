// The PocketSphinx recognizer on real synthesised speech, and its selection by model
// identifier through the program's engines and transcription queue.
#include "FliteVoice.h"

#include "app/platform/SpeechEngines.h"
#include "core/SerialQueue.h"
#include "speech/Transcriber.h"
#include "speech/pocketsphinx/PocketSphinxBackend.h"
#include "speech/pocketsphinx/PocketSphinxRecognizer.h"
#include "support/TempHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

using namespace quillet;
using namespace quillet::test;
using pocketsphinx::PocketSphinxBackend;
using pocketsphinx::PocketSphinxRecognizer;

namespace {

// One recognizer for the suite: loading the language model takes about a second.
class PocketSphinxTest : public testing::Test {
protected:
    // Built once for the whole suite and shared by every test in the fixture, so a test that
    // leaves the decoder in a bad state would show up in the tests that run after it.
    static void SetUpTestSuite() {
        s_recognizer = new PocketSphinxRecognizer(PocketSphinxBackend::installedModelFolder());
    }
    static void TearDownTestSuite() {
        delete s_recognizer;
        s_recognizer = nullptr;
    }
    // Synthesises the text with the named Flite voice into the same speech.wav in the suite's
    // temporary folder, overwriting the previous utterance, then reads it back as samples; a
    // synthesis error is reported but the file is still read.
    static std::vector<float> spoken(const QString& text, const QString& voice = "slt") {
        const QString path = s_dir.filePath(QStringLiteral("speech.wav"));
        const auto error = FliteVoice::speak(text, path, voice);
        EXPECT_FALSE(error) << error->toStdString();
        return FliteVoice::samples16k(path);
    }
    static inline PocketSphinxRecognizer* s_recognizer = nullptr;
    static inline QTemporaryDir s_dir;
};

} // namespace

TEST_F(PocketSphinxTest, ClearlySynthesisedQuestionsComeBackWordForWord) {
    const struct {
        const char* spoken;
        const char* heard;
    } cases[] = {
        {"Tell me about a time something broke in production.",
         "tell me about a time something broke in production"},
        {"Why do you want to work here?", "why do you want to work here"},
        {"What is your greatest weakness?", "what is your greatest weakness"},
    };
    for (const auto& c : cases) {
        const std::vector<float> samples = spoken(c.spoken);
        // Requires more than 16000 samples before comparing text, so an empty or truncated
        // synthesis fails here rather than as a wrong transcript; the expected text is lower case
        // with the punctuation gone.
        ASSERT_GT(samples.size(), 16000u) << c.spoken;
        EXPECT_EQ(s_recognizer->transcribe(samples, {}), QStringList{c.heard}) << c.spoken;
    }
}

TEST_F(PocketSphinxTest, SilenceAndDamagedSamplesGiveNoTextAndNoCrash) {
    // Both an empty span and 16000 zero samples must yield an empty list rather than a blank line.
    EXPECT_TRUE(s_recognizer->transcribe({}, {}).isEmpty());
    EXPECT_TRUE(s_recognizer->transcribe(std::vector<float>(16000, 0.0f), {}).isEmpty());

    // Out-of-range and non-finite samples are clipped or zeroed, not turned into undefined
    // integer conversions; what comes back does not matter.
    std::vector<float> damaged = spoken("Walk me through your resume.");
    // Every 97th sample is overwritten, alternating by index parity: index 0 gets 40.0, index 97
    // NaN, index 194 40.0 and so on, with negative infinity appended at the end.
    for (std::size_t i = 0; i < damaged.size(); i += 97)
        damaged[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : 40.0f;
    damaged.push_back(-std::numeric_limits<float>::infinity());
    EXPECT_NO_THROW(s_recognizer->transcribe(damaged, {}));

    // The decoder is still sound after all that.
    EXPECT_EQ(s_recognizer->transcribe(spoken("Why do you want to work here?"), {}),
              QStringList{"why do you want to work here"});
}

TEST_F(PocketSphinxTest, AnotherLanguageIsRefused) {
    DecodingOptions german;
    german.language = QStringLiteral("de");
    // Setting the decoding language to German makes transcribe throw SpeechError instead of
    // returning text.
    EXPECT_THROW(s_recognizer->transcribe(spoken("Hello."), german), SpeechError);
}

TEST(PocketSphinxModel, AnIncompleteModelFolderIsAnErrorNamingThePart) {
    QTemporaryDir dir;
    // The folder holds only an empty en-us subfolder, so the constructor must throw and its
    // message must name en-us.lm.bin; reaching FAIL means the load succeeded.
    QDir(dir.path()).mkdir(QStringLiteral("en-us"));
    try {
        PocketSphinxRecognizer recognizer(dir.path());
        FAIL() << "an incomplete model loaded";
    } catch (const SpeechError& error) {
        EXPECT_TRUE(error.description().contains("en-us.lm.bin")) << error.what();
    }
    // isModelFolder agrees with the constructor: false for the incomplete folder, true for the
    // installed one.
    EXPECT_FALSE(PocketSphinxRecognizer::isModelFolder(dir.path()));
    EXPECT_TRUE(PocketSphinxRecognizer::isModelFolder(PocketSphinxBackend::installedModelFolder()));
}

// The identifier alone selects PocketSphinx: nothing is downloaded or written into the models
// folder, and an utterance queued before the load is transcribed once it is ready.
TEST(PocketSphinxModel, TheIdentifierLoadsTheInstalledModelThroughTheQueue) {
    TempHome home;
    const QString models = home.file(QStringLiteral("models"));
    Transcriber transcriber(std::make_shared<SpeechEngines>(), models);
    std::promise<QString> line;
    // The line callback checks that the speaker given to enqueue reaches the output, then hands
    // the text to the waiting future.
    transcriber.setOnLine([&line](Speaker who, const QString& text) {
        EXPECT_EQ(who, Speaker::them);
        line.set_value(text);
    });
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("q.wav"));
    ASSERT_FALSE(FliteVoice::speak("Tell me about a time something broke in production.", wav));
    transcriber.enqueue(FliteVoice::samples16k(wav), Speaker::them);

    std::promise<std::optional<QString>> loaded;
    // The completion callback receives nullopt on success or an error description, and the next
    // line requires nullopt.
    transcriber.load(QString::fromLatin1(PocketSphinxBackend::kModelIdentifier), {},
                     [&loaded](const std::optional<QString>& error) { loaded.set_value(error); });
    EXPECT_EQ(loaded.get_future().get(), std::nullopt);
    auto heard = line.get_future();
    // The queued utterance is decoded only after the load finishes, so the wait is bounded at 60
    // seconds to fail rather than hang.
    ASSERT_EQ(heard.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(heard.get(), "tell me about a time something broke in production");
    EXPECT_TRUE(QDir(models).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
