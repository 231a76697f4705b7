// Decoding speed of the engine compressor against zlib inflate (level 6) on
// the same inputs, with both compressed sizes; and wad entry reads in offset
// order against random order.
#include "PXCompress.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "tools/common/ToolWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Measures decompression and compression on three inputs, then reads from a wad made for the
// purpose. Inputs() compresses each input once with both compressors, so the decoding benchmarks
// start from ready data and restore the same raw bytes. WadFixture writes and mounts the wad, and
// both read orders go through ReadEntries, leaving the order of names as their one difference.
// Both sets of data are function statics, built on first use before a timed loop begins; the wad's
// folder is removed at exit.
std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `engine` and `zlib` are trimmed to their true compressed lengths, since the benchmarks pass on
// and report their sizes.
struct Input {
    std::string name;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> engine;
    std::vector<uint8_t> zlib;
};

std::vector<Input>& Inputs()
{
    static std::vector<Input> inputs = [] {
        std::vector<Input> out;
        // Real files: a built program and the project's own sources.
        Input binary{"binary", ReadAll(fs::path(WF_BENCH_BINARY_DIR) / "tools/wadtool/wadtool"), {}, {}};
        Input source{"source", {}, {}, {}};
        // The standard leaves the order of directory entries open, so the joined bytes may differ
        // between machines.
        for (const auto& e : fs::recursive_directory_iterator(fs::path(WF_BENCH_SOURCE_DIR) / "PXLib")) {
            if (e.is_regular_file()) {
                const std::vector<uint8_t> b = ReadAll(e.path());
                source.raw.insert(source.raw.end(), b.begin(), b.end());
            }
        }
        std::mt19937 rng(3);
        Input mixed{"mixed", {}, {}, {}};
        // Repeated words compress well; after about one word in eight come 16 random bytes, which
        // hardly do. The text ends at or just past 2 MiB.
        while (mixed.raw.size() < (2u << 20)) {
            const std::string word = "tee" + std::to_string(rng() % 500) + (rng() % 3 ? " fairway " : " green ");
            mixed.raw.insert(mixed.raw.end(), word.begin(), word.end());
            if (rng() % 8 == 0)
                for (int i = 0; i < 16; ++i)
                    mixed.raw.push_back(uint8_t(rng()));
        }
        for (Input* in : {&binary, &source, &mixed}) {
            // Cuts an input to 8 MiB, which also keeps its length well inside the 32-bit sizes
            // used below.
            if (in->raw.size() > (8u << 20))
                in->raw.resize(8u << 20);
            // Room for the worst case first, then cut to the n bytes written.
            in->engine.resize(PXCompress_Bound(in->raw.size()));
            uint32_t n = 0;
            PXCompress_Compress(in->raw.data(), uint32_t(in->raw.size()), in->engine.data(), &n, 10, nullptr, nullptr,
                                nullptr);
            in->engine.resize(n);
            // zlib reads zn as the room available and writes back the length used, so it must hold
            // the bound before the call.
            uLongf zn = compressBound(uLong(in->raw.size()));
            in->zlib.resize(zn);
            compress2(in->zlib.data(), &zn, in->raw.data(), uLong(in->raw.size()), 6);
            in->zlib.resize(zn);
            // The order of the list gives the benchmark arguments: 0 is binary, 1 source, 2 mixed.
            out.push_back(std::move(*in));
        }
        return out;
    }();
    return inputs;
}

void BM_EngineDecode(benchmark::State& state)
{
    const Input& in = Inputs()[size_t(state.range(0))];
    std::vector<uint8_t> out(in.raw.size());
    for (auto _ : state) {
        uint8_t* end = PXCompress_Decompress(in.engine.data(), in.engine.size(), out.data(), int64_t(out.size()),
                                             nullptr);
        benchmark::DoNotOptimize(end);
    }
    // Counts raw bytes, not compressed ones, so the speeds of both decoders can be compared
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations() * in.raw.size()));
    // Compressed size over raw size: 0.25 means a quarter of the original, and smaller is better.
    state.SetLabel(in.name + " ratio " + std::to_string(double(in.engine.size()) / double(in.raw.size())));
}

