#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>

namespace quillet {
class SessionViewModel;
}

namespace quillet::cli {

// Prints one readable line for each thing that happens in a session: transcript lines, cards
// surfaced, beats ticked, the no-match hint, the headphone warning, a card folding away.
class SessionPrinter : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString&)>;
    SessionPrinter(SessionViewModel& controller, Sink sink, QObject* parent = nullptr);

    // The closing line: where the card stands, with the points still unsaid.
    void printSummary();

private:
    void print(const QString& tag, const QString& message);

    SessionViewModel& m_controller;
    Sink m_sink;
    QDateTime m_start;
};

} // namespace quillet::cli
