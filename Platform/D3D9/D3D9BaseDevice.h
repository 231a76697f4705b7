/*
 * Holds everything a D3D9 device needs to know between calls (render, texture, shader, stream and
 * target state) and separates the public device interface from the hardware work beneath it. A
 * caller uses the overridden interface methods, and a back end derives from the class and
 * overrides the protected hooks, most of which do nothing and report success by default. A draw is
 * described in one argument struct, which passes from the private draw step to the back end's
 * hook. Call text goes to an optional log and call data to an optional tape, both held by plain
 * pointer.
 */
#pragma once
// The device's state, validation and call log, shared by every back end. A
// back end overrides the Do* hooks that must touch real hardware and reads
// the current state when it draws.

#include <array>
#include <cstdarg>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/D3D9/D3D9CallTape.h"
#include "Platform/D3D9/D3D9Resources.h"

namespace plat::d3d {

// Text record of device calls, "Method(arg, arg)" each.
class CallLog {
public:
    // Takes the string by value and moves it in, so a temporary is stored without copying its
    // characters.
    void Add(std::string call) { m_calls.push_back(std::move(call)); }
    // Adds a printf-style call, cut to 255 characters.
    void AddFormatted(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void Clear() { m_calls.clear(); }
    size_t Size() const { return m_calls.size(); }
    // Returns the live list, not a snapshot: a later Add can move the strings and Clear destroys
    // them, so don't hold references to elements across either.
    const std::vector<std::string>& All() const { return m_calls; }
    // Calls of the named methods only, in order.
    std::vector<std::string> Only(std::initializer_list<std::string_view> methods) const;
    // Every call except those of the named methods.
    std::vector<std::string> Without(std::initializer_list<std::string_view> methods) const;
    // The result is a view and owns no characters, so keep the string passed in alive for as long
    // as the result is used.
    static std::string_view Method(const std::string& call);

private:
    std::vector<std::string> m_calls;
};

// One vertex stream binding. A null vb means nothing is bound, and a frequency of 1 is D3D9's
// ordinary setting without instancing.
struct StreamSource {
    VertexBufferImpl* vb = nullptr;
    uint32_t offset = 0, stride = 0, frequency = 1;
};

// Carries both buffered and user-pointer draws, so which fields matter depends on indexed and on
// whether the user pointers are set. Fields that don't apply keep their defaults.
struct DrawArgs {
    PrimitiveType type = D3DPT_TRIANGLELIST;
    bool indexed = false;
    uint32_t primitiveCount = 0;
    uint32_t vertexCount = 0;   // vertices (or indices when indexed) consumed
    uint32_t startVertex = 0;   // non-indexed
    // Added to each index after it is read: index 5 with a base of 100 fetches vertex 105. It is
    // signed because D3D9 allows a negative base, and minIndex and numVertices describe the index
    // range before the base is added.
    int32_t baseVertex = 0;     // indexed
    uint32_t minIndex = 0, numVertices = 0, startIndex = 0;
    // This is the caller's memory, not a copy. D3D9 callers may reuse it once the draw returns, so
    // a back end that defers work must copy the data first.
    const void* userVertices = nullptr;  // UP draws
    uint32_t userStride = 0;
    const void* userIndices = nullptr;
    Format userIndexFormat = D3DFMT_INDEX16;
};

// The count depends on the topology: 4 triangles take 12 vertices as a list but only 6 as a strip,
// because each triangle after the first shares two.
uint32_t VerticesForPrimitives(PrimitiveType type, uint32_t count);

class BaseDevice : public RefCounted<Device> {
public:
    // A null log turns logging off, which is what logging() tests. While this constructor runs the
    // derived part doesn't exist yet, so a virtual hook called from it would reach the version in
    // this class and not a back end's override.
    BaseDevice(const PresentParameters& params, const Caps& caps, CallLog* log);
    ~BaseDevice() override;

    // Called by resources.
    virtual void ReadBack(SurfaceImpl& surface);
    virtual void OnQueryBegin(QueryImpl&) {}
    virtual void OnQueryEnd(QueryImpl&) {}
    // S_OK is D3D9's answer for a finished query and S_FALSE for one still pending, so a back end
    // with real asynchronous queries must override this to make callers wait.
    virtual Result OnQueryPoll(QueryImpl&, uint32_t) { return S_OK; }

