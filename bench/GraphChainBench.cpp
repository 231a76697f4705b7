// An animation graph chaining N direction nodes from one animation node to
// its output: graphtool's compile of the text, and the engine's load of the
// compiled entries from memory. Both should grow linearly with N (the
// reported complexity): every input is looked up once and the check that a
// node is not among its own inputs walks no chain it cannot close.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXGraphNodes.h"
#include "PXThread.h"
#include "tools/graphtool/GraphText.h"

namespace {

std::string ChainText(int64_t n)
{
    std::string s = "animlist Anims\nanimgraph G\n  anim A idle\n";
    std::string last = "A";
    for (int64_t i = 0; i < n; ++i) {
        const std::string name = "D" + std::to_string(i);
        s += "  direction " + name + " input " + last + " control 0\n";
        last = name;
    }
    s += "  output O input " + last + "\nend\nstategraph S\n  control C 0 1 0\n  state X graph G loop\nend\n";
    return s;
}

graphtool::AnimSource Anims()
{
    graphtool::AnimSource a;
    a.names = {"idle"};
    a.bones = {{"root"}};
    a.parents = {{-1}};
    return a;
}

bool Compile(const std::string& text, std::vector<uint8_t>* out)
{
    graphtool::GraphDoc doc;
    std::string error;
    ast::FileBuilder fb;
    fb.BeginBlock();
    const bool ok = graphtool::ParseGraphText(text, "chain", &doc, &error) &&
                    graphtool::CompileGraphs(doc, Anims(), &fb, &error);
    fb.EndBlock();
    if (!ok)
        std::fprintf(stderr, "chain: %s\n", error.c_str());
    *out = fb.Bytes();
    return ok;
}

void BM_GraphToolCompileChain(benchmark::State& state)
{
    const std::string text = ChainText(state.range(0));
    std::vector<uint8_t> bytes;
    for (auto _ : state)
        if (!Compile(text, &bytes))
            state.SkipWithError("the chain does not compile");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GraphToolCompileChain)->RangeMultiplier(4)->Range(1000, 16000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_EngineLoadChain(benchmark::State& state)
{
    static const bool ready = [] {
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        PXAnim_Init();
        PXAssetPool_CreateGroup("//chain", true);
        return true;
    }();
    (void)ready;
    std::vector<uint8_t> bytes;
    if (!Compile(ChainText(state.range(0)), &bytes)) {
        state.SkipWithError("the chain does not compile");
        return;
    }
    char name[48];
    PXFile_MemoryName(bytes.data(), bytes.size(), name, sizeof name);
    for (auto _ : state) {
        tPXAssetBlock block;
        PXAssetPool_ReadFile(name, &block);
        PXAsset_FlushReadyQueue();
        if (block.Used() < state.range(0))
            state.SkipWithError("the chain did not load");
        block.ReleaseAll();
    }
    PXFile_ForgetMemory(name);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EngineLoadChain)->RangeMultiplier(4)->Range(1000, 16000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
