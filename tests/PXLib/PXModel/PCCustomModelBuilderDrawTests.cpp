// The custom model builder on the headless OpenGL device: a tint layer and a
// two-colour replacement layer baked into the diffuse target, the baked
// texture read back, and the model built from body, head and hands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MSLight.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PXCustomModelBuilder.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/PCModelGroup.h"

namespace {

// Each texture is split at column 8, so samples at columns 3 and 12 lie well inside their halves
// and filtering across the edge can't reach them.
constexpr int kSide = 16;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Colours are packed as alpha, red, green, blue from the top byte down, so these are opaque red
// and opaque blue.
constexpr uint32_t kColour0 = 0xFFFF0000u, kColour1 = 0xFF0000FFu;

// Compares the four 8-bit channels one by one and allows a difference of 4 in each, since drawing
// and reading back may round. 0xFF80FF80 and 0xFF7FFE80 match; a missing alpha doesn't.
bool Near(uint32_t a, uint32_t b)
{
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 4)
            return false;
    return true;
}

// Sets up a builder with a scratch group of its own next to the models, textures and materials of
// the test. A test makes sources with Texture and Material, adds layers and parts to the builder,
// bakes, and then builds a model or captures a layer texture. What it makes goes on models->made.
class CustomModelDraw : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        // Without a host there is no screen to draw on, so nothing is made here, and TearDown
        // tests the same pointer before it undoes anything.
        if (!host)
            return;
        ASSERT_TRUE(PCMaterial_Startup());
        savedMode = PXRender_GetShadowMode();
        PXRender_SetShadowMode(3);
        models = std::make_unique<tPCModelGroup>("customdraw");
        group = models->path;
        // The scratch group must exist before Init is given its path.
        PXAssetPool_CreateGroup((group + "/Scratch").c_str(), false);
        builder.reset(PXCustomModelBuilder_Create());
        ASSERT_TRUE(builder->Init((group + "/Scratch").c_str()));
        // Makes the test's group current, so that files loaded by a test are found under that
        // path.
        PXAssetPool_EnterGroup(group.c_str());
    }
    void TearDown() override
    {
        if (!host)
            return;
        // The order matters: the builder goes while the parts and textures added to it are still
        // held, and the standard materials go after the models that may use them. Left to the
        // member destructors, models would be destroyed before builder.
        builder.reset();
        models.reset();
        MSMaterial_ReleaseStandardMaterials();
        PXRender_SetShadowMode(savedMode);
        tHeadlessScreenTest::TearDown();
    }
    // A 16 x 16 texture whose left half is `left` and right half `right`.
    tPXBitmap* Texture(const char* name, uint32_t left, uint32_t right)
    {
        // The pixels stay in the fixture for the whole test, so the pointer handed to the bitmap
        // remains valid. Growing the outer vector moves the inner ones but leaves their buffers
        // where they are.
        auto& pixels = kept.emplace_back(kSide * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                pixels[size_t(y * kSide + x)] = x < kSide / 2 ? left : right;
        tPXBitmap* b = MSBitmap_Create(name, kSide, kSide, PXBITMAP_NORMAL, 2, pixels.data(), 0, 0);
        if (b)
            models->made.push_back(b);
        return b;
    }
    // A textured source material.
    tPXMaterial* Material(const char* name, const char* texture)
    {
        tPXMaterial* m = PXMaterial_Get(name);
        if (!m)
            return nullptr;
        // Listed before the creation starts, so a material whose creation fails is still on the
        // list although the caller gets null.
        models->made.push_back(m);
        static const int32_t kInputs[] = {PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
        const char* names[1] = {texture};
        tPXMaterial::BeginCreate(m, 1);
        tPXMaterial::AddCreateEffect("//Orvane/Textured", 1, names, kInputs, nullptr);
        return tPXMaterial::EndCreate(m) ? m : nullptr;
    }
    // Layer 1's record: two colours at effect index 1.
    static tPXCustomLayerParams Replacement(const uint32_t* colours)
    {
        // The record holds only a pointer to the colours, so each test keeps its array as a local
        // that lives through the bake and the build.
        tPXCustomLayerParams replace;
        replace.colourCount = 2;
        replace.colours = colours;
        replace.effectIndex = 1;
        return replace;
    }
    // The body material with its two layers: a white texture tinted
    // grey-green, then a mask whose right half (red 200) is replaced by
    // colour 1 and left half (red 0: entry 0) left alone. Null on a failure.
    tPXMaterial* AddBodyLayers(const uint32_t* colours)
    {
        tPXBitmap* white = Texture("golfer_body_tex", kWhite, kWhite);
        tPXBitmap* mask = Texture("golfer_body_mask", 0xFF000000u, 0xFFC80000u);
        tPXMaterial* body = Material("golfer_body", "golfer_body_tex");
        tPXCustomLayerParams tint;
        tint.colour = 0xFF80FF80u;
        const tPXCustomLayerParams replace = Replacement(colours);
        // AddLayer returns the new layer's index, so the tint has to come back as 0 and the
        // replacement as 1; the second call runs only if the first gave 0. With 0x182 and 0x112
        // the layers are baked into the target, whereas the overlay test passes 0x181 and 0x111
        // and gets no target.
        if (!white || !mask || !body || builder->AddLayer("golfer_body", white, 0x182, &tint) != 0 ||
            builder->AddLayer("golfer_body", mask, 0x112, &replace) != 1)
            return nullptr;
        return body;
    }
    std::unique_ptr<tPXCustomModelBuilder> builder;
    std::unique_ptr<tPCModelGroup> models;
    std::string group;
    // One buffer for each texture made, kept until the fixture is destroyed.
    std::vector<std::vector<uint32_t>> kept;
    // The shadow mode found at the start, put back by TearDown because the setting outlives the
    // fixture.
    int32_t savedMode = 0;
};

// Follows one body material through every stage: layers to lookup table, lookup to baked target,
// target to captured texture, texture to the material on the built mesh. The head and hands use
// the same source texture but have no layers, so they show that the bake touches only the material
// it was asked to change.
TEST_F(CustomModelDraw, TintAndReplacementLayersBakeAndBuild)
{
    const uint32_t colours[2] = {kColour0, kColour1};
    tPXMaterial* body = AddBodyLayers(colours);
    tPXMaterial* head = Material("golfer_head", "golfer_body_tex");
    tPXMaterial* hands = Material("golfer_hands", "golfer_body_tex");
    ASSERT_TRUE(body && head && hands);
    // Body, head and hands.
    const std::vector<tPCModel*> parts = models->WithMeshes({{body}, {head}, {hands}});
    ASSERT_EQ(parts.size(), 3u);
    for (tPCModel* p : parts)
        ASSERT_GE(builder->AddPart(p, 0, nullptr), 0);
    ASSERT_TRUE(builder->Bake());

    const tPXCustomModelBuilder::tGroup* g = builder->GetGroup(0);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->target, nullptr);
    ASSERT_NE(g->scratch, nullptr);
    // The replacement layer's lookup: colour 0 in 1-127, colour 1 in 128-254.
    const tPXCustomModelBuilder::tLayer* layer = builder->GetLayer(1);
    ASSERT_NE(layer->lut, nullptr);
    const std::vector<uint8_t> lut = bitmap_test::Level0(static_cast<tPCBitmap*>(layer->lut), 4);
    // 256 entries of 4 bytes each, one for every value the mask's red channel can have.
    ASSERT_EQ(lut.size(), 1024u);
    auto entry = [&](int i) {
        uint32_t v;
        std::memcpy(&v, &lut[size_t(i) * 4], 4);
        return v;
    };
    // Entry 0 has zero alpha, so the left half of the mask, where red is 0, leaves the tint
    // showing. The right half has red 200, which falls in 128-254 and picks colour 1.
    EXPECT_EQ(entry(0), 0x00FFFFFFu);
    EXPECT_EQ(entry(1), kColour0);
    EXPECT_EQ(entry(127), kColour0);
    EXPECT_EQ(entry(128), kColour1);
    EXPECT_EQ(entry(254), kColour1);
    EXPECT_EQ(entry(255), 0xFFFFFFFFu);
    // Lookups take whole entries and never wrap round to entry 0.
    const tPXBitmapHeader& lutHeader = layer->lut->Header();
    EXPECT_EQ(lutHeader.clampX, 1);
    EXPECT_EQ(lutHeader.clampY, 1);
    EXPECT_EQ(lutHeader.filterMode, 0);

    // The diffuse target: tint on the left, colour 1 on the right.
    auto* target = static_cast<tPCBitmap*>(g->target);
    // White multiplied by the tint is the tint itself, hence the same 0xFF80FF80 that was put in
    // the layer's record.
    EXPECT_TRUE(Near(target->GetPixel(3, 8), 0xFF80FF80u)) << std::hex << target->GetPixel(3, 8);
    EXPECT_TRUE(Near(target->GetPixel(12, 8), kColour1)) << std::hex << target->GetPixel(12, 8);

    const std::string built = group + "/Built";
    tPXModel* model = builder->BuildModel(built.c_str(), nullptr);
    ASSERT_NE(model, nullptr);
    models->made.push_back(model);
    // Given no name, the builder falls back to CustomModel and adds a version suffix; the demo
    // test passes Golfer and gets Golfer_v0000.
    EXPECT_STRCASEEQ(model->GetName(), "CustomModel_v0000");
    ASSERT_NE(model->GetLOD(0), nullptr);
    EXPECT_EQ(model->GetLOD(0)->meshCount, 3);
    // The body mesh carries the baked material, whose first texture is the
    // captured target.
    tPXMaterial* baked = model->GetLOD(0)->meshes[0]->material;
    ASSERT_NE(baked, nullptr);
    EXPECT_NE(baked, body);
    EXPECT_NE(baked, g->scratch);
    EXPECT_NE(std::strstr(baked->GetName(), "_baked_0"), nullptr) << baked->GetName();
    tPXMaterial::tEffect* effect = baked->GetEffect(0);
    ASSERT_NE(effect, nullptr);
    auto* texture = static_cast<tPCBitmap*>(effect->GetTexture(0));
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(std::strstr(texture->GetName(), "_baked"), nullptr) << texture->GetName();
    // Reads the texture that the finished material really uses, so a correct target that was
    // captured badly would still fail here.
    const std::vector<uint8_t> texels = bitmap_test::Level0(texture, 4);
    ASSERT_EQ(texels.size(), size_t(kSide * kSide * 4));
    auto texel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, &texels[size_t(y * kSide + x) * 4], 4);
        return v;
    };
    EXPECT_TRUE(Near(texel(3, 8), 0xFF80FF80u)) << std::hex << texel(3, 8);
    EXPECT_TRUE(Near(texel(12, 8), kColour1)) << std::hex << texel(12, 8);
    // The head keeps its own material.
    EXPECT_EQ(model->GetLOD(0)->meshes[1]->material, head);
    EXPECT_TRUE(PXCustomModel_Release(model, false));
    // The model has just been released and was the last one pushed, so its entry is taken off the
    // list as well.
    models->made.pop_back();
}

