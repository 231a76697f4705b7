// The tournament's two full-screen panels: the leaderboard between holes
// (also reached from the pause menu) and the end of the tournament. Their
// values come from the current record of the settings entity's tournament
// component; the leaderboard's entries are rebuilt each time it opens.

#include "Game/HUD/TWHUDPanels.h"

#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Input/TWInput.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using tBoardPanel = tTWHUDTournamentResultsComponent;
using tTournamentRecord = tTWTournamentComponent::tTournament;

// Rebuilds the tournament leaderboard as a flat list of entries and shows it a page at a time, and
// fills the closing panel with the result and objective. Opening the board runs Build, which lists
// the golfers on the shown day and then those who dropped out earlier, and turns to the player's
// page. Paging changes g_boardPage, and Refresh then updates the header before the screen reads
// its rows again. The stores, page numbers and message buffers are shared by the whole file, so
// there is one board and one end panel at a time.
constexpr const char* kBoardScreen = "//menulib/main/hud_leaderboards";
constexpr const char* kTournamentEndScreen = "//menulib/main/hud_tournament_end";

// Ids 9 to 11 look free but are not: the four round scores use kBoardRound1Score plus the day,
// which fills 8 to 11. A new id must stay clear of that range.
enum : uint32_t {
    kBoardHeading = 1, kBoardRound1Title = 2, kBoardRound2Vis = 3, kBoardRound3Vis = 4, kBoardRound4Vis = 5,
    kBoardRankStr = 6, kBoardName = 7, kBoardRound1Score = 8, kBoardCurrentScore = 12, kBoardCurrentHole = 13,
    kBoardRowChecked = 14, kBoardPageNumber = 15, kBoardPageMax = 16, kBoardBackVis = 17, kBoardNextVis = 18,
    kBoardFindMe = 19,
};

const tPXVars::tDesc kBoardHeaderVars[] = {
    {tPXVars::kStringOwned, "Heading", kBoardHeading, 0, 0},
    {tPXVars::kStringOwned, "Round1Title", kBoardRound1Title, 0, 0},
    {tPXVars::kInt, "Round2Vis", kBoardRound2Vis, 0, 0},
    {tPXVars::kInt, "Round3Vis", kBoardRound3Vis, 0, 0},
    {tPXVars::kInt, "Round4Vis", kBoardRound4Vis, 0, 0},
    {tPXVars::kInt, "PageNumber", kBoardPageNumber, 0, 0},
    {tPXVars::kInt, "PageMax", kBoardPageMax, 0, 0},
    {tPXVars::kInt, "BackButtonVis", kBoardBackVis, 0, 0},
    {tPXVars::kInt, "NextButtonVis", kBoardNextVis, 0, 0},
    {tPXVars::kInt, "FindMeAvail", kBoardFindMe, 0, 0},
    {0, nullptr, 0, 0, 0},
};

const tPXVars::tDesc kBoardRowVars[] = {
    {tPXVars::kStringRef, "RankStr", kBoardRankStr, 0, 0},
    {tPXVars::kStringRef, "Name", kBoardName, 0, 0},
    {tPXVars::kStringRef, "Round1Score", kBoardRound1Score, 0, 0},
    {tPXVars::kStringRef, "Round2Score", kBoardRound1Score + 1, 0, 0},
    {tPXVars::kStringRef, "Round3Score", kBoardRound1Score + 2, 0, 0},
    {tPXVars::kStringRef, "Round4Score", kBoardRound1Score + 3, 0, 0},
    {tPXVars::kStringRef, "CurrentScore", kBoardCurrentScore, 0, 0},
    {tPXVars::kInt, "CurrentHole", kBoardCurrentHole, 0, 0},
    {tPXVars::kInt, "RowChecked", kBoardRowChecked, 0, 0},
    {0, nullptr, 0, 0, 0},
};

enum : uint32_t { kEndWon = 1, kEndResultMsg = 2, kEndObjectiveDesc = 3, kEndObjectiveMet = 4, kEndObjectiveVis = 5 };

