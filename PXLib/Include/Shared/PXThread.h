#pragma once
// Engine threads, mutexes and events over the platform kernel.

#include <atomic>
#include <cstdint>

namespace plat {
class Thread;
class Mutex;
class Event;
}  // namespace plat

using tPXThreadEntry = uint32_t (*)(void* argument);

// A started thread. Made by PXThread_Create, ended by WaitAndFree.
class tPXThread {
public:
    // Waits without limit for the thread to end, then frees this record.
    void WaitAndFree();
    // Levels 0..4: lowest, below normal, normal, above normal, highest.
    void SetPriority(int level);
    int GetPriority() const;
    // Non-zero suspends the thread at its next park point, zero resumes it.
    void Suspend(uint8_t suspend);

    uint32_t GetId() const { return m_id; }
    uint32_t GetExitCode() const;

private:
    friend tPXThread* PXThread_Create(tPXThreadEntry, void*, uint32_t, const char*, int);
    tPXThread() = default;
    ~tPXThread();
    uint32_t m_id = 0;
    plat::Thread* m_handle = nullptr;
};

// Per-thread record; later fields belong to the heap, assets and frame rate.
struct tPXThreadData {
    char name[64];
    // The heap number claims use when their flags name none, and the number
    // in force for the last heap selection.
    int32_t heapNumber = 0;
    int32_t heapInForce = 0;
    // Numbers the thread's tree queries, so the trees one query has tested
    // can be told from those of the last.
    int32_t queryCounter = 0;
    // The thread's frame: its elapsed time, written once a frame by the
    // frame loop of that thread.
    float frameMilliseconds = 0.0f;
    float frameSeconds = 0.0f;
};

// Starts entry(argument) on a new named thread. Stack size and processor are
// accepted and ignored. Returns null when the thread cannot be made.
tPXThread* PXThread_Create(tPXThreadEntry entry, void* argument, uint32_t stackSize, const char* name,
                           int processor);
// Ends the calling engine thread with code 0 (only at a point where it holds
// no locks; the thread unwinds normally).
[[noreturn]] void PXThread_TerminateSelf();
const char* PXThread_GetName();
tPXThreadData* PXThread_GetData();
uint32_t PXThread_RecordMainThread();
bool PXThread_IsMainThread();
uint32_t PXThread_GetCurrentId();
void PXThread_Sleep(uint32_t milliseconds);
// Safe point of a worker: blocks while its thread is suspended.
void PXThread_ParkPoint();

// A mutex, recursive for its owner.
class tPXMutex {
public:
    explicit tPXMutex(const char* name = nullptr);
    ~tPXMutex();
    tPXMutex(const tPXMutex&) = delete;
    tPXMutex& operator=(const tPXMutex&) = delete;

    // wait == 1 waits without limit; any other value only tries.
    bool Lock(uint32_t wait = 1);
    void Unlock();

private:
    plat::Mutex* m_handle;
};

// Scoped lock over a tPXMutex.
class tPXMutexLock {
public:
    explicit tPXMutexLock(tPXMutex& m) : m_mutex(m) { m_mutex.Lock(1); }
    ~tPXMutexLock() { m_mutex.Unlock(); }
    tPXMutexLock(const tPXMutexLock&) = delete;
    tPXMutexLock& operator=(const tPXMutexLock&) = delete;

private:
    tPXMutex& m_mutex;
};

// A manual-reset event, created not signalled.
class tPXEvent {
public:
    explicit tPXEvent(const char* name = nullptr);
    ~tPXEvent();
    tPXEvent(const tPXEvent&) = delete;
    tPXEvent& operator=(const tPXEvent&) = delete;

    int Set();     // 0 without a handle
    void Reset();
    void Wait();   // without limit
    bool Wait(uint32_t milliseconds);  // true when signalled in time
    int Close();
    bool IsSignalled() const { return m_signalled.load() != 0; }
    bool HasHandle() const { return m_handle != nullptr; }

private:
    plat::Event* m_handle;
    std::atomic<uint8_t> m_signalled{0};
};
