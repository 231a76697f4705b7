/*
 * Drives a stick-controlled golf swing as a state machine whose states hold no data; the swing's
 * values live in the entity. StartSwing passes through ResetSwing to ReadyForSwing, from where
 * pulling the stick leads to BackSwing, reversing it to ForeSwing and reaching the ball to
 * StrikeBall. In both swing states ReadSticks must run first, since SwingUpdate moves face and
 * club towards the stick's targets, which AnimationSync and UpdateHud then show. DoStrike turns
 * the recorded top, hesitation, follow-through and face speed into shot power. Putts end through
 * WatchPutt and a fade, other shots through FollowThru to Idle.
 */
#include "Game/Golfer/TWVelstraEntity.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/HUD/TWHUD.h"

#include "Core/Club.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWPadSwing.h"
#include "Game/Input/TWInput.h"

#include <algorithm>
#include <cmath>

// Each state is one function-local static shared by all entities, so anything that belongs to a
// single swing has to be stored in the entity passed to Enter, Exit and Update. Having one
// instance also lets HandleMessage recognise a state by comparing pointers.
#define TWVELSTRA_STATE(Name)                                                \
    class tTWVelstraEntityState_##Name : public tTWVelstraEntity::tState {   \
    public:                                                                  \
        static tTWVelstraEntityState_##Name* Get()                           \
        {                                                                    \
            static tTWVelstraEntityState_##Name state;                       \
            return &state;                                                   \
        }                                                                    \
        const char* GetName() const override { return #Name; }              \
        void Enter(tTWVelstraEntity* e) override;                            \
        void Exit(tTWVelstraEntity* e) override;                             \
        void Update(tTWVelstraEntity* e, float dt) override;                 \
    };

TWVELSTRA_STATE(Idle)
TWVELSTRA_STATE(ResetSwing)
TWVELSTRA_STATE(Transition)
TWVELSTRA_STATE(SwapSwingMethod)
TWVELSTRA_STATE(ReadyForSwing)
TWVELSTRA_STATE(GolferLookUp)
TWVELSTRA_STATE(GolferView)
TWVELSTRA_STATE(GolferLookDown)
TWVELSTRA_STATE(BackSwing)
TWVELSTRA_STATE(ForeSwing)
TWVELSTRA_STATE(StrikeBall)
TWVELSTRA_STATE(FollowThru)
TWVELSTRA_STATE(WatchPutt)
TWVELSTRA_STATE(ExitVelstra)
#undef TWVELSTRA_STATE

namespace {

// A magnitude below 1e-6 is 0.
float VelstraTiny(float v)
{
    return std::fabs(v) < 1e-6f ? 0.0f : v;
}

// t is not clamped: ComputeStrike relies on a negative t to go below a, so (95, 105, -1) gives 85.
float VelstraLerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

}  // namespace

tTWVelstraEntity::tTWVelstraEntity(tCGHash name, tTWSwingGolfer* golfer) : tTWSwingEntity(name, golfer)
{
    m_methodId = kMethodVelstra;
    // Without a control component no machine is added; the uses of m_machine test it, so
    // StartSwing and the other state changes then do nothing.
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        m_machine = control->AddStateMachine<tTWVelstraEntity>(tCGHash("CON_VELSTRA_STATE_MACHINE"), this,
                                                               tTWVelstraEntityState_Idle::Get());
}

bool tTWVelstraEntity::HandleMessage(tCGHash id, void* data)
{
    // A reset goes to Idle from whatever state is current, even in the middle of a swing or a
    // fade.
    if (PadSwing_IsResetMessage(id)) {
        ChangeState(tTWVelstraEntityState_Idle::Get());
        return true;
    }
    // The fade message is what moves Transition and ExitVelstra on, since their Update methods
    // never change state. In any other state it falls through to the base class.
    if (PadSwing_IsFadeOn(id) && m_machine) {
        tState* state = m_machine->GetCurrentState();
        if (state == tTWVelstraEntityState_ExitVelstra::Get()) {
            TransitionTo(tTWVelstraEntityState_Idle::Get());
            return true;
        }
        if (state == tTWVelstraEntityState_Transition::Get()) {
            // With no next state stored the message is still consumed, and the machine stays in
            // Transition.
            if (m_nextState)
                ChangeState(m_nextState);
            return true;
        }
    }
    return tTWSwingEntity::HandleMessage(id, data);
}

