// The state tables of the render-state machine and the text of state values.

#include "MS3DState.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/D3D9/D3D9StateNames.h"

using namespace plat::d3d;

namespace {

constexpr uint32_t kReserved = 0x7FFFFFFF;
constexpr uint32_t F(float f)
{
    return std::bit_cast<uint32_t>(f);
}

#define RS(code, def, kind, group) {D3DRS_##code, "D3DRS_" #code, def, MS3DKIND_##kind, group}
#define RESERVED {kReserved, nullptr, 0, MS3DKIND_NUMBER, kMS3DState_ReservedGroup}

constexpr tMS3DRenderStateRow kRenderStates[kMS3DState_RenderStateCount] = {
    RESERVED,                                  // 0
    RS(ZENABLE, 1, ZB, 8),
    RS(FILLMODE, 3, FILL, 8),
    RS(SHADEMODE, 2, SHADE, 8),
    RESERVED,                                  // 4
    RS(ZWRITEENABLE, 1, BOOL, 8),
    RS(ALPHATESTENABLE, 0, BOOL, 8),
    RS(LASTPIXEL, 1, BOOL, 8),
    RS(SRCBLEND, 2, BLEND, 1),
    RS(DESTBLEND, 1, BLEND, 1),
    RS(CULLMODE, 2, CULL, 8),                 // 10
    RS(ZFUNC, 4, CMP, 3),
    RS(ALPHAREF, 0, NUMBER, 2),
    RS(ALPHAFUNC, 5, CMP, 2),
    RS(DITHERENABLE, 0, BOOL, 8),
    RS(ALPHABLENDENABLE, 0, BOOL, 8),
    RS(FOGENABLE, 0, BOOL, 8),
    RS(SPECULARENABLE, 0, BOOL, 8),
    RESERVED,                                  // 18
    RS(FOGCOLOR, 0, NUMBER, 6),
    RS(FOGTABLEMODE, 0, FOG, 6),              // 20
    RS(FOGSTART, F(0.0f), FLOAT, 6),
    RS(FOGEND, F(1.0f), FLOAT, 6),
    RS(FOGDENSITY, F(1.0f), FLOAT, 6),
    RESERVED,                                  // 24
    RESERVED,                                  // 25
    RS(RANGEFOGENABLE, 0, BOOL, 6),
    RS(STENCILENABLE, 0, BOOL, 8),
    RS(STENCILFAIL, 1, STENCILOP, 4),
    RS(STENCILZFAIL, 1, STENCILOP, 4),
    RS(STENCILPASS, 1, STENCILOP, 4),         // 30
    RS(STENCILFUNC, 8, CMP, 4),
    RS(STENCILREF, 0, NUMBER, 4),
    RS(STENCILMASK, 0xFFFFFFFF, NUMBER, 4),
    RS(STENCILWRITEMASK, 0xFFFFFFFF, NUMBER, 4),
    RS(TEXTUREFACTOR, 0xFFFFFFFF, NUMBER, 8),
    {D3DRS_WRAP0 + 0, "D3DRS_WRAP0", 0, MS3DKIND_NUMBER, 8},
    {D3DRS_WRAP0 + 1, "D3DRS_WRAP1", 0, MS3DKIND_NUMBER, 8},
    {D3DRS_WRAP0 + 2, "D3DRS_WRAP2", 0, MS3DKIND_NUMBER, 8},
    {D3DRS_WRAP0 + 3, "D3DRS_WRAP3", 0, MS3DKIND_NUMBER, 8},
    {D3DRS_WRAP0 + 4, "D3DRS_WRAP4", 0, MS3DKIND_NUMBER, 8},  // 40
    {D3DRS_WRAP0 + 5, "D3DRS_WRAP5", 0, MS3DKIND_NUMBER, 8},
    {D3DRS_WRAP0 + 6, "D3DRS_WRAP6", 0, MS3DKIND_NUMBER, 8},
    {D3DRS_WRAP0 + 7, "D3DRS_WRAP7", 0, MS3DKIND_NUMBER, 8},
    RS(CLIPPING, 1, BOOL, 8),
    RS(LIGHTING, 0, BOOL, 8),
    RS(AMBIENT, 0, NUMBER, 8),
    RS(FOGVERTEXMODE, 0, FOG, 6),
    RS(COLORVERTEX, 1, BOOL, 8),
    RS(LOCALVIEWER, 1, BOOL, 8),
    RS(NORMALIZENORMALS, 1, BOOL, 8),         // 50
    RS(DIFFUSEMATERIALSOURCE, 1, MCS, 7),
    RS(SPECULARMATERIALSOURCE, 2, MCS, 7),
    RS(AMBIENTMATERIALSOURCE, 1, MCS, 7),
    RS(EMISSIVEMATERIALSOURCE, 0, MCS, 7),
    RS(VERTEXBLEND, 0, VBF, 8),
    RS(CLIPPLANEENABLE, 0, NUMBER, 8),
    RESERVED,                                  // 57: the software-vertex-processing switch
    RS(POINTSIZE, F(1.0f), FLOAT, 5),
    RS(POINTSIZE_MIN, F(0.0f), FLOAT, 5),
    RS(POINTSPRITEENABLE, 0, BOOL, 8),        // 60
    RS(POINTSCALEENABLE, 0, BOOL, 5),
    RS(POINTSCALE_A, F(1.0f), FLOAT, 5),
    RS(POINTSCALE_B, F(0.0f), FLOAT, 5),
    RS(POINTSCALE_C, F(0.0f), FLOAT, 5),
    RS(MULTISAMPLEANTIALIAS, 1, BOOL, 8),
    RS(MULTISAMPLEMASK, 0xFFFFFFFF, NUMBER, 8),
    RS(PATCHEDGESTYLE, 0, PATCHEDGE, 8),
    RESERVED,                                  // 68
    RS(DEBUGMONITORTOKEN, 0, DMT, 8),
    RS(POINTSIZE_MAX, F(64.0f), FLOAT, 5),    // 70
    RS(INDEXEDVERTEXBLENDENABLE, 0, NUMBER, 8),
    RS(COLORWRITEENABLE, 15, COLORWRITEENABLE, 8),
    RS(TWEENFACTOR, F(0.0f), FLOAT, 8),
    RS(BLENDOP, 1, BLENDOP, 1),
    RS(BLENDFACTOR, 0xFFFFFFFF, NUMBER, 8),
    RESERVED,                                  // 76
    RS(SLOPESCALEDEPTHBIAS, F(0.0f), FLOAT, 8),
    RS(DEPTHBIAS, F(0.0f), FLOAT, 8),
    RS(TWOSIDEDSTENCILMODE, 0, BOOL, 4),
    RS(CCW_STENCILFAIL, 1, STENCILOP, 4),     // 80
    RS(CCW_STENCILZFAIL, 1, STENCILOP, 4),
    RS(CCW_STENCILPASS, 1, STENCILOP, 4),
    RS(CCW_STENCILFUNC, 8, CMP, 4),
    // Alpha to coverage: code and default are chosen from the adapter.
    {D3DRS_POINTSIZE, "FOURCC_ALPHATOCOVERAGE", 0, MS3DKIND_NUMBER, 8},
};
#undef RS
#undef RESERVED

#define TS(code, d0, d1, d2, d3, d4, kind, check) \
    {D3DTSS_##code, "D3DTSS_" #code, {d0, d1, d2, d3, d4}, MS3DKIND_##kind, check}
#define TS_RESERVED {kReserved, nullptr, {0, 0, 0, 0, 0}, MS3DKIND_NUMBER, false}

constexpr tMS3DStageStateRow kStageStates[kMS3DState_TextureStageStateCount] = {
    TS_RESERVED,
    TS(COLOROP, 4, 1, 1, 1, 1, TOP, true),
    TS(COLORARG1, 2, 2, 2, 2, 2, TA, false),
    TS(COLORARG2, 0, 1, 1, 1, 1, TA, false),
    TS(ALPHAOP, 2, 1, 1, 1, 1, TOP, true),
    TS(ALPHAARG1, 2, 2, 2, 2, 2, TA, false),
    TS(ALPHAARG2, 0, 1, 1, 1, 1, TA, false),
    TS(BUMPENVMAT00, 0, 0, 0, 0, 0, FLOAT, false),
    TS(BUMPENVMAT01, 0, 0, 0, 0, 0, FLOAT, false),
    TS(BUMPENVMAT10, 0, 0, 0, 0, 0, FLOAT, false),
    TS(BUMPENVMAT11, 0, 0, 0, 0, 0, FLOAT, false),
    TS(TEXCOORDINDEX, 0, 1, 2, 3, 4, TCI, false),
    TS_RESERVED, TS_RESERVED, TS_RESERVED, TS_RESERVED, TS_RESERVED,  // 12-16
    TS_RESERVED, TS_RESERVED, TS_RESERVED, TS_RESERVED, TS_RESERVED,  // 17-21
    TS(BUMPENVLSCALE, 0, 0, 0, 0, 0, FLOAT, false),
    TS(BUMPENVLOFFSET, 0, 0, 0, 0, 0, NUMBER, false),
    TS(TEXTURETRANSFORMFLAGS, 0, 0, 0, 0, 0, TTFF, false),
    TS_RESERVED,
    TS(COLORARG0, 1, 1, 1, 1, 1, TA, false),
    TS(ALPHAARG0, 1, 1, 1, 1, 1, TA, false),
    TS(RESULTARG, 1, 1, 1, 1, 1, TA, false),
};
#undef TS

#define SS(code, d, kind) {D3DSAMP_##code, "D3DSAMP_" #code, {d, d, d, d, d}, MS3DKIND_##kind, false}

constexpr tMS3DStageStateRow kSamplerStates[kMS3DState_SamplerStateCount] = {
    TS_RESERVED,
    SS(ADDRESSU, 1, TADDRESS),
    SS(ADDRESSV, 1, TADDRESS),
    SS(ADDRESSW, 1, TADDRESS),
    SS(BORDERCOLOR, 0, NUMBER),
    SS(MAGFILTER, 2, TEXF),
    SS(MINFILTER, 2, TEXF),
    SS(MIPFILTER, 1, TEXF),
    SS(MIPMAPLODBIAS, F(0.0f), FLOAT),
    SS(MAXMIPLEVEL, 0, NUMBER),
    SS(MAXANISOTROPY, 1, NUMBER),
    SS(SRGBTEXTURE, 0, NUMBER),
    SS(ELEMENTINDEX, 0, NUMBER),
    SS(DMAPOFFSET, 256, NUMBER),
};
#undef SS
#undef TS_RESERVED

// Enumerated kinds and the device's name table and prefix for each.
struct KindNames {
    NameKind names;
    const char* prefix;
};
constexpr KindNames kKindNames[MS3DKIND_COUNT] = {
    {NameKind::Count, nullptr},                         // number
    {NameKind::Cmp, "D3DCMP_"},
    {NameKind::Count, nullptr},                         // boolean
    {NameKind::Blend, "D3DBLEND_"},
    {NameKind::Shade, "D3DSHADE_"},
    {NameKind::Count, "D3DCOLORWRITEENABLE_"},
    {NameKind::StencilOp, "D3DSTENCILOP_"},
    {NameKind::BlendOp, "D3DBLENDOP_"},
    {NameKind::Count, nullptr},                         // float
    {NameKind::Fog, "D3DFOG_"},
    {NameKind::MaterialColorSource, "D3DMCS_"},
    {NameKind::PatchEdge, "D3DPATCHEDGE_"},
    {NameKind::TextureFilter, "D3DTEXF_"},
    {NameKind::VertexBlend, "D3DVBF_"},
    {NameKind::Fill, "D3DFILL_"},
    {NameKind::ZBuffer, "D3DZB_"},
    {NameKind::MultiSample, "D3DMULTISAMPLE_"},
    {NameKind::TextureAddress, "D3DTADDRESS_"},
    {NameKind::TextureOp, "D3DTOP_"},
    {NameKind::DebugMonitorToken, "D3DDMT_"},
    {NameKind::TextureArg, "D3DTA_"},
    {NameKind::TextureTransformFlags, "D3DTTFF_"},
    {NameKind::Count, nullptr},                         // patch degree: a number
    {NameKind::Cull, "D3DCULL_"},
    {NameKind::TexCoordIndex, "D3DTSS_TCI_"},
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

uint32_t ReadNumber(std::string_view text)
{
    const std::string s(text);
    if (StartsWithNoCase(s, "0X"))
        return static_cast<uint32_t>(std::strtoul(s.c_str() + 2, nullptr, 16));
    return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
}

uint32_t PartToValue(std::string_view text, int kind)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty())
        return 0;
    switch (kind) {
    case MS3DKIND_NUMBER:
    case MS3DKIND_PATCHDEGREE:
        return ReadNumber(text);
    case MS3DKIND_FLOAT:
        return F(std::strtof(std::string(text).c_str(), nullptr));
    case MS3DKIND_BOOL:
        if (StartsWithNoCase(text, "TRUE") && text.size() == 4)
            return 1;
        if (StartsWithNoCase(text, "FALSE") && text.size() == 5)
            return 0;
        return ReadNumber(text);
    case MS3DKIND_COLORWRITEENABLE:
        if (StartsWithNoCase(text, "0X") && text.size() == 3)
            return ReadNumber(text) & 0xF;
        return 0;
    default:
        break;
    }
    if (kind < 0 || kind >= MS3DKIND_COUNT)
        return 0;
    const KindNames& names = kKindNames[kind];
    // Numbers are taken as they stand in the two kinds that add parts.
    if ((kind == MS3DKIND_TTFF || kind == MS3DKIND_TCI) && text.front() >= '0' && text.front() <= '9')
        return ReadNumber(text);
    char full[96];
    const int n = std::snprintf(full, sizeof full, "%s%.*s", names.prefix, static_cast<int>(text.size()), text.data());
    if (n <= 0 || n >= static_cast<int>(sizeof full))
        return 0;
    uint32_t value = 0;
    return ValueOf(names.names, full, &value) ? value : 0;
}

} // namespace