const tPXVars::tDesc kTournamentEndVars[] = {
    {tPXVars::kInt, "Won", kEndWon, 0, 0},
    {tPXVars::kStringOwned, "ResultMsg", kEndResultMsg, 0, 0},
    {tPXVars::kStringOwned, "ObjectiveDesc", kEndObjectiveDesc, 0, 0},
    {tPXVars::kInt, "ObjectiveMet", kEndObjectiveMet, 0, 0},
    {tPXVars::kInt, "ObjectiveVis", kEndObjectiveVis, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// A record without a definition counts as no tournament, so callers may use record->definition
// without a test of their own.
tTournamentRecord* BoardRecord()
{
    tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent();
    tTournamentRecord* record = tournaments ? tournaments->GetCurrentTournament() : nullptr;
    return record && record->definition ? record : nullptr;
}

// One step back through the menu history: kept open over the front end's
// main menu, else closed.
void BoardStepBack()
{
    if (ScreenController_IsMainMenuShown())
        MLHistory_Back(false, 1, true);
    else
        MLHistory_Back(true, 1, false);
}

}  // namespace

// Holds the whole board, while the table sees just the rows of the page in g_boardPage. The
// variables are shared by the rows and are rewritten for each one.
class tTWHUDTournamentResultsComponent::tResultsDS : public tMLDS {
public:
    explicit tResultsDS(const char* path) : tMLDS(path, true) { Vars().InitFromTableEx(kBoardRowVars); }
    void FillRow(int32_t row, tMLBaseControl*) override;
    int32_t GetRowCount(int32_t) override;

    int32_t m_entryCount = 0;
    // Zero-based; -1 means the player is not on the board.
    int32_t m_playerPage = -1;
    tEntry m_entries[kMaxEntries] = {};
    // One buffer for the rank text, rewritten by each FillRow.
    char m_rank[16] = {};
};

namespace {

tBoardPanel::tResultsDS* g_boardRows = nullptr;
tMLDS* g_boardHeader = nullptr;
tMLDS* g_tournamentEnd = nullptr;
// Zero-based, while the header shows it plus one.
int32_t g_boardPage = 0;
int32_t g_boardPageCount = 0;
char g_tournamentEndMessage[128] = {};
char g_tournamentEndObjective[128] = {};

// The + flag forces a sign, so 3 gives "+3" and -4 gives "-4"; level par is written as "E".
void BoardFormatTotal(char* out, size_t size, int32_t toPar)
{
    if (toPar == 0)
        std::snprintf(out, size, "E");
    else
        std::snprintf(out, size, "%+d", toPar);
}

// The mark needs three bytes with its terminator, which the copy brings along. After "+12" it
// fills positions 3 to 5, so the buffer must hold at least 6. Without room the total stays
// unmarked.
void BoardAppendMark(tBoardPanel::tEntry& e)
{
    const size_t n = std::strlen(e.total);
    if (n + 2 < sizeof e.total)
        std::memcpy(e.total + n, " *", 3);
}

tBoardPanel::tEntry* BoardFindId(int32_t id)
{
    for (int32_t i = 0; i < g_boardRows->m_entryCount; ++i)
        if (g_boardRows->m_entries[i].id == id)
            return &g_boardRows->m_entries[i];
    return nullptr;
}

// Appends an entry without testing for room, so callers must check m_entryCount against
// kMaxEntries first. Days start as a dash, which stays for rounds the golfer did not play. Id 0
// marks the player. The name is kept as a pointer, so the entry relies on the text it came from
// staying in place.
tBoardPanel::tEntry& BoardStartEntry(const tTWTournamentComponent::tEntry& from, int32_t position, int32_t hole)
{
    tBoardPanel::tEntry& e = g_boardRows->m_entries[g_boardRows->m_entryCount++];
    e = tBoardPanel::tEntry{};
    e.id = from.id;
    e.position = position;
    e.name = from.name;
    e.hole = hole;
    e.player = from.id == 0 ? 1 : 0;
    for (auto& day : e.days)
        std::snprintf(day, sizeof day, "-");
    BoardFormatTotal(e.total, sizeof e.total, from.ScoreToPar());
    return e;
}

// Changes one day's column and leaves the total alone; days outside 0 to 3 are ignored.
void BoardSetDay(tBoardPanel::tEntry& e, int32_t day, const tTWTournamentComponent::tEntry& from)
{
    if (day >= 0 && day < 4)
        std::snprintf(e.days[day], sizeof e.days[day], "%d", from.strokesToday);
}

// Gives 0 without a live round, and that value then goes into each entry's hole.
int32_t BoardCurrentHole()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWRoundComponent* round = game && !game->IsDead() ? game->GetRound() : nullptr;
    return round ? round->GetCurrentHole() : 0;
}

void* BoardOnOpen(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tTWHUDAddonsComponent::SetFullScreenPanelOpen(true);
    tBoardPanel::Open();
    if (screen)
        screen->AddRefreshFlags(tMLScreen::kRefreshOnce | tMLScreen::kLayoutOnce);
    // BoardOnClose makes the same test, so a board opened over the pause menu leaves the input
    // bindings alone both ways.
    if (!TWHUD_IsPauseMenuOpen())
        TWInput_ApplyMenuBindings();
    return nullptr;
}

void* BoardOnClose(tMLScreen*, int32_t, void*, void*, void*)
{
    if (!TWHUD_IsPauseMenuOpen())
        TWInput_ApplyGameBindings();
    tTWHUDAddonsComponent::SetFullScreenPanelOpen(false);
    return nullptr;
}

// Paging with the shoulder bits, the jump to the player's page, and the way
// out: confirm after a tournament state opened the board, back from the
// pause menu.
void* BoardOnPostReadInput(tMLScreen*, int32_t, void*, void*, void*)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* golfer = game && !game->IsDead() ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    // The jump is on 0x400 when the current golfer's input has control type 0, and on 0x40
    // otherwise, also when there is no golfer or input.
    const uint32_t findMeBit = golfer && golfer->GetInput() && golfer->GetInput()->GetControlType() == 0 ? 0x400 : 0x40;
    const bool paused = TWHUD_IsPauseMenuOpen();
    for (int32_t slot = 0; slot < 8; ++slot) {
        const uint32_t pressed = menus->GetSlotPressed(slot);
        if (pressed & 0x1000)
            tBoardPanel::PageLeft();
        if (pressed & 0x2000)
            tBoardPanel::PageRight();
        if (pressed & findMeBit)
            tBoardPanel::FindMe();
        // Within a slot 0x800000 goes first, and 0x10 is looked at only when it is absent. The bit
        // is taken out of the slot's state even when the pause test then rejects it, so later
        // readers of that state no longer find it.
        if (!(pressed & 0x800000)) {
            if (pressed & 0x10) {
                menus->SetSlotPressed(slot, pressed & ~0x10u);
                if (!paused)
                    BoardStepBack();
            }
        } else {
            menus->SetSlotPressed(slot, pressed & ~0x800000u);
            if (paused)
                BoardStepBack();
        }
    }
    return nullptr;
}