void tTWVelstraEntity::StartSwing()
{
    ChangeState(tTWVelstraEntityState_ResetSwing::Get());
}

void tTWVelstraEntity::ChangeState(tState* state)
{
    if (m_machine)
        m_machine->ChangeState(state);
}

// Changes state behind a fade: the target is parked in m_nextState, Transition asks for the fade
// on entry, and HandleMessage enters the target when the fade message arrives. A second call
// before that replaces the parked target.
void tTWVelstraEntity::TransitionTo(tState* state)
{
    m_nextState = state;
    ChangeState(tTWVelstraEntityState_Transition::Get());
}

const char* tTWVelstraEntity::GetStateName() const
{
    tState* state = m_machine ? m_machine->GetCurrentState() : nullptr;
    return state ? state->GetName() : "";
}

// Gives the share of full face power a club has when the face is not moving at impact.
// ComputeStrike blends from this towards 105, so a driver at 0.9 ranges from 90 to 105 and depends
// more on face speed than a club at 1.0.
float tTWVelstraEntity::ClubFactor(const tClub* club)
{
    if (!club)
        return 1.0f;
    switch (club->GetType()) {
    case kClubIron: {
        const int32_t n = club->GetClubNumber();
        if (n >= 1 && n <= 4)
            return 0.9f;
        if (n >= 5 && n <= 7)
            return 0.95f;
        if (n == 8 || n == 9)
            return 0.97f;
        // Irons with any other number, including 0 or less, are not reduced.
        return 1.0f;
    }
    case kClubRescueWood:
    case kClubWood:
    case kClubDriver:
        return 0.9f;
    default:
        return 1.0f;
    }
}

float tTWVelstraEntity::BangBang(float v, float a, float d, float r, float step, float limit)
{
    float acceleration;
    if (!(v * r < 0.0f) && std::fabs(r) >= v * v / (2.0f * std::fabs(d)))
        acceleration = r > 0.0f ? a : -a;
    else
        acceleration = v < 0.0f ? d : -d;
    const float speed = std::clamp(v + acceleration * step, -limit, limit);
    return VelstraTiny(speed);
}

// Multiplies four parts into the shot power, each as a percentage. For a top of 0.8, 250 ms of
// hesitation, a full stick, a still face and a club factor of 0.9, tempo is 75, follow-through 100
// and face power 90, so power is 80 * 0.75 * 1 * 0.9 = 54.
tTWVelstraEntity::tStrike tTWVelstraEntity::ComputeStrike(float top, float hesitation, float swingX, float faceSpeed,
                                                          float clubFactor, bool putter, float loftInput)
{
    tStrike s{};
    // Hesitation is in milliseconds; from 500 up the tempo stays at its floor of 50.
    const float t = std::clamp(hesitation / 500.0f, 0.0f, 1.0f);
    s.followThrough = std::fabs(swingX) * 100.0f;
    s.loft = loftInput;
    if (!putter) {
        s.tempo = VelstraLerp(100.0f, 50.0f, t);
        // FaceStep keeps the speed within the limit, so this lies between -1 and 1. Turning the
        // face towards negative gives a positive rate and more power; turning it the other way
        // takes power off, below the club's own factor.
        s.faceRate = -faceSpeed / kFaceSpeedLimit;
        s.facePower = VelstraLerp(clubFactor * 100.0f, 105.0f, s.faceRate);
        // The square root makes even a slow face turn flatten the loft input noticeably: a rate of
        // 0.25 already halves it, and a rate of 1 or -1 removes it.
        s.loft = VelstraLerp(loftInput, 0.0f, std::sqrt(std::fabs(s.faceRate)));
    } else {
        // For a putter only the top and the follow-through count, because these three percentages
        // become neutral.
        s.tempo = s.faceRate = s.facePower = 100.0f;
    }
    s.power = top * 100.0f * (s.tempo / 100.0f) * (s.followThrough / 100.0f) * (s.facePower / 100.0f);
    return s;
}

