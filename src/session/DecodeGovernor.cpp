/*
 * Keeps the latest decode times of a listening session and turns a slow-decode streak or a deep
 * backlog into at most one verdict until reset starts a new session. The verdict carries the
 * 95th-percentile decode time of the kept decodes.
 */
#include "session/DecodeGovernor.h"

#include <algorithm>
#include <cmath>

namespace quillet {

namespace {
constexpr std::size_t kKeptDecodes = 200; // the latest of a long session tell its current pace
}

DecodeGovernor::DecodeGovernor(double budget) {
    reset(budget);
}

void DecodeGovernor::reset(double budget) {
    // A non-finite or non-positive budget becomes 0, so every decode longer than 0 seconds counts
    // as slow.
    m_budget = std::isfinite(budget) && budget > 0 ? budget : 0.0;
    m_slowInARow = 0;
    m_spoken = false;
    m_decodes.clear();
}

std::optional<DecodeGovernor::Verdict> DecodeGovernor::decoded(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    // Only the newest 200 decodes are kept; the oldest is dropped first.
    if (m_decodes.size() == kKeptDecodes)
        m_decodes.erase(m_decodes.begin());
    m_decodes.push_back(seconds);
    // Any decode within twice the budget ends the streak; with budget 0.55, a decode of 1.2
    // seconds extends it.
    m_slowInARow = seconds > 2 * m_budget ? m_slowInARow + 1 : 0;
    if (m_slowInARow >= kSlowStreak)
        return speak(Verdict::Reason::slowDecodes);
    return std::nullopt;
}

std::optional<DecodeGovernor::Verdict> DecodeGovernor::backlog(int depth) {
    if (depth > kMaxBacklog)
        return speak(Verdict::Reason::backlog);
    return std::nullopt;
}

std::optional<DecodeGovernor::Verdict> DecodeGovernor::speak(Verdict::Reason reason) {
    if (m_spoken)
        return std::nullopt;
    m_spoken = true;
    Verdict verdict;
    verdict.reason = reason;
    if (!m_decodes.empty()) {
        std::vector<double> sorted = m_decodes;
        std::sort(sorted.begin(), sorted.end());
        // Nearest rank: 10 decodes give rank ceil(9.5) = 10, the slowest; the clamp keeps the
        // index in range.
        const auto rank = std::size_t(std::ceil(0.95 * double(sorted.size())));
        verdict.decodeP95 = sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
    }
    return verdict;
}

} // namespace quillet
