// The forest manager: trees in order of adding, instances sorted by tree,
// the shared buffers and the combined billboard table, culling only when the
// view changes, and the wind file and wind outputs.

#include "ArbForestFixture.h"
#include "ArbForestScene.h"

#include "Arbor/CommonSource/ArborForest.h"
#include "Arbor/Runtime/ArborTestTrees.h"

#include <cstring>
#include <memory>
#include <vector>
#include <string>

namespace {

// A stand-in tree effect: arrays sized by the forest's macros, the second
// billboard set only with 360-degree billboards, the atmosphere values only
// with USE_ATMOS.
std::string ArbTestForestEffect()
{
    // None of the size macros has a default here, so the text compiles only if the forest defines
    // NUM_WIND_MATRICES, MAX_NUM_LEAF_ANGLES and NUM_360_IMAGES. VS reads g_vFex unconditionally,
    // so both branches must declare it; the zero in the #else branch adds nothing to the position.
    // g_vLin is left out altogether, and the constant check in the macro test relies on that.
    std::string fx = R"(float4x4 g_mModelViewProj;
float4x4 g_amWindMatrices[NUM_WIND_MATRICES];
float4 g_avLeafAngles[MAX_NUM_LEAF_ANGLES];
float4 g_v360TexCoords[NUM_360_IMAGES];
#ifdef USE_ATMOS
float4 g_vFex;
#else
float4 g_vFex = float4(0, 0, 0, 0);
#endif
float4 VS(float4 p : POSITION) : POSITION
{
    return mul(mul(p, g_amWindMatrices[0]), g_mModelViewProj) + g_avLeafAngles[0] + g_v360TexCoords[0] + g_vFex;
}
float4 PS() : COLOR0 { return float4(1, 1, 1, 1); }
)";
    // Techniques come from the forest's own name table, so a name added there gets a technique
    // here without an edit.
    for (const char* name : CArborForest::kTechniqueNames) {
        const bool second = std::string(name).find("Billboards2") != std::string::npos;
        // A preprocessor directive needs a line of its own, hence the newlines around the guard.
        // Without the macro a Billboards2 technique does not exist in the effect, and looking it
        // up must give an invalid handle.
        fx += std::string(second ? "#ifdef SUPPORT_360_BILLBOARDS\n" : "") + "technique " + name +
              " { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n" +
              (second ? "#endif\n" : "");
    }
    return fx;
}

class ArbForestManager : public arbtest::ForestLayerTest {
protected:
    void SetUp() override
    {
        arbtest::ForestLayerTest::SetUp();
        // The tests that set no effect file name get this one from InitGraphics.
        Write("Arbor\\Shaders\\Arbor.fx", ArbTestForestEffect());
    }

    // A sapling with `images` billboard images embedded (none for 0).
    CArborWrapper* Sapling(int images, const std::string& mapBank = "", const std::string& tag = "")
    {
        std::string text = arbortest::WithoutMapBank(arbortest::TreeSource("sapling")) + mapBank;
        if (images > 0) {
            // Eight values per image, rising evenly from 0: 2 images give 0, 1/16, 2/16 up to
            // 15/16, while 3 images step by 1/24. Values differ within a tree and between trees of
            // different counts, so a table filled from the wrong offset shows up in a comparison.
            text += "\n10000\n10003 " + std::to_string(images);
            for (int i = 0; i < images * 8; ++i)
                text += " " + std::to_string(float(i) / float(images * 8));
            text += "\n10001\n";
        }
        // The image count and the tag make the path. Two saplings with the same count in one test
        // need different tags, or they would share one file. The conflict message in the composite
        // texture test quotes this name.
        const std::string name = "Forest\\sapling" + std::to_string(images) + tag + ".atr";
        // Built under a name of this process and test: tests run side by side.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Write(name, arbortest::Build(text, test + "_" + std::to_string(getpid()) + "_" + std::to_string(images) + tag));
        auto* w = new CArborWrapper;
        // EXPECT rather than ASSERT, because the fatal macros need a function returning void. A
        // failed load is recorded and the wrapper is returned all the same. The tests pass the raw
        // pointer straight to AddTree and do not delete it.
        EXPECT_EQ(w->LoadTree(name.c_str(), 4, 1, -1.0f, -1.0f), "");
        return w;
    }
};

