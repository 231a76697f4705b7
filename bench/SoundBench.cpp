// The sound layer's two speed goals:
//  - one 10 ms step of the game (Update, both service passes, 10 ms rendered
//    on the loopback device) with 32 cue voices, 8 of them positioned, against
//    10 ms of real time (goal: at least 100 x faster);
//  - a 60-second stereo stream decoded by tPXVorbisDecoder against
//    libvorbisfile's ov_read (the decoder of the stock command-line tools) on
//    the same image (goal: within 1.3 x).
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "PXSnd.h"
#include "PXVorbisDecoder.h"
#include "Platform/Sound/PlatSound.h"
#include "tools/common/ToolWriter.h"
#include "tools/soundtool/SoundWriter.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {
namespace ts = tools::sound;

// Encoding a minute of audio is slow, so the image is built on the first call and kept. Both
// decoder benchmarks get the same bytes, and their ratio compares decoders, not inputs.
const std::vector<uint8_t>& Minute()
{
    static const std::vector<uint8_t> ogg = [] {
        std::vector<uint8_t> out;
        ts::EncodeOgg(ts::Synth("sweep", 220, 60000, 0.5f, 2, 44100), 2, 44100, 0.4f, &out);
        return out;
    }();
    return ogg;
}

void BM_MixStep32Voices(benchmark::State& state)
{
    // The benchmark library may call this function several times while it settles on an iteration
    // count. The static's initialiser keeps the file-system setup to one run.
    static bool once = [] {
        PXFile_SetupFileSystems();
        return true;
    }();
    (void)once;
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("wf_soundbench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Bench");
    // The three files refer to one another by name: the sound bank names the wave bank, and the
    // EID file lists both under Bench/T, the name given to LoadBank below.
    tools::WriteFile((dir / "Bench/T.xwb").string(),
                     ts::WriteWaveBank("Bench/T.xwb", {{1, 22050, ts::Synth("tone", 440, 1000, 0.3f, 1, 22050)}}));
    tools::WriteFile((dir / "Bench/T.xsb").string(), ts::WriteSoundBank("Bench/T.xwb", {{"LOOP", 0, 255, 1.0f, 0}}));
    tools::WriteFile((dir / "Bench/T.EID").string(),
                     ts::WriteBank({{"LOOP", ts::kKeyCues, {{"WAVEBANK", 0x20, 0, 0, "Bench/T"},
                                                             {"SOUNDBANK", 0x20, 0, 0, "Bench/T"}}}}));
    tPCNativeFileSystem demo((std::string(WF_BENCH_DATA_DIR)).c_str());
    tPCNativeFileSystem temp(dir.c_str());
    // The mode is set before the sound instance is fetched. In this mode the loop below makes the
    // service passes and renders by hand.
    MSSnd_SetMode(tMSSndMode::Manual);
    tPXSnd* sound = PXSnd_GetInstance();
    tPXSnd_Block* bank = sound->LoadBank("Bench/T");
    if (!bank) {
        state.SkipWithError("no bank");
        return;
    }
    sound->SetListener(0, PXMatrix_GetIdentity());
    // All 32 handles play the same looping cue. The first eight get positions, with x running from
    // -4 to 3 at z = 3.
    for (int i = 0; i < 32; ++i) {
        tPXSnd_Handle* h = sound->CreateHandle("LOOP", 1.0f, 0x01);
        if (i < 8)
            h->SetPosition(pvector(float(i) - 4.0f, 0.0f, 3.0f));
        h->Start();
    }
    // A hundredth of the output rate is 10 ms of frames, doubled for two channels. A rate of
    // 48,000 would give 480 frames and 960 samples.
    std::vector<int16_t> out(size_t(plat::kSoundOutputRate / 100) * 2);
    for (auto _ : state) {
        MSSnd_VorbisServicePass();
        MSSnd_ServicePass();
        sound->Update();
        MSSnd_Render(out.data(), plat::kSoundOutputRate / 100);
        benchmark::DoNotOptimize(out.data());
    }
    // The bank goes before the sound instance it was loaded through, and the folder goes last.
    delete bank;
    PXSnd_Delete(sound);
    std::filesystem::remove_all(dir);
}

void BM_DecodeMinute_PXVorbisDecoder(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = Minute();
    std::vector<int16_t> out(8192 * 2);
    tPXVorbisDecoder d;
    // Buffers are allocated once, outside the timing. Reset and Open are inside it, since each
    // pass must start again at the head of the stream.
    d.AllocateBuffers();
    for (auto _ : state) {
        d.Reset();
        d.Open(ogg.data(), uint32_t(ogg.size()), false, nullptr, nullptr, false, 0);
        uint32_t n = 0;
        while (d.Read(out.data(), 8192, &n) == tPXVorbisDecoder::kMore)
            benchmark::DoNotOptimize(out.data());
    }
}

// A read cursor over an image in memory. It does not own the vector, which must outlive it.
struct tMemFile {
    const std::vector<uint8_t>* data;
    size_t at;
};

// Follows the fread contract that vorbisfile expects. The request is cut to what is left: with 100
// bytes remaining, a request for 8,500 single bytes copies 100 and returns 100, and the next
// returns 0, which means end of data.
size_t MemRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* f = static_cast<tMemFile*>(source);
    const size_t n = std::min(size * count, f->data->size() - f->at);
    std::memcpy(ptr, f->data->data() + f->at, n);
    f->at += n;
    return size ? n / size : 0;
}

void BM_DecodeMinute_Vorbisfile(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = Minute();
    std::vector<char> out(8192 * 4);
    for (auto _ : state) {
        tMemFile file{&ogg, 0};
        OggVorbis_File vf;
        // Without a seek callback vorbisfile treats the source as a plain stream and reads it
        // front to back. Without a close callback ov_clear leaves the source alone.
        ov_callbacks callbacks{&MemRead, nullptr, nullptr, nullptr};
        ov_open_callbacks(&file, &vf, nullptr, 0, callbacks);
        int section = 0;
        // The arguments ask for little-endian, 16-bit, signed samples. Zero means the end and a
        // negative value an error, so either one stops the loop.
        while (ov_read(&vf, out.data(), int(out.size()), 0, 2, 1, &section) > 0)
            benchmark::DoNotOptimize(out.data());
        ov_clear(&vf);
    }
}

BENCHMARK(BM_MixStep32Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMinute_PXVorbisDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMinute_Vorbisfile)->Unit(benchmark::kMillisecond);

class tRatios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The adjusted time is per iteration in the run's own unit, and dividing by the multiplier
        // gives seconds: 12 ms / 1000 = 0.012. Benchmarks registered in different units can then
        // be compared.
        for (const Run& r : runs)
            m_seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    std::map<std::string, double> m_seconds;
};
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.m_seconds;
    // A command-line filter can leave a benchmark out, and at() would throw on a missing name. A
    // step of 50 us prints as 0.010 / 0.00005 = 200 x.
    if (s.count("BM_MixStep32Voices"))
        std::printf("mix step against 10 ms of real time: %.0f x (goal >= 100 x)\n", 0.010 / s.at("BM_MixStep32Voices"));
    if (s.count("BM_DecodeMinute_PXVorbisDecoder") && s.count("BM_DecodeMinute_Vorbisfile"))
        std::printf("decoder against libvorbisfile: %.2f x the time (goal <= 1.3 x)\n",
                    s.at("BM_DecodeMinute_PXVorbisDecoder") / s.at("BM_DecodeMinute_Vorbisfile"));
    return 0;
}
