// Avatars: the private model copy and its name, the node matrices written
// from a source, the weights handed on, and set-ups that find no model.

#include "MS3DCull.h"
#include "PCAvatar.h"
#include "PCModel.h"
#include "PXAssetGroup.h"
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXSkeleton.h"
#include "PXThread.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstSkeleton.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class Avatar : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        PXSkeleton_Startup();
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXAssetPool_RegisterType(tPCModel::Type());
        PCAvatar_Startup();
        PXAssetPool_CreateGroup("//avatars", true);
        // A model without a skeleton: one node.
        ast::ModelData model;
        model.chunks.push_back({kPXModel_LODCode, 1});
        ast::FileBuilder f;
        f.BeginBlock();
        model.WriteEntry(f, "body");
        f.EndBlock();
        m_data.Write("avatar.ast", f.Bytes());
        ASSERT_TRUE(PXAssetPool_LoadFile("avatar.ast", &m_block, 0));
        PXAsset_FlushReadyQueue();
        m_avatar = static_cast<tPCAvatar*>(PXAssetPool_GetAsset("hero", kPXAvatar_Code, true));
        ASSERT_NE(m_avatar, nullptr);
        m_body.modelPath = PXAvatar_AddModelPath("//avatars/body");
    }
    void TearDown() override
    {
        if (m_avatar)
            m_avatar->Release();
        m_block.ReleaseAll();
        PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup("//avatars");
        PXAssetPool_UnregisterType(tPCModel::Type());
    }
    static msmatrix Translation(float x, float y, float z)
    {
        msmatrix m;
        PXMatrix_Translation(&m, x, y, z);
        return m;
    }

    asset_test::tTempData m_data;
    tPXAssetBlock m_block;
    tPCAvatar* m_avatar = nullptr;
    tPXAvatarSetup m_body;
};

TEST_F(Avatar, EachSetupMakesANewlyNamedCopyAndKeepsTheRecord)
{
    EXPECT_FALSE(PCAvatar_Startup());
    EXPECT_EQ(PXAvatar_AddModelPath("//avatars/body"), m_body.modelPath);
    EXPECT_STREQ(PXAvatar_GetModelPath(m_body.modelPath), "//avatars/body");
    m_body.words[2] = 77;
    ASSERT_TRUE(m_avatar->Setup(m_body));
    EXPECT_EQ(m_avatar->GetState(), uint32_t(tPXAvatar::kSetUp));
    EXPECT_STREQ(m_avatar->GetModel()->GetName(), "hero_model_0");
    EXPECT_EQ(m_avatar->GetSetupRecord().words[2], 77u);
    tPCModel* first = m_avatar->GetModel();
    ASSERT_TRUE(m_avatar->Setup(m_body));
    EXPECT_STREQ(m_avatar->GetModel()->GetName(), "hero_model_1");
    EXPECT_NE(m_avatar->GetModel(), first);
    m_avatar->Reset();
    EXPECT_EQ(m_avatar->GetModel(), nullptr);
    EXPECT_EQ(m_avatar->GetState(), uint32_t(tPXAvatar::kEmpty));
}

TEST_F(Avatar, SetupWithoutAModelFails)
{
    tPXAvatarSetup none;
    tPXAvatarSetup missing;
    missing.modelPath = PXAvatar_AddModelPath("//avatars/nobody");
    tPXAvatarSetup unknownHandle;
    unknownHandle.modelPath = 0x7FFFFFFF;
    for (const tPXAvatarSetup* r : {&none, &missing, &unknownHandle}) {
        ASSERT_TRUE(m_avatar->Setup(m_body));
        EXPECT_FALSE(m_avatar->Setup(*r));
        EXPECT_EQ(m_avatar->GetModel(), nullptr);
        EXPECT_EQ(m_avatar->GetState(), uint32_t(tPXAvatar::kEmpty));
    }
    m_avatar->Update(nullptr, nullptr);
    m_avatar->Draw();
}

