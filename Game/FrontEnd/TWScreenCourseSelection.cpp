/*
 * Drives the course selection screen in its two forms: a plain list of courses with eight round
 * options, or an event view listing the challenge database's stages. Menu actions arrive at
 * callbacks that pass the control's row to the class, which changes the game settings and one
 * shared state struct, then rewrites the data sources. A start is not immediate: Continue, a
 * challenge row or training sets a request, and the input event retries it until a recorded start
 * finds its session started or ending. Then the choices go to the profile and the round begins.
 * Init has to run before the sources can show anything.
 */
#include "Game/FrontEnd/TWScreenCourseSelection.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWControllerSlot.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWScreenGolferMenu.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWGameSettings.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t kCourseSelLeft = 0x1u;
constexpr uint32_t kCourseSelRight = 0x2u;
constexpr uint32_t kCourseSelAccept = 0x10u;

// In these lists the index is the value stored in the settings, so the order must not change:
// weather 2 reads course_weather_overcast.
const char* const kCourseSelWeather[] = {"course_weather_clear_sky", "course_weather_cloudy", "course_weather_overcast"};
const char* const kCourseSelWind[] = {"course_wind_no_wind", "course_wind_light_breeze", "course_wind_windy",
                                      "course_wind_gale"};
const char* const kCourseSelLevel[] = {"course_ai_beginner", "course_ai_novice", "course_ai_amateur", "course_ai_pro",
                                       "course_ai_legend"};
const char* const kCourseSelTee[] = {"course_tee_pos _ladies", "course_tee_pos _club", "course_tee_pos _championship"};
const char* const kCourseSelPin[] = {"course_pin1", "course_pin2", "course_pin3"};
const char* const kCourseSelOnOff[] = {"off", "on"};
const char* const kCourseSelHoles[] = {"course_num_holes_all",     "course_num_holes_front9", "course_num_holes_back9",
                                       "course_num_holes_random9", "course_num_holes_odd",    "course_num_holes_even",
                                       "course_num_holes_random3", "course_num_holes_random6"};

struct tCourseSelRow {
    const char* const* keys;
    int32_t count;
};
// One entry per option row, in the order that CourseSelStore, CourseSelCopyFromSettings and the
// screen variables use. Each count must equal its list's length, as it is the bound used for
// stepping and lookup. Rows 5 and 6 share the on/off list, and GetOptionKey recognises them by
// that pointer.
const tCourseSelRow kCourseSelRows[tScreenCourseSelectionMenu::kOptionRows] = {
    {kCourseSelWeather, 3}, {kCourseSelWind, 4},   {kCourseSelLevel, 5}, {kCourseSelTee, 3},
    {kCourseSelPin, 3},     {kCourseSelOnOff, 2}, {kCourseSelOnOff, 2}, {kCourseSelHoles, 8},
};

// A start asked for: a tournament or a challenge row, from a menu slot's pad.
struct tCourseSelStart {
    uint8_t pending = 0;
    int32_t challengeRow = 0;  // a cleared request plays the stage's first challenge
    int32_t slot = 0;
    int32_t pad = 0;
};

// One instance serves the whole screen. Its char buffers back the string variables, so the texts
// stay in place after the functions that format them return.
struct tCourseSelState {
    tMLDS* ds = nullptr;
    tScreenCourseSelectionMenu::tCourseSettingsDS* options = nullptr;
    tScreenCourseSelectionMenu::tCourseSelectionDS* courses = nullptr;
    tScreenCourseSelectionMenu::tChallengeSelectionDS* challenges = nullptr;
    // The challenge row last acted on. Unlike start.challengeRow it is not reset when the screen
    // opens again.
    int32_t challengeRow = 0;
    tCourseSelStart start;
    char progress[16] = {};
    char scores[4][40] = {};
    char tourLength[64] = {};
    char bestScore[16] = {};
    char objective[128] = {};
    // A copy of the option fields, so a change must go both here and, through CourseSelStore, into
    // the settings.
    int32_t values[tScreenCourseSelectionMenu::kOptionRows] = {};
    int32_t cursorRow = 0;
    int32_t selected = 0;
    // The entry left by the last step; FillCarousel keeps it visible along with the new one.
    int32_t previous = 0;
    // Handed from GetRowCount to FillRow of the settings source.
    int32_t drawnRow = 0;
    uint8_t continueRequested = 0;
};
tCourseSelState g_courseSel;

bool CourseSelRowValid(int32_t row)
{
    return row >= 0 && row < tScreenCourseSelectionMenu::kOptionRows;
}

// The settings field an option row writes.
void CourseSelStore(int32_t row, int32_t value)
{
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    // Must mirror the field order in CourseSelCopyFromSettings, or a step would write a different
    // setting from the one shown. A row outside 0 to 7 writes nothing.
    switch (row) {
    case 0: s.m_weather = value; break;
    case 1: s.m_windStrength = value; break;
    case 2: s.m_skillLevel = value; break;
    case 3: s.m_teePosition = value; break;
    case 4: s.m_holePosition = value; break;
    case 5: s.m_mulligans = uint8_t(value); break;
    case 6: s.m_courseOption2 = uint8_t(value); break;
    case 7: s.m_holes = value; break;
    default: break;
    }
}

// Loads the eight option values. The correction at the end changes the shown copy only: a stored
// holes code of 9 shows as 0, stays 9 in the settings, and is replaced by 1 at the first step up.
void CourseSelCopyFromSettings()
{
    const tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    const int32_t fields[tScreenCourseSelectionMenu::kOptionRows] = {
        s.m_weather, s.m_windStrength, s.m_skillLevel, s.m_teePosition, s.m_holePosition,
        s.m_mulligans, s.m_courseOption2, s.m_holes};
    for (int32_t row = 0; row < tScreenCourseSelectionMenu::kOptionRows; ++row)
        g_courseSel.values[row] = fields[row];
    // A holes code this screen does not offer shows as all holes.
    if (g_courseSel.values[7] > 7 || g_courseSel.values[7] < 0)
        g_courseSel.values[7] = 0;
}

bool CourseSelEventMode()
{
    const int32_t mode = tTWSettingsEntity::GetGameSettings().m_gameMode;
    return mode == tTWGameSettings::kModeChallenge || mode == tTWGameSettings::kModeTournament;
}

// Length of the carousel. In the event view it is capped at the number of challenge records, so
// stages beyond that cannot be selected.
int32_t CourseSelCount()
{
    if (tScreenCourseSelectionMenu::IsEventView())
        return std::min(tTWChallengeDB::Get()->GetStageCount(), tTWChallengeComponent::kRecords);
    return tTWCourseDB::Get()->GetCourseCount();
}

