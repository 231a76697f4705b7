/*
 * Finds, opens, reads and searches files through a linked list of file systems that is walked from
 * the newest to the oldest. An open by name tidies the path, borrows a handle from the pool of
 * each suitable file system in turn, and returns the first handle that opens; the caller gives it
 * back with PXFile_Close. Directory searches walk the same list with find handles and keep their
 * place in a fixed set of search slots. One lock guards the list links, busy flags and search
 * slots, and a second guards the registry of memory blocks. PXFile_SetupFileSystems fills the
 * list, so it has to run before names can reach the standard file systems.
 */
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXCallBack.h"
#include "PXThread.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace {

// "tFileSystem Mutex": the list links, busy flags and busy counts.
tPXMutex& ListMutex()
{
    // Made on first use and not deleted, so file systems built or destroyed during static start-up
    // and exit can still take the lock.
    static tPXMutex* mutex = new tPXMutex("tFileSystem Mutex");
    return *mutex;
}

tFileSystem* g_head = nullptr;
bool g_setUp = false;


// ---------------------------------------------------------------------------
// Memory-file registry: ids instead of addresses, so a name from data can only
// reach a block that engine code registered.

struct tMemoryBlock {
    // The block is borrowed, not copied: whoever registers it must keep the memory alive until the
    // name is forgotten and open handles on it are closed.
    const uint8_t* address;
    uint64_t size;
};

std::mutex& MemoryLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::unordered_map<uint32_t, tMemoryBlock>& MemoryBlocks()
{
    static auto* blocks = new std::unordered_map<uint32_t, tMemoryBlock>;
    return *blocks;
}
uint32_t g_nextMemoryId = 1;

// Accepts '*', a hexadecimal id, a comma and a hexadecimal size, with nothing after them. For
// "*1,100" the result is id 1 and size 256. The outputs are written only on success.
bool ParseMemoryName(const char* name, uint32_t* id, uint32_t* size)
{
    if (!name || name[0] != '*')
        return false;
    unsigned a = 0, b = 0;
    int used = 0;
    if (std::sscanf(name + 1, "%x,%x%n", &a, &b, &used) != 2)
        return false;
    // %n gave the number of characters read after the '*', so this rejects trailing text: in
    // "*1,100x" used is 5 and name[6] is 'x'.
    if (name[1 + used] != '\0')
        return false;
    *id = a;
    *size = b;
    return true;
}

// ---------------------------------------------------------------------------
// Directory searches.

constexpr int kSearches = 16;

}  // namespace

// State of one directory search between calls. A null find means the current file system has not
// been started yet; a null fileSystem means the search has run out.
struct tPXFileSearch {
    tFileSystem* fileSystem = nullptr;
    tFileSystem::tFindHandle* find = nullptr;
    uint8_t allFileSystems = 0;
    uint8_t hasResult = 0;
    // A copy of the find handle's entry, so the result stays readable when that handle moves on or
    // goes back to its pool.
    tFileSystem::tFindEntry result{};
    char path[kPXFileMaxPath] = {};
    uint32_t wanted = 0;
    // Names already returned, filled only when all file systems are searched, so a name found in
    // several of them is reported once.
    std::vector<std::string> seen;
    uint8_t inUse = 0;
};

namespace {
tPXFileSearch g_searches[kSearches];
uint8_t g_searchesInUse = 0;
}  // namespace

// ---------------------------------------------------------------------------
// tFileSystem

tFileSystem::tFileSystem()
{
    tPXMutexLock lock(ListMutex());
    // New file systems go in at the head, so the one built last is asked first. The object is on
    // the list before the derived constructor has filled its pools.
    m_next = g_head;
    if (g_head)
        g_head->m_prev = this;
    g_head = this;
}

tFileSystem::~tFileSystem()
{
    {
        tPXMutexLock lock(ListMutex());
        if (m_prev)
            m_prev->m_next = m_next;
        else if (g_head == this)
            g_head = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
        m_prev = m_next = nullptr;
    }
    // Runs after the lock is let go, because closing a handle can release an inner handle of
    // another file system, and that takes the list lock again.
    DestroyPools();
}

