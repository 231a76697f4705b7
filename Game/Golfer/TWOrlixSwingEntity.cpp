/*
 * Turns stick movement into a golf swing: pulling back winds a swing position up from 0, pushing
 * forward plays the fore-swing, and the strike takes its power from the highest position kept.
 * StartSwing enters OXReadyForSwing; from there control runs through OXBackSwing, OXForeSwing and
 * OXStrikeBall to Idle, with OXUnwindSwing for a swing that is let go. The zoom states and
 * MoveTarget form a side loop for aiming at the target. The state objects hold no data and work on
 * the entity's swing position, top, hesitation and still time, which Reset clears on each return
 * to address.
 */
#include "Game/Golfer/TWOrlixSwingEntity.h"
#include "Game/HUD/TWHUD.h"

#include "Core/Club.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Golfer/TWPadSwing.h"
#include "Game/Input/TWInput.h"

#include <algorithm>
#include <cmath>

// Each state is a single shared object, so the current state can be recognised by comparing
// pointers, as HandleMessage does with Transition.
#define TWORLIX_STATE(Name)                                                    \
    class tTWOrlixSwingEntityState_##Name : public tTWOrlixSwingEntity::tState { \
    public:                                                                    \
        static tTWOrlixSwingEntityState_##Name* Get()                          \
        {                                                                      \
            static tTWOrlixSwingEntityState_##Name state;                      \
            return &state;                                                     \
        }                                                                      \
        const char* GetName() const override { return #Name; }                \
        void Enter(tTWOrlixSwingEntity* e) override;                           \
        void Exit(tTWOrlixSwingEntity* e) override;                            \
        void Update(tTWOrlixSwingEntity* e, float dt) override;                \
    };

TWORLIX_STATE(Idle)
TWORLIX_STATE(SwapSwingMethod)
TWORLIX_STATE(OXReadyForSwing)
TWORLIX_STATE(OXBackSwing)
TWORLIX_STATE(OXUnwindSwing)
TWORLIX_STATE(OXForeSwing)
TWORLIX_STATE(OXStrikeBall)
TWORLIX_STATE(ZoomToTarget)
TWORLIX_STATE(ZoomFromTarget)
TWORLIX_STATE(MoveTarget)
TWORLIX_STATE(Transition)
#undef TWORLIX_STATE

namespace {

bool OrlixIsPutter(const tClub* club)
{
    return club && club->GetType() == kClubPutter;
}

}  // namespace

tTWOrlixSwingEntity::tTWOrlixSwingEntity(tCGHash name, tTWSwingGolfer* golfer) : tTWSwingEntity(name, golfer)
{
    // The machine starts in Idle and does nothing until StartSwing. ChangeState, GetStateName and
    // HandleMessage test m_machine, so an entity without a control component ignores state
    // changes.
    m_methodId = kMethodOrlix;
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        m_machine = control->AddStateMachine<tTWOrlixSwingEntity>(tCGHash("CON_ORLIX_SWING_STATE_MACHINE"), this,
                                                                  tTWOrlixSwingEntityState_Idle::Get());
}

bool tTWOrlixSwingEntity::HandleMessage(tCGHash id, void* data)
{
    // A reset is honoured in any state, even halfway through a fade.
    if (PadSwing_IsResetMessage(id)) {
        ChangeState(tTWOrlixSwingEntityState_Idle::Get());
        return true;
    }
    // The fade message counts while Transition is current; at other times it falls through to the
    // base class, so somebody else's fade cannot move this swing on.
    if (PadSwing_IsFadeOn(id) && m_machine && m_machine->GetCurrentState() == tTWOrlixSwingEntityState_Transition::Get()) {
        if (m_nextState)
            ChangeState(m_nextState);
        return true;
    }
    return tTWSwingEntity::HandleMessage(id, data);
}

void tTWOrlixSwingEntity::StartSwing()
{
    ChangeState(tTWOrlixSwingEntityState_OXReadyForSwing::Get());
}

void tTWOrlixSwingEntity::ChangeState(tState* state)
{
    if (m_machine)
        m_machine->ChangeState(state);
}

void tTWOrlixSwingEntity::TransitionTo(tState* state)
{
    // Stored first, because Transition itself does not know where to go: HandleMessage reads this
    // when the fade message arrives.
    m_nextState = state;
    ChangeState(tTWOrlixSwingEntityState_Transition::Get());
}

