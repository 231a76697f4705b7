// The emitter base: the emitter chunk, the spawn copy, rate and lifespan,
// bounds, emission, the frame step (forces, wobble, planes, children),
// culling and the world-process draw.
#include "PXParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "MS3DCull.h"
#include "PXDebug.h"
#include "PXParticleReader.h"
#include "PXTrig.h"

namespace {

constexpr float kParticleTwoPi = 6.2831853f;
// The bounds trial runs the lifespans' frames, but never longer than ten
// minutes of frames: a file's lifespan of days would hold the load forever.
constexpr int64_t kParticleMaxTrialSteps = 36000;
// Particle steps of the load's bounds trial at most.
constexpr int64_t kParticleTrialBudget = 4000000;

// Returns false in every case, so a loader can log the reason and refuse in one statement.
bool ParticleRefused(const tPXAsset* asset, const char* why)
{
    PXDebug_Printf("Emitter %s: %s\n", asset->GetName(), why);
    return false;
}

pvector ParticleTranslation(const msmatrix& m)
{
    return pvector(m.m[3][0], m.m[3][1], m.m[3][2]);
}

}  // namespace

// Builds a frame whose Z row is the unit direction and whose row 3 is the position. Direction (0,
// 0, 2) gives z (0, 0, 1), x (0, 1, 0) and y (-1, 0, 0). A zero direction leaves the three axis
// rows at zero and keeps the position.
void PXParticle_FrameFromDirection(msmatrix* out, const pvector& position, const pvector& direction)
{
    pvector z = direction;
    const float length = z.Length();
    z = length > 0.0f ? z * (1.0f / length) : pvector(0, 0, 0);
    // The helper axis changes when z comes near the vertical, because the cross product of two
    // nearly parallel vectors has no reliable direction. With this choice its length stays at 0.6
    // or more for a unit z.
    const pvector up = std::fabs(z.z) > 0.8f ? pvector(1, 0, 0) : pvector(0, 0, 1);
    pvector x = z.Cross(up);
    const float xl = x.Length();
    x = xl > 0.0f ? x * (1.0f / xl) : pvector(0, 0, 0);
    const pvector y = z.Cross(x);
    const pvector rows[4] = {x, y, z, position};
    for (int r = 0; r < 4; ++r) {
        out->m[r][0] = rows[r].x;
        out->m[r][1] = rows[r].y;
        out->m[r][2] = rows[r].z;
        out->m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

// ---------------------------------------------------------------------------

tPXEmitter::tPXEmitter(const char* name) : tPXAssetReferenceable(name)
{
    emitterMatrix = *PXMatrix_GetIdentity();
    offsetMatrix = emitterMatrix;
    boundsFrame = emitterMatrix;
    // emitSpeed is per second, while particles move by speedPerFrame in each step. Code that
    // changes emitSpeed must redo this division: 300 at a frameRate of 60 gives 5.
    speedPerFrame = emitSpeed / frameRate;
}

tPXEmitter::~tPXEmitter()
{
    FreeData();
}

// Stores the pointer without adding a reference, and FreeData releases it, so the caller hands
// over a reference of its own.
void tPXEmitter::SetEmitAsset(tPXAsset* asset)
{
    emitAsset = asset;
}

msmatrix tPXEmitter::EmitMatrix() const
{
    msmatrix m;
    PXMatrix_Multiply(&m, &emitterMatrix, &offsetMatrix);
    return m;
}

// Reads the fields in their stored order, so no read may be moved or skipped. Forces, planes, the
// polygon and the spawn emitter go into members as soon as they are found; after a refusal part
// way through, FreeData still releases what was taken.
bool tPXEmitter::LoadEmitterChunk(tPXFileReader& reader, uint32_t& left, uint32_t version)
{
    tPXParticleReader in(reader, left);
    const char* shortEntry = "the entry ends early or holds a value that is not finite";
    if (version >= 3) {
        msmatrix stored;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!in.Float(&stored.m[r][c]))
                    return ParticleRefused(this, shortEntry);
        // From version 3 the whole matrix is stored and gets a quarter turn about Z, 1024 of 4096
        // steps. Older data holds only a position and a direction.
        msmatrix quarter;
        PXMatrix_RotationXYZ(&quarter, 0, 0, 1024);
        PXMatrix_Multiply(&emitterMatrix, &stored, &quarter);
    } else {
        pvector position, direction;
        if (!in.Vector(&position) || !in.Vector(&direction))
            return ParticleRefused(this, shortEntry);
        PXParticle_FrameFromDirection(&emitterMatrix, position, direction);
    }
    offsetMatrix = *PXMatrix_GetIdentity();
    // Keeps the inverse of the placement at load. Multiplied with a later emitterMatrix it gives
    // the movement since then, which Cull applies to the bounds and Spawn to the polygon's points.
    PXMatrix_Inverse(&boundsFrame, &emitterMatrix);

    int32_t forceTotal = 0, planeTotal = 0;
    if (!in.Angle(&offAxis) || !in.Angle(&offAxisSpread) || !in.Angle(&offPlane) || !in.Angle(&offPlaneSpread) ||
        !in.Float(&emitSpeed) || !in.Float(&emitVariation) || !in.Flag(&respawn) || !in.Float(&lifespan) ||
        !in.Float(&emitRate) || !in.Int(&maxParticles) || !in.Int(&forceTotal) || !in.Int(&planeTotal))
        return ParticleRefused(this, shortEntry);
    // Settle divides by the lifespan to get a rate.
    if (lifespan <= 0.0f)
        return ParticleRefused(this, "a lifespan of 0 or less");
    if (maxParticles < 0 || maxParticles > kPXParticle_MaxPool)
        return ParticleRefused(this, "a particle count outside 0 to 16384");
    if (forceTotal < 0 || planeTotal < 0)
        return ParticleRefused(this, "a negative force or plane count");

    char name[256];
    for (int32_t i = 0; i < forceTotal; ++i) {
        // Each name is read even when there is no room left, or the next field would start in the
        // wrong place. A force that is not found takes no slot, so the array stays without gaps.
        if (!in.String(name, sizeof name))
            return ParticleRefused(this, shortEntry);
        // Names past the fourth are dropped: the emitter has room for 4.
        if (forceCount < kPXEmitter_MaxForces)
            if (tPXAsset* f = PXAssetPool_GetAsset(name, kPXForce_Code, true))
                forces[forceCount++] = static_cast<tPXForce*>(f);
    }
    for (int32_t i = 0; i < planeTotal; ++i) {
        if (!in.String(name, sizeof name))
            return ParticleRefused(this, shortEntry);
        if (planeCount < kPXEmitter_MaxPlanes)
            if (tPXAsset* p = PXAssetPool_GetAsset(name, kPXPlane_Code, true))
                planes[planeCount++] = static_cast<tPXPlane*>(p);
    }
    if (!in.Int(&emitPolygonMode))
        return ParticleRefused(this, shortEntry);
    if (emitPolygonMode != 0) {
        if (!in.String(name, sizeof name))
            return ParticleRefused(this, shortEntry);
        // A polygon held from before must be let go first, as the next line overwrites the only
        // pointer to it. If the lookup finds nothing, Spawn uses the emitter's origin instead.
        if (emitPolygon)
            emitPolygon->Release();
        emitPolygon = static_cast<tPXPolygon*>(PXAssetPool_GetAsset(name, kPXPolygon_Code, true));
    }
    if (version >= 2) {
        int32_t phase = 0;
        if (!in.Float(&wobbleAmplitude) || !in.Float(&wobbleAmplitudeSpread) || !in.Float(&wobblePeriod) ||
            !in.Float(&wobblePeriodSpread) || !in.Angle(&phase) || !in.Float(&wobblePhaseSpread))
            return ParticleRefused(this, shortEntry);
        wobblePhase = phase;
    }
    if (!in.String(name, sizeof name))
        return ParticleRefused(this, shortEntry);
    // With an empty name the spawn fields are not in the data at all, so they are read only inside
    // this branch. They are read even if the named emitter is not found.
    if (name[0]) {
        // The reference the lookup takes is kept until the private copy
        // exists (PostLoad), so the source cannot go in between.
        if (spawnEmitter)
            spawnEmitter->Release();
        spawnEmitter = PXEmitter_Find(name);
        if (!in.Flag(&dieOnCollision) || !in.Flag(&spawnOnCollision) || !in.Flag(&spawnOnDeath) ||
            !in.Flag(&spawnAlongPath) || !in.Int(&spawnGenerations) || !in.Float(&spawnProbability) ||
            !in.Int(&spawnCount) || !in.Float(&spawnCountRandomness) || !in.Float(&spawnSpeedMin) ||
            !in.Float(&spawnSpeedMax) || !in.Float(&spawnScaleMin) || !in.Float(&spawnScaleMax) ||
            !in.Float(&spawnSpread) || !in.Float(&spawnInterval) || !in.Float(&spawnStagger))
            return ParticleRefused(this, shortEntry);
        // Simulate takes the remainder of an age by this interval and expects a positive divisor.
        if (spawnAlongPath && spawnInterval <= 0.0f)
            return ParticleRefused(this, "a path spawn interval of 0 or less");
        if (spawnCount < 0 || spawnCount > kPXParticle_MaxPool)
            return ParticleRefused(this, "a spawn count outside 0 to 16384");
    }
    // A copy of this emitter holds maxParticles x 2^spawnGenerations slots.
    if (spawnGenerations < 0 || spawnGenerations > 14 ||
        (int64_t(maxParticles) << spawnGenerations) > kPXParticle_MaxPool)
        return ParticleRefused(this, "more than 16384 particles with its spawn generations");
    stopped = 0;
    speedPerFrame = emitSpeed / frameRate;
    return true;
}

bool tPXEmitter::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    uint32_t left = size;
    return LoadEmitterChunk(reader, left, version);
}

