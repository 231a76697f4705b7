// Effect pass validation: the fixed-function states a pass requests and its
// shader profiles are tested against the device's capabilities, on the
// render-state machine and without any device call.

#include <cstring>

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PCMaterial_EffectFile.h"
#include "Platform/D3D9/D3D9StateNames.h"

using namespace plat::d3d;

namespace {

// The capabilities of the current device; false without one.
bool DeviceCaps(Caps* caps)
{
    // The && chain stops at the first missing link, so the caps are asked for only from an
    // existing device. When the answer is false, the caller must not read the structure.
    tMS3DDevice* device = MS3DDevice_Get();
    return device && device->GetD3DDevice() && device->GetD3DDevice()->GetDeviceCaps(caps) == D3D_OK;
}

// Judges by the format of the depth-stencil surface in use, not by the caps. A missing device, a
// failed query and a null surface all count as having no stencil.
bool DeviceHasStencil()
{
    tMS3DDevice* device = MS3DDevice_Get();
    if (!device || !device->GetD3DDevice())
        return false;
    Surface* surface = nullptr;
    if (device->GetDepthStencilSurface(&surface) != D3D_OK || !surface)
        return false;
    SurfaceDesc desc{};
    surface->GetDesc(&desc);
    // The reference obtained above is given back before the switch, so no return below can leak
    // it. The description is a copy and stays usable.
    surface->Release();
    // These formats carry stencil bits beside depth. Anything else gives false, for instance
    // D3DFMT_D24X8, whose eight spare bits are unused.
    switch (desc.Format) {
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
        return true;
    default:
        return false;
    }
}

// Gives printable text even for a value without a table entry, because CheckBit passes the result
// straight to a %s.
const char* ValueName(NameKind kind, uint32_t value)
{
    const char* name = NameOf(kind, value);
    return name ? name : "UNKNOWN";
}

// Direct3D numbers these enumerations from 1, and the matching capability is bit value - 1. For
// example D3DCMP_LESSEQUAL is 4 and tests 1 << 3, which is 8.
bool CheckBit(uint32_t caps, uint32_t value, uint32_t last, NameKind kind, const char* message)
{
    // Values outside 1 to last pass without a message, which also keeps the shift below from going
    // negative. A caller that must refuse such values has to test the range first, as CheckBlend
    // does.
    if (value < 1 || value > last)
        return true;
    if (caps & (1u << (value - 1)))
        return true;
    MSEffect_Debug("STATE ERROR - %s%s\n", message, ValueName(kind, value));
    return false;
}

// Reads each digit as one decimal place further down and skips every other character: "vs_1_1"
// gives 1 + 0.1, "ps_3_0" gives 3.0. A string without digits, such as an empty profile, gives 0.
float ProfileVersion(const char* profile)
{
    float version = 0.0f, scale = 1.0f;
    for (const char* p = profile; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            version += float(*p - '0') * scale;
            scale /= 10.0f;
        }
    }
    return version;
}

// The major number sits in bits 8 to 15 and the minor in bits 0 to 7; the shader type in the high
// word is masked away. 0xFFFE0101 becomes 1.1, on the same scale as ProfileVersion.
float DeviceVersion(uint32_t version) { return float((version >> 8) & 0xFF) + float(version & 0xFF) / 10.0f; }

}  // namespace

bool MSMaterial_CheckTextureOp(const Caps& caps, uint32_t op)
{
    // The names after "D3DTOP_" come from the device's own table.
    return CheckBit(caps.TextureOpCaps, op, 26, NameKind::TextureOp, "Unsupported texture op ");
}

// CheckResolved also sends the stencil function through here, so that one is tested against
// ZCmpCaps too and reported with the Z wording.
bool MSMaterial_CheckCompare(const Caps& caps, uint32_t func)
{
    return CheckBit(caps.ZCmpCaps, func, 8, NameKind::Cmp, "Unsupported Z compare function ");
}

// Only the two winding modes depend on a capability. D3DCULL_NONE, like any other value, passes.
bool MSMaterial_CheckCull(const Caps& caps, uint32_t mode)
{
    if (mode == D3DCULL_CW && !(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCW)) {
        MSEffect_Debug("STATE ERROR - Unsupported cull mode D3DCULL_CW\n");
        return false;
    }
    if (mode == D3DCULL_CCW && !(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCCW)) {
        MSEffect_Debug("STATE ERROR - Unsupported cull mode D3DCULL_CCW\n");
        return false;
    }
    return true;
}

// Operations 1 to 8 use bits 0 to 7 of StencilCaps. The two-sided capability is a higher bit of
// the same field, and CheckResolved tests it separately.
bool MSMaterial_CheckStencilOp(const Caps& caps, uint32_t op)
{
    return CheckBit(caps.StencilCaps, op, 8, NameKind::StencilOp, "Unsupported stencil op ");
}

