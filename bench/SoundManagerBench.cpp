// The sound manager's frame against the sound system's own: Update with 256
// cues in flight (the camera whoosh and 255 looping cues), the 11 ambience
// generators and the crowd, on the loopback device rendered by hand. Goal:
// the manager's share (its Update less the sound system's) at most 0.5 x the
// sound system's Update alone. Also the engine-heap claims per PlayCue (goal 0).
#include "Game/Sound/TWAmbience.h"
#include "Game/Sound/TWCrowdAudio.h"
#include "Game/Sound/TWSoundManager.h"

#include "BenchRatio.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "PXSnd.h"
#include "VRMem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

struct tSoundManagerBenchStage {
    tSoundManagerBenchStage()
    {
        PXFile_SetupFileSystems();
        data = new tPCNativeFileSystem(WF_BENCH_DATA_DIR);
        MSSnd_SetMode(tMSSndMode::Manual);
        sound = PXSnd_GetInstance();
        sound->SetChannelVolume(-1, 1.0f);
        for (const char* name : tTWSoundManagerEntity::kBankNames)
            if (tPXSnd_Block* bank = sound->LoadBank(name))
                banks.push_back(bank);
        manager = new tTWSoundManagerEntity(tCGHash("SoundManager"));
        manager->Update(0);  // the whoosh
        while (manager->GetCuesInUse() < tTWSoundManagerEntity::kCues &&
               manager->PlayCue("UI_GENERIC_CAMERA_MOVE#", true, true))
            ;
        owner = new tCGEntity(tCGHash("BenchAmbience"));
        ambience = new tTWAmbienceGeneratorComponent(owner);
        owner->AddComponent(ambience);
    }
    tPCNativeFileSystem* data = nullptr;
    tPXSnd* sound = nullptr;
    std::vector<tPXSnd_Block*> banks;
    tTWSoundManagerEntity* manager = nullptr;
    tCGEntity* owner = nullptr;
    tTWAmbienceGeneratorComponent* ambience = nullptr;
};

tSoundManagerBenchStage& Stage()
{
    static tSoundManagerBenchStage* stage = new tSoundManagerBenchStage;
    return *stage;
}

void BM_SoundSystemUpdate(benchmark::State& state)
{
    tSoundManagerBenchStage& s = Stage();
    for (auto _ : state)
        s.sound->Update();
    state.counters["cues"] = double(s.manager->GetCuesInUse());
}
BENCHMARK(BM_SoundSystemUpdate)->UseRealTime();

void BM_SoundManagerUpdate(benchmark::State& state)
{
    tSoundManagerBenchStage& s = Stage();
    for (auto _ : state) {
        s.manager->Update(0);
        s.ambience->Update();
        s.manager->GetCrowdAudio()->Update();
    }
    state.counters["cues"] = double(s.manager->GetCuesInUse());
}
BENCHMARK(BM_SoundManagerUpdate)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto a = reporter.times.find("BM_SoundManagerUpdate/real_time");
    const auto b = reporter.times.find("BM_SoundSystemUpdate/real_time");
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
        std::printf("Sound manager: its share of the frame %.2fx the sound system's Update (goal <= 0.5)\n",
                    (a->second - b->second) / b->second);
    // Engine-heap claims (normal pool) of PlayCue: a free slot, a cue played
    // and released.
    tSoundManagerBenchStage& s = Stage();
    s.manager->GetCue(200)->Release();
    tVRMem_Heap* heap = VRMem_GetHeap();
    const uint32_t before = heap ? heap->GetStats(0x80000000u).claimCounter->load() : 0;
    for (int i = 0; i < 100; ++i)
        if (tTWSoundCue* cue = s.manager->PlayCue("CLUB_SWING_1"))
            cue->Release();
    const uint32_t after = heap ? heap->GetStats(0x80000000u).claimCounter->load() : 0;
    std::printf("Sound manager: %.2f engine-heap claims per PlayCue (goal 0)\n", double(after - before) / 100.0);
    return 0;
}
