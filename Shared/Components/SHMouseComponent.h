#pragma once
// tSHMouseComponent: the engine cursor as per-frame values an entity reads:
// the position on the 640 x 480 virtual screen, the movement since the last
// update (z: the wheel), a drag strength and direction, and which of three
// cursor buttons (bits 0x10, 0x20, 0x40) are down, went down or went up
// since the last update. Its owner updates it once a frame; main thread.

#include "CoreGame/Code/CGComponent.h"

#include "pvector.h"

#include <cstdint>

class tSHMouseComponent : public tCGComponentFamily<tSHMouseComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHMouseComponent"); }

    explicit tSHMouseComponent(tCGEntity* owner) : tCGComponentFamily<tSHMouseComponent>(owner) {}

    // Reads the cursor (window mouse, clipped to the real screen within the
    // virtual one); reset makes this update's movement zero.
    void Update(bool reset);

    bool Button1Down() const { return (m_held & 0x10u) != 0; }
    bool Button2Down() const { return (m_held & 0x20u) != 0; }
    bool Button3Pressed() const { return (m_pressed & 0x40u) != 0; }

    const pvector& GetPosition() const { return m_position; }
    const pvector& GetDelta() const { return m_delta; }
    float GetDeltaX() const { return m_delta.x; }
    float GetDeltaY() const { return m_delta.y; }
    float GetDragStrength() const { return m_dragStrength; }
    float GetDragAngle() const { return m_dragAngle; }
    uint32_t GetPressed() const { return m_pressed; }
    uint32_t GetReleased() const { return m_released; }
    uint32_t GetHeld() const { return m_held; }

private:
    pvector m_position{0.0f, 0.0f, 0.0f};
    pvector m_lastPosition{0.0f, 0.0f, 0.0f};
    pvector m_delta{0.0f, 0.0f, 0.0f};
    uint32_t m_pressed = 0;
    uint32_t m_released = 0;
    uint32_t m_held = 0;
    uint32_t m_previousHeld = 0;
    float m_dragStrength = 0.0f;
    float m_dragAngle = 0.0f;
};
