#pragma once
// Kernel stand-in: threads with names and priority levels, a cooperative
// suspend gate, thread ids and sleeping.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace plat {

using ThreadEntry = uint32_t (*)(void* argument);

// Priority levels as the engine numbers them.
enum ThreadPriority : int {
    kPriorityLowest = 0,
    kPriorityBelowNormal = 1,
    kPriorityNormal = 2,
    kPriorityAboveNormal = 3,
    kPriorityHighest = 4,
};

class Thread {
public:
    // Starts entry(argument) on a new thread named `name` (the first 15
    // characters show in /proc). Returns null when no thread can be made.
    // With startSuspended the thread waits at its first park point until
    // Suspend(false).
    static Thread* Create(ThreadEntry entry, void* argument, const char* name, bool startSuspended = false);

    ~Thread();  // joins when still joinable

    void Join();
    bool Joinable() const { return m_thread.joinable(); }
    uint32_t ExitCode() const { return m_exitCode.load(); }
    uint32_t Id() const { return m_id.load(); }

    // Levels 0..4; other levels are ignored. The lowest level lowers the
    // scheduling class of the thread; raising above normal is kept as a
    // value only (it needs privileges here).
    void SetPriority(int level);
    int GetPriority() const { return m_priority.load(); }

    // Suspending is cooperative: the thread stops at its next ParkPoint()
    // until resumed. Nothing is ever stopped while it holds a lock.
    void Suspend(bool suspend);
    bool IsSuspended() const;

private:
    Thread() = default;
    static void Run(Thread* self, ThreadEntry entry, void* argument);
    friend void ParkPoint();

    std::thread m_thread;
    std::atomic<uint32_t> m_id{0};
    std::atomic<uint32_t> m_exitCode{0};
    std::atomic<int> m_priority{kPriorityNormal};
    mutable std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_suspended = false;
    std::atomic<bool> m_started{false};
    std::condition_variable m_startedCv;
};

// Blocks the calling thread while its Thread object is suspended. Threads not
// made by Thread::Create return at once.
void ParkPoint();

// Kernel thread id of the caller (gettid).
uint32_t CurrentThreadId();

// Sets the name the system shows for the calling thread (first 15 characters).
void SetCurrentThreadName(const char* name);

// Reads back the system's name of the calling thread.
void GetCurrentThreadName(char* out, size_t size);

void Sleep(uint32_t milliseconds);

// Sets the processor mask of the calling thread; false when refused.
bool SetCurrentThreadAffinity(uint64_t mask);

unsigned ProcessorCount();

}  // namespace plat