const char* tTWOrlixSwingEntity::GetStateName() const
{
    tState* state = m_machine ? m_machine->GetCurrentState() : nullptr;
    return state ? state->GetName() : "";
}

float tTWOrlixSwingEntity::BackAmount(float x, float y)
{
    // Pulling back is negative y, so the sign is turned round: y = -0.8 gives +0.8. A stick more
    // than twice as far sideways as it is up or down gives 0: x = 0.5, y = -0.2 is sideways
    // because 0.5 exceeds 0.4.
    const float d = -y;
    const float magnitude = std::fabs(x) > 2.0f * std::fabs(y) ? 0.0f : std::fabs(y);
    return d < 0.0f ? -magnitude : magnitude;
}

float tTWOrlixSwingEntity::ForeAmount(float x, float y)
{
    // Unlike BackAmount this uses the stick's full length, so a slanted push keeps its strength: x
    // = 0.6, y = 0.8 gives 1.0. Purely sideways also counts as forward, since y = 0 is not
    // negative.
    const float magnitude = std::sqrt(x * x + y * y);
    return y < 0.0f ? -magnitude : magnitude;
}

float tTWOrlixSwingEntity::MapPhase(float time, bool toBack)
{
    tTWSwingGolfer* golfer = GetGolfer();
    if (!golfer)
        return time;
    // Key 2 is where the back-swing ends and the fore-swing begins. A time already on the wanted
    // side is returned unchanged; one on the other side is mapped to its counterpart. With the key
    // at 1.0 and toBack set, 0.7 stays 0.7 and 1.3 goes through "BackPhase". If the mapping fails,
    // the original time is used.
    const float top = golfer->GetAnimationKey(2);
    if (toBack ? time < top : time >= top)
        return time;
    float mapped = time;
    return golfer->MapAnimationTime(toBack ? "BackPhase" : "ForePhase", time, &mapped) ? mapped : time;
}

void tTWOrlixSwingEntity::ReadStick(float* x, float* y, int32_t index)
{
    *x = *y = 0.0f;
    tTWInput* input = GetGolfer() ? GetGolfer()->GetInput() : nullptr;
    if (input)
        input->GetStick(index, x, y);
    // A value that is not a number would pass straight through the clamps in UpdateStance and stay
    // in the golfer's inputs, so a bad reading becomes a centred stick.
    if (!std::isfinite(*x) || !std::isfinite(*y))
        *x = *y = 0.0f;
}

// Moves the swing position towards w, a share of the full swing from 0 to 1, at a fixed speed, and
// sets the back-swing animation to match. Passing 0 unwinds at that same speed.
void tTWOrlixSwingEntity::DriveSwing(float w, float dt)
{
    tTWSwingGolfer* golfer = GetGolfer();
    if (!golfer)
        return;
    const float m1 = golfer->GetAnimationKey(1);
    const float m2 = golfer->GetAnimationKey(2);
    const float span = m2 - m1;
    const float frames = golfer->GetAnimationRate() * span;
    // An animation without a back-swing span (no key times) has nothing to
    // wind: the swing runs on the power-bar time alone, at factor 1, and the
    // animation is left where it is.
    const bool hasSpan = m1 >= 0.0f && span > 0.0f && frames > 0.0f && std::isfinite(frames);
    // The defaults hold unless SwingEntity_GetPowerbarSpeed writes other values for this club and
    // shot type.
    float time = kPowerbarDefaultTime;
    float speed = kPowerbarDefaultAnimSpeed;
    SwingEntity_GetPowerbarSpeed(0, GetCurrentClub(), golfer->GetShotType(), &time, &speed);
    float period = hasSpan ? frames : time;
    float factor = 1.0f;
    // A power-bar time longer than the animation sets the pace. With 800 ms of animation, a time
    // of 1000 and a speed of 1, the factor is 1000 * 1 / 800 = 1.25, so the animation reaches its
    // top at position 0.8 and waits there. At speed 0.5, below 800 / 1000, the factor is 1 and the
    // animation stretches over the whole second.
    if (hasSpan && time > frames) {
        period = time;
        factor = speed > frames / time ? time * speed / frames : 1.0f;
    }
    // Written this way round so that a period that is not a number is refused along with zero and
    // negative ones, before the division below.
    if (!(period > 0.0f))
        return;
    // Time spent holding a fully wound swing is hesitation, which DoStrike turns into lost tempo.
    // Unwinding passes w = 0 and is not counted here.
    if (w > 0.0f && w <= m_swingPosition)
        m_hesitation += dt * 1000.0f;
    // With dt = 0.016 and a period of 800 the step is 0.02, so a full wind takes 50 updates. The
    // clamp shortens the last step to end on w, which gives exactly 0 when unwinding, as
    // OXUnwindSwing's test needs.
    const float step = dt * 1000.0f / period;
    m_swingPosition += std::clamp(w - m_swingPosition, -step, step);
    golfer->UpdatePose(true);
    // The limit at key 2 keeps a factor above 1 from running the back-swing past its top.
    if (hasSpan)
        golfer->SetAnimationTime(std::min(m1 + (m2 - m1) * m_swingPosition * factor, m2));
}

