/*
 * Carries a golfer through a shot played on this machine, from the start of the turn until the
 * turn goes back to the game. The usual path is Waiting, StartShot, PreShotAnim, TakeShot,
 * WatchShot, ShotFinished, PostShotAnim, EndOfShot and Waiting again, with MidShotAnim as a detour
 * out of WatchShot. TakeShot starts the swing entity and makes no state change itself. Most scene
 * changes store a pending state, which Fade enters when "MSG_FADE_ON" arrives. Progress flags sit
 * on the golfer, so WatchShot can be left and re-entered during one shot.
 */
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Golfer/TWGolferReplayStates.h"

#include "Core/Club.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWTimerComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWTVCamera.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWShotListComponent.h"
#include "Shared/Entities/SHWindEntity.h"

#include "PXRandom.h"
#include "PXThread.h"

namespace {

// WatchShot counts its timer down with this, not with its dt argument. A missing or non-positive
// frame time becomes 1/60 s, so the timer keeps moving.
float GolferStatesFrameSeconds()
{
    const tPXThreadData* frame = PXThread_GetData();
    return frame && frame->frameSeconds > 0.0f ? frame->frameSeconds : 1.0f / 60.0f;
}

// A golfer without an animation component gets 0, which is below kTWGolferAnimLeadMs, so the
// animated states move on instead of waiting for ever.
float GolferStatesTimeLeft(tTWGolferEntity* golfer)
{
    return golfer->GetAnimComponent() ? golfer->GetAnimComponent()->GetTimeLeft() : 0.0f;
}

void GolferStatesFire(tTWGolferEntity* golfer, const char* event)
{
    if (golfer->GetAnimComponent())
        golfer->GetAnimComponent()->FireEvent(event, 0.0f);
}

// A missing bag or club counts as "not a putter", and callers then take their full-shot branch.
bool GolferStatesUsesPutter(tTWGolferEntity* golfer)
{
    const tClub* club = golfer->GetGolfBagComponent() ? golfer->GetGolfBagComponent()->GetCurrentClub() : nullptr;
    return club && club->IsPutter();
}

bool GolferStatesEvaluated(tTWGolferEntity* golfer)
{
    return golfer->GetShotComponent()->GetShotInstance().HasFlag(tTWShotInstance::kFlagEvaluated);
}

// The swing entity answers through SendEvent's return value; having no swing entity means no
// request.
bool GolferStatesSwingWantsReplay(tTWGolferEntity* golfer)
{
    tCGEntity* swing = golfer->GetSwingEntity();
    return swing && swing->SendEvent(tCGHash("MSG_SWING_REPLAY_REQUESTED"), nullptr);
}

// The ball rests: the shot is finished, rated and listed, once.
void GolferStatesFinishAndList(tTWGolferEntity* golfer)
{
    // The ball of the game's current golfer comes first. The golfer's own ball is used when there
    // is no current golfer, not when that golfer lacks a ball.
    tTWGolferEntity* current = tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
    tTWBallEntity* ball = current ? current->GetBallEntity() : golfer->GetBallEntity();
    // WatchShot calls this on every update, so the evaluated flag has to turn away a shot that is
    // already done, or it would be listed again.
    if (!ball || !ball->HasStopped() || GolferStatesEvaluated(golfer))
        return;
    // Finishing comes before listing because the instance handed to the list is read as FinishShot
    // leaves it.
    golfer->FinishShot();
    tTWGameEntity* game = tTWGameEntity::Get();
    if (tTWShotListComponent* list = game ? game->GetShotList() : nullptr)
        list->AddLocalShot(golfer->GetShotComponent()->GetShotInstance());
}

// The hole being played is the round's last.
bool GolferStatesOnLastHole(tTWGolferEntity* golfer)
{
    // The hole in play is not among the recorded ones yet, hence the + 1 below: with 18 holes and
    // 17 recorded, 17 + 1 equals 18 and this is the last. Without a round the course's hole count
    // stands in; without a card the answer is false.
    tTWGolferCardComponent* card = golfer->GetCardComponent();
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWRoundComponent* round = game ? game->GetRound() : nullptr;
    const int32_t holes = round ? round->GetHoleCount() : TWGolferCourse_GetHoleCount();
    return card && holes == card->GetRecordedCount() + 1;
}

}  // namespace

