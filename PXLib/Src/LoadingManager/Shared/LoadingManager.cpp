// The background loading manager.

#include "LoadingManager.h"

#include "PXDebug.h"
#include "PXDebugRemote.h"
#include "PXFile.h"
#include "PXSysServices.h"
#include "VRMem.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Atomic because PauseGate reads it on whichever thread accesses a file, while Create and Destroy
// change it.
std::atomic<tLoadingManager*> g_manager{nullptr};

// Decides between a raw file and an asset file. The dot must come after the last separator:
// data.v2/ship has no extension, ship.AST counts as an asset, and ship.wav gives true.
bool HasOtherExtension(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    const char* sep = std::max(std::strrchr(name, '/'), std::strrchr(name, '\\'));
    if (sep && sep > dot)
        return false;
    return strcasecmp(dot, ".ast") != 0;
}

// Removes the pointer only and does nothing if it is absent; the file object stays alive.
void Erase(std::vector<tLMFile*>& v, tLMFile* f)
{
    v.erase(std::remove(v.begin(), v.end(), f), v.end());
}

}  // namespace

// ---------------------------------------------------------------------------

tLMFile::~tLMFile()
{
    // The data is freed only when owned, since a load function may supply memory that belongs to
    // someone else.
    if (m_ownsData && m_data)
        PXFile_Free(m_data);
    m_assets.ReleaseAllDeferred();
}

// Runs on the loader thread or inside Request, with the manager's lock released. A load function
// takes precedence, then a name with another extension is read raw, and the rest go to the asset
// pool.
void tLMFile::Load()
{
    const uint32_t start = PXSys_GetTime();
    PXDebug_Printf("LM %s Load\n", m_name);
    int32_t status;
    if (m_loadFunction) {
        tLMLoadRecord record{m_loadArgument, m_name, m_targetGroup, &m_assets, m_data, m_dataSize, m_ownsData};
        status = m_loadFunction(&record);
        // The function may have replaced the data, its size or its ownership, so the three are
        // taken back from the record.
        m_data = record.data;
        m_dataSize = record.dataSize;
        m_ownsData = record.ownsData;
    } else if (HasOtherExtension(m_name)) {
        void* data = nullptr;
        const uint64_t size = PXFile_Load(m_name, VRMEM_TYPE_NORMAL, &data, 0);
        // The size is stored in 32 bits, so an empty or larger file counts as failed and its
        // buffer is freed.
        if (size > 0 && size <= UINT32_MAX) {
            m_data = data;
            m_dataSize = uint32_t(size);
            status = 1;
        } else {
            if (data)
                PXFile_Free(data);
            status = -1;
        }
    } else {
        // The groups are switched just for this load and put back afterwards, so later loads find
        // the earlier ones.
        tPXAssetGroup* current = PXAssetPool_GetCurrentGroup();
        tPXAssetGroup* fallback = PXAssetPool_GetFallbackGroup();
        if (m_targetGroup)
            PXAssetPool_SetCurrentGroup(m_targetGroup);
        if (m_secondGroup)
            PXAssetPool_SetFallbackGroup(m_secondGroup);
        status = PXAssetPool_LoadFile(m_name, &m_assets, 0) ? 1 : -1;
        PXAssetPool_SetFallbackGroup(fallback);
        if (current)
            PXAssetPool_SetCurrentGroup(current);
    }
    PXDebug_Printf("LM %s End\n", m_name);
    PXDebug_Printf("Time to load\t%s\t%u\r\n", m_name, PXSys_TimeDiff(start, PXSys_GetTime()));
    // Stored last and with release order, so a thread that acquires a nonzero status also sees the
    // data and assets written before it.
    m_status.store(status, std::memory_order_release);
}

// Status 0 is unfinished and 1 is loaded, but a loaded file still counts as pending until its
// assets are ready. A negative status is a failure, neither pending nor ready.
bool tLMFile::IsPending(tLMFile* file)
{
    const int32_t s = file->Status();
    return s == 0 || (s == 1 && !file->m_assets.AllReady());
}

bool tLMFile::IsReady(tLMFile* file)
{
    return file->Status() == 1 && file->m_assets.AllReady();
}

void tLMFile::SetDiscardWhenDone(tLMFile* file)
{
    tLoadingManager* m = tLoadingManager::Get();
    if (!m || !m->m_lock) {
        file->m_discardWhenDone = 1;
        return;
    }
    // ReleaseLocked reads this flag under the same lock.
    tPXMutexLock lock(*m->m_lock);
    file->m_discardWhenDone = 1;
}

// May delete the file, so the caller must not use the pointer afterwards. Without a started
// manager it does nothing.
void tLMFile::Release(tLMFile* file)
{
    tLoadingManager* m = tLoadingManager::Get();
    if (!file || !m || !m->m_lock)
        return;
    tPXMutexLock lock(*m->m_lock);
    m->ReleaseLocked(file);
}

