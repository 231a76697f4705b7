// The skill challenges' game states: driving, approach or putting over nine
// holes, one shot per golfer per hole, the player (golfer 0) first from the
// hole's challenge position or its tee, then the computer opponent
// (golfer 1), whose planned shot is watched. The challenge component decides
// the turns and scores every shot.

#include "Game/Flow/TWGameFlow.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWGolferReplayStates.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/Sound/TWSwingSound.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

// Each state is one object made on the first GetInstance call and kept for the life of the
// program, so the pointer stays the same. tTWGameEntity::SetState relies on that when it compares
// the current state with the wanted one. As the object outlives a game, a member added to a state
// would carry its value into the next game unless Enter resets it.
#define TW_CHALLENGE_STATE_INSTANCE(Name)                                \
    tTWGameEntityState_##Name* tTWGameEntityState_##Name::GetInstance()  \
    {                                                                    \
        static tTWGameEntityState_##Name s;                              \
        return &s;                                                       \
    }

TW_CHALLENGE_STATE_INSTANCE(ChallengeStart)
TW_CHALLENGE_STATE_INSTANCE(ChallengeTypeBegin)
TW_CHALLENGE_STATE_INSTANCE(ChallengeNextShot)
TW_CHALLENGE_STATE_INSTANCE(ChallengeTakeLocalShot)
TW_CHALLENGE_STATE_INSTANCE(ChallengeWaitForShot)
TW_CHALLENGE_STATE_INSTANCE(ChallengeWatchShotInstance)
TW_CHALLENGE_STATE_INSTANCE(ChallengeGotoNextHole)
TW_CHALLENGE_STATE_INSTANCE(ChallengeShowHoleResult)
TW_CHALLENGE_STATE_INSTANCE(ChallengeShowOverallResult)
TW_CHALLENGE_STATE_INSTANCE(ChallengeExitGame)

