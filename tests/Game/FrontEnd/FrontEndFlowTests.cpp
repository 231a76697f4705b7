// The top-level flow from boot to the main menu over a real save system on
// the save worker: the states it passes, the dialogs of the load results
// and what their answers do to the save file.

#include "CoreGame/Code/CGEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/FrontEnd/TWScreenYesNoDialog.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/Sound/TWSoundManager.h"
#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "PXSnd.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXSavedG.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class FrontEndFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sounds go to the loopback device without service threads.
        MSSnd_SetMode(tMSSndMode::Manual);
        char pattern[] = "/tmp/wf_flow_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
        m_saves = tVelstraSaveSystem::Get();
        for (const char* chunk : {"RulesSettings", "ChallengeData", "TournamentData", "CourseDBSave"})
            m_saves->RegisterChunk(chunk);
        m_saves->PrepareBuffers();
        m_saves->Enable(false, -1);
        m_saves->ClearResult();
        tMLMenuManager::Get()->Reset();
        m_main = tMLScreen::Find("//MenuLib/Main/main_menu", true);
        m_warning = tMLScreen::Find("//MenuLib/Main/autosave_warning", true);
        m_sound = new tTWSoundManagerEntity(tCGHash("SoundManager"));
        m_game = tGame::Get();
        m_game->ResetForTests();
        m_game->CreateDialog();
        m_trace = {0};
        m_game->SetTrace(&m_trace);
    }
    void TearDown() override
    {
        m_game->SetTrace(nullptr);
        m_game->ResetForTests();
        if (ScreenController_IsDialogOpen())
            ScreenController_CloseDialog(nullptr);
        m_sound->Kill();
        CGEntity_DeleteDeadEntities(uint32_t(-1), 100);
        PXSnd_Delete(PXSnd_GetInstance());
        tMLMenuManager::Get()->Reset();
        m_saves->FinishPending(5000);
        m_saves->Enable(false, -1);
        PXSaveWorker_Stop();
        std::filesystem::remove_all(m_root);
    }

    // One frame: the save machine's step, then the flow's.
    void Frame()
    {
        m_saves->Step();
        if (m_saves->GetState() == 2)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        tGame::Step(nullptr, m_game);
    }
    // Frames until the flow is in the state (at most 20 s).
    bool RunTo(int32_t state)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tGame::GetState(m_game) != state && std::chrono::steady_clock::now() < until)
            Frame();
        return tGame::GetState(m_game) == state;
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    std::vector<int32_t> TraceFrom(size_t at) const
    {
        return std::vector<int32_t>(m_trace.begin() + std::ptrdiff_t(at), m_trace.end());
    }
    std::string SavePath() const { return m_root + "/SaveData/Velstra2010.SAV"; }
    bool QueuedHas(tMLScreen* screen) const
    {
        for (int32_t i = 0; i < tMLMenuManager::Get()->GetQueuedCount(); ++i)
            if (tMLMenuManager::Get()->GetQueued(i) == screen)
                return true;
        return false;
    }
    // Boots the flow, presses start on pad 1 and runs to the load result.
    void BootAndStart()
    {
        m_game->SetStartupFinished(true);
        ASSERT_TRUE(RunTo(3));
        m_game->SetStartPressed(true, 1);
    }

    std::string m_root;
    tVelstraSaveSystem* m_saves = nullptr;
    tGame* m_game = nullptr;
    tMLScreen* m_main = nullptr;
    tMLScreen* m_warning = nullptr;
    tTWSoundManagerEntity* m_sound = nullptr;
    std::vector<int32_t> m_trace;
};

