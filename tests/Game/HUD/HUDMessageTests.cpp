// The HUD's captions: which message a ball at rest gives, how long a message
// lives and when its cue plays, the caption's font size, and the texts put
// into the message templates; the intro panel's caption timing.

#include "Game/DB/TWDBText.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/HUD/TWHUD.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One row of the rest-message table: the facts fed in, the id expected back, and the value
// expected in the bool the chooser fills through its pointer. The label is printed when a check on
// the row fails.
struct tRestCase {
    const char* what;
    tTWHUDRestFacts facts;
    int32_t id;
    bool gir;
};

// The strokes value leaves out the shot that has just come to rest, so Rest(4, 2, true, false) is
// a par 4 holed with stroke 3, one under. Fields not set here keep what the type itself gives
// them, and rows that need others change them through With.
tTWHUDRestFacts Rest(int32_t par, int32_t strokes, bool inCup, bool onGreen)
{
    tTWHUDRestFacts f;
    f.par = par;
    f.strokes = strokes;
    f.inCup = inCup;
    f.onGreen = onGreen;
    return f;
}

// Works on its own copy of the facts and returns it, so a change stays within one row. The
// callable has to take its argument by reference, or its edit would be lost.
template <class F>
tTWHUDRestFacts With(tTWHUDRestFacts f, F change)
{
    change(f);
    return f;
}

}  // namespace

TEST(HUDMessages, BallAtRestGivesTheMessageOfItsHoleAndStroke)
{
    using namespace twhud_msg;
    // The rows also fix which rule wins. A holed tee shot is a hole in one whatever the par, water
    // beats a ball in the cup, and a penalty beats a ball on the green. Green in regulation needs
    // the green reached in par minus two: on a par 5 stroke 3 counts and stroke 4 gives the pin
    // distance. Seven strokes on a par 4, three over, give no message.
    const tRestCase cases[] = {
        {"par 4 holed with the third stroke", Rest(4, 2, true, false), kBirdie, false},
        {"holed tee shot on a par 5", Rest(5, 0, true, false), kHoleInOne, false},
        {"holed tee shot on a par 3", Rest(3, 0, true, false), kHoleInOne, false},
        {"par 4 holed for a triple bogey", Rest(4, 6, true, false), kNone, false},
        {"par 5 holed for a double eagle", Rest(5, 1, true, false), kDoubleEagle, false},
        {"par 5 on the green after stroke 2", Rest(5, 1, false, true), kGreenInRegulation, true},
        {"par 5 on the green after stroke 3", Rest(5, 2, false, true), kGreenInRegulation, true},
        {"par 5 on the green after stroke 3, already said",
         With(Rest(5, 2, false, true), [](auto& f) { f.girShown = true; }), kPinDistance, false},
        {"par 5 on the green after stroke 4", Rest(5, 3, false, true), kPinDistance, false},
        {"training in the cup", With(Rest(4, 2, true, false), [](auto& f) { f.gameMode = 5; }),
         kTutorialHoledOut, false},
        {"training on the green", With(Rest(5, 1, false, true), [](auto& f) { f.gameMode = 5; }), kPinDistance,
         false},
        {"water before the cup", With(Rest(4, 2, true, false), [](auto& f) { f.water = true; }), kWaterHazard,
         false},
        {"penalty", With(Rest(4, 2, false, true), [](auto& f) { f.penalty = true; }), kOutOfBounds, false},
        {"a drive off the green", With(Rest(4, 0, false, false), [](auto& f) { f.clubType = 9; }),
         kDriveDistance, false},
        {"an iron off the green", With(Rest(4, 1, false, false), [](auto& f) { f.clubType = 3; }), kNone, false},
        {"driving challenge holed",
         With(Rest(4, 0, true, false), [](auto& f) { f.plainChallenge = true, f.challenge = 0; }), kHoleInOne,
         false},
        {"putting challenge holed",
         With(Rest(4, 0, true, false), [](auto& f) { f.plainChallenge = true, f.challenge = 2; }), kHoledOut,
         false},
        {"approach challenge short",
         With(Rest(4, 0, false, true), [](auto& f) { f.plainChallenge = true, f.challenge = 1; }), kPinDistance,
         false},
        {"driving challenge short",
         With(Rest(4, 0, false, false), [](auto& f) { f.plainChallenge = true, f.challenge = 0; }),
         kDriveDistance, false},
    };
    for (const tRestCase& c : cases) {
        // Reset for each row, so a true left by an earlier row can't pass for this row's answer.
        bool gir = false;
        EXPECT_EQ(TWHUDMessages_ChooseRestMessage(c.facts, &gir), c.id) << c.what;
        EXPECT_EQ(gir, c.gir) << c.what;
    }
    EXPECT_STREQ(TWHUDMessages_GetKey(kBirdie), "ingame_hudmessage_nice_birdie");
    EXPECT_STREQ(TWHUDMessages_GetCue(kBirdie), "UI_HUD_BIRDIE#");
    EXPECT_EQ(TWHUDMessages_GetCue(kPinDistance), nullptr);
    // The putt's chance by the score it would make.
    EXPECT_EQ(TWHUDMessages_PuttChance(-1), kForBirdie);
    // The argument is the score against par if the putt drops: two under is an eagle chance, level
    // is a par putt, and one over gives no caption.
    EXPECT_EQ(TWHUDMessages_PuttChance(-2), kEagleChance);
    EXPECT_EQ(TWHUDMessages_PuttChance(0), kParPutt);
    EXPECT_EQ(TWHUDMessages_PuttChance(1), kNone);
}

