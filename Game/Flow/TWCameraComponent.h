#pragma once
// The game camera component: the framework camera with an orientation (the
// camera looks along its local +x, local +z up), orbit values and the
// placement every game camera shares: turning toward a point at a limited
// rate, keeping a point inside a screen window, staying above the ground,
// orbiting a target and blending from another camera. Angles are radians,
// world units centimetres, z up.

#include "CoreGame/Code/Components/CGComponentCamera.h"

#include "pvector.h"

class tTWCameraComponent : public tCGComponentCamera {
public:
    explicit tTWCameraComponent(tCGEntity* owner);

    // Found as a camera (its family) and as a game camera.
    static tCGHash GetTypeName()
    {
        static const tCGHash id("tTWCameraComponent");
        return id;
    }
    bool IsFamily(tCGHash id) const override { return id == GetTypeName() || tCGComponentCamera::IsFamily(id); }

    pvector GetPosition() { return GetCamera()->position; }
    void SetPosition(const pvector& v) { GetCamera()->position = v; }
    pvector GetTarget() { return GetCamera()->target; }
    void SetTarget(const pvector& v) { GetCamera()->target = v; }
    float GetFov() { return GetCamera()->GetFov(); }

    void SetOrbitDistance(float d) { m_orbitDistance = d; }
    void SetOrbitPitch(float p) { m_orbitPitch = p; }
    void SetOrbitYaw(float y) { m_orbitYaw = y; }
    float GetOrbitDistance() const { return m_orbitDistance; }
    float GetOrbitPitch() const { return m_orbitPitch; }
    float GetOrbitYaw() const { return m_orbitYaw; }
    float GetRoll() const { return m_roll; }
    const pquat& GetOrientation() const { return m_orientation; }

    // atan2 in the ground plane of target - position, and of position - target.
    float GetViewHeading();
    float GetHeadingFromTarget();
    // Moves position and target together so that the target is at `point`.
    void MoveTargetTo(const pvector& point);

    void SetOrientation(const pquat& q);
    // Target 1000 along the orientation's +x, up its +z.
    void ApplyOrientation();

    // Turns toward `point` by at most rate x dt (pi x dt when rate is not
    // above 0); true when it looks straight at it. A point at the camera
    // keeps the pose (false).
    bool TurnToward(const pvector& point, const pvector& up, float rate, float dt);
    bool TurnToward(const pvector& point, const pvector& up, float rate);
    bool TurnTowardDefault(const pvector& point, const pvector& up) { return TurnToward(point, up, 6.2831855f); }

    // Keeps `point` inside the window of the 640 x 480 virtual screen that
    // leaves the given margins (pixels) of the real screen centred in it.
    // Outside, without pan: false, nothing changes. With pan the camera turns
    // just enough to bring the point back to the window's edge. A target
    // nearer than 500 is pushed out to 500.
    bool KeepInScreenWindow(const pvector& point, float top, float bottom, float left, float right, bool pan);
    // Raises the position to `clearance` over the course's ground (the cup's
    // floor counts 15.24 higher). Without ground nothing changes.
    void KeepAboveGround(float clearance);
    // Moves the target half way toward `point`, at most 1000.
    void EaseTargetToward(const pvector& point);

    // Orientation, orbit distance, yaw and pitch from the two points (the
    // camera's vectors stay). Points in one place keep the orientation and
    // give distance 0 and pitch 0.
    void SetFromPoints(const pvector& position, const pvector& target, float roll);
    void UpdateOrbit();
    virtual void SetOrbit(const pvector& target, float yaw, float pitch, float distance, float fov);
    // Position from the target and the orbit (pitch at most 89 degrees).
    virtual void ApplyOrbit();
    // t = 0 gives the other camera's pose, t >= 1 leaves this one's.
    void BlendFrom(tTWCameraComponent* other, float t);

    // Pixels covered by `size` at `distance`, and the inverse.
    float WorldToPixels(float size, float distance);
    float PixelsToWorld(float pixels, float distance);

private:
    pquat m_orientation{0.0f, 0.0f, 0.0f, 1.0f};
    float m_orbitDistance = 1000.0f;
    float m_orbitPitch = 0.0f;
    float m_orbitYaw = 0.0f;
    float m_roll = 0.0f;
};

class tBallHistory;

// The recorded flight has been replayed to its last sample and the ball
// rests. A flight not yet recorded (no samples) has not.
bool TWCamera_FlightRests(const tBallHistory* history);

// The height of the course's ground under p; false where there is none (or
// no course is loaded).
bool TWCamera_GroundHeight(const pvector& p, float* height);

// The calling thread's frame time in seconds (1/60 before the first frame).
float TWCamera_FrameSeconds();

// Clips the segment a-b against the window [min, max] (x and y only),
// moving the ends in place; false when the segment lies outside.
bool TWCamera_ClipToWindow(pvector* a, pvector* b, const pvector& min, const pvector& max);
