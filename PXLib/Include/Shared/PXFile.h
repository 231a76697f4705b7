#pragma once
// The engine file layer: file systems mounted newest first in one global list,
// each lending out handles from fixed pools, and the PXFile_ operations that
// walk the list. Names are normalised ('/' becomes '\', separators collapse)
// before they reach a file system.
//
// Names that come from data are confined: a data name cannot open process
// memory it was not given ("*<id>,<size>" names only reach blocks registered
// with PXFile_MemoryName), an absolute path ('#', a leading separator, a ':'
// drive) or a ".." component. Engine code reaches the user's folders through
// the explicit *Absolute operations.

#include <cstddef>
#include <cstdint>

// Four-character type code, first character in the high byte.
constexpr uint32_t PXFile_TypeCode(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

constexpr size_t kPXFileMaxPath = 260;

enum : uint32_t {
    kPXFileCanRead = 0x01,
    kPXFileCanWrite = 0x02,
    kPXFileCanSearch = 0x04,
    kPXFileCanMakeDir = 0x08,
    kPXFileCanAsync = 0x10,
};

// Search wanted bits.
enum : uint32_t { kPXFindFiles = 1, kPXFindDirectories = 2 };

class tFileSystem {
public:
    static constexpr int kFileHandles = 32;
    static constexpr int kFindHandles = 16;

    class tFileHandle {
    public:
        explicit tFileHandle(tFileSystem* owner) : m_owner(owner) {}
        virtual ~tFileHandle() = default;
        tFileHandle(const tFileHandle&) = delete;
        tFileHandle& operator=(const tFileHandle&) = delete;

        virtual void Close() = 0;
        virtual bool Open(const char* name, uint32_t mode) = 0;
        virtual bool OpenWrite(const char* name, uint32_t mode);
        virtual uint64_t GetLength() = 0;
        virtual uint64_t GetPosition() = 0;
        // Moves by `offset` from the current position.
        virtual bool Skip(int64_t offset) = 0;
        virtual bool Rewind() { return false; }
        virtual bool SkipBack(int64_t) { return false; }
        virtual bool SeekToEnd();
        virtual bool IsOpen() = 0;
        virtual uint64_t Read(void* buffer, uint64_t count) = 0;
        // Reads up to `count` bytes at `position` without moving the handle.
        // A handle that answers CanReadAt may be read this way by any number
        // of threads at once; nothing else may use it meanwhile.
        virtual bool CanReadAt() { return false; }
        virtual uint64_t ReadAt(void*, uint64_t, uint64_t) { return 0; }
        virtual uint64_t Write(const void*, uint64_t) { return 0; }
        virtual uint64_t GetTime() { return 0; }
        virtual bool GetSizeByName(const char* name, uint64_t* size);
        virtual void Hint(uint32_t) {}
        virtual bool IsInMemory() { return false; }

        // Close when open, then give the handle back to its pool.
        void CloseAndRelease();

        tFileSystem* Owner() const { return m_owner; }
        uint8_t Busy() const { return m_busy; }
        void* UserWord() const { return m_user; }
        void SetUserWord(void* user) { m_user = user; }

    private:
        friend class tFileSystem;
        tFileSystem* m_owner;
        uint8_t m_busy = 0;
        void* m_user = nullptr;
    };

    struct tFindEntry {
        char name[kPXFileMaxPath];
        uint64_t time;
        uint64_t size;
        uint32_t isDirectory;
        uint8_t valid;
    };

    class tFindHandle {
    public:
        explicit tFindHandle(tFileSystem* owner) : m_owner(owner) { Clear(); }
        virtual ~tFindHandle() = default;
        tFindHandle(const tFindHandle&) = delete;
        tFindHandle& operator=(const tFindHandle&) = delete;

        virtual void Close() = 0;
        virtual bool FindNext() = 0;
        virtual bool FindFirst(const char* path, uint32_t wanted) = 0;

        const tFindEntry& Entry() const { return m_entry; }
        tFileSystem* Owner() const { return m_owner; }

    protected:
        void Clear();
        void SetEntry(const char* name, uint64_t time, uint64_t size, bool directory);
        tFindEntry m_entry;

    private:
        friend class tFileSystem;
        tFileSystem* m_owner;
        uint8_t m_busy = 0;
    };

    tFileSystem();
    virtual ~tFileSystem();
    tFileSystem(const tFileSystem&) = delete;
    tFileSystem& operator=(const tFileSystem&) = delete;

    virtual uint32_t GetType() = 0;
    virtual tFileHandle* CreateFileHandle() = 0;
    virtual tFindHandle* CreateFindHandle() { return nullptr; }
    virtual void SetUserInfo(uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) {}
    virtual void GetUserInfo(uint8_t* a, uint8_t* b, uint16_t* c, uint16_t* d, uint16_t* e, uint16_t* f);
    virtual bool MakeDirectory(const char*) { return false; }
    virtual bool Exists(const char* name);
    virtual uint32_t GetFlags() = 0;

    tFileHandle* TakeFileHandle();
    tFindHandle* TakeFindHandle();
    void ReleaseFindHandle(tFindHandle* handle);

    tFileSystem* Next() const { return m_next; }
    tFileSystem* Previous() const { return m_prev; }
    int BusyHandles() const { return m_busyHandles; }

protected:
    // Derived constructors fill the pools once their own type is complete.
    void FillPools();
    // Destroys the pooled handles; derived destructors whose handles call
    // back into them run it first.
    void DestroyPools();

private:
    uint8_t m_busyHandles = 0;
    tFileHandle* m_handles[kFileHandles] = {};
    uint8_t m_busyFinds = 0;
    tFindHandle* m_finds[kFindHandles] = {};
    tFileSystem* m_prev = nullptr;
    tFileSystem* m_next = nullptr;
};

using tPXFile = tFileSystem::tFileHandle;

// A search over the mounted file systems.
struct tPXFileSearch;

// Set-up: creates the native, memory, multi-resolution and name-replace file
// systems (once) and fires the mount list. Answers 1.
int PXFile_SetupFileSystems();
void PXFile_Shutdown();
tFileSystem* PXFile_GetHead();

// Data-facing operations. Names are confined (see above).
tPXFile* PXFile_Open(const char* name);
tPXFile* PXFile_OpenFrom(const char* name, uint32_t mode, tFileSystem* first);
tPXFile* PXFile_OpenWrite(const char* name, uint32_t mode, tFileSystem* first);
tPXFile* PXFile_Create(const char* name);
tPXFile* PXFile_CreatePath(const char* name, bool truncate);
uint64_t PXFile_Read(tPXFile* file, void* buffer, uint64_t count);
uint64_t PXFile_Write(tPXFile* file, const void* buffer, uint64_t count);
int PXFile_Skip(tPXFile* file, int64_t offset);
bool PXFile_SeekToEnd(tPXFile* file);
uint64_t PXFile_GetLength(tPXFile* file);
uint64_t PXFile_GetPosition(tPXFile* file);
int PXFile_AtEnd(tPXFile* file);
uint64_t PXFile_GetTime(tPXFile* file);
void PXFile_Close(tPXFile* file);
int64_t PXFile_GetSizeByName(const char* name);
bool PXFile_Exists(const char* name);
// Loads a whole file. With heapFlags non-zero a block of size + extra bytes is
// allocated into *buffer (free it with PXFile_Free); with heapFlags 0 the
// caller's *buffer of `capacity` bytes is used and a file that does not fit
// (with its extra bytes) is refused. Extra bytes are zero-filled.
uint64_t PXFile_Load(const char* name, uint32_t heapFlags, void** buffer, uint32_t extraBytes,
                     uint64_t capacity = 0);
void PXFile_Free(void* buffer);
bool PXFile_MakeDirectory(const char* path);
bool PXFile_Delete(const char* path);
bool PXFile_Rename(const char* oldPath, const char* newPath);
void PXFile_SplitPath(const char* path, char* folder, char* name);
// Bounded forms write at most outSize bytes (always NUL-ended).
void PXFile_DefaultExtension(const char* name, const char* extension, char* out, size_t outSize);
bool PXFile_MatchName(const char* name, const char* pattern);

// Normalises into out (kPXFileMaxPath bytes); false when the name does not fit.
bool PXFile_NormalisePath(const char* name, char* out, size_t outSize = kPXFileMaxPath);
// True when a (normalised or not) data name stays inside its folder: no
// leading '#' or separator, no ':' and no ".." component.
bool PXFile_IsConfinedName(const char* name);

// Memory files: registers a block and writes its name "*<id>,<size>" (hex)
// into out. The block stays reachable until PXFile_ForgetMemory.
const char* PXFile_MemoryName(const void* address, uint64_t size, char* out, size_t outSize = 32);
void PXFile_ForgetMemory(const char* memoryName);
// Resolves a registered memory name; false for unknown ids or sizes.
bool PXFile_LookupMemory(const char* memoryName, const uint8_t** address, uint32_t* size);

// Engine-only access to absolute native paths (the user's folders).
tPXFile* PXFile_OpenAbsolute(const char* path);
tPXFile* PXFile_OpenWriteAbsolute(const char* path, uint32_t mode);
bool PXFile_MakeDirectoryAbsolute(const char* path);

// Directory searches.
tPXFileSearch* PXFile_FindFirst(const char* path, uint32_t wanted, bool allFileSystems);
void PXFile_FindNext(tPXFileSearch* search);
const char* PXFile_FindGetName(tPXFileSearch* search);
const tFileSystem::tFindEntry* PXFile_FindGetEntry(tPXFileSearch* search);
void PXFile_FindClose(tPXFileSearch* search);

// The background loader's pause gate: every access to a file that is not in
// memory passes it (kind 2) on the accessing thread, so the main thread can
// hold the loader there. The loading manager installs it; until then
// accesses pass at once.
using tPXFileAccessGate = void (*)(int kind);
void PXFile_SetAccessGate(tPXFileAccessGate gate);
void PXFile_PassAccessGate(int kind);

// Asynchronous open: no file system here opens asynchronously, so the
// callback comes at once with null.
using tPXFileOpenCallback = void (*)(tPXFile* file, void* userData);
void PXFile_OpenAsync(const char* name, tPXFileOpenCallback callback, void* userData, uint32_t mode,
                      tFileSystem* first);

// Name replacement: pairs of (listed name, replacement), ended by a null
// listed name. Strings are the caller's and must outlive the table.
void PXFile_SetReplacements(const char* const* list, bool append);
const char* PXFile_FindReplacement(const char* name);

// Multi-resolution data: the resolution the data was made for. The order is
// chosen once, for the screen size of that moment, which the screen layer
// hands in through PXMultiRes_SetScreenSize (0 x 0 without it).
using tPXMultiResScreenSize = void (*)(int32_t* width, int32_t* height);
void PXMultiRes_SetScreenSize(tPXMultiResScreenSize source);
void PXMultiRes_GetResolution(int32_t* width, int32_t* height, uint8_t* wide, int32_t* third);
// Forgets the loaded resolution table (tests).
void PXMultiRes_Reset();

// Wad archives.
class tWadFileSystem;
tWadFileSystem* PXFile_MountWad(const char* name);
// Engine-only: mounts an archive at an absolute native path.
tWadFileSystem* PXFile_MountWadAbsolute(const char* path);
