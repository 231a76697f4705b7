// Shader generation per permutation: cold (no cached key, compiler cache
// cleared), compiler-cached (no cached key, the compiler's cache warm) and
// key-cached (the key found in the generator's cache). Prints the cold /
// key-hit ratio (goal: at least 1000x).

#include "BenchRatio.h"
#include "MSShaderGen.h"
#include "PXLib/PX3D/MSShaderGenFixture.h"
#include "Platform/Shader/PlatShaderCompiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Permutations: MSInterface words and the mesh each is drawn on.
struct tPermutation {
    uint32_t ms;
    int normals, colours, uvs, tangents;
};
// The row index is the benchmark argument. DenseRange(0, 3) in each registration and the loop to 4
// in main both rely on there being four rows, so a new row needs all of them changed.
constexpr tPermutation kPermutations[] = {
    {kMSInterface_AUTOUV, 0, 0, 1, 0},
    {kMSInterface_AUTOUV, 1, 0, 1, 0},
    {kMSInterface_AUTOUV | kMSInterface_AUTORGB | kMSInterface_PPL, 1, 1, 2, 0},
    {kMSInterface_AUTOUV, 1, 0, 1, 1},
};

// The instance points at the file member of the same object, so a copied tSetup would still refer
// to the original's file.
struct tSetup {
    tMShaderEffectFile file;
    tMShaderMesh mesh;
    tMShaderMaterialEffect material;
    tMShaderEffectInstance instance;
    explicit tSetup(const tPermutation& p)
    {
        file.name = "MSBench.sha";
        file.text = wftest::kGenEffect;
        file.techniques.push_back(wftest::MakeTechnique(p.ms, "vs_3_0", "ps_3_0"));
        mesh = wftest::MakeMesh(p.normals, p.colours, p.uvs, p.tangents);
        material = wftest::MakeMaterial(p.uvs);
        instance.file = &file;
    }
    // Builds the shaders for this permutation and hands them straight back. The result is read
    // from the first shader before the release, as the array must not be touched afterwards, and
    // the release also runs when generation returned null.
    bool Generate(tMShader* gen)
    {
        tMShaderFixUpList* fixUps = nullptr;
        int n = 0;
        tMShaderObject** s = gen->GenerateShaders(&mesh, &material, &instance, &fixUps, &n);
        const bool ok = s && s[0]->HasPixelCode();
        tMShader::ReleaseShaders(s, fixUps, n);
        return ok;
    }
};

// Replaces the single generator, which drops the keys it had cached. The includes and shadow mode
// are set again on each new one, and a pointer from an earlier call must not be used after this.
// The compiler's own cache is left alone here, which BM_GenerateCompilerCached depends on.
tMShader* FreshGenerator()
{
    tMShader::Destroy();
    tMShader* gen = tMShader::GetCompiler();
    wftest::InstallGenIncludes();
    gen->SetShadowMode(3);
    return gen;
}

void BM_GenerateCold(benchmark::State& state)
{
    tSetup setup(kPermutations[state.range(0)]);
    for (auto _ : state) {
        tMShader* gen = FreshGenerator();
        // A new generator alone would still find its shaders in the compiler's cache, so both are
        // emptied. Both steps are part of the measured time.
        plat::ClearShaderCache();
        if (!setup.Generate(gen)) {
            state.SkipWithError("generation failed");
            break;
        }
    }
}
BENCHMARK(BM_GenerateCold)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GenerateCompilerCached(benchmark::State& state)
{
    tSetup setup(kPermutations[state.range(0)]);
    // Warms the compiler's cache untimed; each pass of the loop then starts with no keys but finds
    // the compiled code.
    setup.Generate(FreshGenerator());
    for (auto _ : state) {
        if (!setup.Generate(FreshGenerator())) {
            state.SkipWithError("generation failed");
            break;
        }
    }
}
BENCHMARK(BM_GenerateCompilerCached)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GenerateKeyCached(benchmark::State& state)
{
    tSetup setup(kPermutations[state.range(0)]);
    tMShader* gen = FreshGenerator();
    setup.Generate(gen);
    // Read after the warming call, so the check below sees just the compiles made by the loop.
    const uint64_t compiles = gen->Compiles();
    for (auto _ : state)
        if (!setup.Generate(gen)) {
            state.SkipWithError("generation failed");
            break;
        }
    // Marks the run as failed if the counter moved, so that a time with a compile in it is not
    // taken for a key hit.
    if (gen->Compiles() != compiles)
        state.SkipWithError("a key hit compiled");
}
BENCHMARK(BM_GenerateKeyCached)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int i = 0; i < 4; ++i) {
        // The names must match the registered ones exactly: function, argument, then the suffix
        // that UseRealTime adds, as in BM_GenerateCold/2/real_time.
        char cold[64], compiler[64], key[64];
        std::snprintf(cold, sizeof cold, "BM_GenerateCold/%d/real_time", i);
        std::snprintf(compiler, sizeof compiler, "BM_GenerateCompilerCached/%d/real_time", i);
        std::snprintf(key, sizeof key, "BM_GenerateKeyCached/%d/real_time", i);
        const auto c = reporter.times.find(cold), p = reporter.times.find(compiler), k = reporter.times.find(key);
        // A permutation without a cold or key-cached time, for instance one filtered out on the
        // command line, prints nothing; a missing compiler-cached time prints as 0.0x. All three
        // use microseconds, so the times divide directly: 5000 cold over 2 for a key hit gives
        // 2500x.
        if (c != reporter.times.end() && k != reporter.times.end() && k->second > 0)
            std::printf("permutation %d: cold / key hit %.0fx (goal >= 1000x), cold / compiler-cached %.1fx\n", i,
                        c->second / k->second, p != reporter.times.end() ? c->second / p->second : 0.0);
    }
    tMShader::Destroy();
    benchmark::Shutdown();
    return 0;
}
