// The save file: a whole save through the device machine and the save
// worker against a plain write + fsync + rename (+ folder fsync) of the same
// 977,088 bytes; a reload through the machine against a plain read plus
// zlib's crc32; and the main-thread part of a save (gathering the chunks
// into the image and its checksum) on its own.

#include "Game/SaveGame/SavedGame.h"

#include "PXSavedG.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times the save machine against raw file calls, all over one shared save system in a temporary
// folder. Saves() builds it on first use and hands the same instance to every benchmark, so what
// one leaves in the folder is there for the next. A request such as RequestSave or StartLoad is
// followed by Run, which steps the machine until it is idle and returns its result. After the
// benchmarks, main prints ratios from the times the reporter kept.
struct tBenchSaves {
    tBenchSaves()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/wf_savebench_XXXXXX";
        root = ::mkdtemp(pattern);
        PXSaveWorker_Start(root.c_str());
        saves = std::make_unique<tVelstraSaveSystem>();
        saves->Initialise();
        for (const char* chunk : {"RulesSettings", "ChallengeData", "TournamentData"})
            saves->RegisterChunk(chunk);
        // The course lock chunk's size, without the course database.
        static uint8_t locks[256];
        // The array is static so that the address registered here stays valid after the
        // constructor returns.
        saves->RegisterChunk(40, sizeof locks, 1, locks, nullptr, nullptr, nullptr, "CourseDBSave", false, nullptr);
        saves->PrepareBuffers();
        saves->Enable(true, 0);
        saves->StartDeviceCheck();
        // Steps the device check started above until the machine is idle, before any benchmark
        // makes a request.
        Run();
    }
    ~tBenchSaves()
    {
        // Teardown runs in the reverse of the setup order: the save system goes while the worker
        // still runs, and the folder goes last.
        saves.reset();
        PXSaveWorker_Stop();
        std::filesystem::remove_all(root);
    }
    int32_t Run()
    {
        // Stepped as fast as a frame loop could, without hammering the
        // worker's lock while it works.
        do {
            // The step comes before the busy test, so a fresh request gets at least one step.
            saves->Step();
            if (saves->GetState() == 2)
                std::this_thread::yield();
        } while (saves->IsBusy());
        return saves->GetResult();
    }
    std::string root;
    std::unique_ptr<tVelstraSaveSystem> saves;
};

tBenchSaves& Saves()
{
    // Built on the first call, which each benchmark makes before its timed loop, so setup is not
    // measured. It is destroyed after main returns, and the folder is removed then.
    static tBenchSaves s;
    return s;
}

void BM_MachineSave(benchmark::State& state)
{
    tBenchSaves& s = Saves();
    for (auto _ : state) {
        s.saves->RequestSave(1);
        if (s.Run() != tSaveUtil::kResultDone)
            state.SkipWithError("save failed");
    }
}

void BM_PlainWriteFsyncRename(benchmark::State& state)
{
    tBenchSaves& s = Saves();
    const std::vector<uint8_t> bytes(977088, 0x5A);
    const std::string folder = s.root + "/plain";
    std::filesystem::create_directories(folder);
    // Both names lie in one folder, so the rename stays within a file system and replaces the old
    // file in one step.
    const std::string temporary = folder + "/plain.SAV.tmp", target = folder + "/plain.SAV";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // A short write counts as a failure and skips the fsync.
        const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0)
            state.SkipWithError("write failed");
        // The file's fsync covers its contents; the new name is an entry of the folder, which
        // needs an fsync of its own.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
}

void BM_MachineLoad(benchmark::State& state)
{
    tBenchSaves& s = Saves();
    // Writes a save first, so there is a file to load even when a filter runs this benchmark
    // alone.
    s.saves->RequestSave(1);
    s.Run();
    for (auto _ : state) {
        s.saves->StartLoad();
        if (s.Run() != tSaveUtil::kResultDone)
            state.SkipWithError("load failed");
    }
}

void BM_PlainReadCrc(benchmark::State& state)
{
    tBenchSaves& s = Saves();
    s.saves->RequestSave(1);
    s.Run();
    const std::string path = s.root + "/SaveData/Velstra2010.SAV";
    std::vector<uint8_t> buffer(977088);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        const size_t n = f ? std::fread(buffer.data(), 1, buffer.size(), f) : 0;
        if (f)
            std::fclose(f);
        // The checksum leaves out the first 68 bytes: a full read of 977,088 covers 977,020. A
        // read of 68 bytes or fewer gives length 0, where the unsigned subtraction would wrap.
        benchmark::DoNotOptimize(crc32(0, buffer.data() + 68, uInt(n > 68 ? n - 68 : 0)));
    }
}

void BM_SaveGatherAndChecksum(benchmark::State& state)
{
    tBenchSaves& s = Saves();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.saves->BuildImage(true));
}

// Real time is used because the worker's share of a save would not show in the main thread's CPU
// time.
BENCHMARK(BM_MachineSave)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteFsyncRename)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MachineLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadCrc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveGatherAndChecksum)->UseRealTime()->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either time is missing, as after a filtered run, or when the peer's is
    // zero. Times of 5 and 4 give 1.25x.
    auto ratio = [&](const char* ours, const char* peer, const char* what, double target) {
        const auto a = reporter.times.find(ours), b = reporter.times.find(peer);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("%-34s %.2fx (target %.2fx)\n", what, a->second / b->second, target);
    };
    ratio("BM_MachineSave/real_time", "BM_PlainWriteFsyncRename/real_time", "save / plain write+fsync+rename", 1.25);
    ratio("BM_MachineLoad/real_time", "BM_PlainReadCrc/real_time", "load / plain read+crc32", 1.5);
    const auto g = reporter.times.find("BM_SaveGatherAndChecksum/real_time");
    if (g != reporter.times.end())
        std::printf("%-34s %.3f ms (target 2 ms)\n", "main-thread gather + checksum", g->second);
    benchmark::Shutdown();
    return 0;
}