// Sizes the pool and starts each age at the lifespan, so all slots are dead until Restart. Spin
// speeds and wobbles get storage only if the settings use them; the other methods take an empty
// array as the feature being off.
void tPXEmitter::Allocate(int32_t count, bool flag)
{
    (void)flag;
    maxParticles = count;
    const size_t n = size_t(count > 0 ? count : 0);
    velocities.assign(n, pvector());
    if (GetSpinSpeed() > 0.0f)
        angleSpeeds.assign(n, 0.0f);
    if (wobbleAmplitude > 0.0f)
        wobbles.assign(n, tWobble());
    positions.assign(n, pvector());
    ages.assign(n, lifespan);
}

// Swaps the shared spawn emitter for a private clone, because SpawnChildren writes speeds, ages
// and the ring position into it. The clone must exist before Settle, whose trial runs both
// emitters.
bool tPXEmitter::PostLoad(bool failed)
{
    if (failed)
        return true;
    if (spawnEmitter && !(spawnEmitter->GetFlags() & kPrivateClone)) {
        tPXEmitter* source = spawnEmitter;
        // Cleared before cloning, so a failed clone leaves an emitter that simply has no spawn
        // emitter.
        spawnEmitter = nullptr;
        char name[64];
        std::snprintf(name, sizeof name, "%s_spawn", source->GetName());
        tPXAsset* clone = source->CloneSelf(name, 0);
        if (clone && PXEmitter_IsEmitter(clone)) {
            auto* copy = static_cast<tPXEmitter*>(clone);
            // A generations array that is not empty marks a spawn copy. Spawn then ignores the
            // polygon, and SpawnChildren can put the children of the copy's particles back into
            // the copy's own pool.
            copy->generations.assign(size_t(copy->maxParticles), int16_t(spawnGenerations - 1));
            copy->respawn = 0;
            copy->offsetMatrix = *PXMatrix_GetIdentity();
            spawnEmitter = copy;
            // The reference from the lookup moves here, and FreeData gives it back.
            spawnSource = source;
        } else {
            if (clone)
                clone->Release();
            source->Release();
        }
    }
    Settle();
    return true;
}

