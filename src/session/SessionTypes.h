#pragma once

#include "bank/AnswerBank.h"
#include "bank/Speaker.h"
#include "session/engine/RehearsalSummary.h"

#include <QMetaType>
#include <QSet>
#include <QString>

#include <optional>

namespace quillet {

// State of a listening session.
struct Status {
    enum class Kind { idle, preparingModel, downloadingModel, listening, failed };
    Kind kind = Kind::idle;
    double progress = 0.0; // downloadingModel only, in [0, 1)
    QString message;       // failed; preparingModel when it says more than "preparing model"

    static Status idle() { return {}; }
    static Status preparingModel(QString message = {}) {
        return {Kind::preparingModel, 0.0, std::move(message)};
    }
    static Status downloadingModel(double progress) {
        return {Kind::downloadingModel, progress, {}};
    }
    static Status listening() { return {Kind::listening, 0.0, {}}; }
    static Status failed(QString message) { return {Kind::failed, 0.0, std::move(message)}; }

    // Equal when the cases are equal and, for cases with a payload, the payloads are.
    bool operator==(const Status& other) const {
        if (kind != other.kind)
            return false;
        if (kind == Kind::downloadingModel)
            return progress == other.progress;
        if (kind == Kind::failed || kind == Kind::preparingModel)
            return message == other.message;
        return true;
    }
};

// Where the time went from the end of one utterance's speech to its card, in seconds.
struct UtteranceTiming {
    Speaker who = Speaker::them;
    QString text;                // the line; empty when the utterance gave none
    double speechEndToClose = 0; // the gate's wait for silence
    double queueWait = 0;        // from the gate's close to the start of the decode
    double decode = 0;
    // The decode was the look into the closing silence, begun -queueWait before the close.
    bool fromClosingLook = false;
    std::optional<double> matchToCard; // from the decode's end to the card, when one came up
    // How long before the end of the speech a card came up while it was still being spoken
    // (negative: after the speech ended, while the gate waited for silence).
    std::optional<double> earlyCardLead;
};

// What the Nook shows; derived from the controller's state, never stored.
enum class NookState { pill, working, presenting };

} // namespace quillet

Q_DECLARE_METATYPE(quillet::Status)
Q_DECLARE_METATYPE(quillet::NookState)