// Closes and deletes handles whether or not they are marked busy, so borrowed handles must be back
// before their file system is destroyed.
void tFileSystem::DestroyPools()
{
    for (tFileHandle*& h : m_handles) {
        if (h && h->IsOpen())
            h->Close();
        delete h;
        h = nullptr;
    }
    for (tFindHandle*& h : m_finds) {
        delete h;
        h = nullptr;
    }
}

// Must be called from the derived class's constructor: the create methods are virtual, and during
// the base constructor a call would not reach the derived versions.
void tFileSystem::FillPools()
{
    for (tFileHandle*& h : m_handles)
        h = CreateFileHandle();
    for (tFindHandle*& h : m_finds)
        h = CreateFindHandle();
}

void tFileSystem::GetUserInfo(uint8_t* a, uint8_t* b, uint16_t* c, uint16_t* d, uint16_t* e, uint16_t* f)
{
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    if (d) *d = 0;
    if (e) *e = 0;
    if (f) *f = 0;
}

// Tests by really opening the file. It therefore needs a free handle, and a file system whose
// handles are all busy answers false.
bool tFileSystem::Exists(const char* name)
{
    tFileHandle* h = TakeFileHandle();
    if (!h)
        return false;
    const bool opened = h->Open(name, 0);
    // Called after a failed open too: it skips Close when nothing is open but still frees the
    // handle.
    h->CloseAndRelease();
    return opened;
}

// Marks a free handle busy under the lock, so two threads cannot get the same one. It returns null
// when the pool is used up; a handle obtained here must go back through CloseAndRelease.
tFileSystem::tFileHandle* tFileSystem::TakeFileHandle()
{
    tPXMutexLock lock(ListMutex());
    for (tFileHandle* h : m_handles) {
        // Null slots occur when the pools have not been filled yet or have been destroyed.
        if (h && !h->m_busy) {
            h->m_busy = 1;
            ++m_busyHandles;
            h->m_user = nullptr;
            return h;
        }
    }
    return nullptr;
}

tFileSystem::tFindHandle* tFileSystem::TakeFindHandle()
{
    tPXMutexLock lock(ListMutex());
    for (tFindHandle* h : m_finds) {
        if (h && !h->m_busy) {
            h->m_busy = 1;
            ++m_busyFinds;
            return h;
        }
    }
    return nullptr;
}

void tFileSystem::ReleaseFindHandle(tFindHandle* handle)
{
    if (!handle)
        return;
    tPXMutexLock lock(ListMutex());
    // The flag is tested so that releasing a handle that is already free does not lower the count
    // twice.
    if (handle->m_busy) {
        handle->m_busy = 0;
        --m_busyFinds;
    }
}

// Default for back ends that cannot write: they inherit this refusal, and a list walk moves on to
// the next file system.
bool tFileSystem::tFileHandle::OpenWrite(const char*, uint32_t)
{
    return false;
}

bool tFileSystem::tFileHandle::SeekToEnd()
{
    const uint64_t length = GetLength();
    const uint64_t position = GetPosition();
    // The unsigned difference turns negative by the cast when the position lies past the end:
    // length 4 and position 10 give Skip(-6), while length 10 and position 4 give Skip(6).
    return Skip(int64_t(length - position));
}

// Uses this handle for a short open and close. The handle stays busy afterwards, so the caller
// still has to release it, and size is left alone on failure.
bool tFileSystem::tFileHandle::GetSizeByName(const char* name, uint64_t* size)
{
    if (!Open(name, 0))
        return false;
    if (size)
        *size = GetLength();
    Close();
    return true;
}

void tFileSystem::tFileHandle::CloseAndRelease()
{
    // Close runs before the lock is taken, since it may release an inner handle, which needs the
    // same lock.
    if (IsOpen())
        Close();
    tPXMutexLock lock(ListMutex());
    if (m_busy) {
        m_busy = 0;
        --m_owner->m_busyHandles;
    }
}

void tFileSystem::tFindHandle::Clear()
{
    std::memset(&m_entry, 0, sizeof m_entry);
}

void tFileSystem::tFindHandle::SetEntry(const char* name, uint64_t time, uint64_t size, bool directory)
{
    std::snprintf(m_entry.name, sizeof m_entry.name, "%s", name);
    m_entry.time = time;
    m_entry.size = size;
    m_entry.isDirectory = directory ? 1 : 0;
    m_entry.valid = 1;
}

