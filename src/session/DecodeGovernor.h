#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillet {

// Watches a listening session's decodes for the machine falling behind the speech: the
// backlog growing past kMaxBacklog, or kSlowStreak decodes in a row taking more than twice the
// budget. It says so once per session, with the figure to remember for the model.
class DecodeGovernor {
public:
    static constexpr int kMaxBacklog = 2;
    static constexpr int kSlowStreak = 3;

    struct Verdict {
        enum class Reason { backlog, slowDecodes };
        Reason reason = Reason::slowDecodes;
        // The worst-case decode seen so far (95th percentile), seconds; 0 before any decode.
        double decodeP95 = 0;
    };

    // `budget`: the seconds a decode may take for the card to come in time.
    explicit DecodeGovernor(double budget = 0.55);

    // A new session: forgets the decodes and may speak again.
    void reset(double budget);
    double budget() const { return m_budget; }

    // One decode took `seconds`. A verdict the first time the session falls behind.
    std::optional<Verdict> decoded(double seconds);
    // The number of utterances waiting changed. A verdict the first time it passes the limit.
    std::optional<Verdict> backlog(int depth);

    bool fellBehind() const { return m_spoken; }

private:
    std::optional<Verdict> speak(Verdict::Reason reason);

    double m_budget = 0;
    int m_slowInARow = 0;
    bool m_spoken = false;
    std::vector<double> m_decodes;
};

} // namespace quillet
