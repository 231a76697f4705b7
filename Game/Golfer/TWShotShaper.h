#pragma once
// tTWShotShaperEntity ("SHOT_SHAPER_ENTITY", one per game): before the
// swing, the path the shot would take with the current golfer's club, aim,
// power and shape. It flies a scratch ball with the launch the golfer's shot
// component would give, a few steps a frame, and draws the path as a glowing
// ribbon with pulses running along it. The swings switch it on and off and
// ask for a restart when the shot's inputs change; any change of club, aim
// (more than 0.1 degree), power, shot type or shape restarts it too. Never
// drawn for a computer golfer.

#include "Core/Ball.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/Control/CGControlItem.h"

#include <cstdint>

class tBallHistory;
class tClub;
class tPCSwoosh;
class tTWGolferEntity;

// The predicted path: a 1000-point ribbon, brighter where pulses run along it.
class tTWRenderItemShotShape : public tCGRenderItem {
public:
    static constexpr int32_t kPoints = 1000;
    static constexpr int32_t kPulses = 100;
    static constexpr float kPulseInterval = 1500.0f;  // ms between pulses
    static constexpr uint32_t kColour = 0x00FFFF00u;  // yellow; alpha per point

    explicit tTWRenderItemShotShape(uint32_t passMask);
    ~tTWRenderItemShotShape() override;
    void Describe(char* buffer, size_t size) const override;

    // One frame: a new pulse when due, the ribbon rewritten from the flight
    // (width 8 for a putt, else 4), then the pulses moved on by half the
    // frame time; pulses past the flight's end drop out.
    void Rebuild(const tBallHistory& flight, bool putter, float frameMs);
    // Forgets the pulses; the next Rebuild starts one at once.
    void ResetPulses();

    // Null when no ribbon could be made (the points are then not kept).
    tPCSwoosh* GetSwoosh() const { return m_swoosh; }
    int32_t GetPulseCount() const { return m_pulseCount; }
    float GetBrightness(int32_t i) const { return i >= 0 && i < kPoints ? m_brightness[i] : 0.0f; }

private:
    static void RenderBatch(tCGRenderItem** items, uint32_t count);

    tPCSwoosh* m_swoosh = nullptr;
    float m_pulses[kPulses] = {};
    int32_t m_pulseHead = 0;
    int32_t m_pulseCount = 0;
    float m_pulseCountdown = 0.0f;
    float m_brightness[kPoints] = {};
    // The ribbon's points and the flight they were placed on.
    pvector m_placed[kPoints];
    float m_placedDuration = -1.0f;
    int32_t m_placedSamples = -1;
    pvector m_placedFirst, m_placedLast;
};

class tTWShotShaperEntity : public tCGEntity {
public:
    // Steps of a full shot per frame, and the longest flight predicted.
    static constexpr int32_t kStepsPerFrame = 10;
    static constexpr float kMaxFlightMs = 15000.0f;
    // An aim or shaping term that moves by no more than this keeps the
    // prediction (0.1 degree).
    static constexpr float kAngleTolerance = 0.0017453294f;

    explicit tTWShotShaperEntity(tCGHash name);
    ~tTWShotShaperEntity() override;
    bool HandleMessage(tCGHash id, void* data) override;

    bool IsActive() const { return m_active != 0; }
    const char* GetStateName() const;
    const tBall& GetScratchBall() const { return m_ball; }
    // The aim the prediction was made for, radians.
    float GetHeading() const { return m_remembered.aim; }
    tTWRenderItemShotShape* GetPathItem() const { return m_path; }
    // How many predictions were started (each Reset starts one).
    int32_t GetStartCount() const { return m_starts; }

    // The states' work.
    void ChangeState(tCGState<tTWShotShaperEntity>* state)
    {
        if (m_machine)
            m_machine->ChangeState(state);
    }
    void SetActive(bool on) { m_active = on ? 1 : 0; }
    void StartPrediction();
    void AdvancePrediction(float frameMs);

private:
    struct tInputs {
        const tClub* club = nullptr;
        float aim = 0.0f;
        int32_t shotType = 0;
        float power = 0.0f;
        float shaping[4] = {};
    };
    void Update(float dt);
    // The golfer's shot inputs now.
    static tInputs ReadInputs(tTWGolferEntity* golfer);
    void UpdateVisibility(tTWGolferEntity* golfer);

    tBall m_ball;
    uint8_t m_active = 0;
    tInputs m_remembered;
    int32_t m_starts = 0;
    tCGControlItemStateMachine<tTWShotShaperEntity>* m_machine = nullptr;
    tTWRenderItemShotShape* m_path = nullptr;
    tCGRenderItem* m_helpers[3] = {};
};
