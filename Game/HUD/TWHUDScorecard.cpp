// The scorecard shown between holes: one row per golfer, the holes' cells
// coloured by the score against par, the nines' sums and the continue
// button. The screen's table clones its data-row template for every row the
// card's data source reports; the source writes each row's values into its
// variables just before that row's cells read them.

#include "Game/HUD/TWHUDPanels.h"

#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "Game/Input/TWInput.h"
#include "MenuLib/MLScreen.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <cstdio>
#include <cstring>

namespace {

using tCard = tTWHUDScorecardComponent;
// Gathers the round's pars, strokes or match standings into one long-lived data source and copies
// them into numbered menu variables. Opening the screen runs Open, which makes the store if
// needed, clears it, fills a row per golfer or per side, sums the rows and publishes the header
// values. The table then asks for its rows through FillRow, which copies one stored row over the
// last. The order matters: ResetCard comes before the cell setters, because they add to running
// sums, and SumRow comes after the last cell of its row.
constexpr const char* kScorecardScreen = "//menulib/main/hud_scorecard";
constexpr uint32_t kSI = tPXVars::kInt, kSS = tPXVars::kStringRef, kSIA = tPXVars::kVarSize12,
                   kSSA = tPXVars::kVarSize13;

// The third number is the id that FillCommonInto and FillRowInto pass as a literal, so renumbering
// an entry here means changing those calls too. The 18 in the last column marks the per-hole
// arrays, which are written element by element through FindById. The entry with the null name ends
// the list.
const tPXVars::tDesc kScorecardVars[] = {
    {kSI, "player_rank", 1, 0, 0},        {kSS, "player_name", 2, 0, 0},
    {kSS, "player_name2", 3, 0, 0},       {kSIA, "hole_par", 4, 0, 18},
    {kSI, "front_par", 5, 0, 0},          {kSI, "back_par", 6, 0, 0},
    {kSI, "total_par", 7, 0, 0},          {kSSA, "hole_strokes", 8, 0, 18},
    {kSIA, "hole_strokes_color", 9, 0, 18}, {kSI, "front_strokes", 10, 0, 0},
    {kSI, "back_strokes", 11, 0, 0},      {kSI, "total_strokes", 12, 0, 0},
    {kSI, "front_strokes_color", 13, 0, 0}, {kSI, "back_strokes_color", 14, 0, 0},
    {kSS, "front_score", 15, 0, 0},       {kSS, "back_score", 16, 0, 0},
    {kSS, "total_score", 17, 0, 0},       {kSI, "total_score_color", 18, 0, 0},
    {kSS, "in_title", 19, 0, 0},          {kSS, "out_title", 20, 0, 0},
    {kSI, "front_visible", 21, 0, 0},     {kSI, "back_visible", 22, 0, 0},
    {kSI, "matchPlay_visible", 23, 0, 0}, {kSI, "name_button_1", 24, 0, 0},
    {kSI, "name_button_2", 25, 0, 0},     {kSI, "player_color", 26, 0, 0},
    {kSI, "is_teamplay", 27, 0, 0},       {kSI, "IsOnlineGame", 28, 0, 0},
    {0, nullptr, 0, 0, 0},
};

}  // namespace

// The table's rows share this source's one set of variables, so FillRow overwrites what the
// previous row left there. Whatever must last from Open until the rows are drawn is kept in the
// members below.
class tTWHUDScorecardComponent::tSeriesSelect : public tMLDS {
public:
    tSeriesSelect(const char* path) : tMLDS(path, true) { Vars().InitFromTableEx(kScorecardVars); }
    void FillRow(int32_t row, tMLBaseControl*) override { tCard::FillRowInto(row, Vars()); }
    int32_t GetRowCount(int32_t) override { return m_rowCount; }

    // CreateDataStore sets this to 0 at once, and SetRowCount then keeps it between 0 and kRows.
    int32_t m_rowCount = 4;
    tCard::tRow m_rows[tCard::kRows] = {};
    // Par sums of the holes passed to SetStrokeCell for one golfer or side. They are cleared
    // before each row is filled, as adding up two golfers would otherwise double them.
    int32_t m_frontPar = 0, m_backPar = 0;
    int32_t m_pars[tCard::kHoles] = {};
    // One buffer per row, so a pointer from GetScoreText stays usable until the same row is asked
    // for again.
    char m_scoreText[tCard::kRows][16] = {};
    // Tells SumRow and FillRowInto whether a row's stroke fields hold strokes or match standings.
    uint8_t m_matchPlay = 0;
};

