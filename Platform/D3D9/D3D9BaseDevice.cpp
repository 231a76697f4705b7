/*
 * Implements the part of a Direct3D 9 device that does not depend on how drawing is done: it
 * checks arguments, keeps the current state and counts references to what is bound. A typical
 * setter writes the call to the text log and the call tape first, then validates, then stores, so
 * refused calls are recorded too. Work that needs a real or fake renderer goes to hooks such as
 * DoDraw, DoClear, DoPresent and DoReset once the checks have passed. Draw calls all meet in Draw,
 * which needs an open scene and a vertex declaration. The constructor and Reset both build the
 * implicit surfaces first and then restore the default states.
 */
#include "Platform/D3D9/D3D9BaseDevice.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/D3D9StateNames.h"

namespace plat::d3d {

namespace {

// Bytes of `count` items of `size` for the call tape; a count no call could
// pass copies nothing.
uint32_t Bytes(uint64_t count, uint32_t size)
{
    // The product is formed in 64 bits so that it can be compared with the 32-bit limit: 4
    // registers of 16 bytes give 64, while 0x10000000 of them give 4294967296, one past the limit,
    // and yield 0.
    const uint64_t bytes = count * size;
    return bytes <= UINT32_MAX ? uint32_t(bytes) : 0;
}

// Float-valued render states travel in 32-bit integer slots, so the bit pattern is kept rather
// than the number: 1.0f becomes 0x3F800000, not 1.
constexpr uint32_t FloatBits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

Matrix Identity()
{
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// The implicit swap chain: presents through its device.
class ImplicitSwapChain final : public RefCounted<SwapChain> {
public:
    // Handed out by GetSwapChain as a thin front for the device: it stores no parameters or
    // surfaces of its own, so it stays correct across Reset without being rebuilt.
    explicit ImplicitSwapChain(BaseDevice* device) : m_device(device) {}
    Result Present(const Rect* source, const Rect* dest, void* window, uint32_t) override
    {
        // The device's fourth argument is passed as null, and the flags given to the swap chain
        // are dropped.
        return m_device->Present(source, dest, window, nullptr);
    }
    Result GetBackBuffer(uint32_t index, uint32_t type, Surface** surface) override
    {
        return m_device->GetBackBuffer(0, index, type, surface);
    }
    Result GetPresentParameters(PresentParameters* params) const override
    {
        if (!params)
            return D3DERR_INVALIDCALL;
        *params = m_device->presentParameters();
        return D3D_OK;
    }
    // The swap chain lives as long as the device; references only count.
    uint32_t AddRef() override { return m_device->AddRef(); }
    // Since counting goes to the device, releasing the swap chain never deletes it; the device
    // destructor must do that itself.
    uint32_t Release() override { return m_device->Release(); }

private:
    // Not owned and not counted. The device creates this object and deletes it in its destructor,
    // so the pointer cannot outlive its target.
    BaseDevice* m_device;
};

// Gives log lines a readable name, and falls back to the decimal value when NameOf knows none, so
// an unknown state 999 is logged as 999 instead of disappearing.
std::string StateName(NameKind kind, uint32_t value)
{
    const char* name = NameOf(kind, value);
    return name ? std::string(name) : std::to_string(value);
}

} // namespace

// Lists use separate vertices per primitive, strips and fans share them: 4 triangles take 12
// vertices as a list but 6 as a strip. An unknown type gives 0. The same count serves as the
// number of indices in indexed draws.
uint32_t VerticesForPrimitives(PrimitiveType type, uint32_t count)
{
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP: case D3DPT_TRIANGLEFAN: return count + 2;
    }
    return 0;
}

void CallLog::AddFormatted(const char* format, va_list args)
{
    // One log entry holds at most 255 characters; vsnprintf cuts off the rest and still terminates
    // the text.
    char buffer[256];
    vsnprintf(buffer, sizeof buffer, format, args);
    Add(buffer);
}

// The result is a view into the argument, so the string must outlive it. Without a parenthesis
// find returns npos, and substr then yields the whole text.
std::string_view CallLog::Method(const std::string& call)
{
    const size_t paren = call.find('(');
    return std::string_view(call).substr(0, paren);
}

// Keeps the log's order, not the order of the names. Names are compared whole, so SetTexture does
// not pick up SetTextureStageState.
std::vector<std::string> CallLog::Only(std::initializer_list<std::string_view> methods) const
{
    std::vector<std::string> out;
    for (const std::string& c : m_calls)
        for (std::string_view m : methods)
            if (Method(c) == m) {
                out.push_back(c);
                // Stops at the first hit so that a name listed twice does not copy the call twice.
                break;
            }
    return out;
}

// The complement of Only: a call is kept when none of the names equals its method, and an empty
// list keeps the whole log.
std::vector<std::string> CallLog::Without(std::initializer_list<std::string_view> methods) const
{
    std::vector<std::string> out;
    for (const std::string& c : m_calls) {
        bool skip = false;
        for (std::string_view m : methods)
            skip = skip || Method(c) == m;
        if (!skip)
            out.push_back(c);
    }
    return out;
}

// The link must exist before any resource is made, because the resource constructors take it. The
// parameters are stored first as well, since the implicit surfaces and the default depth state are
// derived from them.
BaseDevice::BaseDevice(const PresentParameters& params, const Caps& caps, CallLog* log)
    : m_link(std::make_shared<DeviceLink>()), m_log(log), m_params(params), m_caps(caps)
{
    m_link->device = this;
    // The table is indexed directly by transform state number. Direct3D 9 places the world
    // matrices from 256 upward, so 512 entries hold all 256 of them after the view, projection and
    // texture matrices.
    m_transforms.assign(512, Identity());
    // Float and integer registers have four components each and lie flat in one vector, so
    // register n starts at element n * 4. Boolean registers take one element each.
    m_vsF.assign(kVertexShaderFloatRegisters * 4, 0.0f);
    m_psF.assign(kPixelShaderFloatRegisters * 4, 0.0f);
    m_vsI.assign(kIntRegisters * 4, 0);
    m_psI.assign(kIntRegisters * 4, 0);
    m_vsB.assign(kBoolRegisters, 0);
    m_psB.assign(kBoolRegisters, 0);
    // A linear ramp: multiplying by 257 repeats the byte in both halves of the 16-bit entry, so 0
    // stays 0, 128 becomes 32896 and 255 reaches the full 65535.
    for (uint32_t i = 0; i < 256; ++i)
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = uint16_t(i * 257);
    m_swapChain = new ImplicitSwapChain(this);
    CreateImplicitSurfaces();
    ResetStates();
}

// Gives back each reference the device holds on bound objects and on its own surfaces. The typed
// null casts are needed so that the template parameter of Swap can be deduced.
BaseDevice::~BaseDevice()
{
    for (BaseTexture*& t : m_textures)
        Swap(t, static_cast<BaseTexture*>(nullptr));
    for (StreamSource& s : m_streams)
        Swap(s.vb, static_cast<VertexBufferImpl*>(nullptr));
    Swap(m_indices, static_cast<IndexBufferImpl*>(nullptr));
    Swap(m_vs, static_cast<VertexShaderImpl*>(nullptr));
    Swap(m_ps, static_cast<PixelShaderImpl*>(nullptr));
    Swap(m_decl, static_cast<VertexDeclarationImpl*>(nullptr));
    for (SurfaceImpl*& t : m_targets)
        Swap(t, static_cast<SurfaceImpl*>(nullptr));
    Swap(m_depth, static_cast<SurfaceImpl*>(nullptr));
    Swap(m_backBuffer, static_cast<SurfaceImpl*>(nullptr));
    Swap(m_autoDepth, static_cast<SurfaceImpl*>(nullptr));
    // These declarations were created by the device itself, and the cache holds their creation
    // reference. It is separate from the one m_decl held and has to be dropped as well.
    for (VertexDeclarationImpl* d : m_fvfDecls)
        d->Release();
    // Deleted directly because its Release would only lower the device's own count.
    delete static_cast<ImplicitSwapChain*>(m_swapChain);
    // Cleared last, after the releases above have run with a valid device. Whoever still shares
    // the link afterwards finds null instead of a dangling address.
    m_link->device = nullptr;
}

// Rebinds a counted slot. The new value gains its reference before the old one loses its own, so
// nothing that release sets off can take the new object away. Binding the same object again
// changes no counts, and null empties the slot.
template <class T>
void BaseDevice::Swap(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Uses m_log without testing it, so callers ask logging() first. That also saves formatting names
// and ids when nobody reads them.
void BaseDevice::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_log->AddFormatted(format, args);
    va_end(args);
}

// Builds the back buffer and, if requested, the matching depth surface from m_params, and binds
// both. The pointers are assigned without releasing old ones, so any earlier surfaces must already
// have been dropped, as Reset does.
void BaseDevice::CreateImplicitSurfaces()
{
    // A zero size falls back to 640x480 and is written into m_params, so that later readers see
    // the size really used. Reset passes these values on to its caller.
    const uint32_t w = m_params.BackBufferWidth ? m_params.BackBufferWidth : 640;
    const uint32_t h = m_params.BackBufferHeight ? m_params.BackBufferHeight : 480;
    m_params.BackBufferWidth = w;
    m_params.BackBufferHeight = h;
    if (m_params.BackBufferFormat == D3DFMT_UNKNOWN)
        m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
    const bool lockable = (m_params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    // Device-owned: not counted against Reset, which only refuses the
    // caller's own DEFAULT-pool resources.
    m_backBuffer = new SurfaceImpl(m_link, m_params.BackBufferFormat, w, h, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                   m_params.MultiSampleType, m_params.MultiSampleQuality, lockable);
    --m_link->defaultPoolCount;
    // Swap adds a second reference: one belongs to m_backBuffer and one to the target slot. Reset
    // counts on exactly this when it looks for references held by the caller.
    Swap(m_targets[0], m_backBuffer);
    if (m_params.EnableAutoDepthStencil) {
        m_autoDepth = new SurfaceImpl(m_link, m_params.AutoDepthStencilFormat, w, h, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                      m_params.MultiSampleType, m_params.MultiSampleQuality, false);
        --m_link->defaultPoolCount;
        Swap(m_depth, m_autoDepth);
    }
    // Viewport and scissor start out covering the whole back buffer, with the full 0 to 1 depth
    // range.
    m_viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
    m_scissor = Rect{0, 0, int32_t(w), int32_t(h)};
}

// Puts all the states named here back to their Direct3D 9 defaults and unbinds textures, streams,
// indices, shaders and declaration. Render targets, depth surface, viewport and scissor are not
// touched; CreateImplicitSurfaces looks after those.
void BaseDevice::ResetStates()
{
    // Everything starts at zero, so only states with a nonzero default need a line below. A state
    // missing from the list therefore defaults to 0.
    m_rs.fill(0);
    auto rs = [&](uint32_t s, uint32_t v) { m_rs[s] = v; };
    // The one default that depends on the presentation parameters: depth testing starts on only if
    // the device made its own depth surface.
    rs(D3DRS_ZENABLE, m_params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE);
    rs(D3DRS_FILLMODE, D3DFILL_SOLID);
    rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    rs(D3DRS_ZWRITEENABLE, 1);
    rs(D3DRS_LASTPIXEL, 1);
    rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
    rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    rs(D3DRS_CULLMODE, D3DCULL_CCW);
    rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    rs(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    // Stored as float bits; the plain integer 1 would be read back as a tiny number close to zero.
    rs(D3DRS_FOGEND, FloatBits(1.0f));
    rs(D3DRS_FOGDENSITY, FloatBits(1.0f));
    rs(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    rs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    rs(D3DRS_STENCILMASK, 0xFFFFFFFF);
    rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    rs(D3DRS_CLIPPING, 1);
    rs(D3DRS_LIGHTING, 1);
    rs(D3DRS_COLORVERTEX, 1);
    rs(D3DRS_LOCALVIEWER, 1);
    rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    rs(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
    rs(D3DRS_POINTSIZE, FloatBits(1.0f));
    rs(D3DRS_POINTSIZE_MIN, FloatBits(1.0f));
    rs(D3DRS_POINTSCALE_A, FloatBits(1.0f));
    rs(D3DRS_MULTISAMPLEANTIALIAS, 1);
    rs(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
    rs(D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE);
    rs(D3DRS_POINTSIZE_MAX, FloatBits(64.0f));
    rs(D3DRS_COLORWRITEENABLE, 0xF);
    rs(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    rs(D3DRS_POSITIONDEGREE, 3);
    rs(D3DRS_NORMALDEGREE, 1);
    rs(D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f));
    rs(D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f));
    rs(D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f));
    rs(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP);
    rs(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP);
    rs(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    rs(D3DRS_COLORWRITEENABLE1, 0xF);
    rs(D3DRS_COLORWRITEENABLE2, 0xF);
    rs(D3DRS_COLORWRITEENABLE3, 0xF);
    rs(D3DRS_BLENDFACTOR, 0xFFFFFFFF);
    rs(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    rs(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    rs(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);

    std::memset(m_tss, 0, sizeof m_tss);
    // Stage 0 modulates texture with the current color and the later stages are disabled, so the
    // fixed-function cascade ends after one stage. Each stage reads the texture coordinate set
    // with its own number.
    for (uint32_t s = 0; s < kTextureStageCount; ++s) {
        m_tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        m_tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        m_tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        m_tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        m_tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        m_tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        m_tss[s][D3DTSS_TEXCOORDINDEX] = s;
        m_tss[s][D3DTSS_COLORARG0] = D3DTA_CURRENT;
        m_tss[s][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        m_tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    std::memset(m_samp, 0, sizeof m_samp);
    for (auto& s : m_samp) {
        s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (Matrix& m : m_transforms)
        m = Identity();
    m_lights.clear();
    std::memset(m_clipPlanes, 0, sizeof m_clipPlanes);
    m_lightEnabled.clear();
    m_fvf = 0;
    for (BaseTexture*& t : m_textures)
        Swap(t, static_cast<BaseTexture*>(nullptr));
    for (StreamSource& s : m_streams) {
        // The buffer reference has to be released before the next line overwrites the whole
        // struct, otherwise it would be lost. The assignment then restores offset, stride and
        // frequency.
        Swap(s.vb, static_cast<VertexBufferImpl*>(nullptr));
        s = StreamSource{};
    }
    Swap(m_indices, static_cast<IndexBufferImpl*>(nullptr));
    Swap(m_vs, static_cast<VertexShaderImpl*>(nullptr));
    Swap(m_ps, static_cast<PixelShaderImpl*>(nullptr));
    Swap(m_decl, static_cast<VertexDeclarationImpl*>(nullptr));
    std::fill(m_vsF.begin(), m_vsF.end(), 0.0f);
    std::fill(m_psF.begin(), m_psF.end(), 0.0f);
    // The float registers were just cleared behind the setters' backs, so the dirty ranges are
    // opened to the whole file. Lo is inclusive and hi exclusive.
    m_vsDirtyLo = 0;
    m_vsDirtyHi = kVertexShaderFloatRegisters;
    m_psDirtyLo = 0;
    m_psDirtyHi = kPixelShaderFloatRegisters;
}

// ---- Lifecycle ----

Result BaseDevice::TestCooperativeLevel()
{
    // The level is queried before logging, because the log line includes the answer.
    const Result r = CooperativeLevel();
    if (logging())
        Log("TestCooperativeLevel() = 0x%08X", uint32_t(r));
    return r;
}

// Works in a fixed order: refuse while the caller still holds resources, let the backend reset,
// drop the old implicit surfaces, build new ones, then restore the default states. A refusal or a
// backend failure returns before this class has changed its own surfaces or states.
Result BaseDevice::Reset(PresentParameters* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    if (logging())
        Log("Reset(%ux%u, format %u, ms %u)", params->BackBufferWidth, params->BackBufferHeight, uint32_t(params->BackBufferFormat),
            params->MultiSampleType);
    // As on the real device: every DEFAULT-pool resource the caller made, and
    // every extra reference to the implicit surfaces, must be gone first.
    uint32_t backBufferRefs = 1, autoDepthRefs = 1;
    // Builds the expected count: one for m_backBuffer plus one for each slot it is bound to. Bound
    // only as target 0 it should stand at 2; a caller who kept the pointer from GetBackBuffer
    // raises it to 3 and Reset is refused.
    for (SurfaceImpl* t : m_targets)
        backBufferRefs += t == m_backBuffer ? 1 : 0;
    // The same reckoning for the depth surface: 2 while it is bound, 1 when the caller has bound
    // another or none.
    autoDepthRefs += (m_autoDepth && m_depth == m_autoDepth) ? 1 : 0;
    if (m_link->defaultPoolCount > 0 || m_backBuffer->RefCount() > backBufferRefs || (m_autoDepth && m_autoDepth->RefCount() > autoDepthRefs))
        return D3DERR_INVALIDCALL;
    const Result r = DoReset(*params);
    if (Failed(r))
        return r;
    // All slots are emptied, including targets above 0, so that no old surface stays bound next to
    // the new back buffer.
    for (SurfaceImpl*& t : m_targets)
        Swap(t, static_cast<SurfaceImpl*>(nullptr));
    Swap(m_depth, static_cast<SurfaceImpl*>(nullptr));
    Swap(m_backBuffer, static_cast<SurfaceImpl*>(nullptr));
    Swap(m_autoDepth, static_cast<SurfaceImpl*>(nullptr));
    // Must come before both calls below: the surfaces take their size and formats from m_params,
    // and the depth test default depends on it too. The caller's struct then gets the filled-in
    // values back.
    m_params = *params;
    CreateImplicitSurfaces();
    *params = m_params;
    ResetStates();
    // A scene left open before the reset does not carry over; the caller starts again with
    // BeginScene.
    m_inScene = false;
    return D3D_OK;
}

// Scenes do not nest: a second BeginScene fails and leaves the first one open. Draw and Present
// both depend on this flag, in opposite senses.
Result BaseDevice::BeginScene()
{
    if (logging())
        Log("BeginScene()");
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

Result BaseDevice::EndScene()
{
    if (logging())
        Log("EndScene()");
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Refused inside a scene, so EndScene has to come first. The rectangles, window and dirty region
// are ignored here, and DoPresent gets no arguments.
Result BaseDevice::Present(const Rect*, const Rect*, void*, const void*)
{
    if (logging())
        Log("Present()");
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    // Both lost states are reported as DEVICELOST. To learn whether a reset is possible yet, the
    // caller has to ask TestCooperativeLevel.
    const Result level = CooperativeLevel();
    if (level == D3DERR_DEVICELOST || level == D3DERR_DEVICENOTRESET)
        return D3DERR_DEVICELOST;
    return DoPresent();
}

// Only the implicit chain exists, so index 0 is the one accepted. The reference taken here counts
// on the device, and the caller's Release gives it back there.
Result BaseDevice::GetSwapChain(uint32_t index, SwapChain** swapChain)
{
    if (!swapChain || index != 0)
        return D3DERR_INVALIDCALL;
    m_swapChain->AddRef();
    *swapChain = m_swapChain;
    return D3D_OK;
}

// The caller owns the added reference and has to release it before Reset, which treats any extra
// reference to the back buffer as a reason to refuse.
Result BaseDevice::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t, Surface** surface)
{
    if (!surface || swapChain != 0 || index != 0)
        return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *surface = m_backBuffer;
    return D3D_OK;
}

// A fixed 512 MiB, or 536870912 bytes; creating resources does not lower it.
uint32_t BaseDevice::GetAvailableTextureMem()
{
    return 512u * 1024u * 1024u;
}

Result BaseDevice::GetDeviceCaps(Caps* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = m_caps;
    return D3D_OK;
}

Result BaseDevice::EvictManagedResources()
{
    if (logging())
        Log("EvictManagedResources()");
    return D3D_OK;
}

// ---- Targets ----

Result BaseDevice::SetRenderTarget(uint32_t index, Surface* surface)
{
    if (logging())
        Log("SetRenderTarget(%u, #%u)", index, ResourceId(surface));
    if (m_tape)
        m_tape->Add(CallTape::Op::SetRenderTarget, {index}, surface);
    // Target 0 may never be unbound. SetViewport and ColorFill use m_targets[0] without a null
    // test and rely on this rule. Higher slots accept null, and the index must fit both the caps
    // and the slot array.
    if (index >= m_caps.NumSimultaneousRTs || index >= m_targets.size() || (index == 0 && !surface))
        return D3DERR_INVALIDCALL;
    SurfaceImpl* s = Impl(surface);
    if (s && !(s->usage() & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    Swap(m_targets[index], s);
    if (index == 0) {
        // Setting target 0 resets the viewport to the whole target.
        m_viewport = Viewport{0, 0, s->image().width, s->image().height, 0.0f, 1.0f};
        // The scissor follows as well, so a rectangle set for the previous target does not linger.
        // Callers who want their own viewport or scissor must set them after the target.
        m_scissor = Rect{0, 0, int32_t(s->image().width), int32_t(s->image().height)};
    }
    return D3D_OK;
}

// An empty slot answers NOTFOUND and nulls the output. Otherwise the caller receives a reference
// of its own to release.
Result BaseDevice::GetRenderTarget(uint32_t index, Surface** surface)
{
    if (!surface || index >= m_targets.size())
        return D3DERR_INVALIDCALL;
    if (!m_targets[index]) {
        *surface = nullptr;
        return D3DERR_NOTFOUND;
    }
    m_targets[index]->AddRef();
    *surface = m_targets[index];
    return D3D_OK;
}

Result BaseDevice::SetDepthStencilSurface(Surface* surface)
{
    if (logging())
        Log("SetDepthStencilSurface(#%u)", ResourceId(surface));
    if (m_tape)
        m_tape->Add(CallTape::Op::SetDepthStencilSurface, {}, surface);
    // Null is allowed and unbinds depth. Clear then refuses the depth and stencil flags until a
    // surface is bound again.
    SurfaceImpl* s = Impl(surface);
    if (s && !(s->usage() & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    Swap(m_depth, s);
    return D3D_OK;
}

Result BaseDevice::GetDepthStencilSurface(Surface** surface)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    if (!m_depth) {
        *surface = nullptr;
        return D3DERR_NOTFOUND;
    }
    m_depth->AddRef();
    *surface = m_depth;
    return D3D_OK;
}

Result BaseDevice::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil)
{
    if (logging())
        Log("Clear(%u, %u, 0x%08X, %g, %u)", count, flags, color, double(z), stencil);
    // Rectangles are required once a count is given. Clearing depth or stencil without a depth
    // surface fails as a whole, so the color is not cleared either.
    if ((count > 0 && !rects) || ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depth))
        return D3DERR_INVALIDCALL;
    return DoClear(rects ? count : 0, rects, flags, color, z, stencil);
}

Result BaseDevice::SetViewport(const Viewport* viewport)
{
    // The tape entry comes before the null test but the log line after it, since the log reads the
    // fields.
    if (m_tape)
        m_tape->Add(CallTape::Op::SetViewport, {}, nullptr, viewport, sizeof(Viewport));
    if (!viewport)
        return D3DERR_INVALIDCALL;
    if (logging())
        Log("SetViewport(%u, %u, %u, %u, %g, %g)", viewport->X, viewport->Y, viewport->Width, viewport->Height,
            double(viewport->MinZ), double(viewport->MaxZ));
    // The viewport must be non-empty and lie inside target 0. The sums are made in 64 bits so a
    // huge X cannot wrap around: X 0xFFFFFFFF with Width 2 would come to 1 in 32 bits and pass.
    const Image& target = m_targets[0]->image();
    if (viewport->Width == 0 || viewport->Height == 0 || uint64_t(viewport->X) + viewport->Width > target.width ||
        uint64_t(viewport->Y) + viewport->Height > target.height)
        return D3DERR_INVALIDCALL;
    m_viewport = *viewport;
    return D3D_OK;
}

Result BaseDevice::GetViewport(Viewport* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_viewport;
    return D3D_OK;
}

Result BaseDevice::SetScissorRect(const Rect* rect)
{
    if (m_tape)
        m_tape->Add(CallTape::Op::SetScissorRect, {}, nullptr, rect, sizeof(Rect));
    if (!rect)
        return D3DERR_INVALIDCALL;
    // Stored as given, with no comparison against the target's size.
    m_scissor = *rect;
    return D3D_OK;
}

Result BaseDevice::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect, uint32_t filter)
{
    if (logging())
        Log("StretchRect(#%u, #%u, %u)", ResourceId(source), ResourceId(dest), filter);
    if (!source || !dest)
        return D3DERR_INVALIDCALL;
    // The destination must be something the device can render to. The rectangles, formats and
    // filter are handed to DoStretchRect unchecked.
    if (!(Impl(dest)->usage() & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    return DoStretchRect(*Impl(source), sourceRect, *Impl(dest), destRect, filter);
}

// The destination must be a system-memory surface of equal size and format, and the source must
// not be multisampled. These rules are what allows the default implementation to copy the image in
// one block.
Result BaseDevice::GetRenderTargetData(Surface* renderTarget, Surface* dest)
{
    if (logging())
        Log("GetRenderTargetData(#%u, #%u)", ResourceId(renderTarget), ResourceId(dest));
    if (!renderTarget || !dest)
        return D3DERR_INVALIDCALL;
    SurfaceImpl& src = *Impl(renderTarget);
    SurfaceImpl& dst = *Impl(dest);
    if (dst.GetPool() != D3DPOOL_SYSTEMMEM || src.multiSample() != 0 || src.image().width != dst.image().width ||
        src.image().height != dst.image().height || src.image().format != dst.image().format)
        return D3DERR_INVALIDCALL;
    return DoGetRenderTargetData(src, dst);
}

Result BaseDevice::DoGetRenderTargetData(SurfaceImpl& source, SurfaceImpl& dest)
{
    // When the newest pixels are on the GPU, the CPU copy is stale and has to be fetched before it
    // can be copied.
    if (source.image().gpuNewer)
        ReadBack(source);
    std::memcpy(dest.image().Data(), source.image().Data(), dest.image().Size());
    ++dest.image().version;
    return D3D_OK;
}

// The base version has no GPU to read from, so it just declares the CPU copy current.
void BaseDevice::ReadBack(SurfaceImpl& surface)
{
    surface.image().gpuNewer = false;
}

// Copies a rectangle from a system-memory surface to a DEFAULT-pool one of the same format,
// without scaling. A null rectangle means the whole source, and a null point means the
// destination's top left corner.
Result BaseDevice::UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint)
{
    if (logging())
        Log("UpdateSurface(#%u, #%u)", ResourceId(source), ResourceId(dest));
    if (!source || !dest)
        return D3DERR_INVALIDCALL;
    Image& s = Impl(source)->image();
    Image& d = Impl(dest)->image();
    if (s.format != d.format || Impl(source)->GetPool() != D3DPOOL_SYSTEMMEM || Impl(dest)->GetPool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    const FormatInfo info = GetFormatInfo(s.format);
    Rect r = sourceRect ? *sourceRect : Rect{0, 0, int32_t(s.width), int32_t(s.height)};
    const int32_t dx = destPoint ? destPoint[0] : 0, dy = destPoint ? destPoint[1] : 0;
    // Rejects empty or inverted rectangles and anything that reaches outside either surface. The
    // pointer arithmetic below depends on this, as it divides these values and casts them to
    // size_t on the assumption that none is negative.
    if (r.left < 0 || r.top < 0 || r.right > int32_t(s.width) || r.bottom > int32_t(s.height) || r.right <= r.left ||
        r.bottom <= r.top || dx < 0 || dy < 0 || dx + (r.right - r.left) > int32_t(d.width) || dy + (r.bottom - r.top) > int32_t(d.height))
        return D3DERR_INVALIDCALL;
    // Compressed formats are stored in blocks of 4x4 pixels, so the copy counts blocks instead of
    // pixels. A 10x6 region takes (10+3)/4 = 3 blocks per row and (6+3)/4 = 2 rows. With block 1
    // the same formulas count plain pixels.
    const uint32_t block = info.compressed ? 4 : 1;
    const size_t rowBytes = size_t((r.right - r.left + block - 1) / block) * info.blockBytes;
    const uint8_t* sp = s.Data();
    uint8_t* dp = d.Data();
    for (int32_t y = 0; y < (r.bottom - r.top + int32_t(block) - 1) / int32_t(block); ++y)
        std::memcpy(dp + size_t(dy / block + y) * d.pitch + size_t(dx / block) * info.blockBytes,
                    sp + size_t(r.top / block + y) * s.pitch + size_t(r.left / block) * info.blockBytes, rowBytes);
    // Marks the pixels as changed and the CPU copy as the current one, so a later read does not
    // call ReadBack for this surface.
    ++d.version;
    d.gpuNewer = false;
    return D3D_OK;
}

Result BaseDevice::UpdateTexture(BaseTexture* source, BaseTexture* dest)
{
    if (logging())
        Log("UpdateTexture(#%u, #%u)", ResourceId(source), ResourceId(dest));
    // The casts accept plain 2D textures only; a cube texture or a null pointer comes out as null
    // and is refused below.
    auto* s = dynamic_cast<TextureImpl*>(source);
    auto* d = dynamic_cast<TextureImpl*>(dest);
    if (!s || !d || s->format() != d->format() || s->GetPool() != D3DPOOL_SYSTEMMEM || d->GetPool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    // Copies as many levels as both textures have, so chains of different length are accepted.
    for (uint32_t i = 0; i < d->GetLevelCount() && i < s->GetLevelCount(); ++i) {
        // The copy length is taken from the destination, so the sizes must agree or memcpy would
        // read or write past an image.
        if (s->level(i).Size() != d->level(i).Size())
            return D3DERR_INVALIDCALL;
        std::memcpy(d->level(i).Data(), s->level(i).Data(), d->level(i).Size());
        ++d->level(i).version;
    }
    return D3D_OK;
}

Result BaseDevice::ColorFill(Surface* surface, const Rect* rect, uint32_t color)
{
    if (logging())
        Log("ColorFill(#%u, 0x%08X)", ResourceId(surface), color);
    if (!surface)
        return D3DERR_INVALIDCALL;
    // Filled through a clear of the surface as the only target.
    SurfaceImpl* saved = m_targets[0];
    // The extra reference keeps the bound target alive while it is out of its slot; it is dropped
    // again once the target is back.
    saved->AddRef();
    const Viewport vp = m_viewport;
    // Swap is used instead of SetRenderTarget so that the fill leaves no extra entry in the log or
    // tape and does not move the viewport and scissor.
    Swap(m_targets[0], Impl(surface));
    const Result r = DoClear(rect ? 1 : 0, rect, D3DCLEAR_TARGET, color, 1.0f, 0);
    Swap(m_targets[0], saved);
    saved->Release();
    // Put back in case the clear changed it, so callers see the same viewport as before the fill.
    m_viewport = vp;
    return r;
}

// ---- Resources ----

Result BaseDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** vb, void*)
{
    // The creation methods below share one pattern: validate, null the output, ask CreationFailure
    // whether this call should fail, then allocate. The log line comes last because it includes
    // the new id, so refused creations are not logged here.
    if (!vb || length == 0)
        return D3DERR_INVALIDCALL;
    *vb = nullptr;
    if (const Result r = CreationFailure("CreateVertexBuffer"); Failed(r))
        return r;
    auto* b = new VertexBufferImpl(m_link, length, usage, fvf, D3DFMT_VERTEXDATA, pool);
    if (logging())
        Log("CreateVertexBuffer(%u, 0x%X, 0x%X, %u) = #%u", length, usage, fvf, uint32_t(pool), b->id());
    *vb = b;
    return D3D_OK;
}

Result BaseDevice::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib, void*)
{
    // Index buffers hold 16-bit or 32-bit indices; Draw derives the index size from this format
    // and treats anything but INDEX32 as 2 bytes wide.
    if (!ib || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *ib = nullptr;
    if (const Result r = CreationFailure("CreateIndexBuffer"); Failed(r))
        return r;
    auto* b = new IndexBufferImpl(m_link, length, usage, 0, format, pool);
    if (logging())
        Log("CreateIndexBuffer(%u, 0x%X, %u, %u) = #%u", length, usage, uint32_t(format), uint32_t(pool), b->id());
    *ib = b;
    return D3D_OK;
}

Result BaseDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool, Texture** texture, void*)
{
    // Textures used as render target or depth surface must live in the DEFAULT pool. Size limits
    // come from the caps given to the constructor, so scripted caps also change which textures can
    // be made.
    if (!texture || width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight ||
        !GetFormatInfo(format).known || ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (const Result r = CreationFailure("CreateTexture"); Failed(r))
        return r;
    auto* t = new TextureImpl(m_link, width, height, levels, usage, format, pool);
    if (logging())
        Log("CreateTexture(%u, %u, %u, 0x%X, %s, %u) = #%u", width, height, levels, usage, StateName(NameKind::Format, format).c_str(),
            uint32_t(pool), t->id());
    *texture = t;
    return D3D_OK;
}

Result BaseDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool, CubeTexture** texture, void*)
{
    // Faces are square, so the one edge length is compared with the maximum texture width.
    if (!texture || edge == 0 || edge > m_caps.MaxTextureWidth || !GetFormatInfo(format).known ||
        ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (const Result r = CreationFailure("CreateCubeTexture"); Failed(r))
        return r;
    auto* t = new CubeTextureImpl(m_link, edge, levels, usage, format, pool);
    if (logging())
        Log("CreateCubeTexture(%u, %u, 0x%X, %s, %u) = #%u", edge, levels, usage, StateName(NameKind::Format, format).c_str(), uint32_t(pool), t->id());
    *texture = t;
    return D3D_OK;
}

Result BaseDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t quality, bool lockable, Surface** surface, void*)
{
    // Depth formats are turned away here and belong to CreateDepthStencilSurface, which in turn
    // accepts nothing else.
    if (!surface || width == 0 || height == 0 || !GetFormatInfo(format).known || GetFormatInfo(format).depth)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (const Result r = CreationFailure("CreateRenderTarget"); Failed(r))
        return r;
    auto* s = new SurfaceImpl(m_link, format, width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality, lockable);
    if (logging())
        Log("CreateRenderTarget(%u, %u, %s, %u) = #%u", width, height, StateName(NameKind::Format, format).c_str(), multiSample, s->id());
    *surface = s;
    return D3D_OK;
}

Result BaseDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t quality, bool, Surface** surface, void*)
{
    if (!surface || width == 0 || height == 0 || !GetFormatInfo(format).depth)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (const Result r = CreationFailure("CreateDepthStencilSurface"); Failed(r))
        return r;
    // Created with the lockable argument false; the parameter that the caller passes in that
    // place, the discard flag in Direct3D 9, is ignored.
    auto* s = new SurfaceImpl(m_link, format, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality, false);
    if (logging())
        Log("CreateDepthStencilSurface(%u, %u, %s, %u) = #%u", width, height, StateName(NameKind::Format, format).c_str(), multiSample, s->id());
    *surface = s;
    return D3D_OK;
}

Result BaseDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface, void*)
{
    if (!surface || width == 0 || height == 0 || !GetFormatInfo(format).known || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (const Result r = CreationFailure("CreateOffscreenPlainSurface"); Failed(r))
        return r;
    // Usage 0 means that SetRenderTarget and SetDepthStencilSurface will refuse this surface. It
    // is single-sampled and lockable, and with the system-memory pool it can receive the data of
    // GetRenderTargetData.
    auto* s = new SurfaceImpl(m_link, format, width, height, 0, pool, 0, 0, true);
    if (logging())
        Log("CreateOffscreenPlainSurface(%u, %u, %s, %u) = #%u", width, height, StateName(NameKind::Format, format).c_str(), uint32_t(pool), s->id());
    *surface = s;
    return D3D_OK;
}

// Copies the elements up to the end marker, a Stream of 0xFF, which is not stored itself. The
// stream check matters later: Draw uses each element's stream number as an index into m_streams
// without testing it again.
Result BaseDevice::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl)
{
    if (!elements || !decl)
        return D3DERR_INVALIDCALL;
    *decl = nullptr;
    std::vector<VertexElement> list;
    for (uint32_t i = 0;; ++i) {
        if (i >= MAXD3DDECLLENGTH)
            return D3DERR_INVALIDCALL;  // no end marker within the limit
        if (elements[i].Stream == 0xFF)
            break;
        if (elements[i].Stream >= kMaxStreams || elements[i].Type >= D3DDECLTYPE_UNUSED)
            return D3DERR_INVALIDCALL;
        list.push_back(elements[i]);
    }
    auto* d = new VertexDeclarationImpl(m_link, std::move(list));
    // Reads the count from the new object, because the local list has been moved from.
    if (logging())
        Log("CreateVertexDeclaration(%zu) = #%u", d->elements.size(), d->id());
    *decl = d;
    return D3D_OK;
}

Result BaseDevice::CreateVertexShader(const uint32_t* function, VertexShader** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // The second argument selects the kind of shader, 0 for vertex and 1 for pixel. A result of 0
    // words means the code was not accepted, and nothing is allocated.
    const uint32_t words = ShaderBlobWords(function, 0);
    if (words == 0)
        return D3DERR_INVALIDCALL;
    auto* s = new VertexShaderImpl(m_link, function, words);
    // The backend sees the shader before the caller does and may reject it. The log then shows id
    // 0, and releasing the creation reference disposes of the object.
    const Result r = DoCreateVertexShader(*s);
    if (logging())
        Log("CreateVertexShader(%u words) = #%u", words, Succeeded(r) ? s->id() : 0);
    if (Failed(r)) {
        s->Release();
        return r;
    }
    *shader = s;
    return D3D_OK;
}

Result BaseDevice::CreatePixelShader(const uint32_t* function, PixelShader** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // Follows the same steps as CreateVertexShader, with kind 1.
    const uint32_t words = ShaderBlobWords(function, 1);
    if (words == 0)
        return D3DERR_INVALIDCALL;
    auto* s = new PixelShaderImpl(m_link, function, words);
    const Result r = DoCreatePixelShader(*s);
    if (logging())
        Log("CreatePixelShader(%u words) = #%u", words, Succeeded(r) ? s->id() : 0);
    if (Failed(r)) {
        s->Release();
        return r;
    }
    *shader = s;
    return D3D_OK;
}

Result BaseDevice::CreateQuery(QueryType type, Query** query)
{
    // Event and occlusion queries are the two types offered. The type is tested before the
    // pointer, so a call with a null pointer works as a support test and creates nothing.
    if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION)
        return D3DERR_NOTAVAILABLE;
    // A null out pointer asks whether the type is supported.
    if (!query)
        return D3D_OK;
    auto* q = new QueryImpl(m_link, type);
    if (logging())
        Log("CreateQuery(%u) = #%u", uint32_t(type), q->id());
    *query = q;
    return D3D_OK;
}

// ---- States ----

Result BaseDevice::SetRenderState(RenderState state, uint32_t value)
{
    if (logging())
        Log("SetRenderState(%s, %u)", StateName(NameKind::RenderState, state).c_str(), value);
    // The tape takes the raw numbers, and like the log it records the call before the range check.
    if (m_tape)
        m_tape->Add(CallTape::Op::SetRenderState, {uint32_t(state), value});
    // Guards the array access below. Any number within the range is stored, with no test of
    // whether it names a real state or whether the value makes sense for it.
    if (state >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    m_rs[state] = value;
    return D3D_OK;
}

Result BaseDevice::GetRenderState(RenderState state, uint32_t* value)
{
    if (state >= kRenderStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = m_rs[state];
    return D3D_OK;
}

Result BaseDevice::SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value)
{
    if (logging())
        Log("SetTextureStageState(%u, %s, %u)", stage, StateName(NameKind::TextureStageState, type).c_str(), value);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetTextureStageState, {stage, uint32_t(type), value});
    // Stage and type each index a dimension of m_tss, so both have to be in range.
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount)
        return D3DERR_INVALIDCALL;
    m_tss[stage][type] = value;
    return D3D_OK;
}

Result BaseDevice::GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value)
{
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = m_tss[stage][type];
    return D3D_OK;
}

Result BaseDevice::SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value)
{
    if (logging())
        Log("SetSamplerState(%u, %s, %u)", sampler, StateName(NameKind::SamplerState, type).c_str(), value);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetSamplerState, {sampler, uint32_t(type), value});
    // Sampler numbers are not array indices: SamplerSlot translates them and gives a negative
    // result for a number without a slot. Sampler states and textures use the same translation, so
    // they share slot numbers.
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || type >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    m_samp[slot][type] = value;
    return D3D_OK;
}

Result BaseDevice::GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || type >= kSamplerStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = m_samp[slot][type];
    return D3D_OK;
}

Result BaseDevice::SetTexture(uint32_t sampler, BaseTexture* texture)
{
    if (logging())
        Log("SetTexture(%u, #%u)", sampler, ResourceId(texture));
    if (m_tape)
        m_tape->Add(CallTape::Op::SetTexture, {sampler}, texture);
    const int slot = SamplerSlot(sampler);
    if (slot < 0)
        return D3DERR_INVALIDCALL;
    // The slot holds a reference, so a bound texture survives the caller's own Release until it is
    // replaced, unbound with null, or dropped by Reset.
    Swap(m_textures[slot], texture);
    return D3D_OK;
}

Result BaseDevice::GetTexture(uint32_t sampler, BaseTexture** texture)
{
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || !texture)
        return D3DERR_INVALIDCALL;
    *texture = m_textures[slot];
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

Result BaseDevice::SetTransform(uint32_t state, const Matrix* matrix)
{
    if (logging())
        Log("SetTransform(%u)", state);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetTransform, {state}, nullptr, matrix, sizeof(Matrix));
    // The table's size is the range check, so state numbers up to 511 are accepted.
    if (!matrix || state >= m_transforms.size())
        return D3DERR_INVALIDCALL;
    m_transforms[state] = *matrix;
    return D3D_OK;
}

Result BaseDevice::GetTransform(uint32_t state, Matrix* matrix)
{
    if (!matrix || state >= m_transforms.size())
        return D3DERR_INVALIDCALL;
    *matrix = m_transforms[state];
    return D3D_OK;
}

Result BaseDevice::SetMaterial(const Material* material)
{
    if (logging())
        Log("SetMaterial()");
    if (m_tape)
        m_tape->Add(CallTape::Op::SetMaterial, {}, nullptr, material, sizeof(Material));
    if (!material)
        return D3DERR_INVALIDCALL;
    m_material = *material;
    return D3D_OK;
}

Result BaseDevice::SetLight(uint32_t index, const Light* light)
{
    if (logging())
        Log("SetLight(%u, %u)", index, light ? light->Type : 0);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetLight, {index}, nullptr, light, sizeof(Light));
    // The index limit of 1024 keeps the vector from growing without bound, since the next step
    // allocates every slot up to the index.
    if (!light || index > 1024 || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // Both vectors grow together and keep equal length, which is why LightEnable needs to test
    // only m_lights. A newly set light stays off until it is enabled.
    if (index >= m_lights.size()) {
        m_lights.resize(index + 1);
        m_lightEnabled.resize(index + 1, false);
    }
    m_lights[index] = *light;
    return D3D_OK;
}

Result BaseDevice::LightEnable(uint32_t index, bool enable)
{
    if (logging())
        Log("LightEnable(%u, %d)", index, int(enable));
    if (m_tape)
        m_tape->Add(CallTape::Op::LightEnable, {index, uint32_t(enable)});
    if (index > 1024)
        return D3DERR_INVALIDCALL;
    if (index >= m_lights.size()) {
        // Enabling an unset light gives it the default directional light.
        Light light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = ColorValue{1, 1, 1, 0};
        light.Direction = Vector3{0, 0, 1};
        // Every slot added here gets the default light, but only the requested one changes its
        // flag: LightEnable(3, true) on an empty list makes lights 0 to 3 and turns on just the
        // last.
        m_lights.resize(index + 1, light);
        m_lightEnabled.resize(index + 1, false);
    }
    m_lightEnabled[index] = enable;
    return D3D_OK;
}

Result BaseDevice::SetClipPlane(uint32_t index, const float* plane)
{
    if (logging())
        Log("SetClipPlane(%u)", index);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetClipPlane, {index}, nullptr, plane, 4 * sizeof(float));
    // A plane is four floats. It is copied, so the caller's array need not outlive the call.
    if (!plane || index >= kMaxClipPlanes)
        return D3DERR_INVALIDCALL;
    std::memcpy(m_clipPlanes[index], plane, sizeof m_clipPlanes[index]);
    return D3D_OK;
}

Result BaseDevice::GetClipPlane(uint32_t index, float* plane)
{
    if (!plane || index >= kMaxClipPlanes)
        return D3DERR_INVALIDCALL;
    std::memcpy(plane, m_clipPlanes[index], sizeof m_clipPlanes[index]);
    return D3D_OK;
}

// Answers 1 pass if the current setup can be drawn, or an error naming the kind of operation that
// is not offered. The output stays 0 on those errors.
Result BaseDevice::ValidateDevice(uint32_t* passes)
{
    if (logging())
        Log("ValidateDevice()");
    if (!passes)
        return D3DERR_INVALIDCALL;
    *passes = 0;
    // A pixel shader replaces the cascade; otherwise every op up to the first disabled stage must be offered.
    if (!m_ps) {
        for (uint32_t s = 0; s < m_caps.MaxTextureBlendStages && s < kTextureStageCount; ++s) {
            const uint32_t colorOp = m_tss[s][D3DTSS_COLOROP], alphaOp = m_tss[s][D3DTSS_ALPHAOP];
            // A disabled color operation ends the cascade, so the states of later stages are not
            // looked at, nor is this stage's alpha operation.
            if (colorOp == D3DTOP_DISABLE)
                break;
            // Operation n is offered when bit n - 1 of the caps is set: MODULATE is 4 and needs
            // bit 3, value 8. The range test comes first, so the shift amount stays between 0 and
            // 25.
            if (colorOp < D3DTOP_DISABLE || colorOp > D3DTOP_LERP || !(m_caps.TextureOpCaps & (1u << (colorOp - 1))))
                return D3DERR_UNSUPPORTEDCOLOROPERATION;
            if (alphaOp < D3DTOP_DISABLE || alphaOp > D3DTOP_LERP || !(m_caps.TextureOpCaps & (1u << (alphaOp - 1))))
                return D3DERR_UNSUPPORTEDALPHAOPERATION;
        }
    }
    *passes = 1;
    return D3D_OK;
}

Result BaseDevice::SetSoftwareVertexProcessing(bool software)
{
    if (logging())
        Log("SetSoftwareVertexProcessing(%d)", int(software));
    m_softwareVP = software;
    return D3D_OK;
}

void BaseDevice::SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp)
{
    if (logging())
        Log("SetGammaRamp(%u, %u)", swapChain, flags);
    // The method returns nothing, so a wrong chain index or a null ramp is silently ignored and
    // the old ramp stays.
    if (swapChain != 0 || !ramp)
        return;
    m_gamma = *ramp;
    // The counter lets a reader notice a new ramp without comparing all 768 entries.
    ++m_gammaVersion;
}

void BaseDevice::GetGammaRamp(uint32_t swapChain, GammaRamp* ramp)
{
    if (swapChain == 0 && ramp)
        *ramp = m_gamma;
}

// Compares at the precision GammaLevel returns instead of the raw 16-bit entries, so a ramp counts
// as identity as soon as every input level from 0 to 255 maps to itself in all three channels.
bool BaseDevice::IsIdentityRamp(const GammaRamp& ramp)
{
    for (uint32_t i = 0; i < 256; ++i)
        if (GammaLevel(ramp.red, i) != i || GammaLevel(ramp.green, i) != i || GammaLevel(ramp.blue, i) != i)
            return false;
    return true;
}

Result BaseDevice::GetFrontBufferData(uint32_t swapChain, Surface* dest)
{
    if (logging())
        Log("GetFrontBufferData(%u, #%u)", swapChain, ResourceId(dest));
    if (swapChain != 0 || !dest)
        return D3DERR_INVALIDCALL;
    SurfaceImpl& d = *Impl(dest);
    const Image& back = m_backBuffer->image();
    // The destination is always A8R8G8B8 in system memory and has the back buffer's size; the
    // default implementation writes four bytes per pixel on that basis.
    if (d.GetPool() != D3DPOOL_SYSTEMMEM || d.image().format != D3DFMT_A8R8G8B8 || d.image().width != back.width || d.image().height != back.height)
        return D3DERR_INVALIDCALL;
    return DoGetFrontBufferData(d);
}

// Stands in for the screen by reading the back buffer and applying the gamma ramp, so the result
// shows colors as displayed, not as rendered.
Result BaseDevice::DoGetFrontBufferData(SurfaceImpl& dest)
{
    Image& back = m_backBuffer->image();
    if (back.format != D3DFMT_A8R8G8B8 && back.format != D3DFMT_X8R8G8B8)
        return D3DERR_INVALIDCALL;
    // The CPU copy must be brought up to date first, or the loop would convert stale pixels.
    if (back.gpuNewer)
        ReadBack(*m_backBuffer);
    Image& d = dest.image();
    const auto* src = reinterpret_cast<const uint8_t*>(back.Data());
    auto* out = reinterpret_cast<uint8_t*>(d.Data());
    // Walks whole 4-byte pixels and stops at the end of the shorter image.
    for (size_t i = 0; i + 4 <= d.Size() && i + 4 <= back.Size(); i += 4) {
        // A8R8G8B8 bytes in memory: blue, green, red, alpha.
        out[i + 0] = uint8_t(GammaLevel(m_gamma.blue, src[i + 0]));
        out[i + 1] = uint8_t(GammaLevel(m_gamma.green, src[i + 1]));
        out[i + 2] = uint8_t(GammaLevel(m_gamma.red, src[i + 2]));
        // The fourth byte of X8R8G8B8 carries no alpha, so it is replaced with opaque. Alpha never
        // goes through the ramp.
        out[i + 3] = back.format == D3DFMT_X8R8G8B8 ? 0xFF : src[i + 3];
    }
    ++d.version;
    return D3D_OK;
}

// ---- Shaders ----

Result BaseDevice::SetVertexShader(VertexShader* shader)
{
    if (logging())
        Log("SetVertexShader(#%u)", ResourceId(shader));
    if (m_tape)
        m_tape->Add(CallTape::Op::SetVertexShader, {}, shader);
    // Null is accepted and unbinds the shader. The constant registers belong to the device, so
    // they keep their values when shaders change.
    Swap(m_vs, Impl(shader));
    return D3D_OK;
}

Result BaseDevice::GetVertexShader(VertexShader** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = m_vs;
    if (m_vs)
        m_vs->AddRef();
    return D3D_OK;
}

Result BaseDevice::SetPixelShader(PixelShader* shader)
{
    if (logging())
        Log("SetPixelShader(#%u)", ResourceId(shader));
    if (m_tape)
        m_tape->Add(CallTape::Op::SetPixelShader, {}, shader);
    // Binding a pixel shader also changes ValidateDevice, which then skips the texture stage
    // checks.
    Swap(m_ps, Impl(shader));
    return D3D_OK;
}

Result BaseDevice::GetPixelShader(PixelShader** shader)
{
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = m_ps;
    if (m_ps)
        m_ps->AddRef();
    return D3D_OK;
}

namespace {

// Shared by the six constant setters. Width is the number of components per register, and start
// and count are in registers. Nothing is written unless the whole range fits.
template <class T>
Result SetRegisters(std::vector<T>& file, uint32_t width, uint32_t start, const T* data, uint32_t count)
{
    const uint32_t registers = uint32_t(file.size() / width);
    // Written as a subtraction because start + count could wrap around. With 256 registers, start
    // 250 and count 10 fail since only 6 remain; start 256 with count 0 passes and copies nothing.
    if (!data || start > registers || count > registers - start)
        return D3DERR_INVALIDCALL;
    std::memcpy(file.data() + size_t(start) * width, data, size_t(count) * width * sizeof(T));
    return D3D_OK;
}

} // namespace

Result BaseDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    if (logging())
        Log("SetVertexShaderConstantF(%u, %u)", start, count);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetVertexShaderConstantF, {start, count}, nullptr, data, Bytes(count, 16));
    const Result r = SetRegisters(m_vsF, 4, start, data, count);
    // A failed or empty call must not widen the range. Otherwise the range grows to one span
    // around all writes: registers 4 to 7 and then 20 give 4 up to but excluding 21, including the
    // untouched ones between.
    if (Succeeded(r) && count) {
        m_vsDirtyLo = std::min(m_vsDirtyLo, start);
        m_vsDirtyHi = std::max(m_vsDirtyHi, start + count);
    }
    return r;
}

