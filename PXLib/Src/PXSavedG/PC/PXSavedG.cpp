/*
 * Stores named saves as files in one folder and carries out the slow file work on a worker thread.
 * A caller posts one request into a single slot, the worker copies it out, runs it through
 * PXSaveStorage_Perform and stores the result, and the caller collects that with
 * PXSaveWorker_GetResult before posting the next. A save starts with a fixed description block,
 * and the sizes and positions callers see count from the end of it. New saves go to a temporary
 * file that replaces the old one on a successful close. PXSaveWorker_Start leaves the worker
 * suspended, so PXSaveWorker_Resume must follow.
 */
#include "PXSavedG.h"

#include "PXDLList.h"

#include "Platform/Kernel/PlatSync.h"
#include "Platform/Kernel/PlatSystem.h"
#include "Platform/Kernel/PlatThread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

// One open save, handed to callers as an opaque pointer from open until close. Mode 1 reads and
// mode 2 writes; the temporary path is empty unless writing.
struct tPXSaveFile {
    tPXSaveStorage* storage;
    FILE* file;
    uint32_t mode;
    char description[kPXSaveDescriptionSize];
    // Tells CommitSave to write the description block again, since opening for writing put a
    // zeroed one there.
    uint32_t descriptionChanged;
    // Writing: the target and the temporary file the bytes go to first, and
    // the furthest data position written (a save may go back and patch its
    // start, so the bytes written can exceed it).
    std::string target;
    std::string temporary;
    uint64_t end;
    // Set by a short write; CommitSave then discards the new file.
    bool failed;
};

