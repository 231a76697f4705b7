/*
 * Publishes the state of play as named numbers for the commentary's conditions. Registration makes
 * one condition variable per table row, and each forwards GetValue to that row's function. The
 * functions keep no values of their own: at each call they go from the live game to its current
 * golfer and on to the card, shot or bag, so an answer holds only for that moment. Categories come
 * back as small codes in a float, and a missing link in the chain gives a default instead of a
 * failure. Standings are worked out by collecting the golfers' scores and ranking the current
 * golfer's among them.
 */
#include "Game/Sound/TWCommentaryVariables.h"

#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWGameSettings.h"

#include "Core/Club.h"
#include "Core/ShotLaunch.h"
#include "Core/Surface.h"
#include "Shared/Course/SHCondition.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <climits>

namespace {

using tCommentaryVarValue = float (*)(int argument);

// Adapts a plain function to the condition variable interface. The name is handed to the base as a
// pointer; the table's names are string literals and so last as long as the process.
class tCommentaryVarEntry : public tSHConditionVariable {
public:
    tCommentaryVarEntry(const char* name, tCommentaryVarValue value) : tSHConditionVariable(name), m_value(value) {}
    float GetValue(int argument) override { return m_value(argument); }

private:
    tCommentaryVarValue m_value;
};

int32_t CommentaryVarYards(float d)
{
    // One yard is 91.44 cm. Adding 0.5 before the cut rounds a distance to the nearest yard: 1000
    // gives 10.94 + 0.5 = 11.44, so 11.
    return int32_t(d / 91.44f + 0.5f);
}

// A game entity already marked dead counts as no game, so whatever is reached through here falls
// back to its default during teardown.
tTWGameEntity* CommentaryVarGame()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead() ? game : nullptr;
}

