/*
 * Runs three front-end menu screens: the golfer menu with its career restart, the leaderboard and
 * the player statistics. Each has an Init that creates its data source and a BindScreen that
 * attaches actions and screen events; small free functions receive those events and pass them to
 * static methods. The methods share one state struct per screen, write results into data source
 * variables and raise refresh flags. Leaderboard reads answer through callbacks, which fill the
 * rows in g_board, while the table's data source draws from the fixed samples. Statistics are
 * formatted from the current profile on opening and on gaining focus.
 */
#include "Game/FrontEnd/TWScreenGolferMenu.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PCLive.h"
#include "PXDebugPrint.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kGolferMenuScreen = "//MenuLib/Main/golfer_menu";
constexpr const char* kLeaderboardScreen = "//MenuLib/Main/leaderboards";
constexpr const char* kStatisticsScreen = "//MenuLib/Main/statistics";

// Refreshes the menus' current screen.
void GolferRequestRefresh()
{
    if (tMLScreen* screen = MenuLib_GetCurrentScreen())
        screen->AddRefreshFlags(10);
}

// MenuLib_BindAction hands back a counted reference, which is dropped at once because no pointer
// is kept here. A bind that returns null is skipped.
void GolferBindAction(const char* path, tMLActionFunc::tUserFn fn)
{
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

void* GolferEnterTree(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_EnterMenuTree(screen);
    return nullptr;
}
void* GolferLeaveTree(tMLScreen*, int32_t, void*, void*, void*)
{
    ScreenController_LeaveMenuTree(nullptr);
    return nullptr;
}
// Used when the golfer menu loses focus: the screen closes itself only while the 3D menu tree is
// disabled, otherwise it stays open behind the next one.
void* GolferCloseWhenFlat(tMLScreen* screen, int32_t, void*, void*, void*)
{
    if (screen && ScreenController_Is3DMenuTreeDisabled())
        tMLMenuManager::Get()->CloseScreen(screen);
    return nullptr;
}
void* GolferNothing(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}

// ---- Golfer menu ------------------------------------------------------------------

struct tGolferMenuState {
    tMLDS* ds = nullptr;
    // Set by BindScreen and handed to the restart dialog as its callback, so binding must come
    // before RestartCareer for the answer to arrive. BindScreen drops its reference, so this
    // pointer owns nothing.
    tMLActionFunc* restartOwner = nullptr;
    uint8_t restarted = 0;
};
tGolferMenuState g_golferMenu;

void* GolferMenuGainFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenGolferMenu::OnGainFocus(screen);
    return nullptr;
}
int32_t GolferOpenLeaderboards(int32_t, int32_t)
{
    tScreenGolferMenu::OpenLeaderboards();
    return 0;
}
// Only kind 0 acts. The screen change is not made here but handed to the sign-in check as a
// callback, together with the slot that pressed.
void GolferMenuLeaderboardsAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind == 0)
        ScreenController_EnsureSignIn(slot, &GolferOpenLeaderboards, nullptr, 0, 0, "account_restricted", false);
}
void GolferMenuRestartAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenGolferMenu::RestartCareer();
}
// The control's row index is the answer, and 2 means restart. Without a control the answer becomes
// 1, so a missing control can never wipe the career.
void GolferMenuRestartAnswer(tMLBaseControl* control, tMLBaseControl*, int32_t, int32_t, void*)
{
    tScreenGolferMenu::OnRestartAnswer(control ? control->GetRowIndex() : 1);
}

// ---- Leaderboards -----------------------------------------------------------------

