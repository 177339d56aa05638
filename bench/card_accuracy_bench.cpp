// How often the interviewer's question brings up the right card: a bank of answers and
// interviewer lines labelled with the answer they ask (or none), in four kinds — a cue word for
// word, a cue in other word forms, a paraphrase sharing no cue, small talk and near-misses. Each
// line goes through the session engine's interviewer-line step on its own, first as written,
// then as PocketSphinx hears it spoken by several flite voices. Per kind and per part of the
// corpus (the tuning part, on which thresholds may be chosen, and the held-out part, which is
// only reported): right cards, no card, wrong cards, right and wrong guesses, and the time of
// the step per line.
//
//     bench_card_accuracy [--text-only] [--exact] [--scores] [--cache FILE] [corpus folder]
//
// --scores prints the guess's scores (best, runner-up, words shared) of the tuning part's
// unmatched lines, from which its floor and margin are chosen; the held-out part is never shown.
// --exact turns close wordings and guesses off (the cue test alone). The recognizer's
// transcripts are kept between runs, keyed by voice and line (beside the program unless --cache
// names a file), so that runs compare the same heard words and a second run takes seconds. Lines
// whose cue words the recognizer heard in no form are counted apart: no matching brings those back.
// QUILLET_CARD_BENCH_VERBOSE=1 lists the tuning part's lines that missed their card, with what
// the recognizer heard; the held-out part's misses are never listed.
#include "bank/BankCodec.h"
#include "core/VirtualScheduler.h"
#include "language/WordForms.h"
#include "records/SessionLog.h"
#include "session/engine/ParaphraseGuess.h"
#include "session/engine/QuestionMatcher.h"
#include "session/engine/SessionEngine.h"
#include "speech/FliteVoice.h"
#include "speech/pocketsphinx/PocketSphinxBackend.h"
#include "speech/pocketsphinx/PocketSphinxRecognizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

// flite's 16 kHz voices ("kal" speaks at 8 kHz, which the recognizer's path does not take).
const QStringList kVoices = {QStringLiteral("slt"), QStringLiteral("rms"), QStringLiteral("awb"),
                             QStringLiteral("kal16")};
const QStringList kCategories = {
    QStringLiteral("verbatim"), QStringLiteral("variant"),   QStringLiteral("paraphrase"),
    QStringLiteral("small"),    QStringLiteral("statement"), QStringLiteral("split"),
    QStringLiteral("longer"),   QStringLiteral("lookalike"), QStringLiteral("single"),
    QStringLiteral("pause"),    QStringLiteral("apart")};

struct Line {
    QString part;     // "tune" or "held"
    QString category; // one of kCategories
    QString answer;   // empty: none
    QString text;     // the line judged; of a pair, the second
    // Of a pair: the interviewer's line before it, and the pause between the two in seconds.
    QString before;
    double pause = 0;
};

// "first [+SECONDS] second" into its parts; a line without the bracket is alone.
bool splitPair(Line& line) {
    static const QRegularExpression pair(QStringLiteral(R"(^(.*\S)\s*\[\+([0-9.]+)\]\s*(\S.*)$)"));
    const QRegularExpressionMatch match = pair.match(line.text);
    if (!match.hasMatch())
        return true;
    bool ok = false;
    line.before = match.captured(1);
    line.pause = match.captured(2).toDouble(&ok);
    line.text = match.captured(3);
    return ok;
}

std::optional<QList<Line>> readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<Line> lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString row = QString::fromUtf8(raw).trimmed();
        if (row.isEmpty() || row.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = row.split(QStringLiteral(" | "));
        if (fields.size() != 4 || !kCategories.contains(fields[1])) {
            std::fprintf(stderr, "bad corpus line: %s\n", raw.constData());
            return std::nullopt;
        }
        Line line{fields[0], fields[1], fields[2] == QLatin1String("none") ? QString() : fields[2],
                  fields[3], {},        0};
        if (!splitPair(line)) {
            std::fprintf(stderr, "bad pause in corpus line: %s\n", raw.constData());
            return std::nullopt;
        }
        lines.append(std::move(line));
    }
    return lines;
}

struct Tally {
    int lines = 0;
    int right = 0, none = 0, wrong = 0; // cards
    int guessRight = 0, guessWrong = 0; // guesses, when no card came up
    int unheard = 0, unheardRight = 0;  // cue words heard in no form; of those, right cards
    double seconds = 0;
};

// How long a spoken word lasts, for the clock between the two lines of a pair.
constexpr double kSecondsPerWord = 0.35;

// One line through a fresh interviewer window: the card it surfaced and the guess it left.
struct Outcome {
    QString card;
    QString via;
    QString guess;
    double seconds = 0;
};

