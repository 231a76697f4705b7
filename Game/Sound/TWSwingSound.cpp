/*
 * Plays one club whoosh per enabled swing, timed by the golfer's animation. SetEnabled opens and
 * closes the window, and Poll checks power, club and elapsed time on each call. The fired flag
 * ends the wait, whether the sound was played or ruled out, and is cleared only by disabling.
 */
#include "Game/Sound/TWSwingSound.h"

#include "Core/Club.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWAnimComponent.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Sound/TWSoundManager.h"

#include "PXRandom.h"

namespace {

bool SwingSoundIsPutter(tTWGolferEntity* golfer)
{
    // A missing golfer, bag or club counts as not a putter.
    const tClub* club = (golfer && golfer->GetGolfBagComponent()) ? golfer->GetGolfBagComponent()->GetCurrentClub() : nullptr;
    return club && club->GetType() == 0;
}

}  // namespace

tTWAudioAnimTriggerComponent::tTWAudioAnimTriggerComponent(tCGEntity* owner)
    : tCGComponentFamily(owner), m_golfer(dynamic_cast<tTWGolferEntity*>(owner))
{
}

void tTWAudioAnimTriggerComponent::SetEnabledFor(tCGEntity* golfer, bool enable, bool useShotRecord)
{
    if (!golfer)
        return;
    if (auto* trigger = golfer->GetComponent<tTWAudioAnimTriggerComponent>())
        trigger->SetEnabled(enable, useShotRecord);
}

void tTWAudioAnimTriggerComponent::SetEnabled(bool enable, bool useShotRecord)
{
    m_enabled = enable ? 1 : 0;
    m_useShotRecord = useShotRecord ? 1 : 0;
    // Enabling again without disabling first does not rearm a trigger that has fired.
    if (!enable) {
        m_fired = 0;
        m_useShotRecord = 0;
    }
}

void tTWAudioAnimTriggerComponent::Poll()
{
    if (!m_enabled || !m_golfer)
        return;
    tTWShotComponent* shot = m_golfer->GetShotComponent();
    const float p = !shot ? 0.0f : m_useShotRecord ? shot->GetShotInstance().m_swingPower : shot->GetPower();
    // Marking it fired without a sound silences the rest of the window, even if the power rises
    // later; a power of 0 leaves the trigger armed.
    if (SwingSoundIsPutter(m_golfer) || (p > 0.0f && p <= 50.0f))
        m_fired = 1;
    tTWAnimComponent* anim = m_golfer->GetAnimComponent();
    if (!anim || anim->GetMarkerCount() < 4)
        return;
    const float t = anim->GetElapsed();
    const float k2 = anim->GetMarker(2);
    const float k3 = anim->GetMarker(3);
    // With markers at 1.0 and 1.4, the sound is due from 1.2 on.
    if (k2 > 0.0f && k3 > 0.0f && k2 + (k3 - k2) * 0.5f <= t && !m_fired) {
        PlaySwingSound();
        m_fired = 1;
    }
}

void tTWAudioAnimTriggerComponent::PlaySwingSound()
{
    if (SwingSoundIsPutter(m_golfer))
        return;
    tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find();
    if (!sound)
        return;
    sound->PlayCue(PXRandom_Int(2) != 0 ? "CLUB_SWING_1" : "CLUB_SWING_2");
}
