#pragma once

#include "records/Conversation.h"
#include "records/FillerWords.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// How each surfaced card was answered, and how the session went as a whole, from a
// conversation's timings and words. Pace is words per minute of the user's own speaking time
// (the lengths of their utterances), so that the interviewer's turns and the pauses between the
// user's lines do not slow it down.
struct AnswerFigures {
    enum class Remark { none, tooLong, tooShort };

    QString answerID;
    QString via;
    QDateTime surfacedAt;
    bool answered = false; // the user spoke while the card showed
    int words = 0;
    // Known only for lines that carry their speech.
    std::optional<double> firstWordsAfter; // from the end of the question to the first words
    std::optional<double> lengthSeconds;   // from the first words to the end of the last
    std::optional<double> wordsPerMinute;
    QList<FillerWords::Tally> fillers; // most frequent first
    QList<int> beatsInOrder;           // as they were said (or ticked by hand), each once
    Remark remark = Remark::none;

    int fillerCount() const { return FillerWords::total(fillers); }
    bool operator==(const AnswerFigures&) const = default;
};

struct SessionFigures {
    QList<AnswerFigures> answers; // one per surfaced card, in order
    int myWords = 0;
    std::optional<double> mySeconds;    // the user's speaking time
    std::optional<double> theirSeconds; // the interviewer's
    std::optional<double> wordsPerMinute;
    QList<FillerWords::Tally> fillers; // over every line of the user's

    // The user's speaking time over the interviewer's: 1.5 means they spoke half as long again.
    std::optional<double> talkRatio() const;
    bool operator==(const SessionFigures&) const = default;
};

int wordCount(const QString& text);

AnswerFigures::Remark remarkFor(std::optional<double> lengthSeconds);

// Counting fillers is most of the work: figures over many logs that need only pace and
// coverage leave it out.
enum class Fillers { counted, skipped };
SessionFigures computeFigures(const Conversation& conversation, Fillers fillers = Fillers::counted);

// "2:05"; whole seconds, rounded.
QString minutesSeconds(double seconds);

} // namespace quillet