namespace {

constexpr const char* kTempSuffix = ".tmp";

// Empty means not started: PXSaveWorker_Start refuses to run while it is set and clears it again
// when start-up fails.
std::string g_root;
tPXSaveStorage g_storage = {};
// The first open save uses this record and further ones come from the heap. FreeRecord tells them
// apart by address.
tPXSaveFile g_staticFile;
bool g_staticInUse = false;
uint32_t g_saveSize = 64;

// The critical section: request, result, last error and flags.
std::mutex g_lock;
plat::Thread* g_worker = nullptr;
plat::Event* g_wake = nullptr;
// Set by each post, so a request starts at once rather than on the next poll.
plat::Event* g_posted = nullptr;
bool g_keepRunning = false;
bool g_running = false;
bool g_suspended = false;
// Zero means the slot is free. It stays set while the worker carries the request out, which keeps
// a second post from overwriting it.
uint32_t g_code = 0;
void* g_record = nullptr;
// The caller's own pointer, not a copy, so a name or buffer must stay valid until the request has
// finished.
const void* g_data = nullptr;
uintptr_t g_value = 0;
uintptr_t g_result = 0;
uint32_t g_lastError = 0;

std::string SaveFolder()
{
    return g_root + "/" + g_storage.name;
}

std::string SavePath(const char* name)
{
    char file[256];
    PXSaveStorage_FileName(name, file, sizeof file);
    return SaveFolder() + "/" + file + ".SAV";
}

bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Creates each level in turn, starting at index 1 to skip the leading slash: "/a/b" makes "/a",
// then "/a/b". An existing entry is accepted on the way, so the final stat checks that the path
// really is a folder.
bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The field has 32 bits, so 5 GiB free is stored as 0xFFFFFFFF. A failed query stores the same
// value.
void UpdateFreeSpace()
{
    uint64_t free = 0;
    if (plat::DiskFreeBytes(g_root.c_str(), &free) && free < 0xFFFFFFFFull)
        g_storage.freeBytes = uint32_t(free);
    else
        g_storage.freeBytes = 0xFFFFFFFFu;
}

void FreeRecord(tPXSaveFile* f)
{
    if (f == &g_staticFile) {
        g_staticFile.file = nullptr;
        g_staticFile.target.clear();
        g_staticFile.temporary.clear();
        g_staticInUse = false;
    } else {
        delete f;
    }
}

// Opens the file before taking a record, so a missing save costs nothing to undo. On success the
// stream stands just after the description block, in both read and write mode. On failure the
// result is null, the error is set and no temporary file is left behind.
tPXSaveFile* OpenSave(tPXSaveStorage* storage, const char* name, uint32_t mode, uint32_t* error)
{
    if (!name) {
        *error = kPXSaveErrorMissing;
        return nullptr;
    }
    const std::string target = SavePath(name);
    std::string temporary;
    FILE* file;
    if (mode == 2) {
        // The old save stays untouched until the new one is complete.
        temporary = target + kTempSuffix;
        file = std::fopen(temporary.c_str(), "wb");
    } else {
        file = std::fopen(target.c_str(), "rb");
    }
    if (!file) {
        *error = kPXSaveErrorMissing;
        return nullptr;
    }
    tPXSaveFile* f = g_staticInUse ? new (std::nothrow) tPXSaveFile : &g_staticFile;
    if (!f) {
        std::fclose(file);
        if (!temporary.empty())
            std::remove(temporary.c_str());
        *error = kPXSaveErrorIncomplete;
        return nullptr;
    }
    if (f == &g_staticFile)
        g_staticInUse = true;
    f->storage = storage;
    f->file = file;
    f->mode = mode;
    std::memset(f->description, 0, sizeof f->description);
    f->descriptionChanged = 0;
    f->target = target;
    f->temporary = temporary;
    f->end = 0;
    f->failed = false;
    bool ok = true;
    if (mode == 1)
        ok = std::fread(f->description, 1, kPXSaveDescriptionSize, file) == kPXSaveDescriptionSize;
    else if (mode == 2)
        ok = std::fwrite(f->description, 1, kPXSaveDescriptionSize, file) == kPXSaveDescriptionSize;
    if (!ok) {
        *error = kPXSaveErrorIncomplete;
        f->failed = true;
        uint32_t ignored = 0;
        (void)ignored;
        std::fclose(f->file);
        if (!f->temporary.empty())
            std::remove(f->temporary.c_str());
        FreeRecord(f);
        return nullptr;
    }
    return f;
}

// Finishes a save: block, flush, check, sync, rename. False leaves the old
// file in place and removes the temporary one.
bool CommitSave(tPXSaveFile* f)
{
    // A save already marked as failed skips every step but closing and removing the temporary
    // file.
    bool ok = !f->failed;
    if (ok && f->descriptionChanged)
        ok = std::fseek(f->file, 0, SEEK_SET) == 0 &&
             std::fwrite(f->description, 1, kPXSaveDescriptionSize, f->file) == kPXSaveDescriptionSize;
    ok = ok && std::fflush(f->file) == 0 && !std::ferror(f->file);
    if (ok) {
        struct stat st;
        // Compared after the flush, because buffered bytes do not show in the file size. With a
        // 64-byte block, 100 bytes of data must give 164.
        ok = ::fstat(fileno(f->file), &st) == 0 && uint64_t(st.st_size) == kPXSaveDescriptionSize + f->end;
    }
    // The data has to be on disk before the rename, or a crash could leave the save's name on
    // incomplete contents.
    ok = ok && ::fsync(fileno(f->file)) == 0;
    // Closed whatever happened before, and the outcome counts, because closing can still report a
    // write error.
    const bool closed = std::fclose(f->file) == 0;
    f->file = nullptr;
    ok = ok && closed && std::rename(f->temporary.c_str(), f->target.c_str()) == 0;
    if (!ok) {
        std::remove(f->temporary.c_str());
        return false;
    }
    // The rename itself survives a crash once the folder is synced.
    const int dir = ::open(SaveFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The save names in the folder (without their extension), in the order the
// folder lists them; error 1 when the folder is missing, 3 when none match.
std::vector<std::string> FindSaves(const char* prefix, uint32_t* error)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(SaveFolder().c_str());
    if (!d) {
        *error = kPXSaveErrorFolder;
        return names;
    }
    // A null or empty prefix matches every save; otherwise the comparison ignores case.
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    while (struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // The length test drops a file called just ".SAV", which has no name to return.
        if (!EndsWithNoCase(name, ".SAV") || name.size() <= 4)
            continue;
        if (prefixLength && strncasecmp(name.c_str(), prefix, prefixLength) != 0)
            continue;
        // Cutting at the first dot works because PXSaveStorage_FileName writes no dots:
        // "GAME1.SAV" gives "GAME1".
        names.push_back(name.substr(0, name.find('.')));
    }
    ::closedir(d);
    if (names.empty())
        *error = kPXSaveErrorMissing;
    return names;
}

// A list of nodes whose data are the names; the caller owns the nodes and
// their names (tPXPrevNext::DeleteAll frees them).
tPXDLList* ListSaves(const char* prefix, uint32_t* error)
{
    // Running out of memory for a node ends the list early with the names gathered so far. If just
    // the name's memory fails, its node stays in the list without the text.
    tPXDLList* first = nullptr;
    tPXDLList* last = nullptr;
    for (const std::string& name : FindSaves(prefix, error)) {
        tPXDLList* node = new (std::nothrow) tPXDLList(last, nullptr);
        if (!node)
            break;
        if (char* copy = static_cast<char*>(node->AllocData(0x80008000u, uint32_t(name.size() + 1))))
            std::memcpy(copy, name.c_str(), name.size() + 1);
        if (!first)
            first = node;
        last = node;
    }
    return first;
}

// Loops until told to stop, taking at most one request per round. The lock is held while the
// request is copied and while the result is stored, but not during file work, so callers can poll
// meanwhile.
uint32_t WorkerEntry(void*)
{
    bool keep;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_running = true;
        keep = g_keepRunning;
    }
    while (keep) {
        // The gate: a suspended worker stops here, holding nothing.
        plat::ParkPoint();
        // The slot is looked at after a post or a timeout alike, so a request left waiting during
        // a suspension is still found.
        g_posted->Wait(20);
        // Stopping comes before any request still in the slot, which is then not carried out.
        if (g_wake->IsSet())
            break;
        uint32_t code;
        void* record;
        const void* data;
        uintptr_t value;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            // Suspended since the park point: take nothing new.
            if (g_suspended)
                continue;
            code = g_code;
            record = g_record;
            data = g_data;
            value = g_value;
        }
        if (code) {
            uint32_t error = 0;
            const uintptr_t result = PXSaveStorage_Perform(code, record, data, value, &error);
            std::lock_guard<std::mutex> lock(g_lock);
            // Result and error are stored under the same lock that clears g_code, so a caller who
            // sees a free slot also sees both.
            g_result = result;
            g_lastError = error;
            g_code = 0;
        }
        std::this_thread::yield();
        std::lock_guard<std::mutex> lock(g_lock);
        keep = g_keepRunning;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_running = false;
    return 0;
}

}  // namespace

