// The sound manager's banks in a run recorded through tools/debughost and
// played back: a bank's cues play from the frame the main thread takes its
// load, so a cue asked for while the bank still loads is silent in both runs
// though the played-back run's loader has the bank long before.

#ifdef WF_DEBUGHOST

#include "Game/Sound/TWSoundManager.h"

#include "LoadingManager.h"
#include "PXLib/PXSnd/SoundTestSupport.h"
#include "tests/PXLib/PXComm/DebugHostProcess.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace soundtest;
namespace fs = std::filesystem;

constexpr const char* kCue = "UI_GENERIC_REPLAY";

// One frame: its clock, whether the manager has the first bank, and whether
// the cue asked for got a sound.
struct tBankFrame {
    uint32_t time;
    bool bank;
    bool played;
    bool operator==(const tBankFrame&) const = default;
};

class SoundBankReplay : public SoundTest {
protected:
    static void SetUpTestSuite()
    {
        SoundTest::SetUpTestSuite();
        // The game's first bank holds the cue; the others are no banks here
        // and fail at once.
        fs::create_directories(s_dir / "SOUND" / "ENG");
        Write("Test/REPLAY.xwb", ts::WriteWaveBank("Test/REPLAY.xwb", {{1, 22050, ts::Synth("tone", 440, 1000, 0.5f, 1, 22050)}}));
        Write("Test/REPLAY.xsb", ts::WriteSoundBank("Test/REPLAY.xwb", {{kCue, 0, 0, 1.0f, 0}}));
        Write("SOUND/UI_GENERIC.EID", ts::WriteBank({CueEntry(kCue, "Test/REPLAY")}));
        for (int i = 1; i < tTWSoundManagerEntity::kBanks; ++i) {
            const std::string name = tTWSoundManagerEntity::kBankNames[i];
            Write("SOUND" + name.substr(name.find('/')) + ".EID", {'n', 'o'});
        }
    }

    void SetUp() override
    {
        MSSnd_SetMode(tMSSndMode::Manual);
        PXSnd_Delete(PXSnd_GetInstance());
        SoundTest::SetUp();
        // The engine's own clock: the loading thread reads it too.
        PXSys_SetClockSource(nullptr, nullptr);
        m_dir = DebugHost_StartClient("wf_soundreplay_");
    }

    void TearDown() override
    {
        DebugHost_StopClient(m_dir);
        SoundTest::TearDown();
    }

    // Ten frames after the game's banks are requested on a loading thread,
    // each reading the clock, taking what the loader has finished and asking
    // for the cue. `loaderFrom` holds the loader until that frame; either
    // way the first bank has loaded before that frame begins.
    std::vector<tBankFrame> BankRun(int loaderFrom)
    {
        tLoadingManager* lm = tLoadingManager::Create();
        lm->Start(true);
        if (loaderFrom > 0)
            lm->Pause(true, 0);
        auto* manager = new tTWSoundManagerEntity(tCGHash("SoundManager"));
        manager->LoadBanks();
        std::vector<tBankFrame> frames;
        for (int frame = 0; frame < 10; ++frame) {
            if (frame == loaderFrom) {
                lm->Pause(false, 0);
                // The loading thread has linked the bank into the sound system.
                for (int i = 0; i < 10000 && !m_sound->GetFirstBank(); ++i)
                    PXThread_Sleep(1);
                EXPECT_NE(m_sound->GetFirstBank(), nullptr) << "the bank never loaded";
            }
            tBankFrame f{PXSys_GetTime(), false, false};
            lm->Update();
            f.bank = manager->GetBank(0) != nullptr;
            if (tTWSoundCue* cue = manager->PlayCue(kCue)) {
                f.played = cue->GetHandle() != nullptr;
                cue->Release();
            }
            frames.push_back(f);
            PXThread_Sleep(2);
        }
        manager->Shutdown();
        manager->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        tLoadingManager::Destroy();
        return frames;
    }

    fs::path m_dir;
};

TEST_F(SoundBankReplay, ACueAskedForWhileItsBankLoadsIsSilentInTheRecordingAndItsPlayback)
{
    const fs::path file = m_dir / "banks.wfrr";
    std::vector<tBankFrame> recorded;
    {
        tDebugHostProcess host({"record", file.string()}, m_dir);
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(DebugHost_Connect(host.Port()));
        // The bank loads during frame 3.
        recorded = BankRun(3);
        PXDebugRemote_Shutdown();
        EXPECT_EQ(host.Wait(), 0);
    }
    ASSERT_FALSE(recorded[2].bank || recorded[2].played);
    ASSERT_TRUE(recorded[3].bank && recorded[3].played);

    PXDebugRemote_Reset();
    tPXComm::CloseAllExcept(nullptr);
    tDebugHostProcess host({"play", file.string()}, m_dir);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(DebugHost_Connect(host.Port()));
    // The loader has the bank before the first frame.
    const std::vector<tBankFrame> played = BankRun(0);
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(played[i], recorded[i]) << "frame " << i << ": bank " << played[i].bank << ", cue "
                                          << played[i].played << ", clock " << played[i].time << " against "
                                          << recorded[i].bank << ", " << recorded[i].played << ", "
                                          << recorded[i].time;
    tPXComm::CloseAllExcept(nullptr);
    EXPECT_EQ(host.Wait(), 0);
}

}  // namespace

#endif
