// Bitmap entries read from asset files: the header in each version, the
// level-drop table, parts, borders and cell maps, and the entries that must
// not load.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PXAssetGroup.h"
#include "PXBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using bitmap_test::tEntry;

// Each test works in an asset group of its own. Load writes the entries to a file, reads it into
// the block and flushes the ready queue, and Get then finds a bitmap by its full path in that
// group. Nothing is ready before the flush, so a test that needs the state in between calls the
// pool itself.
class BitmapLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen.made);
        // The counter lives as long as the process, so successive tests get //bmload0, //bmload1
        // and so on, and no test finds bitmaps under the group name of an earlier one.
        static int serial = 0;
        group = "//bmload" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
    }
    void TearDown() override
    {
        // The block lets go of its bitmaps first, then the current group is changed to the root,
        // so that the group being deleted is neither held by the block nor current.
        block.ReleaseAll();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
    }
    // Writes and loads the entries; the file load's result.
    bool Load(const std::vector<std::pair<std::string, tEntry>>& entries)
    {
        data.Write("bitmaps.ast", bitmap_test::File(entries));
        // Tests call Load in a loop with the same block and file name; what the last round loaded
        // is released before the new file is read.
        block.ReleaseAll();
        const bool ok = PXAssetPool_LoadFile("bitmaps.ast", &block, 0);
        // The flush runs whether or not the load succeeded, and the result handed back is that of
        // the file, not of the single entries.
        PXAsset_FlushReadyQueue();
        return ok;
    }
    tPXBitmap* Get(const std::string& name) { return tPXBitmap::Find((group + "/" + name).c_str()); }

    bitmap_test::tRecordingScreen screen;
    asset_test::tTempData data;
    tPXAssetBlock block;
    std::string group;
};

TEST_F(BitmapLoad, HeaderOfEachVersionAndTheLevelDropTable)
{
    // The last drop in a list also serves the levels after it: {1, 2, 3} gives 3 at level 15, {5}
    // gives 5 everywhere, and an empty list gives 0. The fifth case fills twelve drops, so level 2
    // reads 5 and level 15 repeats the last one, 4.
    struct Case {
        uint32_t version;
        uint8_t kind, channels;
        std::vector<int8_t> drops;
        uint8_t wantKind, wantDynamic, wantChannels;
        int8_t want0, want2, want15;
    } cases[] = {
        {4, 0, 2, {1, 2, 3}, 0, 0, 2, 1, 3, 3},       // version 4 reads the channel count
        {3, 0, 2, {5}, 0, 0, 4, 5, 5, 5},             // versions 2 and 3 keep 4
        {2, 6, 1, {}, 0, 1, 4, 0, 0, 0},              // version 2 "Dynamic" loads as "Normal", dynamic
        {3, 6, 1, {1, 2, 3, 4, 5}, 6, 0, 4, 1, 3, 5}, // version 3 stays "Dynamic"
        {4, 6, 4, {7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4}, 6, 0, 4, 7, 5, 4},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        tEntry e;
        e.version = c.version;
        e.kind = c.kind;
        e.channels = c.channels;
        e.levelDrops = c.drops;
        e.texels.assign(64, 0x11);
        // A part after the fixed bytes: a header read one byte off loses its path.
        e.partFlags = PXBITMAP_PART_COMPOSITE;
        e.parts = {"piece" + std::to_string(i)};
        const std::string name = "b" + std::to_string(i++);
        ASSERT_TRUE(Load({{name, e}}));
        tPXBitmap* b = Get(name);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->IsReady());
        EXPECT_EQ(b->Header().kind, c.wantKind);
        EXPECT_EQ(b->Header().dynamic, c.wantDynamic);
        EXPECT_EQ(b->Header().channelCount, c.wantChannels);
        EXPECT_EQ(b->GetLevelDrop(0), c.want0);
        EXPECT_EQ(b->GetLevelDrop(2), c.want2);
        EXPECT_EQ(b->GetLevelDrop(15), c.want15);
        ASSERT_EQ(b->CountParts(), 1);
        // The part did not exist: it is made empty, to be filled by its own entry.
        ASSERT_NE(b->GetPart(0), nullptr);
        // The counter was already advanced when the entry was named, so the part of this round is
        // numbered i - 1.
        EXPECT_STREQ(b->GetPart(0)->GetName(), ("piece" + std::to_string(i - 1)).c_str());
        EXPECT_FALSE(b->GetPart(0)->IsReady());
    }
}

