// Decoding speed of the engine PNG reader against libpng (RGBA out) on the
// same files: the start-up pictures, a 2048 x 2048 photo-like RGBA image and
// a palette image. Outputs are checked identical before timing; the ratio
// engine / libpng is printed per image (goal: at most 1.5).
#include "PXPng.h"
#include "VRMem.h"
#include "tests/common/PngReference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace pngref;

// Decodes each picture with both readers, first in main's own check and timing, then in a pair of
// benchmarks registered per picture. Both decoders return tightly packed RGBA in a Bytes, so
// outputs compare with ==. Inputs() builds the list once and the benchmarks find their picture by
// its index, so the list must keep its order after registration. A mismatch doesn't stop the run;
// it only makes the exit code 1.
struct Input {
    std::string name;
    Bytes file;
};

// `rows` holds packed 8-bit samples without padding: w * h * 4 bytes for RGBA, w * h indices for a
// palette picture. RGBA callers pass an empty palette.
Bytes Encode(int w, int h, int colourType, const Bytes& rows, const Bytes& palette)
{
    Image im{colourType, 8, w, h, rows, palette, {}};
    return WriteWithLibpng(im, false, kLibraryDefault);
}

Bytes DecodeLibpng(const Bytes& file)
{
    return ReadWithLibpng(file);
}

// Gives an empty result when decoding fails. The copy into `out` is part of the measured engine
// time.
Bytes DecodeEngine(const Bytes& file)
{
    PXRawPngDecoder d;
    Bytes out;
    if (d.DecodeMemory(file.data(), file.size()) == kPXPng_Ok)
        out.assign(d.m_pixels, d.m_pixels + size_t(d.m_imageWidth) * size_t(d.m_imageHeight) * 4);
    // TakePixels hands the buffer over, so it is freed here, after the copy and on the failure
    // path too.
    VRMem_Free(d.TakePixels());
    return out;
}

std::vector<Input> MakeInputs()
{
    std::vector<Input> inputs;
    // The start-up pictures, as the build draws them.
    for (const char* name : {"logo_wrenfield", "logo_course"}) {
        std::ifstream in(std::string(WF_BENCH_BINARY_DIR) + "/pictures/" + name + ".png", std::ios::binary);
        Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A start-up picture that can't be read is left out, which moves the later inputs to lower
        // indices.
        if (!png.empty())
            inputs.push_back({name, std::move(png)});
    }
    // A photo-like RGBA image: smooth light over a noisy texture.
    {
        const int n = 2048;
        // A fixed seed gives the same noise on every run.
        std::mt19937 rng(7);
        Bytes rows(size_t(n) * n * 4);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                uint8_t* p = &rows[(size_t(y) * n + size_t(x)) * 4];
                // `light` stays within 0 to 1 and `noise` within -6 to 6. In the dark, green can
                // come to 0 + 0 - 6, which the clamp holds at 0; a bare cast would wrap it to 250.
                const double light = 0.5 + 0.5 * std::sin(x * 0.004) * std::cos(y * 0.003);
                const int noise = int(rng() % 13) - 6;
                p[0] = uint8_t(std::clamp(int(light * 200) + noise + 20, 0, 255));
                p[1] = uint8_t(std::clamp(int(light * 160 + (x ^ y) % 32) + noise, 0, 255));
                p[2] = uint8_t(std::clamp(int((1 - light) * 180) + noise, 0, 255));
                // Alpha runs from 249 to 255, so the picture isn't fully opaque.
                p[3] = uint8_t(255 - (x * y) % 7);
            }
        inputs.push_back({"photo2048", Encode(n, n, PNG_COLOR_TYPE_RGBA, rows, {})});
    }
    // A palette image.
    {
        const int n = 1024;
        Bytes palette;
        for (int i = 0; i < 256; ++i) {
            palette.push_back(uint8_t(i));
            palette.push_back(uint8_t(255 - i));
            // Wraps past 255: entry 100 gets 300 - 256 = 44.
            palette.push_back(uint8_t(i * 3));
        }
        Bytes rows(size_t(n) * n);
        std::mt19937 rng(9);
        // Tiles of 16 x 16 share one index, and about one pixel in 16 is shifted by 0 to 3. The
        // index wraps as well: x = 1023, y = 0 gives 63 * 7 = 441, stored as 185 when no shift is
        // added.
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                rows[size_t(y) * n + size_t(x)] = uint8_t(((x / 16) ^ (y / 16)) * 7 + (rng() % 16 == 0 ? rng() % 4 : 0));
        inputs.push_back({"palette1024", Encode(n, n, PNG_COLOR_TYPE_PALETTE, rows, palette)});
    }
    return inputs;
}

std::vector<Input>& Inputs()
{
    static std::vector<Input> inputs = MakeInputs();
    return inputs;
}

void BM_EnginePng(benchmark::State& state)
{
    const Input& in = Inputs()[size_t(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeEngine(in.file).data());
    state.SetLabel(in.name);
}

void BM_LibPng(benchmark::State& state)
{
    const Input& in = Inputs()[size_t(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeLibpng(in.file).data());
    state.SetLabel(in.name);
}

// Keeps the fastest of five rounds, so a round slowed by other work on the machine doesn't count.
// The start value is larger than a real round could take.
double Seconds(Bytes (*decode)(const Bytes&), const Bytes& file)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decode(file).data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    for (size_t i = 0; i < Inputs().size(); ++i) {
        const Input& in = Inputs()[i];
        // Two failed decodes would both be empty and compare equal, hence the separate test for an
        // empty result.
        const bool same = DecodeEngine(in.file) == DecodeLibpng(in.file) && !DecodeEngine(in.file).empty();
        failures += !same;
        const double engine = Seconds(DecodeEngine, in.file), lib = Seconds(DecodeLibpng, in.file);
        std::printf("%-16s %9zu bytes  engine %8.3f ms  libpng %8.3f ms  ratio %.2f  output %s\n", in.name.c_str(),
                    in.file.size(), engine * 1e3, lib * 1e3, engine / lib, same ? "identical" : "DIFFERENT");
        // Arg carries the picture's index to the benchmark, which looks it up in Inputs() again.
        benchmark::RegisterBenchmark(("BM_EnginePng/" + in.name).c_str(), BM_EnginePng)->Arg(int64_t(i))->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_LibPng/" + in.name).c_str(), BM_LibPng)->Arg(int64_t(i))->Unit(benchmark::kMillisecond);
    }
    // Flags are parsed only after the loop above, so the checks and hand timings run for every
    // picture, whatever filter is given.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failures ? 1 : 0;
}
