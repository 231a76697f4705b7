// The other ways into a course mesh's node tree: a memory reader in the
// file's node layout, and an image of "GRP." tagged groups. Both are read
// over the triangles the mesh already holds and must rebuild the tree the
// file carries, or refuse and keep the tree there was.

#include "CoreFixture.h"

#include "PXStream.h"

#include <cstring>

namespace {

using tNode = tCollisionData::tNode;

void ExpectSameTree(const tCollisionData& a, const tNode* x, const tCollisionData& b, const tNode* y)
{
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->box.min.x, y->box.min.x);
    EXPECT_EQ(x->box.min.y, y->box.min.y);
    EXPECT_EQ(x->box.min.z, y->box.min.z);
    EXPECT_EQ(x->box.max.x, y->box.max.x);
    EXPECT_EQ(x->box.max.y, y->box.max.y);
    EXPECT_EQ(x->box.max.z, y->box.max.z);
    EXPECT_EQ(x->depth, y->depth);
    ASSERT_EQ(x->childCount, y->childCount);
    ASSERT_EQ(x->triangles.size(), y->triangles.size());
    for (size_t i = 0; i < x->triangles.size(); ++i)
        EXPECT_EQ(a.TriangleIndex(x->triangles[i]), b.TriangleIndex(y->triangles[i]));
    for (int c = 0; c < x->childCount; ++c)
        ExpectSameTree(a, x->children[c], b, y->children[c]);
}

void Put32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>* out, float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    Put32(out, b);
}

// A group image of the tree, with a few stray bytes before every tag that
// the reader's forward scan has to pass over.
void PutGroups(const tCollisionData& m, const tNode* n, std::vector<uint8_t>* out)
{
    out->insert(out->end(), {0x47, 0x52, 0x50, 0x00, 0xAB});  // "GRP" without its dot
    out->insert(out->end(), {'G', 'R', 'P', '.'});
    for (float f : {n->box.min.x, n->box.min.y, n->box.min.z, 0.0f, n->box.max.x, n->box.max.y, n->box.max.z, 0.0f})
        PutF32(out, f);
    out->insert(out->end(), {uint8_t(n->childCount), 0, 0, 0, uint8_t(n->depth), 0, 0, 0});
    if (n->childCount == 4) {
        for (const tNode* c : n->children)
            PutGroups(m, c, out);
        return;
    }
    Put32(out, uint32_t(n->triangles.size()));
    for (const tCollisionData::tTriangle* t : n->triangles)
        Put32(out, m.TriangleIndex(t));
}

// One leaf over every triangle, in the file's node layout.
std::vector<uint8_t> SingleLeaf(const tCollisionData& m)
{
    std::vector<uint8_t> out;
    for (float f : {-1000.0f, -1000.0f, -100.0f, 1000.0f, 1000.0f, 100.0f})
        PutF32(&out, f);
    out.push_back(0);
    out.push_back(0);
    Put32(&out, m.GetTriangleCount());
    for (uint32_t i = 0; i < m.GetTriangleCount(); ++i)
        Put32(&out, i);
    Put32(&out, 0);
    return out;
}

class TreeReadTest : public CoreDataTest {
protected:
    void SetUp() override
    {
        CoreDataTest::SetUp();
        // 1800 triangles: a quadtree two levels deep.
        BuildFlatMesh(&m_built, 30, 20.0f, 7.0f, uint8_t(SurfaceId("fairway")));
        ASSERT_EQ(m_built.GetRoot()->GetMaxDepth(), 2);
        const std::vector<uint8_t> file = ColBytes(m_built, false);
        ASSERT_TRUE(m_mesh.LoadFromMemory(file.data(), file.size()));
        m_treeOffset = 16 + 12 * size_t(m_built.GetVertexCount()) + 32 * size_t(m_built.GetTriangleCount());
    }
    // The mesh answers ground queries from whatever tree it holds.
    void ExpectGround()
    {
        for (const pvector& p : {pvector(-250, -250, 0), pvector(10, 130, 0), pvector(299, 299, 0)})
            EXPECT_NEAR(m_mesh.GetGroundHeight(p), 7.0f, 1e-4f) << p.x << ", " << p.y;
    }
    tCollisionData m_built;
    tCollisionData m_mesh;
    size_t m_treeOffset = 0;
};

