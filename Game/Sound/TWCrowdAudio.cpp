/*
 * Turns the events of a shot into gallery sounds. The sound manager reports the strike, the
 * contacts and the ball at rest, and calls Update once a frame; the handlers look up the current
 * golfer afresh and play cues by name at the crowd point nearest the camera. Three flags carry
 * state between calls: a strike clears them, and they keep the per-frame checks from sounding
 * twice and mark the moment the ball stops. Without a live game and golfer nothing is played.
 */
#include "Game/Sound/TWCrowdAudio.h"

#include "Core/Ball.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Sound/TWSoundManager.h"

namespace {

tTWGolferEntity* CrowdAudioGolfer()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return (game && !game->IsDead()) ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

const tTWShotInstance* CrowdAudioShot(tTWGolferEntity* golfer)
{
    return (golfer && golfer->GetShotComponent()) ? &golfer->GetShotComponent()->GetShotInstance() : nullptr;
}

bool CrowdAudioFinal(const tTWShotInstance& shot)
{
    return shot.HasFlag(tTWShotInstance::kFlagEvaluated);
}

}  // namespace

void tTWCrowdAudioComponent::Play(const char* name)
{
    if (tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find())
        sound->PlayAtNearestCrowdPoint(name);
}

void tTWCrowdAudioComponent::OnStrike()
{
    const tTWShotInstance* shot = CrowdAudioShot(CrowdAudioGolfer());
    if (!shot)
        return;
    if (!Surface_HasFlags(shot->m_startLie, kSurfaceGreen))
        Play("CROWD_REACTION_CLAPPING_L#");
    // Cleared for putts as well as full shots, so that each strike arms the per-frame watch again.
    m_ballStoppedSeen = 0;
    m_anticipationPlayed = 0;
    m_missedPlayed = 0;
}

void tTWCrowdAudioComponent::OnBallImpact(int32_t surface)
{
    const tTWShotInstance* shot = CrowdAudioShot(CrowdAudioGolfer());
    if (!shot)
        return;
    if (!Surface_HasFlags(shot->m_startLie, kSurfaceGreen)) {
        // The recorded rest lie counts too: a ball that first lands short still gets its applause
        // when the record has it resting on the green.
        if (Surface_HasFlags(surface, kSurfaceGreen) || Surface_HasFlags(shot->m_restLie, kSurfaceGreen))
            Play("CROWD_REACTION_CLAPPING_L#");
    } else if (CrowdAudioFinal(*shot) && !Surface_HasFlags(shot->m_restLie, kSurfaceCup)) {
        Play("CROWD_REACTION_MISSED_M#");
    }
}

void tTWCrowdAudioComponent::OnSurfaceImpact(int32_t surface)
{
    if (Surface_HasFlags(surface, kSurfaceCup))
        OnHoled();
}

void tTWCrowdAudioComponent::OnHoled()
{
    tTWGolferEntity* golfer = CrowdAudioGolfer();
    tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    if (!card)
        return;
    const int32_t hole = card->GetCurrentHole();
    // The stroke that holed the ball is added to the card's count. On a par 4 with 3 on the card,
    // 3 + 1 - 4 = 0 gives the full cheers; 4 gives medium clapping, 5 light clapping, and 6 or
    // more silence.
    const int32_t d = card->GetStrokesOnHole(hole) + 1 - tTWGolferCardComponent::GetHolePar(hole);
    if (d <= 0) {
        Play("CROWD_REACTION_CHEER_H#");
        Play("CROWD_REACTION_CHEER_M#");
        Play("CROWD_REACTION_CHEER_L#");
        Play("CROWD_REACTION_CLAPPING#");
    } else if (d == 1) {
        Play("CROWD_CLAPPING_M#");
    } else if (d == 2) {
        Play("CROWD_CLAPPING_L#");
    }
}