Result BaseDevice::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    if (logging())
        Log("SetVertexShaderConstantI(%u, %u)", start, count);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetVertexShaderConstantI, {start, count}, nullptr, data, Bytes(count, 16));
    // Integer and boolean registers have no dirty range; only the float files are tracked.
    return SetRegisters(m_vsI, 4, start, data, count);
}

Result BaseDevice::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (logging())
        Log("SetVertexShaderConstantB(%u, %u)", start, count);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetVertexShaderConstantB, {start, count}, nullptr, data, Bytes(count, 4));
    // Width 1, since a boolean register is a single 32-bit value, which is also why the tape entry
    // counts 4 bytes per register instead of 16.
    return SetRegisters(m_vsB, 1, start, data, count);
}

Result BaseDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    if (logging())
        Log("SetPixelShaderConstantF(%u, %u)", start, count);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetPixelShaderConstantF, {start, count}, nullptr, data, Bytes(count, 16));
    const Result r = SetRegisters(m_psF, 4, start, data, count);
    // Same widening as for the vertex shader, on a separate range.
    if (Succeeded(r) && count) {
        m_psDirtyLo = std::min(m_psDirtyLo, start);
        m_psDirtyHi = std::max(m_psDirtyHi, start + count);
    }
    return r;
}

Result BaseDevice::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    if (logging())
        Log("SetPixelShaderConstantI(%u, %u)", start, count);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetPixelShaderConstantI, {start, count}, nullptr, data, Bytes(count, 16));
    return SetRegisters(m_psI, 4, start, data, count);
}

