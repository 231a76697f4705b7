// The 2D batch: strips of pre-transformed vertices joined by degenerate
// triangles, one texture and filter per batch, drawn with every state the
// batch needs set here and put back afterwards.

#include "PX2D.h"

#include "PCBitmap.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3DX/D3DXMath.h"

#include <iterator>
#include <mutex>
#include <vector>

using namespace plat::d3d;

namespace {

struct tVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(tVertex) == 28);
constexpr uint32_t kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct tBatch {
    std::vector<tVertex> vertices;
    BaseTexture* texture = nullptr;  // null: untextured
    uint32_t filter = D3DTEXF_POINT;
    uint32_t addressU = D3DTADDRESS_CLAMP;
    uint32_t addressV = D3DTADDRESS_CLAMP;
    uint32_t strips = 0;
    int32_t lastStrip = 0;
};

std::mutex g_lock;
tBatch g_batch;

struct tStateValue {
    RenderState state;
    uint32_t value;
};
struct tStageValue {
    uint32_t stage;
    TextureStageState type;
    uint32_t value;
};
struct tSamplerValue {
    SamplerState type;
    uint32_t value;
};

// Sets a table of states and puts the previous values back when it ends.
class tStateScope {
public:
    tStateScope(Device* d, const tStateValue* states, size_t n, const tStageValue* stages, size_t m,
                const tSamplerValue* samplers, size_t k)
        : m_d(d), m_states(states, states + n), m_stages(stages, stages + m), m_samplers(samplers, samplers + k)
    {
        for (tStateValue& s : m_states) {
            uint32_t old = 0;
            d->GetRenderState(s.state, &old);
            d->SetRenderState(s.state, s.value);
            s.value = old;
        }
        for (tStageValue& s : m_stages) {
            uint32_t old = 0;
            d->GetTextureStageState(s.stage, s.type, &old);
            d->SetTextureStageState(s.stage, s.type, s.value);
            s.value = old;
        }
        for (tSamplerValue& s : m_samplers) {
            uint32_t old = 0;
            d->GetSamplerState(0, s.type, &old);
            d->SetSamplerState(0, s.type, s.value);
            s.value = old;
        }
        d->GetTexture(0, &m_texture);
        d->GetVertexShader(&m_vs);
        d->GetPixelShader(&m_ps);
        d->GetVertexDeclaration(&m_decl);
    }
    ~tStateScope()
    {
        m_d->SetVertexDeclaration(m_decl);
        m_d->SetPixelShader(m_ps);
        m_d->SetVertexShader(m_vs);
        m_d->SetTexture(0, m_texture);
        for (const tSamplerValue& s : m_samplers)
            m_d->SetSamplerState(0, s.type, s.value);
        for (const tStageValue& s : m_stages)
            m_d->SetTextureStageState(s.stage, s.type, s.value);
        for (const tStateValue& s : m_states)
            m_d->SetRenderState(s.state, s.value);
        for (Unknown* held : {static_cast<Unknown*>(m_decl), static_cast<Unknown*>(m_ps),
                              static_cast<Unknown*>(m_vs), static_cast<Unknown*>(m_texture)})
            if (held)
                held->Release();
    }
    tStateScope(const tStateScope&) = delete;
    tStateScope& operator=(const tStateScope&) = delete;

private:
    Device* m_d;
    std::vector<tStateValue> m_states;
    std::vector<tStageValue> m_stages;
    std::vector<tSamplerValue> m_samplers;
    BaseTexture* m_texture = nullptr;
    VertexShader* m_vs = nullptr;
    PixelShader* m_ps = nullptr;
    VertexDeclaration* m_decl = nullptr;
};

