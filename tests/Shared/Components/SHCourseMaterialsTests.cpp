// The course ground's materials on the null device: a table of surfaces
// (flags, grass type, the rough detail texture there or not) gives each its
// effect and texture list; the distant terrain's record 105; Release clears
// every record; the stripe textures reach the shader generator only while
// the component lives.
#include "Shared/Components/SHCourseMaterials.h"
#include "Shared/Components/SHGroundTestSupport.h"


#include "MSShaderGen.h"
#include "PCMaterial.h"
#include "PXAsset.h"
#include "PXBitmap.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Fixture for reading back what the component stored in the surface records. The helpers take the
// record's untyped material pointer and turn it into plain strings, so that a failed comparison
// prints names instead of addresses.
class CourseMaterials : public tGroundOwnerTest {
protected:
    // Asset names are kept in lower case.
    static std::string Lower(std::string s)
    {
        for (char& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    static void MakeBitmap(const char* name)
    {
        // Puts a bitmap of this name in the asset pool under //Environment/, where a later lookup
        // by name finds it although no such file is there.
        PXAssetPool_GetAsset(("//Environment/" + std::string(name)).c_str(), kPXBitmap_Code, true);
    }
    static std::string EffectOf(const void* m)
    {
        // Nothing checks these casts: a non-null pointer has to be a real tPXMaterial. The
        // sentinel that a later test puts in a record must therefore never reach this helper.
        auto* e = m ? static_cast<tPCMaterial::tEffect*>(static_cast<tPXMaterial*>(const_cast<void*>(m))->GetEffect(0))
                    : nullptr;
        return e ? e->m_shaderName : "";
    }
    static std::vector<std::string> TexturesOf(const void* m)
    {
        std::vector<std::string> names;
        auto* e = m ? static_cast<tPCMaterial::tEffect*>(static_cast<tPXMaterial*>(const_cast<void*>(m))->GetEffect(0))
                    : nullptr;
        // Testing e in the condition gives a null material or effect an empty list. A null texture
        // slot still adds an entry, so the textures after it keep their positions.
        for (uint32_t i = 0; e && i < e->m_textureCount; ++i)
            names.push_back(Lower(e->m_textures[i] ? e->m_textures[i]->GetName() : ""));
        return names;
    }

};

// One row of the table: flags and grass are written into the named record, and the remaining
// fields say what its material must then be, with and without the rough detail bitmap.
struct tMaterialCase {
    const char* name;
    uint32_t flags;
    uint32_t grass;
    const char* effectWithRough;     // "rough_detail" exists
    const char* effectWithoutRough;  // it does not
    const char* detail;              // the sixth texture with it ("" for other lists)
};

TEST_F(CourseMaterials, EachSurfaceGetsTheEffectAndTexturesOfItsFlagsAndGrass)
{
    // Several rows differ in one input only. "rough" and "deep_rough" share a flag, but without
    // the detail bitmap only grass 0x4 turns striped; "green" and "fringe" part in the same way,
    // chequered against plain. "water" and "cup_edge" also carry the sand flag, which pins that
    // water and cup edge win over sand.
    const tMaterialCase cases[] = {
        {"rough", kSurfaceRough, 0x4, "//Orvane/MSBlendSurface", "//Orvane/MSBlendSurfaceStriped", "rough_detail"},
        {"deep_rough", kSurfaceRough, 0x2, "//Orvane/MSBlendSurface", "//Orvane/MSBlendSurface", "rough_detail"},
        {"boundary", kSurfaceBoundary, 0x2, "//Orvane/MSBlendSurface", "//Orvane/MSBlendSurface", "rough_detail"},
        {"fairway", kSurfaceFairway, 0x4, "//Orvane/MSBlendSurfaceStriped", "//Orvane/MSBlendSurfaceStriped",
         "blend_detail"},
        {"green", kSurfaceGreen, 0x4, "//Orvane/MSBlendSurfaceChequered", "//Orvane/MSBlendSurfaceChequered",
         "blend_detail"},
        {"fringe", kSurfaceGreen, 0x2, "//Orvane/MSBlendSurface", "//Orvane/MSBlendSurface", "blend_detail"},
        {"path", kSurfacePath, 0x0, "//Orvane/MSBlendSurface", "//Orvane/MSBlendSurface", "blend_detail"},
        {"sand", kSurfaceSand, 0x0, "//Orvane/MSBunker", "//Orvane/MSBunker", ""},
        {"water", kSurfaceWater | kSurfaceSand, 0x4, "//Orvane/MSWater", "//Orvane/MSWater", ""},
        {"bushes", kSurfaceWater | kSurfaceMurkyWater, 0x0, "//Orvane/MSMurkyWater", "//Orvane/MSMurkyWater", ""},
        {"cup", kSurfaceCup, 0x0, "//Orvane/Textured", "//Orvane/Textured", ""},
        {"cup_edge", kSurfaceCupEdge | kSurfaceSand, 0x0, "//Orvane/Textured", "//Orvane/Textured", ""},
    };
    for (const tMaterialCase& c : cases) {
        // The records are shared and already loaded, so the row overwrites flags and grass in
        // place. This has to come before CreateSurfaceMaterials, whose choice of effect depends on
        // them.
        tSurface* s = Surface_FindLoadedByName(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        s->flags = c.flags;
        s->grass.type = c.grass;
    }
    // Every texture named but the rough detail, in an environment of no
    // files of its own.
    for (int32_t id = 0; id < Surface_GetCount(); ++id)
        MakeBitmap(Surface_Get(id)->texture0);
    for (const char* name : {"blend_grass", "blend_dirt", "blend_sand", "blend_rock", "blend_detail", "sand_detail",
                             "BlendTexture", "PaintTexture"})
        MakeBitmap(name);
    tSHCourseMaterials materials(m_owner, "nowhere");
    // The pass without the bitmap must run first, because MakeBitmap leaves it in the pool. Both
    // passes use one component with no Release between them, so the second also shows that a
    // repeated call replaces the earlier choice: "rough" goes from striped to plain.
    for (const bool rough : {false, true}) {
        if (rough)
            MakeBitmap("rough_detail");
        else
            ASSERT_EQ(tPXBitmap::Find("//Environment/rough_detail"), nullptr) << "the test needs it missing first";
        materials.CreateSurfaceMaterials("//Environment/BlendTexture", "//Environment/PaintTexture", nullptr);
        for (const tMaterialCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rough ? " with rough_detail" : " without rough_detail"));
            const tSurface* s = Surface_FindLoadedByName(c.name);
            ASSERT_NE(s->material, nullptr);
            const std::string effect = EffectOf(s->material);
            EXPECT_EQ(effect, rough ? c.effectWithRough : c.effectWithoutRough);
            const std::vector<std::string> textures = TexturesOf(s->material);
            // rfind with position 0 is a prefix test, so this branch takes the plain, striped and
            // chequered blend effects alike.
            if (effect.rfind("//Orvane/MSBlendSurface", 0) == 0) {
                // Only rows that ask for rough_detail fall back. "deep_rough" expects blend_detail
                // in the first pass and rough_detail in the second, while "fairway" expects
                // blend_detail in both.
                const std::string detail = !rough && std::string(c.detail) == "rough_detail" ? "blend_detail" : c.detail;
                // Order counts, since the vectors are compared slot by slot. The last two names
                // are lower case because TexturesOf lowers what it reads; texture0 is compared as
                // the record holds it.
                const std::vector<std::string> expected = {s->texture0, "blend_grass", "blend_dirt", "blend_sand",
                                                           "blend_rock", detail,        "blendtexture", "painttexture"};
                EXPECT_EQ(textures, expected);
            } else if (effect == "//Orvane/MSBunker") {
                EXPECT_EQ(textures, (std::vector<std::string>{s->texture0, "sand_detail"}));
                EXPECT_EQ(static_cast<tPXMaterial*>(s->material)->GetFlags() & 0x40, 0x40);
                EXPECT_EQ(static_cast<tPXMaterial*>(s->material)->m_specular, 0u);
            } else if (effect == "//Orvane/MSWater") {
                EXPECT_EQ(textures, (std::vector<std::string>{"waterreflection", "ripple_0"}));
                EXPECT_EQ(Lower(static_cast<tPXMaterial*>(s->material)->GetName()), "water");
            } else if (effect == "//Orvane/MSMurkyWater") {
                EXPECT_EQ(textures, (std::vector<std::string>{"ripple_0"}));
                // The "bushes" row gets here, so the material is named after the kind of water and
                // not after the surface.
                EXPECT_EQ(Lower(static_cast<tPXMaterial*>(s->material)->GetName()), "murkywater");
            } else {
                EXPECT_EQ(textures, (std::vector<std::string>{s->texture0}));
            }
        }
    }
    // Plain water made the reflection target, once.
    tPXBitmap* target = materials.GetReflectionTarget();
    ASSERT_NE(target, nullptr);
    // Compares pointers: the component must hand out the very bitmap the pool holds under this
    // name, not another one like it.
    EXPECT_EQ(target, tPXBitmap::Find("//Water/waterreflection"));
    materials.Release();
}

TEST_F(CourseMaterials, TheDistantTerrainTakesRecord105OnlyWithItsTexture)
{
    tSHCourseMaterials materials(m_owner, "nowhere");
    tSurface* lod = Surface_Get(kSurfaceIdLodMaterial);
    EXPECT_STREQ(lod->name, "lod_material");
    // Only the address of this int matters, as a value no material can have. If the record still
    // holds it after the call with a null terrain texture, the call left the record alone.
    int sentinel = 0;
    lod->material = &sentinel;
    materials.CreateSurfaceMaterials("//Environment/BlendTexture", "//Environment/PaintTexture", nullptr);
    EXPECT_EQ(lod->material, &sentinel);
    // Clears the marker before the next call, so that a non-null pointer afterwards can only come
    // from that call and no int is left to be taken for a material.
    lod->material = nullptr;
    PXAssetPool_GetAsset("//Environment/LodTexture", kPXBitmap_Code, true);
    materials.CreateSurfaceMaterials("//Environment/BlendTexture", "//Environment/PaintTexture",
                                     "//Environment/LodTexture");
    ASSERT_NE(lod->material, nullptr);
    EXPECT_EQ(EffectOf(lod->material), "//Orvane/Textured");
    EXPECT_EQ(TexturesOf(lod->material), std::vector<std::string>{"lodtexture"});
    // Wrapping the literal in std::string makes this compare characters; two char pointers would
    // compare addresses.
    EXPECT_EQ(static_cast<tPXMaterial*>(lod->material)->GetName(), std::string("lod_material"));
    materials.Release();
}

TEST_F(CourseMaterials, ReleaseClearsAllRecordsAndTheStripesLeaveWithTheComponent)
{
    tMShader* generator = tMShader::GetCompiler();
    ASSERT_NE(generator, nullptr);
    {
        // The inner block sets the component's lifetime. The bindings are checked before
        // CreateSurfaceMaterials runs, so the constructor alone must have made them.
        tSHCourseMaterials materials(m_owner, "nowhere");
        EXPECT_EQ(generator->GetTextureBinding("tGrassStriped"), "//Environment/fairway_stripes");
        EXPECT_EQ(generator->GetTextureBinding("tGrassChequered"), "//Environment/green_stripes");
        materials.CreateSurfaceMaterials("//Environment/BlendTexture", "//Environment/PaintTexture", nullptr);
        // A record past the loaded ones holds a material of its own.
        tPXMaterial* extra = PXMaterial_Get("//Environment/ExtraRecord");
        ASSERT_NE(extra, nullptr);
        Surface_Get(200)->material = extra;
        Surface_Get(255)->material = PXMaterial_Get("//Environment/LastRecord");
        materials.Release();
        // Runs to kSurfaceRecords, not to Surface_GetCount(), since a Release that walked only the
        // loaded records would miss materials set beyond them.
        for (int id = 0; id < kSurfaceRecords; ++id)
            EXPECT_EQ(Surface_Get(id)->material, nullptr) << id;
    }
    // The component has been destroyed at the brace above, while the generator lives on, so a
    // binding left behind would show here.
    EXPECT_EQ(generator->GetTextureBinding("tGrassStriped"), "");
    EXPECT_EQ(generator->GetTextureBinding("tGrassChequered"), "");
}

}  // namespace
