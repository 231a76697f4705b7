// Morph blending: a 5,000-vertex chunk (positions and normals) with 8
// channels, every channel changing, one copy of each vertex in a vertex
// block, through ApplyMorphWeights; against a plain loop writing the same
// weighted sums to one array. The results are compared first.

#include "PCModelData.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXModelChunks.h"
#include "PXThread.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstWriter.h"

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Loads one generated morph chunk through the asset pool and gives it vertex addresses inside
// tSetup::block, so ApplyMorphWeights leaves its result there, while Plain sums the same keys into
// an array of the caller's. Setup() hands one static tSetup to main and to both benchmarks. main
// has to check `ok` first, because the benchmarks use the chunk without a test of their own. Both
// sides draw their weights from Weights(), and a mismatch in main's comparison turns the exit code
// to 1 after the timings are printed.
constexpr int kVertices = 5000, kChannels = 8, kFloats = 6;  // position, normal

// Members point at one another: row at chunk and counts, lod at row, and the mesh copies into
// block. The object must therefore stay where it was built, and block must not be resized after
// the constructor.
struct tSetup {
    tPXAssetBlock assets;
    std::vector<uint8_t> file;
    tPCModel::tData* chunk = nullptr;
    tPXModel::tLOD lod{1, nullptr, nullptr};
    tPXModel::tLOD::tMorphRow row{};
    uint32_t counts[2] = {0, kVertices};
    std::vector<float> keys;  // plain: key, vertex, 6 floats
    std::vector<float> block = std::vector<float>(size_t(kVertices) * kFloats);
    bool ok = false;