// Carousel entry i: stage i's course in the event view, else course i.
const tTWCourseDB::tCourse* CourseSelEntry(int32_t index)
{
    if (tScreenCourseSelectionMenu::IsEventView()) {
        const tTWChallengeDB::tStage* stage = tTWChallengeDB::Get()->GetStageByIndex(index);
        return stage ? stage->GetCourse() : nullptr;
    }
    return tTWCourseDB::Get()->GetCourseByIndex(index);
}

void CourseSelSetEventId(int32_t id)
{
    if (auto* course = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>())
        course->m_eventId = id;
}

// The selected entry may be started: in the event view no event counts as
// unlocked, a tournament asks its record, a challenge's lock is its row's.
bool CourseSelUnlocked()
{
    if (tScreenCourseSelectionMenu::IsEventView()) {
        const int32_t event = tTWSettingsEntity::GetEventId();
        if (event == -1 || tTWSettingsEntity::GetGameSettings().m_gameMode != tTWGameSettings::kModeTournament)
            return true;
        tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent();
        return tournaments && tournaments->IsTournamentUnlocked(event);
    }
    // Outside the event view a missing course counts as unlocked, so it does not block Continue.
    const tTWCourseDB::tCourse* course = tTWCourseDB::Get()->GetCourseByIndex(g_courseSel.selected);
    return !course || !course->IsLocked();
}

// Writes to the screen's own source, turning a null text into an empty one. Before Init the call
// does nothing, and the same goes for CourseSelSetInt.
void CourseSelSetString(uint32_t id, const char* text)
{
    if (g_courseSel.ds)
        g_courseSel.ds->Vars().SetString(id, text ? text : "");
}

void CourseSelSetInt(uint32_t id, int32_t value)
{
    if (g_courseSel.ds)
        g_courseSel.ds->Vars().SetInt(id, value);
}

void CourseSelRefreshScreen()
{
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/course_selection_menu"))
        screen->AddRefreshFlags(10);
}

// Clears both masks, so the press just handled is not taken again, as a press or as a held
// direction, by code that reads the slot afterwards.
void CourseSelSwallow(int32_t slot)
{
    tMLMenuManager::Get()->SetSlotPressed(slot, 0);
    tMLMenuManager::Get()->SetSlotHeld(slot, 0);
}

// No control gives -1, which the range checks in StepOption, SelectOptionRow, CourseAction and
// ChallengeAction reject.
int32_t CourseSelRowOf(tMLBaseControl* control)
{
    return control ? control->GetRowIndex() : -1;
}

void* CourseSelOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenCourseSelectionMenu::OnOpen();
    ScreenController_EnterMenuTree(screen);
    return nullptr;
}
void* CourseSelCloseEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_LeaveMenuTree(screen);
    return nullptr;
}
// Entry mode 2 is passed on as a step back, which keeps the selected entry; any other mode returns
// the carousel to its first entry.
void* CourseSelGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_MoveToScreen(screen, false);
    ScreenController_SetCurrentScreen(3);
    tScreenCourseSelectionMenu::OnGainFocus(MenuLib_GetEntryMode() == 2);
    return nullptr;
}
void* CourseSelInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenCourseSelectionMenu::OnPostReadInput();
    return nullptr;
}
void CourseSelIncAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    tScreenCourseSelectionMenu::IncOption(CourseSelRowOf(control), kind, slot);
}
void CourseSelDecAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    tScreenCourseSelectionMenu::DecOption(CourseSelRowOf(control), kind, slot);
}
void CourseSelRowAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    tScreenCourseSelectionMenu::OptionRowAction(CourseSelRowOf(control), kind, slot);
}
// Both course steps follow one order: move the selection, swallow the press, then refill the
// carousel, whose flags depend on the new selection.
void CourseSelIncCourseAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenCourseSelectionMenu::StepCourse(1);
    CourseSelSwallow(slot);
    tScreenCourseSelectionMenu::FillCarousel(0);
}
void CourseSelDecCourseAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenCourseSelectionMenu::StepCourse(-1);
    CourseSelSwallow(slot);
    tScreenCourseSelectionMenu::FillCarousel(0);
}
void CourseSelCourseAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    tScreenCourseSelectionMenu::CourseAction(CourseSelRowOf(control), kind, slot);
}
void CourseSelContinueAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    tScreenCourseSelectionMenu::Continue(kind, slot);
}
// The leaderboards of the selected event's stage.
int32_t CourseSelOpenLeaderboards(int32_t, int32_t)
{
    // The event is set before the leaderboards open. This runs as the callback of the sign-in
    // check, which is why it takes two unused ints and returns one.
    tScreenLeaderboard::SetTournament(tTWSettingsEntity::GetEventId());
    tScreenGolferMenu::OpenLeaderboards();
    return 0;
}
void CourseSelLeaderboardAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind == 0)
        ScreenController_EnsureSignIn(slot, &CourseSelOpenLeaderboards, nullptr, 0, 0, "account_restricted", false);
}
void CourseSelChallengeAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    tScreenCourseSelectionMenu::ChallengeAction(CourseSelRowOf(control), kind, slot);
}
void CourseSelToTournamentsAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    tScreenCourseSelectionMenu::SwitchGameType(tTWGameSettings::kModeTournament, kind);
}
void CourseSelToChallengeAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    tScreenCourseSelectionMenu::SwitchGameType(tTWGameSettings::kModeChallenge, kind);
}