namespace {

// Null until CreateDataStore has run; the same object then serves each opening of the card.
tCard::tSeriesSelect* g_scorecard = nullptr;

// Tests against the storage size kRows and not m_rowCount, so a row beyond the reported count can
// still be written and read.
bool ScorecardRowOk(int32_t row)
{
    return g_scorecard && row >= 0 && row < tCard::kRows;
}

// A game entity marked dead counts as no round, so callers have one null test to make.
tTWRoundComponent* ScorecardRound()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead() ? game->GetRound() : nullptr;
}

// Only the plus sign needs adding, since %d prints its own minus: 3 gives "+3", -2 gives "-2" and
// 0 gives "0", not "E".
void ScorecardFormatScore(int32_t value, char* out, size_t size)
{
    std::snprintf(out, size, value > 0 ? "+%d" : "%d", value);
}

// Goes by sign alone, so -1 and -5 share a colour. The total's colour in FillRowInto is chosen
// separately and has no value of its own for a level score.
int32_t ScorecardSumColour(int32_t value)
{
    return value < 0 ? 6 : value == 0 ? 5 : 7;
}

// The card is filled before the screen is flagged for refresh, so the refresh finds this opening's
// values.
void* ScorecardOnOpen(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tCard::Open();
    tTWHUDAddonsComponent::SetFullScreenPanelOpen(true);
    if (screen)
        screen->AddRefreshFlags(10);
    return nullptr;
}

void* ScorecardOnClose(tMLScreen*, int32_t, void*, void*, void*)
{
    tCard::Close();
    tTWHUDAddonsComponent::SetFullScreenPanelOpen(false);
    return nullptr;
}

// The confirm button on any of the game's inputs closes the card; the
// scoreboard then goes on as after the continue button.
void* ScorecardOnPostReadInput(tMLScreen*, int32_t, void*, void*, void*)
{
    for (int32_t i = 0; i < 8; ++i)
        if (tTWInput* input = tTWInput::Get(i); input && (input->GetPressed() & 0x10)) {
            // The break makes two confirm presses in the same frame step back once, not twice.
            MLHistory_Back(true, 1, false);
            break;
        }
    return nullptr;
}

// Acts on reason 0 alone and ignores the other calls the control makes. This path sends the game
// an event, while the confirm button goes back through the menu history.
void ScorecardOnThrough(tMLBaseControl*, tMLBaseControl*, int32_t reason, int32_t, void*)
{
    if (reason == 0)
        tCard::ButtonThrough();
}

}  // namespace

void tTWHUDScorecardComponent::CreateDataStore()
{
    if (g_scorecard)
        return;
    // The pointer must be set before ResetCard, which does nothing without a store.
    g_scorecard = new tSeriesSelect("//MenuLib/Main/hud_Scorecard/Datastores");
    ResetCard();
    g_scorecard->m_rowCount = 0;
    // ResetCard leaves the score texts alone, so the total gets a starting value here for anyone
    // who reads it before the first SumRow.
    for (tRow& row : g_scorecard->m_rows)
        std::snprintf(row.totalText, sizeof row.totalText, "E");
}

void tTWHUDScorecardComponent::BindScreen()
{
    tMLScreen* screen = tMLScreen::Find(kScorecardScreen, false);
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &ScorecardOnOpen);
    screen->SetEventHandler(kMLEventCloseScreen, &ScorecardOnClose);
    screen->SetEventHandler(kMLEventPostReadInput, &ScorecardOnPostReadInput);
    screen->Release();
}

void tTWHUDScorecardComponent::BindActions()
{
    MenuLib_BindAction("//MenuLib/Main/hud_Scorecard/button_through", &ScorecardOnThrough);
}

// Clears cells, names and sums and reloads the pars, but keeps the row count, the match flag and
// the formatted score texts. Open and SumRow set those afterwards.
void tTWHUDScorecardComponent::ResetCard()
{
    if (!g_scorecard)
        return;
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    const tSHCourseInfoComponent* info = course ? course->GetInfo() : nullptr;
    // Holes are numbered from 1 and the array from 0, so hole 1 goes to m_pars[0]. A hole the
    // course lacks, or a missing course, gets par 1.
    for (int n = 1; n <= kHoles; ++n)
        g_scorecard->m_pars[n - 1] = info && info->HasHole(n) ? info->GetHolePar(n) : 1;
    for (tRow& row : g_scorecard->m_rows) {
        for (int h = 0; h < kHoles; ++h) {
            std::snprintf(row.cells[h], sizeof row.cells[h], "-");
            row.colours[h] = 0;
        }
        row.frontParCounted = row.backParCounted = row.frontStrokes = row.backStrokes = 0;
        row.frontScore = row.totalScore = 0;
        row.name1[0] = row.name2[0] = 0;
    }
    g_scorecard->m_frontPar = g_scorecard->m_backPar = 0;
}

