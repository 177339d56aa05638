#pragma once

#include "session/ControllerRig.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillet::test {

// A controller on virtual time with its log in a private folder.
struct SessionHarness : ControllerRig {
    // The banks folder "banks" is the product folder's own (the home is QUILLET_HOME).
    explicit SessionHarness(std::optional<AnswerBank> bank, QJsonObject stored = {},
                            const QString& banksFolder = QStringLiteral("banks"))
        : ControllerRig(std::move(stored))
        , controller(std::move(bank), &log, home.file(banksFolder), services()) {}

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

    SessionViewModel controller;
};

inline Answer answer(const QString& id, QList<QString> cues, QList<QList<QString>> beatKeys = {}) {
    Answer a{id, "Question " + id, std::move(cues), {}};
    for (qsizetype i = 0; i < beatKeys.size(); ++i)
        a.beats.append({QStringLiteral("beat %1").arg(i), beatKeys[i]});
    return a;
}

} // namespace quillet::test
