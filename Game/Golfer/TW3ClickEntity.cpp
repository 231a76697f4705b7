/*
 * Runs a swing timed by button presses on a moving meter. StartSwing leads through ResetSwing and
 * CaddyView to ReadyForSwing, where the player aims; from there a press starts BackSwing, which
 * fixes the power, ForeSwing fixes the accuracy, and PlayAnim and StrikeBall hit the ball and
 * return to Idle. A putter skips ForeSwing, and a missed press goes back to ResetSwing. The states
 * hold no data: meter, power and accuracy live in the entity, where 1.0 stands for 100 on the
 * display, and DoStrike hands them to the golfer.
 */
#include "Game/Golfer/TW3ClickEntity.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/HUD/TWHUD.h"

#include "Core/BehaviourGroup.h"
#include "Core/Club.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Input/TWInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Null means the real input is asked; a query set here replaces it for both the stance and the
// target checks.
tTW3ClickShiftQuery g_threeClickShiftQuery = nullptr;

bool ThreeClickShiftHeld()
{
    return g_threeClickShiftQuery ? g_threeClickShiftQuery() : TWInput_IsShiftHeld();
}

// Finds the shaper by name at each send, so it may be absent or come and go; the message is then
// dropped.
void ThreeClickSendToShaper(const char* message)
{
    if (tCGEntity* shaper = CGEntity_Find(tCGHash("SHOT_SHAPER_ENTITY")))
        shaper->SendEvent(tCGHash(message), nullptr);
}
}  // namespace

void TW3Click_SetShiftQuery(tTW3ClickShiftQuery query)
{
    g_threeClickShiftQuery = query;
}

// States, singletons named by their class; the name is the part after the
// underscore.
#define TW3CLICK_STATE(Name)                                               \
    class tTW3ClickEntityState_##Name : public tTW3ClickEntity::tState {   \
    public:                                                                \
        static tTW3ClickEntityState_##Name* Get()                          \
        {                                                                  \
            static tTW3ClickEntityState_##Name state;                      \
            return &state;                                                 \
        }                                                                  \
        const char* GetName() const override { return #Name; }            \
        void Enter(tTW3ClickEntity* e) override;                           \
        void Exit(tTW3ClickEntity* e) override;                            \
        void Update(tTW3ClickEntity* e, float dt) override;                \
    };

// Each state is one object shared by all entities of this class. Anything that belongs to one
// swing must therefore be stored in the entity passed in, never in the state.
TW3CLICK_STATE(Idle)
TW3CLICK_STATE(ResetSwing)
TW3CLICK_STATE(CaddyView)
TW3CLICK_STATE(ReadyForSwing)
TW3CLICK_STATE(ZoomToTarget)
TW3CLICK_STATE(ZoomFromTarget)
TW3CLICK_STATE(MoveTarget)
TW3CLICK_STATE(BackSwing)
TW3CLICK_STATE(ForeSwing)
TW3CLICK_STATE(PlayAnim)
TW3CLICK_STATE(StrikeBall)
#undef TW3CLICK_STATE

tTW3ClickEntity::tTW3ClickEntity(tCGHash name, tTWSwingGolfer* golfer) : tTWSwingEntity(name, golfer)
{
    // The machine starts in Idle, so nothing moves until StartSwing or one of the view calls.
    // ChangeState and GetStateName test m_machine for null.
    m_methodId = kMethodThreeClick;
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        m_machine = control->AddStateMachine<tTW3ClickEntity>(tCGHash("CON_3CLICK_STATE_MACHINE"), this,
                                                              tTW3ClickEntityState_Idle::Get());
}

bool tTW3ClickEntity::HandleMessage(tCGHash id, void* data)
{
    static const tCGHash kResets[] = {tCGHash("MSG_RESET_PRACTICE"), tCGHash("MSG_RESET_TRANING"),
                                      tCGHash("MSG_KICKED"), tCGHash("MSG_SWING_RESET")};
    // Any of the four messages abandons the swing from whatever state it is in. They are consumed
    // here and do not reach the base class; other messages do.
    for (const tCGHash& reset : kResets)
        if (id == reset) {
            ChangeState(tTW3ClickEntityState_Idle::Get());
            return true;
        }
    return tTWSwingEntity::HandleMessage(id, data);
}

void tTW3ClickEntity::StartSwing()
{
    ChangeState(tTW3ClickEntityState_ResetSwing::Get());
}