void BM_ZlibInflate(benchmark::State& state)
{
    const Input& in = Inputs()[size_t(state.range(0))];
    std::vector<uint8_t> out(in.raw.size());
    for (auto _ : state) {
        // Set again on each iteration, because uncompress overwrites it with the decoded length.
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, in.zlib.data(), uLong(in.zlib.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.raw.size()));
    state.SetLabel(in.name + " ratio " + std::to_string(double(in.zlib.size()) / double(in.raw.size())));
}

void BM_EngineEncode(benchmark::State& state)
{
    const Input& in = Inputs()[size_t(state.range(0))];
    // Allocated once at the worst-case size, so the loop times compression without this
    // allocation.
    std::vector<uint8_t> out(PXCompress_Bound(in.raw.size()));
    for (auto _ : state) {
        uint32_t n = 0;
        PXCompress_Compress(in.raw.data(), uint32_t(in.raw.size()), out.data(), &n, 10, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.raw.size()));
}

BENCHMARK(BM_EngineDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// --- wad reads ---------------------------------------------------------------

struct WadFixture {
    fs::path dir;
    // Owned by the fixture and deleted in its destructor.
    tWadFileSystem* wad = nullptr;
    std::vector<std::string> names;  // in offset order
    WadFixture()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("wf_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        tools::ByteWriter w(false);
        w.U32(tools::FourCC("DAWH"));
        w.U32(0x61EA1A00u);
        w.U32(256);
        w.U32(0);
        w.U32(1000);
        std::vector<size_t> fields;
        for (int i = 0; i < 1000; ++i) {
            names.push_back("entry" + std::to_string(i) + ".bin");
            w.U32(512);
            w.U32(512);
            // Names differ in length, so where the data begins isn't known until all the entries
            // are written. The position of each offset field is noted and a 0 holds its place.
            fields.push_back(w.Pos());
            w.U32(0);
            w.U32(0);
            w.CString(names.back());
        }
        // Must run before the data is added, while Pos() is still the end of the entries. If that
        // is 30000, entry 3 gets 30000 + 3 * 512 = 31536.
        for (size_t i = 0; i < fields.size(); ++i)
            w.PatchU32(fields[i], uint32_t(w.Pos() + i * 512));
        for (int i = 0; i < 1000; ++i)
            w.Zeros(512);
        tools::WriteFile((dir / "bench.wad").string(), w.Bytes());
        PXFile_SetupFileSystems();
        wad = PXFile_MountWadAbsolute((dir / "bench.wad").c_str());
    }
    ~WadFixture()
    {
        // The wad goes first, so that its file isn't removed while still mounted.
        delete wad;
        fs::remove_all(dir);
    }
};

WadFixture& Wad()
{
    static WadFixture fixture;
    return fixture;
}

// One iteration opens, reads and closes every entry by name, so lookup is timed along with the
// reading. The buffer holds exactly one 512-byte entry.
void ReadEntries(benchmark::State& state, const std::vector<std::string>& order)
{
    uint8_t buf[512];
    for (auto _ : state) {
        for (const std::string& name : order) {
            tPXFile* f = PXFile_Open(name.c_str());
            benchmark::DoNotOptimize(PXFile_Read(f, buf, sizeof buf));
            PXFile_Close(f);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * order.size()));
}

void BM_WadOffsetOrder(benchmark::State& state)
{
    ReadEntries(state, Wad().names);
}

void BM_WadRandomOrder(benchmark::State& state)
{
    // A copy, because the fixture's own list must stay in offset order for the other benchmark.
    // The fixed seed repeats the same shuffle, which is done before timing.
    std::vector<std::string> order = Wad().names;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    ReadEntries(state, order);
}

BENCHMARK(BM_WadOffsetOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WadRandomOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