// ---------------------------------------------------------------------------

tLoadingManager::tLoadingManager() = default;

tLoadingManager::~tLoadingManager()
{
    // Deletes the files whatever their reference counts, so pointers still held by callers end
    // here.
    for (tLMFile* f : m_active)
        delete f;
    for (tLMFile* f : m_kept)
        delete f;
}

tLoadingManager* tLoadingManager::Create()
{
    tLoadingManager* m = g_manager.load();
    if (!m) {
        m = new tLoadingManager;
        g_manager.store(m);
        // File accesses on the loader thread stop at the pause gate.
        PXFile_SetAccessGate(&tLoadingManager::PauseGate);
    }
    return m;
}

tLoadingManager* tLoadingManager::Get()
{
    return g_manager.load();
}

void tLoadingManager::Destroy()
{
    tLoadingManager* m = g_manager.exchange(nullptr);
    if (!m)
        return;
    // Shut down while still reachable, so the loader's gates see it.
    g_manager.store(m);
    m->Shutdown();
    // Cleared before the delete, so Get and the pause gate find null and not a dying object.
    g_manager.store(nullptr);
    delete m;
}

void tLoadingManager::Start(bool threaded)
{
    // The lock and events must exist before the thread starts, because the loader uses them at
    // once. Until then Request returns null.
    m_lock = new tPXMutex("tLoadingManager");
    m_wakeUp = new tPXEvent("tLoadingManagerWakeUp");
    m_callEvent = new tPXEvent("PCR Event");
    if (threaded) {
        m_quit.store(0);
        // Set before the thread exists, so that the loader's own 0 on exit comes later and isn't
        // overwritten. A failed creation puts it back, and requests then load in place.
        m_loaderRunning.store(1);
        m_thread = PXThread_Create(LoaderLoop, this, 0x10000, "Background loading", -1);
        if (m_thread)
            m_thread->SetPriority(0);
        else
            m_loaderRunning.store(0);
    }
}

bool tLoadingManager::IsLoaderThread() const
{
    // Only the id: the gate asks from any thread while Start and Shutdown
    // change the thread pointer.
    const uint32_t loader = m_loaderId.load();
    return loader != 0 && loader == PXThread_GetCurrentId();
}

tLMFile* tLoadingManager::Request(const char* name, tPXAssetGroup* targetGroup, tPXAssetGroup* secondGroup,
                                  tLMLoadFunction loadFunction, void* loadArgument, tLMCallback callback,
                                  void* userData)
{
    // The name and its terminator must fit in kNameSize.
    if (!name || !m_lock || std::strlen(name) >= tLMFile::kNameSize)
        return nullptr;
    const bool onLoader = IsLoaderThread();
    m_lock->Lock(1);
    tLMFile* file = nullptr;
    // Names match without regard to case. A file already known is returned as it is, and the
    // groups and load function of the new request are ignored.
    for (tLMFile* f : m_active)
        if (strcasecmp(f->m_name, name) == 0) {
            file = f;
            break;
        }
    if (!file) {
        for (tLMFile* f : m_kept)
            if (strcasecmp(f->m_name, name) == 0) {
                file = f;
                break;
            }
        if (file) {
            // A kept file becomes active again and keeps its loaded data.
            Erase(m_kept, file);
            m_active.push_back(file);
        }
    }
    if (file) {
        ++file->m_refCount;
        if (callback)
            file->m_callbacks.push_back({callback, userData});
        const int32_t status = file->Status();
        // The file is already done, so it goes through m_finished once more and Update makes the
        // call, not Request. If it is waiting there already, the added callback is picked up with
        // the others.
        if (callback && status != 0 && (status < 0 || file->m_assets.AllReady()) && !file->m_inFinished) {
            m_finished.push_back(file);
            file->m_inFinished = 1;
            file->m_busy = 1;
            ++file->m_refCount;
        }
        m_lock->Unlock();
        return file;
    }

    file = new tLMFile;
    std::memcpy(file->m_name, name, std::strlen(name) + 1);
    file->m_targetGroup = targetGroup;
    file->m_secondGroup = secondGroup;
    file->m_loadFunction = loadFunction;
    file->m_loadArgument = loadArgument;
    // One reference is for the manager's list and one for the caller; the one added below lasts
    // until Update has handled the file. The count goes 3, then 2 after Update, then 1 after the
    // caller's Release, where ReleaseLocked acts.
    file->m_refCount = 2;
    m_active.push_back(file);
    if (callback)
        file->m_callbacks.push_back({callback, userData});
    file->m_busy = 1;
    ++file->m_refCount;
    // A request made on the loader itself loads at once, since waiting there for its own queue
    // would never end. The lock is dropped because a load can take long and may request further
    // files. The callbacks still wait for Update.
    if (!m_thread || onLoader) {
        m_lock->Unlock();
        file->Load();
        m_lock->Lock(1);
        m_finished.push_back(file);
        file->m_inFinished = 1;
    } else {
        m_queue.push_back(file);
    }
    if (m_wakeUp)
        m_wakeUp->Set();
    m_lock->Unlock();
    return file;
}

