/*
 * Implements the resources, vertex declarations and queries that sit in system memory and are tied
 * to a device. Pixels live in Image objects; a surface either owns its image or is a view of one
 * texture level, passing its reference count and id on to the texture. Locks on surfaces, textures
 * and cube faces meet in LockImage, which fetches newer GPU pixels, works out the address and
 * marks the image as changed. Objects reach the device through a shared DeviceLink whose device
 * pointer can be null, so it is tested before use.
 */
#include "Platform/D3D9/D3D9Resources.h"

#include <cstring>

#include "Platform/D3D9/D3D9BaseDevice.h"
#include "Platform/D3D9/D3D9Formats.h"

namespace plat::d3d {

ResourceTag::ResourceTag(std::shared_ptr<DeviceLink> l, Pool pool, bool counts) : link(std::move(l))
{
    id = link->nextId++;
    // The decision is stored so that the destructor undoes exactly what was counted here. Sharing
    // the link keeps the counter valid for as long as any tag exists.
    m_counted = counts && pool == D3DPOOL_DEFAULT;
    if (m_counted)
        ++link->defaultPoolCount;
}

ResourceTag::~ResourceTag()
{
    if (m_counted)
        --link->defaultPoolCount;
}

// Sets the layout without allocating; Data allocates on first use, so an image whose bytes are not
// asked for costs no pixel memory.
void Image::Init(Format f, uint32_t w, uint32_t h)
{
    format = f;
    width = w;
    height = h;
    pitch = RowPitch(f, w);
    rows = RowCount(f, h);
}

uint8_t* Image::Data()
{
    // A size mismatch means first use or a new layout. Either way the bytes start again as zeros,
    // and pointers taken earlier are no longer valid.
    if (bytes.size() != Size())
        bytes.assign(Size(), 0);
    return bytes.data();
}

namespace {

uint32_t MipCount(uint32_t width, uint32_t height, uint32_t levels)
{
    uint32_t full = 1;
    // Halves both sides, holding each at 1, until both are 1. For 256x64 the longer side needs 8
    // halvings, so full is 9.
    for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        ++full;
    return (levels == 0 || levels > full) ? full : levels;
}

// Shared by all the LockRect methods. The arguments are checked before anything changes, so a
// refused lock leaves the image as it was. An image takes one lock at a time, whichever object it
// came through.
Result LockImage(Image& image, BaseDevice* device, SurfaceImpl* surface, LockedRect* locked, const Rect* rect, uint32_t flags)
{
    if (!locked || image.locked)
        return D3DERR_INVALIDCALL;
    const FormatInfo info = GetFormatInfo(image.format);
    uint32_t x = 0, y = 0;
    if (rect) {
        // The signs are tested first: with left and top at least 0 and right and bottom beyond
        // them, the casts to unsigned below cannot wrap.
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
            uint32_t(rect->right) > image.width || uint32_t(rect->bottom) > image.height)
            return D3DERR_INVALIDCALL;
        x = uint32_t(rect->left);
        y = uint32_t(rect->top);
        // Compressed formats are addressed in 4x4 blocks, so a lock has to start on a block
        // corner. Just the top left corner is tested.
        if (info.compressed && ((x & 3) || (y & 3)))
            return D3DERR_INVALIDCALL;
    }
    // Must come before the address is handed out, or the caller would see stale pixels. Without a
    // device there is nothing to read from, and the memory copy is used as it is.
    if (image.gpuNewer && device)
        device->ReadBack(*surface);
    uint8_t* base = image.Data();
    // Here pitch spans a row of blocks. At x 8, y 4 with 8-byte blocks the address is one pitch
    // plus 16 bytes from the start.
    if (info.compressed)
        base += size_t(y / 4) * image.pitch + size_t(x / 4) * info.blockBytes;
    else
        base += size_t(y) * image.pitch + size_t(x) * info.blockBytes;
    locked->Pitch = int32_t(image.pitch);
    locked->pBits = base;
    image.locked = true;
    // A writable lock counts as a change at once, not at unlock, and makes the memory copy the
    // newer one. A read-only lock leaves both marks alone.
    if (!(flags & D3DLOCK_READONLY)) {
        ++image.version;
        image.gpuNewer = false;
    }
    return D3D_OK;
}

} // namespace

