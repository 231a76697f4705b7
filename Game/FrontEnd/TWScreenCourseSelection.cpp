#include "Game/FrontEnd/TWScreenCourseSelection.h"

#include "Game/DB/TWCourseDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWGameSettings.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <cstdio>

namespace {

constexpr uint32_t kCourseSelLeft = 0x1u;
constexpr uint32_t kCourseSelRight = 0x2u;
constexpr uint32_t kCourseSelAccept = 0x10u;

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
const tCourseSelRow kCourseSelRows[tScreenCourseSelectionMenu::kOptionRows] = {
    {kCourseSelWeather, 3}, {kCourseSelWind, 4},   {kCourseSelLevel, 5}, {kCourseSelTee, 3},
    {kCourseSelPin, 3},     {kCourseSelOnOff, 2}, {kCourseSelOnOff, 2}, {kCourseSelHoles, 8},
};

struct tCourseSelState {
    tMLDS* ds = nullptr;
    tScreenCourseSelectionMenu::tCourseSettingsDS* options = nullptr;
    tScreenCourseSelectionMenu::tCourseSelectionDS* courses = nullptr;
    int32_t values[tScreenCourseSelectionMenu::kOptionRows] = {};
    int32_t cursorRow = 0;
    int32_t selected = 0;
    int32_t previous = 0;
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

int32_t CourseSelCount()
{
    return tTWCourseDB::Get()->GetCourseCount();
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

void CourseSelSwallow(int32_t slot)
{
    tMLMenuManager::Get()->SetSlotPressed(slot, 0);
    tMLMenuManager::Get()->SetSlotHeld(slot, 0);
}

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
void CourseSelNothingAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*) {}

void CourseSelBind(const char* name, tMLActionFunc::tUserFn fn)
{
    char path[128];
    std::snprintf(path, sizeof path, "//Menulib/Main/course_selection_menu/%s", name);
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

// Launching: the choices go to the profile with the next save, and the
// round starts on the chosen course.
void CourseSelLaunch()
{
    g_courseSel.continueRequested = 0;
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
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
    g_courseSel.drawnRow = parentRow;
    return 1;
}

void tScreenCourseSelectionMenu::tCourseSettingsDS::FillRow(int32_t, tMLBaseControl*)
{
    const int32_t row = g_courseSel.drawnRow;
    if (!CourseSelRowValid(row))
        return;
    const int32_t value = g_courseSel.values[row];
    Vars().SetInt(kOptionIndex, value);
    Vars().SetString(kOptionName, FrontEnd_Text(GetOptionKey(row, value), false));
    Vars().SetInt(kNumOptions, GetOptionCount(row));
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
    if (g_courseSel.ds)
        return;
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
    for (const char* name : {"selchallenge", "switchtotournaments", "switchtochallenge", "selleaderboard"})
        CourseSelBind(name, &CourseSelNothingAction);
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/course_selection_menu");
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

int32_t tScreenCourseSelectionMenu::GetOptionCount(int32_t row)
{
    return CourseSelRowValid(row) ? kCourseSelRows[row].count : 0;
}

const char* tScreenCourseSelectionMenu::GetOptionKey(int32_t row, int32_t value)
{
    if (!CourseSelRowValid(row))
        return "";
    const tCourseSelRow& r = kCourseSelRows[row];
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
    if (row == 5 || row == 6) {
        // The two switches toggle.
        if ((step > 0 && value == 0) || (step < 0 && value > 0))
            value = value ? 0 : 1;
    } else if (value + step >= 0 && value + step < kCourseSelRows[row].count) {
        value += step;
    } else {
        return;
    }
    CourseSelStore(row, value);
    RefreshPanel();
    CourseSelRefreshScreen();
}

void tScreenCourseSelectionMenu::SelectOptionRow(int32_t row)
{
    if (!CourseSelRowValid(row) || row == g_courseSel.cursorRow)
        return;
    g_courseSel.cursorRow = row;
    RefreshPanel();
    CourseSelRefreshScreen();
}

void tScreenCourseSelectionMenu::StepCourse(int32_t step)
{
    const int32_t next = g_courseSel.selected + step;
    if (next < 0 || next >= CourseSelCount())
        return;
    const int32_t old = g_courseSel.selected;
    g_courseSel.previous = old;
    g_courseSel.selected = next;
    if (tTWCourseDB::tCourse* course = tTWCourseDB::Get()->GetCourseByIndex(next))
        tTWSettingsEntity::GetGameSettings().SetCourse(course->GetId());
    RefreshPanel();
    CourseSelSetInt(kCourseOn, step > 0 ? next : old);
    CourseSelRefreshScreen();
}

void tScreenCourseSelectionMenu::RefreshPanel()
{
    const tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    CourseSelSetInt(kSelectedOptionRow, g_courseSel.cursorRow);
    const bool eventType = s.m_gameMode >= 1 && s.m_gameMode <= 3;
    for (int32_t row = 0; row < kOptionRows; ++row) {
        const bool cursor = row == g_courseSel.cursorRow && !(row == 4 && eventType);
        const int32_t value = g_courseSel.values[row];
        CourseSelSetInt(kIncDisabled1 + 2 * uint32_t(row), !(cursor && value < kCourseSelRows[row].count - 1));
        CourseSelSetInt(kDecDisabled1 + 2 * uint32_t(row), !(cursor && value > 0));
        if (g_courseSel.ds)
            g_courseSel.ds->Vars().SetString(kOptionValue1 + uint32_t(row),
                                             FrontEnd_Text(GetOptionKey(row, value), false));
    }
    const bool single = s.m_sessionKind == 0;
    CourseSelSetInt(kChallengeVis, single && s.m_gameMode == 1);
    CourseSelSetInt(kTournamentVis, single && s.m_gameMode == 2);
    CourseSelSetInt(kSettingsVis, !(single && (s.m_gameMode == 1 || s.m_gameMode == 2)));
}

bool tScreenCourseSelectionMenu::CanContinue()
{
    const tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    const tTWCourseDB::tCourse* course = tTWCourseDB::Get()->GetCourseByIndex(g_courseSel.selected);
    const bool unlocked = !course || !course->IsLocked();
    return (s.m_sessionKind != 0 || s.m_gameMode != 1) && unlocked;
}

void tScreenCourseSelectionMenu::FillCarousel(int32_t row)
{
    tMLDS* ds = g_courseSel.courses;
    if (!ds)
        return;
    tPXVars& v = ds->Vars();
    const int32_t count = CourseSelCount();
    v.SetInt(kDisablePrev, g_courseSel.selected == 0);
    v.SetInt(kDisableNext, g_courseSel.selected == count - 1);
    const tTWCourseDB::tCourse* entry = tTWCourseDB::Get()->GetCourseByIndex(row);
    if (!entry)
        return;
    const tTWCourseDB::tCourse* selected = tTWCourseDB::Get()->GetCourseByIndex(g_courseSel.selected);
    CourseSelSetInt(kSelectedCourse, g_courseSel.selected);
    v.SetString(kCourseName, FrontEnd_Text(entry->name, false));
    v.SetString(kCourseDesc, FrontEnd_Text(entry->description, false));
    v.SetString(kCourseBmp, FrontEnd_Text(entry->asset1, false));
    v.SetString(kCourseBmp2, FrontEnd_Text(entry->asset2, false));
    v.SetString(kCourseLogo, FrontEnd_Text(entry->logo, false));
    v.SetInt(kCourseID, g_courseSel.selected + 1);
    v.SetInt(kCourseVis, row == g_courseSel.selected || row == g_courseSel.previous);
    v.SetInt(kCourseSel, row == g_courseSel.selected);
    v.SetInt(kCourseLocked, selected && selected->IsLocked());
    v.SetInt(kCourseIsDLC, entry->GetId() > 12);
    v.SetInt(kSettingsContinue, CanContinue());
}

// ---- Events and actions --------------------------------------------------------------------

void tScreenCourseSelectionMenu::OnOpen()
{
    g_courseSel.continueRequested = 0;
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    if (s.m_gameMode != 1)
        s.ResetCourseOptions();
    FillCarousel(0);
    RefreshPanel();
}

void tScreenCourseSelectionMenu::OnGainFocus(bool steppedBack)
{
    tTWGameSettings& s = tTWSettingsEntity::GetGameSettings();
    if (s.m_gameMode >= 1 && s.m_gameMode <= 3)
        s.m_mulligans = 0;
    CourseSelSetInt(kAIEnabled, 0);
    CourseSelSetInt(kMulligansEnabled, s.m_gameMode != 3);
    g_courseSel.continueRequested = 0;
    CourseSelCopyFromSettings();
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
    if (g_courseSel.continueRequested) {
        CourseSelSwallow(0);
        CourseSelLaunch();
        return;
    }
    // A press on a highlighted button (an option's step, back) is the
    // button's own: accept continues from the carousel and the panel only.
    if (tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/course_selection_menu")) {
        tMLBaseControl* highlighted = screen->GetHighlight(0);
        tMLScreen* linked = nullptr;
        const bool ownAction = highlighted && (highlighted->GetAction(&linked) || linked);
        if (ownAction)
            return;
    }
    if ((menus->GetSlotPressed(0) & kCourseSelAccept) && CanContinue())
        g_courseSel.continueRequested = 1;
    menus->SetSlotPressed(0, 0);
}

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
    g_courseSel.selected = index;
    StepCourse(0);
    FillCarousel(0);
}

void tScreenCourseSelectionMenu::Continue(int32_t kind, int32_t slot)
{
    if (kind != 0)
        return;
    if (CanContinue())
        g_courseSel.continueRequested = 1;
    CourseSelSwallow(slot);
}
