// Asset files: byte orders, blocks, entry forms, reloads and damaged files.

#include "AssetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace asset_test;

namespace {

// Builds asset files in memory, writes them out through m_data and reads them back through the
// pool into a tPXAssetBlock, whose slots follow the order of the file. The fixture makes a
// numbered group of its own current for each test, so plain names such as "x" are looked up there.
// A block holds references to the assets it lists, so tests end by releasing their blocks, and a
// Find that then returns null shows that an asset is gone. Preload, the current group and
// deferReady outlive a test, so they have to be set again.
class AssetFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestType();
        // The loops over {0, 1} below leave preload at 1; without this the next test in the same
        // process would start with it on.
        PXAssetPool_SetPreload(0);
        // Static, because googletest makes a new fixture object for each test: the first gets
        // //filetest0, the next //filetest1.
        static int serial = 0;
        m_group = "//filetest" + std::to_string(serial++);
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
        PXAssetPool_CreateGroup(m_group.c_str(), true);
    }
    void TearDown() override { PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot()); }
    // The lookup returns a counted reference, which is given back at once so that checks of
    // GetRefCount() are not one too high. The pointer is therefore borrowed and stays good only
    // while a block holds the asset.
    tTestAsset* Find(const char* name)
    {
        tPXAsset* a = PXAssetPool_GetAsset(name, kTest, false);
        if (a)
            a->DropRef();
        return static_cast<tTestAsset*>(a);
    }
    tTempData m_data;
    std::string m_group;
};

// The inner lists pair a chunk id with its words: "three" has chunk 0 with {7} and chunk 5 with
// {8, 9}. The test of damaged files patches these bytes at fixed offsets and cuts them from the
// end, so a change to the entries here can move its targets.
std::vector<uint8_t> ThreeAssets(bool big)
{
    ast::FileBuilder f(big);
    f.BeginBlock();
    AddTestEntry(f, "one", 11, {{0, {1, 2, 3}}});
    AddTestEntry(f, "two", 22);
    f.EndBlock();
    f.BeginBlock();
    AddTestEntry(f, "three", 33, {{0, {7}}, {5, {8, 9}}});
    f.EndBlock();
    return f.Bytes();
}

TEST_F(AssetFile, BothByteOrdersLoadAlike)
{
    for (bool big : {false, true}) {
        for (int preload : {0, 1}) {
            PXAssetPool_SetPreload(preload);
            const std::string name = big ? "big.ast" : "little.ast";
            m_data.Write(name, ThreeAssets(big));
            tPXAssetBlock block;
            ASSERT_TRUE(PXAssetPool_LoadFile(name.c_str(), &block, 0)) << PXAssetPool_GetLastError();
            ASSERT_EQ(block.Used(), 3);  // two blocks, file order
            EXPECT_STREQ(block.GetAsset(0)->GetName(), "one");
            EXPECT_STREQ(block.GetAsset(2)->GetName(), "three");
            tTestAsset* three = static_cast<tTestAsset*>(block.GetAsset(2));
            EXPECT_EQ(three->value, 33u);
            EXPECT_EQ(three->lastVersion, 3u);  // platform mask bits cleared
            auto* c = static_cast<tTestChunk*>(three->FindChunk(5, kData, false));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->words, (std::vector<uint32_t>{8, 9}));
            EXPECT_TRUE(block.AllReady());
            // The same three names come back on each of the four passes. An asset left over from
            // one pass could hide a failed load in the next.
            block.ReleaseAll();
            EXPECT_EQ(Find("one"), nullptr);
        }
    }
}

