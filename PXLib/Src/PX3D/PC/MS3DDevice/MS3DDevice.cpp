/*
 * Keeps a single device layer for the program and puts bookkeeping around the Direct3D 9 calls
 * made through it. Creation fills records held by the caller, and the matching release functions
 * empty them again, which keeps the texture memory total in step. Dynamic vertex buffers are
 * written through a memory copy that reaches the device at unlock. Vertex declarations are shared
 * by content in a counted list, and the device caps are copied at creation; each has its own lock
 * because more than one thread uses it.
 */
#include "MS3DDevice.h"

#include "MS3DState.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3DX/D3DXTexture.h"

#include <atomic>
#include <cstring>
#include <mutex>

using namespace plat::d3d;

namespace {
tMS3DDevice* g_device = nullptr;
std::atomic<int64_t> g_textureMemory{0};

// The device's caps as they were at creation, for the loading thread: it
// never touches the device itself, which the main thread may release.
std::mutex g_capsLock;
Caps g_caps;
bool g_haveCaps = false;

// Halves the longer side until it is 1: 256 by 64 gives 9 levels, 256 down to 1. A size of 0 still
// gives one level.
uint32_t FullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t side = width > height ? width : height; side > 1; side >>= 1)
        ++levels;
    return levels;
}

// Adds to the total without taking off what the record counted before, so a caller counting a
// record again must subtract its old size first.
void CountTexture(tMS3DTexture* record, uint32_t bytes)
{
    record->size = bytes;
    g_textureMemory += bytes;
}
}  // namespace

// Only the first call with a device creates the layer; later calls return the existing one and
// ignore their argument until it is destroyed.
tMS3DDevice* MS3DDevice_Create(Device* device)
{
    if (!g_device && device) {
        // Forgets the declaration and shaders kept from earlier, so that the first set of each on
        // the new device is not skipped as a repeat.
        MS3D_ClearStateRecords();
        g_device = new tMS3DDevice(device);
        Caps caps;
        // The device is asked before the lock is taken, so a thread waiting for the caps waits
        // only for the copy.
        const bool have = device->GetDeviceCaps(&caps) == D3D_OK;
        std::lock_guard<std::mutex> hold(g_capsLock);
        g_caps = caps;
        g_haveCaps = have;
    }
    return g_device;
}

void MS3DDevice_Destroy()
{
    {
        // Withdraws the caps first, so a thread asking during the teardown is told there are none.
        std::lock_guard<std::mutex> hold(g_capsLock);
        g_haveCaps = false;
    }
    // The state records hold references to a declaration and shaders; they are dropped while the
    // layer still exists.
    MS3D_ClearStateRecords();
    delete g_device;
    g_device = nullptr;
}

Device* MS3D_GetDevice()
{
    return g_device ? g_device->GetD3DDevice() : nullptr;
}

Result MS3D_SetTransform(uint32_t state, const Matrix* matrix)
{
    Device* device = MS3D_GetDevice();
    return device && matrix ? device->SetTransform(state, matrix) : D3DERR_INVALIDCALL;
}

namespace {

// One list entry for each distinct element array. The array is the key, and refs counts acquires
// not yet released, separately from the reference count of the Direct3D object.
struct tSharedDeclaration {
    int32_t refs = 0;
    tSharedDeclaration* next = nullptr;
    VertexElement elements[kMS3D_DeclarationElements] = {};
    VertexDeclaration* declaration = nullptr;
};
static_assert(sizeof(VertexElement) == 8, "a vertex element is 8 bytes");
// The compares and copies below cover all 160 bytes, 20 elements of 8. Callers must pass a full
// array, with the same bytes after the end marker each time, or equal layouts will not be matched.
static_assert(sizeof(tSharedDeclaration::elements) == 160, "a declaration array is 160 bytes");

// The drawing thread acquires declarations; a mesh whose file the loading
// thread reads again releases its own there, so the list is locked.
std::mutex g_declarationsLock;
tSharedDeclaration* g_declarations = nullptr;
int32_t g_declarationCount = 0;

}  // namespace

// Each successful acquire needs one MS3D_ReleaseVertexDeclaration with the same elements. The
// returned pointer carries no reference of its own, so the caller must not call Release on it.
Result MS3D_AcquireVertexDeclaration(Device* device, const VertexElement* elements, VertexDeclaration** out)
{
    *out = nullptr;
    std::lock_guard<std::mutex> lock(g_declarationsLock);
    tSharedDeclaration* shared = g_declarations;
    while (shared && std::memcmp(shared->elements, elements, sizeof(shared->elements)) != 0)
        shared = shared->next;
    if (!shared) {
        // A device is needed only to create; an array already on the list is served without one.
        if (!device)
            return D3DERR_INVALIDCALL;
        VertexDeclaration* declaration = nullptr;
        // Runs under the lock, so two threads cannot both miss the same array and create it twice.
        // A failure leaves the list and the count unchanged.
        const Result r = device->CreateVertexDeclaration(elements, &declaration);
        if (Failed(r))
            return r;
        shared = new tSharedDeclaration;
        std::memcpy(shared->elements, elements, sizeof(shared->elements));
        shared->declaration = declaration;
        shared->next = g_declarations;
        g_declarations = shared;
        ++g_declarationCount;
    }
    ++shared->refs;
    *out = shared->declaration;
    return D3D_OK;
}