// Builds the action's full path and binds it. The returned function object is reference counted,
// and its reference is dropped at once because nothing here keeps the pointer.
void CourseSelBind(const char* name, tMLActionFunc::tUserFn fn)
{
    char path[128];
    std::snprintf(path, sizeof path, "//Menulib/Main/course_selection_menu/%s", name);
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

// Player 0 seated for the game: the challenge's two players, or a session
// of one.
void CourseSelPrepareSession(int32_t pad)
{
    tTWSessionComponent* session = tTWSessionComponent::Get();
    if (tTWSettingsEntity::GetGameSettings().m_gameMode == tTWGameSettings::kModeChallenge) {
        // The challenge's players are set up ahead of the hosting below, which is handed player
        // 0's settings.
        if (tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent())
            challenges->SetUpPlayers(pad);
        if (session && session->GetState() == tTWSessionComponent::kEnding)
            return;
    }
    // Hosts only when no slot is taken, so players already seated keep their session.
    if (session && session->CountTakenSlots() == 0)
        session->HostSession(nullptr, tTWSettingsEntity::GetPlayerSettings(0), 1, 0, 0,
                             tTWSettingsEntity::GetGameSettings(), false);
}

// Notes who starts what, without launching. CourseSelStartStep picks the record up once
// continueRequested is set as well.
void CourseSelRecordStart(int32_t row, int32_t slot, int32_t pad)
{
    g_courseSel.start.pending = 1;
    g_courseSel.start.challengeRow = row;
    g_courseSel.start.slot = slot;
    g_courseSel.start.pad = pad;
}

// Continue asked for: a tournament also seats its player first.
void CourseSelRequestStart(int32_t slot, int32_t pad)
{
    // A challenge has already recorded its start in StartChallenge, and recording again here would
    // replace its row with -1. The remaining modes record nothing at this point, so for them
    // CourseSelStartStep launches without waiting for a session.
    if (tTWSettingsEntity::GetGameSettings().m_gameMode == tTWGameSettings::kModeTournament) {
        CourseSelPrepareSession(pad);
        CourseSelRecordStart(-1, slot, pad);
    }
    g_courseSel.continueRequested = 1;
}

void CourseSelLaunch();

// The start: the career event is set up, then the game launches.
void CourseSelStartStep()
{
    tTWSessionComponent* session = tTWSessionComponent::Get();
    const int32_t state = session ? session->GetState() : 0;
    // A recorded start waits here until the session is started or ending. continueRequested stays
    // set meanwhile, so the next input event tries again.
    if (g_courseSel.start.pending && state != tTWSessionComponent::kStarted && state != tTWSessionComponent::kEnding)
        return;
    g_courseSel.start.pending = 0;
    const int32_t mode = tTWSettingsEntity::GetGameSettings().m_gameMode;
    const int32_t pad = g_courseSel.start.pad;
    if (mode == tTWGameSettings::kModeTournament) {
        if (tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent())
            tournaments->StartTournament(tTWSettingsEntity::GetEventId(), pad);
    } else if (mode == tTWGameSettings::kModeChallenge) {
        tTWControllerSlot* opponent = tTWSettingsEntity::GetPlayerSettings(1);
        // The opponent gets the same pad as the player, set before the slot is joined because
        // JoinSlot receives these settings.
        if (opponent)
            opponent->m_inputPort = pad;
        // The slot is emptied first, so the join replaces whoever sat there. A session that is
        // ending is not touched.
        if (session && state != tTWSessionComponent::kEnding) {
            session->ClearSlot(1);
            session->JoinSlot(1, nullptr, opponent, false);
        }
        if (tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent())
            challenges->StartChallenge(tTWSettingsEntity::GetEventId(), g_courseSel.start.challengeRow, pad, false);
    }
    CourseSelLaunch();
}

// Launching: the choices go to the profile with the next save, and the
// round starts on the chosen course.
void CourseSelLaunch()
{
    // Clearing the request ends the retries from OnPostReadInput and RunStart.
    g_courseSel.continueRequested = 0;
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    // Without a profile in use the round still starts, but the choices are not saved.
    if (tTWProfile* profile = saves->GetCurrentProfile(); profile && profile->IsInUse()) {
        profile->GetRules() = tTWSettingsEntity::GetGameSettings();
        saves->RequestSave(1);
    }
    FrontEnd_StartRound();
}

}  // namespace

// ---- Row data sources ----------------------------------------------------------------

int32_t tScreenCourseSelectionMenu::tCourseSettingsDS::GetRowCount(int32_t parentRow)
{
    // FillRow is not told which option it draws, so the parent row is kept here. The count
    // therefore has to be asked for before the row is filled.
    g_courseSel.drawnRow = parentRow;
    return 1;
}

void tScreenCourseSelectionMenu::tCourseSettingsDS::FillRow(int32_t, tMLBaseControl*)
{
    // Each option has a single nested row, so the row argument cannot tell the options apart; the
    // number noted by GetRowCount does.
    const int32_t row = g_courseSel.drawnRow;
    if (!CourseSelRowValid(row))
        return;
    const int32_t value = g_courseSel.values[row];
    Vars().SetInt(kOptionIndex, value);
    Vars().SetString(kOptionName, FrontEnd_Text(GetOptionKey(row, value), false));
    Vars().SetInt(kNumOptions, GetOptionCount(row));
}

int32_t tScreenCourseSelectionMenu::tChallengeSelectionDS::GetRowCount(int32_t)
{
    return tTWChallengeComponent::kTypes;
}

void tScreenCourseSelectionMenu::tChallengeSelectionDS::FillRow(int32_t row, tMLBaseControl*)
{
    FillChallenge(row);
}

int32_t tScreenCourseSelectionMenu::tCourseSelectionDS::GetRowCount(int32_t)
{
    return CourseSelCount();
}

void tScreenCourseSelectionMenu::tCourseSelectionDS::FillRow(int32_t row, tMLBaseControl*)
{
    FillCarousel(row);
}

// ---- Set-up --------------------------------------------------------------------------

