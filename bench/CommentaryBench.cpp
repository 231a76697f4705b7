// The commentator's costs. PlayCategory over 5,000 generated lines of one
// category, each with a two-clause condition: goal at most 1 ms a request and
// within 5x of evaluating the same conditions pre-parsed in the same run. The
// putt reading of a putt on brookmoor's first green against the golf core
// flying the same putt directly: goal within 1.1x.
#include "Game/Sound/TWCommentaryVariables.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Core/ShotLaunch.h"
#include "Shared/Course/SHCondition.h"

#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "PXSnd.h"

#include "BenchCourse.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times two of the commentator's jobs, each beside a barer form of the same work. The stage writes
// its conditions twice in one loop, as CSV text for the commentator and as ready clauses for the
// pre-parsed benchmark, so both sides answer the same questions. The putt course prepares one
// snapshot, which is read by the commentator's putt reading and by the hand-built golf core putt.
// main prints the time of a request and the two ratios.
constexpr int kCommentaryBenchLines = 5000;

bool CommentaryBenchMenuUp()
{
    return true;  // nothing starts: the queue is only filled and emptied
}

// One clause read once: variable, operator, number.
struct tCommentaryBenchClause {
    // Not owned. Test reads through it unchecked, so the name must belong to a registered variable
    // when the clause is made.
    tSHConditionVariable* variable = nullptr;
    int op = 0;  // 0 eq, 1 lt, 2 gt
    float value = 0.0f;
    bool Test() const
    {
        const float a = variable->GetValue(0);
        // The margin keeps near-equal numbers out of lt and gt: 1.00005 against 1 is eq and
        // neither of the others.
        return op == 0 ? std::fabs(a - value) < 0.0001f : op == 1 ? a < value - 0.0001f : a > value + 0.0001f;
    }
};

struct tCommentaryBenchStage {
    tCommentaryBenchStage()
    {
        // The sound mode is chosen before the sound instance is asked for, and the menu query is
        // in place before the manager and its commentator exist.
        MSSnd_SetMode(tMSSndMode::Manual);
        PXSnd_GetInstance();
        TWCommentator_SetMenuQuery(&CommentaryBenchMenuUp);
        manager = new tTWSoundManagerEntity(tCGHash("SoundManager"));
        commentator = manager->GetCommentator();
        // Lines of "Post Shot - Landing General" whose conditions name two of
        // the game's values; about half hold with no round going on.
        static const char* const kVariables[] = {"TERRAIN_TO", "SHOT_DISTANCE", "HOLE_PAR", "PIN_DISTANCE",
                                                 "WEATHER_TYPE", "SHOT_COUNT", "OUT_OF_BOUNDS", "CLUB_TYPE"};
        static const char* const kOps[] = {"eq", "lt", "gt"};
        std::string csv;
        // The differing divisors mix variables, operators and numbers. For i = 10 the condition is
        // "HOLE_PAR lt 0 AND SHOT_DISTANCE eq -1": a is index 2, b index 1, the operators 1 and 0,
        // the values 1 - 1 and 0 - 1.
        for (int i = 0; i < kCommentaryBenchLines; ++i) {
            const char* a = kVariables[i % 8];
            const char* b = kVariables[(i / 8) % 8];
            const int opA = i % 3, opB = (i / 3) % 3;
            const int valueA = (i / 7) % 3 - 1, valueB = (i / 11) % 3 - 1;
            char row[256];
            std::snprintf(row, sizeof row, "Post Shot - Landing General,Comm %d,%d,Line %d,%s %s %d %s %s %s %d,BENCH_%d\n",
                          1 + i % 2, i, i, a, kOps[opA], valueA, i % 4 ? "AND" : "OR", b, kOps[opB], valueB, i);
            csv += row;
            tCommentaryBenchClause first{SHCondition_FindVariable(a), opA, float(valueA)};
            tCommentaryBenchClause second{SHCondition_FindVariable(b), opB, float(valueB)};
            // The flag must follow the same i % 4 test as the text above: one line in four is
            // joined with OR, the rest with AND.
            parsed.push_back({first, second, i % 4 != 0});
        }
        // The text is a local string that ends with the constructor, so the table cannot lean on
        // it later.
        commentator->LoadTableMemory(csv.data(), uint32_t(csv.size()));
    }
    struct tParsed {
        tCommentaryBenchClause a, b;
        bool both;
    };
    tTWSoundManagerEntity* manager = nullptr;
    // Obtained from manager, so it is good only as long as that entity lives.
    tTWCommentatorComponent* commentator = nullptr;
    std::vector<tParsed> parsed;
};

tCommentaryBenchStage& CommentaryStage()
{
    // Built on the first call and left undeleted, so no sound teardown runs from here at exit.
    static tCommentaryBenchStage* stage = new tCommentaryBenchStage;
    return *stage;
}

void BM_PlayCategory(benchmark::State& state)
{
    tCommentaryBenchStage& s = CommentaryStage();
    int picked = 0;
    for (auto _ : state) {
        s.commentator->PlayCategory(21, true);
        // Counted before the queue is emptied, which lets the next request start clean. The total
        // becomes an average: 50 queued over 100 requests shows as 0.5.
        picked += s.commentator->GetQueuedCount();
        s.commentator->ClearQueue(true);
    }
    state.counters["lines"] = double(s.commentator->GetLineCount());
    state.counters["queued"] = double(picked) / double(state.iterations());
}
BENCHMARK(BM_PlayCategory)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PreParsedConditions(benchmark::State& state)
{
    tCommentaryBenchStage& s = CommentaryStage();
    for (auto _ : state) {
        int holding = 0;
        for (const tCommentaryBenchStage::tParsed& p : s.parsed) {
            const bool a = p.a.Test();
            // Short-circuits on the first clause: a false one settles an AND and a true one
            // settles an OR, so the second is then not read.
            holding += (p.both ? a && p.b.Test() : a || p.b.Test()) ? 1 : 0;
        }
        benchmark::DoNotOptimize(holding);
        state.counters["holding"] = holding;
    }
}
BENCHMARK(BM_PreParsedConditions)->UseRealTime()->Unit(benchmark::kMicrosecond);

