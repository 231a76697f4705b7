/*
 * Runs a challenge from setup to reward and saves its progress. StartChallenge writes the game
 * settings, binds the record to its stage and clears the old results; PrepareStarts then picks
 * start positions and preloads the slots. While play lasts, RecordShot or RecordMatchUpResult
 * feeds the current record, DecideNextShot names the side to play and AdvanceHole moves on. A
 * finished contest sets goal flags and ends in Complete, which opens later goals, practice and
 * tournaments. All of these find their record through m_current, so without a started challenge
 * they do nothing. Write and Read must walk the same byte layout.
 */
#include "Game/Components/TWChallengeComponent.h"

#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWDBText.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "PXLib/Include/Shared/PXRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

float ChallengeDistance(const pvector& a, const pvector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Bytes go out lowest first whatever the machine's own order, and the cursor moves on by four.
// 0x01020304 is stored as 04 03 02 01, which ChallengeGetU32 puts back together.
void ChallengePutU32(uint8_t*& at, uint32_t u)
{
    at[0] = uint8_t(u);
    at[1] = uint8_t(u >> 8);
    at[2] = uint8_t(u >> 16);
    at[3] = uint8_t(u >> 24);
    at += 4;
}
void ChallengePutI32(uint8_t*& at, int32_t v) { ChallengePutU32(at, uint32_t(v)); }
void ChallengePutF32(uint8_t*& at, float v)
{
    // The bit pattern is copied, not converted, so a float comes back from the save exactly as it
    // was.
    uint32_t u;
    std::memcpy(&u, &v, 4);
    ChallengePutU32(at, u);
}
uint32_t ChallengeGetU32(const uint8_t*& at)
{
    const uint32_t u = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    at += 4;
    return u;
}
int32_t ChallengeGetI32(const uint8_t*& at) { return int32_t(ChallengeGetU32(at)); }
float ChallengeGetF32(const uint8_t*& at)
{
    const uint32_t u = ChallengeGetU32(at);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

const tTWChallengeDB::tChallenge* ChallengeChallengeOfType(const tTWChallengeDB::tStage* stage, int32_t type)
{
    const tTWChallengeDB::tChallengeMode* mode = stage ? stage->GetChallengeMode() : nullptr;
    return mode ? mode->FindChallengeByType(type) : nullptr;
}

void ChallengeFormatDistance(char* out, size_t size, float cm)
{
    if (tTWSettingsEntity::GetGameSettings().m_units)
        TWText_FormatNumber(out, size, TWText_Lookup("challenge_distance_metres"), 'f', double(cm) / 100.0);
    else
        TWText_FormatNumber(out, size, TWText_Lookup("challenge_distance_yards"), 'f', double(cm) / 91.44);
}

// The save system hands back the pointer given to RegisterSaveChunk as user. These three adapters
// cast it to the component, so it must be exactly that type.
void ChallengeChunkSave(uint8_t* out, uint32_t bytes, void* user)
{
    static_cast<tTWChallengeComponent*>(user)->Write(out, bytes);
}
void ChallengeChunkLoad(const uint8_t* in, uint32_t bytes, void* user)
{
    static_cast<tTWChallengeComponent*>(user)->Read(in, bytes);
}
void ChallengeChunkReset(void* user)
{
    static_cast<tTWChallengeComponent*>(user)->ResetAll();
}

}  // namespace

// Adds all nine slots, whether or not their shot was played. PrepareStarts preloads them, so an
// approach or putting total begins at the sum of the references and falls as shots are recorded,
// while a driving total begins at zero.
float tTWChallengeComponent::tSide::Total() const
{
    float sum = 0.0f;
    for (const tSlot& s : slots)
        sum += s.value;
    return sum;
}

void tTWChallengeComponent::tChallenge::Clear()
{
    *this = tChallenge();
}

// A goal counts once even when it carries both flags, as one passed after three failures and won
// later does.
int32_t tTWChallengeComponent::tChallenge::CountCompletedGoals(bool includePassed) const
{
    int32_t n = 0;
    for (const tGoal& g : goals)
        if ((g.flags & kGoalWon) || (includePassed && (g.flags & kPassed)))
            ++n;
    return n;
}

bool tTWChallengeComponent::tChallenge::IsGoalAvailable(int32_t i) const
{
    // The unlock-all switch is tested before the index, so it answers true for an index out of
    // range too.
    if (tTWCourseDB::IsUnlockAll())
        return true;
    return i >= 0 && i < kTypes && (goals[i].flags & kAvailable);
}

void tTWChallengeComponent::tChallenge::MakeGoalAvailable(int32_t i)
{
    if (i >= 0 && i < kTypes)
        goals[i].flags |= kAvailable;
}

int32_t tTWChallengeComponent::tChallenge::GetGoalState(int32_t i) const
{
    if (i < 0 || i >= kTypes)
        return 0;
    // The order of the tests matters because flags add up: a won goal is also attempted and may be
    // passed. Flags 0x17 (available, attempted, won, passed) give 2.
    const int32_t f = goals[i].flags;
    return (f & kGoalWon) ? 2 : (f & kPassed) ? 3 : (f & kAttempted) ? 1 : 0;
}

int32_t tTWChallengeComponent::tChallenge::GetDisplayHole() const
{
    // holeIndex becomes 9 once the last hole is advanced past; the minimum keeps the display at 9
    // instead of 10.
    return GetType() == kMatchUp ? 0 : std::min(holeIndex + 1, 9);
}

// Driving wants the longer distance, the other types the shorter. Both comparisons are strict, so
// equal values are better for neither side.
bool tTWChallengeComponent::tChallenge::IsBetter(int32_t type, float a, float b)
{
    return type == kDriving ? a > b : a < b;
}

void tTWChallengeComponent::tChallenge::FormatHoleLabel(char* out, size_t size, int32_t i, bool withPoint) const
{
    // With no definition the index itself supplies the number, so index 0 shows as 1.
    const int32_t hole = std::clamp(definition ? definition->GetHoleNumber(i) : i + 1, 1, 18);
    std::snprintf(out, size, withPoint ? "%d." : "%d", int(hole));
}

void tTWChallengeComponent::tChallenge::FormatGoalBest(char* out, size_t size, int32_t i) const
{
    if (size == 0)
        return;
    out[0] = 0;
    if (i < 0 || i >= kTypes || !(goals[i].flags & kHasBest)) {
        std::snprintf(out, size, "-");
        return;
    }
    // The match-up keeps its best in its own field, a score and not a distance. Zero shows as "E";
    // a negative value is passed on with its sign removed, since a separate text is used for it.
    if (i == kMatchUp) {
        const float b = goals[i].bestMatchUp;
        if (b == 0.0f)
            std::snprintf(out, size, "E");
        else if (b > 0.0f)
            TWText_FormatNumber(out, size, TWText_Lookup("ingame_hud_score_up"), 'd', double(b));
        else
            TWText_FormatNumber(out, size, TWText_Lookup("ingame_hud_score_down"), 'd', double(-b));
        return;
    }
    ChallengeFormatDistance(out, size, goals[i].best);
}

void tTWChallengeComponent::tChallenge::FormatHoleValue(char* out, size_t size, int32_t side, int32_t i,
                                                        bool* better) const
{
    if (better)
        *better = false;
    // The buffer is left untouched here, but better has already been set to false, so the caller
    // can rely on that flag in every case.
    if (i < 0 || i >= kHoles || size == 0)
        return;
    const tSlot& mine = Side(side).slots[i];
    const tSlot& theirs = Side(side ^ 1).slots[i];
    ChallengeFormatDistance(out, size, mine.value);
    // A slot can hold a preloaded reference before its shot is played. Only a set slot on the
    // other side makes the comparison meaningful.
    if (better && theirs.set)
        *better = IsBetter(GetType(), mine.value, theirs.value);
}

// The total is written in any case; leading is judged only when both sides have recorded the same
// number of shots, at least one. With counts 4 and 3 neither side is marked.
void tTWChallengeComponent::tChallenge::FormatSideTotal(char* out, size_t size, int32_t side, bool* leading) const
{
    if (leading)
        *leading = false;
    if (size == 0)
        return;
    const tSide& a = Side(side);
    const tSide& b = Side(side ^ 1);
    ChallengeFormatDistance(out, size, a.Total());
    if (!leading || a.count <= 0 || a.count != b.count)
        return;
    // Equal counts are not enough during a shot: a live value sets the current slot before the
    // count rises. With both counts at 3 and only one side's slot 3 set, the totals cover
    // different shots. The bound check matters once holeIndex is 9.
    if (holeIndex < kHoles && a.slots[holeIndex].set != b.slots[holeIndex].set)
        return;
    *leading = IsBetter(GetType(), a.Total(), b.Total());
}

// ---------------------------------------------------------------------------

tTWChallengeComponent::tTWChallengeComponent(tCGEntity* owner) : tCGComponentFamily<tTWChallengeComponent>(owner) {}

// Looks up by the settings' event id and not by m_current, so it may differ from the current
// challenge. It is null for an id outside 1 to 12.
tTWChallengeComponent::tChallenge* tTWChallengeComponent::GetChallengeForEvent()
{
    return GetChallenge(tTWSettingsEntity::GetEventId());
}

bool tTWChallengeComponent::IsPracticeUnlocked(int32_t n) const
{
    if (n < 1 || n > kRecords)
        return false;
    return tTWCourseDB::IsUnlockAll() || m_practice[n - 1] != 0;
}

bool tTWChallengeComponent::IsAllUnlocked() const
{
    return tTWCourseDB::IsUnlockAll() || m_allComplete != 0;
}

namespace {
// The opponent is given the same input port as the human player, and is marked as a computer
// player using golfer 1. A golfer not found in the database leaves an empty name.
void ChallengeSetUpOpponent(int32_t controller)
{
    if (tTWControllerSlot* p1 = tTWSettingsEntity::GetPlayerSettings(1)) {
        p1->m_inputPort = controller;
        p1->m_isComputer = 1;
        p1->m_computerGolfer = 1;
        const tTWGolferDB::tGolfer* g = tTWGolferDB::Get()->FindGolfer(1);
        p1->SetName(g ? g->name : "");
    }
}
}  // namespace

void tTWChallengeComponent::SetUpPlayers(int32_t pad)
{
    if (tTWControllerSlot* p0 = tTWSettingsEntity::GetPlayerSettings(0)) {
        p0->m_isComputer = 0;
        // A negative pad keeps the port player 0 already has.
        if (pad >= 0)
            p0->m_inputPort = pad;
    }
    ChallengeSetUpOpponent(pad);
}

// The order matters: the settings are complete before a running game's round is set up from them,
// and the record is bound and cleared before the state switch. With stayInState the same
// preparation is done but the game state is left alone.
void tTWChallengeComponent::StartChallenge(int32_t stage, int32_t type, int32_t controller, bool stayInState)
{
    m_current = stage;
    const tTWChallengeDB::tStage* s = tTWChallengeDB::Get()->FindStage(stage);
    const tTWChallengeDB::tChallenge* def = ChallengeChallengeOfType(s, type);

    tTWGameSettings& gs = tTWSettingsEntity::GetGameSettings();
    gs.m_challengeKind = type;
    if (type == kMatchUp) {
        gs.m_sessionKind = 1;
        gs.m_matchFormat = 1;
        gs.m_matchUp = 1;
    } else {
        gs.m_sessionKind = 0;
    }
    // These values stand when the stage or its challenge of this type is not found; otherwise the
    // definition replaces all but the hole position.
    gs.m_holePosition = 0;
    gs.m_holes = 1;
    gs.m_teePosition = 2;
    gs.m_windStrength = 1;
    gs.m_weather = 0;
    if (def) {
        gs.m_holes = def->holeSelection;
        gs.m_windStrength = def->wind;
        gs.m_weather = def->weather;
        gs.m_teePosition = def->tee;
    }
    gs.m_numPlayers = 2;

    if (tTWControllerSlot* p0 = tTWSettingsEntity::GetPlayerSettings(0))
        p0->m_isComputer = 0;
    ChallengeSetUpOpponent(controller);

    // A game already running plays the challenge with its two golfers: their
    // cards start again and the round is set up for the new rules.
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferListComponent* golfers = game ? game->GetGolferList() : nullptr;
    if (golfers) {
        for (int32_t i = 0; i < 2; ++i)
            if (tTWGolferEntity* golfer = golfers->GetGolfer(i))
                if (tTWGolferCardComponent* card = golfer->GetCardComponent())
                    card->Reset();
        if (tTWRoundComponent* round = game->GetRound())
            round->Setup();
    }

    if (tChallenge* c = GetChallenge(stage)) {
        // A record never played has no stage yet; one restored by Read normally has it already.
        // The definition is looked up again in either case, because the same record serves all
        // four types.
        if (!c->stage)
            c->stage = s;
        c->definition = ChallengeChallengeOfType(c->stage, type);
        // Only the two sides of this type are cleared. The goals stay, so failures and best
        // results add up over repeated attempts.
        if (type >= 0 && type < kTypes)
            for (tSide& side : c->results[type])
                side = tSide();
        c->holeIndex = 0;
        std::fill(std::begin(c->startSet), std::end(c->startSet), uint8_t(0));
        c->startsNeeded = 1;
    }
    if (game) {
        // The opponent plays at the strength of this challenge.
        if (tTWGolferEntity* opponent = golfers ? golfers->GetGolfer(1) : nullptr)
            if (tTWGolferAIComponent* ai = opponent->GetComponent<tTWGolferAIComponent>())
                ai->LoadSkill();
        if (!stayInState)
            tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeStart::GetInstance());
    }
    // These flags report on the challenge now starting, so what an earlier one unlocked or passed
    // must not carry over.
    m_tournamentUnlocked = 0;
    m_passedGoal = 0;
    m_holeNumber = 1;
}

