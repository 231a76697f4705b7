// The customise screen with the demo appearance database: stepping through
// a category's looks, handedness, renaming, and what leaving and
// confirming do to the character and the profiles.

#include "../GameFixture.h"

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenCustomise.h"
#include "Game/FrontEnd/TWTextEntry.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"

#include <cstring>
#include <deque>
#include <string>

namespace {

// Codes handed to the entry, one a frame.
class tCustomiseTestKeys : public tTWTextEntry::tKeySource {
public:
    std::deque<uint16_t> chars;
    uint16_t NextChar() override
    {
        if (chars.empty())
            return 0;
        const uint16_t c = chars.front();
        chars.pop_front();
        return c;
    }
    int32_t HeldCode() override { return 0; }
};

uint32_t g_customiseTestNow = 1000;
uint32_t CustomiseTestClock()
{
    return g_customiseTestNow += 200;
}

class CustomiseScreenTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        FrontEnd_SetClock(&CustomiseTestClock);
        tTWAppearanceDB::Get()->Clear();
        ASSERT_TRUE(tTWAppearanceDB::Get()->Load("data/appearance.xml"));
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        tMLMenuManager::Get()->Reset();
        m_saves = tVelstraSaveSystem::Get();
        m_saves->Enable(true, 0);
        m_saves->ForgetRequest();
        m_keptIndex = m_saves->GetCurrentProfileIndex();
        for (int i = 0; i < 2; ++i) {
            std::memcpy(m_keptNames[i], m_saves->GetProfile(i)->GetNameText(), sizeof m_keptNames[i]);
            m_keptLooks[i] = m_saves->GetProfile(i)->GetAppearance();
        }
        m_saves->GetProfile(0)->SetNameText("Other");
        m_saves->GetProfile(1)->SetNameText("Ann");
        tTWAppearance look;
        look.Reset();
        m_saves->GetProfile(1)->SetAppearance(look);
        m_saves->SetCurrentProfileIndex(1);
        m_character = tTWSettingsEntity::GetPlayerCharacter(0);
        ASSERT_NE(m_character, nullptr);
        m_character->SelectPresetById(2);
        tTWTextEntry::Get().Reset();
        tTWTextEntry::Get().SetKeySource(&m_keys);
        m_nameControl = new tMLBaseControl("customise_name_test", nullptr, 0);
        tScreenCustomiseMenu::Init();
        tScreenCustomiseMenu::BindScreen();
        tScreenCustomiseMenu::SetNameControl(m_nameControl);
        tScreenCustomiseMenu::OnGainFocus(nullptr);
    }
    void TearDown() override
    {
        if (ScreenController_IsDialogOpen())
            ScreenController_CloseDialog(nullptr);
        tScreenCustomiseMenu::OnLoseFocus(nullptr);
        tTWTextEntry::Get().SetKeySource(nullptr);
        tTWTextEntry::Get().BindControl(nullptr);
        tScreenCustomiseMenu::SetNameControl(nullptr);
        delete m_nameControl;
        tTWTextEntry::Get().Reset();
        for (int i = 0; i < 2; ++i) {
            m_saves->GetProfile(i)->SetNameText(m_keptNames[i]);
            m_saves->GetProfile(i)->SetAppearance(m_keptLooks[i]);
        }
        m_saves->SetCurrentProfileIndex(m_keptIndex);
        m_saves->ForgetRequest();
        m_saves->Enable(false, -1);
        tMLMenuManager::Get()->Reset();
        tTWAppearanceDB::Get()->Clear();
        FrontEnd_SetClock(nullptr);
        GameDataTest::TearDown();
    }
    // Types a name into the entry, a character every other frame, and ends
    // it with Enter.
    void Rename(const std::string& text)
    {
        tScreenCustomiseMenu::ToggleNameEntry();
        ASSERT_TRUE(tScreenCustomiseMenu::IsEditingName());
        tScreenCustomiseMenu::OnPostReadInput();
        for (char c : text) {
            m_keys.chars.push_back(uint8_t(c));
            tScreenCustomiseMenu::OnPostReadInput();
            tScreenCustomiseMenu::OnPostReadInput();
        }
        m_keys.chars.push_back(13);
        tScreenCustomiseMenu::OnPostReadInput();
        ASSERT_FALSE(tScreenCustomiseMenu::IsEditingName());
    }

    tVelstraSaveSystem* m_saves = nullptr;
    tTWCharacter* m_character = nullptr;
    tCustomiseTestKeys m_keys;
    tMLBaseControl* m_nameControl = nullptr;
    int32_t m_keptIndex = -1;
    char m_keptNames[2][tTWProfile::kNameSize] = {};
    tTWAppearance m_keptLooks[2];
};

