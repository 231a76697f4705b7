// The nearest point of a spline model (a winding 12-segment path of two
// splines) to 1,000 points around it: FindNearest against sampling every
// segment at 1,000 points. The answers are compared first: the distances
// must agree within 0.01.

#include "HXSplineModel.h"

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kPoints = 1000;
// Intervals per segment. Dense takes both ends, so it evaluates 1,001 points a segment and 12,012
// over the 12 segments for each query point.
constexpr int kSamples = 1000;

struct tScene {
    std::unique_ptr<tHXSplineModel> model;
    std::vector<pvector> points;
};

// Builds the model and its query points on the first call and shares them afterwards. Seven knots
// in each of two splines give six segments apiece, 12 in all.
tScene& Scene()
{
    static tScene s = [] {
        tScene out;
        out.model = std::make_unique<tHXSplineModel>("bench");
        out.model->SetSplineCount(2);
        for (uint32_t key = 1; key <= 2; ++key) {
            auto* spline =
                static_cast<tHXSplineModel::tSpline*>(out.model->CreateChunk(kHXSplineChunk_Code, key));
            for (int k = 0; k < 7; ++k) {
                // Knots step 300 along x, from 0 to 1800. The first spline swings around y = 0 and
                // the second around y = 2000, by at most 400 either way.
                const float x = float(k) * 300.0f, y = (key == 1 ? 0.0f : 2000.0f) + std::sin(float(k)) * 400.0f;
                const float hx = 100.0f, hy = std::cos(float(k)) * 150.0f;
                // The second and third points mirror each other about the first on all three axes.
                // For k = 1 the knot has z = 20 and the other two have 0 and 40.
                spline->m_knots.push_back(
                    {{x, y, float(k) * 20.0f}, {x - hx, y - hy, 0.0f}, {x + hx, y + hy, float(k) * 40.0f}, 0});
            }
        }
        // The knots were appended straight to the vector, so the box is computed once they are all
        // in and before any query.
        out.model->RecomputeBox();
        // A fixed seed gives the same points on each run. Their range reaches past the knots on
        // all sides, so some queries lie outside the path.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(-300.0f, 2100.0f), y(-600.0f, 2600.0f), z(-100.0f, 300.0f);
        for (int i = 0; i < kPoints; ++i)
            out.points.emplace_back(x(rng), y(rng), z(rng));
        return out;
    }();
    return s;
}

float Nearest(const pvector& p)
{
    pvector out;
    int32_t spline = 0, segment = 0;
    float t = 0.0f, d = 1e30f;
    // The distance comes back squared, hence the root on return. It starts at 1e30, far above any
    // distance in this scene.
    Scene().model->FindNearest(p, &out, &spline, &segment, &t, &d);
    return std::sqrt(d);
}

float Dense(const pvector& p)
{
    tHXSplineModel& m = *Scene().model;
    float best = 1e30f;
    for (int32_t s = 0; s < m.GetSplineCount(); ++s)
        for (int32_t g = 0; g < m.GetSpline(s)->SegmentCount(); ++g)
            for (int i = 0; i <= kSamples; ++i) {
                pvector q;
                m.EvaluateSegment(s, g, float(i) / float(kSamples), &q);
                // Squared lengths are compared, so one square root at the end is enough.
                best = std::fmin(best, (q - p).LengthSq());
            }
    return std::sqrt(best);
}

void BM_FindNearest(benchmark::State& state)
{
    // main has already called Scene() for its check, so building the model is not part of the
    // measured time.
    for (auto _ : state)
        for (const pvector& p : Scene().points)
            benchmark::DoNotOptimize(Nearest(p));
}
BENCHMARK(BM_FindNearest)->Unit(benchmark::kMillisecond);

void BM_DenseSampling(benchmark::State& state)
{
    for (auto _ : state)
        for (const pvector& p : Scene().points)
            benchmark::DoNotOptimize(Dense(p));
}
BENCHMARK(BM_DenseSampling)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    int wrong = 0;
    float worst = 0.0f;
    for (const pvector& p : Scene().points) {
        // Dense sampling only bounds the distance from above: a search that
        // lands nearer than the samples is right, one that lands further is not.
        const float diff = Nearest(p) - Dense(p);
        // Starting from 0 keeps only the cases where the search lands further away. If it is never
        // further, the printed worst value is 0.0000.
        worst = std::fmax(worst, diff);
        wrong += diff > 0.01f;
    }
    std::printf("%d points, %d segments: %d answers further than dense sampling by more than 0.01 (worst %.4f)\n", kPoints, 12, wrong,
                worst);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto a = reporter.times.find("BM_FindNearest"), b = reporter.times.find("BM_DenseSampling");
    if (a != reporter.times.end() && b != reporter.times.end() && a->second > 0)
        std::printf("FindNearest against dense sampling: %.1fx faster (goal >= 10x)\n", b->second / a->second);
    benchmark::Shutdown();
    // The exit status depends on the answers alone. Missing the speed goal does not change it.
    return wrong == 0 ? 0 : 1;
}
