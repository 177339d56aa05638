/*
 * Test fixtures for the session engine: a harness that wires a SessionLog, a VirtualScheduler and
 * a SessionEngine together, helpers that read back what the log wrote as parsed JSON objects, and
 * a two-answer bank. The log's clock reads the scheduler, so record timestamps follow the virtual
 * time that tests move with advance.
 */
#pragma once

#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/engine/SessionEngine.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillet::test {

// Every record `log` has written so far, parsed.
inline QList<QJsonObject> loggedRecords(SessionLog& log) {
    // Flushes first so that records from lines ingested just before are in the file when it is
    // read.
    log.flush();
    QList<QJsonObject> out;
    // One JSON object per line; empty lines, such as the one after the final newline, are skipped.
    for (const QByteArray& line : readFile(log.fileURL()).split('\n'))
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

// The "kind" of each record in written order, e.g. {"card", "line"}.
inline QStringList loggedKinds(SessionLog& log) {
    QStringList out;
    for (const QJsonObject& r : loggedRecords(log))
        out << r.value("kind").toString();
    return out;
}

// A session engine on virtual time, with its log in a private folder.
struct EngineHarness {
    // The bank is installed in the constructor body, after every member below has been built.
    explicit EngineHarness(AnswerBank bank) { engine.replaceBank(std::move(bank), false); }

    QList<QJsonObject> records() { return loggedRecords(log); }
    QStringList kinds() { return loggedKinds(log); }

    // Members are built in declaration order: the log needs home and scheduler, and the engine
    // needs log and scheduler, so these must stay in this order.
    TempHome home;
    const QDateTime start =
        QDateTime::fromString(QStringLiteral("2026-12-12T10:00:00Z"), Qt::ISODate);
    VirtualScheduler scheduler{start};
    SessionLog log{home.file("logs"), [this] { return scheduler.now(); }};
    SessionEngine engine{log, scheduler};
};

// Each inner list of beatKeys becomes one beat, named "beat 0", "beat 1" and so on, with those
// keys.
inline Answer answer(const QString& id, QList<QString> cues, QList<QList<QString>> beatKeys = {}) {
    Answer a{id, "Question " + id, std::move(cues), {}};
    for (qsizetype i = 0; i < beatKeys.size(); ++i)
        a.beats.append({QStringLiteral("beat %1").arg(i), beatKeys[i]});
    return a;
}

// Two answers: an introduction of one beat and an incident story of three.
inline AnswerBank incidentBank() {
    // The incident beats are 0 "deploy", 1 "rolled back"/"rollback" and 2 "migrat", a prefix that
    // "migration" also matches.
    AnswerBank bank;
    bank.answers = {
        answer("intro", {"tell me about yourself"}, {{"payments"}}),
        answer("incident", {"broke in production", "time you handled"},
               {{"deploy"}, {"rolled back", "rollback"}, {"migrat"}}),
    };
    return bank;
}

} // namespace quillet::test
