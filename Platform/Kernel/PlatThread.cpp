/*
 * Wraps std::thread in an object that can be named, parked and waited for, and answers small
 * questions about the calling thread. Create starts the thread and returns once Run has published
 * its id; Run then passes the first park point and calls the entry. The suspend flag is shared
 * between the controlling and the running thread under m_gateLock. The caller owns the returned
 * object, and deleting it joins the thread.
 */
#include "Platform/Kernel/PlatThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace plat {

namespace {
thread_local Thread* t_self = nullptr;
}

Thread* Thread::Create(ThreadEntry entry, void* argument, const char* name, bool startSuspended)
{
    Thread* thread = new (std::nothrow) Thread();
    if (!thread)
        return nullptr;
    // Set before the thread exists, because Run tests it at its first park point; any later and
    // the entry could already be running.
    thread->m_suspended = startSuspended;
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name ? name : "Unnamed");
    try {
        thread->m_thread = std::thread([thread, entry, argument, n = std::string(shortName)] {
            SetCurrentThreadName(n.c_str());
            Run(thread, entry, argument);
        });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "plat: thread \"%s\" could not be started: %s\n", shortName, e.what());
        delete thread;
        return nullptr;
    }
    // Wait for the id so that callers can use it at once.
    std::unique_lock<std::mutex> lock(thread->m_gateLock);
    // The predicate catches a signal sent before this wait began, so a fast thread cannot leave
    // the caller blocked.
    thread->m_startedCv.wait(lock, [thread] { return thread->m_started.load(); });
    return thread;
}

void Thread::Run(Thread* self, ThreadEntry entry, void* argument)
{
    t_self = self;
    {
        std::lock_guard<std::mutex> lock(self->m_gateLock);
        self->m_id = CurrentThreadId();
        self->m_started = true;
    }
    self->m_startedCv.notify_all();
    // Parks only after signalling, otherwise Create would wait forever for a thread started
    // suspended.
    ParkPoint();
    self->m_exitCode = entry ? entry(argument) : 0;
    t_self = nullptr;
}

Thread::~Thread()
{
    if (m_thread.joinable()) {
        // A parked thread must be released first, or the join would not return.
        Suspend(false);
        m_thread.join();
    }
}

void Thread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Thread::SetPriority(int level)
{
    if (level < kPriorityLowest || level > kPriorityHighest)
        return;
    m_priority = level;
    // Only lowering is possible without privileges: the lowest level runs
    // the thread under the idle-like nice value, the rest at the default.
    const int nice = (level == kPriorityLowest) ? 19 : (level == kPriorityBelowNormal ? 5 : 0);
    const uint32_t tid = m_id.load();
    // The level is kept even if the kernel refuses the nice value. A refused 0 stays silent, since
    // climbing back from 19 or 5 usually needs privileges.
    if (tid != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && nice > 0)
        std::fprintf(stderr, "plat: setpriority(%u, %d) failed\n", tid, nice);
}

void Thread::Suspend(bool suspend)
{
    {
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_suspended = suspend;
    }
    if (!suspend)
        m_gate.notify_all();
}

bool Thread::IsSuspended() const
{
    std::lock_guard<std::mutex> lock(m_gateLock);
    return m_suspended;
}

void ParkPoint()
{
    Thread* self = t_self;
    if (!self)
        return;
    std::unique_lock<std::mutex> lock(self->m_gateLock);
    // Waiting gives up the lock so that Suspend can get in, and the predicate keeps the thread
    // parked through spurious wake-ups.
    self->m_gate.wait(lock, [self] { return !self->m_suspended; });
}

namespace {
// The calling thread's id, asked of the kernel once per thread: the ball's
// obstacle queries ask for it every step. A forked child starts over.
thread_local uint32_t t_threadId = 0;
}  // namespace

uint32_t CurrentThreadId()
{
    if (t_threadId == 0) {
        // The static registers the handler once per process. It runs in the child's only thread
        // and clears the id copied from the parent.
        static const bool resetInChild = [] {
            pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });
            return true;
        }();
        (void)resetInChild;
        t_threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    }
    return t_threadId;
}

void SetCurrentThreadName(const char* name)
{
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name ? name : "Unnamed");
    pthread_setname_np(pthread_self(), shortName);
}

void GetCurrentThreadName(char* out, size_t size)
{
    if (!out || size == 0)
        return;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::snprintf(out, size, "%s", name);
}

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool SetCurrentThreadAffinity(uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned i = 0; i < 64 && i < CPU_SETSIZE; ++i)
        if (mask & (uint64_t{1} << i))
            CPU_SET(i, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

unsigned ProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace plat
