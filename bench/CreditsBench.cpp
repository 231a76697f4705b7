// A 5,000-line credits list (headings, names, ":key:" lines, 16-bit text
// with its mark) read into rows, against the C library's iconv conversion
// of the same bytes to UTF-8 plus a split into lines, in the same run.
// Reported: both times and their ratio (goal <= 2x).

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Game/FrontEnd/TWScreenCredits.h"

namespace {

// Built once, on the first call, so both benchmarks read the same bytes and neither times the
// building after that.
const std::vector<uint8_t>& CreditsBenchFile()
{
    static const std::vector<uint8_t> file = [] {
        std::u16string text;
        for (int i = 0; i < 5000; ++i) {
            if (i % 50 == 0)
                text += u"h2.  Department number " + std::u16string(1, char16_t(u'A' + i / 50 % 26)) + u"\r\n";
            else if (i % 17 == 0)
                text += u":credits_team:\r\n";
            else
                text += u"Person with a fairly ordinary full name " + std::u16string(1, char16_t(u'a' + i % 26)) +
                        u"\r\n";
        }
        // The little-endian UTF-16 mark, followed by each unit with its low byte first: 'A'
        // becomes 41 00.
        std::vector<uint8_t> out = {0xFF, 0xFE};
        for (char16_t c : text) {
            out.push_back(uint8_t(c & 0xFF));
            out.push_back(uint8_t(c >> 8));
        }
        return out;
    }();
    return file;
}

// Gives the same text for every key, so the lookup itself adds next to nothing to the measured
// time.
const char* CreditsBenchLookup(const char*)
{
    return "The Wrenfield Golf team";
}

void BM_CreditsRead(benchmark::State& state)
{
    const std::vector<uint8_t>& file = CreditsBenchFile();
    for (auto _ : state) {
        tCreditsList list;
        list.Read(file.data(), file.size(), &CreditsBenchLookup);
        benchmark::DoNotOptimize(list.GetRowCount());
    }
}

void BM_IconvAndSplit(benchmark::State& state)
{
    const std::vector<uint8_t>& file = CreditsBenchFile();
    // Large enough for any input: a two-byte unit becomes at most three bytes of UTF-8.
    std::vector<char> out(file.size() * 2);
    for (auto _ : state) {
        iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
        // Skips the two mark bytes, which iconv would convert as a character when the byte order
        // is named. The cast is there because iconv takes a non-const pointer.
        char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(file.data() + 2));
        size_t inLeft = file.size() - 2;
        char* o = out.data();
        size_t outLeft = out.size();
        // Moves o to the end of the written text, and the split below stops there.
        iconv(cd, &in, &inLeft, &o, &outLeft);
        iconv_close(cd);
        std::vector<std::string> lines;
        const char* start = out.data();
        for (const char* p = out.data(); p < o; ++p)
            if (*p == '\n') {
                // Each line keeps its '\r', as only the '\n' is cut off.
                lines.emplace_back(start, p);
                start = p + 1;
            }
        benchmark::DoNotOptimize(lines.size());
    }
}

BENCHMARK(BM_CreditsRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IconvAndSplit)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "credits", "5,000 lines read into rows / iconv + line split", "BM_CreditsRead/real_time",
               "BM_IconvAndSplit/real_time", "2");
    benchmark::Shutdown();
    return 0;
}