TEST(MemoryReader, VectorAndByteFields)
{
    const float xyz[3] = {1.5f, -2.0f, 3.25f};
    for (bool swap : {false, true}) {
        std::vector<uint8_t> bytes;
        for (float f : xyz) {
            uint8_t b[4];
            std::memcpy(b, &f, 4);
            if (swap) {
                std::swap(b[0], b[3]);
                std::swap(b[1], b[2]);
            }
            bytes.insert(bytes.end(), b, b + 4);
        }
        bytes.push_back(0x7F);
        tPXMemoryReader r;
        r.Init(bytes.data(), int32_t(bytes.size()));
        r.m_swap = swap;
        pvector v(9, 9, 9, 9);
        ASSERT_TRUE(r.ReadVector3(&v)) << swap;
        EXPECT_EQ(v.x, 1.5f) << swap;
        EXPECT_EQ(v.y, -2.0f) << swap;
        EXPECT_EQ(v.z, 3.25f) << swap;
        EXPECT_EQ(v.w, 0.0f) << swap;
        uint8_t b = 0;
        ASSERT_TRUE(r.ReadByte(&b));
        EXPECT_EQ(b, 0x7F) << "a byte is never swapped";
        EXPECT_FALSE(r.ReadByte(&b)) << "past the bound";
        EXPECT_EQ(r.Position(), 13);

        // Eleven bytes hold no whole vector; nothing is consumed.
        tPXMemoryReader shortReader;
        shortReader.Init(bytes.data(), 11);
        EXPECT_FALSE(shortReader.ReadVector3(&v));
        EXPECT_EQ(shortReader.Position(), 0);
    }
}

TEST_F(TreeReadTest, NodeLayoutFromMemoryReplacesTheTree)
{
    // First a one-leaf tree, then the file's quadtree in the other byte order.
    const std::vector<uint8_t> leaf = SingleLeaf(m_built);
    tPXMemoryReader r;
    r.Init(leaf.data(), int32_t(leaf.size()));
    ASSERT_TRUE(m_mesh.ReadNodeFromMemory(&r));
    EXPECT_EQ(m_mesh.GetRoot()->CountNodes(), 1);
    EXPECT_EQ(r.Position(), int32_t(leaf.size()));
    ExpectGround();

    const std::vector<uint8_t> big = ColBytes(m_built, true);
    tPXMemoryReader unbounded;
    unbounded.Init(big.data() + m_treeOffset, -1);
    unbounded.m_swap = 1;
    ASSERT_TRUE(m_mesh.ReadNodeFromMemory(&unbounded));
    ExpectSameTree(m_built, m_built.GetRoot(), m_mesh, m_mesh.GetRoot());
    EXPECT_EQ(size_t(unbounded.Position()), big.size() - m_treeOffset);
    ExpectGround();
}

TEST_F(TreeReadTest, NodeLayoutFromMemoryRefusesBadTrees)
{
    const std::vector<uint8_t> file = ColBytes(m_built, false);
    const std::vector<uint8_t> good(file.begin() + long(m_treeOffset), file.end());
    // The first leaf follows the two inner records on the way down.
    const size_t leaf = 2 * kCollisionNodeFixedBytes;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool byte;
        size_t keep;
    } cases[] = {
        {"child count 3", 25, 3, true, 0},
        {"triangle index out of range", leaf + 30, m_built.GetTriangleCount(), false, 0},
        {"triangle count past the reference limit", leaf + 26, kCollisionMaxReferences + 1, false, 0},
        {"data ends inside the tree", 0, 0, false, good.size() - 5},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.keep)
            bad.resize(c.keep);
        else if (c.byte)
            bad[c.at] = uint8_t(c.value);
        else
            for (int i = 0; i < 4; ++i)
                bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        tPXMemoryReader r;
        r.Init(bad.data(), int32_t(bad.size()));
        EXPECT_FALSE(m_mesh.ReadNodeFromMemory(&r)) << c.what;
        ExpectSameTree(m_built, m_built.GetRoot(), m_mesh, m_mesh.GetRoot());
    }
    EXPECT_FALSE(m_mesh.ReadNodeFromMemory(nullptr));
}

TEST_F(TreeReadTest, GroupImageRebuildsTheTree)
{
    const std::vector<uint8_t> leaf = SingleLeaf(m_built);
    tPXMemoryReader r;
    r.Init(leaf.data(), int32_t(leaf.size()));
    ASSERT_TRUE(m_mesh.ReadNodeFromMemory(&r));
    ASSERT_EQ(m_mesh.GetRoot()->CountNodes(), 1);

    std::vector<uint8_t> image;
    PutGroups(m_built, m_built.GetRoot(), &image);
    ASSERT_TRUE(m_mesh.ParseGroups(image.data(), image.size()));
    ExpectSameTree(m_built, m_built.GetRoot(), m_mesh, m_mesh.GetRoot());
    ExpectGround();
}

