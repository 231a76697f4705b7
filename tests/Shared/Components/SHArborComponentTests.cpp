// The course's tree component: the tree list's names, the detail and wind it
// chooses, loading a list (missing trees left out, the rest contiguous),
// placing instances in the cull views, hiding the trees before the golfer,
// the trees in the golf core's grid, a lost device, and each pass's view
// settings. The forest layer draws on a recording device.

#include "Shared/Components/SHArborComponent.h"

#include "Arbor/CommonSource/ArbForestFixture.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "Arbor/Runtime/ArborTestTrees.h"
#include "Core/TreeCollision.h"
#include "CoreGame/Code/CGEntity.h"
#include "MSLight.h"
#include "PXCamera.h"
#include "PXScreenDevice.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(SHArborComponentTest, TheTreeListSplitsAtLineBreaksAndDropsEmptyLines)
{
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"Oak\n\nPine", {"Oak", "Pine"}},
        {"Oak\r\n\r\nPine\r\n", {"Oak", "Pine"}},
        {"big tree \n", {"big tree "}},
        {"\n\r\n", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tSHArborComponent::SplitTreeList(c.text, std::strlen(c.text)), c.names) << c.text;
}

TEST(SHArborComponentTest, DetailComesFromTheSettingTheCourseAndTheDevice)
{
    using In = tSHArborComponent::tDetailInputs;
    const auto with = [](auto change) {
        In in;
        change(in);
        return in;
    };
    const struct {
        const char* what;
        In in;
        int32_t level;
        float nearLod, farLod;
        bool lowEnd;
    } cases[] = {
        {"Tree Detail 7", with([](In& i) { i.hasTreeDetail = true, i.treeDetail = 7; }), 3, 40, 180, false},
        {"Tree Detail 0", with([](In& i) { i.hasTreeDetail = true, i.treeDetail = 0; }), 0, 10, 50, true},
        {"Tree Detail 1", with([](In& i) { i.hasTreeDetail = true, i.treeDetail = 1; }), 1, 10, 80, true},
        {"Tree Detail -4", with([](In& i) { i.hasTreeDetail = true, i.treeDetail = -4; }), 0, 10, 50, true},
        {"Tree Detail 0, shadow mode 3",
         with([](In& i) { i.hasTreeDetail = true, i.treeDetail = 0, i.shadowMode = 3; }), 0, 10, 50, false},
        {"course mode 2", with([](In& i) { i.distanceMode = 2; }), 3, 200, 500, false},
        {"course mode 0", with([](In& i) { i.distanceMode = 0; }), 3, 20, 60, false},
        {"course mode 7 keeps", with([](In& i) { i.distanceMode = 7; }), 3, 33, 77, false},
        {"largest index 65535", with([](In& i) { i.hasTreeDetail = true, i.treeDetail = 3, i.maxVertexIndex = 65535, i.shadowMode = 3; }),
         3, 40, 180, true},
        {"no shader level 2", with([](In& i) { i.shaderLevel2 = false; }), 3, 33, 77, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const tSHArborComponent::tDetailChoice d = tSHArborComponent::ChooseDetail(c.in, 33.0f, 77.0f);
        EXPECT_EQ(d.level, c.level);
        EXPECT_FLOAT_EQ(d.nearLod, c.nearLod);
        EXPECT_FLOAT_EQ(d.farLod, c.farLod);
        EXPECT_EQ(d.lowEnd, c.lowEnd);
        EXPECT_EQ(d.shortIndices, c.in.maxVertexIndex < 0x10000);
    }
}

TEST(SHArborComponentTest, WindStrengthIsTheCubeOfTheSpeedAgainstThirtyMilesAnHour)
{
    const struct {
        pvector v;
        float strength, x, y;
    } cases[] = {
        {pvector(1341.1229f, 0, 0), 1.0f, 1.0f, 0.0f},
        {pvector(0, -670.56145f, 0), 0.125f, 0.0f, -1.0f},
        {pvector(0, 0, 0), 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        float direction[3], strength;
        tSHArborComponent::WindFromVelocity(c.v, direction, &strength);
        EXPECT_NEAR(strength, c.strength, 1e-5f);
        EXPECT_FLOAT_EQ(direction[0], c.x);
        EXPECT_FLOAT_EQ(direction[1], c.y);
        EXPECT_FLOAT_EQ(direction[2], 0.0f);
    }
}

plat::d3d::Device* g_arborTestDevice = nullptr;

// The component over demo trees copied into "Environments/woods/Arbors",
// the recording device as the screen's.
class ArborComponent : public arbtest::ForestLayerTest {
protected:
    void SetUp() override
    {
        ForestLayerTest::SetUp();
        g_arborTestDevice = device;
        tPXScreenDeviceQueries queries;
        queries.device = [] { return g_arborTestDevice; };
        PXScreen_SetDeviceQueries(queries);
        m_shadowMode = PXRender_GetShadowMode();
        PXRender_SetShadowMode(0);
        owner = new tCGEntity(tCGHash("ARBOR_OWNER"));
    }
    void TearDown() override
    {
        trees.reset();
        owner->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        PXRender_SetShadowMode(m_shadowMode);
        PXScreen_SetDeviceQueries(tPXScreenDeviceQueries());
        g_arborTestDevice = nullptr;
        ForestLayerTest::TearDown();
    }

    void Woods(const std::string& list)
    {
        Write("Environments/woods/Arbors/ArborList.txt", list);
        const std::string demo = std::string(WF_TEST_BINARY_DIR) + "/data/environments/brookmoor/Arbors/";
        for (const char* name : {"broadleaf.atr", "conifer.atr"})
            Write(std::string("Environments/woods/Arbors/") + name, arbtest::ReadFile(demo + name));
        trees = std::make_unique<tSHArborComponent>(owner, "woods");
    }

    bool Reported(const std::string& text) const
    {
        return std::any_of(arbtest::Reports().begin(), arbtest::Reports().end(),
                           [&](const auto& r) { return r.second == text; });
    }

    int32_t Taken() const
    {
        int32_t n = 0;
        for (int32_t i = 0; i < trees->GetInstancePoolSize(); ++i)
            n += trees->GetPoolRecord(i)->GetSlotOwner() != nullptr;
        return n;
    }

    bool InView(int view, CArborInstance* record) const
    {
        SCullCell* cell = trees->GetForest()->GetCullEngine(view).GetCell(record->GetPosition()[0], record->GetPosition()[1]);
        return cell && std::find(cell->m_aInstances.begin(), cell->m_aInstances.end(), record) != cell->m_aInstances.end();
    }

    static tSHTreePlacement At(float x, float y, int32_t mask = 1, int32_t tree = 0)
    {
        tSHTreePlacement p;
        p.tree = tree;
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = 10.0f;
        p.scale = 1.5f;
        p.rotation = 0.75f;
        p.viewMask = mask;
        return p;
    }

    tCGEntity* owner = nullptr;
    std::unique_ptr<tSHArborComponent> trees;
    int32_t m_shadowMode = 0;
};

// A list with an empty line and a missing tree loads the other two, their
// forest indices contiguous, with the failure's box; each tree's collision
// objects stand in the grid as their kinds (capsules 1, spheres 0).
TEST_F(ArborComponent, ATreeThatFailsIsLeftOutAndTheRestStayContiguous)
{
    Woods("broadleaf\n\nmissing\r\nconifer");
    ASSERT_EQ(trees->GetTreeCount(), 2u);
    const auto& loaded = trees->GetForest()->GetTrees();
    EXPECT_EQ(loaded[0]->GetFileName(), "Environments\\woods\\Arbors\\broadleaf.atr");
    EXPECT_EQ(loaded[1]->GetFileName(), "Environments\\woods\\Arbors\\conifer.atr");
    EXPECT_EQ(loaded[1]->GetForestIndex(), 1);
    EXPECT_TRUE(Reported("ATR load failure - Environments\\woods\\Arbors\\missing.atr"));
    EXPECT_FALSE(Reported("No ATR files loaded"));
    const tTreeCollision& grid = TreeCollision_Get();
    ASSERT_EQ(grid.GetTreeTypeCount(), 2);
    EXPECT_EQ(grid.GetBucketCount(), 1024);
    const tTreeCollision::tTreeType* broadleaf = grid.GetTreeType(0);
    ASSERT_EQ(broadleaf->shapeCount, loaded[0]->GetNumCollisionObjects());
    std::vector<int32_t> kinds;
    for (int32_t i = 0; i < broadleaf->shapeCount; ++i)
        kinds.push_back(broadleaf->shapes[i].kind);
    EXPECT_EQ(kinds, (std::vector<int32_t>{1, 1, 1, 1, 0, 0, 0}));
}

// A tree with a capsule and a box: its model in the grid holds the two as
// kinds 1 and 2, the box where the tree file puts it.
TEST_F(ArborComponent, ACapsuleAndABoxExportAsKindsOneAndTwo)
{
    std::string source = arbortest::TreeSource("conifer");
    const size_t from = source.find("\n12000\n"), to = source.find("\n73001\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    source.replace(from + 1, to + 7 - (from + 1),
                   "12000\n12003 f:0 f:0 f:0 f:16 f:480\n12004 f:10 f:20 f:500 f:30 f:40 f:50\n12001\n"
                   "73000\n73002\n73004 0\n73005 0\n73006 0\n73003\n73002\n73004 0\n73005 0\n73006 45\n73003\n73001\n");
    const std::string bytes = arbortest::Build(source, "boxed_" + std::to_string(getpid()));
    ASSERT_FALSE(bytes.empty());
    Write("Environments/boxed/Arbors/ArborList.txt", "boxed\n");
    Write("Environments/boxed/Arbors/boxed.atr", bytes);
    trees = std::make_unique<tSHArborComponent>(owner, "boxed");
    ASSERT_EQ(trees->GetTreeCount(), 1u);
    const tTreeCollision::tTreeType* model = TreeCollision_Get().GetTreeType(0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->shapeCount, 2);
    EXPECT_EQ(model->shapes[0].kind, tTreeCollision::kShapeCapsule);
    EXPECT_EQ(model->shapes[1].kind, tTreeCollision::kShapeBox);
    EXPECT_FLOAT_EQ(model->shapes[1].point.x, 10.0f);
    EXPECT_FLOAT_EQ(model->shapes[1].point.z, 500.0f);
}

// No list, or an empty one: nothing loaded and no box, the grid still made;
// a list whose trees all fail says so.
TEST_F(ArborComponent, WithoutTreesNothingLoadsAndTheGridIsStillMade)
{
    for (const char* list : std::vector<const char*>{"", nullptr, "missing\n"}) {
        SCOPED_TRACE(list ? list : "(no list)");
        arbtest::Reports().clear();
        trees.reset();
        if (list)
            Write("Environments/bare/Arbors/ArborList.txt", list);
        else
            std::filesystem::remove(folder / "Environments/bare/Arbors/ArborList.txt");
        trees = std::make_unique<tSHArborComponent>(owner, "bare");
        EXPECT_EQ(trees->GetTreeCount(), 0u);
        EXPECT_EQ(Reported("No ATR files loaded"), list && *list != '\0');
        EXPECT_EQ(TreeCollision_Get().GetTreeTypeCount(), 0);
        EXPECT_EQ(TreeCollision_Get().GetBucketCount(), 1024);
        EXPECT_EQ(trees->AddTreeInstance(At(0, 0), nullptr, 0, nullptr, -1), nullptr) << "a tree index past the forest";
    }
}

// Names past the 256-byte fields are refused, never cut: a long tree name
// loads nothing (no box for a cut name), a long environment reads no list.
TEST_F(ArborComponent, NamesPastTheirFieldsAreRefused)
{
    Woods("broadleaf\n" + std::string(300, 'b') + "\nconifer\n");
    EXPECT_EQ(trees->GetTreeCount(), 2u);
    for (const auto& r : arbtest::Reports())
        EXPECT_EQ(r.second.find("ATR load failure"), std::string::npos) << r.second;
    const std::string longEnvironment(300, 'e');
    tSHArborComponent far(owner, longEnvironment.c_str());
    EXPECT_EQ(far.GetTreeCount(), 0u);
    EXPECT_STREQ(far.GetTreeFolder(), "");
}

// View mask 1 makes one record; 15 without the split shadow mode makes the
// main record and its reflection copy; the free-record search wraps.
TEST_F(ArborComponent, PlacementTakesARecordPerWantedViewAndTheSearchWraps)
{
    Woods("broadleaf\nconifer");
    CArborInstance* one = trees->AddTreeInstance(At(100, 100, 1), nullptr, 0, nullptr, -1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Taken(), 1);
    EXPECT_TRUE(InView(0, one));
    CArborInstance* two = trees->AddTreeInstance(At(300, 100, 15, 1), nullptr, 0x0000FF00u, nullptr, -1);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(Taken(), 3);
    ASSERT_NE(two->m_apViewCopies[1], nullptr);
    EXPECT_EQ(two->m_apViewCopies[2], nullptr);
    EXPECT_EQ(two->m_apViewCopies[1]->m_uiView, 1);
    EXPECT_TRUE(InView(1, two->m_apViewCopies[1]));
    EXPECT_FLOAT_EQ(two->m_afPickColour[0], 1.0f);
    EXPECT_FLOAT_EQ(two->m_afPickColour[1], 0.0f);
    EXPECT_FLOAT_EQ(two->GetScale(), 1.5f);
    EXPECT_FLOAT_EQ(two->GetRotation(), 0.75f);
    EXPECT_EQ(trees->AddTreeInstance(At(0, 0, 1, 2), nullptr, 0, nullptr, -1), nullptr) << "tree 2 of two";

    trees->RemoveAllTreeInstances();
    EXPECT_EQ(Taken(), 0);
    trees->SetInstancePoolSize(9);
    EXPECT_EQ(trees->GetInstancePoolSize(), 9);
    CArborWrapper* broadleaf = trees->GetForest()->GetTrees()[0];
    trees->GetPoolRecord(7)->SetSlotOwner(broadleaf);
    trees->GetPoolRecord(8)->SetSlotOwner(broadleaf);
    EXPECT_EQ(trees->AddTreeInstance(At(0, 0), nullptr, 0, nullptr, 7), trees->GetPoolRecord(0));
    trees->GetPoolRecord(7)->SetSlotOwner(nullptr);
    trees->GetPoolRecord(8)->SetSlotOwner(nullptr);
}

// Hiding before the golfer: 600 ahead, 200 behind and beside; a hidden tree
// still stops the ball, and the next call brings it back first.
TEST_F(ArborComponent, HidingReachesFarAheadAndNearBehindAndHiddenTreesStillStopTheBall)
{
    Woods("broadleaf");
    const pvector p(1000.0f, 2000.0f, 10.0f);
    const float h = 0.3f, side = h + 3.14159265f / 3.0f;
    CArborInstance* ahead = trees->AddTreeInstance(At(p.x + 500 * std::cos(h), p.y + 500 * std::sin(h), 3), nullptr, 0, nullptr, -1);
    CArborInstance* behind = trees->AddTreeInstance(At(p.x - 300 * std::cos(h), p.y - 300 * std::sin(h)), nullptr, 0, nullptr, -1);
    CArborInstance* beside = trees->AddTreeInstance(At(p.x + 300 * std::cos(side), p.y + 300 * std::sin(side)), nullptr, 0, nullptr, -1);
    ASSERT_TRUE(ahead && behind && beside);
    trees->ExportInstanceCollision();
    trees->RebuildCullCells();
    ASSERT_EQ(TreeCollision_Get().GetInstanceCount(), 3);

    trees->HideTreesNear(p, 200.0f, 600.0f, h);
    EXPECT_EQ(trees->GetHiddenCount(), 2u);
    const auto hidden = [](CArborInstance* r) {
        return static_cast<tTreeCollision::tTreeInstance*>(r->GetCollisionInstance())->HasFlags(tTreeCollision::kFlagHidden);
    };
    EXPECT_TRUE(hidden(ahead));
    EXPECT_FALSE(hidden(behind));
    EXPECT_TRUE(hidden(beside));
    EXPECT_FALSE(InView(0, ahead));
    EXPECT_FALSE(InView(1, ahead->m_apViewCopies[1]));
    EXPECT_TRUE(InView(0, behind));
    // A ball flying through the hidden tree's trunk meets it.
    tTreeCollision::tContact contact;
    const float* at = ahead->GetPosition();
    EXPECT_TRUE(TreeCollision_Get().SweepBall(contact, pvector(at[0] - 200, at[1], at[2] + 50), pvector(at[0] + 200, at[1], at[2] + 50)));
    EXPECT_EQ(contact.tree, ahead->GetCollisionInstance());

    trees->HideTreesNear(pvector(-50000.0f, -50000.0f, 0.0f), 200.0f, 600.0f, h);
    EXPECT_EQ(trees->GetHiddenCount(), 0u);
    EXPECT_FALSE(hidden(ahead));
    EXPECT_FALSE(hidden(beside));
    EXPECT_TRUE(InView(0, ahead));
    EXPECT_TRUE(InView(1, ahead->m_apViewCopies[1]));
}

// A lost device: every main-view instance comes back in a fresh forest with
// its place, turn, scale and views, hidden trees first brought back; the
// first view after the restore culls afresh.
TEST_F(ArborComponent, ALostDeviceBringsEveryTreeBackInAFreshForest)
{
    Woods("broadleaf\nconifer");
    trees->AddTreeInstance(At(100, 200, 3, 1), nullptr, 0, nullptr, -1);
    trees->AddTreeInstance(At(-900, 400, 1, 0), nullptr, 0, nullptr, -1);
    trees->ExportInstanceCollision();
    trees->HideTreesNear(pvector(100, 150, 0), 200.0f, 600.0f, 1.5708f);
    ASSERT_EQ(trees->GetHiddenCount(), 1u);

    EXPECT_TRUE(trees->OnDeviceLost(3));
    EXPECT_EQ(trees->GetForest(), nullptr);
    EXPECT_EQ(trees->GetSavedCount(), 2u);
    EXPECT_EQ(trees->GetHiddenCount(), 0u);
    EXPECT_EQ(Taken(), 0);
    EXPECT_TRUE(trees->OnDeviceReset(3));
    ASSERT_NE(trees->GetForest(), nullptr);
    EXPECT_EQ(trees->GetTreeCount(), 2u);
    EXPECT_TRUE(trees->GetViewRefresh());
    struct tBack {
        int tree;
        float x, y;
        bool reflected;
    };
    std::vector<tBack> back;
    for (int32_t i = 0; i < trees->GetInstancePoolSize(); ++i) {
        CArborInstance* r = trees->GetPoolRecord(i);
        if (!r->GetTree() || r->m_uiView != 0)
            continue;
        EXPECT_FLOAT_EQ(r->GetScale(), 1.5f);
        EXPECT_FLOAT_EQ(r->GetRotation(), 0.75f);
        EXPECT_FLOAT_EQ(r->GetPosition()[2], 10.0f);
        EXPECT_NE(r->GetCollisionInstance(), nullptr);
        back.push_back({r->GetTree()->GetForestIndex(), r->GetPosition()[0], r->GetPosition()[1], r->m_apViewCopies[1] != nullptr});
    }
    ASSERT_EQ(back.size(), 2u);
    std::sort(back.begin(), back.end(), [](const tBack& a, const tBack& b) { return a.tree < b.tree; });
    EXPECT_EQ(back[0].tree, 0);
    EXPECT_FLOAT_EQ(back[0].x, -900.0f);
    EXPECT_FALSE(back[0].reflected);
    EXPECT_EQ(back[1].tree, 1);
    EXPECT_FLOAT_EQ(back[1].y, 200.0f);
    EXPECT_TRUE(back[1].reflected);
    EXPECT_EQ(TreeCollision_Get().GetInstanceCount(), 2);

    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    trees->PrepareView(camera, 0);
    EXPECT_FALSE(trees->GetViewRefresh());
}

// Each pass: the field of view in degrees from the camera's angle; the
// shadow pass grades from the shadow LOD point at 40 % and 50 % of the far
// distance, others from the camera at the near and far distances.
TEST_F(ArborComponent, EachPassTakesItsLensAndLevelOfDetailFromTheCamera)
{
    Woods("broadleaf");
    tSHArborComponent::SetLodDistances(40.0f, 180.0f);
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.fov = 3.14159265f / 2.0f;
    camera.position = pvector(0, 0, 0);
    trees->SetShadowLodPoint(pvector(50000, 0, 0));
    const struct {
        int32_t pass;
        float full, none;  // distances at which the tree is whole and gone
    } cases[] = {{2, 7199.0f, 9001.0f}, {0, 3999.0f, 18001.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pass);
        trees->SetCullView(c.pass == 2 ? 2 : 0);
        trees->PrepareView(camera, c.pass);
        EXPECT_NEAR(trees->GetProjection()[3], 90.0f, 1e-3f);
        const CArborCullEngine& engine = trees->GetForest()->GetCullEngine(c.pass == 2 ? 2 : 0);
        EXPECT_FLOAT_EQ(engine.LodAtDistance(c.full), 1.0f);
        EXPECT_FLOAT_EQ(engine.LodAtDistance(c.none), 0.0f);
        EXPECT_GT(engine.LodAtDistance(0.5f * (c.full + c.none)), 0.0f);
    }
}

}  // namespace
