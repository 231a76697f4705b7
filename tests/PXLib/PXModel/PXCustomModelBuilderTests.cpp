// The custom model builder without drawing: what parts and layers it takes,
// the names it makes, the colour lookup, and the model names Build picks.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MSLight.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PXCustomModelBuilder.h"
#include "PXThread.h"
#include "PXLib/PXModel/PCModelGroup.h"

namespace {

// Drives one builder through adding, replacing, baking and building, and compares the ids, totals,
// names and reference counts it gives with values worked out by hand. SetUp makes a fresh builder,
// a texture and a material for each test, and Models supplies part models with a chosen number of
// meshes. Several tests run a table of cases against that single builder, so the order of rows
// matters: an accepted row changes what the next one meets. An edit has to be followed by Bake
// before BuildModel gives a model.
class CustomModelBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered only when the code does not already resolve to this type, so SetUp can run
        // for one test after another in the same process.
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        PCMaterial_RegisterType();
        // The shadow mode is shared by the whole process, so it is saved here and put back in
        // TearDown. Mode 3 matters to the tests because the length limit in MakeName depends on
        // it.
        savedMode = PXRender_GetShadowMode();
        PXRender_SetShadowMode(3);
        group = models.path;
        PXAssetPool_CreateGroup((group + "/Scratch").c_str(), false);
        builder.reset(PXCustomModelBuilder_Create());
        texture = MSBitmap_Create("golfer_body_tex", 4, 4, PXBITMAP_NORMAL, 2, nullptr, 0, 0);
        material = PXMaterial_Get("golfer_body");
    }
    void TearDown() override
    {
        // The builder goes while `models` still exists; the group is a member and is destroyed
        // only after TearDown.
        builder.reset();
        PXRender_SetShadowMode(savedMode);
    }
    // Models with one level of `meshes[i]` meshes each.
    std::vector<tPCModel*> Models(const std::vector<int32_t>& meshes)
    {
        // One inner list per model and one entry per mesh: {200, 56, 1} gives three lists, the
        // first holding the same material pointer 200 times.
        std::vector<std::vector<tPXMaterial*>> materials;
        for (int32_t n : meshes)
            materials.emplace_back(size_t(n), material);
        return models.WithMeshes(materials);
    }

    // Declared before `made`, which is bound to a member of it, and before `builder`, so that it
    // is also destroyed after both.
    tPCModelGroup models{"custom"};
    std::unique_ptr<tPXCustomModelBuilder> builder;
    std::string group;
    // A reference to the group's own list, not a copy: an asset pushed here joins the list inside
    // `models`.
    std::vector<tPXAsset*>& made = models.made;
    tPXBitmap* texture = nullptr;
    tPXMaterial* material = nullptr;
    int32_t savedMode = 0;
};

