/*
 * `cancel` sets the flag once and runs the registered actions while holding the mutex. `onCancel`
 * and `remove` take the same mutex, so `remove` cannot return while an action is still running.
 */
#include "speech/Cancellation.h"

namespace quillet {

void Cancellation::cancel() {
    std::lock_guard lock(m_mutex);
    if (m_cancelled.exchange(true))
        return;
    for (auto& [key, action] : m_actions)
        action();
}

int Cancellation::onCancel(std::function<void()> action) const {
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        action();
    m_actions.emplace(m_nextKey, std::move(action));
    return m_nextKey++;
}

void Cancellation::remove(int key) const {
    std::lock_guard lock(m_mutex);
    m_actions.erase(key);
}

} // namespace quillet
