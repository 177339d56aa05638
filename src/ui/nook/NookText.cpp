/*
 * Turns the session's status, backlog, capture and coverage state into the texts and colour
 * strings the Nook's QML shows, as plain functions that keep no state between calls. cardStatus
 * and flash each take the first case that applies, in a fixed order, and build on statusText,
 * statusTextColor, failureTitle and guessHint. The rehearsal headers format their time through
 * minutesSeconds. pickerMatches relies on normalize from the phrase-matching code.
 */
#include "ui/nook/NookText.h"

#include "language/PhraseMatching.h"

#include <algorithm>
#include <cmath>

namespace quillet::nook {

QString statusText(const Status& status, const QString& capturingApp, int backlog) {
    switch (status.kind) {
    case Status::Kind::idle:
        return QStringLiteral("idle");
    case Status::Kind::preparingModel:
        return status.message.isEmpty() ? QStringLiteral("preparing model") : status.message;
    case Status::Kind::downloadingModel: {
        // Truncated, so a download just short of done never reads 100 %.
        const double progress =
            status.progress >= 0.0 ? std::min(status.progress, 1.0) : 0.0; // NaN: 0
        // A progress of 0.996 gives 99.6, which reads "99 %"; a value above 1 was clamped to 1, so
        // 100 % is the most ever shown.
        const double percent = progress * 100.0;
        return QStringLiteral("downloading model %1%").arg(qint64(std::floor(percent)));
    }
    case Status::Kind::failed:
        return status.message;
    case Status::Kind::listening: {
        QString text = QStringLiteral("listening · ") +
                       (capturingApp.isEmpty() ? QStringLiteral("mic only") : capturingApp);
        // A backlog of 3 or more appends its count, for example "listening · mic only · falling
        // behind (4)".
        if (backlog >= kFallingBehindBacklog)
            text += QStringLiteral(" · falling behind (%1)").arg(backlog);
        return text;
    }
    }
    // Reached only when the kind holds none of the listed values; the text is then empty.
    return {};
}

QString statusTextColor(int backlog) {
    return QString::fromLatin1(backlog >= kFallingBehindBacklog ? Palette::orange
                                                                : Palette::secondary);
}

QString failureTitle(const QString& message) {
    const QString text = message.simplified();
    const auto has = [&text](const char* word) {
        return text.contains(QLatin1String(word), Qt::CaseInsensitive);
    };
    // The checks run in this order and the first hit wins, so a message naming both the microphone
    // and the model reads "Microphone problem". Because the text is simplified first, " mic "
    // matches only a whole word with text on both sides.
    if (has("model download"))
        return QStringLiteral("Model download failed");
    if (has("microphone") || has(" mic "))
        return QStringLiteral("Microphone problem");
    if (has("sound server") || has("PulseAudio") || has("PipeWire"))
        return QStringLiteral("Sound server problem");
    if (has("model") || has("recognizer") || has("transcri"))
        return QStringLiteral("Speech model failed");
    // Otherwise the message's first clause, cut at a word.
    qsizetype end = text.size();
    // Cuts at the earliest of the separators; for example "Could not open device: busy" becomes
    // "Could not open device". The at > 0 test ignores a separator at the very start.
    for (const char* stop : {" — ", ": ", ". ", "; "})
        if (const qsizetype at = text.indexOf(QLatin1String(stop)); at > 0)
            end = std::min(end, at);
    QString title = text.left(end);
    constexpr qsizetype kLongest = 32;
    // Over 32 characters, the title is cut at the last space at or before index 32 if that space
    // lies past index 8. Otherwise it is cut hard at 32. An ellipsis is then appended.
    if (title.size() > kLongest) {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '), kLongest);
        title = title.left(space > 8 ? space : kLongest) + QStringLiteral("…");
    }
    if (!title.isEmpty())
        title[0] = title[0].toUpper();
    // An empty or all-blank message gives "Failed".
    return title.isEmpty() ? QStringLiteral("Failed") : title;
}

CardStatus cardStatus(const Status& status, const QString& capturingApp, int backlog,
                      bool captureFlash) {
    // The capture flash outranks every status, a failure included.
    if (captureFlash)
        return {QStringLiteral("Question captured"), QString::fromLatin1(Palette::green)};
    switch (status.kind) {
    case Status::Kind::failed:
        return {failureTitle(status.message), QString::fromLatin1(Palette::red)};
    case Status::Kind::listening:
        return {statusText(status, capturingApp, backlog), statusTextColor(backlog)};
    case Status::Kind::preparingModel:
    case Status::Kind::downloadingModel:
        return {statusText(status, capturingApp, backlog), QString::fromLatin1(Palette::orange)};
    case Status::Kind::idle:
        break;
    }
    // Idle, and any kind not listed above, reads "not listening" in the faint tertiary colour.
    return {QStringLiteral("not listening"), QString::fromLatin1(Palette::tertiary)};
}

QString statusDotColor(const Status& status) {
    switch (status.kind) {
    case Status::Kind::preparingModel:
    case Status::Kind::downloadingModel:
        return QString::fromLatin1(Palette::orange);
    case Status::Kind::failed:
        return QString::fromLatin1(Palette::red);
    case Status::Kind::idle:
        return QString::fromLatin1(Palette::idleDot);
    case Status::Kind::listening:
        return {};
    }
    return {};
}

QString guessHint(const QString& question) {
    // The pill has room for a short question beside its key; a long one is cut at a word so
    // that the key, the way to act on the guess, always shows.
    constexpr qsizetype kLongestQuestion = 44;
    QString shown = question.simplified();
    // Strips every trailing "?" and ".", so "Salary?." becomes "Salary"; the format below then
    // adds exactly one "?".
    while (!shown.isEmpty() &&
           (shown.endsWith(QLatin1Char('?')) || shown.endsWith(QLatin1Char('.'))))
        shown.chop(1);
    if (shown.size() > kLongestQuestion) {
        qsizetype cut = shown.lastIndexOf(QLatin1Char(' '), kLongestQuestion);
        // If there is no space before index 44, or the last one falls before index 22, the cut is
        // made hard at 44.
        if (cut < kLongestQuestion / 2)
            cut = kLongestQuestion;
        shown = shown.left(cut).trimmed() + QStringLiteral("…");
    }
    return QStringLiteral("Did they ask: %1? Ctrl+Shift+Space").arg(shown.trimmed());
}

Flash flash(bool captureFlash, bool noMatchHint, bool collapsedCard, int uncovered,
            const QString& guessedQuestion) {
    if (captureFlash)
        return {QStringLiteral("captured ✓"), QString::fromLatin1(Palette::green)};
    // A named guess outranks the generic no-match hint. The collapsed card's count is shown only
    // when neither a capture nor a hint applies.
    if (noMatchHint && !guessedQuestion.isEmpty())
        return {guessHint(guessedQuestion), QString::fromLatin1(Palette::yellow)};
    if (noMatchHint)
        return {QStringLiteral("no match — Ctrl+Shift+Space"),
                QString::fromLatin1(Palette::yellow)};
    if (collapsedCard) {
        if (uncovered > 0)
            return {QStringLiteral("%1 unsaid").arg(uncovered),
                    QString::fromLatin1(Palette::orange)};
        return {QStringLiteral("✓ covered"), QString::fromLatin1(Palette::tertiary)};
    }
    return {};
}

QString unsaidText(int uncovered) {
    if (uncovered <= 0)
        return QStringLiteral("All points covered — land it.");
    // 1 gives "1 point still unsaid"; 2 gives "2 points still unsaid".
    return QStringLiteral("%1 point%2 still unsaid").arg(uncovered).arg(uncovered == 1 ? "" : "s");
}

QString coveredText(int covered) {
    return covered > 0 ? QStringLiteral("· %1 covered").arg(covered) : QString();
}

QString minutesSeconds(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    // 150 gives "2:30" and 3600 gives "60:00": minutes never roll over into hours. A negative
    // value was clamped and reads "0:00".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString clockColor(qint64 seconds) {
    // The test is strictly greater, so 150 seconds ("2:30") stays tertiary and 151 turns orange.
    return QString::fromLatin1(seconds > 150 ? Palette::orange : Palette::tertiary);
}

namespace {
// A NaN or negative duration (a clock that went backwards) reads as zero.
QString rehearsalLength(double durationSeconds) {
    // Truncates to whole seconds, so 67.9 gives 67 and reads "1:07". A NaN fails the > 0 test and
    // reads as zero.
    return minutesSeconds(durationSeconds > 0 ? qint64(durationSeconds) : 0);
}
} // namespace

QString rehearsalHeader(int covered, int beats, double durationSeconds) {
    return QStringLiteral("REHEARSAL — %1/%2 COVERED · %3")
        .arg(covered)
        .arg(beats)
        .arg(rehearsalLength(durationSeconds));
}

QString rehearsalHeardNothingHeader(double durationSeconds) {
    return QStringLiteral("REHEARSAL — NOTHING HEARD · %1").arg(rehearsalLength(durationSeconds));
}

bool pickerMatches(const Answer& answer, const QString& filter) {
    // Both the filter and the haystack are normalized. Each filter word only needs to appear
    // somewhere inside the haystack, in any order, so "sal" keeps an answer whose question says
    // "salary".
    const QStringList words = normalize(filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return true;
    const QString haystack =
        normalize(QStringList{answer.id, answer.question, answer.cues.join(QLatin1Char(' '))}.join(
            QLatin1Char(' ')));
    for (const QString& word : words)
        if (!haystack.contains(word))
            return false;
    return true;
}

double waveformBarHeight(float level) {
    // Heights range from 3 to 14. A level of 0.025 gives sqrt(0.25) = 0.5, hence 3 + 5.5 = 8.5.
    // Any level of 0.1 or more gives 14; a negative level gives 3.
    const double v = std::max(0.0, double(level));
    return 3.0 + 11.0 * std::min(1.0, std::sqrt(v / 0.1));
}

} // namespace quillet::nook
