// `quillet segment` and `quillet transcribe`: an audio file cut by the voice-activity gate with
// its default tuning, and each utterance transcribed through the transcription queue.
#include "app/cli/Commands.h"
#include "app/cli/Console.h"

#include "app/platform/SpeechEngines.h"
#include "audio/AudioFileReader.h"
#include "audio/VADGate.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "session/Settings.h"
#include "speech/ModelCatalog.h"
#include "speech/Transcriber.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>
#include <optional>

namespace quillet::cli {
namespace {

constexpr double kRate = VADGate::kSampleRate;

struct Utterance {
    std::size_t start;
    std::vector<float> audio;
};

// Cuts the samples with a default gate fed `block` samples at a time. The end of the input
// is followed by the gate's trailing silence, so that speech running to the end still closes.
std::vector<Utterance> segment(const std::vector<float>& samples, std::size_t block) {
    VADGate gate;
    std::vector<float> padded = samples;
    padded.resize(samples.size() + std::size_t(VADGate::sampleCount(gate.trailingSilence())), 0.0f);
    std::vector<Utterance> out;
    for (std::size_t at = 0; at < padded.size(); at += block) {
        const std::size_t end = std::min(padded.size(), at + block);
        if (auto audio = gate.process(std::span(padded).subspan(at, end - at))) {
            const std::size_t start = end - audio->size();
            // Only the input's own samples are reported.
            audio->resize(
                std::min(audio->size(), samples.size() - std::min(start, samples.size())));
            if (!audio->empty())
                out.push_back({start, std::move(*audio)});
        }
    }
    return out;
}

struct Parsed {
    QString file;
    QString option; // the value of --block or --model
    QString error;
};

Parsed parse(const QStringList& args, const QString& optionName) {
    Parsed out;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == optionName) {
            if (++i >= args.size()) {
                out.error = optionName + QStringLiteral(" needs a value");
                return out;
            }
            out.option = args[i];
        } else if (out.file.isEmpty() && !args[i].startsWith(u"--")) {
            out.file = args[i];
        } else {
            out.error = QStringLiteral("unexpected argument \"%1\"").arg(args[i]);
            return out;
        }
    }
    if (out.file.isEmpty())
        out.error = QStringLiteral("missing the audio FILE");
    return out;
}

QString seconds(std::size_t samples) {
    return QString::number(double(samples) / kRate, 'f', 2);
}

} // namespace

int segmentCommand(const QStringList& arguments) {
    const Parsed args = parse(arguments, QStringLiteral("--block"));
    bool ok = true;
    const long long block = args.option.isEmpty() ? 1600 : args.option.toLongLong(&ok);
    if (args.error.isEmpty() && (!ok || block < 1 || block > 16000 * 60)) {
        printErr(QStringLiteral("quillet segment: --block needs a whole number of samples"));
        return kExitUsage;
    }
    if (!args.error.isEmpty()) {
        printErr(QStringLiteral("quillet segment: ") + args.error);
        return kExitUsage;
    }
    QString error;
    const auto samples = readAudioFile(args.file, error);
    if (!samples) {
        printErr(QStringLiteral("quillet segment: ") + error);
        return kExitUsage;
    }
    for (const Utterance& u : segment(*samples, std::size_t(block)))
        printOut(QStringLiteral("%1\t%2").arg(u.start).arg(u.audio.size()));
    return kExitOk;
}

