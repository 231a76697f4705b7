/*
 * Plays a recorded shot again as a chain of golfer states, each choosing the next. ShowReplay
 * marks the record as replaying, InitialiseInstance restores the recorded setup, PreInstanceAnim
 * holds the swing at its start, PlayInstanceAnim launches the ball and WatchInstance follows it.
 * From there the golfer goes round again through ShowReplay or on to InstanceFinished, which ends
 * in Waiting. WaitForShotInstance stands apart and readies a golfer who then idles. The replay
 * states share the shot record held by the golfer's shot component, so its flags tell later states
 * what earlier ones decided.
 */
#include "Game/Golfer/TWGolferReplayStates.h"

#include "Core/Club.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Entities/SHWindEntity.h"
#include "Game/settings/TWGameSettings.h"

#include "PXRandom.h"
#include "PXStateGraph.h"
#include "PXThread.h"

#include <cstring>
#include <strings.h>

namespace {

// The watch timer, shared by every golfer.
float g_replayWatchMs = 0.0f;

float ReplayStatesFrameMs()
{
    // Without a positive frame time a 60th of a second, 16.7 ms, is assumed, so the timed wait
    // still runs out.
    const tPXThreadData* frame = PXThread_GetData();
    return frame && frame->frameMilliseconds > 0.0f ? frame->frameMilliseconds : 1000.0f / 60.0f;
}

tTWShotInstance& ReplayStatesRecord(tTWGolferEntity* golfer)
{
    // Returns a reference, so flags set through it stay in the golfer's record. The golfer must
    // have a shot component.
    return golfer->GetShotComponent()->GetShotInstance();
}

bool ReplayStatesEvaluated(tTWGolferEntity* golfer)
{
    return ReplayStatesRecord(golfer).HasFlag(tTWShotInstance::kFlagEvaluated);
}

bool ReplayStatesReplaying(tTWGolferEntity* golfer)
{
    return ReplayStatesRecord(golfer).HasFlag(tTWShotInstance::kFlagReplaying);
}

void ReplayStatesFire(tTWGolferEntity* golfer, const char* event, float start)
{
    if (tTWAnimComponent* anim = golfer->GetAnimComponent())
        anim->FireEvent(event, start);
}

// The animation has reached its marker (every marker without one).
bool ReplayStatesReachedMarker(tTWGolferEntity* golfer, int32_t index)
{
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    // With three markers or fewer, index 3 counts as reached at once, so a state waiting for it
    // cannot hang.
    if (!anim || index >= anim->GetMarkerCount())
        return true;
    return anim->GetElapsed() >= anim->GetMarker(index);
}

bool ReplayStatesUsesPutter(tTWGolferEntity* golfer)
{
    const tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    return club && club->IsPutter();
}

// Leave for InstanceFinished when the record is rated and the replay input
// skips forward.
bool ReplayStatesSkipForward(tTWGolferEntity* golfer)
{
    // An unrated shot cannot be skipped this way, whatever is pressed.
    if (!ReplayStatesEvaluated(golfer) || !tTWGameEntity::IsReplayPressed())
        return false;
    golfer->SetStateAfterFade(tTWGolferEntityState_InstanceFinished::GetInstance(), true);
    return true;
}

}  // namespace

// None of them takes a message.
#define TW_GOLFER_REPLAY_STATE_INSTANCE(Name)                                                 \
    tTWGolferEntityState_##Name* tTWGolferEntityState_##Name::GetInstance()                   \
    {                                                                                         \
        static tTWGolferEntityState_##Name state;                                             \
        return &state;                                                                        \
    }                                                                                         \
    bool tTWGolferEntityState_##Name::HandleMessage(tTWGolferEntity*, tCGHash, void*) { return false; }

// Each state is a single static object shared by all golfers, so anything that belongs to one
// golfer, such as ReplayWait, has to be kept on the golfer.
TW_GOLFER_REPLAY_STATE_INSTANCE(ShowReplay)
TW_GOLFER_REPLAY_STATE_INSTANCE(InitialiseInstance)
TW_GOLFER_REPLAY_STATE_INSTANCE(PreInstanceAnim)
TW_GOLFER_REPLAY_STATE_INSTANCE(PlayInstanceAnim)
TW_GOLFER_REPLAY_STATE_INSTANCE(WatchInstance)
TW_GOLFER_REPLAY_STATE_INSTANCE(InstanceFinished)
TW_GOLFER_REPLAY_STATE_INSTANCE(WaitForShotInstance)

#undef TW_GOLFER_REPLAY_STATE_INSTANCE

float TWGolferReplay_ShotTypeFor(float d)
{
    // A distance right on a limit falls in the lower band: 1371.6 gives 0.5, 2000 gives 1.5 and
    // anything above 5486.4 gives 3.5.
    return d <= 1371.6f ? 0.5f : d <= 2743.2f ? 1.5f : d <= 5486.4f ? 2.5f : 3.5f;
}

// ---- ShowReplay ----