void tTWVelstraEntity::ReadSticks()
{
    m_stick0x = m_stick0y = m_stick1x = m_stick1y = 0.0f;
    tTWInput* input = GetGolfer() ? GetGolfer()->GetInput() : nullptr;
    if (input) {
        input->GetStick(0, &m_stick0x, &m_stick0y);
        input->GetStick(1, &m_stick1x, &m_stick1y);
    }
    // One bad axis discards the whole stick, so a NaN cannot get into the positions and speeds
    // that are carried from frame to frame.
    if (!std::isfinite(m_stick0x) || !std::isfinite(m_stick0y))
        m_stick0x = m_stick0y = 0.0f;
    if (!std::isfinite(m_stick1x) || !std::isfinite(m_stick1y))
        m_stick1x = m_stick1y = 0.0f;
    // Mirroring x here lets the rest of the swing code treat both hands alike: positive swing is
    // always the back swing. UpdateHud mirrors the face back for display.
    if (GetGolfer() && GetGolfer()->IsLeftHanded()) {
        m_stick0x = -m_stick0x;
        m_stick1x = -m_stick1x;
    }
    m_swingX = m_stick0x;
    m_swingY = m_stick0y;
    m_faceTarget = m_stick1x;
    m_swingVertical = -m_stick0y;
    // A mostly vertical stick counts as no swing, which lets Drift use it for the face input
    // without starting a back swing. For example x = 0.3 with y = 0.7 gives 0, while x = 0.4 with
    // y = 0.7 keeps its 0.4.
    if (std::fabs(m_swingVertical) > 2.0f * std::fabs(m_swingX))
        m_swingX = 0.0f;
    m_swingValue = m_swingX;
}

// Moves the face one substep towards the second stick. s is the fraction of the frame to cover, so
// callers run it five times with 0.2 to integrate a whole dt in finer steps.
void tTWVelstraEntity::FaceStep(float s, float dt)
{
    const float step = s * dt;
    const float r = m_faceTarget - m_face;
    m_faceSpeed = BangBang(m_faceSpeed, kFaceAcceleration, kFaceAcceleration, r, step, kFaceSpeedLimit);
    m_face = VelstraTiny(std::clamp(m_face + m_faceSpeed * step, -1.0f, 1.0f));
    // BangBang never applies zero acceleration, so the face would keep jittering around the
    // centre; inside this small zone it is put to rest instead.
    if (std::fabs(m_face) < 0.01f && std::fabs(m_faceTarget) < 0.01f)
        m_face = m_faceSpeed = 0.0f;
    if (GetGolfer())
        GetGolfer()->SetLoftInput(m_face);
}

// Moves the club one substep towards the stick. Position 0 is the ball and positive values are the
// back swing; the target scales with the club's maximum power, so 110 lets a full stick reach 1.1.
// On the fore swing the stick is negative, which puts the target beyond the ball and keeps the
// club moving fast through it.
void tTWVelstraEntity::ClubStep(float s, float dt, bool backSwing)
{
    const float step = s * dt;
    const float m = GetMaxPower() / 100.0f;
    const float target = m * m_swingValue;
    const float r = target - m_clubPosition;
    float time = kPowerbarDefaultTime;
    SwingEntity_GetPowerbarSpeed(0, GetCurrentClub(), GetGolfer() ? GetGolfer()->GetShotType() : 3, &time, nullptr);
    // The time is in milliseconds, so this is full swings per second. The fore swing may run 2.5
    // times as fast.
    const float speed = 1000.0f / time;
    const float w = backSwing ? speed : 2.5f * speed;
    const float acceleration = backSwing ? 5.0f : 10.0f;
    // The stick's deflection sets the top speed between half of w and all of it. With a time of
    // 1000 a fore swing is limited to 1.25 near centre and 2.5 at full stick.
    const float limit = w / 2.0f + std::fabs(m_swingValue) * w / 2.0f;
    m_clubSpeed = BangBang(m_clubSpeed, acceleration, 10.0f, r, step, limit);
    // Time spent with the club already caught up with the stick counts as hesitation, which
    // ComputeStrike turns into lost tempo.
    if (std::fabs(r) < kNear)
        m_hesitation += dt * 1000.0f * s;
    m_clubPosition = VelstraTiny(std::clamp(m_clubPosition + m_clubSpeed * step, -m, m));
    if (backSwing)
        m_clubPosition = std::fabs(m_clubPosition);
}

// Integrates one frame as five substeps and stops early when the swing turns round or is about to
// reach the ball, so that the calling state sees the situation at that point.
void tTWVelstraEntity::SwingUpdate(float dt, bool backSwing)
{
    for (int i = 0; i < 5; ++i) {
        const float p = m_clubPosition;
        FaceStep(0.2f, dt);
        ClubStep(0.2f, dt, backSwing);
        if (backSwing) {
            // Stores the position before the substep. When the club then drops, say from 0.80 to
            // 0.79, the break keeps 0.80 as the top; another substep would overwrite it with the
            // lower value. BackSwing detects the reversal by this same difference.
            m_top = p;
            if (m_clubPosition < 0.0f)
                m_clubPosition = 0.0f;
            if (m_top > m_clubPosition)
                break;
        } else if (p < m_clubPosition || m_clubPosition + m_clubSpeed * dt < 0.01f) {
            break;
        }
    }
}

