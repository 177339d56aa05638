#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace quillet {

// Interviewer questions the bank had no answer for, filed from the capture hotkey so the
// user can prepare them later. The store is one JSON-lines file ({"text":…,"ts":…} per line,
// "/" written as "\/"). A capture that cannot be saved prints one "[UnpreppedQuestions] "
// line with the system's reason and leaves the file ending on a whole line.
namespace UnpreppedQuestions {

struct Entry {
    QDateTime ts; // when it was captured, in whole UTC seconds
    QString text;
    bool operator==(const Entry&) const = default;
};

// Adds one entry, creating the file and its folder when needed. The file defaults to the
// product folder's unprepped.jsonl. False when the entry was not saved.
bool append(const QString& text);
bool append(const QString& text, const QDateTime& now, const QString& file);

// Every readable entry, newest first; entries of the same second come latest-appended first.
QList<Entry> load();
QList<Entry> load(const QString& file);

// Deletes the file.
void clear();
void clear(const QString& file);

// The entry as its file line, line feed included.
QByteArray encodeEntryLine(const Entry& entry);

} // namespace UnpreppedQuestions

} // namespace quillet
