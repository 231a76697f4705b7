#pragma once
// tTWShotTargetEntity: where the golfer aims, on the ground ahead of the
// ball: an aim direction and a ground distance, turned into a world point on
// the course. The target's models and label come with the HUD.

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
    void Refresh();

    pvector GetPosition() const;
    pvector GetBallPosition() const;
    float GetDistance() const { return m_distance; }
    // Normalised, in the ground plane.
    pvector GetAimDirection() const;
    void SetVisible(bool on) { m_visible = on ? 1 : 0; }
    bool IsVisible() const { return m_visible != 0; }

private:
    tTWGolferEntity* m_golfer;
    float m_distance = 10000.0f;
    pvector m_aim{1.0f, 0.0f, 0.0f};
    uint8_t m_visible = 0;
};