// Writes one hole and adds it to the running sums, so passing the same hole twice counts it twice.
// The card's par sum takes the hole's par even when it is unplayed, while the row's own par and
// stroke sums take counted holes alone. Holes below 10 belong to the front nine.
void tTWHUDScorecardComponent::SetStrokeCell(int32_t row, int32_t hole, int32_t strokes, int32_t par, bool counted)
{
    if (!ScorecardRowOk(row) || hole < 1 || hole > kHoles)
        return;
    tRow& r = g_scorecard->m_rows[row];
    const int h = hole - 1;
    r.colours[h] = 0;
    // Zero strokes means the hole has not been played: the cell shows a dash and the row's sums
    // stay as they are.
    if (strokes >= 1) {
        std::snprintf(r.cells[h], sizeof r.cells[h], "%d", strokes);
        const int32_t d = strokes - par;
        // On a par 4, two strokes or fewer give 2, three give 1, four give 0, five give 3, and six
        // or more give 4.
        r.colours[h] = d <= -2 ? 2 : d == -1 ? 1 : d == 0 ? 0 : d == 1 ? 3 : 4;
        // An unfinished hole shows its strokes so far but gets no colour and stays out of the
        // sums, since comparing it with the full par would flatter the score.
        if (!counted) {
            r.colours[h] = 0;
        } else if (hole < 10) {
            r.frontParCounted += par;
            r.frontStrokes += strokes;
        } else {
            r.backParCounted += par;
            r.backStrokes += strokes;
        }
    } else {
        std::snprintf(r.cells[h], sizeof r.cells[h], "-");
    }
    (hole < 10 ? g_scorecard->m_frontPar : g_scorecard->m_backPar) += par;
}

// The standing is a running value, so it replaces the nine's sum instead of adding to it.
// Standings of 1, 0 and 2 on the first three holes leave frontStrokes at 2. Holes must therefore
// be passed in playing order, the latest last.
void tTWHUDScorecardComponent::SetMatchCell(int32_t row, int32_t hole, int32_t standing)
{
    if (!ScorecardRowOk(row) || hole < 1 || hole > kHoles)
        return;
    tRow& r = g_scorecard->m_rows[row];
    const int h = hole - 1;
    // A negative standing leaves the cell blank and shows in the colour alone.
    if (standing < 0) {
        r.cells[h][0] = 0;
        r.colours[h] = 3;
    } else if (standing == 0) {
        std::snprintf(r.cells[h], sizeof r.cells[h], "E");
        r.colours[h] = 0;
    } else {
        // Falls back to the bare number when the localised text cannot be formatted.
        if (!TWText_FormatNumber(r.cells[h], sizeof r.cells[h], TWText_Lookup("ingame_hud_score_up"), 'd', standing))
            std::snprintf(r.cells[h], sizeof r.cells[h], "%d", standing);
        r.colours[h] = 1;
    }
    (hole < 10 ? r.frontStrokes : r.backStrokes) = standing;
}

void tTWHUDScorecardComponent::SetMatchPlay(bool match)
{
    if (g_scorecard)
        g_scorecard->m_matchPlay = match ? 1 : 0;
}

// In stroke play the total builds on the front score: 38 strokes on par 36 and 34 on par 35 give a
// front score of +2 and a total of +1. In match play both fields are taken straight from the last
// standings, and totalScore then holds the back nine alone.
void tTWHUDScorecardComponent::SumRow(int32_t row)
{
    if (!ScorecardRowOk(row))
        return;
    tRow& r = g_scorecard->m_rows[row];
    if (g_scorecard->m_matchPlay) {
        r.frontScore = r.frontStrokes;
        r.totalScore = r.backStrokes;
    } else {
        // Subtracts the par of counted holes and not the card's par, so a round in progress is
        // compared with what has been played.
        r.frontScore = r.frontStrokes - r.frontParCounted;
        r.totalScore = r.backStrokes - r.backParCounted + r.frontScore;
    }
    ScorecardFormatScore(r.frontScore, r.frontText, sizeof r.frontText);
    ScorecardFormatScore(r.totalScore, r.totalText, sizeof r.totalText);
}