tTWGolferEntity* CommentaryVarGolfer()
{
    tTWGameEntity* game = CommentaryVarGame();
    return game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

tTWGolferCardComponent* CommentaryVarCard(tTWGolferEntity* g)
{
    return g ? g->GetCardComponent() : nullptr;
}

// The result points into the golfer's shot component, so use it within the call and do not store
// it.
const tTWShotInstance* CommentaryVarShot()
{
    tTWGolferEntity* g = CommentaryVarGolfer();
    tTWShotComponent* s = g ? g->GetShotComponent() : nullptr;
    return s ? &s->GetShotInstance() : nullptr;
}

tTWCommentatorComponent* CommentaryVarCommentator()
{
    tTWSoundManagerEntity* m = tTWSoundManagerEntity::Find();
    return m ? m->GetCommentator() : nullptr;
}

int32_t CommentaryVarTerrain(int32_t s)
{
    // The first matching flag wins, so the order is part of the rule: a surface with both 0x8000
    // and 1 gives 2, not 6. Different flags may share a code, and 8 means that none matched.
    static const struct {
        uint32_t flag;
        int32_t code;
    } kOrder[] = {{0x10000, 0}, {0x200000, 1}, {0x4000, 3}, {0x2000, 4}, {0x8000, 2},
                  {0x20000, 1}, {2, 5},        {0x80000, 7}, {16, 5},     {1, 6}};
    for (const auto& o : kOrder)
        if (Surface_HasFlags(s, o.flag))
            return o.code;
    return 8;
}

float CommentaryVarOutOfBounds(int)
{
    const tTWShotInstance* s = CommentaryVarShot();
    return s && s->HasPenalty() ? 1.0f : 0.0f;
}

float CommentaryVarHolePar(int)
{
    tTWGolferCardComponent* c = CommentaryVarCard(CommentaryVarGolfer());
    return c ? float(c->GetCurrentHolePar()) : 0.0f;
}

// Counts the stroke about to be played: two strokes taken give 3. SHOTS_UNDER_PAR builds on this,
// so on a par 4 it then gives 4 - 3 = 1.
float CommentaryVarShotCount(int)
{
    tTWGolferCardComponent* c = CommentaryVarCard(CommentaryVarGolfer());
    return c ? float(c->GetHoleStrokes() + 1) : 0.0f;
}

int32_t CommentaryVarHolesPlayed(tTWGolferCardComponent* c)
{
    int32_t n = 0;
    for (int32_t h = 1; h <= tTWGolferCardComponent::kHoles; ++h)
        n += c->IsHoleRecorded(h) ? 1 : 0;
    return n;
}

int32_t CommentaryVarScore(tTWGolferEntity* g)
{
    tTWGolferCardComponent* c = CommentaryVarCard(g);
    if (!c)
        return 0;
    // The current hole's par is charged in full from its first stroke, so the score reads low
    // until the hole is done. With two recorded par 4s, a total of 9 and one stroke on a par 3,
    // the result is 9 + 1 - 11 = -1.
    int32_t par = c->GetCurrentHolePar();
    for (int32_t h = 1; h <= tTWGolferCardComponent::kHoles; ++h)
        if (c->IsHoleRecorded(h))
            par += tTWGolferCardComponent::GetHolePar(h);
    return c->GetTotalStrokes(false) + c->GetStrokesOnHole(c->GetCurrentHole()) - par;
}

int32_t CommentaryVarRecordedStrokes(tTWGolferEntity* g)
{
    tTWGolferCardComponent* c = CommentaryVarCard(g);
    return c ? c->GetTotalStrokes(false) : 0;
}

// The others' scores and the golfer's, by the score function; false when
// there is no list.
bool CommentaryVarScores(int32_t (*score)(tTWGolferEntity*), int32_t* others, int32_t* count, int32_t* mine, bool* inList)
{
    tTWGameEntity* game = CommentaryVarGame();
    tTWGolferListComponent* list = game ? game->GetGolferList() : nullptr;
    *count = 0;
    *inList = false;
    if (!list)
        return false;
    tTWGolferEntity* me = tTWGameEntity::GetCurrentGolfer(game);
    // The limit of 64 matches the callers' arrays, which must be at least that long. If it is
    // reached before the current golfer turns up, inList stays false.
    for (int32_t i = 0; i < list->GetGolferCount() && *count < 64; ++i) {
        tTWGolferEntity* g = list->GetGolfer(i);
        if (!g)
            continue;
        // mine is written only here, so it means something only when inList is true.
        if (g == me) {
            *mine = score(g);
            *inList = true;
        } else {
            others[(*count)++] = score(g);
        }
    }
    return list->GetGolferCount() > 0;
}

float CommentaryVarPosition(int32_t (*score)(tTWGolferEntity*), int32_t emptyValue)
{
    int32_t others[64];
    int32_t count = 0;
    int32_t mine = 0;
    bool inList = false;
    const bool any = CommentaryVarScores(score, others, &count, &mine, &inList);
    // A golfer missing from the list is passed as null and ranks 5, while an empty list gives the
    // caller's emptyValue.
    return float(TWCommentaryVariables_Rank(others, count, inList ? &mine : nullptr, !any, emptyValue));
}

float CommentaryVarScoreMovement(int)
{
    tTWGolferCardComponent* c = CommentaryVarCard(CommentaryVarGolfer());
    if (!c)
        return 2.0f;
    // The current hole counts as one more than the recorded ones, so a trend needs at least two
    // recorded holes; before that the answer is 2, no movement.
    const int32_t n = CommentaryVarHolesPlayed(c) + 1;
    if (n < 3)
        return 2.0f;
    int32_t d[3] = {};
    int32_t considered = 0;
    for (int32_t h = 1; h <= tTWGolferCardComponent::kHoles; ++h) {
        const bool current = h == c->GetCurrentHole();
        if (!c->IsHoleRecorded(h) && !current)
            continue;
        ++considered;
        // Keeps the last three holes in order of hole number, as strokes over par. With n = 4 the
        // first is skipped and the others fill d[0] to d[2]; the current hole gets one stroke
        // extra for the shot to come.
        if (considered > n - 3) {
            const int32_t i = considered - (n - 3) - 1;
            if (i >= 0 && i < 3)
                d[i] = c->GetStrokesOnHole(h) - tTWGolferCardComponent::GetHolePar(h) + (current ? 1 : 0);
        }
    }
    int32_t trend = 0;
    // Each fall in strokes over par counts up and each rise counts down. {1, 0, -1} gives +2 and
    // so code 0, improving; {0, 1, 0} cancels out to code 2.
    for (int i = 1; i < 3; ++i) {
        if (d[i] > d[i - 1])
            --trend;
        else if (d[i] < d[i - 1])
            ++trend;
    }
    return trend > 0 ? 0.0f : trend < 0 ? 1.0f : 2.0f;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer kept
// here.
const struct {
    const char* name;
    tCommentaryVarValue value;
} kCommentaryVariables[] = {
    {"HORIZONTAL_GRADIENT_TYPE",
     [](int) {
         tTWCommentatorComponent* c = CommentaryVarCommentator();
         const float b = c ? c->GetPuttBreak() : 0.0f;
         // Exactly 5 or -5 still counts as the middle case, 2, and so does a missing commentator,
         // whose break is taken as 0.
         return b > 5.0f ? 1.0f : b < -5.0f ? 0.0f : 2.0f;
     }},
    {"VERTICLE_GRADIENT_TYPE",
     [](int) {
         tTWGolferEntity* g = CommentaryVarGolfer();
         if (!g)
             return 0.0f;
         const float h = g->GetTargetHeightDifference();
         return h > 3.0f ? 0.0f : h < -3.0f ? 1.0f : 2.0f;
     }},
    {"SHOT_WENT_IN",
     [](int) {
         const tTWShotInstance* s = CommentaryVarShot();
         return s && Surface_HasFlags(s->m_restLie, 32) ? 1.0f : 0.0f;
     }},
    {"HIT_ONTO_GREEN",
     [](int a) {
         const tTWShotInstance* s = CommentaryVarShot();
         // A shot that started on a 0x8000 surface does not count, however it ended.
         if (!s || Surface_HasFlags(s->m_startLie, 0x8000))
             return 0.0f;
         const bool onto = Surface_HasFlags(s->m_restLie, 0x8000 | 32) || Surface_IsCup(s->m_restLie);
         return onto && CommentaryVarOutOfBounds(a) == 0.0f ? 1.0f : 0.0f;
     }},
    {"OUT_OF_BOUNDS", CommentaryVarOutOfBounds},
    {"SHOT_RATING",
     [](int) {
         const tTWShotInstance* s = CommentaryVarShot();
         if (!s)
             return 0.0f;
         tTWCommentatorComponent* c = CommentaryVarCommentator();
         const int32_t r = s->m_rating;
         // Unless the commentator uses the plain rating, low ratings are lifted to 3: 1 becomes 3
         // and 4 stays 4. Without a commentator the rating passes unchanged.
         return float(c && !c->UsesPlainRating() && r < 3 ? 3 : r);
     }},
    {"SHOT_TYPE",
     [](int) {
         tTWGolferEntity* g = CommentaryVarGolfer();
         tTWShotComponent* s = g ? g->GetShotComponent() : nullptr;
         // A missing shot component is read as class 0 and takes the default code.
         switch (s ? s->GetLaunch().shapeClass : 0) {
         case 2: return 2.0f;
         case 3: return 1.0f;
         case 4: case 7: case 9: return 3.0f;
         case 5: case 6: case 8: return 4.0f;
         default: return 0.0f;
         }
     }},
    {"CLUB_TYPE",
     [](int) {
         tTWGolferEntity* g = CommentaryVarGolfer();
         tTWGolfBagComponent* b = g ? g->GetGolfBagComponent() : nullptr;
         const tClub* club = b ? b->GetCurrentClub() : nullptr;
         return club ? float(club->GetType()) : 0.0f;
     }},
    {"SHOT_DISTANCE",
     [](int) {
         const tTWShotInstance* s = CommentaryVarShot();
         // Measured in the ground plane, so a height difference between start and rest adds
         // nothing.
         return s ? float(CommentaryVarYards(s->m_start.DistanceXY(s->m_rest))) : 0.0f;
     }},
    {"PIN_DISTANCE",
     [](int) {
         tTWGolferEntity* g = CommentaryVarGolfer();
         return g ? float(CommentaryVarYards(g->GetDistanceToPin())) : 0.0f;
     }},
    {"NEW_DISTANCE_TO_PIN",
     [](int) {
         tTWGolferEntity* g = CommentaryVarGolfer();
         const tTWShotInstance* s = CommentaryVarShot();
         pvector pin;
         // The pin is asked for last, after both pointers are known to be there, and is used only
         // if the call succeeds.
         return g && s && g->GetPinPosition(&pin) ? float(CommentaryVarYards(s->m_rest.DistanceXY(pin))) : 0.0f;
     }},
    {"SHOT_QUALITY", [](int a) { return float(a); }},
    {"TERRAIN_FROM",
     [](int) {
         const tTWShotInstance* s = CommentaryVarShot();
         return s ? float(CommentaryVarTerrain(s->m_startLie)) : 0.0f;
     }},
    {"TERRAIN_TO",
     [](int) {
         const tTWShotInstance* s = CommentaryVarShot();
         if (!s)
             return 0.0f;
         // Water is decided before the lie is looked at. Flag 16 is then tested ahead of the
         // shared terrain order, which would give 5 for it where this variable gives 8.
         if (s->HasFlag(tTWShotInstance::kFlagWater))
             return 6.0f;
         return Surface_HasFlags(s->m_restLie, 16) ? 8.0f : float(CommentaryVarTerrain(s->m_restLie));
     }},
    {"WEATHER_TYPE", [](int) { return float(tTWSettingsEntity::GetGameSettings().m_weather); }},
    {"HOLE_NUMBER",
     [](int) {
         tTWGolferCardComponent* c = CommentaryVarCard(CommentaryVarGolfer());
         return c ? float(c->GetCurrentHole()) : 0.0f;
     }},
    {"HOLE_PAR", CommentaryVarHolePar},
    {"SHOT_COUNT", CommentaryVarShotCount},
    {"PUTT_GRIDTYPE", [](int a) { return float(a); }},
    {"COMMENTATOR_1", [](int) { return 0.0f; }},
    {"COMMENTATOR_2", [](int) { return 0.0f; }},
    {"GOLF_COURSE", [](int) { return float(tTWSettingsEntity::GetGameSettings().m_courseId); }},
    {"SHOTS_UNDER_PAR",
     [](int a) { return CommentaryVarCard(CommentaryVarGolfer()) ? CommentaryVarHolePar(a) - CommentaryVarShotCount(a) : 0.0f; }},
    {"CHIPPED_IN",
     [](int) {
         const tTWShotInstance* s = CommentaryVarShot();
         return s && Surface_HasFlags(s->m_restLie, 32) && !Surface_HasFlags(s->m_startLie, 0x8000) ? 1.0f
                                                                                                   : 0.0f;
     }},
    {"TOTAL_SCORE",
     [](int) {
         tTWGolferEntity* g = CommentaryVarGolfer();
         return g ? float(CommentaryVarScore(g)) : 0.0f;
     }},
    {"SCORE_MOVEMENT", CommentaryVarScoreMovement},
    {"TOURNAMENT_STROKES_AHEAD",
     [](int) {
         int32_t others[64];
         int32_t count = 0;
         int32_t mine = 0;
         bool inList = false;
         CommentaryVarScores(CommentaryVarScore, others, &count, &mine, &inList);
         // Covers a missing list too, since the count is then 0. Without this test best would stay
         // INT32_MAX, and subtracting a negative score from it would overflow.
         if (count == 0 || !inList)
             return 0.0f;
         int32_t best = INT32_MAX;
         for (int32_t i = 0; i < count; ++i)
             best = others[i] < best ? others[i] : best;
         // Positive when the golfer leads: a best rival at -2 against -5 gives 3.
         return float(best - mine);
     }},
    {"TEAMGAME_SCORE_AHEAD",
     [](int) {
         tTWGameEntity* game = CommentaryVarGame();
         tTWRoundComponent* r = game ? game->GetRound() : nullptr;
         return r ? float(r->GetSideScore(r->GetCurrentSide())) : 0.0f;
     }},
    {"WEATHER_WINDSPEED", [](int) { return float(tTWSettingsEntity::GetGameSettings().m_windStrength); }},
    {"SHOT_COULD_WIN_THE_HOLE",
     [](int) {
         tTWGolferCardComponent* mine = CommentaryVarCard(CommentaryVarGolfer());
         if (!mine || mine->IsHoleFinished())
             return 0.0f;
         int32_t others[64];
         int32_t count = 0;
         int32_t me = 0;
         bool inList = false;
         CommentaryVarScores(
             [](tTWGolferEntity* g) {
                 tTWGolferCardComponent* c = CommentaryVarCard(g);
                 // Each golfer's strokes are taken on the hole that golfer's own card calls
                 // current.
                 return c ? c->GetStrokesOnHole(c->GetCurrentHole()) : 0;
             },
             others, &count, &me, &inList);
         if (count == 0 || !inList)
             return 0.0f;
         int32_t best = INT32_MAX;
         for (int32_t i = 0; i < count; ++i)
             best = others[i] < best ? others[i] : best;
         // Asks whether holing the next stroke would still beat the lowest other count. Against a
         // best of 4, two strokes so far give 1, while three would only tie and give 0.
         return me < best - 1 ? 1.0f : 0.0f;
     }},
    {"SHOT_COULD_HALVE_HOLE",
     [](int) {
         tTWGolferCardComponent* c = CommentaryVarCard(CommentaryVarGolfer());
         return c && c->GetStrokesOnHole(c->GetCurrentHole()) + 1 == c->GetCurrentHolePar() / 2 ? 1.0f : 0.0f;
     }},
    {"POSITION_TOURNAMENT", [](int) { return CommentaryVarPosition(CommentaryVarScore, 5); }},
    {"SHOT_COULD_WIN_MATCHPLAY",
     [](int) {
         tTWGolferCardComponent* c = CommentaryVarCard(CommentaryVarGolfer());
         if (c && c->IsHoleFinished())
             return 0.0f;
         return CommentaryVarPosition(CommentaryVarRecordedStrokes, 0);
     }},
    {"TEE_PIN_DISTANCE",
     [](int) {
         tSHCourseEntity* course = tSHCourseEntity::Find();
         tTWGolferEntity* g = CommentaryVarGolfer();
         tTWGolferCardComponent* c = CommentaryVarCard(g);
         pvector tee;
         pvector pin;
         // A card exists only for a golfer that exists, so testing c also covers the use of g
         // after it.
         if (!course || !c || !course->GetTeePosition(&tee, c->GetCurrentHole(), c->GetTeeChoice()) ||
             !g->GetPinPosition(&pin))
             return 0.0f;
         return float(CommentaryVarYards(tee.Distance(pin)));
     }},
    {"HOLES_PLAYED",
     [](int) {
         tTWGolferCardComponent* c = CommentaryVarCard(CommentaryVarGolfer());
         return c ? float(CommentaryVarHolesPlayed(c)) : 0.0f;
     }},
};

}  // namespace

// Codes the standing of mine, where lower is better: 0 for a lead of two or more or no rivals, 1
// for a lead of exactly one, 2 or 3 for no worse than the second or third lowest rival, 4 for the
// rest and 5 when mine is null. Against {-3, 1, -1}, a score of -6 gives 0, -4 gives 1, -3 gives
// 2, 0 gives 3 and 2 gives 4.
int32_t TWCommentaryVariables_Rank(const int32_t* others, int32_t count, const int32_t* mine, bool emptyList,
                                   int32_t emptyValue)
{
    if (emptyList)
        return emptyValue;
    int32_t score[3] = {};
    bool filled[3] = {};
    for (int32_t n = 0; n < count; ++n) {
        const int32_t x = others[n];
        int k = 0;
        // Finds the place among the three lowest scores, kept in ascending order; equal scores go
        // behind those already there. {2, 0, 1} becomes {2}, then {0, 2}, then {0, 1, 2}.
        while (k < 3 && filled[k] && score[k] <= x)
            ++k;
        if (k == 3)
            continue;
        // Shifts from the back so that no score is overwritten before it has moved.
        for (int j = 2; j > k; --j) {
            score[j] = score[j - 1];
            filled[j] = filled[j - 1];
        }
        score[k] = x;
        filled[k] = true;
    }
    if (!mine)
        return 5;
    const int32_t m = *mine;
    // The filled flags must be tested along with the scores, since an unused slot holds 0, which
    // is also a real score.
    if (filled[0] && m == score[0] - 1)
        return 1;
    if (filled[0] && m < score[0] - 1)
        return 0;
    if (filled[1] && m <= score[1])
        return 2;
    if (filled[2] && m <= score[2])
        return 3;
    return filled[0] ? 4 : 0;
}

void TWCommentaryVariables_Register()
{
    // A repeated call does nothing; otherwise each name would get a second variable.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Made once and kept for the life of the process.
    for (const auto& v : kCommentaryVariables)
        new tCommentaryVarEntry(v.name, v.value);
}