bool MS3D_ReleaseVertexDeclaration(const VertexElement* elements)
{
    std::lock_guard<std::mutex> lock(g_declarationsLock);
    // Walks by the address of the link, so the first entry is unlinked by the same assignment as a
    // later one.
    tSharedDeclaration** link = &g_declarations;
    while (*link && std::memcmp((*link)->elements, elements, sizeof((*link)->elements)) != 0)
        link = &(*link)->next;
    tSharedDeclaration* shared = *link;
    if (!shared)
        return false;
    if (--shared->refs <= 0) {
        *link = shared->next;
        --g_declarationCount;
        if (shared->declaration)
            shared->declaration->Release();
        delete shared;
    }
    return true;
}

int32_t MS3D_GetVertexDeclarationCount()
{
    std::lock_guard<std::mutex> lock(g_declarationsLock);
    return g_declarationCount;
}

// Leaves the output untouched when no caps are held. A null output is allowed and just asks
// whether there are any.
bool MS3DDevice_GetCaps(Caps* out)
{
    std::lock_guard<std::mutex> hold(g_capsLock);
    if (g_haveCaps && out)
        *out = g_caps;
    return g_haveCaps;
}

tMS3DDevice* MS3DDevice_Get()
{
    return g_device;
}

tMS3DDevice::tMS3DDevice(Device* device) : m_device(device)
{
    Caps caps;
    // Keeps the low 16 bits, major version in the high byte and minor in the low: 0xFFFF0300
    // becomes 0x0300. If the caps cannot be read, the member keeps its initial value.
    if (device && device->GetDeviceCaps(&caps) == D3D_OK)
        m_pixelShaderVersion = caps.PixelShaderVersion & 0xFFFF;
}

uint32_t MS3DDevice_PixelShaderVersion(Device* device)
{
    if (!device)
        return 0;
    // The layer's own device is answered from the value stored at construction; another device is
    // asked for its caps.
    if (g_device && g_device->GetD3DDevice() == device)
        return g_device->PixelShaderVersion();
    Caps caps;
    return device->GetDeviceCaps(&caps) == D3D_OK ? caps.PixelShaderVersion & 0xFFFF : 0;
}

uint32_t MS3DDevice_PrimitivesFromVertices(PrimitiveType type, uint32_t count)
{
    // Points are handled here because the index version gives 0 for them: Direct3D 9 has no
    // indexed point lists.
    if (type == D3DPT_POINTLIST)
        return count;
    return MS3DDevice_PrimitivesFromIndices(type, count);
}

// Leftover indices are dropped: 7 make 3 lines or 2 list triangles, while a strip or fan of 7
// makes 5. The test for at least 2 stops the unsigned subtraction from wrapping.
uint32_t MS3DDevice_PrimitivesFromIndices(PrimitiveType type, uint32_t count)
{
    switch (type) {
    case D3DPT_LINELIST:
        return count / 2;
    case D3DPT_TRIANGLELIST:
        return count / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count >= 2 ? count - 2 : 0;
    default:
        return 0;
    }
}

Result tMS3DDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t vertexCount)
{
    return m_device->DrawPrimitive(type, startVertex, MS3DDevice_PrimitivesFromVertices(type, vertexCount));
}

Result tMS3DDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                         uint32_t vertexCount, uint32_t startIndex, uint32_t indexCount)
{
    return m_device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex,
                                          MS3DDevice_PrimitivesFromIndices(type, indexCount));
}

