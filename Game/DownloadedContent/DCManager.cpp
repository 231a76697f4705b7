#include "Game/DownloadedContent/DCManager.h"

#include "Game/Input/TWInput.h"

#include "PCLive.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXSavedG.h"
#include "PXSysServices.h"
#include "PXThread.h"

#include <cstring>
#include <strings.h>

namespace {

tDCManager* g_dcManager = nullptr;
// Handles of workers a shutdown stopped waiting for, joined once every one
// of them has ended (main thread only), and how many still run.
tPXThread* g_orphanedWorkers[4] = {};
std::atomic<int32_t> g_orphansRunning{0};
std::atomic<tDCContent*> g_dcTestContent{nullptr};

// The content interface of this platform: the test's, else none (the
// platform content service answers none here).
tDCContent* DCManager_Content()
{
    if (tDCContent* content = g_dcTestContent.load())
        return content;
    return static_cast<tDCContent*>(PXContent_Get());
}

bool DCManager_IsWad(const char* name)
{
    const size_t n = name ? strnlen(name, 128) : 0;
    return n > 4 && strncasecmp(name + n - 4, ".wad", 4) == 0;
}

}  // namespace

tDCManager* tDCManager::Get()
{
    if (!g_dcManager)
        g_dcManager = new tDCManager;
    return g_dcManager;
}

bool tDCManager::ReapOrphanedWorkers()
{
    // A worker counts itself out after its last touch of the manager, so a
    // join here waits at most for its return.
    if (g_orphansRunning.load() > 0)
        return false;
    for (tPXThread*& kept : g_orphanedWorkers)
        if (kept) {
            kept->WaitAndFree();
            kept = nullptr;
        }
    return true;
}

void tDCManager::Destroy(uint32_t joinTimeoutMs)
{
    ReapOrphanedWorkers();
    tDCManager* m = g_dcManager;
    g_dcManager = nullptr;
    if (m && !m->EndWorker(joinTimeoutMs)) {
        // The worker is still inside a check and reads the manager when it
        // comes out: it deletes the manager itself then.
        PXDebug_Printf("tDCManager: the worker did not end in time; it frees the manager when it does\n");
        return;
    }
    delete m;
}

void tDCManager::SetContentInterface(tDCContent* content)
{
    g_dcTestContent.store(content);
}

tDCManager::tDCManager()
{
    m_serviceAvailable = PCLive_Get() != nullptr;
    if (!m_serviceAvailable)
        return;
    m_event = new tPXEvent("tDCManagerEvent");
    m_thread = PXThread_Create(&tDCManager::ThreadMain, this, 65536, "tDCManagerThread", 1);
}

bool tDCManager::EndWorker(uint32_t joinTimeoutMs)
{
    if (!m_thread)
        return true;
    if (!m_quit.load()) {
        // The worker may still be on its way to its wait; the event is
        // latched, so the signal is not lost either way.
        m_quit.store(1);
        m_ready.store(1);
        m_event->Set();
    }
    // How long another thread takes to end is no part of the game: the wait
    // reads the live clock, never a recorded one.
    const uint32_t start = PXSys_GetLiveTime();
    while (m_ended.load() != kEnded && PXSys_TimeDiff(start, PXSys_GetLiveTime()) < joinTimeoutMs)
        PXThread_Sleep(1);
    uint8_t running = kRunning;
    if (m_ended.compare_exchange_strong(running, kOrphaned)) {
        // Its thread handle is kept unjoined: joining would wait for as
        // long as the check takes.
        for (tPXThread*& kept : g_orphanedWorkers)
            if (!kept) {
                kept = m_thread;
                break;
            }
        g_orphansRunning.fetch_add(1);
        m_thread = nullptr;
        return false;
    }
    m_thread->WaitAndFree();
    m_thread = nullptr;
    return true;
}

tDCManager::~tDCManager()
{
    if (!m_working.load())
        UnmountAll();
    if (m_event) {
        m_event->Close();
        delete m_event;
    }
    m_event = nullptr;
}

uint32_t tDCManager::ThreadMain(void* self)
{
    tDCManager* m = static_cast<tDCManager*>(self);
    while (!m->m_quit.load()) {
        m->m_ready.store(1);
        m->m_event->Wait();
        if (m->m_quit.load())
            break;
        m->m_ready.store(0);
        m->m_working.store(1);
        m->Work();
        m->m_event->Reset();
        m->m_working.store(0);
        m->m_requested.store(0);
        m->m_done.store(1);
    }
    if (m->m_ended.exchange(kEnded) == kOrphaned) {
        // Shutdown stopped waiting for this thread: nobody else will free
        // the manager.
        m->m_working.store(0);
        delete m;
        g_orphansRunning.fetch_sub(1);
    }
    return 0;
}

void tDCManager::Work()
{
    UnmountAll();
    tPXGamer* player = m_player.load();
    tDCContent* content = DCManager_Content();
    if (!player || !content || !content->Enumerate(player))
        return;
    tSlot& slot = m_slots[0];
    for (int32_t p = 0; p < content->GetPackageCount() && !slot.mounted; ++p) {
        tDCContent::tPackage* package = content->GetPackage(p);
        if (!package)
            continue;
        slot.mounted = 1;
        if (!package->Open()) {
            m_problem.store(1);
            continue;
        }
        slot.usable = 1;
        for (int32_t f = 0; f < package->GetFileCount() && !slot.wad; ++f) {
            if (!DCManager_IsWad(package->GetFileName(f)))
                continue;
            const char* path = package->GetFilePath(f);
            if (!path || !*path)
                continue;
            tWadFileSystem* wad = path[0] == '/' ? PXFile_MountWadAbsolute(path) : PXFile_MountWad(path);
            if (wad)
                slot.wad = wad;
        }
        if (!slot.wad) {
            slot.usable = 0;
            package->Close();
        }
    }
}

bool tDCManager::StartCheck()
{
    if (!m_serviceAvailable || !m_ready.load() || m_working.load())
        return false;
    m_problem.store(0);
    m_done.store(0);
    m_requested.store(1);
    tPCLive* live = PCLive_Get();
    m_player.store(live ? live->GetGamer(TWInput_GetMenuPad()) : nullptr);
    m_ready.store(0);
    m_event->Set();
    return true;
}

bool tDCManager::IsCheckDone() const
{
    if (m_serviceAvailable && m_requested.load())
        return m_done.load() != 0;
    return true;
}

void tDCManager::UnmountAll()
{
    for (tSlot& slot : m_slots) {
        delete slot.wad;
        slot = tSlot{};
    }
    if (tDCContent* content = DCManager_Content())
        content->Clear();
}

tWadFileSystem* tDCManager::GetMountedWad(int32_t slot) const
{
    return slot >= 0 && slot < kSlots ? m_slots[slot].wad : nullptr;
}