// The function-local static gives one object per state for the life of the program, so state
// pointers can be stored and compared without anyone owning them.
#define TW_GOLFER_STATE_INSTANCE(Name)                                       \
    tTWGolferEntityState_##Name* tTWGolferEntityState_##Name::GetInstance()  \
    {                                                                        \
        static tTWGolferEntityState_##Name state;                            \
        return &state;                                                       \
    }
// Only Fade takes a message.
#define TW_GOLFER_STATE_NO_MESSAGES(Name)                                                     \
    TW_GOLFER_STATE_INSTANCE(Name)                                                            \
    bool tTWGolferEntityState_##Name::HandleMessage(tTWGolferEntity*, tCGHash, void*) { return false; }

TW_GOLFER_STATE_NO_MESSAGES(Waiting)
TW_GOLFER_STATE_NO_MESSAGES(StartShot)
TW_GOLFER_STATE_NO_MESSAGES(PreShotAnim)
TW_GOLFER_STATE_NO_MESSAGES(TakeShot)
TW_GOLFER_STATE_NO_MESSAGES(WatchShot)
TW_GOLFER_STATE_NO_MESSAGES(MidShotAnim)
TW_GOLFER_STATE_NO_MESSAGES(ShotFinished)
TW_GOLFER_STATE_NO_MESSAGES(PostShotAnim)
TW_GOLFER_STATE_NO_MESSAGES(EndOfShot)
TW_GOLFER_STATE_NO_MESSAGES(KickedOut)
TW_GOLFER_STATE_INSTANCE(Fade)

#undef TW_GOLFER_STATE_NO_MESSAGES
#undef TW_GOLFER_STATE_INSTANCE

bool tTWGolferEntityState_Fade::HandleMessage(tTWGolferEntity* golfer, tCGHash id, void*)
{
    // A fade that nobody queued a state for is reported as unhandled and the golfer stays where it
    // is.
    if (id != tCGHash("MSG_FADE_ON") || !golfer->GetPendingState())
        return false;
    // The pending state is cleared before SetState. If the next state's Enter queued a fade of its
    // own, clearing afterwards would wipe that new request.
    tTWGolferState* next = golfer->GetPendingState();
    golfer->ClearPendingState();
    golfer->SetState(next);
    return true;
}

// ---- Waiting ----

void tTWGolferEntityState_Waiting::Enter(tTWGolferEntity* golfer)
{
    golfer->StepAside();
    if (tTWBallEntity* ball = golfer->GetBallEntity())
        ball->SendEvent(tCGHash("MSG_BALL_RESET"), nullptr);
    if (tCGEntity* swing = golfer->GetSwingEntity())
        swing->SendEvent(tCGHash("MSG_SWING_RESET"), nullptr);
}
void tTWGolferEntityState_Waiting::Exit(tTWGolferEntity*) {}
// Waiting has no way out of its own; a SetState from elsewhere starts the next turn.
void tTWGolferEntityState_Waiting::Update(tTWGolferEntity*, float) {}

// ---- StartShot ----

void tTWGolferEntityState_StartShot::Enter(tTWGolferEntity* golfer)
{
    golfer->PrepareShot(false);
    TWHUDMessages_ResetOnceFlags();
    TWHUD_RefreshBallLie();
    tTWGameEntity::BeginScoreboardSync();
    // Every shot played here meets a gust of its own.
    SHWind_NewGust();
    golfer->TurnCrowdToAim();
    // StartShot is a pass-through: it asks for the next state from its own Enter, which is why its
    // Update is empty.
    golfer->SetState(tTWGolferEntityState_PreShotAnim::GetInstance());
    if (golfer->GetAnimComponent())
        golfer->GetAnimComponent()->SetStanceLocked(false);
}
void tTWGolferEntityState_StartShot::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_StartShot::Update(tTWGolferEntity*, float) {}

// ---- PreShotAnim ----