// --- the putt reading -------------------------------------------------------

struct tCommentaryPuttCourse : tBenchCourse {
    // Carries on from the ok left by the course load; a failure at any step leaves it false and
    // the benchmarks skip.
    void AfterLoad()
    {
        ok = ok && ClubDatabase_Init();
        // Takes the first club of type 0; a null club marks the end of the list, and then putter
        // stays null and ok turns false.
        for (int i = 0; ok && !putter; ++i) {
            const tClub* club = ClubDatabase_GetClubAt(i);
            if (!club)
                break;
            if (club->GetType() == 0)
                putter = club;
        }
        ok = ok && putter;
        if (!ok)
            return;
        // On hole 1's green, across the slope from the pin.
        snapshot.pin = info.FindHole(1)->GetPin(0);
        // The offset makes a putt of about 361 units on the flat, the root of 300 x 300 + 200 x
        // 200. Its height still comes from the pin, so the next line replaces it with the ground's
        // own.
        snapshot.start = snapshot.pin + pvector(300.0f, 200.0f, 0.0f);
        snapshot.start.z = mesh.GetGroundHeight(snapshot.start);
        snapshot.putter = putter;
        // The snapshot points at this object's mesh, so it must not outlive the course.
        snapshot.world = &mesh;
    }
    const tClub* putter = nullptr;
    tTWPuttSnapshot snapshot;
};

void BM_PuttReading(benchmark::State& state)
{
    tCommentaryPuttCourse& c = BenchCourse_Get<tCommentaryPuttCourse>();
    if (!c.ok) {
        state.SkipWithError("no demo course or clubs");
        return;
    }
    // Kept outside the loop for the counter, which can be held against the degrees shown by
    // BM_PuttFlownByTheGolfCore.
    float degrees = 0.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(degrees = tTWCommentatorComponent::ReadPutt(c.snapshot));
    state.counters["degrees"] = degrees;
}
BENCHMARK(BM_PuttReading)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same putt from the golf core alone: the club's speed for the distance,
// its launch and impact, the ball flown to rest.
void BM_PuttFlownByTheGolfCore(benchmark::State& state)
{
    tCommentaryPuttCourse& c = BenchCourse_Get<tCommentaryPuttCourse>();
    if (!c.ok) {
        state.SkipWithError("no demo course or clubs");
        return;
    }
    const tTWPuttSnapshot& s = c.snapshot;
    float degrees = 0.0f;
    for (auto _ : state) {
        // A new ball on each pass, so no history from the last putt reaches the angle below.
        tBall ball;
        ball.SetCollisionWorld(s.world);
        ball.SetPosition(s.start);
        ball.SetLie(s.lie);
        ball.SetHolePosition(s.pin);
        const float d = (s.pin - s.start).Length();
        const float h = (s.pin - s.start).AngleXY();
        tShotLaunch launch;
        launch.pathAngle = 0.0f;
        launch.attackAngle = 0.0f;
        launch.faceAngle = 0.0f;
        launch.aimAngle = h;
        launch.clubItemId = s.putter->GetItemId();
        // Takes whatever the speed search writes, leaving the launch being built untouched.
        tShotLaunch scratch;
        launch.clubheadSpeed = s.putter->FindSwingSpeed(d, &scratch, true);
        launch.wantedDistance = d;
        launch.ClassifyShape();
        s.putter->ComputeLaunchFrame(&launch);
        s.putter->ComputeImpact(&ball, &launch);
        // The launch is worked out first and then turned to the pin's heading, before the slope at
        // the ball is applied and the ball is sent off.
        launch.RotateAboutZ(h);
        launch.ApplyLieSlope(ball);
        ball.Launch(launch.ballVelocity, launch.ballSpin);
        // Stops when the ball rests, or after 7,200 updates so that a ball that keeps moving
        // cannot hang the run.
        for (int step = 0; step < 60 * 120; ++step) {
            ball.Update();
            if (!ball.IsMoving())
                break;
        }
        degrees = ((ball.GetHistory()->GetLastSamplePosition() - s.start).AngleXY() - h) * 57.295776f;
        // Brings the difference of two headings into the range above -180 up to 180: 179 against
        // -179 gives 358, which becomes -2.
        degrees = degrees > 180.0f ? degrees - 360.0f : degrees <= -180.0f ? degrees + 360.0f : degrees;
        benchmark::DoNotOptimize(degrees);
    }
    state.counters["degrees"] = degrees;
}
BENCHMARK(BM_PuttFlownByTheGolfCore)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto play = reporter.times.find("BM_PlayCategory/real_time");
    // A command-line filter can leave this benchmark out. Its unit is microseconds, so 850 prints
    // as 0.850 ms.
    if (play != reporter.times.end())
        std::printf("Commentary: PlayCategory over %d lines %.3f ms a request (goal <= 1)\n", kCommentaryBenchLines,
                    play->second / 1000.0);
    PrintRatio(reporter, "Commentary", "PlayCategory against the pre-parsed conditions",
               "BM_PlayCategory/real_time", "BM_PreParsedConditions/real_time", "5");
    PrintRatio(reporter, "Commentary", "the putt reading against the golf core's putt", "BM_PuttReading/real_time",
               "BM_PuttFlownByTheGolfCore/real_time", "1.1");
    return 0;
}