void tTWVelstraEntity::AnimationSync()
{
    tTWSwingGolfer* golfer = GetGolfer();
    if (!golfer)
        return;
    const float m1 = golfer->GetAnimationKey(1);
    const float m2 = golfer->GetAnimationKey(2);
    if (m1 < 0.0f || m2 < 0.0f)
        return;
    const float scale = std::max(0.0f, golfer->GetShotTypeScale());
    const tClub* club = GetCurrentClub();
    float k;
    if (!club || club->GetType() != kClubPutter) {
        k = std::max(0.0f, VelstraLerp(m1, m2, m_clubPosition) * std::sqrt(scale));
    } else {
        const float span = m2 - m1;
        float time = kPowerbarDefaultTime;
        float animSpeed = kPowerbarDefaultAnimSpeed;
        SwingEntity_GetPowerbarSpeed(0, club, golfer->GetShotType(), &time, &animSpeed);
        // For putts the position is rescaled by the ratio of the powerbar's animation length to
        // the clip's length, and the result is capped at key 2. An empty or reversed span skips
        // the ratio, which also avoids dividing by zero.
        const float frames = golfer->GetAnimationRate() * span;
        const float f = frames > 0.0f ? animSpeed * time / frames : 1.0f;
        k = std::min(VelstraLerp(m1, m2, m_clubPosition * f * std::pow(scale, 0.25f)), m2);
    }
    if (std::isfinite(k))
        golfer->SetAnimationTime(k);
}

// Adjusts face, ball offset and path while the player stands ready. The values accumulate on the
// golfer, so letting go keeps them; at full vertical stick the face input goes from 0 to 1 in half
// a second. Opposite buttons held together cancel out.
void tTWVelstraEntity::Drift(float dt)
{
    tTWSwingGolfer* golfer = GetGolfer();
    tTWInput* input = golfer ? golfer->GetInput() : nullptr;
    if (!input)
        return;
    const tClub* club = GetCurrentClub();
    if (club && club->GetType() == kClubPutter) {
        golfer->SetFaceInput(0.0f);
        golfer->SetBallOffset(0.0f);
        golfer->SetPathInput(0.0f);
        return;
    }
    golfer->SetFaceInput(std::clamp(golfer->GetFaceInput() + 2.0f * dt * m_swingVertical, -1.0f, 1.0f));
    const uint32_t held = input->GetHeld();
    float offset = golfer->GetBallOffset();
    float path = golfer->GetPathInput();
    if (held & kLeft)
        offset -= dt;
    if (held & kRight)
        offset += dt;
    if (held & kUp)
        path -= dt;
    if (held & kDown)
        path += dt;
    golfer->SetBallOffset(std::clamp(offset, -1.0f, 1.0f));
    golfer->SetPathInput(std::clamp(path, -1.0f, 1.0f));
}

void tTWVelstraEntity::UpdateHud()
{
    tTWSwingGolfer* golfer = GetGolfer();
    const float f = golfer && golfer->IsLeftHanded() ? -m_face : m_face;
    // At most one side is non-zero: a displayed face of -0.3 gives 30 on the left and 0 on the
    // right.
    m_hud.faceLeft = f >= 0.0f ? 0.0f : -f * 100.0f;
    m_hud.faceRight = f >= 0.0f ? f * 100.0f : 0.0f;
    m_hud.powerLevel = m_clubPosition * 100.0f;
    m_hud.powerIndicator = m_top * 100.0f;
    m_hud.innerZone = 5.0f;
    m_hud.outerZone = 25.0f;
    m_hud.generalPower = m_hud.powerLevel;
    if (golfer) {
        m_hud.stanceBallOffset = golfer->GetBallOffset();
        m_hud.stancePath = golfer->GetPathInput();
    }
    TWHUD_SwingFrame(this);
}

