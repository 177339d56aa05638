#include "ScriptedRecognizer.h"

#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"
#include "support/TempHome.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace quillet;
using namespace quillet::test;
using Reply = ScriptedProvider::Reply;

namespace {

const QString kModel = QString::fromLatin1(ModelCatalog::kDefaultModel);

// Everything the queue reports, in order, as short texts.
class Recorder {
public:
    void attach(Transcriber& transcriber) {
        transcriber.setOnLine([this](Speaker who, const QString& text) {
            add(QStringLiteral("line:%1:%2").arg(speakerRawValue(who), text));
        });
        transcriber.setOnDropped([this](Speaker who, const QString& text) {
            add(QStringLiteral("dropped:%1:%2").arg(speakerRawValue(who), text));
        });
        transcriber.setOnBusyChange(
            [this](bool busy) { add(QStringLiteral("busy:%1").arg(busy)); });
        transcriber.setOnQueueDepth(
            [this](int depth) { add(QStringLiteral("depth:%1").arg(depth)); });
    }
    void add(const QString& event) {
        std::lock_guard lock(m_mutex);
        m_events.append(event);
        m_changed.notify_all();
    }
    // Waits (at most 10 s) until `event` has been recorded.
    bool waitFor(const QString& event) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_events.contains(event); });
    }
    QStringList events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_events;
};

std::vector<float> utterance(std::size_t samples, float value = 0.1f) {
    return std::vector<float>(samples, value);
}

class TranscriberTest : public testing::Test {
protected:
    void SetUp() override {
        provider = std::make_shared<ScriptedProvider>();
        transcriber = std::make_unique<Transcriber>(provider, home.file(QStringLiteral("models")),
                                                    [this] { return clock; });
        recorder.attach(*transcriber);
    }

    // Loads and waits for the outcome: empty on success, else the error.
    std::optional<QString> load(const QString& model = kModel,
                                std::vector<double>* progress = nullptr) {
        std::promise<std::optional<QString>> outcome;
        transcriber->load(
            model,
            [progress](double f) {
                if (progress)
                    progress->push_back(f);
            },
            [&outcome](const std::optional<QString>& error) { outcome.set_value(error); });
        auto future = outcome.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }

    TempHome home;
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(10, 15, 30), Qt::UTC);
    Recorder recorder; // outlives the queue, whose last callbacks may still be running
    std::shared_ptr<ScriptedProvider> provider;
    std::unique_ptr<Transcriber> transcriber;
};

} // namespace

TEST_F(TranscriberTest, TranscribesOneAtATimeInterviewerFirstAndReportsDepthAndBusyOnce) {
    ASSERT_EQ(load(), std::nullopt);
    provider->script({Reply::says({"first"}), Reply::says({"second"}), Reply::says({"third"}),
                      Reply::says({"fourth"})});
    provider->hold();
    transcriber->enqueue(utterance(1000), Speaker::them);
    provider->waitUntilHeld();
    transcriber->enqueue(utterance(1001), Speaker::me);
    transcriber->enqueue(utterance(1002), Speaker::them);
    transcriber->enqueue(utterance(1003), Speaker::me);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("depth:3")));
    provider->release();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));

    EXPECT_EQ(recorder.events(),
              QStringList({"busy:1", "depth:1", "depth:0", "depth:1", "depth:2", "depth:3",
                           "line:them:first", "depth:2", "line:them:second", "depth:1",
                           "line:me:third", "depth:0", "line:me:fourth", "busy:0"}));
    EXPECT_EQ(provider->events().filter(QStringLiteral("decode:10")),
              QStringList({"decode:1000", "decode:1002", "decode:1001", "decode:1003"}));

    // A later stretch of work is a new busy stretch.
    recorder.clear();
    transcriber->enqueue(utterance(1004), Speaker::me);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));
    EXPECT_EQ(recorder.events(),
              QStringList({"busy:1", "depth:1", "depth:0", "line:me:unscripted", "busy:0"}));
}