void FlushLocked()
{
    tBatch& b = g_batch;
    Device* d = PXScreen_GetDevice();
    // The batch holds a reference on its texture until it is drawn.
    struct tDone {
        tBatch& b;
        ~tDone()
        {
            b.vertices.clear();
            if (b.texture)
                b.texture->Release();
            b.texture = nullptr;
        }
    } done{b};
    if (b.vertices.size() < 3 || !d)
        return;
    const bool textured = b.texture != nullptr;
    const tStateValue states[] = {
        {D3DRS_ZENABLE, 0},
        {D3DRS_ZWRITEENABLE, 0},
        {D3DRS_ALPHATESTENABLE, 0},
        {D3DRS_ALPHABLENDENABLE, 1},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_SEPARATEALPHABLENDENABLE, 0},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_LIGHTING, 0},
        {D3DRS_FOGENABLE, 0},
        {D3DRS_STENCILENABLE, 0},
        {D3DRS_SCISSORTESTENABLE, 0},
        {D3DRS_COLORWRITEENABLE, 0xF},
    };
    const tStageValue stages[] = {
        {0, D3DTSS_COLOROP, uint32_t(textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2)},
        {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
        {0, D3DTSS_ALPHAOP, uint32_t(textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2)},
        {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
        {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
        {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    };
    const tSamplerValue samplers[] = {
        {D3DSAMP_MAGFILTER, b.filter}, {D3DSAMP_MINFILTER, b.filter}, {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        {D3DSAMP_ADDRESSU, b.addressU}, {D3DSAMP_ADDRESSV, b.addressV},
    };
    {
        tStateScope scope(d, states, std::size(states), stages, std::size(stages), samplers, std::size(samplers));
        d->SetTexture(0, b.texture);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        d->SetFVF(kFvf);
        // Inside a scene the caller opened, draw into it; otherwise open one.
        const bool began = Succeeded(d->BeginScene());
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, uint32_t(b.vertices.size() - 2), b.vertices.data(), sizeof(tVertex));
        if (began)
            d->EndScene();
    }
}

// Appends a strip to the batch, joined to the previous one by repeating the
// last vertex and the first new one (degenerate triangles).
void Append(BaseTexture* texture, uint32_t filter, uint32_t addressU, uint32_t addressV, const tVertex* v, int32_t n)
{
    tBatch& b = g_batch;
    if (!b.vertices.empty() &&
        (b.texture != texture || b.filter != filter || b.addressU != addressU || b.addressV != addressV))
        FlushLocked();
    if (b.vertices.empty()) {
        if (texture)
            texture->AddRef();
        if (b.texture)
            b.texture->Release();
        b.texture = texture;
    }
    b.filter = filter;
    b.addressU = addressU;
    b.addressV = addressV;
    if (!b.vertices.empty()) {
        const tVertex last = b.vertices.back();
        b.vertices.push_back(last);
        b.vertices.push_back(v[0]);
        // Keep every strip starting on an even vertex so its winding holds.
        if (b.vertices.size() % 2 != 0)
            b.vertices.push_back(v[0]);
    }
    b.vertices.insert(b.vertices.end(), v, v + n);
}

// Virtual-screen position to pixels; pixel centres sit half a pixel in.
void ToScreen(float x, float y, float* sx, float* sy)
{
    *sx = x * float(PXScreen_GetWidth()) / 640.0f - 0.5f;
    *sy = y * float(PXScreen_GetHeight()) / 480.0f - 0.5f;
}

float U(const tPX2DTexVertex& v)
{
    return v.u;
}
float V(const tPX2DTexVertex& v)
{
    return v.v;
}
float U(const tPX2DVertex&)
{
    return 0.0f;
}
float V(const tPX2DVertex&)
{
    return 0.0f;
}

template <class T>
std::vector<tVertex> ToVertices(const T* vertices, int32_t count)
{
    std::vector<tVertex> out(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        tVertex& o = out[size_t(i)];
        ToScreen(vertices[i].x, vertices[i].y, &o.x, &o.y);
        o.z = 0.0f;
        o.rhw = 1.0f;
        o.colour = vertices[i].colour;
        o.u = U(vertices[i]);
        o.v = V(vertices[i]);
    }
    return out;
}

}  // namespace

bool PX2D_DrawTexturedPolygon(tPXBitmap* bitmap, const tPX2DTexVertex* vertices, int32_t count, uint32_t flags)
{
    (void)flags;
    if (!bitmap || !vertices || count < 3)
        return false;
    auto* pc = static_cast<tPCBitmap*>(bitmap);
    if (!pc->m_texture.texture || !PXScreen_GetDevice())
        return false;
    const std::vector<tVertex> v = ToVertices(vertices, count);
    const tPXBitmapHeader& h = bitmap->Header();
    const uint32_t filter = h.filterMode == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    std::lock_guard<std::mutex> lock(g_lock);
    Append(pc->m_texture.texture, filter, h.clampX ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP,
           h.clampY ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP, v.data(), count);
    ++g_batch.strips;
    g_batch.lastStrip = count;
    return true;
}

bool PX2D_DrawBitmapRect(tPXBitmap* bitmap, float x0, float y0, float x1, float y1, uint32_t flags, uint32_t colour)
{
    if (!bitmap || bitmap->GetImageWidth() <= 0 || bitmap->GetImageHeight() <= 0)
        return false;
    auto* pc = static_cast<tPCBitmap*>(bitmap);
    const tPX2DTexVertex quad[4] = {
        {x0, y0, colour, 0.0f, 0.0f},
        {x1, y0, colour, pc->m_uFraction, 0.0f},
        {x0, y1, colour, 0.0f, pc->m_vFraction},
        {x1, y1, colour, pc->m_uFraction, pc->m_vFraction},
    };
    return PX2D_DrawTexturedPolygon(bitmap, quad, 4, flags);
}

bool PX2D_DrawBitmap(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour)
{
    if (!bitmap)
        return false;
    return PX2D_DrawBitmapRect(bitmap, x, y, x + float(bitmap->GetImageWidth()), y + float(bitmap->GetImageHeight()),
                               flags, colour);
}

bool PX2D_DrawPolygon(const tPX2DVertex* vertices, int32_t count, uint32_t mode)
{
    (void)mode;
    if (!vertices || count < 3 || !PXScreen_GetDevice())
        return false;
    const std::vector<tVertex> v = ToVertices(vertices, count);
    std::lock_guard<std::mutex> lock(g_lock);
    Append(nullptr, D3DTEXF_POINT, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, v.data(), count);
    return true;
}

void PX2D_Flush()
{
    std::lock_guard<std::mutex> lock(g_lock);
    FlushLocked();
}

uint32_t PX2D_GetStripCount()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_batch.strips;
}

int32_t PX2D_GetLastStripVertices()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_batch.lastStrip;
}

