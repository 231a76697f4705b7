// The course selection screen: its option rows and their arrows, the course
// carousel, locked and downloaded courses, and how entering the screen
// treats the selection.

#include "../DB/DBTestFolder.h"

#include "Game/DB/TWCourseDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenCourseSelection.h"
#include "Game/settings/TWGameSettings.h"

#include "MenuLib/MLMenu.h"

#include <gtest/gtest.h>

namespace {

using tCS = tScreenCourseSelectionMenu;

int g_courseSelTestRounds = 0;
void CourseSelTestStartRound()
{
    ++g_courseSelTestRounds;
}

class CourseSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Open());
        m_settings = tTWSettingsEntity::GetGameSettings();
        tTWCourseDB::Get()->Clear();
        const std::string file = m_folder.File(
            "cs_courses.xml",
            "<CourseDB>"
            "<Course id=\"1\" name=\"course_a\" path=\"brookmoor\" locked=\"false\"/>"
            "<Course id=\"2\" name=\"course_b\" path=\"brookmoor\" locked=\"true\"/>"
            "<Course id=\"13\" name=\"course_c\" path=\"brookmoor\" locked=\"false\"/>"
            "</CourseDB>");
        ASSERT_TRUE(tTWCourseDB::Get()->Load(file.c_str()));
        tMLMenuManager::Get()->Reset();
        ASSERT_TRUE(ScreenController_CreateDataSources());
        FrontEnd_SetStartRoundHook(&CourseSelTestStartRound);
        g_courseSelTestRounds = 0;
        tTWSettingsEntity::GetGameSettings() = tTWGameSettings();
    }
    void TearDown() override
    {
        FrontEnd_SetStartRoundHook(nullptr);
        tTWCourseDB::SetUnlockAll(false);
        tTWCourseDB::Get()->Clear();
        tTWSettingsEntity::GetGameSettings() = m_settings;
        tMLMenuManager::Get()->Reset();
        m_folder.Close();
    }
    static int32_t Screen(uint32_t id) { return tCS::GetDS()->Vars().GetInt(id); }
    static int32_t Carousel(uint32_t id) { return tCS::GetCoursesDS()->Vars().GetInt(id); }
    static void Enter(bool steppedBack)
    {
        if (!steppedBack)
            tCS::OnOpen();
        tCS::OnGainFocus(steppedBack);
    }
    tDBTestFolder m_folder;
    tTWGameSettings m_settings;
};

TEST_F(CourseSelectionTest, OnlyTheCursorRowsArrowsAreLiveAndTheWeatherRowStopsAtItsEnds)
{
    Enter(false);
    struct Case {
        int32_t step;
        int32_t weather;
        int32_t incDisabled, decDisabled;
    };
    // From the default clear sky: left stops, right twice reaches overcast
    // and stops there.
    const Case cases[] = {{0, 0, 0, 1}, {-1, 0, 0, 1}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 2, 1, 0}, {-1, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        if (c.step > 0)
            tCS::IncOption(0, 0, 0);
        if (c.step < 0)
            tCS::DecOption(0, 0, 0);
        EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_weather, c.weather);
        EXPECT_EQ(Screen(tCS::kIncDisabled1), c.incDisabled);
        EXPECT_EQ(Screen(tCS::kDecDisabled1), c.decDisabled);
        for (int32_t row = 1; row < tCS::kOptionRows; ++row) {
            EXPECT_EQ(Screen(tCS::kIncDisabled1 + 2 * uint32_t(row)), 1) << row;
            EXPECT_EQ(Screen(tCS::kDecDisabled1 + 2 * uint32_t(row)), 1) << row;
        }
    }
    // Out-of-range rows do nothing.
    tCS::IncOption(8, 0, 0);
    tCS::IncOption(-1, 0, 0);
    tCS::OptionRowAction(9, 0, 0);
    EXPECT_EQ(tCS::GetCursorRow(), 0);
}

