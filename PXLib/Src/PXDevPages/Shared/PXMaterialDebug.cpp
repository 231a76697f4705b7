// A material's panel in the developer menu: a cube drawn with the material,
// turning, then its colours, settings, effects and maps.

#include "PXMaterialDebug.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "MS3DCull.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXFont.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXModelCreate.h"
#include "PXModelDebug.h"
#include "pmatrix.h"

namespace {

// The preview: the cube built for the material named, the frames until it
// is drawn and its turn in 1/4096 of a turn about x, y and z.
struct tMaterialPreview {
    tPXModel* cube = nullptr;
    char name[64] = {};
    int32_t countdown = 0;
    int32_t angles[3] = {0, 0, 0};
    int32_t builds = 0;
};
tMaterialPreview g_preview;

constexpr float kPreviewHalfSide = 50.0f;
constexpr float kPreviewDistance = 1000.0f;
constexpr int32_t kPreviewKeys = 256;
constexpr int32_t kPreviewItems = 2048;
constexpr uint32_t kPreviewFlush = PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY;
// Corner i has x, y and z from its bits 0, 1 and 2; the strip runs over all
// six sides.
const int32_t kPreviewStrip[14] = {3, 2, 7, 6, 4, 2, 0, 3, 1, 7, 5, 4, 1, 0};
const int8_t kPreviewCodes[] = {kPXModelCreate_Normal, kPXModelCreate_Colour, kPXModelCreate_TexCoord,
                                kPXModel_CodeEnd};

// The cube of side 100 about the origin with `material`, in //Orvane as
// MATERIAL_CUBE; null when it cannot be made.
tPXModel* BuildPreviewCube(const char* materialPath)
{
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    if (!PXAssetPool_EnterGroup("//Orvane"))
        PXAssetPool_CreateGroup("//Orvane", true);
    auto* cube = static_cast<tPXModel*>(PXAssetPool_GetAsset("MATERIAL_CUBE", kPXModel_Code, true));
    bool built = false;
    if (cube && cube->BeginCreate(8, 14, 1, kPreviewCodes, 0, 1, nullptr)) {
        cube->SetFlags(cube->GetFlags() | tPXModel::kRunTime);
        for (int32_t i = 0; i < 8; ++i)
            cube->AddVertex(pvector(i & 1 ? kPreviewHalfSide : -kPreviewHalfSide,
                                    i & 2 ? kPreviewHalfSide : -kPreviewHalfSide,
                                    i & 4 ? kPreviewHalfSide : -kPreviewHalfSide));
        cube->BeginMesh(materialPath);
        cube->BeginPrimitive(0);
        for (int32_t corner : kPreviewStrip) {
            tPXModel::tCreateVertex v{};
            for (int32_t axis = 0; axis < 3; ++axis)
                v.normal[axis] = (corner >> axis) & 1 ? 0.57735f : -0.57735f;
            std::memset(v.colour, 0xFF, sizeof v.colour);
            v.uv[0] = corner & 1 ? 1.0f : 0.0f;
            v.uv[1] = corner & 2 ? 1.0f : 0.0f;
            cube->AddIndex(corner);
            cube->AddNormal(v);
            cube->AddColour(v);
            cube->AddTexCoord(v);
        }
        built = cube->EndCreate(true) != nullptr;
        cube->FreeBuildState();
    }
    if (cube && !built) {
        cube->Release();
        cube = nullptr;
    }
    PXAssetPool_SetCurrentGroup(previous);
    return cube;
}

void RebuildPreview(tPXMaterial& material)
{
    PXMaterialDebug_ReleasePreview();
    std::snprintf(g_preview.name, sizeof g_preview.name, "%s", material.GetName());
    char group[256] = "";
    if (tPXAssetGroup* g = material.GetGroup())
        g->GetPath(group, sizeof group, nullptr);
    const std::string path = std::string(group) + material.GetName();
    g_preview.cube = BuildPreviewCube(path.c_str());
    ++g_preview.builds;
}

void DrawPreview()
{
    if (!g_preview.cube)
        return;
    PX2D_Flush();
    PXBinSort_InitCurrent(PXBinSort_GetNumBins(), kPreviewKeys, kPreviewItems);
    tPXModelDebugCamera previous;
    PXModelDebug_LookAt(pvector(0.0f, -kPreviewDistance, 0.0f), pvector(0.0f, 0.0f, 0.0f), &previous);
    const int32_t steps[3] = {3, 4, 5};
    for (int32_t a = 0; a < 3; ++a)
        g_preview.angles[a] = (g_preview.angles[a] + steps[a]) & 0xFFF;
    // Drawn as the world draws its models, so that the platform model takes
    // the turned node matrix into its world matrices.
    if (msmatrix* node = g_preview.cube->GetNodeMatrices()) {
        PXMatrix_RotationXYZ(node, g_preview.angles[0], g_preview.angles[1], g_preview.angles[2]);
        const int32_t state = g_preview.cube->Cull(PXCULL_ONSCREEN, &PXScreen_CurrentCamera);
        g_preview.cube->Render(&PXScreen_CurrentCamera, state);
    }
    PXBinSort_Draw(kPreviewFlush);
    PXBinSort_ReleaseCurrent();
    PXModelDebug_RestoreCamera(previous);
}

}  // namespace

