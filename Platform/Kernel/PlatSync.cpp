/*
 * Implements events as a flag under a mutex plus a condition variable. The flag persists, so a
 * Set() made before Wait() is not lost.
 */
#include "Platform/Kernel/PlatSync.h"

namespace plat {

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_set = true;
    }
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_set;
}

bool Event::Wait(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    bool signalled;
    if (milliseconds == kInfinite) {
        m_cv.wait(lock, [this] { return m_set; });
        signalled = true;
    } else {
        signalled = m_cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_set; });
    }
    // Cleared while the lock is still held, so one Set() releases just one waiter of an auto-reset
    // event.
    if (signalled && !m_manual)
        m_set = false;
    return signalled;
}

}  // namespace plat