// Brings rate, lifespan and pool size into line. Order matters: the trial and the restart both use
// the settled values, and the restart must come last because the trial leaves the particles in mid
// flight.
void tPXEmitter::Settle()
{
    // A rate of 0 means the pool just fills over one lifespan: 100 particles living 2 seconds give
    // 50 a second. The next branch limits the rate to one whole pool per frame.
    if (emitRate == 0.0f) {
        emitRate = float(maxParticles) / lifespan;
    } else if (emitRate > float(maxParticles) * frameRate) {
        emitRate = float(maxParticles) * frameRate;
    } else {
        const float f = float(maxParticles) / float(spawnGenerations + 1);
        // A rate too low to use the pool lengthens the life instead. With 100 particles, no
        // generations, 2 seconds and a rate of 20, 20 is below 50, so the lifespan becomes 100 /
        // 20 = 5 seconds.
        if (emitRate > 0.0f && emitRate < f / lifespan)
            lifespan = f / emitRate;
    }
    MeasureBounds();
    Restart();
}

// An age equal to the lifespan is dead, and with the respawn of 0 set in PostLoad the copy starts
// nothing by itself. Its slots come to life only through SpawnChildren.
void tPXEmitter::MakeCopyDead()
{
    if (spawnEmitter)
        std::fill(spawnEmitter->ages.begin(), spawnEmitter->ages.end(), spawnEmitter->lifespan);
}

// Finds the bounds by running the emitter ahead and boxing the live particles at each step.
// Without a pool the box is just the emitter's origin, grown by 100 on each side.
void tPXEmitter::MeasureBounds()
{
    const msmatrix m = EmitMatrix();
    pvector lo = ParticleTranslation(m), hi = lo;
    if (maxParticles > 0 && !ages.empty()) {
        for (int32_t i = 0; i < maxParticles; ++i)
            Spawn(m, i, false);
        Restart();
        const int64_t a = 10000 / maxParticles;
        double lives = double(frameRate) * lifespan;
        if (spawnEmitter)
            lives += double(spawnEmitter->frameRate) * spawnEmitter->lifespan;
        // The limit is applied while the value is still a double, because converting an enormous
        // lifespan to an integer would overflow.
        const int64_t l = int64_t(std::min(lives, double(kParticleMaxTrialSteps)));
        // Small pools run longer, as few particles show less of the spread. With 120 frames of
        // life, 100 particles have a = 100 and run 120 steps; 10 particles have a = 1000 and run
        // 1000.
        int64_t steps = a < l ? l : std::min<int64_t>(a, 1000);
        steps = std::min(steps, kParticleMaxTrialSteps);
        // The trial's work, particles times steps, stays within a budget, so
        // no emitter's load takes more than a fraction of a second.
        const int64_t pool = int64_t(maxParticles) + (spawnEmitter ? int64_t(spawnEmitter->maxParticles) : 0);
        // A pool of 16384 gets at most 4000000 / 16384 = 244 steps, and at least one step is run.
        steps = std::max<int64_t>(1, std::min(steps, kParticleTrialBudget / std::max<int64_t>(pool, 1)));
        MakeCopyDead();
        pvector copyLo = lo, copyHi = hi;
        bool any = false, copyAny = false;
        // The first live particle replaces the starting box, so the emitter's origin counts only
        // when nothing ever lived. Slots still waiting, with an age below 0, are included.
        auto widen = [](const tPXEmitter& e, pvector& l0, pvector& h0, bool& seen) {
            for (size_t i = 0; i < e.positions.size(); ++i) {
                if (e.ages[i] >= e.lifespan)
                    continue;
                const pvector& p = e.positions[i];
                if (!seen) {
                    l0 = h0 = p;
                    seen = true;
                }
                l0.Set(std::min(l0.x, p.x), std::min(l0.y, p.y), std::min(l0.z, p.z));
                h0.Set(std::max(h0.x, p.x), std::max(h0.y, p.y), std::max(h0.z, p.z));
            }
        };
        // The parent goes first, so children it spawns are moved and measured within the same
        // step. Render keeps the same order.
        for (int64_t s = 0; s < steps; ++s) {
            Simulate();
            widen(*this, lo, hi, any);
            if (spawnEmitter) {
                spawnEmitter->Simulate();
                widen(*spawnEmitter, copyLo, copyHi, copyAny);
            }
        }
        if (spawnEmitter) {
            const pvector grow(100, 100, 100);
            spawnEmitter->boundsMin = copyLo - grow;
            spawnEmitter->boundsMax = copyHi + grow;
            spawnEmitter->boundsCentre = (spawnEmitter->boundsMin + spawnEmitter->boundsMax) * 0.5f;
            spawnEmitter->boundsRadius = spawnEmitter->boundsCentre.Distance(spawnEmitter->boundsMax);
        }
    }
    const pvector grow(100, 100, 100);
    boundsMin = lo - grow;
    boundsMax = hi + grow;
    boundsCentre = (boundsMin + boundsMax) * 0.5f;
    // The sphere passes through the corners of the grown box. An emitter whose particles never
    // leave one point has half sides of 100 and a radius of about 173.2.
    const float sq = (boundsMax - boundsCentre).LengthSq();
    boundsRadius = std::fabs(sq) <= 1e-6f ? 1e-8f : std::sqrt(sq);
}