TEST_F(Avatar, UpdateWritesTheSmallerNodeCount)
{
    ASSERT_TRUE(m_avatar->Setup(m_body));
    tPCModel* copy = m_avatar->GetModel();
    const int32_t palette = copy->GetPaletteCount();
    ASSERT_GE(palette, 1);
    ASSERT_LT(palette, 5);
    m_avatar->m_transform = Translation(1, 2, 3);
    // A skeleton of five bones: only the copy's nodes are written.
    ast::SkeletonData bones;
    for (int i = 0; i < 5; ++i) {
        ast::SkeletonData::Bone b;
        b.name = "b" + std::to_string(i);
        b.parent = i - 1;
        b.length = 1.0f;
        bones.bones.push_back(b);
    }
    ast::FileBuilder f;
    f.BeginBlock();
    bones.WriteEntry(f, "five");
    f.EndBlock();
    m_data.Write("five.ast", f.Bytes());
    tPXAssetBlock skeletons;
    ASSERT_TRUE(PXAssetPool_LoadFile("five.ast", &skeletons, 0));
    auto* skeleton = static_cast<tPXSkeleton*>(skeletons.GetAsset(0));
    ASSERT_NE(skeleton, nullptr);
    m_avatar->SetNodeCount(skeleton);
    EXPECT_EQ(m_avatar->GetNodeCount(), 5);

    std::vector<msmatrix> source;
    for (int i = 0; i < 5; ++i)
        source.push_back(Translation(float(i), 0, 0));
    m_avatar->Update(source.data(), nullptr);
    for (int i = 0; i < palette; ++i) {
        // The transform scaled by 10, then the source node.
        const msmatrix& n = *copy->GetNodeMatrix(i);
        EXPECT_FLOAT_EQ(n.m[0][0], 10.0f);
        EXPECT_FLOAT_EQ(n.m[3][0], 10.0f + float(i));
        EXPECT_FLOAT_EQ(n.m[3][1], 20.0f);
        EXPECT_FLOAT_EQ(n.m[3][2], 30.0f);
    }
    m_avatar->SetNodeCount(nullptr);
    const msmatrix before = *copy->GetNodeMatrix(0);
    source[0] = Translation(500, 0, 0);
    m_avatar->Update(source.data(), nullptr);
    EXPECT_EQ(std::memcmp(copy->GetNodeMatrix(0), &before, sizeof before), 0);
    skeletons.ReleaseAll();
}

// The demo morphing square (two weight targets) under an avatar: a block's
// weights reach the avatar's own copy, as many as the block holds.
TEST_F(Avatar, UpdateHandsTheWeightsOnToTheCopy)
{
    std::ifstream in(std::string(WF_TEST_BINARY_DIR) + "/data/Models/Morph_models.ast", std::ios::binary);
    ASSERT_TRUE(in.good());
    m_data.Write("morph.ast", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    tPXAssetBlock morphs;
    ASSERT_TRUE(PXAssetPool_LoadFile("morph.ast", &morphs, 0));
    PXAsset_FlushReadyQueue();
    tPXAvatarSetup setup;
    setup.modelPath = PXAvatar_AddModelPath("//avatars/morph");
    ASSERT_TRUE(m_avatar->Setup(setup));
    tPCModel* copy = m_avatar->GetModel();
    ASSERT_EQ(copy->GetMorphMode(), 1);
    ASSERT_EQ(copy->GetMorphTargetCount(), 2);
    ASSERT_NE(copy->GetMorphWeights(), nullptr);

    struct {
        tPXAvatarWeights header;
        float weights[2];
    } block{};
    static_assert(sizeof block == 12);
    struct tCase {
        uint16_t count;
        float given[2];
        float expected[2];
    };
    const tCase cases[] = {
        {2, {0.25f, 0.75f}, {0.25f, 0.75f}},
        {1, {0.5f, 9.0f}, {0.5f, 0.75f}},  // the second weight stays
        {0, {1.0f, 1.0f}, {0.5f, 0.75f}},  // nothing handed on
        {5, {1.0f, 0.0f}, {1.0f, 0.0f}},   // no more than the copy's targets
    };
    for (const tCase& c : cases) {
        block.header.count = c.count;
        std::memcpy(block.weights, c.given, sizeof block.weights);
        m_avatar->Update(nullptr, &block.header);
        EXPECT_FLOAT_EQ(copy->GetMorphWeights()[0], c.expected[0]) << c.count;
        EXPECT_FLOAT_EQ(copy->GetMorphWeights()[1], c.expected[1]) << c.count;
    }
    m_avatar->Reset();
    morphs.ReleaseAll();
}

}  // namespace
