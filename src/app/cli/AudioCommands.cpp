// `quillet devices`, `quillet apps` and `quillet capture`: the sound server as the program
// sees it, for people checking their setup before an interview.
#include "app/cli/Commands.h"
#include "app/cli/Console.h"

#include "audio/AudioConvert.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "core/EventLoopScheduler.h"

#include <sndfile.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <mutex>
#include <vector>

namespace quillet::cli {
namespace {

// Upper bound enforced in parseCapture, whose error message spells out 3600 as text, so a new
// limit needs that message changed as well.
constexpr double kMaxCaptureSeconds = 3600.0;

// Four tab-separated fields (kind, uid, name, builtin or external), plus a fifth "default" field
// only for the system default device.
QString deviceLine(const char* kind, const AudioDevice& device, bool isDefault) {
    QString line = QString::fromLatin1(kind) + u'\t' + device.uid + u'\t' + device.name + u'\t' +
                   (device.isBuiltIn ? QStringLiteral("builtin") : QStringLiteral("external"));
    if (isDefault)
        line += QStringLiteral("\tdefault");
    return line;
}

// Writes 32-bit float mono WAV at AudioConvert::kTargetRate; with no handle after a failed open,
// sf_strerror(nullptr) reports the error of that open.
bool writeWav(const QString& path, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = AudioConvert::kTargetRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file) {
        printErr(QStringLiteral("quillet capture: cannot write %1: %2")
                     .arg(path, QString::fromUtf8(sf_strerror(nullptr))));
        return false;
    }
    const sf_count_t written = sf_write_float(file, samples.data(), sf_count_t(samples.size()));
    // The file is closed before the count is checked, so it is closed even after a short write; a
    // failed close also counts as a failed write.
    const bool closed = sf_close(file) == 0;
    if (written != sf_count_t(samples.size()) || !closed) {
        printErr(QStringLiteral("quillet capture: writing %1 failed").arg(path));
        return false;
    }
    return true;
}

struct CaptureOptions {
    std::optional<QString> app;
    bool mic = false;
    std::optional<QString> micUID;
    double seconds = 0.0;
    QString out;
};

// Parses "(--app NAME | --mic [UID]) --seconds S --out FILE.wav"; an error text or none.
QString parseCapture(const QStringList& args, CaptureOptions& out) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A following argument is a value only if it does not start with "--", so "--mic --seconds
        // 5" gives the default microphone; --app, --seconds or --out without a value fall through
        // to "unexpected argument". A repeated option overwrites the earlier value.
        const bool hasValue = i + 1 < args.size() && !args.at(i + 1).startsWith(u"--");
        if (arg == u"--app" && hasValue) {
            out.app = args.at(++i);
        } else if (arg == u"--mic") {
            out.mic = true;
            if (hasValue)
                out.micUID = args.at(++i);
        } else if (arg == u"--seconds" && hasValue) {
            bool ok = false;
            out.seconds = args.at(++i).toDouble(&ok);
            // The negated comparison rejects NaN as well as zero and negatives, because any
            // comparison with NaN is false; values above 3600 fail the second test.
            if (!ok || !(out.seconds > 0.0) || out.seconds > kMaxCaptureSeconds)
                return QStringLiteral("--seconds needs a number above 0 and at most 3600");
        } else if (arg == u"--out" && hasValue) {
            out.out = args.at(++i);
        } else {
            return QStringLiteral("unexpected argument \"%1\"").arg(arg);
        }
    }
    // True when both --app and --mic were given, or neither.
    if (out.app.has_value() == out.mic)
        return QStringLiteral("give exactly one of --app NAME and --mic [UID]");
    // Only reached with seconds still 0 when --seconds never appeared, since any given value was
    // already checked above.
    if (out.seconds <= 0.0)
        return QStringLiteral("missing --seconds S");
    if (out.out.isEmpty())
        return QStringLiteral("missing --out FILE.wav");
    return {};
}

// Gathers blocks from a capture's thread; the main thread reads them once it has stopped.
class Recording {
public:
    // Called on the capture's thread for each block, so the vector is only touched under the lock.
    void append(const std::vector<float>& block) {
        std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), block.begin(), block.end());
    }
    std::vector<float> take() {
        std::lock_guard lock(m_mutex);
        // Leaves the member moved-from; it is called once, after the capture has stopped.
        return std::move(m_samples);
    }

private:
    std::mutex m_mutex;
    std::vector<float> m_samples;
};

// Ends the wait early from a capture's thread, with the reason to report.
class EarlyEnd {
public:
    // The reason is stored before quit is queued, so reason() read after exec returns sees it; a
    // later call overwrites an earlier reason.
    void end(const QString& reason) {
        {
            std::lock_guard lock(m_mutex);
            m_reason = reason;
        }
        QPointer<QCoreApplication> app(QCoreApplication::instance());
        // Queued to the application's thread because end runs on a capture thread; the QPointer
        // skips quit if the application object is already gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [app] {
                if (app)
                    QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    }
    std::optional<QString> reason() {
        std::lock_guard lock(m_mutex);
        return m_reason;
    }

private:
    std::mutex m_mutex;
    std::optional<QString> m_reason;
};