int transcribeCommand(const QStringList& arguments) {
    const Parsed args = parse(arguments, QStringLiteral("--model"));
    if (!args.error.isEmpty()) {
        printErr(QStringLiteral("quillet transcribe: ") + args.error);
        return kExitUsage;
    }
    QString error;
    const auto samples = readAudioFile(args.file, error);
    if (!samples) {
        printErr(QStringLiteral("quillet transcribe: ") + error);
        return kExitUsage;
    }
    std::vector<Utterance> utterances = segment(*samples, 1600);
    if (utterances.empty())
        return kExitOk;

    // The model: --model, else $QUILLET_MODEL, else the "speechModel" setting; a path on this
    // machine is loaded as it is.
    QString model = args.option.isEmpty() ? qEnvironmentVariable("QUILLET_MODEL") : args.option;
    auto engines = std::make_shared<SpeechEngines>();
    if (model.isEmpty()) {
        // "auto" goes by this machine's measured speed when it was measured; a file is not
        // live speech, so nothing is measured for it.
        JsonPreferencesStore preferences(ProductFolder::preferencesFile());
        const Settings settings(preferences);
        model = ModelCatalog::modelForSetting(
            settings.string(Setting::speechModel).value_or(QString()), engines->measuredSpeed(),
            settings.float64(Setting::vadTrailingSilence)
                .value_or(settingSpec(Setting::vadTrailingSilence).fallback.toDouble()));
    } else if (QFileInfo::exists(model)) {
        model = QFileInfo(model).absoluteFilePath();
    } else {
        model = ModelCatalog::canonicalIdentifier(model);
    }

    Transcriber transcriber(engines, ProductFolder::modelsDirectory());
    QCoreApplication* app = QCoreApplication::instance();
    QPointer<QCoreApplication> guard(app);
    const auto onMain = [guard](std::function<void()> work) {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, work = std::move(work)] {
                if (guard)
                    work();
            },
            Qt::QueuedConnection);
    };

    // Every utterance is queued before the model loads, so the first depth reports count them
    // in and every later one names the utterance leaving the queue.
    const std::size_t total = utterances.size();
    auto reports = std::make_shared<std::size_t>(0);
    auto current = std::make_shared<std::size_t>(0);
    transcriber.setOnQueueDepth([reports, current, total](int depth) {
        if (++*reports > total)
            *current = total - 1 - std::size_t(depth);
    });
    const auto printLine = [&utterances, current, onMain](const QString& text) {
        const Utterance& u = utterances[*current];
        const QString line = QStringLiteral("%1\t%2\t%3")
                                 .arg(seconds(u.start), seconds(u.start + u.audio.size()), text);
        onMain([line] { printOut(line); });
    };
    transcriber.setOnLine([printLine](Speaker, const QString& text) { printLine(text); });
    transcriber.setOnDropped([printLine](Speaker, const QString& text) {
        printLine(QStringLiteral("(filtered) ") + text);
    });
    int exitCode = kExitOk;
    transcriber.setOnBusyChange([onMain](bool busy) {
        if (!busy)
            onMain([] { QCoreApplication::quit(); });
    });
    for (Utterance& u : utterances)
        transcriber.enqueue(u.audio, Speaker::them);
    // Another Quillet fetching the same model: this one waits, and says so.
    transcriber.setOnModelNotice([onMain](const QString& notice) {
        onMain([notice] { printErr(QStringLiteral("quillet transcribe: ") + notice); });
    });

    auto barShown = std::make_shared<bool>(false); // main thread only
    const auto progress = [onMain, barShown](double fraction) {
        if (fraction < 1.0)
            onMain([fraction, barShown] {
                *barShown = true;
                std::fprintf(stderr, "\rdownloading the model: %3d%%", int(fraction * 100));
                std::fflush(stderr);
            });
    };
    transcriber.load(
        model, progress, [onMain, barShown, &exitCode](const std::optional<QString>& failure) {
            onMain([failure, barShown, &exitCode] {
                // The bar ends complete only when the download did.
                if (*barShown)
                    std::fputs(failure ? "\n" : "\rdownloading the model: 100%\n", stderr);
                if (failure) {
                    printErr(QStringLiteral("quillet transcribe: ") + *failure);
                    exitCode = kExitFailure;
                    QCoreApplication::quit();
                }
            });
        });
    QCoreApplication::exec();
    return exitCode;
}

} // namespace quillet::cli
