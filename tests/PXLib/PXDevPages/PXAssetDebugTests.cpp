// The developer menu's pages on the headless screen, played through with
// pushed input for user 0: the root page and its added entries, a group's
// page, an asset's page and its reference counts, the heap's breakdown.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"

#include "PXAsset.h"
#include "PXAssetDebug.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "PXVars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace debug_page_test;

namespace {

int CountingEntry(void* user)
{
    ++*static_cast<int*>(user);
    return tPXAssetDebugList::kActionStay;
}

std::vector<std::string> Column(const std::vector<std::vector<std::string>>& rows, int column)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row[size_t(column)]);
    return out;
}

class AssetDebugPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        if (!screen.Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        asset_test::TestType();
        PXAssetDebugList_SetViewInput(tPageDriver::Drive, &driver);
    }
    void TearDown() override
    {
        PXAssetDebugList_SetViewInput(nullptr, nullptr);
        PXAssetDebug_ClearEntries();
    }
    // A test asset in the group at `path` (made when missing), one reference.
    static tPXAsset* MakeAsset(const std::string& path)
    {
        tPXAsset* asset = PXAssetPool_GetAsset(path.c_str(), asset_test::kTest, true);
        EXPECT_NE(asset, nullptr) << path;
        return asset;
    }
    tDebugPageScreen screen;
    tPageDriver driver;
};

TEST_F(AssetDebugPages, TheRootListsItsEntriesAndUpToEightAddedOnes)
{
    int chosen = 0;
    for (int i = 0; i < 9; ++i)
        PXAssetDebug_AddMenuEntry(nullptr, CountingEntry, &chosen, nullptr, ("Extra " + std::to_string(i)).c_str());
    EXPECT_EQ(PXAssetDebug_GetEntryCount(), 8) << "the ninth is left out";
    PXScreen_SetClearColour(0x00123456u);
    const uint32_t flags = PXScreen_GetClearFlags();
    driver.choices = {7 + 7, tPageDriver::kClose};
    PXAssetDebug_RunMenu();

    ASSERT_GE(driver.pages.size(), 1u);
    std::vector<std::string> expected = {"Display Assets",
                                         "Memory Debug Options",
                                         "Memory Breakdown (Heap 0)",
                                         "Dump Claim List",
                                         "Dump Claim List (Unmarked Only)",
                                         "Mark all current claims",
                                         "Sound Test"};
    for (int i = 0; i < 8; ++i)
        expected.push_back("Extra " + std::to_string(i));
    EXPECT_EQ(Column(driver.pages[0], 0), expected);
    EXPECT_EQ(chosen, 1) << "the last extra entry was chosen; the page stays";
    EXPECT_EQ(PXScreen_GetClearColour(), 0x00123456u) << "the menu's clear colour is put back";
    EXPECT_EQ(PXScreen_GetClearFlags(), flags);
    EXPECT_FALSE(PXAssetDebug_IsMenuOpen());
}

TEST_F(AssetDebugPages, DumpingTheClaimListClosesTheMenuAndTheMenuGivesBackTheThreadsClaim)
{
    tPXThreadData* thread = PXThread_GetData();
    const int32_t before = thread->heapNumber;
    thread->heapNumber = 3;
    driver.choices = {3};
    PXAssetDebug_BeginMenu();
    PXAssetDebug_RunMenu();
    EXPECT_EQ(driver.pages.size(), 1u);
    EXPECT_FALSE(driver.last == nullptr);
    EXPECT_GT(driver.limit, 1900) << "closed at the choice, not by running out of input";
    EXPECT_EQ(thread->heapNumber, 0) << "the memory tools claim from heap 0";
    PXAssetDebug_EndMenu();
    EXPECT_EQ(thread->heapNumber, 3) << "the claim in force before the menu";
    thread->heapNumber = before;
}

