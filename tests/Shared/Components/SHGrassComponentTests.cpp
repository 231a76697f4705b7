// The grass patch on the null device, over ground built in the test: the
// ring measures only the cells that scroll in, every cell agrees with a
// fresh ground query after random walks, cells without ground wait to be
// measured again, the odd layers fade with the eye's height, the mask takes
// one, two or four ground tiles, and grass needs shader level 2.
#include "Shared/Components/SHGrassComponent.h"
#include "Shared/Components/SHGroundTestSupport.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "Core/CollisionData.h"


#include "PXAsset.h"
#include "PXVars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

namespace {

using tGrass = tSHGrassComponent;

class GrassPatch : public tGroundOwnerTest {
protected:
    void SetUp() override
    {
        tGroundOwnerTest::SetUp();
        m_grass = std::make_unique<tGrass>(m_owner);
    }
    void TearDown() override
    {
        m_grass.reset();
        tGroundOwnerTest::TearDown();
    }

    // Ground of 4 m squares over x0..x1, y0..y1: heights from `height`,
    // surfaces alternating rough and fairway by column.
    void BuildGround(float x0, float y0, float x1, float y1, float (*height)(float, float))
    {
        const int32_t rough = Id("rough"), fairway = Id("fairway");
        const float step = 400.0f;
        const int32_t nx = int32_t((x1 - x0) / step), ny = int32_t((y1 - y0) / step);
        m_ground.Release();
        m_ground.AllocVertices(uint32_t((nx + 1) * (ny + 1)));
        m_ground.AllocTriangles(uint32_t(nx * ny * 2));
        for (int32_t j = 0; j <= ny; ++j)
            for (int32_t i = 0; i <= nx; ++i) {
                const float x = x0 + float(i) * step, y = y0 + float(j) * step;
                m_ground.AddVertex(pvector(x, y, height(x, y)));
            }
        for (int32_t j = 0; j < ny; ++j)
            for (int32_t i = 0; i < nx; ++i) {
                const uint32_t v = uint32_t(j * (nx + 1) + i), up = v + uint32_t(nx + 1);
                const uint8_t s = uint8_t(i % 2 ? fairway : rough);
                m_ground.AddTriangle(v, v + 1, up + 1, s);
                m_ground.AddTriangle(v, up + 1, up, s);
            }
        m_ground.BuildTree();
    }
    static int32_t Id(const char* name)
    {
        for (int32_t i = 0; i < Surface_GetCount(); ++i)
            if (std::string(Surface_Get(i)->name) == name)
                return i;
        return -1;
    }
    // The cell at patch column c, row r, measured afresh.
    tGrass::tCell Fresh(int32_t c, int32_t r) const
    {
        const pvector& centre = m_grass->GetCentre();
        pvector p(centre.x + float(c - 16) * tGrass::kCellSize, centre.y + float(r - 16) * tGrass::kCellSize, 0.0f),
            plane;
        const int32_t id = m_ground.GetGroundInfo(&p, &plane, 1);
        if (!Surface_IsValid(id))
            return {tGrass::kUnmeasured, 0.0f};
        return {p.z, Surface_Get(id)->grass.length * 0.5f};
    }