TEST_F(BitmapLoad, PartsBordersAndCellMaps)
{
    tEntry part;
    part.sizes[4] = 3;
    part.texels.assign(64, 0x22);
    tEntry framed;
    framed.partFlags = PXBITMAP_PART_BORDERS;
    // Each border is a position and an axis: two cuts on axis 0 at 1 and 3, then the same two on
    // axis 1.
    framed.borders = {{1, 0}, {3, 0}, {1, 1}, {3, 1}};
    framed.texels.assign(64, 0x33);
    tEntry cells;
    cells.partFlags = PXBITMAP_PART_COMPOSITE | PXBITMAP_PART_CELLMAP;
    cells.parts = {"part"};
    // Three by two cells need exactly the six values that follow, the last of them at index 5.
    cells.cellW = 3;
    cells.cellH = 2;
    cells.cells = {1, 2, 3, 4, 5, 6};
    cells.texels.assign(64, 0x44);
    tEntry sizesOnly = cells;
    // With the size flag in place of the map flag the entry carries 3 x 2 but no cells, so the
    // dimensions must load while the map pointer stays null.
    sizesOnly.partFlags = PXBITMAP_PART_COMPOSITE | PXBITMAP_PART_CELLSIZE;
    sizesOnly.cells.clear();
    ASSERT_TRUE(Load({{"part", part}, {"framed", framed}, {"cells", cells}, {"sizes", sizesOnly}}));

    tPXBitmap* f = Get("framed");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->CountBorders(), 4);
    EXPECT_EQ(f->GetBorder(1).position, 3);
    EXPECT_EQ(f->GetBorder(2).axis, 1);
    tPXBitmap* c = Get("cells");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->CountParts(), 1);
    EXPECT_EQ(c->GetPart(0), Get("part"));
    EXPECT_EQ(c->GetPart(0)->Header().originX, 3);
    ASSERT_NE(c->CellMap(), nullptr);
    EXPECT_EQ(c->CellMapWidth(), 3u);
    EXPECT_EQ(c->CellMap()[5], 6);
    tPXBitmap* s = Get("sizes");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->CellMapHeight(), 2u);
    EXPECT_EQ(s->CellMap(), nullptr);

    // Each composite holds a reference on its part and gives it back at its end.
    tPXBitmap* p = Get("part");
    // The extra reference keeps the part alive through ReleaseAll, so its count can still be read
    // afterwards. The drop of 3 is one for the block and one for each of the two composites.
    p->AddRef();
    const int32_t held = p->GetRefCount();
    block.ReleaseAll();
    EXPECT_EQ(p->GetRefCount(), held - 3) << "the block and both composites let go";
    p->Release();
}

TEST_F(BitmapLoad, BadHeadersLoadNothing)
{
    tEntry good;
    good.texels.assign(64, 0x55);
    struct Case {
        const char* what;
        tEntry e;
    };
    std::vector<Case> cases;
    // Every case starts from a copy of the good entry and changes one aspect of it, so a case that
    // loads points at the check that let it through.
    auto add = [&](const char* what, auto change) {
        tEntry e = good;
        change(e);
        cases.push_back({what, e});
    };
    add("version 1", [](tEntry& e) { e.version = 1; });
    add("version 5", [](tEntry& e) { e.version = 5; });
    // Twelve drops load in the version test above, so thirteen is the first count that has to be
    // refused.
    add("13 level drops", [](tEntry& e) { e.levelDrops.assign(13, 1); });
    // The count written claims 200 while 16 values are supplied, so a reader that believes it
    // would run past the table.
    add("200 level drops", [](tEntry& e) {
        e.levelDrops.assign(16, 1);
        e.levelDropCount = 200;
    });
    add("more parts than data", [](tEntry& e) {
        e.partFlags = PXBITMAP_PART_COMPOSITE;
        e.parts = {"a"};
        // One path is present but the count claims 268435456, which has to be refused before
        // storage is set aside or paths are read.
        e.partCount = 0x10000000;
    });
    add("more borders than data", [](tEntry& e) {
        e.partFlags = PXBITMAP_PART_BORDERS;
        e.borders = {{1, 0}, {2, 0}};
        e.borderCount = 70000;
    });
    add("cell map past the entry", [](tEntry& e) {
        e.partFlags = PXBITMAP_PART_COMPOSITE | PXBITMAP_PART_CELLMAP;
        // The product is 10000000000 cells, which does not fit in 32 bits: it would wrap to
        // 1410065408, so a size check has to multiply in a wider type.
        e.cellW = 100000;
        e.cellH = 100000;
        e.cells = {1, 2};
    });
    add("empty part path", [](tEntry& e) {
        e.partFlags = PXBITMAP_PART_COMPOSITE;
        e.parts = {""};
    });
    add("part path of 300 characters", [](tEntry& e) {
        e.partFlags = PXBITMAP_PART_COMPOSITE;
        e.parts = {std::string(300, 'x')};
    });
    int i = 0;
    std::vector<std::pair<std::string, tEntry>> entries;
    for (const Case& c : cases)
        entries.push_back({"bad" + std::to_string(i++), c.e});
    entries.push_back({"fine", good});
    // The file's result is not checked here, because the test is about what became of each entry.
    Load(entries);
    for (int k = 0; k < i; ++k) {
        SCOPED_TRACE(cases[size_t(k)].what);
        tPXBitmap* b = Get("bad" + std::to_string(k));
        // A refused entry still exists under its name, but it must not be ready or keep any parts,
        // borders or cells read before the fault was found.
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->IsReady());
        EXPECT_EQ(b->CountParts(), 0);
        EXPECT_EQ(b->CountBorders(), 0);
        EXPECT_EQ(b->CellMap(), nullptr);
    }
    tPXBitmap* fine = Get("fine");
    ASSERT_NE(fine, nullptr);
    EXPECT_TRUE(fine->IsReady()) << "the entries after a bad one still load";
}

}  // namespace

