// `quillet lint`, `quillet debrief` and `quillet unprepped`: the bank lint, the debrief report
// and the captured questions, for people who check their preparation from a terminal or a
// script.
#include "app/cli/Commands.h"
#include "app/cli/Console.h"

#include "bank/BankCodec.h"
#include "bank/BankLint.h"
#include "bank/DefaultBank.h"
#include "core/PreferencesSnapshot.h"
#include "core/ProductFolder.h"
#include "records/Debrief.h"
#include "records/UnpreppedQuestions.h"
#include "records/desktop/XdgFileOpener.h"
#include "session/Settings.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace quillet::cli {
namespace {

// Output is one record per line with tab-separated fields; a tab or line break inside a text
// (a beat or a captured line may hold one) would break that, so it becomes a space.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return text;
}

struct Arguments {
    QString positional;
    QString bankPath;
    bool noOpen = false;
    bool clear = false;
    bool json = false;
};

struct ArgumentRules {
    bool positional = false;
    bool bank = false;
    bool noOpen = false;
    bool clear = false;
    bool json = false;
};

// Returns an error text, or an empty string when the arguments fit the rules.
QString parseArguments(const QStringList& args, ArgumentRules rules, Arguments& out) {
    bool havePositional = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (rules.bank && arg == u"--bank") {
            if (++i >= args.size())
                return QStringLiteral("--bank needs a path");
            out.bankPath = args.at(i);
        } else if (rules.noOpen && arg == u"--no-open") {
            out.noOpen = true;
        } else if (rules.clear && arg == u"--clear") {
            out.clear = true;
        } else if (rules.json && arg == u"--json") {
            out.json = true;
        } else if (rules.positional && !havePositional && !arg.startsWith(u"--")) {
            out.positional = arg;
            havePositional = true;
        } else {
            return QStringLiteral("unexpected argument \"%1\"").arg(arg);
        }
    }
    return {};
}

// What the program would load now: the active interview's bank when it loads, else the
// default bank. The preferences are only read: a command that merely reads never sets aside
// or rewrites the user's file.
LoadedBank bankInUse() {
    PreferencesSnapshot preferences(ProductFolder::preferencesFile());
    const std::optional<QString> slug = Settings(preferences).string(Setting::activeInterview);
    return loadBankInUse(slug.value_or(QString()), ProductFolder::banksDirectory());
}

// The bank in `path`, or the bank the program would load now when `path` is empty. On a file
// that does not decode, prints why and gives nothing.
std::optional<AnswerBank> bankFor(const QString& command, const QString& path) {
    if (path.isEmpty())
        return bankInUse().bank;
    BankDecodeResult decoded = readBankFile(path);
    if (!decoded.bank)
        printErr(QStringLiteral("quillet %1: %2: %3").arg(command, path, decoded.error));
    return std::move(decoded.bank);
}

// The debrief's figures as one JSON object on standard output; no report is written.
int printFigures(const QString& log, const QList<Answer>& answers, const DebriefFolders& folders) {
    const QList<SessionRecord> records = Debrief::readRecords(log);
    if (records.isEmpty()) {
        printErr(
            QStringLiteral("quillet debrief: %1: nothing to report (no readable record)").arg(log));
        return kExitFailure;
    }
    const QJsonObject figures = Debrief::figuresJson(
        QFileInfo(log).completeBaseName(), Debrief::figuresOf(records, answers, folders), answers);
    printOut(QString::fromUtf8(QJsonDocument(figures).toJson(QJsonDocument::Indented)).trimmed());
    return kExitOk;
}

} // namespace

int lintCommand(const QStringList& arguments) {
    Arguments args;
    if (QString error = parseArguments(arguments, {.positional = true}, args); !error.isEmpty()) {
        printErr(QStringLiteral("quillet lint: ") + error);
        return kExitUsage;
    }
    if (args.positional.isEmpty()) {
        // The user's bank file passed over for the sample bank is the worst fault a bank can
        // have: every card on the day would be someone else's.
        const QString problem = unusableBankNotice(bankInUse());
        if (!problem.isEmpty()) {
            const QString file = ProductFolder::bankFile();
            printErr(QStringLiteral("quillet lint: ") + problem +
                     (problem.contains(file) ? QString() : QStringLiteral(" (%1)").arg(file)));
            return kExitFailure;
        }
    }
    const std::optional<AnswerBank> bank = bankFor(QStringLiteral("lint"), args.positional);
    if (!bank)
        return kExitUsage;
    bool anyError = false;
    for (const BankLint::Issue& issue : BankLint::lint(bank->answers)) {
        anyError = anyError || issue.severity == BankLint::Issue::Severity::error;
        printOut(BankLint::severityName(issue.severity) + QLatin1Char('\t') +
                 oneLine(issue.answerID) + QLatin1Char('\t') + oneLine(issue.message));
    }
    return anyError ? kExitFailure : kExitOk;
}

int debriefCommand(const QStringList& arguments) {
    Arguments args;
    const ArgumentRules rules{.positional = true, .bank = true, .noOpen = true, .json = true};
    if (QString error = parseArguments(arguments, rules, args); !error.isEmpty()) {
        printErr(QStringLiteral("quillet debrief: ") + error);
        return kExitUsage;
    }
    const std::optional<AnswerBank> bank = bankFor(QStringLiteral("debrief"), args.bankPath);
    if (!bank)
        return kExitUsage;

    const DebriefFolders folders = DebriefFolders::standard();
    QString log = args.positional;
    if (log.isEmpty()) {
        const std::optional<QString> newest = Debrief::newestLog(folders.logs);
        if (!newest) {
            printErr(QStringLiteral("quillet debrief: no session log in %1").arg(folders.logs));
            return kExitFailure;
        }
        log = *newest;
    } else if (!QFileInfo(log).isFile() || !QFileInfo(log).isReadable()) {
        printErr(QStringLiteral("quillet debrief: %1: cannot read the file").arg(log));
        return kExitUsage;
    }

    if (args.json)
        return printFigures(log, bank->answers, folders);

    QString writeError;
    const std::optional<QString> report =
        Debrief::writeReport(log, bank->answers, folders, QString(), &writeError);
    if (!report) {
        if (Debrief::readRecords(log).isEmpty())
            printErr(QStringLiteral("quillet debrief: %1: nothing to report (no readable record)")
                         .arg(log));
        else
            printErr(QStringLiteral("quillet debrief: cannot write the report into %1: %2")
                         .arg(folders.debriefs, writeError));
        return kExitFailure;
    }
    printOut(*report);
    if (!args.noOpen && !XdgFileOpener().openFile(*report)) {
        printErr(QStringLiteral("quillet debrief: could not start xdg-open to show the report"));
        return kExitFailure;
    }
    return kExitOk;
}

int unpreppedCommand(const QStringList& arguments) {
    Arguments args;
    if (QString error = parseArguments(arguments, {.clear = true}, args); !error.isEmpty()) {
        printErr(QStringLiteral("quillet unprepped: ") + error);
        return kExitUsage;
    }
    if (args.clear) {
        UnpreppedQuestions::clear();
        return kExitOk;
    }
    for (const UnpreppedQuestions::Entry& entry : UnpreppedQuestions::load())
        printOut(entry.ts.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                 QLatin1Char('\t') + oneLine(entry.text));
    return kExitOk;
}

} // namespace quillet::cli
