// One frame of a 1,000-particle sprite emitter (gravity, a turbulent wind, a
// plane, wobble): its step alone, and its step and sprite vertices written
// and drawn on the null device, against a plain loop doing the same
// integration and the same vertex writes (goal <= 1.5x), and so for the
// course's seven ground effects running at once; the load of such an
// emitter, whose bounds trial runs 1,000 particles over 5 s; and a 250-point
// swoosh (a ball trail) rebuilt and given to the sort bins (goal under 10 us).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "BenchNullScreen.h"
#include "BenchRatio.h"
#include "MS3DState.h"
#include "PXCamera.h"
#include "PCSwoosh.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXParticle.h"
#include "PXThread.h"
#include "tools/particletool/ParticleData.h"
#include "tools/particletool/ParticleText.h"

namespace {

// Builds emitter assets in memory, loads them through the engine's asset pool and times them in
// pairs against hand-written loops. ParticleBenchLoad brings the bytes into a block that the
// calling benchmark keeps until its timing ends, since the emitter pointers point into that block.
// Frame benchmarks share one camera: the emitters draw through it, and tPlainSprites copies its
// matrices for the plain loops. The main function opens the null screen first, runs the
// benchmarks, and then forms the ratios by looking results up by benchmark name.
std::vector<uint8_t> ParticleBenchFile(float lifespan)
{
    ast::FileBuilder f;
    f.BeginBlock();
    particles::ForceData gravity;
    gravity.strength = 980;
    gravity.WriteEntry(f, "gravity");
    particles::ForceData wind;
    wind.axis = {1, 0, 0};
    wind.strength = 100;
    wind.turbulence = 0.1f;
    wind.WriteEntry(f, "wind");
    particles::PlaneData ground;
    ground.WriteEntry(f, "ground");
    particles::EmitterData e;
    e.maxParticles = 1000;
    e.lifespan = lifespan;
    e.offAxisSpread = 0.5f;
    e.offPlaneSpread = 3.1f;
    // The emitter refers to its forces and plane by the names given to WriteEntry above, so the
    // strings must match.
    e.forces = {"gravity", "wind"};
    e.planes = {"ground"};
    // Amplitude 2 on x and a period of 0.5 s. The plain loops have the same figures written into
    // their sine, so change both together.
    e.wobble[0] = 2, e.wobble[2] = 0.5f;
    // Element 14 is the matrix's z translation. It matches the height of 100 at which the plain
    // loops start their particles.
    e.matrix[14] = 100;
    e.WriteEntry(f, "bench");
    f.EndBlock();
    return f.Bytes();
}

// Returns the first emitter in the block, or null if there is none. The block owns the result, so
// the pointer is good only until the block is released.
tPXEmitter* ParticleBenchLoad(tPXAssetBlock& block, const std::vector<uint8_t>& bytes)
{
    // A function-local static runs its initialiser once, so repeated loads share one startup and
    // one asset group.
    static const bool ready = [] {
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        PXParticle_Startup();
        PXAssetPool_CreateGroup("//particlebench", true);
        return true;
    }();
    (void)ready;
    // PXFile_MemoryName is given a writable pointer, so the const input is copied. The copy has to
    // outlive the read, and the name is forgotten before the copy goes out of scope.
    std::vector<uint8_t> copy = bytes;
    char name[48];
    PXFile_MemoryName(copy.data(), copy.size(), name, sizeof name);
    PXAssetPool_ReadFile(name, &block);
    PXAsset_FlushReadyQueue();
    PXFile_ForgetMemory(name);
    for (int32_t i = 0; i < block.Used(); ++i)
        if (PXEmitter_IsEmitter(block.GetAsset(i)))
            return static_cast<tPXEmitter*>(block.GetAsset(i));
    return nullptr;
}

void BM_EmitterStep(benchmark::State& state)
{
    tPXAssetBlock block;
    tPXEmitter* e = ParticleBenchLoad(block, ParticleBenchFile(5.0f));
    if (!e) {
        state.SkipWithError("the emitter did not load");
        return;
    }
    for (auto _ : state) {
        e->Update();
        benchmark::DoNotOptimize(e->positions.data());
    }
    block.ReleaseAll();
}
// UseRealTime measures wall time and also adds "/real_time" to the benchmark's name, which is the
// form main looks up.
BENCHMARK(BM_EmitterStep)->UseRealTime();

// The bench emitter's gravity and wind as one velocity change a frame.
constexpr float kPlainWind[3] = {100.0f / 3600.0f, 0, -980.0f / 3600.0f};

// The same work written plainly: ages, two forces, integration, wobble and
// one plane test per particle.
void BM_PlainStep(benchmark::State& state)
{
    struct P {
        float p[3], v[3], age, off[3];
    };
    std::vector<P> ps(1000);
    // Ages start between 0 and 0.999 s and the velocities vary with the index, so the particles
    // don't all wrap or bounce on the same frame.
    for (size_t i = 0; i < ps.size(); ++i)
        ps[i] = P{{0, 0, 100}, {float(i % 7), float(i % 5), 3}, float(i) / 1000.0f, {0, 0, 0}};
    // Velocities here are in units per frame: 980 / 3600 takes about 0.272 off the z velocity each
    // frame, and the position adds the velocity with no time step.
    const float* g = kPlainWind;
    for (auto _ : state) {
        for (P& q : ps) {
            q.age += 1.0f / 60.0f;
            // Subtracting the lifespan rather than setting zero keeps the remainder, and so the
            // spacing between the particles' ages.
            if (q.age >= 5.0f)
                q.age -= 5.0f;
            float old = q.p[2];
            for (int k = 0; k < 3; ++k) {
                // Last frame's wobble comes off before the new one goes on. Otherwise the offsets
                // would add up in the position and the particle would drift.
                q.p[k] -= q.off[k];
                q.v[k] += g[k];
                q.p[k] += q.v[k];
            }
            // One full swing each 0.5 s: at age 0.125 the sine is at a quarter turn and s is 2.
            const float s = 2.0f * std::sin(q.age / 0.5f * 6.2831853f);
            q.off[0] = s;
            q.p[0] += s;
            // Bounces only on a crossing from above. Setting the height to 1 leaves every particle
            // above the plane at the end of its step, so the next test starts from a valid old
            // height. A fall of -10 becomes a rise of 8.
            if (old >= 0 && q.p[2] <= 0) {
                q.p[2] = 1;
                q.v[2] = -q.v[2] * 0.8f;
            }
        }
        benchmark::DoNotOptimize(ps.data());
    }
}
BENCHMARK(BM_PlainStep)->UseRealTime();

// The camera the frames draw through: 3,000 units back from the emitter,
// a little above it, so the sprites fall on the screen.
void ParticleBenchCamera()
{
    // Static because the screen is given its address, which must stay valid after this function
    // returns.
    static pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position = pvector(0, -3000, 400);
    camera.target = pvector(0, 0, 100);
    camera.up = pvector(0, 0, 1);
    PXScreen_SetCamera(nullptr, &camera);
}

// The seven ground effects as the course loads them, all running at once
// (the file's other emitters play elsewhere).
const char* const kGroundEffects[] = {"grass_hit", "grass_land", "sand_hit", "sand_land",
                                      "dirt_hit",  "dirt_land",  "water_land"};

// Gives back pointers owned by the block, or an empty list if the text doesn't compile, no emitter
// loads or no name matches. The emitter returned by ParticleBenchLoad serves only as a success
// test; the block is then searched in full.
std::vector<tPXEmitter*> ParticleBenchEffects(tPXAssetBlock& block)
{
    ast::FileBuilder f;
    std::string error;
    std::vector<tPXEmitter*> effects;
    if (particles::CompileTextFile(WF_PARTICLE_EFFECTS, f, &error) && ParticleBenchLoad(block, f.Bytes()))
        for (int32_t i = 0; i < block.Used(); ++i)
            if (block.GetAsset(i)->GetTypeCode() == kPXSpriteEmitter_Code &&
                std::find(std::begin(kGroundEffects), std::end(kGroundEffects),
                          std::string(block.GetAsset(i)->GetName())) != std::end(kGroundEffects)) {
                auto* e = static_cast<tPXEmitter*>(block.GetAsset(i));
                // Clears the stopped flag and restarts, so that each chosen effect is running when
                // the timing begins.
                e->stopped = 0;
                e->Restart();
                effects.push_back(e);
            }
    return effects;
}

// The plain loops' sprite writer: a particle's quad, its four corners along
// the view's right and up axes, projected through the camera and written as
// two triangles of pre-transformed vertices.
struct tPlainVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Holds a copy of the camera's matrices taken at construction, so a later camera change has no
// effect on it. The vertex list is cleared, not freed, between frames and so keeps its capacity.
struct tPlainSprites {
    tPlainSprites()
    {
        ParticleBenchCamera();
        const pxcamera& camera = *PXScreen_GetCurrentCamera();
        view = camera.view;
        proj = camera.projection;
        // The view matrix multiplies row vectors, so its first two columns are the view's right
        // and up axes in world space.
        for (int j = 0; j < 3; ++j)
            right[j] = view.m[j][0], up[j] = view.m[j][1];
        // Room for 1,000 quads of six vertices, so the single-emitter loop never reallocates while
        // timed.
        vertices.reserve(6000);
    }
    // Size is the distance from centre to corner, not the side. At angle 0 the corners lie on the
    // axes, a diamond; at a quarter of pi they form an upright square whose half side is size /
    // 1.41421356. A quad with any corner too near is dropped whole, not clipped.
    void Quad(const float* p, float size, float angle, uint32_t colour)
    {
        const float a = size * std::sin(angle), b = size * std::cos(angle);
        const float offsets[4][2] = {{-a, b}, {b, a}, {-b, -a}, {a, -b}};
        tPlainVertex corner[4];
        bool near = false;
        for (int k = 0; k < 4; ++k) {
            float c[3], e[3];
            for (int j = 0; j < 3; ++j)
                c[j] = p[j] + offsets[k][0] * right[j] + offsets[k][1] * up[j];
            for (int j = 0; j < 3; ++j)
                e[j] = c[0] * view.m[0][j] + c[1] * view.m[1][j] + c[2] * view.m[2][j] + view.m[3][j];
            const float rz = 1.0f / e[2];
            // The view looks down negative z, so a point in front has a negative rz. The negated
            // test also catches a depth of zero, where rz is infinite, and the second part rejects
            // anything nearer than 16 units.
            near |= !(rz < 0.0f) || -1.0f / rz < 16.0f;
            const float x = rz * (e[0] * proj.m[0][0] + e[2] * proj.m[2][0]);
            const float y = rz * (e[1] * proj.m[1][1] + e[2] * proj.m[2][1]);
            const float z = rz * (e[2] * proj.m[2][2] + proj.m[3][2]);
            // Since rz is negative, x, y and z come out with their signs turned, which the 1 - x,
            // y + 1 and -z undo. The scale maps to 640 by 480 with a half-pixel shift: a point on
            // the view axis of a centred projection lands at 319.5, 239.5.
            corner[k] = {(1.0f - x) * 320.0f - 0.5f, (y + 1.0f) * 240.0f - 0.5f, -z, -rz, colour, float(k & 1),
                         float(k >> 1)};
        }
        if (near)
            return;
        // Both triangles share the edge between corners 1 and 2.
        for (int k : {0, 1, 2, 2, 1, 3})
            vertices.push_back(corner[k]);
    }