TEST_F(CustomModelBuilder, PartsAddUpToTwoHundredAndFiftySixMeshes)
{
    const std::vector<tPCModel*> m = Models({200, 56, 1});
    ASSERT_EQ(m.size(), 3u);
    // Only the first byte is set; it is the mark by which the stored record is recognised below.
    const uint8_t placement[28] = {1};
    struct Case {
        const char* name;
        tPXModel* model;
        uint32_t flags;
        const void* placement;
        int32_t id;
    };
    // Refused rows use up no id, so the 200-mesh model still gets 0. The total then runs 200, 200
    // + 56 = 256, and one more mesh would make 257, which is refused. Flag 0x8 lets a part go
    // without a model; it adds no meshes, so it is accepted even at the full total. Flag 0x1
    // demands a placement record.
    const Case cases[] = {
        {"no model", nullptr, 0, nullptr, -1},
        {"placement flag without a record", m[0], 0x1, nullptr, -1},
        {"200", m[0], 0x2, placement, 0},
        {"56 more: exactly 256", m[1], 0, nullptr, 1},
        {"one more", m[2], 0, nullptr, -1},
        {"no model allowed", nullptr, 0x8, nullptr, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builder->AddPart(c.model, c.flags, c.placement), c.id) << c.name;
    EXPECT_EQ(builder->GetMeshTotal(), 256);
    // The record was kept although that part was added with 0x2 and not 0x1: the flag makes a
    // record compulsory, it is not needed to store one.
    EXPECT_EQ(builder->GetPart(0)->placement[0], 1);
    // One reference belongs to the test's group and one to part 0.
    EXPECT_EQ(m[0]->GetRefCount(), 2);
    // Clear must reset the total as well as the parts: with 256 meshes still counted, adding the
    // 200 again would be refused. Ids start from 0 again too.
    builder->Clear();
    EXPECT_EQ(m[0]->GetRefCount(), 1);
    EXPECT_EQ(builder->AddPart(m[0], 0, nullptr), 0);
    EXPECT_EQ(builder->AddPart(m[1], 0, nullptr), 1);
}

TEST_F(CustomModelBuilder, LayersAreRefusedWithoutWhatTheyNeed)
{
    const uint32_t colours[2] = {0xFFFF0000u, 0xFF0000FFu};
    tPXCustomLayerParams none, two, second;
    two.colourCount = 2;
    two.colours = colours;
    // A copy that differs from `two` only in its place in the group, so the rows using them show
    // that the place alone decides.
    second = two;
    second.effectIndex = 1;
    struct Case {
        const char* name;
        const char* material;
        tPXBitmap* texture;
        uint32_t flags;
        const tPXCustomLayerParams* params;
        int32_t id;
    };
    // The flags are read bit by bit: 0x103 sets 0x1 and 0x2 together, 0x302 adds 0x200 to the
    // otherwise accepted 0x102, 0x112 adds 0x10, which needs a colour list, and 0x502 adds 0x400,
    // which makes a missing material. Ids count through all groups, so the golfer_cap layer gets 2
    // although it is the first of its own group.
    const Case cases[] = {
        {"no texture", "golfer_body", nullptr, 0x102, &none, -1},
        {"no material name", nullptr, texture, 0x102, &none, -1},
        {"overlay and diffuse", "golfer_body", texture, 0x103, &none, -1},
        {"parameters wanted", "golfer_body", texture, 0x104, nullptr, -1},
        {"refused flag", "golfer_body", texture, 0x302, &none, -1},
        {"replacement without colours", "golfer_body", texture, 0x112, &none, -1},
        {"missing material", "golfer_head", texture, 0x102, &none, -1},
        {"tint", "golfer_body", texture, 0x182, &none, 0},
        {"second at index 0", "golfer_body", texture, 0x112, &two, -1},
        {"second without a record", "golfer_body", texture, 0x2, nullptr, -1},
        {"second at index 1", "golfer_body", texture, 0x112, &second, 1},
        // A missing material is made when asked for.
        {"made material", "golfer_cap", texture, 0x502, &none, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builder->AddLayer(c.material, c.texture, c.flags, c.params), c.id) << c.name;
    // The layer keeps its own colours.
    const tPXCustomModelBuilder::tLayer* layer = builder->GetLayer(1);
    ASSERT_NE(layer, nullptr);
    // A different pointer with equal contents: the colours were copied, so the caller's array need
    // not outlive the call.
    EXPECT_NE(layer->params.colours, colours);
    EXPECT_EQ(layer->params.colours[1], colours[1]);
    // Both accepted golfer_body layers share group 0; golfer_cap opened group 1.
    EXPECT_EQ(builder->GetGroup(0)->layerCount, 2);
    // This local hides the fixture's `made` list for the rest of the test.
    const tPXCustomModelBuilder::tGroup* made = builder->GetGroup(1);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->source, nullptr);
    EXPECT_STRCASEEQ(made->source->GetName(), "golfer_cap");
    EXPECT_EQ(made->source->m_effectCount, 1u);
}

TEST_F(CustomModelBuilder, NamesTakeTheGroupPrefixAndATagWhenTaken)
{
    ASSERT_TRUE(PXAssetPool_EnterGroup((group + "/Scratch").c_str()));
    tPXMaterial* body = PXMaterial_Get("golfer_body");
    ASSERT_NE(body, nullptr);
    made.push_back(body);
    char name[32];
    // The prefix is the first six letters of Scratch, followed by the material's name and the
    // suffix: 7 + 11 + 6 = 24 characters, which fits in mode 3.
    EXPECT_STRCASEEQ(builder->MakeName(body, kPXMaterial_Code, "baked", true, name, sizeof name),
                 "Scratc_golfer_body_baked");
    // Getting a material under the first candidate makes that name taken, so the next call with
    // the fresh flag has to put the tag ~00 between the base and the suffix.
    tPXMaterial* taken = PXMaterial_Get(name);
    made.push_back(taken);
    EXPECT_STRCASEEQ(builder->MakeName(body, kPXMaterial_Code, "baked", true, name, sizeof name),
                 "Scratc_golfer_body~00_baked");
    // Without the fresh flag the first candidate stands.
    EXPECT_STRCASEEQ(builder->MakeName(body, kPXMaterial_Code, "baked", false, name, sizeof name),
                 "Scratc_golfer_body_baked");
    // A name already starting with the prefix is not prefixed again.
    EXPECT_STRCASEEQ(builder->MakeName(taken, kPXMaterial_Code, "x", false, name, sizeof name),
                 "Scratc_golfer_body_baked_x");
    // A name that has to be cut always gets a tag; 23 characters outside mode 3.
    PXRender_SetShadowMode(2);
    // The full name has 24 characters, one too many here. The base is cut to 14, and the tag's 3
    // and the suffix's 6 bring it to exactly 23. The fresh flag is false, so the cut alone brings
    // in the tag.
    EXPECT_STRCASEEQ(builder->MakeName(body, kPXMaterial_Code, "baked", false, name, sizeof name), "Scratc_golfer_~00_baked");
}

TEST_F(CustomModelBuilder, TheLookupSpreadsTheColoursOverItsEntries)
{
    const uint32_t colours[2] = {0xFFFF0000u, 0xFF00FF00u};
    tPXCustomLayerParams two;
    two.colourCount = 2;
    two.colours = colours;
    ASSERT_EQ(builder->AddLayer("golfer_body", texture, 0x111, &two), 0);
    // Works on a copy with its lookup cleared, so MakeLUT fills the copy's pointer and the
    // builder's own layer is left alone.
    tPXCustomModelBuilder::tLayer layer = *builder->GetLayer(0);
    layer.lut = nullptr;
    ASSERT_TRUE(builder->MakeLUT(layer, "lut_test"));
    auto* lut = static_cast<tPCBitmap*>(layer.lut);
    ASSERT_NE(lut, nullptr);
    made.push_back(lut);
    EXPECT_EQ(lut->GetImageWidth(), 256);
    EXPECT_EQ(lut->GetImageHeight(), 1);
    // 256 entries in one row at 4 bytes each.
    ASSERT_EQ(lut->DataSize(), 1024u);
    const auto* e = static_cast<const uint32_t*>(lut->Data());
    // The two end entries are fixed and do not come from the colour list.
    EXPECT_EQ(e[0], 0x00FFFFFFu);
    EXPECT_EQ(e[255], 0xFFFFFFFFu);
    // With two colours each takes half of the 256 positions: i * 2 / 256 is 0 up to 127 and 1 from
    // 128. The fixed ends leave 1 to 127 for the first colour and 128 to 254 for the second.
    for (int i = 1; i < 255; ++i)
        ASSERT_EQ(e[i], i < 128 ? colours[0] : colours[1]) << i;
    // An empty list gives no lookup.
    uint32_t out[256];
    EXPECT_FALSE(PXCustomModel_FillLUT(colours, 0, out));
}

TEST_F(CustomModelBuilder, BuildNamesTheFirstFreeVersionAndNeedsAPartModel)
{
    const std::vector<tPCModel*> m = Models({2});
    ASSERT_EQ(m.size(), 1u);
    const std::string target = group + "/Built";
    // Nothing to build from: a part that may have no model and has none.
    ASSERT_EQ(builder->AddPart(nullptr, 0x8, nullptr), 0);
    // Baking succeeds even without a model; it is BuildModel that refuses.
    ASSERT_TRUE(builder->Bake());
    EXPECT_EQ(builder->BuildModel(target.c_str(), nullptr), nullptr);
    builder->Clear();

    ASSERT_EQ(builder->AddPart(m[0], 0, nullptr), 0);
    // Changed since the last bake: refused.
    EXPECT_EQ(builder->BuildModel(target.c_str(), nullptr), nullptr);
    ASSERT_TRUE(builder->Bake());
    // Baked this time, so it is the name that is refused: a name given by the caller is not cut to
    // fit as MakeName does with its own.
    EXPECT_EQ(builder->BuildModel(target.c_str(), "a_name_of_26_characters_xx"), nullptr);
    ASSERT_TRUE(PXAssetPool_EnterGroup(target.c_str()));
    // Occupies version 0000 in the target group, so the search for a free name has to move on to
    // 0001.
    tPXAsset* existing = PXAssetPool_GetAsset("CustomModel_v0000", kPXModel_Code, true);
    ASSERT_NE(existing, nullptr);
    made.push_back(existing);
    // Leaves the target group again, so the last check can tell whether BuildModel restored the
    // group that was current before it.
    PXAssetPool_EnterGroup(group.c_str());
    tPXModel* built = builder->BuildModel(target.c_str(), nullptr);
    ASSERT_NE(built, nullptr);
    made.push_back(built);
    // Asset names are looked up without regard to case.
    EXPECT_STRCASEEQ(built->GetName(), "CustomModel_v0001");
    ASSERT_NE(built->GetLOD(0), nullptr);
    EXPECT_EQ(built->GetLOD(0)->meshCount, 2);
    // The current group is given back.
    EXPECT_STREQ(PXAssetPool_GetCurrentGroup()->GetName(), group.substr(2).c_str());
}

// The demo morphing square (two weight targets) as a part: settings name
// its channels, and the built model takes their weights; the part model
// keeps its own.
TEST_F(CustomModelBuilder, MorphSettingsGiveTheBuiltModelItsWeights)
{
    std::ifstream in(std::string(WF_TEST_BINARY_DIR) + "/data/Models/Morph_models.ast", std::ios::binary);
    ASSERT_TRUE(in.good());
    asset_test::tTempData files;
    files.Write("morph.ast", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    // Releases the loaded assets on every way out, including the early return of a failed ASSERT.
    // Declared after `files`, so it is destroyed before the temporary data.
    struct tBlock {
        tPXAssetBlock block;
        ~tBlock() { block.ReleaseAll(); }
    } loaded;
    ASSERT_TRUE(PXAssetPool_LoadFile("morph.ast", &loaded.block, 0));
    PXAsset_FlushReadyQueue();
    auto* morph = static_cast<tPCModel*>(PXAssetPool_GetAsset("morph", kPXModel_Code, false));
    ASSERT_NE(morph, nullptr);
    made.push_back(morph);
    ASSERT_EQ(morph->GetMorphTargetCount(), 2);
    const std::vector<tPCModel*> plain = Models({1});
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(builder->AddPart(morph, 0, nullptr), 0);
    ASSERT_EQ(builder->AddPart(plain[0], 0, nullptr), 1);
    // Both channels come from the morphing part; the plain model adds none.
    EXPECT_EQ(builder->GetChannelTotal(), 2);
    struct Case {
        int32_t part, channel;
        float weight;
        int32_t id;
    };
    // The settings are added in reverse order, so id 0 drives channel 1 and id 1 drives channel 0.
    // A mix-up of id and channel would show as swapped weights.
    const Case cases[] = {
        {0, 1, 0.5f, 0}, {0, 0, 0.25f, 1},
        {0, 2, 1.0f, -1},   // past the model's targets
        {0, -1, 1.0f, -1},  // before them
        {1, 0, 1.0f, -1},   // a model without targets
        {2, 0, 1.0f, -1},   // no such part
    };
    for (const Case& c : cases)
        EXPECT_EQ(builder->AddMorphSetting(c.part, c.channel, c.weight, 0), c.id) << c.part << " " << c.channel;
    ASSERT_TRUE(builder->Bake());
    const std::string target = group + "/Built";
    tPXModel* built = builder->BuildModel(target.c_str(), nullptr);
    ASSERT_NE(built, nullptr);
    made.push_back(built);
    // Checked before the casts below, which do no check of their own.
    ASSERT_EQ(built->GetType(), tPCModel::Type());
    const float* weights = static_cast<tPCModel*>(built)->GetMorphWeights();
    ASSERT_NE(weights, nullptr);
    EXPECT_FLOAT_EQ(weights[0], 0.25f);
    EXPECT_FLOAT_EQ(weights[1], 0.5f);
    // The weights went into the built model only; the part's own stays at 0.
    EXPECT_FLOAT_EQ(morph->GetMorphWeights()[1], 0.0f);

    // A new weight waits for the next bake.
    EXPECT_FALSE(builder->SetMorphWeight(2, 1.0f));
    ASSERT_TRUE(builder->SetMorphWeight(0, 1.0f));
    EXPECT_EQ(builder->BuildModel(target.c_str(), nullptr), nullptr);
    ASSERT_TRUE(builder->Bake());
    tPXModel* again = builder->BuildModel(target.c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    made.push_back(again);
    EXPECT_FLOAT_EQ(static_cast<tPCModel*>(again)->GetMorphWeights()[1], 1.0f);
    EXPECT_FLOAT_EQ(static_cast<tPCModel*>(again)->GetMorphWeights()[0], 0.25f);
}

TEST_F(CustomModelBuilder, ReplacePartSwapsTheModelWithinTheTotals)
{
    const std::vector<tPCModel*> m = Models({200, 50, 57, 56});
    ASSERT_EQ(m.size(), 4u);
    const uint8_t first[28] = {1}, second[28] = {2};
    ASSERT_EQ(builder->AddPart(m[0], 0x1, first), 0);
    ASSERT_EQ(builder->AddPart(m[1], 0, nullptr), 1);
    // Baking first means the first accepted row below shows that ReplacePart itself marks the
    // builder as changed.
    ASSERT_TRUE(builder->Bake());
    tPXModel* old = nullptr;
    struct Case {
        const char* name;
        int32_t part;
        tPXModel* model;
        const void* placement;
        bool ok;
        int32_t total;
    };
    // The old model's meshes are taken off before the new ones are counted: 250 - 50 + 57 = 257 is
    // refused, 250 - 50 + 56 = 256 is accepted. The last row swaps a model for itself to change
    // only its placement.
    const Case cases[] = {
        {"no such part", 2, m[2], nullptr, false, 250},
        {"no model for a part that needs one", 1, nullptr, nullptr, false, 250},
        {"257 meshes", 1, m[2], nullptr, false, 250},
        {"exactly 256", 1, m[3], nullptr, true, 256},
        {"new placement", 0, m[0], second, true, 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(builder->ReplacePart(c.part, c.model, c.placement, &old), c.ok) << c.name;
        EXPECT_EQ(builder->GetMeshTotal(), c.total) << c.name;
        if (c.ok) {
            EXPECT_TRUE(builder->IsChanged()) << c.name;
            EXPECT_EQ(builder->GetPart(c.part)->model, c.model) << c.name;
        } else {
            // `old` is null before each call, so this shows that a refusal leaves the out pointer
            // alone.
            EXPECT_EQ(old, nullptr) << c.name;
        }
        if (old) {
            // The builder's reference went to the caller.
            EXPECT_EQ(old->GetRefCount(), old == c.model ? 3 : 2) << c.name;
            old->Release();
            old = nullptr;
        }
    }
    EXPECT_EQ(builder->GetPart(0)->placement[0], 2);
    EXPECT_EQ(m[1]->GetRefCount(), 1);
    EXPECT_EQ(m[3]->GetRefCount(), 2);
    // Without an out pointer the old model's reference is dropped.
    ASSERT_TRUE(builder->ReplacePart(1, m[1], nullptr, nullptr));
    EXPECT_EQ(m[3]->GetRefCount(), 1);
    builder->Clear();
    EXPECT_EQ(m[0]->GetRefCount(), 1);
    EXPECT_EQ(m[1]->GetRefCount(), 1);
}

TEST_F(CustomModelBuilder, ReplaceLayerUpdatesItWithinItsGroup)
{
    const uint32_t colours[2] = {0xFFFF0000u, 0xFF0000FFu};
    const uint32_t others[3] = {1, 2, 3};
    tPXCustomLayerParams first, two, moved, three;
    two.colourCount = 2;
    two.colours = colours;
    two.effectIndex = 1;
    moved = two;
    moved.effectIndex = 0;
    three = two;
    three.colourCount = 3;
    three.colours = others;
    ASSERT_EQ(builder->AddLayer("golfer_body", texture, 0x182, &first), 0);
    ASSERT_EQ(builder->AddLayer("golfer_body", texture, 0x112, &two), 1);
    // Made beforehand, so that the row moving layer 0 to golfer_cap is refused for its shared
    // group and not for a missing material.
    tPXMaterial* cap = PXMaterial_Get("golfer_cap");
    made.push_back(cap);
    tPXBitmap* other = MSBitmap_Create("golfer_other_tex", 4, 4, PXBITMAP_NORMAL, 2, nullptr, 0, 0);
    made.push_back(other);
    tPXBitmap* old = nullptr;
    struct Case {
        const char* name;
        int32_t layer;
        const char* material;
        tPXBitmap* texture;
        const tPXCustomLayerParams* params;
        bool ok;
    };
    // A null material, texture or record leaves that side of the layer as it is. Layer 1 sits at
    // index 1, so `moved`, with index 0, is refused, while `three` keeps the index and may change
    // the number of colours.
    const Case cases[] = {
        {"no such layer", 2, nullptr, other, nullptr, false},
        {"another place in the group", 1, nullptr, nullptr, &moved, false},
        {"a shared group to another material", 0, "golfer_cap", nullptr, nullptr, false},
        {"new texture and colours", 1, "golfer_body", other, &three, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builder->ReplaceLayer(c.layer, c.material, c.texture, c.params, &old), c.ok) << c.name;
    const tPXCustomModelBuilder::tLayer* layer = builder->GetLayer(1);
    EXPECT_EQ(layer->texture, other);
    EXPECT_EQ(other->GetRefCount(), 2);
    // The old texture's reference went to the caller.
    ASSERT_EQ(old, texture);
    // The test's own reference, the one of layer 0, and the one just handed over by layer 1.
    EXPECT_EQ(texture->GetRefCount(), 3);
    old->Release();
    ASSERT_EQ(layer->params.colourCount, 3);
    EXPECT_NE(layer->params.colours, others);
    EXPECT_EQ(layer->params.colours[2], 3u);
    EXPECT_TRUE(builder->IsChanged());
    // A layer alone in its group takes the group to another material.
    ASSERT_EQ(builder->AddLayer("golfer_cap", texture, 0x102, &first), 2);
    // Unlike AddLayer with 0x400, this does not make the material, which is why golfer_hat is
    // created before the next call.
    EXPECT_FALSE(builder->ReplaceLayer(2, "golfer_missing", nullptr, nullptr, nullptr));
    tPXMaterial* hat = PXMaterial_Get("golfer_hat");
    made.push_back(hat);
    ASSERT_TRUE(builder->ReplaceLayer(2, "golfer_hat", nullptr, nullptr, nullptr));
    // The new name has to reach three places: the group's name, its source material and the layer.
    EXPECT_STREQ(builder->GetGroup(1)->name, "golfer_hat");
    EXPECT_STRCASEEQ(builder->GetGroup(1)->source->GetName(), "golfer_hat");
    EXPECT_STREQ(builder->GetLayer(2)->material, "golfer_hat");
}

TEST_F(CustomModelBuilder, BuildModelGivesUpWhileAnotherHoldsTheMutex)
{
    const std::vector<tPCModel*> m = Models({1});
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(builder->AddPart(m[0], 0, nullptr), 0);
    ASSERT_TRUE(builder->Bake());
    const std::string target = group + "/Built";
    // `held` tells the test that the lock is taken, `done` tells the other thread to let it go.
    // Without both, the calls below could run before the lock or after it.
    std::promise<void> held, done;
    std::thread other([&] {
        PXCustomModel_GetMutex().Lock(1);
        held.set_value();
        done.get_future().wait();
        PXCustomModel_GetMutex().Unlock();
    });
    held.get_future().wait();
    // Both calls must return null instead of waiting: `done` is set only further down, so a call
    // that waited for the mutex without limit would hang here.
    EXPECT_EQ(builder->BuildModel(target.c_str(), nullptr), nullptr);
    EXPECT_EQ(builder->GetLayerTexture("golfer_body", target.c_str(), "layer_tex"), nullptr);
    // Edits go on without it.
    EXPECT_TRUE(builder->ReplacePart(0, m[0], nullptr, nullptr));
    EXPECT_TRUE(builder->Bake());
    done.set_value();
    // Joined before building, so the mutex is certainly free again.
    other.join();
    tPXModel* built = builder->BuildModel(target.c_str(), nullptr);
    ASSERT_NE(built, nullptr);
    made.push_back(built);
}

}  // namespace