void tTWOrlixSwingEntity::DoStrike()
{
    // Clearing the position does not cost any power, because the power comes from m_top.
    m_swingPosition = 0.0f;
    tTWSwingGolfer* golfer = GetGolfer();
    if (!OrlixIsPutter(GetCurrentClub())) {
        // Hesitation lowers tempo from 100 to 50 over half a second and no further. At 250 ms the
        // tempo is 75, and a top of 0.8 then gives a power of 60. A putt ignores hesitation, so
        // the same top gives 80.
        const float t = std::clamp(m_hesitation / 500.0f, 0.0f, 1.0f);
        m_tempo = 100.0f + (50.0f - 100.0f) * t;
        m_power = m_top * 100.0f * m_tempo / 100.0f;
        if (golfer)
            golfer->SetShotShapeInput(GetStickDeviation());
    } else {
        m_tempo = 100.0f;
        m_power = m_top * 100.0f;
    }
    if (!golfer)
        return;
    // Aim and power must be on the golfer before Strike is called.
    golfer->SetShotAimAngle(golfer->GetAimAngle());
    golfer->SetShotPower(m_power);
    ++m_strikes;
    golfer->Strike();
}

void tTWOrlixSwingEntity::UpdateHud()
{
    // Position and top are shown as percentages. After a strike the level drops to 0 while the
    // indicator keeps the top until the next Reset.
    m_hud.powerLevel = m_swingPosition * 100.0f;
    m_hud.powerIndicator = m_top * 100.0f;
    m_hud.innerZone = 5.0f;
    m_hud.outerZone = 25.0f;
    m_hud.generalPower = m_hud.powerLevel;
    TWHUD_SwingFrame(this);
}

void tTWOrlixSwingEntity::UpdateStance(float dt)
{
    tTWSwingGolfer* golfer = GetGolfer();
    if (!golfer || !golfer->GetInput())
        return;
    // Loft is held at zero for every club here. A putter also has its path, offset and face
    // zeroed, so a stance set with another club does not carry over to a putt.
    golfer->SetLoftInput(0.0f);
    if (OrlixIsPutter(GetCurrentClub())) {
        golfer->SetPathInput(0.0f);
        golfer->SetBallOffset(0.0f);
        golfer->SetFaceInput(0.0f);
        return;
    }
    float x0, y0, x1, y1;
    ReadStick(&x0, &y0, 0);
    ReadStick(&x1, &y1, 1);
    // The sticks move these values at a rate and do not set them directly. A full stick takes the
    // ball offset or path from 0 to 1 in one second, and the face in half that time.
    golfer->SetBallOffset(std::clamp(golfer->GetBallOffset() + dt * y1, -1.0f, 1.0f));
    golfer->SetPathInput(std::clamp(golfer->GetPathInput() - dt * x1, -1.0f, 1.0f));
    golfer->SetFaceInput(std::clamp(golfer->GetFaceInput() - 2.0f * dt * x0, -1.0f, 1.0f));
    m_hud.stanceBallOffset = golfer->GetBallOffset();
    m_hud.stancePath = golfer->GetPathInput();
}

void tTWOrlixSwingEntity::AimStep()
{
    if (tTWSwingGolfer* golfer = GetGolfer()) {
        golfer->FaceAim();
        golfer->UpdatePose(true);
    }
}

// Returns true once the swap is under way. Callers must then make no other state change in that
// update, as it would replace Transition and drop the swap.
bool tTWOrlixSwingEntity::TrySwap()
{
    if (!IsButton1Pressed())
        return false;
    TransitionTo(tTWOrlixSwingEntityState_SwapSwingMethod::Get());
    return true;
}