// Computes the shot from the values left by the last ForeSwing frame, since StrikeBall does not
// read the sticks again. Aim, power and shape have to be set on the golfer before Strike is
// called.
void tTWVelstraEntity::DoStrike()
{
    tTWSwingGolfer* golfer = GetGolfer();
    if (golfer) {
        golfer->SetAnimationHeld(false);
        golfer->ShowHandsOnly();
    }
    const tClub* club = GetCurrentClub();
    const bool putter = club && club->GetType() == kClubPutter;
    const tStrike s = ComputeStrike(m_top, m_hesitation, m_swingX, m_faceSpeed, ClubFactor(club), putter,
                                    golfer ? golfer->GetLoftInput() : 0.0f);
    m_tempo = s.tempo;
    m_followThrough = s.followThrough;
    m_faceRate = s.faceRate;
    m_facePower = s.facePower;
    m_power = s.power;
    if (golfer) {
        if (!putter) {
            golfer->SetLoftInput(s.loft);
            golfer->SetShotShapeInput(GetStickDeviation());
        }
        golfer->SetShotAimAngle(golfer->GetAimAngle());
        golfer->SetShotPower(m_power);
        ++m_strikes;
        golfer->Strike();
    }
    UpdateHud();
}

void tTWVelstraEntity::FullReset()
{
    PartialReset();
    m_face = m_faceSpeed = 0.0f;
}

// Clears the club but keeps the face, so a face turned while waiting survives a return to
// ReadyForSwing. Only ResetSwing uses FullReset to centre it.
void tTWVelstraEntity::PartialReset()
{
    m_top = m_clubPosition = m_clubSpeed = m_hesitation = 0.0f;
}

// Returns true once the change has been requested; the calling state must then return at once, or
// a later check could request another state.
bool tTWVelstraEntity::TrySwap()
{
    if (!IsButton1Pressed())
        return false;
    TransitionTo(tTWVelstraEntityState_SwapSwingMethod::Get());
    return true;
}

void tTWVelstraEntity::HandsUpdate()
{
    if (GetGolfer())
        GetGolfer()->ShowHandsOnly();
}

void tTWVelstraEntity::AimTurn()
{
    if (GetGolfer())
        GetGolfer()->FaceAim();
}

// ---- States -----------------------------------------------------------------

void tTWVelstraEntityState_Idle::Enter(tTWVelstraEntity* e)
{
    e->SetAtTargetView(false);
}
void tTWVelstraEntityState_Idle::Exit(tTWVelstraEntity*) {}
void tTWVelstraEntityState_Idle::Update(tTWVelstraEntity*, float) {}

void tTWVelstraEntityState_ResetSwing::Enter(tTWVelstraEntity* e)
{
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->SignalPreShot(e);
    e->SetHudPanels(0);
    SwingEntity_SetTraceLines(0, 0);
    e->SetAtGolferView(true);
    e->SetAtTargetView(false);
}
void tTWVelstraEntityState_ResetSwing::Exit(tTWVelstraEntity*) {}
void tTWVelstraEntityState_ResetSwing::Update(tTWVelstraEntity* e, float)
{
    e->FullReset();
    e->ChangeState(tTWVelstraEntityState_ReadyForSwing::Get());
    e->UpdateHud();
}

void tTWVelstraEntityState_Transition::Enter(tTWVelstraEntity* e)
{
    PadSwing_RequestFade(e, true);
}
void tTWVelstraEntityState_Transition::Exit(tTWVelstraEntity* e)
{
    PadSwing_ResetFadeRequest(e);
}
void tTWVelstraEntityState_Transition::Update(tTWVelstraEntity*, float) {}

void tTWVelstraEntityState_SwapSwingMethod::Enter(tTWVelstraEntity*) {}
void tTWVelstraEntityState_SwapSwingMethod::Exit(tTWVelstraEntity*) {}
void tTWVelstraEntityState_SwapSwingMethod::Update(tTWVelstraEntity* e, float)
{
    // The machine is sent to Idle before the golfer switches to another swing method, so this
    // entity is no longer in an active state afterwards.
    e->ChangeState(tTWVelstraEntityState_Idle::Get());
    if (e->GetGolfer())
        e->GetGolfer()->SwapSwing();
}

