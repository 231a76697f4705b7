#pragma once
// Tests that read asset files: a group of their own per test, files of
// entries written with asttool's builder and loaded into that group, and the
// block that holds what they load. The group goes at the end.
// tAssetFiles serves fixtures that derive from another fixture;
// tAssetFileFixture is the plain test fixture built on it.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "PXAssetGroup.h"
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXThread.h"

namespace asset_test {

class tAssetFiles {
public:
    // Makes a group named `prefix` plus a serial number.
    void Open(const std::string& prefix)
    {
        PXThread_RecordMainThread();
        static int serial = 0;
        group = prefix + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
    }
    // Gives back the block and the assets made, then deletes the group.
    void Close()
    {
        block.ReleaseAll();
        for (tPXAsset* a : made)
            a->Release();
        made.clear();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
    }

    // Writes the entries as one block to `file` and reads it into the group,
    // then runs the ready queue; the load's result.
    bool Load(const std::function<void(ast::FileBuilder&)>& entries, bool big = false, const std::string& file = "a.ast",
              tPXAssetBlock* into = nullptr)
    {
        ast::FileBuilder f(big);
        f.BeginBlock();
        entries(f);
        f.EndBlock();
        return LoadBytes(f.Bytes(), file, into ? *into : block);
    }
    // Writes the bytes to `file` and reads it into the group.
    bool LoadBytes(const std::vector<uint8_t>& bytes, const std::string& file, tPXAssetBlock& into)
    {
        data.Write(file, bytes);
        PXAssetPool_EnterGroup(group.c_str());
        const bool ok = PXAssetPool_LoadFile(file.c_str(), &into, 0);
        PXAsset_FlushReadyQueue();
        return ok;
    }
    bool LoadBytes(const std::vector<uint8_t>& bytes, const std::string& file) { return LoadBytes(bytes, file, block); }
    // Reads a file the build made (at `path`) into the group as `file`;
    // false when it is missing or does not load.
    bool LoadBuilt(const std::string& path, const std::string& file)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        return LoadBytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), file);
    }
    // The asset `name` of the group, without a reference kept.
    template <class T>
    T* Find(const std::string& name, uint32_t type)
    {
        tPXAsset* a = PXAssetPool_GetAsset((group + "/" + name).c_str(), type, false);
        if (a)
            a->DropRef();
        return dynamic_cast<T*>(a);
    }

    // Creates the asset `name` of `type` in the group, released at Close.
    tPXAsset* Create(const std::string& name, uint32_t type)
    {
        PXAssetPool_EnterGroup(group.c_str());
        tPXAsset* a = PXAssetPool_GetAsset(name.c_str(), type, true);
        if (a)
            made.push_back(a);
        return a;
    }

    std::string group;
    tTempData data;
    tPXAssetBlock block;
    std::vector<tPXAsset*> made;
};

class tAssetFileFixture : public ::testing::Test, protected tAssetFiles {
protected:
    explicit tAssetFileFixture(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override
    {
        PXThread_RecordMainThread();
        Startup();
        Open(m_prefix);
    }
    void TearDown() override
    {
        block.ReleaseAll();
        ReleaseOthers();
        Close();
        Shutdown();
    }
    // Registers the asset types the test reads (before the group is made).
    virtual void Startup() {}
    // Gives back whatever else the test holds in the group (after the block).
    virtual void ReleaseOthers() {}
    // Undoes Startup (after the group is gone).
    virtual void Shutdown() {}

private:
    std::string m_prefix;
};

} // namespace asset_test
