// Tree computation per demo tree and per stage, and leaf LOD reduction scaling.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "Arbor/Include/ArborRT.h"
#include "Arbor/SourceCode/ArbRandom.h"
#include "Arbor/SourceCode/TreeEngine.h"
#include "BenchData.h"

namespace {
const char* kTrees[5] = {"broadleaf", "conifer", "palm", "shrub", "sapling"};

std::vector<char> Read(const char* name)
{
    std::ifstream f(BenchDataFolder() + "/Arbor/Trees/" + name + ".atr", std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), {});
}

void ComputeTree(benchmark::State& state)
{
    std::vector<char> data = Read(kTrees[state.range(0)]);
    CArborRT::StageTimes sum;
    for (auto _ : state) {
        CArborRT tree;
        tree.LoadTree(data.data(), data.size());
        tree.Compute(nullptr, 1, true);
        tree.DeleteTransientData();
        const auto& t = tree.LastStageTimes();
        sum.branches += t.branches, sum.branchLod += t.branchLod, sum.leafLod += t.leafLod, sum.fronds += t.fronds;
        sum.leafTables += t.leafTables, sum.strips += t.strips;
    }
    double n = double(state.iterations()) / 1e6;
    state.counters["branches_us"] = sum.branches / n;
    state.counters["branchLod_us"] = sum.branchLod / n;
    state.counters["fronds_us"] = sum.fronds / n;
    state.counters["leafLod_us"] = sum.leafLod / n;
    state.counters["leafTables_us"] = sum.leafTables / n;
    state.counters["strips_us"] = sum.strips / n;
    state.SetLabel(kTrees[state.range(0)]);
}
BENCHMARK(ComputeTree)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void AllFive(benchmark::State& state)
{
    std::vector<std::vector<char>> all;
    for (const char* n : kTrees) all.push_back(Read(n));
    for (auto _ : state)
        for (auto& d : all) {
            CArborRT tree;
            tree.LoadTree(d.data(), d.size());
            tree.Compute(nullptr, 1, true);
        }
}
BENCHMARK(AllFive)->Unit(benchmark::kMillisecond);

arbor::LeafList RandomLeaves(size_t n, bool scattered)
{
    arbor::CArbRandom r;
    r.reseed(7);
    float extent = scattered ? 1e6f : 500.0f;  // scattered: leaves far apart (worst case of the plain scan)
    arbor::LeafList leaves;
    for (size_t i = 0; i < n; ++i) {
        arbor::CBillboardLeaf l;
        l.position = {r.uniform(0, extent), r.uniform(0, extent), r.uniform(0, extent)};
        leaves.push_back(l);
    }
    return leaves;
}

void LeafReduction(benchmark::State& state)
{
    arbor::SArbLeafInfo info;
    info.textures.resize(1);
    arbor::LeafList leaves = RandomLeaves(size_t(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        arbor::LeafList out;
        arbor::ReduceLeaves(leaves, out, 50.0f, 0.3f, info, 1.5f);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(LeafReduction)->Args({1000, 0})->Args({10000, 0})->Args({50000, 0})->Args({1000, 1})->Args({10000, 1})->Args({50000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

// The pairing step alone, through the grid and by the plain scan it
// replaces, on the same leaves.
void LeafPairing(benchmark::State& state)
{
    arbor::LeafList leaves = RandomLeaves(size_t(state.range(0)), state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(arbor::PairLeaves(leaves, 50.0f).data());
}
void LeafPairingByScan(benchmark::State& state)
{
    arbor::LeafList leaves = RandomLeaves(size_t(state.range(0)), state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(arbor::PairLeavesByScan(leaves, 50.0f).data());
}
BENCHMARK(LeafPairing)->ArgsProduct({{1000, 10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(LeafPairingByScan)->ArgsProduct({{1000, 10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