// The rows the table shows: eleven sample entries, ranks 1 to 11; the last
// stands for the reading player's own row.
struct tLeaderboardSample {
    const char* tag;
    // FillRow reads the ten numbers by position: rank, four round scores, holes in one, eagles,
    // birdies, greens in regulation and tie-breaker. Reordering them here means changing the
    // indices there.
    tTWLeaderboardEntry entry;
};
const tLeaderboardSample kLeaderboardSamples[tScreenLeaderboard::kRows] = {
    {"Alice", {{1, 68, 69, 70, 67, 1, 3, 19, 60, 274}}}, {"Bruno", {{2, 70, 68, 69, 69, 0, 2, 17, 58, 276}}},
    {"Chiara", {{3, 69, 71, 68, 70, 0, 1, 16, 57, 278}}}, {"Dmitri", {{4, 72, 69, 70, 68, 0, 2, 15, 55, 279}}},
    {"Esme", {{5, 71, 70, 71, 69, 1, 0, 14, 54, 281}}},  {"Farid", {{6, 70, 72, 70, 70, 0, 1, 14, 53, 282}}},
    {"Greta", {{7, 73, 70, 69, 71, 0, 0, 13, 52, 283}}}, {"Hiro", {{8, 72, 71, 72, 69, 0, 1, 12, 50, 284}}},
    {"Ines", {{9, 74, 70, 71, 70, 0, 0, 12, 49, 285}}},  {"Jonas", {{10, 73, 73, 70, 71, 0, 1, 11, 48, 287}}},
    {"You", {{11, 75, 72, 0, 0, 0, 0, 6, 22, 147}}},
};

struct tLeaderboardState {
    tMLDS* ds = nullptr;
    // Both view and topTen must stay 0 or 1, because the toggles compute 1 minus the value and
    // RequestRows compares with 1.
    int32_t view = 0;
    int32_t topTen = 0;
    // The player the reads are made for. It is null while the leaderboard has no focus, and both
    // row callbacks then refuse whatever they are given.
    tTWGamer* reader = nullptr;
    int32_t stageId = 1;
    // For both request ids, -1 means that no read is outstanding.
    int32_t mainRequest = -1;
    int32_t ownRequest = -1;
    tScreenLeaderboard::tRow rows[tScreenLeaderboard::kRows];
    int32_t rowCount = 0;
    char gamerTag[32] = {};
    char title[64] = {};
};
tLeaderboardState g_board;

// Packs four characters into one variable id, first character highest, so "TRd0" gives 0x54526430.
// The last character sits in the low byte, so adding 1 gives the id of "TRd1"; FillRow counts
// through the rounds this way. The array type accepts only four-character literals.
constexpr uint32_t Board4(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Rows outside the table are dropped without a report, so callbacks may pass on an index they have
// not checked.
void BoardStore(int32_t i, const tTWLeaderboardEntry& entry, bool own, tTWGamer* player)
{
    if (i < 0 || i >= tScreenLeaderboard::kRows)
        return;
    tScreenLeaderboard::tRow& r = g_board.rows[i];
    r.entry = entry;
    r.valid = 1;
    r.own = own ? 1 : 0;
    r.player = player;
}

// Resets every row from the given one to the end. A negative start clears the whole table and a
// start past the end clears nothing.
void BoardClear(int32_t from)
{
    for (int32_t i = std::max(from, 0); i < tScreenLeaderboard::kRows; ++i)
        g_board.rows[i] = tScreenLeaderboard::tRow{};
}

void* BoardGainFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenLeaderboard::OnGainFocus(screen);
    return nullptr;
}
void* BoardLoseFocus(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenLeaderboard::OnLoseFocus();
    return nullptr;
}
// Texts are rebuilt before the refresh flags go up, so the redraw finds the current headings. Rows
// are not read here; that happens when the screen gains focus.
void* BoardOpen(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_EnterMenuTree(screen);
    if (screen) {
        tScreenLeaderboard::RefreshTexts();
        screen->AddRefreshFlags(10);
    }
    return nullptr;
}
void BoardViewAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenLeaderboard::ToggleView();
}
void BoardTopTenAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenLeaderboard::ToggleTopTen();
}
// The slot tells which pad asked and the row index which player's card is wanted. Without a
// control there is no row, so nothing happens.
void BoardGamerTagAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind == 0 && control)
        tScreenLeaderboard::ShowGamerCard(slot, control->GetRowIndex());
}
// The row index of the pressed control is used as the step to add to the stage id. A missing
// control gives step 0, which reads the current stage again.
void BoardTournamentAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenLeaderboard::ChangeTournament(control ? control->GetRowIndex() : 0);
}
bool BoardRowThunk(int32_t id, int32_t row, tTWGamer* player, const tTWLeaderboardEntry* entry)
{
    return tScreenLeaderboard::RowCallback(id, row, player, entry);
}
bool BoardWindowThunk(int32_t id, int32_t row, tTWGamer* player, const tTWLeaderboardEntry* entry)
{
    return tScreenLeaderboard::WindowCallback(id, row, player, entry);
}

