#include "Platform/Sound/PlatSound.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFrames = 1024;

// The loopback device: the mix is rendered into memory on the caller's
// thread, so every test sees exactly what a voice hands over.
class PlatSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!plat::SoundOpen(true) || !plat::SoundIsLoopback())
            GTEST_SKIP() << "no OpenAL loopback device";
    }
    void TearDown() override { plat::SoundClose(); }
};

int PeakOf(const std::vector<int16_t>& mix)
{
    int peak = 0;
    for (int16_t s : mix)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// One thread decodes into a buffer of its own and submits it, then reuses
// the buffer at once; another renders the mix and asks how far the voice
// has got. Every byte that crosses between them goes through the voice,
// so the thread checker sees no race and the mix carries the samples.
TEST_F(PlatSound, SamplesSubmittedOnOneThreadPlayWhileAnotherRenders)
{
    plat::SoundVoice* voice = plat::SoundVoice::Create(1, plat::kSoundOutputRate);
    ASSERT_NE(voice, nullptr);
    voice->Start();
    std::atomic<bool> done{false};
    std::atomic<int> submitted{0};
    std::thread producer([&] {
        std::vector<int16_t> pcm(kFrames);
        for (int block = 0; block < 12 && !done.load(); ) {
            std::fill(pcm.begin(), pcm.end(), int16_t(12000));
            if (voice->Submit(pcm.data(), kFrames * 2, block == 11)) {
                ++block;
                submitted.store(block);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The voice holds its own copy: the buffer is free again.
            std::fill(pcm.begin(), pcm.end(), int16_t(0));
        }
    });
    std::vector<int16_t> mix(size_t(kFrames) * 2);
    int peak = 0;
    for (int pass = 0; pass < 2000 && !voice->Ended(); ++pass) {
        plat::SoundRender(mix.data(), kFrames);
        peak = std::max(peak, PeakOf(mix));
        if (voice->Queued() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done.store(true);
    producer.join();
    EXPECT_EQ(submitted.load(), 12);
    EXPECT_TRUE(voice->Ended());
    EXPECT_GT(peak, 1000);
    voice->Destroy();
}

#if defined(__SANITIZE_THREAD__)
// A caller that fills its samples on one thread while another hands them to
// the voice, or reads the mix on one thread while another renders into it,
// has a race of its own: the thread checker reports it and ends the run
// (exit code 66), because the samples cross into the library only through
// copies this layer makes.
enum class Misuse { WriteWhileSubmitting, ReadWhileRendering };

void RunMisuse(Misuse misuse)
{
    if (!plat::SoundOpen(true))
        std::_Exit(3);
    plat::SoundVoice* voice = plat::SoundVoice::Create(2, plat::kSoundOutputRate);
    if (!voice)
        std::_Exit(4);
    static std::vector<int16_t> shared(size_t(kFrames) * 2, int16_t(5000));
    // No lock, no join: nothing orders the other thread's access before ours.
    std::thread other(misuse == Misuse::WriteWhileSubmitting
                          ? +[] { std::fill(shared.begin(), shared.end(), int16_t(7000)); }
                          : +[] { volatile int16_t seen = shared[7]; (void)seen; });
    other.detach();
    usleep(200 * 1000);
    if (misuse == Misuse::WriteWhileSubmitting)
        voice->Submit(shared.data(), kFrames * 4, true);
    else
        plat::SoundRender(shared.data(), kFrames);
    std::_Exit(0);
}

TEST(PlatSoundRaces, CallersRacingOnTheirSamplesAreReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (Misuse misuse : {Misuse::WriteWhileSubmitting, Misuse::ReadWhileRendering})
        EXPECT_EXIT(RunMisuse(misuse), ::testing::ExitedWithCode(66), "ThreadSanitizer: data race")
            << int(misuse);
}
#endif

}  // namespace
