#pragma once
// A console reporter that also keeps each run's real time per iteration, so
// a program can print its figures as ratios against a peer of the same run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class tRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
