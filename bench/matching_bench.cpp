// Cost of the work done on the main thread for every transcribed line.
#include "core/JsonPreferencesStore.h"
#include "core/VirtualScheduler.h"
#include "language/PhraseMatching.h"
#include "records/SessionLog.h"
#include "session/SessionViewModel.h"
#include "session/engine/CloseMatching.h"
#include "session/engine/ParaphraseGuess.h"
#include "session/engine/TextMatching.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

const QString kThirtyWords = QStringLiteral(
    "So, tell me about a time when something BROKE in production — and walk me through how you "
    "handled it, what you learned, and what you'd do differently next time around!");

// The question in other word forms than the cue "broke in production": the exact test fails
// over the whole bank and the close test finds it.
const QString kThirtyWordsClose = QStringLiteral(
    "So, tell me about a time when something was broken in productions — and walk me through how "
    "you handled it, what you learned, and what you'd do differently next time!");

// Thirty words that ask nothing: both tests and the guess run, and find nothing.
const QString kThirtyWordsUnmatched = QStringLiteral(
    "Sorry, you cut out for a second there — could you say that again? I think the connection "
    "dropped while my colleague was sharing the slides with everyone on the call today.");

// Thirty words that tell, carrying the cue "broke in production": the asking test keeps its
// card down, and the line that asks after it is guessed at.
const QString kThirtyWordsStatement = QStringLiteral(
    "Last quarter something broke in production during the migration, and our team spent the "
    "whole weekend on it. How are you with weekends on call, by the way, generally speaking?");

// `count` answers (1,000 unless said) with 4 cues each, none of which the benchmark lines hit
// until the last answer, so every cue is tested.
QList<Answer> largeBank(int count = 1000) {
    QList<Answer> answers;
    for (int i = 0; i < count; ++i) {
        Answer a;
        a.id = QStringLiteral("answer-%1").arg(i);
        a.question = QStringLiteral("Question number %1?").arg(i);
        for (int c = 0; c < 4; ++c)
            a.cues.append(QStringLiteral("cue phrase %1 variant %2").arg(i).arg(c));
        for (int b = 0; b < 4; ++b)
            a.beats.append({QStringLiteral("beat %1").arg(b), {QStringLiteral("key%1").arg(b)}});
        answers.append(a);
    }
    answers.last().cues.append(QStringLiteral("broke in production"));
    return answers;
}

Answer twelveBeatCard() {
    Answer a{QStringLiteral("big"),
             QStringLiteral("Big question"),
             {QStringLiteral("big question")},
             {}};
    for (int b = 0; b < 12; ++b)
        a.beats.append(
            {QStringLiteral("beat %1").arg(b),
             {QStringLiteral("keyword%1 phrase").arg(b), QStringLiteral("alt%1").arg(b)}});
    return a;
}

struct Session {
    QTemporaryDir dir;
    VirtualScheduler scheduler;
    JsonPreferencesStore preferences{dir.filePath(QStringLiteral("preferences.json"))};
    SessionLog log{dir.filePath(QStringLiteral("logs")), [this] { return scheduler.now(); }};
    SessionViewModel controller;
    explicit Session(AnswerBank bank)
        : controller(std::move(bank), &log, dir.filePath(QStringLiteral("banks")),
                     SessionServices{
                         .scheduler = &scheduler, .preferences = &preferences, .bankSources = {}}) {
    }
};

// The line as a recognizer writes it, with one em dash in it.
void BM_Normalize30Words(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(normalize(kThirtyWords));
}
BENCHMARK(BM_Normalize30Words);

void BM_Normalize30WordsAscii(benchmark::State& state) {
    QString text = kThirtyWords;
    text.replace(QChar(0x2014), QLatin1Char('-'));
    for (auto _ : state)
        benchmark::DoNotOptimize(normalize(text));
}
BENCHMARK(BM_Normalize30WordsAscii);