// ---------------------------------------------------------------------------
// Names

bool PXFile_NormalisePath(const char* name, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    if (!name)
        return false;
    size_t n = 0;
    bool lastSep = false;
    for (const char* p = name; *p; ++p) {
        char c = *p == '/' ? '\\' : *p;
        const bool sep = c == '\\';
        if (sep && lastSep)
            continue;
        lastSep = sep;
        // Keeps room for the terminator: with outSize 4, "abc" fits and "abcd" fails at its fourth
        // character.
        if (n + 1 >= outSize) {
            out[0] = '\0';
            return false;
        }
        out[n++] = c;
    }
    out[n] = '\0';
    return true;
}

// Accepts only relative names: no leading separator or '#', no ':' anywhere and no ".." component.
// Whole components are compared, so "a\..\b" is refused while "a..b" passes.
bool PXFile_IsConfinedName(const char* name)
{
    if (!name || !name[0])
        return false;
    if (name[0] == '#' || name[0] == '\\' || name[0] == '/')
        return false;
    if (std::strchr(name, ':'))
        return false;
    // No ".." component.
    const char* p = name;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\\' && *end != '/')
            ++end;
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p = *end ? end + 1 : end;
    }
    return true;
}

// Splits at the last separator after dropping one leading separator: "\data\maps\x.bin" gives
// folder "data\maps" and name "x.bin". Either output may be null; otherwise it must hold
// kPXFileMaxPath characters.
void PXFile_SplitPath(const char* path, char* folder, char* name)
{
    if (folder)
        folder[0] = '\0';
    if (name)
        name[0] = '\0';
    if (!path || !path[0])
        return;
    if (*path == '\\' || *path == '/')
        ++path;
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            last = p;
    if (!last) {
        if (name)
            std::snprintf(name, kPXFileMaxPath, "%s", path);
        return;
    }
    if (name)
        std::snprintf(name, kPXFileMaxPath, "%s", last + 1);
    if (folder) {
        const size_t n = std::min<size_t>(size_t(last - path), kPXFileMaxPath - 1);
        std::memcpy(folder, path, n);
        folder[n] = '\0';
    }
}

void PXFile_DefaultExtension(const char* name, const char* extension, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return;
    // The whole name is searched, folders included, so a dot anywhere keeps the extension from
    // being added. "map" with "bin" becomes "map.bin".
    if (!std::strchr(name, '.'))
        std::snprintf(out, outSize, "%s.%s", name, extension);
    else
        std::snprintf(out, outSize, "%s", name);
}

// Ignores case and splits both strings at their first dot, so "a.tar.gz" has base "a" and
// extension "tar.gz". An empty pattern matches all names but "." and "..", while a non-empty one
// rejects names without a dot.
bool PXFile_MatchName(const char* name, const char* pattern)
{
    if (!name)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    if (!pattern || !pattern[0])
        return true;
    const char* nameDot = std::strchr(name, '.');
    if (!nameDot)
        return false;
    const char* patDot = std::strchr(pattern, '.');
    const std::string nameBase(name, nameDot);
    const std::string nameExt(nameDot + 1);
    const std::string patBase = patDot ? std::string(pattern, patDot) : std::string(pattern);
    const std::string patExt = patDot ? std::string(patDot + 1) : std::string();
    // A base is a wildcard only when it is exactly "*", but an extension needs only to start with
    // '*'. "*.txt" takes "A.TXT"; "a*.txt" does not take "ab.txt".
    const bool baseOk = patBase == "*" || strcasecmp(patBase.c_str(), nameBase.c_str()) == 0;
    const bool extOk = (!patExt.empty() && patExt[0] == '*') || strcasecmp(patExt.c_str(), nameExt.c_str()) == 0;
    return baseOk && extOk;
}

// ---------------------------------------------------------------------------
// Memory names