namespace {

// Message ids are compared as hashes of their names, so the spelling must match the sender's.
// tTWGameEntity::HandleMessage knows this same shot message, counts it and returns false to leave
// it for the state.
const tCGHash kChallengeShotFinished("MSG_SHOT_FINISHED");
const tCGHash kChallengeButtonThrough("MSG_BUTTON_THROUGH");
const tCGHash kChallengeButtonOption2("MSG_BUTTON_OPTION_2");

// The callers below use the result without testing it, so the settings entity must have its
// challenge component for as long as one of these states runs.
tTWChallengeComponent* ChallengeStatesChallenges()
{
    return tTWSettingsEntity::GetChallengeComponent();
}

// Gives null for a missing list or an index outside 0 to count - 1. In a game with one golfer,
// asking for index 1 therefore gives null, and the opponent's steps are skipped.
tTWGolferEntity* ChallengeStatesListGolfer(tTWGameEntity* game, int32_t index)
{
    tTWGolferListComponent* list = game->GetGolferList();
    return list && index >= 0 && index < list->GetGolferCount() ? list->GetGolfer(index) : nullptr;
}

int32_t ChallengeStatesSideOf(tTWGameEntity* game, tTWGolferEntity* golfer)
{
    // The test for a null golfer comes first because the list also answers null when it has no
    // second golfer; without it, null would equal null and count as side 1. Whoever is not in list
    // slot 1 counts as side 0.
    return golfer && golfer == ChallengeStatesListGolfer(game, 1) ? 1 : 0;
}

// The start positions of the current record from the course's named
// positions, the tees at the card's tee choice and the pins.
void ChallengeStatesPickStarts(tTWGolferEntity* golfer)
{
    tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge();
    if (!c || !c->definition)
        return;
    // Without a golfer or a card the tee choice falls back to 0.
    const int32_t teeChoice = golfer && golfer->GetCardComponent() ? golfer->GetCardComponent()->GetTeeChoice() : 0;
    constexpr int32_t kMax = 32;
    // The hole records passed on below hold pointers into these two tables, so they are static:
    // the pointers stay good after this function returns, and the tables stay off the stack. The
    // next call overwrites them.
    static const char* names[tTWChallengeComponent::kHoles][kMax];
    static pvector points[tTWChallengeComponent::kHoles][kMax];
    tTWChallengeComponent::tHoleInfo holes[tTWChallengeComponent::kHoles];
    for (int32_t i = 0; i < tTWChallengeComponent::kHoles; ++i) {
        // i is the place within the challenge, hole the number on the course. The two differ as
        // soon as the challenge doesn't play the holes in course order, so the course lookups take
        // hole and the arrays take i.
        const int32_t hole = c->definition->GetHoleNumber(i);
        holes[i].locatorCount = TWGolferCourse_GetNamedPositions(hole, names[i], points[i], kMax);
        holes[i].locatorNames = names[i];
        holes[i].locatorPositions = points[i];
        TWGolferCourse_GetTee(hole, teeChoice, &holes[i].tee);
        TWGolferCourse_GetPin(hole, &holes[i].pin);
    }
    // All the holes go over in one call, not just the one about to be played, which is why the
    // caller can make this depend on a flag of the challenge instead of doing it at each turn.
    ChallengeStatesChallenges()->PrepareStarts(holes);
}

// A golfer's turn begins: the hole, the card, the ball at the start or on the
// tee, the aim; the opponent's plan is asked for ahead of his turn.
void ChallengeStatesPrepareShot(tTWGameEntity* game, tTWGolferEntity* golfer)
{
    tTWChallengeComponent* cc = ChallengeStatesChallenges();
    tTWChallengeComponent::tChallenge* c = cc->GetCurrentChallenge();
    // Leaving early places nothing and moves no target, but the calling Enter still sets the
    // golfer's state if there is a golfer.
    if (!c || !c->definition || !golfer)
        return;
    // Worked out again at each turn from the place in the challenge. ChallengeStatesRecordShot and
    // ChallengeWaitForShot read holeNumber later in the turn, so it has to be set before the
    // golfer starts.
    c->holeNumber = c->definition->GetHoleNumber(c->holeIndex);
    // Must come before startSet and starts are read below, since they choose between a challenge
    // position and the tee.
    if (c->startsNeeded)
        ChallengeStatesPickStarts(golfer);
    const int32_t hole = c->holeNumber;
    cc->SetHoleNumber(hole);
    // Each golfer has his own card, so the hole is started on it at his own turn, the player's
    // first and then the opponent's.
    if (tTWGolferCardComponent* card = golfer->GetCardComponent())
        card->StartHole(hole);
    pvector pin;
    TWGolferCourse_GetPin(hole, &pin);
    const int32_t index = c->holeIndex;
    // The range test comes before the subscript, so an index outside the challenge's holes falls
    // through to the tee and never reaches startSet or starts.
    const bool fromStart = index >= 0 && index < tTWChallengeComponent::kHoles && c->startSet[index];
    tTWBallEntity* ball = golfer->GetBallEntity();
    tTWShotTargetEntity* target = golfer->GetShotTargetEntity();
    pvector start;
    if (fromStart) {
        // From a challenge position the shot aims straight at the pin; the course's first-shot
        // point belongs to the tee and isn't used here.
        start = c->starts[index];
        if (ball)
            ball->PlaceBall(start, false);
        golfer->ArrangeCrowd(start);
        if (target)
            target->SetTargetPosition(pin);
    } else {
        golfer->PlaceBallOnTee();
        // The ball is already on the tee; this fetches the same place as a point, because the
        // opponent's plan at the end needs start filled on both branches.
        TWGolferCourse_GetTee(hole, golfer->GetCardComponent() ? golfer->GetCardComponent()->GetTeeChoice() : 0, &start);
        // aim begins as the pin, so the pin stays the target if GetFirstShot leaves the point
        // alone.
        pvector aim = pin;
        TWGolferCourse_GetFirstShot(hole, &aim);
        if (target)
            target->SetTargetPosition(aim);
    }
    // Follows both branches because the ball and the target have to be in place before the golfer
    // is made ready.
    golfer->PrepareShot(true);
    // Runs on the player's turn only. The opponent plays from the same start, so his plan can be
    // worked out while the player is still busy with his shot. When the opponent's own turn comes,
    // IsAI is true and no second plan is asked for; ChallengeWaitForShot just collects the first.
    if (!golfer->IsAI())
        if (tTWGolferEntity* opponent = ChallengeStatesListGolfer(game, 1))
            if (tTWGolferAIComponent* ai = opponent->GetComponent<tTWGolferAIComponent>())
                ai->QueueFromPosition(hole, &start);
}

// The finished shot's measure goes to the golfer's side.
void ChallengeStatesRecordShot(tTWGameEntity* game, tTWGolferEntity* golfer)
{
    tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge();
    if (!c || !golfer)
        return;
    const int32_t type = c->GetType();
    tTWBallEntity* ball = golfer->GetBallEntity();
    const tTWShotInstance& shot = golfer->GetShotComponent()->GetShotInstance();
    const int32_t hole = c->holeNumber;
    pvector tee, pin;
    TWGolferCourse_GetTee(hole, golfer->GetCardComponent() ? golfer->GetCardComponent()->GetTeeChoice() : 0, &tee);
    TWGolferCourse_GetPin(hole, &pin);
    // Keeps the subscript of reference within its array. With nine holes, an index of 9 reads
    // entry 8 and an index of -1 reads entry 0.
    const int32_t index = std::clamp(c->holeIndex, 0, tTWChallengeComponent::kHoles - 1);
    // The measure is taken from the ball's position if there is a ball, else from the rest point
    // in the shot record. ChallengeStatesShotFinished moves the ball to its recorded place first,
    // so both sources speak of the end of the shot and not of a ball still on its way.
    const float value = tTWChallengeComponent::MeasureFinal(
        type, ball ? ball->GetPosition() : shot.m_rest, tee, pin, golfer->GetRoundLink()->IsBallInHole(),
        shot.HasPenalty(), c->reference[index]);
    // The side comes from the golfer's place in the list and not from the component's idea of
    // whose turn it is.
    ChallengeStatesChallenges()->RecordShot(ChallengeStatesSideOf(game, golfer), value);
}

// The ball comes to rest where the shot record says.
void ChallengeStatesRestBall(tTWGolferEntity* golfer)
{
    // Does nothing without a golfer or a ball. The ball is placed from the record, so what is seen
    // and what is measured agree even if the ball on screen had not finished its path.
    if (tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr)
        ball->PlaceForShot(golfer->GetShotComponent()->GetShotInstance());
}

// "MSG_SHOT_FINISHED" of a turn state: the ball at rest where the record
// says, the shot scored, the next turn.
bool ChallengeStatesShotFinished(tTWGameEntity* game, tCGHash id);

}  // namespace