    std::unique_ptr<tGrass> m_grass;
    tCollisionData m_ground;
};

float GrassFlat(float, float) { return 100.0f; }
float GrassRolling(float x, float y) { return 200.0f + 150.0f * std::sin(x * 0.0011f) + 90.0f * std::cos(y * 0.0007f); }

TEST_F(GrassPatch, AMoveMeasuresOnlyTheCellsThatScrollIn)
{
    BuildGround(-20000, -20000, 20000, 20000, GrassFlat);
    const float c = tGrass::kCellSize;
    // Away from the origin, where the cell numbers (truncated toward zero)
    // run evenly.
    const float o = 100 * c;
    const struct {
        const char* move;
        float x, y;
        bool rebuilt;
        int32_t measured;
    } steps[] = {
        {"first", 0, 0, true, 1024},        {"same cell", 20, -20, false, 0},
        {"one east", c, 0, true, 32},       {"one north", c, c, true, 32},
        {"one south-west", 0, 0, true, 63}, {"31 west", -31 * c, 0, true, 31 * 32},
        {"32 east", c, 0, true, 1024},      {"40 north", c, 40 * c, true, 1024},
        {"31 south", c, 9 * c, true, 31 * 32},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.move);
        EXPECT_EQ(m_grass->Rebuild(m_ground, pvector(o + s.x, o + s.y, 100.0f)), s.rebuilt);
        EXPECT_EQ(m_grass->GetMeasuredCount(), s.measured);
    }
    // The layer records and the strip layout.
    EXPECT_EQ(m_grass->GetLayer(0, 3)[1], c);
    EXPECT_EQ(m_grass->GetLayer(1, 3)[0], c);
    EXPECT_EQ(m_grass->GetLayer(0, 5)[2], 0.83f);
    EXPECT_EQ(m_grass->GetLayer(1, 6)[3], 0.75f);
    ASSERT_EQ(m_grass->GetVertices(0).size(), size_t(tGrass::kVertexCount) * 7);
    const float* v = m_grass->GetVertices(0).data();
    EXPECT_EQ(v[0], -16 * c);
    EXPECT_EQ(v[1], -16 * c);
    EXPECT_NEAR(v[2], 100.0f, 0.01f);
    EXPECT_EQ(v[4], 0.96f);
    EXPECT_EQ(v[7 + 2], v[2] + m_grass->GetCell(0, 0).blade) << "the top of the first blade";
    EXPECT_GT(m_grass->GetCell(0, 0).blade, 0.0f);
    // The blades are drawn with the model's own light constants.
    auto* model = dynamic_cast<tPCModel*>(m_grass->GetModel());
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->GetRenderFlags() & tPCModel::kRenderLit, 0u);
}

TEST_F(GrassPatch, AfterRandomWalksEveryCellIsWhatTheGroundSays)
{
    BuildGround(-40000, -40000, 40000, 40000, GrassRolling);
    std::mt19937 random(4931);
    std::uniform_int_distribution<int> step(-40, 40), small(-2, 2);
    float x = 0.0f, y = 0.0f;
    for (int walk = 0; walk < 60; ++walk) {
        const bool jump = walk % 5 == 0;
        x += float(jump ? step(random) : small(random)) * tGrass::kCellSize + 7.0f;
        y += float(jump ? step(random) : small(random)) * tGrass::kCellSize - 3.0f;
        m_grass->Rebuild(m_ground, pvector(x, y, 0.0f));
        for (int32_t r = 0; r < tGrass::kCells; ++r)
            for (int32_t c = 0; c < tGrass::kCells; ++c) {
                const tGrass::tCell fresh = Fresh(c, r), held = m_grass->GetCell(c, r);
                ASSERT_EQ(held.ground, fresh.ground) << "walk " << walk << " cell " << c << "," << r;
                ASSERT_EQ(held.blade, fresh.blade) << "walk " << walk << " cell " << c << "," << r;
            }
    }
}