// Upper and lower case are equal. For type 0, "cdriving_02" matches, but "CDriving2" does not,
// because the prefix must be followed by the end or an underscore.
bool tTWChallengeComponent::MatchesLocator(const char* name, int32_t type)
{
    static const char* const kPrefix[3] = {"CDriving", "CApproach", "CPutting"};
    if (!name || type < 0 || type > 2)
        return false;
    const size_t n = std::strlen(kPrefix[type]);
    if (strncasecmp(name, kPrefix[type], n) != 0)
        return false;
    return name[n] == 0 || name[n] == '_';
}

// Collects the indices of the matching names first, then draws among those, so each result is an
// index into the caller's list. Only the first 64 matches take part. With none, -1 is returned
// before the generator is used.
int32_t tTWChallengeComponent::PickLocator(const char* const* names, int32_t count, int32_t type)
{
    int32_t matching[64];
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < 64; ++i)
        if (MatchesLocator(names[i], type))
            matching[n++] = i;
    if (n == 0)
        return -1;
    return matching[PXRandom_Int(uint32_t(n))];
}

// Needs the definition set by StartChallenge and does nothing without it. The caller passes nine
// entries, one for each hole.
void tTWChallengeComponent::PrepareStarts(const tHoleInfo holes[kHoles])
{
    tChallenge* c = GetCurrentChallenge();
    if (!c || !c->definition)
        return;
    const int32_t type = c->GetType();
    for (int32_t i = 0; i < kHoles; ++i) {
        c->startSet[i] = 0;
        // The match-up uses no locators; with startSet at 0 its holes have no start of their own.
        if (type == kMatchUp)
            continue;
        const int32_t pick = PickLocator(holes[i].locatorNames, holes[i].locatorCount, type);
        if (pick >= 0) {
            c->starts[i] = holes[i].locatorPositions[pick];
            c->startSet[i] = 1;
        }
    }
    for (int32_t i = 0; i < kHoles; ++i) {
        float ref = 0.0f;
        // The reference is the distance still to cover before the shot, measured from the chosen
        // start, or from the tee when no locator matched. Driving and the match-up keep 0.
        if (type == kApproach || type == kPutting)
            ref = ChallengeDistance(c->startSet[i] ? c->starts[i] : holes[i].tee, holes[i].pin);
        c->reference[i] = ref;
        // Both sides begin with the reference as their value, but set stays 0, so the slot still
        // reads as unplayed. With nine putts of 300 each, a total starts at 2700 and drops to 2400
        // once one is holed.
        if (type >= 0 && type < 3)
            for (tSide& side : c->results[type]) {
                side.slots[i].value = ref;
            }
    }
    c->holeIndex = 0;
    c->startsNeeded = 0;
}