// The interviewer's utterances go ahead of the user's waiting ones, but each of the user's is
// passed over at most twice: a long run of questions never holds the user's lines back.
TEST_F(TranscriberTest, TheInterviewerGoesFirstWithoutStarvingTheUser) {
    struct Case {
        const char* queued; // waiting behind a decode, in arrival order: m = me, t = them
        const char* decoded;
    };
    const Case cases[] = {
        {"mmttt", "ttmmt"}, {"mtmt", "ttmm"}, {"mm", "mm"}, {"tt", "tt"}, {"tmtttm", "tttmtm"},
    };
    ASSERT_EQ(load(), std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        const qsizetype before = provider->events().size(); // only this case's decodes count
        provider->hold();
        transcriber->enqueue(utterance(900), Speaker::them);
        provider->waitUntilHeld();
        const QString queued = QString::fromLatin1(c.queued);
        for (qsizetype i = 0; i < queued.size(); ++i)
            transcriber->enqueue(utterance(std::size_t(2000 + 10 * i)),
                                 queued[i] == u'm' ? Speaker::me : Speaker::them);
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("depth:%1").arg(queued.size())));
        recorder.clear();
        provider->release();
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));
        QString order;
        for (const QString& event :
             provider->events().mid(before).filter(QStringLiteral("decode:2"))) {
            const int index = (event.mid(7).toInt() - 2000) / 10;
            order += queued[index];
        }
        EXPECT_EQ(order, QString::fromLatin1(c.decoded));
    }
}

TEST_F(TranscriberTest, FiltersWhatWhisperWritesForSilenceAndNoise) {
    struct Case {
        QStringList results;
        QString expected; // empty: nothing reported
    };
    const std::vector<Case> cases{
        {{" Thank you."}, "dropped:me:Thank you."},
        {{" Thank you for having me."}, "line:me:Thank you for having me."},
        {{"..."}, "dropped:me:..."},
        {{"  \n\t "}, ""},
        {{}, ""},
        {{"[BLANK_AUDIO]"}, "dropped:me:[BLANK_AUDIO]"},
        {{"[_BLANK_AUDIO_]"}, "dropped:me:[_BLANK_AUDIO_]"},
        {{"(Music)"}, "dropped:me:(Music)"},
        {{" you"}, "dropped:me:you"},
        {{"Bye!"}, "dropped:me:Bye!"},
        {{"Thanks for watching!"}, "dropped:me:Thanks for watching!"},
        {{"[silence]"}, "dropped:me:[silence]"},
        {{" Tell me", "about yourself. "}, "line:me:Tell me about yourself."},
        {{"You know"}, "line:me:You know"},
        {{"Ünïcode wörds"}, "line:me:Ünïcode wörds"},
    };
    std::vector<Reply> replies;
    for (const Case& c : cases)
        replies.push_back(Reply::says(c.results));
    provider->script(replies);
    for (std::size_t i = 0; i < cases.size(); ++i)
        transcriber->enqueue(utterance(100 + i), Speaker::me);
    ASSERT_EQ(load(), std::nullopt); // after queueing: all in one busy stretch
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));

    const QStringList reported = recorder.events().filter(QRegularExpression("^(line|dropped):"));
    QStringList expected;
    for (const Case& c : cases)
        if (!c.expected.isEmpty())
            expected.append(c.expected);
    EXPECT_EQ(reported, expected);
}

TEST_F(TranscriberTest, UtterancesQueuedBeforeTheFirstLoadWaitForItsWarmUp) {
    transcriber->enqueue(utterance(1234), Speaker::them);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("depth:1")));
    EXPECT_EQ(recorder.events(), QStringList({"busy:1", "depth:1"}));
    EXPECT_TRUE(provider->events().isEmpty());

    provider->script({Reply::says({"hello there"})});
    ASSERT_EQ(load(), std::nullopt);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));
    const QStringList events = provider->events();
    ASSERT_EQ(events.size(), 4);
    EXPECT_TRUE(events[0].startsWith("download:"));
    EXPECT_TRUE(events[1].startsWith("create:"));
    EXPECT_EQ(events.mid(2), QStringList({"decode:8000", "decode:1234"})); // warm-up first
    EXPECT_TRUE(recorder.events().contains("line:them:hello there"));
}

TEST_F(TranscriberTest, AFailedLoadKeepsTheQueueWaitingAndTheOldModel) {
    provider->failDownload(QStringLiteral("no network"));
    transcriber->enqueue(utterance(1234), Speaker::them);
    EXPECT_EQ(load(), QStringLiteral("no network"));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("depth:1")));
    EXPECT_EQ(recorder.events(), QStringList({"busy:1", "depth:1"}));

    // A local model loads; the waiting utterance goes through; a failed switch to another
    // model keeps this one.
    QTemporaryDir local;
    ASSERT_EQ(load(local.path()), std::nullopt);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));
    EXPECT_EQ(load(QStringLiteral("openai_whisper-base.en")), QStringLiteral("no network"));
    transcriber->enqueue(utterance(1235), Speaker::me);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("line:me:unscripted")));
}