void tTWGolferEntityState_PreShotAnim::Enter(tTWGolferEntity* golfer)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    GolferStatesFire(golfer, "PreShotAnim");
    golfer->UpdatePose(false);
    TWCamera_Activate("CutSceneCamera");
    if (auto* intro = tTWHUDIntroComponent::Find())
        intro->StartPlayerIntro();
}
void tTWGolferEntityState_PreShotAnim::Exit(tTWGolferEntity*)
{
    // Closing the intro in Exit covers both ways out, the end of the animation and the skip
    // button.
    if (auto* intro = tTWHUDIntroComponent::Find())
        intro->EndPlayerIntro();
}
void tTWGolferEntityState_PreShotAnim::Update(tTWGolferEntity* golfer, float dt)
{
    if (auto* intro = tTWHUDIntroComponent::Find())
        intro->UpdatePlayerIntro(dt);
    golfer->UpdatePose(false);
    // The fade is requested while just under 500 ms of animation remain, so the golfer is still
    // moving when it begins.
    if (GolferStatesTimeLeft(golfer) < kTWGolferAnimLeadMs || tTWGameEntity::IsSkipPressed())
        golfer->SetStateAfterFade(tTWGolferEntityState_TakeShot::GetInstance(), true);
}

// ---- TakeShot ----

void tTWGolferEntityState_TakeShot::Enter(tTWGolferEntity* golfer)
{
    // Cleared here and not in WatchShot's Enter, because WatchShot is entered a second time after
    // the reaction and must still know that it was played.
    golfer->m_midShotPlayed = 0;
    // The wipe that led here clears (the swings' own wipes would clear it).
    TWWorldEntity_ResetFadeRequest(nullptr);
    TWHUD_SetChallengeScoreVisible(true);
    TWHUD_SetScreenState(1);
    tTWHUDGeneralComponent::SetGolferListVisible(1);
    TWHUDMessages_ShowShotIntro();
    TWCamera_Activate("CaddyCamera");
    golfer->UpdatePose(true);
    // The default swing is chosen before GetSwingEntity is called, so the swing started is the one
    // this call leaves in place.
    golfer->UseDefaultSwing();
    if (auto* swing = static_cast<tTWSwingEntity*>(golfer->GetSwingEntity()))
        swing->StartSwing();
    // The HUD's buttons follow the player's controller and swing.
    tTWHUDAddonsComponent::UpdateControllerKind();
    tTWHUDAddonsComponent::UpdateChippingClub();
    golfer->m_takeShotCountdown = 5;
}
void tTWGolferEntityState_TakeShot::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_TakeShot::Update(tTWGolferEntity* golfer, float)
{
    // The countdown of 5 reaches 0 on the fifth update and then stays there, so this call is made
    // once per entry. WatchShot turns the setting back on.
    if (golfer->m_takeShotCountdown > 0 && --golfer->m_takeShotCountdown == 0)
        tTWGameEntity::SetRunWhilePaused(false);
}

// ---- WatchShot ----

