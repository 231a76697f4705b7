// Billboards built on the CPU without shaders: the image and fade chosen
// from the camera's azimuth, the quad's corners, and the batches of the
// dynamic buffer drawn over a cull engine's far cells.

#include "ArbForestFixture.h"
#include "ArbForestScene.h"

#include "Arbor/CommonSource/ArbImmediateMode.h"
#include "Arbor/CommonSource/ArborCullEngine.h"
#include "Arbor/CommonSource/ArborInstance.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "Arbor/Runtime/ArborTestTrees.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Four images; image i has corner k at (i + k / 10, k / 10).
const float kArbImageCorners[32] = {
    0.0f, 0.0f, 0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f,  //
    1.0f, 0.0f, 1.1f, 0.1f, 1.2f, 0.2f, 1.3f, 0.3f,  //
    2.0f, 0.0f, 2.1f, 0.1f, 2.2f, 0.2f, 2.3f, 0.3f,  //
    3.0f, 0.0f, 3.1f, 0.1f, 3.2f, 0.2f, 3.3f, 0.3f,
};

TEST(ArbFixedBillboard, ImageFadeAndCornersFollowTheCamera)
{
    SArbBillboardImages tree;
    tree.width = 4.0f;
    tree.height = 6.0f;
    tree.imageCount = 4;
    tree.texCoords = kArbImageCorners;
    CArborInstance in;
    const float p[3] = {10.0f, 20.0f, 5.0f};
    in.SetPosition(p);
    in.SetScale(2.0f);
    const float east[3] = {1.0f, 0.0f, 0.0f};
    CArbImmediateMode::ComputeCameraVectors(east);
    EXPECT_EQ(CArbImmediateMode::GetCameraAzimuth(), 0.0f);

    struct Case {
        float azimuthDirection[3];
        float fade;
        int set;
        int image;
        uint32_t alpha;
    } cases[] = {
        // On a sector boundary set 1 shows image g opaque, set 0 image g + 1 clear.
        {{1, 0, 0}, 1.0f, 1, 0, 255},
        {{1, 0, 0}, 1.0f, 0, 1, 0},
        // Fade not started: clear whatever the image's share.
        {{1, 0, 0}, 0.0f, 1, 0, 0},
        // Half way through a sector (azimuth 135 of 4 x 90): image 1 in set 1.
        {{-1, 1, 0}, 1.0f, 1, 1, 176},
        // A fade past 1 stays opaque.
        {{1, 0, 0}, 3.0f, 1, 0, 255},
    };
    for (const Case& c : cases) {
        CArbImmediateMode::ComputeCameraVectors(c.azimuthDirection);
        SArbFixedVertex v[6] = {};
        ASSERT_TRUE(CArbImmediateMode::BuildBillboardQuad(tree, in, c.fade, c.set, v));
        SCOPED_TRACE(std::to_string(c.set) + " " + std::to_string(c.fade));
        EXPECT_NEAR(float(v[0].colour >> 24), float(c.alpha), 1.0f);
        EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0xFFFFFFu);
        // Vertex 0 takes the image's corner 1, vertex 3 its corner 0.
        EXPECT_FLOAT_EQ(v[0].texCoord[0], float(c.image) + 0.1f);
        EXPECT_FLOAT_EQ(v[3].texCoord[0], float(c.image));
        EXPECT_EQ(v[5].colour, v[0].colour);
    }

    // Camera looking east: right is (0, -1, 0); half width 4, height 12.
    CArbImmediateMode::ComputeCameraVectors(east);
    SArbFixedVertex v[6] = {};
    ASSERT_TRUE(CArbImmediateMode::BuildBillboardQuad(tree, in, 1.0f, 1, v));
    const float expected[6][3] = {{10, 24, 17}, {10, 24, 5}, {10, 16, 5}, {10, 16, 17}, {10, 16, 5}, {10, 24, 17}};
    for (int k = 0; k < 6; ++k) {
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(v[k].position[a], expected[k][a]) << k << " " << a;
        EXPECT_EQ(v[k].normal[0], 1.0f);
    }

    // A tree without images builds nothing.
    tree.imageCount = 0;
    v[0].colour = 7;
    EXPECT_FALSE(CArbImmediateMode::BuildBillboardQuad(tree, in, 1.0f, 1, v));
    EXPECT_EQ(v[0].colour, 7u);
}