void tScreenCourseSelectionMenu::Init()
{
    // A second call keeps the first sources and, with them, the current values and cursor row.
    if (g_courseSel.ds)
        return;
    // Ids written as numbers must agree with the constants used elsewhere. The inc and dec flags
    // alternate from 11 to 26, and RefreshPanel reaches them as a base plus twice the row.
    static const tPXVars::tDesc kScreenVars[] = {
        {tPXVars::kInt, "SelectedOptionRow", kSelectedOptionRow, 1, 0},
        {tPXVars::kInt, "CourseOn", kCourseOn, 1, 0},
        {tPXVars::kInt, "SelectedCourse", kSelectedCourse, 1, 0},
        {tPXVars::kInt, "IncDisabled1", 11, 1, 0}, {tPXVars::kInt, "DecDisabled1", 12, 1, 0},
        {tPXVars::kInt, "IncDisabled2", 13, 1, 0}, {tPXVars::kInt, "DecDisabled2", 14, 1, 0},
        {tPXVars::kInt, "IncDisabled3", 15, 1, 0}, {tPXVars::kInt, "DecDisabled3", 16, 1, 0},
        {tPXVars::kInt, "IncDisabled4", 17, 1, 0}, {tPXVars::kInt, "DecDisabled4", 18, 1, 0},
        {tPXVars::kInt, "IncDisabled5", 19, 1, 0}, {tPXVars::kInt, "DecDisabled5", 20, 1, 0},
        {tPXVars::kInt, "IncDisabled6", 21, 1, 0}, {tPXVars::kInt, "DecDisabled6", 22, 1, 0},
        {tPXVars::kInt, "IncDisabled7", 23, 1, 0}, {tPXVars::kInt, "DecDisabled7", 24, 1, 0},
        {tPXVars::kInt, "IncDisabled8", 25, 1, 0}, {tPXVars::kInt, "DecDisabled8", 26, 1, 0},
        {tPXVars::kInt, "SettingsVis", kSettingsVis, 1, 0},
        {tPXVars::kInt, "AIEnabled", kAIEnabled, 1, 0},
        {tPXVars::kInt, "MulligansEnabled", kMulligansEnabled, 1, 0},
        {tPXVars::kInt, "ChallengeVis", kChallengeVis, 1, 0},
        {tPXVars::kInt, "TournamentVis", kTournamentVis, 1, 0},
        {tPXVars::kInt, "NumCourses", kNumCourses, 1, 0},
        {tPXVars::kFrac, "ProgressPercent", kProgressPercent, 1, 0},
        {tPXVars::kStringRef, "ProgressStr", kProgressStr, 1, 0},
        {tPXVars::kInt, "ChalCompleteDriving", kChalCompleteDriving + 0, 1, 0},
        {tPXVars::kInt, "ChalCompleteApproach", kChalCompleteDriving + 1, 1, 0},
        {tPXVars::kInt, "ChalCompletePutting", kChalCompleteDriving + 2, 1, 0},
        {tPXVars::kInt, "ChalCompleteMatchUp", kChalCompleteDriving + 3, 1, 0},
        {tPXVars::kInt, "ChalCompleteAll", kChalCompleteAll, 1, 0},
        {tPXVars::kStringRef, "TourName", kTourName, 1, 0},
        {tPXVars::kStringRef, "TourLength", kTourLength, 1, 0},
        {tPXVars::kInt, "TourLengthNum", kTourLengthNum, 1, 0},
        {tPXVars::kStringRef, "TourTeePos", kTourTeePos, 1, 0},
        {tPXVars::kStringRef, "TourWeather", kTourWeather1 + 0, 1, 0},
        {tPXVars::kStringRef, "TourWeather2", kTourWeather1 + 1, 1, 0},
        {tPXVars::kStringRef, "TourWeather3", kTourWeather1 + 2, 1, 0},
        {tPXVars::kStringRef, "TourWeather4", kTourWeather1 + 3, 1, 0},
        {tPXVars::kStringRef, "TourWind", kTourWind1 + 0, 1, 0},
        {tPXVars::kStringRef, "TourWind2", kTourWind1 + 1, 1, 0},
        {tPXVars::kStringRef, "TourWind3", kTourWind1 + 2, 1, 0},
        {tPXVars::kStringRef, "TourWind4", kTourWind1 + 3, 1, 0},
        {tPXVars::kStringRef, "TourBestScore", kTourBestScore, 1, 0},
        {tPXVars::kStringRef, "TourBestRank", kTourBestRank, 1, 0},
        {tPXVars::kStringRef, "TourObjective", kTourObjective, 1, 0},
        {tPXVars::kStringRef, "TourObjectiveCompleted", kTourObjectiveCompleted, 1, 0},
        {tPXVars::kInt, "TourObjectiveCheck", kTourObjectiveCheck, 1, 0},
        {tPXVars::kInt, "TourLeaderboardsVis", kTourLeaderboardsVis, 1, 0},
        {tPXVars::kInt, "TourHintVis", kTourHintVis, 1, 0},
        {tPXVars::kStringRef, "OptionValue1", kOptionValue1 + 0, 1, 0},
        {tPXVars::kStringRef, "OptionValue2", kOptionValue1 + 1, 1, 0},
        {tPXVars::kStringRef, "OptionValue3", kOptionValue1 + 2, 1, 0},
        {tPXVars::kStringRef, "OptionValue4", kOptionValue1 + 3, 1, 0},
        {tPXVars::kStringRef, "OptionValue5", kOptionValue1 + 4, 1, 0},
        {tPXVars::kStringRef, "OptionValue6", kOptionValue1 + 5, 1, 0},
        {tPXVars::kStringRef, "OptionValue7", kOptionValue1 + 6, 1, 0},
        {tPXVars::kStringRef, "OptionValue8", kOptionValue1 + 7, 1, 0},
        {0, nullptr, 0, 0, 0},
    };
    static const tPXVars::tDesc kOptionVars[] = {
        {tPXVars::kStringRef, "OptionName", kOptionName, 1, 0},
        {tPXVars::kInt, "OptionIndex", kOptionIndex, 1, 0},
        {tPXVars::kInt, "NumOptions", kNumOptions, 1, 0},
        {0, nullptr, 0, 0, 0},
    };
    static const tPXVars::tDesc kCourseVars[] = {
        {tPXVars::kStringRef, "CourseName", kCourseName, 1, 0},
        {tPXVars::kStringRef, "CourseDesc", kCourseDesc, 1, 0},
        {tPXVars::kStringRef, "CourseDesc2", 3, 1, 0},
        {tPXVars::kStringRef, "CourseBmp", kCourseBmp, 1, 0},
        {tPXVars::kStringRef, "CourseBmp2", kCourseBmp2, 1, 0},
        {tPXVars::kStringRef, "CourseLogo", kCourseLogo, 1, 0},
        {tPXVars::kInt, "CourseID", kCourseID, 1, 0},
        {tPXVars::kInt, "CourseLocked", kCourseLocked, 1, 0},
        {tPXVars::kInt, "CourseSel", kCourseSel, 1, 0},
        {tPXVars::kInt, "CourseVis", kCourseVis, 1, 0},
        {tPXVars::kInt, "SettingsContinue", kSettingsContinue, 1, 0},
        {tPXVars::kInt, "DisablePrev", kDisablePrev, 1, 0},
        {tPXVars::kInt, "DisableNext", kDisableNext, 1, 0},
        {tPXVars::kInt, "CourseIsDLC", kCourseIsDLC, 1, 0},
        {0, nullptr, 0, 0, 0},
    };
    g_courseSel.ds = new tMLDS("//Menulib/Main/course_selection_menu/ds", true);
    g_courseSel.ds->Vars().InitFromTableEx(kScreenVars);
    g_courseSel.options = new tCourseSettingsDS("//Menulib/Main/course_selection_menu/settingsds", true);
    g_courseSel.options->Vars().InitFromTableEx(kOptionVars);
    g_courseSel.courses = new tCourseSelectionDS("//Menulib/Main/course_selection_menu/coursesds", true);
    g_courseSel.courses->Vars().InitFromTableEx(kCourseVars);
    static const tPXVars::tDesc kChallengeVars[] = {
        {tPXVars::kInt, "Checked", kChecked, 1, 0},
        {tPXVars::kStringRef, "TitleStr", kTitleStr, 1, 0},
        {tPXVars::kInt, "Status", kStatus, 1, 0},
        {tPXVars::kStringRef, "ScoreStr", kScoreStr, 1, 0},
        {0, nullptr, 0, 0, 0},
    };
    g_courseSel.challenges = new tChallengeSelectionDS("//Menulib/Main/course_selection_menu/challengesds", true);
    g_courseSel.challenges->Vars().InitFromTableEx(kChallengeVars);
    for (int32_t& v : g_courseSel.values)
        v = 0;
    g_courseSel.cursorRow = 0;
}

