// Point and sprite emitters: their chunks, colour over life, the sprites'
// size, angle and spin, and the registered types.
#include "PXParticle.h"

#include <cmath>
#include <vector>
#include <initializer_list>

#include "MS3DBlendedDraw.h"
#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PX2D.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXDebug.h"
#include "PXMaterial.h"
#include "PXParticleReader.h"
#include "PXRandom.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Interfaces.h"

namespace {

bool SpriteShortEntry(const tPXAsset* asset)
{
    PXDebug_Printf("Emitter %s: the entry ends early or holds a value that is not finite\n", asset->GetName());
    return false;
}

// v less or more v x s, evenly.
float SpriteSpreadDraw(float v, float s)
{
    return v - v * s + PXRandom_Float(2.0f * v * s);
}

uint8_t SpriteChannel(int a, int b, float t)
{
    return uint8_t(a + int(float(b - a) * t));
}

using namespace plat::d3d;

// The first texture of the material's first effect, or none.
tPXBitmap* EmitterTexture(tPXAsset* asset)
{
    if (!asset || asset->GetTypeCode() != PXAsset_Code("MTRL"))
        return nullptr;
    tPXMaterial::tEffect* effect = static_cast<tPXMaterial*>(asset)->GetEffect(0);
    return effect ? effect->GetTexture(0) : nullptr;
}

struct tPointVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(tPointVertex) == 28, "a point vertex is seven words");

using tSpriteVertex = tPointVertex;

// Grown to the most vertices a draw has written and never shrunk: a draw
// writes its vertices in place and passes how many it wrote.
thread_local std::vector<tPointVertex> t_pointVertices;
thread_local std::vector<tSpriteVertex> t_spriteVertices;

tPointVertex* ParticleVertices(std::vector<tPointVertex>& v, size_t most)
{
    if (v.size() < most)
        v.resize(most);
    return v.data();
}

// PXScreen_WorldToScreen with the screen's camera, size and place read once
// for a whole draw rather than for every corner.
struct tParticleProjection {
    const pxcamera& camera;
    float width, height, x0, y0;

    explicit tParticleProjection(const pxcamera& c)
        : camera(c), width(float(PXScreen_GetWidth())), height(float(PXScreen_GetHeight()))
    {
        const tPX2DRect screen = PX2D_GetScreenRect();
        x0 = screen.x0;
        y0 = screen.y0;
    }
    void operator()(const pvector& point, pvector* out, float* reciprocal) const
    {
        PXCamera_WorldToScreen(camera, point, out, reciprocal, width, height, x0, y0);
    }
};

}  // namespace

void PXParticle_Startup()
{
    static const bool registered = [] {
        for (tPXAsset::tType* t : {tPXPlane::Type(), tPXPolygon::Type(), tPXForce::Type(), tPXPointEmitter::Type(),
                                   tPXSpriteEmitter::Type(), tPXModelEmitter::Type()})
            PXAssetPool_RegisterType(t);
        return true;
    }();
    (void)registered;
}

// ---------------------------------------------------------------------------
// Points.

tPXAsset::tType* tPXPointEmitter::Type()
{
    static auto* type = new tPXParticleType<tPXPointEmitter>(kPXPointEmitter_Code, "PointEmitter");
    return type;
}

bool tPXPointEmitter::LoadColours(tPXFileReader& reader, uint32_t& left)
{
    tPXParticleReader in(reader, left);
    return in.Int(&colourInterpolate) && in.Bytes(startColour.c, 4) && in.Bytes(midColour.c, 4) &&
           in.Bytes(endColour.c, 4) && in.Float(&colourMid);
}

bool tPXPointEmitter::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    uint32_t left = size;
    if (!LoadEmitterChunk(reader, left, version))
        return false;
    char material[256];
    tPXParticleReader in(reader, left);
    if (!in.String(material, sizeof material) || !LoadColours(reader, left))
        return SpriteShortEntry(this);
    SetEmitAsset(PXAssetPool_GetAsset(material, PXAsset_Code("MTRL"), false));
    Allocate(maxParticles, false);
    return true;
}

void tPXPointEmitter::CopyColours(const tPXPointEmitter& s)
{
    startColour = s.startColour;
    midColour = s.midColour;
    endColour = s.endColour;
    colourMid = s.colourMid;
    colourInterpolate = s.colourInterpolate;
}

bool tPXPointEmitter::CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed)
{
    if (!tPXEmitter::CopyFrom(source, parameter, failed))
        return false;
    const auto& s = *static_cast<tPXPointEmitter*>(source);
    CopyColours(s);
    SetEmitAsset(s.emitAsset ? s.emitAsset->AddRef() : nullptr);
    Allocate(maxParticles, true);
    Settle();
    return true;
}

