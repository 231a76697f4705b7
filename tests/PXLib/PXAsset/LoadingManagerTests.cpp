// The background loading manager: request order, single loads, the ready
// gate, and both threads changing the asset tree at once.

#include "AssetTestSupport.h"
#include "LoadingManager.h"

#include <gtest/gtest.h>

#include <thread>

using namespace asset_test;

namespace {

struct tCalls {
    std::vector<std::string> order;
    std::vector<int32_t> status;
};

void Record(int32_t status, tLMFile* file, void* user)
{
    auto* c = static_cast<tCalls*>(user);
    c->order.push_back(file->Name());
    c->status.push_back(status);
}

std::atomic<int> g_loads{0};
int32_t CountingLoad(tLMLoadRecord* record)
{
    ++g_loads;
    return PXAssetPool_LoadFile(record->name, record->assets, 0) ? 1 : -1;
}

class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestType();
        PXThread_RecordMainThread();
        PXAssetPool_SetPreload(1);
        m_manager = tLoadingManager::Create();
        m_manager->Start(true);
    }
    void TearDown() override
    {
        tLoadingManager::Destroy();
        for (int i = 0; i < 3; ++i)
            PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAssetPool_SetPreload(0);
    }
    void Pump()
    {
        for (int i = 0; i < 5000 && (m_manager->IsBusy() || !Done()); ++i) {
            PXAsset_FlushReadyQueue();
            m_manager->Update();
            PXThread_Sleep(1);
        }
        PXAsset_FlushReadyQueue();
        m_manager->Update();
    }
    virtual bool Done() { return true; }
    tLoadingManager* m_manager = nullptr;
    tTempData m_data;
};

std::vector<uint8_t> FileOf(const std::string& prefix, int count, uint32_t value)
{
    ast::FileBuilder f;
    f.BeginBlock();
    for (int i = 0; i < count; ++i)
        AddTestEntry(f, prefix + std::to_string(i), value + uint32_t(i), {{0, {1, 2}}});
    f.EndBlock();
    return f.Bytes();
}

TEST_F(Loading, CallbacksComeOnTheMainThreadInRequestOrder)
{
    m_data.Write("a.ast", FileOf("a", 3, 1));
    m_data.Write("b.ast", FileOf("b", 3, 1));
    tPXAssetGroup* group = PXAssetPool_CreateGroup("//loadorder", false);
    tCalls calls;
    g_loads = 0;
    tLMFile* a1 = m_manager->Request("a", group, nullptr, CountingLoad, nullptr, Record, &calls);
    tLMFile* b = m_manager->Request("b", group, nullptr, CountingLoad, nullptr, Record, &calls);
    tLMFile* a2 = m_manager->Request("A", group, nullptr, CountingLoad, nullptr, Record, &calls);
    tLMFile* missing = m_manager->RequestFile("nothere", group, nullptr, Record, &calls);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(m_manager->Request(std::string(200, 'n').c_str(), group, nullptr, nullptr, nullptr, Record, &calls),
              nullptr);
    while (calls.order.size() < 4)
        Pump();
    EXPECT_EQ(g_loads, 2);  // one load for both requests of "a"
    EXPECT_EQ(calls.order, (std::vector<std::string>{"a", "a", "b", "nothere"}));
    EXPECT_EQ(calls.status, (std::vector<int32_t>{1, 1, 1, -1}));
    EXPECT_TRUE(tLMFile::IsReady(a1));
    EXPECT_EQ(a1->Assets().Used(), 3);

    // Released and requested again: no new load, the callback still comes.
    tLMFile::Release(a1);
    tLMFile::Release(a2);
    EXPECT_EQ(m_manager->CountKept(), 1);
    tLMFile* again = m_manager->Request("a", group, nullptr, CountingLoad, nullptr, Record, &calls);
    Pump();
    EXPECT_EQ(g_loads, 2);
    EXPECT_EQ(calls.order.size(), 5u);
    tLMFile::SetDiscardWhenDone(again);
    tLMFile::Release(again);
    EXPECT_EQ(m_manager->CountKept(), 0);
    tLMFile::Release(b);
    tLMFile::Release(missing);
}

TEST_F(Loading, PostedCallsRunOnTheMainThread)
{
    struct tArg {
        tLoadingManager* m;
        std::atomic<bool> ranOnMain{false};
    } arg{m_manager};
    tCalls calls;
    auto task = [](tLMLoadRecord* r) -> int32_t {
        auto* a = static_cast<tArg*>(r->argument);
        a->m->CallOnMainThread([](void* p) { static_cast<tArg*>(p)->ranOnMain = PXThread_IsMainThread(); }, a);
        return 1;
    };
    tLMFile* f = m_manager->Request("posted", nullptr, nullptr, task, &arg, Record, &calls);
    while (calls.order.empty())
        Pump();
    EXPECT_TRUE(arg.ranOnMain);
    tLMFile::Release(f);
}

// Both threads load, look up and release assets of shared and separate
// groups at once; run under the thread sanitizer.
TEST_F(Loading, BothThreadsChangeTheTreeSafely)
{
    constexpr int kFiles = 12;
    for (int i = 0; i < kFiles; ++i)
        m_data.Write("t" + std::to_string(i) + ".ast", FileOf("shared", 20, uint32_t(i)));
    tPXAssetGroup* shared = PXAssetPool_CreateGroup("//threads/shared", false);
    std::vector<tLMFile*> files;
    tCalls calls;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(m_manager->Request(("t" + std::to_string(i)).c_str(), shared, nullptr, CountingLoad, nullptr,
                                           Record, &calls));
    // Meanwhile the main thread makes and drops assets in the same group and
    // in implicit groups beside it.
    for (int round = 0; round < 200; ++round) {
        PXAssetPool_SetCurrentGroup(shared);
        tPXAsset* mine = PXAssetPool_GetAsset(("main" + std::to_string(round % 7)).c_str(), kTest, true);
        tPXAsset* theirs = PXAssetPool_GetAsset("shared3", kTest, false);
        tPXAsset* deep = PXAssetPool_GetAsset(("../side/s" + std::to_string(round)).c_str(), kTest, true);
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
        if (theirs)
            theirs->Release();
        mine->ReleaseDeferred();
        deep->Release();
        PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAsset_FlushReadyQueue();
        m_manager->Update();
    }
    while (calls.order.size() < size_t(kFiles))
        Pump();
    for (int32_t s : calls.status)
        EXPECT_EQ(s, 1);
    for (tLMFile* f : files) {
        tLMFile::SetDiscardWhenDone(f);
        tLMFile::Release(f);
    }
    for (int i = 0; i < 3; ++i)
        PXAsset_DeferredReleasePass(nullptr, nullptr);
    EXPECT_EQ(PXAssetPool_FindGroup("//threads/side"), nullptr);
}

}  // namespace