void tScreenCourseSelectionMenu::BindScreen()
{
    CourseSelBind("incoption", &CourseSelIncAction);
    CourseSelBind("decoption", &CourseSelDecAction);
    CourseSelBind("inccourse", &CourseSelIncCourseAction);
    CourseSelBind("deccourse", &CourseSelDecCourseAction);
    CourseSelBind("seloptionrow", &CourseSelRowAction);
    CourseSelBind("selcourse", &CourseSelCourseAction);
    CourseSelBind("continue", &CourseSelContinueAction);
    CourseSelBind("selchallenge", &CourseSelChallengeAction);
    CourseSelBind("switchtotournaments", &CourseSelToTournamentsAction);
    CourseSelBind("switchtochallenge", &CourseSelToChallengeAction);
    CourseSelBind("selleaderboard", &CourseSelLeaderboardAction);
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/course_selection_menu");
    // The actions above are bound even when the screen is not found; only the event handlers need
    // it.
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &CourseSelOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &CourseSelCloseEvent);
    screen->SetEventHandler(kMLEventGainFocus, &CourseSelGainFocusEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &CourseSelInputEvent);
}

tMLDS* tScreenCourseSelectionMenu::GetDS()
{
    return g_courseSel.ds;
}

tMLDS* tScreenCourseSelectionMenu::GetOptionsDS()
{
    return g_courseSel.options;
}

tMLDS* tScreenCourseSelectionMenu::GetCoursesDS()
{
    return g_courseSel.courses;
}

tMLDS* tScreenCourseSelectionMenu::GetChallengesDS()
{
    return g_courseSel.challenges;
}

// CourseSelCount, CourseSelEntry and StepCourse all branch on this test, so a carousel index means
// a stage in all three or a course in all three. While the challenge database is not loaded, the
// event modes fall back to the plain course list.
bool tScreenCourseSelectionMenu::IsEventView()
{
    return CourseSelEventMode() && tTWChallengeDB::Get()->IsLoaded();
}

bool tScreenCourseSelectionMenu::IsStartPending()
{
    return g_courseSel.start.pending != 0;
}

int32_t tScreenCourseSelectionMenu::GetChallengeRow()
{
    return g_courseSel.challengeRow;
}

int32_t tScreenCourseSelectionMenu::GetOptionCount(int32_t row)
{
    return CourseSelRowValid(row) ? kCourseSelRows[row].count : 0;
}

// Turns an option value into its text key; a bad row or value gives an empty key. The tournament
// panel uses it too, with rows 0, 1 and 3 for weather, wind and tee.
const char* tScreenCourseSelectionMenu::GetOptionKey(int32_t row, int32_t value)
{
    if (!CourseSelRowValid(row))
        return "";
    const tCourseSelRow& r = kCourseSelRows[row];
    // Any value above zero reads as on, so these rows need no upper bound: a stored 3 shows on,
    // where the list lookup below would find nothing.
    if (r.keys == kCourseSelOnOff)
        return value > 0 ? "on" : "off";
    return value >= 0 && value < r.count ? r.keys[value] : "";
}

int32_t tScreenCourseSelectionMenu::GetOptionValue(int32_t row)
{
    return CourseSelRowValid(row) ? g_courseSel.values[row] : 0;
}

int32_t tScreenCourseSelectionMenu::GetCursorRow()
{
    return g_courseSel.cursorRow;
}

int32_t tScreenCourseSelectionMenu::GetSelectedCourse()
{
    return g_courseSel.selected;
}

bool tScreenCourseSelectionMenu::IsContinueRequested()
{
    return g_courseSel.continueRequested != 0;
}

// ---- Options and carousel ---------------------------------------------------------------

void tScreenCourseSelectionMenu::StepOption(int32_t row, int32_t step)
{
    if (!CourseSelRowValid(row))
        return;
    int32_t& value = g_courseSel.values[row];
    // Up turns a switch on and down turns it off, without wrapping: up at 1 leaves 1. The
    // unchanged value is still stored and the panel refreshed.
    if (row == 5 || row == 6) {
        // The two switches toggle.
        if ((step > 0 && value == 0) || (step < 0 && value > 0))
            value = value ? 0 : 1;
    } else if (value + step >= 0 && value + step < kCourseSelRows[row].count) {
        // Reached only when the new index is in the list. For the skill row with its five keys, 3
        // + 1 gives 4, while 4 + 1 takes the branch below and returns without storing.
        value += step;
    } else {
        return;
    }
    CourseSelStore(row, value);
    RefreshPanel();
    CourseSelRefreshScreen();
}

// Moves the cursor that decides which row has its step buttons enabled. Selecting the same row
// again ends early and causes no refresh.
void tScreenCourseSelectionMenu::SelectOptionRow(int32_t row)
{
    if (!CourseSelRowValid(row) || row == g_courseSel.cursorRow)
        return;
    g_courseSel.cursorRow = row;
    RefreshPanel();
    CourseSelRefreshScreen();
}

// Moves the selection by step and makes it the course to be played; a target outside the list
// changes nothing. Callers also pass 0 to apply a selection they have already set, and minus the
// selected index to return to entry 0.
void tScreenCourseSelectionMenu::StepCourse(int32_t step)
{
    const int32_t next = g_courseSel.selected + step;
    if (next < 0 || next >= CourseSelCount())
        return;
    const int32_t old = g_courseSel.selected;
    g_courseSel.previous = old;
    g_courseSel.selected = next;
    if (IsEventView()) {
        // The stage becomes the event played, on its course.
        const tTWChallengeDB::tStage* stage = tTWChallengeDB::Get()->GetStageByIndex(next);
        // A stage without a course leaves the course setting as it was, yet still becomes the
        // event below.
        if (const tTWCourseDB::tCourse* course = stage ? stage->GetCourse() : nullptr)
            tTWSettingsEntity::GetGameSettings().SetCourse(course->GetId());
        CourseSelSetEventId(stage ? stage->id : -1);
    } else if (tTWCourseDB::tCourse* course = tTWCourseDB::Get()->GetCourseByIndex(next)) {
        tTWSettingsEntity::GetGameSettings().SetCourse(course->GetId());
    }
    RefreshPanel();
    // For a single step this is the higher index of the two: going from 2 to 3 gives 3, and going
    // back from 3 to 2 gives 3 as well.
    CourseSelSetInt(kCourseOn, step > 0 ? next : old);
    CourseSelRefreshScreen();
}