TEST_F(ArbForestManager, TreesInstancesBuffersAndTheBillboardTable)
{
    CArborForest forest;
    // The tree without images sits in the middle, so the offsets must carry past a tree that adds
    // nothing.
    const int images[3] = {3, 0, 2};
    for (int n : images)
        forest.AddTree(Sapling(n));
    ASSERT_EQ(forest.GetTrees().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(forest.GetTrees()[size_t(i)]->GetForestIndex(), i);

    arbor::ArbVector<CArborInstance>& instances = forest.GetInstances();
    // Added out of tree order and with tree 2 twice, so the sort has work to do and must keep
    // equal trees together.
    for (int tree : {2, 0, 2, 1}) {
        instances.emplace_back();
        instances.back().SetTree(forest.GetTrees()[size_t(tree)]);
        instances.back().SetSlotOwner(forest.GetTrees()[size_t(tree)]);
    }
    forest.LoadArborWind("Forest\\ArborWind.ini");
    EXPECT_TRUE(forest.InitGraphics("Forest\\"));
    // By the time InitGraphics returns, 2, 0, 2, 1 has become 0, 1, 2, 2. The vector holds the
    // instances by value, so an index or address taken before the sort may stand for a different
    // instance afterwards.
    const int order[4] = {0, 1, 2, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(instances[size_t(i)].GetTree()->GetForestIndex(), order[i]);

    // First images 0, 3, 3; the table holds 4 floats per image, trees in order.
    const int first[3] = {0, 3, 3};
    // Element 9 carries the tree's first image as a float. Tree 0 starts at 0, tree 1 at 0 + 3 =
    // 3, and tree 2 at 3 + 0 = 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(forest.GetTrees()[size_t(i)]->GetBillboardVertices()[9], float(first[i])) << i;
    // 3 + 0 + 2 = 5 images of 4 floats make 20. Tree 2 starts at image 3, which is float 3 * 4 =
    // 12, and its 2 images fill the last 8.
    ASSERT_EQ(forest.Get360Table().size(), 20u);
    EXPECT_EQ(std::memcmp(forest.Get360Table().data() + 12, forest.GetTrees()[2]->GetDrawData().m_pTexCoords360,
                          8 * sizeof(float)),
              0);
    // The three trees' branches share one finished buffer, offset by tree.
    EXPECT_GT(forest.GetBranchBuffer().GetNumVertices(), 0);
    EXPECT_NE(forest.GetBranchBuffer().GetVertexBuffer(), nullptr);
    // The saplings differ only in their billboard images, so each has the same number of branch
    // vertices, n. Tree 1 then starts at n and tree 2 at 2n.
    EXPECT_EQ(forest.GetTrees()[1]->GetDrawData().m_nBranchVertexStart,
              forest.GetTrees()[2]->GetDrawData().m_nBranchVertexStart / 2);
    // 5 entries over 3 trees: no second billboard set.
    EXPECT_FALSE(forest.Supports360Billboards());
    EXPECT_TRUE(forest.GetTechnique(0).IsValid());
    EXPECT_TRUE(forest.GetTechnique(12).IsValid());
    // Index 10 is one of the guarded Billboards2 techniques, absent because the forest did not
    // define SUPPORT_360_BILLBOARDS.
    EXPECT_FALSE(forest.GetTechnique(10).IsValid());
}

TEST_F(ArbForestManager, EffectMacrosTechniquesAndAFailingEffectFile)
{
    struct Case {
        int wind, angles;
        // The table length in floats, four to an image. 32 floats are 8 images, 4 for each of 2
        // trees, and turn the second set on; 4 floats are a single image and leave it off. With 0
        // or 3 floats the image count is still given as 1, so the shader array never has size
        // zero, and a tree count of 0 must come back with support off.
        size_t floats, trees;
        bool atmosphere;
        std::vector<std::string> expected;
        bool support;
    } cases[] = {
        {1, 1, 4, 1, false, {"NUM_WIND_MATRICES", "1", "MAX_NUM_LEAF_ANGLES", "1", "NUM_360_IMAGES", "1"}, false},
        {6, 8, 32, 2, true, {"USE_ATMOS", "NUM_WIND_MATRICES", "6", "MAX_NUM_LEAF_ANGLES", "8", "NUM_360_IMAGES", "8", "SUPPORT_360_BILLBOARDS"}, true},
        {4, 8, 0, 1, false, {"NUM_360_IMAGES", "1"}, false},
        {4, 8, 3, 0, false, {"NUM_360_IMAGES", "1"}, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails.
        bool support = !c.support;
        const arbor::ArbVector<std::string> macros = CArborForest::EffectMacros(c.wind, c.angles, c.floats, c.trees, c.atmosphere, &support);
        EXPECT_EQ(support, c.support);
        // The list is name and value pairs, so a plain switch such as USE_ATMOS has a value entry
        // too.
        ASSERT_EQ(macros.size() % 2, 0u);
        EXPECT_EQ(macros[0], "BRANCH_DETAIL_LAYER");
        std::string joined;
        for (const std::string& m : macros)
            joined += m + "|";
        // Each search starts at the previous match, which checks the order as well as the presence
        // of the entries. The closing bar keeps "1" from matching the start of "16". After a miss
        // the position stays put, so the later entries are still checked.
        size_t at = 0;
        for (const std::string& e : c.expected) {
            const size_t found = joined.find(e + "|", at);
            EXPECT_NE(found, std::string::npos) << e << " in " << joined;
            at = found == std::string::npos ? at : found;
        }
        EXPECT_EQ(joined.find("USE_ATMOS") != std::string::npos, c.atmosphere);
        EXPECT_EQ(joined.find("SUPPORT_360") != std::string::npos, c.support);
    }

    // Light straight down: 0.5; along the camera: 0; against it: 1.
    const float down[3] = {0, 0, -1}, camera[3] = {3, 4, -1}, along[3] = {0.3f, 0.4f, -5}, against[3] = {-3, -4, 0};
    // Only the horizontal parts count: (3, 4) and (0.3, 0.4) both normalize to (0.6, 0.8) whatever
    // their heights. The results fit (1 - d) / 2 with d the cosine between them: d = 1 gives 0, d
    // = -1 gives 1, and a light with no horizontal part gives 0.5.
    EXPECT_FLOAT_EQ(CArborForest::BillboardLightAdjust(down, camera), 0.5f);
    EXPECT_NEAR(CArborForest::BillboardLightAdjust(along, camera), 0.0f, 1e-6f);
    EXPECT_NEAR(CArborForest::BillboardLightAdjust(against, camera), 1.0f, 1e-6f);

    // Two trees of 4 images: the second billboard set exists.
    {
        CArborForest forest;
        forest.AddTree(Sapling(4));
        forest.AddTree(Sapling(4, "", "b"));
        // Has to come before InitGraphics, because USE_ATMOS is one of the macros the effect is
        // compiled with.
        forest.SetAtmosphereEnabled(true);
        EXPECT_TRUE(forest.InitGraphics("Forest\\"));
        EXPECT_TRUE(forest.Supports360Billboards());
        for (int i = 0; i < 13; ++i)
            EXPECT_TRUE(forest.GetTechnique(i).IsValid()) << CArborForest::kTechniqueNames[i];
        // Constants by name, in order; those the file lacks stay invalid.
        EXPECT_TRUE(forest.GetConstant(0).IsValid());
        EXPECT_TRUE(forest.GetConstant(CArborForest::kConstantCount - 2).IsValid());
        EXPECT_FALSE(forest.GetConstant(CArborForest::kConstantCount - 1).IsValid());
        // A constant that was not found still keeps its name, qualified by the effect file.
        EXPECT_EQ(forest.GetConstant(CArborForest::kConstantCount - 1).GetName(), "Arbor.fx::g_vLin");
    }
    // A missing effect file: the error box, false, no technique.
    arbtest::Reports().clear();
    CArborForest forest;
    forest.AddTree(Sapling(0));
    forest.SetEffectFileName("Arbor\\Shaders\\None.fx");
    EXPECT_FALSE(forest.InitGraphics("Forest\\"));
    bool boxed = false;
    // Searches all reports, since the error need not be the only one.
    for (const auto& report : arbtest::Reports())
        boxed = boxed || (report.first == EArbReport::Error &&
                          report.second == "Failed to load FX file [Arbor\\Shaders\\None.fx]: Shader file "
                                            "[Arbor\\Shaders\\None.fx] does not exist\n");
    EXPECT_TRUE(boxed);
    EXPECT_FALSE(forest.GetTechnique(0).IsValid());
    EXPECT_GT(forest.GetBranchBuffer().GetNumVertices(), 0) << "geometry is set up all the same";
}

TEST_F(ArbForestManager, CullsOnlyWhenTheViewChangesOrIsForced)
{
    CArborForest forest;
    forest.AddTree(Sapling(0));
    ASSERT_TRUE(forest.InitGraphics("Forest\\"));
    CArborCullEngine& engine = forest.GetCullEngine(0);
    ASSERT_TRUE(engine.Init(1000.0f, 1000.0f, 1, 4, 4));
    CArborInstance tree;
    tree.SetTree(forest.GetTrees()[0]);
    tree.SetSlotOwner(forest.GetTrees()[0]);
    ASSERT_TRUE(engine.AddInstance(&tree));
    engine.UpdateCull();
    EXPECT_FALSE(forest.SetViewIndex(5));
    ASSERT_TRUE(forest.SetViewIndex(0));
    forest.SetProjection(1.0f, 60.0f, arbscene::kNear, arbscene::kFar);

    const float eye[3] = {0.0f, 0.0f, 3000.0f}, other[3] = {100.0f, 0.0f, 3000.0f};
    const arbscene::Frame f = arbscene::MakeFrame(eye, 0.0f, -1.5707963f, 1.0f, 60.0f);
    const arbscene::Frame g = arbscene::MakeFrame(other, 0.0f, -1.5707963f, 1.0f, 60.0f);
    // Copies the four floats, because the pointer leads into the engine and a later cull would
    // change what it shows. The box is how this test tells whether UpdateView reached the engine.
    auto box = [&] { return std::vector<float>(engine.GetFrustumBox(), engine.GetFrustumBox() + 4); };
    forest.UpdateView(eye, f.projection, f.view, f.projection, f.view, false, nullptr);
    const std::vector<float> seen = box();
    // Moved behind the forest's back; the same view again does not cull.
    engine.SetCamera(other, g.view, g.projection);
    const std::vector<float> moved = box();
    // Without a real difference here, the next check could not tell a skipped cull from one that
    // was done.
    ASSERT_NE(moved, seen);
    forest.UpdateView(eye, f.projection, f.view, f.projection, f.view, false, nullptr);
    EXPECT_EQ(box(), moved);
    float position[3] = {}, direction[3] = {};
    CArborRT::GetCamera(position, direction);
    EXPECT_EQ(position[0], 0.0f) << "the tree runtime's camera follows every call";
    // Same matrices again, but the force flag is set, so the engine gets the forest's camera back
    // and the box returns to its first value.
    forest.UpdateView(eye, f.projection, f.view, f.projection, f.view, true, nullptr);
    EXPECT_EQ(box(), seen);
    // Another view slot keeps its own last matrices.
    ASSERT_TRUE(forest.SetViewIndex(1));
    ASSERT_TRUE(forest.GetCullEngine(1).Init(1000.0f, 1000.0f, 1, 4, 4));
    ASSERT_TRUE(forest.GetCullEngine(1).AddInstance(&tree));
    forest.GetCullEngine(1).UpdateCull();
    forest.SetProjection(1.0f, 60.0f, arbscene::kNear, arbscene::kFar);
    // Not forced, and view 0 has already had these very matrices. View 1 has not, so it must cull.
    forest.UpdateView(eye, f.projection, f.view, f.projection, f.view, false, nullptr);
    EXPECT_EQ(std::vector<float>(forest.GetCullEngine(1).GetFrustumBox(), forest.GetCullEngine(1).GetFrustumBox() + 4), seen);
    // The instance is declared after the forest and is destroyed before it, so both engines have
    // to let go of its address first.
    forest.GetCullEngine(1).RemoveInstance(&tree);
    engine.RemoveInstance(&tree);
}

TEST_F(ArbForestManager, WindFileAndWindOutputs)
{
    CArborForest forest;
    forest.LoadArborWind("Forest\\Missing.ini");
    ASSERT_EQ(arbtest::Reports().size(), 1u);
    EXPECT_EQ(arbtest::Reports()[0].second, "Failed to load ArborWind file: [Forest\\Missing.ini]");
    // A failed load leaves one wind matrix, not an empty list.
    EXPECT_EQ(forest.GetWindMatrices().size(), 1u);

    // The first line asks for 4 matrices and 8 leaf angles, the sizes checked after loading.
    Write("Forest\\ArborWind.ini",
          "NumWindMatricesAndLeafAngles 4 8\nWindResponseAndLimit 2 0\nMaxBendAngle 20\nBranchExponent 1\n"
          "LeafExponent 1\nGustStrengthFreqDuration 0 0 0\nBranchOscillationX_LaLsHaHs 0 0 6 3\n"
          "BranchOscillationY_LaLsHaHs 0 0 8 2\nLeafRocking_LaLsHaHs 0 0 30 4\nLeafRustling_LaLsHaHs 0 0 12 9\n");
    forest.SetWindStrength(0.0f);
    forest.SetWindDirection(1.0f, 0.0f, 0.0f);
    forest.LoadArborWind("Forest\\ArborWind.ini");
    ASSERT_EQ(forest.GetWindMatrices().size(), 4u);
    EXPECT_EQ(forest.GetRockAngles().size(), 8u);
    // No wind: the self-shadow phase and motion stay where they are.
    forest.AdvanceWind(0.5f);
    forest.AdvanceWind(1.0f);
    EXPECT_EQ(forest.GetSelfShadowPhase(), 0.0f);
    EXPECT_EQ(forest.GetSelfShadowMotion()[1], 0.0015f);
    forest.SetWindStrength(1.0f);
    forest.ApplyWind();
    // The same call that left the phase at zero must move it now that the strength is 1, which
    // shows that the earlier zero came from the missing wind.
    forest.AdvanceWind(1.02f);
    EXPECT_GT(forest.GetSelfShadowPhase(), 0.0f);
    EXPECT_EQ(forest.GetWindMatrices()[3], forest.GetWind().GetWindMatrix(3));
    EXPECT_NE(forest.GetRockAngles()[1], 0.0f);
}

// A map bank naming composite leaf, billboard (layers 0 and 2) and self-shadow images.
std::string ArbCompositeBank(const char* leaf, const char* billboard, const char* normal, const char* shadow)
{
    std::string bank = "\n60000\n60005\n70000\n70002 \"" + std::string(leaf) + "\"\n70001\n60009\n70000\n70002 \"" +
                       billboard + "\"\n";
    // An empty name writes no entry at all, so the bank lacks the image instead of naming an empty
    // one.
    if (*normal)
        bank += "70004 \"" + std::string(normal) + "\"\n";
    return bank + "70001\n60006 \"" + shadow + "\"\n60001\n";
}

TEST_F(ArbForestManager, CompositeTexturesFirstTreeWinsAndMissingKindsAreWhite)
{
    for (const char* name : {"leavesA.tga", "leavesB.tga", "bb.tga", "shadow.tga", "composite_map_diffuse_billboards_ls.dds"})
        Write(std::string("Forest\\") + name, arbtest::Tga2x2());
    // The billboard path depends on the effects switch: with effects on it comes from the trees,
    // with effects off it is a fixed .dds name. The other kinds must come out alike in both
    // rounds.
    for (bool effects : {true, false}) {
        SCOPED_TRACE(effects);
        CArbGeometryBuffer::SetEffectsEnabled(effects);
        arbtest::Reports().clear();
        {
            CArborForest forest;
            forest.AddTree(Sapling(0, ArbCompositeBank("leavesA.tga", "bb.tga", "", "missing.tga"), "a"));
            // The folders in the bank are dropped and the given one is put in front. Far/bb.tga
            // therefore becomes the same path as the first tree's bb.tga and is no conflict, while
            // leavesB.tga differs from leavesA.tga and is.
            forest.AddTree(Sapling(0, ArbCompositeBank("Other/leavesB.tga", "Far/bb.tga", "", "shadow.tga"), "b"));
            // Loading the trees may report things of its own; only what the collecting step says
            // is counted below.
            arbtest::Reports().clear();
            std::string paths[CArborForest::kCompositeKinds];
            forest.CollectCompositeMapNames("Forest\\", paths);
            EXPECT_EQ(paths[CArborForest::kCompositeLeaf], "Forest\\leavesA.tga");
            EXPECT_EQ(paths[CArborForest::kCompositeBillboard],
                      effects ? "Forest\\bb.tga" : "Forest\\composite_map_diffuse_billboards_ls.dds");
            EXPECT_EQ(paths[CArborForest::kCompositeBillboardNormal], "");
            // The first tree's missing.tga was never written, so the second tree's file takes the
            // place.
            EXPECT_EQ(paths[CArborForest::kCompositeSelfShadow], "Forest\\shadow.tga");
            // One conflict, naming both files and both trees; the missing file is skipped silently.
            ASSERT_EQ(arbtest::Reports().size(), 1u);
            EXPECT_EQ(arbtest::Reports()[0].second,
                      "Conflicting diffuse leaf map reported:\n\t[Forest\\leavesB.tga] by [Forest\\sapling0b.atr]\n"
                      "\t[Forest\\leavesA.tga] by [Forest\\sapling0a.atr]\n");
            arbtest::Reports().clear();
            forest.LoadCompositeTextures("Forest\\");
            EXPECT_EQ(forest.GetCompositeTexture(CArborForest::kCompositeLeaf).GetName(), "Forest\\leavesA.tga");
            // No tree names a normal map, so the white texture stands in, and the failure report
            // has empty brackets.
            EXPECT_EQ(forest.GetCompositeTexture(CArborForest::kCompositeBillboardNormal).GetName(), "white");
            EXPECT_EQ(forest.GetNoDetailTexture().GetName(), "no_detail");
            bool failure = false;
            for (const auto& report : arbtest::Reports())
                failure = failure || report.second == "Failed to load billboard normal-map composite texture []";
            EXPECT_TRUE(failure);
        }
    }
    // The switch is static and outlives this test, so it is turned back on for the others.
    CArbGeometryBuffer::SetEffectsEnabled(true);
}

TEST_F(ArbForestManager, DrawWalksTheVisibleTreesKindByKind)
{
    CArborForest forest;
    forest.AddTree(Sapling(0));
    forest.AddTree(Sapling(0, "", "b"));
    ASSERT_TRUE(forest.InitGraphics("Forest\\"));
    // The draw counts below need both kinds of geometry in the tree.
    ASSERT_TRUE(forest.GetTrees()[0]->HasBranches());
    ASSERT_TRUE(forest.GetTrees()[0]->HasLeafCards());
    // The engines are given the instances' addresses. Separate heap objects stay where they are
    // when the vector grows.
    std::vector<std::unique_ptr<CArborInstance>> placed;
    for (int v = 0; v < CArborForest::kViews; ++v) {
        CArborCullEngine& engine = forest.GetCullEngine(v);
        ASSERT_TRUE(engine.Init(2000.0f, 2000.0f, 2, 4, 4));
        // Both distances lie far beyond the eye, which is about 1500 away, so the trees are drawn
        // as geometry and not as billboards.
        engine.SetLodDistances(5000.0f, 6000.0f);
        if (v == 4)
            continue;  // the view that never holds a tree
        for (int i = 0; i < 5; ++i) {
            placed.push_back(std::make_unique<CArborInstance>());
            CArborInstance& in = *placed.back();
            // Trees alternate 0, 1, 0, 1, 0 at x = -120, -60, 0, 60, 120, so the draw has to
            // gather each tree's instances from mixed positions.
            CArborWrapper* tree = forest.GetTrees()[size_t(i % 2)];
            in.SetTree(tree);
            in.SetSlotOwner(tree);
            in.m_uiGeometryMask = 0x0F;
            const float p[3] = {float(i) * 60.0f - 120.0f, 0.0f, 0.0f};
            in.SetPosition(p);
            ASSERT_TRUE(engine.AddInstance(&in));
        }
        engine.UpdateCull();
    }
    const float eye[3] = {0.0f, 0.0f, 1500.0f};
    const arbscene::Frame f = arbscene::MakeFrame(eye, 0.0f, -1.5707963f, 1.0f, 60.0f);
    // The view is selected first, since the calls after it act on the selected one. The cull is
    // forced, so repeating a frame with equal matrices still gives a fresh visible list.
    auto frame = [&](int view) {
        forest.SetViewIndex(view);
        forest.SetProjection(1.0f, 60.0f, arbscene::kNear, arbscene::kFar);
        forest.SetLodPosition(eye);
        forest.UpdateView(eye, f.projection, f.view, f.projection, f.view, true, nullptr);
    };
    // The effect holds no atmosphere: its entries are neither asked for nor sent.
    int asked = 0;
    // The source is a lambda without captures, so the counter travels through the user pointer. It
    // returns true whenever it is called, so only the call count shows whether the forest asked.
    forest.SetAtmosphereSource([](const float*, float*, float*, void* user) { return ++*static_cast<int*>(user) > 0; }, &asked);
    frame(0);
    // Cleared after the frame is set up, so the log holds only what Draw itself sends.
    log.Clear();
    EXPECT_TRUE(forest.Draw(0x0F, 0));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(forest.GetAtmosphereTable().empty());
    // Leaf cards first (one list draw per instance), then one strip per instance.
    const std::vector<std::string> draws = log.Only({"DrawPrimitive", "DrawIndexedPrimitive"});
    size_t cards = 0, strips = 0;
    for (const std::string& d : draws) {
        // rfind with position 0 tests only the start of the string, so this is a prefix check.
        const bool strip = d.rfind("DrawIndexedPrimitive", 0) == 0;
        EXPECT_FALSE(!strip && strips > 0) << "leaf cards after branches";
        (strip ? strips : cards) += 1;
    }
    EXPECT_EQ(strips, 5u);
    EXPECT_EQ(cards, 5u);

    // The same frame with nothing asked, another pass, or the empty view.
    struct Case {
        // An empty mask and an empty view both succeed without drawing, while pass 2 is refused.
        int view, mask, pass;
        bool result;
    } cases[] = {{0, 0, 0, true}, {0, 0x0F, 2, false}, {4, 0x0F, 0, true}};
    for (const Case& c : cases) {
        frame(c.view);
        log.Clear();
        EXPECT_EQ(forest.Draw(c.mask, c.pass), c.result) << c.view << " " << c.mask << " " << c.pass;
        EXPECT_EQ(log.Only({"DrawPrimitive", "DrawIndexedPrimitive"}).size(), 0u);
        // Render states are set exactly when Draw returns true, even if nothing is drawn; a
        // refused pass must leave the device state alone.
        EXPECT_EQ(log.Only({"SetRenderState"}).empty(), !c.result);
    }
    // Each filled view took five instances in turn, so i / 5 gives the view: 0 to 4 belong to view
    // 0, 5 to 9 to view 1. This holds because the empty view comes after the filled ones.
    for (size_t i = 0; i < placed.size(); ++i)
        forest.GetCullEngine(int(i / 5)).RemoveInstance(placed[i].get());
}

}  // namespace