TEST_F(TranscriberTest, LoadUsesTheCachedFolderAndRefetchesOnceWhenItIsBroken) {
    // Loading the same model again touches nothing and reports completion.
    std::vector<double> progress;
    ASSERT_EQ(load(kModel, &progress), std::nullopt);
    const int before = int(provider->events().size());
    progress.clear();
    ASSERT_EQ(load(kModel, &progress), std::nullopt);
    EXPECT_EQ(progress, std::vector<double>({1.0}));
    EXPECT_EQ(provider->events().size(), before);

    // A fresh queue finds a cached folder whose name merely ends with the identifier; an
    // empty one (left by a download that never completed) is no cache.
    const QString repository = ModelCatalog::repositoryFolder(home.file("models"));
    const QString cached = repository + QStringLiteral("/prefix-") + kModel;
    QDir().mkpath(repository + QStringLiteral("/empty-") + kModel);
    test::writeFile(cached + QStringLiteral("/model.bin"), "weights");
    QDir().mkpath(repository + QStringLiteral("/another-model"));
    auto fresh = std::make_shared<ScriptedProvider>();
    Transcriber second(fresh, home.file("models"));
    std::promise<std::optional<QString>> done;
    second.load(kModel, {}, [&](const std::optional<QString>& e) { done.set_value(e); });
    ASSERT_EQ(done.get_future().get(), std::nullopt);
    EXPECT_EQ(fresh->events(), QStringList({"create:" + cached, "decode:8000"}));

    // When that cached copy does not load: one message, one download, then the new copy.
    auto broken = std::make_shared<ScriptedProvider>();
    broken->failCreateFrom(cached);
    Transcriber third(broken, home.file("models"));
    testing::internal::CaptureStdout();
    std::promise<std::optional<QString>> reloaded;
    third.load(kModel, {}, [&](const std::optional<QString>& e) { reloaded.set_value(e); });
    ASSERT_EQ(reloaded.get_future().get(), std::nullopt);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Transcriber] cached model failed to load, re-fetching: not a model: " +
                       cached.toStdString() + "\n");
    const QStringList events = broken->events();
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[1], "download:" + kModel);
    EXPECT_TRUE(events[2].startsWith("create:") && events[2] != "create:" + cached);
}

TEST_F(TranscriberTest, KeepsEveryUtteranceAsFloatWavEvenWhenItsDecodeFails) {
    const QString folder = home.file(QStringLiteral("audio/session-20240501-121530"));
    transcriber->setRetainDirectory(folder);
    // The interviewer's two go first; then the user's first fails and their second decodes.
    provider->script({Reply::says({"third"}), Reply::says({"fourth"}),
                      Reply::fails("decoder exploded"), Reply::says({"second"})});
    std::vector<float> first(1600);
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = float(i) / 1600.0f - 0.5f;
    testing::internal::CaptureStdout();
    transcriber->enqueue(first, Speaker::me);
    transcriber->enqueue(utterance(1601), Speaker::me); // same speaker, same second
    transcriber->enqueue(utterance(1602), Speaker::them);
    transcriber->enqueue({}, Speaker::them); // empty: no file
    ASSERT_EQ(load(), std::nullopt);         // after queueing: all in one busy stretch
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Transcriber] decoder exploded\n");

    EXPECT_EQ(recorder.events().filter(QRegularExpression("^(line|dropped):")),
              QStringList({"line:them:third", "line:them:fourth", "line:me:second"}));
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({"2024-05-01T101530Z-me-2.wav", "2024-05-01T101530Z-me.wav",
                                  "2024-05-01T101530Z-them.wav"}));

    SF_INFO info{};
    SNDFILE* wav = sf_open(QFile::encodeName(folder + "/2024-05-01T101530Z-me.wav").constData(),
                           SFM_READ, &info);
    ASSERT_NE(wav, nullptr);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> back(first.size() + 10);
    EXPECT_EQ(sf_readf_float(wav, back.data(), sf_count_t(back.size())), sf_count_t(first.size()));
    back.resize(first.size());
    EXPECT_EQ(back, first) << "samples kept unchanged";
    sf_close(wav);
}