void tTWHUDScorecardComponent::SetRowCount(int32_t rows)
{
    if (g_scorecard)
        g_scorecard->m_rowCount = rows < 0 ? 0 : rows > kRows ? kRows : rows;
}

// Points into the store, so the next Open changes what the caller sees.
const tTWHUDScorecardComponent::tRow* tTWHUDScorecardComponent::GetRow(int32_t row)
{
    return ScorecardRowOk(row) ? &g_scorecard->m_rows[row] : nullptr;
}

namespace {

// dynamic_cast passes a null golfer through as null, so an empty place yields an empty name.
const char* ScorecardGolferName(tTWRoundGolfer* g)
{
    auto* link = dynamic_cast<tTWGolferRoundLink*>(g);
    tTWGolferEntity* golfer = link ? link->GetGolferEntity() : nullptr;
    return golfer ? golfer->GetDisplayName() : "";
}

}  // namespace

// Team play: a row per side, its golfers' names, and the holes before the
// one being played (stroke team: the side's strokes; match play: the
// standing).
void tTWHUDScorecardComponent::FillSides(tTWRoundComponent* round)
{
    SetRowCount(2);
    for (int32_t s = 0; s < 2; ++s) {
        const tTWRoundComponent::tSide& side = round->GetSideRecord(s);
        tRow& row = g_scorecard->m_rows[s];
        std::snprintf(row.name1, sizeof row.name1, "%.63s", ScorecardGolferName(side.golfers[0]));
        std::snprintf(row.name2, sizeof row.name2, "%.63s",
                      side.count == 2 ? ScorecardGolferName(side.golfers[1]) : "");
        // Both sides play the same holes, so the card's par sums restart here and end up holding
        // one side's pars.
        g_scorecard->m_frontPar = g_scorecard->m_backPar = 0;
        for (int32_t p = 0; p < round->GetHoleIndex() && p < round->GetHoleCount(); ++p) {
            const int32_t n = round->GetHole(p);
            // perHole is indexed by hole number, not by place in the round. A number outside 1 to
            // kHoles reads as 0, and the cell setters then ignore that hole.
            const int32_t v = n >= 1 && n <= kHoles ? side.perHole[n] : 0;
            if (round->IsMatchPlay())
                SetMatchCell(s, n, v);
            else
                SetStrokeCell(s, n, v, tTWGolferCardComponent::GetHolePar(n), true);
        }
        SumRow(s);
    }
}

// Rebuilds the card from the live round at each opening. With no round it still publishes, with no
// rows and cleared cells.
void tTWHUDScorecardComponent::Open()
{
    CreateDataStore();
    TWInput_ApplyMenuBindings();
    ResetCard();
    tTWRoundComponent* round = ScorecardRound();
    // Must be set before any SumRow, which reads the flag to choose its arithmetic.
    SetMatchPlay(round && round->IsMatchPlay());
    if (round && round->IsTeamPlay()) {
        FillSides(round);
        Publish();
        return;
    }
    const int32_t count = round ? round->GetGolferCount() : 0;
    SetRowCount(count);
    // SetRowCount limits its own copy of the count, so the loop needs the kRows test as well.
    for (int32_t i = 0; i < count && i < kRows; ++i) {
        tTWRoundGolfer* g = round->GetGolfer(i);
        auto* link = dynamic_cast<tTWGolferRoundLink*>(g);
        tTWGolferEntity* golfer = link ? link->GetGolferEntity() : nullptr;
        std::snprintf(g_scorecard->m_rows[i].name1, sizeof g_scorecard->m_rows[i].name1, "%.63s",
                      golfer ? golfer->GetDisplayName() : "");
        g_scorecard->m_frontPar = g_scorecard->m_backPar = 0;
        tTWGolferCardComponent* card = g ? g->GetCard() : nullptr;
        // Unlike the team card, this covers the whole round: holes still to come get a dash, but
        // their pars enter the card's sums.
        for (int32_t p = 0; p < round->GetHoleCount(); ++p) {
            const int32_t n = round->GetHole(p);
            const int32_t strokes = card ? card->GetStrokesOnHole(n) : 0;
            // The hole being played counts once the golfer has finished it.
            const bool counted = n != round->GetCurrentHole() || (card && card->IsHoleFinished()) || round->IsRoundOver();
            SetStrokeCell(i, n, strokes, tTWGolferCardComponent::GetHolePar(n), counted);
        }
        SumRow(i);
    }
    Publish();
}

// Undoes the binding change made in Open and withdraws the game's request for the card.
void tTWHUDScorecardComponent::Close()
{
    TWInput_ApplyGameBindings();
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->ClearScorecardRequest();
}

