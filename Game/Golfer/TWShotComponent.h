#pragma once
// tTWShotComponent: on every golfer. Turns a swing's inputs (power, aim,
// path, face, shape, loft and ball position) into a launch of the golfer's
// ball and records the shot. It also keeps the shot type (full,
// three-quarter, half or quarter length) that scales the power.

#include "Core/ShotLaunch.h"
#include "CoreGame/Code/CGComponent.h"
#include "Game/Components/TWShotInstance.h"

#include <cstdint>

class tClub;
class tTWBallEntity;
class tTWGolferEntity;

class tTWShotComponent : public tCGComponentFamily<tTWShotComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWShotComponent"); }
    // Largest path or face angle per unit of shape range: 30 degrees.
    static constexpr float kShapeAngle = 0.5235988f;

    explicit tTWShotComponent(tCGEntity* owner);

    void Reset();

    void SetPower(float percent) { m_power = percent; }
    float GetPower() const { return m_power; }
    void SetAimAngle(float radians) { m_aimAngle = radians; }
    float GetAimAngle() const { return m_aimAngle; }
    float GetLoftInput() const { return m_loftInput; }
    void SetLoftInput(float v) { m_loftInput = v; }
    float GetBallOffset() const { return m_ballOffset; }
    void SetBallOffset(float v);
    void ResetBallOffset();
    float GetPathInput() const { return m_pathInput; }
    void SetPathInput(float v) { m_pathInput = v; }
    float GetFaceInput() const { return m_faceInput; }
    void SetFaceInput(float v) { m_faceInput = v; }
    float GetShapeInput() const { return m_shapeInput; }
    void SetShapeInput(float v) { m_shapeInput = v; }
    void SetReplayRequested(bool on) { m_replayRequested = on ? 1 : 0; }
    bool IsReplayRequested() const { return m_replayRequested != 0; }

    float GetBallPositionAngle() const;
    float GetLoftAdjustment() const;
    // The club face's turn and the shot's start direction, radians: the
    // club kind's share of 30 degrees times the face input, and times the
    // path input (clamped to -1..1).
    float GetFaceAngle() const;
    float GetShotDirectionAngle() const;

    tTWShotInstance& GetShotInstance() { return m_shot; }
    const tShotLaunch& GetLaunch() const { return m_launch; }

    int32_t GetShotType() const { return m_shotType; }
    void SetShotType(int32_t type);
    void ChooseShotType(bool byDistance);
    float GetShotTypeDistance() const;
    float GetShotTypeScale() const { return m_shotTypeScale; }
    float GetPowerForTarget() const;

    void PrepareLaunch(bool useLie);
    void Strike();
    bool ShouldOfferReplay(bool allowGreatShots) const;

    // The shot-type row for a distance to the pin.
    static int32_t ShotTypeForDistance(float distance, bool putter);
    static float ShotTypeDistance(int32_t type, bool putter);
    // Shape range by club type (times kShapeAngle for the largest angle).
    static float ShapeRange(int32_t clubType);

private:
    tTWGolferEntity* GetGolfer() const;
    tTWBallEntity* GetBall() const;
    const tClub* GetClub() const;
    void ComputeLaunch(const tClub* club, tTWBallEntity* ball);
    void RecordShot();

    float m_loftInput = 0.0f;
    float m_ballOffset = 0.0f;
    float m_pathInput = 0.0f;
    float m_faceInput = 0.0f;
    float m_shapeInput = 0.0f;
    float m_lieSpinFactor = 1.0f;
    float m_lieDistanceFactor = 1.0f;
    float m_power = 0.0f;
    float m_aimAngle = 0.0f;
    tShotLaunch m_launch;
    uint8_t m_replayRequested = 0;
    float m_shotTypeScale = 1.0f;
    int32_t m_shotType = 3;
    tTWShotInstance m_shot;
};
