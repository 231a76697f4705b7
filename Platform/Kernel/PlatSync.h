#pragma once
// Kernel stand-in: recursive mutexes, manual- and auto-reset events.
// Names are kept for debugging; locks are local to the process.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Recursive for its owner, like the engine expects of every mutex.
class Mutex {
public:
    explicit Mutex(const char* name = nullptr) : m_name(name ? name : "") {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    // Waits at most `milliseconds` (kInfinite waits without limit).
    bool LockFor(uint32_t milliseconds)
    {
        if (milliseconds == kInfinite) {
            m_mutex.lock();
            return true;
        }
        // Polled rather than a timed pthread lock, which race detectors
        // cannot follow.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!m_mutex.try_lock()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    void Unlock() { m_mutex.unlock(); }
    const std::string& Name() const { return m_name; }

    // BasicLockable, so std::lock_guard works.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex m_mutex;
    std::string m_name;
};

class Event {
public:
    Event(bool manualReset, bool initiallySet, const char* name = nullptr)
        : m_manual(manualReset), m_set(initiallySet), m_name(name ? name : "")
    {
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when signalled within the time (kInfinite waits without limit).
    // An auto-reset event is cleared by the wait that sees it.
    bool Wait(uint32_t milliseconds = kInfinite);
    const std::string& Name() const { return m_name; }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_manual;
    bool m_set;
    std::string m_name;
};

}  // namespace plat