// Queues the whole pool for birth. A negative age is the time a slot still waits: at 50 a second
// slot 1 gets -0.0201 and slot 50 gets -1.0001. The small extra puts slot 0 below 0 too, so
// Simulate sees it cross. The age is set after Spawn because Spawn writes it as well.
void tPXEmitter::Restart()
{
    if (ages.empty())
        return;
    const msmatrix m = EmitMatrix();
    for (int32_t i = 0; i < maxParticles; ++i) {
        Spawn(m, i, false);
        ages[size_t(i)] = -(float(i) / emitRate) - 0.0001f;
    }
    MakeCopyDead();
}

// Starts one slot: position, direction, speed, age and wobble, in that order. fromParent picks the
// child spread in place of the emitter's own off-axis and off-plane angles. The slot's old age
// must still be in place, as the new one is worked out from it.
void tPXEmitter::Spawn(const msmatrix& matrix, int32_t index, bool fromParent)
{
    const size_t i = size_t(index);
    msmatrix polygonE;
    const msmatrix* polygonFrame = nullptr;
    if (emitPolygonMode == 0 || !generations.empty() || !emitPolygon) {
        positions[i] = ParticleTranslation(matrix);
    } else {
        // The polygon's points are taken in the space of the load, so they are moved by what the
        // emitter has moved since then.
        PXMatrix_Multiply(&polygonE, &matrix, &boundsFrame);
        pvector point;
        polygonFrame = emitPolygon->RandomPoint(emitPolygonMode, &point);
        PXMath_Vec3Transform(&positions[i], &point, &polygonE);
        positions[i].w = 0;
    }
    int32_t a1, a2;
    if (!fromParent) {
        // The angle starts at the low end and adds a random part: 200 with a spread of 50 starts
        // from 150 and draws with 100. The clamp keeps a negative spread from turning into a huge
        // unsigned value.
        a1 = offAxis - offAxisSpread + int32_t(PXParticle_RandInt(uint32_t(std::max(0, 2 * offAxisSpread))));
        a2 = offPlane - offPlaneSpread + int32_t(PXParticle_RandInt(uint32_t(std::max(0, 2 * offPlaneSpread))));
    } else {
        // A spread beyond a whole turn (4096 steps) turns no farther.
        const float half = spawnSpread * 4096.0f * 0.5f;
        // A spread of 0.25 gives 512 steps, an eighth of a turn to either side.
        const int32_t s = half > 0.0f ? int32_t(std::min(half, 4096.0f)) : 0;
        a1 = int32_t(PXParticle_RandInt(uint32_t(std::max(0, 2 * s)))) - s;
        a2 = int32_t(PXParticle_RandInt(uint32_t(std::max(0, 2 * s)))) - s;
    }
    msmatrix r;
    PXMatrix_RotationXYZ(&r, a1, 0, a2);
    const pvector unitZ(0, 0, 1);
    pvector direction;
    if (!polygonFrame) {
        msmatrix rm;
        PXMatrix_Multiply(&rm, &matrix, &r);
        PXMath_Vec3TransformNormal(&direction, &unitZ, &rm);
    } else {
        // On a polygon the spread turns the emitter's Z axis first, and the frame returned with
        // the random point is applied last.
        pvector d1, d2;
        PXMath_Vec3TransformNormal(&d1, &unitZ, &polygonE);
        PXMath_Vec3TransformNormal(&d2, &d1, &r);
        PXMath_Vec3TransformNormal(&direction, &d2, polygonFrame);
    }
    // The variation only slows particles down: at 0.2 the factor lies between 0.8 and 1.
    velocities[i] = direction * (speedPerFrame * (1.0f - PXParticle_RandFloat(emitVariation)));
    // Time past the end of life carries over into the next one, which keeps the emission evenly
    // spaced: age 2.01 with a lifespan of 2 restarts at 0.01. A first birth starts at 0.
    const float left = ages[i] - lifespan;
    ages[i] = left < 0.0f ? 0.0f : left;
    if (!wobbles.empty())
        SetupWobble(index, matrix);
}

