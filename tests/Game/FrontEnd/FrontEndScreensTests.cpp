// The front end's pieces on their own: the yes/no dialog's input and
// countdown, the name entry, the unlock-all sequence, the profile and start
// screens, and the menu camera's flights between the screens of the tree.

#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/FrontEnd/TWScreenYesNoDialog.h"
#include "Game/FrontEnd/TWTextEntry.h"
#include "Game/SaveGame/SavedGame.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

namespace {

uint32_t g_frontEndTestNow = 1000;
uint32_t FrontEndTestClock()
{
    return g_frontEndTestNow;
}

class FrontEndScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrontEnd_SetClock(&FrontEndTestClock);
        g_frontEndTestNow = 1000;
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(ScreenController_CreateDataSources());
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
    }
    void TearDown() override
    {
        if (ScreenController_IsDialogOpen())
            ScreenController_CloseDialog(nullptr);
        tScreenYesNoDialog::OnClose();
        tMLMenuManager::Get()->Reset();
        FrontEnd_SetClock(nullptr);
    }
    static void Press(int32_t slot, uint32_t bits) { tMLMenuManager::Get()->SetSlotPressed(slot, bits); }
    static uint32_t Pressed(int32_t slot) { return tMLMenuManager::Get()->GetSlotPressed(slot); }
};

int g_frontEndTestAnswers = 0;
tMLBaseControl* g_frontEndTestAnswerControl = reinterpret_cast<tMLBaseControl*>(1);
void FrontEndTestOwner(tMLBaseControl* control, tMLBaseControl*, int32_t, int32_t, void*)
{
    ++g_frontEndTestAnswers;
    g_frontEndTestAnswerControl = control;
}

TEST_F(FrontEndScreensTest, DialogDropsEarlyPressesAndKeepsBackFromAnsweredDialogs)
{
    tMLActionFunc* owner = MenuLib_BindAction("//test/frontend/owner", &FrontEndTestOwner);
    ScreenController_ShowDialog(nullptr, owner, "Title", "Message", "Yes", "No", 0);
    EXPECT_EQ(tScreenYesNoDialog::GetSwallowCount(), 10);
    // The first ten input frames see no press on any slot.
    for (int frame = 0; frame < 10; ++frame) {
        for (int32_t slot = 0; slot < 8; ++slot)
            Press(slot, 0x10u | 0x800000u);
        tScreenYesNoDialog::OnPostReadInput();
        for (int32_t slot = 0; slot < 8; ++slot)
            ASSERT_EQ(Pressed(slot), 0u) << "frame " << frame << " slot " << slot;
    }
    // With two labels back does nothing and accept is left to the buttons.
    Press(0, 0x800000u | 0x10u);
    tScreenYesNoDialog::OnPostReadInput();
    EXPECT_EQ(Pressed(0), 0x10u);
    EXPECT_EQ(g_frontEndTestAnswers, 0);

    // Closing empties every text: a message alone shows nothing stale, and
    // accept answers it without a control.
    ScreenController_CloseDialog(nullptr);
    for (int32_t i = 1; i <= 3; ++i)
        EXPECT_STREQ(tScreenYesNoDialog::GetButton(i), "");
    EXPECT_STREQ(tScreenYesNoDialog::GetTitle(), "");
    EXPECT_STREQ(tScreenYesNoDialog::GetMessage(), "");
    ScreenController_ShowDialog(nullptr, owner, nullptr, "Only this", nullptr, nullptr, 0);
    EXPECT_STREQ(tScreenYesNoDialog::GetTitle(), "");
    EXPECT_EQ(tScreenYesNoDialog::GetVar(kYesNoBackVisible), 1);
    EXPECT_EQ(tScreenYesNoDialog::GetVar(kYesNoSingleButton), 1);
    for (int frame = 0; frame < 10; ++frame)
        tScreenYesNoDialog::OnPostReadInput();
    Press(0, 0x10u | 0x800000u);
    tScreenYesNoDialog::OnPostReadInput();
    EXPECT_EQ(Pressed(0), 0x800000u);  // back reaches the menus
    EXPECT_EQ(g_frontEndTestAnswers, 1);
    EXPECT_EQ(g_frontEndTestAnswerControl, nullptr);
    owner->DropRef();
}