Result BaseDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (logging())
        Log("SetPixelShaderConstantB(%u, %u)", start, count);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetPixelShaderConstantB, {start, count}, nullptr, data, Bytes(count, 4));
    return SetRegisters(m_psB, 1, start, data, count);
}

// ---- Geometry ----

Result BaseDevice::SetVertexDeclaration(VertexDeclaration* decl)
{
    if (logging())
        Log("SetVertexDeclaration(#%u)", ResourceId(decl));
    if (m_tape)
        m_tape->Add(CallTape::Op::SetVertexDeclaration, {}, decl);
    Swap(m_decl, Impl(decl));
    // A declaration made from an FVF remembers its code, so binding it again restores the matching
    // m_fvf. One made from elements, or null, leaves no FVF in force.
    m_fvf = m_decl ? m_decl->fvf : 0;
    return D3D_OK;
}

Result BaseDevice::GetVertexDeclaration(VertexDeclaration** decl)
{
    if (!decl)
        return D3DERR_INVALIDCALL;
    *decl = m_decl;
    if (m_decl)
        m_decl->AddRef();
    return D3D_OK;
}

// Finds or builds the declaration for an FVF code, so repeated SetFVF calls with one code create a
// single object. The cache owns the creation reference for the life of the device; the returned
// pointer is borrowed, and binding it adds a separate reference.
VertexDeclarationImpl* BaseDevice::DeclForFvf(uint32_t fvf)
{
    for (VertexDeclarationImpl* d : m_fvfDecls)
        if (d->fvf == fvf)
            return d;
    std::vector<VertexElement> elements;
    if (!FvfToElements(fvf, &elements))
        return nullptr;
    auto* d = new VertexDeclarationImpl(m_link, std::move(elements), fvf);
    m_fvfDecls.push_back(d);
    return d;
}