void tTW3ClickEntity::GoToCaddyView()
{
    // Only control type 0 may switch views from outside; for other types the call does nothing.
    // GoToShotView has the same rule.
    if (GetGolfer() && GetGolfer()->GetCurrentControlType() == 0)
        ChangeState(tTW3ClickEntityState_CaddyView::Get());
}

void tTW3ClickEntity::GoToShotView()
{
    if (GetGolfer() && GetGolfer()->GetCurrentControlType() == 0)
        ChangeState(tTW3ClickEntityState_ReadyForSwing::Get());
}

float tTW3ClickEntity::GetMaxPower()
{
    return tTWSwingEntity::GetMaxPower();
}

const char* tTW3ClickEntity::GetStateName() const
{
    tCGState<tTW3ClickEntity>* state = m_machine ? m_machine->GetCurrentState() : nullptr;
    return state ? state->GetName() : "";
}

void tTW3ClickEntity::ChangeState(tState* state)
{
    if (m_machine)
        m_machine->ChangeState(state);
}

// Clears what the last attempt left behind. Both set flags must go back to 0, or the power marker
// would stay at the old press instead of following the meter.
void tTW3ClickEntity::Reset()
{
    ShowPanels(true);
    m_targetFlag = 1;
    m_rising = 1;
    m_meter = m_power = m_accuracy = 0.0f;
    m_speed = 1000.0f;
    m_powerSet = m_accuracySet = 0;
}

void tTW3ClickEntity::ShowPanels(bool on)
{
    m_hudShown = on ? 1 : 0;
    if (!on) {
        SetHudPanels(0);
        return;
    }
    // The panels are bits of a mask: 15 shows all four, and 13 leaves out the bit of value 2, the
    // stance panel. Without a golfer or a lie the full set is shown.
    const tSurface* lie = GetGolfer() ? GetGolfer()->GetLieSurface() : nullptr;
    // Power bar, target and general; the stance panel off the green.
    SetHudPanels(lie && lie->HasAnyFlag(kSurfaceGreen) ? 13u : 15u);
}

void tTW3ClickEntity::HidePanelsKeepFlag()
{
    // m_hudShown stays as it was, unlike with ShowPanels(false).
    SetHudPanels(0);
}

void tTW3ClickEntity::SetPower(float value)
{
    m_power = value;
    m_powerSet = 1;
    if (GetGolfer())
        GetGolfer()->PlaySoundCue("UI_HUD_POWER_METER_CLICK_1");
}

void tTW3ClickEntity::SetAccuracy(float value)
{
    m_accuracy = value;
    m_accuracySet = 1;
    if (GetGolfer())
        GetGolfer()->PlaySoundCue("UI_HUD_POWER_METER_POOR_1");
}

float tTW3ClickEntity::UpdateMeterSpeed()
{
    // Holds the default time in case the call below leaves it unchanged. The speed is in meter
    // units per unit of dt: a time of 2000 gives 0.5, so a dt of 1 moves the meter by half a full
    // bar.
    float time = kPowerbarDefaultTime;
    SwingEntity_GetPowerbarSpeed(1, GetCurrentClub(), GetGolfer() ? GetGolfer()->GetShotType() : 3, &time, nullptr);
    m_speed = 1000.0f / time;
    return m_speed;
}

// The result is on the 0 to 100 scale, so callers divide by 100 to compare it with the meter. A
// powerbarzones of 50 gives 5.0, or 0.05 on the meter. Without a golfer it is 100, and 10 when
// club, lie or group yields no behaviour.
float tTW3ClickEntity::GetOuterZone()
{
    if (!GetGolfer())
        return 100.0f;
    const tSurface* lie = GetGolfer()->GetLieSurface();
    const tClub* club = GetCurrentClub();
    const tBehaviourGroup* group = club ? club->GetBehaviourGroup() : nullptr;
    const tBehaviour* behaviour = lie && group ? group->GetBehaviour(lie) : nullptr;
    if (!behaviour)
        return 10.0f;
    return float(behaviour->powerbarzones) * 10.0f / 100.0f;
}

void tTW3ClickEntity::AddressStep(bool faceAim)
{
    if (!GetGolfer())
        return;
    // The golfer is turned before the pose is updated, so the pose is built on the new facing. The
    // swing states pass false to keep the facing they started with.
    if (faceAim)
        GetGolfer()->FaceAim();
    GetGolfer()->UpdatePose(faceAim);
}