TEST_F(AssetFile, TruncatedOrMalformedFilesFailAndKeepWhatWasRead)
{
    const std::vector<uint8_t> whole = ThreeAssets(false);
    // Cut inside the second block's entry: the first block's assets stay.
    {
        std::vector<uint8_t> cut(whole.begin(), whole.end() - 6);
        m_data.Write("cut.ast", cut);
        tPXAssetBlock block;
        EXPECT_FALSE(PXAssetPool_ReadFile("cut", &block));
        // The call names "cut" without its ending; the error text has to carry the full file name.
        EXPECT_NE(std::string(PXAssetPool_GetLastError()).find("cut.ast"), std::string::npos);
        // "one" and "two" keep their slots, while the half-read "three" takes none.
        EXPECT_EQ(block.Used(), 2);
        block.ReleaseAll();
    }
    // A block announcing 3 entries that ends after 2.
    {
        ast::FileBuilder f;
        f.BeginBlock();
        AddTestEntry(f, "a", 1);
        AddTestEntry(f, "b", 2);
        f.EndBlock(3);
        m_data.Write("short.ast", f.Bytes());
        tPXAssetBlock block;
        EXPECT_FALSE(PXAssetPool_ReadFile("short", &block));
        EXPECT_EQ(block.Used(), 2);
        // A failed read still leaves references in the block, so it has to be released just as
        // after a success.
        block.ReleaseAll();
    }
    // Sizes that point past the end, a chunk larger than its entry, a huge
    // count, a bad magic, a tiny file: all refused without reading outside.
    struct Case {
        const char* what;
        size_t patchAt;
        uint32_t value;
    } cases[] = {
        {"data size", 24, 0x7FFFFFF0u},
        {"chunk bytes", 28, 0xFFFFFFF0u},
        {"entry count", 12, 0xFFFFFFFFu},
        {"magic", 0, 0x12345678u},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one wrong field alone causes the failure.
        std::vector<uint8_t> bad = whole;
        std::memcpy(&bad[c.patchAt], &c.value, 4);
        m_data.Write("bad.ast", bad);
        tPXAssetBlock block;
        EXPECT_FALSE(PXAssetPool_ReadFile("bad", &block)) << c.what;
        block.ReleaseAll();
    }
    // Sixteen bytes end just behind the entry count at offset 12, so no entry follows. These last
    // two reads also pass no block.
    m_data.Write("tiny.ast", std::vector<uint8_t>(whole.begin(), whole.begin() + 16));
    EXPECT_FALSE(PXAssetPool_ReadFile("tiny", nullptr));
    EXPECT_FALSE(PXAssetPool_ReadFile("missing", nullptr));
}

TEST_F(AssetFile, ChunkReadingPastItsSizeDropsTheChunks)
{
    ast::FileBuilder f;
    f.BeginBlock();
    f.BeginEntry(kTest, "greedy", 0);
    f.Data().U32(5);
    f.BeginChunk(kData, 0);
    f.Data().U32(3);  // claims three words, holds one
    f.Data().U32(1);
    f.EndChunk();
    // Well formed by itself, yet it has to go too: the count checked below is 0, not 1. Chunk 0
    // needs 4 + 3 * 4 = 16 bytes and has 8.
    f.BeginChunk(kData, 1);
    f.Data().U32(1);
    f.Data().U32(2);
    f.EndChunk();
    f.EndEntry();
    AddTestEntry(f, "after", 6);
    f.EndBlock();
    m_data.Write("greedy.ast", f.Bytes());
    tPXAssetBlock block;
    // Overrunning a chunk marks only its own asset through loadFailed; the file as a whole still
    // succeeds.
    EXPECT_TRUE(PXAssetPool_ReadFile("greedy", &block));
    tTestAsset* g = Find("greedy");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->loadFailed);
    EXPECT_EQ(g->CountChunks(), 0);
    EXPECT_EQ(Find("after")->value, 6u);  // the next entry still reads
    block.ReleaseAll();
}