// A standalone surface: m_image points at its own m_own, so the object must not be copied or
// moved. It has its own tag, and with it an id and a place in the default-pool count.
SurfaceImpl::SurfaceImpl(std::shared_ptr<DeviceLink> link, Format format, uint32_t width, uint32_t height, uint32_t usage, Pool pool,
                         uint32_t multiSample, uint32_t quality, bool lockable)
    : m_link(link), m_tag(std::make_unique<ResourceTag>(link, pool, true)), m_image(&m_own), m_usage(usage), m_pool(pool),
      m_multiSample(multiSample), m_quality(quality), m_lockable(lockable)
{
    m_own.Init(format, width, height);
}

// A view of a texture's image. It gets no tag, so the texture is counted once however many levels
// it has, and m_image stays owned by the container.
SurfaceImpl::SurfaceImpl(std::shared_ptr<DeviceLink> link, Unknown* container, Image* image, uint32_t usage, Pool pool, uint32_t level, uint32_t face)
    : m_link(std::move(link)), m_container(container), m_image(image), m_usage(usage), m_pool(pool), m_level(level), m_face(face)
{
}

uint32_t SurfaceImpl::AddRef()
{
    // The texture owns its surfaces outright, so their own counts are not used. Forwarding makes a
    // held surface keep the texture alive.
    return m_container ? m_container->AddRef() : RefCounted<Surface>::AddRef();
}

uint32_t SurfaceImpl::Release()
{
    return m_container ? m_container->Release() : RefCounted<Surface>::Release();
}

uint32_t SurfaceImpl::id() const
{
    // m_tag is null for a texture's surface, so the container has to be asked first.
    return m_container ? ResourceId(m_container) : m_tag->id;
}

Result SurfaceImpl::GetDesc(SurfaceDesc* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = SurfaceDesc{m_image->format, D3DRTYPE_SURFACE, m_usage, m_pool, m_multiSample, m_quality, m_image->width, m_image->height};
    return D3D_OK;
}

// A texture's surfaces skip the m_lockable test; that flag matters for standalone surfaces.
Result SurfaceImpl::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags)
{
    // Multisampled and non-lockable targets cannot be locked, as on the real device.
    if (m_multiSample != 0 || (!m_lockable && !m_container))
        return D3DERR_INVALIDCALL;
    return LockImage(*m_image, m_link->device, this, locked, rect, flags);
}

Result SurfaceImpl::UnlockRect()
{
    // The flag belongs to the image, so this also ends a lock taken through the texture's
    // LockRect.
    if (!m_image->locked)
        return D3DERR_INVALIDCALL;
    m_image->locked = false;
    return D3D_OK;
}

TextureImpl::TextureImpl(std::shared_ptr<DeviceLink> link, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool)
    : m_tag(link, pool, true), m_format(format), m_usage(usage), m_pool(pool)
{
    // A texture with generated mipmaps exposes its top level alone, whatever count was asked for.
    const uint32_t count = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : MipCount(width, height, levels);
    for (uint32_t i = 0; i < count; ++i) {
        auto image = std::make_unique<Image>();
        // The shift can reach 0 on the shorter side: level 7 of 256x64 is 2 wide and 64 >> 7 = 0
        // high, raised to 1.
        image->Init(format, std::max(1u, width >> i), std::max(1u, height >> i));
        // The surface takes the raw pointer before the image is moved into m_levels. The image is
        // on the heap, so the pointer stays good while the vector grows.
        m_surfaces.push_back(std::make_unique<SurfaceImpl>(link, this, image.get(), usage, pool, i, 0));
        m_levels.push_back(std::move(image));
    }
}