// Says so and returns true when the sound server does not answer: an empty list would
// otherwise read as a machine without devices or calls.
bool reportUnreachableServer(pulse::PulseAudioSystem& audio, const char* command) {
    const std::optional<QString> reason = audio.unreachableReason();
    if (!reason)
        return false;
    printErr(QStringLiteral("quillet %1: the sound server could not be reached (%2)")
                 .arg(QLatin1String(command), *reason));
    return true;
}

} // namespace

int devicesCommand(const QStringList& arguments) {
    if (!arguments.isEmpty()) {
        printErr(QStringLiteral("usage: quillet devices"));
        return kExitUsage;
    }
    pulse::PulseAudioSystem audio;
    if (reportUnreachableServer(audio, "devices"))
        return kExitFailure;
    const QList<AudioDevice> devices = audio.allDevices();
    // A missing default is nullopt, and comparing a uid with it is false, so no line is marked
    // default.
    const std::optional<QString> defaultInput = audio.systemDefaultInputUID();
    const std::optional<QString> defaultOutput = audio.systemDefaultOutputUID();
    for (const AudioDevice& device : inputsOf(devices))
        printOut(deviceLine("input", device, device.uid == defaultInput));
    for (const AudioDevice& device : outputsOf(devices))
        printOut(deviceLine("output", device, device.uid == defaultOutput));
    return kExitOk;
}

int appsCommand(const QStringList& arguments) {
    if (!arguments.isEmpty()) {
        printErr(QStringLiteral("usage: quillet apps"));
        return kExitUsage;
    }
    pulse::PulseAudioSystem audio;
    if (reportUnreachableServer(audio, "apps"))
        return kExitFailure;
    for (const CallApp& app : audio.runningCallApps())
        printOut(app.command + u'\t' + app.name);
    return kExitOk;
}

int captureCommand(const QStringList& arguments) {
    CaptureOptions options;
    if (const QString error = parseCapture(arguments, options); !error.isEmpty()) {
        printErr(QStringLiteral("quillet capture: ") + error);
        printErr(QStringLiteral("usage: quillet capture (--app NAME | --mic [UID]) "
                                "--seconds S --out FILE.wav"));
        return kExitUsage;
    }
    std::optional<CallApp> app;
    if (options.app) {
        // An unknown name prints every entry of CallApp::onLinux and returns the usage exit code,
        // before any sound server connection is made.
        app = CallApp::named(*options.app);
        if (!app) {
            printErr(QStringLiteral("quillet capture: unknown call application \"%1\"; known:")
                         .arg(*options.app));
            for (const CallApp& known : CallApp::onLinux())
                printErr(QStringLiteral("  ") + known.command + u'\t' + known.name);
            return kExitUsage;
        }
    }

    pulse::PulseAudioSystem audio;
    // Declared before the captures so that they are destroyed after them; the callbacks below hold
    // references to both.
    Recording recording;
    EarlyEnd earlyEnd;
    std::unique_ptr<MicCapture> mic;
    std::unique_ptr<SystemAudioCapture> call;
    if (app) {
        call = audio.makeSystemAudioCapture();
        call->onSamples = [&recording](const std::vector<float>& block) {
            recording.append(block);
        };
        // A stop without an error means the application stopped playing; any stop before the timer
        // fires counts as an early end.
        call->onStopped = [&earlyEnd, name = app->name](const std::optional<CaptureError>& error) {
            earlyEnd.end(error ? error->description() : name + QStringLiteral(" stopped playing."));
        };
        if (const std::optional<CaptureError> error = call->start(*app)) {
            printErr(QStringLiteral("quillet capture: ") + error->description());
            return kExitFailure;
        }
    } else {
        // The microphone the program would use: the chosen one when present, else the default.
        const InputResolution input = resolveInputDevice(options.micUID, audio.allDevices());
        // A chosen microphone that is absent only produces a warning, and capture goes on with the
        // system default.
        if (input.missing)
            printErr(QStringLiteral("The selected microphone isn't connected — using the system "
                                    "default."));
        mic = audio.makeMicCapture();
        mic->onSamples = [&recording](const std::vector<float>& block) { recording.append(block); };
        mic->onStopped = [&earlyEnd](const MicError& error) { earlyEnd.end(error.description()); };
        const std::optional<QString> source =
            input.device ? std::optional(input.device->sourceName) : std::nullopt;
        if (const std::optional<MicError> error = mic->start(source)) {
            printErr(QStringLiteral("quillet capture: ") + error->description());
            return kExitFailure;
        }
    }

    // exec ends at whichever comes first: this timer after the requested seconds, or EarlyEnd from
    // a capture thread.
    EventLoopScheduler scheduler;
    scheduler.schedule(options.seconds, QCoreApplication::instance(),
                       [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    // Capture is stopped before take() so that the recording holds every block delivered up to the
    // end.
    if (call)
        call->stop();
    if (mic)
        mic->stop();

    // The WAV is written even after an early end. The printed length is samples / kTargetRate, for
    // example 48000 samples at 16 kHz gives 3.00 s.
    const std::vector<float> samples = recording.take();
    if (!writeWav(options.out, samples))
        return kExitFailure;
    printOut(QStringLiteral("%1: %2 s of 16 kHz mono audio")
                 .arg(options.out)
                 .arg(double(samples.size()) / AudioConvert::kTargetRate, 0, 'f', 2));
    // An early stop still leaves the file in place, but the command exits with failure.
    if (const std::optional<QString> reason = earlyEnd.reason()) {
        printErr(QStringLiteral("quillet capture: stopped early: ") + *reason);
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace quillet::cli