void BoardOnFindMe(tMLBaseControl*, tMLBaseControl*, int32_t reason, int32_t, void*)
{
    if (reason == 0)
        tBoardPanel::FindMe();
}

// Unlike the leaderboard, this screen switches the bindings without asking about the pause menu,
// and its close handler does the same.
void* TournamentEndOnOpen(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tTWHUDAddonsComponent::SetFullScreenPanelOpen(true);
    tTWHUDTournamentResultsComponent2::Fill();
    if (screen)
        screen->AddRefreshFlags(tMLScreen::kRefreshOnce | tMLScreen::kLayoutOnce);
    TWInput_ApplyMenuBindings();
    return nullptr;
}

void* TournamentEndOnClose(tMLScreen*, int32_t, void*, void*, void*)
{
    TWInput_ApplyGameBindings();
    tTWHUDAddonsComponent::SetFullScreenPanelOpen(false);
    return nullptr;
}

void* TournamentEndOnPostReadInput(tMLScreen*, int32_t, void*, void*, void*)
{
    for (int32_t slot = 0; slot < 8; ++slot)
        if (tMLMenuManager::Get()->GetSlotPressed(slot) & (0x10 | 0x800000))
            BoardStepBack();
    return nullptr;
}

// Shared by both screens. When the screen is not found, no handlers are set and no error is
// reported.
void BoardBindScreen(const char* path, tMLScreenEventFunc::tUserFn open, tMLScreenEventFunc::tUserFn close,
                     tMLScreenEventFunc::tUserFn input)
{
    tMLScreen* screen = tMLScreen::Find(path, false);
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, open);
    screen->SetEventHandler(kMLEventCloseScreen, close);
    screen->SetEventHandler(kMLEventPostReadInput, input);
    screen->Release();
}

}  // namespace