const char* PXFile_MemoryName(const void* address, uint64_t size, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return out;
    std::lock_guard<std::mutex> lock(MemoryLock());
    uint32_t id = g_nextMemoryId++;
    // Skips 0 when the counter wraps, so 0 is not handed out as an id.
    if (g_nextMemoryId == 0)
        g_nextMemoryId = 1;
    MemoryBlocks()[id] = tMemoryBlock{static_cast<const uint8_t*>(address), size};
    // The name carries the low 32 bits of the size, in hexadecimal: id 1 with 256 bytes gives
    // "*1,100".
    std::snprintf(out, outSize, "*%x,%x", id, uint32_t(size));
    return out;
}

void PXFile_ForgetMemory(const char* memoryName)
{
    uint32_t id = 0, size = 0;
    if (!ParseMemoryName(memoryName, &id, &size))
        return;
    std::lock_guard<std::mutex> lock(MemoryLock());
    // Removes only the registry entry. A handle already open on the block keeps its address, so
    // the memory must outlive that handle as well.
    MemoryBlocks().erase(id);
}

bool PXFile_LookupMemory(const char* memoryName, const uint8_t** address, uint32_t* size)
{
    uint32_t id = 0, named = 0;
    if (!ParseMemoryName(memoryName, &id, &named))
        return false;
    std::lock_guard<std::mutex> lock(MemoryLock());
    auto it = MemoryBlocks().find(id);
    // The size in the name must agree with the registered one, so a name with a known id but
    // another size is refused.
    if (it == MemoryBlocks().end() || uint32_t(it->second.size) != named)
        return false;
    *address = it->second.address;
    *size = named;
    return true;
}

// ---------------------------------------------------------------------------
// Set-up and the list walks

tFileSystem* PXFile_GetHead()
{
    tPXMutexLock lock(ListMutex());
    return g_head;
}

int PXFile_SetupFileSystems()
{
    if (g_setUp)
        return 1;
    // Set before the file systems are built, so a nested call from a constructor or a mount
    // callback returns at once instead of building them twice.
    g_setUp = true;
    // The results are dropped because each constructor links its object into the list. As each
    // goes in at the head, the order here is the reverse of the search order: name replacement is
    // asked first, the native file system last.
    new (std::nothrow) tPCNativeFileSystem();
    new (std::nothrow) tMemoryFileSystem();
    // No resource table is recorded by this program, so no resource file system.
    new (std::nothrow) tMultiresSystem();
    new (std::nothrow) tNameReplaceSystem();
    // Fired once the standard file systems are linked, so one created by a callback lands ahead of
    // them and is asked first.
    PXCallBack_Fire(PXCallBack_MountList, nullptr);
    return 1;
}

void PXFile_Shutdown() {}

namespace {
std::atomic<tPXFileAccessGate> g_accessGate{nullptr};

// Holds the background loader here while the main thread pauses it; names of
// memory blocks ('*') pass.
void AccessGate(const char* name)
{
    if (!name || name[0] != '*')
        PXFile_PassAccessGate(2);
}
}  // namespace

void PXFile_SetAccessGate(tPXFileAccessGate gate)
{
    g_accessGate.store(gate, std::memory_order_release);
}

void PXFile_PassAccessGate(int kind)
{
    // The acquire load pairs with the release store in PXFile_SetAccessGate, so a thread that sees
    // the gate also sees what was set up before it. With no gate set, callers go straight on.
    if (const tPXFileAccessGate gate = g_accessGate.load(std::memory_order_acquire))
        gate(kind);
}

tPXFile* PXFile_Open(const char* name)
{
    AccessGate(name);
    return PXFile_OpenFrom(name, 0, nullptr);
}

namespace {
// The first file system from first (or the head) that can read, or write,
// and opens the name; each one tried gets a handle of its own.
tPXFile* OpenThroughList(const char* name, uint32_t mode, tFileSystem* first, bool write)
{
    char path[kPXFileMaxPath];
    // Back ends get the tidied path with backslashes. A null or overlong name fails here, before a
    // handle is borrowed.
    if (!PXFile_NormalisePath(name, path))
        return nullptr;
    const uint32_t need = write ? kPXFileCanWrite : kPXFileCanRead;
    for (tFileSystem* fs = first ? first : PXFile_GetHead(); fs; fs = fs->Next()) {
        if (!(fs->GetFlags() & need))
            continue;
        tPXFile* h = fs->TakeFileHandle();
        if (!h)
            continue;
        if (write ? h->OpenWrite(path, mode) : h->Open(path, mode))
            return h;
        // A handle that failed to open goes back before the next file system is tried; otherwise
        // each miss would use up a pool slot.
        h->CloseAndRelease();
    }
    return nullptr;
}
}  // namespace