// ---- Statistics -------------------------------------------------------------------

struct tStatisticsState {
    tMLDS* ds = nullptr;
    tTWPlayerStats::tRow rows[tScreenStatistics::kMaxRows];
    int32_t count = 0;
};
tStatisticsState g_stats;

void* StatisticsOpen(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_EnterMenuTree(screen);
    tScreenStatistics::FillRows();
    return nullptr;
}
// Fills the rows again although opening already did, because focus can return without a new open,
// and the profile's figures may have changed by then.
void* StatisticsGainFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        screen->AddRefreshFlags(5);
    }
    ScreenController_SetCurrentScreen(18);
    tScreenStatistics::FillRows();
    return nullptr;
}
// Takes back the refresh flags that gaining focus added. Like the golfer menu, the screen closes
// itself only while the 3D menu tree is disabled.
void* StatisticsLoseFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    if (screen) {
        screen->ClearRefreshFlags(5);
        if (ScreenController_Is3DMenuTreeDisabled())
            tMLMenuManager::Get()->CloseScreen(screen);
    }
    return nullptr;
}

}  // namespace

// Supplies the table from kLeaderboardSamples, one row per call. All rows go through the same set
// of variables, so each call must set every value or flag that could otherwise carry over from the
// row before.
class tScreenLeaderboard::tLeaderboardDS : public tMLDS {
public:
    using tMLDS::tMLDS;
    int32_t GetRowCount(int32_t) override { return tScreenLeaderboard::kRows; }
    void FillRow(int32_t row, tMLBaseControl*) override
    {
        if (row < 0 || row >= tScreenLeaderboard::kRows)
            return;
        const tLeaderboardSample& s = kLeaderboardSamples[row];
        const int32_t* e = s.entry.e;
        tPXVars& v = Vars();
        v.SetString(Board4("TGTg"), s.tag);
        v.SetInt(Board4("TRnk"), e[0]);
        int32_t total = 0;
        for (int32_t k = 1; k <= 4; ++k) {
            const int32_t value = e[k];
            // A round of 0 or less counts as not played: it adds nothing to the total and only its
            // visibility flag is written. The score variable keeps the previous row's number, so
            // the flag must be respected. The last sample has rounds 75, 72, 0 and 0, giving a
            // total of 147 with rounds 3 and 4 hidden.
            if (value > 0) {
                v.SetInt(Board4("TRd0") + uint32_t(k - 1), value);
                v.SetInt(Board4("TVs0") + uint32_t(k - 1), 1);
                total += value;
            } else {
                v.SetInt(Board4("TVs0") + uint32_t(k - 1), 0);
            }
        }
        v.SetInt(Board4("TTtl"), total);
        v.SetInt(Board4("TGIR"), e[8]);
        v.SetInt(Board4("TGRV"), e[8] > 0 ? 1 : 0);
        v.SetInt(Board4("THi1"), e[5]);
        v.SetInt(Board4("TH1V"), e[5] > 0 ? 1 : 0);
        // Ids are case-sensitive: "TLdv" holds the number of eagles and "TLdV" whether to show it.
        // Mixing them up would overwrite one with the other.
        v.SetInt(Board4("TLdv"), e[6]);
        v.SetInt(Board4("TLdV"), e[6] > 0 ? 1 : 0);
        v.SetInt(Board4("TBrd"), e[7]);
        v.SetInt(Board4("TBdV"), e[7] > 0 ? 1 : 0);
        v.SetInt(Board4("TTie"), e[9]);
        v.SetInt(Board4("TTop"), e[0] < 10 ? 1 : 0);
        // Rank 11 belongs to the last sample alone, so exactly one row is marked as the reader's.
        v.SetInt(Board4("TChk"), e[0] == 11 ? 1 : 0);
    }
};

