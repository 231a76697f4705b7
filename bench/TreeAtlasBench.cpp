// treeatlas per tree: each demo tree (treetool's output) loaded, computed
// and drawn from its eight azimuths into the atlases, its maps read once.
// The forest's composite set-up: the three billboard atlases loaded as
// device textures (file read, DXT5 decode, mip chain) on the null device,
// against reading and decoding the same DDS files (every stored level) with
// libsquish alone.
#include <benchmark/benchmark.h>

#include <squish.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Arbor/CommonSource/ArbTexture.h"
#include "BenchData.h"
#include "BenchRatio.h"
#include "ForestBenchDevice.h"
#include "tools/common/ToolWriter.h"
#include "tools/treeatlas/TreeAtlas.h"

namespace {

// Sets the time of drawing whole trees beside two ways of bringing the billboard atlases in from
// disk. The two atlas benchmarks walk the same kAtlasBenchFiles list and read the files inside
// their timed loops, so both sides of the ratio pay for the reading. Pictures and the device sit
// in function statics, built on first use and kept for later runs. main looks the pair up by name
// after the run, so a renamed benchmark, or one without UseRealTime, no longer matches the names
// given to PrintRatio.
const char* const kAtlasBenchTrees[5] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};
const char* const kAtlasBenchFiles[3] = {"composite_map_diffuse_billboards.dds", "composite_map_normal_billboards.dds",
                                         "composite_map_diffuse_billboards_ls.dds"};

// The picture callback given to DrawTree. A name is read from disk on its first request only; a
// picture left without a width is kept too, and later requests for it get nullptr without another
// read.
const treeatlas::Picture* AtlasBenchPicture(const std::string& name, void*)
{
    static std::map<std::string, std::unique_ptr<treeatlas::Picture>> pictures;
    auto& slot = pictures[name];
    if (!slot) {
        slot = std::make_unique<treeatlas::Picture>();
        treeatlas::ReadPng(BenchDataFolder() + "/Arbor/Trees/" + name, slot.get());
    }
    return slot->width > 0 ? slot.get() : nullptr;
}

void BM_TreeAtlasPerTree(benchmark::State& state)
{
    // DenseRange(0, 4) includes both ends, so its upper bound must stay one below the length of
    // the tree array.
    const char* name = kAtlasBenchTrees[state.range(0)];
    std::vector<uint8_t> atr;
    if (!tools::ReadFile(BenchDataFolder() + "/../data-src/trees/" + name + ".atr", &atr)) {
        state.SkipWithError("no compiled demo tree");
        return;
    }
    treeatlas::Atlases atlases;
    // Cleared once, outside the timing: each iteration draws the same tree over its previous
    // result.
    treeatlas::ClearAtlases(atlases);
    std::string error;
    for (auto _ : state) {
        if (!treeatlas::DrawTree(atr, 0, &AtlasBenchPicture, nullptr, atlases, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetLabel(name);
}
BENCHMARK(BM_TreeAtlasPerTree)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

ForestBenchDevice& AtlasBenchDevice()
{
    static ForestBenchDevice bench;
    return bench;
}

void BM_CompositeSetup(benchmark::State& state)
{
    // Called for its effect alone, so that the device is built before timing starts.
    AtlasBenchDevice();
    for (auto _ : state) {
        // Declared inside the loop, so each iteration loads into fresh objects and their
        // destruction is timed as well.
        CArbTexture textures[3];
        for (int i = 0; i < 3; ++i)
            benchmark::DoNotOptimize(textures[i].Load((std::string("Trees\\") + kAtlasBenchFiles[i]).c_str(), false, false));
    }
}
BENCHMARK(BM_CompositeSetup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishDecodeAlone(benchmark::State& state)
{
    std::vector<uint8_t> rgba(size_t(treeatlas::kAtlasSide) * treeatlas::kAtlasSide * 4);
    for (auto _ : state) {
        for (const char* file : kAtlasBenchFiles) {
            std::vector<uint8_t> dds;
            tools::ReadFile(BenchDataFolder() + "/Arbor/Trees/" + file, &dds);
            uint32_t height = 0, width = 0;
            // A DDS file starts with 4 magic bytes and a 124-byte header, so shorter data has no
            // header to read. Passing this test also keeps the unsigned dds.size() - at below from
            // wrapping.
            if (dds.size() < 128) {
                state.SkipWithError("no atlas");
                return;
            }
            std::memcpy(&height, dds.data() + 12, 4);
            std::memcpy(&width, dds.data() + 16, 4);
            // Every level the file stores.
            size_t at = 128;
            // Stops at the first level that isn't wholly in the file; `at` only moves past levels
            // that fitted.
            for (;;) {
                const size_t bytes = size_t(squish::GetStorageRequirements(int(width), int(height), squish::kDxt5));
                if (dds.size() - at < bytes)
                    break;
                // Sized in whole 4 x 4 blocks of 64 RGBA bytes: a 10 x 6 level takes 3 * 2 blocks,
                // 384 bytes.
                rgba.resize(std::max<size_t>(64, size_t((width + 3) / 4) * ((height + 3) / 4) * 64));
                // Block by block on this thread, as the game decodes them.
                const uint8_t* block = dds.data() + at;
                // The output lies block after block, not in picture rows: at width 16, by = 4 and
                // bx = 8 give block 1 * 4 + 2 = 6, byte 384.
                for (uint32_t by = 0; by < height; by += 4)
                    for (uint32_t bx = 0; bx < width; bx += 4, block += 16)
                        squish::Decompress(&rgba[(size_t(by / 4) * ((width + 3) / 4) + bx / 4) * 64],
                                           block, squish::kDxt5);
                benchmark::DoNotOptimize(rgba.data());
                at += bytes;
                // Halving holds each side at 1, so without this break bytes after the last level
                // would be decoded as further 1 x 1 levels.
                if (width == 1 && height == 1)
                    break;
                width = std::max(1u, width / 2), height = std::max(1u, height / 2);
            }
        }
    }
}
BENCHMARK(BM_SquishDecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "forest", "composite set-up / libsquish decoding alone", "BM_CompositeSetup/real_time",
               "BM_SquishDecodeAlone/real_time", "1.5");
    benchmark::Shutdown();
    return 0;
}
