// The HUD panels' data sources: their variables, made once at start-up.

#include "Game/HUD/TWHUDPanels.h"

#include "MenuLib/MLDataSource.h"

#include <cstring>

namespace {

using tDesc = tPXVars::tDesc;
// Short names for the type column. kIA and kSA mark the array variables, whose rows carry 4 in the
// last field where the others have 0.
constexpr uint32_t kI = tPXVars::kInt, kF = tPXVars::kFrac, kS = tPXVars::kStringRef, kSO = tPXVars::kStringOwned,
                   kIA = tPXVars::kVarSize12, kSA = tPXVars::kVarSize13, kM = tPXVars::kMatrix44;

// Ids here are four-character constants, so code that writes these variables must use the same
// spelling. The table is passed without a length, which is why the null row has to stay last.
const tDesc kHUDPowerVars[] = {
    {kF, "WeightRight", 'WTRT', 0, 0},
    {kF, "WeightLeft", 'WTLF', 0, 0},
    {kF, "MeterValue", 'MTVL', 0, 0},
    {kF, "PowerValue", 'PWVL', 0, 0},
    {kF, "ImpactValue", 'IMVL', 0, 0},
    {kF, "ImpactZoneSize", 'IMZN', 0, 0},
    {kF, "LeftErrorSize", 'LFZN', 0, 0},
    {kF, "RightErrorSize", 'RTZN', 0, 0},
    {kS, "BarValue0", 'VAL0', 0, 0},
    {kS, "BarValue1", 'VAL1', 0, 0},
    {kS, "BarValue2", 'VAL2', 0, 0},
    {kS, "BarValue3", 'VAL3', 0, 0},
    {kS, "BarValue4", 'VAL4', 0, 0},
    {kI, "PowerBarBeforeShotVis", 'PBVS', 0, 0},
    {kI, "PowerBarVisible", 'PAVS', 0, 0},
    {kI, "PowerBarColor", 'PBCO', 0, 0},
    {kI, "IsNonLocalShot", 'INLS', 0, 0},
    {0, nullptr, 0, 0, 0},
};

const tDesc kHUDStanceVars[] = {
    {kF, "BallOffset", 'STDX', 0, 0},
    {kF, "StanceOffset", 'STDY', 0, 0},
    {kI, "StanceVisible", 'STVS', 0, 0},
    {0, nullptr, 0, 0, 0},
};

const tDesc kHUDTargetVars[] = {
    {kI, "DistanceToTarget", 'DSTV', 0, 0},
    {kS, "DistanceUnits", 'DSTU', 0, 0},
    {kI, "ElevationToTarget", 'ELEV', 0, 0},
    {kS, "ElevationUnits", 'ELEU', 0, 0},
    {kI, "RecommendedPower", 'RCMD', 0, 0},
    {kI, "TargetElevationArrow", 'THDV', 0, 0},
    {kI, "TargetVisible", 'TAVS', 0, 0},
    {kM, "TargetMatrix", 'TAMS', 0, 0},
    {0, nullptr, 0, 0, 0},
};

// The ids cover 1 to 44 without a gap or repeat but do not follow the row order: 24 comes after
// 29, and 43 before 40. Go by the id column when adding or moving a row; the next free id is 45.
const tDesc kHUDGeneralVars[] = {
    {kIA, "ShotNumber", 1, 0, 4},
    {kSA, "Score", 2, 0, 4},
    {kIA, "HoledOut", 3, 0, 4},
    {kIA, "WaitingForGolfer", 9, 0, 4},
    {kIA, "TeamColor", 6, 0, 4},
    {kI, "GolferListEnable", 7, 0, 0},
    {kI, "GolferListVisible", 8, 0, 0},
    {kI, "HoleNumber", 4, 0, 0},
    {kI, "HolePar", 5, 0, 0},
    {kS, "ClubName", 10, 0, 0},
    {kI, "ClubDistance", 11, 0, 0},
    {kS, "ClubUnits", 12, 0, 0},
    {kI, "ClubId", 13, 0, 0},
    {kI, "ClubUPVis", 14, 0, 0},
    {kI, "ClubDNVis", 15, 0, 0},
    {kI, "WindStrength", 16, 0, 0},
    {kS, "WindUnits", 17, 0, 0},
    {kI, "WindDirection", 18, 0, 0},
    {kS, "CurrentPlayerName", 19, 0, 0},
    {kS, "CurrentPlayerScore", 20, 0, 0},
    {kI, "CurrentPlayerShotNr", 21, 0, 0},
    {kSA, "GolferName", 22, 0, 4},
    {kIA, "GeneralVisible", 23, 0, 4},
    {kIA, "CurrentPlayer", 25, 0, 4},
    {kI, "IsLeftHanded", 26, 0, 0},
    {kI, "IsMotionThirdPerson", 27, 0, 0},
    {kI, "IsVelstraGolferUp", 28, 0, 0},
    {kI, "ScoreBarVisible", 29, 0, 0},
    {kI, "BasicButtonsVisible", 24, 0, 0},
    {kI, "ClubSelectionbarSwitch", 30, 0, 0},
    {kI, "Shot_view_buttonVisible", 31, 0, 0},
    {kS, "current_player_totalscore", 34, 0, 0},
    {kF, "Current_hit_power", 32, 0, 0},
    {kI, "Power_Shot", 33, 0, 0},
    {kI, "GameType", 35, 0, 0},
    {kI, "PauseScorecardVis", 36, 0, 0},
    {kI, "Paused", 37, 0, 0},
    {kI, "ReplayVis", 38, 0, 0},
    {kI, "HudScreenVisibility", 39, 0, 0},
    {kI, "ViewInviteVis", 43, 0, 0},
    {kS, "ViewInviteText", 44, 0, 0},
    {kI, "SkipVisible", 40, 0, 0},
    {kI, "WaitingFor", 41, 0, 0},
    {kS, "WaitingForText", 42, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// Small ids are reused from table to table: 1 is Icon_Index here and ShotNumber in the general
// table. An id means something only together with its data source.
const tDesc kHUDBallLieVars[] = {
    {kI, "Icon_Index", 1, 0, 0},
    {kS, "Surface_Name", 2, 0, 0},
    {kS, "Power_Penalty", 3, 0, 0},
    {kI, "BallLieVisible", 4, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// The unit is an owned string, unlike the other texts in these tables, so TWHUD_LetGoOfTexts
// passes it over.
const tDesc kHUDBallFlyVars[] = {
    {kF, "Ball_distance_traweled", 1, 0, 0},
    {kSO, "Ball_distance_traweled_unit", 2, 0, 0},
    {kI, "Fly_Feedback", 3, 0, 0},
    {0, nullptr, 0, 0, 0},
};

const tDesc kHUDClubShaperVars[] = {
    {kF, "Club_head", 1, 0, 0},
    {kF, "Club_pole", 2, 0, 0},
    {0, nullptr, 0, 0, 0},
};

const tDesc kHUDTimerVars[] = {
    {kI, "MpTimerVisible", 10000, 0, 0},
    {kI, "MpTimerValue", 10001, 0, 0},
    {kI, "MpTimerColor", 10002, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// One panel's source. `name` is the key for TWHUD_GetPanelVars, and `ds` stays null until the
// source is made.
struct tHUDDataSource {
    const char* name;
    const char* path;
    const tDesc* table;
    tMLDS* ds;
};

// The names are compared as text, both by callers' lookups and by the start values set below, so
// renaming an entry means changing those places too.
tHUDDataSource g_hudDataSources[] = {
    {"power", "//Menulib/Main/hud_power/Datastores", kHUDPowerVars, nullptr},
    {"stance", "//Menulib/Main/hud_stance/Datastores", kHUDStanceVars, nullptr},
    {"target", "//Menulib/Main/hud_target/Datastores", kHUDTargetVars, nullptr},
    {"general", "//Menulib/Main/hud_general/Datastores", kHUDGeneralVars, nullptr},
    {"balllie", "//Menulib/Main/hud_balllie/Datastores", kHUDBallLieVars, nullptr},
    {"ballfly", "//Menulib/Main/hud_ballfly/Datastores", kHUDBallFlyVars, nullptr},
    {"clubshaper", "//Menulib/Main/hud_clubshaper/Datastores", kHUDClubShaperVars, nullptr},
    {"timer", "//Menulib/Main/hud_timer/ds", kHUDTimerVars, nullptr},
};

// Start values by id from the general table: score bar (29), basic buttons (24), element 0 of
// GeneralVisible (23), pause scorecard (36), Paused (37), replay (38), third-person motion (27)
// and the golfer list (7 and 8) are off. HudScreenVisibility (39) alone starts at 1.
void HUDDataSourcesInitGeneral(tPXVars& v)
{
    v.SetInt(29, 0);
    v.SetInt(24, 0);
    TWHUD_SetIntElement(&v, 23, 0, 0);
    v.SetInt(36, 0);
    v.SetInt(37, 0);
    v.SetInt(38, 0);
    v.SetInt(27, 0);
    v.SetInt(39, 1);
    v.SetInt(7, 0);
    v.SetInt(8, 0);
}

}  // namespace

void TWHUD_InitDataSources()
{
    for (tHUDDataSource& d : g_hudDataSources) {
        // Makes repeated calls harmless: an existing source keeps its current values and is not
        // reset to the start values.
        if (d.ds)
            continue;
        d.ds = TWHUD_MakeDataSource(d.path, d.table);
        if (std::strcmp(d.name, "general") == 0)
            HUDDataSourcesInitGeneral(d.ds->Vars());
        else if (std::strcmp(d.name, "ballfly") == 0)
            d.ds->Vars().SetInt(3, 0);
    }
}

// Call this before a panel that lent its text buffers goes away, with the panel's address and full
// size. String references into that memory are pointed at a literal instead, so the variables do
// not keep pointers to freed storage. Null `vars` does nothing.
void TWHUD_LetGoOfTexts(tPXVars* vars, const void* panel, size_t size)
{
    const auto begin = reinterpret_cast<uintptr_t>(panel);
    for (int32_t i = 0; vars && i < vars->OwnCount(); ++i) {
        const tPXVars::tEntry* e = vars->GetEntry(i);
        if (!e || e->Type() != tPXVars::kStringRef)
            continue;
        const auto text = reinterpret_cast<uintptr_t>(vars->GetStringAt(e->offset));
        // The range is half open. For a panel at 0x1000 with size 0x200, a text at 0x11FF is
        // replaced and one at 0x1200 is left alone.
        if (text >= begin && text < begin + size)
            vars->SetString(e->id, "");
    }
}

tPXVars* TWHUD_GetPanelVars(const char* panel)
{
    // Testing the first entry is enough, because TWHUD_InitDataSources fills the whole list in one
    // pass. This also lets a caller ask for variables before start-up has made them.
    if (!g_hudDataSources[0].ds)
        TWHUD_InitDataSources();
    for (tHUDDataSource& d : g_hudDataSources)
        if (d.ds && std::strcmp(d.name, panel) == 0)
            return &d.ds->Vars();
    // A name that is not in the list gives null, so callers with a variable name should check the
    // result.
    return nullptr;
}
