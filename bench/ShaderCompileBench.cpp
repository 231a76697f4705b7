// Compile time of one material pass (vertex + pixel shader of the same
// effect text): cold (cache cleared each time), from the cache, and the
// GLSL translation the GL device does when it creates the shaders.

#include "Platform/Shader/PlatShaderCompiler.h"
#include "Platform/Shader/ShaderTestUtil.h"

#include <benchmark/benchmark.h>

namespace {

// One request serves both stages: the text and the define stay as set, and just the entry point
// and profile change in between. A failed vertex compile returns at once, so *ps is then left as
// the caller passed it.
bool CompilePair(plat::ShaderCompileResult* vs, plat::ShaderCompileResult* ps)
{
    plat::ShaderCompileRequest req;
    req.text = wftest::kEffectText;
    req.entryPoint = "VSMain";
    req.profile = "vs_3_0";
    req.defines = {{"MS_SHADERMODEL3", "1"}};
    if (!plat::CompileShader(req, vs))
        return false;
    req.entryPoint = "PSMain";
    req.profile = "ps_3_0";
    return plat::CompileShader(req, ps);
}

void BM_CompilePairCold(benchmark::State& state)
{
    for (auto _ : state) {
        // The clear sits inside the timed loop, so its cost counts towards the cold time.
        plat::ClearShaderCache();
        plat::ShaderCompileResult vs, ps;
        // A vertex result that came from the cache ends the run as well, since its time would not
        // be that of a cold compile.
        if (!CompilePair(&vs, &ps) || vs.fromCache) {
            state.SkipWithError("compile failed");
            break;
        }
        benchmark::DoNotOptimize(vs.shader);
    }
}
BENCHMARK(BM_CompilePairCold)->Unit(benchmark::kMillisecond);

void BM_CompilePairCached(benchmark::State& state)
{
    plat::ClearShaderCache();
    plat::ShaderCompileResult vs, ps;
    // This untimed pass fills the cache. Its result can be ignored because a failure shows up
    // again in the first pass of the loop.
    CompilePair(&vs, &ps);
    for (auto _ : state) {
        if (!CompilePair(&vs, &ps) || !vs.fromCache || !ps.fromCache) {
            state.SkipWithError("not cached");
            break;
        }
        benchmark::DoNotOptimize(vs.shader);
    }
}
BENCHMARK(BM_CompilePairCached)->Unit(benchmark::kMicrosecond);

void BM_TranslatePairToGlsl(benchmark::State& state)
{
    // Compiled once outside the loop, so the time covers translation alone.
    plat::ShaderCompileResult vs, ps;
    if (!CompilePair(&vs, &ps)) {
        state.SkipWithError("compile failed");
        return;
    }
    // Alpha test and fog go to the pixel shader's translation; the vertex shader takes default
    // options.
    plat::GlslOptions fixed;
    fixed.alphaTest = true;
    fixed.fog = true;
    for (auto _ : state) {
        std::string v, p, error;
        if (!plat::TranslateToGlsl(vs.shader->Data(), vs.shader->Bytes(), {}, &v, &error) ||
            !plat::TranslateToGlsl(ps.shader->Data(), ps.shader->Bytes(), fixed, &p, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TranslatePairToGlsl)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
