#pragma once

#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/engine/SessionEngine.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillet::test {

// A session engine on virtual time, with its log in a private folder.
struct EngineHarness {
    explicit EngineHarness(AnswerBank bank) { engine.replaceBank(std::move(bank), false); }

    // Every record written so far, parsed.
    QList<QJsonObject> records() {
        log.flush();
        QList<QJsonObject> out;
        for (const QByteArray& line : readFile(log.fileURL()).split('\n'))
            if (!line.isEmpty())
                out.append(QJsonDocument::fromJson(line).object());
        return out;
    }
    QStringList kinds() {
        QStringList out;
        for (const QJsonObject& r : records())
            out << r.value("kind").toString();
        return out;
    }

    TempHome home;
    VirtualScheduler scheduler{
        QDateTime::fromString(QStringLiteral("2026-12-12T10:00:00Z"), Qt::ISODate)};
    SessionLog log{home.file("logs"), [this] { return scheduler.now(); }};
    SessionEngine engine{log, scheduler};
};

inline Answer answer(const QString& id, QList<QString> cues, QList<QList<QString>> beatKeys = {}) {
    Answer a{id, "Question " + id, std::move(cues), {}};
    for (qsizetype i = 0; i < beatKeys.size(); ++i)
        a.beats.append({QStringLiteral("beat %1").arg(i), beatKeys[i]});
    return a;
}

} // namespace quillet::test