void tTW3ClickEntity::UpdateBackSwingMeter(float dt)
{
    UpdateMeterSpeed();
    // The press is tested before the meter moves, so the power taken is the value last shown. It
    // counts on the way up and on the way down.
    if (IsConfirmPressed()) {
        SetPower(m_meter);
        m_rising = 0;
        const tClub* club = GetCurrentClub();
        if (club && club->GetType() == kClubPutter) {
            // A putt has no accuracy press, so it is set to 0, which gives no shape.
            SetAccuracy(0.0f);
            ChangeState(tTW3ClickEntityState_PlayAnim::Get());
        } else {
            ChangeState(tTW3ClickEntityState_ForeSwing::Get());
        }
        return;
    }
    // Brings both limits from the 0 to 100 scale to that of the meter. It rises to max, is held
    // there for that update, then falls past 0 until it reaches minus the outer zone.
    const float max = GetMaxPower() / 100.0f;
    const float low = GetOuterZone() / 100.0f;
    if (m_rising) {
        m_meter += m_speed * dt;
        if (m_meter >= max) {
            m_meter = max;
            m_rising = 0;
        }
    } else {
        const float next = m_meter - m_speed * dt;
        if (next <= -low) {
            // The power press was missed: the address starts again.
            ChangeState(tTW3ClickEntityState_ResetSwing::Get());
            return;
        }
        m_meter = next;
    }
    UpdateHud();
}

// The meter goes on falling from where the power press left it, since BackSwing does not reset it.
void tTW3ClickEntity::UpdateForeSwingMeter(float dt)
{
    UpdateMeterSpeed();
    if (IsConfirmPressed()) {
        // An early press is capped: at 0.6 it counts as 0.1. The other side needs no cap, because
        // the meter never gets below -0.1 before the swing is reset.
        SetAccuracy(std::min(m_meter, 0.1f));
        ChangeState(tTW3ClickEntityState_PlayAnim::Get());
        return;
    }
    const float next = m_meter - m_speed * dt;
    if (next < -0.1f) {
        ChangeState(tTW3ClickEntityState_ResetSwing::Get());
        return;
    }
    m_meter = next;
    UpdateHud();
}

void tTW3ClickEntity::UpdateStance(float dt)
{
    tTWSwingGolfer* golfer = GetGolfer();
    tTWInput* input = golfer ? golfer->GetInput() : nullptr;
    const tClub* club = GetCurrentClub();
    // The stance can be changed only with device 0, and never with a putter.
    if (!input || input->GetDevice() != 0 || (club && club->GetType() == kClubPutter))
        return;
    const uint32_t held = input->GetHeld();
    float offset = golfer->GetBallOffset();
    float path = golfer->GetPathInput();
    // Mirrors left and right for a left-handed golfer. Opposite keys held together cancel out, and
    // each value moves by dt, so crossing from -1 to 1 takes a total dt of 2.
    const float side = golfer->IsLeftHanded() ? -1.0f : 1.0f;
    if (held & kUp)
        offset -= dt;
    if (held & kDown)
        offset += dt;
    if (held & kLeft)
        path += dt * side;
    if (held & kRight)
        path -= dt * side;
    golfer->SetBallOffset(std::clamp(offset, -1.0f, 1.0f));
    golfer->SetPathInput(std::clamp(path, -1.0f, 1.0f));
}

// Shift reserves the direction keys for the stance, so the target stays still while it is held.
void tTW3ClickEntity::UpdateTarget()
{
    if (!ThreeClickShiftHeld() && GetGolfer())
        GetGolfer()->AimTargetWithInput();
}

void tTW3ClickEntity::UpdateHud()
{
    const float maxPower = GetMaxPower();
    // The bar may show down to -10, since the meter runs below 0 while a press is awaited.
    m_hud.powerLevel = std::clamp(m_meter * 100.0f, -10.0f, maxPower);
    // Follows the meter until the power press, then stays on the chosen power while the meter
    // falls on.
    m_hud.powerIndicator = m_powerSet ? m_power * 100.0f : m_hud.powerLevel;
    m_hud.accuracyIndicator = m_accuracy * 100.0f;
    m_hud.innerZone = GetInnerZone();
    m_hud.outerZone = GetOuterZone();
    tTWSwingGolfer* golfer = GetGolfer();
    if (golfer) {
        m_hud.stanceBallOffset = golfer->GetBallOffset();
        m_hud.stancePath = golfer->GetPathInput();
        golfer->SetTargetVisible(m_targetFlag != 0);
        // The larger of the two keeps the displayed power from dropping during ForeSwing. With a
        // power of 0.8 and the meter at 0.3, the golfer gets 80.
        m_hud.generalPower = std::max(m_meter, m_power) * 100.0f;
        golfer->SetShotPower(m_hud.generalPower);
    }
    TWHUD_SwingFrame(this);
}