// A penalty is tested before the ball's position. It makes a drive worth nothing, and for approach
// and putting returns the reference, as if the ball had not moved from its start.
float tTWChallengeComponent::MeasureFinal(int32_t type, const pvector& ball, const pvector& tee, const pvector& pin,
                                          bool inHole, bool penalty, float reference)
{
    if (type == kDriving)
        return penalty ? 0.0f : ChallengeDistance(tee, ball);
    if (penalty)
        return reference;
    return inHole ? 0.0f : ChallengeDistance(ball, pin);
}

float tTWChallengeComponent::MeasureLive(int32_t type, const pvector& ball, const pvector& tee, const pvector& pin)
{
    if (type == kDriving)
        return ChallengeDistance(tee, ball);
    // Height is left out of the nearness test but counts in the distance returned. A ball 3 and 4
    // off in x and y is 5 away and measures 0; one 6 away gives its full distance to the pin.
    const float dx = ball.x - pin.x, dy = ball.y - pin.y;
    return std::sqrt(dx * dx + dy * dy) > 5.715f ? ChallengeDistance(ball, pin) : 0.0f;
}

// The third failure marks the goal as passed, which lets progress continue without a win. Later
// failures are still counted, but m_passedGoal is raised only at the moment the flag is first set.
void tTWChallengeComponent::Fail(tGoal& goal)
{
    ++goal.failures;
    if (goal.failures >= 3 && !(goal.flags & kPassed)) {
        goal.flags |= kPassed;
        m_passedGoal = 1;
    }
}

