// A push of a 100-answer bank through `quillet mcp`, timed as the assistant's client sees it:
// from the request's line written to the reply's line read. The target is under 50 ms, fsync
// of the bank and of its folder included.
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// With kBeats, this sets the bank's size: 100 cards, each with 5 beats.
constexpr int kAnswers = 100;
constexpr int kBeats = 5;

// Cards as a person prepares them: four cues, five beats of three keys each, lint-clean.
QJsonArray answers() {
    // Each card gets an id from answer-0 to answer-99, 4 cues and 5 beats of 3 keys each, which is
    // 15 keys per card and 1,500 in all.
    QJsonArray out;
    for (int i = 0; i < kAnswers; ++i) {
        QJsonArray cues;
        for (int c = 0; c < 4; ++c)
            cues.append(QStringLiteral("question phrase %1 variant %2").arg(i).arg(c));
        QJsonArray beats;
        for (int b = 0; b < kBeats; ++b) {
            QJsonArray keys;
            for (int k = 0; k < 3; ++k)
                keys.append(QStringLiteral("keyword%1x%2x%3").arg(i).arg(b).arg(k));
            beats.append(QJsonObject{
                {"text", QStringLiteral("Talking point %1 of answer %2, short").arg(b).arg(i)},
                {"keys", keys}});
        }
        out.append(
            QJsonObject{{"id", QStringLiteral("answer-%1").arg(i)},
                        {"question", QStringLiteral("What would you say to question %1?").arg(i)},
                        {"cues", cues},
                        {"beats", beats}});
    }
    return out;
}

QByteArray readLine(QProcess& process) {
    // A reply is given 30 s. If nothing arrives in time, the partial or empty line parses to an
    // empty object, and the check below counts that as a failed push.
    QDeadlineTimer deadline(30000);
    while (!process.canReadLine() && !deadline.hasExpired())
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    return process.readLine();
}

void PushHundredAnswerBank(benchmark::State& state) {
    QTemporaryDir home;
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the server's home at a temporary folder, so the pushed bank is written there.
    env.insert("QUILLET_HOME", home.path());
    server.setProcessEnvironment(env);
    server.start(QStringLiteral(QUILLET_EXECUTABLE), {"mcp"});
    if (!server.waitForStarted()) {
        state.SkipWithError("quillet mcp did not start");
        return;
    }
    const QJsonObject params{
        {"name", "push_bank"},
        {"arguments", QJsonObject{{"slug", "bench"}, {"title", "Bench"}, {"answers", answers()}}}};
    // Compact JSON followed by a newline makes the request a single line, which matches how
    // replies are read, one line each.
    const QByteArray line = QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                                      {"id", 1},
                                                      {"method", "tools/call"},
                                                      {"params", params}})
                                .toJson(QJsonDocument::Compact) +
                            '\n';
    state.counters["request_bytes"] = double(line.size());
    for (auto _ : state) {
        // Every iteration sends the same request with the same slug, so each push after the first
        // writes over the bank the one before it pushed.
        server.write(line);
        const QJsonObject reply = QJsonDocument::fromJson(readLine(server)).object();
        // The default of true means a reply with no result or no isError also counts as a failure,
        // which stops the loop.
        if (reply.value("result").toObject().value("isError").toBool(true)) {
            state.SkipWithError("the push failed");
            break;
        }
    }
    // Closes the server's input before waiting for it to exit.
    server.closeWriteChannel();
    server.waitForFinished();
}
// Real time is used because the work happens in the server process, which this thread's processor
// time would not include.
BENCHMARK(PushHundredAnswerBank)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
