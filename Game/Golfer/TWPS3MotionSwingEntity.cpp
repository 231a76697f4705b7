/*
 * Answers the club, confirm and cancel input and the pointer's ball placement for one swing
 * entity, beside a small state machine. The machine lives on the entity's control component and
 * starts in Idle; StartSwing moves it to ResetSwing, which signals the commentator, and a reset
 * message returns it to Idle. Ball placement runs from the cursor through PointerAimPoint, which
 * casts a ray onto the course mesh, to StepTowards, which limits the move. The state objects are
 * shared by all entities of this class, so data belonging to one swing has to be a member of the
 * entity.
 */
#include "Game/Golfer/TWPS3MotionSwingEntity.h"
#include "Game/Sound/TWCommentator.h"

#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWPadSwing.h"
#include "Game/Input/TWInput.h"
#include "PXCamera.h"
#include "PXScreen.h"
#include "Shared/Utilities/SHUtilities.h"

#include <algorithm>
#include <cmath>

// Each state is a single static object, made on the first Get() and holding no data; the entity
// comes in as an argument. Exit and Update do nothing, so a state acts only through the Enter that
// has to be defined for it below.
#define TWMOTION_STATE(Name)                                                          \
    class tTWPS3MotionSwingEntityState_##Name : public tTWPS3MotionSwingEntity::tState { \
    public:                                                                           \
        static tTWPS3MotionSwingEntityState_##Name* Get()                             \
        {                                                                             \
            static tTWPS3MotionSwingEntityState_##Name state;                         \
            return &state;                                                            \
        }                                                                             \
        const char* GetName() const override { return #Name; }                       \
        void Enter(tTWPS3MotionSwingEntity*) override;                                \
        void Exit(tTWPS3MotionSwingEntity*) override {}                               \
        void Update(tTWPS3MotionSwingEntity*, float) override {}                      \
    };

TWMOTION_STATE(Idle)
TWMOTION_STATE(Transition)
TWMOTION_STATE(ResetSwing)
#undef TWMOTION_STATE

void tTWPS3MotionSwingEntityState_Idle::Enter(tTWPS3MotionSwingEntity*) {}
void tTWPS3MotionSwingEntityState_Transition::Enter(tTWPS3MotionSwingEntity*) {}
void tTWPS3MotionSwingEntityState_ResetSwing::Enter(tTWPS3MotionSwingEntity* e)
{
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->SignalPreShot(e);
}

tTWPS3MotionSwingEntity::tTWPS3MotionSwingEntity(tCGHash name, tTWSwingGolfer* golfer) : tTWSwingEntity(name, golfer)
{
    m_methodId = kMethodMotion;
    // Without a control component m_machine stays null; ChangeState then does nothing and
    // GetStateName returns an empty string.
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        m_machine = control->AddStateMachine<tTWPS3MotionSwingEntity>(
            tCGHash("CON_PS3MOTION_SWING_STATE_MACHINE"), this, tTWPS3MotionSwingEntityState_Idle::Get());
}

bool tTWPS3MotionSwingEntity::HandleMessage(tCGHash id, void* data)
{
    if (PadSwing_IsResetMessage(id)) {
        ChangeState(tTWPS3MotionSwingEntityState_Idle::Get());
        return true;
    }
    // Reported as handled without any action, which keeps the message from the base class.
    if (id == tCGHash("MSG_FINISHED_LOADING_COURSE"))
        return true;
    return tTWSwingEntity::HandleMessage(id, data);
}

void tTWPS3MotionSwingEntity::StartSwing()
{
    ChangeState(tTWPS3MotionSwingEntityState_ResetSwing::Get());
}

void tTWPS3MotionSwingEntity::ChangeState(tState* state)
{
    if (m_machine)
        m_machine->ChangeState(state);
}

void tTWPS3MotionSwingEntity::TransitionTo(tState* state)
{
    m_nextState = state;
    ChangeState(tTWPS3MotionSwingEntityState_Transition::Get());
}