void tPXEmitter::SetupWobble(int32_t index, const msmatrix& matrix)
{
    tWobble& w = wobbles[size_t(index)];
    w.amplitude = wobbleAmplitude + PXParticle_RandFloat(wobbleAmplitude * wobbleAmplitudeSpread) -
                  wobbleAmplitudeSpread / 2.0f;
    w.period = wobblePeriod + PXParticle_RandFloat(wobblePeriod * wobblePeriodSpread) - wobblePeriodSpread / 2.0f;
    const float phase = float(wobblePhase) + PXParticle_RandFloat(float(wobblePhase) * wobblePhaseSpread) -
                        wobblePhaseSpread / 2.0f;
    // The random terms above can fall below 0, so both are held at 0 or more. ApplyWobble divides
    // only by a period above 0.
    w.amplitude = std::max(w.amplitude, 0.0f);
    w.period = std::max(w.period, 0.0f);
    w.phase = phase < 1.0f ? 0 : phase > 4094.0f ? 4095 : int32_t(phase);
    // ApplyWobble subtracts the last offset, so one left from the slot's previous particle would
    // shift the new one.
    w.offset.Set(0, 0, 0);
    PXParticle_RandInt(0);
    // The seed itself picks one of 4096 steps, giving a unit axis in the matrix's XY plane, across
    // the Z axis that particles leave along.
    const int32_t b = int32_t(PXParticle_GetSeed() % 131071u) & 0xFFF;
    const pvector axis(PXTrig_Cos(b), PXTrig_Sin(b), 0);
    PXMath_Vec3TransformNormal(&w.axis, &axis, &matrix);
}

// Adds only the change since the last frame, so the position always contains one current offset
// and the velocity is never touched. With phase 1024, age 0.5 and period 2, u is 0.25 + 0.25 =
// 0.5, which reads entry 2048 of the sine table.
void tPXEmitter::ApplyWobble(int32_t index, const float* sines)
{
    const size_t i = size_t(index);
    tWobble& w = wobbles[i];
    pvector& p = positions[i];
    // A period of 0 holds the wobble at its phase.
    float u = float(w.phase) * (1.0f / 4096.0f);
    if (w.period > 0.0f)
        u += ages[i] / w.period;
    const float frac = u - std::floor(u);
    // A phase that is not a number (from an age or period out of range)
    // reads the table's first entry.
    const int32_t at = frac >= 0.0f && frac < 1.0f ? int32_t(frac * 4096.0f) : 0;
    const float s = w.amplitude * sines[at & 0xFFF];
    const pvector offset = w.axis * s;
    p.x += offset.x - w.offset.x;
    p.y += offset.y - w.offset.y;
    p.z += offset.z - w.offset.z;
    w.offset = offset;
}

// Splits the forces once per frame. Those without decay that are not of type 1 act alike
// everywhere and are summed; the rest are listed for ApplyPointForces to work out per particle.
// The list is rebuilt on each call and holds no references.
void tPXEmitter::GatherForces(pvector* uniform)
{
    uniform->Set(0, 0, 0);
    pointForceCount = 0;
    for (int32_t k = 0; k < forceCount; ++k) {
        tPXForce* f = forces[k];
        if (f->decay <= 0.0f && f->forceType != 1)
            *uniform = *uniform + f->direction * (f->strength / 900.0f);
        else if (pointForceCount < kPXEmitter_MaxForces)
            pointForces[pointForceCount++] = f;
        // Turbulence changes the direction in the force itself, so every emitter holding that
        // force sees it. A summed force has already been added and turns from the next frame; a
        // listed one is read later in this frame. The strength test guards the division.
        if (f->turbulence > 0.0f && f->strength != 0.0f) {
            const float kk = f->turbulence / std::fabs(f->strength / 900.0f);
            const float h = kk * f->turbulenceSpeed * 0.25f;
            const pvector before = f->direction;
            pvector d = before;
            d.x += PXParticle_RandFloat(2.0f * h) - h;
            d.y += PXParticle_RandFloat(2.0f * h) - h;
            d.z += PXParticle_RandFloat(2.0f * h) - h;
            // A step that strays too far from the force's axis is dropped. For kk = 0.1 the limit
            // is a dot product of 0.7. Otherwise the length is reset to 1.04 when its square
            // differs from 1 by more than 0.0016.
            if (d.Dot(f->axis) < 1.0f - 3.0f * kk) {
                d = before;
            } else {
                const float lsq = d.LengthSq();
                const float band = 0.4f * kk;
                if (std::fabs(lsq - 1.0f) > band * band && lsq > 0.0f)
                    d = d * ((1.0f + band) / std::sqrt(lsq));
            }
            f->direction = d;
        }
    }
}

void tPXEmitter::ApplyPointForces(int32_t index)
{
    const size_t i = size_t(index);
    // The velocity is a distance per frame, so its gain goes with the square of the frame time: at
    // 60 frames a second each frame adds a quarter of what it adds at 30.
    const float step = (30.0f / frameRate) * (30.0f / frameRate);
    for (int32_t k = 0; k < pointForceCount; ++k) {
        const tPXForce* f = pointForces[k];
        const pvector d = positions[i] - f->location;
        const float r = d.Length();
        // Strength falls with the square of this value: decay 0.1 at distance 10 gives 2, so a
        // quarter is left.
        const float fall = 1.0f + r * f->decay;
        const float s = f->strength / 30.0f / (fall * fall);
        if (f->forceType == 1) {
            // At the centre a radial force has no direction: nothing acts.
            if (r > 0.0f)
                velocities[i] = velocities[i] + d * (s / r * step);
        } else {
            velocities[i] = velocities[i] + f->direction * (s * step);
        }
    }
}