// The record is changed only on success. It should be empty on entry, since a buffer already in it
// would be overwritten without being released.
Result tMS3DDevice::CreateVertexBuffer(uint32_t count, uint32_t stride, uint32_t usage, uint32_t fvf, Pool pool,
                                       tMS3DVertexBuffer* record)
{
    if (!record)
        return D3DERR_INVALIDCALL;
    // Multiplied in 64 bits, because 65536 vertices of 65536 bytes would wrap to 0 in 32 and pass
    // as a tiny buffer.
    const uint64_t bytes = uint64_t(count) * stride;
    if (bytes > 0xFFFFFFFFu)
        return D3DERR_INVALIDCALL;
    VertexBuffer* buffer = nullptr;
    const Result r = m_device->CreateVertexBuffer(uint32_t(bytes), usage, fvf, pool, &buffer, nullptr);
    if (Failed(r) || !buffer)
        return Failed(r) ? r : E_FAIL;
    record->count = count;
    record->usage = usage;
    record->buffer = buffer;
    record->size = uint32_t(bytes);
    record->locked = false;
    if (usage & D3DUSAGE_DYNAMIC) {
        // The copy that locks hand out. At least one byte is allocated, so the data pointer is
        // valid even for an empty buffer.
        record->shadow = std::make_unique<uint8_t[]>(bytes ? bytes : 1);
        record->data = record->shadow.get();
    }
    return r;
}

Result tMS3DDevice::CreateIndexBuffer(uint32_t size, uint32_t usage, Format format, Pool pool,
                                      tMS3DIndexBuffer* record)
{
    if (!record)
        return D3DERR_INVALIDCALL;
    IndexBuffer* buffer = nullptr;
    const Result r = m_device->CreateIndexBuffer(size, usage, format, pool, &buffer, nullptr);
    if (Failed(r) || !buffer)
        return Failed(r) ? r : E_FAIL;
    record->buffer = buffer;
    record->size = size;
    return r;
}

Result tMS3DDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                  Pool pool, tMS3DTexture* record)
{
    if (!record)
        return D3DERR_INVALIDCALL;
    Texture* texture = nullptr;
    const Result r = m_device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr);
    // Stored before the result is checked, so a failed creation normally leaves a null texture
    // here, unlike the buffer functions, which leave the record alone.
    record->texture = texture;
    if (Succeeded(r) && texture)
        CountTexture(record, MS3D_EstimateTextureSize(width, height, levels, format));
    return r;
}

Result tMS3DDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                      tMS3DTexture* record)
{
    if (!record)
        return D3DERR_INVALIDCALL;
    CubeTexture* texture = nullptr;
    const Result r = m_device->CreateCubeTexture(edge, levels, usage, format, pool, &texture, nullptr);
    record->texture = texture;
    // The estimate covers one face with its levels; a cube has six.
    if (Succeeded(r) && texture)
        CountTexture(record, MS3D_EstimateTextureSize(edge, edge, levels, format) * 6);
    return r;
}

Result tMS3DDevice::SetRenderTarget(Surface* surface)
{
    return m_device->SetRenderTarget(0, surface);
}

Result tMS3DDevice::SetDepthStencilSurface(Surface* surface)
{
    return m_device->SetDepthStencilSurface(surface);
}

Result tMS3DDevice::GetDepthStencilSurface(Surface** surface)
{
    return m_device->GetDepthStencilSurface(surface);
}

// Passes null for width, height and level count, so only the format is checked and, where needed,
// replaced through the pointer.
Result tMS3DDevice::CheckTextureRequirements(uint32_t usage, Format* format, Pool pool)
{
    return D3DXCheckTextureRequirements(m_device, nullptr, nullptr, nullptr, usage, format, pool);
}

Result tMS3DDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    const bool switched = machine && machine->EnterSoftwareVertexProcessing();
    const Result r = m_device->SetVertexShaderConstantF(start, data, count);
    // Undone only when the call above reported a switch; otherwise the processing mode is left as
    // it was found.
    if (switched)
        machine->SetSoftwareVertexProcessing(false);
    return r;
}

// Calls for the layer's device go through its method to get the processing switch; another device
// is called directly.
Result MS3D_SetVertexShaderConstantF(Device* device, uint32_t start, const float* data, uint32_t count)
{
    tMS3DDevice* layer = MS3DDevice_Get();
    if (layer && layer->GetD3DDevice() == device)
        return layer->SetVertexShaderConstantF(start, data, count);
    return device ? device->SetVertexShaderConstantF(start, data, count) : D3DERR_INVALIDCALL;
}

Result tMS3DDevice::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                          uint32_t stencil)
{
    return m_device->Clear(rectCount, rects, flags, colour, z, stencil);
}

// For a dynamic buffer the pointer leads into the memory copy, and the device buffer is not
// touched until unlock. The record remembers one range, so each lock must be unlocked before the
// next.
Result MS3DDevice_LockVertexBuffer(tMS3DVertexBuffer* record, uint32_t offset, uint32_t size, void** data,
                                   uint32_t flags)
{
    if (!record || !record->buffer || !data)
        return E_FAIL;
    if (!(record->usage & D3DUSAGE_DYNAMIC))
        return record->buffer->Lock(offset, size, data, flags);
    // The offset is tested first, so the subtraction after it cannot wrap.
    if (offset > record->size || size > record->size - offset)
        return D3DERR_INVALIDCALL;
    record->lockOffset = offset;
    // Size 0 means the rest of the buffer: offset 40 in 100 bytes locks 60.
    record->lockSize = size ? size : record->size - offset;
    // Read-only is removed because unlock writes the range to the device buffer whatever the
    // caller did with it.
    record->lockFlags = flags & ~D3DLOCK_READONLY;
    record->locked = true;
    *data = static_cast<uint8_t*>(record->data) + offset;
    return D3D_OK;
}