uint32_t tPXPointEmitter::GetObjectSize()
{
    return tPXEmitter::GetObjectSize() + uint32_t(168 * (maxParticles > 0 ? maxParticles : 0)) + 736;
}

uint32_t tPXPointEmitter::ColourAt(float age) const
{
    tPXParticleColour out = startColour;
    const float t = lifespan > 0.0f ? age / lifespan : 0.0f;
    if (colourInterpolate == 2) {
        for (int k = 0; k < 4; ++k)
            out.c[k] = SpriteChannel(startColour.c[k], endColour.c[k], t);
    } else if (colourInterpolate == 3) {
        for (int k = 0; k < 4; ++k)
            out.c[k] = t < colourMid ? SpriteChannel(startColour.c[k], midColour.c[k], t / colourMid)
                                     : SpriteChannel(midColour.c[k], endColour.c[k],
                                                     colourMid < 1.0f ? (t - colourMid) / (1.0f - colourMid) : 0.0f);
    }
    return uint32_t(out.c[3]) << 24 | uint32_t(out.c[0]) << 16 | uint32_t(out.c[1]) << 8 | uint32_t(out.c[2]);
}

// Each live particle nearer the camera than 16 units or off the screen is
// left out; the others are one-pixel quads in render pixels, chained into
// one strip and drawn at once.
void tPXPointEmitter::Draw()
{
    Device* device = PXScreen_GetDevice();
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (!device || !camera)
        return;
    const tParticleProjection project(*camera);
    const float width = project.width, height = project.height;
    const float left = 320.0f - width * 0.5f, top = 240.0f - height * 0.5f;
    const int32_t n = int32_t(ages.size());
    // Six vertices a point: its quad and the two that chain it to the last.
    tPointVertex* v = ParticleVertices(t_pointVertices, size_t(n) * 6);
    size_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        const float age = ages[size_t(i)];
        if (age < 0.0f || age >= lifespan)
            continue;
        pvector out;
        float reciprocal = 0.0f;
        project(positions[size_t(i)], &out, &reciprocal);
        if (!(reciprocal < 0.0f) || -1.0f / reciprocal < 16.0f)
            continue;
        if (out.x < left || out.x >= 320.0f + width * 0.5f || out.y < top || out.y >= 240.0f + height * 0.5f)
            continue;
        // The device's pixel centres lie on whole coordinates: the quad
        // goes half a pixel either side of the pixel the point falls in.
        const float x = std::floor(out.x - left) - 0.5f, y = std::floor(out.y - top) - 0.5f, z = -out.z;
        const uint32_t colour = ColourAt(age);
        const tPointVertex quad[4] = {{x, y, z, 1.0f, colour, 0.0f, 0.0f},
                                      {x, y + 1.0f, z, 1.0f, colour, 1.0f, 0.0f},
                                      {x + 1.0f, y, z, 1.0f, colour, 0.0f, 1.0f},
                                      {x + 1.0f, y + 1.0f, z, 1.0f, colour, 1.0f, 1.0f}};
        if (used > 0)
            v[used++] = quad[0];
        for (const tPointVertex& corner : quad)
            v[used++] = corner;
        v[used++] = quad[3];
    }
    if (used <= 3)
        return;
    MS3D_SetBlendedUnlitStates(EmitterTexture(emitAsset), true);
    MS3D_SetFixedFunctionFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, uint32_t(used - 2), v, sizeof(tPointVertex));
}

// ---------------------------------------------------------------------------
// Sprites.

tPXAsset::tType* tPXSpriteEmitter::Type()
{
    static auto* type = new tPXParticleType<tPXSpriteEmitter>(kPXSpriteEmitter_Code, "SpriteEmitter");
    return type;
}

bool tPXSpriteEmitter::Load(tPXFileReader& reader, uint32_t bytes, uint32_t version)
{
    uint32_t left = bytes;
    if (!LoadEmitterChunk(reader, left, version))
        return false;
    char material[256];
    tPXParticleReader in(reader, left);
    if (!in.String(material, sizeof material) || !in.Float(&size) || !in.Float(&sizeSpread) ||
        !in.Float(&growTime) || !in.Float(&shrinkTime) || !in.Float(&spinSpeed) || !in.Float(&spinSpeedSpread) ||
        !in.Float(&startAngle) || !in.Float(&startAngleSpread) || !LoadColours(reader, left))
        return SpriteShortEntry(this);
    if (growTime > lifespan)
        growTime = lifespan;
    if (shrinkTime > lifespan - growTime)
        shrinkTime = lifespan - growTime;
    SetEmitAsset(PXAssetPool_GetAsset(material, PXAsset_Code("MTRL"), false));
    Allocate(maxParticles, false);
    return true;
}