void tTWOrlixSwingEntity::Reset()
{
    // Called from OXReadyForSwing's Enter and not from OXBackSwing's, so a swing resumed after a
    // partial unwind keeps its top and hesitation.
    m_hesitation = m_top = m_swingPosition = m_stillTime = 0.0f;
    SetBackSwingStick(0.0f);
    SetForeSwingStick(0.0f);
}

// ---- States -----------------------------------------------------------------

void tTWOrlixSwingEntityState_Idle::Enter(tTWOrlixSwingEntity* e)
{
    e->SetAtTargetView(false);
}
void tTWOrlixSwingEntityState_Idle::Exit(tTWOrlixSwingEntity*) {}
void tTWOrlixSwingEntityState_Idle::Update(tTWOrlixSwingEntity*, float) {}

void tTWOrlixSwingEntityState_SwapSwingMethod::Enter(tTWOrlixSwingEntity*) {}
void tTWOrlixSwingEntityState_SwapSwingMethod::Exit(tTWOrlixSwingEntity*) {}
void tTWOrlixSwingEntityState_SwapSwingMethod::Update(tTWOrlixSwingEntity* e, float)
{
    // This state is reached once the fade has covered the picture. The entity goes to Idle before
    // the golfer swaps, so it is not left in a swing state afterwards.
    e->ChangeState(tTWOrlixSwingEntityState_Idle::Get());
    if (e->GetGolfer())
        e->GetGolfer()->SwapSwing();
}

void tTWOrlixSwingEntityState_OXReadyForSwing::Enter(tTWOrlixSwingEntity* e)
{
    PadSwing_ResetFadeRequest(e);
    tTWSwingGolfer* golfer = e->GetGolfer();
    if (golfer) {
        golfer->ActivateCamera("CaddyCamera");
        // An animation already running as "BackSwing" is not restarted, which matters when coming
        // back from an unwind or a target view.
        if (!golfer->IsAnimationPlaying("BackSwing"))
            golfer->PlayAnimation("BackSwing", 0.0f);
        golfer->SetAnimationHeld(true);
        golfer->UpdatePose(true);
        golfer->SetStanceLocked(false);
        golfer->SetGameSwingFlag(false);
    }
    // Each state that switches the stick mapping off in Enter switches it back on in Exit, so any
    // way out, including a reset, restores it.
    PadSwing_SetStickMapping(e->GetGolfer(), false);
    e->Reset();
    e->SetHudPanels(15);
    SwingEntity_SetTraceLines(0, 0);
    PadSwing_SendToShaper("MSG_SHAPER_ACTIVATE");
    e->SetAtGolferView(true);
    e->SetAtTargetView(false);
}
void tTWOrlixSwingEntityState_OXReadyForSwing::Exit(tTWOrlixSwingEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
}
void tTWOrlixSwingEntityState_OXReadyForSwing::Update(tTWOrlixSwingEntity* e, float dt)
{
    tTWSwingGolfer* golfer = e->GetGolfer();
    if (golfer) {
        // Keeps the animation between 0 and its first key while the golfer stands at address. A
        // negative key is treated as 0.
        const float start = std::max(0.0f, golfer->GetAnimationKey(0));
        const float t = golfer->GetAnimationTime();
        if (t > start)
            golfer->SetAnimationTime(start);
        else if (t < 0.0f)
            golfer->SetAnimationTime(0.0f);
    }
    e->AimStep();
    float x, y;
    e->ReadStick(&x, &y);
    e->UpdateClubSelection();
    if (golfer)
        golfer->AimTargetWithStick();
    e->UpdateHud();
    e->UpdateStance(dt);
    if (e->IsBackPressed()) {
        // ZoomFromTarget reads this to find its way back. The tests in this chain are in order of
        // priority, so a button press wins over a pull of the stick in the same update.
        e->SetZoomReturnState(tTWOrlixSwingEntityState_OXReadyForSwing::Get());
        e->ChangeState(tTWOrlixSwingEntityState_ZoomToTarget::Get());
    } else if (e->TrySwap()) {
    } else if (e->IsButton3Pressed()) {
        if (golfer)
            golfer->NextShotType();
    } else if (e->IsButton4Pressed()) {
        if (golfer)
            golfer->ResetAim();
    } else if (tTWOrlixSwingEntity::BackAmount(x, y) >= 0.1f) {
        e->ChangeState(tTWOrlixSwingEntityState_OXBackSwing::Get());
    }
}