const char* tTWPS3MotionSwingEntity::GetStateName() const
{
    tState* state = m_machine ? m_machine->GetCurrentState() : nullptr;
    return state ? state->GetName() : "";
}

// Returns true only after a club step, once the target has been refitted. Button 1 is tested
// first, so it wins when both buttons are pressed.
bool tTWPS3MotionSwingEntity::UpdateClubSelection()
{
    tTWSwingGolfer* golfer = GetGolfer();
    tTWGolfBagComponent* bag = golfer ? golfer->GetGolfBag() : nullptr;
    if (!bag)
        return false;
    auto putter = [bag]() { return bag->GetCurrentClub() && bag->GetCurrentClub()->GetType() == kClubPutter; };
    if (Pressed(kButton1)) {
        bag->PreviousClub();
        if (!putter())
            golfer->SetShotType(3);
    } else if (Pressed(kButton3)) {
        // With the putter in hand this button changes the shot type instead of the club, so the
        // target is not refitted here.
        if (putter()) {
            golfer->ChooseShotType(false);
            return false;
        }
        golfer->SetShotType(3);
        bag->NextClub();
        if (putter())
            golfer->ChooseShotType(true);
    } else {
        return false;
    }
    golfer->FitTargetToClub();
    golfer->KeepTargetShortOfPin();
    return true;
}

bool tTWPS3MotionSwingEntity::IsConfirmPressed()
{
    if (IsFaded())
        return false;
    // Read before the request is taken, so a button press cannot short-circuit TakeGoForward.
    // During a fade neither is looked at.
    const bool pressed = Pressed(kButtonRWing);
    return TakeGoForward() || pressed;
}

bool tTWPS3MotionSwingEntity::IsCancelPressed()
{
    const bool pressed = Pressed(kButton2);
    return TakeGoBack() || pressed;
}

pvector tTWPS3MotionSwingEntity::PointerAimPoint(float x, float y, const pvector& fallback)
{
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    const tCollisionData* mesh = TWGolferCourse_GetMesh();
    if (!camera || !mesh)
        return fallback;
    pvector far;
    SH_ScreenToWorld(x, y, 1000000.0f, &far, nullptr);
    tCollisionResult hit;
    if (!mesh->TestSegment(camera->position, far, &hit))
        return fallback;
    return hit.point;
}

pvector tTWPS3MotionSwingEntity::StepTowards(const pvector& point, const pvector& aim, float trigger)
{
    // With the trigger at 1, an aim 500 units away gives a step of 50; one 2000 away gives 200,
    // which is cut to 80 in the same direction.
    pvector step = (aim - point) * (trigger * 0.1f);
    const float length = step.Length();
    // A NaN or infinite step would otherwise end up in the ball's position for good.
    if (!std::isfinite(length))
        return point;
    if (length > kMaxPointStep)
        step = step * (kMaxPointStep / length);
    return point + step;
}

pvector tTWPS3MotionSwingEntity::MovePoint(const pvector& point, float)
{
    tTWSwingGolfer* golfer = GetGolfer();
    tTWInput* input = golfer ? golfer->GetInput() : nullptr;
    if (!input)
        return point;
    float x = 0.0f, y = 0.0f;
    input->GetCursor(&x, &y);
    const float width = float(PXScreen_GetWidth());
    const float height = float(PXScreen_GetHeight());
    // Centres the screen in a 640 by 480 virtual one: at a width of 512 the cursor's 0 to 512
    // becomes 64 to 576.
    x = std::clamp(x, 0.0f, width) + (640.0f - width) / 2.0f;
    y = std::clamp(y, 0.0f, height) + (480.0f - height) / 2.0f;
    golfer->KeepBallPosition();
    // The current point is the fallback, so a ray that misses the course gives a zero step and the
    // ball stays put.
    const pvector aim = PointerAimPoint(x, y, point);
    return StepTowards(point, aim, input->GetValue(kButtonLWing));
}
