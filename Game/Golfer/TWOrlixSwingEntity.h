#pragma once
// tTWOrlixSwingEntity: the analogue swing in which the swing stick drives
// the golfer's swing animation directly. Pulling the stick back winds the
// back swing up, pushing it forward plays the fore swing to impact. Power is
// how far the back swing was wound, times the tempo at the top (halved by
// half a second of holding there). The first swing of pad players; button 1
// swaps to the Velstra swing.

#include "CoreGame/Code/Control/CGControlItem.h"
#include "Game/Golfer/TWSwingEntity.h"

class tTWOrlixSwingEntity : public tTWSwingEntity {
public:
    tTWOrlixSwingEntity(tCGHash name, tTWSwingGolfer* golfer);

    bool HandleMessage(tCGHash id, void* data) override;
    void StartSwing() override;

    using tState = tCGState<tTWOrlixSwingEntity>;
    void ChangeState(tState* state);
    // Changes state behind a screen fade.
    void TransitionTo(tState* state);
    const char* GetStateName() const;

    // Stick amounts along the back (0, -1) and fore (0, 1) directions; a
    // stick held mostly sideways (|x| > 2|y|) gives no back amount.
    static float BackAmount(float x, float y);
    static float ForeAmount(float x, float y);
    // A time of the current swing animation on the back (toBack) or the
    // fore swing: kept when already on that side of the top (key time 2),
    // else the current animation's "BackPhase" or "ForePhase" table's
    // match; kept without a table.
    float MapPhase(float time, bool toBack);
    // One frame of the drive towards the swing position w.
    void DriveSwing(float w, float dt);
    // Sets aim, power and shape on the shot and strikes.
    void DoStrike();
    void UpdateHud();
    void UpdateStance(float dt);
    void ReadStick(float* x, float* y, int32_t index = 0);
    void AimStep();
    bool TrySwap();
    void Reset();

    float GetHesitation() const { return m_hesitation; }
    float GetTop() const { return m_top; }
    void SetTop(float top) { m_top = top; }
    float GetSwingPosition() const { return m_swingPosition; }
    float GetTempo() const { return m_tempo; }
    float GetPower() const { return m_power; }
    float& StillTime() { return m_stillTime; }
    void AddHesitation(float ms) { m_hesitation += ms; }
    tState* GetNextState() const { return m_nextState; }
    tState* GetZoomReturnState() const { return m_zoomReturn; }
    void SetZoomReturnState(tState* state) { m_zoomReturn = state; }
    int32_t GetStrikeCount() const { return m_strikes; }

private:
    float m_hesitation = 0.0f;
    float m_top = 0.0f;
    float m_swingPosition = 0.0f;
    float m_tempo = 0.0f;
    float m_power = 0.0f;
    float m_stillTime = 0.0f;
    tState* m_nextState = nullptr;
    tState* m_zoomReturn = nullptr;
    tCGControlItemStateMachine<tTWOrlixSwingEntity>* m_machine = nullptr;
    int32_t m_strikes = 0;
};