TEST_F(GrassPatch, CellsWithoutGroundWaitToBeMeasuredAgain)
{
    BuildGround(-20000, -20000, 0, 20000, GrassFlat);
    const float c = tGrass::kCellSize;
    // Nowhere near the ground: nothing found, all left waiting.
    m_grass->Rebuild(m_ground, pvector(10000, 0, 0));
    EXPECT_EQ(m_grass->GetMeasuredCount(), 1024);
    EXPECT_EQ(m_grass->GetCell(5, 5).ground, tGrass::kUnmeasured);
    EXPECT_EQ(m_grass->GetCell(5, 5).blade, 0.0f);
    m_grass->Rebuild(m_ground, pvector(10000 + c, 0, 0));
    EXPECT_EQ(m_grass->GetMeasuredCount(), 1024) << "measured again";
    // Half over the ground's edge: the cells beyond it take the lowest
    // height found, without blades.
    m_grass->Rebuild(m_ground, pvector(0, 0, 0));
    EXPECT_NEAR(m_grass->GetCell(3, 3).ground, 100.0f, 0.01f);
    EXPECT_GT(m_grass->GetCell(3, 3).blade, 0.0f);
    EXPECT_EQ(m_grass->GetCell(28, 3).ground, m_grass->GetCell(3, 3).ground);
    EXPECT_EQ(m_grass->GetCell(28, 3).blade, 0.0f);
}

TEST_F(GrassPatch, OddLayersFadeBetween100And300CentimetresAboveThePatch)
{
    BuildGround(-20000, -20000, 20000, 20000, GrassFlat);
    m_grass->Rebuild(m_ground, pvector(0, 0, 100.0f));
    const struct {
        float above;
        float odd;
    } cases[] = {{50, 1.0f}, {100, 1.0f}, {200, 0.5f}, {300, 0.0f}, {900, 0.0f}};
    for (const auto& k : cases) {
        m_grass->SetFade(100.0f + k.above);
        for (int32_t mesh = 0; mesh < 2; ++mesh)
            for (int32_t i = 0; i < tGrass::kLayers; ++i)
                EXPECT_FLOAT_EQ(m_grass->GetLayer(mesh, i)[4], i % 2 ? k.odd : 0.0f) << k.above << " layer " << i;
    }
}

TEST_F(GrassPatch, TheMaskTakesOneTwoOrFourGroundTiles)
{
    // Tile 16 * 7 + 7 = 119 spans (-10400, -10400) .. (2400, 2400).
    const struct {
        const char* where;
        float x, y;
        std::vector<int32_t> tiles;
    } cases[] = {
        {"inside a tile", -4000, -4000, {119}},
        {"across its east edge", 2400, -4000, {119, 120}},
        {"across its north edge", -4000, 2400, {119, 135}},
        {"across its corner", 2000, 2200, {119, 120, 135, 136}},
    };
    for (const auto& k : cases) {
        int32_t tiles[4] = {};
        const int32_t n = tGrass::MaskTiles(k.x, k.y, tiles);
        EXPECT_EQ(std::vector<int32_t>(tiles, tiles + n), k.tiles) << k.where;
    }
}

TEST(GrassAvailability, NeedsShaderLevelTwo)
{
    // The null device has no pixel shaders.
    EXPECT_FALSE(SH_IsGrassAvailable());
}

// On the headless GL device (shader level 2 and more) the grass follows the
// device settings' "AlphaToCoverage": a non-zero value lets it be drawn, 0
// does not.
class GrassAvailabilityGL : public bitmap_test::tHeadlessScreenTest<::testing::Test> {};

TEST_F(GrassAvailabilityGL, FollowsTheDeviceSettingsAlphaToCoverage)
{
    tPXAsset* asset = PXAssetPool_GetAsset("//Orvane/Settings", tPXAssetEx::TypeCode, false);
    ASSERT_NE(asset, nullptr) << "the device keeps its settings in the pool";
    tPXVars& vars = static_cast<tPXAssetEx*>(asset)->Vars();
    const tPXVars::tEntry* entry = vars.FindByName("AlphaToCoverage");
    ASSERT_NE(entry, nullptr);
    const int32_t was = vars.GetInt(entry->id);
    for (const auto& [value, available] : {std::pair{1, true}, std::pair{0, false}, std::pair{2, true}}) {
        vars.SetInt(entry->id, value);
        EXPECT_EQ(SH_IsGrassAvailable(), available) << "AlphaToCoverage " << value;
    }
    vars.SetInt(entry->id, was);
    asset->DropRef();
}

}  // namespace
