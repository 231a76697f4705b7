/*
 * Declares the abstract interfaces that keep callers independent of the back end behind them. A
 * System answers adapter and format questions and creates a Device; the Device creates resources,
 * holds the current state and draws from it, so a draw call carries little more than a range and
 * relies on the targets, shaders, streams and states set before it. Objects are handed out as raw
 * pointers through out-parameters and given back with Release, while calls that can fail report
 * through Result. A lost device is polled with TestCooperativeLevel and brought back with Reset.
 */
#pragma once
// The 3D device layer as the engine's PC code calls it: a system object, a
// device and reference-counted resources. Back ends: recording, null and
// OpenGL (D3D9Recording.h, D3D9GL.h).

#include "Platform/D3D9/D3D9Types.h"

namespace plat::d3d {

class Device;

// Reference counting as the engine expects it: Release returns the count left
// and destroys the object at zero.
class Unknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    // Protected, so outside code cannot delete through an interface pointer: Release is the way to
    // give an object up, and the count decides when it dies.
    virtual ~Unknown() = default;
};

// Adds a type and a memory pool. Shaders, declarations, queries and swap chains have neither and
// derive straight from Unknown.
class Resource : public Unknown {
public:
    virtual ResourceType GetType() const = 0;
    virtual Pool GetPool() const = 0;
};

class VertexBuffer : public Resource {
public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(BufferDesc* desc) const = 0;
};

class IndexBuffer : public Resource {
public:
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
    virtual Result GetDesc(BufferDesc* desc) const = 0;
};

// A surface of a texture shares its container's reference count.
class Surface : public Resource {
public:
    virtual Result GetDesc(SurfaceDesc* desc) const = 0;
    // A null rect locks the whole image. With a rect, pBits points at its top left corner, but
    // Pitch is still the byte step between full image rows (block rows for compressed formats).
    virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class BaseTexture : public Resource {
public:
    virtual uint32_t GetLevelCount() const = 0;
};

class Texture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const = 0;
    // Takes a reference on the texture for the caller. Releasing the surface gives that reference
    // back, so a held level keeps the whole texture alive.
    virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
    // Locks the same image as LockRect on the level's surface, so a level locked one way refuses a
    // second lock the other way until it is unlocked.
    virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) = 0;
    virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
};

class VertexDeclaration : public Unknown {
public:
    // Copies up to *count elements including the end marker; *count gets the full length.
    virtual Result GetDeclaration(VertexElement* elements, uint32_t* count) const = 0;
};

class VertexShader : public Unknown {
public:
    virtual Result GetFunction(void* data, uint32_t* size) const = 0;
};

class PixelShader : public Unknown {
public:
    virtual Result GetFunction(void* data, uint32_t* size) const = 0;
};

// Used in steps: Issue with the end flag, then GetData until it stops answering S_FALSE. Asking
// before the end was issued is an invalid call.
class Query : public Unknown {
public:
    virtual QueryType GetType() const = 0;
    virtual uint32_t GetDataSize() const = 0;
    virtual Result Issue(uint32_t flags) = 0;
    // S_OK with the data, S_FALSE while the answer is not ready.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

class SwapChain : public Unknown {
public:
    virtual Result Present(const Rect* source, const Rect* dest, void* window, uint32_t flags) = 0;
    virtual Result GetBackBuffer(uint32_t index, uint32_t type, Surface** surface) = 0;
    virtual Result GetPresentParameters(PresentParameters* params) const = 0;
};

class Device : public Unknown {
public:
    // Lifecycle.
    virtual Result TestCooperativeLevel() = 0;
    // D3D9 expects default-pool resources to be released first. In the recording back end a reset
    // fails while the device still answers DEVICELOST; the caller waits for DEVICENOTRESET.
    virtual Result Reset(PresentParameters* params) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Present(const Rect* source, const Rect* dest, void* window, const void* dirtyRegion) = 0;
    virtual Result GetSwapChain(uint32_t index, SwapChain** swapChain) = 0;
    virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** surface) = 0;
    virtual uint32_t GetAvailableTextureMem() = 0;
    virtual Result GetDeviceCaps(Caps* caps) = 0;
    virtual Result EvictManagedResources() = 0;