// Turns the accuracy press into a shape from -1 to 1. Up to 1 on the 0 to 100 scale there is no
// shape; beyond that it grows with the power 1.5 and is full at the outer zone. An accuracy of
// 0.03 with an outer zone of 5 gives t = (3 - 1) / 4 = 0.5 and a shape of about 0.35, or -0.35 for
// a left-handed golfer.
float tTW3ClickEntity::ShapeFromAccuracy(float accuracy, float outerZone, bool leftHanded)
{
    const float c = accuracy * 100.0f;
    const float inner = 1.0f;
    float e = 0.0f;
    if (std::fabs(c) > inner) {
        const float span = outerZone - inner;
        // A zone that ends where it starts leaves no room: the full shape.
        const float t = span > 0.0f ? std::min(1.0f, (std::fabs(c) - inner) / span) : 1.0f;
        e = std::pow(t, 1.5f);
        if (c < 0.0f)
            e = -e;
    }
    return leftHanded ? -e : e;
}

void tTW3ClickEntity::DoStrike()
{
    tTWSwingGolfer* golfer = GetGolfer();
    if (golfer) {
        // Aim, power and shape must all be set before Strike. Power is set again here because
        // UpdateHud may have written a different value from the meter.
        golfer->SetShotAimAngle(golfer->GetAimAngle());
        golfer->SetShotPower(m_power * 100.0f);
        golfer->SetShotShapeInput(ShapeFromAccuracy(m_accuracy, GetOuterZone(), golfer->IsLeftHanded()));
        ++m_strikes;
        golfer->Strike();
    }
    ShowPanels(false);
}

// --- States ---

void tTW3ClickEntityState_Idle::Enter(tTW3ClickEntity*) {}
void tTW3ClickEntityState_Idle::Exit(tTW3ClickEntity*) {}
void tTW3ClickEntityState_Idle::Update(tTW3ClickEntity*, float) {}

// Entered for a new swing and again after each missed press, so the commentator is signalled for
// every attempt.
void tTW3ClickEntityState_ResetSwing::Enter(tTW3ClickEntity* e)
{
    SwingEntity_SetTraceLines(0, 0);
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->SignalPreShot(e);
    e->Reset();
}
void tTW3ClickEntityState_ResetSwing::Exit(tTW3ClickEntity*) {}
void tTW3ClickEntityState_ResetSwing::Update(tTW3ClickEntity* e, float)
{
    e->ChangeState(tTW3ClickEntityState_CaddyView::Get());
}

// Also the way back from the target views, so it restores the panels, the camera and the free
// stance without clearing the meter.
void tTW3ClickEntityState_CaddyView::Enter(tTW3ClickEntity* e)
{
    SwingEntity_SetTraceLines(-1, 0);
    e->ShowPanels(true);
    e->SetTargetFlag(true);
    if (tTWSwingGolfer* golfer = e->GetGolfer()) {
        golfer->ActivateCamera("CaddyCamera");
        if (!golfer->IsAnimationPlaying("ShotIdle"))
            golfer->PlayAnimation("ShotIdle", 0.0f);
        golfer->SetStanceLocked(false);
    }
}
void tTW3ClickEntityState_CaddyView::Exit(tTW3ClickEntity*) {}
void tTW3ClickEntityState_CaddyView::Update(tTW3ClickEntity* e, float)
{
    e->AddressStep(true);
    (void)e->IsConfirmPressed();  // drops a press still pending
    // This state lasts a single update: it faces the golfer to the aim, then hands over.
    e->ChangeState(tTW3ClickEntityState_ReadyForSwing::Get());
}

