#pragma once
// The sound tests' stage: the loopback device paced by the test, the demo data
// and a temporary folder of test banks mounted in front, and an engine clock
// that advances 10 ms with every rendered step.

#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "PXSnd.h"
#include "PXSysServices.h"
#include "Platform/Sound/PlatSound.h"
#include "tools/soundtool/SoundWriter.h"
#include "tools/common/ToolWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace soundtest {

namespace ts = tools::sound;

inline uint32_t g_now = 1000;
inline uint32_t Now() { return g_now; }

// Stereo frames of rendered output.
struct tRender {
    std::vector<int16_t> pcm;
    size_t Frames() const { return pcm.size() / 2; }
    // RMS of one channel (0 left, 1 right, -1 both) over [first, first + count).
    double Rms(size_t first, size_t count, int channel = -1) const
    {
        double sum = 0;
        size_t n = 0;
        for (size_t f = first; f < first + count && f < Frames(); ++f)
            for (int c = 0; c < 2; ++c)
                if (channel < 0 || channel == c) {
                    sum += double(pcm[2 * f + c]) * pcm[2 * f + c];
                    ++n;
                }
        return n ? std::sqrt(sum / double(n)) : 0.0;
    }
    // RMS of each window of `ms` milliseconds.
    std::vector<double> Windows(uint32_t ms) const
    {
        std::vector<double> out;
        const size_t step = size_t(plat::kSoundOutputRate) * ms / 1000;
        for (size_t f = 0; f + step <= Frames(); f += step)
            out.push_back(Rms(f, step));
        return out;
    }
};

inline ts::Entry CueEntry(const std::string& name, const std::string& bank)
{
    return {name, ts::kKeyCues, {{"WAVEBANK", 0x20, 0, 0, bank}, {"SOUNDBANK", 0x20, 0, 0, bank}}};
}

inline ts::Entry OggEntry(const std::string& name, const std::string& file, std::vector<ts::Var> more = {})
{
    ts::Entry e{name, ts::kKeyOgg, {{"OGGFILE", 0x20, 0, 0, file}}};
    e.vars.insert(e.vars.end(), more.begin(), more.end());
    return e;
}

class SoundTest : public ::testing::Test {
protected:
    static inline std::filesystem::path s_dir;
    static inline tPCNativeFileSystem* s_demo = nullptr;
    static inline tPCNativeFileSystem* s_temp = nullptr;

    static void SetUpTestSuite()
    {
        static bool once = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)once;
        s_demo = new tPCNativeFileSystem((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        s_dir = std::filesystem::temp_directory_path() / ("wf_sound_" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_dir / "Test");
        s_temp = new tPCNativeFileSystem(s_dir.c_str());
        // Test tones: a one-second tone, a looping tone with a 300 ms release,
        // and a stereo tone; one cue bank with its effect bank.
        std::vector<ts::Wave> waves = {{1, 22050, ts::Synth("tone", 440, 1000, 0.5f, 1, 22050)},
                                       {1, 22050, ts::Synth("tone", 440, 500, 0.5f, 1, 22050)},
                                       {2, 22050, ts::Synth("tone", 440, 1000, 0.5f, 2, 22050)}};
        Write("Test/TONES.xwb", ts::WriteWaveBank("Test/TONES.xwb", waves));
        Write("Test/TONES.xsb", ts::WriteSoundBank("Test/TONES.xwb", {{"TONE", 0, 0, 1.0f, 0},
                                                                      {"TONE_LOOP", 1, 255, 1.0f, 300},
                                                                      {"TONE_STEREO", 2, 0, 1.0f, 0}}));
        Write("Test/TONES.EID", ts::WriteBank({CueEntry("TONE", "Test/TONES"), CueEntry("TONE_LOOP", "Test/TONES"),
                                               CueEntry("TONE_STEREO", "Test/TONES")}));
    }

    static void TearDownTestSuite()
    {
        delete s_temp;
        delete s_demo;
        s_temp = s_demo = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(s_dir, ec);
    }

    static void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(tools::WriteFile((s_dir / name).string(), bytes));
        s_temp->Invalidate(std::string());
    }

    void SetUp() override
    {
        g_now = 1000;
        PXSys_SetClockSource(&Now, nullptr);
        MSSnd_SetMode(tMSSndMode::Manual);
        m_sound = dynamic_cast<tPXSndI*>(PXSnd_GetInstance());
        ASSERT_NE(m_sound, nullptr) << "no loopback sound device";
        m_sound->SetChannelVolume(-1, 1.0f);
    }

    void TearDown() override
    {
        PXSnd_Delete(m_sound);
        m_sound = nullptr;
        PXSys_SetClockSource(nullptr, nullptr);
    }

    // Steps the engine as a frame loop would: 10 ms of clock, both service
    // passes, the sound system's update (or the frame's own, which runs it)
    // and 10 ms rendered.
    tRender Run(uint32_t ms, const std::function<void()>& frameUpdate = {})
    {
        tRender r;
        const uint32_t step = plat::kSoundOutputRate / 100;
        for (uint32_t t = 0; t < ms; t += 10) {
            g_now += 10;
            MSSnd_VorbisServicePass();
            MSSnd_ServicePass();
            if (frameUpdate)
                frameUpdate();
            else
                m_sound->Update();
            const size_t at = r.pcm.size();
            r.pcm.resize(at + step * 2);
            MSSnd_Render(r.pcm.data() + at, step);
        }
        return r;
    }

    tPXSndI* m_sound = nullptr;
};

}  // namespace soundtest
