#pragma once
// tTWVelstraEntity: the pad swing in which the club head follows the swing
// stick through a motion of limited acceleration and speed, and the second
// stick turns the club face. Power is the back swing's length times the
// tempo at the top, the stick's follow-through and the face's turn at
// impact. The player looks down at the ball to swing and up to aim; putts
// are watched here to the end.

#include "CoreGame/Code/Control/CGControlItem.h"
#include "Game/Golfer/TWSwingEntity.h"

class tTWVelstraEntity : public tTWSwingEntity {
public:
    static constexpr float kFaceAcceleration = 4.0f;
    static constexpr float kFaceSpeedLimit = 2.828427f;
    static constexpr float kNear = 0.025f;

    tTWVelstraEntity(tCGHash name, tTWSwingGolfer* golfer);

    bool HandleMessage(tCGHash id, void* data) override;
    void StartSwing() override;
    bool IsVelstraSwing() override { return true; }

    using tState = tCGState<tTWVelstraEntity>;
    void ChangeState(tState* state);
    void TransitionTo(tState* state);
    const char* GetStateName() const;

    // The club factor of a club's type and number (1 without a club).
    static float ClubFactor(const tClub* club);
    // One bang-bang step of a speed towards a remaining distance r.
    static float BangBang(float speed, float acceleration, float deceleration, float r, float step, float limit);

    // What the strike makes of the swing.
    struct tStrike {
        float tempo, followThrough, faceRate, facePower, power, loft;
    };
    static tStrike ComputeStrike(float top, float hesitation, float swingX, float faceSpeed, float clubFactor,
                                 bool putter, float loftInput);

    void ReadSticks();
    void FaceStep(float s, float dt);
    void ClubStep(float s, float dt, bool backSwing);
    void SwingUpdate(float dt, bool backSwing);
    void AnimationSync();
    void Drift(float dt);
    void UpdateHud();
    void DoStrike();
    void FullReset();
    void PartialReset();
    bool TrySwap();
    void HandsUpdate();
    void AimTurn();

    float GetClubPosition() const { return m_clubPosition; }
    void SetClubPosition(float v) { m_clubPosition = v; }
    float GetClubSpeed() const { return m_clubSpeed; }
    float GetSwingX() const { return m_swingX; }
    float GetSwingY() const { return m_swingY; }
    float GetFaceTarget() const { return m_faceTarget; }
    // The golfer camera's overhead blend at address: |face target| with the
    // putter, else 0.
    float GetOverheadBlendTarget();
    float GetSwingValue() const { return m_swingValue; }
    float GetTop() const { return m_top; }
    float GetFace() const { return m_face; }
    float GetFaceSpeed() const { return m_faceSpeed; }
    float GetHesitation() const { return m_hesitation; }
    void AddHesitation(float ms) { m_hesitation += ms; }
    float GetPower() const { return m_power; }
    float GetTempo() const { return m_tempo; }
    float GetFacePower() const { return m_facePower; }
    bool IsWhooshPlayed() const { return m_whoosh != 0; }
    void SetWhooshPlayed(bool on) { m_whoosh = on ? 1 : 0; }
    bool IsStruck() const { return m_struck != 0; }
    void SetStruck(bool on) { m_struck = on ? 1 : 0; }
    int32_t GetStrikeCount() const { return m_strikes; }

private:
    float m_stick0x = 0.0f, m_stick0y = 0.0f, m_stick1x = 0.0f, m_stick1y = 0.0f;
    float m_clubPosition = 0.0f;
    float m_swingX = 0.0f;
    float m_swingY = 0.0f;
    float m_faceTarget = 0.0f;
    float m_swingVertical = 0.0f;
    float m_swingValue = 0.0f;
    float m_top = 0.0f;
    float m_tempo = 0.0f;
    float m_followThrough = 0.0f;
    float m_faceRate = 0.0f;
    float m_power = 0.0f;
    float m_facePower = 0.0f;
    float m_face = 0.0f;
    float m_faceSpeed = 0.0f;
    float m_clubSpeed = 0.0f;
    float m_hesitation = 0.0f;
    uint8_t m_whoosh = 0;
    uint8_t m_struck = 0;
    tState* m_nextState = nullptr;
    tCGControlItemStateMachine<tTWVelstraEntity>* m_machine = nullptr;
    int32_t m_strikes = 0;
};
