// The platform model: alpha and the bins of its meshes, render flags, the
// morph registry and morph application, shadow models by shadow mode, copies
// with and without their own morph state, the cull test and submission
// rules, world matrices of skinned models, and the instance buffer across a
// device loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "MS3DDevice.h"
#include "MSLight.h"
#include "PCModel.h"
#include "PCModelData.h"
#include "PCModelMesh.h"
#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXModel/TestModel.h"
#include "PXSkeleton.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/Shader/PlatShaderCompiler.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstSkeleton.h"

namespace {

using model_test::tTestMaterial;

// Vertex data with a number of morph targets that records what the model
// hands it.
class tMorphData : public tPCModel::tData {
public:
    // The flags word belongs to the base class, so it is set in the body instead of the
    // initialiser list. The tests pass 0x04 for data driven by weights and 0x02 for data driven by
    // vertex frames.
    tMorphData(tPXAsset* owner, int32_t targets, uint32_t dataFlags) : tPCModel::tData(1, owner), targets(targets)
    {
        flags = dataFlags;
    }
    int32_t GetMorphTargetCount() const override { return targets; }
    // Keeps the level and the two masks and drops the weight values, so a test compares which
    // targets were reported, not how far they moved.
    void ApplyMorphWeights(int32_t lod, const float*, uint32_t changed, uint32_t active) override
    {
        weightCalls.push_back({lod, changed, active});
    }
    // The frame pair goes into the same two unsigned fields as the masks; the blend factor is
    // dropped.
    void ApplyVertexFrames(int32_t lod, int32_t a, int32_t b, float) override { frameCalls.push_back({lod, uint32_t(a), uint32_t(b)}); }

    // One record for both kinds of call: a and b are the changed and active masks in weightCalls,
    // and the two frame numbers in frameCalls. The defaulted comparison lets a test match a whole
    // list at once.
    struct tCall {
        int32_t lod;
        uint32_t a, b;
        bool operator==(const tCall&) const = default;
    };
    int32_t targets;
    std::vector<tCall> weightCalls;
    std::vector<tCall> frameCalls;
};

// Gives a test its own asset group, a registered model type and a known shadow mode and render
// pass. Models come from an asset file that Load builds and writes; block holds them until
// TearDown or CloseDevice releases it. The pointers the helpers return are borrowed from there.
class PCModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        PXSkeleton_Startup();
        // This type makes the models while the test runs; one the process
        // registered stays registered afterwards.
        modelTypeWasRegistered = tPXAsset::tType::Find(tPCModel::Type()->m_code) == tPCModel::Type();
        // The registration was looked up just above, before these two calls change it; TearDown
        // needs the earlier answer.
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXAssetPool_RegisterType(tPCModel::Type());
        // The counter outlives the fixture object, which is new for each test, so the groups are
        // //pcmodels0, //pcmodels1 and so on, and the same model name in two tests gives two
        // different paths.
        static int serial = 0;
        group = "//pcmodels" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), true);
        savedShadowMode = PXRender_GetShadowMode();
        // In mode 3 a loaded model gets no shadow model, so tests that say nothing about shadows
        // deal with a single model. The old mode is read first, since it is process-wide state
        // that TearDown puts back.
        PXRender_SetShadowMode(3);
        PXModel_RenderPass(0);
    }
    // Assets are released before their group is deleted, and the type is unregistered after both.
    // The fixture's materials are members, so they are still alive while the models that point at
    // them go.
    void TearDown() override
    {
        block.ReleaseAll();
        for (tPXAsset* a : made)
            a->Release();
        // Load leaves the test's group as the current one; going back to the root first means the
        // group being deleted is not the one in use.
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(group.c_str());
        if (!modelTypeWasRegistered)
            PXAssetPool_UnregisterType(tPCModel::Type());
        PXRender_SetShadowMode(savedShadowMode);
        PXModel_RenderPass(0);
    }
    bool modelTypeWasRegistered = false;
    // Serialises the skeletons and then the models into one block, writes it as pc.ast and loads
    // it into the test's group. Returns the result of the load itself.
    bool Load(const std::vector<std::pair<std::string, ast::ModelData>>& models,
              const std::vector<std::pair<std::string, ast::SkeletonData>>& skeletons = {})
    {
        ast::FileBuilder f;
        f.BeginBlock();
        for (const auto& [name, skeleton] : skeletons)
            skeleton.WriteEntry(f, name);
        for (const auto& [name, model] : models)
            model.WriteEntry(f, name);
        f.EndBlock();
        data.Write("pc.ast", f.Bytes());
        PXAssetPool_EnterGroup(group.c_str());
        const bool ok = PXAssetPool_LoadFile("pc.ast", &block, 0);
        // The ready queue is flushed before returning because the tests use the models at once;
        // CullAndSubmissionRules, for one, asserts IsReady straight after loading.
        PXAsset_FlushReadyQueue();
        return ok;
    }
    // Looks a model up by its name inside the test's group. Gives null when nothing has that name
    // or when the asset is of another type.
    tPCModel* Get(const std::string& name)
    {
        tPXModel* m = tPXModel::Find((group + "/" + name).c_str());
        // The lookup adds a reference, which is given back here. The caller gets a borrowed
        // pointer that lasts as long as block keeps the model loaded.
        if (m)
            m->DropRef();
        return m && m->GetType() == tPCModel::Type() ? static_cast<tPCModel*>(m) : nullptr;
    }
    // A loaded model with one level whose meshes have these materials.
    tPCModel* LoadWithMeshes(const std::string& name, const std::vector<tPXMaterial*>& materials,
                             ast::ModelData model = {})
    {
        // The level is appended to whatever the caller described, so a model passed in with
        // instance data keeps it. Without this chunk there would be no level 0 for AddMeshes to
        // fill.
        model.chunks.push_back({kPXModel_LODCode, 1});
        if (!Load({{name, model}}))
            return nullptr;
        tPCModel* m = Get(name);
        // Meshes are added after the load, not through the file, because their materials are
        // objects owned by the test.
        if (m)
            AddMeshes(m, 0, materials);
        return m;
    }
    // Creates one mesh per material and hands the list to the level. The transparency test runs
    // here, once per mesh, so a material's flags have to be set before this call.
    static void AddMeshes(tPCModel* m, int32_t level, const std::vector<tPXMaterial*>& materials)
    {
        std::vector<tPXModel::tMesh*> meshes;
        for (tPXMaterial* material : materials) {
            // The chunk number keeps levels apart: level 0 gives 100, 101 and so on, level 1 gives
            // 200, 201. The numbers stay distinct up to 100 meshes a level.
            auto* mesh = static_cast<tPCModel::tMesh*>(
                m->CreateChunk(kPXModel_MeshCode, uint32_t(100 * (level + 1) + meshes.size())));
            mesh->material = material;
            // Transparent meshes go to bin 3. The others keep the bin they were created with,
            // which the alpha test reads back as 2.
            if (PCModel_IsTransparent(material))
                mesh->SetBin(3);
            meshes.push_back(mesh);
        }
        m->GetLOD(level)->SetMeshes(meshes.data(), int32_t(meshes.size()));
    }
    // Neither index is checked: the level and the mesh must exist.
    static tPCModel::tMesh* Mesh(tPCModel* m, int32_t level, int32_t i)
    {
        return static_cast<tPCModel::tMesh*>(m->GetLOD(level)->meshes[i]);
    }

    // Puts a recording Direct3D device behind the renderer, with its calls written to log. It has
    // to run before a model is loaded if that model is to create device resources. A failed
    // assertion returns from this helper before MS3DDevice_Create is reached.
    void OpenDevice()
    {
        plat::d3d::Script script;
        system = plat::d3d::CreateRecordingSystem(script, &log);
        plat::d3d::PresentParameters params;
        params.BackBufferWidth = 16;
        params.BackBufferHeight = 16;
        params.BackBufferFormat = plat::d3d::D3DFMT_A8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, plat::d3d::D3DDEVTYPE_HAL, nullptr,
                                       plat::d3d::D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device),
                  plat::d3d::D3D_OK);
        MS3DDevice_Create(device);
    }
    // Takes things down in the reverse order of their making: the models, which may hold device
    // buffers, then the renderer's device, then the device and the system. Model pointers a test
    // still has are dead after this call.
    void CloseDevice()
    {
        block.ReleaseAll();
        MS3DDevice_Destroy();
        if (device)
            device->Release();
        if (system)
            system->Release();
        // Cleared so that a second call would skip both releases.
        device = nullptr;
        system = nullptr;
    }

    plat::d3d::CallLog log;
    plat::d3d::System* system = nullptr;
    plat::d3d::Device* device = nullptr;
    std::string group;
    asset_test::tTempData data;
    tPXAssetBlock block;
    std::vector<tPXAsset*> made;
    int32_t savedShadowMode = 0;
    // The two materials start out alike apart from their names; a test that wants blended to count
    // as transparent sets its m_flags2 before making the meshes.
    tTestMaterial opaque{"opaque"};
    tTestMaterial blended{"blended"};
};

