/*
 * Runs a multi-day golf tournament for one player, entry id 0, against a field of computer
 * golfers, and keeps the lasting results of each stage. Starting a stage resets its record and
 * fills the first day's board; the first hole then generates the field's stroke plans from m_pars,
 * so SetPars has to come before it. Each holed ball scores that hole for the board and ranks it
 * again, and the end of a day makes the cut, opens a play-off or finishes. The record's day index
 * selects the board in use, with the play-off in the slot after the last day. Only stage, flags
 * and best results go into the save chunk; a running tournament does not.
 */
#include "Game/Components/TWTournamentComponent.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/FrontEnd/TWDialogEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "Shared/Entities/SHWindEntity.h"
#include "PXLib/Include/Shared/PXRandom.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Gives 0 to n - 1, which PlanDay relies on when it uses the result as an array index. For n of 0
// or less it gives 0 and draws nothing from the generator.
int32_t TournamentRandom(int32_t n)
{
    return n > 0 ? int32_t(PXRandom_Int(uint32_t(n))) : 0;
}

// The name after its first "." and the blanks after it; the whole name
// without a ".".
const char* TournamentSurnameOf(const char* name)
{
    const char* dot = std::strchr(name, '.');
    if (!dot)
        return name;
    ++dot;
    while (*dot == ' ' || *dot == '\t')
        ++dot;
    return dot;
}

// The casts to unsigned char are needed because tolower is undefined for negative char values,
// which accented letters can have. Equal strings stop at their common terminator and give 0.
int TournamentCompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// Writes byte by byte, so the saved image is little-endian on every machine and needs no
// alignment.
void TournamentPutI32(uint8_t* at, int32_t v)
{
    const uint32_t u = uint32_t(v);
    at[0] = uint8_t(u);
    at[1] = uint8_t(u >> 8);
    at[2] = uint8_t(u >> 16);
    at[3] = uint8_t(u >> 24);
}

int32_t TournamentGetI32(const uint8_t* at)
{
    // Each byte is widened to uint32_t before its shift; a plain int would have the top byte
    // shifted into its sign bit.
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

// Null when the stage is unknown, so callers test the result before use.
const tTWChallengeDB::tTournament* TournamentDefinitionOf(int32_t stage)
{
    const tTWChallengeDB::tStage* s = tTWChallengeDB::Get()->FindStage(stage);
    return s ? s->GetTournament() : nullptr;
}

void TournamentChunkSave(uint8_t* out, uint32_t bytes, void* user)
{
    static_cast<tTWTournamentComponent*>(user)->Write(out, bytes);
}

void TournamentChunkLoad(const uint8_t* in, uint32_t bytes, void* user)
{
    // The result of Read is dropped: a chunk of the wrong size simply leaves the records as they
    // were.
    static_cast<tTWTournamentComponent*>(user)->Read(in, bytes);
}

void TournamentChunkReset(void* user)
{
    static_cast<tTWTournamentComponent*>(user)->ResetAll();
}

}  // namespace

// ---------------------------------------------------------------------------
// Boards

void tTWTournamentComponent::tEntry::AddHole(int32_t hole, int32_t holePar, int32_t holeStrokesValue)
{
    // A hole number out of range loses only its per-hole slot; the totals below still count it.
    if (hole >= 1 && hole <= kHoles)
        holeStrokes[hole - 1] = int16_t(holeStrokesValue);
    parToday = int16_t(parToday + holePar);
    // This is the summed par of the holes played, not a score against par. Rank uses it to see who
    // has played further.
    par += holePar;
    strokes += holeStrokesValue;
    strokesToday += holeStrokesValue;
}

void tTWTournamentComponent::tBoard::Clear()
{
    // The play-off mark belongs to the slot, not to its contents, so it outlives the wipe. To drop
    // it as well, zero it before calling, as tTournament::Clear does.
    const uint8_t keep = playOff;
    *this = tBoard();
    playOff = keep;
}

// Returns the index of the new entry, or -1 when the board is full. Entries never move afterwards,
// because Rank sorts only the order array; that keeps indices such as playOffIndex valid. The
// position is not meaningful until Rank has run.
int32_t tTWTournamentComponent::tBoard::Add(int32_t id, const char* name)
{
    if (count >= kMaxEntries)
        return -1;
    tEntry& e = entries[count];
    e = tEntry();
    e.id = id;
    if (name) {
        std::strncpy(e.name, name, kNameSize - 1);
        // strncpy leaves no terminator when the name fills the space.
        e.name[kNameSize - 1] = 0;
    }
    order[count] = uint16_t(count);
    return count++;
}

