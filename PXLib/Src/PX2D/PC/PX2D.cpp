// The 2D batch: strips appended to one dynamic vertex buffer and one 16-bit
// index buffer (no-overwrite while there is room, discarded when full), drawn
// per batch with the batch's material through its effect passes.

#include "PX2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <cstring>
#include <vector>

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "MSD3DResource.h"
#include "MSLight.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCShader.h"
#include "PXCamera.h"
#include "PXScreenDevice.h"
#include "PXTrig.h"
#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3DX/D3DXMath.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/dxutil.h"

using namespace plat::d3d;

namespace {

constexpr uint32_t kIndexCapacity = kPX2D_MaxVertices * 3;  // 16-bit indices in 24000 bytes
constexpr uint32_t kMaxElements = 16;  // vertex elements of one material's vertices

// Blend mode of the 2D flags -> blend of the material's first layer.
constexpr uint32_t kBlendIndex[8] = {0, 0, 3, 3, 1, 1, 5, 2};

uint32_t BlendIndex(uint32_t mode)
{
    return mode < 8 ? kBlendIndex[mode] : 0;
}

// The layout of a material's vertices, read from the vertex declaration its
// draw sets, so the batch's vertices are what the material's shaders read.
struct tElement {
    uint8_t usage;
    uint8_t type;
    uint16_t offset;
    uint16_t size;  // bytes the element takes in a vertex
};

struct tFormat {
    uint32_t stride = 0;
    uint32_t count = 0;
    tElement elements[kMaxElements] = {};
    bool tangent = false;
    bool gaps = true;  // bytes of a vertex no element writes (cleared first)
};

// The bytes the layer writes of an element (see WriteStrips).
uint32_t WrittenBytes(const tElement& e)
{
    switch (e.usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_TEXCOORD:
    case D3DDECLUSAGE_TANGENT: return std::min<uint32_t>(e.size, 16);
    case D3DDECLUSAGE_NORMAL: return std::min<uint32_t>(e.size, 12);
    case D3DDECLUSAGE_COLOR: return std::min<uint32_t>(e.size, 4);
    default: return 0;
    }
}

bool ReadFormat(VertexDeclaration* declaration, tFormat* out)
{
    VertexElement e[MAXD3DDECLLENGTH];
    uint32_t n = MAXD3DDECLLENGTH;
    if (Failed(declaration->GetDeclaration(e, &n)))
        return false;
    tFormat f;
    for (uint32_t i = 0; i < n && i < MAXD3DDECLLENGTH && e[i].Stream != 0xFF; ++i) {
        if (e[i].Stream != 0 || f.count >= kMaxElements)
            continue;
        const uint32_t size = MS3D_VertexElementSize(&e[i]);
        f.elements[f.count++] = {e[i].Usage, e[i].Type, e[i].Offset, uint16_t(size)};
        f.stride = std::max(f.stride, uint32_t(e[i].Offset) + size);
        f.tangent = f.tangent || e[i].Usage == D3DDECLUSAGE_TANGENT;
    }
    if (f.stride == 0)
        return false;
    // No heap here: text and menus switch materials many times a frame.
    bool written[256] = {};
    if (f.stride <= std::size(written)) {
        for (uint32_t i = 0; i < f.count; ++i)
            for (uint32_t b = 0; b < WrittenBytes(f.elements[i]); ++b)
                written[f.elements[i].offset + b] = true;
        f.gaps = std::find(written, written + f.stride, false) != written + f.stride;
    }
    *out = f;
    return true;
}

// The last declaration read and its layout: strips of the same material (a
// text's glyphs, a menu's quads) take the layout from here. The layer holds a
// reference on that declaration, so no other declaration can come to have
// its address while the layout is kept.
struct tFormatCache {
    VertexDeclaration* declaration = nullptr;
    tFormat format;