TEST_F(PCModelTest, SetAlphaMovesOpaqueMeshesToTheTransparentBinAndBack)
{
    // Set ahead of LoadWithMeshes, which decides the bin of a mesh while creating it.
    blended.m_flags2 = 1;
    tPCModel* m = LoadWithMeshes("a", {&opaque, &blended});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Mesh(m, 0, 0)->bin, 2);
    EXPECT_EQ(Mesh(m, 0, 1)->bin, 3);

    // The alpha it already has changes nothing, not even a moved bin.
    Mesh(m, 0, 0)->SetBin(5);
    m->SetAlpha(255);
    EXPECT_EQ(Mesh(m, 0, 0)->bin, 5);
    Mesh(m, 0, 0)->SetBin(2);

    // One alpha to set, with the bins and the factor expected afterwards.
    struct Step {
        uint8_t alpha;
        int32_t opaqueBin, blendedBin;
        float factor;
    };
    // An alpha below 255 puts the opaque mesh in bin 3 and 255 brings it back to 2, while the
    // blended mesh stays in 3 throughout. The repeated 128 must leave the first result standing.
    // The factor is alpha / 255, so 128 gives about 0.502.
    const Step steps[] = {
        {128, 3, 3, 128.0f / 255.0f},
        {128, 3, 3, 128.0f / 255.0f},
        {255, 2, 3, 1.0f},
        {0, 3, 3, 0.0f},
        {255, 2, 3, 1.0f},
    };
    for (const Step& s : steps) {
        // Cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(s.alpha));
        m->SetAlpha(s.alpha);
        EXPECT_EQ(m->GetAlpha(), s.alpha);
        EXPECT_EQ(Mesh(m, 0, 0)->bin, s.opaqueBin);
        EXPECT_EQ(Mesh(m, 0, 1)->bin, s.blendedBin);
        EXPECT_FLOAT_EQ(m->GetAlphaFactor(), s.factor);
    }
}

