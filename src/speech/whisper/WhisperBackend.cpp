#include "speech/whisper/WhisperBackend.h"

#include "core/ProductFolder.h"
#include "speech/whisper/WhisperModelFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace quillet::whisper {

WhisperBackend::WhisperBackend(Tuning tuning, HttpModelDownloader::Limits limits, QString speedFile)
    : m_tuning(tuning)
    , m_downloader(limits)
    , m_speedFile(speedFile.isEmpty() ? ProductFolder::calibrationFile() : std::move(speedFile)) {}

QString WhisperBackend::download(const ModelRequest& request, const Progress& progress) {
    return m_downloader.download(request, progress,
                                 [](const QString& file) { checkModelFile(file); });
}

QString WhisperBackend::modelFile(const QString& modelPath) {
    const QFileInfo info(modelPath);
    if (!info.isDir())
        return modelPath;
    const QStringList files =
        QDir(modelPath).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        throw SpeechError(QStringLiteral("no model file in %1").arg(modelPath));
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
    // measurement of this processor and library holds, with the count it chose.
    return store().find(MachineSpeed::processorName(), engineVersion(),
                        m_tuning.fixedThreadCount());
}

MachineSpeed::Record WhisperBackend::measureSpeed(double gateWait, const SpeedProgress& progress,
                                                  std::shared_ptr<const Cancellation> stop) {
    SpeedCalibration::Plan plan;
    plan.tuning = m_tuning;
    plan.gateWait = gateWait;
    plan.stop = stop;
    const SpeedCalibration::Measure measure =
        m_measure ? m_measure : SpeedCalibration::timedDecodes(m_tuning, stop);
    MachineSpeed::Record record = SpeedCalibration::run(plan, measure, progress);
    if (const std::optional<QString> error = store().save(record))
        throw SpeechError(QStringLiteral("the measured speed could not be saved in %1: %2")
                              .arg(m_speedFile, *error));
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
    return store().save(record);
}

} // namespace quillet::whisper