// ---- ChallengeStart ----

void tTWGameEntityState_ChallengeStart::Enter(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeStart::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeStart::Update(tTWGameEntity* game, float)
{
    // The choice is made in Update, so with no current challenge the state simply stays and looks
    // again on the next frame.
    const tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge();
    if (!c)
        return;
    // A match-up runs through its own chain of MatchUp states, driven by the round component; the
    // other types share the Challenge states, driven by the challenge component. The two chains
    // meet again only at ChallengeShowOverallResult.
    if (c->GetType() == tTWChallengeComponent::kMatchUp)
        tTWGameEntity::SetState(game, tTWGameEntityState_MatchUpStartHole::GetInstance());
    else
        tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeTypeBegin::GetInstance());
}
bool tTWGameEntityState_ChallengeStart::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- ChallengeTypeBegin ----

void tTWGameEntityState_ChallengeTypeBegin::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
}
void tTWGameEntityState_ChallengeTypeBegin::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeTypeBegin::Update(tTWGameEntity* game, float)
{
    // TransitionTo stores the target and goes through the transition state, while SetState changes
    // over at once. The states here use the first between parts of the game and the second between
    // the steps of a turn.
    game->TransitionTo(tTWGameEntityState_ChallengeNextShot::GetInstance());
}
bool tTWGameEntityState_ChallengeTypeBegin::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- ChallengeNextShot ----

void tTWGameEntityState_ChallengeNextShot::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
    // Stays on through the shot states that follow; ChallengeShowOverallResult and
    // ChallengeStatesLeaveGame are what turn it off.
    TWHUD_SetChallengeScoreLive(true);
}
void tTWGameEntityState_ChallengeNextShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeNextShot::Update(tTWGameEntity* game, float)
{
    // Asked on each frame until the component has an answer; kNoChange keeps the game in this
    // state.
    const int32_t answer = ChallengeStatesChallenges()->DecideNextShot();
    if (answer == tTWChallengeComponent::kNoChange)
        return;
    if (answer == tTWChallengeComponent::kPlayerShoots || answer == tTWChallengeComponent::kOpponentShoots) {
        // Has to be set before the change of state. The next state's Enter asks GetCurrentGolfer,
        // which in a skill challenge hands back this very field, so a late assignment would
        // prepare the shot for the golfer of the turn before.
        game->m_currentGolfer = ChallengeStatesListGolfer(game, ChallengeStatesChallenges()->GetNextSide());
        // With no such golfer in the list the state is kept and the component is asked again on
        // the next frame.
        if (!game->m_currentGolfer)
            return;
    }
    switch (answer) {
    case tTWChallengeComponent::kPlayerShoots:
        tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeTakeLocalShot::GetInstance());
        break;
    case tTWChallengeComponent::kOpponentShoots:
        tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeWaitForShot::GetInstance());
        break;
    // Only this answer goes through ChallengeGotoNextHole, which advances the hole. The default
    // goes straight to the hole result and leaves the hole as it is.
    case tTWChallengeComponent::kHoleComplete:
        tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeGotoNextHole::GetInstance());
        break;
    default: game->TransitionTo(tTWGameEntityState_ChallengeShowHoleResult::GetInstance()); break;
    }
}
bool tTWGameEntityState_ChallengeNextShot::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kChallengeShotFinished)
        return false;
    // A shot that finishes while this state is current is only scored: the ball isn't placed and
    // the state isn't changed, since Update is already asking for the next turn.
    ChallengeStatesRecordShot(game, tTWGameEntity::GetCurrentGolfer(game));
    return true;
}