// Supplies the rows that FillRows last formatted. Both the row count and the bounds check use
// g_stats.count, so rows beyond it are never handed out.
class tScreenStatistics::tStatisticsDS : public tMLDS {
public:
    using tMLDS::tMLDS;
    int32_t GetRowCount(int32_t) override { return g_stats.count; }
    void FillRow(int32_t row, tMLBaseControl*) override
    {
        if (row < 0 || row >= g_stats.count)
            return;
        const tTWPlayerStats::tRow& r = g_stats.rows[row];
        Vars().SetString(1, r.label ? r.label : "");
        Vars().SetString(2, r.valueText);
    }
};

bool GolferMenus_CreateDataSources()
{
    tScreenGolferMenu::Init();
    tScreenLeaderboard::Init();
    tScreenStatistics::Init();
    return g_golferMenu.ds && g_board.ds && g_stats.ds;
}

void GolferMenus_Bind()
{
    tScreenGolferMenu::BindScreen();
    tScreenLeaderboard::BindScreen();
    tScreenStatistics::BindScreen();
}

// ---- tScreenGolferMenu ------------------------------------------------------------

void tScreenGolferMenu::Init()
{
    // The existing data source doubles as the "already done" mark, so calling Init again changes
    // nothing.
    if (g_golferMenu.ds)
        return;
    static const tPXVars::tDesc kVars[] = {{tPXVars::kInt, "ResetCareerDisabled", 1, 0, 0}, {0, nullptr, 0, 0, 0}};
    g_golferMenu.ds = new tMLDS("//MenuLib/Main/golfer_menu/ds", true);
    g_golferMenu.ds->Vars().InitFromTableEx(kVars);
}

void tScreenGolferMenu::BindScreen()
{
    GolferBindAction("//Menulib/Main/golfer_menu/openleaderboards", &GolferMenuLeaderboardsAction);
    GolferBindAction("//Menulib/Main/golfer_menu/restartcareer", &GolferMenuRestartAction);
    g_golferMenu.restartOwner = MenuLib_BindAction("//func/DlgRestartCareerCB", &GolferMenuRestartAnswer);
    if (g_golferMenu.restartOwner) {
        g_golferMenu.restartOwner->m_user = nullptr;
        g_golferMenu.restartOwner->DropRef();
    }
    tMLScreen* screen = MenuLib_FindScreen(kGolferMenuScreen);
    // The actions above are bound by path and stay bound even when the screen is not found; only
    // its event handlers are then missing.
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &GolferEnterTree);
    screen->SetEventHandler(kMLEventCloseScreen, &GolferLeaveTree);
    screen->SetEventHandler(kMLEventGainFocus, &GolferMenuGainFocus);
    screen->SetEventHandler(kMLEventLoseFocus, &GolferCloseWhenFlat);
}

void tScreenGolferMenu::OnGainFocus(tMLScreen* screen)
{
    if (!screen)
        return;
    ScreenController_MoveToScreen(screen, false);
    ScreenController_SetCurrentScreen(10);
    // Each time focus returns the restart option is enabled again, by setting
    // "ResetCareerDisabled" back to 0. OnRestartAnswer sets it to 1, so the option stays disabled
    // only until the next gain of focus.
    g_golferMenu.restarted = 0;
    if (g_golferMenu.ds)
        g_golferMenu.ds->Vars().SetInt(1, 0);
    screen->AddRefreshFlags(10);
}

void tScreenGolferMenu::OpenLeaderboards()
{
    if (tMLScreen* screen = MenuLib_FindScreen(kLeaderboardScreen)) {
        GolferRequestRefresh();
        MenuLib_QueueGoTo(screen, 0, 1);
    }
    GolferRequestRefresh();
}

// Only asks the question. Nothing is reset until the dialog calls back through restartOwner and
// OnRestartAnswer receives a 2.
void tScreenGolferMenu::RestartCareer()
{
    ScreenController_ShowDialog(ScreenController_GetDialogMenu(), g_golferMenu.restartOwner, nullptr,
                                FrontEnd_Text("question_restart_career", false), FrontEnd_Text("answer_no", false),
                                FrontEnd_Text("answer_yes", false), 0);
}