void tTWOrlixSwingEntityState_OXBackSwing::Enter(tTWOrlixSwingEntity* e)
{
    tTWSwingGolfer* golfer = e->GetGolfer();
    float x, y;
    e->ReadStick(&x, &y);
    e->SetBackSwingStick(x);
    if (golfer) {
        golfer->SetStanceLocked(true);
        // A swing resumed after a short unwind may still be on "ForeSwing". Its time is read and
        // mapped before PlayAnimation replaces the clip, so the back-swing picks up at the
        // matching pose.
        if (golfer->IsAnimationPlaying("ForeSwing")) {
            const float t = e->MapPhase(golfer->GetAnimationTime(), true);
            golfer->PlayAnimation("BackSwing", 50.0f);
            golfer->SetAnimationHeld(true);
            golfer->SetAnimationTime(t);
        } else if (!golfer->IsAnimationPlaying("BackSwing")) {
            golfer->PlayAnimation("BackSwing", 50.0f);
        }
        golfer->SetAnimationSecondFlag(false);
        golfer->SetAnimationHeld(true);
        golfer->UpdatePose(true);
        golfer->SetAnimationHeld(false);
        // The triggers stay on when this state is left, so they carry into a fore-swing that
        // follows directly. The Exits of OXUnwindSwing and OXForeSwing turn them off.
        golfer->SetAudioTriggersEnabled(true);
        golfer->SetGameSwingFlag(true);
    }
    e->SetHudPanels(9);
    PadSwing_SendToShaper("MSG_SHAPER_DEACTIVATE");
    PadSwing_SetStickMapping(e->GetGolfer(), false);
}
void tTWOrlixSwingEntityState_OXBackSwing::Exit(tTWOrlixSwingEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
}
void tTWOrlixSwingEntityState_OXBackSwing::Update(tTWOrlixSwingEntity* e, float dt)
{
    float x, y;
    e->ReadStick(&x, &y);
    // Passing 0 for x drops BackAmount's sideways test, so a stick that drifts aside keeps
    // winding: x = 0.9, y = -0.4 counts as 0.4 here and not as 0.
    const float b = tTWOrlixSwingEntity::BackAmount(0.0f, y);
    if (b > 0.1f)
        e->DriveSwing(e->GetMaxPower() / 100.0f, dt);
    else if (b > 0.0f)
        e->DriveSwing(0.0f, dt);
    // The top follows the highest position, so the slight unwinding that a weak pull causes does
    // not lower the power.
    e->SetTop(std::max(e->GetTop(), e->GetSwingPosition()));
    e->UpdateHud();
    if (b < -0.1f) {
        e->ChangeState(tTWOrlixSwingEntityState_OXForeSwing::Get());
    } else if (std::fabs(b) <= 0.1f) {
        // The stick must rest near the centre for 100 ms before the swing unwinds. This leaves
        // time to pass through the centre from pull to push; at 20 ms per update the fifth one
        // gives up.
        e->StillTime() += dt * 1000.0f;
        if (e->StillTime() >= 100.0f)
            e->ChangeState(tTWOrlixSwingEntityState_OXUnwindSwing::Get());
    } else {
        e->StillTime() = 0.0f;
    }
}

