/*
 * Turns SessionEngine signals into console lines sent to a sink. The constructor connects each
 * engine signal to a lambda that builds a tag and a message. print prefixes each line with the
 * seconds elapsed since construction, read from the engine's own scheduler. printHint suppresses
 * repeated hint lines through `m_lastHint`, and printSummary and logLine close a run.
 */
#include "app/cli/SessionPrinter.h"

#include "records/SessionLog.h"
#include "session/engine/SessionEngine.h"

namespace quillet::cli {

SessionPrinter::SessionPrinter(SessionEngine& engine, Sink sink, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_sink(std::move(sink))
    , m_start(engine.scheduler().now()) {
    auto& c = engine;
    connect(&c, &SessionEngine::lineIngested, this,
            [this](const TranscriptLine& line) { print(speakerRawValue(line.who), line.text); });
    connect(&c, &SessionEngine::cardSurfaced, this,
            [this](const Answer& answer, const QString& via) {
                print(QStringLiteral("card"), QStringLiteral("%1 (%2, %3 beats): %4")
                                                  .arg(answer.id, via)
                                                  .arg(answer.beats.size())
                                                  .arg(answer.question));
            });
    // `newly` holds beat indices of the active answer. The count comes from the engine's whole
    // covered set: newly {2} with three of five covered prints "2 "…" (3 of 5)".
    connect(&c, &SessionEngine::beatsCoveredBySpeech, this, [this](const QList<int>& newly) {
        const Answer& answer = *m_engine.activeAnswer();
        QStringList said;
        for (int index : newly)
            said.append(QStringLiteral("%1 \"%2\"").arg(index).arg(answer.beats.at(index).text));
        print(QStringLiteral("said"),
              said.join(QStringLiteral(", ")) + QStringLiteral(" (%1 of %2)")
                                                    .arg(m_engine.covered().size())
                                                    .arg(answer.beats.size()));
    });
    // Every change of the hint goes through printHint, which prints "cleared" when the hint goes
    // off.
    connect(&c, &SessionEngine::noMatchHintChanged, this, [this] { printHint(); });
    // A new unmatched line can change the guess while the hint stays on.
    connect(&c, &SessionEngine::matchGuessChanged, this, [this] {
        if (m_engine.noMatchHint())
            printHint();
    });
    // Only the warning coming on is printed; it going off prints nothing.
    connect(&c, &SessionEngine::headphoneWarningChanged, this, [this] {
        if (m_engine.headphoneWarning())
            print(QStringLiteral("warning"),
                  QStringLiteral("Both channels are hearing the same voice. Wearing headphones?"));
    });
    // Only a collapse while a card is active is printed; expanding prints nothing.
    connect(&c, &SessionEngine::nookCollapsedChanged, this, [this] {
        if (m_engine.nookCollapsed() && m_engine.activeAnswer())
            print(QStringLiteral("collapsed"), m_engine.activeAnswer()->id);
    });
}

void SessionPrinter::printHint() {
    QString text = QStringLiteral("cleared");
    if (m_engine.noMatchHint()) {
        text = QStringLiteral("no card matched the interviewer");
        if (const std::optional<Answer>& guess = m_engine.matchGuess())
            text += QStringLiteral("; did they ask: %1 (%2)? Ctrl+Shift+Space")
                        .arg(guess->question, guess->id);
    }
    // The hint and its guess change together; the line is printed once, when it says
    // something new.
    if (text == m_lastHint)
        return;
    // `m_lastHint` starts empty, so the first hint line is always printed, even "cleared".
    m_lastHint = text;
    print(QStringLiteral("hint"), text);
}

void SessionPrinter::print(const QString& tag, const QString& message) {
    // For example, 1500 ms prints "   1.50s" (width 7, two decimals). The negative width then
    // left-aligns the tag in nine columns.
    const double seconds = double(m_start.msecsTo(m_engine.scheduler().now())) / 1000.0;
    m_sink(QStringLiteral("%1s  %2  %3").arg(seconds, 7, 'f', 2).arg(tag, -9).arg(message));
}

void SessionPrinter::printSummary() {
    const auto& answer = m_engine.activeAnswer();
    if (!answer) {
        print(QStringLiteral("end"), QStringLiteral("no card on screen"));
        return;
    }
    QStringList unsaid;
    // Unsaid beats are those whose index is not in the covered set. The said count is the total
    // minus unsaid, so covered indices beyond the beat list are not counted.
    for (qsizetype i = 0; i < answer->beats.size(); ++i)
        if (!m_engine.covered().contains(int(i)))
            unsaid.append(QStringLiteral("%1 \"%2\"").arg(i).arg(answer->beats.at(i).text));
    QString message = QStringLiteral("%1: %2 of %3 beats said")
                          .arg(answer->id)
                          .arg(answer->beats.size() - unsaid.size())
                          .arg(answer->beats.size());
    if (!unsaid.isEmpty())
        message += QStringLiteral("; unsaid: ") + unsaid.join(QStringLiteral(", "));
    print(QStringLiteral("end"), message);
}

// There are four outcomes. A file with no reason gives "log: FILE". A reason with no file gives
// "not written". Both give "incomplete". Neither gives an empty string, which play does not print.
QString logLine(const SessionLog& log) {
    const QString file = log.fileURL();
    if (log.disabledReason().isEmpty())
        return file.isEmpty() ? QString() : QStringLiteral("log: ") + file;
    if (file.isEmpty())
        return QStringLiteral("log: not written (%1)").arg(log.disabledReason());
    return QStringLiteral("log: %1 (incomplete: %2)").arg(file, log.disabledReason());
}

} // namespace quillet::cli