// Resets challenges, tournaments and the profile's statistics first and requests the save
// afterwards, so that the saved data is the cleared state. Any answer but 2 changes nothing, and
// the dialog is closed in either case.
void tScreenGolferMenu::OnRestartAnswer(int32_t answer)
{
    PXDebug_Printf("RestartCareerDialogCallbackFunc\n");
    if (answer == 2) {
        if (tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent())
            challenges->ResetAll();
        if (tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent())
            tournaments->ResetAll();
        tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
        if (tTWProfile* profile = saves->GetCurrentProfile())
            profile->GetStats().Clear();
        saves->RequestSave(1);
        g_golferMenu.restarted = 1;
        if (g_golferMenu.ds)
            g_golferMenu.ds->Vars().SetInt(1, 1);
        if (tMLScreen* screen = MenuLib_FindScreen(kGolferMenuScreen))
            screen->AddRefreshFlags(10);
    }
    ScreenController_CloseDialog(nullptr);
}

tMLDS* tScreenGolferMenu::GetDS()
{
    return g_golferMenu.ds;
}

// ---- tScreenLeaderboard -----------------------------------------------------------

void tScreenLeaderboard::Init()
{
    if (!g_board.ds) {
        // The ids here must match those used in FillRow and RefreshTexts, while the names are what
        // the screen's layout refers to. The all-zero entry ends the table.
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kInt, "Rank", Board4("TRnk"), 0, 0},
            {tPXVars::kStringRef, "GamerTag", Board4("TGTg"), 0, 0},
            {tPXVars::kStringRef, "GamerTag_Head", Board4("TGTH"), 0, 0},
            {tPXVars::kInt, "Round1Score", Board4("TRd0"), 0, 0},
            {tPXVars::kInt, "Round2Score", Board4("TRd1"), 0, 0},
            {tPXVars::kInt, "Round3Score", Board4("TRd2"), 0, 0},
            {tPXVars::kInt, "Round4Score", Board4("TRd3"), 0, 0},
            {tPXVars::kInt, "Round1Vis", Board4("TVs0"), 0, 0},
            {tPXVars::kInt, "Round2Vis", Board4("TVs1"), 0, 0},
            {tPXVars::kInt, "Round3Vis", Board4("TVs2"), 0, 0},
            {tPXVars::kInt, "Round4Vis", Board4("TVs3"), 0, 0},
            {tPXVars::kInt, "TotalScore", Board4("TTtl"), 0, 0},
            {tPXVars::kInt, "HoleInOneVis", Board4("TH1V"), 0, 0},
            {tPXVars::kInt, "HoleInOneNum", Board4("THi1"), 0, 0},
            {tPXVars::kInt, "EaglesVis", Board4("TLdV"), 0, 0},
            {tPXVars::kInt, "EaglesNum", Board4("TLdv"), 0, 0},
            {tPXVars::kInt, "BirdieVis", Board4("TBdV"), 0, 0},
            {tPXVars::kInt, "BirdieNum", Board4("TBrd"), 0, 0},
            {tPXVars::kInt, "GIRVis", Board4("TGRV"), 0, 0},
            {tPXVars::kInt, "GIRNum", Board4("TGIR"), 0, 0},
            {tPXVars::kInt, "TieBreakerScore", Board4("TTie"), 0, 0},
            {tPXVars::kInt, "InTopTen", Board4("TTop"), 0, 0},
            {tPXVars::kInt, "PlayerCheck", Board4("TChk"), 0, 0},
            {tPXVars::kStringRef, "ToggleViewText", Board4("LTVT"), 0, 0},
            {tPXVars::kStringRef, "ToggleTopTenText", Board4("LT10"), 0, 0},
            {tPXVars::kStringRef, "ShowGamerTagText", Board4("LSGT"), 0, 0},
            {tPXVars::kStringRef, "LeaderboardTitle", Board4("Titl"), 0, 0},
            {0, nullptr, 0, 0, 0}};
        g_board.ds = new tLeaderboardDS("//Menulib/Main/leaderboards/leaderboard_ds", true);
        g_board.ds->Vars().InitFromTableEx(kVars);
    }
    // Runs on repeated calls too, so calling Init again renews the texts without creating a second
    // data source.
    g_board.ds->Vars().SetString(Board4("LSGT"), FrontEnd_Text("show_gamer_tag", true));
    RefreshTexts();
}