TEST_F(FrontEndScreensTest, DialogCountsDownAndAnswersItsOwnerAtTheDeadline)
{
    g_frontEndTestAnswers = 0;
    g_frontEndTestAnswerControl = reinterpret_cast<tMLBaseControl*>(1);
    tMLActionFunc* owner = MenuLib_BindAction("//test/frontend/owner", &FrontEndTestOwner);
    ScreenController_ShowDialog(nullptr, owner, nullptr, "Waiting", "Yes", "No", 10000);
    std::string seen;
    for (uint32_t t = 1; t < 10000; t += 500) {
        g_frontEndTestNow = 1000 + t;
        tScreenYesNoDialog::OnPostScreenReady();
        const std::string text = tScreenYesNoDialog::GetTimeoutText();
        if (seen.empty() || seen.substr(seen.size() - 3) != text)
            seen += text;
        EXPECT_EQ(g_frontEndTestAnswers, 0);
    }
    EXPECT_EQ(seen, "..9..8..7..6..5..4..3..2..1..0");
    g_frontEndTestNow = 1000 + 10000;
    tScreenYesNoDialog::OnPostScreenReady();
    EXPECT_EQ(g_frontEndTestAnswers, 1);
    EXPECT_EQ(g_frontEndTestAnswerControl, nullptr);
    owner->DropRef();
}

// Codes handed to the entry, one a frame; a held code repeats.
class FrontEndTestKeys : public tTWTextEntry::tKeySource {
public:
    std::deque<uint16_t> chars;
    int32_t held = 0;
    uint16_t NextChar() override
    {
        if (chars.empty())
            return 0;
        const uint16_t c = chars.front();
        chars.pop_front();
        return c;
    }
    int32_t HeldCode() override { return held; }
};

class FrontEndTextEntryTest : public FrontEndScreensTest {
protected:
    void SetUp() override
    {
        FrontEndScreensTest::SetUp();
        m_control = new tMLBaseControl("name_entry_test", nullptr, 0);
        m_entry.BindControl(m_control);
        m_entry.SetKeySource(&m_keys);
    }
    void TearDown() override
    {
        m_entry.BindControl(nullptr);
        delete m_control;
        FrontEndScreensTest::TearDown();
    }
    // Types the text, a character every other frame (40 ms apart, keys up
    // between), then Enter.
    std::string Type(const std::string& text, bool enter = true)
    {
        m_entry.Start();
        m_entry.Update();
        for (char c : text) {
            m_keys.chars.push_back(uint8_t(c));
            g_frontEndTestNow += 40;
            m_entry.Update();
            m_entry.Update();
        }
        if (enter) {
            m_keys.chars.push_back(13);
            m_entry.Update();
        }
        return m_entry.GetText();
    }
    tTWTextEntry m_entry;
    FrontEndTestKeys m_keys;
    tMLBaseControl* m_control = nullptr;
};

TEST_F(FrontEndTextEntryTest, TypedNamesKeepToTheLimitAndTheAllowedCharacters)
{
    const struct {
        const char* typed;
        const char* name;
    } cases[] = {
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO"},  // 16 letters keep 15
        {" Ada", "Ada"},                          // no leading space
        {"Ada Lee", "Ada Lee"},
        {"Ada,Lee", "AdaLee"},                    // a comma is refused
        {"\x8F" "Ada", "Ada"},                    // 0x8F is no letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Type(c.typed), c.name) << c.typed;
        EXPECT_TRUE(m_entry.IsFinished());
        EXPECT_FALSE(m_entry.IsCancelled());
    }
    // Escape ends the entry as cancelled.
    Type("Bob", false);
    m_keys.chars.push_back(27);
    m_entry.Update();
    EXPECT_TRUE(m_entry.IsFinished());
    EXPECT_TRUE(m_entry.IsCancelled());
}

TEST_F(FrontEndTextEntryTest, HeldKeysRepeatAfter150MsAndEditWholeCharacters)
{
    m_entry.Start();
    m_entry.Update();
    // A held letter: once, then again only after 150 ms.
    m_keys.held = 'a';
    for (int frame = 0; frame < 4; ++frame) {
        g_frontEndTestNow += 40;
        m_entry.Update();
    }
    EXPECT_STREQ(m_entry.GetText(), "a");
    g_frontEndTestNow += 40;
    m_entry.Update();  // 160 ms since the insertion
    EXPECT_STREQ(m_entry.GetText(), "aa");
    // Enter held never repeats: the entry finishes once.
    m_keys.held = 0;
    m_entry.Update();
    m_keys.held = 13;
    m_entry.Update();
    EXPECT_TRUE(m_entry.IsFinished());
    m_keys.held = 0;

    // Cursor left and delete step over a whole character of two bytes.
    tMLGlobalDS* global = MenuLib_GetGlobalDS();
    ASSERT_NE(global, nullptr);
    global->SetCapsLock(0);
    Type("9", false);
    EXPECT_EQ(global->Vars().GetInt(0x434C6F63u), 0);  // a digit leaves it
    m_keys.chars = {0xE9, 'x'};
    m_entry.Update();
    EXPECT_EQ(global->Vars().GetInt(0x434C6F63u), -1);  // a letter sets it
    m_entry.Update();
    for (uint16_t code : {1, 1, 127}) {  // left twice, delete the accented letter
        m_keys.chars.push_back(code);
        m_entry.Update();
        m_entry.Update();
    }
    EXPECT_STREQ(m_entry.GetText(), "9x");
}

