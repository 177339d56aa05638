#include "speech/whisper/WhisperBackend.h"

#include "core/ProductFolder.h"
#include "speech/ModelCatalog.h"
#include "speech/download/ModelFiles.h"
#include "speech/whisper/WhisperModelFile.h"
#include "speech/whisper/WhisperQuantizer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace quillet::whisper {

WhisperBackend::WhisperBackend(Tuning tuning, HttpModelDownloader::Limits limits, QString speedFile)
    : m_tuning(tuning)
    , m_downloader(limits)
    , m_speedFile(speedFile.isEmpty() ? ProductFolder::calibrationFile() : std::move(speedFile)) {}

QString WhisperBackend::download(const ModelRequest& request, const Progress& progress) {
    const auto check = [](const QString& file) { checkModelFile(file); };
    const std::optional<QString> quantized = ModelCatalog::quantizedFileName(request.model);
    if (!quantized)
        return m_downloader.download(request, progress, check);

    // One bar for both steps. Making the 8-bit file reads and writes the model once on the
    // local disk, a few seconds even for small.en, against the minutes its download takes: the
    // download fills the bar to kDownloadShare, quantizing the rest.
    const auto report = [&progress](double fraction) {
        if (progress)
            progress(fraction);
    };
    // The room the 8-bit file takes beside the download, as the catalog gives it.
    const qint64 quantizedBytes = ModelCatalog::find(request.model)->bytes;
    QuantizeHooks hooks;
    hooks.progress = [&report](double fraction) {
        report(std::min(0.999, kDownloadShare + (1.0 - kDownloadShare) * fraction));
    };
    hooks.cancelled = [&request] {
        return request.cancellation && request.cancellation->cancelled();
    };
    return m_downloader.download(
        request,
        [&report](double fraction) { report(fraction >= 1.0 ? 1.0 : fraction * kDownloadShare); },
        check,
        {[&](const QString& file, const QString& folder) {
             quantizeToQ8(file, QDir(folder).filePath(*quantized), hooks);
         },
         quantizedBytes, *quantized});
}

void WhisperBackend::removeLeftovers(const QString& modelsDirectory) {
    ModelFiles::removeLeftovers(ModelCatalog::repositoryFolder(modelsDirectory));
}

QString WhisperBackend::modelFile(const QString& modelPath) {
    const QFileInfo info(modelPath);
    if (!info.isDir())
        return modelPath;
    const QStringList files =
        QDir(modelPath).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw SpeechError(QStringLiteral("no model file in %1").arg(modelPath));
    for (const QString& identifier : ModelCatalog::identifiers()) {
        if (!info.fileName().endsWith(identifier))
            continue;
        for (const std::optional<QString>& name :
             {ModelCatalog::quantizedFileName(identifier), ModelCatalog::fileName(identifier)})
            if (name && files.contains(*name))
                return QDir(modelPath).filePath(*name);
    }
    return QDir(modelPath).filePath(files.first());
}

std::unique_ptr<Recognizer> WhisperBackend::create(const QString& modelPath) {
    Tuning tuning = m_tuning;
    if (!tuning.fixedThreadCount())
        if (const std::optional<MachineSpeed::Record> measured = measuredSpeed())
            tuning.measuredThreads = measured->threads;
    return std::make_unique<WhisperRecognizer>(modelFile(modelPath), tuning);
}

MachineSpeed::Store WhisperBackend::store() const {
    return MachineSpeed::Store(m_speedFile);
}

std::optional<MachineSpeed::Record> WhisperBackend::measuredSpeed() const {
    // A fixed thread count needs a measurement taken with it; otherwise the newest
    // measurement of this processor, core count and library holds, with the count it chose.
    // One this run could not save stands until a newer one is on disk.
    const std::optional<int> threads = m_tuning.fixedThreadCount();
    std::optional<MachineSpeed::Record> found = store().find(
        MachineSpeed::processorName(), engineVersion(), threads, MachineSpeed::coreCount());
    if (m_unsaved && (!threads || m_unsaved->threads == *threads) &&
        (!found || found->measuredAt < m_unsaved->measuredAt))
        return m_unsaved;
    return found;
}

std::optional<QString> WhisperBackend::keep(const MachineSpeed::Record& record,
                                            const SpeedProgress& progress) {
    const std::optional<QString> error = store().save(record);
    if (!error) {
        m_unsaved.reset();
        m_unsavedBecause.reset();
        return std::nullopt;
    }
    m_unsaved = record;
    m_unsavedBecause =
        QStringLiteral("the measured speed could not be saved in %1: %2").arg(m_speedFile, *error);
    const QString notice =
        *m_unsavedBecause + QStringLiteral(" — it is used for this run only; make that folder "
                                           "writable (or remove what is in the way) so that the "
                                           "next run need not measure again");
    if (progress)
        progress(notice);
    std::fprintf(stderr, "Quillet: %s\n", notice.toUtf8().constData());
    std::fflush(stderr);
    return m_unsavedBecause;
}

MachineSpeed::Record WhisperBackend::measureSpeed(double gateWait, const SpeedProgress& progress,
                                                  std::shared_ptr<const Cancellation> stop) {
    SpeedCalibration::Plan plan;
    plan.tuning = m_tuning;
    plan.gateWait = gateWait;
    plan.stop = stop;
    const SpeedCalibration::Measure measure =
        m_measure ? m_measure : SpeedCalibration::timedDecodes(m_tuning, stop);
    const std::optional<MachineSpeed::Record> earlier = measuredSpeed();
    MachineSpeed::Record record = SpeedCalibration::run(plan, measure, progress);
    record.cores = MachineSpeed::coreCount();
    // The pick of the earlier measurement stays unless these figures differ from it clearly:
    // one quiet or busy moment does not turn the choice back and forth.
    if (earlier && earlier->threads == record.threads)
        record.pick = MachineSpeed::pick(*earlier, gateWait);
    record.pick = MachineSpeed::pick(record, gateWait);
    keep(record, progress);
    return record;
}

std::optional<QString> WhisperBackend::rememberFellBehind(const QString& model, double decodeP95) {
    MachineSpeed::Record record;
    if (std::optional<MachineSpeed::Record> measured = measuredSpeed()) {
        record = *measured;
    } else {
        // Never measured: the session's own figure is the first thing known of this machine.
        record.processor = MachineSpeed::processorName();
        record.engineVersion = engineVersion();
        record.threads = m_tuning.threadCount();
        record.cores = MachineSpeed::coreCount();
    }
    bool found = false;
    for (MachineSpeed::ModelSpeed& speed : record.models) {
        if (speed.identifier != model)
            continue;
        speed.fellBehind = true;
        speed.decodeP95 = std::max(speed.decodeP95, decodeP95);
        found = true;
    }
    if (!found) {
        // Kept in catalog order, so that the automatic choice stops at it.
        MachineSpeed::ModelSpeed speed{model, decodeP95, true};
        const QStringList order = SpeedCalibration::defaultCandidates();
        const qsizetype rank = order.indexOf(model);
        qsizetype at = record.models.size();
        for (qsizetype i = 0; i < record.models.size(); ++i)
            if (rank >= 0 && order.indexOf(record.models.at(i).identifier) > rank) {
                at = i;
                break;
            }
        record.models.insert(at, speed);
    }
    record.measuredAt = QDateTime::currentDateTimeUtc();
    return keep(record);
}

} // namespace quillet::whisper