// ---- ChallengeTakeLocalShot: the player's shot ----

void tTWGameEntityState_ChallengeTakeLocalShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    // The ball, target and card must be ready before StartShot takes over the golfer, so the order
    // of these two calls matters.
    ChallengeStatesPrepareShot(game, golfer);
    if (golfer)
        golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
}
void tTWGameEntityState_ChallengeTakeLocalShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeTakeLocalShot::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ChallengeTakeLocalShot::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    // Update is empty, so the finished-shot message is this state's own way forward.
    return ChallengeStatesShotFinished(game, id);
}

// ---- ChallengeWaitForShot: the opponent's plan ----

void tTWGameEntityState_ChallengeWaitForShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    // The opponent gets the same preparation as the player: the same hole, the same start and his
    // own card and ball. As he is the computer's golfer, this asks for no new plan.
    ChallengeStatesPrepareShot(game, golfer);
    if (golfer)
        golfer->SetState(tTWGolferEntityState_WaitForShotInstance::GetInstance());
    // The workers get priority only while the game stands waiting for the plan; Exit gives it
    // back, so a new way out of this state must still pass through Exit.
    tTWGolferAIComponent::SetWorkerPriority(true);
}
void tTWGameEntityState_ChallengeWaitForShot::Exit(tTWGameEntity*)
{
    tTWGolferAIComponent::SetWorkerPriority(false);
}
void tTWGameEntityState_ChallengeWaitForShot::Update(tTWGameEntity* game, float)
{
    tTWRoundComponent* round = game->GetRound();
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    const tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge();
    if (!round || !golfer || !c)
        return;
    // Asks on each frame whether the planned shot for this golfer and this hole has come in. The
    // hole must be the one the plan was queued for, which holds because both come from the same
    // holeNumber.
    if (round->TakeReceivedShot(golfer->GetRoundLink(), c->holeNumber))
        game->TransitionTo(tTWGameEntityState_ChallengeWatchShotInstance::GetInstance());
}
bool tTWGameEntityState_ChallengeWaitForShot::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- ChallengeWatchShotInstance ----

void tTWGameEntityState_ChallengeWatchShotInstance::Enter(tTWGameEntity* game)
{
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game)) {
        // Only a computer golfer has a plan to tick off, so the AI is told before the shot starts
        // playing.
        if (golfer->IsAI())
            tTWGolferAIComponent::NoteShotTaken(golfer);
        // From here the golfer plays the shot from its record, and the state waits for the same
        // finished-shot message that ends the player's own turn.
        golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
    }
}
void tTWGameEntityState_ChallengeWatchShotInstance::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeWatchShotInstance::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ChallengeWatchShotInstance::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    return ChallengeStatesShotFinished(game, id);
}

namespace {
// Shared by the player's turn and the watched one. The order is fixed: the ball is placed before
// scoring, because the score reads the ball's position, and the state changes last, because
// ChallengeNextShot asks for the next turn and must find this shot already counted. Other messages
// give false and leave things unchanged.
bool ChallengeStatesShotFinished(tTWGameEntity* game, tCGHash id)
{
    if (id != kChallengeShotFinished)
        return false;
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    ChallengeStatesRestBall(golfer);
    ChallengeStatesRecordShot(game, golfer);
    tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeNextShot::GetInstance());
    return true;
}
}  // namespace

// ---- ChallengeGotoNextHole and ChallengeShowHoleResult ----

void tTWGameEntityState_ChallengeGotoNextHole::Enter(tTWGameEntity* game)
{
    // Done in Enter so that it happens once for each visit; in Update it could advance again while
    // the change of state is under way.
    ChallengeStatesChallenges()->AdvanceHole();
    game->TransitionTo(tTWGameEntityState_ChallengeShowHoleResult::GetInstance());
}
void tTWGameEntityState_ChallengeGotoNextHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeGotoNextHole::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ChallengeGotoNextHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