void tScreenLeaderboard::BindScreen()
{
    GolferBindAction("//Menulib/Main/leaderboards/onviewtoggle", &BoardViewAction);
    GolferBindAction("//Menulib/Main/leaderboards/ontoptentoggle", &BoardTopTenAction);
    GolferBindAction("//Menulib/Main/leaderboards/onshowgamertag", &BoardGamerTagAction);
    GolferBindAction("//Menulib/Main/leaderboards/onchangetournament", &BoardTournamentAction);
    tMLScreen* screen = MenuLib_FindScreen(kLeaderboardScreen);
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &BoardOpen);
    screen->SetEventHandler(kMLEventCloseScreen, &GolferLeaveTree);
    screen->SetEventHandler(kMLEventGainFocus, &BoardGainFocus);
    screen->SetEventHandler(kMLEventLoseFocus, &BoardLoseFocus);
    screen->SetEventHandler(kMLEventPostReadInput, &GolferNothing);
}

// An unknown stage id is ignored, so stageId keeps its last accepted value. No rows are read here;
// they follow with the next RequestRows.
void tScreenLeaderboard::SetTournament(int32_t stageId)
{
    if (tTWChallengeDB::Get()->FindStage(stageId))
        g_board.stageId = stageId;
}

void tScreenLeaderboard::OnGainFocus(tMLScreen* screen)
{
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(17);
    }
    // The reader has to be set before RequestRows, which passes it to the reads, and before any
    // callback arrives, since callbacks refuse entries while it is null.
    g_board.reader = TWLive_GetGamer(tGame::GetActiveController(tGame::Get()));
    // The online service's sign-in prompt for a player not signed in online.
    if (g_board.reader && !g_board.reader->IsSignedIn(1))
        PCLive_Get()->SetGamerState(1, 1);
    RefreshTexts();
    RequestRows();
}

// The viewer is whoever holds the pad in that slot, which need not be the player the table was
// read for. Rows stored without a player have no card to show.
void tScreenLeaderboard::ShowGamerCard(int32_t slot, int32_t row)
{
    tTWGamer* viewer = TWLive_GetGamer(tMLMenuManager::Get()->GetSlotPad(slot));
    if (!viewer || row < 0 || row >= kRows || !g_board.rows[row].player)
        return;
    viewer->ShowGamerCard(*g_board.rows[row].player);
}

// Requests are not cancelled here. Clearing the reader makes late callbacks return false, and the
// next RequestRows cancels the old ids.
void tScreenLeaderboard::OnLoseFocus()
{
    g_board.reader = nullptr;
}

void tScreenLeaderboard::ToggleView()
{
    g_board.view = 1 - g_board.view;
    RefreshTexts();
    RequestRows();
    GolferRequestRefresh();
}

void tScreenLeaderboard::ToggleTopTen()
{
    g_board.topTen = 1 - g_board.topTen;
    RefreshTexts();
    RequestRows();
    GolferRequestRefresh();
}

// Moves only if the resulting id is a known stage: from stage 4 a step of 1 needs stage 5 to
// exist, otherwise the selection and the rows stay as they are. Texts and screen are refreshed
// either way.
void tScreenLeaderboard::ChangeTournament(int32_t step)
{
    const int32_t id = g_board.stageId + step;
    if (tTWChallengeDB::Get()->FindStage(id)) {
        g_board.stageId = id;
        RequestRows();
    }
    RefreshTexts();
    GolferRequestRefresh();
}

void tScreenLeaderboard::RefreshTexts()
{
    // Can be called before Init has created the data source, and then does nothing.
    if (!g_board.ds)
        return;
    tPXVars& v = g_board.ds->Vars();
    v.SetString(Board4("LTVT"), FrontEnd_Text(g_board.view ? "world_heading" : "friends_heading", false));
    v.SetString(Board4("LT10"), FrontEnd_Text(g_board.topTen ? "top_ten_heading" : "find_me_heading", false));
    // With no stage found the title becomes empty. The title buffer cuts names longer than 63
    // characters.
    const tTWChallengeDB::tStage* stage = tTWChallengeDB::Get()->FindStage(g_board.stageId);
    const tTWChallengeDB::tTournament* tournament = stage ? stage->GetTournament() : nullptr;
    // A stage without a tournament shows the stage's own name.
    std::snprintf(g_board.title, sizeof g_board.title, "%s",
                  tournament ? tournament->name : (stage ? stage->name : ""));
    v.SetString(Board4("Titl"), g_board.title);
}

