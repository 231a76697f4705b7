/*
 * Packs the game's save into one checksummed image and moves it to or from storage with a state
 * machine that runs one state per Step. The start calls pick the first state: 3 load, 7 save, 10
 * storage check, 13 device check, 17 last error. A state that needs the worker sends a request and
 * calls Wait; state 2 polls, keeps the answer in m_lastResult and m_lastError, then enters m_next,
 * which handles it. The paths share many later states and part on m_load, m_storageCheck and
 * m_deviceCheck. A save needs the m_device found by an earlier load or check.
 */
#include "Game/SaveGame/SavedGameUtil.h"

#include "PXCrc.h"
#include "PXDLList.h"
#include "PXDebugRemote.h"
#include "PXSavedG.h"
#include "PXSys.h"

#include "Game/DB/TWDBText.h"
#include "Game/settings/TWRecordBytes.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>

namespace {

// The sum skips its own four bytes and takes in the padding, so it is computed once the rest of
// the image is in place.
uint32_t ImageChecksum(const uint8_t* image, uint32_t padded)
{
    return PXCrc32_Compute(image + 4, padded - 4) ^ (padded - 4) ^ tSaveUtil::kIntegrityKey;
}

uint32_t ReadU32(const uint8_t* p)
{
    tTWCursorReader r(p);
    return r.U32();
}

uint16_t ReadU16(const uint8_t* p)
{
    tTWCursorReader r(p);
    return r.U16();
}

}  // namespace

tSaveUtil::tSaveUtil(uint16_t versionA, uint16_t versionB, const char* saveName, const char* saveTitle)
    : m_versionA(versionA), m_versionB(versionB)
{
    TWText_CopyField(m_saveName, sizeof m_saveName, saveName);
    TWText_CopyField(m_title, sizeof m_title, saveTitle);
    ClearResult();
}

tSaveUtil::~tSaveUtil() = default;

void tSaveUtil::SetTitle(const char* title)
{
    TWText_CopyField(m_title, sizeof m_title, title ? title : "");
}

void tSaveUtil::SetResult(int32_t code)
{
    // The first result of an operation stands until it is cleared.
    if (m_result == kResultNone)
        m_result = code;
}

void tSaveUtil::MapDeviceError(uint32_t error)
{
    // Codes without a case leave the result alone. Zero is one, so ReportLastError after a request
    // that went well ends with kResultNone.
    switch (error) {
    case 1: SetResult(kResultDeviceError); break;
    case 3: SetResult(kResultNoSave); break;
    case 4: SetResult(kResultDamaged); break;
    case 5: SetResult(kResultNoSpace); break;
    case 7:
    case 8: SetResult(kResultOpenFailed); break;
    case 10: SetResult(kResultStorageError); break;
    case 11: SetResult(kResultNotOwner); break;
    default: break;
    }
}

void tSaveUtil::Enter(int32_t state)
{
    if (m_trace && state != 2)
        m_trace->push_back(state);
    m_state = state;
}

bool tSaveUtil::BuildImage(bool write)
{
    // A payload of 100 bytes gives an image of 120 and a padded size of (100 + 20 + 31) & ~31 =
    // 128, a multiple of 32. m_storageSize is what state 30 holds against the free space.
    m_payloadSize = GetSize();
    m_imageSize = m_payloadSize + 20;
    m_paddedSize = (m_payloadSize + 20 + 31) & ~31u;
    m_storageSize = m_paddedSize + kPXSaveDescriptionSize;
    // The buffer grows but does not shrink, so take the image's length from m_paddedSize, not from
    // the buffer.
    if (m_buffer.size() < m_paddedSize)
        m_buffer.assign(m_paddedSize, 0);
    if (!write)
        return true;
    uint8_t* image = m_buffer.data();
    // An older image may still be here, and the checksum covers the padding, so stale bytes must
    // go.
    std::memset(image, 0, m_paddedSize);
    tTWCursorWriter header(image, kHeaderSize);
    header.U32(0);
    header.U32(m_payloadSize);
    header.U16(m_versionA);
    header.U16(m_versionB);
    header.U32(kMagic);
    tTWCursorWriter trailer(image + kHeaderSize + m_payloadSize, 4);
    trailer.U32(kTrailer);
    const bool ok = Save(image + kHeaderSize, m_payloadSize);
    // Replaces the zero written first. It has to follow Save because the sum covers the payload.
    tTWCursorWriter sum(image, 4);
    sum.U32(ImageChecksum(image, m_paddedSize));
    return ok;
}

