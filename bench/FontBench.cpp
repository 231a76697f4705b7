// Text per frame: layout and plotting of 100 strings of 40 characters with
// the data's default font on the null device, against FreeType laying out the
// same strings from the font's source (advances with kerning). The goal is
// under 0.5 ms a frame (3 % of a 60 Hz frame).

#include "BenchRatio.h"

#include "PX2D.h"
#include "PXBitmap.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXFont.h"
#include "PXScreen.h"
#include "PXThread.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The report in main prints 100 and 40 as literals, so a change to either constant must be carried
// over there.
constexpr int kStrings = 100;
constexpr int kLength = 40;
// main fills the strings and opens the face before it runs the benchmarks, which use both without
// checking.
std::vector<std::string> g_strings;
FT_Face g_face = nullptr;

void MakeStrings()
{
    const char words[] = "Hole 14 par 4 wind 12 mph from the west, lie fairway, carry 231 yards, spin 2800 rpm. ";
    for (int i = 0; i < kStrings; ++i) {
        std::string s;
        // Each string starts 7 characters further on and wraps round the 86 characters of text;
        // the - 1 leaves out the terminator. String 13 starts at 91 % 86 = 5, on "14 par". Starts
        // repeat after 86 strings, so the last 14 equal the first 14.
        for (int k = 0; s.size() < size_t(kLength); ++k)
            s += words[(size_t(i) * 7 + size_t(k)) % (sizeof words - 1)];
        g_strings.push_back(s);
    }
}

void BM_FontFrame(benchmark::State& state)
{
    tPXTextStyle style;
    style.colour = 0xFFFFFFFFu;
    for (auto _ : state) {
        float y = 0.0f;
        for (const std::string& s : g_strings) {
            const tPXTextRect* r = PXFont_RenderText(&style, 600.0f, 10.0f, y, s.c_str(), true, nullptr, 0);
            benchmark::DoNotOptimize(r->x1);
            // Rows move down by 4 and return to the top after 440. With 100 strings the last row
            // is at 396, so the wrap is not reached.
            y = y < 440.0f ? y + 4.0f : 0.0f;
        }
        // Inside the loop, so each frame also pays for handing its queued 2D work on.
        PX2D_Flush();
    }
}
BENCHMARK(BM_FontFrame)->UseRealTime();

// The layout alone, without the plotters and the 2D layer.
void BM_FontLayoutOnly(benchmark::State& state)
{
    tPXTextStyle style;
    for (auto _ : state)
        for (const std::string& s : g_strings)
            benchmark::DoNotOptimize(PXFont_RenderText(&style, 600.0f, 10.0f, 0.0f, s.c_str(), false, nullptr, 0)->x1);
}
BENCHMARK(BM_FontLayoutOnly)->UseRealTime();

// The peer: FreeType's advances and kerning for the same strings.
void BM_FreeTypeFrame(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& s : g_strings) {
            FT_Pos pen = 0;
            FT_UInt previous = 0;
            for (char c : s) {
                const FT_UInt index = FT_Get_Char_Index(g_face, FT_ULong(uint8_t(c)));
                FT_Fixed advance = 0;
                FT_Get_Advance(g_face, index, FT_LOAD_DEFAULT, &advance);
                FT_Vector k{0, 0};
                // Kerning needs a pair, so the first character has none. Glyph index 0, a
                // character the font lacks, is skipped in the same way.
                if (previous)
                    FT_Get_Kerning(g_face, previous, index, FT_KERNING_DEFAULT, &k);
                // The advance is 16.16 fixed point and kerning is 26.6, so the shift by 10 brings
                // them to one scale: 9 pixels are 589,824, and 589,824 >> 10 = 576 = 9 * 64.
                pen += (advance >> 10) + k.x;
                previous = index;
            }
            benchmark::DoNotOptimize(pen);
        }
    }
}
BENCHMARK(BM_FreeTypeFrame)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    PXFile_SetupFileSystems();
    // A local of main, so it stays alive through all font use and the shutdown calls.
    tPCNativeFileSystem data(WF_BENCH_DATA_DIR);
    PXThread_RecordMainThread();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    PXScreen_Create(0);
    PXBitmap_Startup();
    PXFontPlot_Init(2048);
    if (!PXFontPlot_GetDefaultFont()) {
        std::printf("no default font in %s\n", WF_BENCH_DATA_DIR);
        return 1;
    }
    FT_Library library = nullptr;
    // The order matters: each call needs the result of the one before, and || stops at the first
    // failure.
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &g_face) != 0 ||
        FT_Set_Pixel_Sizes(g_face, 0, 14) != 0) {
        std::printf("FreeType cannot open DejaVu Sans\n");
        return 1;
    }
    MakeStrings();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = reporter.times.find("BM_FontFrame/real_time");
    const auto peer = reporter.times.find("BM_FreeTypeFrame/real_time");
    if (t != reporter.times.end()) {
        // No unit is set at registration, so times are in nanoseconds. 250,000 ns become 0.25 ms,
        // which is 1.5 % of a 16.67 ms frame.
        const double ms = t->second / 1e6;
        std::printf("100 strings of 40 characters: %.3f ms a frame = %.2f %% of 60 Hz (goal under 0.5 ms: %s)\n", ms,
                    ms / (1000.0 / 60.0) * 100.0, ms < 0.5 ? "met" : "missed");
        if (peer != reporter.times.end())
            std::printf("FreeType advances with kerning for the same strings: %.3f ms (ratio %.2f)\n",
                        peer->second / 1e6, t->second / peer->second);
    }
    const auto layout = reporter.times.find("BM_FontLayoutOnly/real_time");
    if (layout != reporter.times.end())
        std::printf("layout alone: %.3f ms a frame\n", layout->second / 1e6);
    PXFontPlot_Shutdown();
    // The face belongs to the library, so it is closed first.
    FT_Done_Face(g_face);
    FT_Done_FreeType(library);
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