TEST_F(AssetFile, AppendKeepsPlainReplacesAndReloadKeepsCounts)
{
    ast::FileBuilder f;
    f.BeginBlock();
    AddTestEntry(f, "x", 1, {{0, {1}}, {1, {2}}});
    // The final true makes this entry append: its chunk 2 joins chunks 0 and 1, which gives the
    // three counted below.
    AddTestEntry(f, "x", 2, {{2, {3}}}, true);
    f.EndBlock();
    m_data.Write("x.ast", f.Bytes());
    tPXAssetBlock block;
    ASSERT_TRUE(PXAssetPool_ReadFile("x", &block));
    tTestAsset* x = Find("x");
    EXPECT_EQ(x->CountChunks(), 3);
    // One reference for each slot of the block, and x.ast lists "x" twice.
    EXPECT_EQ(x->GetRefCount(), 2);

    // Read again into the same block: same counts.
    ASSERT_TRUE(PXAssetPool_ReadFile("x", &block));
    // Simply adding the second read's references to the first would give 4 here.
    EXPECT_EQ(x->GetRefCount(), 2);

    ast::FileBuilder g;
    g.BeginBlock();
    AddTestEntry(g, "x", 9, {{1, {5}}});
    g.EndBlock();
    m_data.Write("y.ast", g.Bytes());
    tPXAssetBlock other;
    ASSERT_TRUE(PXAssetPool_ReadFile("y", &other));
    EXPECT_EQ(x->value, 9u);
    EXPECT_EQ(x->CountChunks(), 1);  // chunks the plain entry did not list go

    // Kept-loaded assets are handed out untouched.
    x->SetFlags(tPXAsset::kKeptLoaded);
    tPXAssetBlock third;
    ASSERT_TRUE(PXAssetPool_ReadFile("x", &third));
    // Reading x.ast normally would have left 2, the value of its last entry.
    EXPECT_EQ(x->value, 9u);
    EXPECT_EQ(third.Used(), 2);
    x->ClearFlags(tPXAsset::kKeptLoaded);
    third.ReleaseAll();
    other.ReleaseAll();
    // The blocks fill five slots with x: two in third, one in other, two in this one. The count
    // reaches zero only here, and x must not be used afterwards.
    block.ReleaseAll();
    EXPECT_EQ(Find("x"), nullptr);
}

TEST_F(AssetFile, ReferenceEntriesCloneAndLongNamesAreCut)
{
    const std::string longName(300, 'n');
    ast::FileBuilder f;
    f.BeginBlock();
    AddTestEntry(f, "base", 4, {{0, {1}}});
    f.Reference("copy", kTest, "base", 0);
    // Read into the clone after it is made from "base", so its value is 77 and not the 4 of its
    // source.
    f.Data().U32(77);
    AddTestEntry(f, longName, 8);
    // Placed last so that the three entries before it are already in the block when the read
    // fails.
    f.Reference("broken", kTest, "nosuch", 0);
    f.EndBlock();
    m_data.Write("ref.ast", f.Bytes());
    tPXAssetBlock block;
    EXPECT_FALSE(PXAssetPool_ReadFile("ref", &block));  // the missing source fails the file
    ASSERT_EQ(block.Used(), 3);
    tTestAsset* copy = static_cast<tTestAsset*>(block.GetAsset(1));
    EXPECT_STREQ(copy->GetName(), "copy");
    EXPECT_EQ(copy->value, 77u);
    EXPECT_EQ(copy->GetSource(), block.GetAsset(0));
    // 31 characters and the closing NUL fill a 32-byte name.
    EXPECT_EQ(std::strlen(block.GetAsset(2)->GetName()), 31u);
    block.ReleaseAll();
}

// An asset that keeps its data bytes as they stand.
constexpr uint32_t kBlob = PXAsset_Code("BLOB");
// Holds a pointer to its type without owning it, so the type object has to outlive the assets made
// from it; the test below keeps it static.
class tBlobAsset : public tPXAsset {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kBlob, "Blob") {}
        tPXAsset* Create(const char* name) override { return new tBlobAsset(name, this); }
    };
    tBlobAsset(const char* name, tType* type) : tPXAsset(name), m_type(type) {}
    tPXAsset::tType* GetType() override { return m_type; }
    bool Load(tPXFileReader& r, uint32_t size, uint32_t) override
    {
        bytes.resize(size);
        // A short read must report failure. A blob of size 0 passes as 0 == 0, which the size list
        // below relies on.
        return PXFile_Read(r.File(), bytes.data(), size) == size;
    }
    void FreeData() override { bytes.clear(); }
    std::vector<uint8_t> bytes;

private:
    tType* m_type;
};

// Repeatable bytes, so the check can make the expected data again instead of keeping it. Each byte
// is bits 7 to 14 of the sum: Pattern(2, 0) gives 0 and 243.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = uint8_t((i * 2654435761u + seed) >> 7);
    return v;
}