Result BaseDevice::SetFVF(uint32_t fvf)
{
    if (logging())
        Log("SetFVF(0x%X)", fvf);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetFVF, {fvf});
    // Zero clears just the FVF code and leaves the current declaration bound, so drawing with it
    // remains possible.
    if (fvf == 0) {
        m_fvf = 0;
        return D3D_OK;
    }
    // Null means that FvfToElements could not translate the code. The previous declaration and
    // code then stay in force.
    VertexDeclarationImpl* d = DeclForFvf(fvf);
    if (!d)
        return D3DERR_INVALIDCALL;
    // An FVF replaces the declaration, as on the real device.
    Swap(m_decl, d);
    m_fvf = fvf;
    return D3D_OK;
}

Result BaseDevice::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride)
{
    if (logging())
        Log("SetStreamSource(%u, #%u, %u, %u)", stream, ResourceId(vb), offset, stride);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetStreamSource, {stream, offset, stride}, vb);
    if (stream >= kMaxStreams)
        return D3DERR_INVALIDCALL;
    // Offset and stride are stored unchecked, and a null buffer is allowed; Draw decides whether
    // they fit, once the declaration and vertex range are known.
    Swap(m_streams[stream].vb, Impl(vb));
    m_streams[stream].offset = offset;
    m_streams[stream].stride = stride;
    return D3D_OK;
}

