/*
 * Finds a material by path or builds it from one texture. A request passes the texture checks
 * first, then the lookup of an existing material, and only then creation, where one effect is
 * added between BeginCreate and EndCreate. The surface record found under the material's path, not
 * the texture's, decides whether a grass effect is tried; the textured effect is the fallback.
 */
#include "Shared/Render/SHTexturedMaterial.h"

#include "Core/Surface.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"

#include <cstring>
#include <strings.h>

namespace {

// Grass type bits of a surface record.
constexpr uint32_t kGrassPlain = 0x02;
constexpr uint32_t kGrassStriped = 0x04;
constexpr uint32_t kGrassOuter = 0x08;

const int32_t kUntexturedInputs[] = {PXMATERIAL_DATA_RGBA, PXMATERIAL_DATA_NORMXYZ, kPXMaterial_StreamEnd};
const int32_t kTexturedInputs[] = {PXMATERIAL_DATA_UV, PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_RGBA,
                                   kPXMaterial_StreamEnd};

// Compares the last two characters without regard to case, so "Green_N" counts and "green_n2" does
// not; the length test keeps the pointer inside shorter strings.
bool IsNormalMap(const char* path)
{
    const size_t n = std::strlen(path);
    return n >= 2 && strcasecmp(path + n - 2, "_n") == 0;
}

// Adds the grass effect of the grass bits; false when they name none.
bool AddGrassEffect(uint32_t grass, const char* texture)
{
    const char* effect = "//MShader/MSGrass";
    const char* second = nullptr;
    // The first hit wins, from outer to plain: 0x0C gives the outer environment with the unstriped
    // effect, and 0x06 gives the striped one.
    if (grass & kGrassOuter) {
        second = "//Environment/Outer";
    } else if (grass & kGrassStriped) {
        effect = "//MShader/MSStripedGrass";
        second = "//Environment/Inner";
    } else if (grass & kGrassPlain) {
        second = "//Environment/Inner";
    } else {
        return false;
    }
    const char* const textures[2] = {texture, second};
    tPXMaterial::AddCreateEffect(effect, 2, textures, kTexturedInputs, nullptr);
    return true;
}

}  // namespace

tPXMaterial* SH_CreateTexturedMaterial(const char* materialPath, const char* texturePath,
                                       const tPXMaterialCreateParameter* parameters, int32_t, int32_t, uint32_t cull)
{
    if (!materialPath)
        return nullptr;
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    if (texturePath) {
        tPXAsset* bitmap = PXAssetPool_GetAsset(texturePath, kPXBitmap_Code, false);
        if (!bitmap)
            bitmap = PXAssetPool_GetAsset("//Orvane/Default", kPXBitmap_Code, false);
        if (!bitmap)
            return nullptr;
        // The lookup only has to show that a bitmap exists, so its reference goes back at once;
        // the effects receive the path.
        bitmap->DropRef();
        if (IsNormalMap(texturePath))
            return nullptr;  // never the base texture
    }
    // A material found here is returned as it stands, so `parameters` and `cull` do not change it.
    if (tPXAsset* existing = PXAssetPool_GetAsset(materialPath, kPXMaterial_Code, false)) {
        existing->DropRef();
        PXAssetPool_SetCurrentGroup(remembered);
        return static_cast<tPXMaterial*>(existing);
    }
    tPXMaterial* material = PXMaterial_Get(materialPath);
    if (!material) {
        PXAssetPool_SetCurrentGroup(remembered);
        return nullptr;
    }
    tPXMaterial::BeginCreate(material, 1);
    if (!texturePath) {
        tPXMaterial::AddCreateEffect("//Orvane/Untextured", 0, nullptr, kUntexturedInputs, parameters);
    } else {
        tSurface* surface = Surface_FindByName(materialPath, true);
        const uint32_t grass = surface ? (surface->grass.type & 0xFFu) : 0;
        bool grassEffect = false;
        if (!parameters && grass != 0) {
            // A non-zero low byte is enough to link the surface to the material: type 0x01 sets
            // the link, then AddGrassEffect returns false and the textured effect is used.
            surface->material = material;
            grassEffect = AddGrassEffect(grass, texturePath);
        }
        if (!grassEffect) {
            const char* const textures[1] = {texturePath};
            tPXMaterial::AddCreateEffect("//Orvane/Textured", 1, textures, kTexturedInputs, parameters);
        }
    }
    material->SetShininess(0.0f);
    material->SetSpecular(0);
    material->SetSpecularPower(0.0f);
    material->SetCullMode(cull);
    material->SetDiffuse(0xFFFFFFFFu);
    material->SetAmbient(0xFFFFFFFFu);
    tPXMaterial::EndCreate(material);
    static_cast<tPXAsset*>(material)->SetFlags(tPXAsset::kKeptLoaded);
    material->SetFlags(uint16_t(material->GetFlags() | 0x40));
    // The asset tree keeps the creation reference.
    PXAssetPool_SetCurrentGroup(remembered);
    return material;
}
