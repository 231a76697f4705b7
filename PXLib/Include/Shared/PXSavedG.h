#pragma once
// Saved-game storage: ".SAV" files in "SaveData" under the user's data
// folder, each a 64-byte description block followed by the save image. The
// save system posts one request at a time to the save worker and collects
// the result on a later frame, so disk access never stalls the frame loop.
//
// A save is written to a temporary file beside the target, checked, synced
// and renamed over the old one when it is closed, so a failed or interrupted
// save leaves the previous file as it was.

#include <cstdint>

struct tPXSaveStorage {
    char name[16];
    uint32_t freeBytes;  // 0xFFFFFFFF: 4 GB or more, or not known
};

struct tPXSaveFile;

constexpr uint32_t kPXSaveDescriptionSize = 64;

enum : uint32_t {
    kPXSaveErrorNone = 0,
    kPXSaveErrorFolder = 1,
    kPXSaveErrorMissing = 3,
    kPXSaveErrorIncomplete = 4,
};

enum : uint32_t {
    kPXSaveGetStorage = 4,
    kPXSaveGetFreeSpace = 7,
    kPXSaveCount = 10,
    kPXSaveGetSaveSize = 11,
    kPXSaveList = 12,
    kPXSaveOpen = 13,
    kPXSaveClose = 14,
    kPXSaveGetOpenSize = 16,
    kPXSaveRead = 17,
    kPXSaveWrite = 18,
    kPXSaveTell = 19,
    kPXSaveSeek = 20,
    kPXSaveSkip = 21,
    kPXSaveGetDescription = 22,
    kPXSaveSetDescription = 23,
};

// Starts the worker (parked until PXSaveWorker_Resume) over `folder`;
// false when already started or when the folder cannot be made.
bool PXSaveWorker_Start(const char* folder);
void PXSaveWorker_Stop();
void PXSaveWorker_Resume();
void PXSaveWorker_Suspend();

// Posting: 1 (and nothing changes) while a request is pending, else 0.
int32_t PXSaveWorker_Post(uint32_t code, void* record, const void* data, uintptr_t value);
int32_t PXSaveWorker_GetStorage(tPXSaveStorage* record);
int32_t PXSaveWorker_GetFreeSpace(tPXSaveStorage* storage);
int32_t PXSaveWorker_GetSaveSize(tPXSaveStorage* storage, const char* name);
// The result is the first of a list of tPXDLList nodes whose data are the
// save names (without ".SAV"), or null; the caller owns the list and frees it
// with tPXPrevNext::DeleteAll.
int32_t PXSaveWorker_ListSaves(tPXSaveStorage* storage, const char* prefix);
int32_t PXSaveWorker_OpenSave(tPXSaveStorage* storage, const char* name, uint32_t mode);
int32_t PXSaveWorker_CloseSave(tPXSaveFile* file);
int32_t PXSaveWorker_GetOpenSaveSize(tPXSaveFile* file);
int32_t PXSaveWorker_ReadSave(tPXSaveFile* file, void* buffer, uint32_t count);
int32_t PXSaveWorker_WriteSave(tPXSaveFile* file, const void* buffer, uint32_t count);
int32_t PXSaveWorker_GetDescription(tPXSaveFile* file);
int32_t PXSaveWorker_SetDescription(tPXSaveFile* file, const char* text);

// Collecting: with noWait, 0 while a request is pending; otherwise waits.
// Hands over the result once (later calls give 0) and answers 1.
int32_t PXSaveWorker_GetResult(bool noWait, uintptr_t* result);
uint32_t PXSaveWorker_IsBusy();
int32_t PXSaveWorker_IsIdle();
uint32_t PXSaveWorker_GetLastError();

// Synchronous.
int32_t PXSaveWorker_DeleteSave(tPXSaveStorage* storage, const char* name);
uint32_t PXSavedG_SetSize(uint32_t size, bool add);
void* PXContent_Get();

// The storage actions the worker performs, callable directly on one thread
// (tests and tools). Each clears the last error first.
uintptr_t PXSaveStorage_Perform(uint32_t code, void* record, const void* data, uintptr_t value,
                                uint32_t* lastError);
// The file name a save name is stored under ("Player|1" -> "Player_1").
void PXSaveStorage_FileName(const char* name, char* out, uint32_t size);
const char* PXSaveStorage_Root();
