#pragma once
// "ShotCamera": follows a full shot. It tracks the ball from where the
// previous camera left off (WatchBall), then follows it from behind along the
// line of play (ForwardCam), and once the ball rests swings round behind the
// ball toward the pin (LookToPin). With a putter it holds its pose until the
// ball stops (WatchPutt). Finished tells the golfer the shot view is over.

#include "Game/Flow/TWCameraEntity.h"

#include "pvector.h"

class tCGComponentCamera;
class tBallHistory;

class tTWShotCamera : public tTWCameraEntity {
public:
    enum class tState { Idle, WatchBall, ForwardCam, LookToPin, WatchPutt, Complete, Pause };

    explicit tTWShotCamera(tCGHash name);
    bool HandleMessage(tCGHash id, void* data) override;
    bool IsFinished() const override { return m_finished; }

    tState GetState() const { return m_state; }
    static const char* GetStateName(tState state);
    float GetLookToPinDuration() const { return m_duration; }

    // One frame of the current state (the control item's work).
    void Update(float dt);

private:
    void Reset();
    void ChangeState(tState next);
    void EnterStartPose();
    void EnterLookToPin();
    void UpdateWatchBall();
    void UpdateForwardCam();
    void UpdateLookToPin(float dt);
    // The current golfer's ball history, null without one.
    const tBallHistory* History();
    pvector BallPosition();

    tState m_state = tState::Idle;
    tState m_resume = tState::Idle;
    tCGComponentCamera* m_previous = nullptr;
    float m_top = 0.0f, m_bottom = 0.0f, m_left = 0.0f, m_right = 0.0f;
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    pvector m_startTarget;
    pvector m_ballGround;
    float m_startYaw = 0.0f, m_startPitch = 0.0f, m_startDistance = 0.0f;
    float m_endYaw = 0.0f, m_endPitch = 0.0f, m_endDistance = 0.0f;
    float m_yawChange = 0.0f, m_pitchChange = 0.0f;
};
