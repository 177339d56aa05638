/*
 * Stores and reads machine speed measurements in a JSON file marked with a format number, and
 * chooses a model from them. `save` reads every record, replaces the one with the same key, drops
 * the oldest past the limit, writes atomically and reads the file back to confirm. `find` filters
 * the records and returns the newest match. `pick` chooses the largest model that fits the budget,
 * holding on to a previously kept pick unless the difference clearly exceeds the margin.
 */
#include "speech/MachineSpeed.h"

#include "core/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <thread>

namespace quillet::MachineSpeed {
namespace {

// `readAll` treats any larger file as holding no records.
constexpr qint64 kMaxFileBytes = 256 * 1024; // hundreds of records; more is not this file
constexpr qint64 kMaxCpuinfoBytes = 4 * 1024 * 1024;
// `save` appends each record at the end, so trimming from the front drops the records saved
// longest ago.
constexpr int kMaxRecords = 32; // machines and versions come and go; the oldest are dropped
// `readAll` ignores a whole file whose format differs from this value.
constexpr int kFormat = 1;
// Returned by `pick` when no model fits, including when no model is measured at all.
const QString kTinyEn = QStringLiteral("openai_whisper-tiny.en");

// Cores are part of the key, so a record with 0 cores and one with a known count are kept side by
// side.
bool sameKey(const Record& a, const Record& b) {
    return a.processor == b.processor && a.threads == b.threads && a.cores == b.cores &&
           a.engineVersion == b.engineVersion;
}

// `cores`, `pick` and `fellBehind` are written only when set, and `fromJson` reads their absence
// back as 0, empty and false.
QJsonObject toJson(const Record& record) {
    QJsonArray models;
    for (const ModelSpeed& speed : record.models) {
        QJsonObject model{{QStringLiteral("model"), speed.identifier},
                          {QStringLiteral("decodeP95"), speed.decodeP95}};
        if (speed.fellBehind)
            model.insert(QStringLiteral("fellBehind"), true);
        models.append(model);
    }
    QJsonObject out{
        {QStringLiteral("processor"), record.processor},
        {QStringLiteral("threads"), record.threads},
        {QStringLiteral("engineVersion"), record.engineVersion},
        {QStringLiteral("measuredAt"), record.measuredAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("models"), models},
    };
    if (record.cores > 0)
        out.insert(QStringLiteral("cores"), record.cores);
    if (!record.pick.isEmpty())
        out.insert(QStringLiteral("pick"), record.pick);
    return out;
}

// A record as stored, or none when any part of it is not what a save writes.
std::optional<Record> fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Record record;
    record.processor = object.value(QStringLiteral("processor")).toString();
    record.engineVersion = object.value(QStringLiteral("engineVersion")).toString();
    // The default of -1 makes a missing or non-numeric thread count fail the check. A valid count
    // is a whole number from 1 to 1024.
    const double threads = object.value(QStringLiteral("threads")).toDouble(-1);
    if (record.processor.isEmpty() || record.engineVersion.isEmpty() || threads < 1 ||
        threads > 1024 || threads != std::floor(threads))
        return std::nullopt;
    record.threads = int(threads);
    // A missing core count defaults to 0, which is allowed: it is the unrecorded count.
    const double cores = object.value(QStringLiteral("cores")).toDouble(0);
    if (cores < 0 || cores > 4096 || cores != std::floor(cores))
        return std::nullopt;
    record.cores = int(cores);
    // A time that cannot be parsed leaves an invalid date; the record is not rejected for it.
    record.measuredAt =
        QDateTime::fromString(object.value(QStringLiteral("measuredAt")).toString(), Qt::ISODate);
    record.pick = object.value(QStringLiteral("pick")).toString();
    const QJsonValue models = object.value(QStringLiteral("models"));
    if (!models.isArray())
        return std::nullopt;
    for (const QJsonValue& entry : models.toArray()) {
        // An entry that is not an object reads as empty, fails the identifier check and rejects
        // the whole record.
        const QJsonObject model = entry.toObject();
        ModelSpeed speed;
        speed.identifier = model.value(QStringLiteral("model")).toString();
        speed.decodeP95 = model.value(QStringLiteral("decodeP95")).toDouble(-1);
        speed.fellBehind = model.value(QStringLiteral("fellBehind")).toBool(false);
        if (speed.identifier.isEmpty() || !std::isfinite(speed.decodeP95) || speed.decodeP95 < 0)
            return std::nullopt;
        record.models.append(speed);
    }
    return record;
}

} // namespace

const ModelSpeed* Record::find(const QString& identifier) const {
    for (const ModelSpeed& speed : models)
        if (speed.identifier == identifier)
            return &speed;
    return nullptr;
}

QString processorName() {
    QByteArray cpuinfo;
    // The first "model name" line with a non-empty value wins.
    if (SafeFiles::readRegularFile(QStringLiteral("/proc/cpuinfo"), kMaxCpuinfoBytes, cpuinfo)
            .ok()) {
        for (const QByteArray& line : cpuinfo.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed() == "model name") {
                const QString name = QString::fromUtf8(line.mid(colon + 1)).simplified();
                if (!name.isEmpty())
                    return name;
            }
        }
    }
    return QStringLiteral("unknown processor");
}