// Turns a save name into a plain file name, cut to size - 1 characters: "A/B.1" becomes "A_B_1".
// Different names can end up equal this way, since "A.B" and "A_B" share one file. A null name
// gives an empty string.
void PXSaveStorage_FileName(const char* name, char* out, uint32_t size)
{
    if (!out || size == 0)
        return;
    uint32_t n = 0;
    for (const char* p = name ? name : ""; *p && n + 1 < size; ++p) {
        char c = *p;
        // '|' as before; anything that could leave the folder or name a
        // second file is written as '_' too.
        if (c == '|' || c == '/' || c == '\\' || c == ':' || c == '.' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || uint8_t(c) < 32)
            c = '_';
        out[n++] = c;
    }
    out[n] = '\0';
}

const char* PXSaveStorage_Root()
{
    return g_root.c_str();
}

// Carries out one request in the calling thread. The meaning of record, data and value depends on
// the code: for an open, value is the mode, and for a read or write it is the byte count. An
// unknown code gives 0 without an error, and a request that succeeds resets the error to 0.
uintptr_t PXSaveStorage_Perform(uint32_t code, void* record, const void* data, uintptr_t value, uint32_t* lastError)
{
    uint32_t error = 0;
    uintptr_t result = 0;
    tPXSaveFile* file = static_cast<tPXSaveFile*>(record);
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 9:
        result = 1;
        break;
    case 5:
    case 6:
        result = uintptr_t(record);
        break;
    case 8:
        result = 0;
        break;
    case kPXSaveGetStorage: {
        // No save folder (removed since start-up): no storage to offer.
        struct stat st;
        // Succeeds for a null record alone; any other value is answered with the folder error.
        if (!record && ::stat(SaveFolder().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            result = uintptr_t(&g_storage);
        } else {
            error = kPXSaveErrorFolder;
        }
        break;
    }
    case kPXSaveGetFreeSpace:
        UpdateFreeSpace();
        result = g_storage.freeBytes;
        break;
    case kPXSaveCount: {
        uint32_t e = 0;
        result = FindSaves(static_cast<const char*>(data), &e).size();
        // A missing folder is reported, while finding no matching save is a plain count of 0.
        if (e == kPXSaveErrorFolder)
            error = kPXSaveErrorMissing;
        break;
    }
    case kPXSaveGetSaveSize: {
        struct stat st;
        const std::string path = SavePath(static_cast<const char*>(data));
        // The 64 is the description block, written out as a number here and in the position
        // requests below, so it must agree with kPXSaveDescriptionSize. A file of 164 bytes
        // reports 100.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            result = st.st_size >= 64 ? uintptr_t(st.st_size - 64) : 0;
        else
            error = kPXSaveErrorMissing;
        break;
    }
    case kPXSaveList:
        result = uintptr_t(ListSaves(static_cast<const char*>(data), &error));
        break;
    case kPXSaveOpen:
        result = uintptr_t(OpenSave(static_cast<tPXSaveStorage*>(record), static_cast<const char*>(data),
                                    uint32_t(value), &error));
        break;
    case kPXSaveClose:
        // The record is freed even when the commit fails, so the caller's pointer is dead after
        // this request in either case.
        if (file) {
            if (file->mode == 2) {
                if (!CommitSave(file))
                    error = kPXSaveErrorIncomplete;
            } else {
                if (file->descriptionChanged && file->file) {
                    // Read-mode files cannot take the block; nothing to do.
                }
                if (file->file)
                    std::fclose(file->file);
                file->file = nullptr;
            }
            FreeRecord(file);
        }
        result = 0;
        break;
    case kPXSaveGetOpenSize:
        if (file && file->file) {
            // Measures by seeking to the end, then goes back so that the next read or write
            // carries on where it was.
            const long at = std::ftell(file->file);
            std::fseek(file->file, 0, SEEK_END);
            const long end = std::ftell(file->file);
            std::fseek(file->file, at, SEEK_SET);
            result = end >= 64 ? uintptr_t(end - 64) : 0;
        }
        break;
    case kPXSaveRead:
        // For a read, data is the destination and must be writable despite its const type. The
        // result is the number of bytes actually read, which is smaller near the end.
        if (file && file->file && data)
            result = std::fread(const_cast<void*>(data), 1, size_t(value), file->file);
        break;
    case kPXSaveWrite:
        if (file && file->file && data) {
            const size_t n = std::fwrite(data, 1, size_t(value), file->file);
            const long at = std::ftell(file->file);
            // Keeps the furthest position reached: after 100 bytes, going back to patch 4 at the
            // start leaves the end at 100, as CommitSave's size check needs.
            if (at > long(kPXSaveDescriptionSize) && uint64_t(at) - kPXSaveDescriptionSize > file->end)
                file->end = uint64_t(at) - kPXSaveDescriptionSize;
            // A short write spoils the save; closing will not replace the old one.
            if (n != size_t(value))
                file->failed = true;
            result = n;
        }
        break;
    case kPXSaveTell:
        if (file && file->file) {
            const long at = std::ftell(file->file);
            result = at >= 64 ? uintptr_t(at - 64) : 0;
        }
        break;
    case kPXSaveSeek:
        if (file && file->file) {
            // Positions count from the end of the block, so seeking to 0 lands on file offset 64.
            std::fseek(file->file, long(value) + 64, SEEK_SET);
            result = uintptr_t(std::ftell(file->file) - 64);
        }
        break;
    case kPXSaveSkip:
        if (file && file->file) {
            const long at = std::ftell(file->file);
            // The cast restores the sign for moving backwards. From offset 100, a skip of -50
            // would reach 50, inside the description, so it is held at 64 and the result is 0.
            long to = at + long(intptr_t(value));
            if (to < 64)
                to = 64;
            std::fseek(file->file, to, SEEK_SET);
            result = uintptr_t(std::ftell(file->file) - 64);
        }
        break;
    case kPXSaveGetDescription:
        // Points into the record itself, so it is valid until the save is closed.
        result = file ? uintptr_t(file->description) : 0;
        break;
    case kPXSaveSetDescription:
        if (file) {
            // Clearing the whole block first keeps leftovers of a longer text out of the file.
            // Text that does not fit is cut to leave room for the terminator.
            std::memset(file->description, 0, sizeof file->description);
            std::snprintf(file->description, sizeof file->description, "%s",
                          data ? static_cast<const char*>(data) : "");
            file->descriptionChanged = 1;
        }
        break;
    default:
        break;
    }
    if (lastError)
        *lastError = error;
    return result;
}

