#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet {

// The value at fraction `p` (0 to 1) of the sorted values, by the nearest rank; `values` must
// not be empty.
inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double rank = std::clamp(p, 0.0, 1.0) * double(values.size() - 1);
    return values[std::size_t(std::lround(rank))];
}

} // namespace quillet
