// Play-phase step of an animation state; skeleton record construction.

#include "PXAnimPhase.h"

#include <cmath>

// Advances a play phase by step over length, then wraps it when loop is 1 or holds it within 0 to
// 1.
void tPXAnimPlayState::StepPhase(uint8_t loop)
{
    previousPhase = phase;
    wrapped = 0;
    const float t = phase + step / length;  // rounded to single precision
    phase = t;
    if (loop == 1) {
        if (t > 1.0f) {
            phase = t - std::trunc(t);
            wrapped = 1;
        } else if (t < 0.0f) {
            // Turns a step back past 0 into the matching place from the end: -0.25 becomes 0.75.
            phase = t - std::trunc(t) + 1.0f;
            wrapped = 1;
        }
    } else if (t > 1.0f) {
        phase = 1.0f;
        ended = 1;
    } else if (t < 0.0f) {
        phase = 0.0f;
    }
}

tPXAnimSkel::tPXAnimSkel() : boneCount(0), flags(0), rootCount(0), bones(nullptr), roots(nullptr) {}

tPXAnimSkel::~tPXAnimSkel()
{
    delete[] bones;
    delete[] roots;
}