    tSetup()
    {
        // Nine keys of 5,000 vertices and 6 floats, 270,000 values in all. Key 0 is the base and
        // key k + 1 is the offset of channel k.
        keys.resize(size_t(kChannels + 1) * kVertices * kFloats);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = std::sin(float(i) * 0.37f);
        // The chunk comes from an asset file in memory, as a game loads it.
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        PXAssetPool_RegisterType(tPCModel::Type());
        PXAssetPool_CreateGroup("//bench", true);
        file = ast::VertexDataModelFile([&](ast::Out& o) {
            o.U32(0x4), o.U32(0), o.U32(24), o.U32(0);
            for (int8_t k : {1, 2, -128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                o.U8(uint8_t(k));
            o.U32(1);
            o.U32(kChannels + 1);
            // The bound is inclusive: keys 0 to 8 make up the kChannels + 1 announced just before.
            for (uint32_t k = 0; k <= kChannels; ++k)
                o.U32(k);
            o.U32(kVertices);
            for (float v : keys)
                o.F32(v);
        });
        char name[48];
        // The name stands for the bytes in `file`, which is a member and so outlives the
        // constructor.
        PXFile_MemoryName(file.data(), file.size(), name, sizeof name);
        PXAssetPool_ReadFile(name, &assets);
        PXAsset_FlushReadyQueue();
        // A model without the wanted chunk leaves `chunk` null, and the search goes on to the next
        // asset.
        for (int32_t i = 0; i < assets.Used() && !chunk; ++i)
            if (auto* m = dynamic_cast<tPCModel*>(assets.GetAsset(i)))
                chunk = static_cast<tPCModel::tData*>(m->FindChunk(1, kPXModel_DataCode, false));
        // Leaves `ok` false, which main reports before anything is timed.
        if (!chunk || !chunk->IsLoaded())
            return;
        tPCModel::tData& data = *chunk;
        row = {chunk, counts};
        lod.rows = &row;
        lod.rowCount = 1;
        lod.rowWidth = 2;
        std::vector<uint16_t> indices(kVertices);
        std::vector<uint8_t*> positions(kVertices), normals(kVertices);
        for (int v = 0; v < kVertices; ++v) {
            // Vertex v maps to itself, and 5,000 vertices fit a 16-bit index. Vertex 2 has its
            // position at float 12 of block and its normal at float 15.
            indices[size_t(v)] = uint16_t(v);
            positions[size_t(v)] = reinterpret_cast<uint8_t*>(&block[size_t(v) * kFloats]);
            normals[size_t(v)] = reinterpret_cast<uint8_t*>(&block[size_t(v) * kFloats + 3]);
        }
        // The other 14 entries are null: only positions and normals are supplied.
        uint8_t* const* lists[16] = {positions.data(), normals.data()};
        ok = data.AddMeshCopies(kVertices, indices.data(), lists, &lod);
    }
    ~tSetup()
    {
        // rows points at the member `row`, not at storage of lod's own, so it is detached before
        // the members are destroyed.
        lod.rows = nullptr;
        lod.rowCount = 0;
    }

    // The plain loop: key 0 plus each key's weighted offset, into `out`.
    void Plain(const float* w, float* out) const
    {
        // One key spans 30,000 floats, so channel 0 adds w[0] * keys[30000 + i] to the base value
        // keys[i].
        const size_t keySize = size_t(kVertices) * kFloats;
        for (size_t i = 0; i < keySize; ++i) {
            float v = keys[i];
            for (int k = 0; k < kChannels; ++k)
                v += w[k] * keys[size_t(k + 1) * keySize + i];
            out[i] = v;
        }
    }
};

tSetup& Setup()
{
    static tSetup s;
    return s;
}

void Weights(int64_t i, float* w)
{
    // Weights run from 0 to 6/7 and each channel changes at every step: i = 3 gives 3/7, 4/7, 5/7,
    // 6/7, 0, 1/7, 2/7, 3/7.
    for (int k = 0; k < kChannels; ++k)
        w[k] = float((i + k) % 7) / 7.0f;
}

void BM_ApplyMorphWeights(benchmark::State& state)
{
    tSetup& s = Setup();
    float w[kChannels];
    int64_t i = 0;
    for (auto _ : state) {
        Weights(i++, w);
        // 0xFF has eight bits set, as many as there are channels.
        s.chunk->ApplyMorphWeights(w, 0xFF, &s.lod);
        benchmark::DoNotOptimize(s.block.data());
    }
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * kVertices, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ApplyMorphWeights)->UseRealTime();

void BM_PlainLoop(benchmark::State& state)
{
    tSetup& s = Setup();
    std::vector<float> out(size_t(kVertices) * kFloats);
    float w[kChannels];
    int64_t i = 0;
    for (auto _ : state) {
        Weights(i++, w);
        s.Plain(w, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * kVertices, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoop)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The first call builds the set-up here, which keeps loading out of the benchmarks' times.
    tSetup& s = Setup();
    if (!s.ok) {
        std::printf("the morph chunk did not load\n");
        return 1;
    }
    // Both give the same sums.
    float w[kChannels];
    Weights(3, w);
    std::vector<float> plain(size_t(kVertices) * kFloats);
    s.Plain(w, plain.data());
    s.chunk->ApplyMorphWeights(w, 0xFF, &s.lod);
    int wrong = 0;
    // Compared within a tolerance, as the two ways of summing may round differently.
    for (size_t i = 0; i < plain.size(); ++i)
        wrong += std::fabs(plain[i] - s.block[i]) > 1e-4f;
    std::printf("morph blend: %d of %zu floats differ from the plain loop\n", wrong, plain.size());
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // UseRealTime adds the "/real_time" suffix to the names. Times are in nanoseconds, the default
    // unit, so 10,000 ns for 5,000 vertices prints as 500 million a second; the last figure is
    // plain time over morph time, above 1 when the morph code is faster.
    const auto a = reporter.times.find("BM_ApplyMorphWeights/real_time"), b = reporter.times.find("BM_PlainLoop/real_time");
    if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
        std::printf("ApplyMorphWeights: %.0f vertices/s, plain loop %.0f: %.2fx (goal >= 0.5x)\n",
                    kVertices / a->second * 1e9, kVertices / b->second * 1e9, b->second / a->second);
    benchmark::Shutdown();
    return wrong == 0 ? 0 : 1;
}
