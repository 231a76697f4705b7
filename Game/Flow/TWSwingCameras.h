#pragma once
// The cameras the swings use while the player aims:
// - "TargetCamera" orbits the shot target from the golfer's side, steered
//   and zoomed by the sticks, blending in from the camera before it;
// - "GolferCamera" stands beside the ball at eye height and blends between
//   looking down at the ball, up at the target and an overhead view;
// - "PuttCamera" stays where the camera before it stood, turns after the
//   rolling ball and narrows its view as the ball nears the hole.

#include "Game/Flow/TWCameraEntity.h"

#include "pvector.h"

class tTWTargetCamera : public tTWCameraEntity {
public:
    static constexpr float kBasePitch = 0.5235988f;  // 30 degrees
    static constexpr float kFov = 0.593412f;         // 34 degrees

    explicit tTWTargetCamera(tCGHash name);
    bool HandleMessage(tCGHash id, void* data) override;
    // Called each frame by the swings' zoom states until they answer true:
    // whether the blend had arrived before this step.
    bool ZoomToTarget() { return Zoom(1.0f); }
    bool ZoomFromTarget() { return Zoom(0.0f); }
    bool Zoom(float goal);
    void Update(float dt);

    float GetBlend() const { return m_blend; }
    float GetZoom() const { return m_zoom; }
    float GetYawOffset() const { return m_yawOffset; }
    float GetPitchOffset() const { return m_pitchOffset; }

    // The orbit distance for a target m from the ball, and after the zoom.
    static float OrbitDistance(float m);
    static float ZoomedDistance(float distance, float zoom);
    // Seconds a full blend takes for a target this far (at least 0.5).
    static float BlendSeconds(float targetDistance);

private:
    void Place(float dt);
    tTWCameraComponent* m_previous = nullptr;
    float m_blend = 0.0f;
    float m_yawOffset = 0.0f;
    float m_pitchOffset = 0.0f;
    float m_zoom = 0.0f;
};

class tTWGolferCamera : public tTWCameraEntity {
public:
    struct tClubPlace {
        float side, along, height;
    };
    // Side, along and height by club type, mirrored for a left-hander.
    static tClubPlace ClubPlace(int32_t clubType, bool leftHanded);

    explicit tTWGolferCamera(tCGHash name);
    bool HandleMessage(tCGHash id, void* data) override;
    // w1 toward 0 (at once when not smooth), w2 toward 0; true when not
    // smooth or w1 was already down.
    bool LookDown(bool smooth);
    // w1 toward 1, w2 toward 0; true when w1 was already up.
    bool LookUp();
    bool SetOverheadBlend(float x);
    void Update(float dt);

    float GetLookUp() const { return m_w1; }
    float GetOverhead() const { return m_w2; }
    // The place the last views were worked out from.
    const pvector& GetEye() const { return m_eye; }

private:
    void Reset();
    // False when there is no golfer or ball: the pose stays.
    bool ComputeViews();
    pquat m_ballView{0.0f, 0.0f, 0.0f, 1.0f};
    pquat m_targetView{0.0f, 0.0f, 0.0f, 1.0f};
    pquat m_overheadView{0.0f, 0.0f, 0.0f, 1.0f};
    pvector m_stance;
    pvector m_eye;
    float m_w1 = 0.0f;
    float m_w2 = 0.0f;
    tCGComponentCamera* m_handedTo = nullptr;
};

class tTWPuttCamera : public tTWCameraEntity {
public:
    explicit tTWPuttCamera(tCGHash name);
    bool HandleMessage(tCGHash id, void* data) override;
    bool IsFinished() const override { return m_finished; }
    void Update(float dt);

    // 30 degrees for a putt of 2 m or less, 10 degrees from 7 m.
    static float GoalFov(float distanceToPin);
    float GetGoalFov() const { return m_goalFov; }
    float GetStartFov() const { return m_startFov; }
    float GetHeldHeight() const { return m_heldHeight; }

private:
    void Activate();
    tTWCameraComponent* m_previous = nullptr;
    float m_startFov = 0.0f;
    float m_goalFov = 0.0f;
    float m_zoomBlend = 0.0f;
    float m_heldHeight = 0.0f;
    float m_linger = 2000.0f;
};

// Hides the trees standing between the camera and the current golfer (200
// around the golfer, 600 toward the camera). Nothing without a golfer or a
// course with trees.
void TWCamera_ClearViewOfGolfer(const pvector& camera);
