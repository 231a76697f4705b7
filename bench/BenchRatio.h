#pragma once
// A console reporter that also keeps each benchmark's real time per
// iteration (the best of its repetitions), so a program can print its
// figures as ratios against a peer of the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class tRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the quickest run stands: the others met more of
        // the machine's other work.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) {
                const auto at = times.find(r.benchmark_name());
                const double t = r.GetAdjustedRealTime();
                if (at == times.end() || t < at->second)
                    times[r.benchmark_name()] = t;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Prints "<label>: <what> <a / b>x (goal <= <goal>)" when both runs were
// reported (names as the reporter keeps them, e.g. "BM_X/real_time"); a
// figure without a goal (null) is printed without one.
inline void PrintRatio(const tRatioReporter& r, const char* label, const char* what, const char* a, const char* b,
                       const char* goal)
{
    const auto x = r.times.find(a), y = r.times.find(b);
    if (x == r.times.end() || y == r.times.end() || y->second <= 0)
        return;
    if (goal)
        std::printf("%s: %s %.2fx (goal <= %s)\n", label, what, x->second / y->second, goal);
    else
        std::printf("%s: %s %.2fx\n", label, what, x->second / y->second);
}