    // Lifecycle.
    Result TestCooperativeLevel() override;
    Result Reset(PresentParameters* params) override;
    // D3D9 scenes don't nest: each BeginScene needs its EndScene before the next one starts.
    // m_inScene holds which side of the pair the device is on.
    Result BeginScene() override;
    Result EndScene() override;
    Result Present(const Rect* source, const Rect* dest, void* window, const void* dirtyRegion) override;
    Result GetSwapChain(uint32_t index, SwapChain** swapChain) override;
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** surface) override;
    uint32_t GetAvailableTextureMem() override;
    Result GetDeviceCaps(Caps* caps) override;
    Result EvictManagedResources() override;

    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    // By D3D9 convention an object handed out by a getter carries a reference that the caller must
    // release. The other getters that return interfaces follow the same convention.
    Result GetRenderTarget(uint32_t index, Surface** surface) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result GetDepthStencilSurface(Surface** surface) override;
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    Result SetViewport(const Viewport* viewport) override;
    Result GetViewport(Viewport* viewport) override;
    Result SetScissorRect(const Rect* rect) override;
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect, uint32_t filter) override;
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override;
    Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint) override;
    Result UpdateTexture(BaseTexture* source, BaseTexture* dest) override;
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override;

    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** vb, void* shared) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib, void* shared) override;
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool, Texture** texture, void* shared) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool, CubeTexture** texture, void* shared) override;
    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t quality, bool lockable, Surface** surface, void* shared) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t quality, bool discard, Surface** surface, void* shared) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface, void* shared) override;
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) override;
    Result CreateVertexShader(const uint32_t* function, VertexShader** shader) override;
    Result CreatePixelShader(const uint32_t* function, PixelShader** shader) override;
    Result CreateQuery(QueryType type, Query** query) override;

    Result SetRenderState(RenderState state, uint32_t value) override;
    Result GetRenderState(RenderState state, uint32_t* value) override;
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override;
    Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) override;
    Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) override;
    Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) override;
    Result SetTexture(uint32_t sampler, BaseTexture* texture) override;
    Result GetTexture(uint32_t sampler, BaseTexture** texture) override;
    Result SetTransform(uint32_t state, const Matrix* matrix) override;
    Result GetTransform(uint32_t state, Matrix* matrix) override;
    Result SetMaterial(const Material* material) override;
    Result SetLight(uint32_t index, const Light* light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result SetClipPlane(uint32_t index, const float* plane) override;
    Result GetClipPlane(uint32_t index, float* plane) override;
    Result ValidateDevice(uint32_t* passes) override;
    Result SetSoftwareVertexProcessing(bool software) override;
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override;
    Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override;

    Result SetVertexShader(VertexShader* shader) override;
    Result GetVertexShader(VertexShader** shader) override;
    Result SetPixelShader(PixelShader* shader) override;
    Result GetPixelShader(PixelShader** shader) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    // D3D9 passes shader booleans as 32-bit integers, one per register, hence int32_t here and in
    // the m_vsB and m_psB stores.
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override;
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override;
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;

    Result SetVertexDeclaration(VertexDeclaration* decl) override;
    Result GetVertexDeclaration(VertexDeclaration** decl) override;
    Result SetFVF(uint32_t fvf) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) override;
    // D3D9 packs flags into the top two bits: 0x40000064 marks indexed geometry to be drawn 100
    // times, and 0x80000001 marks a stream that advances once per instance.
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result SetIndices(IndexBuffer* ib) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) override;
    Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount, const void* indices, Format indexFormat, const void* data, uint32_t stride) override;

    Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) override;
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override;
    bool ShowCursor(bool show) override;

    // Current state, for back ends and tests.
    uint32_t renderState(uint32_t state) const { return state < kRenderStateCount ? m_rs[state] : 0; }
    // Unlike renderState, this indexes the table with no range check, so stage must be below
    // kTextureStageCount and type below kTextureStageStateCount. The same goes for samplerState
    // and its own limits.
    uint32_t stageState(uint32_t stage, uint32_t type) const { return m_tss[stage][type]; }
    uint32_t samplerState(uint32_t slot, uint32_t type) const { return m_samp[slot][type]; }
    // The 8-bit level `ramp` gives channel value `v` (the top 8 bits of the 16-bit entry).
    static uint32_t GammaLevel(const uint16_t* ramp, uint32_t v) { return uint32_t(ramp[v & 0xFF]) >> 8; }
    static bool IsIdentityRamp(const GammaRamp& ramp);
    // Points into the vector's storage, so the pointer dies if the vector is ever resized. A
    // shader register is four floats, which puts register n at element 4 * n.
    const float* vertexConstants() const { return m_vsF.data(); }
    const float* pixelConstants() const { return m_psF.data(); }
    const PresentParameters& presentParameters() const { return m_params; }
    uint64_t drawCount() const { return m_draws; }
    // D3D9 expects default-pool resources to be released before Reset, so a count above zero shows
    // that some are still alive.
    int liveDefaultPoolResources() const { return m_link->defaultPoolCount; }
    // Appends every later state and draw call to `tape` (null: no tape).
    void SetCallTape(CallTape* tape) { m_tape = tape; }