void tTWHUDTournamentResultsComponent::tResultsDS::FillRow(int32_t row, tMLBaseControl*)
{
    // The row counts from the top of the page. If a page held 10 rows, row 3 on page index 2 would
    // be entry 23.
    const int32_t i = row + g_boardPage * kRowsPerPage;
    if (row < 0 || i < 0 || i >= m_entryCount)
        return;
    // The rank test below reads the entry before this one. That is in range because row 0 is
    // handled first, and a later row has i of at least 1.
    const tEntry& e = m_entries[i];
    // A tie prints its place once a page.
    if (row == 0 || e.position != m_entries[i - 1].position)
        std::snprintf(m_rank, sizeof m_rank, "%d", e.position);
    else
        m_rank[0] = 0;
    tPXVars& v = Vars();
    v.SetString(kBoardRankStr, m_rank);
    v.SetString(kBoardName, e.name ? e.name : "");
    for (uint32_t d = 0; d < 4; ++d)
        v.SetString(kBoardRound1Score + d, e.days[d]);
    v.SetString(kBoardCurrentScore, e.total);
    v.SetInt(kBoardCurrentHole, e.hole);
    v.SetInt(kBoardRowChecked, e.player);
}

// The last page gets what is left: 23 entries at 10 a page would give 3 rows on page index 2. A
// page past the end gives 0.
int32_t tTWHUDTournamentResultsComponent::tResultsDS::GetRowCount(int32_t)
{
    return std::clamp(m_entryCount - g_boardPage * kRowsPerPage, 0, kRowsPerPage);
}

void tTWHUDTournamentResultsComponent::CreateDataStores()
{
    // The header stands for both stores, as they are made together.
    if (g_boardHeader)
        return;
    g_boardHeader = TWHUD_MakeDataSource("//MenuLib/Main/hud_leaderboards/ds", kBoardHeaderVars);
    g_boardRows = new tResultsDS("//MenuLib/Main/hud_leaderboards/rows_ds");
}

void tTWHUDTournamentResultsComponent::BindScreen()
{
    BoardBindScreen(kBoardScreen, &BoardOnOpen, &BoardOnClose, &BoardOnPostReadInput);
    MenuLib_BindAction("//Menulib/Main/hud_leaderboards/find_me", &BoardOnFindMe);
}

// Gives the zero-based day and writes playOff on each path. Under the pause menu it works from the
// record: with 4 days and day at 4, an unfinished tournament that the player is still in counts as
// a play-off, and the day is held at 3. Otherwise the record chooses the day itself.
int32_t tTWHUDTournamentResultsComponent::GetShownDay(bool* playOff)
{
    *playOff = false;
    const tTournamentRecord* record = BoardRecord();
    if (!record)
        return 0;
    const int32_t days = record->GetDayCount();
    if (TWHUD_IsPauseMenuOpen()) {
        *playOff = record->day >= days && !record->finished && !record->knockedOut;
        return std::max(0, std::min(record->day, days - 1));
    }
    return record->GetDayToDisplay(playOff);
}