TEST_F(PCModelTest, RenderFlagSettersAndFreeDataClearingThem)
{
    tPCModel* m = LoadWithMeshes("f", {&opaque, &opaque});
    ASSERT_NE(m, nullptr);
    struct Case {
        const char* name;
        std::function<void()> set;
        uint32_t flags;
    };
    // Each row calls one setter and names the flag it must leave set. Lighting is switched on
    // through the base class, so the base's method has to lead to this class's render flag.
    const Case cases[] = {
        {"depth test", [m] { m->DisableDepthTest(); }, tPCModel::kRenderNoDepthTest},
        {"depth write", [m] { m->DisableDepthWrite(); }, tPCModel::kRenderNoDepthWrite},
        {"colour write", [m] { m->DisableColourWrite(); }, tPCModel::kRenderNoColourWrite},
        {"lighting", [m] { static_cast<tPXModel*>(m)->EnableModelLighting(); }, tPCModel::kRenderLit},
        {"fog off", [m] { m->SetFogDisabled(true); }, tPCModel::kRenderNoFog},
        {"fog on", [m] { m->SetFogDisabled(false); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with kRenderNoFog as the sole flag. That gives "fog on" something to
        // clear, and shows that the other setters add their flag without disturbing one already
        // there.
        m->ClearRenderFlags(~0u);
        m->AddRenderFlags(tPCModel::kRenderNoFog);
        c.set();
        // The fog bit is masked out of this comparison and checked on the next line. It must
        // survive in every row except "fog on", the one row whose expected flags are 0.
        EXPECT_EQ(m->GetRenderFlags() & ~uint32_t(tPCModel::kRenderNoFog), c.flags & ~uint32_t(tPCModel::kRenderNoFog));
        EXPECT_EQ((m->GetRenderFlags() & tPCModel::kRenderNoFog) != 0, c.flags != 0);
    }

    // A shadow can be made without an owner. The conversion reaches the meshes as well: each moves
    // to bin 1 and is marked shadowOnly.
    m->MakeShadow(nullptr);
    EXPECT_TRUE(m->IsShadow());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Mesh(m, 0, i)->bin, 1);
        EXPECT_EQ(Mesh(m, 0, i)->shadowOnly, 1);
    }

    // Colour, alpha and user value are moved off their defaults first; otherwise the checks after
    // FreeData would pass even if it reset nothing.
    const float red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    m->SetColour(red);
    m->SetAlpha(10);
    m->SetUserValue(3.5f);
    EXPECT_EQ(m->GetUserValue(), 3.5f);
    // FreeData must return the model to plain drawing: no render flags, alpha factor 1, white
    // colour, no shadow owner and no pending mesh work.
    m->FreeData();
    EXPECT_EQ(m->GetRenderFlags(), 0u);
    EXPECT_EQ(m->GetAlphaFactor(), 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m->GetColourFloats()[i], 1.0f);
    EXPECT_EQ(m->GetShadowOwner(), nullptr);
    EXPECT_FALSE(m->MeshesDirty());
}

TEST_F(PCModelTest, TheMorphRegistryKeepsOrderAndRefusesRepeats)
{
    tPCModel* m = LoadWithMeshes("r", {&opaque});
    ASSERT_NE(m, nullptr);
    // One chunk more than the registry can take, so the last one is there to be refused.
    std::vector<std::unique_ptr<tMorphData>> chunks;
    for (int i = 0; i < tPCModel::kMaxMorphData + 1; ++i)
        chunks.push_back(std::make_unique<tMorphData>(m, 1, 0x04));
    tMorphData* a = chunks[0].get();
    tMorphData* b = chunks[1].get();
    tMorphData* c = chunks[2].get();

    // One step: add or remove data, the return value expected, and the registry's content in order
    // afterwards.
    struct Op {
        bool add;
        tMorphData* data;
        bool result;
        std::vector<tPCModel::tData*> after;
    };
    // Adding a chunk twice is refused and keeps its first place. Taking b out of {a, b, c} closes
    // the gap and leaves {a, c}; taking it out again returns false. The last add offers null,
    // which is refused too. The registry ends empty, which the capacity check below relies on.
    const Op ops[] = {
        {true, a, true, {a}},      {true, b, true, {a, b}},       {true, a, false, {a, b}},
        {true, c, true, {a, b, c}}, {false, b, true, {a, c}},      {false, b, false, {a, c}},
        {false, a, true, {c}},      {false, c, true, {}},          {true, nullptr, false, {}},
    };
    for (size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(i);
        const Op& op = ops[i];
        EXPECT_EQ(op.add ? m->AddMorphData(op.data) : m->RemoveMorphData(op.data), op.result);
        ASSERT_EQ(m->GetMorphDataCount(), int32_t(op.after.size()));
        for (size_t j = 0; j < op.after.size(); ++j)
            EXPECT_EQ(m->GetMorphData(int32_t(j)), op.after[j]);
    }
    // 32 at most.
    for (int i = 0; i < tPCModel::kMaxMorphData; ++i)
        EXPECT_TRUE(m->AddMorphData(chunks[size_t(i)].get()));
    // The registry is full here, and this chunk is not in it yet, so the refusal comes from the
    // limit and not from the rule against repeats.
    EXPECT_FALSE(m->AddMorphData(chunks.back().get()));
    EXPECT_EQ(m->GetMorphDataCount(), tPCModel::kMaxMorphData);
    // The registry holds plain pointers while the vector owns the chunks, so they are taken out
    // before the vector destroys them. The last chunk was not registered, and its removal merely
    // returns false.
    for (auto& chunk : chunks)
        m->RemoveMorphData(chunk.get());
}

