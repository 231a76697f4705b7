#pragma once
// The background loading manager: tasks requested by name load once on the
// "Background loading" thread; the requesters' callbacks run on the main
// thread, in request order, once the task and all its assets are ready.

#include "PXAssetGroup.h"
#include "PXDLList.h"
#include "PXThread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class tLMFile;

// What a task function gets; data, size and owns-data are copied back.
struct tLMLoadRecord {
    void* argument;
    const char* name;
    tPXAssetGroup* targetGroup;
    tPXAssetBlock* assets;
    void* data;
    uint32_t dataSize;
    uint8_t ownsData;
};
using tLMLoadFunction = int32_t (*)(tLMLoadRecord* record);
using tLMCallback = void (*)(int32_t status, tLMFile* file, void* userData);

struct tLMLoadReqCBInfo {
    tLMCallback callback;
    void* userData;
};

class tLMFile : public tPXTypedPrevNext<tLMFile> {
public:
    static constexpr size_t kNameSize = 128;

    static void Release(tLMFile* file);
    static void SetDiscardWhenDone(tLMFile* file);
    static bool IsPending(tLMFile* file);
    static bool IsReady(tLMFile* file);

    int32_t Status() const { return m_status.load(std::memory_order_acquire); }
    const char* Name() const { return m_name; }
    tPXAssetBlock& Assets() { return m_assets; }
    // Data of a non-asset file (read after the file's callback has come).
    const void* Data() const { return m_data; }
    uint32_t DataSize() const { return m_dataSize; }

private:
    friend class tLoadingManager;
    tLMFile() = default;
    ~tLMFile() override;
    void Load();

    std::atomic<int32_t> m_status{0};
    std::vector<tLMLoadReqCBInfo> m_callbacks;
    int32_t m_refCount = 0;
    tPXAssetBlock m_assets;
    tPXAssetGroup* m_targetGroup = nullptr;
    tPXAssetGroup* m_secondGroup = nullptr;
    void* m_data = nullptr;
    uint32_t m_dataSize = 0;
    uint8_t m_ownsData = 1;
    uint8_t m_busy = 0;
    uint8_t m_inFinished = 0;
    uint8_t m_discardWhenDone = 0;
    tLMLoadFunction m_loadFunction = nullptr;
    void* m_loadArgument = nullptr;
    char m_name[kNameSize] = {};
};

class tLoadingManager {
public:
    static tLoadingManager* Create();
    static tLoadingManager* Get();
    // Shuts down (when started) and destroys the global manager.
    static void Destroy();

    void Start(bool threaded);
    // Null when the name does not fit the 128-byte name field.
    tLMFile* Request(const char* name, tPXAssetGroup* targetGroup, tPXAssetGroup* secondGroup,
                     tLMLoadFunction loadFunction, void* loadArgument, tLMCallback callback, void* userData);
    tLMFile* RequestFile(const char* name, tPXAssetGroup* targetGroup, tPXAssetGroup* secondGroup,
                         tLMCallback callback, void* userData)
    {
        return Request(name, targetGroup, secondGroup, nullptr, nullptr, callback, userData);
    }
    void Update();
    bool IsBusy();
    void CallOnMainThread(void (*function)(void*), void* argument);
    void Pause(bool request, int32_t mode);
    bool IsLoaderIdle() const { return m_loaderIdle.load() != 0; }
    bool IsThreaded() const { return m_thread != nullptr; }
    // Holds the loading thread while a pause is requested (kind 0: between
    // asset-file blocks, 1: between tasks, 2: file accesses).
    static void PauseGate(int kind);
    void FlushKept();
    void Shutdown();

    // The wait callback: a main-thread loop that waits for loading calls
    // CallWaitCallback once per pass, and what is installed (the start-up
    // screens) advances with it. Installed and removed from any thread.
    using tWaitCallback = void (*)(int32_t argument, void* userData);
    void SetWaitCallback(tWaitCallback callback, void* userData);
    bool HasWaitCallback();
    // Calls the installed callback; false when there is none.
    bool CallWaitCallback(int32_t argument);
    int CountKept();
    bool IsLoaderThread() const;

private:
    friend class tLMFile;
    tLoadingManager();
    ~tLoadingManager();
    static uint32_t LoaderLoop(void* self);
    void ReleaseLocked(tLMFile* file);
    void Destroy(tLMFile* file);
    void RunPostedCall();
    void RunPostedCall(void (*function)(void*), void* argument);
    static void WaitWhilePaused(tLoadingManager* m);

    tLMFile* m_current = nullptr;
    std::deque<tLMFile*> m_queue;
    std::deque<tLMFile*> m_finished;
    tPXMutex* m_lock = nullptr;
    std::vector<tLMFile*> m_active;
    std::vector<tLMFile*> m_kept;
    tPXThread* m_thread = nullptr;
    tPXEvent* m_wakeUp = nullptr;
    std::atomic<uint8_t> m_loaderRunning{0};
    std::atomic<uint8_t> m_quit{0};
    std::atomic<uint8_t> m_pauseRequested{0};
    std::atomic<uint8_t> m_loaderIdle{0};
    std::atomic<int32_t> m_pauseMode{0};
    std::atomic<uint32_t> m_loaderId{0};
    tPXEvent* m_callEvent = nullptr;
    void (*m_postedFunction)(void*) = nullptr;
    void* m_postedArgument = nullptr;
    std::mutex m_waitLock;
    tWaitCallback m_waitCallback = nullptr;
    void* m_waitData = nullptr;
};