    msmatrix view, proj;
    float right[3], up[3];
    std::vector<tPlainVertex> vertices;
};

void BM_EmitterFrame(benchmark::State& state)
{
    tPXAssetBlock block;
    tPXEmitter* e = ParticleBenchLoad(block, ParticleBenchFile(5.0f));
    if (!e) {
        state.SkipWithError("the emitter did not load");
        return;
    }
    ParticleBenchCamera();
    for (auto _ : state) {
        e->Update();
        e->Draw();
    }
    // Taken after the last frame, to set beside the plain loop's count: the ratio means little if
    // the two handle different numbers of particles.
    state.counters["live"] = double(e->CountLive());
    block.ReleaseAll();
}
BENCHMARK(BM_EmitterFrame)->UseRealTime();

// The plain loop's step as above, then each particle's sprite.
void BM_PlainFrame(benchmark::State& state)
{
    struct P {
        float p[3], v[3], age, off[3], angle;
    };
    std::vector<P> ps(1000);
    for (size_t i = 0; i < ps.size(); ++i)
        ps[i] = P{{0, 0, 100}, {float(i % 7), float(i % 5), 3}, float(i) / 1000.0f, {0, 0, 0}, 0};
    tPlainSprites sprites;
    for (auto _ : state) {
        sprites.vertices.clear();
        for (P& q : ps) {
            q.age += 1.0f / 60.0f;
            if (q.age >= 5.0f)
                q.age -= 5.0f;
            float old = q.p[2];
            for (int k = 0; k < 3; ++k) {
                q.p[k] -= q.off[k];
                q.v[k] += kPlainWind[k];
                q.p[k] += q.v[k];
            }
            const float s = 2.0f * std::sin(q.age / 0.5f * 6.2831853f);
            q.off[0] = s;
            q.p[0] += s;
            if (old >= 0 && q.p[2] <= 0) {
                q.p[2] = 1;
                q.v[2] = -q.v[2] * 0.8f;
            }
            // The angle stays 0, and a corner distance of 1.41421356 gives a square of side 2.
            sprites.Quad(q.p, 1.41421356f, q.angle, 0xFFFFFFFFu);
        }
        benchmark::DoNotOptimize(sprites.vertices.data());
    }
    // Six vertices make a sprite, so this counts the quads written in the last frame, without
    // those dropped as too near.
    state.counters["live"] = double(sprites.vertices.size() / 6);
}
BENCHMARK(BM_PlainFrame)->UseRealTime();

void BM_EffectsFrame(benchmark::State& state)
{
    tPXAssetBlock block;
    const std::vector<tPXEmitter*> effects = ParticleBenchEffects(block);
    if (effects.empty()) {
        state.SkipWithError("the effects did not load");
        return;
    }
    ParticleBenchCamera();
    for (auto _ : state)
        for (tPXEmitter* e : effects) {
            e->Update();
            e->Draw();
        }
    int32_t live = 0;
    for (tPXEmitter* e : effects)
        live += e->CountLive();
    state.counters["live"] = double(live);
    state.counters["effects"] = double(effects.size());
    block.ReleaseAll();
}
BENCHMARK(BM_EffectsFrame)->UseRealTime();

// The same effects plainly: each particle ages, falls, comes off the
// ground with the effect's elasticity and friction, shrinks at the end of
// its life, takes its colour between the effect's two, and is drawn.
void BM_PlainEffectsFrame(benchmark::State& state)
{
    // Particle data lies in parallel arrays: three floats per particle in p and v, one in age and
    // scale.
    struct tEffect {
        float lifespan, size, shrink;
        bool ground;
        float elasticity, friction;
        uint8_t from[4], to[4];
        std::vector<float> p, v, age, scale;
    };
    std::vector<tEffect> effects;
    {
        // The assets are needed only for their settings. Everything is copied out and the block
        // released before timing starts.
        tPXAssetBlock block;
        for (tPXEmitter* e : ParticleBenchEffects(block)) {
            // The cast holds because ParticleBenchEffects returns only assets with the sprite
            // emitter's type code.
            const auto* s = static_cast<const tPXSpriteEmitter*>(e);
            const tPXPlane* ground = e->planeCount > 0 ? e->planes[0] : nullptr;
            tEffect x{s->lifespan, s->size, s->shrinkTime, ground != nullptr, ground ? ground->elasticity : 0,
                      ground ? ground->friction : 0, {}, {}, {}, {}, {}, {}};
            std::memcpy(x.from, s->startColour.c, 4);
            std::memcpy(x.to, s->endColour.c, 4);
            const size_t n = size_t(e->maxParticles);
            x.p.assign(3 * n, 0.0f);
            x.v.assign(3 * n, 0.0f);
            x.age.resize(n);
            // The factor turns a half side into a corner distance, which is what Quad expects.
            x.scale.assign(n, s->size * 1.41421356f);
            for (size_t i = 0; i < n; ++i) {
                // Spreads the ages evenly over the whole life, so every frame has young, old and
                // shrinking particles: of 100 particles living 2 s, number 50 starts at 1 s.
                x.age[i] = float(i) / float(n) * s->lifespan;
                x.v[3 * i] = float(i % 7), x.v[3 * i + 1] = float(i % 5), x.v[3 * i + 2] = 5;
            }
            effects.push_back(std::move(x));
        }
        block.ReleaseAll();
    }
    tPlainSprites sprites;
    const float fall = -980.0f / 3600.0f;
    for (auto _ : state) {
        sprites.vertices.clear();
        for (tEffect& x : effects)
            for (size_t i = 0; i < x.age.size(); ++i) {
                float* p = &x.p[3 * i];
                float* v = &x.v[3 * i];
                x.age[i] += 1.0f / 60.0f;
                if (x.age[i] >= x.lifespan) {
                    x.age[i] -= x.lifespan;
                    p[0] = p[1] = p[2] = 0;
                }
                // Read after the rebirth above, so a reborn particle is tested from height 0 and
                // not from where it died.
                const float old = p[2];
                v[2] += fall;
                for (int k = 0; k < 3; ++k)
                    p[k] += v[k];
                if (x.ground && old >= 0 && p[2] <= 0) {
                    const float d = p[2];
                    p[2] = p[2] - d + 1;
                    v[0] *= 1 - x.friction, v[1] *= 1 - x.friction;
                    v[2] = -v[2] * x.elasticity;
                }
                float size = x.scale[i];
                // Shrinks in a straight line to nothing: with a life of 2 and a shrink time of
                // 0.5, age 1.75 gives half size. With a shrink time of 0 the test fails for any
                // age below the lifespan, so there is no division by zero.
                if (x.age[i] > x.lifespan - x.shrink)
                    size *= (x.lifespan - x.age[i]) / x.shrink;
                const float t = x.age[i] / x.lifespan;
                uint8_t c[4];
                // The difference is taken as a signed int, so a channel may fall as well as rise:
                // from 200 to 100 at t = 0.25 gives 175.
                for (int k = 0; k < 4; ++k)
                    c[k] = uint8_t(x.from[k] + int(float(x.to[k] - x.from[k]) * t));
                // Byte 3 goes into the top eight bits, followed by bytes 0, 1 and 2.
                sprites.Quad(p, size, 0.78539816f,
                             uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]));
            }
        benchmark::DoNotOptimize(sprites.vertices.data());
    }
    state.counters["live"] = double(sprites.vertices.size() / 6);
}
BENCHMARK(BM_PlainEffectsFrame)->UseRealTime();

