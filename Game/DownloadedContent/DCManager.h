#pragma once
// tDCManager: the downloaded-content manager. On request its worker thread
// "tDCManagerThread" asks the platform's content service for the menu
// player's packages and mounts each package's ".wad" archive as a file
// system, until the next check or UnmountAll. This platform has no content
// service (PXContent_Get answers none): the thread runs and waits, and a
// check finds nothing; tests give the manager a content interface of their
// own. Added content otherwise comes through "Data/AvailableDLC.xml".

#include <atomic>
#include <cstdint>

class tPXEvent;
class tPXGamer;
class tPXThread;
class tWadFileSystem;

// The platform content service as the manager uses it.
class tDCContent {
public:
    class tPackage {
    public:
        virtual ~tPackage() = default;
        virtual const char* GetName() const = 0;
        virtual bool Open() = 0;
        virtual void Close() = 0;
        virtual int32_t GetFileCount() const = 0;
        virtual const char* GetFileName(int32_t i) const = 0;
        // The file's full path (an absolute native path when it starts '/').
        virtual const char* GetFilePath(int32_t i) const = 0;
    };
    virtual ~tDCContent() = default;
    // Lists the player's packages; false when there are none to list.
    virtual bool Enumerate(tPXGamer* player) = 0;
    virtual int32_t GetPackageCount() const = 0;
    virtual tPackage* GetPackage(int32_t i) = 0;
    // Forgets the listed packages.
    virtual void Clear() = 0;
};

class tDCManager {
public:
    static constexpr int32_t kSlots = 4;
    static constexpr uint32_t kJoinTimeoutMs = 5000;

    // The manager, made on first use; with the online service present its
    // thread starts.
    static tDCManager* Get();
    // Ends the thread and deletes the manager (shutdown). A worker that does
    // not end within the timeout is left to delete the manager itself.
    static void Destroy(uint32_t joinTimeoutMs = kJoinTimeoutMs);
    // Joins the threads of such workers once all of them have ended (never
    // waits for one still in its check); true when none is left unjoined.
    static bool ReapOrphanedWorkers();
    // The content interface a check uses: the platform's by default (none
    // here); tests set their own (null: the platform's again).
    static void SetContentInterface(tDCContent* content);

    // False without the service or while the worker is not waiting.
    bool StartCheck();
    bool IsCheckDone() const;
    // Unmounts every package (only while no check runs).
    void UnmountAll();

    bool IsServiceAvailable() const { return m_serviceAvailable; }
    bool HasThread() const { return m_thread != nullptr; }
    bool IsReady() const { return m_ready.load() != 0; }
    bool HasPackageProblem() const { return m_problem.load() != 0; }
    tWadFileSystem* GetMountedWad(int32_t slot) const;

private:
    tDCManager();
    virtual ~tDCManager();
    // Asks the worker to end and waits for it; false when it did not end in
    // time and now owns the manager.
    bool EndWorker(uint32_t joinTimeoutMs);
    static uint32_t ThreadMain(void* self);
    void Work();

    struct tSlot {
        uint8_t mounted = 0;
        uint8_t usable = 0;
        tWadFileSystem* wad = nullptr;
    };

    tPXThread* m_thread = nullptr;
    tPXEvent* m_event = nullptr;
    std::atomic<uint8_t> m_requested{0};
    std::atomic<uint8_t> m_working{0};
    std::atomic<uint8_t> m_done{0};
    std::atomic<uint8_t> m_ready{0};
    std::atomic<uint8_t> m_quit{0};
    // The worker's end: running, ended, or orphaned by a shutdown that
    // stopped waiting (then the worker deletes the manager as it ends).
    enum : uint8_t { kRunning = 0, kEnded = 1, kOrphaned = 2 };
    std::atomic<uint8_t> m_ended{kRunning};
    std::atomic<uint8_t> m_problem{0};
    std::atomic<tPXGamer*> m_player{nullptr};
    bool m_serviceAvailable = false;
    tSlot m_slots[kSlots];
};