protected:
    // Back-end hooks.
    virtual Result DoDraw(const DrawArgs&) { return D3D_OK; }
    // Returning success without doing anything lets the device run with no hardware behind it. An
    // override reports its own failure through the result.
    virtual Result DoClear(uint32_t, const Rect*, uint32_t, uint32_t, float, uint32_t) { return D3D_OK; }
    virtual Result DoPresent() { return D3D_OK; }
    virtual Result DoStretchRect(SurfaceImpl&, const Rect*, SurfaceImpl&, const Rect*, uint32_t) { return D3D_OK; }
    // The surface hooks take references, so null surfaces have to be turned away before the hook
    // is called.
    virtual Result DoGetRenderTargetData(SurfaceImpl& source, SurfaceImpl& dest);
    // Without a presenting back end the front image is the back buffer through the ramp.
    virtual Result DoGetFrontBufferData(SurfaceImpl& dest);
    virtual Result DoCreateVertexShader(VertexShaderImpl&) { return D3D_OK; }
    virtual Result DoCreatePixelShader(PixelShaderImpl&) { return D3D_OK; }
    virtual Result DoReset(const PresentParameters&) { return D3D_OK; }
    // Scripted answers of the recording back end.
    virtual Result CooperativeLevel() { return D3D_OK; }
    // D3D_OK means that no failure is asked for and creation may go on.
    virtual Result CreationFailure(const char*) { return D3D_OK; }

    // The attribute counts the hidden this as argument 1, so the format is 2 and the first value
    // is 3. Arguments are evaluated even when there is no log, so test logging() first if they are
    // costly to build.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool logging() const { return m_log != nullptr; }
    void CreateImplicitSurfaces();
    void ResetStates();

    // Shared ownership lets the link outlive the device for as long as another holder keeps a
    // copy.
    std::shared_ptr<DeviceLink> m_link;
    CallLog* m_log;
    CallTape* m_tape = nullptr;
    PresentParameters m_params;
    Caps m_caps;

    std::array<uint32_t, kRenderStateCount> m_rs{};
    uint32_t m_tss[kTextureStageCount][kTextureStageStateCount]{};
    uint32_t m_samp[kSamplerSlotCount][kSamplerStateCount]{};
    std::array<BaseTexture*, kSamplerSlotCount> m_textures{};
    // Has no size at this point, unlike the fixed arrays above, so it must be sized before it is
    // indexed.
    std::vector<Matrix> m_transforms;
    Material m_material{};
    std::vector<Light> m_lights;
    // vector<bool> packs its elements into bits, so one can't be bound to a bool& or have its
    // address taken as a bool*.
    std::vector<bool> m_lightEnabled;
    float m_clipPlanes[kMaxClipPlanes][4]{};
    VertexShaderImpl* m_vs = nullptr;
    PixelShaderImpl* m_ps = nullptr;
    VertexDeclarationImpl* m_decl = nullptr;
    uint32_t m_fvf = 0;
    std::array<StreamSource, kMaxStreams> m_streams{};
    IndexBufferImpl* m_indices = nullptr;
    // Four floats per register: setting 2 registers from register 10 covers elements 40 to 47. The
    // dirty bounds below start inverted, low at ~0u and high at 0, so that nothing counts as
    // changed and a min and max with the first range gives exactly that range.
    std::vector<float> m_vsF, m_psF;
    std::vector<int32_t> m_vsI, m_psI, m_vsB, m_psB;
    // Register ranges changed since the back end last uploaded them.
    uint32_t m_vsDirtyLo = ~0u, m_vsDirtyHi = 0, m_psDirtyLo = ~0u, m_psDirtyHi = 0;
    Viewport m_viewport{};
    Rect m_scissor{};
    GammaRamp m_gamma{};
    uint32_t m_gammaVersion = 0;  // counts SetGammaRamp calls, for back ends caching the ramp
    // The four slots match D3D9's limit on simultaneous render targets, so a valid index is 0 to
    // 3.
    std::array<SurfaceImpl*, 4> m_targets{};
    SurfaceImpl* m_depth = nullptr;
    // Kept apart from m_targets and m_depth, which hold what is bound now, so the device's own
    // surfaces stay known while others are bound.
    SurfaceImpl* m_backBuffer = nullptr;
    SurfaceImpl* m_autoDepth = nullptr;
    SwapChain* m_swapChain = nullptr;
    bool m_inScene = false;
    bool m_softwareVP = false;
    bool m_cursorVisible = false;
    uint64_t m_draws = 0;
    // The vector holds plain pointers and releases nothing by itself, so dropping an entry without
    // releasing it would leak the declaration.
    std::vector<VertexDeclarationImpl*> m_fvfDecls;  // cached FVF declarations

private:
    // Private and not virtual, so a back end can change how a draw is carried out through DoDraw
    // but not this shared step.
    Result Draw(const DrawArgs& args);
    VertexDeclarationImpl* DeclForFvf(uint32_t fvf);
    // Takes the slot by reference so the bound pointer itself can change. Where slots hold
    // references, the new object must gain its reference before the old one loses its own, or
    // rebinding the same object could destroy it.
    template <class T>
    static void Swap(T*& slot, T* value);
};

} // namespace plat::d3d