void tTWVelstraEntityState_ReadyForSwing::Enter(tTWVelstraEntity* e)
{
    PadSwing_ResetFadeRequest(e);
    tTWSwingGolfer* golfer = e->GetGolfer();
    e->PartialReset();
    if (golfer) {
        golfer->SetTargetVisible(true);
        golfer->ActivateCamera("GolferCamera");
        // The clip is started only if it is not already playing and is then held, because
        // AnimationSync sets its time from the club position.
        if (!golfer->IsAnimationPlaying("VelstraSwing")) {
            golfer->PlayAnimation("VelstraSwing", 0.0f);
            golfer->SetAnimationHeld(true);
        }
        golfer->SetGameSwingFlag(false);
    }
    // The three states that call ReadSticks turn this mapping off on entry and back on when they
    // exit; a new state that reads the sticks for the swing needs the same pair.
    PadSwing_SetStickMapping(e->GetGolfer(), false);
    e->SetHudPanels(3);
    PadSwing_SendToShaper("MSG_SHAPER_ACTIVATE");
}
void tTWVelstraEntityState_ReadyForSwing::Exit(tTWVelstraEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
}
float tTWVelstraEntity::GetOverheadBlendTarget()
{
    // With the putter the view swings overhead as far as the face is turned,
    // so the face's line over the ball shows.
    const tClub* club = GetCurrentClub();
    return club && club->GetType() == kClubPutter ? std::fabs(m_faceTarget) : 0.0f;
}

void tTWVelstraEntityState_ReadyForSwing::Update(tTWVelstraEntity* e, float dt)
{
    e->AimTurn();
    e->HandsUpdate();
    e->AnimationSync();
    if (e->TrySwap())
        return;
    (void)e->IsConfirmPressed();
    if (e->IsBackPressed()) {
        e->ChangeState(tTWVelstraEntityState_GolferLookUp::Get());
        return;
    }
    e->UpdateClubSelection();
    e->ReadSticks();
    // Five fifths of a frame, as in SwingUpdate, so the face responds the same way before and
    // during the swing.
    for (int i = 0; i < 5; ++i)
        e->FaceStep(0.2f, dt);
    e->Drift(dt);
    e->UpdateHud();
    tTWSwingGolfer* golfer = e->GetGolfer();
    // Starting a swing takes precedence over the shot type and aim buttons pressed in the same
    // frame.
    if (e->GetSwingValue() > 0.01f) {
        e->ChangeState(tTWVelstraEntityState_BackSwing::Get());
    } else if (e->IsButton3Pressed()) {
        if (golfer)
            golfer->NextShotType();
        PadSwing_SendToShaper("MSG_SHAPER_RESET");
    } else if (e->IsButton4Pressed()) {
        if (golfer)
            golfer->ResetAim();
    } else if (golfer) {
        golfer->GolferCameraSetOverheadBlend(e->GetOverheadBlendTarget());
    }
}

void tTWVelstraEntityState_GolferLookUp::Enter(tTWVelstraEntity* e)
{
    // The golfer view flag is cleared here and the target view flag is set on exit, so neither is
    // set while the camera moves. GolferLookDown does the reverse.
    e->SetAtGolferView(false);
    e->SetHudPanels(4);
}
void tTWVelstraEntityState_GolferLookUp::Exit(tTWVelstraEntity* e)
{
    e->SetAtTargetView(true);
}
void tTWVelstraEntityState_GolferLookUp::Update(tTWVelstraEntity* e, float)
{
    e->AimTurn();
    e->HandsUpdate();
    if (e->TrySwap())
        return;
    // The camera move is called each frame until it reports true. Without a golfer there is
    // nothing to wait for and the state moves straight on.
    if (!e->GetGolfer() || e->GetGolfer()->GolferCameraLookUp()) {
        e->ChangeState(tTWVelstraEntityState_GolferView::Get());
        return;
    }
    (void)e->IsConfirmPressed();
    if (e->IsCancelPressed())
        e->ChangeState(tTWVelstraEntityState_GolferLookDown::Get());
}

void tTWVelstraEntityState_GolferView::Enter(tTWVelstraEntity* e)
{
    if (tTWSwingGolfer* golfer = e->GetGolfer()) {
        golfer->ActivateCamera("GolferCamera");
        golfer->SetTargetVisible(true);
    }
}
void tTWVelstraEntityState_GolferView::Exit(tTWVelstraEntity* e)
{
    if (e->GetGolfer())
        e->GetGolfer()->SetTargetVisible(false);
}
void tTWVelstraEntityState_GolferView::Update(tTWVelstraEntity* e, float)
{
    e->AimTurn();
    e->HandsUpdate();
    if (e->TrySwap())
        return;
    (void)e->IsConfirmPressed();
    if (e->IsBackPressed()) {
        e->ChangeState(tTWVelstraEntityState_GolferLookDown::Get());
        return;
    }
    if (e->IsButton3Pressed()) {
        if (e->GetGolfer())
            e->GetGolfer()->NextShotType();
        PadSwing_SendToShaper("MSG_SHAPER_RESET");
    }
    if (e->GetGolfer())
        e->GetGolfer()->AimTargetWithStick();
    e->UpdateClubSelection();
    e->UpdateHud();
}

