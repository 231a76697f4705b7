#pragma once
// The file systems that the engine mounts: native files, registered memory
// blocks, built-in resources, name replacement, multi-resolution data and wad
// archives. Constructing one links it at the head of the mount list;
// destroying it takes it off again.

#include "PXFile.h"
#include "PXThread.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Native files under a base folder (the current directory at construction).
// Each component of a data name is resolved without regard to case, through
// a cache of directory listings.
class tPCNativeFileSystem : public tFileSystem {
public:
    tPCNativeFileSystem();
    // A file system over another folder (tools and tests).
    explicit tPCNativeFileSystem(const char* baseFolder);
    ~tPCNativeFileSystem() override;

    uint32_t GetType() override { return PXFile_TypeCode("PCNa"); }
    uint32_t GetFlags() override { return 0x0F; }
    tFileHandle* CreateFileHandle() override;
    tFindHandle* CreateFindHandle() override;
    bool MakeDirectory(const char* path) override;

    // The base folder, '/'-separated and ending in '/'.
    const std::string& BaseFolder() const { return m_base; }

    // Resolves a confined, normalised engine name below the base folder to
    // an existing host path (case-insensitive per component). With
    // allowMissingLeaf the last component may be absent (kept as written).
    bool Resolve(const char* name, std::string* out, bool allowMissingLeaf);
    // Drops the cached listings (after this process creates files).
    void Invalidate(const std::string& hostFolder);

    bool MakeDirectoryHost(const std::string& hostPath);

private:
    bool FindInFolder(const std::string& folder, const std::string& component, std::string* actual);

    std::string m_base;
    std::mutex m_cacheLock;
    std::unordered_map<std::string, std::vector<std::string>> m_listings;
};

// Blocks of memory registered with PXFile_MemoryName.
class tMemoryFileSystem : public tFileSystem {
public:
    tMemoryFileSystem();
    ~tMemoryFileSystem() override;
    uint32_t GetType() override { return PXFile_TypeCode("xMem"); }
    uint32_t GetFlags() override { return 0x01; }
    tFileHandle* CreateFileHandle() override;
};

// Resources built into the program, found by name. Mounted only when the
// program records a resource table.
class tPCResourceFileSystem : public tFileSystem {
public:
    struct tResource {
        const char* name;
        const void* data;
        uint32_t size;
    };
    // The table ends with a null name and must outlive the file system.
    explicit tPCResourceFileSystem(const tResource* table);
    ~tPCResourceFileSystem() override;
    uint32_t GetType() override { return PXFile_TypeCode("PCRe"); }
    uint32_t GetFlags() override { return 0x01; }
    tFileHandle* CreateFileHandle() override;
    const tResource* Find(const char* name) const;

private:
    const tResource* m_table;
};

class tNameReplaceSystem : public tFileSystem {
public:
    tNameReplaceSystem();
    ~tNameReplaceSystem() override;
    uint32_t GetType() override { return PXFile_TypeCode("xNam"); }
    uint32_t GetFlags() override { return 0x01; }
    tFileHandle* CreateFileHandle() override;
};

class tMultiresSystem : public tFileSystem {
public:
    tMultiresSystem();
    ~tMultiresSystem() override;
    uint32_t GetType() override { return PXFile_TypeCode("xMul"); }
    uint32_t GetFlags() override { return 0x01; }
    tFileHandle* CreateFileHandle() override;
};

// The multi-resolution candidate names for a '!' name, best fit first (the
// plain name last). For tests and the render layer.
std::vector<std::string> PXMultiRes_Candidates(const char* name);

struct tWadDirectory;
struct tWadFileEntry;

// A mounted wad archive.
class tWadFileSystem : public tFileSystem {
public:
    // Mounts `name` (opened through the file systems mounted so far); with
    // absolute set, `name` is an absolute native path (engine code only).
    explicit tWadFileSystem(const char* name, bool absolute = false);
    ~tWadFileSystem() override;

    uint32_t GetType() override { return PXFile_TypeCode("xWad"); }
    uint32_t GetFlags() override { return 0x05; }
    tFileHandle* CreateFileHandle() override;
    tFindHandle* CreateFindHandle() override;
    void SetUserInfo(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f) override;
    void GetUserInfo(uint8_t* a, uint8_t* b, uint16_t* c, uint16_t* d, uint16_t* e, uint16_t* f) override;

    bool Mounted() const { return m_mounted != 0; }
    uint32_t Version() const { return m_version; }
    bool BigEndian() const { return m_bigEndian; }
    const tWadFileEntry* FindFile(const char* name) const;
    const tWadDirectory* FindDirectory(const char* name) const;
    const tWadDirectory* Root() const { return m_root; }

    // The archive handle that every entry reads by position (ReadAt, never
    // moved, so any number of threads share it); null when the archive's
    // file cannot be read that way. Internal to the wad handles.
    tPXFile* SharedHandle() const { return m_shared; }
    // A new handle on the archive file, at its start.
    tPXFile* OpenArchiveFile(uint32_t mode);

private:
    bool Mount(const char* name);

    tPXFile* m_shared = nullptr;
    std::string m_name;
    bool m_absolute;
    uint8_t m_mounted = 0;
    bool m_bigEndian = false;
    uint32_t m_signature[2] = {};
    tWadDirectory* m_root = nullptr;
    uint32_t m_version = 0;
    uint8_t m_userBytes[2] = {};
    uint16_t m_userWords[4] = {};
};

struct tWadFileEntry {
    std::string name;
    uint64_t size = 0;
    uint64_t storedSize = 0;
    uint64_t offset = 0;
    uint8_t compressed = 0;
    const tWadDirectory* owner = nullptr;
};

struct tWadDirectory {
    std::string name;
    const tWadDirectory* parent = nullptr;
    std::vector<tWadDirectory*> folders;
    std::vector<tWadFileEntry> files;
    ~tWadDirectory();
};