// The top has two options of two colours: right steps through all four and
// stops at the last, left back to the first; the head's change flags a
// rebuild.
TEST_F(CustomiseScreenTest, SteppingCrossesIntoTheNextOptionAndStopsAtTheEnds)
{
    const struct {
        int32_t delta, flat, option;
    } kSteps[] = {{1, 1, 0}, {1, 2, 1}, {1, 3, 1}, {1, 3, 1}, {-1, 2, 1}, {-1, 1, 0}, {-1, 0, 0}, {-1, 0, 0}};
    EXPECT_EQ(tScreenCustomiseMenu::GetFlatIndex(0), 0);
    for (const auto& s : kSteps) {
        tScreenCustomiseMenu::ChangeOption(0, s.delta);
        EXPECT_EQ(tScreenCustomiseMenu::GetFlatIndex(0), s.flat) << s.delta;
        EXPECT_EQ(tScreenCustomiseMenu::GetOptionIndex(0), s.option) << s.delta;
    }
    EXPECT_TRUE(tScreenCustomiseMenu::IsChanged());
    EXPECT_EQ(tScreenCustomiseMenu::GetDS()->Vars().GetInt(0x4E766E31u), 1) << "NextOptionVis1 at the first look";
}

// Handedness flips the edited look and asks for a rebuild, which the next
// ready frame starts; leaving without confirming puts the preset back and
// leaves the profile alone.
TEST_F(CustomiseScreenTest, HandednessRebuildsAndLeavingUnconfirmedRestoresThePreset)
{
    EXPECT_EQ(m_character->GetAppearance().GetPresetId(), 0) << "the character shows the edited look";
    const bool left = tScreenCustomiseMenu::GetEdited().IsLeftHanded();
    tScreenCustomiseMenu::ToggleHand();
    EXPECT_TRUE(tScreenCustomiseMenu::IsModelUpdatePending());
    EXPECT_EQ(tScreenCustomiseMenu::GetDS()->Vars().GetInt(0x4C656E31u), left ? 0 : 1);
    ASSERT_FALSE(m_character->IsLoading());
    tScreenCustomiseMenu::OnPostScreenReady();
    EXPECT_FALSE(tScreenCustomiseMenu::IsModelUpdatePending());
    EXPECT_EQ(m_character->IsLeftHanded(), !left) << "the rebuild took the new hand";
    tScreenCustomiseMenu::OnLoseFocus(nullptr);
    EXPECT_EQ(m_character->GetAppearance().GetPresetId(), 2);
    EXPECT_EQ(m_saves->GetProfile(1)->GetAppearance().IsLeftHanded(), left);
    EXPECT_FALSE(m_saves->IsSaveRequested());
}

// Confirming writes the look into the current profile only and asks for
// one save.
TEST_F(CustomiseScreenTest, ConfirmWritesOnlyTheCurrentProfile)
{
    const tTWAppearance other = m_saves->GetProfile(0)->GetAppearance();
    tScreenCustomiseMenu::ChangeOption(1, 1);
    tScreenCustomiseMenu::Confirm();
    EXPECT_TRUE(m_saves->IsSaveRequested());
    EXPECT_FALSE(tScreenCustomiseMenu::IsChanged());
    EXPECT_EQ(std::memcmp(&m_saves->GetProfile(1)->GetAppearance(), &tScreenCustomiseMenu::GetEdited(),
                          sizeof(tTWAppearance)),
              0);
    EXPECT_EQ(std::memcmp(&m_saves->GetProfile(0)->GetAppearance(), &other, sizeof(tTWAppearance)), 0);
    EXPECT_EQ(m_saves->GetProfile(1)->GetAppearance().GetEntry(1)->variation, 2);
}

// A typed name asks first: "answer_no" keeps the stored name, "answer_yes"
// takes the new one and asks for a save; an empty name asks nothing.
TEST_F(CustomiseScreenTest, RenamingAsksAndOnlyYesRenames)
{
    Rename("Bob");
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    EXPECT_STREQ(ScreenController_GetDialog().text, FrontEnd_Text("question_rename", false));
    tScreenCustomiseMenu::RenameDialogCallbackFunc(nullptr);  // no answer: as "answer_no"
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    EXPECT_STREQ(m_saves->GetProfile(1)->GetNameText(), "Ann");
    EXPECT_STREQ(tScreenCustomiseMenu::GetPlainName(), "Ann");
    EXPECT_FALSE(m_saves->IsSaveRequested());

    Rename("Bob");
    tScreenCustomiseMenu::OnRenameAnswer(2);
    EXPECT_STREQ(m_saves->GetProfile(1)->GetNameText(), "Bob");
    EXPECT_STREQ(m_saves->GetProfile(0)->GetNameText(), "Other");
    EXPECT_TRUE(m_saves->IsSaveRequested());

    Rename("");
    EXPECT_FALSE(ScreenController_IsDialogOpen()) << "an empty name asks nothing";
    EXPECT_STREQ(tScreenCustomiseMenu::GetPlainName(), "Bob");
}

// The display form doubles "{" and "[" and never runs past its buffer.
TEST(CustomiseNames, DisplayFormDoublesMarkupWithinItsBuffer)
{
    char out[tScreenCustomiseMenu::kDisplaySize];
    std::memset(out, 'x', sizeof out);
    const std::string brackets(45, '[');
    Customise_DoubleMarkup(out, sizeof out, brackets.c_str(), 45);
    EXPECT_EQ(std::strlen(out), 46u);
    Customise_DoubleMarkup(out, sizeof out, "a{b", 45);
    EXPECT_STREQ(out, "a{{b");
    char tiny[4];
    Customise_DoubleMarkup(tiny, sizeof tiny, "{{{{", 45);
    EXPECT_STREQ(tiny, "{{{");
}

}  // namespace
