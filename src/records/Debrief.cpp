/*
 * Reads a session log's JSON lines into records and folds them, in file order, into one summary:
 * the interviewer's lines, each surfaced card's run with the beats covered while it showed, the
 * missed wordings, and the counts of dropped and warning records. summarize keeps the card that is
 * showing as an optional run. Later line and toggle records update that run, and the next card
 * record or the end of the records closes it. The other functions are helpers for the report: HTML
 * escaping, looking up an answer's question and first position by id, and listing the log files
 * newest first.
 */
#include "records/Debrief.h"

#include "core/ProductFolder.h"
#include "records/JsonLines.h"

#include <QDir>

#include <algorithm>
#include <functional>

namespace quillet {

DebriefFolders DebriefFolders::standard() {
    return {ProductFolder::logsDirectory(), ProductFolder::debriefsDirectory(),
            ProductFolder::unpreppedFile()};
}

namespace Debrief {

double SessionData::duration() const {
    if (!start || !end)
        return 0;
    // secsTo counts whole seconds and is negative when end comes before start, so such a log gets
    // a negative duration.
    return double(start->secsTo(*end));
}

QList<SessionRecord> readRecords(const QString& logPath) {
    QList<SessionRecord> records;
    forEachJsonLine(logPath, [&records](const QByteArray& line) {
        if (std::optional<SessionRecord> record = decodeRecordLine(line))
            records.append(std::move(*record));
    });
    return records;
}

namespace {

void applyLine(const SessionRecord& r, SessionData& data, std::optional<CardRun>& run) {
    if (r.who == u"them" && r.text)
        data.themLines.append({*r.text, r.answer});
    // A line's covered beats count only for the card that is showing, and only when the line's
    // record names that same answer. A line for another answer, or one heard with no card showing,
    // adds nothing.
    if (r.newlyCovered && run && r.answer == run->answerID)
        for (int index : *r.newlyCovered)
            run->covered.insert(index);
}

void applyToggle(const SessionRecord& r, std::optional<CardRun>& run) {
    if (!run || r.answer != run->answerID || !r.beat || !r.covered)
        return;
    // A toggle sets or clears one beat, so unlike a line it can also take back a beat covered
    // earlier in the run.
    if (*r.covered)
        run->covered.insert(*r.beat);
    else
        run->covered.remove(*r.beat);
}

} // namespace

SessionData summarize(const QList<SessionRecord>& records) {
    SessionData data;
    std::optional<CardRun> run; // the card showing, with what was said during it
    for (const SessionRecord& r : records) {
        // start is set only while it is still empty, and end is rewritten by every record, so end
        // finishes as the last record's ts.
        if (!data.start)
            data.start = r.ts;
        data.end = r.ts;
        // A card record always closes the previous run. A card record without an answer leaves no
        // run open, so the lines up to the next card count for no card.
        if (r.kind == u"card") {
            if (run)
                data.runs.append(std::move(*run));
            run.reset();
            if (r.answer)
                run = CardRun{*r.answer, {}};
        } else if (r.kind == u"line") {
            applyLine(r, data, run);
        } else if (r.kind == u"toggle") {
            applyToggle(r, run);
        } else if (r.kind == u"missed") {
            if (r.text && r.answer)
                data.missed.append({r.ts, *r.text, *r.answer});
        } else if (r.kind == u"dropped") {
            ++data.droppedCount;
        } else if (r.kind == u"warning") {
            ++data.warningCount;
        } // kinds this version does not know are ignored
    }
    // The last card has no later card record to close its run, so it is closed here.
    if (run)
        data.runs.append(std::move(*run));
    return data;
}

QString escapeHTML(const QString& text) {
    QString out = text;
    // "&" must be replaced first: replacing it after "<" would turn the "&lt;" just written into
    // "&amp;lt;".
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return out;
}

QString questionText(const QString& answerID, const QList<Answer>& answers) {
    for (const Answer& answer : answers)
        if (answer.id == answerID)
            return answer.question;
    return answerID;
}

QHash<QString, qsizetype> firstPositions(const QList<Answer>& answers) {
    QHash<QString, qsizetype> positions;
    // Walking backwards lets an earlier duplicate overwrite a later one, so each id keeps its
    // first position: for ids a, b, a the map holds a→0 and b→1.
    for (qsizetype i = answers.size() - 1; i >= 0; --i)
        positions.insert(answers.at(i).id, i);
    return positions;
}

QStringList logFiles(const QString& logsFolder) {
    const QDir dir(logsFolder);
    QStringList names = dir.entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Unsorted);
    // The name filter ignores case; the extension is "jsonl" exactly.
    names.removeIf([](const QString& name) { return !name.endsWith(QLatin1String(".jsonl")); });
    // Descending string order, so names that begin with their start time sort newest first.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (QString& name : names)
        name = dir.filePath(name);
    return names;
}

std::optional<QString> newestLog(const QString& logsFolder) {
    // Log names carry their start time, so the greatest name is the newest log.
    const QStringList files = logFiles(logsFolder);
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace Debrief

} // namespace quillet