void tTWChallengeComponent::RecordShot(int32_t side, float value)
{
    tChallenge* c = GetCurrentChallenge();
    if (!c || !c->definition)
        return;
    const int32_t type = c->GetType();
    if (type < 0 || type >= kTypes)
        return;
    tSide& s = c->Side(side);
    // No distance is kept for this type; the count alone rises, so that DecideNextShot can tell
    // who has played the hole.
    if (type == kMatchUp) {
        ++s.count;
        return;  // judged once, by the match-up's result
    }
    // The count is both the number of shots recorded and the next free slot. A live value already
    // in that slot is overwritten by the final one.
    if (s.count < kHoles) {
        s.slots[s.count].value = value;
        s.slots[s.count].set = 1;
        ++s.count;
    }
    const tSide& p = c->Side(0);
    const tSide& o = c->Side(1);
    // The contest is judged when the later of the two sides records its ninth shot, whichever side
    // that is.
    if (p.count >= kHoles && o.count >= kHoles) {
        const float P = p.Total();
        const float O = o.Total();
        tGoal& goal = c->goals[type];
        goal.flags |= kAttempted;
        // Equal totals lose.
        if (tChallenge::IsBetter(type, P, O)) {
            goal.flags |= kGoalWon;
            // The first win always sets the best; later wins replace it only when strictly better,
            // so a driving best of 200000 is kept against a win with 190000.
            if (!(goal.flags & kHasBest) || tChallenge::IsBetter(type, P, goal.best)) {
                goal.best = P;
                goal.flags |= kHasBest;
            }
        } else {
            Fail(goal);
        }
        // Runs after a loss as well, because a third failure passes the goal and that counts
        // towards the unlocks.
        Complete(*c);
    }
}

