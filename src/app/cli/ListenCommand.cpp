// `quillet listen`: a whole listening session without the panel, for a terminal and for tests.
#include "app/cli/BankOption.h"
#include "app/cli/Commands.h"
#include "app/cli/Console.h"
#include "app/cli/SessionPrinter.h"
#include "app/platform/PlatformServices.h"
#include "core/SignalWatcher.h"

#include "app/platform/SpeechEngines.h"
#include "core/EventLoopScheduler.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "records/SessionLog.h"
#include "speech/ModelCatalog.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>

namespace quillet::cli {
namespace {

// How long a stopped session waits for the utterances already cut to be transcribed.
constexpr double kDrainSeconds = 10.0;

struct ListenOptions {
    QString app;
    QString mic;
    QString bankPath;
    QString model;      // for this run only; the "speechModel" setting stays as it is
    double seconds = 0; // 0: until interrupted
    bool open = false;
    bool timings = false;
};

QString parse(const QStringList& args, ListenOptions& out) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == u"--open" || arg == u"--timings") {
            (arg == u"--open" ? out.open : out.timings) = true;
            continue;
        }
        const bool takesValue = arg == u"--app" || arg == u"--mic" || arg == u"--seconds" ||
                                arg == u"--bank" || arg == u"--model";
        if (!takesValue)
            return QStringLiteral("unexpected argument \"%1\"").arg(arg);
        if (++i >= args.size())
            return QStringLiteral("%1 needs a value").arg(arg);
        const QString& value = args.at(i);
        if (arg == u"--app")
            out.app = value;
        else if (arg == u"--mic")
            out.mic = value;
        else if (arg == u"--bank")
            out.bankPath = value;
        else if (arg == u"--model")
            out.model = value;
        else {
            bool ok = false;
            out.seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(out.seconds) || out.seconds <= 0)
                return QStringLiteral("--seconds needs a positive number, not \"%1\"").arg(value);
        }
    }
    return {};
}

QString describe(const Status& status) {
    switch (status.kind) {
    case Status::Kind::idle:
        return QStringLiteral("idle");
    case Status::Kind::preparingModel:
        return status.message.isEmpty() ? QStringLiteral("preparing model") : status.message;
    case Status::Kind::downloadingModel:
        return QStringLiteral("downloading model");
    case Status::Kind::listening:
        return QStringLiteral("listening");
    case Status::Kind::failed:
        return QStringLiteral("failed: ") + status.message;
    }
    return {};
}

QString seconds(double value) {
    return QString::number(value, 'f', 3) + QStringLiteral(" s");
}

// One utterance's road from the end of its speech to its card.
QString describe(const UtteranceTiming& timing) {
    // A look into the closing silence began its decode before the gate closed: no queue wait,
    // but how much sooner than the close it looked.
    const QString wait = timing.fromClosingLook
                             ? QStringLiteral("looked at in the closing silence %1 before it")
                                   .arg(seconds(-timing.queueWait))
                             : QStringLiteral("queue wait %1").arg(seconds(timing.queueWait));
    QString out =
        QStringLiteral("timing: %1: speech end → gate close %2, %3, decode %4")
            .arg(timing.who == Speaker::me ? QStringLiteral("me") : QStringLiteral("them"),
                 seconds(timing.speechEndToClose), wait, seconds(timing.decode));
    if (timing.matchToCard)
        out += QStringLiteral(", match → card %1 (speech end → card %2)")
                   .arg(seconds(*timing.matchToCard),
                        seconds(timing.speechEndToClose + timing.queueWait + timing.decode +
                                *timing.matchToCard));
    else if (!timing.earlyCardLead)
        out += QStringLiteral(", no card");
    if (timing.earlyCardLead)
        out += *timing.earlyCardLead >= 0 ? QStringLiteral(", early card %1 before speech end")
                                                .arg(seconds(*timing.earlyCardLead))
                                          : QStringLiteral(", early card %1 after speech end")
                                                .arg(seconds(-*timing.earlyCardLead));
    out +=
        timing.text.isEmpty() ? QStringLiteral(" (no line)") : QStringLiteral(": ") + timing.text;
    return out;
}

} // namespace