Result BaseDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    if (logging())
        Log("SetStreamSourceFreq(%u, 0x%X)", stream, setting);
    if (m_tape)
        m_tape->Add(CallTape::Op::SetStreamSourceFreq, {stream, setting});
    // The top two bits are flags for indexed and instance data; the low 30 bits hold the count or
    // divider, which may not be zero. So 0x40000004 is accepted and 0x40000000 alone is not.
    if (stream >= kMaxStreams || (setting & 0x3FFFFFFF) == 0)
        return D3DERR_INVALIDCALL;
    m_streams[stream].frequency = setting;
    return D3D_OK;
}

Result BaseDevice::SetIndices(IndexBuffer* ib)
{
    if (logging())
        Log("SetIndices(#%u)", ResourceId(ib));
    if (m_tape)
        m_tape->Add(CallTape::Op::SetIndices, {}, ib);
    Swap(m_indices, Impl(ib));
    return D3D_OK;
}

// The common gate for all four draw methods. It refuses a draw outside a scene, without a
// declaration, with no primitives or with an unknown type; then it checks the bound buffers and
// passes the call to DoDraw.
Result BaseDevice::Draw(const DrawArgs& args)
{
    if (!m_inScene || !m_decl || args.primitiveCount == 0 || args.type < D3DPT_POINTLIST || args.type > D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDCALL;
    // With user-pointer vertices the bound streams and index buffer are not consulted, so neither
    // has to be set.
    if (!args.userVertices) {
        // Every stream the declaration reads must be set and long enough.
        for (const VertexElement& e : m_decl->elements) {
            const StreamSource& s = m_streams[e.Stream];
            if (!s.vb || s.vb->locked())
                return D3DERR_INVALIDCALL;
            // The length check covers plain draws from stream 0. An indexed draw's vertices depend
            // on index values not read here, and instance data does not advance per vertex.
            if (args.indexed || e.Stream != 0 || (s.frequency & D3DSTREAMSOURCE_INSTANCEDATA))
                continue;
            // End of the last byte read. With offset 0, start 2, 3 vertices, stride 20 and an
            // 8-byte element at offset 12, it is 4 * 20 + 12 + 8 = 100, so a 100-byte buffer is
            // just enough. The primitive test above makes vertexCount at least 1.
            const uint64_t end = uint64_t(s.offset) + uint64_t(args.startVertex + args.vertexCount - 1) * s.stride + e.Offset + DeclTypeSize(e.Type);
            if (end > s.vb->size())
                return D3DERR_INVALIDCALL;
        }
        if (args.indexed) {
            if (!m_indices || m_indices->locked())
                return D3DERR_INVALIDCALL;
            // For indexed draws vertexCount is the number of indices: starting at 6 with 2 listed
            // triangles needs 12 indices, or 24 bytes in the 16-bit format.
            const uint32_t indexSize = m_indices->format() == D3DFMT_INDEX32 ? 4 : 2;
            if (uint64_t(args.startIndex + args.vertexCount) * indexSize > m_indices->size())
                return D3DERR_INVALIDCALL;
        }
    }
    // Counts draws that passed the checks, whether or not DoDraw then succeeds.
    ++m_draws;
    return DoDraw(args);
}

Result BaseDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    if (logging())
        Log("DrawPrimitive(%u, %u, %u)", uint32_t(type), startVertex, primitiveCount);
    if (m_tape)
        m_tape->Add(CallTape::Op::DrawPrimitive, {uint32_t(type), startVertex, primitiveCount});
    DrawArgs a;
    a.type = type;
    a.primitiveCount = primitiveCount;
    a.vertexCount = VerticesForPrimitives(type, primitiveCount);
    a.startVertex = startVertex;
    return Draw(a);
}

