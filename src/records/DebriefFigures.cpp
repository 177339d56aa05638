/*
 * Builds a debrief's figures from one log's records and renders them both as HTML report sections
 * and as JSON. DebriefFigures::of reads the conversation from the records, adds the captured
 * unprepped questions, and then computes the session and answer figures from that conversation;
 * progress is left for the caller to fill. Each append function adds one section to a shared
 * output string. Answer and beat texts come from the bank through questionText and beatText, and
 * text taken from the log is passed through escapeHTML. figuresJson gives the same figures with
 * numbers rounded and unknown values as null.
 */
#include "records/DebriefFigures.h"

#include "records/Debrief.h"
#include "records/ProgressSvg.h"
#include "records/SpeakingNorms.h"
#include "records/TimelineSvg.h"

#include <QJsonArray>

#include <cmath>

namespace quillet {

DebriefFigures DebriefFigures::of(const QList<SessionRecord>& records,
                                  const QList<Conversation::Mark>& captured) {
    DebriefFigures f;
    f.conversation = readConversation(records);
    // The captured marks are added before computeFigures runs, so the figures are computed from
    // the conversation with those marks already in it.
    addUnprepped(f.conversation, captured);
    f.figures = computeFigures(f.conversation);
    return f;
}

namespace Debrief {
namespace {

// The separator carries a space on each side; appendAnswerFigures trims both and adds back only
// the trailing one.
const QString kMiddot = QStringLiteral(" \u00b7 ");
const QString kUnknown = QStringLiteral("\u2014"); // —

// One decimal place, so 2.36 seconds reads "2.4 s".
QString seconds1(double s) {
    return QString::number(s, 'f', 1) + QStringLiteral(" s");
}

QString wpm(std::optional<double> pace) {
    // lround rounds halves away from zero, so a pace of 142.5 reads "143 wpm". An unknown pace
    // shows the dash.
    return pace ? QString::number(std::lround(*pace)) + QStringLiteral(" wpm") : kUnknown;
}

QString fillerText(const QList<FillerWords::Tally>& fillers) {
    // The total counts every tally, but only the list's first kWorstFillersNamed entries are
    // named, in the list's own order. For example, "um" ×4 and "like" ×3 read as 7 ("um" ×4,
    // "like" ×3). Filler words come from the log, so they are escaped.
    const int total = FillerWords::total(fillers);
    if (total == 0)
        return QStringLiteral("none");
    QStringList worst;
    for (const FillerWords::Tally& t :
         fillers.first(std::min<qsizetype>(fillers.size(), SpeakingNorms::kWorstFillersNamed)))
        worst << QStringLiteral("\u201c%1\u201d \u00d7%2").arg(escapeHTML(t.filler)).arg(t.count);
    return QString::number(total) + QStringLiteral(" (") + worst.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

// Remark::none gives an empty text, and appendAnswerFigures writes no remark block for an empty
// text.
QString remarkText(AnswerFigures::Remark remark) {
    switch (remark) {
    case AnswerFigures::Remark::tooLong:
        return QStringLiteral("Long: over %1. Lead with the result and keep one example.")
            .arg(minutesSeconds(SpeakingNorms::kLongAnswerSeconds));
    case AnswerFigures::Remark::tooShort:
        return QStringLiteral("Short: under %1 s. Say what you did and what came of it.")
            .arg(SpeakingNorms::kShortAnswerSeconds);
    case AnswerFigures::Remark::none:
        break;
    }
    return {};
}

// Returns the beat text from the first answer that has this id and a beat at this index. An
// unknown id or an index out of range gives a one-based label instead, so beat 2 reads "beat 3".
QString beatText(const QString& answerID, int beat, const QList<Answer>& answers) {
    for (const Answer& answer : answers)
        if (answer.id == answerID && beat >= 0 && beat < answer.beats.size())
            return answer.beats.at(beat).text;
    return QStringLiteral("beat %1").arg(beat + 1);
}

// The known sources get a phrase. An empty source reads "surfaced", and any other value is shown
// as it stands, escaped because it comes from the log.
QString viaText(const QString& via) {
    if (via == u"cue")
        return QStringLiteral("by its cue");
    if (via == u"close")
        return QStringLiteral("by a close wording");
    if (via == u"manual")
        return QStringLiteral("picked by hand");
    if (via == u"guess")
        return QStringLiteral("a guess taken");
    return via.isEmpty() ? QStringLiteral("surfaced") : escapeHTML(via);
}

QString clock(const Conversation& c, const QDateTime& at) {
    // Times before the conversation's start are clamped to zero, so the clock never goes negative.
    return minutesSeconds(std::max(0.0, c.offset(at)));
}

} // namespace

// The two drawings' own rules come first, followed by the rules for the classes used by the
// sections below (legend, sw, fig, remark, line, who, cardmark).
QString figuresStyleRules() {
    return TimelineSvg::styleRules() + QLatin1Char('\n') + ProgressSvg::styleRules() +
           QLatin1Char('\n') +
           QStringLiteral(".legend span{margin-right:14px;white-space:nowrap}"
                          ".sw{display:inline-block;width:10px;height:10px;border-radius:2px;"
                          "margin-right:5px;vertical-align:-1px}"
                          ".fig{display:flex;flex-wrap:wrap;gap:4px 18px;margin-top:4px}"
                          ".fig b{font-weight:600} .remark{color:var(--miss)}"
                          ".line{margin:4px 0} .who{color:var(--dim);font-size:13px;"
                          "margin-right:8px;font-variant-numeric:tabular-nums}"
                          ".cardmark{margin:10px 0 4px;color:var(--card);font-weight:600}");
}

void appendTimeline(QString& out, const DebriefFigures& f, const QList<Answer>& answers) {
    const Conversation& c = f.conversation;
    out += QStringLiteral("<h2>TIMELINE</h2>");
    // A conversation with neither utterances nor cards gets a note in place of the drawing and the
    // legend.
    if (c.utterances.isEmpty() && c.cards.isEmpty()) {
        out += QStringLiteral("<p class=dim>Nothing was heard this session.</p>");
        return;
    }
    out += TimelineSvg::draw(c, answers);
    out += QStringLiteral(
        "<p class='dim legend'><span><i class=sw style=\"background:var(--them)\"></i>interviewer"
        "</span><span><i class=sw style=\"background:var(--me)\"></i>you</span>"
        "<span style=\"color:var(--card)\">\u25cf cue \u25cb close wording \u25a0 picked "
        "\u25c6 guess</span><span style=\"color:var(--beat)\">\u25b2 beat said</span>"
        "<span style=\"color:var(--missed)\">\u25c6 missed wording</span>"
        "<span style=\"color:var(--unprepped)\">\u25c6 captured unprepped</span></p>");
    // In an untimed log, lines are placed where they were heard. The note tells the reader why
    // lengths, pace and the talk ratio show as unknown.
    if (!c.timed())
        out += QStringLiteral("<p class=dim>This log was written before lines carried the time "
                              "of their speech: each line is drawn where it was heard, and "
                              "lengths, pace and the talk ratio are not known.</p>");
}

void appendSessionFigures(QString& out, const DebriefFigures& f) {
    const SessionFigures& s = f.figures;
    out += QStringLiteral("<h2>THE SESSION</h2><div class=q><div class=fig>");
    // This branch dereferences both mySeconds and theirSeconds, so it relies on a talk ratio
    // existing only when both are known. When only the user's time is known, that time is shown
    // alone; when neither is known, the dash is shown.
    if (const std::optional<double> ratio = s.talkRatio())
        out += QStringLiteral("<span>Talk ratio <b>%1 : 1</b> (you %2, the interviewer %3)</span>")
                   .arg(QString::number(*ratio, 'f', 1), minutesSeconds(*s.mySeconds),
                        minutesSeconds(*s.theirSeconds));
    else if (s.mySeconds)
        out += QStringLiteral("<span>You spoke <b>%1</b>; the interviewer's speech was not "
                              "heard</span>")
                   .arg(minutesSeconds(*s.mySeconds));
    else
        out += QStringLiteral("<span>Talk ratio <b>%1</b></span>").arg(kUnknown);
    out += QStringLiteral("<span>Pace <b>%1</b></span>").arg(wpm(s.wordsPerMinute));
    out += QStringLiteral("<span>Your words <b>%1</b></span>").arg(s.myWords);
    out += QStringLiteral("<span>Fillers <b>%1</b></span>").arg(fillerText(s.fillers));
    out += QStringLiteral("</div></div>");
}

void appendAnswerFigures(QString& out, const DebriefFigures& f, const QList<Answer>& answers) {
    out += QStringLiteral("<h2>ANSWERS</h2>");
    if (f.figures.answers.isEmpty()) {
        out += QStringLiteral("<p class=dim>No cards surfaced.</p>");
        return;
    }
    for (const AnswerFigures& a : f.figures.answers) {
        // The question text is escaped here. viaText escapes any unknown source itself, and clock
        // yields only digits, so those two are added as they are.
        out += QStringLiteral("<div class=q><b>") + escapeHTML(questionText(a.answerID, answers)) +
               QStringLiteral("</b> <span class=dim>") + kMiddot.trimmed() + QLatin1Char(' ') +
               viaText(a.via) + QStringLiteral(" at ") + clock(f.conversation, a.surfacedAt) +
               QStringLiteral("</span>");
        // An unanswered card closes its own div here and skips the figures, because the continue
        // bypasses the closing tag at the end of the loop.
        if (!a.answered) {
            out += QStringLiteral("<br><span class=dim>Not answered while the card showed."
                                  "</span></div>");
            continue;
        }
        out += QStringLiteral("<div class=fig>");
        out += QStringLiteral("<span>First words after <b>%1</b></span>")
                   .arg(a.firstWordsAfter ? seconds1(*a.firstWordsAfter) : kUnknown);
        out += QStringLiteral("<span>Length <b>%1</b></span>")
                   .arg(a.lengthSeconds ? minutesSeconds(*a.lengthSeconds) : kUnknown);
        out += QStringLiteral("<span>Pace <b>%1</b></span>").arg(wpm(a.wordsPerMinute));
        out += QStringLiteral("<span>Fillers <b>%1</b></span>").arg(fillerText(a.fillers));
        out += QStringLiteral("</div>");
        if (a.beatsInOrder.isEmpty()) {
            out += QStringLiteral("<div class=dim>No beat said.</div>");
        } else {
            QStringList said;
            // Beats are listed in the order they were said and joined by arrows; a beat said twice
            // appears twice if beatsInOrder holds it twice.
            for (int beat : a.beatsInOrder)
                said << escapeHTML(beatText(a.answerID, beat, answers));
            out += QStringLiteral("<div><span class=dim>Beats in order:</span> ") +
                   said.join(QStringLiteral(" \u2192 ")) + QStringLiteral("</div>");
        }
        // An empty remark, which is what Remark::none gives, writes no remark div.
        if (const QString remark = remarkText(a.remark); !remark.isEmpty())
            out += QStringLiteral("<div class=remark>") + remark + QStringLiteral("</div>");
        out += QStringLiteral("</div>");
    }
}

void appendProgress(QString& out, const DebriefFigures& f, const QList<Answer>& answers) {
    // Without progress the whole section is left out, heading included.
    if (f.progress.isEmpty())
        return;
    out += QStringLiteral("<h2>PROGRESS ACROSS SESSIONS</h2>");
    out += ProgressSvg::draw(f.progress, answers);
}

void appendTranscript(QString& out, const DebriefFigures& f, const QList<Answer>& answers) {
    const Conversation& c = f.conversation;
    // Unlike the timeline, an empty conversation leaves the transcript out entirely rather than
    // writing a note.
    if (c.utterances.isEmpty() && c.cards.isEmpty())
        return;
    out += QStringLiteral("<h2>TRANSCRIPT</h2><div class=q>");
    // nextCard is shared by every call of cardsUpTo, so each card's marker is written only once,
    // just before the first utterance tied to that card or to a later one.
    qsizetype nextCard = 0;
    auto cardsUpTo = [&](int card) {
        // Writes every card not yet written up to and including index card: with nextCard at 0, an
        // utterance on card 2 writes cards 0, 1 and 2. An index below nextCard, such as -1, writes
        // nothing. Cards with an empty answer id are passed over but still counted as written.
        for (; nextCard <= card && nextCard < c.cards.size(); ++nextCard) {
            const Conversation::Card& shown = c.cards.at(nextCard);
            if (shown.answerID.isEmpty())
                continue;
            out += QStringLiteral("<div class=cardmark>\u25b8 ") +
                   escapeHTML(questionText(shown.answerID, answers)) +
                   QStringLiteral(" <span class=dim>") + viaText(shown.via) +
                   QStringLiteral(" at ") + clock(c, shown.at) + QStringLiteral("</span></div>");
        }
    };
    for (const Conversation::Utterance& u : c.utterances) {
        cardsUpTo(u.card);
        out += QStringLiteral("<p class=line><span class=who>") + clock(c, u.start()) +
               QLatin1Char(' ') + (u.mine ? QStringLiteral("You") : QStringLiteral("Interviewer")) +
               QStringLiteral("</span>") + escapeHTML(u.text) + QStringLiteral("</p>");
    }
    // Cards surfaced after the last utterance, or in a session with no utterances, are written at
    // the end; size minus one reaches the last card.
    cardsUpTo(int(c.cards.size()) - 1);
    out += QStringLiteral("</div>");
}

namespace {

// Rounds to the given number of decimals, so 3.14159 with 2 gives 3.14. A missing value becomes
// JSON null rather than 0.
QJsonValue number(std::optional<double> value, int decimals = 1) {
    if (!value)
        return QJsonValue::Null;
    const double scale = std::pow(10.0, decimals);
    return std::round(*value * scale) / scale;
}

QJsonArray fillersJson(const QList<FillerWords::Tally>& fillers) {
    QJsonArray out;
    for (const FillerWords::Tally& t : fillers)
        out.append(
            QJsonObject{{QStringLiteral("filler"), t.filler}, {QStringLiteral("count"), t.count}});
    return out;
}

QString remarkName(AnswerFigures::Remark remark) {
    switch (remark) {
    case AnswerFigures::Remark::tooLong:
        return QStringLiteral("long");
    case AnswerFigures::Remark::tooShort:
        return QStringLiteral("short");
    case AnswerFigures::Remark::none:
        break;
    }
    return {};
}

} // namespace

QJsonObject figuresJson(const QString& name, const DebriefFigures& f,
                        const QList<Answer>& answers) {
    const Conversation& c = f.conversation;
    const SessionFigures& s = f.figures;
    // The start is written with milliseconds, and a conversation without a start gives null. Every
    // time value below is in seconds from the start.
    QJsonObject session{
        {QStringLiteral("start"), c.start ? QJsonValue(isoTimestampMs(*c.start)) : QJsonValue()},
        {QStringLiteral("seconds"), number(c.seconds())},
        {QStringLiteral("timed"), c.timed()},
        {QStringLiteral("mySeconds"), number(s.mySeconds)},
        {QStringLiteral("theirSeconds"), number(s.theirSeconds)},
        {QStringLiteral("talkRatio"), number(s.talkRatio(), 2)},
        {QStringLiteral("wordsPerMinute"), number(s.wordsPerMinute)},
        {QStringLiteral("myWords"), s.myWords},
        {QStringLiteral("fillers"), fillersJson(s.fillers)},
    };
    QJsonArray answerList;
    for (const AnswerFigures& a : s.answers) {
        QJsonArray beats;
        for (int beat : a.beatsInOrder)
            beats.append(
                QJsonObject{{QStringLiteral("index"), beat},
                            {QStringLiteral("text"), beatText(a.answerID, beat, answers)}});
        // "at" is the card's offset in seconds from the session start, and remark is null when
        // there is none.
        answerList.append(QJsonObject{
            {QStringLiteral("answer"), a.answerID},
            {QStringLiteral("question"), questionText(a.answerID, answers)},
            {QStringLiteral("via"), a.via},
            {QStringLiteral("at"), number(c.offset(a.surfacedAt))},
            {QStringLiteral("answered"), a.answered},
            {QStringLiteral("firstWordsAfter"), number(a.firstWordsAfter)},
            {QStringLiteral("lengthSeconds"), number(a.lengthSeconds)},
            {QStringLiteral("wordsPerMinute"), number(a.wordsPerMinute)},
            {QStringLiteral("words"), a.words},
            {QStringLiteral("fillers"), fillersJson(a.fillers)},
            {QStringLiteral("beatsInOrder"), beats},
            {QStringLiteral("remark"),
             a.remark == AnswerFigures::Remark::none ? QJsonValue() : remarkName(a.remark)},
        });
    }
    QJsonArray progress;
    for (const AnswerProgress& p : f.progress) {
        QJsonArray points;
        // Progress points carry isoTimestamp, which differs from the session start's
        // isoTimestampMs, and coverage rounded to three decimals.
        for (const ProgressPoint& point : p.points)
            points.append(
                QJsonObject{{QStringLiteral("at"), isoTimestamp(point.at)},
                            {QStringLiteral("coverage"), number(point.coverage, 3)},
                            {QStringLiteral("wordsPerMinute"), number(point.wordsPerMinute)}});
        progress.append(QJsonObject{{QStringLiteral("answer"), p.answerID},
                                    {QStringLiteral("points"), points}});
    }
    QJsonArray lines;
    for (const Conversation::Utterance& u : c.utterances)
        lines.append(QJsonObject{
            {QStringLiteral("who"), u.mine ? QStringLiteral("me") : QStringLiteral("them")},
            {QStringLiteral("text"), u.text},
            {QStringLiteral("at"), number(c.offset(u.start()))},
            {QStringLiteral("seconds"),
             u.speech ? number(u.speech->seconds, 2) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("answer"), u.answer ? QJsonValue(*u.answer) : QJsonValue()},
        });
    QJsonArray marks;
    // Both kinds of mark go into one array, all missed marks first and then all unprepped ones,
    // each tagged with its kind. The pairs hold pointers, so the lists are read in place.
    for (const auto& [kind, list] : {std::pair{QStringLiteral("missed"), &c.missed},
                                     std::pair{QStringLiteral("unprepped"), &c.unprepped}})
        for (const Conversation::Mark& mark : *list)
            marks.append(QJsonObject{{QStringLiteral("kind"), kind},
                                     {QStringLiteral("at"), number(c.offset(mark.at))},
                                     {QStringLiteral("text"), mark.text}});
    return QJsonObject{
        {QStringLiteral("log"), name},           {QStringLiteral("session"), session},
        {QStringLiteral("answers"), answerList}, {QStringLiteral("progress"), progress},
        {QStringLiteral("transcript"), lines},   {QStringLiteral("marks"), marks},
    };
}

} // namespace Debrief

} // namespace quillet