TEST_F(TranscriberTest, RetainFolderThatCannotBeCreatedIsIgnored) {
    writeFile(home.file("blocker"), "a file where the folder should go");
    transcriber->setRetainDirectory(home.file("blocker/audio"));
    ASSERT_EQ(load(), std::nullopt);
    provider->script({Reply::says({"still transcribed"})});
    transcriber->enqueue(utterance(500), Speaker::me);
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("line:me:still transcribed")));
}

TEST_F(TranscriberTest, DestroyingMidDecodeFinishesCleanly) {
    ASSERT_EQ(load(), std::nullopt);
    provider->hold();
    transcriber->enqueue(utterance(700), Speaker::me);
    transcriber->enqueue(utterance(701), Speaker::me);
    provider->waitUntilHeld();
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        provider->release();
    });
    transcriber.reset(); // waits for the decode in flight, starts at most the one queued
    releaser.join();
    EXPECT_LE(provider->decodes(), 2);
}

// A look at an utterance still being spoken reports its accepted text (empty for noise) and
// nothing else: no line, no busy stretch, no depth.
TEST_F(TranscriberTest, ALookReportsTheWordsSoFarAndNothingElse) {
    ASSERT_EQ(load(), std::nullopt);
    provider->script({Reply::says({" Tell me about "}), Reply::says({" Thank you."})});
    for (const QString expected : {"look:Tell me about", "look:"}) {
        transcriber->look(utterance(16000), [this](const Transcriber::Look& look) {
            recorder.add(QStringLiteral("look:") + look.text);
        });
        ASSERT_TRUE(recorder.waitFor(expected));
    }
    EXPECT_EQ(recorder.events(), QStringList({"look:Tell me about", "look:"}));
}

// A finished utterance always goes first: queued while a look decodes, it stops that decode,
// and nothing of the look is reported, even from a recognizer that cannot be stopped.
TEST_F(TranscriberTest, AnUtteranceQueuedDuringALookAbandonsIt) {
    ASSERT_EQ(load(), std::nullopt);
    for (const bool stoppable : {true, false}) {
        SCOPED_TRACE(stoppable ? "stoppable" : "runs its course");
        recorder.clear();
        if (!stoppable) {
            provider->ignoreStops();
            provider->script({Reply::says({"tell me about"})}); // the look's, thrown away
        }
        provider->script({Reply::says({"the whole question"})});
        provider->hold();
        transcriber->look(utterance(16000), [this](const Transcriber::Look& look) {
            recorder.add(QStringLiteral("look:") + look.text);
        });
        provider->waitUntilHeld();
        transcriber->enqueue(utterance(32000), Speaker::them);
        if (stoppable)
            ASSERT_TRUE(provider->waitForEvent(QStringLiteral("stopped:16000")));
        else
            ASSERT_TRUE(recorder.waitFor(QStringLiteral("depth:1")));
        provider->release();
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));
        EXPECT_EQ(recorder.events(), QStringList({"busy:1", "depth:1", "depth:0",
                                                  "line:them:the whole question", "busy:0"}));
    }
}

// Only an idle queue with a model looks: not before the first load, not while an utterance
// waits or decodes, not beside another look.
TEST_F(TranscriberTest, OnlyAnIdleQueueLooks) {
    const auto look = [this](std::size_t samples) {
        transcriber->look(utterance(samples), [this, samples](const Transcriber::Look&) {
            recorder.add(QStringLiteral("look:%1").arg(samples));
        });
    };
    look(16000);
    ASSERT_EQ(load(), std::nullopt);
    provider->hold();
    transcriber->enqueue(utterance(1000), Speaker::them);
    provider->waitUntilHeld();
    look(16001);
    provider->release();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));

    provider->hold();
    look(16002);
    provider->waitUntilHeld();
    look(16003);
    provider->release();
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("look:16002")));
    EXPECT_EQ(provider->events().filter(QRegularExpression("^decode:1[06]")),
              QStringList({"decode:1000", "decode:16002"}));
    EXPECT_EQ(recorder.events().filter(QStringLiteral("look:")), QStringList{"look:16002"});
}