// Works in three passes: the shown day's board in its own order, then the earlier days from latest
// to first, then a search for the player. The earlier days fill in the columns of golfers already
// listed and append those who are missing.
void tTWHUDTournamentResultsComponent::Build()
{
    CreateDataStores();
    // Emptied before the record is looked up, so without a tournament the board has no rows left
    // from last time.
    g_boardRows->m_entryCount = 0;
    g_boardRows->m_playerPage = -1;
    tTournamentRecord* record = BoardRecord();
    if (!record)
        return;
    const int32_t hole = BoardCurrentHole();
    bool playOff = false;
    const int32_t shown = GetShownDay(&playOff);
    tTWTournamentComponent::tBoard* playOffBoard = record->GetPlayOffBoard();
    const tTWTournamentComponent::tBoard* list = playOff ? playOffBoard : record->GetBoard(shown);
    // Play-off strokes go into the first column, the one UpdateHeader leaves showing during a
    // play-off.
    const int32_t column = playOff ? 0 : shown;
    const bool playOffPlayed = playOffBoard && playOffBoard->count > 0;
    for (int32_t p = 0; list && p < list->count && g_boardRows->m_entryCount < kMaxEntries; ++p) {
        const tTWTournamentComponent::tEntry& r = *list->At(p);
        tEntry& e = BoardStartEntry(r, r.position, hole);
        BoardSetDay(e, column, r);
        if (playOff) {
            // In a play-off the total is replaced by the score of the play-off alone, and the
            // entry is marked. On an ordinary day the total stays, and the mark goes to golfers
            // with a play-off index once that board has entries.
            BoardFormatTotal(e.total, sizeof e.total, r.ScoreToParToday());
            BoardAppendMark(e);
        } else if (r.playOffIndex != -1 && playOffPlayed) {
            BoardAppendMark(e);
        }
    }
    // Those who did not reach the shown day follow, placed after its last
    // position; ties among them stay tied.
    int32_t position = g_boardRows->m_entryCount > 0 ? g_boardRows->m_entries[g_boardRows->m_entryCount - 1].position
                                                     : 0;
    // A play-off starts the loop at -1, so no earlier days are added to it.
    for (int32_t d = playOff ? -1 : shown - 1; d >= 0; --d) {
        const tTWTournamentComponent::tBoard* board = record->GetBoard(d);
        int32_t previous = -1;
        for (int32_t p = 0; board && p < board->count; ++p) {
            const tTWTournamentComponent::tEntry& r = *board->At(p);
            // A listed golfer gains just this day's strokes. Position and total stay as set from
            // the latest board the golfer appears on.
            if (tEntry* known = BoardFindId(r.id)) {
                BoardSetDay(*known, d, r);
                continue;
            }
            // Goes on instead of leaving the loop, because golfers further down this board may
            // already be listed and still need this day's strokes.
            if (g_boardRows->m_entryCount >= kMaxEntries)
                continue;
            // Positions are renumbered without gaps. If the list so far ends at 60 and the next
            // golfers stood at 61, 61 and 63, they get 61, 61 and 62. previous starts at -1 for
            // each day, so golfers from different days are not tied with each other.
            if (previous == -1 || r.position != previous)
                ++position;
            previous = r.position;
            BoardSetDay(BoardStartEntry(r, position, hole), d, r);
        }
    }
    for (int32_t i = 0; i < g_boardRows->m_entryCount; ++i)
        if (g_boardRows->m_entries[i].id == 0) {
            g_boardRows->m_playerPage = i / kRowsPerPage;
            break;
        }
}