// Needs an absolute path and works once until PXSaveWorker_Stop. Backslashes become slashes and
// trailing slashes go, so "/x\y/" is stored as "/x/y". False means nothing was started, and the
// call can be repeated.
bool PXSaveWorker_Start(const char* folder)
{
    if (!g_root.empty() || !folder || folder[0] != '/')
        return false;
    std::string root = folder;
    for (char& c : root)
        if (c == '\\')
            c = '/';
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // No fallback folder: without a root, saving is off.
    if (!MakeFolders(root))
        return false;
    g_root = root;
    std::snprintf(g_storage.name, sizeof g_storage.name, "%s", "SaveData");
    g_storage.freeBytes = 0xFFFFFFFFu;
    UpdateFreeSpace();
    if (!MakeFolders(SaveFolder())) {
        g_root.clear();
        return false;
    }
    // Temporary files of saves that never finished.
    if (DIR* d = ::opendir(SaveFolder().c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (EndsWithNoCase(name, std::string(".SAV").append(kTempSuffix).c_str()))
                std::remove((SaveFolder() + "/" + name).c_str());
        }
        ::closedir(d);
    }
    g_staticInUse = false;
    g_keepRunning = true;
    g_running = true;
    g_code = 0;
    g_result = 0;
    g_lastError = 0;
    // Both events must exist before the thread does, since WorkerEntry uses them without a null
    // test.
    g_wake = new plat::Event(true, false);
    g_posted = new plat::Event(false, false);
    g_suspended = true;  // created suspended
    g_worker = plat::Thread::Create(&WorkerEntry, nullptr, "SaveWorker", true);
    if (!g_worker) {
        delete g_wake;
        g_wake = nullptr;
        delete g_posted;
        g_posted = nullptr;
        g_root.clear();
        return false;
    }
    return true;
}

