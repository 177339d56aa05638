// Cost of the work done on the main thread for every transcribed line.
#include "bank/PhraseMatching.h"
#include "core/JsonPreferencesStore.h"
#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/SessionViewModel.h"
#include "session/engine/TextMatching.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

const QString kThirtyWords = QStringLiteral(
    "So, tell me about a time when something BROKE in production — and walk me through how you "
    "handled it, what you learned, and what you'd do differently next time around!");

// 1,000 answers with 4 cues each, none of which the benchmark lines hit until the last answer,
// so every cue is tested.
QList<Answer> largeBank() {
    QList<Answer> answers;
    for (int i = 0; i < 1000; ++i) {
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

void BM_IngestInterviewerLine1000Answers(benchmark::State& state) {
    AnswerBank bank;
    bank.answers = largeBank();
    Session s(bank);
    for (auto _ : state)
        s.controller.ingest(Speaker::them, kThirtyWords);
    s.log.flush();
}
BENCHMARK(BM_IngestInterviewerLine1000Answers)->Unit(benchmark::kMicrosecond);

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