void tLoadingManager::RunPostedCall()
{
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
    {
        tPXMutexLock lock(*m_lock);
        function = m_postedFunction;
        argument = m_postedArgument;
    }
    if (function)
        RunPostedCall(function, argument);
}

void tLoadingManager::RunPostedCall(void (*function)(void*), void* argument)
{
    // Runs without the lock, so the function may use the manager. The slot is cleared before the
    // event is set; the other way round, a loader that woke and posted again could have its new
    // call wiped.
    function(argument);
    {
        tPXMutexLock lock(*m_lock);
        m_postedFunction = nullptr;
        m_postedArgument = nullptr;
    }
    m_callEvent->Set();
}

void tLoadingManager::Update()
{
    if (!m_lock)
        return;
    // The posted call and each finished task are taken as hand-offs, so a
    // played-back run takes them on the frames the recorded one did.
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
    if (PXDebugRemote_HandOff(kPXHandOffLoaderCall, [&] {
            tPXMutexLock lock(*m_lock);
            function = m_postedFunction;
            argument = m_postedArgument;
            return function != nullptr;
        }))
        RunPostedCall(function, argument);
    for (;;) {
        tLMFile* file = nullptr;
        std::vector<tLMLoadReqCBInfo> callbacks;
        const bool taken = PXDebugRemote_HandOff(kPXHandOffLoaded, [&] {
            tPXMutexLock lock(*m_lock);
            if (m_finished.empty())
                return false;
            tLMFile* front = m_finished.front();
            const int32_t status = front->Status();
            if (status == 0 || (status == 1 && !front->m_assets.AllReady()))
                return false;  // later files wait behind it
            file = front;
            // The list is emptied before the calls, so a request made inside a callback collects
            // its own entry and, with m_inFinished cleared, can queue the file again.
            callbacks.swap(file->m_callbacks);
            m_finished.pop_front();
            file->m_inFinished = 0;
            return true;
        });
        if (!taken)
            break;
        const int32_t status = file->Status();
        for (const tLMLoadReqCBInfo& cb : callbacks)
            cb.callback(status, file, cb.userData);

        tPXMutexLock lock(*m_lock);
        file->m_busy = 0;
        // Drops the reference Request added for the queue. The file may be deleted here, so
        // nothing may touch it afterwards.
        ReleaseLocked(file);
    }
}

// The caller must hold m_lock. Only the step from 2 to 1 acts: just the manager's reference is
// left, and the file is either deleted or moved to the kept list for a later request.
void tLoadingManager::ReleaseLocked(tLMFile* file)
{
    if (file->m_refCount <= 0)
        return;
    if (--file->m_refCount != 1)
        return;
    if (file->m_discardWhenDone) {
        file->m_refCount = 0;
        Erase(m_active, file);
        delete file;
    } else {
        Erase(m_active, file);
        m_kept.push_back(file);
    }
}

bool tLoadingManager::IsBusy()
{
    if (!m_lock)
        return false;
    // The main thread's loops wait on this, and the frame's pump asks too:
    // every answer is an event, so each asking gets the recorded one.
    return !PXDebugRemote_Ask(kPXHandOffLoaderIdle, [this] {
        tPXMutexLock lock(*m_lock);
        // Files waiting in m_finished are not counted, so an idle loader doesn't mean that the
        // callbacks have run.
        return m_current == nullptr && m_queue.empty();
    });
}

void tLoadingManager::CallOnMainThread(void (*function)(void*), void* argument)
{
    if (!function)
        return;
    // Off the loader thread, the function simply runs in the caller.
    if (!IsLoaderThread()) {
        function(argument);
        return;
    }
    // Reset comes before posting. Afterwards it could erase the signal of a call already served,
    // and the wait would not end. There is one slot, and the loader blocks here until Update or
    // Shutdown serves it.
    m_callEvent->Reset();
    {
        tPXMutexLock lock(*m_lock);
        m_postedFunction = function;
        m_postedArgument = argument;
    }
    m_callEvent->Wait();
}

void tLoadingManager::SetWaitCallback(tWaitCallback callback, void* userData)
{
    std::lock_guard<std::mutex> lock(m_waitLock);
    m_waitCallback = callback;
    m_waitData = userData;
}