TEST_F(CustomModelDraw, TheDemoGolferPartsBakeAndBuild)
{
    // The data folder's golfer parts and layer textures.
    struct tBlocks {
        tPXAssetBlock files[3];
        ~tBlocks()
        {
            for (tPXAssetBlock& b : files)
                b.ReleaseAll();
        }
    } blocks;
    const char* const kFiles[3] = {"Models/GolferParts_models.ast", "Models/golfer_layer_tint.ast",
                                   "Models/golfer_layer_mask.ast"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PXAssetPool_LoadFile(kFiles[i], &blocks.files[i], 0)) << kFiles[i];
    // The loaded assets are looked up only after the ready queue has been flushed.
    PXAsset_FlushReadyQueue();
    auto* tint = static_cast<tPCBitmap*>(tPXBitmap::Find((group + "/golfer_layer_tint").c_str()));
    auto* mask = static_cast<tPCBitmap*>(tPXBitmap::Find((group + "/golfer_layer_mask").c_str()));
    ASSERT_TRUE(tint && mask);  // found without a reference of ours

    const uint32_t colours[2] = {kColour0, kColour1};
    tPXCustomLayerParams tintParams, replace;
    tintParams.colour = 0xFF80FF80u;
    replace.colourCount = 2;
    replace.colours = colours;
    replace.effectIndex = 1;
    ASSERT_EQ(builder->AddLayer("golfer_body", tint, 0x182, &tintParams), 0);
    ASSERT_EQ(builder->AddLayer("golfer_body", mask, 0x112, &replace), 1);
    for (const char* name : {"golfer_body", "golfer_head", "golfer_hands"}) {
        tPXModel* part = tPXModel::Find((group + "/" + name).c_str());
        ASSERT_NE(part, nullptr) << name;
        // Finding a model adds a reference, which is dropped straight away because the loaded file
        // keeps the model alive.
        part->DropRef();
        ASSERT_GE(builder->AddPart(part, 0, nullptr), 0) << name;
    }
    ASSERT_TRUE(builder->Bake());
    const tPXCustomModelBuilder::tGroup* g = builder->GetGroup(0);
    ASSERT_TRUE(g && g->target && g->scratch);
    auto* target = static_cast<tPCBitmap*>(g->target);
    // The target's size comes from the data files here, so the samples sit at a quarter and three
    // quarters of its width: columns 4 and 12 if it were 16 wide.
    const int32_t w = target->GetImageWidth();
    EXPECT_TRUE(Near(target->GetPixel(w / 4, 2), 0xFF80FF80u)) << std::hex << target->GetPixel(w / 4, 2);
    EXPECT_TRUE(Near(target->GetPixel(3 * w / 4, 2), kColour1)) << std::hex << target->GetPixel(3 * w / 4, 2);

    tPXModel* model = builder->BuildModel((group + "/Built").c_str(), "Golfer");
    ASSERT_NE(model, nullptr);
    models->made.push_back(model);
    EXPECT_STRCASEEQ(model->GetName(), "Golfer_v0000");
    ASSERT_NE(model->GetLOD(0), nullptr);
    ASSERT_EQ(model->GetLOD(0)->meshCount, 3);
    // The body's mesh draws with the baked material (the source's effects
    // with the scratch material's textures), the others with their own.
    tPXMaterial* baked = model->GetLOD(0)->meshes[0]->material;
    ASSERT_NE(baked, nullptr);
    EXPECT_NE(baked, g->scratch);
    EXPECT_NE(std::strstr(baked->GetName(), "_baked_0"), nullptr) << baked->GetName();
    // Baked layers end up inside the texture and add no effects, so the count equals the source's.
    // Overlays, in the next test, do add theirs.
    EXPECT_EQ(baked->m_effectCount, g->source->m_effectCount);
    EXPECT_STRCASEEQ(model->GetLOD(0)->meshes[1]->material->GetName(), "golfer_head");
}

