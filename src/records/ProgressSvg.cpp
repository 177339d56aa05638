/*
 * Builds the per-answer progress chart as one SVG string. draw gives each AnswerProgress a row
 * with a clipped question label, a coverage box on a fixed 0 to 100 scale and, when at least one
 * point has a pace, a pace box. line turns a row's values into a polyline that ends in a dot. All
 * geometry comes from the constants below, and the viewBox height grows with the row count. The
 * markup carries only pg-* classes, so its colours and fonts depend on the rules styleRules
 * returns.
 */
#include "records/ProgressSvg.h"

#include "records/Debrief.h"
#include "records/SvgText.h"

#include <algorithm>
#include <cmath>

namespace quillet::ProgressSvg {
namespace {

// Horizontal layout in viewBox units: the label starts at x=0, the coverage box spans 260 to 510
// with its value text at 514, and the pace box spans 540 to 660 with its value at 664, all inside
// 720.
constexpr double kWidth = 720;
// Each row takes 34 units, of which the boxes fill kLineHeight (24); kTop leaves room above the
// first row for the headings drawn at y=11.
constexpr double kRow = 34;
constexpr double kTop = 18;
constexpr double kCoverageLeft = 260;
constexpr double kCoverageWidth = 250;
constexpr double kPaceLeft = 540;
constexpr double kPaceWidth = 120;
constexpr double kLineHeight = 24;
constexpr int kLabelChars = 38;

using SvgText::number;

// The points as a polyline across a box, or a dot when there is one.
QString line(const QList<double>& values, double left, double width, double top, double lowest,
             double highest, const QString& cls) {
    // With no values nothing is drawn, so values.last() below is never reached on an empty list.
    if (values.isEmpty())
        return {};
    // The floor keeps the division in y finite when lowest equals highest.
    const double span = std::max(highest - lowest, 1e-9);
    // A single point sits in the middle of the box; otherwise the points spread evenly from left
    // to left+width, e.g. three values with left 264 and width 242 land at 264, 385 and 506.
    auto x = [&](qsizetype i) {
        return values.size() == 1 ? left + width / 2
                                  : left + width * double(i) / double(values.size() - 1);
    };
    // SVG y grows downward, so highest maps to top+4 and lowest to top+20; coverage 50 on 0..100
    // gives top + 24 - 4 - 0.5*16 = top+12. Values outside the range are clamped to its edge.
    auto y = [&](double v) {
        constexpr double pad = 4; // the dots stay inside the box
        return top + kLineHeight - pad -
               (std::clamp(v, lowest, highest) - lowest) / span * (kLineHeight - 2 * pad);
    };
    QString out;
    // A polyline needs two points; one value gets only the dot.
    if (values.size() > 1) {
        out += QStringLiteral("<polyline class=%1 points=\"").arg(cls);
        for (qsizetype i = 0; i < values.size(); ++i)
            out += (i ? QStringLiteral(" ") : QString()) + number(x(i)) + QLatin1Char(',') +
                   number(y(values.at(i)));
        out += QStringLiteral("\"/>");
    }
    // The dot marks the latest value; its class name is cls plus "-dot", which matches pg-cov-dot
    // and pg-pace-dot in styleRules.
    out += QStringLiteral("<circle class=%1-dot cx=\"%2\" cy=\"%3\" r=\"2.5\"/>")
               .arg(cls, number(x(values.size() - 1)), number(y(values.last())));
    return out;
}

} // namespace

QString draw(const QList<AnswerProgress>& progress, const QList<Answer>& answers) {
    // The extra 4 is a margin below the last row; three rows give 18 + 3*34 + 4 = 124.
    const double height = kTop + kRow * double(progress.size()) + 4;
    QString out = QStringLiteral("<svg class=progress xmlns=\"http://www.w3.org/2000/svg\" "
                                 "viewBox=\"0 0 %1 %2\" width=\"100%\" role=\"img\" "
                                 "aria-label=\"Progress of each answer across sessions\">")
                      .arg(number(kWidth), number(height));
    out += QStringLiteral("<text class=pg-head x=\"%1\" y=\"11\">beats said, each time</text>"
                          "<text class=pg-head x=\"%2\" y=\"11\">pace (wpm)</text>")
               .arg(number(kCoverageLeft), number(kPaceLeft));
    for (qsizetype row = 0; row < progress.size(); ++row) {
        const AnswerProgress& answer = progress.at(row);
        const double top = kTop + kRow * double(row);
        // The label is clipped to kLabelChars for display, while the tooltip title below carries
        // the full question.
        const QString label =
            SvgText::clipped(Debrief::questionText(answer.answerID, answers), kLabelChars);
        // Every point adds a coverage value, but only points with a words-per-minute figure add a
        // pace value, so the pace line can have fewer points than the coverage line.
        QList<double> coverage;
        QList<double> pace;
        for (const ProgressPoint& p : answer.points) {
            // Scaled by 100 to the 0 to 100 range the coverage box is drawn with.
            coverage.append(p.coverage * 100.0);
            if (p.wordsPerMinute)
                pace.append(*p.wordsPerMinute);
        }
        // The tooltip names the question and the session count, with "time" for one point and
        // "times" for any other count.
        out += QStringLiteral("<g><title>%1: %2 time%3</title>")
                   .arg(Debrief::escapeHTML(Debrief::questionText(answer.answerID, answers)))
                   .arg(answer.points.size())
                   .arg(answer.points.size() == 1 ? QString() : QStringLiteral("s"));
        out += QStringLiteral("<text class=pg-label x=\"0\" y=\"%1\">%2</text>")
                   .arg(number(top + 16), Debrief::escapeHTML(label));
        out += QStringLiteral("<rect class=pg-box x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                   .arg(number(kCoverageLeft), number(top), number(kCoverageWidth),
                        number(kLineHeight));
        out += line(coverage, kCoverageLeft + 4, kCoverageWidth - 8, top, 0, 100,
                    QStringLiteral("pg-cov"));
        out += QStringLiteral("<text class=pg-value x=\"%1\" y=\"%2\">%3%</text>")
                   .arg(number(kCoverageLeft + kCoverageWidth + 4), number(top + 16))
                   .arg(std::lround(coverage.last()));
        if (!pace.isEmpty()) {
            // The pace range is widened to at least 100..200 wpm, so paces of 140 and 150 are
            // drawn within 100..200 and a small change does not fill the whole box.
            const auto [low, high] = std::minmax_element(pace.cbegin(), pace.cend());
            out +=
                QStringLiteral("<rect class=pg-box x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"/>")
                    .arg(number(kPaceLeft), number(top), number(kPaceWidth), number(kLineHeight));
            out += line(pace, kPaceLeft + 4, kPaceWidth - 8, top, std::min(*low, 100.0),
                        std::max(*high, 200.0), QStringLiteral("pg-pace"));
            out += QStringLiteral("<text class=pg-value x=\"%1\" y=\"%2\">%3</text>")
                       .arg(number(kPaceLeft + kPaceWidth + 4), number(top + 16))
                       .arg(std::lround(pace.last()));
        }
        // Closing the group keeps the title attached to this row's elements only.
        out += QStringLiteral("</g>");
    }
    out += QStringLiteral("</svg>");
    return out;
}

// The rules read the CSS variables --fg, --dim, --panel, --me and --them, which the enclosing page
// has to define.
QString styleRules() {
    return QStringLiteral(
        ".progress{display:block;margin:8px 0;font:12px sans-serif}"
        ".progress text{fill:var(--fg)} .progress .pg-head{fill:var(--dim);font-size:10px}"
        ".pg-box{fill:var(--panel)} .pg-cov{fill:none;stroke:var(--me);stroke-width:2}"
        ".pg-cov-dot{fill:var(--me)} .pg-pace{fill:none;stroke:var(--them);stroke-width:2}"
        ".pg-pace-dot{fill:var(--them)} .progress .pg-value{fill:var(--dim);font-size:11px}");
}

} // namespace quillet::ProgressSvg
