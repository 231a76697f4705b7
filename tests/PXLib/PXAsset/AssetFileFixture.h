#pragma once
// The fixture of tests that read asset files: a group of its own per test,
// files of entries written with asttool's builder and loaded into that group,
// and the block that holds what they load. The group goes at teardown.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PXAssetGroup.h"
#include "PXLib/PXAsset/AssetTestSupport.h"

namespace asset_test {

class tAssetFileFixture : public ::testing::Test {
protected:
    // Groups are named `prefix` plus a serial number.
    explicit tAssetFileFixture(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override
    {
        PXThread_RecordMainThread();
        Startup();
        static int serial = 0;
        group = m_prefix + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
    }
    void TearDown() override
    {
        block.ReleaseAll();
        ReleaseOthers();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
    }
    // Registers the asset types the test reads (before the group is made).
    virtual void Startup() {}
    // Gives back whatever else the test holds in the group (after the block).
    virtual void ReleaseOthers() {}

    // Writes the entries as one block to `file` and reads it into this
    // test's group, then runs the ready queue; the load's result.
    bool Load(const std::function<void(ast::FileBuilder&)>& entries, bool big = false, const std::string& file = "a.ast",
              tPXAssetBlock* into = nullptr)
    {
        ast::FileBuilder f(big);
        f.BeginBlock();
        entries(f);
        f.EndBlock();
        return LoadBytes(f.Bytes(), file, into ? *into : block);
    }
    // Writes the bytes to `file` and reads it into this test's group.
    bool LoadBytes(const std::vector<uint8_t>& bytes, const std::string& file, tPXAssetBlock& into)
    {
        data.Write(file, bytes);
        PXAssetPool_EnterGroup(group.c_str());
        const bool ok = PXAssetPool_LoadFile(file.c_str(), &into, 0);
        PXAsset_FlushReadyQueue();
        return ok;
    }

    std::string group;
    tTempData data;
    tPXAssetBlock block;

private:
    std::string m_prefix;
};

} // namespace asset_test