// Shuts the worker down and waits for it, letting a request already under way finish first. A
// write still open in the static record is abandoned and its temporary file removed, which leaves
// the old save as it was.
void PXSaveWorker_Stop()
{
    if (!g_worker)
        return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_keepRunning = false;
    }
    // Set before the worker is let go, so that it finds the stop signal as soon as it leaves its
    // park point or its wait.
    g_wake->Set();
    g_posted->Set();
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_suspended = false;
    }
    // A parked worker has to be released first, or the join would wait for ever.
    g_worker->Suspend(false);
    g_worker->Join();
    delete g_worker;
    g_worker = nullptr;
    // Deleted after the join, because the worker uses the events up to its last round.
    delete g_wake;
    g_wake = nullptr;
    delete g_posted;
    g_posted = nullptr;
    if (g_staticInUse && g_staticFile.file) {
        std::fclose(g_staticFile.file);
        if (!g_staticFile.temporary.empty())
            std::remove(g_staticFile.temporary.c_str());
    }
    g_staticFile.file = nullptr;
    g_staticInUse = false;
    g_storage = tPXSaveStorage{};
    g_root.clear();
    g_code = 0;
}

// Clears the flag before releasing the thread; otherwise the worker could see the old value and
// pass over a waiting request for another round.
void PXSaveWorker_Resume()
{
    if (!g_worker)
        return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_suspended = false;
    }
    g_worker->Suspend(false);
}

void PXSaveWorker_Suspend()
{
    // Cooperative: the worker parks between requests, never inside one.
    if (!g_worker)
        return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Covers a worker that has already gone past its park point: it sees the flag under the
        // lock and leaves the slot alone.
        g_suspended = true;
    }
    g_worker->Suspend(true);
}

