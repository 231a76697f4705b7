// Movie frames: GetFrame plus CopyFrame of a 1280 x 720 24-bit and a 640 x
// 480 16-bit movie at 30 fps on the null device, each iteration one frame
// later on the engine clock. Goals: at least 10 x the movie's rate (a frame
// in 3.3 ms), and within 1.5 x of a plain loop that reads the same frame
// with pread and converts it into a buffer of the texture's size. And a
// menu video control on a 640 x 360 24-bit movie, its frame copied into its
// texture by the menus' update, against the same frame's bytes written into
// the texture through the device's own lock (goal: within 1.5 x).
#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "MenuLib/MLVideo.h"
#include "PCBitmap.h"
#include "PXAssetGroup.h"
#include "PXFMV.h"
#include "PXSysServices.h"
#include "tools/avitool/AviBars.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

uint32_t g_benchNow = 1000;
uint32_t BenchNow()
{
    return g_benchNow;
}

struct tBenchMovie {
    const char* name;
    int32_t width, height;
    uint16_t bits;
};
constexpr tBenchMovie kMovies[3] = {{"hd24", 1280, 720, 24}, {"vga16", 640, 480, 16}, {"menu24", 640, 360, 24}};
constexpr const tBenchMovie& kMenuMovie = kMovies[2];
constexpr uint32_t kFrames = 12;

fs::path Root()
{
    static const fs::path root = fs::temp_directory_path() / ("wf_fmv_bench_" + std::to_string(getpid()));
    return root;
}

