#pragma once
// CPU-backed resources shared by every back end. Buffers and surfaces keep
// their bytes in memory, so locks work the same on every back end; a back end
// hangs its own objects (GL names) on `backend` and watches `version`.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3D9/D3D9Interfaces.h"

namespace plat::d3d {

class BaseDevice;

// Back-end objects attached to a resource; destroyed with it.
struct BackendData {
    virtual ~BackendData() = default;
};

// Shared between a device and its resources, so a resource released after its
// device does not touch freed memory.
struct DeviceLink {
    BaseDevice* device = nullptr;          // null once the device is gone
    std::atomic<int> defaultPoolCount{0};  // live DEFAULT-pool resources (Reset needs none)
    std::atomic<uint32_t> nextId{1};
};

template <class Interface>
class RefCounted : public Interface {
public:
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        const uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t RefCount() const { return m_refs; }

private:
    std::atomic<uint32_t> m_refs{1};
};

// Tracks a DEFAULT-pool resource and gives every resource a serial id for logs.
class ResourceTag {
public:
    ResourceTag(std::shared_ptr<DeviceLink> link, Pool pool, bool counts);
    ~ResourceTag();
    ResourceTag(const ResourceTag&) = delete;
    ResourceTag& operator=(const ResourceTag&) = delete;
    uint32_t id = 0;
    std::shared_ptr<DeviceLink> link;

private:
    bool m_counted = false;
};

// One level of pixels.
struct Image {
    Format format = D3DFMT_UNKNOWN;
    uint32_t width = 0, height = 0, pitch = 0, rows = 0;
    std::vector<uint8_t> bytes;  // allocated on first use
    uint64_t version = 0;        // bumped when the CPU copy changes
    bool gpuNewer = false;       // rendered to since the CPU copy was made
    bool locked = false;

    void Init(Format f, uint32_t w, uint32_t h);
    uint8_t* Data();
    size_t Size() const { return size_t(pitch) * rows; }
};

class TextureImpl;
class CubeTextureImpl;

class SurfaceImpl final : public RefCounted<Surface> {
public:
    // Standalone surface (render target, depth, offscreen plain).
    SurfaceImpl(std::shared_ptr<DeviceLink> link, Format format, uint32_t width, uint32_t height, uint32_t usage, Pool pool,
                uint32_t multiSample, uint32_t quality, bool lockable);
    // Level of a texture: shares the container's reference count.
    SurfaceImpl(std::shared_ptr<DeviceLink> link, Unknown* container, Image* image, uint32_t usage, Pool pool, uint32_t level, uint32_t face);

    uint32_t AddRef() override;
    uint32_t Release() override;
    ResourceType GetType() const override { return D3DRTYPE_SURFACE; }
    Pool GetPool() const override { return m_pool; }
    Result GetDesc(SurfaceDesc* desc) const override;
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;