class Judge {
public:
    Judge(const AnswerBank& bank, bool closeMatching)
        : m_log(m_home.filePath(QStringLiteral("logs")), [this] { return m_scheduler.now(); })
        , m_engine(m_log, m_scheduler)
        , m_bank(bank)
        , m_closeMatching(closeMatching)
        , m_matcher(bank.answers) {
        m_engine.setCloseMatching(closeMatching);
        QObject::connect(&m_engine, &SessionEngine::cardSurfaced,
                         [this](const Answer& answer, const QString& via) {
                             m_card = answer.id;
                             m_via = via;
                         });
    }
    // `text`, after `before` when it is set and `pause` seconds of silence.
    Outcome judge(const QString& text, const QString& before = {}, double pause = 0) {
        m_engine.replaceBank(m_bank, false); // no card, an empty window
        if (!before.isEmpty()) {
            m_engine.ingest(Speaker::them, before);
            // The second line arrives once it has been said: its words at a speaking pace.
            m_scheduler.advance(pause + kSecondsPerWord * double(text.count(QLatin1Char(' ')) + 1));
        }
        m_card.clear();
        m_via.clear();
        m_engine.ingest(Speaker::them, text);
        // The matching's own time, apart from the log's thread that each record wakes: every
        // test of the interviewer-line step on the same words.
        const QStringList window = before.isEmpty() ? QStringList{text} : QStringList{before, text};
        const Clock::time_point start = Clock::now();
        m_matcher.judge(window, {m_closeMatching, true});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const QString guess = m_engine.matchGuess() ? m_engine.matchGuess()->id : QString();
        // The card up after the line: also one the first line of a pair brought and the second
        // asked for again.
        if (m_card.isEmpty() && m_engine.activeAnswer())
            m_card = m_engine.activeAnswer()->id;
        m_scheduler.advance(10); // the hint's timer runs out between lines
        return {m_card, m_via, guess, seconds};
    }

private:
    QTemporaryDir m_home;
    VirtualScheduler m_scheduler;
    SessionLog m_log;
    SessionEngine m_engine;
    AnswerBank m_bank;
    bool m_closeMatching;
    QuestionMatcher m_matcher;
    QString m_card, m_via;
};

// Whether every word of one of the answer's cues is somewhere in the heard text, in some form.
bool cueWordsHeard(const QString& heard, const Answer& answer) {
    const QSet<QString> forms = WordForms::formsOf(heard);
    for (const QString& cue : answer.cues) {
        bool all = true;
        for (const QString& form : WordForms::contentForms(cue))
            all = all && forms.contains(form);
        if (all)
            return true;
    }
    return false;
}

void count(Tally& tally, const Line& line, const Outcome& outcome, bool heard) {
    ++tally.lines;
    tally.seconds += outcome.seconds;
    if (outcome.card.isEmpty())
        ++tally.none;
    else if (outcome.card == line.answer)
        ++tally.right;
    else
        ++tally.wrong;
    if (outcome.card.isEmpty() && !outcome.guess.isEmpty())
        ++(outcome.guess == line.answer ? tally.guessRight : tally.guessWrong);
    if (!heard) {
        ++tally.unheard;
        tally.unheardRight += !outcome.card.isEmpty() && outcome.card == line.answer ? 1 : 0;
    }
}