// Replaces whatever is being read with a new read for the current reader, stage and selectors. Old
// rows stay in g_board until callbacks overwrite or clear them; only the count drops to 0 at once.
void tScreenLeaderboard::RequestRows()
{
    tTWLeaderboardComponent* boards = tTWLeaderboardComponent::Get();
    if (boards) {
        // Cancelling has to come before the ids are overwritten, as they are the only handle on
        // the old reads. It matters most for WindowCallback, which does not compare ids.
        boards->CancelRequest(g_board.ownRequest);
        boards->CancelRequest(g_board.mainRequest);
    }
    g_board.ownRequest = -1;
    g_board.mainRequest = -1;
    g_board.rowCount = 0;
    if (!boards)
        return;
    // With both selectors at 1 the rows come through WindowCallback, which keeps ten entries
    // around the reader. That read finds the reader's row itself, so no separate own request is
    // started.
    if (g_board.view == 1 && g_board.topTen == 1) {
        g_board.mainRequest = boards->ReadRows(g_board.reader, g_board.stageId, 1, &BoardWindowThunk, 100, 1);
        return;
    }
    // Here topTen at 1 implies view is 0. The three remaining pairs of view and topTen map as 0
    // and 0 to 0, 1 and 0 to 1, 0 and 1 to 2.
    const int32_t view = g_board.topTen == 1 ? 2 : (g_board.view == 1 ? 1 : 0);
    g_board.mainRequest = boards->ReadRows(g_board.reader, g_board.stageId, view, &BoardRowThunk, 10, 1);
    g_board.ownRequest = boards->ReadRows(g_board.reader, g_board.stageId, 2, &BoardRowThunk, 1, 1);
}

// Serves the main read and the reader's own read, told apart by id. A null entry marks the end of
// a read. Entries of a request that has since been replaced match neither id and are ignored,
// though the result is still true.
bool tScreenLeaderboard::RowCallback(int32_t id, int32_t row, tTWGamer* player, const tTWLeaderboardEntry* entry)
{
    if (!g_board.reader)
        return false;
    if (id == g_board.mainRequest) {
        if (entry) {
            const bool own = player && player == g_board.reader;
            BoardStore(row, *entry, own, player);
            // The main read already contains the reader, so the separate own read is no longer
            // needed.
            if (own) {
                if (tTWLeaderboardComponent* boards = tTWLeaderboardComponent::Get())
                    boards->CancelRequest(g_board.ownRequest);
                g_board.ownRequest = -1;
            }
        } else {
            // At the end of the read, row serves as the number of entries: with 7, rows 0 to 6
            // stay and the rest is cleared, which removes leftovers of a longer earlier list.
            BoardClear(row);
            g_board.mainRequest = -1;
            g_board.rowCount = std::clamp(row, 0, kRows);
            GolferRequestRefresh();
        }
    } else if (id == g_board.ownRequest) {
        if (entry) {
            // A rank below 1 names no row.
            if (entry->e[0] >= 1) {
                // The rank picks the row, limited to the last one: rank 3 goes to row 2, rank 25
                // to row 10 of the eleven. The count then grows to include that row, even past
                // those the main read filled.
                const int32_t i = std::min(entry->e[0], kRows) - 1;
                BoardStore(i, *entry, true, player);
                g_board.rowCount = std::max(g_board.rowCount, i + 1);
            }
        } else {
            g_board.ownRequest = -1;
            GolferRequestRefresh();
        }
    }
    return true;
}