// Compares signed distances before and after the move, so a plane is hit from either side. All
// planes are tested against the same pair of positions, even after a bounce. Returns true only
// when a hit ends the particle's life.
bool tPXEmitter::TestPlanes(int32_t index, const pvector& oldPosition, const pvector& newPosition)
{
    const size_t i = size_t(index);
    for (int32_t k = 0; k < planeCount; ++k) {
        const tPXPlane* p = planes[k];
        const float d0 = p->normal.Dot(oldPosition) - p->distance;
        const float d1 = p->normal.Dot(newPosition) - p->distance;
        const bool crossed = (d0 >= 0.0f && d1 <= 0.0f) || (d0 <= 0.0f && d1 >= 0.0f);
        if (!crossed || !p->Inside(newPosition))
            continue;
        // Puts the particle back on the plane, then one unit off it on the side it came from. With
        // d0 = 3 and d1 = -2 it moves 2 along the normal, then 1 more.
        positions[i] = positions[i] - p->normal * d1;
        positions[i] = d0 < 0.0f ? positions[i] - p->normal : positions[i] + p->normal;
        // Children take the parent's position and velocity, so they must be made before the
        // respawn below overwrites both.
        if (spawnOnCollision)
            SpawnChildren(index);
        if (dieOnCollision) {
            if (respawn && !stopped) {
                // An age of exactly one lifespan lets Spawn restart it at 0. In the other branch
                // the same value marks the slot dead.
                ages[i] = lifespan;
                Spawn(EmitMatrix(), index, false);
            } else {
                ages[i] = lifespan;
            }
            return true;
        }
        const pvector& v = velocities[i];
        const pvector vn = p->normal * v.Dot(p->normal);
        const pvector vt = v - vn;
        // Friction slows the part along the plane and elasticity reverses the part across it.
        // Velocity (4, 0, -2) on normal (0, 0, 1) with friction 0.25 and elasticity 0.5 becomes
        // (3, 0, 1).
        velocities[i] = vt * (1.0f - p->friction) - vn * p->elasticity;
    }
    return false;
}

// Fills slots of the spawn copy with children at the particle's position, heading its way. A spawn
// copy without a spawn emitter of its own uses its own pool as the target.
void tPXEmitter::SpawnChildren(int32_t index)
{
    if (!spawnEmitter && generations.empty())
        return;
    if (PXParticle_RandFloat(1.0f) > spawnProbability)
        return;
    tPXEmitter* target = spawnEmitter ? spawnEmitter : this;
    const size_t i = size_t(index);
    int32_t g = spawnGenerations;
    if (!generations.empty()) {
        if (generations[i] < 1) {
            generations[i] = int16_t(spawnGenerations);
            return;
        }
        g = generations[i];
    }
    if (target->maxParticles <= 0)
        return;
    // Velocity, frame and scale are all taken before the loop: when the target is this emitter,
    // the ring can reach the parent's own slot and overwrite it.
    const pvector v = velocities[i];
    const float length = v.Length();
    const pvector d = length > 0.0f ? v * (1.0f / length) : pvector(0, 0, 0);
    // The velocity is per frame and emitSpeed per second, hence the frame rate: 5 a frame at 60
    // frames with a minimum of 0.5 gives 150.
    const float speedLo = length * target->frameRate * spawnSpeedMin;
    const float speedHi = length * target->frameRate * spawnSpeedMax;
    // A parent without scales (a point emitter) counts as scale 1.
    const float parentScale = scales.empty() ? 1.0f : scales[i];
    const float scaleLo = parentScale * spawnScaleMin, scaleHi = parentScale * spawnScaleMax;
    msmatrix m;
    PXParticle_FrameFromDirection(&m, positions[i], d);
    for (int32_t n = 0; n < spawnCountThisFrame; ++n) {
        const float speed = speedLo + PXParticle_RandFloat(speedHi - speedLo);
        // Spawn reads the speed from the target and not from an argument, so each child's speed is
        // stored there first, with its value per frame.
        if (speed != target->emitSpeed) {
            target->emitSpeed = speed;
            target->speedPerFrame = speed / target->frameRate;
        }
        // Slots are used in a ring, and the next one is taken even if its particle still lives.
        // With 4 slots the order is 0, 1, 2, 3, 0.
        const int32_t slot = target->ringIndex;
        target->Spawn(m, slot, true);
        if (!target->generations.empty())
            target->generations[size_t(slot)] = int16_t(g - 1);
        --g;
        if (!target->scales.empty())
            target->scales[size_t(slot)] = scaleLo + PXParticle_RandFloat(scaleHi - scaleLo);
        target->ringIndex = slot + 1 >= target->maxParticles ? 0 : slot + 1;
    }
}

