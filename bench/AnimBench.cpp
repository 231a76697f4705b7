// Sampling golfer animations (24 bones, a club and a ball) into display
// frames, with plain and compressed keys, for one golfer and for four,
// against a plain loop of quaternion slerps and vector lerps over the same
// bones in the same run; and four golfers sampled and built into bone
// matrices per frame.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXDisplayFrame.h"
#include "PXFile.h"
#include "PXLib/PXAnim/AnimListBuilder.h"
#include "PXThread.h"

namespace {

constexpr int kBones = 26;
constexpr int kFrames = 60;
constexpr int kChannels = 2;  // translation and rotation of every bone

using namespace anim_test;

// Golfer g's play position at x: spread over the animation and kept between
// its first and last key, so that every golfer mixes two keys.
float At(float x, int g)
{
    return std::fmod(x + 3.3f * float(g), float(kFrames - 1));
}

Quat Turn(int bone, int frame)
{
    const float a = 0.05f * float(frame) + 0.1f * float(bone);
    const float x = std::sin(float(bone)), y = std::cos(float(bone)), z = 0.5f;
    const float n = std::sqrt(x * x + y * y + z * z), s = std::sin(a / 2) / n;
    return {x * s, y * s, z * s, std::cos(a / 2)};
}

// Two lists: the golfer's swing with plain keys and with compressed keys.
struct tLists {
    tPXAnimList* plain = nullptr;
    tPXAnimList* compressed = nullptr;
    std::vector<pquat> quats;  // the same keys for the peer loop
    std::vector<pvector> positions;
};

tLists& Lists()
{
    static tLists lists = [] {
        tLists l;
        PXFile_SetupFileSystems();
        PXThread_RecordMainThread();
        PXAnim_Init();
        PXAssetPool_CreateGroup("//bench", true);
        for (int form = 0; form < 2; ++form) {
            ListFile f;
            std::vector<Bone> bones = Chain(kBones);
            f.skeletons.push_back(bones);
            Record r;
            r.frames = kFrames;
            for (int b = 0; b < kBones; ++b) {
                std::vector<Vec> p;
                std::vector<Quat> q;
                for (int k = 0; k < kFrames; ++k) {
                    p.push_back({float(b) + 0.1f * float(k), 2.0f, 10.0f});
                    q.push_back(Turn(b, k));
                    if (form == 0) {
                        l.positions.emplace_back(p.back()[0], p.back()[1], p.back()[2]);
                        l.quats.emplace_back(q.back()[0], q.back()[1], q.back()[2], q.back()[3]);
                    }
                }
                r.tracks.push_back(KeyedTrack(p, q, form == 1));
            }
            f.records = {r};
            f.anims = {{1, 0x40000, -1, -1, 0}};
            ast::FileBuilder fb;
            fb.BeginBlock();
            f.WriteEntry(fb, form ? "compressed" : "plain");
            fb.EndBlock();
            static std::vector<uint8_t> bytes[2];
            bytes[form] = fb.Bytes();
            char name[48];
            PXFile_MemoryName(bytes[form].data(), bytes[form].size(), name, sizeof name);
            static tPXAssetBlock block;
            PXAssetPool_ReadFile(name, &block);
            PXAsset_FlushReadyQueue();
            tPXAnimList* list = tPXAnimList::Find(form ? "compressed" : "plain");
            (form ? l.compressed : l.plain) = list;
        }
        return l;
    }();
    return lists;
}

void Sample(benchmark::State& state, bool compressed)
{
    tPXAnimList* list = compressed ? Lists().compressed : Lists().plain;
    if (!list || !list->GetAnim(0)) {
        state.SkipWithError("animation list did not load");
        return;
    }
    const int golfers = int(state.range(0));
    std::vector<tPXDisplayFrame> frames(static_cast<size_t>(golfers));
    for (auto& f : frames)
        f.Allocate(kBones);
    float x = 0.25f;
    for (auto _ : state) {
        for (int g = 0; g < golfers; ++g)
            frames[size_t(g)].SampleAnimation(list->GetAnim(0), At(x, g));
        x = x + 0.37f > 50.0f ? 0.25f : x + 0.37f;
        benchmark::DoNotOptimize(frames[0].transforms[kBones - 1].rotation.x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * golfers * kBones * kChannels);
}

void BM_SamplePlain(benchmark::State& s)
{
    Sample(s, false);
}
void BM_SampleCompressed(benchmark::State& s)
{
    Sample(s, true);
}

// The peer: the same bones' keys mixed by a plain loop (no decoding).
void BM_SlerpLerpLoop(benchmark::State& state)
{
    const tLists& l = Lists();
    const int golfers = int(state.range(0));
    std::vector<pquat> outQ(static_cast<size_t>(kBones));
    std::vector<pvector> outP(static_cast<size_t>(kBones));
    float x = 0.25f;
    for (auto _ : state) {
        for (int g = 0; g < golfers; ++g) {
            const float at = At(x, g);
            const int k = int(at);
            const float f = at - float(k);
            for (int b = 0; b < kBones; ++b) {
                const size_t i = size_t(b * kFrames + k);
                PXQuat_Slerp(&l.quats[i], &l.quats[i + 1], f, &outQ[size_t(b)]);
                const pvector &p0 = l.positions[i], &p1 = l.positions[i + 1];
                outP[size_t(b)] = pvector(p0.x + (p1.x - p0.x) * f, p0.y + (p1.y - p0.y) * f, p0.z + (p1.z - p0.z) * f);
            }
        }
        x = x + 0.37f > 50.0f ? 0.25f : x + 0.37f;
        benchmark::DoNotOptimize(outQ[kBones - 1].x);
        benchmark::DoNotOptimize(outP[kBones - 1].x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * golfers * kBones * kChannels);
}

// Four golfers sampled and built into bone matrices: one game frame.
void BM_FourGolfersWithMatrices(benchmark::State& state)
{
    tPXAnimList* list = state.range(0) ? Lists().compressed : Lists().plain;
    if (!list || !list->GetAnim(0)) {
        state.SkipWithError("animation list did not load");
        return;
    }
    tPXDisplayFrame frames[4];
    std::vector<msmatrix> matrices(4 * kBones);
    for (auto& f : frames)
        f.Allocate(kBones);
    float x = 0.25f;
    for (auto _ : state) {
        for (int g = 0; g < 4; ++g) {
            frames[g].SampleAnimation(list->GetAnim(0), At(x, g));
            frames[g].BuildBoneMatrices(&matrices[size_t(g * kBones)]);
        }
        x = x + 0.37f > 50.0f ? 0.25f : x + 0.37f;
        benchmark::DoNotOptimize(matrices[4 * kBones - 1].m[3][0]);
    }
}

BENCHMARK(BM_SamplePlain)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_SampleCompressed)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_SlerpLerpLoop)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_FourGolfersWithMatrices)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Time ratios: at most 4 means at least a quarter of the peer's rate.
    for (const char* golfers : {"1", "4"}) {
        const std::string plain = std::string("BM_SamplePlain/") + golfers + "/real_time";
        const std::string packed = std::string("BM_SampleCompressed/") + golfers + "/real_time";
        const std::string peer = std::string("BM_SlerpLerpLoop/") + golfers + "/real_time";
        std::printf("golfers %s: ", golfers);
        PrintRatio(reporter, "plain keys", "time against the slerp/lerp loop", plain.c_str(), peer.c_str(), "4");
        std::printf("golfers %s: ", golfers);
        PrintRatio(reporter, "compressed keys", "time against the slerp/lerp loop", packed.c_str(), peer.c_str(),
                   "4");
    }
    for (const char* form : {"BM_FourGolfersWithMatrices/0/real_time", "BM_FourGolfersWithMatrices/1/real_time"}) {
        const auto t = reporter.times.find(form);
        if (t != reporter.times.end())
            std::printf("%s: %.1f us a frame (goal < 50 us)\n", form, t->second);  // in the run's unit, us
    }
    benchmark::Shutdown();
    return 0;
}
