#pragma once
// tTWPS3MotionSwingEntity: the swing entity of the pointing motion
// controller. It answers the shared input tests, club selection and the
// practice ball's placement in its own way and otherwise waits: it takes no
// stroke.

#include "CoreGame/Code/Control/CGControlItem.h"
#include "Game/Golfer/TWSwingEntity.h"

class tTWPS3MotionSwingEntity : public tTWSwingEntity {
public:
    static constexpr float kMaxPointStep = 80.0f;

    tTWPS3MotionSwingEntity(tCGHash name, tTWSwingGolfer* golfer);

    bool HandleMessage(tCGHash id, void* data) override;
    void StartSwing() override;
    bool UpdateClubSelection() override;
    bool IsConfirmPressed() override;
    bool IsCancelPressed() override;
    bool IsLLWingPressed() override { return false; }
    bool IsNextRequested() override { return GetHoleRequest() == 1; }
    bool IsPreviousRequested() override { return GetHoleRequest() == 2; }
    // The practice ball follows the pointer: towards the course point under
    // it, by a tenth of the trigger's travel, at most 80 units a call.
    pvector MovePoint(const pvector& point, float dt) override;

    // The course point under the virtual-screen point (x, y) seen from the
    // current camera; `fallback` when the ray meets no ground.
    static pvector PointerAimPoint(float x, float y, const pvector& fallback);
    // point + (aim - point) x trigger x 0.1, the step at most 80 long.
    static pvector StepTowards(const pvector& point, const pvector& aim, float trigger);

    using tState = tCGState<tTWPS3MotionSwingEntity>;
    void ChangeState(tState* state);
    void TransitionTo(tState* state);
    const char* GetStateName() const;

private:
    tState* m_nextState = nullptr;
    tCGControlItemStateMachine<tTWPS3MotionSwingEntity>* m_machine = nullptr;
};