void tTWGolferEntityState_ShowReplay::Enter(tTWGolferEntity* golfer)
{
    // The flag is set before the state change because InitialiseInstance copies the record and
    // writes it back, flag included. Clearing the request lets it count for one replay only.
    ReplayStatesRecord(golfer).SetFlag(tTWShotInstance::kFlagReplaying);
    golfer->GetShotComponent()->SetReplayRequested(false);
    golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
}
void tTWGolferEntityState_ShowReplay::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_ShowReplay::Update(tTWGolferEntity*, float) {}

// ---- InitialiseInstance ----

void tTWGolferEntityState_InitialiseInstance::Enter(tTWGolferEntity* golfer)
{
    // A copy, not a reference: PrepareShot below changes the golfer's record, and this copy is
    // what restores it.
    const tTWShotInstance record = ReplayStatesRecord(golfer);
    if (tTWBallEntity* ball = golfer->GetBallEntity()) {
        ball->SendEvent(tCGHash("MSG_BALL_RESET"), nullptr);
        ball->PlaceBall(record.m_start, record.m_teed != 0);
    }
    if (tTWShotTargetEntity* target = golfer->GetShotTargetEntity())
        target->SetTargetPosition(record.m_target);
    golfer->PrepareShot(true);
    // The preparation re-reads the golfer's shot; the record stays the one
    // being played.
    ReplayStatesRecord(golfer) = record;
    SHWind_SetVelocity(record.m_wind);
    if (tTWGolfBagComponent* bag = golfer->GetGolfBagComponent())
        bag->SelectClubByItemId(record.m_clubItemId);
    // The state change does not end this method; the crowd, the effects and the swing trail are
    // still dealt with after it.
    golfer->SetState(tTWGolferEntityState_PreInstanceAnim::GetInstance());
    golfer->TurnCrowdToAim();
    // What the last shot threw up goes before the replay's.
    SHParticleComponent_ClearCourseEffects();
    golfer->RestartSwingTrail();
}
void tTWGolferEntityState_InitialiseInstance::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_InitialiseInstance::Update(tTWGolferEntity*, float) {}

// ---- PreInstanceAnim ----

void tTWGolferEntityState_PreInstanceAnim::Enter(tTWGolferEntity* golfer)
{
    // Freezes the golfer at the start of the backswing: the event is fired from 0 and the
    // animation then paused, with the stance unlocked, until PlayInstanceAnim undoes both.
    TWWorldEntity_ResetFadeRequest(nullptr);
    TWHUDMessages_ShowShotIntro();
    TWCamera_Activate("CaddyCamera");
    const tTWShotInstance& record = ReplayStatesRecord(golfer);
    // Set before BackSwing is fired, so the value is in place when the event arrives. It goes by
    // the level distance from start to rest: 3000 gives 2.5.
    golfer->SetAnimationVariable("ShotType", TWGolferReplay_ShotTypeFor(record.m_start.DistanceXY(record.m_rest)));
    ReplayStatesFire(golfer, "BackSwing", 0.0f);
    if (tTWAnimComponent* anim = golfer->GetAnimComponent()) {
        anim->SetPaused(true);
        anim->SetStanceLocked(false);
    }
    golfer->ReplayWait() = 0.0f;
}
void tTWGolferEntityState_PreInstanceAnim::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_PreInstanceAnim::Update(tTWGolferEntity* golfer, float)
{
    golfer->UpdatePose(true);
    golfer->ReplayWait() += ReplayStatesFrameMs();
    // Either the wait or a skip press starts the swing. Returning here keeps
    // ReplayStatesSkipForward from asking for a second state change in the same frame.
    if (golfer->ReplayWait() > kTWGolferReplayWaitMs || tTWGameEntity::IsSkipPressed()) {
        golfer->SetState(tTWGolferEntityState_PlayInstanceAnim::GetInstance());
        return;
    }
    ReplayStatesSkipForward(golfer);
}

// ---- PlayInstanceAnim ----

void tTWGolferEntityState_PlayInstanceAnim::Enter(tTWGolferEntity* golfer)
{
    // Reverses the hold of PreInstanceAnim: the animation is unpaused first, then BackSwing is
    // fired again, this time from 50, and the stance is locked.
    if (tTWAnimComponent* anim = golfer->GetAnimComponent()) {
        anim->SetPaused(false);
        anim->FireEvent("BackSwing", 50.0f);
        anim->SetStanceLocked(true);
    }
}
void tTWGolferEntityState_PlayInstanceAnim::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_PlayInstanceAnim::Update(tTWGolferEntity* golfer, float)
{
    golfer->UpdatePose(true);
    // Marker 3 is the moment of launch. Until then the replay can still be skipped, and then the
    // ball is never launched.
    if (ReplayStatesReachedMarker(golfer, 3)) {
        const tTWShotInstance& record = ReplayStatesRecord(golfer);
        // The record's wind and seed first: the ball takes the wind at its
        // launch and the flight draws from the seed as the first flight (or
        // the plan's) did.
        SHWind_SetVelocity(record.m_wind);
        PXRandom_SetSeed(uint32_t(record.m_seed));
        if (tTWBallEntity* ball = golfer->GetBallEntity())
            ball->Launch(record.m_launchVelocity, record.m_spin, ReplayStatesReplaying(golfer));
        // The state moves on even without a ball, in which case WatchInstance can end only by a
        // replay offer or a skip.
        golfer->SetState(tTWGolferEntityState_WatchInstance::GetInstance());
        return;
    }
    ReplayStatesSkipForward(golfer);
}

