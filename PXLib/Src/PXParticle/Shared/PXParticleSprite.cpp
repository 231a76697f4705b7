// Point and sprite emitters: their chunks, colour over life, the sprites'
// size, angle and spin, and the registered types.
#include "PXParticle.h"

#include <cmath>
#include <initializer_list>

#include "PXDebug.h"
#include "PXParticleReader.h"
#include "PXRandom.h"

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

}  // namespace

void PXParticle_Startup()
{
    static const bool registered = [] {
        for (tPXAsset::tType* t : {tPXPlane::Type(), tPXPolygon::Type(), tPXForce::Type(), tPXPointEmitter::Type(),
                                   tPXSpriteEmitter::Type()})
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

void tPXPointEmitter::Draw() {}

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

void tPXSpriteEmitter::Draw() {}
