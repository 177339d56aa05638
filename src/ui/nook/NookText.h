#pragma once

#include "bank/AnswerBank.h"
#include "session/SessionTypes.h"

#include <QString>

// The texts and colours the Nook shows, as plain functions of the controller's state, so that
// every rule can be checked without drawing anything.
namespace quillet::nook {

// Colours of the dark scheme, as QML colour strings.
namespace Palette {
inline constexpr char primary[] = "#ffffff";
// The fainter text roles stay readable at small sizes: on the panel, over any desktop, each
// has a contrast of at least 4.5 : 1 (white at 45 % is the least that does).
inline constexpr char secondary[] = "#b8ffffff";  // white at 72 %
inline constexpr char tertiary[] = "#85ffffff";   // white at 52 %
inline constexpr char quaternary[] = "#7affffff"; // white at 48 %
inline constexpr char orange[] = "#ff9f0a";
inline constexpr char yellow[] = "#ffd60a";
inline constexpr char green[] = "#30d158";
inline constexpr char red[] = "#ff453a";
inline constexpr char blue[] = "#409cff";      // light enough for small text on the dark panel
inline constexpr char panel[] = "#f5000000";   // the panel's own dark fill, black at 96 %
inline constexpr char idleDot[] = "#6effffff"; // secondary (white at 72 %) at 60 %
} // namespace Palette

// From this many waiting utterances on, the status says the transcription is falling behind.
inline constexpr int kFallingBehindBacklog = 3;

// The pill's status text; `capturingApp` is the name of the call application being captured,
// empty when only the microphone is heard.
QString statusText(const Status& status, const QString& capturingApp, int backlog);
QString statusTextColor(int backlog);
// A failure's message as a few words that fit the pill and the card bar ("Model download
// failed"); the message itself is the detail shown on hover.
QString failureTitle(const QString& message);

// The card bar's one line, under the card: "Question captured" for a moment after a capture,
// else a failure's title, the listening text, the model's progress, or "not listening".
struct CardStatus {
    QString text;
    QString color;
    bool operator==(const CardStatus&) const = default;
};
CardStatus cardStatus(const Status& status, const QString& capturingApp, int backlog,
                      bool captureFlash);
// The dot beside the status; empty while listening (the waveform shows instead).
QString statusDotColor(const Status& status);

struct Flash {
    QString text; // empty: nothing shows
    QString color;
    bool operator==(const Flash&) const = default;
};
// The pill's flash, the first that applies: a captured question, the no-match hint (naming the
// guessed question, when there is one), the unsaid count of a collapsed card.
Flash flash(bool captureFlash, bool noMatchHint, bool collapsedCard, int uncovered,
            const QString& guessedQuestion = {});
// "Did they ask: Salary expectations? Ctrl+Shift+Space", for a bank question as it is written.
QString guessHint(const QString& question);

// The card footer: "3 points still unsaid", or the land-it line once nothing is unsaid.
QString unsaidText(int uncovered);
// "· 2 covered", empty when nothing is covered.
QString coveredText(int covered);

// Whole seconds as minutes and seconds, "2:30", "60:00".
QString minutesSeconds(qint64 seconds);
// The card clock turns orange past two and a half minutes.
QString clockColor(qint64 seconds);

// "REHEARSAL — 3/5 COVERED · 1:07".
QString rehearsalHeader(int covered, int beats, double durationSeconds);
// "REHEARSAL — NOTHING HEARD · 0:12": none of the user's speech reached it.
QString rehearsalHeardNothingHeader(double durationSeconds);

// Whether the picker's filter keeps an answer: every word typed appears in its id, its
// question or one of its cues (case, accents of punctuation and spacing aside). An empty
// filter keeps every answer.
bool pickerMatches(const Answer& answer, const QString& filter);

// Height in points of one waveform bar for a microphone level.
double waveformBarHeight(float level);

} // namespace quillet::nook
