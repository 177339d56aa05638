#pragma once

#include <QString>

namespace quillet {

// "1 answer", "3 answers", "0 points": a count with its noun in the number that agrees.
inline QString counted(qint64 count, const QString& singular, const QString& plural = {}) {
    return QString::number(count) + QLatin1Char(' ') +
           (count == 1         ? singular
            : plural.isEmpty() ? singular + QLatin1Char('s')
                               : plural);
}

} // namespace quillet