// The page can be chosen only after Build has found the player; a board without the player opens
// on its first page. UpdateHeader comes last because it shows the chosen page.
void tTWHUDTournamentResultsComponent::Open()
{
    CreateDataStores();
    g_boardPage = 0;
    Build();
    if (g_boardRows->m_playerPage >= 0)
        g_boardPage = g_boardRows->m_playerPage;
    UpdateHeader();
}

// Also computes g_boardPageCount, the limit PageRight uses, so it must run after Build. Without a
// record it returns early, and the old header and page count stay.
void tTWHUDTournamentResultsComponent::UpdateHeader()
{
    CreateDataStores();
    tTournamentRecord* record = BoardRecord();
    tPXVars* v = TWHUD_Vars(g_boardHeader);
    if (!record || !v)
        return;
    bool playOff = false;
    const int32_t shown = GetShownDay(&playOff);
    char heading[128];
    FormatHeading(heading, sizeof heading, record->definition->name, shown, playOff);
    // Copies the full 128 bytes whatever the text's length, so m_heading must be at least that
    // large.
    if (auto* panel = Find())
        std::memcpy(panel->m_heading, heading, sizeof heading);
    // A play-off counts as one day, which hides columns two to four; the first column's title is
    // left empty.
    const int32_t days = playOff ? 1 : record->GetDayCount();
    v->SetString(kBoardHeading, heading);
    v->SetString(kBoardRound1Title, playOff ? "" : TWText_Lookup("tournament_heading_day_1"));
    v->SetInt(kBoardRound2Vis, days > 1 ? 1 : 0);
    v->SetInt(kBoardRound3Vis, days > 2 ? 1 : 0);
    v->SetInt(kBoardRound4Vis, days > 3 ? 1 : 0);
    // Pages are counted from the entries (the cut golfers included); an
    // empty board still shows its first page.
    g_boardPageCount = (g_boardRows->m_entryCount + kRowsPerPage - 1) / kRowsPerPage;
    // Brings the page back into range when the list has become shorter. With no entries the page
    // is 0.
    if (g_boardPage >= g_boardPageCount)
        g_boardPage = std::max(0, g_boardPageCount - 1);
    v->SetInt(kBoardPageNumber, g_boardPage + 1);
    v->SetInt(kBoardPageMax, g_boardPageCount);
    v->SetInt(kBoardBackVis, g_boardPage > 0 ? 1 : 0);
    v->SetInt(kBoardNextVis, g_boardPage < g_boardPageCount - 1 ? 1 : 0);
    v->SetInt(kBoardFindMe, g_boardPage != g_boardRows->m_playerPage ? 1 : 0);
}

// The header goes first because it may correct g_boardPage, which the rows read during the
// refresh.
void tTWHUDTournamentResultsComponent::Refresh()
{
    UpdateHeader();
    MenuLib_RefreshScreen(kBoardScreen);
}

void tTWHUDTournamentResultsComponent::PageLeft()
{
    if (g_boardPage > 0) {
        --g_boardPage;
        Refresh();
    }
}

// Relies on the count from the last UpdateHeader. On the last page it does nothing, not even a
// refresh.
void tTWHUDTournamentResultsComponent::PageRight()
{
    if (g_boardPage < g_boardPageCount - 1) {
        ++g_boardPage;
        Refresh();
    }
}

void tTWHUDTournamentResultsComponent::FindMe()
{
    // Does nothing before the stores exist or when the player is not listed.
    if (g_boardRows && g_boardRows->m_playerPage != -1) {
        g_boardPage = g_boardRows->m_playerPage;
        Refresh();
    }
}

int32_t tTWHUDTournamentResultsComponent::GetPage()
{
    return g_boardPage;
}

int32_t tTWHUDTournamentResultsComponent::GetPageCount()
{
    return g_boardPageCount;
}

int32_t tTWHUDTournamentResultsComponent::GetPlayerPage()
{
    return g_boardRows ? g_boardRows->m_playerPage : -1;
}

int32_t tTWHUDTournamentResultsComponent::GetEntryCount()
{
    return g_boardRows ? g_boardRows->m_entryCount : 0;
}