TEST_F(PCModelTest, MorphWeightsAndFramesAreHandedOnOnlyWhenTheyChange)
{
    tPCModel* m = LoadWithMeshes("w", {&opaque});
    ASSERT_NE(m, nullptr);
    // No vertex data carries morph data: no record, nothing applied.
    EXPECT_EQ(m->GetMorph(), nullptr);
    // Without a record the getters answer null and 0, and both apply calls must return quietly.
    EXPECT_EQ(m->GetMorphTargetCount(), 0);
    m->ApplyMorphWeights(0);
    m->ApplyVertexFrames(0);
    EXPECT_FALSE(m->MeshesDirty());

    tMorphData weights(m, 3, 0x04);
    // The order is record, then data, then table: the table is built from the data registered at
    // that moment, here 3 targets.
    ASSERT_TRUE(m->CreateMorphRecord());
    ASSERT_TRUE(m->AddMorphData(&weights));
    m->BuildMorphTable();
    ASSERT_EQ(m->GetMorphTargetCount(), 3);
    ASSERT_NE(m->GetMorphWeights(), nullptr);

    // One set of weights, whether the data is to be called, and the masks it should get. Bit i
    // stands for target i.
    struct Step {
        float w[3];
        bool called;
        uint32_t changed, active;
    };
    // A target is changed when its weight differs from the one last applied, and active when its
    // weight is above 0.001. In the third step only target 2 moves, giving changed 0x4, while
    // targets 1 and 2 are active, giving 0x6. In the fourth, targets 0 and 1 move (0x3) and all
    // three are active (0x7).
    const Step steps[] = {
        {{0.001f, 0.0011f, 0.0f}, true, 0x3, 0x2},  // 0.001 is not active, 0.0011 is
        {{0.001f, 0.0011f, 0.0f}, false, 0, 0},     // the same again: nothing
        {{0.001f, 0.0011f, 1.0f}, true, 0x4, 0x6},
        {{1.0f, 1.0f, 1.0f}, true, 0x3, 0x7},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        // Counted before the step, so an unwanted call shows up as well as a missing one.
        const size_t calls = weights.weightCalls.size();
        // Setting stores the weights; the data hears of them in ApplyMorphWeights, which works out
        // the masks.
        m->SetMorphWeights(s.w);
        m->ApplyMorphWeights(0);
        ASSERT_EQ(weights.weightCalls.size(), calls + (s.called ? 1 : 0));
        if (s.called) {
            EXPECT_EQ(weights.weightCalls.back(), (tMorphData::tCall{0, s.changed, s.active}));
        }
    }
    EXPECT_TRUE(m->MeshesDirty());
    // A level the model does not have is ignored.
    m->ApplyMorphWeights(1);
    m->ApplyMorphWeights(-1);
    // Three of the four steps called the data, and the two levels that do not exist added nothing.
    EXPECT_EQ(weights.weightCalls.size(), 3u);
    // Taken out before the frame data goes in, so that the next table is built from the frame data
    // alone. It also has to leave before it goes out of scope, as the model keeps a pointer to it.
    m->RemoveMorphData(&weights);

    // Vertex frames: one target more, the frame pair handed on once.
    tMorphData frames(m, 4, 0x02);
    ASSERT_TRUE(m->AddMorphData(&frames));
    // The rebuilt table counts 4 + 1 = 5 targets. It has no weight array, since the data is driven
    // by a pair of frames.
    m->BuildMorphTable();
    EXPECT_EQ(m->GetMorphTargetCount(), 5);
    EXPECT_EQ(m->GetMorphWeights(), nullptr);
    m->SetVertexFrames(1, 2, 0.5f);
    m->ApplyVertexFrames(0);
    // The second call with the same pair must stay silent; the pair (2, 3) below is passed on
    // again. That leaves two entries in frameCalls for three calls.
    m->ApplyVertexFrames(0);
    m->SetVertexFrames(2, 3, 0.5f);
    m->ApplyVertexFrames(0);
    EXPECT_EQ(frames.frameCalls, (std::vector<tMorphData::tCall>{{0, 1, 2}, {0, 2, 3}}));
    m->RemoveMorphData(&frames);
}

TEST_F(PCModelTest, ShadowModeThreeMakesNoShadowModel)
{
    ast::ModelData self;
    self.chunks = {{kPXModel_LODCode, 1}};
    // The base names the model itself.
    self.base = "s";
    struct Case {
        int32_t mode;
        bool shadow;
    };
    for (const Case& c : {Case{3, false}, Case{2, true}}) {
        SCOPED_TRACE(c.mode);
        // Set before Load, because the shadow model is made while the model is loading.
        PXRender_SetShadowMode(c.mode);
        ASSERT_TRUE(Load({{"s", self}}));
        tPCModel* s = Get("s");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->GetShadowModel() != nullptr, c.shadow);
        // Mode 3 ends here: the remaining checks need a shadow model to look at.
        if (!c.shadow)
            continue;
        EXPECT_TRUE(s->GetFlags() & tPCModel::kCastsShadows);
        auto* shadow = static_cast<tPCModel*>(s->GetShadowModel());
        // The two models point at each other, and the shadow has no shadow model of its own, so
        // the chain stops after one step.
        EXPECT_TRUE(shadow->IsShadow());
        EXPECT_EQ(shadow->GetShadowOwner(), s);
        EXPECT_EQ(shadow->GetShadowModel(), nullptr);
        // Without self-shadowing the model draws its shadow separately.
        EXPECT_TRUE(s->GetFlags() & tPCModel::kSeparateShadow);
        block.ReleaseAll();
    }
}

