#pragma once
// tTWTimerComponent: a countdown an entity carries for its states. The state
// that uses it sets a time and subtracts each frame's step itself.

#include "CoreGame/Code/CGComponent.h"

class tTWTimerComponent : public tCGComponentFamily<tTWTimerComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWTimerComponent"); }
    explicit tTWTimerComponent(tCGEntity* owner) : tCGComponentFamily<tTWTimerComponent>(owner) {}

    void Set(float seconds) { m_remaining = seconds; }
    // May leave a negative remainder; users compare with <= 0.
    void Subtract(float seconds) { m_remaining -= seconds; }
    float& GetRemaining() { return m_remaining; }
    float GetRemaining() const { return m_remaining; }

private:
    float m_remaining = 0.0f;
};
