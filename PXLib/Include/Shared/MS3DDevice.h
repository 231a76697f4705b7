#pragma once
// The device layer: the engine's most frequent device requests go through one
// object. Draws take vertex or index counts and derive the primitive count;
// vertex, index and texture resources are made into small records (textures
// counted in the estimated texture memory in use); render targets, the depth
// surface, clears and format checks are forwarded.

#include "Platform/D3D9/D3D9Interfaces.h"

#include <cstdint>
#include <memory>

// A vertex-buffer record. A dynamic buffer (usage D3DUSAGE_DYNAMIC) is written
// through its shadow copy: lock hands out `data` without touching the device
// and unlock uploads the locked range into the buffer.
struct tMS3DVertexBuffer {
    uint32_t count = 0;
    uint32_t usage = 0;
    plat::d3d::VertexBuffer* buffer = nullptr;
    void* data = nullptr;  // the shadow copy of a dynamic buffer, else null
    uint32_t size = 0;     // bytes: count x stride
    std::unique_ptr<uint8_t[]> shadow;
    uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
    bool locked = false;
};

// An index-buffer record.
struct tMS3DIndexBuffer {
    plat::d3d::IndexBuffer* buffer = nullptr;
    uint32_t size = 0;  // bytes
};

// A texture record.
struct tMS3DTexture {
    plat::d3d::BaseTexture* texture = nullptr;  // a plain or a cube texture
    uint32_t reserved = 0;
    uint32_t size = 0;  // estimated bytes, counted in the texture-memory total
};

class tMS3DDevice {
public:
    explicit tMS3DDevice(plat::d3d::Device* device);
    plat::d3d::Device* GetD3DDevice() const { return m_device; }
    // The pixel shader version of the device's caps (low 16 bits; 0 without
    // pixel shaders), read once when the object is made.
    uint32_t PixelShaderVersion() const { return m_pixelShaderVersion; }

    plat::d3d::Result DrawPrimitive(plat::d3d::PrimitiveType type, uint32_t startVertex, uint32_t vertexCount);
    plat::d3d::Result DrawIndexedPrimitive(plat::d3d::PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                           uint32_t vertexCount, uint32_t startIndex, uint32_t indexCount);

    plat::d3d::Result CreateVertexBuffer(uint32_t count, uint32_t stride, uint32_t usage, uint32_t fvf,
                                         plat::d3d::Pool pool, tMS3DVertexBuffer* record);
    plat::d3d::Result CreateIndexBuffer(uint32_t size, uint32_t usage, plat::d3d::Format format, plat::d3d::Pool pool,
                                        tMS3DIndexBuffer* record);
    // The record holds the estimated size, added to the texture-memory total.
    plat::d3d::Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    plat::d3d::Format format, plat::d3d::Pool pool, tMS3DTexture* record);
    // The six faces are counted.
    plat::d3d::Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, plat::d3d::Format format,
                                        plat::d3d::Pool pool, tMS3DTexture* record);

    plat::d3d::Result SetRenderTarget(plat::d3d::Surface* surface);
    plat::d3d::Result SetDepthStencilSurface(plat::d3d::Surface* surface);
    plat::d3d::Result GetDepthStencilSurface(plat::d3d::Surface** surface);
    // Whether a texture of the format and usage can be made (the format may be
    // replaced by the nearest one the device holds).
    plat::d3d::Result CheckTextureRequirements(uint32_t usage, plat::d3d::Format* format, plat::d3d::Pool pool);
    // Vertex-shader constants reach both processing paths of a mixed device:
    // sent with software processing on (switched for the call when off).
    plat::d3d::Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    plat::d3d::Result Clear(uint32_t rectCount, const plat::d3d::Rect* rects, uint32_t flags, uint32_t colour, float z,
                            uint32_t stencil);

private:
    plat::d3d::Device* m_device;
    uint32_t m_pixelShaderVersion = 0;
};

// The one device object: made on the first call with the device, the same
// object after. Null while there is no device.
tMS3DDevice* MS3DDevice_Create(plat::d3d::Device* device);
void MS3DDevice_Destroy();
// The current device object, or null.
tMS3DDevice* MS3DDevice_Get();
// The device's caps from its creation; safe from any thread. False without a device.
bool MS3DDevice_GetCaps(plat::d3d::Caps* out);
// The pixel shader version (low 16 bits) of `device`: the device object's
// copy when it wraps that device, else asked of the device; 0 without one.
uint32_t MS3DDevice_PixelShaderVersion(plat::d3d::Device* device);

// Primitives drawn from n vertices / n indices (divisions truncate; other
// types 0).
uint32_t MS3DDevice_PrimitivesFromVertices(plat::d3d::PrimitiveType type, uint32_t count);
uint32_t MS3DDevice_PrimitivesFromIndices(plat::d3d::PrimitiveType type, uint32_t count);