TEST_F(FrontEndScreensTest, NineMasksToggleUnlockAllAndAWrongOneRestarts)
{
    const uint32_t masks[9] = {16, 32, 16, 64, 32, 64, 16, 32, 131072};
    tTWInputSequence sequence;
    sequence.Init(masks, 9);
    auto enter = [&](int upTo) {
        for (int i = 0; i < upTo; ++i) {
            sequence.Update(masks[i]);
            sequence.Update(0);  // frames without buttons keep the progress
        }
    };
    enter(9);
    EXPECT_TRUE(sequence.IsActive());
    enter(5);
    sequence.Update(1);  // a wrong button
    EXPECT_EQ(sequence.GetStep(), 0);
    enter(4);
    sequence.Update(16);  // held over two frames counts twice: 16 is not 64
    EXPECT_EQ(sequence.GetStep(), 0);
    EXPECT_TRUE(sequence.IsActive());
    enter(9);
    EXPECT_FALSE(sequence.IsActive());
}

TEST_F(FrontEndScreensTest, ProfileSlotsNameAnEmptyOneOrGoStraightOn)
{
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    saves->ResetAllChunks();
    FrontEnd_SetTextLookup([](const char* key, bool) -> const char* {
        return std::string(key) == "total_play_time" ? "Play time: %.1f minutes" : nullptr;
    });
    tGame* game = tGame::Get();
    game->ResetForTests();
    tMLScreen* main = tMLScreen::Find("//MenuLib/Main/main_menu", true);
    // The slots answer only once their screen has shown its refresh: a
    // profile screen that another test's documents named (and nothing ever
    // updates) shows it here.
    const auto shown = [] {
        if (tMLScreen* profiles = MenuLib_FindScreen("//MenuLib/Main/profile"))
            profiles->ClearRefreshFlags(tMLScreen::kRefreshOnce);
    };
    shown();
    auto* control = new tMLBaseControl("profile_name_test", nullptr, 0);
    tTWTextEntry& entry = tTWTextEntry::Get();
    entry.BindControl(control);
    FrontEndTestKeys keys;
    entry.SetKeySource(&keys);

    // An empty slot asks for a name; "Ada" makes it the current profile.
    tScreenProfileSelect::SetSelected(2);
    tScreenProfileSelect::SelectProfile(nullptr, nullptr, 0, 0);
    EXPECT_TRUE(tScreenProfileSelect::IsCreatePending());
    EXPECT_FALSE(entry.IsFinished());
    tScreenProfileSelect::OnPostReadInput();  // the entry's first frame
    for (char c : std::string("Ada\r")) {
        keys.chars.push_back(uint8_t(c));
        g_frontEndTestNow += 40;
        tScreenProfileSelect::OnPostReadInput();
    }
    EXPECT_FALSE(tScreenProfileSelect::IsCreatePending());
    EXPECT_EQ(saves->GetCurrentProfileIndex(), 2);
    ASSERT_NE(saves->GetProfile(2), nullptr);
    EXPECT_TRUE(saves->GetProfile(2)->IsInUse());
    EXPECT_STREQ(saves->GetProfile(2)->GetDisplayName(), "Ada");
    EXPECT_EQ(game->GetRestingState(), 27);
    EXPECT_EQ(tMLMenuManager::Get()->GetQueued(0), main);

    // Back never leaves the screen.
    Press(0, 0x800000u);
    tScreenProfileSelect::OnPostReadInput();
    EXPECT_EQ(Pressed(0), 0u);

    // A used slot goes straight on, without a name entry.
    tMLMenuManager::Get()->Reset();
    game->ResetForTests();
    tScreenProfileSelect::SetSelected(2);
    shown();
    tScreenProfileSelect::SelectProfile(nullptr, nullptr, 0, 0);
    EXPECT_TRUE(entry.IsFinished());
    EXPECT_EQ(tMLMenuManager::Get()->GetQueued(0), main);
    // Its play time takes the table's one number; an empty slot shows none.
    tScreenProfileSelect::ShowProfileDetails(2);
    EXPECT_STREQ(tScreenProfileSelect::GetPlayTimeText(), "Play time: 0.0 minutes");
    tScreenProfileSelect::ShowProfileDetails(1);
    EXPECT_STREQ(tScreenProfileSelect::GetPlayTimeText(), "");

    FrontEnd_SetTextLookup(nullptr);
    entry.BindControl(nullptr);
    entry.SetKeySource(nullptr);
    delete control;
    main->DropRef();
    saves->ResetAllChunks();
    game->ResetForTests();
}