void tTWOrlixSwingEntityState_OXUnwindSwing::Enter(tTWOrlixSwingEntity* e)
{
    if (tTWSwingGolfer* golfer = e->GetGolfer()) {
        const float t = golfer->GetAnimationTime();
        // Past key 2 the golfer is already in the fore-swing, so the animation is moved to the
        // matching back-swing time before it runs backwards.
        if (t > golfer->GetAnimationKey(2)) {
            const float back = e->MapPhase(t, true);
            golfer->PlayAnimation("BackSwing", 250.0f);
            golfer->SetAnimationTime(back);
        }
        golfer->SetAnimationSecondFlag(true);
    }
    PadSwing_SetStickMapping(e->GetGolfer(), false);
}
void tTWOrlixSwingEntityState_OXUnwindSwing::Exit(tTWOrlixSwingEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
    if (e->GetGolfer())
        e->GetGolfer()->SetAudioTriggersEnabled(false);
}
void tTWOrlixSwingEntityState_OXUnwindSwing::Update(tTWOrlixSwingEntity* e, float dt)
{
    if (e->GetGolfer())
        e->GetGolfer()->UpdatePose(true);
    e->UpdateHud();
    // Fully unwound means back to address, where Enter clears what is left of the attempt.
    if (e->GetSwingPosition() <= 0.0f) {
        e->ChangeState(tTWOrlixSwingEntityState_OXReadyForSwing::Get());
        return;
    }
    e->DriveSwing(0.0f, dt);
    // The top follows the position down, unlike in OXBackSwing. A swing wound to 0.9 and let down
    // to 0.4 before the push strikes from 0.4. The time spent here also adds to hesitation,
    // lowering the tempo.
    e->SetTop(e->GetSwingPosition());
    e->AddHesitation(dt * 1000.0f);
    float x, y;
    e->ReadStick(&x, &y);
    if (tTWOrlixSwingEntity::BackAmount(x, y) >= 0.1f)
        e->ChangeState(tTWOrlixSwingEntityState_OXBackSwing::Get());
    else if (tTWOrlixSwingEntity::ForeAmount(x, y) >= 0.1f)
        e->ChangeState(tTWOrlixSwingEntityState_OXForeSwing::Get());
}

void tTWOrlixSwingEntityState_OXForeSwing::Enter(tTWOrlixSwingEntity* e)
{
    float x, y;
    e->ReadStick(&x, &y);
    e->SetForeSwingStick(x);
    if (tTWSwingGolfer* golfer = e->GetGolfer()) {
        // The current time is read and mapped before the clip changes, so the fore-swing starts
        // from the pose the back-swing reached.
        const float t0 = e->MapPhase(golfer->GetAnimationTime(), false);
        // The blend is no longer than the time left until key 3, where the ball is struck: 150
        // left gives 150, and 500 is capped at 200.
        const float v = std::min(golfer->GetAnimationRate() * (golfer->GetAnimationKey(3) - t0), 200.0f);
        golfer->SetAnimationHeld(true);
        golfer->PlayAnimation("ForeSwing", v);
        golfer->SetAnimationTime(t0);
    }
    e->StillTime() = 0.0f;
    PadSwing_SetStickMapping(e->GetGolfer(), false);
}
void tTWOrlixSwingEntityState_OXForeSwing::Exit(tTWOrlixSwingEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
    if (e->GetGolfer())
        e->GetGolfer()->SetAudioTriggersEnabled(false);
}
void tTWOrlixSwingEntityState_OXForeSwing::Update(tTWOrlixSwingEntity* e, float)
{
    float x, y;
    e->ReadStick(&x, &y);
    tTWSwingGolfer* golfer = e->GetGolfer();
    if (golfer)
        golfer->UpdatePose(true);
    e->UpdateHud();
    // The strike is tested before the stick, so letting go in the very update that reaches key 3
    // still hits. Before that point the push must be held, or the swing unwinds. Without a golfer
    // the state moves on, as no animation could end it.
    if (!golfer || golfer->HasAnimationReachedKey(3)) {
        e->ChangeState(tTWOrlixSwingEntityState_OXStrikeBall::Get());
    } else if (tTWOrlixSwingEntity::ForeAmount(x, y) < 0.1f) {
        golfer->SetAnimationHeld(true);
        e->ChangeState(tTWOrlixSwingEntityState_OXUnwindSwing::Get());
    } else {
        e->StillTime() = 0.0f;
    }
}

void tTWOrlixSwingEntityState_OXStrikeBall::Enter(tTWOrlixSwingEntity* e)
{
    // Striking in Enter makes it happen once per entry; the first Update then hands over to
    // WatchShot and goes to Idle.
    e->DoStrike();
    e->SetHudPanels(0);
    SwingEntity_SetTraceLines(2, -1);
}
void tTWOrlixSwingEntityState_OXStrikeBall::Exit(tTWOrlixSwingEntity*) {}
void tTWOrlixSwingEntityState_OXStrikeBall::Update(tTWOrlixSwingEntity* e, float)
{
    tTWSwingGolfer* golfer = e->GetGolfer();
    if (golfer)
        golfer->UpdatePose(true);
    e->UpdateHud();
    if (golfer)
        golfer->WatchShot();
    e->ChangeState(tTWOrlixSwingEntityState_Idle::Get());
}

