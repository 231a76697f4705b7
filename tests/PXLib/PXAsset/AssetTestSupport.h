/*
 * Gives tests a concrete asset and chunk type, a builder step for matching file entries, and a
 * folder on disk that the engine's file functions read from. AddTestEntry writes the value word
 * and counted chunks that the two Load methods read back; a test passes the built bytes to
 * tTempData::Write and loads the file by name through the pool. TestType has to run before that,
 * because it registers the asset type together with its chunk type. The destroy counter, destroy
 * log and defer flag are shared by the whole process, so a test that relies on them sets them
 * first.
 */
#pragma once
// Shared fixtures of the asset tests: a referenceable test asset with one
// chunk type, and a temporary data folder mounted in front of the others.

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXStream.h"
#include "PXThread.h"
#include "tools/asttool/AstWriter.h"

#include <atomic>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace asset_test {

constexpr uint32_t kTest = PXAsset_Code("TEST");
constexpr uint32_t kData = PXAsset_Code("DATA");
constexpr uint32_t kOther = PXAsset_Code("OTHR");

// Atomic, unlike the log below, so that assets destroyed on different threads are still counted
// right.
inline std::atomic<int> g_destroyed{0};
// When set, destroyed test assets add their names here (main thread only).
inline std::vector<std::string>* g_destroyLog = nullptr;

class tTestAsset;

class tTestChunk : public tPXAsset::tChunk {
public:
    using tChunk::tChunk;
    class tType : public tPXAsset::tChunk::tType {
    public:
        tType() : tPXAsset::tChunk::tType(kData, "Data") {}
        tChunk* Create(uint32_t key, tPXAsset* owner) override { return new tTestChunk(key, owner); }
    };
    static tType* Type()
    {
        static tType* t = new tType;
        return t;
    }
    tPXAsset::tChunk::tType* GetType() override { return Type(); }
    // Reads `size` bytes as words; a chunk that claims more words than its
    // size (first word) reads on into whatever follows.
    bool Load(tPXFileReader& r, uint32_t size, uint32_t) override
    {
        words.clear();
        uint32_t n = 0;
        if (size < 4 || !r.ReadU32(&n))
            return false;
        // The count from the file bounds this loop, not `size`. The words 2, 1, 2 give n = 2 and
        // leave {1, 2} in the list.
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t w;
            if (!r.ReadU32(&w))
                return false;
            words.push_back(w);
        }
        return true;
    }
    uint32_t GetShareMode(tPXAsset*, tPXAsset*, uint32_t) override { return 7; }
    bool CopyTo(tPXAsset*, uint32_t, tChunk* target) override
    {
        // The cast is unchecked, so the target has to be a chunk of this same type; with a null
        // target nothing is copied and the answer is still true.
        if (target)
            static_cast<tTestChunk*>(target)->words = words;
        return true;
    }
    std::vector<uint32_t> words;
};

class tTestAsset : public tPXAssetReferenceable {
public:
    class tType : public tPXAsset::tType {
    public:
        explicit tType(uint32_t code = kTest) : tPXAsset::tType(code, "Test") {}
        tPXAsset* Create(const char* name) override { return new tTestAsset(name, this); }
    };
    tTestAsset(const char* name, tType* type) : tPXAssetReferenceable(name), m_type(type) {}
    ~tTestAsset() override
    {
        ++g_destroyed;
        if (g_destroyLog)
            g_destroyLog->push_back(GetName());
    }
    tPXAsset::tType* GetType() override { return m_type; }
    bool Load(tPXFileReader& r, uint32_t size, uint32_t version) override
    {
        // Cleared first, so an entry with fewer than four bytes loads as zero instead of keeping
        // an old value.
        value = 0;
        lastVersion = version;
        if (size >= 4 && !r.ReadU32(&value))
            return false;
        // An entry carrying 0xBAD is read whole and still answers false, which gives tests a
        // failing load without a damaged file.
        return value != 0xBADu;
    }
    bool PostLoad(bool failed) override
    {
        loadFailed = failed;
        return !deferReady;
    }
    bool CanReference(tPXAssetReferenceable*, uint32_t) override { return true; }
    bool ReadReference(tPXFileReader& r, uint32_t) override { return r.ReadU32(&value); }
    void FreeData() override { value = 0; }

    uint32_t value = 0;
    uint32_t lastVersion = 0;
    bool loadFailed = false;
    static inline std::atomic<bool> deferReady{false};

private:
    tType* m_type;
};

inline tTestAsset::tType* TestType()
{
    // Runs once even when several threads call; the chunk type is added before the pool gets to
    // know the asset type.
    static tTestAsset::tType* t = [] {
        auto* type = new tTestAsset::tType;
        type->AddChunkType(new tTestChunk::tType);
        PXAssetPool_RegisterType(type);
        return type;
    }();
    return t;
}

// A temporary data folder mounted in front of the engine's file systems.
class tTempData {
public:
    tTempData()
    {
        static bool setUp = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)setUp;
        static std::atomic<int> serial{0};
        // Process id plus serial keeps apart the folders of test programs running side by side and
        // of several objects in one program.
        m_dir = std::filesystem::temp_directory_path() /
                ("wf_assets_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(m_dir);
        m_fs = new tPCNativeFileSystem(m_dir.c_str());
    }
    ~tTempData()
    {
        // The file system goes before its folder, and the error_code form keeps a failed removal
        // from throwing out of the destructor.
        delete m_fs;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before Invalidate runs.
        std::ofstream(m_dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            std::streamsize(bytes.size()));
        m_fs->Invalidate(std::string());
    }
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    tPCNativeFileSystem* m_fs;
};

// One plain entry of a test asset with a value and DATA chunks.
inline void AddTestEntry(ast::FileBuilder& f, const std::string& name, uint32_t value,
                         const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& chunks = {},
                         bool append = false)
{
    f.BeginEntry(kTest, name, 0x00050003u, append);
    f.Data().U32(value);
    for (const auto& [key, words] : chunks) {
        f.BeginChunk(kData, key, 1);
        f.Data().U32(uint32_t(words.size()));
        for (uint32_t w : words)
            f.Data().U32(w);
        f.EndChunk();
    }
    f.EndEntry();
}

// Whether the pool holds an asset at the path (the lookup's reference is
// given back).
inline bool InPool(const char* path, uint32_t typeCode)
{
    tPXAsset* a = PXAssetPool_GetAsset(path, typeCode, false);
    if (a)
        a->DropRef();
    return a != nullptr;
}

}  // namespace asset_test
