#pragma once

#include "session/ControllerRig.h"
#include "session/engine/EngineHarness.h"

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

    QList<QJsonObject> records() { return loggedRecords(log); }
    QStringList kinds() { return loggedKinds(log); }

    SessionViewModel controller;
};

} // namespace quillet::test
