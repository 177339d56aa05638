#include "records/UnpreppedQuestions.h"

#include "core/ProductFolder.h"
#include "core/SafeFiles.h"
#include "records/JsonLines.h"
#include "records/SessionRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace quillet::UnpreppedQuestions {
namespace {

std::optional<Entry> decodeEntryLine(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue ts = doc.object().value(QLatin1String("ts"));
    const QJsonValue text = doc.object().value(QLatin1String("text"));
    if (!ts.isString() || !text.isString())
        return std::nullopt;
    Entry entry{parseIsoTimestamp(ts.toString()), text.toString()};
    if (!entry.ts.isValid())
        return std::nullopt;
    return entry;
}

} // namespace

QByteArray encodeEntryLine(const Entry& entry) {
    QJsonObject o;
    o.insert(QLatin1String("ts"), isoTimestamp(entry.ts));
    o.insert(QLatin1String("text"), entry.text);
    QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // The file escapes "/". In compact JSON a "/" byte can only sit inside a string (keys and
    // the timestamp have none, and UTF-8 never uses the byte within a longer character).
    line.replace('/', QByteArrayView("\\/"));
    line.append('\n');
    return line;
}

bool append(const QString& text) {
    return append(text, QDateTime::currentDateTimeUtc(), ProductFolder::unpreppedFile());
}

bool append(const QString& text, const QDateTime& now, const QString& file) {
    QDir().mkpath(QFileInfo(file).absolutePath()); // a failure shows as the append's below
    // A failed append loses this capture only: the file is cut back to its last whole line,
    // so the next capture is not glued onto a broken one.
    const SafeFiles::Result appended =
        SafeFiles::appendLinesToFile(file, encodeEntryLine({now, text}));
    if (!appended.ok()) {
        std::fprintf(stdout, "[UnpreppedQuestions] not saved: %s\n",
                     appended.error.toUtf8().constData());
        std::fflush(stdout);
    }
    return appended.ok();
}

QList<Entry> load() {
    return load(ProductFolder::unpreppedFile());
}

QList<Entry> load(const QString& file) {
    QList<Entry> entries;
    forEachJsonLine(file, [&entries](const QByteArray& line) {
        if (std::optional<Entry> entry = decodeEntryLine(line))
            entries.append(std::move(*entry));
    });
    // Timestamps have whole seconds, so captures of one second tie; a later line is the
    // newer capture, hence file order reversed before the stable sort.
    std::reverse(entries.begin(), entries.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.ts > b.ts; });
    return entries;
}

void clear() {
    clear(ProductFolder::unpreppedFile());
}

void clear(const QString& file) {
    QFile::remove(file);
}

} // namespace quillet::UnpreppedQuestions
