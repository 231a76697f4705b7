/*
 * Puts a swing entity between a scripted input and a recording golfer, so that a test decides what
 * is pressed in a frame and reads back what the swing did with it. The test sets buttons on the
 * golfer's input and runs one update through Tick or Press; the swing then queries the golfer for
 * input, bag, lie and animation state and calls back with aim, power, shape and animations. Plain
 * fields hold the latest value of such a call, while m_calls and m_played keep the order. A
 * derived fixture creates the swing itself, after SwingTest::SetUp has made the golfer.
 */
#pragma once
// A golfer for the swing tests: a scripted input, the demo bag, a lie, and a
// record of what the swing asked of the golfer, its shot and its animation.

#include "Game/GameFixture.h"

#include "Core/Surface.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Input/TWInput.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Input whose buttons the test sets: pressed for one read, held until
// released.
class SwingTestInput : public tTWInput {
public:
    SwingTestInput() : tTWInput(0) { SetControlType(0); }
    // Reading does not clear the buttons: Press clears them after its frame, and a test that sets
    // m_pressed directly has to clear it itself.
    uint32_t GetPressed() override { return m_pressed; }
    // A button newly pressed counts as held in the same frame, so tests need not set both masks.
    uint32_t GetHeld() override { return m_held | m_pressed; }
    // The index is masked to 0 or 1, so index 2 reads stick 0 again. The answer is true even for a
    // stick at rest, which reads as 0, 0.
    bool GetStick(int32_t index, float* x, float* y) override
    {
        *x = m_stick[index & 1][0];
        *y = m_stick[index & 1][1];
        return true;
    }
    uint32_t m_pressed = 0;
    uint32_t m_held = 0;
    float m_stick[2][2] = {};
};

class SwingTestGolfer : public tCGEntity, public tTWSwingGolfer {
public:
    explicit SwingTestGolfer(tCGHash name) : tCGEntity(name)
    {
        m_bag = new tTWGolfBagComponent(this);
        AddComponent(m_bag);
    }
    tTWInput* GetInput() override { return m_hasInput ? &m_input : nullptr; }
    tTWGolfBagComponent* GetGolfBag() override { return m_bag; }
    bool IsLeftHanded() const override { return m_leftHanded; }
    float GetAimAngle() override { return m_aim; }
    void WatchShot() override { m_calls.push_back("WatchShot"); }
    const tSurface* GetLieSurface() override { return m_lie; }
    int32_t GetShotType() override { return m_shotType; }
    // Steps through four types and wraps: the starting type 3 goes to 0.
    void NextShotType() override { m_shotType = (m_shotType + 1) % 4; }
    float GetBallOffset() override { return m_ballOffset; }
    void SetBallOffset(float v) override { m_ballOffset = v; }
    float GetPathInput() override { return m_path; }
    void SetPathInput(float v) override { m_path = v; }
    void SetShotAimAngle(float a) override { m_shotAim = a; }
    void SetShotPower(float p) override { m_shotPower = p; }
    void SetShotShapeInput(float s) override { m_shape = s; }
    void Strike() override
    {
        ++m_strikes;
        // Copies the power at the moment of the strike, so a later SetShotPower cannot change what
        // the test checks.
        m_struckPower = m_shotPower;
        m_calls.push_back("Strike");
    }
    void PlayAnimation(const char* name, float start) override
    {
        m_animation = name;
        // The start time is cut to whole milliseconds, so a start of 200.0 is recorded as
        // "ForeSwing(200)".
        m_played.push_back(std::string(name) + "(" + std::to_string(int(start)) + ")");
        // A new animation starts unheld and with its key not reached. A test must therefore set
        // m_keyReached after the swing has started the animation, or the flag is lost here.
        m_held = false;
        m_keyReached = false;
    }
    bool IsAnimationPlaying(const char* name) override { return m_animation == name; }
    void SetAnimationHeld(bool held) override { m_held = held; }
    bool HasAnimationReachedKey(int32_t index) override { return index == 3 && m_keyReached; }
    float GetFadeAmount() override { return m_fade; }
    void FitTargetToClub() override { ++m_fits; }
    int32_t GetCurrentControlType() override { return m_currentControlType; }
    // An animation with key times 0, 150, 450 and 540 ms, whose time the
    // swing sets.
    float GetAnimationKey(int32_t index) override { return index >= 0 && index < 4 ? m_keys[index] : -1.0f; }
    float GetAnimationTime() override { return m_animTime; }
    bool MapAnimationTime(const char* table, float ms, float* out) override
    {
        // A table that is missing or empty gives false and leaves *out untouched.
        const auto it = m_phaseTables.find(table);
        if (it == m_phaseTables.end() || it->second.empty())
            return false;
        // Takes the entry whose time is nearest to ms. The comparison is strict, so a tie keeps
        // the earlier entry: with times 100 and 200, asking for 150 gives the value stored for
        // 100.
        const std::pair<float, float>* nearest = &it->second.front();
        for (const auto& entry : it->second)
            if (std::fabs(entry.first - ms) < std::fabs(nearest->first - ms))
                nearest = &entry;
        *out = nearest->second;
        return true;
    }
    void SetAnimationTime(float ms) override { m_animTime = ms; }
    float GetFaceInput() override { return m_face; }
    void SetFaceInput(float v) override { m_face = v; }
    float GetLoftInput() override { return m_loft; }
    void SetLoftInput(float v) override { m_loft = v; }
    void SwapSwing() override { ++m_swaps; }
    void GolferCameraSetOverheadBlend(float x) override { m_overheadBlend = x; }

