// Sort bins: draw order, secondary keys asked at sort time, flush flags,
// reference counting, refusals, and keys by bin kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include <string>
#include <utility>
#include <vector>

#include "MSLight.h"
#include "PCLight.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXThread.h"

namespace {

// Records every call as "r<id>/<bucket>" or "k<id>".
class Recorder : public tPXSortBinAPI {
public:
    void Render(void* userData, int32_t bucket) override
    {
        log.push_back("r" + std::to_string(reinterpret_cast<uintptr_t>(userData)) + "/" + std::to_string(bucket));
    }
    void GetSecondaryKey(void* userData, int16_t* key) override
    {
        const auto id = reinterpret_cast<uintptr_t>(userData);
        log.push_back("k" + std::to_string(id));
        *key = answers.count(id) ? answers[id] : 0;
    }
    std::vector<std::string> log;
    std::map<uintptr_t, int16_t> answers;
};

void* Id(uintptr_t id)
{
    return reinterpret_cast<void*>(id);
}

using Log = std::vector<std::string>;

class BinSort : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(set.Init(8, 256, 64)); }
    void TearDown() override { set.Release(); }
    tPXBinSort set;
    Recorder r;
};

TEST_F(BinSort, DrawOrderIsBinThenBucketThenKeyThenAddOrder)
{
    // Keys 5, 2, 5: the item of key 2, then both of key 5 in add order.
    set.Add(3, &r, Id(1), 5, 0);
    set.Add(3, &r, Id(2), 2, 0);
    set.Add(3, &r, Id(3), 5, 0);
    // A lower bin draws first; inside a bin a lower bucket draws first.
    set.Add(1, &r, Id(4), 9, 1);
    set.Add(1, &r, Id(5), 200, 0);
    set.Flush(PXBINSORT_SORT | PXBINSORT_EMPTY);
    EXPECT_EQ(r.log, (Log{"r5/0", "r4/1", "r2/0", "r1/0", "r3/0"}));
}

TEST_F(BinSort, SecondaryKeysAreAskedOnceWhileSortingBeforeAnyDraw)
{
    r.answers = {{1, 3}, {2, 1}, {3, 3}};
    set.Add(2, &r, Id(1), 7, -1);
    set.Add(2, &r, Id(2), 7, -1);
    set.Add(2, &r, Id(3), 4, -1);
    set.Add(2, &r, Id(4), 4, 2);
    set.Flush(0);
    // Asked keys descending, newest first within a key; then bucket 1, 2, 3.
    EXPECT_EQ(r.log, (Log{"k2", "k1", "k3", "r2/1", "r4/2", "r3/3", "r1/3"}));
}

TEST_F(BinSort, FlagsZeroDrawsAndEmptiesButKeepsThePoolAndTheLights)
{
    PXThread_RecordMainThread();
    PXLight_Startup();
    auto* light = static_cast<tPXLight*>(PXAssetPool_GetAsset("//binsort_light", kPXLight_Code, true));
    ASSERT_NE(light, nullptr);
    PXLight_ClearActive();
    light->AddActive();
    set.Add(0, &r, Id(1), 0, 0);
    set.Flush(0);
    EXPECT_EQ(set.GetItemCount(), 1);
    EXPECT_EQ(PXLight_GetActiveCount(), 1);
    set.Flush(0);
    EXPECT_EQ(r.log, (Log{"r1/0"})) << "an emptied bin draws nothing";
    set.Add(0, &r, Id(2), 0, 0);
    EXPECT_EQ(set.GetItemCount(), 2);
    set.Flush(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET | PXBINSORT_KEEPLIGHTS);
    EXPECT_EQ(set.GetItemCount(), 0);
    EXPECT_EQ(PXLight_GetActiveCount(), 1);
    set.Add(0, &r, Id(3), 0, 0);
    set.Flush(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET);
    EXPECT_EQ(PXLight_GetActiveCount(), 0);
    EXPECT_EQ(r.log, (Log{"r1/0", "r2/0", "r3/0"}));
    light->Release();
}

// The calls a higher module hooks around a flush, in the recorder's log.
Recorder* g_hookLog = nullptr;

TEST_F(BinSort, FlushHooksRunBeforeTheItemsOnBeginAndAfterThemOnReset)
{
    tPXBinSortFlushHooks hooks;
    hooks.begin = [] { g_hookLog->log.push_back("begin"); };
    hooks.end = [] { g_hookLog->log.push_back("end"); };
    g_hookLog = &r;
    const tPXBinSortFlushHooks before = PXBinSort_SetFlushHooks(hooks);
    const struct {
        uint32_t flags;
        Log log;
    } cases[] = {
        {PXBINSORT_BEGIN, {"begin", "r1/0", "r2/0"}},
        {PXBINSORT_RESET, {"r1/0", "r2/0", "end"}},
        {PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY, {"begin", "r1/0", "r2/0", "end"}},
        {PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_KEEPLIGHTS, {"r1/0", "r2/0"}},
    };
    for (const auto& c : cases) {
        r.log.clear();
        set.Add(0, &r, Id(1), 0, 0);
        set.Add(3, &r, Id(2), 0, 0);
        set.Flush(c.flags);
        EXPECT_EQ(r.log, c.log) << "flags " << c.flags;
    }
    EXPECT_EQ(PXBinSort_SetFlushHooks(before).begin, hooks.begin);
    g_hookLog = nullptr;
}

