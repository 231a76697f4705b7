#pragma once
// "3rdPuttCamera": watches every putt. It follows the ball from the previous
// camera's pose; a putt that runs past its closest point to the hole while
// still near it cuts to a reverse view from beyond the hole, looking back
// at the ball. Finished two seconds after the ball stops, or on a skip.

#include "Game/Flow/TWCameraEntity.h"

#include "pvector.h"

class tCGComponentCamera;

class tTW3rdPuttCamera : public tTWCameraEntity {
public:
    enum class tState { Idle, GolferView, ReverseView, Complete };

    explicit tTW3rdPuttCamera(tCGHash name);
    bool HandleMessage(tCGHash id, void* data) override;
    bool IsFinished() const override { return m_finished; }
    tState GetState() const { return m_state; }
    int32_t GetClosestSample() const { return m_closestSample; }

    // One frame of the current state (the control item's work).
    void Update(float dt);

private:
    void ChangeState(tState next);
    void EnterGolferView();
    void EnterReverseView();
    void UpdateGolferView(float dt);
    void UpdateReverseView();
    // Turn toward the point and keep it in the window of 20 % margins.
    void Follow(const pvector& point);

    tState m_state = tState::Idle;
    tCGComponentCamera* m_previous = nullptr;
    float m_elapsed = 0.0f;
    int32_t m_scanned = 0;
    int32_t m_closestSample = -1;
    float m_closestDistance = 10000.0f;
    bool m_passed = false;
};