void PXMaterialDebug_ReleasePreview()
{
    if (g_preview.cube)
        g_preview.cube->Release();
    g_preview.cube = nullptr;
    g_preview.name[0] = '\0';
}

void PXMaterialDebug_RunPreview(tPXMaterial& material)
{
    if (g_preview.countdown > 0)
        --g_preview.countdown;
    if (g_preview.countdown < 2 && std::strncmp(g_preview.name, material.GetName(), sizeof g_preview.name - 1) != 0)
        g_preview.countdown = 2;
    if (g_preview.countdown == 2)
        RebuildPreview(material);
    else if (g_preview.countdown == 0)
        DrawPreview();
}

const tPXModel* PXMaterialDebug_GetPreviewCube()
{
    return g_preview.cube;
}

int32_t PXMaterialDebug_GetPreviewBuilds()
{
    return g_preview.builds;
}

int32_t PXMaterialDebug_Lines(tPXMaterial& material, char (*lines)[kPXMaterialDebug_LineBytes], int32_t max)
{
    int32_t n = 0;
    char spare[kPXMaterialDebug_LineBytes];
    auto next = [&]() -> char* {
        char* line = n < max ? lines[n] : spare;
        ++n;
        return line;
    };
    constexpr size_t kBytes = kPXMaterialDebug_LineBytes;
    std::snprintf(next(), kBytes, "Num Effects:\t\t\t%u", material.GetEffectCount());
    std::snprintf(next(), kBytes, "Ambient col:\t\t\t0x%08x", material.GetAmbient());
    std::snprintf(next(), kBytes, "Diffuse col:\t\t\t0x%08x", material.GetDiffuse());
    std::snprintf(next(), kBytes, "Specular col:\t\t\t0x%08x", material.GetSpecular());
    std::snprintf(next(), kBytes, "Shininess:\t\t\t\t%.1f", double(material.GetShininess()));
    std::snprintf(next(), kBytes, "Specular Power:\t\t%.1f", double(material.GetSpecularPower()));
    std::snprintf(next(), kBytes, "Index of Refraction:\t%.1f", double(material.GetIndexOfRefraction()));
    std::snprintf(next(), kBytes, "Sort Index:\t\t\t%d", material.GetSortIndex());
    const uint32_t cull = material.GetCullMode();
    std::snprintf(next(), kBytes, "%s",
                  cull == PXMATERIAL_CULL_NONE ? "Cull mode:\t\tNone"
                  : cull == PXMATERIAL_CULL_CW ? "Cull mode:\t\tClockwise"
                                               : "Cull mode:\t\tCounter-clockwise");
    for (uint32_t e = 0; e < material.GetEffectCount(); ++e) {
        const tPXMaterial::tEffect* effect = material.GetEffect(e);
        if (!effect)
            continue;
        std::snprintf(next(), kBytes, "Effect %u:", e);
        const char* shader = effect->GetShaderName();
        std::snprintf(next(), kBytes, "\t\tShader '%s'", shader ? shader : "None");
        for (int slot = 0; slot < kPXMaterial_MaxTextures; ++slot)
            if (const tPXBitmap* map = effect->m_textures[slot])
                std::snprintf(next(), kBytes, "\t\tMap %d '%s'", slot, map->GetName());
    }
    return n;
}

void tPXMaterial::DebugDump(int32_t x, int32_t y)
{
    PXMaterialDebug_RunPreview(*this);
    constexpr int32_t kMaxLines = 96;
    char lines[kMaxLines][kPXMaterialDebug_LineBytes];
    const int32_t count = PXMaterialDebug_Lines(*this, lines, kMaxLines);
    tPXTextStyle style;
    const float height = PXFont_GetLineHeight(&style, true);
    float lineY = float(y);
    for (int32_t i = 0; i < count && i < kMaxLines; ++i, lineY += height)
        PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, lines[i], float(x), lineY, nullptr, 1.0f, 1.0f);
}