const tMS3DRenderStateRow& MS3DState_GetRenderStateRow(int index)
{
    return kRenderStates[index];
}

namespace {

constexpr tMS3DStateRowOfCode MakeRowOfCode()
{
    tMS3DStateRowOfCode table{};
    for (int8_t& r : table.rows)
        r = -1;
    for (int i = 0; i < kMS3DState_RenderStateCount; ++i) {
        const uint32_t code = kRenderStates[i].code;
        if (code < 256 && table.rows[code] < 0)
            table.rows[code] = static_cast<int8_t>(i);
    }
    return table;
}

}  // namespace

constinit const tMS3DStateRowOfCode kMS3DState_RowOfCode = MakeRowOfCode();

const tMS3DStageStateRow& MS3DState_GetTextureStageStateRow(int state)
{
    return kStageStates[state];
}

const tMS3DStageStateRow& MS3DState_GetSamplerStateRow(int state)
{
    return kSamplerStates[state];
}

uint32_t MS3DState_TextToValue(const char* text, int kind)
{
    if (!text || kind < 0 || kind >= MS3DKIND_COUNT)
        return 0;
    const std::string_view all(text);
    if (kind == MS3DKIND_TTFF || kind == MS3DKIND_TCI) {
        const size_t bar = all.find('|');
        if (bar != std::string_view::npos)
            return PartToValue(all.substr(0, bar), kind) + PartToValue(all.substr(bar + 1), kind);
    }
    return PartToValue(all, kind);
}
