// The cull engine: its grid, the culling of a seeded forest along a camera
// path against a brute-force evaluation of the same formulas, the instance
// walk, and the billboard render buffers on the recording device.

#include "ArbForestFixture.h"
#include "ArbForestScene.h"

#include "Arbor/CommonSource/ArborCullEngine.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "Platform/D3D9/D3D9Resources.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

namespace {

using namespace plat::d3d;

const char* const kCullTrees[] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};

class ArbCullEngine : public arbtest::ForestLayerTest {
protected:
    void SetUp() override
    {
        arbtest::ForestLayerTest::SetUp();
        trees = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data/Arbor").c_str());
    }
    void TearDown() override
    {
        engine.reset();
        wrappers.clear();
        delete trees;
        arbtest::ForestLayerTest::TearDown();
    }

    void LoadTrees(int count = 5)
    {
        int image = 0;
        for (int i = 0; i < count; ++i) {
            auto w = std::make_unique<CArborWrapper>();
            ASSERT_EQ(w->LoadTree((std::string("Trees\\") + kCullTrees[i] + ".atr").c_str(), 4, 1, -1.0f, -1.0f), "");
            w->SetForestIndex(i);
            w->InitGraphics(image);
            image += std::max(w->GetDrawData().m_nNum360Images, 0);
            wrappers.push_back(std::move(w));
        }
    }

    // A placed record as the tree component makes it.
    CArborInstance& Place(int tree, float x, float y, float z = 0.0f, float scale = 1.0f, float angle = 0.0f)
    {
        instances.push_back(std::make_unique<CArborInstance>());
        CArborInstance& in = *instances.back();
        in.SetTree(wrappers[size_t(tree)].get());
        in.SetSlotOwner(wrappers[size_t(tree)].get());
        in.m_afPickColour[0] = float(instances.size()) / 1000.0f;
        in.m_afPickColour[1] = 0.5f;
        in.SetScale(scale);
        const float p[3] = {x, y, z};
        in.SetPosition(p);
        in.SetRotation(angle);
        return in;
    }

    // A camera straight above (x, y) looking down; levels of detail measured
    // from `lodPoint` when given, else from the camera.
    void LookDown(float x, float y, float height, float fov = 60.0f, const float* lodPoint = nullptr)
    {
        const float p[3] = {x, y, height};
        const arbscene::Frame f = arbscene::MakeFrame(p, 0.0f, -1.5707963f, 1.0f, fov);
        engine->SetProjection(1.0f, fov, arbscene::kNear, arbscene::kFar);
        engine->SetLodPosition(lodPoint ? lodPoint : p);
        engine->SetCamera(p, f.view, f.projection);
        engine->Cull();
    }

    // A level camera at `p` looking down the x axis, levels of detail from `p`.
    void LookAlongX(const float* p)
    {
        const arbscene::Frame f = arbscene::MakeFrame(p, 0.0f, 0.0f, 1.0f, 60.0f);
        engine->SetProjection(1.0f, 60.0f, arbscene::kNear, arbscene::kFar);
        engine->SetLodPosition(p);
        engine->SetCamera(p, f.view, f.projection);
        engine->Cull();
    }

    tPCNativeFileSystem* trees = nullptr;
    std::vector<std::unique_ptr<CArborWrapper>> wrappers;
    std::vector<std::unique_ptr<CArborInstance>> instances;
    std::unique_ptr<CArborCullEngine> engine = std::make_unique<CArborCullEngine>();
};