TEST_F(BinSort, DisabledBinsAndUntouchedBins)
{
    set.Add(0, &r, Id(1), 0, 0);
    set.Add(1, &r, Id(2), 0, 0);
    set.SetBinEnabled(1, false);
    set.GetBin(2)->counterA = 7;  // a bin with no items keeps its counters
    set.Flush(0);
    EXPECT_EQ(r.log, (Log{"r1/0"}));
    EXPECT_EQ(set.GetBin(2)->counterA, 7);
    EXPECT_FALSE(set.GetBin(1)->inUse);
    set.SetBinEnabled(1, true);
    set.Flush(0);
    EXPECT_EQ(r.log, (Log{"r1/0"})) << "the disabled bin was emptied";
}

TEST_F(BinSort, InitIsCountedAndOnlyTheFirstSizesCount)
{
    EXPECT_TRUE(set.Init(2, 4, 8));
    EXPECT_EQ(set.GetRefCount(), 2);
    EXPECT_EQ(set.GetNumKeys(), 256);
    EXPECT_EQ(set.GetCapacity(), 64);
    set.Release();
    EXPECT_EQ(set.GetCapacity(), 64) << "storage stays until the last release";
    set.Release();
    EXPECT_EQ(set.GetCapacity(), 0);
    EXPECT_FALSE(set.Add(0, &r, Id(1), 0, 0));
    ASSERT_TRUE(set.Init(8, 256, 64));
}

TEST_F(BinSort, AddsOutsideTheSetAreRefusedAndCounted)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(set.Add(0, &r, Id(i), i % 256, 0));
    EXPECT_FALSE(set.Add(0, &r, Id(99), 0, 0));
    EXPECT_FALSE(set.Add(8, &r, Id(99), 0, 0));
    EXPECT_FALSE(set.Add(-1, &r, Id(99), 0, 0));
    EXPECT_FALSE(set.Add(0, &r, Id(99), 256, 0));
    EXPECT_FALSE(set.Add(0, &r, Id(99), 0, 256));
    EXPECT_FALSE(set.Add(0, &r, Id(99), 0, -2));
    const tPXBinSortRefusals& n = set.GetRefusals();
    EXPECT_EQ(n.capacity, 1u);
    EXPECT_EQ(n.bin, 2u);
    EXPECT_EQ(n.key, 1u);
    EXPECT_EQ(n.secondaryKey, 2u);
    set.Flush(PXBINSORT_SORT | PXBINSORT_EMPTY | PXBINSORT_RESET);
    EXPECT_EQ(r.log.size(), 64u);

    // An answer outside the keys drops that item only.
    r.log.clear();
    r.answers = {{1, 300}};
    set.Add(0, &r, Id(1), 0, -1);
    set.Add(0, &r, Id(2), 0, 0);
    set.Flush(0x1B);
    EXPECT_EQ(r.log, (Log{"k1", "r2/0"}));
    EXPECT_EQ(set.GetRefusals().secondaryKey, 3u);
}

// A set sorted again before it was emptied draws each item once per flush.
TEST_F(BinSort, SortingABinThatWasNotEmptiedNeverLinksAnItemTwice)
{
    set.Add(0, &r, Id(1), 0, 0);
    set.Flush(PXBINSORT_SORT);
    set.Add(0, &r, Id(2), 0, 0);
    set.Flush(PXBINSORT_SORT);
    set.Flush(PXBINSORT_NODEFAULT);  // draws the last sort again
    EXPECT_EQ(r.log, (Log{"r1/0", "r2/0", "r2/0"}));
}

TEST_F(BinSort, CurrentSetKindsAndMaterialCounters)
{
    PXBinSort_SetCurrent(&set);
    PXBinSort_SetDefaultKinds();
    EXPECT_EQ(PXBinSort_GetBinKind(1), PXBINKIND_LAYER);
    EXPECT_EQ(PXBinSort_GetBinKind(2), PXBINKIND_MATERIAL);
    EXPECT_EQ(PXBinSort_GetBinKind(3), PXBINKIND_DEPTH);
    PXBinSort_SetBinKind(4, PXBINKIND_DISTANCE);

    // A material without an id takes counter A's value and keeps it.
    int16_t materialA = -1, materialB = -1;
    EXPECT_EQ(PXBinSort_TakeSortId(&materialA, PXBinSort_GetCounterA(2)), 0);
    EXPECT_EQ(PXBinSort_TakeSortId(&materialB, PXBinSort_GetCounterA(2)), 1);
    EXPECT_EQ(PXBinSort_TakeSortId(&materialA, PXBinSort_GetCounterA(2)), 0);
    EXPECT_EQ(*PXBinSort_GetCounterA(2), 2);

    // The sort resets the counters of a bin it sorts.
    ASSERT_TRUE(PXBinSort_Add(2, &r, Id(1), materialA, 0));
    PXBinSort_Draw(0x1B);
    EXPECT_EQ(*PXBinSort_GetCounterA(2), 0);
    PXBinSort_SetKindEnabled(PXBINKIND_MATERIAL, false);
    EXPECT_FALSE(set.GetBin(2)->enabled);
    EXPECT_TRUE(set.GetBin(3)->enabled);
    PXBinSort_SetCurrent(nullptr);
    PXBinSort_SetBinKind(4, PXBINKIND_ADDORDER);
}

}  // namespace