int listenCommand(const QStringList& arguments) {
    ListenOptions options;
    if (QString error = parse(arguments, options); !error.isEmpty()) {
        printErr(QStringLiteral("quillet listen: ") + error);
        return kExitUsage;
    }
    bool bankOk = true;
    std::optional<AnswerBank> bank = bankOption(QStringLiteral("listen"), options.bankPath, bankOk);
    if (!bankOk)
        return kExitUsage;

    EventLoopScheduler scheduler;
    JsonPreferencesStore stored(ProductFolder::preferencesFile());
    ReadOnlyPreferences preferences(stored);
    if (!options.app.isEmpty())
        preferences.setValue(QStringLiteral("callApp"), options.app);
    if (!options.mic.isEmpty())
        preferences.setValue(QStringLiteral("inputDevice"), options.mic);
    PlatformServices platform;
    SessionLog log(ProductFolder::logsDirectory(), [&scheduler] { return scheduler.now(); });
    SessionViewModel controller(
        std::move(bank), &log, ProductFolder::banksDirectory(),
        platform.sessionServices(scheduler, preferences, options.open, options.model));
    SessionPrinter printer(controller.engine(), &printOut);
    // A broken bank file is said before anything else, and again whenever an edit breaks it.
    const auto sayBankProblem = [&controller] {
        if (!controller.bankFileProblem().isEmpty())
            printErr(QStringLiteral("quillet listen: ") + controller.bankFileProblem());
    };
    sayBankProblem();
    QObject::connect(&controller, &SessionViewModel::bankFileProblemChanged, &controller,
                     sayBankProblem);
    QString announcedModel = controller.modelToLoad();
    bool measuring = false;
    printOut(QStringLiteral("model: ") + announcedModel);

    int exitCode = kExitOk;
    bool stopping = false;
    bool barShown = false;
    // Stopping ends the captures at once; what they already cut is still transcribed and
    // logged before the command exits, within a bound.
    const auto finish = [&] {
        if (stopping)
            return;
        stopping = true;
        if (controller.status().kind == Status::Kind::listening)
            controller.stopListening();
        controller.finishTranscribing(kDrainSeconds, [](int left) {
            if (left > 0)
                printOut(QStringLiteral("stopped waiting for the transcriber: %1 utterance(s) "
                                        "left untranscribed")
                             .arg(left));
            QCoreApplication::quit();
        });
    };

    std::optional<std::pair<QString, bool>> fetchChecked; // (model, whether it is fetched)
    const auto fetches = [&fetchChecked](const QString& model) {
        if (!fetchChecked || fetchChecked->first != model) {
            const std::optional<ModelCatalog::Model> known = ModelCatalog::find(model);
            fetchChecked = {model,
                            known && known->engine == ModelCatalog::Engine::whisper &&
                                !SpeechEngines::onDisk(*known, ProductFolder::modelsDirectory())};
        }
        return fetchChecked->second;
    };
    QObject::connect(&controller, &SessionViewModel::statusChanged, &controller, [&] {
        const Status& status = controller.status();
        // "auto" on a machine measured just now: the measurement may pick another model.
        const bool measuringNow =
            status.kind == Status::Kind::preparingModel && !status.message.isEmpty();
        if (std::exchange(measuring, measuringNow) && !measuringNow) {
            if (const QString model = controller.modelToLoad(); model != announcedModel) {
                announcedModel = model;
                printOut(QStringLiteral("model: %1 (picked by this machine's measured speed)")
                             .arg(model));
            }
        }
        if (status.kind == Status::Kind::downloadingModel) {
            // A model that comes with the system, or one already on disk, is not downloaded:
            // no bar pretends it is.
            if (!fetches(controller.modelToLoad()))
                return;
            std::fprintf(stderr, "\rdownloading the model: %3d%%", int(status.progress * 100));
            std::fflush(stderr);
            barShown = true;
            return;
        }
        if (barShown) { // the bar ends complete only when the download did
            std::fputs(status.kind == Status::Kind::failed ? "\n"
                                                           : "\rdownloading the model: 100%\n",
                       stderr);
            barShown = false;
        }
        printOut(QStringLiteral("status: ") + describe(status));
        if (status.kind == Status::Kind::failed && !stopping) {
            exitCode = kExitFailure;
            finish();
        }
    });
    const auto printNotice = [](const QString& what, const QString& text) {
        if (!text.isEmpty())
            printOut(what + QStringLiteral(": ") + text);
    };
    QObject::connect(&controller, &SessionViewModel::systemAudioNoticeChanged, &controller, [&] {
        printNotice(QStringLiteral("call audio"), controller.systemAudioNotice());
    });
    QObject::connect(&controller, &SessionViewModel::deviceNoticeChanged, &controller,
                     [&] { printNotice(QStringLiteral("device"), controller.deviceNotice()); });
    QObject::connect(&controller, &SessionViewModel::recordingNoticeChanged, &controller, [&] {
        printNotice(QStringLiteral("recording"), controller.recordingNotice());
    });
    QObject::connect(&controller, &SessionViewModel::speedNoticeChanged, &controller,
                     [&] { printNotice(QStringLiteral("speed"), controller.speedNotice()); });
    QObject::connect(&controller, &SessionViewModel::capturingAppChanged, &controller, [&] {
        if (controller.capturingApp())
            printOut(QStringLiteral("hearing: ") + controller.capturingApp()->name);
    });
    if (options.timings)
        QObject::connect(&controller, &SessionViewModel::utteranceTimed, &controller,
                         [](const UtteranceTiming& timing) { printOut(describe(timing)); });
    QObject::connect(&controller, &SessionViewModel::debriefOpened, &controller,
                     [](const QString& path) { printOut(QStringLiteral("debrief: ") + path); });
    // Notices raised while the controller was set up (the chosen output device missing, say)
    // came before anyone listened for them.
    printNotice(QStringLiteral("call audio"), controller.systemAudioNotice());
    printNotice(QStringLiteral("device"), controller.deviceNotice());
    printNotice(QStringLiteral("recording"), controller.recordingNotice());

    // A first Ctrl-C, SIGTERM or hang-up (the terminal closed) stops the session properly; a
    // second one quits at once (the log still reaches the disk when it is destroyed on the
    // way out).
    quillet::SignalWatcher interruptions;
    int interrupts = 0;
    QObject::connect(&interruptions, &quillet::SignalWatcher::received, &controller, [&](int) {
        if (++interrupts > 1)
            return QCoreApplication::exit(kExitFailure);
        finish();
    });
    if (options.seconds > 0)
        scheduler.schedule(options.seconds, &controller, finish);

    scheduler.schedule(0, &controller, [&] { controller.startListening(); });
    QCoreApplication::exec();
    log.flush();
    if (const QString line = logLine(log); !line.isEmpty())
        printOut(line);
    return interrupts > 1 ? kExitFailure : exitCode;
}

} // namespace quillet::cli