void tTWGolferEntityState_WatchShot::Enter(tTWGolferEntity* golfer)
{
    tTWGameEntity::SetRunWhilePaused(true);
    // A full shot on a hole with camera posts is shown from them.
    TWCamera_Activate(GolferStatesUsesPutter(golfer) ? "3rdPuttCamera"
                      : tTWTVCamera::HasPosts()       ? "TVCamera"
                                                      : "ShotCamera");
    const tTWGolferCardComponent* card = golfer->GetCardComponent();
    const bool firstStroke = card && card->GetHoleStrokes() == 1;
    // The first stroke has the lower bar. With draws spread evenly over 0 to 100, a reaction is
    // chosen about half the time on it and about three times in ten otherwise, or when there is no
    // card.
    golfer->m_reactionChosen = PXRandom_Float(100.0f) > (firstStroke ? 50.0f : 70.0f) ? 1 : 0;
    // The three seconds start afresh when MidShotAnim returns here.
    if (tTWTimerComponent* timer = golfer->GetComponent<tTWTimerComponent>())
        timer->Set(3.0f);
}
void tTWGolferEntityState_WatchShot::Exit(tTWGolferEntity*)
{
    if (tTWHUDPowerBarComponent* bar = tTWHUDPowerBarComponent::Find())
        bar->SetVisible(false);
}
void tTWGolferEntityState_WatchShot::Update(tTWGolferEntity* golfer, float)
{
    golfer->UpdatePose(!golfer->m_midShotPlayed);
    tTWTimerComponent* timer = golfer->GetComponent<tTWTimerComponent>();
    if (timer)
        timer->Subtract(GolferStatesFrameSeconds());
    // Without a timer this reads 0, so the panel change, the comment and the reaction are due at
    // once. With one, the panels change two seconds in and the other two wait for the third.
    const float left = timer ? timer->GetRemaining() : 0.0f;
    if (left <= 1.0f)
        TWHUD_SetVisiblePanels(tTWHUDEntity::kChallengeScore);
    // The request is remembered on the shot component. WatchShot, MidShotAnim and PostShotAnim all
    // poll for it, and PostShotAnim acts on it.
    if (GolferStatesSwingWantsReplay(golfer))
        golfer->GetShotComponent()->SetReplayRequested(true);
    GolferStatesFinishAndList(golfer);
    tTWCommentatorComponent* commentator = tTWCommentatorComponent::Get();
    if (commentator && left <= 0.0f)
        commentator->CommentDuringShot(golfer);
    // The camera decides when watching is over, and that test precedes the reaction, so a shot
    // whose camera has finished no longer cuts away.
    if (TWCamera_IsCurrentFinished()) {
        if (commentator)
            commentator->CommentOnShot(golfer);
        golfer->SetStateAfterFade(tTWGolferEntityState_ShotFinished::GetInstance(), true);
    } else if (!golfer->m_midShotPlayed && golfer->m_reactionChosen && left <= 0.0f) {
        tTWBallEntity* ball = golfer->GetBallEntity();
        if (ball && ball->GetPosition().DistanceXY(golfer->GetShotStartPosition()) > kTWGolferMidShotDistance)
            golfer->SetState(tTWGolferEntityState_MidShotAnim::GetInstance());
    } else if (GolferStatesEvaluated(golfer) && tTWGameEntity::IsReplayPressed()) {
        golfer->SetStateAfterFade(tTWGolferEntityState_ShotFinished::GetInstance(), true);
    }
}

// ---- MidShotAnim ----

void tTWGolferEntityState_MidShotAnim::Enter(tTWGolferEntity* golfer)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    GolferStatesFire(golfer, "MidShotAnim");
    golfer->FaceAim(false);
    golfer->UpdatePose(false);
    // The shot's camera waits where it was until the cut-scene is over.
    if (tCGEntity* camera = tCGComponentCamera::GetCurrentEntity())
        camera->SendEvent(tCGHash("MSG_CAMERA_PAUSE"), nullptr);
    // This must follow the pause above. The other way round, GetCurrentEntity would return the
    // cut-scene camera and pause that instead.
    TWCamera_Activate("CutSceneCamera");
    // Keeps WatchShot from choosing a second reaction, and switches it from the address pose to
    // the free one on return.
    golfer->m_midShotPlayed = 1;
}
void tTWGolferEntityState_MidShotAnim::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_MidShotAnim::Update(tTWGolferEntity* golfer, float)
{
    golfer->UpdatePose(false);
    if (GolferStatesSwingWantsReplay(golfer))
        golfer->GetShotComponent()->SetReplayRequested(true);
    if (GolferStatesTimeLeft(golfer) < kTWGolferAnimLeadMs || tTWGameEntity::IsSkipPressed()) {
        // The return to WatchShot is a straight cut without a fade. Leaving the function here
        // prevents a second state change in the same update.
        golfer->SetState(tTWGolferEntityState_WatchShot::GetInstance());
        return;
    }
    // Listing happens in WatchShot and not here, so the early exit works when the ball had already
    // stopped and been listed before the cut-scene.
    if (GolferStatesEvaluated(golfer) && tTWGameEntity::IsReplayPressed())
        golfer->SetStateAfterFade(tTWGolferEntityState_ShotFinished::GetInstance(), true);
}

// ---- ShotFinished ----

