/*
 * Serves the missed_wordings tool. definition() supplies the entry that tools/list shows, with an
 * input schema that allows no properties. call() refuses any argument, then turns each log from
 * Debrief::missedWordings into one JSON object: the session, its start, and the missed lines. Each
 * missed line carries the answer id, the line, its time and a suggested cue.
 */
#include "mcp/MissedWordingsTool.h"

#include "records/Debrief.h"
#include "records/SessionRecord.h"

namespace quillet::MissedWordingsTool {

QJsonObject definition() {
    return QJsonObject{
        {"name", "missed_wordings"},
        {"description",
         "The questions the user was asked in words no cue caught: per logged interview "
         "(session), newest first, each interviewer line that brought up no card and was "
         "answered by picking an answer by hand within 30 seconds, with the answer's id, when, "
         "and a cue the line could become. Use it to add cues to the banks you push."},
        {"inputSchema", QJsonObject{{"type", "object"},
                                    {"properties", QJsonObject{}},
                                    {"additionalProperties", false}}}};
}

ToolResult call(const QJsonObject& arguments, const QString& logsFolder) {
    // Any key at all is refused with a message, as the schema's empty properties and
    // additionalProperties false promise.
    if (!arguments.isEmpty())
        return {{}, QStringLiteral("missed_wordings takes no arguments")};
    QJsonArray interviews;
    for (const Debrief::LogMissedWordings& log : Debrief::missedWordings(logsFolder)) {
        QJsonArray missed;
        for (const Debrief::MissedWording& wording : log.missed)
            missed.append(QJsonObject{{"answer", wording.answerID},
                                      {"line", wording.text},
                                      {"when", isoTimestamp(wording.at)},
                                      {"suggested_cue", Debrief::suggestedCue(wording.text)}});
        // A log whose start is unknown still gets a "start" key, holding JSON null, so every
        // interview object has the same three keys.
        interviews.append(
            QJsonObject{{"session", log.log},
                        {"start", log.start ? QJsonValue(isoTimestamp(*log.start)) : QJsonValue()},
                        {"missed", missed}});
    }
    // Unlike the refusal above, the second member is left empty here and only the result object is
    // filled.
    return {QJsonObject{{"interviews", interviews}}, {}};
}

} // namespace quillet::MissedWordingsTool