void tTWGameEntityState_ChallengeShowHoleResult::Enter(tTWGameEntity* game)
{
    const tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge();
    // Both sides must have played all their holes. With nine holes, counts of 9 and 8 go back to
    // ChallengeNextShot for the opponent's last shot, and 9 and 9 go to the overall result. With
    // no current challenge this is false.
    const bool over = c && c->Side(0).count >= tTWChallengeComponent::kHoles &&
                      c->Side(1).count >= tTWChallengeComponent::kHoles;
    // The cast gives both arms of the conditional a common type; pointers to two different state
    // classes have none the compiler would pick by itself.
    tTWGameEntity::SetState(game, over ? static_cast<tTWGameState*>(tTWGameEntityState_ChallengeShowOverallResult::GetInstance())
                                       : tTWGameEntityState_ChallengeNextShot::GetInstance());
}
void tTWGameEntityState_ChallengeShowHoleResult::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeShowHoleResult::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ChallengeShowHoleResult::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- ChallengeShowOverallResult: through quits, option 2 plays the type again ----

void tTWGameEntityState_ChallengeShowOverallResult::Enter(tTWGameEntity*)
{
    // The running score goes away before the end panel comes up, and Exit hides that panel again,
    // so playing once more starts with neither on screen.
    TWHUD_SetChallengeScoreLive(false);
    TWHUD_ShowChallengeEnd(true);
}
void tTWGameEntityState_ChallengeShowOverallResult::Exit(tTWGameEntity*)
{
    TWHUD_ShowChallengeEnd(false);
}
void tTWGameEntityState_ChallengeShowOverallResult::Update(tTWGameEntity* game, float)
{
    // The end panel's buttons from the first menu slot: back quits, confirm
    // plays the challenge again.
    const uint32_t pressed = tMLMenuManager::Get()->GetSlotPressed(0);
    // The buttons are turned into the same messages HandleMessage takes from elsewhere, so both
    // routes share one piece of code. If both bits are set in the same frame, the first test wins
    // and the game quits.
    if (pressed & 0x20)
        HandleMessage(game, kChallengeButtonThrough, nullptr);
    else if (pressed & 0x10)
        HandleMessage(game, kChallengeButtonOption2, nullptr);
}
bool tTWGameEntityState_ChallengeShowOverallResult::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id == kChallengeButtonThrough) {
        // This only asks for the end. tTWGameEntity notes the request and its Update changes to
        // the exit state once the AI has been flushed, so this state stays current for a while
        // after the press.
        game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr);
        return true;
    }
    if (id != kChallengeButtonOption2)
        return false;
    tTWChallengeComponent* cc = ChallengeStatesChallenges();
    // Number and type are taken from the challenge just played, so the same one starts over.
    const tTWChallengeComponent::tChallenge* c = cc->GetCurrentChallenge();
    // The cards and the round start again with the challenge.
    if (c)
        cc->StartChallenge(cc->GetCurrentNumber(), c->GetType(), -1, true);
    // Going back to ChallengeStart, not to ChallengeNextShot, lets the type choose the chain
    // again, so a replayed match-up starts with its hole and fly-by.
    tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeStart::GetInstance());
    return true;
}

// ---- ChallengeExitGame ----

namespace {
// Leaving a challenge game: the save asked, the golfer idle, the shaper off,
// the trace lines hidden, the exit flag; a match-up also drops its session
// kind and match-up flag; then the idle camera and no current challenge.
void ChallengeStatesLeaveGame(tTWGameEntity* game, bool matchUp)
{
    TWHUD_SetChallengeScoreLive(false);
    if (tVelstraSaveSystem* saves = tVelstraSaveSystem::Get())
        saves->RequestSave(1);
    // The golfer must be looked up while the challenge is still current: GetCurrentGolfer uses the
    // challenge's type to choose between the game's own field and the round's golfer. That is why
    // clearing the challenge is the last step.
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game))
        golfer->SetState(tTWGolferEntityState_Waiting::GetInstance());
    // The game entity makes the shaper under this name in its constructor, so the two spellings
    // must stay the same.
    if (tCGEntity* shaper = CGEntity_Find(tCGHash("SHOT_SHAPER_ENTITY")))
        shaper->SendEvent(tCGHash("MSG_SHAPER_DEACTIVATE"), nullptr);
    SwingEntity_SetTraceLines(2, -1);
    game->SetExitRequested(true);
    if (matchUp) {
        // A reference, not a copy: the two zeros are written to the shared settings and are still
        // there after this game has gone.
        tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
        settings.m_sessionKind = 0;
        settings.m_matchUp = 0;
    }
    TWCamera_SetCurrentByName("IdleCamera");
    ChallengeStatesChallenges()->ClearCurrentChallenge();
}
}  // namespace

void tTWGameEntityState_ChallengeExitGame::Enter(tTWGameEntity* game)
{
    // The work is all in Enter. Update does nothing, and the state has no next one: the exit flag
    // set by the helper is what ends the game.
    ChallengeStatesLeaveGame(game, false);
}
void tTWGameEntityState_ChallengeExitGame::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeExitGame::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ChallengeExitGame::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- The match-up: a match-play round against the opponent ----
//
// Both golfers play every shot; the round component keeps the turns and the
// match, the challenge component counts the shots and judges the match once
// the round is over. The opponent is always watched through his planned shot.

