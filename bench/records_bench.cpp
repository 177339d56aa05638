// The chronic-drops count runs on the interface thread each time the Bank tab opens, over
// every session log ever written: 1,000 logs of 200 records each here.
#include "records/Debrief.h"
#include "records/LogRunsCache.h"
#include "records/SessionRecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillet;

namespace {

constexpr int kLogs = 1000;
constexpr int kRecordsPerLog = 200;
constexpr int kAnswers = 20;
constexpr int kBeatsPerAnswer = 5;

QList<Answer> bank() {
    QList<Answer> answers;
    for (int i = 0; i < kAnswers; ++i) {
        Answer a{QStringLiteral("answer-%1").arg(i), QStringLiteral("Question %1?").arg(i), {}, {}};
        for (int b = 0; b < kBeatsPerAnswer; ++b)
            a.beats.append(
                {QStringLiteral("Beat %1 of answer %2").arg(b).arg(i), {QStringLiteral("key")}});
        answers.append(a);
    }
    return answers;
}

SessionRecord record(const QDateTime& ts, const char* kind) {
    SessionRecord r;
    r.ts = ts;
    r.kind = QString::fromLatin1(kind);
    return r;
}

// A plausible session: a card every 10 records, an interviewer line, the user's lines ticking
// beats, now and then a hand toggle or a noise drop.
QByteArray sessionLog(int seed) {
    QByteArray out;
    QDateTime ts = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC).addDays(seed);
    QString answer;
    for (int i = 0; i < kRecordsPerLog; ++i) {
        ts = ts.addSecs(3);
        SessionRecord r;
        if (i % 10 == 0) {
            answer =
                QStringLiteral("answer-%1").arg((seed + i / 10) % (kAnswers + 2)); // some unknown
            r = record(ts, "card");
            r.answer = answer;
            r.via = QStringLiteral("cue");
        } else if (i % 10 == 1) {
            r = record(ts, "line");
            r.who = QStringLiteral("them");
            r.text =
                QStringLiteral("So tell me about the time you had to handle question number %1")
                    .arg(i);
            r.answer = answer;
        } else if (i % 10 == 7) {
            r = record(ts, "toggle");
            r.answer = answer;
            r.beat = (seed + i) % kBeatsPerAnswer;
            r.covered = (i % 3) != 0;
        } else if (i % 10 == 9) {
            r = record(ts, "dropped");
            r.who = QStringLiteral("me");
            r.text = QStringLiteral("Thank you.");
        } else {
            r = record(ts, "line");
            r.who = QStringLiteral("me");
            r.text = QStringLiteral(
                "Right, and what I did there was roll back first, then look at the migration");
            r.answer = answer;
            r.newlyCovered = QList<int>{(seed * 7 + i) % kBeatsPerAnswer};
        }
        out += encodeRecordLine(r);
    }
    return out;
}

struct LogsFolder {
    QTemporaryDir dir;
    LogsFolder() {
        for (int i = 0; i < kLogs; ++i) {
            QFile file(
                dir.filePath(QStringLiteral("session-%1.jsonl").arg(i, 6, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly) || file.write(sessionLog(i)) < 0)
                qFatal("cannot write the benchmark's logs");
        }
    }
};

LogsFolder& logs() {
    static LogsFolder folder;
    return folder;
}

// The first count of a run: every log read and summarized.
void BM_ChronicDropsCold(benchmark::State& state) {
    const QList<Answer> answers = bank();
    const QString folder = logs().dir.path();
    for (auto _ : state) {
        LogRunsCache cache;
        benchmark::DoNotOptimize(Debrief::chronicDrops(answers, folder, 2, cache));
    }
}
BENCHMARK(BM_ChronicDropsCold)->Unit(benchmark::kMillisecond);

// Every later count, with no log changed since the previous one.
void BM_ChronicDropsWarm(benchmark::State& state) {
    const QList<Answer> answers = bank();
    const QString folder = logs().dir.path();
    LogRunsCache cache;
    Debrief::chronicDrops(answers, folder, 2, cache);
    for (auto _ : state)
        benchmark::DoNotOptimize(Debrief::chronicDrops(answers, folder, 2, cache));
}
BENCHMARK(BM_ChronicDropsWarm)->Unit(benchmark::kMillisecond);

// The common case while a session runs: the current log grew since the last count.
void BM_ChronicDropsOneLogGrew(benchmark::State& state) {
    const QList<Answer> answers = bank();
    const QString folder = logs().dir.path();
    LogRunsCache cache;
    Debrief::chronicDrops(answers, folder, 2, cache);
    QFile current(QDir(folder).filePath(QStringLiteral("session-999999.jsonl")));
    if (!current.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        qFatal("cannot write the benchmark's current log");
    current.write(sessionLog(0));
    SessionRecord line = record(QDateTime::currentDateTimeUtc(), "line");
    line.who = QStringLiteral("them");
    line.text = QStringLiteral("And one more question");
    const QByteArray bytes = encodeRecordLine(line);
    for (auto _ : state) {
        current.write(bytes);
        benchmark::DoNotOptimize(Debrief::chronicDrops(answers, folder, 2, cache));
    }
    current.remove();
}
BENCHMARK(BM_ChronicDropsOneLogGrew)->Unit(benchmark::kMillisecond);

// One log line read back, the unit of the cold count.
void BM_DecodeRecordLine(benchmark::State& state) {
    const QByteArray line = sessionLog(1).split('\n').at(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeRecordLine(line));
}
BENCHMARK(BM_DecodeRecordLine)->Unit(benchmark::kMicrosecond);

} // namespace
