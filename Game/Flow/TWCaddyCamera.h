#pragma once
// "CaddyCamera": the address view from behind the ball down the aim line,
// the ball framed low on the screen. It follows the aim, eases between the
// distances of the woods (375) and the rest (400), and rises or sinks slowly
// to keep a far shot target in the middle of the screen. WatchBall freezes
// the view (the swing sets it when the ball is struck).

#include "Game/Flow/TWCameraEntity.h"

class tTWCaddyCamera : public tTWCameraEntity {
public:
    enum class tState { Idle, WatchGolfer, WatchBall };
    static constexpr float kBaseHeight = 160.0f;

    explicit tTWCaddyCamera(tCGHash name);
    bool HandleMessage(tCGHash id, void* data) override;
    // Nothing when the state is current; entering WatchGolfer resets.
    void SetState(tState state);
    tState GetState() const { return m_state; }
    float GetHeight() const { return m_height; }
    float GetDistance() const { return m_distance; }

    // One frame (the control item's work).
    void Update(float dt);

private:
    void Reset();
    void PlacePosition(float dt);
    void PlaceTarget(float dt);

    tState m_state = tState::Idle;
    float m_height = kBaseHeight;
    float m_distance = 400.0f;
    float m_framing = 0.4f;
    float m_lastHeading = -1000.0f;
    // Trees between the camera and the golfer are hidden at the first
    // placement after activation.
    bool m_clearView = false;
};