    SwingTestInput m_input;
    bool m_hasInput = true;
    tTWGolfBagComponent* m_bag = nullptr;
    bool m_leftHanded = false;
    float m_aim = 0.25f;
    const tSurface* m_lie = nullptr;
    int32_t m_shotType = 3;
    float m_ballOffset = 0.0f, m_path = 0.0f;
    float m_shotAim = 0.0f, m_shotPower = 0.0f, m_struckPower = 0.0f, m_shape = 0.0f;
    int m_strikes = 0;
    // Starts below zero so that a test can tell a blend of 0 from one that was not set.
    float m_overheadBlend = -1.0f;
    int m_fits = 0;
    std::string m_animation;
    std::vector<std::string> m_played;
    std::vector<std::string> m_calls;
    bool m_held = false;
    bool m_keyReached = false;
    float m_fade = 0.0f;
    int32_t m_currentControlType = 0;
    float m_keys[4] = {0.0f, 150.0f, 450.0f, 540.0f};
    float m_animTime = 0.0f;
    // The current animation's phase tables by name: (time, other take's time).
    std::map<std::string, std::vector<std::pair<float, float>>> m_phaseTables;
    float m_face = 0.0f, m_loft = 0.0f;
    int m_swaps = 0;
};

class SwingTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // The speeds outlive a single test, so they are reset here and again in TearDown; a table
        // changed by one test cannot alter the meter's speed in the next.
        SwingEntity_ResetPowerbarSpeeds();
        m_golfer = Track(new SwingTestGolfer(tCGHash("TWGolfer01")));
        m_golfer->m_lie = Surface_FindLoadedByName("tee");
    }
    void TearDown() override
    {
        SwingEntity_ResetPowerbarSpeeds();
        GameDataTest::TearDown();
    }
    // One frame of the swing's state machine.
    static void Tick(tCGEntity* swing, float dt)
    {
        swing->GetComponent<tCGComponentControl>()->Tick(dt, false);
    }
    // One frame with the buttons newly pressed.
    void Press(tCGEntity* swing, uint32_t buttons, float dt = 1.0f / 60.0f)
    {
        m_golfer->m_input.m_pressed = buttons;
        Tick(swing, dt);
        // Cleared straight after the update, so that a following Tick sees no button and one press
        // counts for one frame.
        m_golfer->m_input.m_pressed = 0;
    }

    SwingTestGolfer* m_golfer = nullptr;
};