// Points into the list, so the next Build overwrites what it refers to.
const tTWHUDTournamentResultsComponent::tEntry* tTWHUDTournamentResultsComponent::GetEntry(int32_t i)
{
    return g_boardRows && i >= 0 && i < g_boardRows->m_entryCount ? &g_boardRows->m_entries[i] : nullptr;
}

tPXVars* tTWHUDTournamentResultsComponent::GetHeaderVars()
{
    CreateDataStores();
    return TWHUD_Vars(g_boardHeader);
}

tMLDS* tTWHUDTournamentResultsComponent::GetRows()
{
    CreateDataStores();
    return g_boardRows;
}

// ---- The tournament's end ----

void tTWHUDTournamentResultsComponent2::CreateDataStore()
{
    if (g_tournamentEnd)
        return;
    g_tournamentEnd = TWHUD_MakeDataSource("//MenuLib/Main/hud_leaderboards2/ds", kTournamentEndVars);
    // Hides the objective until Fill decides whether to show it.
    if (tPXVars* v = TWHUD_Vars(g_tournamentEnd))
        v->SetInt(kEndObjectiveVis, 0);
}

void tTWHUDTournamentResultsComponent2::BindScreen()
{
    BoardBindScreen(kTournamentEndScreen, &TournamentEndOnOpen, &TournamentEndOnClose,
                    &TournamentEndOnPostReadInput);
}

tPXVars* tTWHUDTournamentResultsComponent2::GetVars()
{
    CreateDataStore();
    return TWHUD_Vars(g_tournamentEnd);
}

// Works out the message from the stored result: won, knocked out or a finishing place. Without a
// record it returns early and leaves the variables as they were.
void tTWHUDTournamentResultsComponent2::Fill()
{
    tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent();
    tTournamentRecord* record = BoardRecord();
    tPXVars* v = GetVars();
    if (!tournaments || !record || !v)
        return;
    const bool won = tournaments->GetResultWon() != 0;
    const int32_t position = tournaments->GetResultPosition();
    // An objective that had already been met is not shown again; being knocked out hides it as
    // well.
    bool objectiveShown = tournaments->GetResultObjectiveAlreadyMet() == 0;
    if (won) {
        TWText_CopyField(g_tournamentEndMessage, sizeof g_tournamentEndMessage, TWText_Lookup("tournament_won_message"));
    } else if (position <= 0) {
        TWText_CopyField(g_tournamentEndMessage, sizeof g_tournamentEndMessage, TWText_Lookup("tournament_knocked_out"));
        objectiveShown = false;
    } else {
        char key[16];
        std::snprintf(key, sizeof key, "rank_%d", position);
        // Place 3 looks up "rank_3". Places beyond kMaxEntries are written as a dash without a
        // lookup.
        const char* rank = position <= tTWTournamentComponent::kMaxEntries ? TWText_Lookup(key) : "-";
        // If the sentence cannot be formatted, the message is the rank alone.
        if (!TWText_FormatString(g_tournamentEndMessage, sizeof g_tournamentEndMessage, TWText_Lookup("tournament_finish_rank"), rank))
            TWText_CopyField(g_tournamentEndMessage, sizeof g_tournamentEndMessage, rank);
    }
    // The text and the met flag are written even when the objective is hidden; kEndObjectiveVis
    // alone carries that choice.
    record->definition->GetObjectiveText(g_tournamentEndObjective, sizeof g_tournamentEndObjective);
    v->SetInt(kEndWon, won ? 1 : 0);
    v->SetString(kEndResultMsg, g_tournamentEndMessage);
    v->SetString(kEndObjectiveDesc, g_tournamentEndObjective);
    v->SetInt(kEndObjectiveMet, record->IsObjectiveMet() ? 1 : 0);
    v->SetInt(kEndObjectiveVis, objectiveShown ? 1 : 0);
    MenuLib_RefreshScreen(kTournamentEndScreen);
}