Result BaseDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    if (logging())
        Log("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", uint32_t(type), baseVertex, minIndex, numVertices, startIndex, primitiveCount);
    // The tape stores unsigned words, so a negative base vertex goes in as its two's-complement
    // bits and has to be cast back when read.
    if (m_tape)
        m_tape->Add(CallTape::Op::DrawIndexedPrimitive, {uint32_t(type), uint32_t(baseVertex), minIndex, numVertices, startIndex, primitiveCount});
    DrawArgs a;
    a.type = type;
    a.indexed = true;
    a.primitiveCount = primitiveCount;
    // Here this is the number of indices to read, while numVertices is the caller's statement of
    // how many vertices they refer to.
    a.vertexCount = VerticesForPrimitives(type, primitiveCount);
    a.baseVertex = baseVertex;
    a.minIndex = minIndex;
    a.numVertices = numVertices;
    a.startIndex = startIndex;
    return Draw(a);
}

Result BaseDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride)
{
    if (logging())
        Log("DrawPrimitiveUP(%u, %u, %u)", uint32_t(type), primitiveCount, stride);
    // The vertex data is given to the tape along with its length, vertices times stride: one
    // listed triangle with stride 16 is 48 bytes.
    if (m_tape)
        m_tape->Add(CallTape::Op::DrawPrimitiveUP, {uint32_t(type), primitiveCount, stride}, nullptr, data, Bytes(VerticesForPrimitives(type, primitiveCount), stride));
    if (!data || stride == 0)
        return D3DERR_INVALIDCALL;
    DrawArgs a;
    a.type = type;
    a.primitiveCount = primitiveCount;
    a.vertexCount = VerticesForPrimitives(type, primitiveCount);
    a.userVertices = data;
    a.userStride = stride;
    // The result is kept because stream 0 is cleared whether or not the draw succeeded; callers
    // must bind it again before the next buffered draw.
    const Result r = Draw(a);
    // The real device forgets stream 0 after a user-pointer draw.
    Swap(m_streams[0].vb, static_cast<VertexBufferImpl*>(nullptr));
    m_streams[0].offset = m_streams[0].stride = 0;
    return r;
}

