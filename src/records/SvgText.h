#pragma once

#include <QString>

#include <algorithm>
#include <cmath>

namespace quillet::SvgText {

// A coordinate or length to a tenth: the debrief's pictures stay small and stable to compare.
inline QString number(double value) {
    return QString::number(std::round(value * 10.0) / 10.0, 'f', 1);
}

// `text` cut to `chars` characters at most, an ellipsis ending what was cut.
inline QString clipped(const QString& text, qsizetype chars) {
    return text.size() <= chars ? text
                                : text.left(std::max<qsizetype>(chars - 1, 0)) + QChar(0x2026);
}

} // namespace quillet::SvgText