void BM_Normalize30WordsNonAscii(benchmark::State& state) {
    const QString text = kThirtyWords + QStringLiteral(" — café Straße");
    for (auto _ : state)
        benchmark::DoNotOptimize(normalize(text));
}
BENCHMARK(BM_Normalize30WordsNonAscii);

void BM_BestMatch1000Answers(benchmark::State& state) {
    const QList<Answer> answers = largeBank();
    for (auto _ : state)
        benchmark::DoNotOptimize(bestMatch(kThirtyWords, answers));
}
BENCHMARK(BM_BestMatch1000Answers)->Unit(benchmark::kMicrosecond);

// The two tests after the exact one, alone, on the two unmatched lines the live step joins.
void BM_CloseMatchUnmatched(benchmark::State& state) {
    const CloseMatcher matcher(largeBank(int(state.range(0))));
    const QString window = kThirtyWordsUnmatched + QLatin1Char(' ') + kThirtyWordsUnmatched;
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher.bestMatch(window));
}
BENCHMARK(BM_CloseMatchUnmatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_GuessUnmatched(benchmark::State& state) {
    const ParaphraseGuesser guesser(largeBank(int(state.range(0))));
    const QString window = kThirtyWordsUnmatched + QLatin1Char(' ') + kThirtyWordsUnmatched;
    for (auto _ : state)
        benchmark::DoNotOptimize(guesser.guess(window));
}
BENCHMARK(BM_GuessUnmatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_BestMatchUnmatched1000Answers(benchmark::State& state) {
    const QList<Answer> answers = largeBank();
    const QString window = kThirtyWordsUnmatched + QLatin1Char(' ') + kThirtyWordsUnmatched;
    for (auto _ : state)
        benchmark::DoNotOptimize(bestMatch(window, answers));
}
BENCHMARK(BM_BestMatchUnmatched1000Answers)->Unit(benchmark::kMicrosecond);

void BM_IngestInterviewerLine1000Answers(benchmark::State& state) {
    AnswerBank bank;
    bank.answers = largeBank();
    Session s(bank);
    for (auto _ : state)
        s.controller.ingest(Speaker::them, kThirtyWords);
    s.log.flush();
}
BENCHMARK(BM_IngestInterviewerLine1000Answers)->Unit(benchmark::kMicrosecond);

// The interviewer-line step with every test (sentences, the asking test, the exact and the close
// test, the guess): a line the close test matches (which empties the window), a line nothing
// matches (matched, as live, together with the one before it), and a statement holding a cue,
// against 1,000 and 10,000 answers.
void BM_IngestInterviewerLineBothTests(benchmark::State& state, const QString& line) {
    AnswerBank bank;
    bank.answers = largeBank(int(state.range(0)));
    Session s(bank);
    for (auto _ : state) {
        s.controller.ingest(Speaker::them, line);
        state.PauseTiming();
        s.controller.dismissCard(); // the next line brings its card up anew
        state.ResumeTiming();
    }
    s.log.flush();
}
BENCHMARK_CAPTURE(BM_IngestInterviewerLineBothTests, close, kThirtyWordsClose)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IngestInterviewerLineBothTests, unmatched, kThirtyWordsUnmatched)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IngestInterviewerLineBothTests, statement, kThirtyWordsStatement)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_IngestInterviewerLine10000Answers(benchmark::State& state) {
    AnswerBank bank;
    bank.answers = largeBank(10000);
    Session s(bank);
    for (auto _ : state)
        s.controller.ingest(Speaker::them, kThirtyWords);
    s.log.flush();
}
BENCHMARK(BM_IngestInterviewerLine10000Answers)->Unit(benchmark::kMicrosecond);

void BM_IngestUserLine12Beats(benchmark::State& state) {
    AnswerBank bank;
    bank.answers = {twelveBeatCard()};
    Session s(bank);
    s.controller.surface(bank.answers.first(), QStringLiteral("manual"));
    for (auto _ : state)
        s.controller.ingest(Speaker::me, kThirtyWords);
    s.log.flush();
}
BENCHMARK(BM_IngestUserLine12Beats)->Unit(benchmark::kMicrosecond);

} // namespace
