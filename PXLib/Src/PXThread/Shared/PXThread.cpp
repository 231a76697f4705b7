/*
 * Wraps the platform layer's threads, mutexes and events in objects that own their handle and do
 * nothing, or return a default, when it is null. A new thread gets its entry, argument and name
 * through a heap block, which it frees itself before the entry runs; the name then lives in
 * thread-local data. A thread ends by returning from its entry or by throwing a private exception
 * that the start wrapper catches. The main-thread test relies on PXThread_RecordMainThread having
 * run on the main thread first.
 */
#include "PXThread.h"

#include "Platform/Kernel/PlatSync.h"
#include "Platform/Kernel/PlatThread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Carries the start parameters across to the new thread. Once the platform thread exists the block
// belongs to StartRoutine; PXThread_Create deletes it only when the start fails.
struct tStartBlock {
    tPXThreadEntry entry;
    void* argument;
    char name[64];
};

thread_local tPXThreadData t_threadData = {{'\0'}};
std::atomic<uint32_t> g_mainThreadId{0};

// The engine's start routine: names the thread, frees the start block and
// runs the entry.
uint32_t StartRoutine(void* p)
{
    tStartBlock* block = static_cast<tStartBlock*>(p);
    std::memcpy(t_threadData.name, block->name, sizeof t_threadData.name);
    t_threadData.name[63] = '\0';
    // Both values are copied out so that the block can go before the entry runs: an entry that
    // ends through PXThread_TerminateSelf never comes back here.
    const tPXThreadEntry entry = block->entry;
    void* const argument = block->argument;
    delete block;
    return entry ? entry(argument) : 0;
}

struct tTerminateSelf {};

}  // namespace

tPXThread* PXThread_Create(tPXThreadEntry entry, void* argument, uint32_t /*stackSize*/, const char* name,
                           int /*processor*/)
{
    tStartBlock* block = new (std::nothrow) tStartBlock{entry, argument, {}};
    if (!block)
        return nullptr;
    std::snprintf(block->name, sizeof block->name, "%s", name ? name : "Unnamed");
    tPXThread* thread = new (std::nothrow) tPXThread();
    if (!thread) {
        delete block;
        return nullptr;
    }
    // The wrapper lets PXThread_TerminateSelf end the thread by unwinding.
    struct Trampoline {
        static uint32_t Run(void* p)
        {
            try {
                return StartRoutine(p);
            } catch (const tTerminateSelf&) {
                return 0;
            }
        }
    };
    plat::Thread* handle = plat::Thread::Create(&Trampoline::Run, block, block->name);
    if (!handle) {
        std::fprintf(stderr, "PXThread: cannot start thread \"%s\"\n", name ? name : "Unnamed");
        delete block;
        delete thread;
        return nullptr;
    }
    thread->m_handle = handle;
    thread->m_id = handle->Id();
    return thread;
}

tPXThread::~tPXThread()
{
    delete m_handle;
}

// Joins the thread and then destroys this object, so it must come from new and the caller's
// pointer is dead afterwards.
void tPXThread::WaitAndFree()
{
    if (m_handle)
        m_handle->Join();
    delete this;
}

void tPXThread::SetPriority(int level)
{
    if (m_handle)
        m_handle->SetPriority(level);
}

int tPXThread::GetPriority() const
{
    return m_handle ? m_handle->GetPriority() : plat::kPriorityNormal;
}

void tPXThread::Suspend(uint8_t suspend)
{
    if (m_handle)
        m_handle->Suspend(suspend != 0);
}

uint32_t tPXThread::GetExitCode() const
{
    return m_handle ? m_handle->ExitCode() : 0;
}

// Unwinding runs the destructors on this thread's stack. It works only below the wrapper in
// PXThread_Create; on another thread nothing catches the exception and the program terminates. An
// entry that swallows it with catch (...) keeps running.
void PXThread_TerminateSelf()
{
    throw tTerminateSelf{};
}

const char* PXThread_GetName()
{
    return t_threadData.name;
}

tPXThreadData* PXThread_GetData()
{
    return &t_threadData;
}

uint32_t PXThread_RecordMainThread()
{
    const uint32_t id = plat::CurrentThreadId();
    g_mainThreadId = id;
    return id;
}

bool PXThread_IsMainThread()
{
    return plat::CurrentThreadId() == g_mainThreadId.load();
}

uint32_t PXThread_GetCurrentId()
{
    return plat::CurrentThreadId();
}

void PXThread_Sleep(uint32_t milliseconds)
{
    plat::Sleep(milliseconds);
}

void PXThread_ParkPoint()
{
    plat::ParkPoint();
}

// ---------------------------------------------------------------------------

tPXMutex::tPXMutex(const char* name) : m_handle(new (std::nothrow) plat::Mutex(name))
{
    if (!m_handle)
        std::fprintf(stderr, "PXThread: cannot create mutex \"%s\"\n", name ? name : "");
}

tPXMutex::~tPXMutex()
{
    delete m_handle;
}

// Only the value 1 blocks. Any other number is a single try, not a timeout: Lock(500) returns at
// once with the result of TryLock.
bool tPXMutex::Lock(uint32_t wait)
{
    if (!m_handle)
        return false;
    if (wait == 1) {
        m_handle->Lock();
        return true;
    }
    return m_handle->TryLock();
}

void tPXMutex::Unlock()
{
    if (m_handle)
        m_handle->Unlock();
}

tPXEvent::tPXEvent(const char* name) : m_handle(new (std::nothrow) plat::Event(true, false, name))
{
    if (!m_handle)
        std::fprintf(stderr, "PXThread: cannot create event \"%s\"\n", name ? name : "");
}

tPXEvent::~tPXEvent()
{
    Close();
}

int tPXEvent::Set()
{
    if (!m_handle)
        return 0;
    m_signalled = 1;
    m_handle->Set();
    return 1;
}

void tPXEvent::Reset()
{
    if (!m_handle)
        return;
    m_handle->Reset();
    m_signalled = 0;
}

void tPXEvent::Wait()
{
    if (m_handle)
        m_handle->Wait(plat::kInfinite);
}

bool tPXEvent::Wait(uint32_t milliseconds)
{
    return m_handle ? m_handle->Wait(milliseconds) : false;
}

// Clearing the handle makes a second Close return 0, lets the destructor follow an explicit Close,
// and turns later Set, Reset and Wait calls into no-ops.
int tPXEvent::Close()
{
    if (!m_handle)
        return 0;
    delete m_handle;
    m_handle = nullptr;
    return 1;
}