TEST_F(CourseSelectionTest, HolesAboveSevenShowAsAllAndThePinRowIsOffInEventTypesButAHeldDirectionSteps)
{
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    for (int32_t mode : {0, 1, 2, 3, 5}) {
        SCOPED_TRACE(mode);
        s = tTWGameSettings();
        s.m_gameMode = mode;
        s.m_holes = 9;
        s.m_holePosition = 0;
        tCS::OnGainFocus(true);
        EXPECT_EQ(tCS::GetOptionValue(7), 0) << "holes above 7 show as all";
        tCS::OptionRowAction(4, 0, 0);
        ASSERT_EQ(tCS::GetCursorRow(), 4);
        const bool off = mode >= 1 && mode <= 3;
        EXPECT_EQ(Screen(tCS::kIncDisabled1 + 8), off ? 1 : 0);
        // A held right on the row steps it whatever its arrows show.
        tMLMenuManager::Get()->SetSlotHeld(0, 0x2u);
        tCS::OptionRowAction(4, 16, 0);
        EXPECT_EQ(s.m_holePosition, 1);
        EXPECT_EQ(tMLMenuManager::Get()->GetSlotHeld(0), 0u);
        tCS::OptionRowAction(0, 0, 0);
    }
}

TEST_F(CourseSelectionTest, TheCarouselStopsAtItsEndsAStepBackKeepsTheSelectionAndAForwardEntryReturnsToTheFirst)
{
    Enter(false);
    EXPECT_EQ(tCS::GetSelectedCourse(), 0);
    tCS::StepCourse(-1);
    EXPECT_EQ(tCS::GetSelectedCourse(), 0) << "left at index 0 does nothing";
    tCS::FillCarousel(0);
    EXPECT_EQ(Carousel(tCS::kDisablePrev), 1);
    tCS::StepCourse(1);
    tCS::StepCourse(1);
    tCS::StepCourse(1);
    EXPECT_EQ(tCS::GetSelectedCourse(), 2);
    EXPECT_EQ(Screen(tCS::kCourseOn), 2);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_courseId, 13);
    tCS::FillCarousel(2);
    EXPECT_EQ(Carousel(tCS::kDisableNext), 1);
    EXPECT_EQ(Carousel(tCS::kCourseIsDLC), 1) << "course 13 is downloaded content";
    EXPECT_EQ(Carousel(tCS::kCourseID), 3);
    tCS::FillCarousel(0);
    EXPECT_EQ(Carousel(tCS::kCourseIsDLC), 0);
    // Out-of-range carousel indexes do nothing; a direction is ignored.
    tCS::CourseAction(3, 0, 0);
    tCS::CourseAction(-1, 0, 0);
    tCS::CourseAction(0, 16, 0);
    EXPECT_EQ(tCS::GetSelectedCourse(), 2);
    Enter(true);
    EXPECT_EQ(tCS::GetSelectedCourse(), 2) << "a step back keeps the selection";
    Enter(false);
    EXPECT_EQ(tCS::GetSelectedCourse(), 0) << "a forward entry returns to the first";
    EXPECT_EQ(Screen(tCS::kNumCourses), 3);
}

TEST_F(CourseSelectionTest, ALockedCourseCannotContinueUnlessAllIsUnlockedAndContinueStartsTheRound)
{
    Enter(false);
    tCS::StepCourse(1);
    tCS::FillCarousel(1);
    EXPECT_EQ(Carousel(tCS::kCourseLocked), 1);
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 0);
    tCS::Continue(0, 0);
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 0);
    tTWCourseDB::SetUnlockAll(true);
    tCS::FillCarousel(1);
    EXPECT_EQ(Carousel(tCS::kSettingsContinue), 1);
    tCS::Continue(0, 0);
    EXPECT_TRUE(tCS::IsContinueRequested());
    tCS::OnPostReadInput();
    EXPECT_EQ(g_courseSelTestRounds, 1);
    EXPECT_FALSE(tCS::IsContinueRequested());
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_courseId, 2);
}

}  // namespace