TEST(ArbCullGrid, CellsFootprintsAndLevelsOfDetail)
{
    CArborCullEngine e;
    // Refused grids and sizes make nothing.
    for (auto [w, h, c, r] : {std::tuple{0.0f, 10.0f, 4, 4}, {10.0f, -1.0f, 4, 4}, {10.0f, 10.0f, 0, 4}, {10.0f, 10.0f, 4, -2},
                              {std::numeric_limits<float>::quiet_NaN(), 10.0f, 4, 4}}) {
        ArbSetReportHook([](EArbReport, const char*) {});
        EXPECT_FALSE(e.Init(w, h, 1, c, r));
        ArbSetReportHook(nullptr);
        EXPECT_EQ(e.GetCellCount(), -1);
        EXPECT_EQ(e.GetCell(0, 0), nullptr);
    }
    ASSERT_TRUE(e.Init(800.0f, 400.0f, 5, 4, 2));
    SCullCell* cells = e.GetCells();
    EXPECT_EQ(e.GetCell(-1000.0f, -1000.0f), &cells[0]);
    EXPECT_EQ(e.GetCell(400.0f, 200.0f), &cells[7]);
    EXPECT_EQ(e.GetCell(5000.0f, 900.0f), &cells[7]);
    EXPECT_EQ(e.GetCell(-399.0f, 199.0f), &cells[4]);
    EXPECT_EQ(e.GetCell(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()), &cells[0]);
    // Every cell is bounded at once as an empty cell: rectangle, z -1..100.
    const SCullCell& c5 = cells[5];
    EXPECT_EQ(c5.m_nRow, 1);
    EXPECT_EQ(c5.m_nColumn, 1);
    const float want[6] = {-200.0f, 0.0f, -1.0f, 0.0f, 200.0f, 100.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c5.m_afBounds[i], want[i]) << i;
    EXPECT_EQ(c5.m_afCentre[0], -100.0f);
    EXPECT_EQ(c5.m_afCentre[2], 49.5f);
    EXPECT_EQ(c5.m_fRadius, ArbFastSqrt(100.0f * 100.0f + 100.0f * 100.0f + 50.5f * 50.5f) * 1.1f);
    EXPECT_EQ(c5.m_aFirstInstance.size(), 5u);

    // With no instance the frustum box is inverted and nothing is visible.
    EXPECT_TRUE(e.UpdateCull());
    EXPECT_FALSE(e.UpdateCull());
    const arbscene::Frame f = arbscene::MakeFrame(std::array<float, 3>{0, 0, 100}.data(), 0.3f, -0.2f, 1.5f, 60.0f);
    e.SetCamera(f.position, f.view, f.projection);
    e.Cull();
    EXPECT_GT(e.GetFrustumBox()[0], e.GetFrustumBox()[2]);
    EXPECT_TRUE(e.GetVisibleCells().empty());
    for (int i = 0; i < e.GetCellCount(); ++i)
        EXPECT_EQ(cells[i].m_nCullResult, 2);

    // A box from x 1 to 3 gives a footprint of +3 to +3; a straddling box is made symmetric.
    float box[6] = {1, -2, 0, 3, 5, 10};
    CArborCullEngine::FootprintOfBox(box, 1.0f);
    EXPECT_EQ(box[0], 3.0f);
    EXPECT_EQ(box[3], 3.0f);
    EXPECT_EQ(box[1], -5.0f);
    EXPECT_EQ(box[4], 5.0f);
    EXPECT_EQ(box[5], 10.0f);

    // Levels of detail: 1 at the start, 0 at the end, 0.5 halfway; no band: 1 inside, 0 beyond.
    e.SetLodDistances(256.0f, 1024.0f);
    EXPECT_EQ(e.LodAtDistance(256.0f), 1.0f);
    EXPECT_EQ(e.LodAtDistance(1024.0f), 0.0f);
    EXPECT_NEAR(e.LodAtDistance(ArbFastSqrt(640.0f * 640.0f)), 0.5f, 0.05f);
    e.SetLodDistances(500.0f, 500.0f);
    EXPECT_EQ(e.LodAtDistance(499.0f), 1.0f);
    EXPECT_EQ(e.LodAtDistance(501.0f), 0.0f);
    e.SetLodDistances(500.0f, 100.0f);
    EXPECT_EQ(e.LodAtDistance(100.0f), 1.0f);
    EXPECT_EQ(e.LodAtDistance(600.0f), 0.0f);
}

TEST_F(ArbCullEngine, TheCandidateRectangleHoldsTheTrueFrustum)
{
    LoadTrees(1);
    Place(0, 0.0f, 0.0f);
    // Narrow aspects and wide angles, where tan(aspect x fov / 2) falls short or turns over.
    for (auto [aspect, fov] : {std::pair{0.5f, 60.0f}, {0.75f, 90.0f}, {2.4f, 90.0f}, {1.8f, 120.0f}, {1.0f, 40.0f}}) {
        CArborCullEngine e;
        ASSERT_TRUE(e.Init(1000.0f, 1000.0f, 1, 2, 2));
        ASSERT_TRUE(e.AddInstance(instances[0].get()));
        e.UpdateCull();
        e.SetProjection(aspect, fov, 1.0f, 1000.0f);
        const float p[3] = {10.0f, 20.0f, 30.0f};
        const arbscene::Frame f = arbscene::MakeFrame(p, 0.7f, -0.3f, aspect, fov);
        e.SetCamera(p, f.view, f.projection);
        // The box less the tree's reach.
        const float* reach = e.GetTreeReach();
        const float box[4] = {e.GetFrustumBox()[0] - reach[0], e.GetFrustumBox()[1] - reach[1], e.GetFrustumBox()[2] - reach[2],
                              e.GetFrustumBox()[3] - reach[3]};
        const double th = std::tan(double(fov) / 57.29578 / 2);
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                double corner[3];
                for (int i = 0; i < 3; ++i)
                    corner[i] = p[i] - f.view[i * 4 + 2] * 1000.0 + f.view[i * 4] * sx * aspect * th * 1000.0 + f.view[i * 4 + 1] * sy * th * 1000.0;
                EXPECT_LE(box[0], corner[0] + 0.01) << aspect << " " << fov;
                EXPECT_GE(box[2], corner[0] - 0.01) << aspect << " " << fov;
                EXPECT_LE(box[1], corner[1] + 0.01) << aspect << " " << fov;
                EXPECT_GE(box[3], corner[1] - 0.01) << aspect << " " << fov;
            }
    }
}