tPXFile* PXFile_OpenFrom(const char* name, uint32_t mode, tFileSystem* first)
{
    return OpenThroughList(name, mode, first, false);
}

tPXFile* PXFile_OpenWrite(const char* name, uint32_t mode, tFileSystem* first)
{
    return OpenThroughList(name, mode, first, true);
}

tPXFile* PXFile_Create(const char* name)
{
    return PXFile_OpenWrite(name, 1, nullptr);
}

tPXFile* PXFile_CreatePath(const char* name, bool truncate)
{
    char folder[kPXFileMaxPath];
    PXFile_SplitPath(name, folder, nullptr);
    // The result of making the folder is ignored, because the open that follows decides whether
    // the call succeeds.
    if (folder[0])
        PXFile_MakeDirectory(folder);
    return PXFile_OpenWrite(name, truncate ? 1 : 2, nullptr);
}

uint64_t PXFile_Read(tPXFile* file, void* buffer, uint64_t count)
{
    if (!file || !buffer)
        return 0;
    if (!file->IsInMemory())
        AccessGate(nullptr);
    const uint64_t length = file->GetLength();
    const uint64_t position = file->GetPosition();
    // Cuts the request to what is left: at position 90 of 100, a request for 64 becomes 10. Memory
    // handles refuse a read that runs past the end, so without this the last part would come back
    // as 0 bytes.
    const uint64_t left = position < length ? length - position : 0;
    if (count > left)
        count = left;
    if (count == 0)
        return 0;
    return file->Read(buffer, count);
}

uint64_t PXFile_Write(tPXFile* file, const void* buffer, uint64_t count)
{
    return file ? file->Write(buffer, count) : 0;
}

int PXFile_Skip(tPXFile* file, int64_t offset)
{
    if (file && !file->IsInMemory())
        AccessGate(nullptr);
    return file && file->Skip(offset) ? 1 : 0;
}

bool PXFile_SeekToEnd(tPXFile* file)
{
    return file && file->SeekToEnd();
}

uint64_t PXFile_GetLength(tPXFile* file)
{
    return file ? file->GetLength() : 0;
}

uint64_t PXFile_GetPosition(tPXFile* file)
{
    return file ? file->GetPosition() : 0;
}

int PXFile_AtEnd(tPXFile* file)
{
    // A null file gives 0, so a loop that waits for the end must check the file first.
    return file && file->GetPosition() == file->GetLength() ? 1 : 0;
}

uint64_t PXFile_GetTime(tPXFile* file)
{
    return file ? file->GetTime() : 0;
}

void PXFile_Close(tPXFile* file)
{
    if (file)
        file->CloseAndRelease();
}

// Returns -1 when no file system can open the name, which keeps a missing file apart from an empty
// one, whose size is 0.
int64_t PXFile_GetSizeByName(const char* name)
{
    AccessGate(name);
    char path[kPXFileMaxPath];
    if (!PXFile_NormalisePath(name, path))
        return -1;
    for (tFileSystem* fs = PXFile_GetHead(); fs; fs = fs->Next()) {
        if (!(fs->GetFlags() & kPXFileCanRead))
            continue;
        tPXFile* h = fs->TakeFileHandle();
        if (!h)
            continue;
        uint64_t size = 0;
        const bool ok = h->GetSizeByName(path, &size);
        h->CloseAndRelease();
        if (ok)
            return int64_t(size);
    }
    return -1;
}

bool PXFile_Exists(const char* name)
{
    AccessGate(name);
    char path[kPXFileMaxPath];
    if (!PXFile_NormalisePath(name, path))
        return false;
    for (tFileSystem* fs = PXFile_GetHead(); fs; fs = fs->Next())
        if ((fs->GetFlags() & kPXFileCanRead) && fs->Exists(path))
            return true;
    return false;
}