namespace {

// The finished stroke: the ball at rest where the record says, the stroke on
// the card, one more shot for the golfer's side.
void ChallengeStatesMatchUpStroke(tTWGameEntity* game, tTWGolferEntity* golfer)
{
    if (!golfer)
        return;
    ChallengeStatesRestBall(golfer);
    // The round keeps the stroke for the turn order and the match, so this has to happen before
    // MatchUpNextShot asks it for the next turn.
    if (tTWRoundComponent* round = game->GetRound())
        round->RecordStroke(golfer->GetRoundLink());
    // The value is 0 because a match-up isn't decided by measured shots: the call is there for the
    // count, and the result comes from the sides' totals in ChallengeStatesJudgeMatchUp.
    ChallengeStatesChallenges()->RecordShot(ChallengeStatesSideOf(game, golfer), 0.0f);
}

// The match's result for golfer 0 of the list against the other side; a
// golfer 0 on neither side scores nothing.
void ChallengeStatesJudgeMatchUp(tTWGameEntity* game)
{
    tTWRoundComponent* round = game->GetRound();
    tTWGolferEntity* player = ChallengeStatesListGolfer(game, 0);
    if (!round || !player)
        return;
    const tTWRoundComponent::tSide* side = round->GetSide(player->GetRoundLink());
    int32_t mine = 0, theirs = 0;
    if (side) {
        // The player's side is known by its address, as the round hands out its own records. If
        // the player's side is record 1 with a total of 4 and record 0 has 3, first is false, mine
        // is 4 and theirs is 3.
        const bool first = side == &round->GetSideRecord(0);
        mine = side->total;
        theirs = round->GetSideRecord(first ? 1 : 0).total;
    }
    // Also runs when the player has no side, in which case the result goes in as 0 to 0.
    ChallengeStatesChallenges()->RecordMatchUpResult(mine, theirs);
}

// The frames the score card has been closed.
int32_t g_matchUpScorecardClosed = 0;
// The same screen that tTWGameEntity::OpenScorecard opens. If one path changes the other must
// follow, or the scoreboard state would watch a screen that never opened.
constexpr const char* kMatchUpScorecard = "//menulib/main/hud_scorecard";

}  // namespace

TW_CHALLENGE_STATE_INSTANCE(MatchUpStartHole)
TW_CHALLENGE_STATE_INSTANCE(MatchUpFlyBy)
TW_CHALLENGE_STATE_INSTANCE(MatchUpNextShot)
TW_CHALLENGE_STATE_INSTANCE(MatchUpTakeLocalShot)
TW_CHALLENGE_STATE_INSTANCE(MatchUpWaitForShot)
TW_CHALLENGE_STATE_INSTANCE(MatchUpWatchShotInstance)
TW_CHALLENGE_STATE_INSTANCE(MatchUpGotoNextHole)
TW_CHALLENGE_STATE_INSTANCE(MatchUpShowScoreboard)
TW_CHALLENGE_STATE_INSTANCE(MatchUpExitGame)

// ---- MatchUpStartHole ----

void tTWGameEntityState_MatchUpStartHole::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
    if (tTWRoundComponent* round = game->GetRound()) {
        // The round picks the hole first, then the challenge record copies its number. In a skill
        // challenge ChallengeStatesPrepareShot fills holeNumber, but the match-up states don't
        // call it, so this is where it is kept up to date.
        round->StartHole();
        if (tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge())
            c->holeNumber = round->GetCurrentHole();
    }
}
void tTWGameEntityState_MatchUpStartHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_MatchUpStartHole::Update(tTWGameEntity* game, float)
{
    // The fly-by is shared with other kinds of game, so the state to go on with has to be left
    // with the game before the fly-by begins.
    game->SetStateAfterFlyBy(tTWGameEntityState_MatchUpNextShot::GetInstance());
    game->TransitionTo(tTWGameEntityState_MatchUpFlyBy::GetInstance());
}
bool tTWGameEntityState_MatchUpStartHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- MatchUpFlyBy: the round's fly-by ----

void tTWGameEntityState_MatchUpFlyBy::Enter(tTWGameEntity* game)
{
    // Borrows the ordinary fly-by's code while the flow's current state stays MatchUpFlyBy. Enter,
    // Update and Exit are all passed on so that whatever the fly-by sets up is also taken down;
    // messages are not passed on.
    tTWGameEntityState_FlyBy::GetInstance()->Enter(game);
}
void tTWGameEntityState_MatchUpFlyBy::Exit(tTWGameEntity* game)
{
    tTWGameEntityState_FlyBy::GetInstance()->Exit(game);
}
void tTWGameEntityState_MatchUpFlyBy::Update(tTWGameEntity* game, float dt)
{
    tTWGameEntityState_FlyBy::GetInstance()->Update(game, dt);
}
bool tTWGameEntityState_MatchUpFlyBy::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- MatchUpNextShot ----