namespace {

struct tDrawState {
    tPXMaterial* material = nullptr;
    tPXMaterial* untexturedMaterial = nullptr;
    bool hasTransform = false;
    D3DXMATRIX transform{};
    bool clipping = false;
    tPX2DRect clip;
    float originX = 0.0f, originY = 0.0f;
};
tDrawState g_state;

}  // namespace

tPXMaterial* PX2D_SetMaterial(tPXMaterial* material)
{
    tPXMaterial* previous = g_state.material;
    g_state.material = material;
    return previous;
}

tPXMaterial* PX2D_GetMaterial()
{
    return g_state.material;
}

void PX2D_SetUntexturedMaterial(tPXMaterial* material)
{
    g_state.untexturedMaterial = material;
}

void PX2D_SetTransform(const D3DXMATRIX* matrix)
{
    PX2D_Flush();
    g_state.hasTransform = matrix != nullptr;
    if (matrix)
        g_state.transform = *matrix;
}

const D3DXMATRIX* PX2D_GetTransform()
{
    return g_state.hasTransform ? &g_state.transform : nullptr;
}

void PX2D_SetClipRect(const tPX2DRect* rect)
{
    g_state.clipping = rect != nullptr;
    if (rect)
        g_state.clip = *rect;
}

const tPX2DRect* PX2D_GetClipRect()
{
    return g_state.clipping ? &g_state.clip : nullptr;
}

void PX2D_SetOrigin(float x, float y)
{
    g_state.originX = x;
    g_state.originY = y;
}

void PX2D_GetOrigin(float* x, float* y)
{
    if (x)
        *x = g_state.originX;
    if (y)
        *y = g_state.originY;
}

bool PX2D_DrawBitmapRotated(tPXBitmap* bitmap, float x, float y, uint32_t flags, uint32_t colour, int32_t quarterTurns)
{
    if (!bitmap || bitmap->GetImageWidth() <= 0 || bitmap->GetImageHeight() <= 0)
        return false;
    auto* pc = static_cast<tPCBitmap*>(bitmap);
    const int32_t turn = quarterTurns & 3;
    const bool swap = (turn & 1) != 0;
    const float x0 = x, y0 = y;
    const float x1 = x + float(swap ? bitmap->GetImageHeight() : bitmap->GetImageWidth());
    const float y1 = y + float(swap ? bitmap->GetImageWidth() : bitmap->GetImageHeight());
    // Texture corners (0, 0), (u, 0), (0, v), (u, v) in strip order, placed on
    // the rectangle's corners turned clockwise by the quarter turns.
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