TEST_F(ArbCullEngine, FilingRefreshAndRefusedTrees)
{
    LoadTrees(2);
    ASSERT_TRUE(engine->Init(1000.0f, 1000.0f, 2, 4, 4));
    // Tree indices at or past the count are refused where they are filed.
    CArborInstance& stray = Place(1, 0, 0);
    wrappers[1]->SetForestIndex(2);
    EXPECT_FALSE(engine->AddInstance(&stray));
    wrappers[1]->SetForestIndex(1);
    EXPECT_FALSE(engine->AddInstance(nullptr));

    // Forty trees of both models filed in a mixed order into one cell: sorted
    // by tree, each model's trees in their filing order.
    std::vector<CArborInstance*> filed, want[2];
    for (int i = 0; i < 40; ++i) {
        const int tree = (i * 7 + i / 3) % 3 == 0 ? 0 : 1;
        filed.push_back(&Place(tree, 100.0f + float(i), 100.0f));
        want[tree].push_back(filed.back());
        ASSERT_TRUE(engine->AddInstance(filed.back()));
    }
    SCullCell* cell = engine->GetCell(100.0f, 100.0f);
    EXPECT_TRUE(engine->UpdateCull());
    EXPECT_FALSE(engine->UpdateCull()) << "nothing changed";
    std::vector<CArborInstance*> sorted = want[0];
    sorted.insert(sorted.end(), want[1].begin(), want[1].end());
    EXPECT_EQ(std::vector<CArborInstance*>(cell->m_aInstances.begin(), cell->m_aInstances.end()), sorted);
    EXPECT_EQ(cell->m_aFirstInstance[0], 0);
    EXPECT_EQ(cell->m_aFirstInstance[1], int(want[0].size()));
    EXPECT_EQ(engine->GetLargestCellPopulation(), 40);
    EXPECT_EQ(engine->GetStagingSize(), 40 * 384);
    float box[6];
    wrappers[0]->GetBoundingBox(box);
    EXPECT_LE(cell->m_afBounds[0], 100.0f - std::fabs(box[0]));
    EXPECT_GE(cell->m_afBounds[5], box[5]);

    // Emptied: the rectangle, z -1..100 and 1.1 x the half-diagonal.
    for (CArborInstance* in : filed)
        engine->RemoveInstance(in);
    EXPECT_TRUE(engine->UpdateCull());
    EXPECT_EQ(cell->m_afBounds[0], 0.0f);
    EXPECT_EQ(cell->m_afBounds[3], 250.0f);
    EXPECT_EQ(cell->m_afBounds[2], -1.0f);
    EXPECT_EQ(cell->m_afBounds[5], 100.0f);
    EXPECT_EQ(cell->m_fRadius, ArbFastSqrt(125.0f * 125.0f * 2 + 50.5f * 50.5f) * 1.1f);
    EXPECT_EQ(engine->GetLargestCellPopulation(), 0);
}

TEST_F(ArbCullEngine, LevelsOfDetailAlongTheDistance)
{
    LoadTrees(1);
    ASSERT_TRUE(engine->Init(20000.0f, 20000.0f, 1, 4, 4));
    engine->SetLodDistances(256.0f, 1024.0f);
    CArborInstance& atStart = Place(0, 256.0f, 0.0f);
    CArborInstance& atEnd = Place(0, 1024.0f, 0.0f);
    CArborInstance& halfway = Place(0, 640.0f, 0.0f);
    for (auto& in : instances)
        engine->AddInstance(in.get());
    engine->UpdateCull();
    // LOD point at the origin, camera above it looking down the x axis.
    const float p[3] = {0.0f, 0.0f, 0.0f};
    LookAlongX(p);
    EXPECT_EQ(atStart.GetLod(), 1.0f);
    EXPECT_EQ(atEnd.GetLod(), 0.0f);
    EXPECT_NEAR(halfway.GetLod(), 0.5f, 0.05f);
    EXPECT_TRUE(atEnd.GetBillboardActive());
}