// ---- WatchInstance ----

void tTWGolferEntityState_WatchInstance::Enter(tTWGolferEntity* golfer)
{
    g_replayWatchMs = 0.0f;
    TWCamera_Activate(ReplayStatesUsesPutter(golfer) ? "3rdPuttCamera" : "ShotCamera");
    // Paired with Exit, which switches the triggers off again whichever way the state is left.
    tTWAudioAnimTriggerComponent::SetEnabledFor(golfer, true, true);
}
void tTWGolferEntityState_WatchInstance::Exit(tTWGolferEntity* golfer)
{
    tTWAudioAnimTriggerComponent::SetEnabledFor(golfer, false, true);
}
void tTWGolferEntityState_WatchInstance::Update(tTWGolferEntity* golfer, float)
{
    golfer->UpdatePose(true);
    g_replayWatchMs += ReplayStatesFrameMs();
    tTWShotComponent* shot = golfer->GetShotComponent();
    // The swing entity is asked for a replay request only while a replay is running, and the
    // answer is stored before ShouldOfferReplay is called below.
    if (ReplayStatesReplaying(golfer)) {
        tCGEntity* swing = golfer->GetSwingEntity();
        if (swing && swing->SendEvent(tCGHash("MSG_SWING_REPLAY_REQUESTED"), nullptr))
            shot->SetReplayRequested(true);
    }
    tTWBallEntity* ball = golfer->GetBallEntity();
    // A replayed record keeps the evaluated flag it was copied with, so a shot that is already
    // rated is not finished a second time.
    if (ball && ball->HasStopped() && !ReplayStatesEvaluated(golfer))
        golfer->FinishShot();
    const bool offer = shot->ShouldOfferReplay(false);
    // Normally the ball must be at rest and the camera done. An offer leaves at once without
    // waiting for either, and still goes to InstanceFinished when the match format rules a replay
    // out.
    if ((ball && ball->HasStopped() && TWCamera_IsCurrentFinished()) || offer) {
        // A replay is never shown in games whose second mode word is 2.
        if (offer && tTWSettingsEntity::GetGameSettings().m_matchFormat != 2)
            golfer->SetStateAfterFade(tTWGolferEntityState_ShowReplay::GetInstance(), true);
        else
            golfer->SetStateAfterFade(tTWGolferEntityState_InstanceFinished::GetInstance(), true);
        return;
    }
    ReplayStatesSkipForward(golfer);
}

// ---- InstanceFinished ----

void tTWGolferEntityState_InstanceFinished::Enter(tTWGolferEntity* golfer)
{
    // The replaying flag and the request are cleared before MSG_SHOT_FINISHED goes out, so whoever
    // handles it finds the record out of replay. Without a game entity the golfer still goes on to
    // Waiting.
    golfer->RestartSwingTrail();
    ReplayStatesRecord(golfer).ClearFlag(tTWShotInstance::kFlagReplaying);
    golfer->GetShotComponent()->SetReplayRequested(false);
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_SHOT_FINISHED"), golfer);
    golfer->SetState(tTWGolferEntityState_Waiting::GetInstance());
}
void tTWGolferEntityState_InstanceFinished::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_InstanceFinished::Update(tTWGolferEntity*, float) {}

// ---- WaitForShotInstance ----

void tTWGolferEntityState_WaitForShotInstance::Enter(tTWGolferEntity* golfer)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // The golfer is placed anew except in challenge mode with a kind other than 3: challenge kind
    // 3 and all other modes are placed, challenge kind 1 is not.
    if (!(settings.m_gameMode == tTWGameSettings::kModeChallenge && settings.m_challengeKind != 3))
        golfer->PositionForNewShot();
    golfer->PrepareShot(true);
    TWHUDMessages_ShowShotIntro();
    tTWAnimComponent* anim = golfer->GetAnimComponent();
    // ShotIdle is fired only if it is not already the current state, ignoring case, so a running
    // idle is not started over. An unknown state name counts as not idle.
    const char* current = anim ? anim->GetCurrentStateName() : nullptr;
    if (!current || strcasecmp(current, "ShotIdle") != 0)
        ReplayStatesFire(golfer, "ShotIdle", 0.0f);
    TWCamera_Activate("CaddyCamera");
}
void tTWGolferEntityState_WaitForShotInstance::Exit(tTWGolferEntity*) {}
void tTWGolferEntityState_WaitForShotInstance::Update(tTWGolferEntity* golfer, float)
{
    // Nothing here leaves the state; it keeps the pose up to date until a state change comes from
    // elsewhere.
    golfer->UpdatePose(true);
}
