#include "records/AnswerFigures.h"

#include "records/SpeakingNorms.h"

#include <cmath>

namespace quillet {
namespace {

using Utterance = Conversation::Utterance;

// Seconds spoken and words said over the lines that carry their speech.
struct Speaking {
    double seconds = 0;
    int words = 0;
    bool any = false;

    void add(const Utterance& u) {
        if (!u.speech)
            return;
        seconds += u.speech->seconds;
        words += wordCount(u.text);
        any = true;
    }
    std::optional<double> pace() const {
        if (!any || seconds <= 0)
            return std::nullopt;
        return words / seconds * 60.0;
    }
};

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return double(from.msecsTo(to)) / 1000.0;
}

// The lines of each card's run: [begin, end) in the conversation's utterances, which are in
// log order and so grouped by run.
struct Runs {
    QList<qsizetype> begin;
    QList<qsizetype> end;

    explicit Runs(const Conversation& c)
        : begin(c.cards.size() + 1, 0)
        , end(c.cards.size() + 1, 0) {
        // Slot 0 holds the lines before any card; slot k + 1 those of card k.
        qsizetype at = 0;
        for (qsizetype slot = 0; slot < begin.size(); ++slot) {
            begin[slot] = at;
            while (at < c.utterances.size() && c.utterances.at(at).card + 1 <= slot)
                ++at;
            end[slot] = at;
        }
    }
};

// The interviewer's line that asked the card's question: the one whose record follows the
// card's and carries its answer (a cue match logs the card first), else the last one before it.
const Utterance* questionOf(const Conversation& c, const Runs& runs, int card) {
    for (qsizetype i = runs.begin[card + 1]; i < runs.end[card + 1]; ++i) {
        const Utterance& u = c.utterances.at(i);
        if (u.mine)
            break;
        if (u.answer == c.cards.at(card).answerID)
            return &u;
    }
    for (qsizetype i = runs.end[card] - 1; i >= runs.begin[card]; --i)
        if (!c.utterances.at(i).mine)
            return &c.utterances.at(i);
    return nullptr;
}

AnswerFigures answerFigures(const Conversation& c, const Runs& runs,
                            const QList<QList<FillerWords::Tally>>& fillers, int card) {
    const Conversation::Card& shown = c.cards.at(card);
    AnswerFigures f;
    f.answerID = shown.answerID;
    f.via = shown.via;
    f.surfacedAt = shown.at;

    const Utterance* first = nullptr; // the first and last timed lines of the answer
    const Utterance* last = nullptr;
    Speaking speaking;
    for (qsizetype i = runs.begin[card + 1]; i < runs.end[card + 1]; ++i) {
        const Utterance& u = c.utterances.at(i);
        if (!u.mine || u.answer != shown.answerID)
            continue;
        f.answered = true;
        f.words += wordCount(u.text);
        FillerWords::add(f.fillers, fillers.at(i));
        speaking.add(u);
        if (u.speech) {
            if (!first)
                first = &u;
            last = &u;
        }
    }
    for (const Conversation::Beat& beat : c.beats)
        if (beat.card == card && !f.beatsInOrder.contains(beat.beat))
            f.beatsInOrder.append(beat.beat);
    f.wordsPerMinute = speaking.pace();
    if (first) {
        f.lengthSeconds = std::max(0.0, secondsBetween(first->start(), last->end()));
        const Utterance* question = questionOf(c, runs, card);
        if (question && question->speech)
            f.firstWordsAfter = std::max(0.0, secondsBetween(question->end(), first->start()));
    }
    f.remark = remarkFor(f.lengthSeconds);
    return f;
}

} // namespace

std::optional<double> SessionFigures::talkRatio() const {
    if (!mySeconds || !theirSeconds || *theirSeconds <= 0)
        return std::nullopt;
    return *mySeconds / *theirSeconds;
}

int wordCount(const QString& text) {
    int count = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool wordChar = c.isLetterOrNumber();
        if (wordChar && !inWord)
            ++count;
        // An apostrophe or hyphen inside a word ("couldn't", "non-null") does not split it.
        inWord = wordChar || (inWord && (c == u'\'' || c == QChar(0x2019) || c == u'-'));
    }
    return count;
}

AnswerFigures::Remark remarkFor(std::optional<double> lengthSeconds) {
    if (!lengthSeconds)
        return AnswerFigures::Remark::none;
    if (*lengthSeconds > SpeakingNorms::kLongAnswerSeconds)
        return AnswerFigures::Remark::tooLong;
    if (*lengthSeconds < SpeakingNorms::kShortAnswerSeconds)
        return AnswerFigures::Remark::tooShort;
    return AnswerFigures::Remark::none;
}

SessionFigures computeFigures(const Conversation& c, Fillers counted) {
    SessionFigures s;
    // Each of the user's lines is read for fillers once, for its answer and for the session.
    QList<QList<FillerWords::Tally>> fillers(c.utterances.size());
    Speaking mine;
    Speaking theirs;
    for (qsizetype i = 0; i < c.utterances.size(); ++i) {
        const Utterance& u = c.utterances.at(i);
        if (!u.mine) {
            theirs.add(u);
            continue;
        }
        s.myWords += wordCount(u.text);
        if (counted == Fillers::counted)
            fillers[i] = FillerWords::count(u.text);
        FillerWords::add(s.fillers, fillers.at(i));
        mine.add(u);
    }
    const Runs runs(c);
    for (int card = 0; card < int(c.cards.size()); ++card)
        if (!c.cards.at(card).answerID.isEmpty())
            s.answers.append(answerFigures(c, runs, fillers, card));
    if (mine.any || theirs.any) {
        s.mySeconds = mine.seconds;
        s.theirSeconds = theirs.seconds;
    }
    s.wordsPerMinute = mine.pace();
    return s;
}

QString minutesSeconds(double seconds) {
    const qint64 whole = std::llround(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace quillet