TEST_F(PCModelTest, CopiesWithFlagFourOwnTheirMorphRecordOthersShareIt)
{
    tPCModel* m = LoadWithMeshes("src", {&opaque});
    ASSERT_NE(m, nullptr);
    // The source gets a morph record, lighting and an alpha of 100 before it is copied, so that
    // each has a value the copy can be seen to take over.
    tMorphData weights(m, 2, 0x04);
    ASSERT_TRUE(m->CreateMorphRecord());
    ASSERT_TRUE(m->AddMorphData(&weights));
    m->BuildMorphTable();
    m->EnableModelLighting();
    m->SetAlpha(100);

    struct Case {
        const char* name;
        uint32_t flags;
        bool own;
    };
    // With no flags the copy uses the source's record. Flag 0x04 gives it one of its own, and so
    // does 0x02.
    for (const Case& c : {Case{"c0", 0x00, false}, Case{"c4", 0x04, true}, Case{"c2", 0x02, true}}) {
        SCOPED_TRACE(c.name);
        PXAssetPool_EnterGroup(group.c_str());
        auto* copy = static_cast<tPCModel*>(PXAssetPool_CloneAsset(c.name, kPXModel_Code, m, c.flags));
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->IsReady());
        EXPECT_EQ(copy->GetRenderFlags(), m->GetRenderFlags());
        EXPECT_EQ(copy->GetAlpha(), 100);
        ASSERT_NE(copy->GetMorph(), nullptr);
        // Compares the record pointers: different ones mean the copy has its own record.
        EXPECT_EQ(copy->GetMorph() != m->GetMorph(), c.own);
        // Freed with the copy; the source's record stays whole.
        copy->Release();
        ASSERT_NE(m->GetMorph(), nullptr);
        EXPECT_EQ(m->GetMorphTargetCount(), 2);
        // Writing weights through the source after the copy has gone shows that its record is
        // still usable, also in the case where the two shared it.
        const float w[2] = {0.5f, 0.25f};
        m->SetMorphWeights(w);
        EXPECT_EQ(m->GetMorphWeights()[1], 0.25f);
    }
    // The data is a local object, so the model must let go of its pointer before the test returns.
    m->RemoveMorphData(&weights);
}

TEST_F(PCModelTest, ACopyOfACopyLetsGoOfTheDeviceFormItsSourceFreed)
{
    // A built golfer is a copy of a copy of the part it was made from; when
    // the part's file is read again, the form all three share goes, and no
    // copy down the chain may keep it.
    tPCModel* m = LoadWithMeshes("src", {&opaque});
    ASSERT_NE(m, nullptr);
    const int8_t elements[] = {1, 2, 4, -128};
    const int32_t groups[] = {0, 0, 3, 0, 0, 0};
    // Fill gives the mesh its device form. Without one the pointers compared below would all be
    // null and the test would show nothing.
    ASSERT_TRUE(Mesh(m, 0, 0)->Fill(&opaque, elements, 3, 3, false, groups));
    ASSERT_NE(Mesh(m, 0, 0)->directX, nullptr);
    PXAssetPool_EnterGroup(group.c_str());
    // The second copy is made from the first, not from the source, so the source's mesh is not
    // what it was directly copied from.
    auto* first = static_cast<tPCModel*>(PXAssetPool_CloneAsset("first", kPXModel_Code, m, 0x05));
    ASSERT_NE(first, nullptr);
    auto* second = static_cast<tPCModel*>(PXAssetPool_CloneAsset("second", kPXModel_Code, first, 0x05));
    ASSERT_NE(second, nullptr);
    // Copying shares the device form: two steps down the chain the pointer is still the source's.
    ASSERT_EQ(Mesh(second, 0, 0)->directX, Mesh(m, 0, 0)->directX);
    // Resetting the source's mesh frees the shared form. The clearing has to travel through the
    // first copy to the second, or the second would be left with a dangling pointer.
    Mesh(m, 0, 0)->Reset();
    EXPECT_EQ(Mesh(first, 0, 0)->directX, nullptr);
    EXPECT_EQ(Mesh(second, 0, 0)->directX, nullptr);
    // The copies go in reverse order, so the second is released while the model it was copied from
    // still exists.
    second->Release();
    first->Release();
}

TEST_F(PCModelTest, CullAndSubmissionRules)
{
    // Starts without active lights, so what earlier tests activated plays no part here.
    PXLight_ClearActive();
    tPCModel* m = LoadWithMeshes("c", {&opaque});
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->IsReady());
    pxcamera camera;
    PXScreen_ResetCamera(&camera);

    // A way to make the model undrawable and the way back, so each case starts from a model that
    // can be drawn.
    struct Case {
        const char* name;
        std::function<void()> set, undo;
    };
    // The last row claims instance data on a model loaded without instances. The two SetFlags
    // differ in use: the model's is given the whole flags word, the asset's just the ready bit.
    const Case culled[] = {
        {"alpha 0", [m] { m->SetAlpha(0); }, [m] { m->SetAlpha(255); }},
        {"invisible", [m] { m->SetVisible(false); }, [m] { m->SetVisible(true); }},
        {"not ready", [m] { m->ClearFlags(tPXAsset::kReady); }, [m] { static_cast<tPXAsset*>(m)->SetFlags(tPXAsset::kReady); }},
        {"no instances", [m] { m->SetFlags(m->GetFlags() | tPXModel::kInstanceData); },
         [m] { m->SetFlags(m->GetFlags() & ~uint32_t(tPXModel::kInstanceData)); }},
    };
    // The untouched model is visible to this camera, so a cull in the loop below is due to the
    // case alone.
    EXPECT_NE(m->Cull(PXCULL_ONSCREEN, &camera), PXCULL_CULLED);
    for (const Case& c : culled) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(m->Cull(PXCULL_ONSCREEN, &camera), PXCULL_CULLED);
        EXPECT_EQ(m->GetCullResult(), PXCULL_CULLED);
        // Culled without a shadow: not submitted.
        EXPECT_EQ(m->Render(&camera, PXCULL_CULLED), 0);
        c.undo();
    }

    // Shadow-map passes take only models that cast shadows.
    PXModel_RenderPass(2);
    EXPECT_EQ(m->Render(&camera, PXCULL_ONSCREEN), 0);
    m->SetFlags(m->GetFlags() | tPCModel::kCastsShadows);
    // The same call as two lines up now returns 1, and the shadow flag is the one thing that
    // changed.
    EXPECT_EQ(m->Render(&camera, PXCULL_ONSCREEN), 1);
    PXModel_RenderPass(0);

    // The identity flag: an untransformed, unskinned model.
    *m->GetNodeMatrix(0) = *PXMatrix_GetIdentity();
    // The identity flag is worked out by Render, so each change to the matrix or the flags needs a
    // Render before it is read.
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_TRUE(m->IsIdentity());
    PXMatrix_Translation(m->GetNodeMatrix(0), 0.0f, 0.0f, 1.0f);
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_FALSE(m->IsIdentity());
    *m->GetNodeMatrix(0) = *PXMatrix_GetIdentity();
    // The node matrix is back to identity here, so being skinned is by itself enough to turn the
    // flag off.
    m->AddRenderFlags(tPCModel::kRenderSkinned);
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_FALSE(m->IsIdentity());
}