    // Targets, clears, copies.
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    // By D3D9's rule a getter that returns an interface adds a reference, which the caller must
    // release.
    virtual Result GetRenderTarget(uint32_t index, Surface** surface) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    virtual Result GetDepthStencilSurface(Surface** surface) = 0;
    // With count 0 and null rects the whole viewport is cleared; flags choose which of colour,
    // depth and stencil are written.
    virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
    // D3D9 sets the viewport back to the full target when render target 0 changes, so set a
    // smaller one after SetRenderTarget, not before.
    virtual Result SetViewport(const Viewport* viewport) = 0;
    virtual Result GetViewport(Viewport* viewport) = 0;
    // Has an effect on drawing just while the scissor test render state is on.
    virtual Result SetScissorRect(const Rect* rect) = 0;
    virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect, uint32_t filter) = 0;
    virtual Result GetRenderTargetData(Surface* renderTarget, Surface* dest) = 0;
    // destPoint is an x, y pair in the destination; null means its top left corner.
    virtual Result UpdateSurface(Surface* source, const Rect* sourceRect, Surface* dest, const int32_t* destPoint) = 0;
    virtual Result UpdateTexture(BaseTexture* source, BaseTexture* dest) = 0;
    virtual Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) = 0;

    // Resources.
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool, VertexBuffer** vb, void* shared) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib, void* shared) = 0;
    // levels 0 asks for the full mip chain down to 1x1, and a larger count than that is cut to it:
    // 256x64 gives 9 levels for 0 or 20, and 3 for 3.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool, Texture** texture, void* shared) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool, CubeTexture** texture, void* shared) = 0;
    // A multisampled surface refuses LockRect even when lockable is set.
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t quality, bool lockable, Surface** surface, void* shared) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample, uint32_t quality, bool discard, Surface** surface, void* shared) = 0;
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool, Surface** surface, void* shared) = 0;
    // No count is passed: the array must finish with the D3DDECL_END marker.
    virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) = 0;
    // No size is passed because the blob holds its own length: its third word counts the words
    // that follow the three-word header.
    virtual Result CreateVertexShader(const uint32_t* function, VertexShader** shader) = 0;
    virtual Result CreatePixelShader(const uint32_t* function, PixelShader** shader) = 0;
    // In D3D9 a null query pointer asks whether the type is supported without creating anything.
    virtual Result CreateQuery(QueryType type, Query** query) = 0;

    // States.
    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    virtual Result GetRenderState(RenderState state, uint32_t* value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) = 0;
    virtual Result GetTextureStageState(uint32_t stage, TextureStageState type, uint32_t* value) = 0;
    virtual Result SetSamplerState(uint32_t sampler, SamplerState type, uint32_t value) = 0;
    virtual Result GetSamplerState(uint32_t sampler, SamplerState type, uint32_t* value) = 0;
    virtual Result SetTexture(uint32_t sampler, BaseTexture* texture) = 0;
    virtual Result GetTexture(uint32_t sampler, BaseTexture** texture) = 0;
    // World matrices for vertex blending are set here too, one state value per matrix, as
    // D3DTS_WORLDMATRIX(0..15).
    virtual Result SetTransform(uint32_t state, const Matrix* matrix) = 0;
    virtual Result GetTransform(uint32_t state, Matrix* matrix) = 0;
    virtual Result SetMaterial(const Material* material) = 0;
    virtual Result SetLight(uint32_t index, const Light* light) = 0;
    // Separate from SetLight, so a light can be switched off and on without giving its parameters
    // again.
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    // A user clip plane (a, b, c, d): points with a*x + b*y + c*z + d < 0 are
    // clipped, in world space for fixed-function vertices.
    virtual Result SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual Result GetClipPlane(uint32_t index, float* plane) = 0;
    // Whether the current texture-stage and render states draw in one pass
    // (`passes` gets 1), or the code of what the device cannot draw.
    virtual Result ValidateDevice(uint32_t* passes) = 0;
    virtual Result SetSoftwareVertexProcessing(bool software) = 0;
    // The ramp maps each 8-bit channel of the presented image to a 16-bit
    // level (its top 8 bits reach the screen); identity (i * 257) at creation.
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) = 0;
    // With the identity ramp, entry 255 holds 255 * 257 = 65535, whose top 8 bits are 255 again,
    // so the image is shown unchanged.
    virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) = 0;
    // The image last presented, as shown: the back buffer through the gamma
    // ramp, into a system-memory A8R8G8B8 surface of the back buffer's size.
    virtual Result GetFrontBufferData(uint32_t swapChain, Surface* dest) = 0;

    // Shaders and constants.
    virtual Result SetVertexShader(VertexShader* shader) = 0;
    virtual Result GetVertexShader(VertexShader** shader) = 0;
    // Null returns pixel work to the fixed texture-stage cascade, just as a null vertex shader
    // returns to fixed-function transform and lighting.
    virtual Result SetPixelShader(PixelShader* shader) = 0;
    virtual Result GetPixelShader(PixelShader** shader) = 0;
    // start and count are in registers of four floats: count 4 reads 16 floats from data.
    virtual Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    // Boolean registers take one integer each, not four, so count 4 reads 4 values.
    virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;

    // Geometry.
    virtual Result SetVertexDeclaration(VertexDeclaration* decl) = 0;
    virtual Result GetVertexDeclaration(VertexDeclaration** decl) = 0;
    // An FVF code is shorthand for a declaration over stream 0, so it and SetVertexDeclaration
    // replace each other; the last call wins.
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) = 0;
    // Drives instancing: one stream's setting holds the instance count and another's marks
    // per-instance data. The setting stays until changed, so put it back to 1 before ordinary
    // draws.
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual Result SetIndices(IndexBuffer* ib) = 0;
    // Counts primitives, not vertices: 10 triangles read 30 vertices as a list but 12 as a strip.
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    // baseVertex is added to each index after it is read and may be negative: index 5 with base
    // 100 fetches vertex 105. minIndex and numVertices describe the range before that addition.
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) = 0;
    // Vertices come from caller memory. D3D9 leaves stream 0 unset afterwards, so bind it again
    // before the next buffered draw; the indexed form drops the index buffer as well.
    virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* data, uint32_t stride) = 0;
    virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount, const void* indices, Format indexFormat, const void* data, uint32_t stride) = 0;

    // Cursor.
    virtual Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) = 0;
    // Returns whether the cursor was shown before the call, not whether the call worked.
    virtual bool ShowCursor(bool show) = 0;
};

