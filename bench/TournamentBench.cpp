// The tournament component's per-hole and per-day work on a full board of 48
// entries: a hole step (the player's hole and 47 planned holes added, the
// board ranked) and a day end (the cut copied to the next board and the
// objective checked), each against std::stable_sort of the same 48 records
// by the same keys; and StartTournament with its four-day field generated.

#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Entities/TWSettingsEntity.h"

#include "PXFileSystems.h"
#include "PXLib/Include/Shared/PXRandom.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <stdlib.h>
#include <strings.h>
#include <vector>

namespace {

using tEntry = tTWTournamentComponent::tEntry;

// The career and golfers are written to a folder of the bench's own, mounted
// for the databases to read.
void LoadFile(const std::string& text, bool golfers)
{
    static std::string dir;
    static std::unique_ptr<tPCNativeFileSystem> files;
    if (dir.empty()) {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/wf_tournamentbench_XXXXXX";
        dir = ::mkdtemp(pattern);
        files = std::make_unique<tPCNativeFileSystem>(dir.c_str());
    }
    const char* name = golfers ? "bench_golfers.xml" : "bench_career.xml";
    // The stream is a temporary that closes at the end of this statement. The text is therefore on
    // disk before Load reads it.
    std::ofstream(dir + "/" + name) << text;
    if (golfers)
        tTWGolferDB::Get()->Load(name);
    else
        tTWChallengeDB::Get()->Load(name);
    // Load has read the file by now, so it can go. The mounted folder stays in use for the next
    // call.
    std::filesystem::remove(dir + "/" + name);
}

// Writes and loads both databases on the first call only. The 47 golfers and the player fill the
// board of 48.
tTWTournamentComponent* Setup()
{
    static bool done = false;
    if (!done) {
        done = true;
        std::string g = "<GolferDB>";
        // Distance runs from 31 to 77 while accuracy stays at 50, so the golfers are not all of
        // equal strength.
        for (int i = 1; i <= 47; ++i)
            g += "<Golfer id=\"" + std::to_string(i) + "\" name=\"A. Golfer" + std::to_string(i) +
                 "\" Distance=\"" + std::to_string(30 + i) + "\" Accuracy=\"50\" />";
        LoadFile(g + "</GolferDB>", true);
        LoadFile("<ChallengeDB><Stage id=\"1\"><Tournament difficulty=\"-8,10\">"
                       "<Day competitors=\"48\" holes=\"0\" /><Day competitors=\"0\" holes=\"0\" />"
                       "<Day competitors=\"0\" holes=\"0\" /><Day competitors=\"0\" holes=\"0\" />"
                       "<Objective condition=\"FinishInTop\" value=\"10\" /></Tournament></Stage></ChallengeDB>",
                       false);
    }
    tTWTournamentComponent* tc = tTWSettingsEntity::GetTournamentComponent();
    return tc;
}

// The board the benches run on must be the full one.
void CheckBoard(benchmark::State& state, tTWTournamentComponent* tc)
{
    // A null tournament means it did not start, and a smaller count that the field was not filled.
    // Either way the error keeps the timed loop from running, so no figure from a short board gets
    // reported.
    const tTWTournamentComponent::tTournament* t = tc->GetCurrentTournament();
    if (!t || t->boards[0].count != tTWTournamentComponent::kMaxEntries)
        state.SkipWithError("no board of 48 entries");
}

// The seven keys, as the board ranks them, on whole records.
bool Before(const tEntry& a, const tEntry& b)
{
    // Entries still in play go ahead of those knocked out, whatever their scores.
    if (a.knockedOut != b.knockedOut)
        return a.knockedOut < b.knockedOut;
    // The larger par value ranks first, the opposite direction to strokes below.
    if (a.par != b.par)
        return a.par > b.par;
    if (a.strokes != b.strokes)
        return a.strokes < b.strokes;
    // Id 0 is the player, who wins a tie on score against the other golfers.
    if ((a.id == 0) != (b.id == 0))
        return a.id == 0;
    // Takes the text after the first dot and skips spaces: "A. Golfer12" gives "Golfer12". A name
    // without a dot is used whole.
    auto surname = [](const char* n) {
        const char* d = std::strchr(n, '.');
        if (!d)
            return n;
        ++d;
        while (*d == ' ')
            ++d;
        return d;
    };
    // The comparison is by character and ignores case, so "Golfer10" comes before "Golfer2". Only
    // equal surnames fall through to the full names.
    if (const int c = strcasecmp(surname(a.name), surname(b.name)))
        return c < 0;
    return strcasecmp(a.name, b.name) < 0;
}

void BM_HoleStep(benchmark::State& state)
{
    tTWTournamentComponent* tc = Setup();
    // The same seed in each of the board benchmarks gives them the same generated field, so their
    // times can be compared.
    PXRandom_SetSeed(5);
    tc->StartTournament(1, 0);
    tc->StartHole(false);
    CheckBoard(state, tc);
    int hole = 0;
    for (auto _ : state) {
        // The hole number wraps: counts 0 to 17 give holes 1 to 18, and count 18 gives hole 1
        // again. The loop can then run for any number of iterations.
        tc->OnShotFinished(hole % 18 + 1, true, 4);
        ++hole;
    }
    benchmark::DoNotOptimize(tc->GetCurrentTournament()->boards[0].order[0]);
}
BENCHMARK(BM_HoleStep)->UseRealTime();

void BM_DayEnd(benchmark::State& state)
{
    tTWTournamentComponent* tc = Setup();
    PXRandom_SetSeed(5);
    tc->StartTournament(1, 0);
    tc->StartHole(false);
    CheckBoard(state, tc);
    // A full round is played before the timing starts, so the day end works on complete scores.
    for (int h = 1; h <= 18; ++h)
        tc->OnShotFinished(h, true, 3);  // the player leads
    tTWTournamentComponent::tTournament* t = tc->GetCurrentTournament();
    for (auto _ : state) {
        // Ending a day moves the tournament on. These three fields are put back so that each
        // iteration ends the first day again.
        t->day = 0;
        t->finished = 0;
        t->knockedOut = 0;
        tc->OnDayFinished();
    }
    benchmark::DoNotOptimize(t->boards[1].count);
}
BENCHMARK(BM_DayEnd)->UseRealTime();

void BM_StableSortReference(benchmark::State& state)
{
    tTWTournamentComponent* tc = Setup();
    PXRandom_SetSeed(5);
    tc->StartTournament(1, 0);
    tc->StartHole(false);
    CheckBoard(state, tc);
    // Nine holes give the records mid-round scores to be sorted by.
    for (int h = 1; h <= 9; ++h)
        tc->OnShotFinished(h, true, 4);
    const auto& board = tc->GetCurrentTournament()->boards[0];
    std::vector<tEntry> source(board.entries, board.entries + board.count);
    std::vector<tEntry> records;
    for (auto _ : state) {
        // Each pass starts from the unsorted copy, since sorting an already ordered list would
        // cost less. The copy is part of the measured time, and after the first pass it reuses the
        // vector's storage.
        records = source;
        std::stable_sort(records.begin(), records.end(), Before);
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_StableSortReference)->UseRealTime();

void BM_StartTournament(benchmark::State& state)
{
    tTWTournamentComponent* tc = Setup();
    uint32_t seed = 1;
    for (auto _ : state) {
        // A new seed for each iteration spreads the measurement over many generated fields instead
        // of repeating one.
        PXRandom_SetSeed(seed++);
        tc->StartTournament(1, 0);
        tc->StartHole(false);
    }
}
BENCHMARK(BM_StartTournament)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "tournament", "hole step / stable_sort", "BM_HoleStep/real_time",
               "BM_StableSortReference/real_time", "3");
    PrintRatio(reporter, "tournament", "day end / stable_sort", "BM_DayEnd/real_time",
               "BM_StableSortReference/real_time", "3");
    // These two are registered without a unit and so come in nanoseconds, hence the division by
    // 1000. BM_StartTournament below is already in microseconds and is printed as it is.
    for (const char* n : {"BM_HoleStep/real_time", "BM_DayEnd/real_time"}) {
        const auto it = reporter.times.find(n);
        if (it != reporter.times.end())
            std::printf("%s: %.2f us (goal < 50 us)\n", n, it->second / 1000.0);
    }
    const auto s = reporter.times.find("BM_StartTournament/real_time");
    if (s != reporter.times.end())
        std::printf("StartTournament, four days: %.1f us (goal < 1000 us)\n", s->second);
    benchmark::Shutdown();
    return 0;
}
