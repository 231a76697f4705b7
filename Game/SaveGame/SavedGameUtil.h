#pragma once
// tSaveUtil: the save image (header, payload, trailer, padding, checksum) and
// the device machine that writes and reads it through the save worker, one
// request at a time, polled once per frame so the frame never waits on disk.
//
// Image, little-endian; P is the payload size, T = (P + 20 + 31) & ~31:
//   0 checksum, 4 P, 8 version A, 10 version B, 12 magic, 16 payload,
//   16 + P trailer, 20 + P zero padding up to T.
// checksum = CRC-32 of bytes 4..T-1, XOR (T - 4), XOR kIntegrityKey.

#include <cstdint>
#include <vector>

struct tPXSaveStorage;
struct tPXSaveFile;

class tSaveUtil {
public:
    static constexpr uint32_t kMagic = 0x1ABE11EDu;
    static constexpr uint32_t kTrailer = 0x707A11EDu;
    static constexpr uint32_t kIntegrityKey = 0x57F1E7D5u;
    static constexpr uint32_t kHeaderSize = 16;

    enum : int32_t {
        kResultNone = 0,
        kResultDone = 1,
        kResultNoSave = 2,
        kResultNoStorage = 3,
        kResultDeviceError = 7,
        kResultDamaged = 8,
        kResultNoSpace = 9,
        kResultOpenFailed = 10,
        kResultStorageError = 11,
        kResultNotOwner = 12,
    };

    tSaveUtil(uint16_t versionA, uint16_t versionB, const char* saveName, const char* saveTitle);
    virtual ~tSaveUtil();
    tSaveUtil(const tSaveUtil&) = delete;
    tSaveUtil& operator=(const tSaveUtil&) = delete;

    virtual bool Restore(const uint8_t* payload, uint32_t size) = 0;
    virtual uint32_t GetSize() = 0;
    virtual bool Save(uint8_t* payload, uint32_t size) = 0;
    virtual const char* GetDescription() = 0;

    // One step of the device machine (every frame).
    void Step();
    void RequestSave(uint8_t reasons);
    // A save is asked for and not yet started.
    bool IsSaveRequested() const { return m_requested; }
    // Forgets a request not yet started (tests).
    void ForgetRequest() { m_requested = false; }
    void RunPendingSave();
    void Enable(bool enabled, int32_t owner);
    bool IsEnabled() const { return m_enabled; }
    int32_t GetResult() const { return m_result; }
    void ClearResult() { m_result = kResultNone; }
    bool IsBusy() const { return m_state != 1; }
    bool IsSaving() const { return m_saving; }
    uint32_t GetExistingSaveSize() const { return m_existingSize; }
    uint32_t GetCompletedCount() const { return m_completed; }
    int32_t GetState() const { return m_state; }
    void StartLoad();
    void StartDeviceCheck();
    void ReportLastError();
    void StartStorageCheck();
    void SetTitle(const char* title);
    const char* GetTitle() const { return m_title; }
    const char* GetSaveName() const { return m_saveName; }

    // Sizes and buffer; with write, the whole image built in the buffer.
    bool BuildImage(bool write);
    // Checks an image and hands its payload to Restore; false (with a debug
    // line naming the failed check) leaves everything as it was.
    bool ReadImage(const uint8_t* buffer, uint32_t size);
    const uint8_t* GetImage() const { return m_buffer.data(); }
    uint32_t GetPaddedSize() const { return m_paddedSize; }

    // Steps until the machine is idle, or for at most `milliseconds`; true
    // when it became idle. Used at quit so a started save is not cut off.
    bool FinishPending(uint32_t milliseconds);

    // Test seams: the most free space the machine believes the device has,
    // and a record of every state entered (2, the wait, left out).
    void SetFreeSpaceLimit(uint32_t bytes) { m_freeSpaceLimit = bytes; }
    void SetTrace(std::vector<int32_t>* trace) { m_trace = trace; }

    uint32_t StepCount() const { return m_stepCount; }

    // Adds the game's machine step to the frame callbacks while start-up
    // loads (the frame loop steps it otherwise).
    static void SetFrameCallback(bool on);
    static bool HasFrameCallback();

private:
    void SetResult(int32_t code);
    void MapDeviceError(uint32_t error);
    void Wait(int32_t next) { Enter(2), m_next = next; }
    void Enter(int32_t state);
    void StartOperation(int32_t state);
    void RunState();

    int32_t m_state = 1;
    int32_t m_next = 1;
    uintptr_t m_lastResult = 0;
    tPXSaveStorage* m_device = nullptr;
    tPXSaveFile* m_file = nullptr;
    bool m_open = false;
    bool m_error = false;
    bool m_load = false;
    bool m_storageCheck = false;
    bool m_deviceCheck = false;
    bool m_exists = false;
    bool m_freeKnown = false;
    bool m_saving = false;
    bool m_enabled = false;
    bool m_requested = false;
    uint8_t m_reasons = 0;
    bool m_stepping = false;
    bool m_resumed = false;
    uint32_t m_lastError = 0;
    uint16_t m_versionA;
    uint16_t m_versionB;
    char m_saveName[64] = {};
    char m_title[64] = {};
    uint32_t m_payloadSize = 0;
    uint32_t m_imageSize = 0;
    uint32_t m_paddedSize = 0;
    uint32_t m_storageSize = 0;
    uint32_t m_freeSpace = 0;
    uint32_t m_existingSize = 0;
    bool m_existingKnown = false;
    std::vector<uint8_t> m_buffer;
    int32_t m_owner = -1;
    int32_t m_result = kResultNone;
    uint32_t m_completed = 0;
    uint32_t m_stepCount = 0;
    uint32_t m_freeSpaceLimit = 0xFFFFFFFFu;
    std::vector<int32_t>* m_trace = nullptr;
};