// Reading confirm and back here discards presses left from the previous state. Otherwise the press
// that left a target view could start the swing at once.
void tTW3ClickEntityState_ReadyForSwing::Enter(tTW3ClickEntity* e)
{
    e->ShowPanels(true);
    if (tTWSwingGolfer* golfer = e->GetGolfer()) {
        golfer->ActivateCamera("CaddyCamera");
        golfer->SetGameSwingFlag(false);
        golfer->SetStanceLocked(false);
    }
    ThreeClickSendToShaper("MSG_SHAPER_ACTIVATE");
    (void)e->IsConfirmPressed();
    (void)e->IsBackPressed();
    e->SetAtTargetView(false);
}
void tTW3ClickEntityState_ReadyForSwing::Exit(tTW3ClickEntity*)
{
    // Paired with the activation in Enter, so the shaper is active only in this state.
    ThreeClickSendToShaper("MSG_SHAPER_DEACTIVATE");
}
void tTW3ClickEntityState_ReadyForSwing::Update(tTW3ClickEntity* e, float dt)
{
    e->AddressStep(true);
    // The meter has to start upwards, as a back swing that was missed leaves this flag at 0.
    e->SetRising(true);
    // One action per update, with confirm first. Stance, target, club and display are updated only
    // when no button was pressed.
    if (e->IsConfirmPressed()) {
        e->ChangeState(tTW3ClickEntityState_BackSwing::Get());
    } else if (e->IsBackPressed()) {
        e->ChangeState(tTW3ClickEntityState_ZoomToTarget::Get());
    } else if (e->IsButton3Pressed()) {
        if (e->GetGolfer())
            e->GetGolfer()->NextShotType();
        ThreeClickSendToShaper("MSG_SHAPER_RESET");
    } else if (e->IsButton4Pressed()) {
        if (e->GetGolfer())
            e->GetGolfer()->ResetAim();
    } else {
        if (ThreeClickShiftHeld())
            e->UpdateStance(dt);
        else
            e->UpdateTarget();
        e->UpdateClubSelection();
        e->UpdateHud();
    }
}

void tTW3ClickEntityState_ZoomToTarget::Enter(tTW3ClickEntity* e)
{
    SwingEntity_SetTraceLines(-1, 1);
    if (e->GetGolfer())
        e->GetGolfer()->ActivateCamera("TargetCamera");
    e->HidePanelsKeepFlag();
    // Cleared when leaving the golfer; ZoomFromTarget sets it again as it ends.
    e->SetAtGolferView(false);
}
void tTW3ClickEntityState_ZoomToTarget::Exit(tTW3ClickEntity* e)
{
    // Set even when the zoom is broken off; the states that lead back, ZoomFromTarget and
    // ReadyForSwing, clear it as they are entered.
    e->SetAtTargetView(true);
}
void tTW3ClickEntityState_ZoomToTarget::Update(tTW3ClickEntity* e, float)
{
    e->AddressStep(true);
    if (e->IsConfirmPressed()) {
        e->ChangeState(tTW3ClickEntityState_CaddyView::Get());
    } else if (e->IsBackPressed()) {
        e->ChangeState(tTW3ClickEntityState_ZoomFromTarget::Get());
    } else {
        e->UpdateClubSelection();
        e->UpdateTarget();
        e->UpdateHud();
        // The camera call both moves the zoom and reports its end. With no golfer there is no
        // camera to wait for, so the state moves on.
        if (!e->GetGolfer() || e->GetGolfer()->ZoomCameraToTarget())
            e->ChangeState(tTW3ClickEntityState_MoveTarget::Get());
    }
}

void tTW3ClickEntityState_MoveTarget::Enter(tTW3ClickEntity*) {}
void tTW3ClickEntityState_MoveTarget::Exit(tTW3ClickEntity*) {}
void tTW3ClickEntityState_MoveTarget::Update(tTW3ClickEntity* e, float)
{
    // The camera has arrived, and this state stays until confirm or back is pressed. Only here, of
    // the target states, can the shot type be changed.
    e->AddressStep(true);
    if (e->IsConfirmPressed()) {
        e->ChangeState(tTW3ClickEntityState_CaddyView::Get());
    } else if (e->IsBackPressed()) {
        e->ChangeState(tTW3ClickEntityState_ZoomFromTarget::Get());
    } else if (e->IsButton3Pressed()) {
        if (e->GetGolfer())
            e->GetGolfer()->NextShotType();
        ThreeClickSendToShaper("MSG_SHAPER_RESET");
    } else {
        e->UpdateClubSelection();
        e->UpdateTarget();
        e->UpdateHud();
    }
}

