// One 50 MB asset file of 10,000 entries, loaded through the background
// loading manager (request to callback), against a raw whole-file read of
// the same file. With preload the entries keep their bytes in the file's
// block, as bitmaps keep their pixels until their textures are made. The file is made in a temporary folder and deleted after.
// The loader thread runs at the lowest priority, so on a busy machine the
// wall time mostly shows scheduling; the CPU column counts the whole
// process (both threads) and is the figure to compare there.

#include "LoadingManager.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXCallBack.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXStream.h"
#include "VRMem.h"
#include "tools/asttool/AstWriter.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kBench = PXAsset_Code("BNCH");
constexpr int kEntries = 10000;
constexpr size_t kEntryBytes = 50u * 1000 * 1000 / kEntries - 64;

class tBenchAsset : public tPXAsset {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kBench, "Bench") {}
        tPXAsset* Create(const char* name) override { return new tBenchAsset(name, this); }
    };
    tBenchAsset(const char* name, tType* type) : tPXAsset(name), m_type(type) {}
    tPXAsset::tType* GetType() override { return m_type; }
    bool Load(tPXFileReader& r, uint32_t size, uint32_t) override
    {
        // As the bitmaps' pixels: kept in the preloaded file where it is
        // held whole, else copied out.
        m_held = r.Hold(size);
        if (m_held)
            return true;
        // Not zero-filled: the read overwrites it.
        m_data.reset(new uint8_t[size]);
        return PXFile_Read(r.File(), m_data.get(), size) == size;
    }
    void FreeData() override
    {
        m_data.reset();
        m_held.reset();
    }

private:
    tType* m_type;
    std::unique_ptr<uint8_t[]> m_data;
    std::shared_ptr<const uint8_t> m_held;
};

struct tFixture {
    std::filesystem::path dir;
    tPCNativeFileSystem* fs = nullptr;
    tFixture()
    {
        PXFile_SetupFileSystems();
        static tBenchAsset::tType type;
        PXAssetPool_RegisterType(&type);
        PXThread_RecordMainThread();
        dir = std::filesystem::temp_directory_path() / ("wf_asset_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ast::FileBuilder f;
        f.BeginBlock();
        std::vector<uint8_t> payload(kEntryBytes);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 131);
        for (int i = 0; i < kEntries; ++i) {
            f.BeginEntry(kBench, "entry" + std::to_string(i), 1);
            f.Data().Raw(payload.data(), payload.size());
            f.EndEntry();
        }
        f.EndBlock();
        std::ofstream(dir / "big.ast", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.Bytes().data()), std::streamsize(f.Bytes().size()));
        fs = new tPCNativeFileSystem(dir.c_str());
        PXAssetPool_CreateGroup("//bench", false);
    }
    ~tFixture()
    {
        delete fs;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

tFixture& Fixture()
{
    static tFixture f;
    return f;
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Done(int32_t status, tLMFile*, void* user)
{
    *static_cast<int32_t*>(user) = status;
}

void BM_RawRead(benchmark::State& state)
{
    Fixture();
    for (auto _ : state) {
        void* data = nullptr;
        const uint64_t n = PXFile_Load("big.ast", VRMEM_TYPE_NORMAL, &data, 0);
        benchmark::DoNotOptimize(n);
        PXFile_Free(data);
        state.SetBytesProcessed(state.bytes_processed() + int64_t(n));
    }
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_LoaderLoad(benchmark::State& state)
{
    Fixture();
    PXAssetPool_SetPreload(int(state.range(0)));
    tLoadingManager* m = tLoadingManager::Create();
    m->Start(true);
    tPXAssetGroup* group = PXAssetPool_FindGroup("//bench");
    double mainCpu = 0;
    for (auto _ : state) {
        const double start = ThreadCpuMs();
        int32_t status = 0;
        tLMFile* file = m->RequestFile("big.ast", group, nullptr, Done, &status);
        while (status == 0) {
            PXAsset_FlushReadyQueue();
            m->Update();
            PXThread_Sleep(1);
        }
        mainCpu += ThreadCpuMs() - start;
        if (status != 1 || file->Assets().Used() != kEntries)
            state.SkipWithError("load failed");
        state.PauseTiming();
        tLMFile::SetDiscardWhenDone(file);
        tLMFile::Release(file);
        for (int i = 0; i < 3; ++i)
            PXAsset_DeferredReleasePass(nullptr, nullptr);
        state.ResumeTiming();
        state.SetBytesProcessed(state.bytes_processed() + 50'000'000);
    }
    // The main thread's share of the CPU column: its polling while it waits.
    state.counters["main_cpu_ms"] = benchmark::Counter(mainCpu, benchmark::Counter::kAvgIterations);
    tLoadingManager::Destroy();
}
BENCHMARK(BM_LoaderLoad)->Arg(1)->Arg(0)->ArgName("preload")->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same read on this thread alone: the file layer and the asset reader
// without the loader thread's scheduling or the polling around it.
void BM_ReadHere(benchmark::State& state)
{
    Fixture();
    PXAssetPool_SetPreload(int(state.range(0)));
    tPXAssetGroup* current = PXAssetPool_GetCurrentGroup();
    PXAssetPool_SetCurrentGroup(PXAssetPool_FindGroup("//bench"));
    for (auto _ : state) {
        tPXAssetBlock block;
        if (!PXAssetPool_LoadFile("big.ast", &block, 0) || block.Used() != kEntries)
            state.SkipWithError("load failed");
        state.PauseTiming();
        block.ReleaseAll();
        state.ResumeTiming();
        state.SetBytesProcessed(state.bytes_processed() + 50'000'000);
    }
    PXAssetPool_SetCurrentGroup(current);
}
BENCHMARK(BM_ReadHere)->Arg(1)->ArgName("preload")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