// Entries of many sizes, from a few bytes to more than half a megabyte, so
// that data, names and chunks of a large file start and end at every kind
// of place a read of the file in pieces can cut.
TEST_F(AssetFile, LargeFilesReadAlikeWithAndWithoutPreload)
{
    static tBlobAsset::tType blobType;
    PXAssetPool_RegisterType(&blobType);
    // The sizes sit on, four below and four above 262144 (2^18), with odd, tiny and empty ones
    // between them to shift where later entries start.
    const size_t sizes[] = {3, 70000, 262140, 262148, 5, 600001, 131072, 1, 262144, 40000, 0, 300000};
    ast::FileBuilder f;
    for (int b = 0; b < 2; ++b) {
        f.BeginBlock();
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const std::vector<uint8_t> data = Pattern(sizes[i], uint32_t(b * 100 + i));
            f.BeginEntry(kBlob, "blob" + std::to_string(b) + "_" + std::to_string(i), 1);
            f.Data().Raw(data.data(), data.size());
            f.EndEntry();
            // A small entry behind each blob shows whether reading went on at the right place. Its
            // chunk id is i and its first word the blob's size.
            AddTestEntry(f, "small" + std::to_string(b) + "_" + std::to_string(i), uint32_t(i + 1),
                         {{uint32_t(i), {uint32_t(sizes[i]), 7}}});
        }
        f.EndBlock();
    }
    m_data.Write("large.ast", f.Bytes());
    for (int preload : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "preload " << preload);
        PXAssetPool_SetPreload(preload);
        tPXAssetBlock block;
        ASSERT_TRUE(PXAssetPool_LoadFile("large", &block, 0)) << PXAssetPool_GetLastError();
        // 12 sizes, two entries for each, in two blocks: 48.
        ASSERT_EQ(block.Used(), int32_t(4 * std::size(sizes)));
        for (int b = 0; b < 2; ++b)
            for (size_t i = 0; i < std::size(sizes); ++i) {
                // A block takes 24 slots and a pair takes two: b = 1, i = 3 gives 30 for the blob
                // and 31 for its small entry.
                const int at = int(b * 2 * std::size(sizes) + 2 * i);
                auto* blob = static_cast<tBlobAsset*>(block.GetAsset(at));
                EXPECT_TRUE(blob->bytes == Pattern(sizes[i], uint32_t(b * 100 + i))) << blob->GetName();
                auto* small = static_cast<tTestAsset*>(block.GetAsset(at + 1));
                EXPECT_EQ(small->value, i + 1);
                auto* c = static_cast<tTestChunk*>(small->FindChunk(uint32_t(i), kData, false));
                ASSERT_NE(c, nullptr) << small->GetName();
                EXPECT_EQ(c->words, (std::vector<uint32_t>{uint32_t(sizes[i]), 7}));
            }
        block.ReleaseAll();
    }
    // Cut short, the preloaded read fails as the plain one does and keeps
    // the entries before the cut.
    const std::vector<uint8_t> whole = f.Bytes();
    m_data.Write("cutlarge.ast", std::vector<uint8_t>(whole.begin(), whole.begin() + 800000));
    for (int preload : {0, 1}) {
        PXAssetPool_SetPreload(preload);
        tPXAssetBlock block;
        EXPECT_FALSE(PXAssetPool_LoadFile("cutlarge", &block, 0));
        // The first five blobs hold 594296 bytes and the sixth adds 600001, so a cut at 800000
        // falls inside the sixth. Five pairs are left, 10 entries.
        EXPECT_EQ(block.Used(), 10) << "preload " << preload;
        block.ReleaseAll();
    }
    // Done after the blocks have let go of their blobs, since those still point to the type.
    PXAssetPool_UnregisterType(&blobType);
}

TEST_F(AssetFile, DeferredReadyComesThroughTheQueueInOrder)
{
    PXThread_RecordMainThread();
    tTestAsset::deferReady = true;
    ast::FileBuilder f;
    f.BeginBlock();
    AddTestEntry(f, "r1", 1);
    AddTestEntry(f, "r2", 2);
    f.EndBlock();
    m_data.Write("ready.ast", f.Bytes());
    tPXAssetBlock block;
    ASSERT_TRUE(PXAssetPool_ReadFile("ready", &block));
    // A static flag, so it is cleared at once to keep it from later tests. The two assets were
    // already deferred while being read, as the next check shows.
    tTestAsset::deferReady = false;
    EXPECT_FALSE(block.AllReady());
    EXPECT_TRUE(PXAsset_FlushReadyQueue());
    EXPECT_TRUE(block.AllReady());
    block.ReleaseAll();
}

}  // namespace
