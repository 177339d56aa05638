// `quillet models`: the speech models on offer, which of them are on this machine, how fast
// this machine decodes them, and which one the "speechModel" setting loads. With --calibrate
// it measures that speed again first.
#include "app/cli/Commands.h"
#include "app/cli/Console.h"
#include "app/platform/SpeechEngines.h"
#include "core/JsonPreferencesStore.h"
#include "core/ProductFolder.h"
#include "session/Settings.h"
#include "speech/ModelCatalog.h"

#include <QElapsedTimer>
#include <QLocale>

#include <cmath>

namespace quillet::cli {
namespace {

// Prints IEC units with no decimals in the C locale, so the table reads the same whatever the
// user's language.
QString size(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 0, QLocale::DataSizeIecFormat);
}

// Returns the catalog's short name, or the identifier as it stands when the catalog does not know
// it.
QString shortNameOf(const QString& identifier) {
    const auto model = ModelCatalog::find(identifier);
    return model ? model->shortName : identifier;
}

// Uses two decimals: 1.5 becomes "1.50 s".
QString seconds(double value) {
    return QStringLiteral("%1 s").arg(value, 0, 'f', 2);
}

// Only whisper models get a speed. Others show "-", an unmeasured one shows "not measured", and a
// measured one shows its decode p95.
QString speedOf(const ModelCatalog::Model& model,
                const std::optional<MachineSpeed::Record>& measured) {
    if (model.engine != ModelCatalog::Engine::whisper)
        return QStringLiteral("-");
    const MachineSpeed::ModelSpeed* speed = measured ? measured->find(model.identifier) : nullptr;
    if (!speed)
        return QStringLiteral("not measured");
    return QStringLiteral("p95 ") + seconds(speed->decodeP95);
}

// Measures this machine again, printing each step, and keeps the result.
bool calibrate(SpeechEngines& engines, double gateWait) {
    printOut(QStringLiteral("Measuring this machine's speed (a 4-second utterance on models of "
                            "each size, no download)…"));
    QElapsedTimer timer;
    timer.start();
    try {
        // Each step the measurement reports is printed indented as it happens. A SpeechError stops
        // it, and the caller then exits with failure.
        engines.measureSpeed(
            gateWait, [](const QString& step) { printOut(QStringLiteral("  ") + step); }, {});
    } catch (const SpeechError& error) {
        printErr(QStringLiteral("quillet models: ") + error.description());
        return false;
    }
    // The elapsed milliseconds become seconds: 12345 ms prints "12.35 s".
    const QString took = seconds(double(timer.elapsed()) / 1000.0);
    // When the result is kept for this process only, the message names no file.
    if (engines.speedUnsavedBecause())
        printOut(QStringLiteral("Measured in %1; not saved (used for this run only).").arg(took));
    else
        printOut(QStringLiteral("Measured in %1; saved in %2.")
                     .arg(took, ProductFolder::calibrationFile()));
    printOut(QString());
    return true;
}

} // namespace