// The colour constant an effect of the material was given, or null.
const uint32_t* EffectColour(const tPXMaterial* m, uint16_t effect)
{
    // A colour is a parameter in use with id 0, four words long, whose key3 is the effect's index.
    // The first match wins, and the pointer returned is the parameter's own data, not a copy.
    for (const tPXMaterialParameter& p : m->m_parameters)
        if (p.inUse && p.id == 0 && p.key3 == effect && p.words == 4)
            return p.data;
    return nullptr;
}

// Reinterprets the stored bits as a float without converting the number: 0x3F000000 becomes 0.5.
float Float(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Overlay layers are not drawn into a target but become effects of the material. The scratch
// material holds the two overlays, and the baked one holds the source's single effect followed by
// them, which makes three.
TEST_F(CustomModelDraw, OverlayLayersFollowTheSourceEffectsInTheBakedMaterial)
{
    const uint32_t colours[2] = {kColour0, kColour1};
    tPXBitmap* white = Texture("golfer_body_tex", kWhite, kWhite);
    tPXBitmap* mask = Texture("golfer_body_mask", 0xFF000000u, 0xFFC80000u);
    tPXMaterial* body = Material("golfer_body", "golfer_body_tex");
    ASSERT_TRUE(white && mask && body);
    // A tint overlay and a colour-replacement overlay: drawn with the mesh.
    tPXCustomLayerParams tint;
    tint.colour = 0xFF80FF80u;
    const tPXCustomLayerParams replace = Replacement(colours);
    ASSERT_EQ(builder->AddLayer("golfer_body", white, 0x181, &tint), 0);
    ASSERT_EQ(builder->AddLayer("golfer_body", mask, 0x111, &replace), 1);
    const std::vector<tPCModel*> parts = models->WithMeshes({{body}});
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(builder->AddPart(parts[0], 0, nullptr), 0);
    ASSERT_TRUE(builder->Bake());
    const tPXCustomModelBuilder::tGroup* g = builder->GetGroup(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->target, nullptr);
    ASSERT_NE(g->scratch, nullptr);
    EXPECT_EQ(g->scratch->m_effectCount, 2u);
    ASSERT_NE(builder->GetLayer(1)->lut, nullptr);
    // Copied as a string, because BuildModel puts another lookup with a different name in the
    // layer and the old bitmap's name can't be relied on afterwards.
    const std::string bakedLut = builder->GetLayer(1)->lut->GetName();

    tPXModel* model = builder->BuildModel((group + "/Built").c_str(), nullptr);
    ASSERT_NE(model, nullptr);
    models->made.push_back(model);
    tPXMaterial* baked = model->GetLOD(0)->meshes[0]->material;
    ASSERT_NE(baked, nullptr);
    EXPECT_NE(baked, g->scratch);
    EXPECT_NE(std::strstr(baked->GetName(), "_baked_0"), nullptr) << baked->GetName();
    // The source's effect with its own image, then the two overlays; the
    // replacement reads the lookup that Build made again.
    ASSERT_EQ(baked->m_effectCount, 3u);
    struct tExpected {
        const char* shader;
        const tPXBitmap* textures[2];
    };
    // Read again after the build, so that the table below compares with the lookup the baked
    // material should hold now.
    const tPXBitmap* lut = builder->GetLayer(1)->lut;
    ASSERT_NE(lut, nullptr);
    EXPECT_STRCASENE(lut->GetName(), bakedLut.c_str());
    const tExpected expected[3] = {{"//Orvane/Textured", {white, nullptr}},
                                   {"//Orvane/AlphaBlend", {white, nullptr}},
                                   {"//Orvane/ColourReplacement", {mask, lut}}};
    for (uint32_t e = 0; e < 3; ++e) {
        auto* effect = static_cast<tPCMaterial::tEffect*>(baked->GetEffect(e));
        ASSERT_NE(effect, nullptr) << e;
        EXPECT_STRCASEEQ(effect->m_shaderName, expected[e].shader) << e;
        // Both slots are checked, so an effect with one texture must also have null in the second.
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ(effect->GetTexture(t), expected[e].textures[t]) << e << " " << t;
    }
    // The tint's colour went with its effect.
    const uint32_t* colour = EffectColour(baked, 1);
    ASSERT_NE(colour, nullptr);
    // The tint 0xFF80FF80 has red 128 and green 255, and each is divided by 256, not 255: 0.5 and
    // about 0.996.
    EXPECT_FLOAT_EQ(Float(colour[0]), 128.0f / 256.0f);
    EXPECT_FLOAT_EQ(Float(colour[1]), 255.0f / 256.0f);
    // A second build finds the same baked material.
    tPXModel* again = builder->BuildModel((group + "/Built").c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    models->made.push_back(again);
    EXPECT_EQ(again->GetLOD(0)->meshes[0]->material, baked);
}

TEST_F(CustomModelDraw, AReplacedLayerBakesAgainAndItsTargetIsCaptured)
{
    const uint32_t colours[2] = {kColour0, kColour1};
    const uint32_t swapped[2] = {kColour1, kColour0};
    tPXMaterial* body = AddBodyLayers(colours);
    ASSERT_NE(body, nullptr);
    const std::vector<tPCModel*> parts = models->WithMeshes({{body}});
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(builder->AddPart(parts[0], 0, nullptr), 0);
    const std::string out = group + "/Layers";
    // Not baked yet: nothing to capture.
    EXPECT_EQ(builder->GetLayerTexture("golfer_body", out.c_str(), "body_layers"), nullptr);
    ASSERT_TRUE(builder->Bake());

    auto capture = [&](const char* name) {
        auto* t = static_cast<tPCBitmap*>(builder->GetLayerTexture("golfer_body", out.c_str(), name));
        if (t)
            models->made.push_back(t);
        return t;
    };
    auto texel = [](tPCBitmap* t, int x, int y) {
        const std::vector<uint8_t> texels = bitmap_test::Level0(t, 4);
        uint32_t v = 0;
        // A texture of an unexpected size gives 0, which Near rejects because its alpha is 0 and
        // not 255.
        if (texels.size() == size_t(kSide * kSide * 4))
            std::memcpy(&v, &texels[size_t(y * kSide + x) * 4], 4);
        return v;
    };
    tPCBitmap* before = capture("body_layers");
    ASSERT_NE(before, nullptr);
    EXPECT_STRCASEEQ(before->GetGroup()->GetName(), "Layers");
    EXPECT_TRUE(Near(texel(before, 3, 8), 0xFF80FF80u)) << std::hex << texel(before, 3, 8);
    EXPECT_TRUE(Near(texel(before, 12, 8), kColour1)) << std::hex << texel(before, 12, 8);

    // The replacement layer's colours swapped: its lookup is made again.
    tPXCustomLayerParams replace = Replacement(swapped);
    // Only the parameter record is passed and the other arguments are null; the checks below show
    // that the mask still picks the right half, now with the swapped colour.
    ASSERT_TRUE(builder->ReplaceLayer(1, nullptr, nullptr, &replace, nullptr));
    EXPECT_EQ(builder->GetLayerTexture("golfer_body", out.c_str(), "body_layers_2"), nullptr);
    ASSERT_TRUE(builder->Bake());
    // The second capture has its own name, as the first texture is still held on the list.
    tPCBitmap* after = capture("body_layers_2");
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(Near(texel(after, 3, 8), 0xFF80FF80u)) << std::hex << texel(after, 3, 8);
    // The mask's red 200 still selects the second colour, which after the swap is colour 0. The
    // left half must stay as it was.
    EXPECT_TRUE(Near(texel(after, 12, 8), kColour0)) << std::hex << texel(after, 12, 8);
    PXAssetPool_EnterGroup(group.c_str());
}

}  // namespace