// Returns 0 when the request was taken and 1 when an earlier one is still pending, in which case
// nothing is stored. A request posted while the worker is suspended waits in the slot until it
// resumes.
int32_t PXSaveWorker_Post(uint32_t code, void* record, const void* data, uintptr_t value)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_code)
        return 1;
    g_record = record;
    g_data = data;
    g_value = value;
    g_code = code;
    if (g_posted)
        g_posted->Set();
    return 0;
}

int32_t PXSaveWorker_GetStorage(tPXSaveStorage* record)
{
    return PXSaveWorker_Post(kPXSaveGetStorage, record, nullptr, 0);
}
int32_t PXSaveWorker_GetFreeSpace(tPXSaveStorage* storage)
{
    return PXSaveWorker_Post(kPXSaveGetFreeSpace, storage, nullptr, 0);
}
int32_t PXSaveWorker_GetSaveSize(tPXSaveStorage* storage, const char* name)
{
    return PXSaveWorker_Post(kPXSaveGetSaveSize, storage, name, 0);
}
int32_t PXSaveWorker_ListSaves(tPXSaveStorage* storage, const char* prefix)
{
    return PXSaveWorker_Post(kPXSaveList, storage, prefix, 0);
}
// Mode 2 starts a new save and mode 1 reads an existing one. The result to collect is the
// tPXSaveFile pointer, or 0 with the last error set.
int32_t PXSaveWorker_OpenSave(tPXSaveStorage* storage, const char* name, uint32_t mode)
{
    return PXSaveWorker_Post(kPXSaveOpen, storage, name, mode);
}
int32_t PXSaveWorker_CloseSave(tPXSaveFile* file)
{
    return PXSaveWorker_Post(kPXSaveClose, file, nullptr, 0);
}
int32_t PXSaveWorker_GetOpenSaveSize(tPXSaveFile* file)
{
    return PXSaveWorker_Post(kPXSaveGetOpenSize, file, nullptr, 0);
}
// The buffer is filled from the worker thread, so it must not be read or freed until the request
// has finished.
int32_t PXSaveWorker_ReadSave(tPXSaveFile* file, void* buffer, uint32_t count)
{
    return PXSaveWorker_Post(kPXSaveRead, file, buffer, count);
}
int32_t PXSaveWorker_WriteSave(tPXSaveFile* file, const void* buffer, uint32_t count)
{
    return PXSaveWorker_Post(kPXSaveWrite, file, buffer, count);
}
int32_t PXSaveWorker_GetDescription(tPXSaveFile* file)
{
    return PXSaveWorker_Post(kPXSaveGetDescription, file, nullptr, 0);
}
int32_t PXSaveWorker_SetDescription(tPXSaveFile* file, const char* text)
{
    return PXSaveWorker_Post(kPXSaveSetDescription, file, text, 0);
}

// Returns 1 once the slot is free, and 0 if noWait is set while a request is pending. Without
// noWait the worker must be running and not suspended, or a pending request keeps this loop going.
int32_t PXSaveWorker_GetResult(bool noWait, uintptr_t* result)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (!g_code) {
                if (result)
                    *result = g_result;
                // The result is handed out once; asking again before another request gives 0.
                g_result = 0;
                return 1;
            }
        }
        if (noWait)
            return 0;
        // Sleeps with the lock released, so the worker can store its result.
        plat::Sleep(1);
    }
}

// Returns the pending request's code, not just 1, so a caller can tell what is being done.
uint32_t PXSaveWorker_IsBusy()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_code;
}

int32_t PXSaveWorker_IsIdle()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_code == 0 ? 1 : 0;
}

// Belongs to the last finished request and is overwritten by the next, so read it after
// PXSaveWorker_GetResult and before posting again.
uint32_t PXSaveWorker_GetLastError()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lastError;
}

// Deletes at once in the caller's thread, without using the request slot. The return value is 0
// whether or not a file was removed.
int32_t PXSaveWorker_DeleteSave(tPXSaveStorage*, const char* name)
{
    if (!g_root.empty() && name)
        std::remove(SavePath(name).c_str());
    return 0;
}

// Replaces the size or adds to it, and returns the new total: setting 100 and then adding 20 gives
// 120.
uint32_t PXSavedG_SetSize(uint32_t size, bool add)
{
    g_saveSize = add ? g_saveSize + size : size;
    return g_saveSize;
}

void* PXContent_Get()
{
    return nullptr;
}
