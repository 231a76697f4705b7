// Run-time textured materials: found again by path, built with the effect
// of the surface's grass type, refused for normal maps and missing
// textures, and a full surface table left as it is.
#include "Shared/Render/SHTexturedMaterial.h"

#include "Core/Surface.h"

#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCShader.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Prepares the types and an empty surface table for tests that build materials through
// SH_CreateTexturedMaterial and then look into the finished effect. The table is cleared before
// and after each test, but bitmaps and materials are not removed here. Since a material is found
// again by its path, each test uses material paths of its own; a reused path would return the
// earlier build.
class TexturedMaterial : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run-time materials load through the memory file system.
        static bool fileSystems = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)fileSystems;
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        Surface_Clear();
    }
    void TearDown() override { Surface_Clear(); }

    // The last argument makes the asset when the path has none; with false, as used further down,
    // the call only looks.
    static void MakeBitmap(const char* path) { PXAssetPool_GetAsset(path, kPXBitmap_Code, true); }

    // The effect the material was built with, as named.
    static std::string EffectOf(tPXMaterial* m)
    {
        auto* e = static_cast<tPCMaterial::tEffect*>(m->GetEffect(0));
        return e ? e->m_shaderName : "";
    }
    // Gives an empty string both for a missing effect and for a stage without a texture, so a
    // wrong build fails the comparison instead of crashing.
    static std::string TextureOf(tPXMaterial* m, int stage)
    {
        auto* e = static_cast<tPCMaterial::tEffect*>(m->GetEffect(0));
        return e && e->m_textures[stage] ? e->m_textures[stage]->GetName() : "";
    }
};

TEST_F(TexturedMaterial, ASecondRequestReturnsTheFirstBuild)
{
    MakeBitmap("//SHTex/first");
    MakeBitmap("//SHTex/second");
    tPXMaterial* a = SH_CreateTexturedMaterial("//SHTex/Bench", "//SHTex/first", nullptr, 0, 0, 2);
    ASSERT_NE(a, nullptr);
    // Another texture and cull mode on purpose: the checks below still find "first" and 2, so the
    // second request's arguments have no effect.
    tPXMaterial* b = SH_CreateTexturedMaterial("//SHTex/Bench", "//SHTex/second", nullptr, 0, 0, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(EffectOf(a), "//Orvane/Textured");
    EXPECT_EQ(TextureOf(a, 0), "first");
    EXPECT_EQ(a->m_cullMode, 2u);
    EXPECT_EQ(a->m_diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(a->m_ambient, 0xFFFFFFFFu);
    EXPECT_EQ(a->m_shininess, 0.0f);
    EXPECT_EQ(a->GetFlags() & 0x40, 0x40);
    // The material has a GetFlags of its own, read just above; the qualified call reaches the
    // asset's flags instead.
    EXPECT_NE(static_cast<tPXAsset*>(a)->tPXAsset::GetFlags() & tPXAsset::kKeptLoaded, 0);
    // No texture: the untextured effect.
    tPXMaterial* plain = SH_CreateTexturedMaterial("//SHTex/Plain", nullptr, nullptr, 0, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(EffectOf(plain), "//Orvane/Untextured");
}

TEST_F(TexturedMaterial, GrassSurfacesTakeTheirGrassEffectWithoutAParameterBlock)
{
    MakeBitmap("//SHTex/turf");
    MakeBitmap("//Environment/Outer");
    MakeBitmap("//Environment/Inner");
    // As the rows show, 0x02 gives plain grass with the inner map and 0x04 added to it gives
    // stripes. With 0x08 as well, 0x0E, the outer map is used and the stripes are dropped. 0x01
    // alone counts as no grass.
    const struct {
        const char* path;
        uint32_t grass;
        bool parameters;
        const char* effect;
        const char* second;
    } cases[] = {
        {"//SHTex/outer", 0x0E, false, "//MShader/MSGrass", "outer"},
        {"//SHTex/striped", 0x06, false, "//MShader/MSStripedGrass", "inner"},
        {"//SHTex/grass", 0x02, false, "//MShader/MSGrass", "inner"},
        {"//SHTex/oddgrass", 0x01, false, "//Orvane/Textured", ""},
        {"//SHTex/paramgrass", 0x02, true, "//Orvane/Textured", ""},
    };
    const tPXMaterialCreateParameter parameters[] = {{4, 256}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The surface must exist with its grass type before the material is made, because the
        // effect is chosen from the surface of the same path.
        tSurface* s = Surface_FindByName(c.path, true);
        ASSERT_NE(s, nullptr);
        s->grass.type = c.grass;
        tPXMaterial* m = SH_CreateTexturedMaterial(c.path, "//SHTex/turf", c.parameters ? parameters : nullptr, 0, 0, 1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(EffectOf(m), c.effect);
        EXPECT_EQ(TextureOf(m, 0), "turf");
        // Rows with an empty second name skip the check of stage 1.
        if (c.second[0]) {
            EXPECT_EQ(TextureOf(m, 1), c.second);
        }
        // A material built with a parameter block is not entered in its surface record.
        EXPECT_EQ(s->material, c.parameters ? nullptr : static_cast<void*>(m));
    }
}

TEST_F(TexturedMaterial, RefusesNormalMapsAndMissingTexturesAndAddsSurfaces)
{
    MakeBitmap("//SHTex/bump_N");
    EXPECT_EQ(SH_CreateTexturedMaterial("//SHTex/Bumpy", "//SHTex/bump_N", nullptr, 0, 0, 1), nullptr);
    // The refusal must leave no half-made material under the path, or a later request would find
    // it.
    EXPECT_EQ(PXAssetPool_GetAsset("//SHTex/Bumpy", kPXMaterial_Code, false), nullptr);
    // One-character texture paths are not normal maps.
    MakeBitmap("//Orvane/Default");
    // "n" is shorter than the ending "_N", so a check of the last two characters must not read
    // before its start. No bitmap is made under that name, which is why the default one is needed
    // here too.
    EXPECT_NE(SH_CreateTexturedMaterial("//SHTex/Short", "n", nullptr, 0, 0, 1), nullptr);

    // A missing texture falls back to the default bitmap; the path adds a
    // surface record of its name.
    EXPECT_EQ(Surface_FindByName("//SHTex/NewSurface", false), nullptr);
    tPXMaterial* m = SH_CreateTexturedMaterial("//SHTex/NewSurface", "//SHTex/missing", nullptr, 0, 0, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(Surface_FindByName("//SHTex/NewSurface", false), nullptr);

    // A full table adds nothing and still builds the material.
    for (int i = 0; i < kSurfaceRecords && Surface_FindByName(("//SHTex/fill" + std::to_string(i)).c_str(), true);
         ++i) {
    }
    // The loop above stops at the first name the table refuses, so there is no room for this one.
    EXPECT_NE(SH_CreateTexturedMaterial("//SHTex/NoRoom", "//SHTex/first", nullptr, 0, 0, 1), nullptr);
    EXPECT_EQ(Surface_FindByName("//SHTex/NoRoom", false), nullptr);
}

}  // namespace