class ArbFixedBillboards : public arbtest::ForestLayerTest {
protected:
    void TearDown() override
    {
        CArbImmediateMode::InitImmediateMode(nullptr, 0, false);
        instances.clear();
        tree.reset();
        arbtest::ForestLayerTest::TearDown();
    }
    std::unique_ptr<CArborWrapper> tree;
    std::vector<std::unique_ptr<CArborInstance>> instances;
};

TEST_F(ArbFixedBillboards, FarCellsDrawInBatchesOfTheBuffer)
{
    // A sapling with the four images above embedded.
    std::string coords = "10000\n10003 4";
    for (float v : kArbImageCorners)
        coords += " " + std::to_string(v);
    const std::string bytes =
        arbortest::Build(arbortest::WithoutMapBank(arbortest::TreeSource("sapling")) + "\n" + coords + "\n10001\n",
                         "fixed_billboards_" + std::to_string(getpid()));
    ASSERT_FALSE(bytes.empty());
    Write("Forest\\imaged.atr", bytes);
    tree = std::make_unique<CArborWrapper>();
    ASSERT_EQ(tree->LoadTree("Forest\\imaged.atr", 4, 1, -1.0f, -1.0f), "");
    tree->SetForestIndex(0);
    tree->InitGraphics(0);
    ASSERT_GT(CArbImmediateMode::BillboardImagesOf(*tree).imageCount, 0);

    ASSERT_TRUE(CArbImmediateMode::InitImmediateMode(device, 0, true));
    EXPECT_FALSE(CArbGeometryBuffer::GetEffectsEnabled());
    CArborCullEngine engine;
    ASSERT_TRUE(engine.Init(1000.0f, 1000.0f, 1, 4, 4));
    engine.SetLodDistances(50.0f, 60.0f);
    struct Case {
        int trees;
        std::vector<std::string> draws;
    } cases[] = {{501, {"0, 1000)", "0, 2)"}}, {500, {"0, 1000)"}}, {0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trees);
        for (auto& in : instances)
            engine.RemoveInstance(in.get());
        instances.clear();
        for (int i = 0; i < c.trees; ++i) {
            instances.push_back(std::make_unique<CArborInstance>());
            CArborInstance& in = *instances.back();
            in.SetTree(tree.get());
            in.SetSlotOwner(tree.get());
            const float p[3] = {-450.0f + float(i % 25) * 4.0f, -450.0f + float(i / 25) * 4.0f, 0.0f};
            in.SetPosition(p);
            ASSERT_TRUE(engine.AddInstance(&in));
        }
        engine.UpdateCull();
        const float eye[3] = {0.0f, 0.0f, 3000.0f};
        const arbscene::Frame f = arbscene::MakeFrame(eye, 0.0f, -1.5707963f, 1.0f, 60.0f);
        engine.SetProjection(1.0f, 60.0f, arbscene::kNear, arbscene::kFar);
        engine.SetLodPosition(eye);
        engine.SetCamera(eye, f.view, f.projection);
        engine.Cull();
        const float down[3] = {0.0f, 0.0f, -1.0f};
        CArbImmediateMode::ComputeCameraVectors(down);
        log.Clear();
        EXPECT_EQ(CArbImmediateMode::DrawBillboards(engine, 1), int(c.draws.size()));
        const std::vector<std::string> draws = log.Only({"DrawPrimitive"});
        ASSERT_EQ(draws.size(), c.draws.size());
        for (size_t i = 0; i < draws.size(); ++i)
            EXPECT_NE(draws[i].find(c.draws[i]), std::string::npos) << draws[i];
    }
}

}  // namespace
