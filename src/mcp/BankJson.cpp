/*
 * Turns bank values into JSON objects with fixed keys for the server's replies. Each encoder
 * builds its object straight from the value's fields, and encodeAnswers and encodeBank write the
 * keys of the bank file.
 */
#include "mcp/BankJson.h"

namespace quillet {
namespace {

QJsonArray strings(const QList<QString>& list) {
    QJsonArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

} // namespace

QJsonArray encodeAnswers(const QList<Answer>& answers) {
    QJsonArray out;
    for (const Answer& answer : answers) {
        QJsonArray beats;
        for (const Beat& beat : answer.beats)
            beats.append(QJsonObject{{"text", beat.text}, {"keys", strings(beat.keys)}});
        out.append(QJsonObject{{"id", answer.id},
                               {"question", answer.question},
                               {"cues", strings(answer.cues)},
                               {"beats", beats}});
    }
    return out;
}

QJsonObject encodeBank(const AnswerBank& bank) {
    QJsonObject out{{"answers", encodeAnswers(bank.answers)}};
    // title is written only when the bank has one. A bank without a title therefore encodes
    // without the key, not with null.
    if (bank.title)
        out.insert("title", *bank.title);
    return out;
}

QJsonObject encodeIssue(const BankLint::Issue& issue) {
    return {{"severity", BankLint::severityName(issue.severity)},
            {"answerID", issue.answerID},
            {"message", issue.message}};
}

QJsonArray encodeIssues(const QList<BankLint::Issue>& issues) {
    QJsonArray out;
    for (const BankLint::Issue& issue : issues)
        out.append(encodeIssue(issue));
    return out;
}

QJsonObject encodeProfile(const InterviewProfile& profile) {
    return {{"slug", profile.slug},
            {"title", profile.title},
            {"answerCount", profile.answerCount},
            {"updated", isoTime(profile.updated)}};
}

QJsonObject encodeDrop(const Debrief::BeatHitRate& drop, const QList<Answer>& answers) {
    // The question text is looked up by answer ID in the answers passed in, so a drop carries both
    // its card's question and the beat's own text.
    return {
        {"answerID", drop.answerID},   {"question", Debrief::questionText(drop.answerID, answers)},
        {"beatIndex", drop.beatIndex}, {"beatText", drop.beatText},
        {"misses", drop.misses},       {"attempts", drop.attempts}};
}

QString isoTime(const QDateTime& time) {
    // Converting to UTC first makes the ISO text end in "Z", and Qt::ISODate leaves out
    // milliseconds.
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace quillet