Result TextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const
{
    if (level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    return m_surfaces[level]->GetDesc(desc);
}

Result TextureImpl::GetSurfaceLevel(uint32_t level, Surface** surface)
{
    if (!surface || level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    // Counts on the texture itself, matching the surface's Release, which goes there too.
    AddRef();
    *surface = m_surfaces[level].get();
    return D3D_OK;
}

Result TextureImpl::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags)
{
    if (level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    return LockImage(*m_levels[level], m_tag.link->device, m_surfaces[level].get(), locked, rect, flags);
}

Result TextureImpl::UnlockRect(uint32_t level)
{
    if (level >= m_surfaces.size())
        return D3DERR_INVALIDCALL;
    return m_surfaces[level]->UnlockRect();
}

CubeTextureImpl::CubeTextureImpl(std::shared_ptr<DeviceLink> link, uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool)
    : m_tag(link, pool, true), m_format(format), m_usage(usage), m_pool(pool)
{
    m_levelCount = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : MipCount(edge, edge, levels);
    // Faces lie one after another, each with its full run of levels, so an entry is at face *
    // m_levelCount + level: with 9 levels, face 2 level 3 is entry 21. The lookups below rely on
    // this order.
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t i = 0; i < m_levelCount; ++i) {
            auto image = std::make_unique<Image>();
            const uint32_t size = std::max(1u, edge >> i);
            image->Init(format, size, size);
            m_surfaces.push_back(std::make_unique<SurfaceImpl>(link, this, image.get(), usage, pool, i, face));
            m_images.push_back(std::move(image));
        }
    }
}

Result CubeTextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const
{
    // This test is needed besides the vector's size: a level past the end would still land inside
    // the vector, on the next face.
    if (level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    return m_surfaces[level]->GetDesc(desc);
}

Result CubeTextureImpl::GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface)
{
    if (!surface || face > 5 || level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    AddRef();
    *surface = m_surfaces[face * m_levelCount + level].get();
    return D3D_OK;
}

Result CubeTextureImpl::LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags)
{
    if (face > 5 || level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    const uint32_t i = face * m_levelCount + level;
    return LockImage(*m_images[i], m_tag.link->device, m_surfaces[i].get(), locked, rect, flags);
}

Result CubeTextureImpl::UnlockRect(CubeFace face, uint32_t level)
{
    if (face > 5 || level >= m_levelCount)
        return D3DERR_INVALIDCALL;
    return m_surfaces[face * m_levelCount + level]->UnlockRect();
}

Result VertexDeclarationImpl::GetDeclaration(VertexElement* out, uint32_t* count) const
{
    if (!count)
        return D3DERR_INVALIDCALL;
    // One more than is stored, for the end marker: 3 elements report 4. A null out asks for this
    // length alone.
    const uint32_t total = uint32_t(elements.size()) + 1;
    if (out) {
        if (*count < total)
            return D3DERR_INVALIDCALL;
        std::copy(elements.begin(), elements.end(), out);
        out[total - 1] = D3DDECL_END();
    }
    *count = total;
    return D3D_OK;
}

// Returns the blob's total length in words, header included, or 0 when the header is not valid for
// this stage. A payload of 100 words gives 103. The payload itself is not looked at.
uint32_t ShaderBlobWords(const uint32_t* function, uint32_t stage)
{
    // Word 1: the stage in the low byte, the shader model above it.
    if (!function || function[0] != kShaderBlobMagic || (function[1] & 0xFF) != stage || function[1] > 0xFFFF || function[2] == 0 || function[2] > kShaderBlobMaxWords)
        return 0;
    return 3 + function[2];
}

Result QueryImpl::Issue(uint32_t flags)
{
    // Begin is handled before end, so a call with both flags leaves the query ended. Begin also
    // withdraws the previous answer until the next end.
    if (flags & D3DISSUE_BEGIN) {
        issuedEnd = false;
        if (m_tag.link->device)
            m_tag.link->device->OnQueryBegin(*this);
    }
    if (flags & D3DISSUE_END) {
        issuedEnd = true;
        if (m_tag.link->device)
            m_tag.link->device->OnQueryEnd(*this);
    }
    return D3D_OK;
}

// Passes three gates in order: the end was issued, the device has no other answer than S_OK, and
// the pending polls have run out. With pendingPolls 2, two calls that get that far answer S_FALSE
// and the third delivers.
Result QueryImpl::GetData(void* data, uint32_t size, uint32_t flags)
{
    if (!issuedEnd)
        return D3DERR_INVALIDCALL;
    if (m_tag.link->device) {
        const Result r = m_tag.link->device->OnQueryPoll(*this, flags);
        if (r != S_OK)
            return r;
    }
    if (pendingPolls > 0) {
        --pendingPolls;
        return S_FALSE;
    }
    // Null data or size 0 just asks whether the answer is ready. Otherwise at most 4 bytes are
    // written, fewer if the caller's buffer is smaller.
    if (data && size > 0) {
        if (m_type == D3DQUERYTYPE_EVENT) {
            const int32_t done = 1;
            std::memcpy(data, &done, std::min<uint32_t>(size, 4));
        } else {
            std::memcpy(data, &result, std::min<uint32_t>(size, 4));
        }
    }
    return S_OK;
}

// Finds the id by trying each concrete class, since Unknown has no id of its own. A texture's
// surface yields its texture's id. Null and unlisted classes give 0, so a new resource class needs
// a line here.
uint32_t ResourceId(const Unknown* resource)
{
    if (!resource)
        return 0;
    if (auto* t = dynamic_cast<const TextureImpl*>(resource))
        return t->id();
    if (auto* c = dynamic_cast<const CubeTextureImpl*>(resource))
        return c->id();
    if (auto* s = dynamic_cast<const SurfaceImpl*>(resource))
        return s->id();
    if (auto* v = dynamic_cast<const VertexBufferImpl*>(resource))
        return v->id();
    if (auto* i = dynamic_cast<const IndexBufferImpl*>(resource))
        return i->id();
    if (auto* d = dynamic_cast<const VertexDeclarationImpl*>(resource))
        return d->id();
    if (auto* vs = dynamic_cast<const VertexShaderImpl*>(resource))
        return vs->id();
    if (auto* ps = dynamic_cast<const PixelShaderImpl*>(resource))
        return ps->id();
    if (auto* q = dynamic_cast<const QueryImpl*>(resource))
        return q->id();
    return 0;
}

uint32_t DeclTypeSize(uint8_t type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1: case D3DDECLTYPE_D3DCOLOR: case D3DDECLTYPE_UBYTE4: case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_UBYTE4N: case D3DDECLTYPE_SHORT2N: case D3DDECLTYPE_USHORT2N: case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: case D3DDECLTYPE_FLOAT16_2:
        return 4;
    case D3DDECLTYPE_FLOAT2: case D3DDECLTYPE_SHORT4: case D3DDECLTYPE_SHORT4N: case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
        return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    // Covers unused and unknown types; a caller adding up offsets does not advance for them.
    default: return 0;
    }
}

