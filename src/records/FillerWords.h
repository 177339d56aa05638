#pragma once

#include <QList>
#include <QString>

#include <ostream>

namespace quillet {

// Counts the fillers of SpeakingNorms::kFillers in transcript text.
namespace FillerWords {

struct Tally {
    QString filler; // as listed in SpeakingNorms::kFillers
    int count = 0;
    bool operator==(const Tally&) const = default;
    // For test failures.
    friend void PrintTo(const Tally& t, std::ostream* os) {
        *os << t.filler.toStdString() << " x" << t.count;
    }
};

// The fillers of `text` with their counts, most frequent first (ties in list order); fillers
// that do not occur are left out.
QList<Tally> count(const QString& text);

// `more` added into `into`, kept in the same order.
void add(QList<Tally>& into, const QList<Tally>& more);

int total(const QList<Tally>& tallies);

} // namespace FillerWords

} // namespace quillet
