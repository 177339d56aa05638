// The chronic-drops count runs on the interface thread each time the Bank tab opens, over
// every session log ever written: 1,000 logs of 200 records each here. The debrief of a long
// interview (90 minutes, 3,000 lines with their speech timings) must be written within 1 s,
// and each answer's progress over 200 logs drawn within 2 s, without a warm cache.
#include "records/AnswerProgress.h"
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

// 90 minutes of interview: 30 questions, each followed by a hundred timed lines of answer
// (with fillers), 3,000 lines in all.
QByteArray longTimedSession(const QDateTime& start, int lines) {
    QByteArray out;
    QString answer;
    double at = 0;
    const double perLine = 90.0 * 60.0 / lines;
    for (int i = 0; i < lines; ++i) {
        const QDateTime spoken = start.addMSecs(qint64(at * 1000));
        const QDateTime heard = spoken.addMSecs(qint64(perLine * 900));
        if (i % 100 == 0) {
            answer = QStringLiteral("answer-%1").arg((i / 100) % kAnswers);
            SessionRecord card = record(heard, "card");
            card.answer = answer;
            card.via = QStringLiteral("cue");
            out += encodeRecordLine(card);
        }
        SessionRecord r = record(heard, "line");
        r.who = QString::fromLatin1(i % 100 == 0 ? "them" : "me");
        r.text = i % 100 == 0
                     ? QStringLiteral("So tell me about the time you handled question %1").arg(i)
                     : QStringLiteral("Um, and what I did there was, like, roll back first and "
                                      "then, you know, look at the migration");
        r.answer = answer;
        if (i % 100 != 0)
            r.newlyCovered = QList<int>{i % kBeatsPerAnswer};
        r.speech = SpeechSpan{spoken, perLine * 0.8};
        out += encodeRecordLine(r);
        at += perLine;
    }
    return out;
}

// The report of a long interview as the app writes it when listening stops: read, summarized,
// drawn, with chronic drops and progress over a folder holding only this log.
void BM_DebriefOfA90MinuteSession(benchmark::State& state) {
    QTemporaryDir dir;
    const QString logsFolder = dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(logsFolder);
    const QString log = QDir(logsFolder).filePath(QStringLiteral("session-20260101-090000.jsonl"));
    QFile file(log);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(longTimedSession(QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC), 3000)) < 0)
        qFatal("cannot write the benchmark's log");
    file.close();
    const QList<Answer> answers = bank();
    const DebriefFolders folders{logsFolder, dir.filePath(QStringLiteral("debriefs")), {}};
    for (auto _ : state) {
        LogRunsCache::shared().clear(); // the session's own log is new to the cache
        benchmark::DoNotOptimize(Debrief::writeReport(log, answers, folders));
    }
}
BENCHMARK(BM_DebriefOfA90MinuteSession)->Unit(benchmark::kMillisecond);

// Each answer's progress over 200 logs of rehearsals and interviews (300 timed lines each),
// every log read afresh.
void BM_ProgressOver200LogsCold(benchmark::State& state) {
    QTemporaryDir dir;
    for (int i = 0; i < 200; ++i) {
        QFile file(
            dir.filePath(QStringLiteral("session-%1.jsonl").arg(i, 6, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(longTimedSession(
                QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC).addDays(i), 300)) < 0)
            qFatal("cannot write the benchmark's logs");
    }
    const QList<Answer> answers = bank();
    for (auto _ : state) {
        LogRunsCache cache;
        benchmark::DoNotOptimize(answerProgress(answers, dir.path(), 20, cache));
    }
}
BENCHMARK(BM_ProgressOver200LogsCold)->Unit(benchmark::kMillisecond);

} // namespace