    void Drop()
    {
        if (declaration)
            declaration->Release();
        declaration = nullptr;
    }
};
tFormatCache g_format;

const tFormat* FormatOf(tPCMaterial* material)
{
    material->CreateShaders();
    VertexDeclaration* declaration = material->GetVertexDeclaration();
    if (!declaration)
        return nullptr;
    if (declaration != g_format.declaration) {
        tFormat f;
        if (!ReadFormat(declaration, &f))
            return nullptr;
        g_format.Drop();
        declaration->AddRef();
        g_format.declaration = declaration;
        g_format.format = f;
    }
    return &g_format.format;
}

// One vertex as the layer reads it from any of the callers' records.
struct tIn {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct tTangent {
    float t[4];
};

struct tBatch {
    tPCMaterial* material = nullptr;
    tPXBitmap* slots[8] = {};
    uint32_t blend = 0;
    bool depth = false;
    uint8_t depthTest = 1;
    tFormat format;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t startBytes = 0;
    uint32_t startIndex = 0;
    uint8_t dirty = 0;
    // Positions in the buffers since their last discard.
    uint32_t usedBytes = 0;
    uint32_t usedIndices = 0;
};

struct tBuffers final : MSD3DResource {
    tBuffers() : MSD3DResource("PX2D") {}
    ~tBuffers() override { OnDeviceLost(1); }
    bool OnDeviceReset(int32_t reason) override;
    bool OnDeviceLost(int32_t reason) override;

    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
};

struct tState {
    tBuffers* buffers = nullptr;
    tBatch batch;
    tPXBitmap* pending[8] = {};
    uint8_t depthTest = 1;
    tPXMaterial* material = nullptr;            // textured override
    tPXMaterial* untexturedMaterial = nullptr;  // untextured override
    tPCMaterial* defaultTextured = nullptr;
    tPCMaterial* defaultUntextured = nullptr;
    bool hasTransform = false;
    D3DXMATRIX transform{};
    D3DXMATRIX transposed{};
    bool clipping = false;
    tPX2DRect clip;
    float originX = 0.0f, originY = 0.0f;
    tPX2DCanvas canvas;
    uint32_t strips = 0;
    int32_t lastStrip = 0;
    uint32_t draws = 0;
    // Working room of one strip, grown once and kept, so that no strip
    // claims heap memory of its own.
    std::vector<tIn> strip;
    std::vector<float> tangentSums;
    std::vector<tTangent> tangents;
};
tState g;

void ReleaseSlots(tBatch& b)
{
    for (tPXBitmap*& s : b.slots)
        s = nullptr;
}

void ResetBatch()
{
    ReleaseSlots(g.batch);
    g.batch = tBatch();
    g.batch.depthTest = 1;
    g.depthTest = 1;
}

bool tBuffers::OnDeviceReset(int32_t)
{
    Device* d = PXScreen_GetDevice();
    if (!d)
        return false;
    if (!vb && Failed(d->CreateVertexBuffer(kPX2D_VertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                           &vb, nullptr)))
        vb = nullptr;
    if (!ib && Failed(d->CreateIndexBuffer(kIndexCapacity * 2, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                          D3DPOOL_DEFAULT, &ib, nullptr)))
        ib = nullptr;
    ResetBatch();
    return vb && ib;
}

bool tBuffers::OnDeviceLost(int32_t)
{
    ReleaseSlots(g.batch);
    g_format.Drop();
    g.batch.vertexCount = g.batch.indexCount = 0;
    if (vb)
        vb->Release();
    if (ib)
        ib->Release();
    vb = nullptr;
    ib = nullptr;
    return true;
}

Matrix Identity()
{
    Matrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

Matrix Transposed(const Matrix& in)
{
    Matrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = in.m[c][r];
    return t;
}

// A material whose effects read normals is lit.
bool IsLit(tPCMaterial* material)
{
    for (uint32_t e = 0; e < material->m_effectCount; ++e)
        if (auto* effect = static_cast<tPCMaterial::tEffect*>(material->GetEffect(e)))
            for (const tPCMaterialStream& s : effect->m_streams) {
                if (s.kind == kPXMaterial_StreamEnd)
                    break;
                if (s.kind == PXMATERIAL_DATA_NORMXYZ)
                    return true;
            }
    return false;
}

// The lights of the frame's active list that reach a zero sphere at the
// origin, as device lights and as the light registers of both stages.
void SetLights()
{
    tPXActiveLight* chosen[kMSLight_DeviceLights] = {};
    const tPXSphere origin{};
    const int32_t count = PXLight_SelectLights(origin, kMSLight_DeviceLights, chosen, ~0u);
    MSLight_SetLights(pvector(), count, chosen);
    MSLight_ApplyLights(MSLight_GetDeviceLights(), true);
    MSLight_ApplyLights(MSLight_GetDeviceLights(), false);
}

// The batch's bitmaps on the material's texture stages, and back.
class tTextureScope {
public:
    tTextureScope(tPCMaterial* material, tPXBitmap* const (&slots)[8]) : m_material(material)
    {
        if (!slots[0])
            return;  // untextured batches keep the material's own textures
        for (uint32_t e = 0; e < material->m_effectCount; ++e) {
            tPXMaterial::tEffect* effect = material->GetEffect(e);
            for (int s = 0; effect && s < 8; ++s) {
                if (!slots[s] || !effect->m_textures[s] || m_count >= std::size(m_saved))
                    continue;
                m_saved[m_count++] = {effect, s, effect->ReplaceTexture(material, s, slots[s])};
            }
        }
    }
    ~tTextureScope()
    {
        while (m_count > 0) {
            const tSaved& t = m_saved[--m_count];
            t.effect->ReplaceTexture(m_material, t.stage, t.bitmap);
        }
    }
    tTextureScope(const tTextureScope&) = delete;
    tTextureScope& operator=(const tTextureScope&) = delete;

private:
    struct tSaved {
        tPXMaterial::tEffect* effect;
        int stage;
        tPXBitmap* bitmap;
    };
    tPCMaterial* m_material;
    tSaved m_saved[kPCMaterial_MaxEffects * 8] = {};
    size_t m_count = 0;
};

void DrawBatch()
{
    tBatch& b = g.batch;
    Device* d = PXScreen_GetDevice();
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    tPCMaterial* material = b.material;
    if (!d || !machine || !material || !g.buffers || !g.buffers->vb || !g.buffers->ib)
        return;
    const tPX2DRect vp = PX2D_GetViewport();
    const int32_t w = int32_t(vp.x1 - vp.x0), h = int32_t(vp.y1 - vp.y0);
    if (w <= 0 || h <= 0)
        return;  // a zero viewport shows nothing

    // World, view and projection for the draw. The world goes to the shaders
    // as all four of its registers, so that w stays 1.
    const Matrix identity = Identity();
    const pxcamera& camera = PXScreen_CurrentCamera;
    if (!g.hasTransform) {
        // Pixel centres lie on whole virtual units; the half-pixel step keeps
        // edges off them, so a quad covers exactly the pixels inside it.
        // The device viewport covers the 2D viewport's pixels, so the
        // projection starts at its corner: content stays where it is on the
        // screen and a smaller viewport only clips it. For the whole screen
        // the corner is the centring offset (640 - w) / 2, (480 - h) / 2.
        // The canvas scales and places positions before all that.
        const float A = std::floor(vp.x0) - g.originX + 0.5f, B = std::floor(vp.y0) - g.originY + 0.5f;
        const tPX2DCanvas& c = g.canvas;
        Matrix proj{};
        proj.m[0][0] = 2.0f * c.scaleX / float(w);
        proj.m[1][1] = -2.0f * c.scaleY / float(h);
        proj.m[2][2] = 1.0f;
        proj.m[3][0] = (2.0f * (c.x - A) - float(w)) / float(w);
        proj.m[3][1] = (float(h) + 2.0f * (B - c.y)) / float(h);
        proj.m[3][3] = 1.0f;
        const Matrix projT = Transposed(proj);
        d->SetTransform(D3DTS_WORLD, &identity);
        d->SetTransform(D3DTS_VIEW, &identity);
        d->SetTransform(D3DTS_PROJECTION, &proj);
        d->SetVertexShaderConstantF(57, &projT.m[0][0], 4);
        d->SetVertexShaderConstantF(0, &identity.m[0][0], 4);
    } else {
        d->SetTransform(D3DTS_WORLD, reinterpret_cast<const Matrix*>(&g.transform));
        d->SetTransform(D3DTS_VIEW, reinterpret_cast<const Matrix*>(&camera.view));
        d->SetVertexShaderConstantF(0, &g.transposed.m[0][0], 4);
        MS3D_ClearStateRecords();  // what other drawing kept in the world registers is gone
        if (IsLit(material))
            SetLights();
    }

    machine->SetSoftwareVertexProcessing(false);
    auto* effect = static_cast<tPCMaterial::tEffect*>(material->GetEffect(0));
    const uint32_t savedBlend = effect ? effect->m_blends[0].mode : 0;
    const uint32_t savedWriteMask = material->m_writeMask;
    const uint16_t savedFlags = material->m_flags, savedFlags2 = material->m_flags2;
    if (effect)
        effect->m_blends[0].mode = BlendIndex(b.blend);
    if (!b.depth)
        material->m_writeMask |= 1u;
    else
        material->m_flags2 = 4;
    if (b.depthTest == 0)
        material->m_flags |= tPXMaterial::kNoDepthTest;
    else
        material->m_flags &= uint16_t(~tPXMaterial::kNoDepthTest);

    // The draw covers the 2D viewport's pixels whether or not a camera has
    // put the device viewport there.
    Viewport savedViewport{};
    const bool haveViewport = Succeeded(d->GetViewport(&savedViewport));
    const float virtualRect[4] = {vp.x0, vp.y0, vp.x1, vp.y1};
    float px[4];
    PXScreenDevice_VirtualRectToPixels(px, virtualRect);
    const Viewport drawViewport{uint32_t(std::max(0, int32_t(px[0]))), uint32_t(std::max(0, int32_t(px[1]))),
                                uint32_t(std::max(1, int32_t(px[2]) - int32_t(px[0]))),
                                uint32_t(std::max(1, int32_t(px[3]) - int32_t(px[1]))), 0.0f, 1.0f};
    d->SetViewport(&drawViewport);
    {
        const tTextureScope textures(material, b.slots);
        const bool began = Succeeded(d->BeginScene());
        material->DrawBuffers(g.buffers->vb, b.format.stride, g.buffers->ib, int32_t(b.startBytes / b.format.stride),
                              b.vertexCount, b.startIndex, b.indexCount / 3);
        if (began)
            d->EndScene();
    }
    ++g.draws;
    // The device keeps no hold on the buffers, so they can go with a reset.
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    if (haveViewport)
        d->SetViewport(&savedViewport);

    if (effect)
        effect->m_blends[0].mode = savedBlend;
    material->m_writeMask = savedWriteMask;
    material->m_flags = savedFlags;
    material->m_flags2 = savedFlags2;
    d->SetTransform(D3DTS_VIEW, reinterpret_cast<const Matrix*>(&camera.view));
    d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const Matrix*>(&camera.projection));
    d->SetVertexShaderConstantF(57, &camera.viewProjectionTransposed.m[0][0], 4);
}

void Flush(bool reset)
{
    tBatch& b = g.batch;
    if (b.indexCount > 0 && b.blend != 0)
        DrawBatch();
    if (reset) {
        b.usedBytes = 0;
        b.usedIndices = 0;
    }
    b.vertexCount = 0;
    b.indexCount = 0;
    // The drawn batch lets its bitmaps go, so none outlives its asset here.
    ReleaseSlots(b);
}

bool Ready()
{
    return g.buffers && g.buffers->vb && g.buffers->ib && PXScreen_GetDevice() && !PXScreen_IsDeviceLost();
}

tPCMaterial* MaterialFor(bool textured)
{
    if (textured)
        return static_cast<tPCMaterial*>(g.material ? g.material : g.defaultTextured);
    return static_cast<tPCMaterial*>(g.untexturedMaterial ? g.untexturedMaterial : g.defaultUntextured);
}

// Tangents of a strip (materials whose vertices carry them): each
// triangle's tangent and bitangent summed on its three vertices.
void Tangents(const tIn* v, int32_t count, tTangent* out)
{
    std::vector<float>& sums = g.tangentSums;
    if (sums.size() < size_t(count) * 6)
        sums.resize(size_t(count) * 6);
    std::fill_n(sums.begin(), size_t(count) * 6, 0.0f);
    float* const t = sums.data();
    float* const bt = t + size_t(count) * 3;
    for (int32_t i = 0; i + 2 < count; ++i) {
        const tIn &a = v[i], &p1 = v[i + 1], &p2 = v[i + 2];
        const float e1x = p1.x - a.x, e1y = p1.y - a.y, e2x = p2.x - a.x, e2y = p2.y - a.y;
        const float s1 = p1.u - a.u, t1 = p1.v - a.v, s2 = p2.u - a.u, t2 = p2.v - a.v;
        const float den = s1 * t2 - s2 * t1;
        if (den == 0.0f || !std::isfinite(1.0f / den))
            continue;
        const float r = 1.0f / den;
        const float tx = (t2 * e1x - t1 * e2x) * r, ty = (t2 * e1y - t1 * e2y) * r;
        const float bx = (s1 * e2x - s2 * e1x) * r, by = (s1 * e2y - s2 * e1y) * r;
        for (int32_t k = i; k < i + 3; ++k) {
            t[size_t(k) * 3] += tx;
            t[size_t(k) * 3 + 1] += ty;
            bt[size_t(k) * 3] += bx;
            bt[size_t(k) * 3 + 1] += by;
        }
    }
    for (int32_t k = 0; k < count; ++k) {
        float x = t[size_t(k) * 3], y = t[size_t(k) * 3 + 1];
        const float len = std::sqrt(x * x + y * y);
        if (len > 0.0f) {
            x /= len;
            y /= len;
        }
        // (0, 0, -1) x (x, y, 0) = (y, -x, 0).
        const float dot = y * bt[size_t(k) * 3] - x * bt[size_t(k) * 3 + 1];
        out[k] = {{x, y, 0.0f, dot < 0.0f ? -1.0f : 1.0f}};
    }
}

// The first `size` bytes (at most 16) of four floats into a vertex element,
// a float at a time: the vertex is written straight from the values, never
// read back wider than it was stored.
inline void PutFloats(uint8_t* at, size_t size, const std::array<float, 4>& f)
{
    size = std::min(size, sizeof f);
    size_t n = 0;
    for (; n + 4 <= size; n += 4)
        std::memcpy(at + n, &f[n / 4], 4);
    if (n < size)
        std::memcpy(at + n, &f[n / 4], size - n);
}

// The vertices of `strips` strips of `count` each, one after another in
// `v`, into the buffers as laid out by the format: indices from `base` on;
// without depth every vertex lies at z = 0.
void WriteStrips(const tFormat& format, const tIn* v, int32_t count, int32_t strips, uint32_t base, bool white,
                 bool depth, void* vdata, void* idata)
{
    auto* ix = static_cast<uint16_t*>(idata);
    for (int32_t s = 0; s < strips; ++s, base += uint32_t(count)) {
        for (int32_t i = 0; i + 2 < count; ++i) {
            const uint16_t a = uint16_t(base + uint32_t(i));
            if (i % 2 == 0) {
                *ix++ = a;
                *ix++ = uint16_t(a + 2);
                *ix++ = uint16_t(a + 1);
            } else {
                *ix++ = a;
                *ix++ = uint16_t(a + 1);
                *ix++ = uint16_t(a + 2);
            }
        }
    }

    const float ox = g.hasTransform ? g.originX : 0.0f, oy = g.hasTransform ? g.originY : 0.0f;
    const size_t total = size_t(count) * size_t(strips);
    const uint32_t stride = format.stride;
    if (format.gaps)
        std::memset(vdata, 0, total * stride);
    tTangent* tangents = nullptr;
    if (format.tangent) {
        if (g.tangents.size() < total)
            g.tangents.resize(total);
        tangents = g.tangents.data();
        for (int32_t s = 0; s < strips; ++s)
            Tangents(v + size_t(s) * size_t(count), count, tangents + size_t(s) * size_t(count));
    }
    // An element at a time down all the vertices; the layouts the default
    // materials use (three floats of position, a colour, two of texture
    // coordinates) written whole.
    for (uint32_t e = 0; e < format.count; ++e) {
        const tElement& el = format.elements[e];
        uint8_t* at = static_cast<uint8_t*>(vdata) + el.offset;
        switch (el.usage) {
        case D3DDECLUSAGE_POSITION:
            for (size_t i = 0; i < total; ++i, at += stride) {
                const float x = v[i].x + ox, y = v[i].y + oy, z = depth ? -v[i].z : 0.0f;
                if (el.size == 12) {
                    // A float at a time: no wider reads of values just stored.
                    std::memcpy(at, &x, 4);
                    std::memcpy(at + 4, &y, 4);
                    std::memcpy(at + 8, &z, 4);
                } else {
                    PutFloats(at, el.size, {x, y, z, 1.0f});
                }
            }
            break;
        case D3DDECLUSAGE_NORMAL:
            for (size_t i = 0; i < total; ++i, at += stride)
                PutFloats(at, std::min<size_t>(el.size, 12), {0.0f, 0.0f, -1.0f, 0.0f});
            break;
        case D3DDECLUSAGE_COLOR: {
            static constexpr uint32_t kWhite = 0xFFFFFFFFu;
            const size_t n = std::min<size_t>(el.size, sizeof(uint32_t));
            for (size_t i = 0; i < total; ++i, at += stride) {
                const uint32_t& colour = white ? kWhite : v[i].colour;
                if (n == sizeof colour)
                    std::memcpy(at, &colour, sizeof colour);
                else
                    std::memcpy(at, &colour, n);
            }
            break;
        }
        case D3DDECLUSAGE_TEXCOORD:
            for (size_t i = 0; i < total; ++i, at += stride) {
                if (el.size == 8) {
                    std::memcpy(at, &v[i].u, 4);
                    std::memcpy(at + 4, &v[i].v, 4);
                } else {
                    PutFloats(at, el.size, {v[i].u, v[i].v, 0.0f, 1.0f});
                }
            }
            break;
        case D3DDECLUSAGE_TANGENT:
            for (size_t i = 0; i < total; ++i, at += stride)
                PutFloats(at, el.size, {tangents[i].t[0], tangents[i].t[1], tangents[i].t[2], tangents[i].t[3]});
            break;
        default: break;
        }
    }
}

// The common path of every draw: `strips` strips of `count` vertices each
// (already in the layer's own vertex form, one after another) appended to
// the batch, as many at a time as the buffers have room for, under one
// lock. The batch holds the same vertices and indices as for one call a
// strip.
bool Submit(tPXBitmap* bitmap, const tIn* v, int32_t count, uint32_t flags, int32_t strips = 1)
{
    if (!Ready() || !v || count < 3 || strips < 1)
        return false;
    tPCMaterial* material = MaterialFor(bitmap != nullptr);
    if (!material)
        return false;
    const tFormat* const found = FormatOf(material);
    if (!found)
        return false;
    const tFormat& format = *found;
    const uint32_t bytes = uint32_t(count) * format.stride;
    const uint32_t indices = uint32_t(count - 2) * 3;
    if (bytes > kPX2D_VertexBytes || indices > kIndexCapacity)
        return false;  // one strip must fit the buffers
    const uint32_t blend = flags & kPX2D_BlendMask;
    const bool depth = (flags & kPX2D_Depth) != 0;
    tBatch& b = g.batch;
    auto roundUp = [&](uint32_t at) { return (at + format.stride - 1) / format.stride * format.stride; };
    auto room = [&] {
        return std::min((kPX2D_VertexBytes - std::min(roundUp(b.usedBytes), kPX2D_VertexBytes)) / bytes,
                        (kIndexCapacity - b.usedIndices) / indices);
    };
    while (strips > 0) {
        if (room() == 0) {
            Flush(true);
        } else if (b.vertexCount > 0 && (b.material != material || b.slots[0] != bitmap || b.dirty ||
                                         b.blend != blend || b.depth != depth || b.depthTest != g.depthTest ||
                                         b.format.stride != format.stride)) {
            Flush(false);
        }
        if (b.vertexCount == 0) {
            b.startBytes = roundUp(b.usedBytes);
            b.usedBytes = b.startBytes;
            b.startIndex = b.usedIndices;
        }
        b.material = material;
        b.slots[0] = bitmap;
        for (int s = 1; s < 8; ++s)
            b.slots[s] = g.pending[s];
        b.blend = blend;
        b.depth = depth;
        b.format = format;
        b.depthTest = g.depthTest;
        b.dirty = 0;
        const int32_t n = std::min(strips, int32_t(room()));
        const uint32_t vertexAt = b.startBytes + b.vertexCount * format.stride;
        const uint32_t allBytes = bytes * uint32_t(n), allIndices = indices * uint32_t(n);
        void* vdata = nullptr;
        void* idata = nullptr;
        VertexBuffer* vb = g.buffers->vb;
        IndexBuffer* ib = g.buffers->ib;
        if (Failed(vb->Lock(vertexAt, allBytes, &vdata, vertexAt > 0 ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD)))
            return false;
        if (Failed(ib->Lock(b.usedIndices * 2, allIndices * 2, &idata,
                            b.usedIndices > 0 ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD))) {
            vb->Unlock();
            return false;
        }
        WriteStrips(format, v, count, n, b.vertexCount, bitmap && blend == 1, depth, vdata, idata);
        ib->Unlock();
        vb->Unlock();
        b.vertexCount += uint32_t(count) * uint32_t(n);
        b.indexCount += allIndices;
        b.usedBytes = vertexAt + allBytes;
        b.usedIndices += allIndices;
        v += size_t(count) * size_t(n);
        strips -= n;
    }
    return true;
}

bool Inside(const tIn& p, const tPX2DRect& r)
{
    return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
}

// The strip clipped to the clip rectangle: positions clamped, and for
// textured strips the texture coordinates moved along with them.
bool SubmitClipped(tPXBitmap* bitmap, const tIn* v, int32_t count, uint32_t flags)
{
    if (!g.clipping || !v || count < 3)
        return Submit(bitmap, v, count, flags);
    const tPX2DRect& r = g.clip;
    if (Inside(v[0], r) && Inside(v[count - 1], r))
        return Submit(bitmap, v, count, flags);
    if (count > kPX2D_MaxClippedStrip)
        return false;  // beyond the clipped copy's room
    tIn c[kPX2D_MaxClippedStrip];
    std::copy(v, v + count, c);
    if (!bitmap) {
        for (int32_t i = 0; i < count; ++i) {
            c[i].x = std::clamp(c[i].x, r.x0, r.x1);
            c[i].y = std::clamp(c[i].y, r.y0, r.y1);
        }
        return Submit(bitmap, c, count, flags);
    }
    // Each quad (every second vertex starts one) moves its texture
    // coordinates by its own gradients: du/dx from the vertex that differs in
    // x from its first, dv/dy from the one that differs in y.
    for (int32_t q = 0; q + 2 < count; q += 2) {
        const int32_t last = std::min(q + 3, count - 1);
        const tIn& p0 = v[q];
        const int32_t ix = p0.x == v[q + 1].x ? q + 2 : q + 1;
        const int32_t iy = ix == q + 1 ? q + 2 : q + 1;
        const float dx = v[ix].x - p0.x, dy = v[iy].y - p0.y;
        const float dudx = dx != 0.0f ? (v[ix].u - p0.u) / dx : 0.0f;
        const float dvdy = dy != 0.0f ? (v[iy].v - p0.v) / dy : 0.0f;
        for (int32_t k = q; k <= last; ++k) {
            const float x = std::clamp(c[k].x, r.x0, r.x1), y = std::clamp(c[k].y, r.y0, r.y1);
            c[k].u += (x - c[k].x) * dudx;
            c[k].v += (y - c[k].y) * dvdy;
            c[k].x = x;
            c[k].y = y;
        }
    }
    return Submit(bitmap, c, count, flags);
}

// Callers' records into the layer's vertex form. The record type alone fixes
// the layout: z is read only from the records that carry it, so a depth flag
// on flat records leaves z at 0 and never reads past the caller's array.
template <class Record>
const tIn* ReadStrip(const Record* vertices, int32_t count)
{
    if (!vertices || count < 3 || count > int32_t(kPX2D_MaxVertices))
        return nullptr;
    if (g.strip.size() < size_t(count))
        g.strip.resize(size_t(count));
    tIn* const out = g.strip.data();
    for (int32_t i = 0; i < count; ++i) {
        const Record& r = vertices[i];
        tIn& v = out[i];
        v = {r.x, r.y, 0.0f, r.colour, 0.0f, 0.0f};
        if constexpr (requires { r.z; })
            v.z = r.z;
        if constexpr (requires { r.u; }) {
            v.u = r.u;
            v.v = r.v;
        }
    }
    return out;
}

bool Quad(tPXBitmap* bitmap, const tIn (&q)[4], uint32_t flags)
{
    return SubmitClipped(bitmap, q, 4, flags);
}

bool Line(const tIn& a, const tIn& b, float half, uint32_t flags)
{
    const int angle = PXTrig_Atan2(b.y - a.y, b.x - a.x) & 4095;
    const float nx = PXTrig_Sin(angle) * half, ny = -PXTrig_Cos(angle) * half;
    const tIn q[4] = {{a.x + nx, a.y + ny, a.z, a.colour, 0.0f, 0.0f},
                      {a.x - nx, a.y - ny, a.z, a.colour, 0.0f, 0.0f},
                      {b.x + nx, b.y + ny, b.z, b.colour, 0.0f, 0.0f},
                      {b.x - nx, b.y - ny, b.z, b.colour, 0.0f, 0.0f}};
    return Quad(nullptr, q, flags);
}

}  // namespace

// ---- Set-up -------------------------------------------------------------------

void PX2D_Init()
{
    g.originX = g.originY = 0.0f;
    g.canvas = tPX2DCanvas{};
    g.batch.material = nullptr;
    PX2D_ResetScreenState();
}

bool PX2D_CreateMaterials()
{
    if (!tPXAsset::tType::Find(kPXShader_Code))
        PCShader_RegisterType();
    if (!tPXAsset::tType::Find(kPXMaterial_Code))
        PCMaterial_RegisterType();
    static const char* const kDefault[] = {"//Orvane/Default"};
    static const int32_t kTextured[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, PXMATERIAL_DATA_UV,
                                        kPXMaterial_StreamEnd};
    static const int32_t kUntextured[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, kPXMaterial_StreamEnd};
    const struct {
        tPCMaterial** slot;
        const char* path;
        const char* effect;
        bool textured;
    } rows[] = {
        {&g.defaultUntextured, "//Orvane/2DUntextured", "//Orvane/Untextured", false},
        {&g.defaultTextured, "//Orvane/2DTextured", "//Orvane/Textured", true},
    };
    bool all = true;
    for (const auto& row : rows) {
        if (*row.slot)
            continue;
        auto* m = static_cast<tPCMaterial*>(PXMaterial_Get(row.path));
        if (!m) {
            all = false;
            continue;
        }
        tPXMaterial::BeginCreate(m, 1);
        tPXMaterial::AddCreateEffect(row.effect, row.textured ? 1 : 0, row.textured ? kDefault : nullptr,
                                     row.textured ? kTextured : kUntextured, nullptr);
        all = tPXMaterial::EndCreate(m) && all;
        m->SetFlags(uint16_t(m->GetFlags() | 0x30));
        // Strips come in either winding (lines run any way): nothing is culled.
        m->SetCullMode(PXMATERIAL_CULL_NONE);
        *row.slot = m;
    }
    return all;
}

bool PX2D_CreateDeviceObjects()
{
    if (!g.buffers)
        g.buffers = new tBuffers;
    return g.buffers->OnDeviceReset(2);
}

void PX2D_Shutdown()
{
    if (g.buffers) {
        g.buffers->OnDeviceLost(1);
        delete g.buffers;
        g.buffers = nullptr;
    }
    ResetBatch();
    g_format.Drop();
    for (tPXBitmap*& p : g.pending)
        p = nullptr;
    std::vector<tIn>().swap(g.strip);
    std::vector<float>().swap(g.tangentSums);
    std::vector<tTangent>().swap(g.tangents);
    // The layer made its default materials: they go with it, and with them
    // their shaders and their hold on the default texture.
    for (tPCMaterial** m : {&g.defaultTextured, &g.defaultUntextured}) {
        if (*m)
            (*m)->Release();
        *m = nullptr;
    }
    g.material = g.untexturedMaterial = nullptr;
    g.hasTransform = false;
    g.clipping = false;
}

// ---- Drawing ------------------------------------------------------------------

namespace {

template <class Record>
bool TexturedStrip(tPXBitmap* bitmap, const Record* vertices, int32_t count, uint32_t flags)
{
    if (!bitmap || !static_cast<tPCBitmap*>(bitmap)->m_texture.texture)
        return false;
    const tIn* const v = ReadStrip(vertices, count);
    if (!v || !SubmitClipped(bitmap, v, count, flags))
        return false;
    ++g.strips;
    g.lastStrip = count;
    return true;
}

template <class Record>
bool FlatStrip(const Record* vertices, int32_t count, uint32_t flags)
{
    const tIn* const v = ReadStrip(vertices, count);
    return v && SubmitClipped(nullptr, v, count, flags);
}

// Runs of quads (four strip vertices each) read a chunk at a time and
// appended as that many strips under one lock; with clipping on each quad
// takes the clipped path of its own.
template <class Record>
bool QuadStrips(tPXBitmap* bitmap, const Record* vertices, int32_t quads, uint32_t flags)
{
    if (!vertices || quads < 1)
        return false;
    constexpr int32_t kChunk = 256;
    bool all = true;
    for (int32_t q = 0; q < quads; q += kChunk) {
        const int32_t n = std::min(kChunk, quads - q);
        const tIn* const v = ReadStrip(vertices + size_t(q) * 4, n * 4);
        if (!v)
            return false;
        if (!g.clipping) {
            all = Submit(bitmap, v, 4, flags, n) && all;
            continue;
        }
        for (int32_t k = 0; k < n; ++k)
            all = SubmitClipped(bitmap, v + size_t(k) * 4, 4, flags) && all;
    }
    return all;
}

}  // namespace

bool PX2D_DrawQuads(const tPX2DVertex* vertices, int32_t quads, uint32_t mode)
{
    return QuadStrips(nullptr, vertices, quads, mode);
}

bool PX2D_DrawTexturedQuads(tPXBitmap* bitmap, const tPX2DTexVertex* vertices, int32_t quads, uint32_t flags)
{
    if (!bitmap || !static_cast<tPCBitmap*>(bitmap)->m_texture.texture || !vertices || quads < 1)
        return false;
    if (bitmap->CountDrawHooks() > 0) {
        // Each hook sees its quad right after the quad went in.
        bool all = true;
        for (int32_t q = 0; q < quads; ++q)
            all = PX2D_DrawTexturedPolygon(bitmap, vertices + size_t(q) * 4, 4, flags) && all;
        return all;
    }
    if (!QuadStrips(bitmap, vertices, quads, flags))
        return false;
    g.strips += uint32_t(quads);
    g.lastStrip = 4;
    return true;
}

bool PX2D_DrawTexturedPolygon(tPXBitmap* bitmap, const tPX2DTexVertex* vertices, int32_t count, uint32_t flags)
{
    if (!TexturedStrip(bitmap, vertices, count, flags))
        return false;
    if (count == 4 && !g.clipping)
        bitmap->RunDrawHooks(count, vertices);
    return true;
}

bool PX2D_DrawTexturedPolygon(tPXBitmap* bitmap, const tPX2DTexVertex3D* vertices, int32_t count, uint32_t flags)
{
    return TexturedStrip(bitmap, vertices, count, flags | kPX2D_Depth);
}

bool PX2D_DrawPolygon(const tPX2DVertex* vertices, int32_t count, uint32_t mode)
{
    return FlatStrip(vertices, count, mode);
}

bool PX2D_DrawPolygon(const tPX2DVertex3D* vertices, int32_t count, uint32_t mode)
{
    return FlatStrip(vertices, count, mode | kPX2D_Depth);
}

bool PX2D_DrawBitmapRectOriented(tPXBitmap* bitmap, float x0, float y0, float x1, float y1, uint32_t flags,
                                 uint32_t colour, int32_t orientation)
{
    if (!bitmap)
        return false;
    auto* pc = static_cast<tPCBitmap*>(bitmap);
    const int32_t turn = orientation & 3;
    const float px[4][4] = {{x0, x1, x0, x1}, {x1, x1, x0, x0}, {x1, x0, x1, x0}, {x0, x0, x1, x1}};
    const float py[4][4] = {{y0, y0, y1, y1}, {y0, y1, y0, y1}, {y1, y1, y0, y0}, {y1, y0, y1, y0}};
    const float u = pc->m_uFraction, v = pc->m_vFraction;
    const tPX2DTexVertex quad[4] = {
        {px[turn][0], py[turn][0], colour, 0.0f, 0.0f},
        {px[turn][1], py[turn][1], colour, u, 0.0f},
        {px[turn][2], py[turn][2], colour, 0.0f, v},
        {px[turn][3], py[turn][3], colour, u, v},
    };
    return PX2D_DrawTexturedPolygon(bitmap, quad, 4, flags);
}

bool PX2D_DrawBitmapSrcRect(tPXBitmap* bitmap, const float src[4], const float dst[4], uint32_t flags,
                            uint32_t colour)
{
    if (!bitmap || bitmap->GetImageWidth() <= 0 || bitmap->GetImageHeight() <= 0)
        return false;
    auto* pc = static_cast<tPCBitmap*>(bitmap);
    // Image pixels to texture coordinates: the image covers u and v fractions.
    const float ku = pc->m_uFraction / float(bitmap->GetImageWidth());
    const float kv = pc->m_vFraction / float(bitmap->GetImageHeight());
    const float u0 = src[0] * ku, u1 = src[2] * ku, v0 = src[1] * kv, v1 = src[3] * kv;
    const tPX2DTexVertex quad[4] = {
        {dst[0], dst[1], colour, u0, v0},
        {dst[2], dst[1], colour, u1, v0},
        {dst[0], dst[3], colour, u0, v1},
        {dst[2], dst[3], colour, u1, v1},
    };
    return PX2D_DrawTexturedPolygon(bitmap, quad, 4, flags);
}

bool PX2D_DrawBitmapRect(tPXBitmap* bitmap, float x0, float y0, float x1, float y1, uint32_t flags, uint32_t colour)
{
    return PX2D_DrawBitmapRectOriented(bitmap, x0, y0, x1, y1, flags, colour, 0);
}

bool PX2D_DrawBitmapOriented(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour, int32_t orientation)
{
    if (!bitmap)
        return false;
    const bool swap = (orientation & 1) != 0;
    const float w = float(bitmap->GetImageWidth()), h = float(bitmap->GetImageHeight());
    return PX2D_DrawBitmapRectOriented(bitmap, x, y, x + (swap ? h : w), y + (swap ? w : h), flags, colour,
                                       orientation);
}

bool PX2D_DrawBitmap(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour)
{
    return PX2D_DrawBitmapOriented(bitmap, x, y, flags, colour, 0);
}

bool PX2D_DrawBitmapRotated(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour, int32_t quarterTurns)
{
    return PX2D_DrawBitmapOriented(bitmap, x, y, flags, colour, quarterTurns);
}

bool PX2D_DrawLine(const tPX2DVertex& p0, const tPX2DVertex& p1, uint32_t flags)
{
    return Line({p0.x, p0.y, 0.0f, p0.colour, 0.0f, 0.0f}, {p1.x, p1.y, 0.0f, p1.colour, 0.0f, 0.0f}, 0.5f,
                flags & ~kPX2D_Depth);
}

bool PX2D_DrawThickLine(const tPX2DVertex& p0, const tPX2DVertex& p1, uint32_t colour, float width)
{
    const float half = std::max(width, 1.0f) * 0.5f;
    return Line({p0.x, p0.y, 0.0f, colour, 0.0f, 0.0f}, {p1.x, p1.y, 0.0f, colour, 0.0f, 0.0f}, half, 3);
}

bool PX2D_DrawLine3D(const tPX2DVertex3D& p0, const tPX2DVertex3D& p1, uint32_t flags)
{
    return Line({p0.x, p0.y, p0.z, p0.colour, 0.0f, 0.0f}, {p1.x, p1.y, p1.z, p1.colour, 0.0f, 0.0f}, 0.5f,
                flags | kPX2D_Depth);
}

void PX2D_Flush()
{
    Flush(false);
}

uint32_t PX2D_GetStripCount()
{
    return g.strips;
}

int32_t PX2D_GetLastStripVertices()
{
    return g.lastStrip;
}

uint32_t PX2D_GetBlendMode()
{
    return g.batch.blend;
}

uint32_t PX2D_GetDrawCount()
{
    return g.draws;
}

// ---- State --------------------------------------------------------------------

void PX2D_SetTexture(int32_t slot, tPXBitmap* bitmap)
{
    if (slot < 1 || slot > 7)
        return;
    g.pending[slot] = bitmap;
    if (bitmap != g.batch.slots[slot])
        g.batch.dirty = 1;
}

void PX2D_SetDepthTest(uint8_t on)
{
    g.depthTest = on;
}

tPXMaterial* PX2D_SetMaterial(tPXMaterial* material)
{
    tPXMaterial* previous = g.material;
    if (material == previous)
        return previous;
    if (material)
        material->CreateShaders();
    for (int s = 1; s < 8; ++s)
        PX2D_SetTexture(s, nullptr);
    g.material = material;
    return previous;
}

tPXMaterial* PX2D_GetMaterial()
{
    return g.material;
}

void PX2D_SetUntexturedMaterial(tPXMaterial* material)
{
    if (material)
        material->CreateShaders();
    g.untexturedMaterial = material;
}

void PX2D_SetTransform(const D3DXMATRIX* matrix)
{
    PX2D_Flush();
    g.hasTransform = matrix != nullptr;
    if (!matrix)
        return;
    g.transform = *matrix;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g.transposed.m[r][c] = matrix->m[c][r];
}

const D3DXMATRIX* PX2D_GetTransform()
{
    return g.hasTransform ? &g.transform : nullptr;
}

void PX2D_SetClipRect(const tPX2DRect* rect)
{
    g.clipping = rect != nullptr;
    if (rect)
        g.clip = *rect;
}

const tPX2DRect* PX2D_GetClipRect()
{
    return g.clipping ? &g.clip : nullptr;
}

void PX2D_SetOrigin(float x, float y)
{
    g.originX = x;
    g.originY = y;
}

void PX2D_GetOrigin(float* x, float* y)
{
    if (x)
        *x = g.originX;
    if (y)
        *y = g.originY;
}

void PX2D_SetCanvas(const tPX2DCanvas& canvas)
{
    tPX2DCanvas c = canvas;
    if (!(c.scaleX > 0.0f))
        c.scaleX = 1.0f;
    if (!(c.scaleY > 0.0f))
        c.scaleY = 1.0f;
    if (c.scaleX == g.canvas.scaleX && c.scaleY == g.canvas.scaleY && c.x == g.canvas.x && c.y == g.canvas.y)
        return;
    PX2D_Flush();
    g.canvas = c;
}

tPX2DCanvas PX2D_GetCanvas()
{
    return g.canvas;
}

tPX2DRect PX2D_VirtualToCanvas(const tPX2DRect& rect)
{
    const tPX2DCanvas& c = g.canvas;
    tPX2DRect r;
    r.x0 = (rect.x0 - c.x) / c.scaleX;
    r.x1 = (rect.x1 - c.x) / c.scaleX;
    r.y0 = (rect.y0 - c.y) / c.scaleY;
    r.y1 = (rect.y1 - c.y) / c.scaleY;
    return r;
}
