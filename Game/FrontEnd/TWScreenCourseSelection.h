#pragma once
// The course selection screen "//MenuLib/Main/course_selection_menu": the
// last menu before a round. The player picks a course on the carousel and
// sets the round's options (weather, wind, computer level, tees, pins,
// the two option bytes and the holes); the choices go straight into the game
// settings, and continue starts the round. In a one-player challenge or
// tournament the carousel walks the career's stages instead: a challenge
// starts from the stage's list of four, a tournament from continue.

#include "MenuLib/MLDataSource.h"

#include <cstdint>

class tMLBaseControl;

class tScreenCourseSelectionMenu {
public:
    static constexpr int32_t kOptionRows = 8;
    // Screen data source ids.
    enum : uint32_t {
        kSelectedOptionRow = 34,
        kCourseOn = 48,
        kSelectedCourse = 35,
        kIncDisabled1 = 11,  // row r: 11 + 2r
        kDecDisabled1 = 12,  // row r: 12 + 2r
        kSettingsVis = 28,
        kAIEnabled = 72,
        kMulligansEnabled = 73,
        kChallengeVis = 27,
        kTournamentVis = 29,
        kNumCourses = 32,
        // Row r's value as its text: 80 + r.
        kOptionValue1 = 80,
        kProgressPercent = 40,
        kProgressStr = 41,
        kChalCompleteDriving = 42,  // goal g: 42 + g
        kChalCompleteAll = 46,
        kTourName = 53,
        kTourLength = 54,
        kTourLengthNum = 55,
        kTourWeather1 = 56,  // day d (0-3): 56 + d
        kTourTeePos = 60,
        kTourWind1 = 61,  // day d (0-3): 61 + d
        kTourBestScore = 65,
        kTourBestRank = 66,
        kTourObjective = 67,
        kTourObjectiveCompleted = 68,
        kTourObjectiveCheck = 69,
        kTourLeaderboardsVis = 70,
        kTourHintVis = 71,
    };
    // Challenge list ids.
    enum : uint32_t { kChecked = 36, kTitleStr = 37, kStatus = 38, kScoreStr = 39 };
    // Option table ids.
    enum : uint32_t { kOptionName = 9, kOptionIndex = 10, kNumOptions = 33 };
    // Carousel ids.
    enum : uint32_t {
        kCourseName = 1,
        kCourseDesc = 2,
        kCourseBmp = 4,
        kCourseBmp2 = 5,
        kCourseLogo = 6,
        kCourseID = 7,
        kCourseLocked = 30,
        kCourseSel = 49,
        kCourseVis = 50,
        kSettingsContinue = 31,
        kDisablePrev = 51,
        kDisableNext = 52,
        kCourseIsDLC = 74,
    };

    // The option table: one row per option row, its value and its text.
    class tCourseSettingsDS : public tMLDS {
    public:
        using tMLDS::tMLDS;
        int32_t GetRowCount(int32_t parentRow) override;
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
    };
    // The four challenges of the selected stage.
    class tChallengeSelectionDS : public tMLDS {
    public:
        using tMLDS::tMLDS;
        int32_t GetRowCount(int32_t parentRow) override;
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
    };
    // The carousel of the course database's courses.
    class tCourseSelectionDS : public tMLDS {
    public:
        using tMLDS::tMLDS;
        int32_t GetRowCount(int32_t parentRow) override;
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
    };

    static void Init();
    static void BindScreen();
    static tMLDS* GetDS();
    static tMLDS* GetOptionsDS();
    static tMLDS* GetCoursesDS();

    // Choice count of an option row (0 outside the rows) and its text key.
    static int32_t GetOptionCount(int32_t row);
    static const char* GetOptionKey(int32_t row, int32_t value);
    static int32_t GetOptionValue(int32_t row);
    static int32_t GetCursorRow();
    static int32_t GetSelectedCourse();
    static bool IsContinueRequested();

    static void StepOption(int32_t row, int32_t step);
    static void SelectOptionRow(int32_t row);
    static void StepCourse(int32_t step);
    static void RefreshPanel();
    static void FillCarousel(int32_t row);
    static bool CanContinue();

    // Screen events; the actions, by the control's row and the action kind.
    static void OnOpen();
    static void OnGainFocus(bool steppedBack);
    static void OnPostReadInput();
    static void IncOption(int32_t row, int32_t kind, int32_t slot);
    static void DecOption(int32_t row, int32_t kind, int32_t slot);
    static void OptionRowAction(int32_t row, int32_t kind, int32_t slot);
    static void CourseAction(int32_t index, int32_t kind, int32_t slot);
    static void Continue(int32_t kind, int32_t slot);

    // The career: stages on the carousel (one-player challenge or tournament).
    static tMLDS* GetChallengesDS();
    static bool IsEventView();
    static void FillChallenge(int32_t row);
    static void RefreshTournamentPanel();
    // The challenge list's row: kind 0 or 5 selects it, kind 0 also starts it.
    static void ChallengeAction(int32_t row, int32_t kind, int32_t slot);
    // Starts the challenge under the cursor when it is unlocked.
    static void StartChallenge(int32_t slot);
    // Game type 1 or 2 in a one-player game.
    static void SwitchGameType(int32_t mode, int32_t kind);
    static bool IsStartPending();
    // Training from the player slots: one player on the slot's pad, brookmoor's
    // lesson tees, and the start asked for at once.
    static void StartTraining(int32_t slot);
    // The start asked for, run from the screen that asked when this screen
    // is not the one open.
    static void RunStart();
    static int32_t GetChallengeRow();
};