// The bytes are built once, outside the timing. Each iteration pays for the byte copy, the read,
// the search and the release. If no earlier benchmark has loaded an emitter, the one-time startup
// falls into the first iteration too.
void BM_EmitterLoad(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = ParticleBenchFile(5.0f);
    for (auto _ : state) {
        tPXAssetBlock block;
        if (!ParticleBenchLoad(block, bytes))
            state.SkipWithError("the emitter did not load");
        block.ReleaseAll();
    }
}
BENCHMARK(BM_EmitterLoad)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SwooshRebuild(benchmark::State& state)
{
    tPXBinSort bins;
    if (!bins.Init(8, 256, 64)) {
        state.SkipWithError("no sort bins");
        return;
    }
    // The current bins are a global pointer to this local object, so the pointer is set back to
    // null before the bins are released.
    PXBinSort_SetCurrent(&bins);
    tPCSwoosh swoosh(250);
    const pxcamera* camera = nullptr;
    for (auto _ : state) {
        // Each iteration starts from an empty trail; the 250 points added below equal the count
        // the swoosh was made with.
        swoosh.Clear();
        for (int i = 0; i < 250; ++i) {
            // Points are 0.02 s apart on a ballistic arc, 490 being half of 980: at t = 1 the
            // point is at x 3000, z 1010.
            const float t = float(i) * 0.02f;
            swoosh.AddPoint(pvector(t * 3000.0f, 0.0f, t * 1500.0f - t * t * 490.0f), 30.0f, 0x20DDE3E6u, false, false);
        }
        swoosh.BuildVertices();
        swoosh.Render(camera, 8);
        bins.Flush(PXBINSORT_RESET | PXBINSORT_NODEFAULT);
        benchmark::DoNotOptimize(swoosh.GetVertices().data());
    }
    PXBinSort_SetCurrent(nullptr);
    bins.Release();
}
BENCHMARK(BM_SwooshRebuild)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!BenchNullScreen_Open()) {
        std::printf("no null screen\n");
        return 1;
    }
    // The state machines are made on the null screen's device, so the screen must already be open,
    // and they must exist before any benchmark draws.
    MS3DState_CreateMachines(PXScreen_GetDevice())->SetDeviceDefaults();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must equal the registered benchmark names plus the "/real_time" suffix. The load
    // and swoosh benchmarks have no peer and so no ratio.
    PrintRatio(reporter, "particles", "emitter step / plain loop", "BM_EmitterStep/real_time",
               "BM_PlainStep/real_time", "1.5");
    PrintRatio(reporter, "particles", "emitter step and sprite vertices / plain loop", "BM_EmitterFrame/real_time",
               "BM_PlainFrame/real_time", "1.5");
    PrintRatio(reporter, "particles", "seven effects' steps and sprite vertices / plain loop",
               "BM_EffectsFrame/real_time", "BM_PlainEffectsFrame/real_time", "1.5");
    MS3DState_DestroyMachines();
    return 0;
}
