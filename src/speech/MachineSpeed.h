#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quillet {

// How fast this machine decodes each Whisper model, as measured, and which model that makes
// the automatic choice.
//
// A card is useful only while the question is fresh: from the interviewer's last word, the
// gate waits for the trailing silence, then the utterance is decoded. The automatic choice is
// the largest model whose worst-case decode still brings the card up within kCardBudget.
namespace MachineSpeed {

// Seconds from the interviewer's last word to the card that the automatic choice aims for.
inline constexpr double kCardBudget = 0.9;
// How clearly a measurement must differ from the pick kept with the one before it to change
// that pick, as a share of the budget: a larger model takes over only when its card comes this
// much within the budget, and the kept pick gives way only when its card comes this much
// beyond it (or it fell behind). The worst case of a few decodes on a shared machine moves by
// about that much from one quiet moment to a busy one.
inline constexpr double kPickMargin = 0.1;

struct ModelSpeed {
    QString identifier;
    double decodeP95 = 0; // seconds to decode a 4-second utterance, worst of the repetitions
    // A listening session saw this model fall behind the speech: too slow here, whatever the
    // measurement said.
    bool fellBehind = false;
    friend bool operator==(const ModelSpeed&, const ModelSpeed&) = default;
};

// One measurement of this machine. A record holds for the processor, decoding thread count and
// recognizer version it was taken with; another of them calls for a new measurement.
struct Record {
    QString processor;
    int threads = 0;
    QString engineVersion;
    QDateTime measuredAt;
    QList<ModelSpeed> models; // smallest first; those past the first too slow are not measured
    // The processor cores of the machine it was taken on; 0 in a record of an older version,
    // which holds for any core count with its thread count capped at this machine's cores.
    int cores = 0;
    // The automatic choice made with this measurement, kept so that the next one changes it
    // only on a clear difference; empty: none kept (made from the figures alone).
    QString pick{};

    const ModelSpeed* find(const QString& identifier) const;
    friend bool operator==(const Record&, const Record&) = default;
};

// The processor's name as /proc/cpuinfo gives it ("model name"), else "unknown processor".
QString processorName();
// This machine's processor cores (threads the hardware runs at once), at least 1.
int coreCount();

// The predicted time from the last word to the card: the gate's wait plus the decode.
double cardSeconds(const ModelSpeed& speed, double gateWait);
// Whether the model brings a card up within the budget.
bool fitsBudget(const ModelSpeed& speed, double gateWait);

// The automatic choice by a record: of the measured models, smallest first, the last one
// before the first that misses the budget; tiny.en when even that misses. A pick kept in the
// record stays unless the figures differ from it by more than kPickMargin: a larger model
// that fits clearly, or a miss of the kept pick that is clear.
QString pick(const Record& record, double gateWait);

// The measurements kept on disk: one record per processor, core count, thread count and
// recognizer version, in a small JSON file. A file that is missing, unreadable, not a regular file,
// oversized or malformed holds no record; it is replaced whole on the next save.
class Store {
public:
    explicit Store(QString path);

    const QString& path() const { return m_path; }
    // The record for this processor and recognizer version; with `threads`, only one taken
    // with that many threads; without, the newest of them. With `cores`, only one taken on a
    // machine of that many cores (or of an unrecorded count), its thread count capped at them.
    std::optional<Record> find(const QString& processor, const QString& engineVersion,
                               std::optional<int> threads = std::nullopt,
                               std::optional<int> cores = std::nullopt) const;
    // Keeps `record` in place of the one of the same processor, cores, thread count and
    // version, beside the others, and reads it back: a file that takes the record but cannot
    // be read again keeps nothing. Returns the error's description on failure.
    std::optional<QString> save(const Record& record) const;

private:
    QList<Record> readAll() const;
    QString m_path;
};

} // namespace MachineSpeed
} // namespace quillet
