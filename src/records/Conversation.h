#pragma once

#include "records/SessionRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// A session log as events in time: who spoke when, where each card surfaced, each beat said,
// each wording the cues missed. Logs written before lines carried their speech place a line
// at its record's time, with no length.
struct Conversation {
    struct Utterance {
        bool mine = false; // the user's, else the interviewer's
        QString text;
        QDateTime heardAt; // the record's time
        std::optional<SpeechSpan> speech;
        std::optional<QString> answer; // the card showing (an interviewer line: after matching)
        QList<int> newlyCovered;
        int card = -1; // the index in `cards` of the latest card before it in the log

        QDateTime start() const { return speech ? speech->start : heardAt; }
        QDateTime end() const {
            return speech ? speech->start.addMSecs(qint64(speech->seconds * 1000)) : heardAt;
        }
        bool operator==(const Utterance&) const = default;
    };
    struct Card {
        QDateTime at;
        QString answerID;
        QString via; // "cue", "close", "manual" or "guess"; empty when the log left it out
        bool operator==(const Card&) const = default;
    };
    struct Beat {
        QDateTime at; // the end of the words that said it, or the hand's tick
        QString answerID;
        int beat = 0;
        bool byHand = false;
        int card = -1; // as for an utterance
        bool operator==(const Beat&) const = default;
    };
    // A moment worth marking on the interviewer's side: a wording the cues missed, or a question
    // captured as unprepped.
    struct Mark {
        QDateTime at;
        QString text;
        bool operator==(const Mark&) const = default;
    };

    QList<Utterance> utterances; // in log order
    QList<Card> cards;
    QList<Beat> beats;
    QList<Mark> missed;
    QList<Mark> unprepped;
    std::optional<QDateTime> start; // the earliest moment of any of the above
    std::optional<QDateTime> end;   // the latest

    // Whether any line carries its speech: without, lengths, pace and the talk ratio are unknown.
    bool timed() const;
    double seconds() const; // end minus start; 0 without both
    // Seconds from the start to `at`.
    double offset(const QDateTime& at) const;

    bool operator==(const Conversation&) const = default;
};

Conversation readConversation(const QList<SessionRecord>& records);

// Adds the captured questions that fall within the session (or a minute after its last record)
// as unprepped marks, in time order.
void addUnprepped(Conversation& conversation, const QList<Conversation::Mark>& captured);

} // namespace quillet