void tTWHUDScorecardComponent::ButtonThrough()
{
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
}

const char* tTWHUDScorecardComponent::GetScoreText(int32_t row)
{
    if (!ScorecardRowOk(row))
        return "E";
    tRow& r = g_scorecard->m_rows[row];
    // Goes by the match format setting, not by m_matchPlay. Formats other than 1 return the text
    // SumRow made, where a level score reads "0"; format 1 builds its own text, where level reads
    // "E".
    if (tTWSettingsEntity::GetGameSettings().m_matchFormat != 1)
        return r.totalText;
    char* out = g_scorecard->m_scoreText[row];
    if (r.totalScore == 0)
        std::snprintf(out, 16, "E");
    else
        TWText_FormatNumber(out, 16, TWText_Lookup(r.totalScore > 0 ? "ingame_hud_score_up" : "ingame_hud_score_down"),
                            'd', r.totalScore);
    return out;
}

// Runs from Publish for the header and again from FillRowInto before each row, so both see the
// same card-wide values.
void tTWHUDScorecardComponent::FillCommonInto(tPXVars& v)
{
    if (!g_scorecard)
        return;
    for (int h = 0; h < kHoles; ++h)
        v.SetIntElement(v.FindById(4), h, g_scorecard->m_pars[h]);
    v.SetInt(5, g_scorecard->m_frontPar);
    v.SetInt(6, g_scorecard->m_backPar);
    v.SetInt(7, g_scorecard->m_frontPar + g_scorecard->m_backPar);
    v.SetInt(23, g_scorecard->m_matchPlay);
    v.SetString(16, "Unused");
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // A holes setting of 2 hides the front nine and 1 hides the back nine; other values show both.
    v.SetInt(21, settings.m_holes == 2 ? 0 : 1);
    v.SetInt(22, settings.m_holes == 1 ? 0 : 1);
    v.SetInt(28, settings.m_sessionKind == 2 ? 1 : 0);
}

// With a bad row or no live round it returns early, and the shared variables keep the previous
// row's values.
void tTWHUDScorecardComponent::FillRowInto(int32_t row, tPXVars& v)
{
    tTWRoundComponent* round = ScorecardRound();
    if (!ScorecardRowOk(row) || !round)
        return;
    FillCommonInto(v);
    const tRow& r = g_scorecard->m_rows[row];
    // The rank is the row's place in the list; the rows are not sorted by score.
    v.SetInt(1, row + 1);
    v.SetString(2, r.name1);
    v.SetString(3, r.name2);
    for (int h = 0; h < kHoles; ++h) {
        v.SetStringElement(v.FindById(8), h, r.cells[h]);
        v.SetIntElement(v.FindById(9), h, r.colours[h]);
    }
    v.SetInt(10, r.frontStrokes);
    v.SetInt(11, r.backStrokes);
    v.SetInt(12, r.frontStrokes + r.backStrokes);
    if (g_scorecard->m_matchPlay) {
        v.SetInt(23, 1);
        v.SetInt(13, ScorecardSumColour(r.frontScore));
        v.SetInt(14, ScorecardSumColour(r.totalScore));
        // Here the two fields are separate standings and are added up. In stroke play totalScore
        // already includes the front nine.
        v.SetInt(18, r.frontScore + r.totalScore >= 1 ? 7 : 6);
    } else {
        v.SetInt(13, ScorecardSumColour(r.frontScore));
        // Takes the front nine back out of the total to colour the back nine: a total of +1 with
        // +2 on the front leaves -1, which gives 6.
        v.SetInt(14, ScorecardSumColour(r.totalScore - r.frontScore));
        v.SetInt(18, r.totalScore >= 1 ? 7 : 6);
    }
    v.SetString(15, r.frontText);
    v.SetString(17, r.totalText);
    // Side colours need a team game with four golfers; otherwise player_color is 0 for the row.
    const bool team = round->IsTeamPlay() && round->GetGolferCount() == 4;
    v.SetInt(27, team ? 1 : 0);
    v.SetInt(26, team ? row + 1 : 0);
}

void tTWHUDScorecardComponent::Publish()
{
    if (!g_scorecard)
        return;
    // The header's values before the table's rows are read.
    FillCommonInto(g_scorecard->Vars());
    MenuLib_RefreshScreen(kScorecardScreen);
}

tPXVars* tTWHUDScorecardComponent::GetVars()
{
    return g_scorecard ? &g_scorecard->Vars() : nullptr;
}