tTWTournamentComponent::tEntry* tTWTournamentComponent::tBoard::FindPlayer()
{
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].id == 0)
            return &entries[i];
    return nullptr;
}

// Sorts order and hands out positions; entries stay in place. With ref, the play-off board, those
// who took part in the play-off come first, ranked by their result there, and the totals of this
// board decide the rest.
void tTWTournamentComponent::tBoard::Rank(const tBoard* ref)
{
    if (count <= 0)
        return;
    // Surnames found once, not per comparison.
    const char* surname[kMaxEntries];
    // Indexed by entry, not by rank, to match the values that the sort compares.
    for (int32_t i = 0; i < count; ++i)
        surname[i] = TournamentSurnameOf(entries[i].name);
    auto refOf = [&](const tEntry& e) -> const tEntry* {
        if (!ref || e.playOffIndex < 0 || e.playOffIndex >= ref->count)
            return nullptr;
        return &ref->entries[e.playOffIndex];
    };
    auto before = [&](uint16_t ia, uint16_t ib) {
        const tEntry& a = entries[ia];
        const tEntry& b = entries[ib];
        if (ref) {
            const tEntry* pa = refOf(a);
            const tEntry* pb = refOf(b);
            if ((pa != nullptr) != (pb != nullptr))
                return pa != nullptr;
            if (pa && pb) {
                if (pa->knockedOut != pb->knockedOut)
                    return pa->knockedOut < pb->knockedOut;
                // More par means more holes played. An entry with par 12 and 13 strokes ranks
                // above one with par 8 and 8 strokes; strokes decide only when par is equal.
                if (pa->par != pb->par)
                    return pa->par > pb->par;
                if (pa->strokes != pb->strokes)
                    return pa->strokes < pb->strokes;
            }
        }
        if (a.knockedOut != b.knockedOut)
            return a.knockedOut < b.knockedOut;
        if (a.par != b.par)
            return a.par > b.par;
        if (a.strokes != b.strokes)
            return a.strokes < b.strokes;
        // Among level entries the player is listed first. This affects the order only, since
        // differs ignores it and the position stays shared. It also favours the player at the cut
        // in OnDayFinished.
        if ((a.id == 0) != (b.id == 0))
            return a.id == 0;
        if (const int c = TournamentCompareNoCase(surname[ia], surname[ib]))
            return c < 0;
        return TournamentCompareNoCase(a.name, b.name) < 0;
    };
    std::stable_sort(order, order + count, before);

    // Compares results only, not id or name, so level entries share a position although the sort
    // has put them in a fixed order.
    auto differs = [&](const tEntry& a, const tEntry& b) {
        if (a.strokes != b.strokes || (a.playOffIndex >= 0) != (b.playOffIndex >= 0) ||
            a.knockedOut != b.knockedOut || a.par != b.par)
            return true;
        if (ref) {
            const tEntry* pa = refOf(a);
            const tEntry* pb = refOf(b);
            if (pa && pb && (pa->strokes != pb->strokes || pa->par != pb->par))
                return true;
        }
        return false;
    };
    entries[order[0]].position = 1;
    for (int32_t p = 1; p < count; ++p) {
        tEntry& e = entries[order[p]];
        const tEntry& prev = entries[order[p - 1]];
        // Shared places use up the places after them: 280, 282, 282 and 285 strokes give positions
        // 1, 2, 2 and 4. The cap keeps the number inside its uint8_t.
        e.position = differs(e, prev) ? uint8_t(std::min(p + 1, 255)) : prev.position;
    }
}