void tTWChallengeComponent::UpdateLiveValue(int32_t side, float value)
{
    tChallenge* c = GetCurrentChallenge();
    if (!c || !c->definition || c->GetType() == kMatchUp)
        return;
    tSide& s = c->Side(side);
    // Equal counts mean this side has not yet recorded its shot on the current hole. RecordShot
    // raises the count, so a late live update cannot overwrite the final value.
    if (s.count == c->holeIndex && s.count <= 8) {
        s.slots[s.count].value = value;
        s.slots[s.count].set = 1;
    }
}

// A tied match goes to Fail like a loss. The best is the player's own score, not the margin, and
// is kept apart from the distance in best.
void tTWChallengeComponent::RecordMatchUpResult(int32_t playerScore, int32_t opponentScore)
{
    tChallenge* c = GetCurrentChallenge();
    if (!c)
        return;
    tGoal& goal = c->goals[kMatchUp];
    goal.flags |= kAttempted;
    if (playerScore - opponentScore > 0) {
        goal.flags |= kGoalWon;
        if (!(goal.flags & kHasBest) || float(playerScore) > goal.bestMatchUp) {
            goal.bestMatchUp = float(playerScore);
            goal.flags |= kHasBest;
        }
    } else {
        Fail(goal);
    }
    Complete(*c);
}