TEST_F(FrontEndScreensTest, StartScreenTakesTheLowerSlotAndConsumesThePress)
{
    tGame* game = tGame::Get();
    game->ResetForTests();
    Press(5, 0x10000u);
    Press(2, 0x10u);
    tScreenStartMenu::OnPostReadInput();
    EXPECT_TRUE(game->IsStartPressed());
    EXPECT_EQ(tScreenStartMenu::GetStartPad(), tMLMenuManager::Get()->GetSlotPad(2));
    for (int32_t slot = 0; slot < 8; ++slot)
        EXPECT_EQ(Pressed(slot), 0u) << slot;
    game->ResetForTests();
}

TEST_F(FrontEndScreensTest, MenuCameraFlightsEaseAndFinish)
{
    tMLScreen* from = tMLScreen::Find("//test/frontend/from_screen", true);
    tMLScreen* to = tMLScreen::Find("//test/frontend/to_screen", true);
    to->m_placement[0] = 1000;
    pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    ScreenController_SetTreeConfig(false, 600);
    ScreenController_LoadConfig();
    ScreenController_SetTreeConfig(false, 600);
    ASSERT_TRUE(ScreenController_MoveToScreen(from, true));
    const pvector home = camera->position;
    ASSERT_TRUE(ScreenController_MoveToScreen(to, false));
    EXPECT_TRUE(ScreenController_IsTransitionRunning());
    g_frontEndTestNow += 150;
    ScreenController_UpdateTransition();
    EXPECT_NEAR(camera->position.x - home.x, 1000.0f * 0.15625f, 0.5f);  // SH_EaseInOut(0.25)
    // A move during a move finishes the first and jumps to the second.
    ASSERT_TRUE(ScreenController_MoveToScreen(from, false));
    EXPECT_FALSE(ScreenController_IsTransitionRunning());
    EXPECT_NEAR(camera->position.x, home.x, 0.5f);
    EXPECT_EQ(ScreenController_GetTreeScreen(), from);
    // 0 ms is instant; a disabled tree keeps the camera home.
    ScreenController_SetTreeConfig(false, 0);
    ASSERT_TRUE(ScreenController_MoveToScreen(to, false));
    EXPECT_NEAR(camera->position.x - home.x, 1000.0f, 0.5f);
    ScreenController_SetTreeConfig(true, 600);
    EXPECT_FALSE(ScreenController_MoveToScreen(from, false));
    EXPECT_NEAR(camera->position.x - home.x, 1000.0f, 0.5f);
    ScreenController_SetTreeConfig(false, 0);
    ScreenController_MoveToScreen(from, true);
    ScreenController_SetTreeConfig(false, 600);
    from->DropRef();
    to->DropRef();
}

TEST_F(FrontEndScreensTest, DialogClosedElsewhereIsForgottenAfterFiveFrames)
{
    tMLScreen* dialog = tMLScreen::Find("//MenuLib/Main/profile_confirmation", true);
    ScreenController_ShowDialog(nullptr, static_cast<tMLActionFunc*>(nullptr), nullptr, "x", "okay", nullptr, 0);
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    tMLMenuManager::Get()->Reset();  // the queued dialog screen is dropped elsewhere
    for (int frame = 0; frame < 4; ++frame) {
        ScreenController_CheckDialog();
        EXPECT_TRUE(ScreenController_IsDialogOpen()) << frame;
    }
    ScreenController_CheckDialog();
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    dialog->Release();
}

// Sign-in completes at once here: on-success runs with its arguments before
// the request returns its result, and the request is gone, so a sign-in
// dialog's answer afterwards only closes the dialog.
TEST_F(FrontEndScreensTest, SignInSucceedsAtOnceAndLeavesNoRequestBehind)
{
    static int32_t args[2];
    static int failures;
    args[0] = args[1] = -1;
    failures = 0;
    const auto fail = [](int32_t, int32_t) -> int32_t { return ++failures; };
    EXPECT_EQ(ScreenController_EnsureSignIn(
                  0, [](int32_t a, int32_t b) -> int32_t { args[0] = a, args[1] = b; return 7; }, fail, 3, 4,
                  "account_restricted", true),
              7);
    EXPECT_EQ(args[0], 3);
    EXPECT_EQ(args[1], 4);
    EXPECT_EQ(ScreenController_EnsureSignIn(1, nullptr, fail, 0, 0, "account_restricted", true), 0);
    ScreenController_ShowDialog(nullptr, static_cast<tMLActionFunc*>(nullptr), nullptr, "x", "okay", nullptr, 0);
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    ScreenController_OnEnsureSignIn();
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    EXPECT_EQ(failures, 0);
}

}  // namespace