int modelsCommand(const QStringList& arguments) {
    bool measure = false;
    for (const QString& argument : arguments) {
        // --calibrate is taken once. A repeat falls through to the unexpected-argument error like
        // any other word.
        if (argument == u"--calibrate" && !measure) {
            measure = true;
            continue;
        }
        printErr(QStringLiteral("quillet models: unexpected argument \"%1\"").arg(argument));
        return kExitUsage;
    }
    JsonPreferencesStore preferences(ProductFolder::preferencesFile());
    const Settings settings(preferences);
    // With no stored speechModel, the catalog's automatic choice stands.
    const QString setting = settings.string(Setting::speechModel)
                                .value_or(QString::fromLatin1(ModelCatalog::kAutomatic));
    // The gate's trailing silence feeds auto's pick. A missing, NaN, infinite or negative value is
    // replaced by the setting's fallback.
    double gateWait = settings.float64(Setting::vadTrailingSilence)
                          .value_or(settingSpec(Setting::vadTrailingSilence).fallback.toDouble());
    if (!std::isfinite(gateWait) || gateWait < 0)
        gateWait = settingSpec(Setting::vadTrailingSilence).fallback.toDouble();
    SpeechEngines engines;
    // Calibrating before measuredSpeed is read makes the table and auto's pick use the fresh
    // figures.
    if (measure && !calibrate(engines, gateWait))
        return kExitFailure;

    const std::optional<MachineSpeed::Record> measured = engines.measuredSpeed();
    // automatic is auto's pick and chosen is what the setting loads. Both depend on the same
    // measurement and gate wait, and one row may carry both notes.
    const QString automatic = ModelCatalog::automaticChoice(measured, gateWait);
    const QString chosen = ModelCatalog::modelForSetting(setting, measured, gateWait);
    const QString modelsDirectory = ProductFolder::modelsDirectory();

    // A negative field width left-aligns: -19 pads MODEL to 19 characters. trimmed removes the
    // padding left at the end when NOTES is empty.
    const QString row = QStringLiteral("%1 %2 %3 %4 %5 %6");
    printOut(row.arg(QStringLiteral("MODEL"), -19)
                 .arg(QStringLiteral("DOWNLOAD"), -8)
                 .arg(QStringLiteral("SIZE"), -8)
                 .arg(QStringLiteral("ON DISK"), -8)
                 .arg(QStringLiteral("SPEED"), -13)
                 .arg(QStringLiteral("NOTES"))
                 .trimmed());
    for (const ModelCatalog::Model& model : ModelCatalog::models()) {
        QStringList notes;
        if (model.identifier == chosen)
            notes << QStringLiteral("chosen");
        if (model.identifier == automatic)
            notes << QStringLiteral("auto's pick");
        // fellBehind comes from the measured record, so a model with no measurement never gets
        // this note.
        if (const MachineSpeed::ModelSpeed* speed =
                measured ? measured->find(model.identifier) : nullptr;
            speed && speed->fellBehind)
            notes << QStringLiteral("fell behind while listening");
        if (!model.note.isEmpty())
            notes << model.note;
        printOut(
            row.arg(model.shortName, -19)
                .arg(model.downloadBytes > 0 ? size(model.downloadBytes) : QStringLiteral("-"), -8)
                .arg(size(model.bytes), -8)
                .arg(SpeechEngines::onDisk(model, modelsDirectory) ? QStringLiteral("yes")
                                                                   : QStringLiteral("no"),
                     -8)
                .arg(speedOf(model, measured), -13)
                .arg(notes.join(QStringLiteral("; ")))
                .trimmed());
    }
    printOut(QStringLiteral("DOWNLOAD is what is fetched, SIZE what the model takes on disk: the "
                            "English-only models come unquantized and are made 8-bit here once."));
    // With a measurement, the line names the processor, thread count and local time of measuring,
    // and compares the card budget with the gate wait plus decode p95. Without one, it tells how
    // to measure.
    if (measured)
        printOut(QStringLiteral("auto picks %1: measured on this machine (%2, %3 decoding "
                                "thread(s), %4): the largest model whose card comes within "
                                "%5 of the last word (%6 wait for silence + decode p95).")
                     .arg(shortNameOf(automatic), measured->processor)
                     .arg(measured->threads)
                     .arg(QLocale::c().toString(measured->measuredAt.toLocalTime(),
                                                QStringLiteral("yyyy-MM-dd HH:mm")))
                     .arg(seconds(MachineSpeed::kCardBudget), seconds(gateWait)));
    else
        printOut(QStringLiteral("auto picks %1: a fixed choice that suits a machine without a "
                                "graphics processor; this machine's speed is not measured yet "
                                "(listening with \"auto\" or `quillet models --calibrate` "
                                "measures it).")
                     .arg(shortNameOf(automatic)));
    // Shows the raw setting beside the short name of the model it resolves to.
    printOut(QStringLiteral("speechModel: %1 (loads %2; --model or QUILLET_MODEL overrides it "
                            "for one run)")
                 .arg(setting, shortNameOf(chosen)));
    return kExitOk;
}

} // namespace quillet::cli
