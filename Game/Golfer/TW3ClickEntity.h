#pragma once
// tTW3ClickEntity: the swing of golfers who play with keyboard and mouse.
// A meter rises and falls: the first press starts the back swing, the second
// sets power, the third accuracy (the putter putts straight on the second).
// Before the swing the player aims, zooms to the target and back, changes
// club and shot type and sets the stance. The strike writes aim, power and
// the shape input into the golfer's shot and strikes.

#include "CoreGame/Code/Control/CGControlItem.h"
#include "Game/Golfer/TWSwingEntity.h"

class tTW3ClickEntity : public tTWSwingEntity {
public:
    // Gets or creates the control component and adds the state machine
    // "CON_3CLICK_STATE_MACHINE", first state Idle.
    tTW3ClickEntity(tCGHash name, tTWSwingGolfer* golfer);

    // The reset messages ("MSG_RESET_PRACTICE", "MSG_RESET_TRANING",
    // "MSG_KICKED", "MSG_SWING_RESET") go to Idle; the rest to the base.
    bool HandleMessage(tCGHash id, void* data) override;
    void StartSwing() override;
    float GetMaxPower() override;

    // The HUD's caddy-view and shot-view actions (keyboard-and-mouse only).
    void GoToCaddyView();
    void GoToShotView();

    // The shape input of an accuracy press (meter value) for an outer zone
    // in percent: 0 within the inner zone of 1 %, then a 1.5 power of the
    // way to the outer zone, capped at 1; mirrored for left-handers. An
    // outer zone not beyond the inner one gives the full shape beyond it.
    static float ShapeFromAccuracy(float accuracy, float outerZone, bool leftHanded);

    // Name of the current state ("Idle", "ResetSwing", ...).
    const char* GetStateName() const;
    float GetMeter() const { return m_meter; }
    float GetPower() const { return m_power; }
    float GetAccuracy() const { return m_accuracy; }
    float GetSpeed() const { return m_speed; }
    bool IsPowerSet() const { return m_powerSet != 0; }
    bool IsAccuracySet() const { return m_accuracySet != 0; }
    bool IsRising() const { return m_rising != 0; }
    bool IsHudShown() const { return m_hudShown != 0; }
    // Times the strike ran (tests and the debug view).
    int32_t GetStrikeCount() const { return m_strikes; }

    // Used by the states.
    using tState = tCGState<tTW3ClickEntity>;
    void ChangeState(tState* state);
    void Reset();
    void ShowPanels(bool on);
    // Hides the panels; the shown flag stays for the way back.
    void HidePanelsKeepFlag();
    void SetPower(float value);
    void SetAccuracy(float value);
    float UpdateMeterSpeed();
    float GetInnerZone() const { return 1.0f; }
    float GetOuterZone();
    void AddressStep(bool faceAim);
    void UpdateBackSwingMeter(float dt);
    void UpdateForeSwingMeter(float dt);
    void UpdateStance(float dt);
    void UpdateTarget();
    void UpdateHud();
    void DoStrike();
    void SetTargetFlag(bool on) { m_targetFlag = on ? 1 : 0; }
    void SetRising(bool on) { m_rising = on ? 1 : 0; }

private:
    uint8_t m_hudShown = 0;
    uint8_t m_rising = 0;
    uint8_t m_powerSet = 0;
    uint8_t m_accuracySet = 0;
    uint8_t m_targetFlag = 0;
    float m_meter = 0.0f;
    float m_power = 0.0f;
    float m_accuracy = 0.0f;
    float m_speed = 1.0f;
    tCGControlItemStateMachine<tTW3ClickEntity>* m_machine = nullptr;
    int32_t m_strikes = 0;
};

// Whether Shift is held on the keyboard; the stance is set while it is.
// Tests install their own answer; null restores the keyboard's.
using tTW3ClickShiftQuery = bool (*)();
void TW3Click_SetShiftQuery(tTW3ClickShiftQuery query);