// Two counts drive this: won takes only goals really won, done also those passed after three
// failures. Awards depend on won, unlocks on done. Driving and approach won with putting passed
// gives won 2 and done 3, which opens the match-up.
void tTWChallengeComponent::Complete(tChallenge& c)
{
    m_awardCount = 0;
    const int32_t s = c.GetStageId();
    const int32_t won = c.CountCompletedGoals(false);
    const int32_t done = c.CountCompletedGoals(true);
    if (done == 3)
        c.MakeGoalAvailable(kMatchUp);
    if (won >= 4) {
        auto award = [&](int32_t id) {
            if (m_awardCount < 8)
                m_awards[m_awardCount++] = id;
        };
        // The stage's own award follows from its number: stage 1 gives 4, stage 12 gives 15. With
        // the three group awards at most four are listed, within the eight places.
        award(3 + s);
        // A group counts only when each of its stages has all four goals won; passed goals do not
        // help. The three lists together hold each of the stages 1 to 12 once.
        auto allWon = [&](std::initializer_list<int32_t> ids) {
            for (int32_t id : ids)
                if (!GetChallenge(id) || GetChallenge(id)->CountCompletedGoals(false) <= 3)
                    return false;
            return true;
        };
        if (allWon({6, 9, 1, 4}))
            award(39);
        if (allWon({2, 10, 5, 12, 7}))
            award(38);
        if (allWon({11, 8, 3}))
            award(37);
    }
    // The range check protects the m_practice index. Only the next record's three skill goals are
    // opened, as its match-up must be earned there. Stage 12 has no next record, so just the
    // practice and tournament steps run for it.
    if (done == 4 && s >= 1 && s <= kRecords) {
        if (tChallenge* next = GetChallenge(s + 1)) {
            for (int32_t i = 0; i < 3; ++i)
                next->MakeGoalAvailable(i);
            if (c.stage)
                if (tTWCourseDB::tCourse* course = tTWCourseDB::Get()->FindCourse(c.stage->courseId))
                    course->SetLocked(false);
        }
        m_practice[s - 1] = 1;
        // Cleared first, so the flag stays 0 when there is no tournament component or no
        // tournament for this stage.
        m_tournamentUnlocked = 0;
        if (tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent())
            if (tTWTournamentComponent::tTournament* t = tournaments->GetTournament(s))
                m_tournamentUnlocked = t->UnlockTournament() ? 1 : 0;
    }
}