bool tLoadingManager::HasWaitCallback()
{
    std::lock_guard<std::mutex> lock(m_waitLock);
    return m_waitCallback != nullptr;
}

bool tLoadingManager::CallWaitCallback(int32_t argument)
{
    tWaitCallback callback;
    void* data;
    {
        // Function and data are copied as a pair under the lock and called outside it, so the
        // callback may itself call SetWaitCallback.
        std::lock_guard<std::mutex> lock(m_waitLock);
        callback = m_waitCallback;
        data = m_waitData;
    }
    if (!callback)
        return false;
    callback(argument, data);
    return true;
}

void tLoadingManager::Pause(bool request, int32_t mode)
{
    // Repeating the current request changes nothing, not even the mode: Pause(true, 1) after
    // Pause(true, 0) leaves mode 0. The call doesn't wait for the loader to stop.
    if (uint8_t(request) != m_pauseRequested.load()) {
        m_pauseMode.store(mode);
        m_pauseRequested.store(uint8_t(request));
    }
}

void tLoadingManager::WaitWhilePaused(tLoadingManager* m)
{
    if (!m->m_pauseRequested.load())
        return;
    m->m_loaderIdle.store(1);
    // Quitting also ends the wait, or Shutdown would hang on a paused loader.
    while (m->m_pauseRequested.load() && !m->m_quit.load())
        PXThread_Sleep(10);
    m->m_loaderIdle.store(0);
}

void tLoadingManager::PauseGate(int kind)
{
    tLoadingManager* m = g_manager.load();
    if (!m || !m->IsLoaderThread())
        return;
    // Mode 0 stops the loader at any kind of access, other modes only at kinds 0 and 1. Other
    // threads have already passed through above.
    if (m->m_pauseMode.load() == 0 || kind == 0 || kind == 1)
        WaitWhilePaused(m);
}

uint32_t tLoadingManager::LoaderLoop(void* self)
{
    tLoadingManager* m = static_cast<tLoadingManager*>(self);
    m->m_loaderId.store(PXThread_GetCurrentId());
    while (!m->m_quit.load()) {
        m->m_lock->Lock(1);
        if (m->m_queue.empty()) {
            // A task that requested another one loaded it at once and left
            // the event set; clear it under the lock, so that only a request
            // queued from now on wakes the loader.
            m->m_wakeUp->Reset();
            m->m_lock->Unlock();
            m->m_loaderIdle.store(1);
            // Shutdown stores m_quit before it sets the event. If the reset above erased that
            // signal, this test sees the quit; if the signal comes later, the wait returns.
            if (!m->m_quit.load())
                m->m_wakeUp->Wait();
            m->m_loaderIdle.store(0);
            continue;
        }
        tLMFile* file = m->m_queue.front();
        m->m_queue.pop_front();
        // Set under the same lock as the removal, so IsBusy can't find the queue empty and no
        // current file in between.
        m->m_current = file;
        m->m_wakeUp->Reset();
        m->m_lock->Unlock();

        WaitWhilePaused(m);
        file->Load();

        m->m_lock->Lock(1);
        m->m_current = nullptr;
        m->m_finished.push_back(file);
        file->m_inFinished = 1;
        m->m_lock->Unlock();
    }
    m->m_loaderRunning.store(0);
    return 0;
}

void tLoadingManager::FlushKept()
{
    if (!m_lock)
        return;
    tPXMutexLock lock(*m_lock);
    // Kept files have only the manager's reference left, so no requester is using them.
    for (tLMFile* f : m_kept)
        delete f;
    m_kept.clear();
}

int tLoadingManager::CountKept()
{
    if (!m_lock)
        return 0;
    tPXMutexLock lock(*m_lock);
    return int(m_kept.size());
}

void tLoadingManager::Shutdown()
{
    if (!m_lock)
        return;
    if (m_thread) {
        // m_quit comes before the wake-up, so the loader finds it on waking. Files still queued
        // are not loaded.
        m_quit.store(1);
        m_wakeUp->Set();
        // The loader may be waiting for a posted call: keep serving them.
        while (m_loaderRunning.load()) {
            RunPostedCall();
            PXThread_Sleep(1);
        }
        m_thread->WaitAndFree();
        m_thread = nullptr;
        // Cleared so that a later thread given the same id isn't taken for the loader.
        m_loaderId.store(0);
    }
    // The events and the lock go only after the thread has ended. A null m_lock then makes
    // Request, Update and a second Shutdown return at once.
    for (tPXEvent* e : {m_wakeUp, m_callEvent}) {
        if (e) {
            e->Close();
            delete e;
        }
    }
    m_wakeUp = m_callEvent = nullptr;
    delete m_lock;
    m_lock = nullptr;
}