void tTWGameEntityState_MatchUpNextShot::Enter(tTWGameEntity* game)
{
    TWHUD_SetChallengeScoreLive(true);
    TWWorldEntity_RequestFade(game, false);
    // Cleared at each return to this state, thus before each new turn.
    TWHUDMessages_ResetOnceFlags();
}
void tTWGameEntityState_MatchUpNextShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_MatchUpNextShot::Update(tTWGameEntity* game, float)
{
    tTWRoundComponent* round = game->GetRound();
    if (!round)
        return;
    const int32_t decision = round->DecideNextTurn();
    // Nothing a match-up can go on with ends the game.
    if (decision > tTWRoundComponent::kHoleOver) {
        // The event only marks the game for quitting, and the return keeps a decision beyond
        // kHoleOver from being looked up in the table below.
        game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr);
        return;
    }
    // Looked up by the round's decision, so the order has to follow its values: play, watch, wait,
    // next hole. The last two stay null because decisions after kHoleOver have already left above.
    // Keeping the table static is fine as the state objects never move.
    static tTWGameState* const kTurnStates[6] = {
        tTWGameEntityState_MatchUpTakeLocalShot::GetInstance(),
        tTWGameEntityState_MatchUpWatchShotInstance::GetInstance(),
        tTWGameEntityState_MatchUpWaitForShot::GetInstance(),
        tTWGameEntityState_MatchUpGotoNextHole::GetInstance(),
        nullptr,
        nullptr};
    TWGameFlow_FollowTurn(game, decision, kTurnStates);
}
bool tTWGameEntityState_MatchUpNextShot::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- MatchUpTakeLocalShot: the player's stroke ----

void tTWGameEntityState_MatchUpTakeLocalShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    if (!golfer)
        return;
    // The golfer is put in position first, as StartShot works from where he stands.
    golfer->PositionForNewShot();
    golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get()) {
        // Old lines are dropped first so that the two queued for this stroke aren't held up by
        // talk about the one before.
        c->ClearQueue(false);
        c->PlayCategory(33, true);
        c->PlayCategory(34, true);
    }
}
void tTWGameEntityState_MatchUpTakeLocalShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_MatchUpTakeLocalShot::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_MatchUpTakeLocalShot::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kChallengeShotFinished)
        return false;
    // The stroke must be recorded before the change of state; otherwise the round would decide the
    // next turn without it and could give the player the same shot again.
    ChallengeStatesMatchUpStroke(game, tTWGameEntity::GetCurrentGolfer(game));
    tTWGameEntity::SetState(game, tTWGameEntityState_MatchUpNextShot::GetInstance());
    return true;
}

// ---- MatchUpWaitForShot: the opponent's plan ----

void tTWGameEntityState_MatchUpWaitForShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    tTWRoundComponent* round = game->GetRound();
    tTWShotListComponent* shots = game->GetShotList();
    // If the plan is already in the list the golfer is left as he is, since Update can take it on
    // the next frame and there is nothing to wait for. A missing shot list counts as no plan yet.
    if (golfer && round && (!shots || !shots->FindReceivedShot(golfer->GetGolferIndex(), round->GetCurrentHole())))
        golfer->SetState(tTWGolferEntityState_WaitForShotInstance::GetInstance());
    // Raised here and lowered in Exit, even if the shot was already there, so the pair stays
    // balanced.
    tTWGolferAIComponent::SetWorkerPriority(true);
}
void tTWGameEntityState_MatchUpWaitForShot::Exit(tTWGameEntity*)
{
    tTWGolferAIComponent::SetWorkerPriority(false);
}
void tTWGameEntityState_MatchUpWaitForShot::Update(tTWGameEntity* game, float)
{
    tTWRoundComponent* round = game->GetRound();
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    // Here the hole comes from the round and not from the challenge record, because the round
    // leads a match-up. The shot must match both golfer and hole to be taken.
    if (round && golfer && round->TakeReceivedShot(golfer->GetRoundLink(), round->GetCurrentHole()))
        game->TransitionTo(tTWGameEntityState_MatchUpWatchShotInstance::GetInstance());
}
bool tTWGameEntityState_MatchUpWaitForShot::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- MatchUpWatchShotInstance: the opponent's stroke played from its record ----

