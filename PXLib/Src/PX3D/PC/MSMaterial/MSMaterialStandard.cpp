// The standard materials, built with the run-time material writer.

#include "PCMaterial.h"

#include <cstring>

#include "MS3DDevice.h"
#include "MSShaderGen.h"

tPCMaterial* g_OrvaneWireFrame = nullptr;
tPCMaterial* g_OrvaneDepth = nullptr;
tPCMaterial* g_OrvaneDoF = nullptr;
tPCMaterial* g_OrvaneShadowClear = nullptr;
tPCMaterial* g_OrvaneShadowBuffer = nullptr;
tPCMaterial* g_OrvaneDoubleSidedShadowBuffer = nullptr;
tPCMaterial* g_OrvaneFrontFaceShadowBuffer = nullptr;
tPCMaterial* g_OrvaneAlphaShadowBuffer = nullptr;
tPCMaterial* g_OrvaneExpShadowBuffer = nullptr;
tPCMaterial* g_OrvanePickingMode = nullptr;

namespace {

enum : uint8_t { kAlphaOff = 1, kDepthOnly = 2, kSetCull = 4, kCreateShaders = 8 };

struct tStandardMaterial {
    tPCMaterial** global;
    const char* path;
    const char* shader;
    bool textured;  // "//Orvane/Default" with one texture-coordinate stream
    uint8_t settings;
    uint32_t cull;
};

const tStandardMaterial kStandard[] = {
    {&g_OrvaneWireFrame, "//Orvane/WireFrame", "//Orvane/wireframe", false, 0, 0},
    {&g_OrvaneDepth, "//Orvane/Depth", "//Orvane/Depth", false, kAlphaOff | kDepthOnly, 0},
    {&g_OrvaneDoF, "//Orvane/DoF", "//Orvane/DoF", false, 0, 0},
    {&g_OrvaneShadowClear, "//Orvane/ShadowClear", "//Orvane/SHADOWCLEAR", false, kSetCull | kCreateShaders,
     PXMATERIAL_CULL_NONE},
    {&g_OrvaneShadowBuffer, "//Orvane/ShadowBuffer", "//Orvane/SHADOW", false, kAlphaOff | kSetCull,
     PXMATERIAL_CULL_CCW},
    {&g_OrvaneDoubleSidedShadowBuffer, "//Orvane/DOUBLESIDEDSHADOWBUFFER", "//Orvane/SHADOW", false,
     kAlphaOff | kSetCull, PXMATERIAL_CULL_NONE},
    {&g_OrvaneFrontFaceShadowBuffer, "//Orvane/FRONTFACESHADOWBUFFER", "//Orvane/SHADOW", false,
     kAlphaOff | kSetCull, PXMATERIAL_CULL_CW},
    {&g_OrvaneAlphaShadowBuffer, "//Orvane/ALPHASHADOWBUFFER", "//Orvane/SHADOWALPHA", true, kAlphaOff | kSetCull,
     PXMATERIAL_CULL_CCW},
    {&g_OrvaneExpShadowBuffer, "//Orvane/ExpShadowBuffer", "//Orvane/EXPSHADOW", false, kAlphaOff | kSetCull,
     PXMATERIAL_CULL_NONE},
    {&g_OrvanePickingMode, "//Orvane/PickingMode", "//Orvane/PickingMode", false, 0, 0},
};

}  // namespace

bool MSMaterial_CreateStandardMaterials()
{
    bool all = true;
    for (const tStandardMaterial& row : kStandard) {
        auto* material = static_cast<tPCMaterial*>(PXMaterial_Get(row.path));
        // Made again: the global keeps the one reference it holds.
        if (material && *row.global == material)
            material->DropRef();
        *row.global = material;
        if (!material) {
            all = false;
            continue;
        }
        static const char* const kDefault[] = {"//Orvane/Default"};
        static const int32_t kUV[] = {PXMATERIAL_DATA_UV, kPXMaterial_StreamEnd};
        static const int32_t kNone[] = {kPXMaterial_StreamEnd};
        tPXMaterial::BeginCreate(material, 1);
        tPXMaterial::AddCreateEffect(row.shader, row.textured ? 1 : 0, row.textured ? kDefault : nullptr,
                                     row.textured ? kUV : kNone, nullptr);
        if (row.settings & kDepthOnly)
            material->m_writeMask = 30;
        if (row.settings & kAlphaOff)
            material->SetAlphaTest(0, 8);
        if (row.settings & kSetCull)
            material->m_cullMode = row.cull;
        all = tPXMaterial::EndCreate(material) && all;
        if (row.global == &g_OrvaneWireFrame) {
            // Edges in white: the effect's colour is its pixel parameters 0-2.
            static const float kWhite[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
            uint32_t words[12];
            std::memcpy(words, kWhite, sizeof words);
            material->SetParameter(0, tPCMaterial::kParameterPixel, words, true, 12, false, 0);
        }
        if (row.settings & kCreateShaders)
            material->CreateShaders();
    }
    return all;
}

void MSMaterial_ReleaseStandardMaterials()
{
    for (const tStandardMaterial& row : kStandard) {
        if (*row.global)
            (*row.global)->Release();
        *row.global = nullptr;
    }
}

bool PCMaterial_Startup()
{
    PCMaterial_RegisterType();
    // Device shaders are made on this thread, the one that owns the device.
    if (tMS3DDevice* device = MS3DDevice_Get())
        tMShader::GetCompiler()->SetDevice(device->GetD3DDevice());
    return MSMaterial_CreateStandardMaterials();
}