    Image& image() { return *m_image; }
    Unknown* container() const { return m_container; }
    uint32_t level() const { return m_level; }
    uint32_t face() const { return m_face; }
    uint32_t usage() const { return m_usage; }
    uint32_t multiSample() const { return m_multiSample; }
    uint32_t id() const;
    std::unique_ptr<BackendData> backend;  // standalone surfaces only

private:
    std::shared_ptr<DeviceLink> m_link;
    std::unique_ptr<ResourceTag> m_tag;
    Unknown* m_container = nullptr;
    Image m_own;
    Image* m_image = nullptr;
    uint32_t m_usage = 0;
    Pool m_pool = D3DPOOL_DEFAULT;
    uint32_t m_multiSample = 0, m_quality = 0, m_level = 0, m_face = 0;
    bool m_lockable = true;
};

class TextureImpl final : public RefCounted<Texture> {
public:
    TextureImpl(std::shared_ptr<DeviceLink> link, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool);
    ResourceType GetType() const override { return D3DRTYPE_TEXTURE; }
    Pool GetPool() const override { return m_pool; }
    uint32_t GetLevelCount() const override { return uint32_t(m_levels.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const override;
    Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
    Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(uint32_t level) override;

    Format format() const { return m_format; }
    uint32_t usage() const { return m_usage; }
    Image& level(uint32_t i) { return *m_levels[i]; }
    SurfaceImpl* surface(uint32_t i) { return m_surfaces[i].get(); }
    uint32_t id() const { return m_tag.id; }
    std::unique_ptr<BackendData> backend;

private:
    ResourceTag m_tag;
    Format m_format;
    uint32_t m_usage;
    Pool m_pool;
    std::vector<std::unique_ptr<Image>> m_levels;
    std::vector<std::unique_ptr<SurfaceImpl>> m_surfaces;
};

class CubeTextureImpl final : public RefCounted<CubeTexture> {
public:
    CubeTextureImpl(std::shared_ptr<DeviceLink> link, uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool);
    ResourceType GetType() const override { return D3DRTYPE_CUBETEXTURE; }
    Pool GetPool() const override { return m_pool; }
    uint32_t GetLevelCount() const override { return m_levelCount; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const override;
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) override;
    Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(CubeFace face, uint32_t level) override;

    Format format() const { return m_format; }
    uint32_t usage() const { return m_usage; }
    Image& level(uint32_t face, uint32_t i) { return *m_images[face * m_levelCount + i]; }
    SurfaceImpl* surface(uint32_t face, uint32_t i) { return m_surfaces[face * m_levelCount + i].get(); }
    uint32_t id() const { return m_tag.id; }
    std::unique_ptr<BackendData> backend;

private:
    ResourceTag m_tag;
    Format m_format;
    uint32_t m_usage;
    Pool m_pool;
    uint32_t m_levelCount;
    std::vector<std::unique_ptr<Image>> m_images;
    std::vector<std::unique_ptr<SurfaceImpl>> m_surfaces;
};

// Vertex and index buffers share one implementation.
template <class Interface, ResourceType kType>
class BufferImpl final : public RefCounted<Interface> {
public:
    BufferImpl(std::shared_ptr<DeviceLink> link, uint32_t length, uint32_t usage, uint32_t fvf, Format format, Pool pool)
        : m_tag(std::move(link), pool, pool == D3DPOOL_DEFAULT), m_bytes(length), m_usage(usage), m_fvf(fvf), m_format(format), m_pool(pool)
    {
    }
    ResourceType GetType() const override { return kType; }
    Pool GetPool() const override { return m_pool; }
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override
    {
        if (!data || offset > m_bytes.size())
            return D3DERR_INVALIDCALL;
        if (size == 0)
            size = uint32_t(m_bytes.size()) - offset;
        if (size > m_bytes.size() - offset)
            return D3DERR_INVALIDCALL;
        *data = m_bytes.data() + offset;
        ++m_locks;
        if (!(flags & D3DLOCK_READONLY)) {
            if (flags & D3DLOCK_DISCARD) {
                ++discards;
                dirtyLo = 0;
                dirtyHi = uint32_t(m_bytes.size());
            } else {
                dirtyLo = std::min(dirtyLo, offset);
                dirtyHi = std::max(dirtyHi, offset + size);
            }
        }
        return D3D_OK;
    }
    Result Unlock() override
    {
        if (m_locks == 0)
            return D3DERR_INVALIDCALL;
        if (--m_locks == 0 && dirtyHi > dirtyLo)
            ++version;
        return D3D_OK;
    }
    Result GetDesc(BufferDesc* desc) const override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = BufferDesc{m_format, kType, m_usage, m_pool, uint32_t(m_bytes.size()), m_fvf};
        return D3D_OK;
    }
    const uint8_t* bytes() const { return m_bytes.data(); }
    uint32_t size() const { return uint32_t(m_bytes.size()); }
    uint32_t usage() const { return m_usage; }
    Format format() const { return m_format; }
    uint32_t id() const { return m_tag.id; }
    bool locked() const { return m_locks > 0; }

    // Range written since the back end last took it.
    uint32_t dirtyLo = ~0u, dirtyHi = 0;
    uint64_t version = 0;
    uint64_t discards = 0;
    std::unique_ptr<BackendData> backend;

private:
    ResourceTag m_tag;
    std::vector<uint8_t> m_bytes;
    uint32_t m_usage, m_fvf;
    Format m_format;
    Pool m_pool;
    uint32_t m_locks = 0;
};
using VertexBufferImpl = BufferImpl<VertexBuffer, D3DRTYPE_VERTEXBUFFER>;
using IndexBufferImpl = BufferImpl<IndexBuffer, D3DRTYPE_INDEXBUFFER>;

class VertexDeclarationImpl final : public RefCounted<VertexDeclaration> {
public:
    VertexDeclarationImpl(std::shared_ptr<DeviceLink> link, std::vector<VertexElement> elements, uint32_t fvf = 0)
        : m_tag(std::move(link), D3DPOOL_MANAGED, false), elements(std::move(elements)), fvf(fvf)
    {
    }
    Result GetDeclaration(VertexElement* out, uint32_t* count) const override;
    uint32_t id() const { return m_tag.id; }

private:
    ResourceTag m_tag;

public:
    std::vector<VertexElement> elements;  // without the end marker
    uint32_t fvf;                          // set when made from an FVF code
    std::unique_ptr<BackendData> backend;
};

// Shader code blob: little-endian words {magic 'WSPV', stage, N, N SPIR-V words}.
constexpr uint32_t kShaderBlobMagic = 0x57535056u;
constexpr uint32_t kShaderBlobMaxWords = 1u << 22;
// Words in a blob (header included), or 0 when the header is not valid for the stage.
uint32_t ShaderBlobWords(const uint32_t* function, uint32_t stage);

template <class Interface, uint32_t kStage>
class ShaderImpl final : public RefCounted<Interface> {
public:
    ShaderImpl(std::shared_ptr<DeviceLink> link, const uint32_t* words, uint32_t count)
        : m_tag(std::move(link), D3DPOOL_MANAGED, false), code(words, words + count)
    {
    }
    Result GetFunction(void* data, uint32_t* size) const override
    {
        if (!size)
            return D3DERR_INVALIDCALL;
        const uint32_t bytes = uint32_t(code.size() * 4);
        if (data) {
            if (*size < bytes)
                return D3DERR_INVALIDCALL;
            std::copy(code.begin(), code.end(), static_cast<uint32_t*>(data));
        }
        *size = bytes;
        return D3D_OK;
    }
    uint32_t id() const { return m_tag.id; }
    static constexpr uint32_t stage = kStage;

private:
    ResourceTag m_tag;

public:
    std::vector<uint32_t> code;
    std::unique_ptr<BackendData> backend;
};
using VertexShaderImpl = ShaderImpl<VertexShader, 0>;
using PixelShaderImpl = ShaderImpl<PixelShader, 1>;

class QueryImpl final : public RefCounted<Query> {
public:
    QueryImpl(std::shared_ptr<DeviceLink> link, QueryType type) : m_tag(std::move(link), D3DPOOL_MANAGED, false), m_type(type) {}
    QueryType GetType() const override { return m_type; }
    uint32_t GetDataSize() const override { return 4; }  // DWORD samples or BOOL done
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;
    uint32_t id() const { return m_tag.id; }

