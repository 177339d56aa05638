// `quillet script` and `quillet demo`: timed transcript lines played into the engine, exactly
// as the demo driver plays them, with the session log written in the product folder.
#include "app/cli/BankOption.h"
#include "app/cli/Commands.h"
#include "app/cli/Console.h"
#include "app/cli/ScriptFile.h"
#include "app/cli/SessionPrinter.h"
#include "core/Counted.h"

#include "core/EventLoopScheduler.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "core/VirtualScheduler.h"
#include "records/SessionLog.h"
#include "session/SessionViewModel.h"

#include <QCoreApplication>

#include <memory>

namespace quillet::cli {
namespace {

// Filled by parseOptions. An empty `file` or `bankPath` means the argument was not given.
// `virtualTime` makes play use a VirtualScheduler instead of the event loop.
struct PlayOptions {
    QString file;
    QString bankPath;
    bool virtualTime = false;
};

// Parses "[FILE] [--bank PATH] [--virtual-time]"; returns an error text or nothing.
QString parseOptions(const QStringList& args, bool wantsFile, bool allowsBank, PlayOptions& out) {
    // Arguments are matched one at a time, in order. The first one not starting with "--" becomes
    // the file, and only when a file is wanted. A second such word is refused, so "a.tsv b.tsv"
    // fails on "b.tsv".
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"--virtual-time") {
            out.virtualTime = true;
        } else if (allowsBank && arg == u"--bank") {
            // "--bank" takes the next argument whatever it is, so "--bank --virtual-time" sets the
            // bank path to "--virtual-time".
            if (++i >= args.size())
                return QStringLiteral("--bank needs a path");
            out.bankPath = args.at(i);
        } else if (wantsFile && out.file.isEmpty() && !arg.startsWith(u"--")) {
            out.file = arg;
        } else {
            return QStringLiteral("unexpected argument \"%1\"").arg(arg);
        }
    }
    // The missing-file check runs only after every argument is read. Unknown arguments are
    // therefore reported before it.
    if (wantsFile && out.file.isEmpty())
        return QStringLiteral("missing the transcript FILE");
    return {};
}

// `bankName` describes a given bank; without one the default bank is loaded and its origin shown.
int play(const QString& command, const QList<MockTranscriptDriver::Line>& lines,
         std::optional<AnswerBank> bank, const QString& bankName, bool virtualTime) {
    // `scheduler` owns the clock, and `clock` is a plain pointer handed to the log's time source,
    // the controller and the driver. Declaring it first makes it the last of these to be
    // destroyed.
    std::unique_ptr<Scheduler> scheduler;
    if (virtualTime)
        scheduler = std::make_unique<VirtualScheduler>();
    else
        scheduler = std::make_unique<EventLoopScheduler>();
    Scheduler* clock = scheduler.get();

    // The user's settings apply, but nothing played here changes them.
    JsonPreferencesStore preferences(ProductFolder::preferencesFile(),
                                     JsonPreferencesStore::Access::readOnly);
    // Log timestamps come from the same scheduler, so under virtual time they follow played time
    // rather than wall time.
    SessionLog log(ProductFolder::logsDirectory(), [clock] { return clock->now(); });
    SessionViewModel controller(std::move(bank), &log, ProductFolder::banksDirectory(),
                                SessionServices{.scheduler = clock, .preferences = &preferences});
    SessionPrinter printer(controller.engine(), &printOut);
    // A problem with the bank file is printed, but the session still plays with whatever bank the
    // controller holds.
    if (!controller.bankFileProblem().isEmpty())
        printErr(QStringLiteral("quillet %1: %2").arg(command, controller.bankFileProblem()));
    printOut(QStringLiteral("bank: %1 (%2)")
                 .arg(bankName.isEmpty() ? controller.bankOrigin().label() : bankName,
                      counted(controller.bank().answers.size(), QStringLiteral("answer"))));

    // The lines are handed to the engine through a driver that runs on the same clock as the log
    // and controller.
    MockTranscriptDriver driver(*clock);
    driver.play(lines, controller.engine());
    // Under virtual time, runUntilIdle runs everything scheduled without waiting. Otherwise the Qt
    // loop is entered only when work is pending, and the queued connection quits it once the
    // scheduler reports `drained`.
    if (virtualTime) {
        static_cast<VirtualScheduler*>(clock)->runUntilIdle();
    } else if (clock->pendingCount() > 0) {
        QObject::connect(clock, &Scheduler::drained, QCoreApplication::instance(),
                         &QCoreApplication::quit, Qt::QueuedConnection);
        QCoreApplication::exec();
    }
    // The summary comes after all played work. The log is flushed before logLine reads its file
    // and disabled reason.
    printer.printSummary();
    log.flush();
    if (const QString line = logLine(log); !line.isEmpty())
        printOut(line);
    // Once play starts it returns kExitOk, even after a bank file problem was printed.
    return kExitOk;
}

} // namespace

// Checks run in order: arguments, then the bank, then the transcript file. The first failure
// returns kExitUsage without playing anything.
int scriptCommand(const QStringList& arguments) {
    PlayOptions options;
    if (QString error = parseOptions(arguments, true, true, options); !error.isEmpty()) {
        printErr(QStringLiteral("quillet script: ") + error);
        return kExitUsage;
    }
    bool bankOk = true;
    std::optional<AnswerBank> bank = bankOption(QStringLiteral("script"), options.bankPath, bankOk);
    // bankOption reports its own failure through `bankOk`; no further message is printed here.
    if (!bankOk)
        return kExitUsage;
    ScriptParseResult script = readScriptFile(options.file);
    if (!script.error.isEmpty()) {
        printErr(QStringLiteral("quillet script: %1: %2").arg(options.file, script.error));
        return kExitUsage;
    }
    // The bank path doubles as `bankName`. When no --bank was given it is empty, and play shows
    // the default bank's origin instead.
    return play(QStringLiteral("script"), script.lines, std::move(bank), options.bankPath,
                options.virtualTime);
}

int demoCommand(const QStringList& arguments) {
    PlayOptions options;
    // No file and no --bank are allowed here, so "--virtual-time" is the only accepted argument.
    // The built-in demoScript plays against the default bank.
    if (QString error = parseOptions(arguments, false, false, options); !error.isEmpty()) {
        printErr(QStringLiteral("quillet demo: ") + error);
        return kExitUsage;
    }
    return play(QStringLiteral("demo"), demoScript(), std::nullopt, QString(), options.virtualTime);
}

} // namespace quillet::cli
