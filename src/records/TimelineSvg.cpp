/*
 * Builds the session timeline as one SVG string. draw opens the svg element at kWidth by kHeight,
 * then the draw helpers append their elements in a fixed order, so later ones paint over earlier
 * ones: lane names and tracks, axis ticks, speech bars, missed and unprepped marks, card markers
 * with stems and labels, and beat triangles on top. One Scale, built from the conversation, turns
 * every timestamp into an x inside the plot area, and every coordinate goes through
 * SvgText::number so it prints to a tenth. styleRules supplies the CSS for the tl-* classes these
 * helpers write.
 */
#include "records/TimelineSvg.h"

#include "records/Debrief.h"
#include "records/SvgText.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace quillet::TimelineSvg {
namespace {

constexpr double kLeft = 84; // room for the lane names
constexpr double kRight = 12;
// The plot is 720 - 84 - 12 = 624 units wide, starting at x = 84.
constexpr double kPlot = kWidth - kLeft - kRight;
// Two baselines for card labels, both above the card markers centred at kCardTop + 4 = 40.
constexpr double kLabelRows[] = {14, 30};
constexpr double kCardTop = 36;
constexpr double kThemTop = 48;
// The interviewer lane spans 48 to 70 and the user's lane 84 to 106; the axis labels sit at 136,
// which fits within kHeight.
constexpr double kMeTop = 84;
constexpr double kLaneHeight = 22;
constexpr double kAxisTop = 124;
constexpr int kHeight = 146;
constexpr int kLabelChars = 28;

using SvgText::number;

// Maps a moment to an x inside the plot. Example: in a 300 s conversation, an offset of 150 s
// gives 84 + 0.5 * 624 = 396.
class Scale {
public:
    explicit Scale(const Conversation& c)
        : m_c(c)
        , m_seconds(std::max(1.0, c.seconds())) {}
    double x(const QDateTime& at) const {
        // Clamped, so a time before the start or after the end lands on the plot's left or right
        // edge.
        return kLeft + std::clamp(m_c.offset(at) / m_seconds, 0.0, 1.0) * kPlot;
    }
    double seconds() const { return m_seconds; }

private:
    // Held by reference: a Scale must not outlive the conversation it was built from.
    const Conversation& m_c;
    double m_seconds;
};

// Minutes and seconds, rounded to the whole second, with no hours field: 90 gives "1:30" and 3600
// gives "60:00".
QString clockText(double seconds) {
    const qint64 whole = std::llround(seconds);
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void drawLanes(QString& out) {
    out += QStringLiteral("<text class=tl-lane x=\"4\" y=\"%1\">Interviewer</text>")
               .arg(number(kThemTop + 15));
    out +=
        QStringLiteral("<text class=tl-lane x=\"4\" y=\"%1\">You</text>").arg(number(kMeTop + 15));
    for (double top : {kThemTop, kMeTop})
        out += QStringLiteral("<rect class=tl-track x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                   .arg(number(kLeft), number(top), number(kPlot), number(kLaneHeight));
}

void drawAxis(QString& out, const Scale& scale) {
    // A tick every 10 s, 30 s, 1, 2, 5, 10 or 15 minutes: whichever keeps to eight or fewer.
    static const double steps[] = {10, 30, 60, 120, 300, 600, 900, 1800, 3600};
    // A session longer than 8 × 3600 s keeps the largest step and so gets more than eight ticks.
    double step = steps[std::size(steps) - 1];
    // Takes the first step that fits. Example: for 300 s, 300/10 = 30 and 300/30 = 10 are both
    // over 8, but 300/60 = 5 fits, giving ticks at 0, 60, … 300.
    for (double s : steps)
        if (scale.seconds() / s <= 8) {
            step = s;
            break;
        }
    out += QStringLiteral("<g class=tl-axis>");
    // The 0.001 slack keeps the final tick when the sum of the steps lands just past the end.
    for (double t = 0; t <= scale.seconds() + 0.001; t += step) {
        const double x = kLeft + t / scale.seconds() * kPlot;
        out += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\"/>")
                   .arg(number(x), number(kThemTop - 2), number(kAxisTop));
        out += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
                   .arg(number(x), number(kAxisTop + 12), clockText(t));
    }
    out += QStringLiteral("</g>");
}

void drawSpeech(QString& out, const Conversation& c, const Scale& scale) {
    for (const Conversation::Utterance& u : c.utterances) {
        const double top = u.mine ? kMeTop : kThemTop;
        const QString cls = u.mine ? QStringLiteral("tl-me") : QStringLiteral("tl-them");
        // x is floored and the width rounded from it. Example: a start at 100.6 and an end at
        // 101.2 give x 100 and round(1.2) = 1, which is raised to the 2-unit minimum.
        const double x = std::floor(scale.x(u.start()));
        // Always wide enough to see; a line without its speech is a stroke.
        const double width = u.speech ? std::max(2.0, std::round(scale.x(u.end()) - x)) : 2.0;
        out += QStringLiteral("<rect class=%1 x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\">"
                              "<title>%6</title></rect>")
                   .arg(cls, number(x), number(top + 3), number(width), number(kLaneHeight - 6),
                        Debrief::escapeHTML(u.text));
    }
}

void drawBeats(QString& out, const Conversation& c, const Scale& scale,
               const QList<Answer>& answers) {
    for (const Conversation::Beat& beat : c.beats) {
        // beat.beat counts from zero and is shown one higher; the answer's own beat text replaces
        // "beat N" only when the answer is found and the index is in range.
        const double x = std::round(scale.x(beat.at));
        QString text = QStringLiteral("beat %1").arg(beat.beat + 1);
        for (const Answer& answer : answers)
            if (answer.id == beat.answerID && beat.beat >= 0 && beat.beat < answer.beats.size()) {
                text = answer.beats.at(beat.beat).text;
                break;
            }
        // An upward triangle whose apex sits one unit below the user's lane, at y 107.
        out += QStringLiteral("<path class=tl-beat d=\"M%1 %2l-4 7h8z\"><title>%3%4</title></path>")
                   .arg(number(x), number(kMeTop + kLaneHeight + 1), Debrief::escapeHTML(text),
                        beat.byHand ? QStringLiteral(" (ticked by hand)") : QString());
    }
}

void drawMarks(QString& out, const QList<Conversation::Mark>& marks, const Scale& scale,
               const QString& cls, const QString& what) {
    for (const Conversation::Mark& mark : marks) {
        const double x = std::round(scale.x(mark.at));
        // A 12-unit diamond from y 53 to 65, centred on the interviewer lane's middle at 59.
        out += QStringLiteral("<path class=%1 d=\"M%2 %3l5 6-5 6-5-6z\"><title>%4: %5</title>"
                              "</path>")
                   .arg(cls, number(x), number(kThemTop + kLaneHeight / 2 - 6), what,
                        Debrief::escapeHTML(mark.text));
    }
}

// The marker's shape tells how the card came: a circle for a cue, a ring for a close wording,
// a square for a pick by hand, a diamond for a guess taken.
QString cardShape(const QString& via, double x) {
    const QString cx = number(x);
    const QString cy = number(kCardTop + 4);
    // All the shapes centre near y 40. Any via other than manual, guess or close, including empty,
    // gets the filled circle.
    if (via == u"manual")
        return QStringLiteral("<rect class=tl-card x=\"%1\" y=\"%2\" width=\"8\" height=\"8\"/>")
            .arg(number(x - 4), number(kCardTop));
    if (via == u"guess")
        return QStringLiteral("<path class=tl-card d=\"M%1 %2l5 5-5 5-5-5z\"/>")
            .arg(cx, number(kCardTop - 1));
    if (via == u"close")
        return QStringLiteral("<circle class=tl-card-ring cx=\"%1\" cy=\"%2\" r=\"3.5\"/>")
            .arg(cx, cy);
    return QStringLiteral("<circle class=tl-card cx=\"%1\" cy=\"%2\" r=\"4.5\"/>").arg(cx, cy);
}

void drawCards(QString& out, const Conversation& c, const Scale& scale,
               const QList<Answer>& answers) {
    // Records the right end of the last label in each row; zero means the row is free.
    double rowEnd[std::size(kLabelRows)] = {};
    for (const Conversation::Card& card : c.cards) {
        // A card with no answer has no question to name, so it is not drawn.
        if (card.answerID.isEmpty())
            continue;
        const double x = std::round(scale.x(card.at));
        const QString question = Debrief::questionText(card.answerID, answers);
        const QString via = card.via.isEmpty() ? QStringLiteral("card") : card.via;
        out += QStringLiteral("<g><title>%1 (%2)</title>").arg(Debrief::escapeHTML(question), via);
        out += QStringLiteral("<line class=tl-card-stem x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\"/>")
                   .arg(number(x), number(kCardTop + 4), number(kMeTop + kLaneHeight));
        out += cardShape(card.via, x);
        // Labels take the first row with room, else the one that ends soonest; the label's
        // text runs left from the marker near the right edge.
        const QString label = SvgText::clipped(question, kLabelChars);
        // An estimate of 6.2 units per character at the 11px font.
        const double width = double(label.size()) * 6.2;
        size_t row = 0;
        // The fallback is the row that ends soonest; the next loop overrides it with the first row
        // free before the marker. Example: with ends {300, 150}, a card at x 200 takes row 1
        // because 150 ≤ 196. At x 100 neither row is free, so row 1 is kept and the labels may
        // overlap.
        for (size_t r = 0; r < std::size(kLabelRows); ++r)
            if (rowEnd[r] < rowEnd[row])
                row = r;
        for (size_t r = 0; r < std::size(kLabelRows); ++r)
            if (rowEnd[r] <= x - 4) {
                row = r;
                break;
            }
        // Example: x 650 with 28 characters is 650 + 6 + 173.6 = 829.6 > 708, so the text is
        // anchored at its end at 644 and the row is held to 656.
        const bool leftward = x + 6 + width > kWidth - kRight;
        const double textX = leftward ? x - 6 : x + 6;
        rowEnd[row] = leftward ? x + 6 : textX + width;
        out += QStringLiteral("<text class=tl-label x=\"%1\" y=\"%2\"%3>%4</text></g>")
                   .arg(number(textX), number(kLabelRows[row]),
                        leftward ? QStringLiteral(" text-anchor=\"end\"") : QString(),
                        Debrief::escapeHTML(label));
    }
}

} // namespace

// Order matters here: each step paints over the ones before it, so beats and cards stay visible
// above the speech bars.
QString draw(const Conversation& c, const QList<Answer>& answers) {
    const Scale scale(c);
    QString out;
    // A fixed viewBox with width 100% scales the drawing to the page width and keeps every
    // coordinate above unchanged.
    out += QStringLiteral("<svg class=timeline xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
                          "%1 %2\" width=\"100%\" role=\"img\" aria-label=\"Timeline of the "
                          "session\">")
               .arg(kWidth)
               .arg(kHeight);
    drawLanes(out);
    drawAxis(out, scale);
    drawSpeech(out, c, scale);
    drawMarks(out, c.missed, scale, QStringLiteral("tl-missed"),
              QStringLiteral("Asked in words your cues missed"));
    drawMarks(out, c.unprepped, scale, QStringLiteral("tl-unprepped"),
              QStringLiteral("Captured as unprepped"));
    drawCards(out, c, scale, answers);
    drawBeats(out, c, scale, answers);
    out += QStringLiteral("</svg>");
    return out;
}

// The colours are CSS custom properties that the page defines.
QString styleRules() {
    return QStringLiteral(
        ".timeline{display:block;margin:8px 0;font:11px sans-serif}"
        ".timeline text{fill:var(--fg)} .timeline .tl-lane{fill:var(--dim)}"
        ".tl-track{fill:var(--panel)} .tl-axis line{stroke:var(--rule);stroke-width:1}"
        ".tl-axis text{fill:var(--dim);font-size:10px;text-anchor:middle}"
        ".tl-them{fill:var(--them)} .tl-me{fill:var(--me)}"
        ".tl-them,.tl-me{shape-rendering:crispEdges}"
        ".tl-beat{fill:var(--beat)} .tl-missed{fill:var(--missed)}"
        ".tl-unprepped{fill:var(--unprepped)} .tl-card{fill:var(--card)}"
        ".tl-card-ring{fill:none;stroke:var(--card);stroke-width:2}"
        ".tl-card-stem{stroke:var(--card);stroke-width:1;stroke-dasharray:2 2;opacity:.7}"
        ".timeline .tl-label{fill:var(--fg);font-size:11px}");
}

} // namespace quillet::TimelineSvg