// E_FAIL without a buffer. A dynamic record hands out its shadow copy at
// `offset`; unlock then uploads the locked range (size 0: to the end).
plat::d3d::Result MS3DDevice_LockVertexBuffer(tMS3DVertexBuffer* record, uint32_t offset, uint32_t size, void** data,
                                              uint32_t flags);
plat::d3d::Result MS3DDevice_UnlockVertexBuffer(tMS3DVertexBuffer* record);

// A texture made through the current device layer; without one nothing is made.
plat::d3d::Result MS3DDevice_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                           plat::d3d::Format format, plat::d3d::Pool pool, tMS3DTexture* record);
plat::d3d::Result MS3DDevice_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                               plat::d3d::Format format, plat::d3d::Pool pool, tMS3DTexture* record);

// Counts a plain texture made outside the device layer (by the texture
// functions, from an image file) in the total, by its top level and level
// count; MS3DDevice_ReleaseTexture gives it back.
void MS3DDevice_CountTexture(tMS3DTexture* record);

// Release the resource, if any, and clear the record; a second release does nothing.
void MS3DDevice_ReleaseVertexBuffer(tMS3DVertexBuffer* record);
void MS3DDevice_ReleaseIndexBuffer(tMS3DIndexBuffer* record);
void MS3DDevice_ReleaseTexture(tMS3DTexture* record);

// Estimated bytes of a texture: format bits / 8 x width x height for the top
// level, each further level a quarter of the previous; levels 0 is the full chain.
uint32_t MS3D_EstimateTextureSize(uint32_t width, uint32_t height, uint32_t levels, plat::d3d::Format format);
// Estimated bytes of all textures made through the records and not released.
int64_t MS3D_GetTextureMemory();

// Vertex-shader constants through the device layer (as the method above);
// without a device layer straight to `device`.
plat::d3d::Result MS3D_SetVertexShaderConstantF(plat::d3d::Device* device, uint32_t start, const float* data,
                                                uint32_t count);

// The Direct3D device of the device layer; null while there is none.
plat::d3d::Device* MS3D_GetDevice();
// A transform (D3DTS_*) set on that device; D3DERR_INVALIDCALL without one.
plat::d3d::Result MS3D_SetTransform(uint32_t state, const plat::d3d::Matrix* matrix);

// Vertex declarations shared by every user of the same element array (20
// elements of 8 bytes, the end element and the zeros after it included), one
// record each, counted by reference. Drawing-thread only.
constexpr int kMS3D_DeclarationElements = 20;
// The declaration for `elements`: the shared one with one more reference, or
// made on `device` for the first user. The device's error when it refuses.
plat::d3d::Result MS3D_AcquireVertexDeclaration(plat::d3d::Device* device, const plat::d3d::VertexElement* elements,
                                                plat::d3d::VertexDeclaration** out);
// Drops one reference of the record whose element array equals `elements`;
// the last one unlinks the record and releases its declaration. False when
// no record has these elements.
bool MS3D_ReleaseVertexDeclaration(const plat::d3d::VertexElement* elements);
// Live shared declarations.
int32_t MS3D_GetVertexDeclarationCount();

// The engine's default near and far distances.
float MS3D_GetNearDistance();
float MS3D_GetFarDistance();

// Stream, index and shader state passed to the device object's device.
// The declaration and shader setters keep the object last set and skip the
// device call when the same one (null included) is set again. A kept object
// holds a reference, so its address cannot be reused by another object while
// it is kept. The records are cleared when the device object is made, reset
// or destroyed, and by code that changes these states without them; after a
// clear the next set of each state reaches the device. Drawing-thread only.
// Binds the buffer from its start (offset 0); the device's result.
plat::d3d::Result MS3D_SetStreamSource(tMS3DDevice* device, uint32_t stream, plat::d3d::VertexBuffer* buffer,
                                       uint32_t stride);
plat::d3d::Result MS3D_SetIndices(tMS3DDevice* device, plat::d3d::IndexBuffer* buffer);
void MS3D_SetVertexDeclaration(tMS3DDevice* device, plat::d3d::VertexDeclaration* declaration);
void MS3D_SetVertexShader(tMS3DDevice* device, plat::d3d::VertexShader* shader);
void MS3D_SetPixelShader(tMS3DDevice* device, plat::d3d::PixelShader* shader);
// The fixed-function vertex format: forgets the kept declaration, then sets the format.
plat::d3d::Result MS3D_SetFVF(tMS3DDevice* device, uint32_t fvf);
// Forgets the three kept objects and drops their references.
void MS3D_ClearStateRecords();
// Counts the clears: a record of another kind (a shader constant the device
// was last given) holds while the count is unchanged.
uint64_t MS3D_StateRecordSerial();