// Rewrites the screen variables from the values array and the settings. It does not flag the
// screen; that is left to CourseSelRefreshScreen.
void tScreenCourseSelectionMenu::RefreshPanel()
{
    const tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    CourseSelSetInt(kSelectedOptionRow, g_courseSel.cursorRow);
    const bool eventType = s.m_gameMode >= 1 && s.m_gameMode <= 3;
    for (int32_t row = 0; row < kOptionRows; ++row) {
        // Only the cursor row can be stepped, and in modes 1 to 3 the pin row has both its buttons
        // disabled even under the cursor.
        const bool cursor = row == g_courseSel.cursorRow && !(row == 4 && eventType);
        const int32_t value = g_courseSel.values[row];
        // Row 3 writes the base plus 6, that is IncDisabled4 and DecDisabled4. With the cursor on
        // weather at its last value, 2, inc is disabled and dec is enabled.
        CourseSelSetInt(kIncDisabled1 + 2 * uint32_t(row), !(cursor && value < kCourseSelRows[row].count - 1));
        CourseSelSetInt(kDecDisabled1 + 2 * uint32_t(row), !(cursor && value > 0));
        if (g_courseSel.ds)
            g_courseSel.ds->Vars().SetString(kOptionValue1 + uint32_t(row),
                                             FrontEnd_Text(GetOptionKey(row, value), false));
    }
    // At most one event panel shows, and the settings panel appears when neither does. A session
    // kind other than 0 shows the settings in every mode.
    const bool single = s.m_sessionKind == 0;
    CourseSelSetInt(kChallengeVis, single && s.m_gameMode == 1);
    CourseSelSetInt(kTournamentVis, single && s.m_gameMode == 2);
    CourseSelSetInt(kSettingsVis, !(single && (s.m_gameMode == 1 || s.m_gameMode == 2)));
    RefreshTournamentPanel();
    // The stage's progress through its four challenges.
    tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
    // The record is fetched only for a challenge in session kind 0. Otherwise c is null, which
    // empties the progress text and clears the completion flags below.
    const tTWChallengeComponent::tChallenge* c =
        single && s.m_gameMode == 1 && challenges ? challenges->GetChallengeForEvent() : nullptr;
    const int32_t done = c ? c->CountCompletedGoals(false) : 0;
    std::snprintf(g_courseSel.progress, sizeof g_courseSel.progress, "%d/%d", int(done), 4);
    CourseSelSetString(kProgressStr, c ? g_courseSel.progress : "");
    // Multiplying before dividing keeps the integer result useful: three of four goals give 3 *
    // 100 / 4 = 75, where 3 / 4 would give 0.
    if (g_courseSel.ds)
        g_courseSel.ds->Vars().SetFloat(kProgressPercent, float(done * 100 / 4));
    for (int32_t goal = 0; goal < tTWChallengeComponent::kTypes; ++goal)
        CourseSelSetInt(kChalCompleteDriving + uint32_t(goal), c && c->GetGoalState(goal) == 2);
    CourseSelSetInt(kChalCompleteAll, c && (c->IsComplete(true) || tTWCourseDB::IsUnlockAll()));
}

// Fills the tournament panel for the current event. The numbers and flags are zeroed ahead of the
// early returns, so in another mode, or without a definition, no check or hint is left on; the
// texts are not cleared.
void tScreenCourseSelectionMenu::RefreshTournamentPanel()
{
    const tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    CourseSelSetInt(kTourLengthNum, 0);
    CourseSelSetInt(kTourObjectiveCheck, 0);
    CourseSelSetInt(kTourLeaderboardsVis, 0);
    CourseSelSetInt(kTourHintVis, 0);
    if (s.m_gameMode != tTWGameSettings::kModeTournament)
        return;
    const int32_t event = tTWSettingsEntity::GetEventId();
    tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent();
    // The record can be missing while the definition exists. Score and rank then show a dash and
    // the objective counts as not met.
    const tTWTournamentComponent::tTournament* record = tournaments ? tournaments->GetTournament(event) : nullptr;
    const tTWChallengeDB::tStage* stage = tTWChallengeDB::Get()->FindStage(event);
    const tTWChallengeDB::tTournament* def = stage ? stage->GetTournament() : nullptr;
    if (!stage || !def)
        return;
    CourseSelSetString(kTourName, FrontEnd_Text(stage->name, false));
    const int32_t days = def->GetDayCount();
    // One day has its own text. Other counts are formatted into days_n, and a failed format leaves
    // the length empty.
    if (days == 1)
        TWText_CopyField(g_courseSel.tourLength, sizeof g_courseSel.tourLength, FrontEnd_Text("days_1", false));
    else if (!TWText_FormatNumber(g_courseSel.tourLength, sizeof g_courseSel.tourLength,
                                  FrontEnd_Text("days_n", false), 'd', days))
        g_courseSel.tourLength[0] = 0;
    CourseSelSetString(kTourLength, g_courseSel.tourLength);
    CourseSelSetInt(kTourLengthNum, days);
    CourseSelSetString(kTourTeePos, FrontEnd_Text(GetOptionKey(3, def->tee), false));
    for (int32_t d = 0; d < 4; ++d) {
        // All four day slots are written, so a shorter tournament blanks the rest: with two days,
        // slots 3 and 4 become empty.
        const bool shown = d < days;
        CourseSelSetString(kTourWeather1 + uint32_t(d),
                           shown ? FrontEnd_Text(GetOptionKey(0, def->days[size_t(d)].weather), false) : "");
        CourseSelSetString(kTourWind1 + uint32_t(d),
                           shown ? FrontEnd_Text(GetOptionKey(1, def->days[size_t(d)].wind), false) : "");
    }
    const int32_t best = record ? record->bestStrokes : 0;
    if (best == 0)
        std::snprintf(g_courseSel.bestScore, sizeof g_courseSel.bestScore, "-");
    else
        std::snprintf(g_courseSel.bestScore, sizeof g_courseSel.bestScore, "%d", int(best));
    CourseSelSetString(kTourBestScore, g_courseSel.bestScore);
    const int32_t rank = record ? record->bestPosition : 0;
    char rankKey[16];
    std::snprintf(rankKey, sizeof rankKey, "rank_%d", int(rank));
    // Positions 1 to 48 have their own key, such as rank_3; anything else, 0 included, shows a
    // dash.
    CourseSelSetString(kTourBestRank, rank >= 1 && rank <= 48 ? FrontEnd_Text(rankKey, false) : "-");
    def->GetObjectiveText(g_courseSel.objective, sizeof g_courseSel.objective);
    CourseSelSetString(kTourObjective, g_courseSel.objective);
    const bool met = record && record->IsObjectiveMet();
    CourseSelSetString(kTourObjectiveCompleted,
                       FrontEnd_Text(met ? "tournament_objective_met" : "tournament_objective_not_met", false));
    CourseSelSetInt(kTourObjectiveCheck, met);
    // The hint shows while the event is locked, and also when there is no tournament component to
    // ask.
    CourseSelSetInt(kTourHintVis, !(tournaments && tournaments->IsTournamentUnlocked(event)));
}