namespace {

// Club, stick aim and HUD: what the target views do each frame.
void OrlixTargetStep(tTWOrlixSwingEntity* e)
{
    e->UpdateClubSelection();
    if (e->GetGolfer())
        e->GetGolfer()->AimTargetWithStick();
    e->UpdateHud();
}

}  // namespace

void tTWOrlixSwingEntityState_ZoomToTarget::Enter(tTWOrlixSwingEntity* e)
{
    SwingEntity_SetTraceLines(-1, 1);
    if (e->GetGolfer())
        e->GetGolfer()->ActivateCamera("TargetCamera");
    e->SetHudPanels(4);
    e->SetAtGolferView(false);
}
void tTWOrlixSwingEntityState_ZoomToTarget::Exit(tTWOrlixSwingEntity* e)
{
    // Set however the zoom ends, even when it is cut short. Enter of ZoomFromTarget,
    // OXReadyForSwing and Idle clears it again.
    e->SetAtTargetView(true);
}
void tTWOrlixSwingEntityState_ZoomToTarget::Update(tTWOrlixSwingEntity* e, float)
{
    e->AimStep();
    if (e->TrySwap())
        return;
    // Pressing either button mid-zoom turns the camera round without waiting for it to arrive.
    if (e->IsBackPressed() || e->IsConfirmPressed()) {
        e->ChangeState(tTWOrlixSwingEntityState_ZoomFromTarget::Get());
        return;
    }
    OrlixTargetStep(e);
    // The camera call reports when the zoom is complete. Without a golfer there is nothing to wait
    // for, so the state moves on at once.
    if (!e->GetGolfer() || e->GetGolfer()->ZoomCameraToTarget())
        e->ChangeState(tTWOrlixSwingEntityState_MoveTarget::Get());
}

void tTWOrlixSwingEntityState_MoveTarget::Enter(tTWOrlixSwingEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), false);
}
void tTWOrlixSwingEntityState_MoveTarget::Exit(tTWOrlixSwingEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
}
void tTWOrlixSwingEntityState_MoveTarget::Update(tTWOrlixSwingEntity* e, float)
{
    e->AimStep();
    if (e->TrySwap())
        return;
    // A change of shot type takes the whole update; club choice and aiming resume on the next.
    if (e->IsButton3Pressed()) {
        if (e->GetGolfer())
            e->GetGolfer()->NextShotType();
    } else if (e->IsBackPressed() || e->IsConfirmPressed()) {
        e->ChangeState(tTWOrlixSwingEntityState_ZoomFromTarget::Get());
    } else {
        OrlixTargetStep(e);
    }
}

void tTWOrlixSwingEntityState_ZoomFromTarget::Enter(tTWOrlixSwingEntity* e)
{
    SwingEntity_SetTraceLines(-1, 0);
    e->SetAtTargetView(false);
}
void tTWOrlixSwingEntityState_ZoomFromTarget::Exit(tTWOrlixSwingEntity* e)
{
    e->SetAtGolferView(true);
}
void tTWOrlixSwingEntityState_ZoomFromTarget::Update(tTWOrlixSwingEntity* e, float)
{
    e->AimStep();
    if (e->TrySwap())
        return;
    if (e->IsBackPressed() || e->IsConfirmPressed()) {
        e->ChangeState(tTWOrlixSwingEntityState_ZoomToTarget::Get());
        return;
    }
    OrlixTargetStep(e);
    if (!e->GetGolfer() || e->GetGolfer()->ZoomCameraFromTarget()) {
        // OXReadyForSwing is the fallback when no return state was stored.
        tTWOrlixSwingEntity::tState* back = e->GetZoomReturnState();
        e->ChangeState(back ? back : tTWOrlixSwingEntityState_OXReadyForSwing::Get());
    }
}

void tTWOrlixSwingEntityState_Transition::Enter(tTWOrlixSwingEntity* e)
{
    // Transition waits with an empty Update. HandleMessage ends it when the fade message arrives,
    // and a reset ends it early; in both cases Exit withdraws the fade request.
    PadSwing_RequestFade(e, true);
}
void tTWOrlixSwingEntityState_Transition::Exit(tTWOrlixSwingEntity* e)
{
    PadSwing_ResetFadeRequest(e);
}
void tTWOrlixSwingEntityState_Transition::Update(tTWOrlixSwingEntity*, float) {}