TEST_F(PCModelTest, SkinnedWorldMatricesAreTheInverseBindFollowedByTheNode)
{
    ast::SkeletonData skeleton;
    // A chain of three bones: the parent is the previous index, and -1 marks the root. Bone 0, the
    // one whose result is checked, is bound at x = 10.
    for (int i = 0; i < 3; ++i) {
        ast::SkeletonData::Bone b;
        b.name = "b" + std::to_string(i);
        b.parent = i - 1;
        b.matrix[12] = 10.0f * float(i + 1);  // bind translation along x
        skeleton.bones.push_back(b);
    }
    ast::ModelData model;
    model.chunks = {{kPXModel_LODCode, 1}};
    ASSERT_TRUE(Load({{"k", model}}, {{"skel", skeleton}}));
    tPCModel* m = Get("k");
    ASSERT_NE(m, nullptr);
    tPXSkeleton* skel = tPXSkeleton::Find((group + "/skel").c_str());
    ASSERT_NE(skel, nullptr);
    ASSERT_EQ(skel->GetBoneCount(), 3);
    // The level names a skeleton with more bones than the palette holds:
    // only the palette's entries are written.
    tPXModel::tLOD* lod = m->GetLOD(0);
    lod->skeleton = skel;  // the find's reference goes to the level
    // One palette entry against three bones, so a loop over the bones would write past the end.
    ASSERT_EQ(m->GetPaletteCount(), 1);
    m->AddRenderFlags(tPCModel::kRenderSkinned);
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    // The node keeps the bone's bind position in x and adds 5 in z, which makes the expected
    // result a pure move along z.
    PXMatrix_Translation(m->GetNodeMatrix(0), 10.0f, 0.0f, 5.0f);
    m->Render(&camera, PXCULL_ONSCREEN);
    ASSERT_EQ(m->GetWorldMatrixCount(), 1);
    // Bind at x = 10, node at (10, 0, 5): the bone moved by (0, 0, 5).
    const msmatrix& w = m->GetWorldMatrices()[0];
    // Row 3 holds the translation. The inverse bind contributes -10 in x and the node +10, giving
    // 0; z is 0 + 5. Using the node matrix without the inverse bind would give 10 in x.
    EXPECT_FLOAT_EQ(w.m[3][0], 0.0f);
    EXPECT_FLOAT_EQ(w.m[3][2], 5.0f);
    EXPECT_FLOAT_EQ(w.m[0][0], 1.0f);
}

TEST_F(PCModelTest, TheInstanceBufferFollowsADeviceLossAndHoldsOnlyItsCapacity)
{
    // Opened before the model is loaded, since the instance buffer is made on the device during
    // the load.
    OpenDevice();

    ast::ModelData model;
    // Two instances with three floats each take the six values below, 24 bytes in all.
    model.instances = 2;
    model.codes = {0};  // a position per instance: 12 bytes
    model.values = {{1, 2, 3, 4, 5, 6}};
    tPCModel* m = LoadWithMeshes("i", {&opaque}, model);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->GetFlags() & tPXModel::kInstanceData);
    EXPECT_EQ(m->GetInstanceCapacity(), 2);
    ASSERT_NE(m->GetInstanceBuffer(), nullptr);

    // Losing the device drops the buffer but not the model's own instance data, from which the
    // reset makes and fills a new one.
    m->OnDeviceLost(3);
    EXPECT_EQ(m->GetInstanceBuffer(), nullptr);
    m->OnDeviceReset(3);
    ASSERT_NE(m->GetInstanceBuffer(), nullptr);
    EXPECT_TRUE(m->MeshesDirty());
    // 24 bytes are the two positions of 12 bytes: the new buffer has to hold the same data as the
    // model.
    EXPECT_EQ(std::memcmp(m->GetInstanceBuffer()->data, m->GetInstanceData(), 24), 0);

    // More instances than the buffer was made for: the upload keeps to the
    // buffer.
    const int8_t codes[] = {0, kPXModel_CodeEnd};
    // 40 instances of 12 bytes need 480 bytes, while the buffer was made for 24. Copying by the
    // new count would run far past its end.
    ASSERT_TRUE(m->SetInstanceLayout(40, codes));
    // Marking the data as changed is what makes Render upload it; the flag being clear afterwards
    // shows that the upload took place.
    m->SetInstanceDataChanged(true);
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    m->Render(&camera, PXCULL_ONSCREEN);
    EXPECT_FALSE(m->InstanceDataChanged());

    CloseDevice();
}