// Non-zero heapFlags allocates the buffer, to be freed with PXFile_Free; zero fills the caller's
// buffer of capacity bytes. The return value leaves out extraBytes and is 0 both for failure and
// for an empty file. When allocating, a null *buffer tells failure from an empty file.
uint64_t PXFile_Load(const char* name, uint32_t heapFlags, void** buffer, uint32_t extraBytes, uint64_t capacity)
{
    if (!buffer)
        return 0;
    AccessGate(name);
    tPXFile* file = PXFile_OpenFrom(name, 0, nullptr);
    if (!file) {
        if (heapFlags)
            *buffer = nullptr;
        return 0;
    }
    const uint64_t size = file->GetLength();
    const uint64_t total = size + extraBytes;
    bool allocated = false;
    // In the caller's buffer, file and extra bytes must both fit: 10 bytes plus 2 extra need a
    // capacity of at least 12.
    if (heapFlags) {
        *buffer = ::operator new(total ? total : 1, std::nothrow);
        allocated = true;
    } else if (total > capacity) {
        PXFile_Close(file);
        return 0;
    }
    uint8_t* bytes = static_cast<uint8_t*>(*buffer);
    if (!bytes) {
        PXFile_Close(file);
        return 0;
    }
    if (PXFile_Read(file, bytes, size) != size) {
        PXFile_Close(file);
        if (allocated) {
            ::operator delete(bytes);
            *buffer = nullptr;
        }
        return 0;
    }
    PXFile_Close(file);
    // Zeroes the tail, so a text file loaded with one extra byte ends in a terminator.
    if (extraBytes)
        std::memset(bytes + size, 0, extraBytes);
    return size;
}

void PXFile_Free(void* buffer)
{
    ::operator delete(buffer);
}

bool PXFile_MakeDirectory(const char* path)
{
    for (tFileSystem* fs = PXFile_GetHead(); fs; fs = fs->Next())
        if ((fs->GetFlags() & kPXFileCanMakeDir) && fs->MakeDirectory(path))
            return true;
    return false;
}

bool PXFile_Delete(const char* path)
{
    if (!path)
        return false;
    if (std::remove(path) == 0)
        return true;
    // A file that is already gone counts as deleted. The path goes straight to the host, without
    // the list or any tidying.
    if (errno == ENOENT)
        return true;
    if (errno == EACCES || errno == EPERM) {
        // Read-only files: give the owner write access and try once more.
        struct stat st;
        if (::stat(path, &st) == 0)
            ::chmod(path, st.st_mode | S_IWUSR);
        return std::remove(path) == 0;
    }
    return false;
}

bool PXFile_Rename(const char* oldPath, const char* newPath)
{
    return oldPath && newPath && std::rename(oldPath, newPath) == 0;
}

// ---------------------------------------------------------------------------
// Absolute (engine-only) access: through the native file system.

namespace {
tPCNativeFileSystem* FindNative()
{
    for (tFileSystem* fs = PXFile_GetHead(); fs; fs = fs->Next())
        if (fs->GetType() == PXFile_TypeCode("PCNa"))
            return static_cast<tPCNativeFileSystem*>(fs);
    return nullptr;
}
}  // namespace

// Implemented by the native back end.
bool PXFile_NativeOpenAbsolute(tPXFile* handle, const char* path, bool write, uint32_t mode);

namespace {
tPXFile* OpenNativeAbsolute(const char* path, bool write, uint32_t mode)
{
    tPCNativeFileSystem* fs = FindNative();
    if (!fs || !path)
        return nullptr;
    tPXFile* h = fs->TakeFileHandle();
    if (!h)
        return nullptr;
    // The path is handed over as given, without separator changes, because host paths use '/'.
    if (PXFile_NativeOpenAbsolute(h, path, write, mode))
        return h;
    h->CloseAndRelease();
    return nullptr;
}
}  // namespace

tPXFile* PXFile_OpenAbsolute(const char* path)
{
    return OpenNativeAbsolute(path, false, 0);
}

tPXFile* PXFile_OpenWriteAbsolute(const char* path, uint32_t mode)
{
    return OpenNativeAbsolute(path, true, mode);
}