TEST(HUDMessages, AMessageFadesInHoldsAndFadesOutPlayingItsCueOnce)
{
    // The play counter runs on across messages, so the test compares with its starting value and
    // not with zero.
    const uint32_t plays = TWHUDMessages_GetCuePlays();
    TWHUDMessages_ShowById(twhud_msg::kBirdie);
    EXPECT_EQ(TWHUDMessages_GetCurrent(), twhud_msg::kBirdie);
    int frames = 0, cueAt = -1;
    // The current id drops below zero once the message has run out. The cap of 1000 updates ends
    // the loop if that never happens.
    while (TWHUDMessages_GetCurrent() >= 0 && frames < 1000) {
        TWHUDMessages_Update();
        ++frames;
        // Keeps only the first update at which the counter moved; frames is already incremented,
        // so the count starts at 1.
        if (cueAt < 0 && TWHUDMessages_GetCuePlays() != plays)
            cueAt = frames;
    }
    // 0.5 s in, 1.0 s held, 0.7 s out in refresh periods (a 60th of a
    // second without a display).
    const float rate = PXScreen_GetRefreshRate() > 0.2f ? PXScreen_GetRefreshRate() : 60.0f;
    // At 60 Hz this is 2.2 * 60 = 132 updates, and 127 to 137 pass.
    EXPECT_NEAR(frames, 2.2f * rate, 5.0f) << rate;
    EXPECT_EQ(TWHUDMessages_GetCuePlays(), plays + 1);
    EXPECT_STREQ(TWHUDMessages_GetLastCue(), "UI_HUD_BIRDIE#");
    // Halfway through the first layer's fade.
    EXPECT_NEAR(cueAt, 0.25f * rate, 2.0f) << rate;
    // A message without a cue plays none.
    TWHUDMessages_ShowById(twhud_msg::kPinDistance);
    // At 60 Hz a message lasts about 132 updates, so 200 run past its end.
    for (int i = 0; i < 200; ++i)
        TWHUDMessages_Update();
    EXPECT_EQ(TWHUDMessages_GetCuePlays(), plays + 1);
    EXPECT_EQ(TWHUDMessages_GetCurrent(), -1);
}

TEST(HUDMessages, TextsAreCutAndMissingKeysShowThemselves)
{
    TWHUDMessages_ShowById(twhud_msg::kBirdie);
    EXPECT_STREQ(TWHUDMessages_GetCurrentText(), "ingame_hudmessage_nice_birdie");
    EXPECT_STREQ(TWHUDMessages_GetText(77), "NOT FOUND");
    // 62 letters then a two-byte character: cut before it.
    std::string longText(62, 'a');
    // The two-byte character takes bytes 63 and 64. Keeping 63 bytes would leave its first half
    // alone, so the expected length is 62. The hex escape ends at the 't' because that is no hex
    // digit; a letter from a to f there would be read into the escape.
    longText += "\xC3\xA9tail";
    TWHUDMessages_Show(twhud_msg::kPar, longText.c_str());
    EXPECT_EQ(std::strlen(TWHUDMessages_GetCurrentText()), 62u);
    TWHUDMessages_ClearCurrent();
    EXPECT_EQ(TWHUDMessages_GetCurrent(), -1);
    // The caption's size by the screen's height.
    EXPECT_EQ(TWHUDMessages_FontSizeFor(17, 1080), 17);
    // 17 * 720 / 1080 is 11.33, cut to 11. At 600 the same sum would give 9, yet 7 is expected, so
    // low screens don't follow plain scaling. The last check keeps a size of 1 from shrinking to
    // 0.
    EXPECT_EQ(TWHUDMessages_FontSizeFor(17, 720), 11);
    EXPECT_EQ(TWHUDMessages_FontSizeFor(17, 600), 7);
    EXPECT_EQ(TWHUDMessages_FontSizeFor(1, 480), 1);
}

