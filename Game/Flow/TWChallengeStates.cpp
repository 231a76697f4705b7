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
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "MenuLib/MLMenu.h"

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

const tCGHash kChallengeShotFinished("MSG_SHOT_FINISHED");
const tCGHash kChallengeButtonThrough("MSG_BUTTON_THROUGH");
const tCGHash kChallengeButtonOption2("MSG_BUTTON_OPTION_2");

tTWChallengeComponent* ChallengeStatesChallenges()
{
    return tTWSettingsEntity::GetChallengeComponent();
}

tTWGolferEntity* ChallengeStatesListGolfer(tTWGameEntity* game, int32_t index)
{
    tTWGolferListComponent* list = game->GetGolferList();
    return list && index >= 0 && index < list->GetGolferCount() ? list->GetGolfer(index) : nullptr;
}

int32_t ChallengeStatesSideOf(tTWGameEntity* game, tTWGolferEntity* golfer)
{
    return golfer && golfer == ChallengeStatesListGolfer(game, 1) ? 1 : 0;
}

// The start positions of the current record from the course's named
// positions, the tees at the card's tee choice and the pins.
void ChallengeStatesPickStarts(tTWGolferEntity* golfer)
{
    tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge();
    if (!c || !c->definition)
        return;
    const int32_t teeChoice = golfer && golfer->GetCardComponent() ? golfer->GetCardComponent()->GetTeeChoice() : 0;
    constexpr int32_t kMax = 32;
    static const char* names[tTWChallengeComponent::kHoles][kMax];
    static pvector points[tTWChallengeComponent::kHoles][kMax];
    tTWChallengeComponent::tHoleInfo holes[tTWChallengeComponent::kHoles];
    for (int32_t i = 0; i < tTWChallengeComponent::kHoles; ++i) {
        const int32_t hole = c->definition->GetHoleNumber(i);
        holes[i].locatorCount = TWGolferCourse_GetNamedPositions(hole, names[i], points[i], kMax);
        holes[i].locatorNames = names[i];
        holes[i].locatorPositions = points[i];
        TWGolferCourse_GetTee(hole, teeChoice, &holes[i].tee);
        TWGolferCourse_GetPin(hole, &holes[i].pin);
    }
    ChallengeStatesChallenges()->PrepareStarts(holes);
}

// A golfer's turn begins: the hole, the card, the ball at the start or on the
// tee, the aim; the opponent's plan is asked for ahead of his turn.
void ChallengeStatesPrepareShot(tTWGameEntity* game, tTWGolferEntity* golfer)
{
    tTWChallengeComponent* cc = ChallengeStatesChallenges();
    tTWChallengeComponent::tChallenge* c = cc->GetCurrentChallenge();
    if (!c || !c->definition || !golfer)
        return;
    c->holeNumber = c->definition->GetHoleNumber(c->holeIndex);
    if (c->startsNeeded)
        ChallengeStatesPickStarts(golfer);
    const int32_t hole = c->holeNumber;
    cc->SetHoleNumber(hole);
    if (tTWGolferCardComponent* card = golfer->GetCardComponent())
        card->StartHole(hole);
    pvector pin;
    TWGolferCourse_GetPin(hole, &pin);
    const int32_t index = c->holeIndex;
    const bool fromStart = index >= 0 && index < tTWChallengeComponent::kHoles && c->startSet[index];
    tTWBallEntity* ball = golfer->GetBallEntity();
    tTWShotTargetEntity* target = golfer->GetShotTargetEntity();
    pvector start;
    if (fromStart) {
        start = c->starts[index];
        if (ball)
            ball->PlaceBall(start, false);
        golfer->ArrangeCrowd(start);
        if (target)
            target->SetTargetPosition(pin);
    } else {
        golfer->PlaceBallOnTee();
        TWGolferCourse_GetTee(hole, golfer->GetCardComponent() ? golfer->GetCardComponent()->GetTeeChoice() : 0, &start);
        pvector aim = pin;
        TWGolferCourse_GetFirstShot(hole, &aim);
        if (target)
            target->SetTargetPosition(aim);
    }
    golfer->PrepareShot(true);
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
    const int32_t index = std::clamp(c->holeIndex, 0, tTWChallengeComponent::kHoles - 1);
    const float value = tTWChallengeComponent::MeasureFinal(
        type, ball ? ball->GetPosition() : shot.m_rest, tee, pin, golfer->GetRoundLink()->IsBallInHole(),
        shot.HasPenalty(), c->reference[index]);
    ChallengeStatesChallenges()->RecordShot(ChallengeStatesSideOf(game, golfer), value);
}

