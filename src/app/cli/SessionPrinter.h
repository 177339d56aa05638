#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>

namespace quillet {
class SessionLog;
class SessionEngine;
} // namespace quillet

namespace quillet::cli {

// Prints one readable line for each thing that happens in a session: transcript lines, cards
// surfaced, beats ticked, the no-match hint, the headphone warning, a card folding away.
class SessionPrinter : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString&)>;
    SessionPrinter(SessionEngine& engine, Sink sink, QObject* parent = nullptr);

    // The closing line: where the card stands, with the points still unsaid.
    void printSummary();

private:
    void print(const QString& tag, const QString& message);
    // The hint line, when it says something new: on, with the guess if any, or cleared.
    void printHint();

    SessionEngine& m_engine;
    Sink m_sink;
    QDateTime m_start;
    QString m_lastHint;
};

// The closing "log: " line, once the log is flushed: the file, marked "(incomplete: why)" when
// the log stopped taking records; "not written (why)" when no file was made; nothing when the
// session had no record.
QString logLine(const SessionLog& log);

} // namespace quillet::cli