// Advances the pool by one fixed frame of 1 / frameRate seconds, whatever time really passed. Each
// slot goes through ageing, birth, death and path children, then forces, movement, wobble and
// planes.
void tPXEmitter::Simulate()
{
    if (ages.empty())
        return;
    const float dt = 1.0f / frameRate;
    const msmatrix m = EmitMatrix();
    pvector uniform;
    GatherForces(&uniform);
    const float step = (30.0f / frameRate) * (30.0f / frameRate);
    const pvector dv = uniform * step;
    const float* sines = PXTrig_Sines();
    float pathPhase = 0.0f;
    if (spawnEmitter) {
        if (spawnAlongPath)
            pathPhase = std::fmod(ages[0], spawnInterval);
        const float n = float(spawnCount), r = spawnCountRandomness;
        // One count is drawn per frame and shared by all parents. For 4 with a randomness of 0.5
        // the draw runs from 2 up to 5 and is cut to 2, 3 or 4; the added 1 gives the full count
        // its share.
        spawnCountThisFrame = int32_t((1.0f - r) * n + PXParticle_RandFloat((n + 1.0f) - (1.0f - r) * n));
    }
    for (int32_t idx = 0; idx < maxParticles; ++idx) {
        const size_t i = size_t(idx);
        // When the emitter is stopped, waiting slots no longer age and so are never born, while
        // live ones run to their end.
        if (!(stopped && ages[i] < 0.0f)) {
            const float was = ages[i];
            ages[i] += dt;
            // Waiting slots also pass through the movement below, so birth has to set position and
            // velocity afresh. It also picks up where the emitter is now.
            if (was < 0.0f && ages[i] >= 0.0f)
                Spawn(m, idx, false);
        }
        if (ages[i] >= lifespan) {
            if (spawnOnDeath)
                SpawnChildren(idx);
            if (!(respawn && !stopped))
                continue;
            Spawn(m, idx, false);
        }
        if (spawnAlongPath && spawnEmitter) {
            // With a stagger of 1, an interval of 0.4 and 4 slots, the shifts are 0, 0.1, 0.2 and
            // 0.3 seconds, so the slots spawn in turn. The second test catches a shifted time that
            // runs past the interval.
            const float t = spawnStagger * float(idx) * spawnInterval / float(maxParticles) + pathPhase;
            if (t < dt || (spawnInterval <= t && t < spawnInterval + dt))
                SpawnChildren(idx);
        }
        const pvector old = positions[i];
        velocities[i] = velocities[i] + dv;
        if (pointForceCount > 0)
            ApplyPointForces(idx);
        positions[i] = positions[i] + velocities[i];
        velocities[i] = velocities[i] * velocityKeep;
        // Taken before the wobble, so the sideways swing of this frame does not count as crossing
        // a plane.
        const pvector moved = positions[i];
        if (!wobbles.empty())
            ApplyWobble(idx, sines);
        if (planeCount > 0)
            TestPlanes(idx, old, moved);
    }
}

// Moves the particles, then turns those that have both an angle and a spin. An angle past half a
// turn drops by a whole one: 3.2 becomes about -3.083.
void tPXEmitter::Update()
{
    Simulate();
    for (size_t i = 0; i < angleSpeeds.size() && i < angles.size(); ++i) {
        angles[i] += angleSpeeds[i] / frameRate;
        if (angles[i] > 3.14159265f)
            angles[i] -= kParticleTwoPi;
    }
}

// Leaves out slots that still wait, with an age below 0, as well as dead ones.
int32_t tPXEmitter::CountLive() const
{
    int32_t n = 0;
    for (float a : ages)
        n += a >= 0.0f && a < lifespan;
    return n;
}

bool tPXEmitter::AnyLive() const
{
    for (float a : ages)
        if (a >= 0.0f && a < lifespan)
            return true;
    return false;
}

// Spawn reads the angle, so a change reaches only particles started afterwards.
void tPXEmitter::SetOffAxis(int32_t units)
{
    if (offAxis != units)
        offAxis = units;
}

void tPXEmitter::SetOffPlane(int32_t units)
{
    if (offPlane != units)
        offPlane = units;
}

// The speed per frame must follow, as Spawn uses that value alone. Particles in flight keep their
// velocity.
void tPXEmitter::SetEmitSpeed(float speed)
{
    if (emitSpeed != speed) {
        emitSpeed = speed;
        speedPerFrame = speed / frameRate;
    }
}

int32_t tPXEmitter::Cull(int32_t parentState, const pxcamera* camera)
{
    (void)parentState, (void)camera;
    msmatrix moved;
    // The bounds were measured where the emitter stood at load, so the sphere is moved by the
    // change since then.
    PXMatrix_Multiply(&moved, &emitterMatrix, &boundsFrame);
    const tPXSphere sphere{boundsCentre, boundsRadius};
    cullState = MS3D_CullSphere(&moved, &sphere, true);
    // A stopped emitter with nothing alive has nothing to draw, even if its sphere is in view.
    if (cullState != PXCULL_CULLED && stopped && !AnyLive())
        return PXCULL_CULLED;
    if (neverCulled)
        cullState = PXCULL_ONSCREEN;
    return cullState;
}

// Drawing also advances the simulation, so each call moves the particles one frame and a second
// call in the same frame would double their speed. The copy follows after the parent, which lets
// children born in this call move and show at once. It gets the parent's placement, bounds and
// cull state first.
int32_t tPXEmitter::Render(const pxcamera* camera, int32_t state)
{
    Update();
    Draw();
    if (spawnEmitter) {
        spawnEmitter->boundsCentre = boundsCentre;
        spawnEmitter->boundsRadius = boundsRadius;
        spawnEmitter->boundsMin = boundsMin;
        spawnEmitter->boundsMax = boundsMax;
        spawnEmitter->cullState = cullState;
        spawnEmitter->emitterMatrix = emitterMatrix;
        spawnEmitter->Render(camera, state);
    }
    return 0;
}

// Drops the pool and gives back each reference held. Pointers and counts end at null and 0, so a
// second call releases nothing twice; the destructor and CopyEmitter both rely on this.
void tPXEmitter::FreeData()
{
    positions.clear();
    velocities.clear();
    ages.clear();
    scales.clear();
    angles.clear();
    angleSpeeds.clear();
    wobbles.clear();
    generations.clear();
    if (emitAsset) {
        emitAsset->Release();
        emitAsset = nullptr;
    }
    if (spawnEmitter) {
        spawnEmitter->Release();
        spawnEmitter = nullptr;
    }
    if (spawnSource) {
        spawnSource->Release();
        spawnSource = nullptr;
    }
    for (int32_t k = 0; k < forceCount; ++k)
        forces[k]->Release();
    for (int32_t k = 0; k < planeCount; ++k)
        planes[k]->Release();
    if (emitPolygon) {
        emitPolygon->Release();
        emitPolygon = nullptr;
    }
    forceCount = planeCount = pointForceCount = 0;
}