class System : public Unknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* id) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, Format format) = 0;
    // mode runs from 0 to GetAdapterModeCount - 1 for the same adapter and format.
    virtual Result EnumAdapterModes(uint32_t adapter, Format format, uint32_t mode, DisplayMode* out) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
    virtual Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, Format adapterFormat, Format backBufferFormat, bool windowed) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, Format adapterFormat, uint32_t usage, ResourceType type, Format format) = 0;
    // The number of quality levels returned bounds the quality argument at creation: it may be 0
    // to that number minus 1.
    virtual Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, Format format, bool windowed, uint32_t multiSample, uint32_t* qualityLevels) = 0;
    virtual Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, Format adapterFormat, Format renderTargetFormat, Format depthFormat) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) = 0;
    // The device may outlive the caller's reference to the system: the recording device holds one
    // of its own until it is destroyed.
    virtual Result CreateDevice(uint32_t adapter, uint32_t deviceType, void* focusWindow, uint32_t behaviorFlags, PresentParameters* params, Device** device) = 0;
};

// Vendor ids with behaviour attached in the engine.
constexpr uint32_t kVendor10DE = 0x10DE;
constexpr uint32_t kVendor1002 = 0x1002;
// What the OpenGL back end reports: neither of the above.
constexpr uint32_t kVendorNeutral = 0x5746;

} // namespace plat::d3d
