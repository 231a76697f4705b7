// The skill challenge's two panels on the HUD screen: the running score of
// the player and the opponent, and the end of the challenge with its quit
// and rematch buttons. Both read the challenge component's current record.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLScreen.h"

#include <cstdio>
#include <cstring>

namespace {

using tChallengeRecord = tTWChallengeComponent::tChallenge;

// Ids 1 to 13 belong to the header source and 14 to 19 to the row source. Each table must use the
// ids of its own part, because values are later written by id and not by name.
enum : uint32_t {
    kScoreVisible = 1, kScoreName1 = 2, kScoreName2 = 3, kScoreRound = 4, kScoreHole = 5, kScoreCur1 = 6,
    kScoreCur2 = 7, kScoreCurChecked1 = 8, kScoreCurChecked2 = 9, kScoreTotal1 = 10, kScoreTotal2 = 11,
    kScoreTotalChecked1 = 12, kScoreTotalChecked2 = 13, kScoreRowHole = 14, kScoreRow1 = 15, kScoreRow2 = 16,
    kScoreRowChecked1 = 17, kScoreRowChecked2 = 18, kScoreRowArrow = 19,
};

// The strings here are references, so the text behind them has to outlive the write. The hole,
// score and total strings point into the panel's own buffers.
const tPXVars::tDesc kChallengeScoreVars[] = {
    {tPXVars::kInt, "Visible", kScoreVisible, 0, 0},
    {tPXVars::kStringRef, "Name1", kScoreName1, 0, 0},
    {tPXVars::kStringRef, "Name2", kScoreName2, 0, 0},
    {tPXVars::kInt, "CurRoundNum", kScoreRound, 0, 0},
    {tPXVars::kStringRef, "CurHoleStr", kScoreHole, 0, 0},
    {tPXVars::kStringRef, "CurScore1", kScoreCur1, 0, 0},
    {tPXVars::kStringRef, "CurScore2", kScoreCur2, 0, 0},
    {tPXVars::kInt, "CurChecked1", kScoreCurChecked1, 0, 0},
    {tPXVars::kInt, "CurChecked2", kScoreCurChecked2, 0, 0},
    {tPXVars::kStringRef, "TotalScore1", kScoreTotal1, 0, 0},
    {tPXVars::kStringRef, "TotalScore2", kScoreTotal2, 0, 0},
    {tPXVars::kInt, "TotalChecked1", kScoreTotalChecked1, 0, 0},
    {tPXVars::kInt, "TotalChecked2", kScoreTotalChecked2, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// Variables of a single row. FillRow overwrites the same six for each row it is asked for, so they
// hold one row at a time.
const tPXVars::tDesc kChallengeRowVars[] = {
    {tPXVars::kStringRef, "HoleStr", kScoreRowHole, 0, 0},
    {tPXVars::kStringRef, "Score1", kScoreRow1, 0, 0},
    {tPXVars::kStringRef, "Score2", kScoreRow2, 0, 0},
    {tPXVars::kInt, "Checked1", kScoreRowChecked1, 0, 0},
    {tPXVars::kInt, "Checked2", kScoreRowChecked2, 0, 0},
    {tPXVars::kInt, "ArrowChecked", kScoreRowArrow, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// These ids start again at 1 and overlap the score ids. That works because the end panel has a
// data source of its own and ids are looked up within one source.
enum : uint32_t {
    kEndVisible = 1, kEndMatchUp = 2, kEndCompleted = 3, kEndHeading = 4, kEndMessage = 5, kEndMessageVis = 6,
};

const tPXVars::tDesc kChallengeEndVars[] = {
    {tPXVars::kInt, "Visible", kEndVisible, 0, 0},
    {tPXVars::kInt, "MatchUp", kEndMatchUp, 0, 0},
    {tPXVars::kInt, "CompletedChal", kEndCompleted, 0, 0},
    {tPXVars::kStringRef, "CompletedStr", kEndHeading, 0, 0},
    {tPXVars::kStringRef, "CompletedMsg", kEndMessage, 0, 0},
    {tPXVars::kInt, "CompletedMsgVis", kEndMessageVis, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// The record of the challenge being played: challenge mode, a current
// record with its definition.
tChallengeRecord* ChallengePanelRecord()
{
    // The mode is tested first, so a record left current in another game mode is not shown by
    // either panel.
    if (tTWSettingsEntity::GetGameSettings().m_gameMode != tTWGameSettings::kModeChallenge)
        return nullptr;
    tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
    tChallengeRecord* record = challenges ? challenges->GetCurrentChallenge() : nullptr;
    // Callers rely on both halves of this test: a non-null result has a definition and also proves
    // that the challenge component exists.
    return record && record->definition ? record : nullptr;
}

// Gives an empty string when the game, its golfer list or the golfer is absent, so the result can
// go straight into a string variable. The upper end of `index` is checked here, but a negative one
// is the caller's to avoid.
const char* ChallengePanelGolferName(int32_t index)
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferListComponent* list = game && !game->IsDead() ? game->GetGolferList() : nullptr;
    tTWGolferEntity* golfer = list && index < list->GetGolferCount() ? list->GetGolfer(index) : nullptr;
    return golfer ? golfer->GetDisplayName() : "";
}

// Appends `text` to `out` (of `size`), cut on a character boundary.
void ChallengePanelAppend(char* out, size_t size, const char* text)
{
    // The space left includes the terminator. With a size of 256 and 250 bytes used, 6 are offered
    // to the copy; with 255 used, only the terminator fits and the text is dropped.
    const size_t used = std::strlen(out);
    if (used + 1 < size)
        TWText_CopyField(out + used, size - used, text);
}

}  // namespace

// The list of holes below the running score. GetRowCount rebuilds the cached rows from the record
// and FillRow then serves them one by one, so a list drawn while frozen keeps showing the last
// cached state.
class tTWHUDChallengeScoreComponent::tChallengeScoreDS : public tMLDS {
public:
    explicit tChallengeScoreDS(const char* path) : tMLDS(path, true) { Vars().InitFromTableEx(kChallengeRowVars); }
    void FillRow(int32_t row, tMLBaseControl*) override;
    int32_t GetRowCount(int32_t) override;

    // Text storage for one hole. FillRow hands out pointers into it, so rows live in the member
    // array and not in locals.
    struct tRow {
        char hole[8];
        char score1[32];
        char score2[32];
        uint8_t ticked1;
        uint8_t ticked2;
    };
    tRow m_rows[kRows] = {};
    int32_t m_rowCount = 0;
    // Row that gets the arrow; -1 matches no row.
    int32_t m_currentRound = -1;
    // Copies of the panel's refresh state, set by SetLive. The countdown has to be separate:
    // Update and GetRowCount each use up a step, and with a shared one whichever ran first would
    // take the other's last refresh.
    uint8_t m_live = 1;
    int32_t m_countdown = 0;
};

namespace {

// Made on first use and shared by all callers from then on. The header pointer also stands for the
// row source, since both are created together.
tMLDS* g_challengeScoreHeader = nullptr;
tTWHUDChallengeScoreComponent::tChallengeScoreDS* g_challengeScoreRows = nullptr;
tMLDS* g_challengeEnd = nullptr;
// Static storage for the end message, because its variable is a string reference and the text must
// remain after Update has returned.
char g_challengeEndMessage[256] = {};

// One step of the live-or-frozen refresh rule: live refreshes every time,
// frozen once more while the countdown lasts.
bool ChallengePanelRefreshes(uint8_t live, int32_t& countdown)
{
    // After SetLive(false) the countdown is 1: the first call lowers it to 0 and returns true, the
    // second returns false. Each call can change the countdown, so call it once per refresh
    // decision.
    if (live)
        return true;
    if (countdown > 0) {
        --countdown;
        return true;
    }
    return false;
}

// Reacts to reason 0 and ignores other notifications from the control.
void ChallengeEndOnQuit(tMLBaseControl*, tMLBaseControl*, int32_t reason, int32_t, void*)
{
    if (reason == 0)
        tTWHUDChallengeEndComponent::Quit();
}

// Same filter as the quit handler: a reason other than 0 does not start a rematch.
void ChallengeEndOnRematch(tMLBaseControl*, tMLBaseControl*, int32_t reason, int32_t, void*)
{
    if (reason == 0)
        tTWHUDChallengeEndComponent::Rematch();
}

}  // namespace

void tTWHUDChallengeScoreComponent::tChallengeScoreDS::FillRow(int32_t row, tMLBaseControl*)
{
    // Rows outside the last count are refused, and the variables then keep the values of the row
    // filled before.
    if (row < 0 || row >= m_rowCount)
        return;
    const tRow& r = m_rows[row];
    tPXVars& v = Vars();
    v.SetString(kScoreRowHole, r.hole);
    v.SetString(kScoreRow1, r.score1);
    v.SetString(kScoreRow2, r.score2);
    v.SetInt(kScoreRowChecked1, r.ticked1);
    v.SetInt(kScoreRowChecked2, r.ticked2);
    // Compared on every fill, so the arrow follows the round stored by the last rebuild.
    v.SetInt(kScoreRowArrow, row == m_currentRound ? 1 : 0);
}

// More than a getter: this is where the cached rows are rebuilt. FillRow depends on it having run,
// as the count starts at 0 and every row is refused until then.
int32_t tTWHUDChallengeScoreComponent::tChallengeScoreDS::GetRowCount(int32_t)
{
    // Frozen: the old count goes with the old rows, so both still agree.
    if (!ChallengePanelRefreshes(m_live, m_countdown))
        return m_rowCount;
    // Cleared before the record is looked up, so that without a record FillRow refuses rows of an
    // earlier challenge.
    m_rowCount = 0;
    const tChallengeRecord* record = ChallengePanelRecord();
    if (!record)
        return 0;
    // The cap keeps the loop below inside m_rows, whatever hole the record reports.
    m_rowCount = std::min(record->GetDisplayHole(), kRows);
    m_currentRound = -1;
    for (int32_t i = 0; i < m_rowCount; ++i) {
        tRow& r = m_rows[i];
        // Wipes what an earlier rebuild left in the row before the record formats into it.
        r = tRow{};
        bool better1 = false, better2 = false;
        record->FormatHoleLabel(r.hole, sizeof r.hole, i, true);
        record->FormatHoleValue(r.score1, sizeof r.score1, 0, i, &better1);
        record->FormatHoleValue(r.score2, sizeof r.score2, 1, i, &better2);
        r.ticked1 = better1 ? 1 : 0;
        r.ticked2 = better2 ? 1 : 0;
    }
    // Zero-based like the rows: with three rows and a holeIndex of 2, the last row gets the arrow.
    // An index at or past the row count marks none.
    m_currentRound = record->holeIndex;
    return m_rowCount;
}

void tTWHUDChallengeScoreComponent::CreateDataStores()
{
    if (g_challengeScoreHeader)
        return;
    g_challengeScoreHeader = TWHUD_MakeDataSource("//MenuLib/Main/hud_challenge/ds", kChallengeScoreVars);
    g_challengeScoreRows = new tChallengeScoreDS("//MenuLib/Main/hud_challenge/rows_ds");
    // Starts hidden; Update or SetShown turns it on once a suitable record exists.
    if (tPXVars* v = TWHUD_Vars(g_challengeScoreHeader))
        v->SetInt(kScoreVisible, 0);
}

tPXVars* tTWHUDChallengeScoreComponent::GetVars()
{
    CreateDataStores();
    return TWHUD_Vars(g_challengeScoreHeader);
}

// Creates the sources when needed, so callers may ask for the rows before any update has run.
tMLDS* tTWHUDChallengeScoreComponent::GetRows()
{
    CreateDataStores();
    return g_challengeScoreRows;
}

// Stores the wish and applies it at once if a record exists. Update later works out the visibility
// again and also takes the pause menu and the HUD's panel switch into account.
void tTWHUDChallengeScoreComponent::SetShown(bool shown)
{
    m_shown = shown ? 1 : 0;
    const tChallengeRecord* record = ChallengePanelRecord();
    if (tPXVars* v = GetVars(); v && record)
        v->SetInt(kScoreVisible, shown && record->GetType() != tTWChallengeComponent::kMatchUp ? 1 : 0);
}

void tTWHUDChallengeScoreComponent::SetLive(bool live)
{
    CreateDataStores();
    m_live = live ? 1 : 0;
    // Freezing leaves one more refresh, so the final scores still reach the screen before the
    // values stop changing.
    m_countdown = live ? 0 : 1;
    g_challengeScoreRows->m_live = m_live;
    g_challengeScoreRows->m_countdown = m_countdown;
}

// Works out the visibility on each call, but rewrites names, scores and totals only when the
// live-or-frozen rule allows it. Values are gathered into locals and member buffers first and
// written to the variables at the end.
void tTWHUDChallengeScoreComponent::Update()
{
    tPXVars* v = GetVars();
    if (!v)
        return;
    const bool refresh = ChallengePanelRefreshes(m_live, m_countdown);
    // Emptied only on a refresh. The variables refer to these buffers, so clearing them while
    // frozen would blank the scores on screen.
    if (refresh)
        m_hole[0] = m_score1[0] = m_score2[0] = m_total1[0] = m_total2[0] = 0;
    const tTWHUDEntity* hud = tTWHUDEntity::Get();
    const tChallengeRecord* record = ChallengePanelRecord();
    const char* name1 = "";
    const char* name2 = "";
    bool shown = false, cur1 = false, cur2 = false, total1 = false, total2 = false;
    int32_t round = 0;
    // Match-up challenges do not use this panel; their end is flagged separately through MatchUp
    // on the end panel.
    if (hud && hud->ArePanelsEnabled() && !TWHUD_IsPauseMenuOpen() && record &&
        record->GetType() != tTWChallengeComponent::kMatchUp) {
        name1 = ChallengePanelGolferName(0);
        name2 = ChallengePanelGolferName(1);
        shown = m_shown != 0;
        if (refresh) {
            round = record->holeIndex;
            record->FormatHoleLabel(m_hole, sizeof m_hole, round, false);
            record->FormatHoleValue(m_score1, sizeof m_score1, 0, round, &cur1);
            record->FormatHoleValue(m_score2, sizeof m_score2, 1, round, &cur2);
            record->FormatSideTotal(m_total1, sizeof m_total1, 0, &total1);
            record->FormatSideTotal(m_total2, sizeof m_total2, 1, &total2);
            Refresh();
        }
    }
    // Written before the frozen return, so opening the pause menu hides a frozen panel too.
    v->SetInt(kScoreVisible, shown ? 1 : 0);
    if (!refresh)
        return;
    v->SetString(kScoreName1, name1);
    v->SetString(kScoreName2, name2);
    // The record counts rounds from 0 and the screen from 1: holeIndex 0 shows as round 1.
    v->SetInt(kScoreRound, round + 1);
    v->SetString(kScoreHole, m_hole);
    v->SetString(kScoreCur1, m_score1);
    v->SetString(kScoreCur2, m_score2);
    v->SetInt(kScoreCurChecked1, cur1 ? 1 : 0);
    v->SetInt(kScoreCurChecked2, cur2 ? 1 : 0);
    v->SetString(kScoreTotal1, m_total1);
    v->SetString(kScoreTotal2, m_total2);
    v->SetInt(kScoreTotalChecked1, total1 ? 1 : 0);
    v->SetInt(kScoreTotalChecked2, total2 ? 1 : 0);
}

// ---- The end of the challenge ----

void tTWHUDChallengeEndComponent::CreateDataStore()
{
    if (g_challengeEnd)
        return;
    g_challengeEnd = TWHUD_MakeDataSource("//MenuLib/Main/hud_challenge_end/ds", kChallengeEndVars);
    if (tPXVars* v = TWHUD_Vars(g_challengeEnd)) {
        v->SetInt(kEndVisible, 0);
        v->SetInt(kEndMessageVis, 1);
    }
}

// Ties the two button paths used by the menu screen to the handlers above, which pass on to Quit
// and Rematch.
void tTWHUDChallengeEndComponent::BindActions()
{
    MenuLib_BindAction("//MenuLib/Main/hud/ChallengeEndQuit", &ChallengeEndOnQuit);
    MenuLib_BindAction("//MenuLib/Main/hud/ChallengeEndRematch", &ChallengeEndOnRematch);
}

tPXVars* tTWHUDChallengeEndComponent::GetVars()
{
    CreateDataStore();
    return TWHUD_Vars(g_challengeEnd);
}

// Pausing is blocked for as long as the end panel is shown and allowed again when it is hidden.
// Update runs at once, so the change does not wait for the next one.
void tTWHUDChallengeEndComponent::SetShown(bool shown)
{
    m_shown = shown ? 1 : 0;
    ScreenController_SetPauseAllowed(!shown);
    Update();
}

// Rebuilds the heading and message from the record while the panel is shown. When it is hidden,
// only the visibility is written and the other variables keep their last values.
void tTWHUDChallengeEndComponent::Update()
{
    tPXVars* v = GetVars();
    if (!v)
        return;
    bool shown = false, matchUp = false, won = false, messageShown = false;
    const char* heading = "";
    tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
    const tChallengeRecord* record = ChallengePanelRecord();
    if (record) {
        matchUp = record->GetType() == tTWChallengeComponent::kMatchUp;
        char unused[64];
        // Called for its flag: side 0 leading in the total decides between the won and lost
        // headings. The formatted text is thrown away.
        record->FormatSideTotal(unused, sizeof unused, 0, &won);
        shown = m_shown != 0;
    }
    // A record implies a challenge component, as ChallengePanelRecord takes it from there, so
    // `challenges` needs no null test in this block.
    if (record && m_shown) {
        if (tTWCommentatorComponent* commentator = tTWCommentatorComponent::Get())
            commentator->ClearQueue(false);
        heading = TWText_Lookup(won ? "you_won_heading" : "you_lost_heading");
        char work[256] = {};
        if (challenges->IsGoalPassed()) {
            ChallengePanelAppend(work, sizeof work,
                                 "You failed to complete this, but your efforts are being recognised - the challenge "
                                 "will be marked as complete anyway.");
            messageShown = true;
        }
        if (challenges->IsTournamentNewlyUnlocked()) {
            // The line break is added only when the first message is present, so an unlock message
            // on its own does not start with an empty line.
            if (work[0])
                ChallengePanelAppend(work, sizeof work, "\n");
            ChallengePanelAppend(work, sizeof work,
                                 record->CountCompletedGoals(false) == record->CountCompletedGoals(true)
                                     ? TWText_Lookup("tournament_unlocked_message")
                                     : "The following tournament is now unlocked: ");
            const tTWChallengeDB* db = tTWChallengeDB::Get();
            const tTWChallengeDB::tStage* stage = db ? db->FindStage(record->GetStageId()) : nullptr;
            if (stage && stage->GetTournament()) {
                ChallengePanelAppend(work, sizeof work, " ");
                ChallengePanelAppend(work, sizeof work, stage->GetTournament()->name);
                messageShown = true;
            }
        }
        // Both buffers hold 256 bytes, so the message built above fits whole. The static copy is
        // the one the variable refers to.
        TWText_CopyField(g_challengeEndMessage, sizeof g_challengeEndMessage, work);
        Refresh();
    }
    v->SetInt(kEndVisible, shown ? 1 : 0);
    if (!m_shown)
        return;
    v->SetInt(kEndMatchUp, matchUp ? 1 : 0);
    v->SetInt(kEndCompleted, won ? 1 : 0);
    v->SetString(kEndHeading, heading);
    v->SetString(kEndMessage, g_challengeEndMessage);
    v->SetInt(kEndMessageVis, messageShown ? 1 : 0);
}

// Needs no panel instance, since the button handler has none to give. The event goes to the game
// entity, which decides what follows; without that entity the press does nothing.
void tTWHUDChallengeEndComponent::Quit()
{
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
}

// Works as Quit does, with a different event.
void tTWHUDChallengeEndComponent::Rematch()
{
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_BUTTON_OPTION_2"), nullptr);
}