uint32_t tPXEmitter::GetObjectSize()
{
    // Counts capacity instead of size, since clearing a vector keeps its memory.
    return uint32_t(positions.capacity() * 16 + velocities.capacity() * 16 + ages.capacity() * 4 +
                    scales.capacity() * 4 + angles.capacity() * 4 + angleSpeeds.capacity() * 4 +
                    wobbles.capacity() * 48 + generations.capacity() * 2);
}

bool tPXEmitter::TryRelease(tChunk* chunk)
{
    return tPXAssetReferenceable::TryRelease(chunk);
}

bool tPXEmitter::CanReference(tPXAssetReferenceable* source, uint32_t parameter)
{
    (void)parameter;
    // Demands the same kind of emitter, while CopyFrom takes any of the three kinds.
    return source && source->GetTypeCode() == GetTypeCode();
}

bool tPXEmitter::CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed)
{
    (void)parameter;
    if (failed || !source || !PXEmitter_IsEmitter(source))
        return false;
    const tPXEmitter& s = *static_cast<tPXEmitter*>(source);
    // A copy's pool is never larger than any emitter's may be.
    if (s.maxParticles < 0 || s.spawnGenerations < 0 || s.spawnGenerations > 14 ||
        (int64_t(s.maxParticles) << s.spawnGenerations) > kPXParticle_MaxPool)
        return false;
    CopyEmitter(s);
    return true;
}

// Copies settings and references but no particles: the arrays stay empty until Allocate. FreeData
// must come first, as it sets the counts to 0 that the loops below append to.
void tPXEmitter::CopyEmitter(const tPXEmitter& s)
{
    FreeData();
    emitterMatrix = s.emitterMatrix;
    offsetMatrix = s.offsetMatrix;
    boundsFrame = s.boundsFrame;
    offAxis = s.offAxis;
    offAxisSpread = s.offAxisSpread;
    offPlane = s.offPlane;
    offPlaneSpread = s.offPlaneSpread;
    emitSpeed = s.emitSpeed;
    emitVariation = s.emitVariation;
    respawn = s.respawn;
    lifespan = s.lifespan;
    emitRate = s.emitRate;
    // The spawn emitter is not copied, so later generations share this one pool, which doubles for
    // each: 100 particles with 2 generations make 400.
    maxParticles = int32_t(int64_t(s.maxParticles) << s.spawnGenerations);
    // A copy holds its own references, released by its FreeData as any
    // emitter's.
    for (int32_t k = 0; k < s.forceCount && forceCount < kPXEmitter_MaxForces; ++k)
        forces[forceCount++] = static_cast<tPXForce*>(s.forces[k]->AddRef());
    for (int32_t k = 0; k < s.planeCount && planeCount < kPXEmitter_MaxPlanes; ++k)
        planes[planeCount++] = static_cast<tPXPlane*>(s.planes[k]->AddRef());
    emitPolygonMode = s.emitPolygonMode;
    if (s.emitPolygon)
        emitPolygon = static_cast<tPXPolygon*>(s.emitPolygon->AddRef());
    wobbleAmplitude = s.wobbleAmplitude;
    wobbleAmplitudeSpread = s.wobbleAmplitudeSpread;
    wobblePeriod = s.wobblePeriod;
    wobblePeriodSpread = s.wobblePeriodSpread;
    wobblePhase = s.wobblePhase;
    wobblePhaseSpread = s.wobblePhaseSpread;
    dieOnCollision = s.dieOnCollision;
    spawnOnCollision = s.spawnOnCollision;
    spawnOnDeath = s.spawnOnDeath;
    spawnGenerations = s.spawnGenerations;
    spawnProbability = s.spawnProbability;
    spawnCount = s.spawnCount;
    spawnCountRandomness = s.spawnCountRandomness;
    spawnSpeedMin = s.spawnSpeedMin;
    spawnSpeedMax = s.spawnSpeedMax;
    spawnScaleMin = s.spawnScaleMin;
    spawnScaleMax = s.spawnScaleMax;
    spawnSpread = s.spawnSpread;
    spawnInterval = s.spawnInterval;
    spawnStagger = s.spawnStagger;
    stopped = 0;
    // Worked out with this emitter's own frameRate, which is not among the copied settings.
    speedPerFrame = emitSpeed / frameRate;
}

// ---------------------------------------------------------------------------

bool PXEmitter_IsEmitter(tPXAsset* asset)
{
    // Callers cast to tPXEmitter on the strength of this test, so a code may be listed here only
    // if its class derives from it.
    if (!asset)
        return false;
    const uint32_t code = asset->GetTypeCode();
    return code == kPXSpriteEmitter_Code || code == kPXPointEmitter_Code || code == kPXModelEmitter_Code;
}

// Tries sprite, point and model emitters in that order, so the first kind with the name wins.
// Kinds without a registered type are passed over. The caller has to release what it gets.
tPXEmitter* PXEmitter_Find(const char* name)
{
    for (uint32_t code : {kPXSpriteEmitter_Code, kPXPointEmitter_Code, kPXModelEmitter_Code})
        if (tPXAsset::tType::Find(code))
            if (tPXAsset* a = PXAssetPool_GetAsset(name, code, false))
                return static_cast<tPXEmitter*>(a);
    return nullptr;
}