TEST_F(AssetDebugPages, ThePanelsNameTheSourceTheNextAndTheFirstMadeFromOne)
{
    auto* source = static_cast<tPXAssetReferenceable*>(MakeAsset("//DebugPages/Refs/source"));
    ASSERT_NE(source->CreateChunk(asset_test::kData, 0x2a), nullptr);
    auto* first = static_cast<tPXAssetReferenceable*>(MakeAsset("//DebugPages/Refs/first"));
    auto* second = static_cast<tPXAssetReferenceable*>(MakeAsset("//DebugPages/Refs/Sub/second"));
    ASSERT_TRUE(first->SetReference(source, 3));
    ASSERT_TRUE(second->SetReference(source, 5));
    // The newest referencer leads the source's list; groups print as the
    // engine writes their paths.
    const struct {
        tPXAsset* asset;
        std::vector<std::string> asset_lines;
        std::vector<std::string> chunk_lines;
    } cases[] = {
        {source, {"Ref Child:\t" R"(\\debugpages\refs\sub\second)"}, {"Ref Child\t" R"(\\debugpages\refs\sub\second2a)"}},
        {second,
         {"Ref Parent:\t" R"(\\debugpages\refs\source)", "Ref Flags:\t5", "Ref Sibling:\t" R"(\\debugpages\refs\first)"},
         {"Ref Parent\t" R"(\\debugpages\refs\source2a)", "Asset Ref Flags \t5", "Ref Sibling\t" R"(\\debugpages\refs\first2a)"}},
        {first, {"Ref Parent:\t" R"(\\debugpages\refs\source)", "Ref Flags:\t3"},
         {"Ref Parent\t" R"(\\debugpages\refs\source2a)", "Asset Ref Flags \t3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PXAssetDebug_ReferenceLines(c.asset), c.asset_lines) << c.asset->GetName();
        EXPECT_EQ(PXAssetDebug_ChunkReferenceLines(c.asset->FirstChunk()), c.chunk_lines) << c.asset->GetName();
    }
    tPXAsset* plain = MakeAsset("//DebugPages/Refs/plain");
    ASSERT_NE(plain->CreateChunk(asset_test::kData, 1), nullptr);
    EXPECT_TRUE(PXAssetDebug_ReferenceLines(plain).empty());
    EXPECT_TRUE(PXAssetDebug_ChunkReferenceLines(plain->FirstChunk()).empty());
}

TEST_F(AssetDebugPages, AGroupPageListsGroupsAndAssetsByNameWithSizes)
{
    for (const char* name : {"//DebugPages/Browse/zeta", "//DebugPages/Browse/alpha", "//DebugPages/Browse/Sub/x"})
        MakeAsset(name);
    tPXAssetGroup* group = PXAssetPool_FindGroup("//DebugPages/Browse");
    ASSERT_NE(group, nullptr);
    group->GetTotalSize(true);
    driver.choices = {tPageDriver::kBack};
    EXPECT_EQ(PXAssetDebug_ShowGroup(group), tPXAssetDebugList::kResultBack);
    ASSERT_EQ(driver.pages.size(), 1u);
    EXPECT_EQ(Column(driver.pages[0], 0), (std::vector<std::string>{"alpha", "sub", "zeta"}));
    for (const auto& row : driver.pages[0])
        EXPECT_NE(row[1].find(" B"), std::string::npos) << row[0] << ": " << row[1];
}

TEST_F(AssetDebugPages, AGroupPageGroupsItsRowsByIconThenName)
{
    // Icons in the debug-asset group: the groups', the test type's and the
    // one of types without their own.
    for (const char* icon : {"Group", "TEST", "AssetUnknown"})
        ASSERT_NE(PXAssetPool_GetAsset((std::string("//Orvane/DebugAsset/") + icon).c_str(), kPXBitmap_Code, true),
                  nullptr);
    PXAssetDebug_Init();
    PXAssetEx_RegisterTypes();
    for (const char* name : {"//DebugPages/Icons/zed", "//DebugPages/Icons/ant"})
        MakeAsset(name);
    for (const char* name : {"mid", "bee"})
        ASSERT_TRUE(PXAssetPool_AddToGroup(new tPXAssetEx(name, PXAssetEx_GetType()),
                                           (std::string("//DebugPages/Icons/") + name).c_str()));
    for (const char* name : {"//DebugPages/Icons/Yak/x", "//DebugPages/Icons/Cat/x"})
        MakeAsset(name);
    tPXAssetGroup* group = PXAssetPool_FindGroup("//DebugPages/Icons");
    ASSERT_NE(group, nullptr);
    group->GetTotalSize(true);
    driver.choices = {tPageDriver::kBack};
    PXAssetDebug_ShowGroup(group);
    PXAssetDebug_Shutdown();
    ASSERT_EQ(driver.pages.size(), 1u);
    // Three runs of one icon each, names in order inside a run; the runs
    // stand in the order of their icons' addresses.
    std::vector<std::vector<std::string>> runs = {{"ant", "zed"}, {"bee", "mid"}, {"cat", "yak"}};
    const std::vector<std::string> labels = Column(driver.pages[0], 0);
    bool found = false;
    std::sort(runs.begin(), runs.end());
    do {
        std::vector<std::string> order;
        for (const auto& run : runs)
            order.insert(order.end(), run.begin(), run.end());
        found = found || order == labels;
    } while (std::next_permutation(runs.begin(), runs.end()));
    EXPECT_TRUE(found) << ::testing::PrintToString(labels);
}

TEST_F(AssetDebugPages, EngineAssetsCannotBeReleasedFromTheMenu)
{
    const struct {
        const char* path;
        bool release;
    } cases[] = {{"//Orvane/DebugPagesTest/kept", false}, {"//DebugPages/Free/loose", true}};
    for (const auto& c : cases) {
        tPageDriver pages;
        PXAssetDebugList_SetViewInput(tPageDriver::Drive, &pages);
        tPXAsset* asset = MakeAsset(c.path);
        pages.choices = {tPageDriver::kClose};
        PXAssetDebug_ShowAsset(asset);
        ASSERT_EQ(pages.pages.size(), 1u);
        const std::vector<std::string> labels = Column(pages.pages[0], 0);
        EXPECT_EQ(std::count(labels.begin(), labels.end(), "Release"), c.release ? 1 : 0) << c.path;
        EXPECT_EQ(labels.back(), "Increment Reference Count");
    }
    PXAssetDebugList_SetViewInput(tPageDriver::Drive, &driver);
}

TEST_F(AssetDebugPages, AnAssetWithChunksOffersThemByTypeThenKey)
{
    tPXAsset* bare = MakeAsset("//DebugPages/Chunks/bare");
    tPXAsset* asset = MakeAsset("//DebugPages/Chunks/chunked");
    ASSERT_NE(asset->CreateChunk(asset_test::kData, 12), nullptr);
    ASSERT_NE(asset->CreateChunk(asset_test::kData, 3), nullptr);

    driver.choices = {tPageDriver::kClose};
    PXAssetDebug_ShowAsset(bare);
    ASSERT_EQ(driver.pages.size(), 1u);
    EXPECT_EQ(Column(driver.pages[0], 0)[0], "Release") << "no chunks, no chunk page";

    driver = tPageDriver{};
    driver.choices = {0, tPageDriver::kBack};
    PXAssetDebug_ShowAsset(asset);
    ASSERT_EQ(driver.pages.size(), 2u);
    EXPECT_EQ(Column(driver.pages[0], 0)[0], "Browse Chunks");
    EXPECT_EQ(Column(driver.pages[1], 0), (std::vector<std::string>{"003", "012"}));
    EXPECT_EQ(Column(driver.pages[1], 2), (std::vector<std::string>{"Data", "Data"}));
}

TEST_F(AssetDebugPages, DecrementingTheLastReferenceReleasesTheAssetAndTheGroupPageComesBackWithoutIt)
{
    MakeAsset("//DebugPages/Gone/keep");
    tPXAsset* last = MakeAsset("//DebugPages/Gone/last");
    // As a loaded asset whose file was let go once: one reference left.
    last->AddRef();
    EXPECT_FALSE(last->Release());
    ASSERT_EQ(last->GetRefCount(), 1);
    tPXAssetGroup* group = PXAssetPool_FindGroup("//DebugPages/Gone");
    const int destroyed = asset_test::g_destroyed;
    // "last" on the group page, then "Decrement Reference Count" (after
    // "Release"); the page comes back; back.
    driver.choices = {1, 1, tPageDriver::kBack};
    int runs = 0;
    while (PXAssetDebug_ShowGroup(group) != tPXAssetDebugList::kResultBack && ++runs < 4) {
    }
    EXPECT_EQ(runs, 1) << "rebuilt once";
    EXPECT_EQ(asset_test::g_destroyed, destroyed + 1);
    ASSERT_EQ(driver.pages.size(), 3u);
    EXPECT_EQ(Column(driver.pages[0], 0), (std::vector<std::string>{"keep", "last"}));
    EXPECT_EQ(Column(driver.pages[2], 0), (std::vector<std::string>{"keep"}));
}

TEST_F(AssetDebugPages, TheBreakdownShowsFilesWithTheirLines)
{
#if defined(WF_HEAP_MALLOC) && WF_HEAP_MALLOC
    GTEST_SKIP() << "the heap is plain malloc here: it keeps no claim records to break down";
#endif
    driver.choices = {2};
    for (int i = 0; i < 12; ++i)
        driver.choices.push_back(0);  // down the first records to a file
    PXAssetDebug_RunMenu();
    ASSERT_GE(driver.pages.size(), 2u);
    bool line = false;
    for (const auto& page : driver.pages)
        for (const auto& row : page)
            line = line || (row[3].rfind("Line ", 0) == 0 && row[2].find("Max") != std::string::npos);
    EXPECT_TRUE(line) << "a leaf shows its count, average, largest and line";
}

} // namespace

// The variable page: values as text (long strings cut), sorted by name; a
// variable's menu offers changes by type unless the variable is read-only,
// and the changes land in the block.
TEST_F(AssetDebugPages, VariablesShowTheirValuesAndChangeThroughTheirMenus)
{
    PXAssetEx_RegisterTypes();
    auto* ex = new tPXAssetEx("vars", PXAssetEx_GetType());
    ASSERT_TRUE(PXAssetPool_AddToGroup(ex, "//DebugPages/Vars/vars"));
    tPXVars& v = ex->Vars();
    ASSERT_TRUE(v.Init(5, 64));
    const int32_t seven = 7;
    const float half = 0.5f;
    ASSERT_NE(v.DefineVar(0, tPXVars::kStringOwned, "ten", PXAsset_Code("ten "), 0, "abcdefghij", 0), nullptr);
    ASSERT_NE(v.DefineVar(1, tPXVars::kStringOwned, "eleven", PXAsset_Code("elev"), 0, "abcdefghijk", 0), nullptr);
    ASSERT_NE(v.DefineVar(2, tPXVars::kInt, "count", PXAsset_Code("cnt "), 0, &seven, 0), nullptr);
    ASSERT_NE(v.DefineVar(3, tPXVars::kInt, "fixed", PXAsset_Code("fix "), 0x10, &seven, 0), nullptr);
    ASSERT_NE(v.DefineVar(4, tPXVars::kFrac, "ratio", PXAsset_Code("rat "), 0, &half, 0), nullptr);

    // Asset page: "Browse Variables" (the first entry); the variable page;
    // "count" (first by name) and its "Increment value"; back from there.
    driver.choices = {0, 0, 1};
    PXAssetDebug_ShowAsset(ex);
    ASSERT_GE(driver.pages.size(), 3u);
    EXPECT_EQ(driver.pages[0][0][0], "Browse Variables");
    const std::vector<std::vector<std::string>>& page = driver.pages[1];
    EXPECT_EQ(Column(page, 0), (std::vector<std::string>{"count", "eleven", "fixed", "ratio", "ten"}));
    EXPECT_EQ(Column(page, 1), (std::vector<std::string>{"7", "abcdefgh...", "7", "0.500", "abcdefghij"}));
    EXPECT_EQ(Column(driver.pages[2], 0),
              (std::vector<std::string>{"Set Breakpoint on Write", "Increment value", "Decrement value", "Set to 0",
                                        "Set to 0xffffffff"}));
    EXPECT_EQ(v.GetInt(PXAsset_Code("cnt ")), 8);

    const struct {
        int row;  // on the variable page
        std::vector<std::string> menu;
    } menus[] = {
        {2, {"Set Breakpoint on Write"}},  // a read-only integer
        {4, {"Set Breakpoint on Write", "Set to null string", "Set to 'Test String'"}},
    };
    for (const auto& m : menus) {
        tPageDriver pages;
        PXAssetDebugList_SetViewInput(tPageDriver::Drive, &pages);
        pages.choices = {0, m.row, tPageDriver::kBack};
        PXAssetDebug_ShowAsset(ex);
        ASSERT_GE(pages.pages.size(), 3u);
        EXPECT_EQ(Column(pages.pages[2], 0), m.menu) << m.row;
    }
    PXAssetDebugList_SetViewInput(tPageDriver::Drive, &driver);
}