Result BaseDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount, const void* indices,
                                          Format indexFormat, const void* data, uint32_t stride)
{
    if (logging())
        Log("DrawIndexedPrimitiveUP(%u, %u, %u, %u, %u)", uint32_t(type), minIndex, numVertices, primitiveCount, stride);
    // Indices count from the start of the vertex data, so the recorded block must include the
    // vertices before minIndex: minIndex 4, 8 vertices and stride 16 make 192 bytes. The index
    // block follows with 2 or 4 bytes per index.
    if (m_tape)
        m_tape->Add(CallTape::Op::DrawIndexedPrimitiveUP, {uint32_t(type), minIndex, numVertices, primitiveCount, uint32_t(indexFormat), stride}, nullptr, data, Bytes(uint64_t(minIndex) + numVertices, stride), indices, Bytes(VerticesForPrimitives(type, primitiveCount), indexFormat == D3DFMT_INDEX32 ? 4 : 2));
    if (!data || !indices || stride == 0 || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    DrawArgs a;
    a.type = type;
    a.indexed = true;
    a.primitiveCount = primitiveCount;
    a.vertexCount = VerticesForPrimitives(type, primitiveCount);
    a.minIndex = minIndex;
    a.numVertices = numVertices;
    a.userVertices = data;
    a.userStride = stride;
    a.userIndices = indices;
    a.userIndexFormat = indexFormat;
    const Result r = Draw(a);
    // Stream 0 and the index buffer are both unbound afterwards, since this draw supplied its own
    // version of each. The other streams stay bound.
    Swap(m_streams[0].vb, static_cast<VertexBufferImpl*>(nullptr));
    m_streams[0].offset = m_streams[0].stride = 0;
    Swap(m_indices, static_cast<IndexBufferImpl*>(nullptr));
    return r;
}

// ---- Cursor ----

Result BaseDevice::SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image)
{
    if (logging())
        Log("SetCursorProperties(%u, %u, #%u)", hotX, hotY, ResourceId(image));
    if (!image || Impl(image)->image().format != D3DFMT_A8R8G8B8)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

void BaseDevice::SetCursorPosition(int32_t x, int32_t y, uint32_t flags)
{
    if (logging())
        Log("SetCursorPosition(%d, %d, %u)", x, y, flags);
}

bool BaseDevice::ShowCursor(bool show)
{
    if (logging())
        Log("ShowCursor(%d)", int(show));
    // Returns the previous visibility, not the new one, so that callers can restore it later.
    const bool was = m_cursorVisible;
    m_cursorVisible = show;
    return was;
}

} // namespace plat::d3d