void tTW3ClickEntityState_ZoomFromTarget::Enter(tTW3ClickEntity* e)
{
    SwingEntity_SetTraceLines(-1, 0);
    e->SetAtTargetView(false);
}
void tTW3ClickEntityState_ZoomFromTarget::Exit(tTW3ClickEntity* e)
{
    e->SetAtGolferView(true);
}
void tTW3ClickEntityState_ZoomFromTarget::Update(tTW3ClickEntity* e, float)
{
    e->AddressStep(true);
    if (e->IsConfirmPressed()) {
        e->ChangeState(tTW3ClickEntityState_CaddyView::Get());
    } else if (e->IsBackPressed()) {
        // Back reverses the zoom halfway, just as it does in ZoomToTarget, so the two can
        // alternate.
        e->ChangeState(tTW3ClickEntityState_ZoomToTarget::Get());
    } else {
        e->UpdateClubSelection();
        // The target follows the input here whether Shift is held or not.
        if (e->GetGolfer())
            e->GetGolfer()->AimTargetWithInput();
        if (!e->GetGolfer() || e->GetGolfer()->ZoomCameraFromTarget()) {
            e->ChangeState(tTW3ClickEntityState_CaddyView::Get());
            e->SetAtTargetView(false);
        }
        // Still runs in the update that changes to CaddyView, so the display misses no frame.
        e->UpdateHud();
    }
}

void tTW3ClickEntityState_BackSwing::Enter(tTW3ClickEntity* e)
{
    tTWSwingGolfer* golfer = e->GetGolfer();
    if (!golfer)
        return;
    golfer->SetGameSwingFlag(true);
    // The animation is started only if it is not already playing, and is held so that it does not
    // run through to the strike while the meter moves. PlayAnim must release it.
    if (!golfer->IsAnimationPlaying("ForeSwing")) {
        golfer->PlayAnimation("ForeSwing", 200.0f);
        golfer->SetAnimationHeld(true);
    }
    golfer->SetStanceLocked(true);
}
void tTW3ClickEntityState_BackSwing::Exit(tTW3ClickEntity*) {}
void tTW3ClickEntityState_BackSwing::Update(tTW3ClickEntity* e, float dt)
{
    // The aim is frozen from here on: no state after ReadyForSwing turns the golfer unless the
    // swing is reset.
    e->AddressStep(false);
    e->UpdateBackSwingMeter(dt);
}

void tTW3ClickEntityState_ForeSwing::Enter(tTW3ClickEntity*) {}
void tTW3ClickEntityState_ForeSwing::Exit(tTW3ClickEntity*) {}
void tTW3ClickEntityState_ForeSwing::Update(tTW3ClickEntity* e, float dt)
{
    e->AddressStep(false);
    e->UpdateForeSwingMeter(dt);
}

void tTW3ClickEntityState_PlayAnim::Enter(tTW3ClickEntity* e)
{
    SwingEntity_SetTraceLines(2, -1);
    tTWSwingGolfer* golfer = e->GetGolfer();
    if (!golfer)
        return;
    golfer->PlayAnimation("ForeSwing", 50.0f);
    // The back swing held the swing at its top; it runs on from here.
    golfer->SetAnimationHeld(false);
    // Triggers are on only while the swing runs; Exit turns them off whether the ball is struck or
    // the swing is broken off.
    golfer->SetAudioTriggersEnabled(true);
}
void tTW3ClickEntityState_PlayAnim::Exit(tTW3ClickEntity* e)
{
    if (e->GetGolfer())
        e->GetGolfer()->SetAudioTriggersEnabled(false);
}
void tTW3ClickEntityState_PlayAnim::Update(tTW3ClickEntity* e, float)
{
    e->AddressStep(false);
    // The strike waits for key 3 of the animation. Without a golfer it goes on at once, and
    // DoStrike then only hides the panels.
    if (!e->GetGolfer() || e->GetGolfer()->HasAnimationReachedKey(3))
        e->ChangeState(tTW3ClickEntityState_StrikeBall::Get());
}

void tTW3ClickEntityState_StrikeBall::Enter(tTW3ClickEntity* e)
{
    // Striking in Enter rather than Update ensures one strike per entry into the state.
    e->DoStrike();
}
void tTW3ClickEntityState_StrikeBall::Exit(tTW3ClickEntity*) {}
void tTW3ClickEntityState_StrikeBall::Update(tTW3ClickEntity* e, float)
{
    e->AddressStep(false);
    if (e->GetGolfer())
        e->GetGolfer()->WatchShot();
    // Back to Idle after one update; the next swing needs another StartSwing or view call.
    e->ChangeState(tTW3ClickEntityState_Idle::Get());
}