void WriteMovies()
{
    fs::create_directories(Root() / "Movies");
    for (const tBenchMovie& m : kMovies) {
        avibars::Movie movie;
        movie.width = m.width, movie.height = m.height, movie.bits = m.bits, movie.fps = 30, movie.frames = kFrames;
        const std::vector<uint8_t> bytes = avibars::Make(movie);
        std::ofstream(Root() / "Movies" / (std::string(m.name) + ".avi"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

void BM_GetAndCopyFrame(benchmark::State& state)
{
    const tBenchMovie& m = kMovies[state.range(0)];
    tPCFMVStream* stream = PXFMV_CreateStream(m.name, tPCFMVStream::kPlayLoop);
    tPCBitmap* texture = MSBitmap_Create((std::string("//bench_") + m.name).c_str(), m.width, m.height,
                                         PXBITMAP_MOVIE, 2, nullptr, 0, 0);
    if (stream->GetState() != tPCFMVStream::kStateOpen || !texture) {
        state.SkipWithError("the movie or its texture cannot be made");
        return;
    }
    // The copy must reach the texture, or only the decoding would be timed.
    int32_t pitch = 0;
    void* bits = nullptr;
    plat::d3d::Surface* locked = texture->LockLevel(0, &pitch, &bits);
    if (!locked) {
        state.SkipWithError("the texture cannot be locked");
        return;
    }
    texture->UnlockLevel(locked);
    int64_t lastFrame = -1, repeats = 0;
    for (auto _ : state) {
        g_benchNow += 34;  // one frame on at 30 fps
        stream->CopyFrame(stream->GetFrame(), texture);
        repeats += stream->GetFrameNumber() == lastFrame;
        lastFrame = stream->GetFrameNumber();
    }
    if (repeats)
        state.SkipWithError("a frame was not new");
    texture->Release();
    stream->Release();
    state.SetLabel(m.name);
}
BENCHMARK(BM_GetAndCopyFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same work written plainly: the frame's bytes read at their place in the
// file (found once, outside the loop), each pixel converted to A8R8G8B8.
void BM_PlainReadAndConvert(benchmark::State& state)
{
    const tBenchMovie& m = kMovies[state.range(0)];
    const std::string path = (Root() / "Movies" / (std::string(m.name) + ".avi")).string();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint64_t> frames;
    const size_t index = bytes.rfind("idx1");
    for (size_t at = bytes.find("00db"); at != std::string::npos && at < index; at = bytes.find("00db", at + 8))
        frames.push_back(at + 8);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint32_t stride = (uint32_t(m.width) * m.bits + 31) / 32 * 4;
    std::vector<uint8_t> frame(size_t(stride) * uint32_t(m.height));
    std::vector<uint32_t> texture(size_t(m.width) * size_t(m.height));
    size_t n = 0;
    for (auto _ : state) {
        if (::pread(fd, frame.data(), frame.size(), off_t(frames[n++ % frames.size()])) != ssize_t(frame.size()))
            state.SkipWithError("short read");
        for (int32_t y = 0; y < m.height; ++y) {
            const uint8_t* from = frame.data() + size_t(m.height - 1 - y) * stride;
            uint32_t* to = texture.data() + size_t(y) * size_t(m.width);
            for (int32_t x = 0; x < m.width; ++x) {
                if (m.bits == 16) {
                    const uint32_t v = uint32_t(from[2 * x]) | uint32_t(from[2 * x + 1]) << 8;
                    to[x] = 0xFF000000u | (v & 0x7C00) << 9 | (v & 0x3E0) << 6 | (v & 0x1F) << 3;
                } else {
                    to[x] = 0xFF000000u | uint32_t(from[3 * x + 2]) << 16 | uint32_t(from[3 * x + 1]) << 8 |
                            from[3 * x];
                }
            }
        }
        benchmark::DoNotOptimize(texture.data());
    }
    ::close(fd);
    state.SetLabel(m.name);
}
BENCHMARK(BM_PlainReadAndConvert)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A video control of the menus on the 640 x 360 movie: each menu update one
// frame later copies the new frame into the control's movie texture.
void BM_MenuVideoUpdate(benchmark::State& state)
{
    PXAssetPool_CreateGroup("//fmvbench/", true);
    auto* video = new tMLVideo("//fmvbench/video", nullptr);
    video->SetPath(kMenuMovie.name);
    video->Start();
    g_benchNow += 34;
    MLVideo_UpdateAll();
    if (!video->GetStream() || !video->GetMovieTexture()) {
        state.SkipWithError("the control has no stream or texture");
        return;
    }
    int64_t lastFrame = video->GetStream()->GetFrameNumber(), repeats = 0;
    for (auto _ : state) {
        g_benchNow += 34;
        MLVideo_UpdateAll();
        repeats += video->GetStream()->GetFrameNumber() == lastFrame;
        lastFrame = video->GetStream()->GetFrameNumber();
    }
    if (repeats)
        state.SkipWithError("a frame was not new");
    video->Stop();
    video->Release();
}
BENCHMARK(BM_MenuVideoUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same frame's bytes (in memory, as the file holds them: bottom-up
// 24-bit rows) written into a texture of the movie's size through the
// device's lock, converted to A8R8G8B8 on the way.
void BM_DeviceTextureUpdate(benchmark::State& state)
{
    const tBenchMovie& m = kMenuMovie;
    tPCBitmap* texture =
        MSBitmap_Create("//bench_device_update", m.width, m.height, PXBITMAP_MOVIE, 2, nullptr, 0, 0);
    if (!texture) {
        state.SkipWithError("no texture");
        return;
    }
    const uint32_t stride = (uint32_t(m.width) * m.bits + 31) / 32 * 4;
    std::vector<uint8_t> frame(size_t(stride) * uint32_t(m.height));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7);
    for (auto _ : state) {
        int32_t pitch = 0;
        void* bits = nullptr;
        plat::d3d::Surface* locked = texture->LockLevel(0, &pitch, &bits);
        if (!locked) {
            state.SkipWithError("the texture cannot be locked");
            break;
        }
        for (int32_t y = 0; y < m.height; ++y) {
            const uint8_t* from = frame.data() + size_t(m.height - 1 - y) * stride;
            auto* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch));
            for (int32_t x = 0; x < m.width; ++x)
                to[x] = 0xFF000000u | uint32_t(from[3 * x + 2]) << 16 | uint32_t(from[3 * x + 1]) << 8 | from[3 * x];
        }
        texture->UnlockLevel(locked);
    }
    texture->Release();
}
BENCHMARK(BM_DeviceTextureUpdate)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    WriteMovies();
    const fs::path old = fs::current_path();
    fs::current_path(Root());
    PXSys_SetClockSource(&BenchNow, &BenchNow);
    if (!BenchNullScreen_Open()) {
        std::fprintf(stderr, "fmv_bench: no null screen\n");
        return 1;
    }
    PXBitmap_Startup();
    PXFMV_Init();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"0", "1"}) {
        const std::string a = std::string("BM_GetAndCopyFrame/") + arg + "/real_time";
        const std::string b = std::string("BM_PlainReadAndConvert/") + arg + "/real_time";
        const auto t = reporter.times.find(a);
        if (t != reporter.times.end())
            std::printf("%s: %.2f ms a frame, %.1f x the movie's 30 fps (goal >= 10)\n", kMovies[arg[0] - '0'].name,
                        t->second, t->second > 0 ? (1000.0 / 30.0) / t->second : 0.0);
        PrintRatio(reporter, kMovies[arg[0] - '0'].name, "GetFrame + CopyFrame against a plain read and convert",
                   a.c_str(), b.c_str(), "1.5");
    }
    PrintRatio(reporter, kMenuMovie.name, "a menu video update against the device's texture update",
               "BM_MenuVideoUpdate/real_time", "BM_DeviceTextureUpdate/real_time", "1.5");
    PXFMV_Shutdown();
    PXScreen_Destroy();
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(Root(), ec);
    benchmark::Shutdown();
    return 0;
}