// The ball comes to rest where the shot record says.
void ChallengeStatesRestBall(tTWGolferEntity* golfer)
{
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
    const tTWChallengeComponent::tChallenge* c = ChallengeStatesChallenges()->GetCurrentChallenge();
    // The match-up's own states are not part of this game yet: it waits.
    if (!c || c->GetType() == tTWChallengeComponent::kMatchUp)
        return;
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
    TWHUD_SetChallengeScoreLive(true);
}
void tTWGameEntityState_ChallengeNextShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeNextShot::Update(tTWGameEntity* game, float)
{
    const int32_t answer = ChallengeStatesChallenges()->DecideNextShot();
    if (answer == tTWChallengeComponent::kNoChange)
        return;
    if (answer == tTWChallengeComponent::kPlayerShoots || answer == tTWChallengeComponent::kOpponentShoots) {
        game->m_currentGolfer = ChallengeStatesListGolfer(game, ChallengeStatesChallenges()->GetNextSide());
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
    ChallengeStatesRecordShot(game, tTWGameEntity::GetCurrentGolfer(game));
    return true;
}

// ---- ChallengeTakeLocalShot: the player's shot ----

void tTWGameEntityState_ChallengeTakeLocalShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    ChallengeStatesPrepareShot(game, golfer);
    if (golfer)
        golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
}
void tTWGameEntityState_ChallengeTakeLocalShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeTakeLocalShot::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ChallengeTakeLocalShot::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    return ChallengeStatesShotFinished(game, id);
}

// ---- ChallengeWaitForShot: the opponent's plan ----

void tTWGameEntityState_ChallengeWaitForShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    ChallengeStatesPrepareShot(game, golfer);
    if (golfer)
        golfer->SetState(tTWGolferEntityState_WaitForShotInstance::GetInstance());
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
        if (golfer->IsAI())
            tTWGolferAIComponent::NoteShotTaken(golfer);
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
    const bool over = c && c->Side(0).count >= tTWChallengeComponent::kHoles &&
                      c->Side(1).count >= tTWChallengeComponent::kHoles;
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
    if (pressed & 0x20)
        HandleMessage(game, kChallengeButtonThrough, nullptr);
    else if (pressed & 0x10)
        HandleMessage(game, kChallengeButtonOption2, nullptr);
}
bool tTWGameEntityState_ChallengeShowOverallResult::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id == kChallengeButtonThrough) {
        game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr);
        return true;
    }
    if (id != kChallengeButtonOption2)
        return false;
    tTWChallengeComponent* cc = ChallengeStatesChallenges();
    const tTWChallengeComponent::tChallenge* c = cc->GetCurrentChallenge();
    if (c)
        cc->StartChallenge(cc->GetCurrentNumber(), c->GetType(), -1, true);
    // The two golfers' cards start again.
    for (int32_t i = 0; i < 2; ++i)
        if (tTWGolferEntity* golfer = ChallengeStatesListGolfer(game, i))
            if (tTWGolferCardComponent* card = golfer->GetCardComponent())
                card->Reset();
    tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeStart::GetInstance());
    return true;
}

// ---- ChallengeExitGame ----

void tTWGameEntityState_ChallengeExitGame::Enter(tTWGameEntity* game)
{
    TWHUD_SetChallengeScoreLive(false);
    if (tVelstraSaveSystem* saves = tVelstraSaveSystem::Get())
        saves->RequestSave(1);
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game))
        golfer->SetState(tTWGolferEntityState_Waiting::GetInstance());
    if (tCGEntity* shaper = CGEntity_Find(tCGHash("SHOT_SHAPER_ENTITY")))
        shaper->SendEvent(tCGHash("MSG_SHAPER_DEACTIVATE"), nullptr);
    SwingEntity_SetTraceLines(2, -1);
    game->SetExitRequested(true);
    TWCamera_SetCurrentByName("IdleCamera");
    ChallengeStatesChallenges()->ClearCurrentChallenge();
}
void tTWGameEntityState_ChallengeExitGame::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ChallengeExitGame::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ChallengeExitGame::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}