// A single capability bit covers every operation other than ADD, so there is no test per operation
// and the message names none.
bool MSMaterial_CheckBlendOp(const Caps& caps, uint32_t op)
{
    if (op == D3DBLENDOP_ADD || (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP))
        return true;
    MSEffect_Debug("STATE ERROR - Unsupported blending operation\n");
    return false;
}

// Stricter than CheckBit alone: a factor outside 1 to 13 is an error here. A blend slot holding 0
// therefore fails the pass, while a compare function of 0 would be let through.
static bool CheckBlend(uint32_t caps, uint32_t factor)
{
    if (factor < 1 || factor > 13) {
        MSEffect_Debug("STATE ERROR - Un defined blend mode\n");
        return false;
    }
    return CheckBit(caps, factor, 13, NameKind::Blend, "Unsupported blend ");
}

bool MSMaterial_CheckSrcBlend(const Caps& caps, uint32_t factor) { return CheckBlend(caps.SrcBlendCaps, factor); }
bool MSMaterial_CheckDestBlend(const Caps& caps, uint32_t factor) { return CheckBlend(caps.DestBlendCaps, factor); }

namespace {

// Machine rows by device code.
int Row(uint32_t code)
{
    return MS3DState_RenderStateRowOf(code);
}

// Scratch copy of the machine's states, indexed by machine row. Get and Set take device codes and
// translate them; a code without a row reads as 0 and ignores writes.
struct tResolved {
    uint32_t rs[kMS3DState_RenderStateCount];
    uint32_t tss[kMS3DState_StageCount][kMS3DState_TextureStageStateCount];
    uint32_t Get(uint32_t code) const
    {
        int row = Row(code);
        return row < 0 ? 0 : rs[row];
    }
    void Set(uint32_t code, uint32_t value)
    {
        int row = Row(code);
        if (row >= 0)
            rs[row] = value;
    }
};

// Stops at the first failing test, so at most one error is reported per call. The copy is taken by
// non-const reference because the fog rules rewrite it; the machine is consulted only for its
// textures.
bool CheckResolved(tResolved& r, const tMS3DStateMachine& machine, const Caps& caps)
{
    // Fog.
    if (r.Get(D3DRS_FOGTABLEMODE) == D3DFOG_LINEAR && !(caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE)) {
        // Linear table fog falls back to linear vertex fog when the device lacks the table kind.
        // This must come before the vertex fog test, which then checks the replacement: such a
        // device still fails if it has no FOGVERTEX capability.
        r.Set(D3DRS_RANGEFOGENABLE, 1);
        r.Set(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        r.Set(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    }
    if (r.Get(D3DRS_FOGVERTEXMODE) == D3DFOG_LINEAR) {
        // Vertex fog itself is required, but range-based fog is optional: without that capability
        // only the flag in the copy is cleared and the pass goes on.
        if (!(caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX))
            return false;
        if (!(caps.RasterCaps & D3DPRASTERCAPS_FOGRANGE))
            r.Set(D3DRS_RANGEFOGENABLE, 0);
    }
    if (!MSMaterial_CheckSrcBlend(caps, r.Get(D3DRS_SRCBLEND)) ||
        !MSMaterial_CheckDestBlend(caps, r.Get(D3DRS_DESTBLEND)) || !MSMaterial_CheckCull(caps, r.Get(D3DRS_CULLMODE)) ||
        !MSMaterial_CheckCompare(caps, r.Get(D3DRS_ZFUNC)) || !MSMaterial_CheckBlendOp(caps, r.Get(D3DRS_BLENDOP)))
        return false;
    // The stencil states matter only while stencil is enabled, so unsupported values in them do
    // not fail a pass that leaves it off.
    if (r.Get(D3DRS_STENCILENABLE)) {
        if (!DeviceHasStencil())
            return false;
        if (!MSMaterial_CheckCompare(caps, r.Get(D3DRS_STENCILFUNC)) ||
            !MSMaterial_CheckStencilOp(caps, r.Get(D3DRS_STENCILFAIL)) ||
            !MSMaterial_CheckStencilOp(caps, r.Get(D3DRS_STENCILZFAIL)) ||
            !MSMaterial_CheckStencilOp(caps, r.Get(D3DRS_STENCILPASS)))
            return false;
        if (r.Get(D3DRS_TWOSIDEDSTENCILMODE) && !(caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED)) {
            MSEffect_Debug("STATE ERROR - Unsupported stencil op D3DSTENCILCAPS_TWOSIDED\n");
            return false;
        }
    }
    uint32_t stages = 0, textures = 0;
    for (uint32_t stage = 0; stage < kMS3DState_StageCount; ++stage) {
        const uint32_t colour = r.tss[stage][D3DTSS_COLOROP], alpha = r.tss[stage][D3DTSS_ALPHAOP];
        // The first stage with either operation disabled ends the pipe, and later stages are
        // neither counted nor tested. With stage 0 modulating and stage 1 disabled, stages ends as
        // 1. Disabling just one of the two operations only draws a warning.
        if (colour == D3DTOP_DISABLE || alpha == D3DTOP_DISABLE) {
            if (colour != alpha)
                MSEffect_Debug("STATE WARNING - Texture pipe should disable Color and Alpha Op together\n");
            break;
        }
        ++stages;
        // Counted apart from the stages, since a stage may work without a texture. The two totals
        // are held against different device limits after the loop.
        if (machine.PendingTexture(stage))
            ++textures;
        for (int state = 0; state < kMS3DState_TextureStageStateCount; ++state) {
            // Only rows flagged hasCheck are tested as texture operations; the values of the other
            // rows are not held against TextureOpCaps.
            if (MS3DState_GetTextureStageStateRow(state).hasCheck && !MSMaterial_CheckTextureOp(caps, r.tss[stage][state]))
                return false;
        }
    }
    if (stages > caps.MaxTextureBlendStages) {
        MSEffect_Debug("STATE ERROR - Insufficient texture blend stages availiable\n");
        return false;
    }
    if (textures > caps.MaxSimultaneousTextures) {
        MSEffect_Debug("STATE ERROR - Insufficient simultaneous textures availiable\n");
        return false;
    }
    return true;
}

}  // namespace

// Without a device or its caps nothing can be tested, and the states are accepted. False therefore
// means that a test really failed.
bool MSMaterial_CheckFixedFunction(tMS3DStateMachine& machine)
{
    Caps caps;
    if (!DeviceCaps(&caps))
        return true;
    // The machine's slots are only read: the resolution happens on a copy,
    // so every slot is left as it was.
    tResolved r;
    for (int i = 0; i < kMS3DState_RenderStateCount; ++i)
        r.rs[i] = machine.PendingRenderState(uint32_t(i));
    for (uint32_t stage = 0; stage < kMS3DState_StageCount; ++stage)
        for (uint32_t state = 0; state < kMS3DState_TextureStageStateCount; ++state)
            r.tss[stage][state] = machine.PendingTextureStageState(stage, state);
    return CheckResolved(r, machine, caps);
}

// Returns 0 for a usable pass and -1 otherwise. The pass is applied to the shared state machine
// and not undone here, so a caller must expect the machine's pending states to have changed.
int MSMaterial_ValidatePass(tPCMaterial_Pass* pass)
{
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    if (!pass || !machine)
        return -1;
    machine->StopRecord();
    // Must come before the check, because MSMaterial_CheckFixedFunction reads the machine's
    // pending slots and never looks at the pass itself.
    machine->ApplyBlock(*pass, 0);
    if (!MSMaterial_CheckFixedFunction(*machine))
        return -1;
    Caps caps;
    if (!DeviceCaps(&caps))
        return 0;
    const float vs = ProfileVersion(pass->vsProfile), ps = ProfileVersion(pass->psProfile);
    const float deviceVs = DeviceVersion(caps.VertexShaderVersion), devicePs = DeviceVersion(caps.PixelShaderVersion);
    // Both versions are sums of float tenths and may differ in their last bits. The slack absorbs
    // that and is far smaller than the 0.1 between two minor versions.
    const float slack = 0.001f;
    // The pixel profile must fit the device. The vertex profile may exceed it only when the pass
    // has no pixel profile, which reads as 0. On a 2.0 device "vs_3_0" alone passes, but "vs_3_0"
    // with "ps_2_0" gives -1.
    if (ps <= devicePs + slack && (vs <= deviceVs + slack || ps == 0.0f))
        return 0;
    return -1;
}

// Leaves its verdict both in technique->valid and in the return value. The flag starts as true and
// is taken back on each failing path, so an earlier verdict does not linger.
int MSMaterial_ValidateTechnique(tPCMaterial_Technique* technique)
{
    if (!technique)
        return -1;
    technique->valid = true;
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    if (machine)
        machine->Invalidate(kMS3DState_AllGroups, kMS3DState_SamplerCount);
    Caps caps;
    const bool haveCaps = DeviceCaps(&caps);
    // A technique with several targets needs proof of more than one render target, so missing caps
    // fail it here, whereas the checks of a pass let missing caps through.
    if (!technique->enabled || (technique->multiTarget && !(haveCaps && caps.NumSimultaneousRTs > 1))) {
        technique->valid = false;
        return -1;
    }
    // One bad pass rejects the whole technique and the remaining ones are not tried. An enabled
    // technique without passes counts as valid. Without a state machine any pass fails.
    for (tPCMaterial_Pass* p = technique->passes; p; p = p->next) {
        if (MSMaterial_ValidatePass(p) != 0) {
            technique->valid = false;
            return -1;
        }
    }
    return 0;
}