// The walk is gathered once after a cull and kept: filing changes made
// after the cull show at once, and a walk under way ends at them.
TEST_F(ArbCullEngine, TheWalkFollowsFilingChangesMadeAfterTheCull)
{
    LoadTrees(2);
    ASSERT_TRUE(engine->Init(20000.0f, 20000.0f, 2, 4, 4));
    engine->SetLodDistances(4000.0f, 8000.0f);
    CArborInstance& a = Place(0, 100.0f, 0.0f);
    CArborInstance& b = Place(1, 200.0f, 0.0f);
    CArborInstance& c = Place(0, 300.0f, 0.0f);
    CArborInstance& d = Place(0, 400.0f, 0.0f);
    for (auto& in : instances)
        ASSERT_TRUE(engine->AddInstance(in.get()));
    engine->UpdateCull();
    const float p[3] = {0.0f, 0.0f, 100.0f};
    LookAlongX(p);
    const auto walk = [this](int tree) {
        std::vector<CArborInstance*> got;
        for (CArborInstance* in = engine->FirstInstance(tree); in; in = engine->NextInstance())
            got.push_back(in);
        EXPECT_EQ(engine->VisibleInstanceCount(tree), int(got.size())) << "tree " << tree;
        return got;
    };
    EXPECT_EQ(walk(0), (std::vector<CArborInstance*>{&a, &c, &d}));
    EXPECT_EQ(walk(1), (std::vector<CArborInstance*>{&b}));
    engine->RemoveInstance(&c);
    EXPECT_EQ(walk(0), (std::vector<CArborInstance*>{&a, &d}));
    // Mid-walk: the rest of the walk may be gone.
    EXPECT_EQ(engine->FirstInstance(0), &a);
    engine->RemoveInstance(&d);
    EXPECT_EQ(engine->NextInstance(), nullptr);
    EXPECT_EQ(walk(0), (std::vector<CArborInstance*>{&a}));
    EXPECT_EQ(engine->VisibleInstanceCount(2), 0);
    // A cull that moves every tree past the LOD end walks none.
    const float away[3] = {-9000.0f, 0.0f, 100.0f};
    engine->SetLodPosition(away);
    engine->Cull();
    EXPECT_TRUE(walk(0).empty());
    EXPECT_TRUE(walk(1).empty());
}

// 10,000 seeded instances of the five demo trees on the course's grid along a
// 200-frame path: every frame's cells, flags and levels of detail equal the
// brute force, and the walk gives exactly the near, unculled, living trees.
TEST_F(ArbCullEngine, SeededForestAlongTheCameraPathMatchesTheBruteForce)
{
    LoadTrees();
    CArbGeometryBuffer::SetEffectsEnabled(false);
    ASSERT_TRUE(engine->Init(arbscene::kGridSide, arbscene::kGridSide, 5, arbscene::kGridCells, arbscene::kGridCells));
    engine->SetLodDistances(arbscene::kLodStart, arbscene::kLodEnd);
    const std::vector<arbscene::Placement> forest = arbscene::SeededForest(10000, 5, 2024);
    std::vector<arbscene::PeerInstance> peerInstances;
    for (const arbscene::Placement& pl : forest) {
        CArborInstance& in = Place(pl.tree, pl.position[0], pl.position[1], pl.position[2], pl.scale, pl.angle);
        ASSERT_TRUE(engine->AddInstance(&in));
        arbscene::PeerInstance peer{};
        std::memcpy(peer.position, pl.position, 12);
        peer.boxCentreHeight = in.GetBoxCentreHeight();
        peer.scale = pl.scale;
        peer.tree = pl.tree;
        peer.cullingRadius = wrappers[size_t(pl.tree)]->GetCullingRadius();
        wrappers[size_t(pl.tree)]->GetBoundingBox(peer.box);
        peerInstances.push_back(peer);
    }
    ASSERT_TRUE(engine->UpdateCull());
    arbscene::CullPeer peer;
    peer.Build(peerInstances);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(engine->GetTreeReach()[i], peer.reach[i]) << i;

    std::unordered_map<const CArborInstance*, size_t> index;
    for (size_t i = 0; i < instances.size(); ++i)
        index[instances[i].get()] = i;
    size_t walkedTotal = 0, nearTotal = 0, farTotal = 0;
    const std::vector<arbscene::Frame> path = arbscene::CameraPath(200);
    for (size_t fi = 0; fi < path.size(); ++fi) {
        SCOPED_TRACE("frame " + std::to_string(fi));
        const arbscene::Frame& f = path[fi];
        engine->SetProjection(f.aspect, f.fieldOfView, arbscene::kNear, arbscene::kFar);
        engine->SetLodPosition(f.position);
        engine->SetCamera(f.position, f.view, f.projection);
        engine->Cull();
        peer.Evaluate(f, f.position);
        EXPECT_EQ(engine->GetCameraJumped(), peer.jumped);

        std::vector<int> visible;
        for (const SCullCell* c : engine->GetVisibleCells()) {
            visible.push_back(int(c - engine->GetCells()));
            ASSERT_EQ(c->m_nNear, peer.nearCell[size_t(visible.back())]) << "cell " << visible.back();
            (c->m_nNear ? nearTotal : farTotal)++;
        }
        ASSERT_EQ(visible, peer.visible);
        for (size_t i = 0; i < instances.size(); ++i) {
            ASSERT_EQ(instances[i]->IsCulled(), peer.culled[i] != 0) << "instance " << i;
            ASSERT_EQ(instances[i]->GetLod(), peer.lod[i]) << "instance " << i;
        }
        // The walk, tree by tree: cells in visible order, filing order inside a cell.
        std::vector<uint8_t> seen(instances.size(), 0);
        for (int t = 0; t < 5; ++t) {
            std::vector<size_t> want, got;
            for (int c : peer.visible) {
                if (!peer.nearCell[size_t(c)])
                    continue;
                for (size_t i = 0; i < instances.size(); ++i)
                    if (peer.cellOf[i] == c && forest[i].tree == t && !peer.culled[i] && peer.lod[i] != 0.0f)
                        want.push_back(i);
            }
            for (CArborInstance* in = engine->FirstInstance(t); in; in = engine->NextInstance()) {
                got.push_back(index[in]);
                ASSERT_FALSE(seen[index[in]]++) << "walked twice";
            }
            ASSERT_EQ(got, want) << "tree " << t;
            walkedTotal += got.size();
        }
        EXPECT_EQ(engine->FirstInstance(5), nullptr);
    }
    // The path reaches near and far cells and walks trees.
    EXPECT_GT(walkedTotal, 1000u);
    EXPECT_GT(nearTotal, 100u);
    EXPECT_GT(farTotal, 1000u);
}

