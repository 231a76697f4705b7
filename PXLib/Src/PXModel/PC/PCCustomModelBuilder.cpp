// The custom model builder's drawing on this platform: layer effects,
// their constants, the diffuse render target, its capture and the colour
// lookup textures.

#include <cstring>
#include <new>

#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PX2D.h"
#include "PXCustomModelBuilder.h"
#include "PXScreen.h"
#include "VRMem.h"

namespace {

// Format index of A8R8G8B8 for MSBitmap_Create.
constexpr int32_t kARGB = 2;

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

tPXCustomModelBuilder* PXCustomModelBuilder_Create()
{
    return new (std::nothrow) tPCCustomModelBuilder();
}

bool tPCCustomModelBuilder::AddLayerEffect(const tLayer& layer, const char* const* textureNames, tPXMaterial*)
{
    static const int32_t kInputs[] = {PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
    static const tPXMaterialCreateParameter kAlpha[] = {{3, 0}, {0, 0}};
    const bool replace = (layer.flags & kLayerReplace) != 0;
    const bool alpha = (layer.flags & kLayerAlpha) && layer.params.effectIndex > 0;
    tPXMaterial::AddCreateEffect(replace ? "//Orvane/ColourReplacement" : "//Orvane/AlphaBlend", replace ? 2 : 1,
                                 textureNames, kInputs, alpha ? kAlpha : nullptr);
    return true;
}

bool tPCCustomModelBuilder::SetLayerParams(const tLayer& layer, tPXMaterial* material)
{
    const tPXCustomLayerParams& p = layer.params;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (layer.flags & kLayerColour) {
        colour[0] = float((p.colour >> 16) & 0xFF) / 256.0f;
        colour[1] = float((p.colour >> 8) & 0xFF) / 256.0f;
        colour[2] = float(p.colour & 0xFF) / 256.0f;
        colour[3] = float(p.colour >> 24) / 256.0f;
        if (layer.flags & kLayerAlpha)
            colour[3] *= p.alphaFactor;
    }
    const float transform[4] = {layer.flags & kLayerScale ? p.uScale : 1.0f, layer.flags & kLayerScale ? p.vScale : 1.0f,
                                layer.flags & kLayerOffset ? p.uOffset : 0.0f,
                                layer.flags & kLayerOffset ? p.vOffset : 0.0f};
    const uint32_t c[4] = {Bits(colour[0]), Bits(colour[1]), Bits(colour[2]), Bits(colour[3])};
    const uint32_t t[4] = {Bits(transform[0]), Bits(transform[1]), Bits(transform[2]), Bits(transform[3])};
    const auto effect = uint16_t(p.effectIndex);
    material->SetParameter(0, 0, c, true, 4, false, effect);
    material->SetParameter(1, 0, t, true, 4, false, effect);
    return true;
}

bool tPCCustomModelBuilder::RenderToTarget(tPXMaterial* material, tPXBitmap* target)
{
    if (!material || !target)
        return false;
    tPXRenderTargetDesc desc;
    desc.bitmap = target;
    if (!PXScreen_SetRenderTarget(desc))
        return false;
    PX2D_Clear(0, 1 | 2 | 4 | 8);
    const float w = float(target->GetImageWidth()), h = float(target->GetImageHeight());
    static_cast<tPCMaterial*>(material)->DrawScreenRect(320.0f - w / 2.0f, 240.0f - h / 2.0f, w, h);
    PXScreen_Resolve();
    PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
    return true;
}

tPXBitmap* tPCCustomModelBuilder::CaptureTexture(const char* name, tPXBitmap* target)
{
    return target ? target->CopyToBitmap(name, -1, false) : nullptr;
}

tPXBitmap* tPCCustomModelBuilder::MakeTarget(const char* name, int32_t width, int32_t height)
{
    return MSBitmap_Create(name, width, height, PXBITMAP_RENDERBUFFER, kARGB, nullptr, 0, 0);
}

bool tPCCustomModelBuilder::MakeLUT(tLayer& layer, const char* name)
{
    if (layer.lut)
        return true;
    auto* pixels = static_cast<uint32_t*>(VRMem_Alloc(kLUTEntries * sizeof(uint32_t), 0, __LINE__, __FILE__));
    if (!pixels)
        return false;
    if (!PXCustomModel_FillLUT(layer.params.colours, layer.params.colourCount, pixels)) {
        VRMem_Free(pixels);
        return false;
    }
    tPCBitmap* lut = MSBitmap_Create(name, kLUTEntries, 1, PXBITMAP_NORMAL, kARGB, pixels, 0, 0);
    if (!lut) {
        VRMem_Free(pixels);
        return false;
    }
    // The bitmap keeps the pixels from here on.
    lut->SetData(pixels, kLUTEntries * sizeof(uint32_t), tPCBitmap::kSourceData);
    // A lookup takes whole entries and never wraps from entry 255 round to 0.
    tPXBitmapHeader& header = lut->Header();
    header.clampX = 1;
    header.clampY = 1;
    header.filterMode = 0;
    layer.lut = lut;
    return true;
}
