// A material's panel in the developer menu: its colours, settings, effects
// and maps.

#include "PXMaterialDebug.h"

#include <cstdio>

#include "PX2D.h"
#include "PXBitmap.h"
#include "PXFont.h"
#include "PXMaterial.h"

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
    constexpr int32_t kMaxLines = 96;
    char lines[kMaxLines][kPXMaterialDebug_LineBytes];
    const int32_t count = PXMaterialDebug_Lines(*this, lines, kMaxLines);
    tPXTextStyle style;
    const float height = PXFont_GetLineHeight(&style, true);
    float lineY = float(y);
    for (int32_t i = 0; i < count && i < kMaxLines; ++i, lineY += height)
        PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, lines[i], float(x), lineY, nullptr, 1.0f, 1.0f);
}