// Fills one challenge row from the event's record. Without a record, or for a row outside the
// types, it returns early and the variables keep what was written last.
void tScreenCourseSelectionMenu::FillChallenge(int32_t row)
{
    tMLDS* ds = g_courseSel.challenges;
    tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
    const tTWChallengeComponent::tChallenge* c = challenges ? challenges->GetChallengeForEvent() : nullptr;
    if (!ds || !c || row < 0 || row >= tTWChallengeComponent::kTypes)
        return;
    tPXVars& v = ds->Vars();
    const bool unlocked = c->IsGoalAvailable(row);
    v.SetInt(kChecked, unlocked && row == tTWSettingsEntity::GetGameSettings().m_challengeKind);
    const char* title = tTWChallengeDB::GetChallengeTypeName(row);
    v.SetString(kTitleStr, title ? title : "");
    // Locked 0; else untried 1, won 2, attempted 3, passed 4.
    static const int32_t kStatusOfState[4] = {1, 3, 2, 4};
    const int32_t state = c->GetGoalState(row);
    // The table reorders the states: state 1 gives status 3 and state 2 gives status 2. A state
    // outside 0 to 3 is treated as 0, so an open row then reads 1.
    v.SetInt(kStatus, unlocked ? kStatusOfState[state >= 0 && state < 4 ? state : 0] : 0);
    // Each row has its own buffer, so formatting the next row does not overwrite a text already
    // handed out.
    c->FormatGoalBest(g_courseSel.scores[row], sizeof g_courseSel.scores[row], row);
    v.SetString(kScoreStr, g_courseSel.scores[row]);
}

// In session kind 0 a challenge cannot be continued as a whole; it starts from one of its rows,
// through StartChallenge. In all other cases the lock on the selected entry decides.
bool tScreenCourseSelectionMenu::CanContinue()
{
    const tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    return (s.m_sessionKind != 0 || s.m_gameMode != 1) && CourseSelUnlocked();
}

// Writes the carousel variables for one row. The data source calls it through FillRow for the row
// being drawn, and the actions call it with row 0 after changing the selection.
void tScreenCourseSelectionMenu::FillCarousel(int32_t row)
{
    tMLDS* ds = g_courseSel.courses;
    if (!ds)
        return;
    tPXVars& v = ds->Vars();
    const int32_t count = CourseSelCount();
    // Written before the entry lookup, so the ends of the list are marked even when the entry is
    // missing. With five entries, next is disabled at index 4.
    v.SetInt(kDisablePrev, g_courseSel.selected == 0);
    v.SetInt(kDisableNext, g_courseSel.selected == count - 1);
    const tTWCourseDB::tCourse* entry = CourseSelEntry(row);
    if (!entry)
        return;
    CourseSelSetInt(kSelectedCourse, g_courseSel.selected);
    v.SetString(kCourseName, FrontEnd_Text(entry->name, false));
    v.SetString(kCourseDesc, FrontEnd_Text(entry->description, false));
    v.SetString(kCourseBmp, FrontEnd_Text(entry->asset1, false));
    v.SetString(kCourseBmp2, FrontEnd_Text(entry->asset2, false));
    v.SetString(kCourseLogo, FrontEnd_Text(entry->logo, false));
    v.SetInt(kCourseID, g_courseSel.selected + 1);
    // Two rows can be visible at once, the selected entry and the one just left; the others are
    // hidden.
    v.SetInt(kCourseVis, row == g_courseSel.selected || row == g_courseSel.previous);
    v.SetInt(kCourseSel, row == g_courseSel.selected);
    v.SetInt(kCourseLocked, !CourseSelUnlocked());
    // Ids up to 12 are not marked: 12 gives 0 and 13 gives 1.
    v.SetInt(kCourseIsDLC, entry->GetId() > 12);
    v.SetInt(kSettingsContinue, CanContinue());
    RefreshTournamentPanel();
}

// ---- Events and actions --------------------------------------------------------------------

void tScreenCourseSelectionMenu::OnOpen()
{
    g_courseSel.continueRequested = 0;
    // Drops any start left from an earlier visit, so an old record cannot hold up or redirect the
    // next launch.
    g_courseSel.start = tCourseSelStart();
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    // Mode 1 keeps its options. In other modes the values array picks up the reset when the screen
    // gains focus and copies the settings.
    if (s.m_gameMode != 1)
        s.ResetCourseOptions();
    FillCarousel(0);
    RefreshPanel();
}

void tScreenCourseSelectionMenu::OnGainFocus(bool steppedBack)
{
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    // Done before CourseSelCopyFromSettings, so that option row 5 shows the cleared switch.
    if (s.m_gameMode >= 1 && s.m_gameMode <= 3)
        s.m_mulligans = 0;
    CourseSelSetInt(kAIEnabled, 0);
    CourseSelSetInt(kMulligansEnabled, s.m_gameMode != 3);
    g_courseSel.continueRequested = 0;
    CourseSelCopyFromSettings();
    // Puts the selection on entry 0 and with it the course and, in the event view, the event.
    // After a step back the old choice stays.
    if (!steppedBack)
        StepCourse(-g_courseSel.selected);
    CourseSelSetInt(kNumCourses, CourseSelCount());
    FillCarousel(0);
    RefreshPanel();
    CourseSelRefreshScreen();
}

void tScreenCourseSelectionMenu::OnPostReadInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    // While a start is requested, slot 0's input is swallowed and each call tries the start again;
    // the rest of this handler does not run.
    if (g_courseSel.continueRequested) {
        CourseSelSwallow(0);
        CourseSelStartStep();
        return;
    }
    // A press on a highlighted button (an option's step, back) is the
    // button's own: accept continues from the carousel and the panel only.
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/course_selection_menu")) {
        tMLBaseControl* highlighted = screen->GetHighlight(0);
        tMLScreen* linked = nullptr;
        // A control has its own action when it carries one or links to a screen. Its press is left
        // in the slot by the return below, not cleared.
        const bool ownAction = highlighted && (highlighted->GetAction(&linked) || linked);
        if (ownAction)
            return;
    }
    // A challenge in session kind 0 starts the row last acted on; in other cases CanContinue must
    // agree first.
    if (menus->GetSlotPressed(0) & kCourseSelAccept) {
        const tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
        if (s.m_gameMode == tTWGameSettings::kModeChallenge && s.m_sessionKind == 0)
            StartChallenge(0);
        else if (CanContinue())
            CourseSelRequestStart(0, menus->GetSlotPad(0));
    }
    // A press that gets this far is used up even if it started nothing.
    menus->SetSlotPressed(0, 0);
}