// Keeps a sliding window of ten entries that follows the reader down the list, ignoring the row
// number passed in. If the reader is 30th, the window moves until it holds entries 25 to 34, with
// the reader at index 5, and entry 35 is refused.
bool tScreenLeaderboard::WindowCallback(int32_t id, int32_t, tTWGamer* player, const tTWLeaderboardEntry* entry)
{
    if (!g_board.reader)
        return false;
    if (entry) {
        const bool own = player && player == g_board.reader;
        if (g_board.rowCount >= 10) {
            // Once the window is full, a reader at index 5 or above it in the list has at least
            // four entries below, so the window is final and false is returned.
            for (int32_t i = 0; i <= 5; ++i)
                if (g_board.rows[i].own)
                    return false;
            // Drops the top entry and moves the others up one place, which frees index 9 for the
            // new entry. The count stays at 10.
            for (int32_t i = 0; i < 9; ++i)
                g_board.rows[i] = g_board.rows[i + 1];
            BoardStore(9, *entry, own, player);
        } else {
            BoardStore(g_board.rowCount, *entry, own, player);
            ++g_board.rowCount;
        }
        return true;
    }
    (void)id;
    // The list ended before ten entries came, so rows left over from an earlier read are cleared.
    // A full window has nothing to clear below index 10.
    if (g_board.rowCount < 10)
        BoardClear(g_board.rowCount);
    g_board.mainRequest = -1;
    GolferRequestRefresh();
    return true;
}

void tScreenLeaderboard::SetReadingPlayer(tTWGamer* player)
{
    g_board.reader = player;
}
// Reduces any nonzero value to 1, which the toggles depend on. Nothing is read or redrawn until
// another call does so.
void tScreenLeaderboard::SetSelectors(int32_t view, int32_t topTen)
{
    g_board.view = view ? 1 : 0;
    g_board.topTen = topTen ? 1 : 0;
}
tMLDS* tScreenLeaderboard::GetDS()
{
    return g_board.ds;
}
int32_t tScreenLeaderboard::GetStageId()
{
    return g_board.stageId;
}
int32_t tScreenLeaderboard::GetRowCount()
{
    return g_board.rowCount;
}
// The index is clamped, so a reference to a real row always comes back: -1 gives the first row and
// too large an index the last.
const tScreenLeaderboard::tRow& tScreenLeaderboard::GetRow(int32_t i)
{
    return g_board.rows[std::clamp(i, 0, kRows - 1)];
}
int32_t tScreenLeaderboard::GetMainRequest()
{
    return g_board.mainRequest;
}
int32_t tScreenLeaderboard::GetOwnRequest()
{
    return g_board.ownRequest;
}
const tTWLeaderboardEntry& tScreenLeaderboard::GetSampleEntry(int32_t r)
{
    return kLeaderboardSamples[std::clamp(r, 0, kRows - 1)].entry;
}

// ---- tScreenStatistics ------------------------------------------------------------

void tScreenStatistics::Init()
{
    if (g_stats.ds)
        return;
    // The ids, not the order of the entries, tie these to FillRow: 1 is the label and 2 the value.
    static const tPXVars::tDesc kVars[] = {{tPXVars::kStringRef, "Stat1Value", 2, 1, 0},
                                           {tPXVars::kStringRef, "Stat1Text", 1, 1, 0},
                                           {0, nullptr, 0, 0, 0}};
    g_stats.ds = new tStatisticsDS("//Menulib/Main/statistics/statistics_ds", true);
    g_stats.ds->Vars().InitFromTableEx(kVars);
}

void tScreenStatistics::BindScreen()
{
    tMLScreen* screen = MenuLib_FindScreen(kStatisticsScreen);
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &StatisticsOpen);
    screen->SetEventHandler(kMLEventCloseScreen, &GolferLeaveTree);
    screen->SetEventHandler(kMLEventGainFocus, &StatisticsGainFocus);
    screen->SetEventHandler(kMLEventLoseFocus, &StatisticsLoseFocus);
}

// Empties the rows and the count first, so that without a current profile the table shows nothing
// instead of the previous profile's figures.
void tScreenStatistics::FillRows()
{
    g_stats.count = 0;
    for (tTWPlayerStats::tRow& r : g_stats.rows)
        r.Clear();
    tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile();
    if (!profile)
        return;
    int32_t count = 0;
    profile->GetStats().FormatRows(g_stats.rows, &count, kMaxRows, 0, 0, -1, -1);
    // The clamp keeps the count within the rows array, which FillRow relies on for its bounds
    // check.
    g_stats.count = std::clamp(count, 0, kMaxRows);
}

int32_t tScreenStatistics::GetRowCount()
{
    return g_stats.count;
}
tMLDS* tScreenStatistics::GetDS()
{
    return g_stats.ds;
}