// Lists elements in the fixed order FVF vertices have in memory, so the order of the tests below
// sets the offsets. Position, normal, diffuse and one 2D coordinate land at 0, 12, 24 and 28. On
// false, out may hold part of a list.
bool FvfToElements(uint32_t fvf, std::vector<VertexElement>* out)
{
    out->clear();
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        out->push_back(VertexElement{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset = uint16_t(offset + DeclTypeSize(type));
    };
    const uint32_t position = fvf & D3DFVF_POSITION_MASK;
    switch (position) {
    case 0: break;
    case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
    case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
    case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5: {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // XYZB1 (0x006) carries one beta, each step of 2 one more.
        const uint32_t betas = (position - D3DFVF_XYZRHW) / 2;
        const bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        // The last beta holds packed indices instead of a weight. XYZB4 with UBYTE4 has 4 betas,
        // giving a FLOAT3 of weights at 12 and the indices at 24; XYZB1 leaves no weights, so that
        // element is dropped.
        const uint32_t weights = lastIsIndices ? betas - 1 : betas;
        if (weights > 0)
            add(uint8_t(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (lastIsIndices)
            add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
        break;
    }
    default: return false;
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const uint32_t texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (texCount > 8)
        return false;
    for (uint32_t i = 0; i < texCount; ++i) {
        static constexpr uint8_t kSizeType[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
        // Two bits per coordinate set, from bit 16 up, pick the size. Value 0 means 2 floats, so
        // the table starts at FLOAT2 and puts FLOAT1 last.
        add(kSizeType[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, uint8_t(i));
    }
    return true;
}

} // namespace plat::d3d
