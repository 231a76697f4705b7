// The intro panel: the hole, course and player captions' texts and flags,
// and the tournament heading it shares with the leaderboard.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLScreen.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <cstdio>

namespace {

// Times the captions shown before play and fills their texts. StartIntro shows the hole caption
// first, UpdateIntro then swaps it for the course caption and ends the sequence, and the player
// caption runs on a timer of its own. The sequence lives in the shown flags and millisecond
// counters, which reach the menu through one data source whose variables are addressed by the ids
// below. FillTexts builds the strings from the settings, the course and the current event, while
// PublishVisibility sends out flag changes.
enum : uint32_t {
    kIntroCourseName = 1, kIntroEventName = 2, kIntroWeather = 3, kIntroCourseVis = 4, kIntroFlagDistance = 5,
    kIntroWind = 6, kIntroHoleVis = 8, kIntroPlayerVis = 9,
};

// The rows tie each menu variable name to the id that SetString and SetInt use, so a new variable
// needs both an id and a row of the matching type. The row with a null name closes the table,
// which is handed over without a count.
const tPXVars::tDesc kHUDIntroVars[] = {
    {tPXVars::kStringRef, "Course_name", kIntroCourseName, 0, 0},
    {tPXVars::kStringRef, "Event_name", kIntroEventName, 0, 0},
    {tPXVars::kStringRef, "Weather", kIntroWeather, 0, 0},
    {tPXVars::kInt, "Course_intro_vis", kIntroCourseVis, 0, 0},
    {tPXVars::kInt, "FlagDistance", kIntroFlagDistance, 0, 0},
    {tPXVars::kStringRef, "Wind", kIntroWind, 0, 0},
    {tPXVars::kInt, "Hole_intro_vis", kIntroHoleVis, 0, 0},
    {tPXVars::kInt, "Player_intro_vis", kIntroPlayerVis, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// Made on first use and then shared, so the variables outlast a single FillTexts or
// PublishVisibility call.
tMLDS* g_hudIntroSource = nullptr;

const char* const kIntroWeatherKeys[] = {"course_weather_clear_sky", "course_weather_cloudy",
                                         "course_weather_overcast"};
const char* const kIntroWindKeys[] = {"course_wind_no_wind", "course_wind_light_breeze", "course_wind_windy",
                                      "course_wind_gale"};

// A weather or wind value out of its table gives no text.
const char* IntroKeyOf(const char* const* keys, int32_t count, int32_t value)
{
    // The tables hold text keys, but the result is the looked-up text. The count has to match the
    // table passed in: weather value 2 of 3 gives the overcast text, while 3 gives an empty
    // string.
    return value >= 0 && value < count ? TWText_Lookup(keys[value]) : "";
}

const tTWChallengeDB::tStage* IntroStage()
{
    // Challenge and tournament events are both found by the event id in the settings. The result
    // is null without a database, so callers test it before asking for its mode or tournament.
    tTWChallengeDB* db = tTWChallengeDB::Get();
    return db ? db->FindStage(tTWSettingsEntity::GetEventId()) : nullptr;
}

}  // namespace

void tTWHUDTournamentResultsComponent::FormatHeading(char* out, size_t size, const char* tournament, int32_t day,
                                                     bool playOff)
{
    static const char* const kDays[] = {"tournament_heading_day_1", "tournament_heading_day_2",
                                        "tournament_heading_day_3", "tournament_heading_day_4"};
    // A play-off wins over the day number. Days count from 0, so day 2 picks
    // tournament_heading_day_3, and a day outside 0 to 3 leaves the part after the dash empty.
    const char* second = playOff                ? TWText_Lookup("tournament_heading_day_playoffs")
                         : day >= 0 && day < 4 ? TWText_Lookup(kDays[day])
                                                : "";
    std::snprintf(out, size, "%s - %s", tournament ? tournament : "", second);
}

void tTWHUDIntroComponent::CreateDataStore()
{
    // The null test makes repeated calls harmless to an existing source, and lets a later call try
    // again if none was made.
    if (!g_hudIntroSource)
        g_hudIntroSource = TWHUD_MakeDataSource("//Menulib/Main/hud_intro/Datastores", kHUDIntroVars);
}

tPXVars* tTWHUDIntroComponent::GetVars()
{
    // Creating the source here means callers need no set-up call first, though they still have to
    // test the result for null.
    CreateDataStore();
    return TWHUD_Vars(g_hudIntroSource);
}

void tTWHUDIntroComponent::FillTexts()
{
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const tTWCourseDB::tCourse* course = settings.GetCourse();
    const char* courseName = course ? TWText_Lookup(course->GetName()) : "";
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWRoundComponent* round = game ? game->GetRound() : nullptr;
    // Emptied first because a tournament without a current record or definition writes no heading
    // below, and the last intro's text would otherwise stay.
    m_heading[0] = 0;
    if (settings.m_gameMode == tTWGameSettings::kModeTournament) {
        tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent();
        tTWTournamentComponent::tTournament* record = tournaments ? tournaments->GetCurrentTournament() : nullptr;
        if (record && record->definition) {
            bool playOff = false;
            // GetDayToDisplay also fills playOff, so it has to run before FormatHeading reads that
            // flag.
            const int32_t day = record->GetDayToDisplay(&playOff);
            tTWHUDTournamentResultsComponent::FormatHeading(m_heading, sizeof m_heading, record->definition->name,
                                                            day, playOff);
        }
    } else if (settings.m_gameMode == tTWGameSettings::kModeChallenge && settings.m_challengeKind == 3 && round &&
               round->IsPlayoff()) {
        std::snprintf(m_heading, sizeof m_heading, "%s - %s", courseName,
                      TWText_Lookup("tournament_heading_day_playoffs"));
    } else {
        TWText_CopyField(m_heading, sizeof m_heading, courseName);
    }
    // The course name is the fallback event key. It stays in place when a challenge or tournament
    // stage can't be found or lacks its definition, and for modes without a case below.
    const char* eventKey = course ? course->GetName() : "";
    const tTWChallengeDB::tStage* stage = nullptr;
    switch (settings.m_gameMode) {
    case tTWGameSettings::kModeRound:
        eventKey = "exhibition_mode";
        break;
    case tTWGameSettings::kModeChallenge:
        stage = IntroStage();
        if (stage && stage->GetChallengeMode())
            eventKey = stage->GetChallengeMode()->name;
        break;
    case tTWGameSettings::kModeTournament:
        stage = IntroStage();
        if (stage && stage->GetTournament())
            eventKey = stage->GetTournament()->name;
        break;
    case tTWGameSettings::kModePractice:
        eventKey = "practice_mode";
        break;
    default:
        break;
    }
    // eventKey holds a text key in every branch, so the lookup is done once here instead of in
    // each case.
    TWText_CopyField(m_eventName, sizeof m_eventName, TWText_Lookup(eventKey));
    TWText_CopyField(m_weather, sizeof m_weather, IntroKeyOf(kIntroWeatherKeys, 3, settings.m_weather));
    TWText_CopyField(m_wind, sizeof m_wind, IntroKeyOf(kIntroWindKeys, 4, settings.m_windStrength));
    // Stays 0 unless the course, the round, the pin and the tee are all found.
    m_flagDistance = 0;
    const tSHCourseEntity* entity = tSHCourseEntity::Find();
    pvector pin, tee;
    // The tests run left to right, so round is known to be set before its current hole is read,
    // and both points are filled before they are subtracted. The length is the straight line from
    // tee to pin, height included.
    if (entity && round && entity->GetPinPosition(&pin, round->GetCurrentHole()) &&
        entity->GetTeePosition(&tee, round->GetCurrentHole(), 0))
        m_flagDistance = FlagDistanceYards((pin - tee).Length());
    // The flags go out here as they stand; PublishVisibility is the path that masks them while the
    // pause menu is open.
    if (tPXVars* v = GetVars()) {
        v->SetString(kIntroCourseName, m_heading);
        v->SetString(kIntroEventName, m_eventName);
        v->SetString(kIntroWeather, m_weather);
        v->SetString(kIntroWind, m_wind);
        v->SetInt(kIntroFlagDistance, m_flagDistance);
        v->SetInt(kIntroCourseVis, m_courseShown);
        v->SetInt(kIntroHoleVis, m_holeShown);
    }
    if (m_screen)
        m_screen->AddRefreshFlags(10);
}

void tTWHUDIntroComponent::StartIntro()
{
    m_courseShown = 0;
    m_holeShown = 1;
    m_playerShown = 0;
    m_courseTime = 0.0f;
    m_holeTime = 0.0f;
    // Has to follow the flags above, because FillTexts publishes the course and hole flags along
    // with the texts.
    FillTexts();
    if (tTWHUDEntity* hud = tTWHUDEntity::Get()) {
        hud->SetScreenState(1);
        hud->SetVisiblePanels(0);
    }
    if (tTWHUDGeneralComponent* general = tTWHUDGeneralComponent::Find()) {
        general->SetVisible(false);
        general->UpdateHoleAndNames();
        tTWHUDGeneralComponent::SetMotionThirdPerson(false);
    }
    // A play message still running would otherwise carry on over the intro.
    TWHUDMessages_ClearCurrent();
    if (tTWHUDGeneralComponent::IsGolferListVisible())
        tTWHUDGeneralComponent::SetGolferListVisible(0);
}

void tTWHUDIntroComponent::UpdateIntro(float dt)
{
    if (m_holeShown) {
        // Times are in milliseconds while dt is in seconds. The limit is tested before the step is
        // added, so with dt 0.5 eight calls reach 4000 and the ninth makes the swap.
        if (m_holeTime >= 4000.0f) {
            m_courseShown = 1;
            m_holeShown = 0;
            PublishVisibility();
        } else {
            m_holeTime += dt * 1000.0f;
        }
    } else if (m_courseShown) {
        // m_courseTime has stood at 0 since StartIntro, so the course caption gets its full eight
        // seconds. Once EndIntro clears both flags, further calls do nothing.
        if (m_courseTime >= 8000.0f)
            EndIntro();
        else
            m_courseTime += dt * 1000.0f;
    }
}

void tTWHUDIntroComponent::EndIntro()
{
    m_courseShown = 0;
    m_holeShown = 0;
    m_courseTime = 0.0f;
    m_holeTime = 0.0f;
    PublishVisibility();
}

void tTWHUDIntroComponent::StartPlayerIntro()
{
    if (tTWHUDGeneralComponent* general = tTWHUDGeneralComponent::Find())
        general->UpdateCurrentPlayer();
    tTWHUDGeneralComponent::SetMotionThirdPerson(false);
    m_playerShown = 1;
    // Clearing these two also stops UpdateIntro, so the two sequences don't run together.
    m_courseShown = 0;
    m_holeShown = 0;
    m_playerTime = 0.0f;
    // This sets the variable at once; PublishVisibility below writes it again and turns it to 0 if
    // the pause menu is open.
    if (tPXVars* v = GetVars())
        v->SetInt(kIntroPlayerVis, 1);
    TWHUDMessages_ClearCurrent();
    PublishVisibility();
}

void tTWHUDIntroComponent::UpdatePlayerIntro(float dt)
{
    if (!m_playerShown)
        return;
    if (m_playerTime >= 8000.0f) {
        m_playerShown = 0;
        EndPlayerIntro();
    } else {
        m_playerTime += dt * 1000.0f;
    }
}

void tTWHUDIntroComponent::EndPlayerIntro()
{
    // Repeats the reset done by UpdatePlayerIntro so that this method can also end the caption
    // early by itself.
    m_playerShown = 0;
    m_playerTime = 0.0f;
    PublishVisibility();
}

void tTWHUDIntroComponent::PublishVisibility()
{
    if (tPXVars* v = GetVars()) {
        // Pausing masks the published values and leaves the members alone, so the same caption
        // comes back with the next publish after the menu closes.
        const bool paused = TWHUD_IsPauseMenuOpen();
        v->SetInt(kIntroCourseVis, paused ? 0 : m_courseShown);
        v->SetInt(kIntroHoleVis, paused ? 0 : m_holeShown);
        v->SetInt(kIntroPlayerVis, paused ? 0 : m_playerShown);
    }
    if (m_screen)
        m_screen->AddRefreshFlags(10);
}