TEST_F(PCModelTest, PassKindsFollowTheMaskAndEachTechniqueGetsARenderPass)
{
    // Two techniques, so a kind that draws with this material should get two render passes.
    opaque.m_effectCount = 2;
    tPCModel* m = LoadWithMeshes("p", {&opaque});
    ASSERT_NE(m, nullptr);
    tPCModel::tMesh* mesh = Mesh(m, 0, 0);
    // The mask is global state that SetupPassKinds also writes to, so it is saved here and
    // restored at the end.
    const uint32_t saved = PXModel_GetPassMask();
    struct Case {
        uint32_t mask, after;
        std::vector<int32_t> kinds;  // kinds with passes
    };
    // Bit k of the mask asks for kind k, and kind 0 is added when it is absent: 0x04 becomes 0x05,
    // kinds 0 and 2. The second row follows with fewer kinds, so kind 2 must lose the passes it
    // had from the first.
    const Case cases[] = {
        {0x04, 0x05, {0, 2}},
        {0x01, 0x01, {0}},
        {0x07, 0x07, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        PXModel_SetPassMask(c.mask);
        mesh->SetupPassKinds(m);
        EXPECT_EQ(PXModel_GetPassMask(), c.after);
        mesh->BuildRenderPasses();
        for (int32_t kind = 0; kind < tPCModel::tMesh::kPassKinds; ++kind) {
            const bool want = std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
            int techniques = 0;
            // Walks the linked passes and counts them at the same time; the techniques must come
            // in the order 0, 1.
            for (auto* p = mesh->GetRenderPasses(kind); p; p = p->next)
                EXPECT_EQ(p->technique, techniques++);
            // Kinds without a render-layer material draw the mesh's own.
            if (!want) {
                EXPECT_EQ(techniques, 0) << "kind " << kind;
            } else if (mesh->GetKindMaterial(kind) == &opaque) {
                EXPECT_EQ(techniques, 2) << "kind " << kind;
            }
        }
    }
    // The kinds and their materials stay as set up; just the lists of passes are emptied.
    mesh->ReleaseRenderPasses();
    EXPECT_EQ(mesh->GetRenderPasses(0), nullptr);
    PXModel_SetPassMask(saved);
}

// Kinds 6 and 7 draw with the render layer's table of pass materials: a mesh
// set up while the mask has 0x40 takes entry 6. The entry and the mesh hold
// one reference each.
TEST_F(PCModelTest, KindSixTakesTheTablesPassMaterial)
{
    tTestMaterial grass{"grass"};
    // Keeps the count from reaching zero when the table and the mesh let go, since the material is
    // a local object. The counts checked below include this reference.
    grass.AddRef();  // the test's own
    tPCModel* m = LoadWithMeshes("g", {&opaque});
    ASSERT_NE(m, nullptr);
    tPCModel::tMesh* mesh = Mesh(m, 0, 0);
    const uint32_t saved = PXModel_GetPassMask();

    PXModel_SetPassMaterial(6, &grass);
    EXPECT_EQ(PXModel_GetPassMaterial(6), &grass);
    EXPECT_EQ(grass.GetRefCount(), 2);
    // -1 and 8 lie outside the table, and 0 and 7 have no entry; all four answer null.
    for (const int32_t pass : {-1, 0, 7, 8})
        EXPECT_EQ(PXModel_GetPassMaterial(pass), nullptr) << pass;

    // 0xC1 is 0x80 + 0x40 + 0x01, which asks for kinds 7, 6 and 0.
    PXModel_SetPassMask(0xC1);
    mesh->SetupPassKinds(m);
    EXPECT_EQ(mesh->GetKindMaterial(6), &grass);
    EXPECT_EQ(mesh->GetKindMaterial(7), &opaque) << "an empty entry leaves the mesh's own";
    // Three references: the test's, the table's and the mesh's.
    EXPECT_EQ(grass.GetRefCount(), 3);
    // Passes built again after the mask is restored (a device reset, a new
    // material) still draw kind 6 with the material taken at load.
    grass.m_effectCount = 1;
    PXModel_SetPassMask(0x01);
    mesh->BuildRenderPasses();
    EXPECT_NE(mesh->GetRenderPasses(6), nullptr);
    EXPECT_EQ(mesh->GetRenderPasses(7), nullptr);
    mesh->ReleaseRenderPasses();
    PXModel_SetPassMask(0x01);
    // Setting up again without bit 0x40 gives kind 6 back the mesh's own material and drops the
    // mesh's reference, taking the count from 3 to 2.
    mesh->SetupPassKinds(m);
    EXPECT_EQ(mesh->GetKindMaterial(6), &opaque);
    EXPECT_EQ(grass.GetRefCount(), 2);

    // The table outlives this test, so its entry has to be emptied before the local material goes
    // away. That leaves the test's reference alone.
    PXModel_SetPassMaterial(6, nullptr);
    EXPECT_EQ(PXModel_GetPassMaterial(6), nullptr);
    EXPECT_EQ(grass.GetRefCount(), 1);
    PXModel_SetPassMask(saved);
}

TEST_F(PCModelTest, DepthBiasMovesTheNearDistance)
{
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    // The plane distances and the matrix below describe the same camera and have to agree. With
    // near n and far f the depth terms are -f / (f - n) and n times that.
    camera.nearPlane = 10.0f;
    camera.farPlane = 1000.0f;
    camera.projection = *PXMatrix_GetIdentity();
    camera.projection.m[2][2] = -1000.0f / 990.0f;
    camera.projection.m[3][2] = 10.0f * camera.projection.m[2][2];
    struct Case {
        int32_t bias;
        float nearDistance;
    };
    // A positive bias brings the near distance closer and a negative one moves it out. With this
    // camera 250 is worth one unit: 10 - 1 = 9, and -500 gives 10 + 2 = 12.
    for (const Case& c : {Case{0, 10.0f}, Case{250, 9.0f}, Case{-500, 12.0f}}) {
        SCOPED_TRACE(c.bias);
        msmatrix p;
        PCModel_DepthBiasProjection(camera, c.bias, &p);
        // The same formula with the moved near distance. For 9 it is -1000 / 991, about -1.00908,
        // and the other term is 9 times that, about -9.0817.
        const float z = -1000.0f / (1000.0f - c.nearDistance);
        EXPECT_NEAR(p.m[2][2], z, 1e-6f);
        EXPECT_NEAR(p.m[3][2], c.nearDistance * z, 1e-4f);
        // The bias must touch depth alone; the horizontal scale stays as it was.
        EXPECT_EQ(p.m[0][0], camera.projection.m[0][0]);
    }
}

TEST_F(PCModelTest, AMeshDrawSendsColourAndBiasOnlyWhereItShould)
{
    OpenDevice();
    blended.m_flags2 = 1;
    // One technique per material, so a draw runs a single pass and the expected calls appear once.
    opaque.m_effectCount = blended.m_effectCount = 1;
    tPCModel* m = LoadWithMeshes("d", {&opaque, &blended});
    ASSERT_NE(m, nullptr);
    const uint32_t savedMask = PXModel_GetPassMask();
    PXModel_SetPassMask(0x07);  // kinds 0, 1 (depth) and 2 (shadow map)
    for (int i = 0; i < 2; ++i) {
        // SetupPassKinds picks the kinds from the current mask and BuildRenderPasses makes their
        // passes, so the mask is set before and can be restored straight after the loop.
        Mesh(m, 0, i)->SetupPassKinds(m);
        Mesh(m, 0, i)->BuildRenderPasses();
    }
    PXModel_SetPassMask(savedMask);
    // Reduces the log to the vertex shader constant uploads, in the order they were made.
    auto constants = [this] { return log.Only({"SetVertexShaderConstantF"}); };
    using Calls = std::vector<std::string>;
    // The colour is one register at 49 and the biased projection four at 57.
    const std::string colour = "SetVertexShaderConstantF(49, 1)", bias = "SetVertexShaderConstantF(57, 4)";

    struct Case {
        const char* name;
        int32_t pass, mesh, depthBias;
        uint8_t alpha;
        Calls calls;
    };
    // The biased draw sends its projection before the colour and sets the registers back
    // afterwards, so the next mesh is not drawn with it. The depth pass leaves out the transparent
    // material, but an opaque one faded to 128 is still drawn, although that alpha moves its mesh
    // to bin 3. The shadow pass sends neither value.
    const Case cases[] = {
        {"opaque", 0, 0, 0, 255, {colour}},
        {"faded", 0, 0, 0, 128, {colour, colour}},  // then white again
        {"biased", 0, 0, 250, 255, {bias, colour, bias}},
        {"depth pass, transparent", 1, 1, 250, 128, {}},
        {"depth pass, opaque", 1, 0, 0, 128, {colour, colour}},
        {"shadow pass", 2, 0, 0, 128, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PXModel_RenderPass(c.pass);
        m->SetAlpha(c.alpha);
        Mesh(m, 0, c.mesh)->depthBias = c.depthBias;
        // Cleared after the state is set up, so the log holds just what the draw itself sends.
        log.Clear();
        m->Render(Mesh(m, 0, c.mesh), 0);
        EXPECT_EQ(constants(), c.calls);
        Mesh(m, 0, c.mesh)->depthBias = 0;
    }
    // Skipped and invisible models draw nothing.
    m->SetAlpha(128);
    PXModel_RenderPass(0);
    m->AddRenderFlags(tPCModel::kRenderSkip);
    log.Clear();
    m->Render(Mesh(m, 0, 0), 0);
    EXPECT_TRUE(constants().empty());
    CloseDevice();
}

// The registers a mesh draw sends are where the data's shader header puts
// the values: a vertex shader reading them, compiled with that header, finds
// each at the model's register.
TEST(PCModelRegisters, TheDataShaderHeaderDeclaresWhatTheMeshDrawSends)
{
    const std::string dir = std::string(WF_TEST_SOURCE_DIR) + "/data/MShader/";
    // The shader has to use each matrix, because the compiler leaves unused constants out of the
    // constant table. Both elements of mMSVShadow are read so that its register count covers the
    // whole array.
    const std::string text =
        "#include \"MSConstants.h\"\n"
        "float4 main(float4 p : POSITION) : POSITION\n"
        "{\n\treturn mul(p, mMSVViewProj) + mul(p, mMSVShadow[0]) + mul(p, mMSVShadow[1]);\n}\n";
    plat::ShaderCompileRequest request;
    request.text = text;
    request.profile = "vs_3_0";
    // Resolves an include against the data directory and reports a missing file by returning
    // false, which makes the compile fail. dir is captured by reference and outlives the compile.
    request.include = [&dir](plat::IncludeType, const std::string& name, const std::string&, std::string* content) {
        std::ifstream in(dir + name, std::ios::binary);
        if (!in)
            return false;
        content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    };
    plat::ShaderCompileResult result;
    ASSERT_TRUE(plat::CompileShader(request, &result)) << result.errors;
    ASSERT_TRUE(result.shader);
    struct Case {
        const char* name;
        uint32_t first, count;
    };
    // The shadow count runs from the first register of matrix 0 to the last of matrix 1. It
    // therefore matches the header only if the two matrices lie one after the other there.
    const Case cases[] = {
        {"mMSVViewProj", kPCModel_DepthBiasRegister, 4},
        {"mMSVShadow", kPCModel_ShadowRegister0, kPCModel_ShadowRegister1 + 4 - kPCModel_ShadowRegister0},
    };
    for (const Case& c : cases) {
        plat::ConstantDesc desc;
        ASSERT_TRUE(result.shader->constants.GetConstantDesc(result.shader->constants.GetConstantByName(c.name), &desc))
            << c.name;
        EXPECT_EQ(desc.registerIndex, c.first) << c.name;
        EXPECT_EQ(desc.registerCount, c.count) << c.name;
    }
}

}  // namespace
