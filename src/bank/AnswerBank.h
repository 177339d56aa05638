#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace quillet {

// One talking point of a card; it counts as said when any of its keys is heard.
struct Beat {
    QString text;
    QList<QString> keys;
    bool operator==(const Beat&) const = default;
};

// One prepared answer card. Beats are referred to everywhere by their index in `beats`.
struct Answer {
    QString id;
    QString question;
    QList<QString> cues; // empty: the card can only be picked by hand
    QList<Beat> beats;
    bool operator==(const Answer&) const = default;
};

// The user's preparation: cards in file order (also the tie-break order of matching).
struct AnswerBank {
    QList<Answer> answers;
    std::optional<QString> title;
    bool operator==(const AnswerBank&) const = default;

    const Answer* find(const QString& id) const {
        for (const Answer& answer : answers)
            if (answer.id == id)
                return &answer;
        return nullptr;
    }
};

} // namespace quillet

Q_DECLARE_METATYPE(quillet::Beat)
Q_DECLARE_METATYPE(quillet::Answer)
Q_DECLARE_METATYPE(quillet::AnswerBank)