bool tSaveUtil::ReadImage(const uint8_t* buffer, uint32_t size)
{
    // The size expected is what GetSize gives now. Payloads of 100 and 105 bytes both pad to 128,
    // so the stored payload size is compared as well.
    const uint32_t payload = GetSize();
    const uint32_t padded = (payload + 20 + 31) & ~31u;
    // The order matters: the size test keeps the reads below inside the buffer, and Restore comes
    // last, so it sees a payload just when the other tests passed.
    const char* failed = nullptr;
    if (!buffer)
        failed = "no buffer";
    else if (size != padded)
        failed = "size";
    else if (ReadU32(buffer) != ImageChecksum(buffer, padded))
        failed = "checksum";
    else if (ReadU32(buffer + 4) != payload)
        failed = "payload size";
    else if (ReadU16(buffer + 8) != m_versionA || ReadU16(buffer + 10) != m_versionB)
        failed = "version";
    else if (ReadU32(buffer + 12) != kMagic)
        failed = "magic";
    else if (ReadU32(buffer + kHeaderSize + payload) != kTrailer)
        failed = "trailer";
    else if (!Restore(buffer + kHeaderSize, payload))
        failed = "chunks";
    if (failed) {
        PXSys_Print("Save: damaged save refused (%s check failed)\n", failed);
        return false;
    }
    return true;
}

void tSaveUtil::RequestSave(uint8_t reasons)
{
    if (!m_enabled)
        return;
    // Requests made before the save starts merge into one, their reason bits combined.
    m_requested = true;
    m_reasons |= reasons;
}

void tSaveUtil::RunPendingSave()
{
    if (m_state != 1 || !m_requested)
        return;
    m_reasons = 0;
    // Without a device the request stays set, until a load or check has found one.
    if (m_enabled && m_device) {
        m_saving = true;
        m_requested = false;
        Enter(7);
        // Called from outside a step, this builds the image at once. Called from state 0 or 1,
        // m_stepping makes the inner Step return, and state 7 runs on the next step.
        Step();
    }
}

void tSaveUtil::Enable(bool enabled, int32_t owner)
{
    if (enabled) {
        if (!m_resumed) {
            PXSaveWorker_Resume();
            m_resumed = true;
        }
    } else {
        PXSaveWorker_Suspend();
        m_resumed = false;
        owner = -1;
    }
    m_enabled = enabled;
    m_owner = owner;
    ClearResult();
    SetResult(kResultDone);
}

// The start operations: done at once while saving is disabled, ignored
// while the machine is busy.
void tSaveUtil::StartOperation(int32_t state)
{
    if (!m_enabled) {
        ClearResult();
        SetResult(kResultDone);
    } else if (m_state == 1) {
        Enter(state);
    }
}

void tSaveUtil::StartLoad()
{
    // With a file present, a load runs 3, 24, 25, 26, 31 to 33, 40, 41, 34, 35 and 44 to 46,
    // passing through state 2 after a request. Without one it turns off at 26 to measure the room
    // in 29 and 30.
    StartOperation(3);
}

void tSaveUtil::StartDeviceCheck()
{
    StartOperation(13);
}

void tSaveUtil::ReportLastError()
{
    StartOperation(17);
}

void tSaveUtil::StartStorageCheck()
{
    // Not tied to m_enabled, unlike the other start calls. A busy machine answers done at once,
    // without a check.
    if (m_state == 1) {
        Enter(10);
    } else {
        ClearResult();
        SetResult(kResultDone);
    }
}