// A template's first "%s" takes the text; "%%" is a percent and any other
// '%' stands as written; one without a "%s" is refused (the caller shows the
// text alone).
TEST(HUDMessages, TemplatesTakeTheTextAtTheirFirstPlace)
{
    struct {
        const char* format;
        bool ok;
        const char* out;
    } const cases[] = {
        {"Drive %s", true, "Drive 250 yd"},
        {"%s to the pin", true, "250 yd to the pin"},
        {"100%% %s", true, "100% 250 yd"},
        {"Drive %d", false, ""},
        {"no text", false, ""},
        {"%s and %s", true, "250 yd and %s"},
        {"%n%s %5s%", true, "%n250 yd %5s%"},
    };
    for (const auto& c : cases) {
        // Starts non-empty, so the refused rows prove that a refusal also empties the buffer.
        char out[32] = "x";
        // In the last row "%n", "%5s" and the closing '%' stay as written, and only the exact "%s"
        // takes the text.
        EXPECT_EQ(TWText_FormatString(out, sizeof out, c.format, "250 yd"), c.ok) << c.format;
        EXPECT_STREQ(out, c.out) << c.format;
    }
    // Seven characters and the terminator fit, so "Drive 250 yd" ends after the 2. Cutting still
    // counts as success; only a template without a place for the text returns false.
    char small[8];
    EXPECT_TRUE(TWText_FormatString(small, sizeof small, "Drive %s", "250 yd"));
    EXPECT_STREQ(small, "Drive 2");
}

namespace {

// Builds the HUD on a freshly reset menu manager for each test and takes it down again, so caption
// state doesn't carry over.
class HUDIntroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TWHUD_RegisterMenuFunctions();
        tMLMenuManager::Get()->Reset();
        m_screen = tMLScreen::Find("//MenuLib/Main/hud", true);
        TWHUD_Create();
        m_intro = tTWHUDIntroComponent::Find();
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with a partly finished setup.
        ASSERT_NE(m_intro, nullptr);
    }
    void TearDown() override
    {
        // The pause state is set through a free function and not held by the fixture, so it is put
        // back whatever the test body left.
        TWHUD_SetPauseMenuOpen(false);
        tTWHUDEntity::Get()->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        tMLMenuManager::Get()->Reset();
        if (m_screen)
            m_screen->Release();
    }
    // Joins the three visibility flags in the order hole, course, player: "100" means that only
    // the hole caption shows.
    std::string Shown() const
    {
        tPXVars* v = tTWHUDIntroComponent::GetVars();
        return std::to_string(v->GetInt(8)) + std::to_string(v->GetInt(4)) + std::to_string(v->GetInt(9));
    }
    tMLScreen* m_screen = nullptr;
    tTWHUDIntroComponent* m_intro = nullptr;
};

}  // namespace