TEST_F(FrontEndFlowTest, FreshUserFolderReachesTheMainMenuWithTheNoticeOncePerRun)
{
    Frames(3);
    EXPECT_EQ(m_trace, (std::vector<int32_t>{0, 1}));
    m_game->SetState(9);  // ignored while start-up runs
    Frames(2);
    EXPECT_EQ(tGame::GetState(m_game), 1);

    m_game->SetStartupFinished(true);
    ASSERT_TRUE(RunTo(3));
    EXPECT_EQ(m_trace, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(m_sound->GetRequestedMusic(), 1);  // title music
    Frames(3);
    EXPECT_EQ(tGame::GetState(m_game), 3);

    const size_t at = m_trace.size();
    m_game->SetStartPressed(true, 1);
    ASSERT_TRUE(RunTo(22));
    EXPECT_EQ(TraceFrom(at), (std::vector<int32_t>{4, 7, 8, 11, 12, 16, 17, 18, 21, 22}));
    EXPECT_EQ(tGame::GetActiveController(m_game), 1);
    EXPECT_FALSE(ScreenController_IsDialogOpen());  // no save file: no dialog
    EXPECT_TRUE(m_saves->IsEnabled());
    EXPECT_TRUE(QueuedHas(m_main));
    EXPECT_TRUE(QueuedHas(m_warning));
    EXPECT_TRUE(tGame::WasNoticeShown());
    Frames(5);
    EXPECT_EQ(tGame::GetState(m_game), 22);  // until the player continues

    m_game->SetNoticeAnswer(true);
    ASSERT_TRUE(RunTo(27));
    EXPECT_EQ(TraceFrom(at + 10), (std::vector<int32_t>{23, 27}));

    // Back at the start screen, a start pressed while a dialog is open waits
    // in state 4; the second visit takes the notice as read.
    tMLMenuManager::Get()->Reset();
    m_game->ReturnToStart();
    ASSERT_TRUE(RunTo(3));
    ScreenController_ShowDialog(nullptr, static_cast<tMLActionFunc*>(nullptr), nullptr, "held", "okay", nullptr, 0);
    m_game->SetStartPressed(true, 1);
    Frames(10);
    EXPECT_EQ(tGame::GetState(m_game), 4);
    ScreenController_CloseDialog(nullptr);
    const size_t again = m_trace.size();
    ASSERT_TRUE(RunTo(27));
    EXPECT_EQ(TraceFrom(again), (std::vector<int32_t>{7, 8, 11, 12, 16, 17, 18, 21, 22, 23, 27}));
    EXPECT_FALSE(QueuedHas(m_warning));
}

// Reaching the main menu makes the save's shared volumes (a fresh save's
// 8, 7, 10, 7 for effects, music, commentary and ambience) the sound
// system's channel volumes.
TEST_F(FrontEndFlowTest, MainMenuHearsTheSavesSharedVolumes)
{
    tPXSnd* sound = PXSnd_GetInstance();
    ASSERT_NE(sound, nullptr);
    sound->SetChannelVolume(-1, 1.0f);
    BootAndStart();
    ASSERT_TRUE(RunTo(22));
    m_game->SetNoticeAnswer(true);
    ASSERT_TRUE(RunTo(27));
    const auto level = [](int l) { return float(std::sin(l / 10.0 * M_PI / 2.0)); };
    const struct {
        int channel, level;
    } kChannels[] = {{0, 8}, {2, 7}, {3, 10}, {1, 7}};
    for (const auto& c : kChannels)
        EXPECT_NEAR(sound->GetChannelVolume(c.channel), level(c.level), 1e-6) << "channel " << c.channel;
}

// A save file with one flipped byte asks to overwrite it or to go on
// without saving; both answers reach the menus.
TEST_F(FrontEndFlowTest, DamagedSaveOffersOverwriteOrContinue)
{
    // A good file first, then one byte of its payload flipped.
    m_saves->Enable(true, 0);
    m_saves->StartDeviceCheck();
    while (m_saves->IsBusy())
        Frame();
    m_saves->RequestSave(1);
    Frames(2);
    while (m_saves->IsBusy())
        Frame();
    ASSERT_EQ(m_saves->GetResult(), tSaveUtil::kResultDone);
    std::vector<char> good;
    {
        std::ifstream f(SavePath(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_GT(good.size(), 40064u);
    auto writeDamaged = [&] {
        std::vector<char> bad = good;
        bad[64 + 40000] ^= 0x01;
        std::ofstream f(SavePath(), std::ios::binary | std::ios::trunc);
        f.write(bad.data(), std::streamsize(bad.size()));
    };
    const std::string check = std::string(WF_TEST_BINARY_DIR) + "/tools/savetool/savetool check " + SavePath() +
                              " >/dev/null 2>&1";

    for (int answer : {1, 2}) {
        SCOPED_TRACE(answer == 1 ? "overwrite_save" : "continue_without_saving");
        writeDamaged();
        ASSERT_NE(std::system(check.c_str()), 0);
        m_game->ResetForTests();
        m_saves->ClearResult();
        BootAndStart();
        ASSERT_TRUE(RunTo(20));
        ASSERT_TRUE(ScreenController_IsDialogOpen());
        EXPECT_STREQ(tScreenYesNoDialog::GetMessage(), "corrupted_save ");
        EXPECT_STREQ(tScreenYesNoDialog::GetButton(1), "overwrite_save");
        EXPECT_STREQ(tScreenYesNoDialog::GetButton(2), "continue_without_saving");
        EXPECT_EQ(tGame::GetDialogProgress(), 1);
        if (answer == 1) {
            // The first button, through the dialog's own action.
            tScreenYesNoDialog::OnButtonClicked(nullptr, nullptr, 0, 0);
            EXPECT_FALSE(ScreenController_IsDialogOpen());
            ASSERT_TRUE(RunTo(22));
            Frames(2);
            while (m_saves->IsBusy())
                Frame();
            EXPECT_EQ(std::system(check.c_str()), 0) << "the overwritten file loads";
            EXPECT_TRUE(m_saves->IsEnabled());
            m_game->SetNoticeAnswer(true);
        } else {
            m_game->OnDialogAnswer(2);
            EXPECT_FALSE(ScreenController_IsDialogOpen());
        }
        ASSERT_TRUE(RunTo(27));
        Frames(1);
        EXPECT_TRUE(QueuedHas(m_main));
        EXPECT_EQ(tGame::GetDialogProgress(), 0);  // the progress never sticks
        if (answer == 2) {
            EXPECT_FALSE(m_saves->IsEnabled());  // saving off for the run
            EXPECT_NE(std::system(check.c_str()), 0) << "the damaged file is left alone";
        }
        tMLMenuManager::Get()->Reset();
    }
}

}  // namespace