Result MS3DDevice_UnlockVertexBuffer(tMS3DVertexBuffer* record)
{
    if (!record || !record->buffer)
        return E_FAIL;
    if (!(record->usage & D3DUSAGE_DYNAMIC))
        return record->buffer->Unlock();
    if (!record->locked)
        return D3D_OK;
    // Cleared before the copy, so after a failure a second unlock does nothing and the range has
    // to be locked again.
    record->locked = false;
    // Happens when the lock began at the very end of the buffer. Passing length 0 on to Direct3D
    // would not mean an empty range.
    if (!record->lockSize)
        return D3D_OK;
    void* target = nullptr;
    const Result r = record->buffer->Lock(record->lockOffset, record->lockSize, &target, record->lockFlags);
    if (Failed(r) || !target)
        return Failed(r) ? r : E_FAIL;
    std::memcpy(target, static_cast<const uint8_t*>(record->data) + record->lockOffset, record->lockSize);
    return record->buffer->Unlock();
}

void MS3DDevice_ReleaseVertexBuffer(tMS3DVertexBuffer* record)
{
    if (!record || !record->buffer)
        return;
    record->buffer->Release();
    *record = tMS3DVertexBuffer{};
}

void MS3DDevice_ReleaseIndexBuffer(tMS3DIndexBuffer* record)
{
    if (!record || !record->buffer)
        return;
    record->buffer->Release();
    *record = tMS3DIndexBuffer{};
}

plat::d3d::Result MS3DDevice_CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                           plat::d3d::Format format, plat::d3d::Pool pool, tMS3DTexture* record)
{
    tMS3DDevice* device = MS3DDevice_Get();
    return device ? device->CreateTexture(width, height, levels, usage, format, pool, record) : D3DERR_INVALIDCALL;
}

plat::d3d::Result MS3DDevice_CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage,
                                               plat::d3d::Format format, plat::d3d::Pool pool, tMS3DTexture* record)
{
    tMS3DDevice* device = MS3DDevice_Get();
    return device ? device->CreateCubeTexture(edge, levels, usage, format, pool, record) : D3DERR_INVALIDCALL;
}

// Counts a two-dimensional texture from its own top level and level count, so it also suits one
// put into the record by other means. Cube textures are left alone, and a failed description keeps
// the old count.
void MS3DDevice_CountTexture(tMS3DTexture* record)
{
    if (!record || !record->texture || record->texture->GetType() != D3DRTYPE_TEXTURE)
        return;
    auto* texture = static_cast<Texture*>(record->texture);
    SurfaceDesc top{};
    if (Failed(texture->GetLevelDesc(0, &top)))
        return;
    g_textureMemory -= record->size;
    CountTexture(record, MS3D_EstimateTextureSize(top.Width, top.Height, texture->GetLevelCount(), top.Format));
}

void MS3DDevice_ReleaseTexture(tMS3DTexture* record)
{
    if (!record || !record->texture)
        return;
    record->texture->Release();
    record->texture = nullptr;
    // Takes off the size that was counted, not a fresh estimate, so the total returns to what it
    // was.
    g_textureMemory -= record->size;
    record->size = 0;
}

uint32_t MS3D_EstimateTextureSize(uint32_t width, uint32_t height, uint32_t levels, Format format)
{
    const FormatInfo info = GetFormatInfo(format);
    // Bits per pixel. A compressed block covers 16 pixels, so 8-byte blocks give 4 bits.
    const uint64_t bits = info.compressed ? uint64_t(info.blockBytes) * 8 / 16 : uint64_t(info.blockBytes) * 8;
    if (!levels)
        levels = FullChain(width, height);
    uint64_t level = bits * width * height / 8, total = 0;
    // Each level is a quarter of the one above, without rounding up to whole blocks. At 4 bits,
    // 256 by 256 starts at 32768 bytes and the full chain adds up to 43690. Results beyond 32 bits
    // are capped below.
    for (uint32_t i = 0; i < levels && level; ++i, level /= 4)
        total += level;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}

int64_t MS3D_GetTextureMemory()
{
    return g_textureMemory;
}

float MS3D_GetNearDistance()
{
    return 32.0f;
}

float MS3D_GetFarDistance()
{
    return 131072.0f;
}