void tTWVelstraEntityState_GolferLookDown::Enter(tTWVelstraEntity* e)
{
    e->SetAtTargetView(false);
}
void tTWVelstraEntityState_GolferLookDown::Exit(tTWVelstraEntity* e)
{
    e->SetAtGolferView(true);
}
void tTWVelstraEntityState_GolferLookDown::Update(tTWVelstraEntity* e, float)
{
    e->AimTurn();
    e->HandsUpdate();
    if (e->TrySwap())
        return;
    if (!e->GetGolfer() || e->GetGolfer()->GolferCameraLookDown()) {
        e->ChangeState(tTWVelstraEntityState_ReadyForSwing::Get());
        return;
    }
    (void)e->IsConfirmPressed();
    if (e->IsBackPressed())
        e->ChangeState(tTWVelstraEntityState_GolferLookUp::Get());
}

void tTWVelstraEntityState_BackSwing::Enter(tTWVelstraEntity* e)
{
    PadSwing_SendToShaper("MSG_SHAPER_DEACTIVATE");
    // Recorded again each time the swing returns here from ForeSwing, so the value belongs to the
    // latest back swing.
    e->SetBackSwingStick(e->GetSwingY());
    if (e->GetGolfer())
        e->GetGolfer()->SetGameSwingFlag(true);
    PadSwing_SetStickMapping(e->GetGolfer(), false);
}
void tTWVelstraEntityState_BackSwing::Exit(tTWVelstraEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
}
void tTWVelstraEntityState_BackSwing::Update(tTWVelstraEntity* e, float dt)
{
    e->AimTurn();
    e->HandsUpdate();
    e->ReadSticks();
    e->SwingUpdate(dt, true);
    e->AnimationSync();
    e->UpdateHud();
    // True only when SwingUpdate stopped on a falling club, which marks the top of the swing.
    if (e->GetTop() > e->GetClubPosition())
        e->ChangeState(tTWVelstraEntityState_ForeSwing::Get());
}

void tTWVelstraEntityState_ForeSwing::Enter(tTWVelstraEntity* e)
{
    e->SetForeSwingStick(e->GetSwingY());
    PadSwing_SetStickMapping(e->GetGolfer(), false);
}
void tTWVelstraEntityState_ForeSwing::Exit(tTWVelstraEntity* e)
{
    PadSwing_SetStickMapping(e->GetGolfer(), true);
}
void tTWVelstraEntityState_ForeSwing::Update(tTWVelstraEntity* e, float dt)
{
    const float p = e->GetClubPosition();
    e->AimTurn();
    e->HandsUpdate();
    e->ReadSticks();
    e->SwingUpdate(dt, false);
    e->AnimationSync();
    e->UpdateHud();
    // The club rose over the frame, so the player pulled back again. The added 100 ms costs ten
    // points of tempo, and the whoosh flag is left set so the sound does not repeat.
    if (p < e->GetClubPosition()) {
        e->AddHesitation(100.0f);
        e->ChangeState(tTWVelstraEntityState_BackSwing::Get());
        return;
    }
    // Only a hard fore swing reaches this speed: with a powerbar time of 1000 the stick has to be
    // at least 0.8 forward.
    if (!e->IsWhooshPlayed() && e->GetClubSpeed() <= -2.25f) {
        if (e->GetGolfer())
            e->GetGolfer()->PlaySoundCue("SwingWhoosh");
        e->SetWhooshPlayed(true);
    }
    if (e->GetClubPosition() + e->GetClubSpeed() * dt > 0.01f)
        return;
    e->SetWhooshPlayed(false);
    // At the ball a strike needs both speed and a stick still pushed forward. Otherwise a stick
    // held back starts a new back swing, and a centred or mostly vertical one cancels to
    // ReadyForSwing.
    if (std::fabs(e->GetClubSpeed()) > 0.1f && e->GetSwingValue() < 0.0f)
        e->ChangeState(tTWVelstraEntityState_StrikeBall::Get());
    else if (e->GetSwingValue() > 0.0f)
        e->ChangeState(tTWVelstraEntityState_BackSwing::Get());
    else
        e->ChangeState(tTWVelstraEntityState_ReadyForSwing::Get());
}