// A side has played the current hole when its count is above holeIndex. With holeIndex 3 and
// counts 4 and 3 the player is done, so side 1 is stored and kOpponentShoots returned. If neither
// has played, openingSide begins. This only decides: the hole stays complete until AdvanceHole is
// called.
int32_t tTWChallengeComponent::DecideNextShot()
{
    tChallenge* c = GetCurrentChallenge();
    if (!c)
        return kNoChange;
    const bool playerDone = c->Side(0).count > c->holeIndex;
    const bool opponentDone = c->Side(1).count > c->holeIndex;
    const bool complete = playerDone && opponentDone;
    int32_t side = c->openingSide;
    if (!complete) {
        if (playerDone)
            side = 1;
        else if (opponentDone)
            side = 0;
    }
    m_nextIndex = side;
    if (!complete)
        return side == 1 ? kOpponentShoots : kPlayerShoots;
    return c->Side(0).count >= kHoles && c->Side(1).count >= kHoles ? kAllComplete : kHoleComplete;
}

void tTWChallengeComponent::AdvanceHole()
{
    if (tChallenge* c = GetCurrentChallenge())
        ++c->holeIndex;
}

// Unlocks are refreshed last, because clearing the records also removes the goals that the
// database opens from the start.
void tTWChallengeComponent::ResetAll()
{
    for (tChallenge& c : m_records)
        c.Clear();
    std::fill(std::begin(m_practice), std::end(m_practice), uint8_t(0));
    m_allComplete = 0;
    RefreshUnlocks();
}

// Only adds what the database marks as unlocked and takes nothing away, so it can run after a load
// without losing earned progress. The match-up goal is not opened here.
void tTWChallengeComponent::RefreshUnlocks()
{
    for (int32_t n = 1; n <= kRecords; ++n) {
        const tTWChallengeDB::tStage* s = tTWChallengeDB::Get()->FindStage(n);
        if (!s)
            continue;
        if (s->GetChallengeMode() && s->GetChallengeMode()->unlocked)
            for (int32_t i = 0; i < 3; ++i)
                m_records[n - 1].MakeGoalAvailable(i);
        if (s->GetPracticeMode() && s->GetPracticeMode()->unlocked)
            m_practice[n - 1] = 1;
    }
}

// The component itself is passed as user data for the callbacks, so it must stay at its address
// for as long as the save system may call them.
bool tTWChallengeComponent::RegisterSaveChunk(tVelstraSaveSystem* saves)
{
    return saves && saves->RegisterChunk(kChunkId, kChunkSize, kChunkVersion, nullptr, &ChallengeChunkReset, &ChallengeChunkSave,
                                         &ChallengeChunkLoad, "ChallengeData", true, this);
}

// With no buffer, or one too small, nothing is written and the size needed is returned, 8269
// bytes. Stage and definition are stored as ids, since pointers mean nothing in a later run. Start
// positions and references are not stored.
uint32_t tTWChallengeComponent::Write(uint8_t* out, uint32_t size) const
{
    if (!out || size < kChunkSize)
        return kChunkSize;
    uint8_t* at = out;
    for (const tChallenge& c : m_records) {
        ChallengePutI32(at, c.GetStageId());
        ChallengePutI32(at, c.definition ? c.definition->id : -1);
        ChallengePutI32(at, c.holeIndex);
        ChallengePutI32(at, c.openingSide);
        for (const auto& type : c.results)
            for (const tSide& side : type) {
                ChallengePutI32(at, side.count);
                // Each slot takes 8 bytes: the float, the set byte and three zeros. With its count
                // a side is 4 + 9 * 8 = 76 bytes, and a record 16 + 8 * 76 + 4 * 16 = 688. Any
                // change here must be matched in Read and in the size constants.
                for (const tSlot& slot : side.slots) {
                    ChallengePutF32(at, slot.value);
                    *at++ = slot.set;
                    *at++ = 0;
                    *at++ = 0;
                    *at++ = 0;
                }
            }
        for (const tGoal& g : c.goals) {
            ChallengePutI32(at, g.flags);
            ChallengePutI32(at, g.failures);
            ChallengePutF32(at, g.best);
            ChallengePutF32(at, g.bestMatchUp);
        }
    }
    std::memcpy(at, m_practice, kRecords);
    at += kRecords;
    *at++ = m_allComplete;
    return uint32_t(at - out);
}

