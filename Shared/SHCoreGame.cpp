#include "Shared/SHCoreGame.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Control/CGComponentControl.h"

#include <cmath>

void SH_UpdateCoreGame(const tSHFrameStep* step, bool paused)
{
    CGComponentControl_TickAll(step ? step->dt : 0.0f, paused);
    CGEntity_DeleteDeadEntities(4, 1);
}

void SH_RenderWorld() {}

void SH_StartRender() {}

float SH_EaseInOut(float t)
{
    const float a = std::fabs(t);
    const float e = 3.0f * t * t - 2.0f * a * a * a;
    return t < 0.0f ? -e : e;
}