void tTWCrowdAudioComponent::OnBallAtRest()
{
    tTWGolferEntity* golfer = CrowdAudioGolfer();
    const tTWShotInstance* shot = CrowdAudioShot(golfer);
    // When PuttWatch has already played the anticipation for this strike, the ball coming to rest
    // adds nothing here.
    if (!shot || m_anticipationPlayed)
        return;
    pvector pin;
    if (!golfer->GetPinPosition(&pin))
        return;
    // With this scale the limits below mean a start at least about 219 world units from the pin
    // and a rest within about 109.
    const float s = shot->m_start.DistanceXY(pin) * 0.01f * 0.9144f;
    const float e = shot->m_rest.DistanceXY(pin) * 0.01f * 0.9144f;
    if (!Surface_HasFlags(shot->m_restLie, kSurfaceGreen))
        return;
    if (s >= 2.0f && e <= 1.0f) {
        m_anticipationPlayed = 1;
        Play("CROWD_ANTICIP_PUTT_SHORT#");
    } else {
        Play("CROWD_REACTION_CLAPPING_L#");
    }
}

void tTWCrowdAudioComponent::PlayMissed()
{
    if (m_missedPlayed)
        return;
    m_missedPlayed = 1;
    Play("CROWD_REACTION_MISSED_M#");
}

void tTWCrowdAudioComponent::PuttWatch()
{
    tTWGolferEntity* golfer = CrowdAudioGolfer();
    tTWGolferCardComponent* card = golfer->GetCardComponent();
    tTWBallEntity* ball = golfer->GetBallEntity();
    const tTWShotInstance* shot = CrowdAudioShot(golfer);
    pvector pin;
    if (!card || !ball || !shot || !golfer->GetPinPosition(&pin))
        return;
    const int32_t hole = card->GetCurrentHole();
    // Silent once holing this stroke would be over par: on a par 4 the watch runs with 3 strokes
    // on the card and stops with 4.
    if (tTWGolferCardComponent::GetHolePar(hole) < card->GetStrokesOnHole(hole) + 1)
        return;
    const pvector start(shot->m_start.x, shot->m_start.y, 0.0f);
    const pvector shown0 = ball->GetPosition();
    const pvector shown(shown0.x, shown0.y, 0.0f);
    const pvector pinFlat(pin.x, pin.y, 0.0f);
    // Heights are flattened out first. With the pin 500 units from the start, a shown ball 515
    // units out has run by (510 < 515) and counts as a miss if it is still within 100 units of the
    // pin.
    if (pinFlat.Distance(start) + 10.0f < shown.Distance(start) && pinFlat.Distance(shown) <= 100.0f)
        PlayMissed();
    const pvector live = *ball->GetBall().GetPosition();
    if (!m_anticipationPlayed && live.Distance(pin) <= 100.0f) {
        m_anticipationPlayed = 1;
        Play("CROWD_ANTICIP_PUTT_SHORT#");
        Play("CROWD_CLAPPING_M#");
    }
}

void tTWCrowdAudioComponent::Update()
{
    tTWGolferEntity* golfer = CrowdAudioGolfer();
    if (!golfer)
        return;
    PuttWatch();
    const tTWShotInstance* record = CrowdAudioShot(golfer);
    tTWBallEntity* ball = golfer->GetBallEntity();
    if (!record || !ball)
        return;
    const tTWShotInstance shot = *record;
    if (!CrowdAudioFinal(shot))
        return;
    const bool fromGreen = Surface_HasFlags(shot.m_startLie, kSurfaceGreen);
    const bool onGreenClean = Surface_HasFlags(shot.m_restLie, kSurfaceGreen) && !shot.HasPenalty();
    // The reactions below need the change from moving to stopped. Remembering the last frame's
    // value makes them sound once, not on every frame the ball lies still.
    const uint8_t previous = m_ballStoppedSeen;
    m_ballStoppedSeen = ball->HasStopped() ? 1 : 0;
    if (previous || !m_ballStoppedSeen)
        return;
    const bool inHole = ball->GetBall().IsInHole();
    if ((!fromGreen && onGreenClean) || inHole) {
        // A ball that raised the anticipation and then stayed out gets the groan before the
        // clapping; PlayMissed keeps quiet if PuttWatch has already groaned.
        if (m_anticipationPlayed && !inHole)
            PlayMissed();
        Play("CROWD_REACTION_CLAPPING_M#");
    } else if (fromGreen) {
        Play("CROWD_REACTION_CLAPPING_L#");
    }
}