bool tTWChallengeComponent::Read(const uint8_t* in, uint32_t size)
{
    // The exact size is required and tested before any state is touched, so a refused block leaves
    // the current progress in place.
    if (!in || size != kChunkSize)
        return false;
    const uint8_t* at = in;
    for (int32_t n = 1; n <= kRecords; ++n) {
        tChallenge& c = m_records[n - 1];
        const uint8_t* start = at;
        c.Clear();
        // Collects the verdict over the whole record. Reading goes on after a bad field, and the
        // record is judged once at the end.
        bool ok = true;
        const int32_t stage = ChallengeGetI32(at);
        const int32_t id = ChallengeGetI32(at);
        c.holeIndex = ChallengeGetI32(at);
        c.openingSide = ChallengeGetI32(at);
        // -1 stands for a record never started; 0 is refused, as stages count from 1.
        ok = ok && (stage == -1 || (stage >= 1 && stage <= kRecords));
        ok = ok && c.holeIndex >= 0 && c.holeIndex <= kHoles && (c.openingSide == 0 || c.openingSide == 1);
        // The ids are turned back into database pointers. An id of -1 leaves the definition null,
        // and GetType then answers -1.
        if (stage > 0) {
            c.stage = tTWChallengeDB::Get()->FindStage(stage);
            const tTWChallengeDB::tChallengeMode* mode = c.stage ? c.stage->GetChallengeMode() : nullptr;
            c.definition = mode && id != -1 ? mode->FindChallenge(id) : nullptr;
        }
        for (auto& type : c.results)
            for (tSide& side : type) {
                side.count = ChallengeGetI32(at);
                ok = ok && side.count >= 0 && side.count <= kHoles;
                for (tSlot& slot : side.slots) {
                    slot.value = ChallengeGetF32(at);
                    slot.set = *at;
                    // A value that is not finite would spoil each total and comparison it enters,
                    // so it fails the record.
                    ok = ok && slot.set <= 1 && std::isfinite(slot.value);
                    at += 4;
                }
            }
        for (tGoal& g : c.goals) {
            g.flags = ChallengeGetI32(at);
            g.failures = ChallengeGetI32(at);
            g.best = ChallengeGetF32(at);
            g.bestMatchUp = ChallengeGetF32(at);
            // 0x1F is the sum of the five goal flags, 1 + 2 + 4 + 8 + 16; a set bit outside it
            // fails the record.
            ok = ok && (g.flags & ~0x1F) == 0 && g.failures >= 0 && std::isfinite(g.best) &&
                 std::isfinite(g.bestMatchUp);
        }
        if (!ok)
            c.Clear();  // a record that cannot be this game's starts afresh
        // Start positions are not in the save, so they are marked as needed again after a load.
        c.startsNeeded = 1;
        // The cursor is set from the record's start, so one bad record does not affect where the
        // next is read.
        at = start + kRecordBytes;
    }
    // A byte other than 0 or 1 is read as locked.
    for (int32_t i = 0; i < kRecords; ++i)
        m_practice[i] = at[i] <= 1 ? at[i] : 0;
    at += kRecords;
    m_allComplete = *at <= 1 ? *at : 0;
    m_nextIndex = -1;
    // Comes after the records are final, so that one just reset gets back the goals the database
    // opens by default.
    RefreshUnlocks();
    return true;
}