TEST_F(TreeReadTest, GroupImageRefusals)
{
    std::vector<uint8_t> good;
    PutGroups(m_built, m_built.GetRoot(), &good);
    const size_t root = 5;  // the first tag, after the stray bytes
    size_t lastTag = good.size() - 4;
    while (std::memcmp(good.data() + lastTag, "GRP.", 4) != 0)
        --lastTag;
    struct Case {
        const char* what;
        size_t at;  // a 32-bit field to spoil, or
        uint32_t value;
        size_t keep;  // the bytes to keep
    } cases[] = {
        {"no tag", 0, 0, 0},
        {"image ends inside a group", 0, 0, good.size() - 2},
        {"image ends before the last child", 0, 0, good.size() / 2},
        {"child count 3", root + 36, 3, 0},
        {"triangle index out of range", good.size() - 4, m_built.GetTriangleCount(), 0},
        {"triangle count past the image", lastTag + 44, 0x40000000u, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.keep)
            bad.resize(c.keep);
        else if (c.at)
            for (int i = 0; i < 4; ++i)
                bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        else
            bad.assign(200, 0x11);
        EXPECT_FALSE(m_mesh.ParseGroups(bad.data(), bad.size())) << c.what;
        ExpectSameTree(m_built, m_built.GetRoot(), m_mesh, m_mesh.GetRoot());
    }
    EXPECT_FALSE(m_mesh.ParseGroups(nullptr, 0));
    ExpectGround();
}

}  // namespace

namespace {

// The leaves of a tree in the file's order (depth first, children 0-3).
std::vector<const tNode*> LeavesInFileOrder(const tCollisionData& m)
{
    std::vector<const tNode*> leaves;
    for (std::vector<const tNode*> walk{m.GetRoot()}; !walk.empty();) {
        const tNode* n = walk.back();
        walk.pop_back();
        if (!n->childCount)
            leaves.push_back(n);
        for (int c = n->childCount - 1; c >= 0; --c)
            walk.push_back(n->children[c]);
    }
    return leaves;
}

// The ground index section (little-endian) of the mesh's leaves; with
// oneCell, every leaf as a single cell of all its triangles.
std::vector<uint8_t> GroundIndexSection(const tCollisionData& m, bool oneCell)
{
    std::vector<uint8_t> out;
    const std::vector<const tNode*> leaves = LeavesInFileOrder(m);
    Put32(&out, kCollisionGroundIndexTag);
    Put32(&out, uint32_t(leaves.size()));
    for (const tNode* n : leaves) {
        if (oneCell) {
            Put32(&out, 1);
            Put32(&out, 0);
            Put32(&out, uint32_t(n->triangles.size()));
            for (uint32_t i = 0; i < n->triangles.size(); ++i)
                Put32(&out, i);
            continue;
        }
        Put32(&out, uint32_t(n->groundGrid));
        if (n->groundGrid <= 0)
            continue;
        for (uint32_t v : n->groundCellStart)
            Put32(&out, v);
        for (uint32_t v : n->groundItems)
            Put32(&out, v);
    }
    return out;
}

}  // namespace

// The course tool stores the ground search's cells after the tree; the
// reader takes them as stored, and builds them itself when they do not fit
// the tree.
TEST_F(TreeReadTest, StoredGroundIndexIsTakenAsStoredOrBuiltWhenItDoesNotFit)
{
    const std::vector<uint8_t> file = ColBytes(m_built, false);
    const std::vector<uint8_t> index = GroundIndexSection(m_built, false);
    const std::vector<uint8_t> oneCell = GroundIndexSection(m_built, true);
    ASSERT_GT(m_built.GetRoot()->CountLeaves(), 1);
    // The one-cell section's bytes: tag, leaf count, then the first leaf's
    // grid (at 8), offsets (12, 16) and items (from 20).
    const tNode* first = LeavesInFileOrder(m_built)[0];
    ASSERT_GT(first->groundGrid, 1);
    struct tCase {
        const char* name;
        std::vector<uint8_t> section;
        bool oneCellExpected;
    };
    std::vector<tCase> cases = {{"as built", index, false}, {"one cell a leaf", oneCell, true}};
    auto spoilt = [&](const char* name, size_t at, uint32_t value) {
        std::vector<uint8_t> s = oneCell;
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = uint8_t(value >> (8 * i));
        cases.push_back({name, s, false});
    };
    spoilt("leaf count", 4, 1);
    spoilt("grid past 32", 8, 33);
    spoilt("item past the leaf", 20, uint32_t(first->triangles.size()));
    spoilt("first offset not 0", 12, 1);
    spoilt("items past the section", 16, 0xFFFFFFFFu);
    std::vector<uint8_t> cut = oneCell;
    cut.resize(cut.size() - 2);
    cases.push_back({"cut short", cut, false});
    for (const tCase& c : cases) {
        std::vector<uint8_t> bytes = file;
        bytes.insert(bytes.end(), c.section.begin(), c.section.end());
        ASSERT_TRUE(m_mesh.LoadFromMemory(bytes.data(), bytes.size())) << c.name;
        const std::vector<const tNode*> got = LeavesInFileOrder(m_mesh), want = LeavesInFileOrder(m_built);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (c.oneCellExpected) {
                EXPECT_EQ(got[i]->groundGrid, 1) << c.name;
                continue;
            }
            EXPECT_EQ(got[i]->groundGrid, want[i]->groundGrid) << c.name;
            EXPECT_EQ(got[i]->groundCellStart, want[i]->groundCellStart) << c.name;
            EXPECT_EQ(got[i]->groundItems, want[i]->groundItems) << c.name;
        }
        ExpectGround();
    }
}