void tTWVelstraEntityState_StrikeBall::Enter(tTWVelstraEntity* e)
{
    e->SetHudPanels(0);
    e->SetStruck(false);
}
void tTWVelstraEntityState_StrikeBall::Exit(tTWVelstraEntity*)
{
    SwingEntity_SetTraceLines(2, -1);
}
void tTWVelstraEntityState_StrikeBall::Update(tTWVelstraEntity* e, float)
{
    // Keeps the ball from being struck twice should Update run again before the next state takes
    // over; Enter clears the flag for each new strike.
    if (e->IsStruck())
        return;
    e->SetStruck(true);
    e->DoStrike();
    const tClub* club = e->GetGolfer() && e->GetGolfer()->GetGolfBag() ? e->GetGolfer()->GetGolfBag()->GetCurrentClub()
                                                                       : nullptr;
    if (club && club->GetType() == kClubPutter)
        e->ChangeState(tTWVelstraEntityState_WatchPutt::Get());
    else
        e->ChangeState(tTWVelstraEntityState_FollowThru::Get());
}

void tTWVelstraEntityState_FollowThru::Enter(tTWVelstraEntity* e)
{
    if (e->GetGolfer())
        e->GetGolfer()->SetAnimationHeld(false);
}
void tTWVelstraEntityState_FollowThru::Exit(tTWVelstraEntity* e)
{
    tTWSwingGolfer* golfer = e->GetGolfer();
    if (!golfer)
        return;
    // Leaves the golfer posed at impact in the fore swing clip for the camera that follows. A
    // negative key 3 means there is no impact time to jump to.
    golfer->ActivateCamera("CaddyCamera");
    golfer->PlayAnimation("ForeSwing", 0.0f);
    golfer->UpdatePose(true);
    const float impact = golfer->GetAnimationKey(3);
    if (impact >= 0.0f)
        golfer->SetAnimationTime(impact);
    golfer->UpdatePose(true);
}
void tTWVelstraEntityState_FollowThru::Update(tTWVelstraEntity* e, float)
{
    e->HandsUpdate();
    e->UpdateHud();
    e->ChangeState(tTWVelstraEntityState_Idle::Get());
    if (e->GetGolfer())
        e->GetGolfer()->WatchShot();
}

void tTWVelstraEntityState_WatchPutt::Enter(tTWVelstraEntity* e)
{
    if (tTWSwingGolfer* golfer = e->GetGolfer()) {
        const float impact = golfer->GetAnimationKey(3);
        if (impact >= 0.0f)
            golfer->SetAnimationTime(impact + golfer->GetAnimationTime());
        golfer->ActivateCamera("PuttCamera");
    }
}
void tTWVelstraEntityState_WatchPutt::Exit(tTWVelstraEntity* e)
{
    e->SetHudPanels(16);
}
void tTWVelstraEntityState_WatchPutt::Update(tTWVelstraEntity* e, float)
{
    e->HandsUpdate();
    e->UpdateHud();
    tTWSwingGolfer* golfer = e->GetGolfer();
    // Without a golfer only a reset message leads out of this state.
    if (!golfer)
        return;
    if (e->IsSkipPressed())
        golfer->RequestShotReplay();
    golfer->FinishRestedShot();
    if (golfer->IsCameraFinished())
        e->TransitionTo(tTWVelstraEntityState_ExitVelstra::Get());
    else if (golfer->IsShotFinished() && golfer->IsReplayPressed())
        e->TransitionTo(tTWVelstraEntityState_ExitVelstra::Get());
}

void tTWVelstraEntityState_ExitVelstra::Enter(tTWVelstraEntity* e)
{
    if (e->GetGolfer())
        e->GetGolfer()->ActivateCamera("PuttCamera");
    PadSwing_RequestFade(e, false);
}
// Reports the end of the shot on exit, so this happens whether the state is left by the fade
// message or by a reset.
void tTWVelstraEntityState_ExitVelstra::Exit(tTWVelstraEntity* e)
{
    if (e->GetGolfer())
        e->GetGolfer()->ShotFinished();
}
void tTWVelstraEntityState_ExitVelstra::Update(tTWVelstraEntity* e, float)
{
    e->HandsUpdate();
}
