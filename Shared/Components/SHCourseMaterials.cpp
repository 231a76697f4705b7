/*
 * Makes the materials of the course's surfaces and lets them go again. The constructor loads the
 * environment's textures and registers two texture bindings; CreateSurfaceMaterials then chooses
 * an effect for each named surface from its flags and stores the material in the surface record.
 * Those records lie outside this object: the destructor removes only the bindings and the
 * reflection target's reference, and clearing the records takes a call to Release.
 */
#include "Shared/Components/SHCourseMaterials.h"

#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "Shared/Render/SHTexturedMaterial.h"

#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXMaterial.h"

#include <cstdio>

namespace {

constexpr uint32_t kMaterialsCupFlags = kSurfaceCup | kSurfaceCupEdge;
constexpr uint32_t kMaterialsRoughDetailFlags = kSurfaceRough | kSurfaceBoundary;
constexpr uint32_t kMaterialsGrassStriped = 0x4;

constexpr uint8_t kWaterMirrorParameter = 0;

const char* const kMaterialsStripedName = "tGrassStriped";
const char* const kMaterialsChequeredName = "tGrassChequered";
const char* const kMaterialsReflectionName = "//Water/waterreflection";

// The vertex data an effect reads, closed by the end marker. Sand and water take normals as well
// as texture coordinates; the blended ground and the LOD material take only the coordinates.
const int32_t kMaterialsNormalUv[] = {PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
const int32_t kMaterialsUv[] = {PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};

// The ground's colour is its textures': a white material colour. Its
// triangles are drawn from either side (the course builder's winding
// differs between surfaces).
void MaterialsWhite(tPXMaterial* material)
{
    material->SetDiffuse(0xFFFFFFFFu);
    material->SetAmbient(0xFFFFFFFFu);
    material->SetCullMode(PXMATERIAL_CULL_NONE);
}

}  // namespace

tSHCourseMaterials::tSHCourseMaterials(tCGEntity* owner, const char* environment)
    : tCGComponentFamily<tSHCourseMaterials>(owner)
{
    if (auto* holder = owner ? owner->GetComponent<tCGComponentAssetHolder>() : nullptr) {
        char path[320];
        std::snprintf(path, sizeof path, "environments/%s/surface_textures", environment ? environment : "");
        holder->LoadAssetFile("//Environment", path);
    }
    // The bindings are kept by the shared generator, not by this object, which is why the
    // destructor has to remove them under the same names.
    if (tMShader* generator = tMShader::GetCompiler()) {
        generator->AddTextureBinding(kMaterialsStripedName, "//Environment/fairway_stripes");
        generator->AddTextureBinding(kMaterialsChequeredName, "//Environment/green_stripes");
    }
}

tSHCourseMaterials::~tSHCourseMaterials()
{
    if (m_reflection)
        m_reflection->DropRef();
    m_reflection = nullptr;
    if (tMShader* generator = tMShader::GetCompiler()) {
        generator->RemoveTextureBinding(kMaterialsStripedName);
        generator->RemoveTextureBinding(kMaterialsChequeredName);
    }
}

// The first matching kind wins, in the order water, cup, sand, blended ground. A surface flagged
// as both water and cup therefore gets a water material, and Release follows the same precedence
// when it lets go.
void tSHCourseMaterials::CreateSurfaceMaterials(const char* blendTexture, const char* paintTexture,
                                                const char* lodTexture)
{
    if (!PXAssetPool_FindGroup("//Environment"))
        PXAssetPool_CreateGroup("//Environment", false);
    // Entered before the lookups below that use names without a group, such as "rough_detail" and
    // the surfaces' own names.
    PXAssetPool_EnterGroup("//Environment");
    // A find takes no reference of the caller's: nothing to drop.
    const bool roughDetail = tPXBitmap::Find("rough_detail") != nullptr;
    for (int32_t id = 0; id < Surface_GetCount(); ++id) {
        tSurface* s = Surface_Get(id);
        if (!s || !s->name[0])
            continue;
        tPXMaterial* material = nullptr;
        if (s->HasAnyFlag(kSurfaceWater)) {
            material = s->HasAnyFlag(kSurfaceMurkyWater) ? CreateMurkyWaterMaterial() : CreateWaterMaterial();
        } else if (s->HasAnyFlag(kMaterialsCupFlags)) {
            // Unlike the ground materials, which are drawn from both sides, this one keeps a cull
            // mode. It is a shared material, so the reference added for the record is matched by
            // the DropRef in Release.
            material = SH_CreateTexturedMaterial(s->name, s->texture0, nullptr, 0, 0, PXMATERIAL_CULL_CW);
            if (material)
                material->AddRef();  // the surface record's own reference
        } else if (s->HasAnyFlag(kSurfaceSand)) {
            material = PXMaterial_Get(s->name);
            if (material) {
                const char* const textures[2] = {s->texture0, "sand_detail"};
                tPXMaterial::BeginCreate(material, 1);
                tPXMaterial::AddCreateEffect("//Orvane/MSBunker", 2, textures, kMaterialsNormalUv, nullptr);
                // Zero specular colour and power leave the sand without a highlight.
                material->SetSpecular(0);
                material->SetSpecularPower(0.0f);
                MaterialsWhite(material);
                tPXMaterial::EndCreate(material);
                // The bit is added to the flags already there, after creation has ended, so the
                // others survive.
                material->SetFlags(uint16_t(material->GetFlags() | 0x40));
            }
        } else {
            material = PXMaterial_Get(s->name);
            if (material) {
                const char* effect = "//Orvane/MSBlendSurface";
                const char* detail = "blend_detail";
                // Rough and boundary surfaces take the rough detail and the plain effect, even
                // with striped grass, but only if that bitmap was found; otherwise they go on to
                // the stripe test. For other ground a grass type of 0x6 contains the 0x4 bit and
                // gives a green the chequered effect and the rest the striped one, while 0x3 stays
                // plain.
                if (s->HasAnyFlag(kMaterialsRoughDetailFlags) && roughDetail)
                    detail = "rough_detail";
                else if (s->grass.type & kMaterialsGrassStriped)
                    effect = s->HasAnyFlag(kSurfaceGreen) ? "//Orvane/MSBlendSurfaceChequered"
                                                          : "//Orvane/MSBlendSurfaceStriped";
                // The order is that of the effect's texture slots: the chosen detail is sixth, the
                // caller's blend and paint textures are the last two. The count passed below must
                // match this array.
                const char* const textures[8] = {s->texture0, "blend_grass", "blend_dirt", "blend_sand",
                                                 "blend_rock", detail, blendTexture, paintTexture};
                tPXMaterial::BeginCreate(material, 1);
                tPXMaterial::AddCreateEffect(effect, 8, textures, kMaterialsUv, nullptr);
                MaterialsWhite(material);
                tPXMaterial::EndCreate(material);
            }
        }
        // Overwrites the old pointer without letting go of it, so Release has to run before the
        // materials are made a second time. A material that could not be had is stored as null.
        s->material = material;
    }
    if (lodTexture) {
        if (tPXMaterial* lod = PXMaterial_Get("lod_material")) {
            const char* const textures[1] = {lodTexture};
            tPXMaterial::BeginCreate(lod, 1);
            tPXMaterial::AddCreateEffect("//Orvane/Textured", 1, textures, kMaterialsUv, nullptr);
            tPXMaterial::EndCreate(lod);
            // Set after the loop, which could otherwise overwrite it if this record has a name.
            // The record itself must exist.
            Surface_Get(kSurfaceIdLodMaterial)->material = lod;
        }
    }
}

tPXMaterial* tSHCourseMaterials::CreateWaterMaterial()
{
    if (tCGEntity* owner = GetEntity())
        owner->GetOrCreateComponent<tCGComponentAssetHolder>()->LoadAssetFile("//Water", "Water/water_textures.ast");
    // Several water surfaces share one target: later calls find it set and take no further
    // reference, so the single DropRef in the destructor is enough. It is made before the effect
    // below, which refers to it by name.
    if (!m_reflection) {
        // A target an earlier course left (the water material still binds
        // it) is remade in place; either way this course holds one reference.
        m_reflection = MSBitmap_Create(kMaterialsReflectionName, kReflectionWidth, kReflectionHeight,
                                       PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 1);
        if (m_reflection)
            m_reflection->SetFilterMode(1);
    }
    tPXMaterial* material = PXMaterial_Get("//Environment/Water");
    if (!material)
        return nullptr;
    const char* const textures[2] = {"//water/waterreflection", "//water/ripple_0"};
    tPXMaterial::BeginCreate(material, 1);
    tPXMaterial::AddCreateEffect("//Orvane/MSWater", 2, textures, kMaterialsNormalUv, nullptr);
    material->SetShininess(0.376f);
    material->SetSpecular(0xFFFFFFFFu);
    tPXMaterial::EndCreate(material);
    // The mirrored camera's view-projection (parameters 0-3) stays zero until
    // a reflection is drawn; the effect then looks the target up where the
    // screen shows the point.
    static const float kNoMirror[16] = {};
    // Sixteen floats at four to a parameter fill parameters 0 to 3.
    material->SetParameter(kWaterMirrorParameter, 0, reinterpret_cast<const uint32_t*>(kNoMirror), true, 16, false, 0);
    return material;
}

// Murky water uses only the ripple texture, so it needs neither the reflection target nor a mirror
// matrix.
tPXMaterial* tSHCourseMaterials::CreateMurkyWaterMaterial()
{
    tPXMaterial* material = PXMaterial_Get("//Environment/MurkyWater");
    if (!material)
        return nullptr;
    const char* const textures[1] = {"//water/ripple_0"};
    tPXMaterial::BeginCreate(material, 1);
    tPXMaterial::AddCreateEffect("//Orvane/MSMurkyWater", 1, textures, kMaterialsNormalUv, nullptr);
    material->SetShininess(0.0625f);
    material->SetSpecular(0xFFFFFFFFu);
    tPXMaterial::EndCreate(material);
    return material;
}

// Chooses between DropRef and Release from the surface's flags, so these must be the same as when
// the materials were made. Clearing each pointer makes a second call harmless.
void tSHCourseMaterials::Release()
{
    // Runs to the fixed record limit, not to Surface_GetCount(), so a change in the count does not
    // leave a material behind; ids without a record are passed over.
    for (int32_t id = 0; id < kSurfaceRecords; ++id) {
        tSurface* s = Surface_Get(id);
        auto* material = s ? static_cast<tPXMaterial*>(s->material) : nullptr;
        // The materials made for the course leave the asset tree (and let go
        // of its textures) once the ground's meshes let go of them too; the
        // shared textured ones stay for the next user.
        if (material && s->HasAnyFlag(kMaterialsCupFlags) && !s->HasAnyFlag(kSurfaceWater))
            material->DropRef();
        else if (material)
            material->Release();
        if (s)
            s->material = nullptr;
    }
}