// Kind 0 steps the option and swallows the press, even if the value was already at its limit.
// DecOption mirrors this.
void tScreenCourseSelectionMenu::IncOption(int32_t row, int32_t kind, int32_t slot)
{
    if (kind != 0)
        return;
    StepOption(row, 1);
    CourseSelSwallow(slot);
}

void tScreenCourseSelectionMenu::DecOption(int32_t row, int32_t kind, int32_t slot)
{
    if (kind != 0)
        return;
    StepOption(row, -1);
    CourseSelSwallow(slot);
}

// Kinds 0 and 5 put the cursor on the row; kind 16 looks at the held mask for a direction and
// steps. Right wins when both are held, and clearing the slot keeps the same held bits from being
// used again.
void tScreenCourseSelectionMenu::OptionRowAction(int32_t row, int32_t kind, int32_t slot)
{
    if (kind == 0 || kind == 5) {
        SelectOptionRow(row);
        return;
    }
    if (kind != 16)
        return;
    const uint32_t held = tMLMenuManager::Get()->GetSlotHeld(slot);
    if (held & kCourseSelRight) {
        StepOption(row, 1);
        CourseSelSwallow(slot);
    } else if (held & kCourseSelLeft) {
        StepOption(row, -1);
        CourseSelSwallow(slot);
    }
}

// A direction on the carousel is ignored: it would step the option row
// whose number is the carousel's index.
void tScreenCourseSelectionMenu::CourseAction(int32_t index, int32_t kind, int32_t)
{
    if (kind != 0 || index < 0 || index >= CourseSelCount())
        return;
    // The selection is set directly and step 0 then applies it. StepCourse stores the course or
    // event and makes previous equal to selected, so only the chosen entry stays visible.
    g_courseSel.selected = index;
    StepCourse(0);
    FillCarousel(0);
}

void tScreenCourseSelectionMenu::Continue(int32_t kind, int32_t slot)
{
    if (kind != 0)
        return;
    if (CanContinue())
        CourseSelRequestStart(slot, tMLMenuManager::Get()->GetSlotPad(slot));
    // Also reached when CanContinue refuses, so a refused press is not handled a second time.
    CourseSelSwallow(slot);
}

void tScreenCourseSelectionMenu::ChallengeAction(int32_t row, int32_t kind, int32_t slot)
{
    if (row < 0 || row >= tTWChallengeComponent::kTypes)
        return;
    // Stored ahead of the kind tests because StartChallenge reads it. An event of any kind on a
    // valid row moves it.
    g_courseSel.challengeRow = row;
    // Kinds 0 and 5 also make the row the current challenge kind, which decides the Checked flag
    // in FillChallenge.
    if (kind == 0 || kind == 5) {
        tTWSettingsEntity::GetGameSettings().m_challengeKind = row;
        RefreshPanel();
        CourseSelRefreshScreen();
    }
    if (kind == 0)
        StartChallenge(slot);
}

// Starts the challenge in challengeRow with the slot's pad. A missing record or a locked goal ends
// it before anything is changed, and the press is then not swallowed here.
void tScreenCourseSelectionMenu::StartChallenge(int32_t slot)
{
    tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
    const tTWChallengeComponent::tChallenge* c = challenges ? challenges->GetChallengeForEvent() : nullptr;
    const int32_t row = g_courseSel.challengeRow;
    if (!c || !c->IsGoalAvailable(row))
        return;
    const int32_t pad = tMLMenuManager::Get()->GetSlotPad(slot);
    // The session is prepared first, then the start is recorded with its row, and the request that
    // the input event acts on is set last.
    CourseSelPrepareSession(pad);
    CourseSelRecordStart(row, slot, pad);
    CourseSelRequestStart(slot, pad);
    CourseSelSwallow(slot);
}

// Sets up a one-player round without the lock checks of CanContinue. Tee 1, pin 1 and weather 0
// are the list entries for club tee, second pin and clear sky; wind, skill and holes are not set
// here.
void tScreenCourseSelectionMenu::StartTraining(int32_t slot)
{
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    s.m_teePosition = 1;
    s.m_holePosition = 1;
    s.m_weather = 0;
    s.m_sessionKind = 0;
    s.m_gameMode = tTWGameSettings::kModeTraining;
    s.m_numPlayers = 1;
    // Carousel entry 2 when the database has one; else the course stays.
    if (CourseSelCount() > 2) {
        // The training mode was set above, so count and index refer to courses, not stages. With
        // only two courses index 2 would not exist, hence the test.
        g_courseSel.selected = 2;
        StepCourse(0);
    }
    const int32_t pad = tMLMenuManager::Get()->GetSlotPad(slot);
    TWInput_SetMenuPad(pad, 0);
    if (tTWControllerSlot* p0 = tTWSettingsEntity::GetPlayerSettings(0)) {
        p0->m_isComputer = 0;
        // A slot without a pad leaves the player's port as it was.
        if (pad >= 0)
            p0->m_inputPort = pad;
    }
    // Recorded as pending, so the launch waits for the session prepared below. The player's port
    // had to be set before that, because HostSession receives player 0's settings.
    CourseSelRecordStart(0, slot, pad);
    g_courseSel.continueRequested = 1;
    CourseSelPrepareSession(pad);
}

// Runs the start step without going through the input event. Launching clears the request, so
// further calls do nothing until a new one is made.
void tScreenCourseSelectionMenu::RunStart()
{
    if (g_courseSel.continueRequested)
        CourseSelStartStep();
}

// Switches between tournaments and challenges, for kind 0 and session kind 0 only.
void tScreenCourseSelectionMenu::SwitchGameType(int32_t mode, int32_t kind)
{
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    if (kind != 0 || s.m_sessionKind != 0)
        return;
    // The mode goes in before StepCourse, which reads it to tell stages from courses and then puts
    // the selection on the new list's first entry.
    s.m_gameMode = mode;
    StepCourse(-g_courseSel.selected);
    RefreshPanel();
    FillCarousel(0);
    CourseSelRefreshScreen();
}