void tTWGameEntityState_MatchUpWatchShotInstance::Enter(tTWGameEntity* game)
{
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game)) {
        if (golfer->IsAI())
            tTWGolferAIComponent::NoteShotTaken(golfer);
        // Sound triggers from the golfer's animation are wanted only for the watched stroke, so
        // they go on before it starts and Exit turns them off.
        tTWAudioAnimTriggerComponent::SetEnabledFor(golfer, true, true);
        golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
    }
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->ClearQueue(false);
}
void tTWGameEntityState_MatchUpWatchShotInstance::Exit(tTWGameEntity* game)
{
    // Looks the golfer up again instead of remembering him, so the turn must not pass to another
    // golfer while this state is current. It doesn't: the round is asked for the next turn only in
    // MatchUpNextShot.
    tTWAudioAnimTriggerComponent::SetEnabledFor(tTWGameEntity::GetCurrentGolfer(game), false, true);
}
void tTWGameEntityState_MatchUpWatchShotInstance::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_MatchUpWatchShotInstance::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kChallengeShotFinished)
        return false;
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    ChallengeStatesMatchUpStroke(game, golfer);
    // The commentary comes after the stroke is on the card and before the state changes, while
    // this golfer is still the one at play.
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->CommentOnShot(golfer);
    tTWGameEntity::SetState(game, tTWGameEntityState_MatchUpNextShot::GetInstance());
    return true;
}

// ---- MatchUpGotoNextHole and MatchUpShowScoreboard ----

void tTWGameEntityState_MatchUpGotoNextHole::Enter(tTWGameEntity* game)
{
    // The hole must be closed before the scoreboard opens, because the scoreboard's Enter asks the
    // round whether it is over and judges the match on the totals.
    if (tTWRoundComponent* round = game->GetRound())
        round->FinishHole();
    game->TransitionTo(tTWGameEntityState_MatchUpShowScoreboard::GetInstance());
}
void tTWGameEntityState_MatchUpGotoNextHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_MatchUpGotoNextHole::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_MatchUpGotoNextHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

void tTWGameEntityState_MatchUpShowScoreboard::Enter(tTWGameEntity* game)
{
    // An open pause menu is closed first so that the score card can become the current screen.
    ScreenController_ClosePause();
    game->OpenScorecard();
    // The match is judged once, as the last hole's card opens.
    if (tTWRoundComponent* round = game->GetRound(); round && round->IsRoundOver())
        ChallengeStatesJudgeMatchUp(game);
    // The counter lives outside the state and was above 10 when the last card was left. Without
    // the reset, a first frame in which the new card isn't up yet would end the scoreboard at
    // once.
    g_matchUpScorecardClosed = 0;
}
void tTWGameEntityState_MatchUpShowScoreboard::Exit(tTWGameEntity*) {}
void tTWGameEntityState_MatchUpShowScoreboard::Update(tTWGameEntity* game, float)
{
    tMLScreen* screen = tMLScreen::Find(kMatchUpScorecard, false);
    if (!screen)
        return;
    // Compared before Release, because Find hands out a hold on the screen that the next line
    // gives back.
    const bool open = MenuLib_GetCurrentScreen() == screen;
    screen->Release();
    // Counts frames in a row: any frame with the card open sets it back to 0. If the screen can't
    // be found, the early return above leaves the count as it was.
    g_matchUpScorecardClosed = open ? 0 : g_matchUpScorecardClosed + 1;
    // Closed frames count 1, 2 and so on up to 11, and the eleventh moves on. The allowance covers
    // the frames between asking for the card and its opening, which would otherwise look like a
    // card already closed.
    if (g_matchUpScorecardClosed > 10)
        HandleMessage(game, kChallengeButtonThrough, nullptr);
}
bool tTWGameEntityState_MatchUpShowScoreboard::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kChallengeButtonThrough)
        return false;
    tTWRoundComponent* round = game->GetRound();
    // A missing round is treated like a finished one, so the game reaches the result screen and
    // doesn't try to start another hole. Otherwise the next hole begins again at MatchUpStartHole.
    if (!round || round->IsRoundOver())
        tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeShowOverallResult::GetInstance());
    else
        game->TransitionTo(tTWGameEntityState_MatchUpStartHole::GetInstance());
    return true;
}

// ---- MatchUpExitGame ----

void tTWGameEntityState_MatchUpExitGame::Enter(tTWGameEntity* game)
{
    // Passing true also clears the session kind and the match-up flag, which ChallengeExitGame
    // leaves alone.
    ChallengeStatesLeaveGame(game, true);
}
void tTWGameEntityState_MatchUpExitGame::Exit(tTWGameEntity*) {}
void tTWGameEntityState_MatchUpExitGame::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_MatchUpExitGame::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}
