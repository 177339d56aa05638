/*
 * Turns a session's records, in log order, into a Conversation. readConversation walks the records
 * once, remembering the answer of the latest card record. It sorts each record into cards,
 * utterances, beats or missed marks. Along the way it widens start and end to cover every record
 * time and every line's speech span. addUnprepped then takes the captured questions inside that
 * span, plus a grace minute, and widens the span again.
 */
#include "records/Conversation.h"

#include <algorithm>

namespace quillet {
namespace {

// A captured question belongs to a session when it came before the next one could start.
constexpr qint64 kCaptureGraceMs = 60 * 1000;

void widen(Conversation& c, const QDateTime& at) {
    // The first moment seen sets both ends.
    if (!c.start || at < *c.start)
        c.start = at;
    if (!c.end || at > *c.end)
        c.end = at;
}

} // namespace

bool Conversation::timed() const {
    return std::any_of(utterances.cbegin(), utterances.cend(),
                       [](const Utterance& u) { return u.speech.has_value(); });
}

double Conversation::seconds() const {
    if (!start || !end)
        return 0;
    return double(start->msecsTo(*end)) / 1000.0;
}

double Conversation::offset(const QDateTime& at) const {
    return start ? double(start->msecsTo(at)) / 1000.0 : 0.0;
}

Conversation readConversation(const QList<SessionRecord>& records) {
    Conversation c;
    // This is empty before any card and after a card record without an answer. In either case no
    // beat matches it, so none is recorded.
    std::optional<QString> showing; // the card of the latest "card" record
    for (const SessionRecord& r : records) {
        widen(c, r.ts);
        if (r.kind == u"card") {
            // A card record without an answer ends the run before it all the same.
            showing = r.answer;
            c.cards.append({r.ts, r.answer.value_or(QString()), r.via.value_or(QString())});
        } else if (r.kind == u"line" && r.who && r.text) {
            // A line before any card gets -1, which Runs puts in slot 0.
            const int card = int(c.cards.size()) - 1;
            Conversation::Utterance u{*r.who == u"me",
                                      *r.text,
                                      r.ts,
                                      r.speech,
                                      r.answer,
                                      r.newlyCovered.value_or(QList<int>()),
                                      card};
            widen(c, u.start());
            widen(c, u.end());
            // Beats are credited only from the user's own lines for the card now showing. Each
            // beat is timed at the end of the line that said it.
            if (u.mine && u.answer && u.answer == showing)
                for (int beat : u.newlyCovered)
                    c.beats.append({u.end(), *u.answer, beat, false, card});
            c.utterances.append(std::move(u));
        } else if (r.kind == u"toggle" && r.answer && r.beat && r.covered && *r.covered &&
                   r.answer == showing) {
            c.beats.append({r.ts, *r.answer, *r.beat, true, int(c.cards.size()) - 1});
        } else if (r.kind == u"missed" && r.text) {
            // Written when the pick came; marked where the interviewer said it.
            QDateTime at = r.ts;
            // Searching backwards lets the latest interviewer line with the same text win. With no
            // match, the record's own time stands.
            for (auto u = c.utterances.crbegin(); u != c.utterances.crend(); ++u)
                if (!u->mine && u->text == *r.text) {
                    at = u->start();
                    break;
                }
            c.missed.append({at, *r.text});
        }
    }
    return c;
}

void addUnprepped(Conversation& conversation, const QList<Conversation::Mark>& captured) {
    // A conversation with no span takes no captured question.
    if (!conversation.start || !conversation.end)
        return;
    // With an end at 10:00:00, marks up to 10:01:00 are kept; both bounds are inclusive.
    const QDateTime last = conversation.end->addMSecs(kCaptureGraceMs);
    for (const Conversation::Mark& mark : captured)
        if (mark.at >= *conversation.start && mark.at <= last)
            conversation.unprepped.append(mark);
    // This sorts every unprepped mark, including any added by an earlier call.
    std::sort(conversation.unprepped.begin(), conversation.unprepped.end(),
              [](const Conversation::Mark& a, const Conversation::Mark& b) { return a.at < b.at; });
    // A mark inside the grace minute pushes the end out to it.
    for (const Conversation::Mark& mark : conversation.unprepped)
        widen(conversation, mark.at);
}

} // namespace quillet