bool PXFile_MakeDirectoryAbsolute(const char* path)
{
    tPCNativeFileSystem* fs = FindNative();
    if (!fs || !path || path[0] != '/')
        return false;
    return fs->MakeDirectoryHost(path);
}

// ---------------------------------------------------------------------------
// Searches

tPXFileSearch* PXFile_FindFirst(const char* path, uint32_t wanted, bool allFileSystems)
{
    tPXFileSearch* search = nullptr;
    {
        tPXMutexLock lock(ListMutex());
        for (tPXFileSearch& s : g_searches) {
            if (!s.inUse) {
                search = &s;
                s.inUse = 1;
                ++g_searchesInUse;
                break;
            }
        }
        if (!search)
            return nullptr;
        search->seen.clear();
        search->hasResult = 0;
        search->fileSystem = g_head;
        search->find = nullptr;
        search->wanted = wanted;
        search->allFileSystems = allFileSystems ? 1 : 0;
        std::snprintf(search->path, sizeof search->path, "%s", path ? path : "");
    }
    // Called outside the lock, because it takes and releases find handles, which lock for
    // themselves.
    PXFile_FindNext(search);
    return search;
}

// Advances to the next match, moving along the list as file systems run dry. If the first yields
// a.x and b.x and the second b.x and c.x, a search of all returns a.x, b.x, c.x.
void PXFile_FindNext(tPXFileSearch* search)
{
    if (!search)
        return;
    while (search->fileSystem) {
        tFileSystem* fs = search->fileSystem;
        bool produced = false;
        if (!search->find) {
            if (!(fs->GetFlags() & kPXFileCanSearch)) {
                search->hasResult = 0;
                search->fileSystem = fs->Next();
                continue;
            }
            search->find = fs->TakeFindHandle();
            if (search->find)
                produced = search->find->FindFirst(search->path, search->wanted);
        } else {
            produced = search->find->FindNext();
        }
        if (produced) {
            const tFileSystem::tFindEntry& e = search->find->Entry();
            if (search->allFileSystems) {
                bool seen = false;
                for (const std::string& s : search->seen)
                    if (s == e.name) {
                        seen = true;
                        break;
                    }
                if (seen)
                    continue;
                search->seen.emplace_back(e.name);
            }
            search->hasResult = 1;
            search->result = e;
            return;
        }
        search->hasResult = 0;
        if (search->find) {
            search->find->Close();
            fs->ReleaseFindHandle(search->find);
            search->find = nullptr;
        }
        // A search of one file system ends here, even if the first searchable one had no match.
        // The null makes later calls report no result.
        search->fileSystem = search->allFileSystems ? fs->Next() : nullptr;
    }
    search->hasResult = 0;
}

const char* PXFile_FindGetName(tPXFileSearch* search)
{
    return search && search->hasResult ? search->result.name : nullptr;
}

const tFileSystem::tFindEntry* PXFile_FindGetEntry(tPXFileSearch* search)
{
    return search && search->hasResult ? &search->result : nullptr;
}

void PXFile_FindClose(tPXFileSearch* search)
{
    if (!search)
        return;
    // The find handle goes back first, since ReleaseFindHandle takes the list lock itself.
    if (search->find) {
        search->find->Close();
        search->find->Owner()->ReleaseFindHandle(search->find);
    }
    tPXMutexLock lock(ListMutex());
    search->seen.clear();
    search->find = nullptr;
    search->fileSystem = nullptr;
    search->hasResult = 0;
    if (search->inUse) {
        search->inUse = 0;
        --g_searchesInUse;
    }
}

void PXFile_OpenAsync(const char* name, tPXFileOpenCallback callback, void* userData, uint32_t mode,
                      tFileSystem* first)
{
    for (tFileSystem* fs = first ? first : PXFile_GetHead(); fs; fs = fs->Next()) {
        if ((fs->GetFlags() & (kPXFileCanRead | kPXFileCanAsync)) == (kPXFileCanRead | kPXFileCanAsync)) {
            // No file system of this program opens asynchronously.
            (void)name;
            (void)mode;
        }
    }
    // Runs on the calling thread before this function returns, and the file passed is null, so
    // callbacks must accept null.
    if (callback)
        callback(nullptr, userData);
}