void print(const char* title, const std::map<QString, Tally>& byKey, bool speech) {
    std::printf("%s\n", title);
    std::printf("  %-16s %5s %6s %6s %6s %7s %7s %9s%s\n", "part/kind", "lines", "right", "none",
                "wrong", "guess+", "guess-", "us/line", speech ? "  unheard (right)" : "");
    for (const auto& [key, t] : byKey) {
        const double share = t.lines ? 100.0 * t.right / t.lines : 0.0;
        std::printf("  %-16s %5d %4d %3.0f%% %6d %6d %7d %7d %9.1f", key.toUtf8().constData(),
                    t.lines, t.right, share, t.none, t.wrong, t.guessRight, t.guessWrong,
                    t.lines ? 1e6 * t.seconds / t.lines : 0.0);
        if (speech)
            std::printf("  %7d (%d)", t.unheard, t.unheardRight);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// With QUILLET_CARD_BENCH_VERBOSE set, the lines of the tuning part that did not bring up their
// card are listed with what was heard; the held-out part's are not, so that no rule is made to
// fit them.
bool listMisses(const Line& line) {
    return line.part == QLatin1String("tune") &&
           qEnvironmentVariableIsSet("QUILLET_CARD_BENCH_VERBOSE");
}

// Not the card asked for, or a guess at another answer.
bool missed(const Line& line, const Outcome& outcome) {
    return outcome.card != line.answer ||
           (outcome.card.isEmpty() && !outcome.guess.isEmpty() && outcome.guess != line.answer);
}

QString key(const Line& line) {
    return line.part + QLatin1Char('/') + line.category;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool textOnly = false, exact = false, scores = false;
    QString folder = QStringLiteral(QUILLET_CARD_CORPUS), cachePath;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--text-only"))
            textOnly = true;
        else if (arg == QLatin1String("--exact"))
            exact = true;
        else if (arg == QLatin1String("--scores"))
            scores = true;
        else if (arg == QLatin1String("--cache") && i + 1 < argc)
            cachePath = QString::fromLocal8Bit(argv[++i]);
        else
            folder = arg;
    }
    const BankDecodeResult decoded = readBankFile(folder + QStringLiteral("/bank.json"));
    const std::optional<QList<Line>> lines = readLines(folder + QStringLiteral("/lines.txt"));
    if (!decoded.bank || !lines) {
        std::fprintf(stderr, "cannot read the corpus in %s %s\n", folder.toUtf8().constData(),
                     decoded.error.toUtf8().constData());
        return 1;
    }
    if (cachePath.isEmpty())
        cachePath =
            QCoreApplication::applicationDirPath() + QStringLiteral("/card_accuracy_heard.json");
    const AnswerBank& bank = *decoded.bank;
    if (scores) {
        const ParaphraseGuesser guesser(bank.answers, {0, 0});
        for (const Line& line : *lines) {
            if (line.part != QLatin1String("tune") ||
                (line.category != QLatin1String("paraphrase") &&
                 line.category != QLatin1String("small")))
                continue;
            const ParaphraseGuesser::Scores s = guesser.score(line.text);
            std::printf("%-10s %-22s %-22s %5.2f %5.2f %2d  %s\n",
                        line.category.toUtf8().constData(), line.answer.toUtf8().constData(),
                        s.best < 0 ? "-" : bank.answers.at(s.best).id.toUtf8().constData(),
                        s.bestScore, s.runnerUpScore, s.shared, line.text.toUtf8().constData());
        }
        return 0;
    }
    Judge judge(bank, !exact);
    std::printf("card accuracy: %lld answers, %lld lines, matching %s\n",
                qlonglong(bank.answers.size()), qlonglong(lines->size()),
                exact ? "exact cues only" : "exact cues, close wordings and guesses");

    std::map<QString, Tally> text;
    for (const Line& line : *lines) {
        const Outcome outcome = judge.judge(line.text, line.before, line.pause);
        count(text[key(line)], line, outcome, true);
        if (listMisses(line) && missed(line, outcome))
            std::printf("  [%s] %s%s -> card %s guess %s\n", key(line).toUtf8().constData(),
                        line.before.isEmpty() ? "" : (line.before + " / ").toUtf8().constData(),
                        line.text.toUtf8().constData(), outcome.card.toUtf8().constData(),
                        outcome.guess.toUtf8().constData());
    }
    print("text as written", text, false);
    if (textOnly)
        return 0;

    // What the recognizer heard, from the cache or from flite and PocketSphinx now.
    QJsonObject cache;
    if (QFile file(cachePath); !cachePath.isEmpty() && file.open(QIODevice::ReadOnly))
        cache = QJsonDocument::fromJson(file.readAll()).object();
    std::unique_ptr<pocketsphinx::PocketSphinxRecognizer> recognizer;
    QTemporaryDir speech;
    std::map<QString, Tally> heard;
    double decodeSeconds = 0;
    int decodes = 0;
    // What the recognizer hears of `text` in `voice`; empty with `failed` set when flite fails.
    bool failed = false;
    const auto hear = [&](const QString& voice, const QString& said) {
        const QString cacheKey = voice + QLatin1Char('|') + said;
        if (cache.contains(cacheKey))
            return cache.value(cacheKey).toString();
        if (!recognizer)
            recognizer = std::make_unique<pocketsphinx::PocketSphinxRecognizer>(
                pocketsphinx::PocketSphinxBackend::installedModelFolder());
        const QString wav = speech.filePath(QStringLiteral("line.wav"));
        if (auto error = test::FliteVoice::speak(said, wav, voice)) {
            std::fprintf(stderr, "%s\n", error->toUtf8().constData());
            failed = true;
            return QString();
        }
        const std::vector<float> samples = test::FliteVoice::samples16k(wav);
        const Clock::time_point start = Clock::now();
        QString transcript = recognizer->transcribe(samples, {}).join(QLatin1Char(' '));
        decodeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++decodes;
        cache.insert(cacheKey, transcript);
        return transcript;
    };
    for (const QString& voice : kVoices) {
        for (const Line& line : *lines) {
            const QString transcript = hear(voice, line.text);
            const QString before = line.before.isEmpty() ? QString() : hear(voice, line.before);
            if (failed)
                return 1;
            const Outcome outcome = judge.judge(transcript, before, line.pause);
            const Answer* expected = bank.find(line.answer);
            const bool cueHeard = !expected || cueWordsHeard(transcript, *expected);
            count(heard[key(line)], line, outcome, cueHeard);
            if (listMisses(line) && missed(line, outcome))
                std::printf("  [%s %s] %s => \"%s\" -> card %s guess %s%s\n",
                            voice.toUtf8().constData(), key(line).toUtf8().constData(),
                            line.text.toUtf8().constData(), transcript.toUtf8().constData(),
                            outcome.card.toUtf8().constData(), outcome.guess.toUtf8().constData(),
                            cueHeard ? "" : " (cue words unheard)");
        }
    }
    if (QFile file(cachePath); !cachePath.isEmpty() && decodes > 0 &&
                               file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(cache).toJson());
    const QByteArray voices = kVoices.join(QStringLiteral(", ")).toUtf8();
    std::printf("(%d decodes now, %.2f s each)\n", decodes,
                decodes ? decodeSeconds / decodes : 0.0);
    print(("heard by PocketSphinx, spoken by flite voices " + voices).constData(), heard, true);
    return 0;
}
