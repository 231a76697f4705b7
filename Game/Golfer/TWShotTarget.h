#pragma once
// tTWShotTargetEntity: where the golfer aims, on the ground ahead of the
// ball: an aim direction and a ground distance, turned into a world point on
// the course. The player moves it with a stick, the aim keys or the mouse;
// moving it far enough changes the golfer's club.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

class tTWGolferEntity;

class tTWShotTargetEntity : public tCGEntity {
public:
    static constexpr float kMinDistance = 10.0f;
    static constexpr float kMaxDistance = 32003.998f;

    tTWShotTargetEntity(tCGHash name, tTWGolferEntity* golfer);

    // Aims at a world point (its ground distance from the ball, its
    // direction in the ground plane), then Refresh.
    void SetTargetPosition(const pvector& point);
    void SetDistance(float distance);
    // Distance = min(max(distance, ball to pin), the shot's reach).
    void FitDistanceToClub();
    // The distance becomes the shot type's distance.
    void Reset();
    // Turns the aim about the vertical by value radians per second of the
    // frame (the three-click swing's aim keys).
    void AimWithInput(float value);
    // The pad swings' aim: the direction keys' analogue values turn (left,
    // right) and push (up, down) the target.
    void AimWithStick();
    // The HUD's mouse drag: turn by angle radians, then move the target
    // change cm further out (changing club on the way).
    void TurnAndMove(float angle, float change);
    // One step of the shared aim movement: the input's angle (0 turns right,
    // pi/2 pushes out) and amount 0..1, against a distance (negative: the
    // current one). Speeds build up towards the stick's limits and brake
    // beyond them. True when the step counts as a move.
    bool MoveTarget(float inputAngle, float inputAmount, float distance, bool keepDistance);
    // The end of the HUD's pointer drag: the aim movement stops and the
    // target is placed on the ground again.
    void EndPointerDrag();
    void Refresh();

    pvector GetPosition() const;
    pvector GetBallPosition() const;
    float GetDistance() const { return m_distance; }
    // Normalised, in the ground plane.
    pvector GetAimDirection() const;
    // A shown target hands its aim to the slope grid.
    void SetVisible(bool on);
    bool IsVisible() const { return m_visible != 0; }
    // x: turning speed (rad/s), y: distance speed (cm/s).
    const pvector& GetMoveVelocity() const { return m_velocity; }
    void SetMoveVelocity(const pvector& velocity) { m_velocity = velocity; }
    // The world length 250 pixels span at the target from the current
    // camera (0 without one): the unit of the aim speeds.
    float GetMoveScale() const;
    // The aim kept within 45 degrees of the line to a driving challenge's
    // shot position (the ground plane only).
    static pvector ClampChallengeAim(const pvector& toShot, const pvector& aim);

private:
    // The slope grid's aim: from the ball through the target, against the
    // pin, for a putt when the club is the putter.
    void FeedAimLines();

    tTWGolferEntity* m_golfer;
    float m_distance = 10000.0f;
    pvector m_aim{1.0f, 0.0f, 0.0f};
    pvector m_velocity{0.0f, 0.0f, 0.0f};
    uint8_t m_visible = 0;
};