bool tSaveUtil::FinishPending(uint32_t milliseconds)
{
    RunPendingSave();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (IsBusy()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        Step();
        // The other states run back to back; the pause is for state 2, where the worker has to get
        // on first.
        if (m_state == 2)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

void tSaveUtil::Step()
{
    // RunPendingSave calls Step from inside RunState. The flag stops that inner call, which would
    // otherwise run a second state in the same step.
    if (m_stepping)
        return;
    m_stepping = true;
    ++m_stepCount;
    // A storage check can start while saving is off and the worker suspended, and its requests
    // need a running worker.
    if (!m_resumed) {
        PXSaveWorker_Resume();
        m_resumed = true;
    }
    RunState();
    m_stepping = false;
}

void tSaveUtil::RunState()
{
    // The error of the last finished request. It stays until state 2 stores a new one, which is
    // how state 18 can still report it.
    const uint32_t err = m_lastError;
    switch (m_state) {
    case 0:
        // Operations end here, and a save requested meanwhile starts without an idle step between.
        Enter(1);
        RunPendingSave();
        break;
    case 1:
        RunPendingSave();
        break;
    case 2: {
        uintptr_t result = 0;
        // The worker's result is a hand-off: a played-back run takes it on
        // the step the recorded one did.
        if (PXDebugRemote_HandOff(kPXHandOffSave, [&result] { return PXSaveWorker_GetResult(true, &result) != 0; })) {
            m_lastResult = result;
            m_lastError = PXSaveWorker_GetLastError();
            Enter(m_next);
        }
        break;
    }
    case 3:
        ClearResult();
        m_load = true;
        m_saving = m_storageCheck = m_deviceCheck = false;
        // State 33 compares the file's size with m_paddedSize and state 34 reads into the buffer,
        // so both are set up before the first request.
        BuildImage(false);
        PXSaveWorker_GetStorage(nullptr);
        Wait(24);
        break;
    case 4:
        Enter(0);
        break;
    case 5:
        // Reached from state 24 when no device came back, and from state 32 when the open gives
        // error 3.
        SetResult(kResultNoSave);
        Enter(0);
        break;
    case 6:
        Enter(0);
        break;
    case 7:
        ClearResult();
        m_saving = true;
        m_load = m_storageCheck = m_deviceCheck = false;
        // The payload is captured here, so later changes in the game wait for another save.
        // m_device is reused from an earlier operation.
        BuildImage(true);
        Enter(25);
        break;
    case 8:
    case 9:
        ++m_completed;
        m_saving = false;
        Enter(0);
        break;
    case 10:
        ClearResult();
        // A storage check goes 24, 27 to 30, then 11, or 12 on an error. It asks for the file's
        // size directly and lists no saves.
        BuildImage(false);
        m_load = m_saving = m_deviceCheck = false;
        m_storageCheck = true;
        PXSaveWorker_GetStorage(nullptr);
        Wait(24);
        break;
    case 11:
    case 12:
        m_storageCheck = false;
        Enter(0);
        break;
    case 13:
        ClearResult();
        m_load = m_saving = m_storageCheck = false;
        m_deviceCheck = true;
        PXSaveWorker_GetStorage(nullptr);
        Wait(14);
        break;
    case 14:
        if (err) {
            MapDeviceError(err);
            m_device = nullptr;
            Enter(15);
        } else {
            m_device = reinterpret_cast<tPXSaveStorage*>(m_lastResult);
            if (m_device) {
                Enter(25);
            } else {
                SetResult(kResultNoStorage);
                Enter(15);
            }
        }
        break;
    case 15:
    case 16:
        m_deviceCheck = false;
        Enter(0);
        break;
    case 17:
        ClearResult();
        m_load = m_saving = m_storageCheck = m_deviceCheck = false;
        Enter(18);
        break;
    case 18:
        MapDeviceError(err);
        Enter(0);
        break;
    case 24:
        if (err) {
            // Error 1 is reported as no storage here, where MapDeviceError would make it a device
            // error.
            if (err == 1)
                SetResult(kResultNoStorage);
            else
                MapDeviceError(err);
            m_device = nullptr;
            Enter(m_storageCheck ? 12 : 4);
        } else {
            m_device = reinterpret_cast<tPXSaveStorage*>(m_lastResult);
            if (m_device)
                Enter(m_storageCheck ? 27 : 25);
            else
                Enter(5);
        }
        break;
    case 25:
        PXSaveWorker_ListSaves(m_device, m_saveName);
        Wait(26);
        break;
    case 26: {
        tPXDLList* list = reinterpret_cast<tPXDLList*>(m_lastResult);
        // Error 3 counts as finding no saves rather than as a failure, and the path goes on to
        // measure the room.
        if (err == 3) {
            m_existingSize = 0;
            m_existingKnown = true;
            Enter(29);
        } else if (err) {
            MapDeviceError(err);
            // The three ends for a failure: 15 for a device check, 4 for a load, 8 for a save.
            Enter(m_deviceCheck ? 15 : m_load ? 4 : 8);
        } else {
            // The list holds every save starting with the name; only an
            // exact match (ignoring case) is this game's.
            m_exists = false;
            for (tPXPrevNext* n = list; n; n = n->GetNext())
                if (const char* name = static_cast<const char*>(n->GetData()))
                    if (strcasecmp(name, m_saveName) == 0)
                        m_exists = true;
            // A save writes a whole new copy beside the old file before it
            // replaces it: the room is checked whether a file exists or not.
            if (m_exists)
                Enter(m_deviceCheck ? 16 : m_load ? 31 : 29);
            else
                Enter(29);
        }
        if (list)
            tPXPrevNext::DeleteAll(list);
        break;
    }
    case 27:
        PXSaveWorker_GetSaveSize(m_device, m_saveName);
        Wait(28);
        break;
    case 28:
        if (err) {
            MapDeviceError(err);
            Enter(12);
        } else {
            m_existingSize = uint32_t(m_lastResult);
            m_existingKnown = true;
            Enter(29);
        }
        break;
    case 29:
        PXSaveWorker_GetFreeSpace(m_device);
        Wait(30);
        break;
    case 30:
        // Error 10 does not stop the path: the free space that came with it is still used, and a
        // storage check or a load without a save passes it on as kResultStorageError.
        if (err != 0 && err != 10) {
            MapDeviceError(err);
            Enter(m_storageCheck ? 12 : m_deviceCheck ? 15 : m_load ? 4 : 8);
            break;
        }
        m_freeSpace = uint32_t(m_lastResult);
        if (m_freeSpace > m_freeSpaceLimit)
            m_freeSpace = m_freeSpaceLimit;
        m_freeKnown = true;
        if (m_storageCheck) {
            SetResult(err == 10 ? kResultStorageError : kResultDone);
            Enter(11);
        } else if (m_freeSpace < m_storageSize) {
            SetResult(kResultNoSpace);
            Enter(m_deviceCheck ? 15 : m_load ? 4 : 8);
        } else if (m_deviceCheck) {
            Enter(16);
        } else if (!m_load) {
            Enter(36);
        } else if (m_exists) {
            Enter(31);
        } else {
            SetResult(err == 10 ? kResultStorageError : kResultNoSave);
            Enter(4);
        }
        break;
    case 31:
        PXSaveWorker_OpenSave(m_device, m_saveName, 1);
        Wait(32);
        break;
    case 32:
        m_open = false;
        m_error = false;
        if (err == 3) {
            Enter(5);
        } else if (err) {
            MapDeviceError(err);
            Enter(4);
        } else if (!m_lastResult) {
            SetResult(kResultOpenFailed);
            Enter(4);
        } else {
            m_file = reinterpret_cast<tPXSaveFile*>(m_lastResult);
            m_open = true;
            PXSaveWorker_GetOpenSaveSize(m_file);
            Wait(33);
        }
        break;
    case 33:
        if (err) {
            MapDeviceError(err);
            m_error = true;
        } else if (uint32_t(m_lastResult) != m_paddedSize) {
            PXSys_Print("Save: damaged save refused (file size %u, expected %u)\n", unsigned(m_lastResult),
                        unsigned(m_paddedSize));
            m_error = true;
            SetResult(kResultDamaged);
        } else {
            // The good case leaves the switch here. The failures above go on to the Enter(44)
            // below, because the file is open and has to be closed.
            Enter(40);
            break;
        }
        Enter(44);
        break;
    case 34:
        if (m_buffer.size() < m_paddedSize) {
            SetResult(kResultOpenFailed);
            m_error = true;
            Enter(44);
            break;
        }
        // The worker gets the buffer's address and its answer is collected later, so m_buffer must
        // not be resized before state 35. The same holds for the write in state 42.
        PXSaveWorker_ReadSave(m_file, m_buffer.data(), m_paddedSize);
        Wait(35);
        break;
    case 35:
        if (err) {
            MapDeviceError(err);
            m_error = true;
        } else if (uint32_t(m_lastResult) != m_paddedSize) {
            // A short read is a storage fault, not a damaged save.
            SetResult(kResultStorageError);
            m_error = true;
        } else if (!ReadImage(m_buffer.data(), m_paddedSize)) {
            m_error = true;
            SetResult(kResultDamaged);
        }
        Enter(44);
        break;
    case 36:
        PXSaveWorker_OpenSave(m_device, m_saveName, 2);
        Wait(37);
        break;
    case 37:
        m_open = false;
        m_error = false;
        if (err) {
            MapDeviceError(err);
            Enter(8);
        } else if (!m_lastResult) {
            SetResult(kResultOpenFailed);
            Enter(8);
        } else {
            m_file = reinterpret_cast<tPXSaveFile*>(m_lastResult);
            m_open = true;
            Enter(38);
        }
        break;
    case 38:
        PXSaveWorker_SetDescription(m_file, GetDescription());
        Wait(39);
        break;
    case 39:
        if (err) {
            MapDeviceError(err);
            m_error = true;
            Enter(44);
        } else {
            Enter(42);
        }
        break;
    case 40:
        PXSaveWorker_GetDescription(m_file);
        Wait(41);
        break;
    case 41:
        if (err) {
            MapDeviceError(err);
            m_error = true;
            Enter(44);
        } else {
            Enter(34);
        }
        break;
    case 42:
        if (m_buffer.size() < m_paddedSize) {
            SetResult(kResultOpenFailed);
            m_error = true;
            Enter(44);
            break;
        }
        PXSaveWorker_WriteSave(m_file, m_buffer.data(), m_paddedSize);
        Wait(43);
        break;
    case 43:
        if (err) {
            MapDeviceError(err);
            m_error = true;
        } else if (uint32_t(m_lastResult) != m_paddedSize) {
            // Disk full or a file size limit: the write came up short.
            SetResult(kResultStorageError);
            m_error = true;
        }
        Enter(44);
        break;
    case 44:
        if (m_open) {
            PXSaveWorker_CloseSave(m_file);
            Wait(45);
        } else {
            Enter(46);
        }
        m_open = false;
        m_file = nullptr;
        break;
    case 45:
        if (err == 0 || m_load) {
            // This does not hide an earlier failure: after kResultDamaged from state 35 the call
            // changes nothing. A load passes over a close error, since its data has been read by
            // then.
            SetResult(kResultDone);
        } else {
            // A save whose file could not be completed (flush, sync or
            // rename failed) is a storage fault; the old file stays.
            SetResult(kResultStorageError);
            m_error = true;
        }
        Enter(46);
        break;
    case 46:
        if (m_load)
            Enter(m_error ? 4 : 6);
        else
            Enter(m_error ? 8 : 9);
        break;
    default:
        Enter(1);
        break;
    }
}