    // Filled by the back end.
    bool issuedEnd = false;
    uint32_t pendingPolls = 0;  // GetData answers S_FALSE this many times first
    uint32_t result = 0;
    std::unique_ptr<BackendData> backend;

private:
    ResourceTag m_tag;
    QueryType m_type;
};

// Resource casts; the device only ever sees its own implementations.
inline SurfaceImpl* Impl(Surface* s) { return static_cast<SurfaceImpl*>(s); }
inline VertexBufferImpl* Impl(VertexBuffer* b) { return static_cast<VertexBufferImpl*>(b); }
inline IndexBufferImpl* Impl(IndexBuffer* b) { return static_cast<IndexBufferImpl*>(b); }
inline VertexDeclarationImpl* Impl(VertexDeclaration* d) { return static_cast<VertexDeclarationImpl*>(d); }
inline VertexShaderImpl* Impl(VertexShader* s) { return static_cast<VertexShaderImpl*>(s); }
inline PixelShaderImpl* Impl(PixelShader* s) { return static_cast<PixelShaderImpl*>(s); }
uint32_t ResourceId(const Unknown* resource);

// Converts an FVF code into declaration elements; false for codes the layer does not know.
bool FvfToElements(uint32_t fvf, std::vector<VertexElement>* elements);
uint32_t DeclTypeSize(uint8_t type);

} // namespace plat::d3d