TEST_F(HUDIntroTest, HoleCaptionThenCourseCaptionThenNothing)
{
    m_intro->StartIntro();
    EXPECT_EQ(Shown(), "100");
    // 4 s of hole caption in eighths, then the switch.
    for (int i = 0; i < 32; ++i)
        m_intro->UpdateIntro(0.125f);
    // 32 steps of 0.125 s make exactly 4 s, with no rounding since an eighth is exact in binary.
    // The caption still shows at the limit and gives way only on the step beyond it.
    EXPECT_EQ(Shown(), "100");
    m_intro->UpdateIntro(0.125f);
    EXPECT_EQ(Shown(), "010");
    // 64 steps are 8 s counted from the switch, not from StartIntro; again the caption lasts
    // through the limit and goes one step later.
    for (int i = 0; i < 64; ++i)
        m_intro->UpdateIntro(0.125f);
    EXPECT_EQ(Shown(), "010");
    m_intro->UpdateIntro(0.125f);
    EXPECT_EQ(Shown(), "000");
    // The player caption, hidden by the pause menu when republished.
    m_intro->StartPlayerIntro();
    EXPECT_EQ(Shown(), "001");
    TWHUD_SetPauseMenuOpen(true);
    m_intro->PublishVisibility();
    EXPECT_EQ(Shown(), "000");
    // Pausing only masks the published flag. The caption comes back on the next publish and still
    // has its full 8 s of updates to run.
    TWHUD_SetPauseMenuOpen(false);
    m_intro->PublishVisibility();
    EXPECT_EQ(Shown(), "001");
    for (int i = 0; i < 64; ++i)
        m_intro->UpdatePlayerIntro(0.125f);
    EXPECT_EQ(Shown(), "001");
    m_intro->UpdatePlayerIntro(0.125f);
    EXPECT_EQ(Shown(), "000");
    // Whole yards, truncated.
    EXPECT_EQ(tTWHUDIntroComponent::FlagDistanceYards(400.0f * 91.44f), 400);
    // The input is in centimetres, 91.44 to the yard; 400.9 yards gives 400, where rounding would
    // give 401.
    EXPECT_EQ(tTWHUDIntroComponent::FlagDistanceYards(400.9f * 91.44f), 400);
}

namespace {
// The dialog's callbacks capture nothing, so they count in variables at namespace scope, which the
// test zeroes before use.
int g_dialogYes = 0, g_dialogNo = 0;
}  // namespace

TEST(HUDConfirmDialog, ShowsTheKeysTextsAndRunsTheChosenAnswerOnce)
{
    tPXVars* v = tTWHUDConfirmDialog::GetVars();
    ASSERT_NE(v, nullptr);
    g_dialogYes = g_dialogNo = 0;
    // Each answer is a text followed by its callback: yes, no, then cancel. The cancel text is
    // given here but its callback is null, and the callback alone decides whether the button
    // shows.
    tTWHUDConfirmDialog::Show(
        "no_such_question", "answer_yes", [] { ++g_dialogYes; }, "answer_no", [] { ++g_dialogNo; }, "hidden",
        nullptr);
    EXPECT_TRUE(tTWHUDConfirmDialog::IsAsking());
    EXPECT_STREQ(v->GetString(1), "no_such_question");
    EXPECT_EQ(v->GetInt(5), 0) << "no cancel callback, no cancel button";
    EXPECT_EQ(v->GetInt(6), 1);
    // Turned off first so that the later check proves that answering allows pausing again.
    ScreenController_SetPauseAllowed(false);
    tTWHUDConfirmDialog::Answer(0);
    EXPECT_EQ(g_dialogYes, 1);
    EXPECT_EQ(g_dialogNo, 0);
    EXPECT_EQ(v->GetInt(6), 0);
    EXPECT_FALSE(tTWHUDConfirmDialog::IsAsking());
    EXPECT_TRUE(ScreenController_IsPauseAllowed());
    // The cancel button shows with a callback; an answer without one calls
    // nothing.
    tTWHUDConfirmDialog::Show("q", "y", nullptr, "n", [] { ++g_dialogNo; }, "c", [] { ++g_dialogNo; });
    EXPECT_EQ(v->GetInt(5), 1);
    // Yes has no callback this time. The unchanged counts show that neither the previous
    // question's yes callback nor another answer's runs in its place.
    tTWHUDConfirmDialog::Answer(0);
    EXPECT_EQ(g_dialogYes, 1);
    EXPECT_EQ(g_dialogNo, 0);
    // A message past its buffer is cut on a character boundary.
    const std::string longKey(1100, 'm');
    tTWHUDConfirmDialog::Show(longKey.c_str(), "y", nullptr, "n", nullptr, "c", nullptr);
    // 1023 bytes and the terminator fill a buffer of 1024.
    EXPECT_EQ(std::strlen(v->GetString(1)), 1023u);
    // The dialog's texts are the process's: the next test starts with a
    // plain question answered.
    tTWHUDConfirmDialog::Show("q", "y", nullptr, "n", nullptr, "c", nullptr);
    tTWHUDConfirmDialog::Answer(1);
}