int coreCount() {
    // `hardware_concurrency` may report 0 when it cannot tell, so the result is at least 1.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

double cardSeconds(const ModelSpeed& speed, double gateWait) {
    return gateWait + speed.decodeP95;
}

bool fitsBudget(const ModelSpeed& speed, double gateWait) {
    return !speed.fellBehind && cardSeconds(speed, gateWait) <= kCardBudget;
}

QString pick(const Record& record, double gateWait) {
    // The loop stops at the first model that misses, so larger models after it are never chosen,
    // even if their figures fit.
    qsizetype fits = -1; // the last model before the first that misses the budget
    for (qsizetype i = 0; i < record.models.size() && fitsBudget(record.models[i], gateWait); ++i)
        fits = i;
    qsizetype kept = -1;
    // Set to -1 when the kept pick is not among the measured models, in which case `chosen` stays
    // at `fits`.
    for (qsizetype i = 0; i < record.models.size(); ++i)
        if (record.models[i].identifier == record.pick)
            kept = i;
    // With the budget at 0.9 and the margin at 0.1, a clear fit is a card of at most 0.81 s and a
    // clear miss is one above 0.99 s.
    const auto clearlyFits = [&](const ModelSpeed& speed) {
        return !speed.fellBehind &&
               cardSeconds(speed, gateWait) <= kCardBudget * (1.0 - kPickMargin);
    };
    const auto clearlyMisses = [&](const ModelSpeed& speed) {
        return speed.fellBehind || cardSeconds(speed, gateWait) > kCardBudget * (1.0 + kPickMargin);
    };
    // Example: cards of 0.5, 0.85 and 1.2 s give `fits` = 1. If the kept pick is index 0, the 0.85
    // s card is not a clear fit, so index 0 stays. If the kept pick is index 2, its 1.2 s card is
    // a clear miss, so index 1 is chosen. At 0.95 s it would stay.
    qsizetype chosen = fits;
    if (kept >= 0 && kept < fits) {
        // Larger models fit now: the largest that fits clearly, if any does.
        chosen = kept;
        for (qsizetype i = kept + 1; i <= fits; ++i)
            if (clearlyFits(record.models[i]))
                chosen = i;
    } else if (kept > fits) {
        // The kept pick, or one below it, misses now: only a clear miss gives it up.
        chosen = kept;
        // Every model up to the kept one is checked, smaller ones included. If `fits` is -1,
        // giving up falls through to tiny.en.
        for (qsizetype i = 0; i <= kept; ++i)
            if (clearlyMisses(record.models[i])) {
                chosen = fits;
                break;
            }
    }
    return chosen >= 0 ? record.models[chosen].identifier : kTinyEn;
}

Store::Store(QString path)
    : m_path(std::move(path)) {}

QList<Record> Store::readAll() const {
    QByteArray data;
    if (!SafeFiles::readRegularFile(m_path, kMaxFileBytes, data).ok() ||
        data.size() > kMaxFileBytes)
        return {};
    // Malformed JSON gives an empty object whose format reads as 0, so the file holds no records.
    const QJsonDocument document = QJsonDocument::fromJson(data);
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("format")).toInt() != kFormat)
        return {};
    QList<Record> records;
    // Invalid records are skipped one by one; the valid ones around them are still returned.
    for (const QJsonValue& value : root.value(QStringLiteral("machines")).toArray())
        if (std::optional<Record> record = fromJson(value))
            records.append(*record);
    return records;
}

std::optional<Record> Store::find(const QString& processor, const QString& engineVersion,
                                  std::optional<int> threads, std::optional<int> cores) const {
    std::optional<Record> found;
    // Each record is a copy, so capping its thread count affects only the result, not the file.
    for (Record record : readAll()) {
        if (record.processor != processor || record.engineVersion != engineVersion ||
            (threads && record.threads != *threads) ||
            (cores && record.cores > 0 && record.cores != *cores))
            continue;
        // A count from a bigger machine of the same processor name would make every decode
        // wait on threads that have no core to run on.
        if (cores)
            record.threads = std::min(record.threads, *cores);
        // When measurement times are equal, the earlier record in the file is kept.
        if (!found || found->measuredAt < record.measuredAt)
            found = record;
    }
    return found;
}

std::optional<QString> Store::save(const Record& record) const {
    QList<Record> records = readAll();
    // The replaced record is appended at the end, so it counts as the newest and is the last one
    // trimming would drop.
    records.removeIf([&](const Record& kept) { return sameKey(kept, record); });
    records.append(record);
    while (records.size() > kMaxRecords)
        records.removeFirst();
    QJsonArray machines;
    for (const Record& kept : records)
        machines.append(toJson(kept));
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("machines"), machines}};
    if (const SafeFiles::Result folder = SafeFiles::makeFolder(QFileInfo(m_path).absolutePath());
        !folder.ok())
        return folder.error;
    const SafeFiles::Result written =
        SafeFiles::writeAtomically(m_path, QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!written.ok())
        return written.error;
    // The read-back checks only that a record with the same key is there, not that its contents
    // match.
    for (const Record& kept : readAll())
        if (sameKey(kept, record))
            return std::nullopt;
    return QStringLiteral("it was written but cannot be read back");
}

} // namespace quillet::MachineSpeed
