// 100,000 one- and two-clause conditions over 64 registered variables:
// SHCondition_Evaluate of each against sscanf of the same texts with the
// seven-field pattern alone (no look-up, no comparison).

#include "Shared/Course/SHCondition.h"

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Sets full evaluation of a fixed list of condition texts against the bare cost of scanning them.
// Scene() builds the variables and texts once, and both benchmarks walk the same list, so the
// ratio printed by main shows what look-up and comparison add.
constexpr int kConditions = 100000;
constexpr int kVariables = 64;

class tBenchVariable : public tSHConditionVariable {
public:
    tBenchVariable(const char* name, float value) : tSHConditionVariable(name), m_value(value) {}
    float GetValue(int) override { return m_value; }

private:
    float m_value;
};

struct tScene {
    // Declared before variables so that it is destroyed after them, as they were built from
    // pointers into these strings.
    std::vector<std::string> names;
    std::vector<std::unique_ptr<tBenchVariable>> variables;
    std::vector<std::string> texts;
};

tScene& Scene()
{
    static tScene s = [] {
        tScene out;
        // The names are finished before any variable takes a c_str(), since a growing vector could
        // move the strings.
        for (int i = 0; i < kVariables; ++i)
            out.names.push_back("COMMENTARY_VALUE_" + std::to_string(i));
        for (int i = 0; i < kVariables; ++i)
            out.variables.push_back(std::make_unique<tBenchVariable>(out.names[size_t(i)].c_str(), float(i % 5)));
        // The fixed seed gives a build the same texts on each run.
        std::mt19937 rng(7);
        const char* ops[] = {"eq", "ne", "gt", "lt", "ge", "le"};
        char buffer[256];
        for (int i = 0; i < kConditions; ++i) {
            const std::string& a = out.names[rng() % kVariables];
            const std::string& b = out.names[rng() % kVariables];
            // Odd entries get two clauses. In "COMMENTARY_VALUE_3 gt 2 AND COMMENTARY_VALUE_9 le
            // 1.5" the values are 3 and 4, so the first holds and the second fails.
            if (i % 2)
                std::snprintf(buffer, sizeof buffer, "%s %s %u %s %s %s %u.5", a.c_str(), ops[rng() % 6], unsigned(rng() % 5),
                              rng() % 2 ? "AND" : "OR", b.c_str(), ops[rng() % 6], unsigned(rng() % 5));
            else
                std::snprintf(buffer, sizeof buffer, "%s %s %u", a.c_str(), ops[rng() % 6], unsigned(rng() % 5));
            out.texts.emplace_back(buffer);
        }
        return out;
    }();
    return s;
}

void BM_Evaluate(benchmark::State& state)
{
    const tScene& s = Scene();
    for (auto _ : state) {
        int n = 0;
        for (const std::string& t : s.texts)
            n += SHCondition_Evaluate(t.c_str(), 0);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMillisecond);

void BM_ScanOnly(benchmark::State& state)
{
    const tScene& s = Scene();
    // Room for the 31 characters the pattern allows plus the terminator. The buffers are reused
    // within one scan because only the count is kept: 3 fields for one clause, 7 for two.
    char a[32], b[32], c[32];
    float x = 0.0f;
    for (auto _ : state) {
        int n = 0;
        for (const std::string& t : s.texts)
            n += std::sscanf(t.c_str(), "%31s %31s %f %31s %31s %31s %f", a, b, &x, c, a, b, &x);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These benchmarks do not ask for real time, so their names have no suffix.
    PrintRatio(reporter, "conditions", "SHCondition_Evaluate against sscanf alone", "BM_Evaluate", "BM_ScanOnly",
               "1.5");
    benchmark::Shutdown();
    return 0;
}