void tTWGolferEntityState_ShotFinished::Enter(tTWGolferEntity*)
{
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->ResetShotFlags();
}
void tTWGolferEntityState_ShotFinished::Exit(tTWGolferEntity* golfer)
{
    golfer->RestartSwingTrail();
}
void tTWGolferEntityState_ShotFinished::Update(tTWGolferEntity* golfer, float)
{
    golfer->UpdatePose(true);
    golfer->SetStateAfterFade(tTWGolferEntityState_PostShotAnim::GetInstance(), true);
}

// ---- PostShotAnim ----

void tTWGolferEntityState_PostShotAnim::Enter(tTWGolferEntity* golfer)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    golfer->FaceAim(false);
    // The club decides the clip first. A putt that drops plays the post-round clip on the last
    // hole and the post-hole clip elsewhere; one that misses plays "PostPuttAnim".
    if (!GolferStatesUsesPutter(golfer)) {
        GolferStatesFire(golfer, golfer->GetShotComponent()->GetShotType() == 3 ? "PostShotAnim" : "PostChipAnim");
    } else {
        tTWBallEntity* ball = golfer->GetBallEntity();
        const bool holed = ball && ball->GetBall().GetHistory()->IsHoled();
        if (!holed)
            GolferStatesFire(golfer, "PostPuttAnim");
        else if (GolferStatesOnLastHole(golfer))
            golfer->PlayPostRoundAnim();
        else
            golfer->PlayPostHoleAnim();
    }
    golfer->UpdatePose(false);
    TWCamera_Activate("CutSceneCamera");
}
void tTWGolferEntityState_PostShotAnim::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_PostShotAnim::Update(tTWGolferEntity* golfer, float)
{
    golfer->UpdatePose(false);
    if (GolferStatesSwingWantsReplay(golfer))
        golfer->GetShotComponent()->SetReplayRequested(true);
    // The replay is tested before the skip button and the clip's end, so a wanted replay is not
    // lost when both are true in one update.
    if (golfer->GetShotComponent()->ShouldOfferReplay(true)) {
        // The shot plays again from its record; the replay ends the shot.
        golfer->SetStateAfterFade(tTWGolferEntityState_ShowReplay::GetInstance(), false);
    } else if (GolferStatesTimeLeft(golfer) < kTWGolferAnimLeadMs || tTWGameEntity::IsSkipPressed() ||
               tTWGameEntity::IsReplayPressed()) {
        golfer->SetStateAfterFade(tTWGolferEntityState_EndOfShot::GetInstance(), true);
    }
}

// ---- EndOfShot ----

void tTWGolferEntityState_EndOfShot::Enter(tTWGolferEntity* golfer)
{
    TWCamera_Activate("IdleCamera");
    // The game hears of the finished shot before Waiting is entered, and so before Waiting sends
    // "MSG_BALL_RESET" to the ball.
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_SHOT_FINISHED"), golfer);
    golfer->SetState(tTWGolferEntityState_Waiting::GetInstance());
}
void tTWGolferEntityState_EndOfShot::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_EndOfShot::Update(tTWGolferEntity*, float) {}

// ---- KickedOut ----

void tTWGolferEntityState_KickedOut::Enter(tTWGolferEntity* golfer)
{
    if (tCGEntity* swing = golfer->GetSwingEntity())
        swing->SendEvent(tCGHash("MSG_KICKED"), nullptr);
    golfer->StepAside();
    if (tTWSessionComponent* session = tTWSessionComponent::Get()) {
        // The golfer's index doubles as its session slot, and a slot that is already empty is left
        // alone.
        if (session->GetSlot(golfer->GetGolferIndex()))
            session->ClearSlot(golfer->GetGolferIndex());
    }
}
void tTWGolferEntityState_KickedOut::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_KickedOut::Update(tTWGolferEntity*, float) {}

// ---- Fade ----

void tTWGolferEntityState_Fade::Enter(tTWGolferEntity*) {}
void tTWGolferEntityState_Fade::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_Fade::Update(tTWGolferEntity* golfer, float)
{
    // Repeats the pose mode of the state that asked for the fade, so the golfer does not jump
    // between address and cut-scene pose while the picture wipes.
    golfer->UpdatePose(golfer->GetAddressPose());
}