// True once more than two holes are played and everyone below the first in order is knocked out.
// The first entry is not tested, so a board with one entry passes on its holes alone.
bool tTWTournamentComponent::tBoard::IsDecided() const
{
    if (count <= 0 || holesPlayed <= 2)
        return false;
    for (int32_t p = 1; p < count; ++p)
        if (!At(p)->knockedOut)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Records

void tTWTournamentComponent::tTournament::Clear()
{
    stageId = -1;
    definition = nullptr;
    day = holesPlayed = 0;
    finished = knockedOut = generated = 0;
    flags = bestStrokes = bestPosition = 0;
    for (tBoard& b : boards) {
        // tBoard::Clear keeps this mark, so it has to be zeroed first or the slot of an earlier
        // play-off would stay marked.
        b.playOff = 0;
        b.Clear();
    }
    std::fill(std::begin(fieldIds), std::end(fieldIds), 0);
    for (tPlan& p : plans)
        p = tPlan();
}

int32_t tTWTournamentComponent::tTournament::GetDayCount() const
{
    // The clamp keeps day indices inside the per-day arrays. The result is also the index of the
    // play-off board, one past the last day.
    return definition ? std::clamp(definition->GetDayCount(), 0, kMaxDays) : 0;
}

bool tTWTournamentComponent::tTournament::UnlockTournament()
{
    // Returns true only for the call that unlocks it, so a caller can tell a new unlock from a
    // repeated one.
    const bool was = (flags & kUnlocked) != 0;
    flags |= kUnlocked;
    return !was;
}

tTWTournamentComponent::tBoard* tTWTournamentComponent::tTournament::GetLastDayBoard()
{
    return GetBoard(std::max(0, GetDayCount() - 1));
}

tTWTournamentComponent::tBoard* tTWTournamentComponent::tTournament::GetBoardToShow()
{
    return IsOver() ? GetLastDayBoard() : GetCurrentBoard();
}

// Gives the zero-based day of the highest board with a hole played, or 0 when none has been.
int32_t tTWTournamentComponent::tTournament::GetDayToDisplay(bool* playOff) const
{
    int32_t shown = 0;
    for (int32_t i = 1; i < kBoards; ++i)
        if (boards[i].holesPlayed > 0)
            shown = i;
    if (playOff)
        *playOff = boards[shown].playOff != 0;
    // A play-off counts as the last day. With two days and holes played on board 2, this returns 1
    // and playOff is true.
    return std::min(shown, std::max(0, GetDayCount() - 1));
}

const tTWTournamentComponent::tPlan* tTWTournamentComponent::tTournament::FindPlan(int32_t id) const
{
    for (const tPlan& p : plans)
        if (p.id == id && id != 0)
            return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Component

tTWTournamentComponent::tTWTournamentComponent(tCGEntity* owner) : tCGComponentFamily<tTWTournamentComponent>(owner)
{
    for (tTournament& t : m_records)
        t.Clear();
}

tTWTournamentComponent::tTournament* tTWTournamentComponent::GetTournamentForEvent()
{
    return GetTournament(tTWSettingsEntity::GetEventId());
}

bool tTWTournamentComponent::IsTournamentUnlocked(int32_t n)
{
    const tTournament* t = GetTournament(n);
    // The unlock-all switch overrides the flag, but the number must still belong to a record.
    return t && (tTWCourseDB::IsUnlockAll() || t->IsUnlocked());
}

void tTWTournamentComponent::SetPars(const int32_t pars[kHoles])
{
    for (int32_t i = 0; i < kHoles; ++i)
        m_pars[i] = pars[i];
}

// Writes the one-based hole numbers of a selection in ascending order and returns how many there
// are. Selection 4 gives 1, 3, 5 up to 17 and returns 9; a value without a case gives the whole
// course. The array needs room for kHoles entries.
int32_t tTWTournamentComponent::HolesOfSelection(int32_t selection, int32_t out[kHoles])
{
    int32_t n = 0;
    for (int32_t h = 1; h <= kHoles; ++h) {
        bool in = true;
        switch (selection) {
        case 1: in = h <= 9; break;
        case 2: in = h >= 10; break;
        case 4: in = (h & 1) != 0; break;
        case 5: in = (h & 1) == 0; break;
        default: break;
        }
        if (in)
            out[n++] = h;
    }
    return n;
}

const int32_t* tTWTournamentComponent::LeaderGaps(int32_t days)
{
    // One row per tournament length. Column p is the least skill lead that rank p must have over
    // rank p + 1; GenerateField applies it to the top five.
    static const int32_t kGaps[4][5] = {{3, 3, 3, 2, 2}, {2, 2, 2, 2, 2}, {2, 1, 1, 1, 1}, {2, 1, 1, 1, 1}};
    return kGaps[std::clamp(days, 1, 4) - 1];
}

void tTWTournamentComponent::StartTournament(int32_t stage, int32_t controller)
{
    m_pendingUnlock = 0;
    m_current = stage;
    m_postHandle = -1;
    tTournament* t = GetCurrentTournament();
    if (!t)
        return;
    // Clear wipes the whole record, but the flags and best results belong to the stage and must
    // survive a new attempt, so they are put back after it.
    const int32_t keepFlags = t->flags;
    const int32_t keepStrokes = t->bestStrokes;
    const int32_t keepPosition = t->bestPosition;
    t->Clear();
    t->flags = keepFlags;
    t->bestStrokes = keepStrokes;
    t->bestPosition = keepPosition;
    t->stageId = stage;
    t->definition = TournamentDefinitionOf(stage);
    if (!t->definition)
        return;
    // Marks the slot after the last day as the play-off. Later calls to tBoard::Clear keep the
    // mark.
    t->boards[t->GetDayCount()].playOff = 1;

    tBoard& board = t->boards[0];
    const tTWControllerSlot* slot = tTWSettingsEntity::GetPlayerSettings(0);
    board.Add(0, slot ? slot->m_name : "");
    // The competitor count includes the player: 8 competitors give the player and the golfers with
    // ids 1 to 7.
    const int32_t n = std::min(t->definition->days.empty() ? 0 : t->definition->days[0].competitors, kMaxEntries);
    for (int32_t id = 1; id < n; ++id) {
        const tTWGolferDB::tGolfer* g = tTWGolferDB::Get()->FindGolfer(id);
        board.Add(id, g ? g->name : "");
    }
    board.Rank();

    ApplyDaySettings(*t);
    // With controller -1 the slot keeps its computer setting.
    if (controller != -1)
        if (tTWControllerSlot* s = tTWSettingsEntity::GetPlayerSettings(0))
            s->m_isComputer = 0;
    if (tTWGameEntity* game = tTWGameEntity::Get())
        tTWGameEntity::SetState(game, tTWGameEntityState_TournamentStartHole::GetInstance());

    // Taken before play can set the flag, so an objective met in this run can be told from one met
    // earlier.
    m_resultAlreadyMet = (t->flags & kObjectiveMet) ? 1 : 0;
    m_resultWon = 0;
    m_resultPosition = 0;
}

void tTWTournamentComponent::ApplyDaySettings(tTournament& t)
{
    tTWGameSettings& gs = tTWSettingsEntity::GetGameSettings();
    // These defaults stand when the record has no definition or no days.
    gs.m_sessionKind = 0;
    gs.m_weather = 0;
    gs.m_windStrength = 1;
    gs.m_teePosition = 2;
    gs.m_holes = 1;
    if (t.definition && !t.definition->days.empty()) {
        // In a play-off t.day is past the last day, so the last day's settings are used again.
        const int32_t d = std::min(t.day, t.GetDayCount() - 1);
        const tTWChallengeDB::tDay& day = t.definition->days[size_t(std::max(d, 0))];
        gs.m_holes = day.holes;
        gs.m_windStrength = day.wind;
        gs.m_weather = day.weather;
        gs.m_teePosition = t.definition->tee;
    }
    gs.m_numPlayers = 1;
    // A running game plays the day at once: its wind from the next shot on,
    // the round set up again and every card cleared.
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game)
        return;
    SHWind_SetKind(gs.m_windStrength);
    if (tTWRoundComponent* round = game->GetRound())
        round->Setup();
    if (tTWGolferListComponent* golfers = game->GetGolferList())
        for (int32_t i = 0; i < golfers->GetGolferCount(); ++i)
            if (tTWGolferCardComponent* card = golfers->GetGolfer(i)->GetCardComponent())
                card->Reset();
}

void tTWTournamentComponent::StartHole()
{
    StartHole(false);
}

// Pass roundOver as true when a new day begins, after OnDayFinished has moved t->day on, because
// the settings and plans are made for the day it names.
void tTWTournamentComponent::StartHole(bool roundOver)
{
    tTournament* t = GetCurrentTournament();
    if (!t || !t->definition)
        return;
    // Done on the first hole and not in StartTournament, as the plans are built from m_pars. The
    // flag keeps the field the same for the rest of the tournament.
    if (!t->generated) {
        GenerateField(*t);
        PlanDay(*t);
        t->generated = 1;
    }
    if (roundOver) {
        if (tBoard* b = t->GetCurrentBoard())
            for (int32_t i = 0; i < b->count; ++i) {
                // Only the per-hole scores start afresh; the running par and stroke totals carry
                // on from day to day.
                std::fill(std::begin(b->entries[i].holeStrokes), std::end(b->entries[i].holeStrokes), int16_t(0));
                std::fill(std::begin(b->entries[i].holeExtra), std::end(b->entries[i].holeExtra), int16_t(0));
            }
        ApplyDaySettings(*t);
        PlanDay(*t);
    }
}

// Turns golfer skills into a planned stroke total for the tournament and splits it over the days.
// The plans end up sorted from strongest to weakest; PlanDay later spreads one day's share over
// its holes.
void tTWTournamentComponent::GenerateField(tTournament& t)
{
    const int32_t days = t.GetDayCount();
    if (days <= 0)
        return;
    int32_t total = 0;  // T
    int32_t holes = 0;  // H
    int32_t dayPar[kMaxDays] = {};
    for (int32_t d = 0; d < days; ++d) {
        const int32_t sel = t.definition->days[size_t(d)].holes;
        int32_t list[kHoles];
        const int32_t n = HolesOfSelection(sel, list);
        for (int32_t i = 0; i < n; ++i)
            dayPar[d] += m_pars[list[i] - 1];
        total += dayPar[d];
        holes += sel == 0 ? 18 : 9;
    }

    struct tSkill {
        int32_t id;
        int32_t skill;
    };
    tSkill field[kField];
    for (int32_t k = 0; k < kField; ++k) {
        const tTWGolferDB::tGolfer* g = tTWGolferDB::Get()->FindGolfer(k + 1);
        int32_t skill = g ? g->distance + g->accuracy + g->perception + g->putting + g->aggression + g->control : 0;
        if (k >= 1) {
            // The random swing grows down the list: r is 14 at the low end, giving -7 to +6, and
            // at most 29, giving -14 to +14. The first golfer gets none.
            const int32_t r = k * 16 / kField + 14;
            skill += TournamentRandom(r) - r / 2;
        }
        field[k] = {k + 1, skill};
    }
    // Sorts strongest first. Being stable, it leaves equal skills in id order.
    std::stable_sort(field, field + kField, [](const tSkill& a, const tSkill& b) { return a.skill > b.skill; });
    int32_t highest = field[0].skill;
    const int32_t lowest = field[kField - 1].skill;
    const int32_t* gaps = LeaderGaps(days);
    // Works upwards so that each gap builds on the rank below after that was raised. If the top
    // six all have 300 in a four-day event, ranks 4 to 0 become 301, 302, 303, 304 and 306.
    for (int32_t p = 4; p >= 0; --p) {
        field[p].skill = std::max(field[p].skill, field[p + 1].skill + gaps[p]);
        highest = std::max(highest, field[p].skill);
    }

    const int32_t t4 = days > 2 ? 4 : 3;
    // The difficulty is in strokes against par per 18 holes. With -5, 36 holes and a total par of
    // 144, the best total is 134 plus a random 0 to 2.
    const int32_t best = t.definition->difficulty[0] * holes / 18 + total + TournamentRandom(t4);
    const int32_t worst = t.definition->difficulty[1] * holes / 18 + total + TournamentRandom(t4 + 1);
    // Dividing by this makes c exactly 1 for the highest skill, whose x is 0.9; the lowest gets 0.
    const double top = std::pow(0.9, 2.2);
    for (int32_t k = 0; k < kField; ++k) {
        // Equal skills everywhere leave every competitor at the worst total.
        const double x = highest > lowest ? double(field[k].skill - lowest) / double(highest - lowest) * 0.9 : 0.0;
        // The power curve pulls the middle of the field towards the worst total. A skill halfway
        // gives x 0.45 and c about 0.22, so with best 270 and worst 300 the plan is 294 strokes,
        // not 285.
        const double c = std::pow(x, 2.2) / top;
        tPlan& plan = t.plans[k];
        plan = tPlan();
        plan.id = field[k].id;
        plan.total = int32_t(double(best - worst) * c) + worst;
        t.fieldIds[k] = field[k].id;
        m_fieldSkills[k] = field[k].skill;
    }
    // Keeps the two strongest from being planned to tie for the lead.
    if (t.plans[0].total == t.plans[1].total)
        --t.plans[0].total;
    for (int32_t k = 0; k < kField; ++k) {
        tPlan& plan = t.plans[k];
        int32_t left = plan.total;
        for (int32_t d = 0; d < days - 1; ++d) {
            const bool nine = t.definition->days[size_t(d)].holes != 0;
            // The day's share follows its par: a total of 280 with 72 of 288 par gives 70, before
            // a swing of up to 1 stroke on nine holes or 2 on eighteen.
            plan.day[d] = total > 0 ? plan.total * dayPar[d] / total : 0;
            plan.day[d] += nine ? TournamentRandom(3) - 1 : TournamentRandom(5) - 2;
            left -= plan.day[d];
        }
        // The last day takes whatever is left, so the days add up to the planned total despite
        // rounding and random swings.
        plan.day[days - 1] = left;
    }
}

void tTWTournamentComponent::PlanDay(tTournament& t)
{
    const int32_t days = t.GetDayCount();
    if (days <= 0)
        return;
    // A play-off has no planned day of its own and reuses the last day's target.
    const int32_t d = std::min(t.day, days - 1);
    int32_t list[kHoles];
    const int32_t n = HolesOfSelection(t.definition->days[size_t(d)].holes, list);
    int32_t parSum = 0;
    for (int32_t i = 0; i < n; ++i)
        parSum += m_pars[list[i] - 1];
    for (int32_t k = 0; k < kField; ++k) {
        tPlan& plan = t.plans[k];
        // Zero marks a hole outside the day's selection; OnShotFinished then draws a score
        // instead.
        std::fill(std::begin(plan.hole), std::end(plan.hole), uint8_t(0));
        for (int32_t i = 0; i < n; ++i)
            plan.hole[list[i] - 1] = uint8_t(std::clamp(m_pars[list[i] - 1], 1, 255));
        // Strokes still to be spread over the holes, which all start at par. Positive means the
        // golfer must finish above par.
        int32_t over = plan.day[d] - parSum;
        while (over != 0) {
            int32_t free[kHoles];
            int32_t perm[kHoles];
            std::copy(list, list + n, free);
            // Draws the holes in random order without repeats by closing the gap after each pick.
            // One pass therefore changes a hole by at most one stroke: 20 over on 18 holes adds
            // one everywhere, then one more on two random holes.
            for (int32_t i = 0; i < n; ++i) {
                const int32_t pick = TournamentRandom(n - i);
                perm[i] = free[pick];
                std::copy(free + pick + 1, free + n - i, free + pick);
            }
            const int32_t m = std::min(n, std::abs(over));
            int32_t applied = 0;
            for (int32_t i = 0; i < m; ++i) {
                uint8_t& s = plan.hole[perm[i] - 1];
                if (over > 0 && s < 255) {
                    ++s;
                    ++applied;
                } else if (over < 0 && s > 1) {  // a hole takes at least one stroke
                    --s;
                    ++applied;
                }
            }
            // With every hole at its limit of 1 or 255 nothing can change any more, and without
            // this exit the loop would never end.
            if (applied == 0)
                break;
            over += over > 0 ? -applied : applied;
        }
    }
}

void tTWTournamentComponent::OnShotFinished(int32_t hole, bool holed, int32_t strokes)
{
    tTournament* t = GetCurrentTournament();
    // The computer golfers have no shots of their own; their score for a hole is entered at the
    // moment the player holes out on it.
    if (!t || !t->definition || !holed || hole < 1 || hole > kHoles)
        return;
    tBoard* board = t->GetCurrentBoard();
    if (!board)
        return;
    const int32_t par = m_pars[hole - 1];
    for (int32_t i = 0; i < board->count; ++i) {
        tEntry& e = board->entries[i];
        if (e.id == 0) {
            e.AddHole(hole, par, strokes);
        } else if (!e.knockedOut) {
            const tPlan* plan = t->FindPlan(e.id);
            // A hole without a plan gets a random score from one under par to two over.
            const int32_t s = plan && plan->hole[hole - 1] ? plan->hole[hole - 1] : TournamentRandom(4) + par - 1;
            e.AddHole(hole, par, s);
        }
    }
    board->Rank();
    // During a play-off the final standings live on the last day's board, so it is ranked again
    // with the play-off as reference.
    if (t->IsOver())
        if (tBoard* last = t->GetLastDayBoard())
            last->Rank(board);
}

// Counts the hole and, in a play-off, decides who drops out. It reads the leader from the order,
// so OnShotFinished must already have scored and ranked this hole.
void tTWTournamentComponent::OnHoleFinished()
{
    tTournament* t = GetCurrentTournament();
    if (!t || !t->definition)
        return;
    tBoard* board = t->GetCurrentBoard();
    if (!board)
        return;
    ++board->holesPlayed;
    ++t->holesPlayed;
    if (!t->IsOver())
        return;
    // Nobody drops out on the first two holes. From the third on, everyone not level with the
    // leader is out after each hole.
    if (board->holesPlayed > 2 && board->count > 0) {
        const int32_t lead = board->At(0)->strokes;
        for (int32_t p = 1; p < board->count; ++p) {
            tEntry* e = board->At(p);
            if (!e->knockedOut && e->strokes != lead) {
                e->knockedOut = 1;
                if (e->id == 0)
                    t->knockedOut = 1;
            }
        }
        // Entries level with the leader stand at the top of the order, so when the second is out
        // only one remains.
        if (board->count > 1 && board->At(1)->knockedOut)
            Finish(*t);
        if (tBoard* last = t->GetLastDayBoard())
            last->Rank(board);
    }
    EvaluateObjective(*t);
}

void tTWTournamentComponent::OnDayFinished()
{
    tTournament* t = GetCurrentTournament();
    if (!t || !t->definition)
        return;
    const int32_t days = t->GetDayCount();
    if (!t->finished && !t->knockedOut) {
        tBoard* board = t->GetCurrentBoard();
        if (t->IsOver() || !board) {
            // A play-off round that ended undecided: its ranking stands.
            Finish(*t);
        } else if (t->day < days - 1 && board->count > 2) {
            // Sets the size of the cut: the next day's competitor count, or half the board but at
            // least 2 when none is given. With 30 on the board and no count, 15 go on. The order
            // alone decides between entries level at the cut.
            const int32_t want = t->definition->days[size_t(t->day + 1)].competitors;
            const int32_t n = std::min(want > 0 ? want : std::max(2, board->count / 2), board->count);
            tBoard& next = t->boards[t->day + 1];
            next.Clear();
            bool playerIn = false;
            for (int32_t p = 0; p < n; ++p) {
                const tEntry& from = *board->At(p);
                const int32_t i = next.Add(from.id, from.name);
                if (i < 0)
                    break;
                tEntry& to = next.entries[i];
                // Only the totals move to the new day; the day's own par, strokes and hole scores
                // start from the fresh entry that Add made.
                to.par = from.par;
                to.strokes = from.strokes;
                to.extra = from.extra;
                to.knockedOut = from.knockedOut;
                // Provisional places without ties, which stand until the next Rank.
                to.position = uint8_t(p + 1);
                playerIn = playerIn || from.id == 0;
            }
            // The day moves on only with the player in it. Otherwise it stays on the board where
            // the player was cut.
            if (playerIn)
                ++t->day;
            else
                t->knockedOut = 1;
        } else if (board->count < 2) {
            Finish(*t);
        } else if (board->At(0)->strokes == board->At(1)->strokes) {
            tBoard* playOff = t->GetPlayOffBoard();
            playOff->Clear();
            playOff->playOff = 1;
            const int32_t lead = board->At(0)->strokes;
            bool playerIn = false;
            // Takes everyone level with the leader. The loop can stop at the first different total
            // because the board is ranked.
            for (int32_t p = 0; p < board->count && board->At(p)->strokes == lead; ++p) {
                tEntry* e = board->At(p);
                const int32_t i = playOff->Add(e->id, e->name);
                if (i < 0)
                    break;
                // Links this entry to its row on the play-off board, which Rank follows when it is
                // given that board as reference.
                e->playOffIndex = int16_t(i);
                playerIn = playerIn || e->id == 0;
            }
            playOff->Rank();
            // Stepping past the last day selects the play-off board. A tie for the lead that does
            // not involve the player is not played, and the tournament ends there.
            if (playerIn)
                ++t->day;
            else
                Finish(*t);
        } else {
            Finish(*t);
        }
        EvaluateObjective(*t);
    }
    // No leaderboard service in this game: the post is done at once.
    m_postHandle = -1;
}

void tTWTournamentComponent::Finish(tTournament& t)
{
    t.finished = 1;
    // After a play-off this still reads the last day's board, which holds the tournament totals
    // and the final positions.
    tBoard* last = t.GetBoard(std::min(t.day, std::max(0, t.GetDayCount() - 1)));
    const tEntry* me = last ? last->FindPlayer() : nullptr;
    if (!me)
        return;
    // A stored 0 means no result yet, so the first real one is taken; after that only a lower
    // number replaces it.
    if (me->strokes > 0 && (t.bestStrokes == 0 || me->strokes < t.bestStrokes))
        t.bestStrokes = me->strokes;
    if (me->position > 0 && (t.bestPosition == 0 || me->position < t.bestPosition))
        t.bestPosition = me->position;
    m_resultPosition = me->position;
}

// Sets the lasting won and objective flags. It runs after each finished day and each play-off
// hole, and an objective once met is never taken back here.
void tTWTournamentComponent::EvaluateObjective(tTournament& t)
{
    if (!t.definition)
        return;
    const int32_t days = t.GetDayCount();
    tBoard* last = t.GetBoard(std::min(t.day, std::max(0, days - 1)));
    const tEntry* me = last ? last->FindPlayer() : nullptr;
    const tEntry* leader = last ? last->At(0) : nullptr;
    bool won = false;
    if (t.finished && leader && leader->id == 0) {
        t.flags |= kWon;
        m_resultWon = 1;
        won = true;
        bool all = true;
        for (const tTournament& r : m_records)
            all = all && (r.flags & kWon);
        (void)all;  // the award has no effect in this game
    }
    // A player cut before the last day has not ended the tournament in this sense, so the
    // finishing-place objectives stay unmet.
    const bool ended = t.finished || (t.knockedOut && t.day >= days - 1);
    const int32_t value = t.definition->objectiveValue;
    bool met = false;
    switch (t.definition->objectiveCondition) {
    case tTWChallengeDB::tTournament::kFinishInTop:
        met = ended && me && me->strokes > 0 && value >= me->position;
        break;
    case tTWChallengeDB::tTournament::kFinishShotsBehind:
        // The limit is strict: a value of 3 is met when the player is at most 2 strokes behind.
        met = ended && me && leader && me->strokes - leader->strokes < value;
        break;
    case tTWChallengeDB::tTournament::kGetToDay:
        // Being on a day's board proves that the player survived the cut before it; value 3 looks
        // at boards[2]. The range test comes first because value is used as an index.
        met = value >= 1 && value <= days && t.boards[value - 1].FindPlayer() != nullptr;
        break;
    // A win from an earlier attempt also counts, since the flag outlives StartTournament.
    case tTWChallengeDB::tTournament::kWin: met = won || (t.flags & kWon) != 0; break;
    default: break;
    }
    if (!met)
        return;
    t.flags |= kObjectiveMet;
    bool all = true;
    for (const tTournament& r : m_records)
        all = all && (r.flags & kObjectiveMet);
    if (all) {
        tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent();
        if (challenges) {
            // Asked before SetAllComplete, so the notice is raised only if something was still
            // locked until now.
            if (!challenges->IsAllUnlocked())
                m_pendingUnlock = 1;
            challenges->SetAllComplete(true);
        }
    }
}

int32_t tTWTournamentComponent::DecideNextShot(int32_t turnCode)
{
    return turnCode == 0 ? 0 : turnCode == 3 ? 1 : 2;
}

void tTWTournamentComponent::ShowPendingUnlock()
{
    if (!m_pendingUnlock)
        return;
    // Cleared first, so each unlock asks for its dialog once at most.
    m_pendingUnlock = 0;
    // Queueing a state already queued leaves the queue as it is.
    if (tTWDialogEntity* dialog = tTWDialogEntity::Get())
        dialog->QueueDialog(tTWDialogEntityState_QuarrowUnLocked::GetInstance());
}

void tTWTournamentComponent::ResetAll()
{
    m_current = -1;
    for (tTournament& t : m_records)
        t.Clear();
    // Clear has also dropped the unlocked flags, so the stages that are open from the start must
    // be opened again.
    RefreshUnlocks();
}

// Only adds the flag, so a stage unlocked through play stays unlocked even if its definition
// starts locked. Stage n belongs to record n - 1.
void tTWTournamentComponent::RefreshUnlocks()
{
    for (int32_t n = 1; n <= kRecords; ++n) {
        const tTWChallengeDB::tTournament* def = TournamentDefinitionOf(n);
        if (def && def->unlocked)
            m_records[n - 1].flags |= kUnlocked;
    }
}

bool tTWTournamentComponent::RegisterSaveChunk(tVelstraSaveSystem* saves)
{
    // The callbacks get this as their user pointer, so the component has to live as long as the
    // registration.
    return saves && saves->RegisterChunk(kChunkId, kChunkSize, kChunkVersion, nullptr, &TournamentChunkReset, &TournamentChunkSave,
                                         &TournamentChunkLoad, "TournamentData", true, this);
}

// Returns the size of the full image, even for a null or short buffer, so it can be called just to
// measure. A record that does not fit whole is left out, not cut off.
uint32_t tTWTournamentComponent::Write(uint8_t* out, uint32_t size) const
{
    uint32_t at = 0;
    for (const tTournament& t : m_records) {
        if (out && at + kRecordBytes <= size) {
            TournamentPutI32(out + at, t.stageId);
            TournamentPutI32(out + at + 4, t.flags);
            TournamentPutI32(out + at + 8, t.bestStrokes);
            TournamentPutI32(out + at + 12, t.bestPosition);
        }
        at += kRecordBytes;
    }
    return at;
}

bool tTWTournamentComponent::Read(const uint8_t* in, uint32_t size)
{
    // Checked before anything is touched, so a refused chunk leaves the records unchanged.
    if (!in || size != kChunkSize)
        return false;
    for (int32_t n = 1; n <= kRecords; ++n) {
        tTournament& t = m_records[n - 1];
        const uint8_t* at = in + uint32_t(n - 1) * kRecordBytes;
        // Comes before the checks, so a rejected record ends up empty and does not keep its old
        // contents.
        t.Clear();
        const int32_t stage = TournamentGetI32(at);
        const int32_t flags = TournamentGetI32(at + 4);
        const int32_t strokes = TournamentGetI32(at + 8);
        const int32_t position = TournamentGetI32(at + 12);
        // A record that cannot be this game's is reset, not trusted.
        if ((stage != -1 && (stage < 1 || stage > kRecords)) || (flags & ~0x7) != 0 || strokes < 0 ||
            strokes > 10000 || position < 0 || position > kMaxEntries)
            continue;
        t.stageId = stage;
        // The pointer is not part of the image and is looked up again from the stage number.
        t.definition = stage > 0 ? TournamentDefinitionOf(stage) : nullptr;
        t.flags = flags;
        t.bestStrokes = strokes;
        t.bestPosition = position;
    }
    // Days, boards and plans are not saved, so no tournament is in progress after a load.
    m_current = -1;
    RefreshUnlocks();
    return true;
}