bool tPXSpriteEmitter::CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed)
{
    if (failed || !source || source->GetTypeCode() != kPXSpriteEmitter_Code)
        return false;
    const auto& s = *static_cast<tPXSpriteEmitter*>(source);
    size = s.size;
    sizeSpread = s.sizeSpread;
    growTime = s.growTime;
    shrinkTime = s.shrinkTime;
    spinSpeed = s.spinSpeed;
    spinSpeedSpread = s.spinSpeedSpread;
    startAngle = s.startAngle;
    startAngleSpread = s.startAngleSpread;
    return tPXPointEmitter::CopyFrom(source, parameter, failed);
}

uint32_t tPXSpriteEmitter::GetObjectSize()
{
    return tPXEmitter::GetObjectSize() + uint32_t(140 * (maxParticles > 0 ? maxParticles : 0)) + 768;
}

void tPXSpriteEmitter::Allocate(int32_t count, bool flag)
{
    tPXEmitter::Allocate(count, flag);
    const size_t n = size_t(count > 0 ? count : 0);
    angles.assign(n, 0.0f);
    scales.assign(n, 1.0f);
}

void tPXSpriteEmitter::Spawn(const msmatrix& matrix, int32_t index, bool fromParent)
{
    tPXEmitter::Spawn(matrix, index, fromParent);
    const size_t i = size_t(index);
    float a = SpriteSpreadDraw(startAngle, startAngleSpread);
    if (a > 3.14159265f)
        a -= 6.2831853f;
    angles[i] = a;
    if (!fromParent)
        scales[i] = SpriteSpreadDraw(size, sizeSpread) * 1.41421356f;
    if (!angleSpeeds.empty())
        angleSpeeds[i] = SpriteSpreadDraw(spinSpeed, spinSpeedSpread);
}

float tPXSpriteEmitter::SizeAt(int32_t index) const
{
    const size_t i = size_t(index);
    float s = scales[i];
    const float age = ages[i];
    if (growTime > 0.0f && age < growTime && generations.empty()) {
        s *= age / growTime;
    } else if (shrinkTime > 0.0f && age > lifespan - shrinkTime) {
        const bool last = generations.empty() ? spawnEmitter == nullptr : generations[i] < 1;
        if (last)
            s *= (lifespan - age) / shrinkTime;
    }
    return s;
}

// Every live particle is a quad facing the camera, its corners along the
// view's right and up axes: with angle r and half-size s, a = s sin r and
// b = s cos r give the corners (-a, b), (b, a), (-b, -a), (a, -b), so at
// r = 0 the quad is a diamond and at pi/4 (scale size x root 2) a square of
// half-size `size`. The corners are projected here and drawn pre-transformed
// (a particle less than 16 units from the eye is left out), all of an
// emitter's sprites in one draw.
void tPXSpriteEmitter::Draw()
{
    Device* device = PXScreen_GetDevice();
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (!device || !camera)
        return;
    const msmatrix& view = camera->view;
    const pvector right(view.m[0][0], view.m[1][0], view.m[2][0]);
    const pvector up(view.m[0][1], view.m[1][1], view.m[2][1]);
    const tParticleProjection project(*camera);
    const float width = project.width, height = project.height;
    // Render pixels, with the device's pixel centres on whole coordinates.
    const float left = 320.0f - width * 0.5f + 0.5f, top = 240.0f - height * 0.5f + 0.5f;
    const int32_t n = int32_t(ages.size());
    tSpriteVertex* v = ParticleVertices(t_spriteVertices, size_t(n) * 6);
    size_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        const float age = ages[size_t(i)];
        if (age < 0.0f || age >= lifespan)
            continue;
        const float s = SizeAt(i);
        const float r = angles.empty() ? 0.0f : angles[size_t(i)];
        const float a = s * std::sin(r), b = s * std::cos(r);
        const float offsets[4][2] = {{-a, b}, {b, a}, {-b, -a}, {a, -b}};
        const pvector& p = positions[size_t(i)];
        const uint32_t colour = ColourAt(age);
        tSpriteVertex corner[4];
        bool near = false;
        for (int k = 0; k < 4 && !near; ++k) {
            const float ox = offsets[k][0], oy = offsets[k][1];
            const pvector world(p.x + ox * right.x + oy * up.x, p.y + ox * right.y + oy * up.y,
                                p.z + ox * right.z + oy * up.z);
            pvector out;
            float reciprocal = 0.0f;
            project(world, &out, &reciprocal);
            near = !(reciprocal < 0.0f) || -1.0f / reciprocal < 16.0f;
            corner[k] = {out.x - left, out.y - top, -out.z, -reciprocal, colour, float(k & 1), float(k >> 1)};
        }
        if (near)
            continue;
        for (int k : {0, 1, 2, 2, 1, 3})
            v[used++] = corner[k];
    }
    if (used == 0)
        return;
    MS3D_SetBlendedUnlitStates(EmitterTexture(emitAsset), false);
    MS3D_SetFixedFunctionFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(used / 3), v, sizeof(tSpriteVertex));
}