// Uploads a buffer has taken so far.
uint64_t ArbUploads(const CArbInterleavedBuffer* b)
{
    return b && b->GetVertexBuffer() ? static_cast<VertexBufferImpl*>(b->GetVertexBuffer())->version : 0;
}

TEST_F(ArbCullEngine, FarCellBillboardBuffersAreKeptUntilTheCameraJumpsOrThePopulationChanges)
{
    LoadTrees(2);
    ASSERT_TRUE(engine->Init(1000.0f, 1000.0f, 2, 4, 4));
    engine->SetLodDistances(50.0f, 60.0f);
    // Three trees in cell 0, one in cell 15, none elsewhere.
    Place(0, -400.0f, -400.0f, 5.0f, 1.5f, 0.5f);
    Place(1, -350.0f, -420.0f, 0.0f, 0.8f, 2.0f);
    Place(0, -300.0f, -300.0f);
    Place(1, 400.0f, 400.0f);
    for (auto& in : instances)
        ASSERT_TRUE(engine->AddInstance(in.get()));
    engine->UpdateCull();
    SCullCell* cells = engine->GetCells();
    LookDown(0.0f, 0.0f, 3000.0f);
    ASSERT_EQ(engine->GetVisibleCells().size(), 16u);
    for (const SCullCell* c : engine->GetVisibleCells())
        ASSERT_EQ(c->m_nNear, 0);
    // Populated visible cells own one buffer each; empty ones none.
    EXPECT_EQ(engine->GetAssignedBufferCount(), 2u);
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(cells[i].m_pRenderBuffer, nullptr) << i;
    CArbInterleavedBuffer* b0 = cells[0].m_pRenderBuffer;
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(b0->GetNumVertices(), 18);
    EXPECT_EQ(b0->GetStride(), 64);
    EXPECT_EQ(cells[0].m_nBillboardCount, 3);

    // Each billboard's six vertices carry its instance's values in the template's floats.
    std::vector<float> v(18 * 16);
    void* p = nullptr;
    ASSERT_EQ(b0->GetVertexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(v.data(), p, v.size() * 4);
    b0->GetVertexBuffer()->Unlock();
    for (int k = 0; k < 3; ++k) {
        const CArborInstance* in = cells[0].m_aInstances[size_t(k)];
        const float* bb = in->GetTree()->GetBillboardVertices();
        for (int vtx = 0; vtx < 6; ++vtx) {
            const float* f = &v[size_t(k * 6 + vtx) * 16];
            SCOPED_TRACE(std::to_string(k) + " " + std::to_string(vtx));
            EXPECT_EQ(f[0], in->GetPosition()[0]);
            EXPECT_EQ(f[1], in->GetPosition()[1]);
            EXPECT_EQ(f[2], in->GetPosition()[2]);
            EXPECT_EQ(f[3], bb[vtx * 16 + 3]);
            EXPECT_EQ(f[4], bb[4]);
            EXPECT_EQ(f[6], in->GetRotation());
            EXPECT_EQ(f[7], 1.0f) << "far cells draw at full fade";
            EXPECT_EQ(f[8], in->GetScale());
            EXPECT_EQ(f[11], in->m_afPickColour[0]);
            EXPECT_EQ(f[12], 2.0f);
            EXPECT_EQ(f[15], in->m_afPickColour[1]);
        }
    }
    int count = -1, walked = 0;
    for (CArbInterleavedBuffer* b = engine->FirstBillboardBuffer(count); b; b = engine->NextBillboardBuffer(count)) {
        EXPECT_EQ(count, b == b0 ? 3 : 1);
        ++walked;
    }
    EXPECT_EQ(walked, 2);

    // A small move: far cells are not uploaded again; a jump of the LOD start: all are.
    const uint64_t first = ArbUploads(b0);
    LookDown(10.0f, 0.0f, 3000.0f);
    EXPECT_FALSE(engine->GetCameraJumped());
    EXPECT_EQ(ArbUploads(b0), first);
    // A jump of the LOD start refills them; what a buffer holds already is
    // not written again, unless asked.
    LookDown(70.0f, 0.0f, 3000.0f);
    EXPECT_TRUE(engine->GetCameraJumped());
    EXPECT_EQ(ArbUploads(b0), first);
    EXPECT_EQ(ArbUploads(cells[15].m_pRenderBuffer), 1u);
    engine->SetRewriteUnchanged(true);
    LookDown(0.0f, 0.0f, 3000.0f);
    EXPECT_TRUE(engine->GetCameraJumped());
    EXPECT_EQ(ArbUploads(b0), first + 1);
    EXPECT_EQ(ArbUploads(cells[15].m_pRenderBuffer), 2u);
    engine->SetRewriteUnchanged(false);
    LookDown(70.0f, 0.0f, 3000.0f);
    EXPECT_EQ(ArbUploads(b0), first + 1);

    // A changed population hands the cell's buffer back; the refill takes it again.
    CArbInterleavedBuffer* b15 = cells[15].m_pRenderBuffer;
    engine->AddInstance(&Place(0, 300.0f, 450.0f));
    engine->UpdateCull();
    EXPECT_EQ(cells[15].m_pRenderBuffer, nullptr);
    EXPECT_EQ(engine->GetFreeBufferCount(), 1u);
    LookDown(70.0f, 0.0f, 3000.0f);
    EXPECT_EQ(cells[15].m_pRenderBuffer, b15);
    EXPECT_EQ(cells[15].m_nBillboardCount, 2);
    EXPECT_EQ(ArbUploads(b0), first + 1) << "an unchanged far cell stays";

    // A raised population remakes staging; the old-size free buffer is replaced.
    engine->AddInstance(&Place(0, -450.0f, -260.0f));
    engine->AddInstance(&Place(1, -260.0f, -450.0f));
    engine->UpdateCull();
    EXPECT_EQ(engine->GetStagingSize(), 5 * 384);
    log.Clear();
    LookDown(70.0f, 0.0f, 3000.0f);
    ASSERT_NE(cells[0].m_pRenderBuffer, nullptr);
    EXPECT_EQ(cells[0].m_pRenderBuffer->GetNumVertices(), 30);
    EXPECT_EQ(cells[0].m_nBillboardCount, 5);
    EXPECT_EQ(Count("CreateVertexBuffer"), 1u);
    EXPECT_EQ(cells[15].m_pRenderBuffer, b15) << "an unchanged cell keeps its size";

    // Sound form: a cell filled past the last UpdateCull grows staging and its buffer.
    for (int i = 0; i < 4; ++i)
        engine->AddInstance(&Place(0, 260.0f + 40.0f * float(i), 300.0f));
    LookDown(70.0f, 0.0f, 3000.0f);
    EXPECT_GE(engine->GetStagingSize(), 6 * 384);
    ASSERT_NE(cells[15].m_pRenderBuffer, nullptr);
    EXPECT_GE(cells[15].m_pRenderBuffer->GetNumVertices(), 36);
    EXPECT_EQ(cells[15].m_nBillboardCount, 6);

    // Releasing the buffers also clears the cells' links and the map.
    engine->ReleaseRenderBuffers();
    EXPECT_EQ(engine->GetAssignedBufferCount(), 0u);
    EXPECT_EQ(engine->GetFreeBufferCount(), 0u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cells[i].m_pRenderBuffer, nullptr);
    EXPECT_EQ(engine->FirstBillboardBuffer(count), nullptr);
}

// Each cell's drawn billboards: the count its buffer is walked with and the
// vertices the draw reads (count x 6 of them).
std::map<int, std::pair<int, std::vector<uint8_t>>> ArbDrawnBillboards(CArborCullEngine& e)
{
    std::map<int, std::pair<int, std::vector<uint8_t>>> drawn;
    int count = 0;
    for (CArbInterleavedBuffer* b = e.FirstBillboardBuffer(count); b; b = e.NextBillboardBuffer(count)) {
        int cell = -1;
        for (int i = 0; i < e.GetCellCount(); ++i)
            if (e.GetCells()[i].m_pRenderBuffer == b)
                cell = i;
        // Read straight from the device's copy: a lock would count as an upload.
        const auto* vb = static_cast<const VertexBufferImpl*>(b->GetVertexBuffer());
        const size_t size = std::min(size_t(std::max(count, 0)) * 6 * 64, size_t(vb->size()));
        drawn[cell] = {count, std::vector<uint8_t>(vb->bytes(), vb->bytes() + size)};
    }
    return drawn;
}

// The seeded forest along the camera path, each place seen three times (as
// it comes, again unchanged, then turned so other trees are culled): the
// engine that refills a near cell only when its levels changed draws the
// same billboards, vertex for vertex, as one refilling every frame, with
// fewer uploads.
TEST_F(ArbCullEngine, SkippedNearRefillsDrawWhatRefillingEveryFrameDraws)
{
    LoadTrees();
    CArborCullEngine every;
    every.SetRewriteUnchanged(true);
    for (CArborCullEngine* e : {engine.get(), &every}) {
        ASSERT_TRUE(e->Init(arbscene::kGridSide, arbscene::kGridSide, 5, arbscene::kGridCells, arbscene::kGridCells));
        e->SetLodDistances(arbscene::kLodStart, arbscene::kLodEnd);
    }
    const std::vector<arbscene::Placement> forest = arbscene::SeededForest(10000, 5, 2024);
    for (int copy = 0; copy < 2; ++copy)
        for (const arbscene::Placement& pl : forest) {
            CArborInstance& in = Place(pl.tree, pl.position[0], pl.position[1], pl.position[2], pl.scale, pl.angle);
            in.m_afPickColour[0] = float(&pl - forest.data()) / 1000.0f;
            ASSERT_TRUE((copy ? &every : engine.get())->AddInstance(&in));
        }
    engine->UpdateCull();
    every.UpdateCull();

    // Uploads since the last look, from the versions of the buffers the cells hold.
    std::map<const CArbInterleavedBuffer*, uint64_t> seen[2];
    const auto uploads = [](CArborCullEngine& e, std::map<const CArbInterleavedBuffer*, uint64_t>& last) {
        uint64_t n = 0;
        for (int i = 0; i < e.GetCellCount(); ++i)
            if (const CArbInterleavedBuffer* b = e.GetCells()[i].m_pRenderBuffer) {
                const uint64_t now = ArbUploads(b);
                n += now >= last[b] ? now - last[b] : now;
                last[b] = now;
            }
        return n;
    };
    size_t nearDrawn = 0;
    uint64_t uploaded[2] = {0, 0};
    const std::vector<arbscene::Frame> path = arbscene::CameraPath(90);
    for (size_t fi = 0; fi < path.size(); ++fi)
        for (int look = 0; look < 3; ++look) {
            SCOPED_TRACE("frame " + std::to_string(fi) + " look " + std::to_string(look));
            const arbscene::Frame& at = path[fi];
            arbscene::Frame f = at;
            if (look == 2) {
                const float forward[3] = {-at.view[2], -at.view[6], -at.view[10]};
                f = arbscene::MakeFrame(at.position, std::atan2(forward[1], forward[0]) + 0.3f, std::asin(forward[2]),
                                        at.aspect, at.fieldOfView);
            }
            for (CArborCullEngine* e : {engine.get(), &every}) {
                e->SetProjection(f.aspect, f.fieldOfView, arbscene::kNear, arbscene::kFar);
                e->SetLodPosition(at.position);
                e->SetCamera(f.position, f.view, f.projection);
                e->Cull();
            }
            uploaded[0] += uploads(*engine, seen[0]);
            uploaded[1] += uploads(every, seen[1]);
            const auto got = ArbDrawnBillboards(*engine), want = ArbDrawnBillboards(every);
            ASSERT_EQ(got.size(), want.size());
            for (const auto& [cell, drawn] : want) {
                ASSERT_TRUE(got.count(cell)) << "cell " << cell;
                ASSERT_EQ(got.at(cell).first, drawn.first) << "cell " << cell;
                ASSERT_TRUE(got.at(cell).second == drawn.second) << "cell " << cell << ": other vertices";
                if (engine->GetCells()[cell].m_nNear && drawn.first > 0)
                    ++nearDrawn;
            }
            log.Clear();
        }
    // The path draws near cells' billboards and many refills were left out.
    EXPECT_GT(nearDrawn, 100u);
    EXPECT_LT(uploaded[0] + 100, uploaded[1]);
}

TEST_F(ArbCullEngine, NearCellsRefillWhenTheirLevelsChangeAndCellsLeavingTheViewHandTheirBuffersOn)
{
    LoadTrees(1);
    ASSERT_TRUE(engine->Init(10000.0f, 10000.0f, 1, 4, 4));
    engine->SetLodDistances(1.0f, 2.0f);
    Place(0, -4800.0f, -4800.0f);
    Place(0, -4700.0f, -4750.0f, 0.0f, 1.2f, 1.0f);
    Place(0, 4000.0f, 4000.0f);
    for (auto& in : instances)
        ASSERT_TRUE(engine->AddInstance(in.get()));
    engine->UpdateCull();
    SCullCell* cells = engine->GetCells();

    // LOD point inside cell 0: near; its trees are past the LOD end, so billboards.
    const float inCell0[3] = {-3750.0f, -3750.0f, 0.0f};
    LookDown(-4750.0f, -4775.0f, 2000.0f, 30.0f, inCell0);
    ASSERT_EQ(cells[0].m_nCullResult, 0);
    ASSERT_EQ(cells[0].m_nNear, 1);
    EXPECT_EQ(cells[15].m_nCullResult, 2);
    CArbInterleavedBuffer* b0 = cells[0].m_pRenderBuffer;
    ASSERT_NE(b0, nullptr);
    EXPECT_EQ(cells[0].m_nBillboardCount, 2);
    const uint64_t uploads = ArbUploads(b0);
    LookDown(-4750.0f, -4775.0f, 2000.0f, 30.0f, inCell0);
    EXPECT_EQ(ArbUploads(b0), uploads) << "a near cell whose levels stayed keeps its vertices";
    // A longer fading band fades one billboard and ends the other: the cell refills.
    engine->SetLodDistances(1.0f, 1750.0f);
    LookDown(-4750.0f, -4775.0f, 2000.0f, 30.0f, inCell0);
    ASSERT_EQ(cells[0].m_nBillboardCount, 1);
    EXPECT_GT(cells[0].m_aInstances[0]->GetBillboardFade(), 0.0f);
    EXPECT_LT(cells[0].m_aInstances[0]->GetBillboardFade(), 1.0f);
    EXPECT_EQ(ArbUploads(b0), uploads + 1) << "a near cell refills when its levels change";
    // Their fade comes from the instance.
    void* p = nullptr;
    ASSERT_EQ(b0->GetVertexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const float*>(p)[7], cells[0].m_aInstances[0]->GetBillboardFade());
    b0->GetVertexBuffer()->Unlock();
    const uint64_t afterRead = ArbUploads(b0);

    // Looking at the empty corner of cell 0: all its trees are culled, count 0, no upload.
    LookDown(-2600.0f, -2600.0f, 300.0f, 10.0f, inCell0);
    ASSERT_EQ(cells[0].m_nCullResult, 0);
    EXPECT_TRUE(cells[0].m_aInstances[0]->IsCulled());
    EXPECT_TRUE(cells[0].m_aInstances[1]->IsCulled());
    EXPECT_EQ(cells[0].m_nBillboardCount, 0);
    EXPECT_EQ(ArbUploads(b0), afterRead);
    int count = -1;
    EXPECT_EQ(engine->FirstBillboardBuffer(count), b0);
    EXPECT_EQ(count, 0);

    // Cell 0 leaves the view: its buffer goes back and cell 15 reuses it.
    LookDown(4000.0f, 4000.0f, 2000.0f, 30.0f);
    EXPECT_EQ(cells[0].m_nCullResult, 2);
    EXPECT_EQ(cells[0].m_pRenderBuffer, nullptr);
    EXPECT_EQ(cells[15].m_pRenderBuffer, b0);
    EXPECT_EQ(engine->GetAssignedBufferCount(), 1u);
    EXPECT_EQ(engine->GetFreeBufferCount(), 0u);

    // Without effects no buffer is assigned.
    CArbGeometryBuffer::SetEffectsEnabled(false);
    LookDown(-4750.0f, -4775.0f, 2000.0f, 30.0f, inCell0);
    EXPECT_EQ(cells[0].m_pRenderBuffer, nullptr);
}

}  // namespace