// An utterance looked at in its closing silence, with nothing but silence after the look, takes
// the look's decode as its own: one decode, reported as its line (or its dropped line), kept on
// disk whole, and timed with the look's decode. It waits for a look still under way rather than
// stopping it. Another utterance queued first still goes first and abandons the look; an
// utterance whose look never ran is decoded as ever.
TEST_F(TranscriberTest, AnUtteranceTakesTheWordsOfTheLookIntoItsClosingSilence) {
    struct Case {
        const char* name;
        const char* says;
        bool lookStillRunning;
        bool microphoneFirst;
        bool lookRan;
        QStringList events; // after the look's own
        int decodes;        // past the warm-up
    };
    const Case cases[] = {
        {"finished first",
         "So what broke?",
         false,
         false,
         true,
         {"busy:1", "depth:1", "depth:0", "line:them:So what broke?", "busy:0"},
         1},
        {"still running",
         "So what broke?",
         true,
         false,
         true,
         {"busy:1", "depth:1", "depth:0", "line:them:So what broke?", "busy:0"},
         1},
        {"noise",
         "Thank you.",
         false,
         false,
         true,
         {"busy:1", "depth:1", "depth:0", "dropped:them:Thank you.", "busy:0"},
         1},
        {"microphone first",
         "So what broke?",
         true,
         true,
         true,
         {"busy:1", "depth:1", "depth:0", "depth:1", "line:me:mine", "depth:0", "line:them:whole",
          "busy:0"},
         3},
        {"never looked",
         "So what broke?",
         false,
         false,
         false,
         {"busy:1", "depth:1", "depth:0", "line:them:whole", "busy:0"},
         1},
    };
    ASSERT_EQ(load(), std::nullopt);
    std::uint64_t closing = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = home.file(QStringLiteral("audio/%1").arg(c.name));
        transcriber->setRetainDirectory(folder);
        recorder.clear();
        ++closing;
        const int before = provider->decodes();
        std::optional<Transcriber::Look> seen;
        std::mutex seenMutex;
        // An abandoned look's decode takes no reply.
        if (c.microphoneFirst)
            provider->script({Reply::says({"mine"}), Reply::says({"whole"})});
        else if (c.lookRan)
            provider->script({Reply::says({c.says})});
        else
            provider->script({Reply::says({"whole"})});
        if (c.lookStillRunning)
            provider->hold();
        if (c.lookRan)
            transcriber->look(
                utterance(16000),
                [&](const Transcriber::Look& look) {
                    std::lock_guard lock(seenMutex);
                    seen = look;
                    recorder.add(QStringLiteral("look"));
                },
                closing);
        if (c.lookStillRunning) {
            provider->waitUntilHeld();
        } else if (c.lookRan) {
            ASSERT_TRUE(recorder.waitFor(QStringLiteral("look")));
        }
        recorder.clear();
        if (c.microphoneFirst)
            transcriber->enqueue(utterance(8001), Speaker::me); // 8000 would be a warm-up
        ChunkTiming timing;
        timing.closingLook = c.lookRan ? closing : closing + 1000; // never a look's
        transcriber->enqueue(utterance(22400), Speaker::them, timing);
        if (c.lookStillRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The utterance waits for its look, which is not stopped; another one stops it.
            EXPECT_EQ(provider->events().contains(QStringLiteral("stopped:16000")),
                      c.microphoneFirst);
            provider->release();
        }
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("busy:0")));
        EXPECT_EQ(recorder.events().filter(QRegularExpression("^(?!look)")), c.events);
        EXPECT_EQ(provider->decodes() - before, c.decodes);
        {
            std::lock_guard lock(seenMutex);
            if (c.lookRan && !c.microphoneFirst) {
                ASSERT_TRUE(seen);
                EXPECT_EQ(seen->text, QString(c.says) == "Thank you." ? QString() : c.says);
                EXPECT_GE(seen->seconds, 0.0);
            }
        }
        // The whole utterance is kept, whichever decode gave its words.
        SF_INFO info{};
        const QStringList files = QDir(folder).entryList({"*-them.wav"}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        SNDFILE* wav =
            sf_open(QFile::encodeName(folder + "/" + files[0]).constData(), SFM_READ, &info);
        ASSERT_NE(wav, nullptr);
        EXPECT_EQ(info.frames, 22400);
        sf_close(wav);
    }
}