namespace {

// The loading thread reads the entry; the texture is made on the main thread
// when the ready queue is flushed.
TEST_F(BitmapLoad, ReadOnTheLoadingThreadMadeReadyOnTheMainThread)
{
    tEntry e;
    e.texels.assign(64, 0x66);
    data.Write("threaded.ast", bitmap_test::File({{"threaded", e}}));
    // The group is taken on the main thread and set again inside the loader, so the entry lands
    // where Get looks for it.
    tPXAssetGroup* target = PXAssetPool_GetCurrentGroup();
    bool loaded = false;
    std::thread loader([&] {
        PXAssetPool_SetCurrentGroup(target);
        loaded = PXAssetPool_LoadFile("threaded.ast", &block, 0);
    });
    // Joining first means that the flag and the bitmap are read after the loader has finished with
    // them.
    loader.join();
    ASSERT_TRUE(loaded);
    auto* b = static_cast<tPCBitmap*>(Get("threaded"));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsReady());
    EXPECT_EQ(b->m_texture.texture, nullptr);
    // Calls logged up to here are dropped, so the single CreateTexture counted below must come
    // from the flush.
    screen.log.Clear();
    PXAsset_FlushReadyQueue();
    EXPECT_TRUE(b->IsReady());
    EXPECT_NE(b->m_texture.texture, nullptr);
    EXPECT_EQ(screen.log.Only({"CreateTexture"}).size(), 1u);
}

}  // namespace

namespace {

// A file loaded twice (a menu font that is also the default font) is freed
// twice in either order: the first free leaves the group and its bitmap to the
// other block, the second takes the group away, once.
TEST_F(BitmapLoad, AFileLoadedTwiceIsFreedTwiceInEitherOrder)
{
    tEntry e;
    e.texels.assign(64, 0x42);
    data.Write("twice.ast", bitmap_test::File({{"page", e}}));
    // The second round loads the same file again after its group has gone, so it also shows that a
    // complete free leaves nothing in the way of a new load.
    for (const bool firstFreedFirst : {true, false}) {
        SCOPED_TRACE(firstFreedFirst ? "first freed first" : "second freed first");
        // The bitmaps land in a group named after the file at the root, outside the fixture's own
        // group, so TearDown does not remove them and the test must free both blocks.
        tPXAssetBlock* first = PXBitmap_LoadAssetFile("twice.ast");
        tPXAssetBlock* second = PXBitmap_LoadAssetFile("twice.ast");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(first->Group(), second->Group());
        ASSERT_NE(PXAssetPool_FindGroup("//twice.ast"), nullptr);
        PXBitmap_FreeAssetFile(firstFreedFirst ? first : second);
        ASSERT_NE(PXAssetPool_FindGroup("//twice.ast"), nullptr) << "the other block still holds the page";
        EXPECT_NE(tPXBitmap::Find("//twice.ast/page"), nullptr);
        PXBitmap_FreeAssetFile(firstFreedFirst ? second : first);
        EXPECT_EQ(PXAssetPool_FindGroup("//twice.ast"), nullptr);
    }
}

}  // namespace
