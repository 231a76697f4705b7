#include "Shared/SHCoreGame.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Control/CGComponentControl.h"

#include <cmath>

void SH_UpdateCoreGame(const tSHFrameStep* step, bool paused)
{
    CGComponentControl_TickAll(step ? step->dt : 0.0f, paused);
    CGEntity_DeleteDeadEntities(4, 1);
    CGComponentLight_UpdateTransforms();
}

namespace {

// The view's camera becomes the screen's and the lights join the view;
// false when there is no current camera, and the view is skipped.
bool SetUpView(const pvector* reflectionPlane)
{
    if (!tCGComponentCamera::ApplyCurrentCamera(reflectionPlane))
        return false;
    SHRender_SubmitLights();
    return true;
}

}  // namespace

void SH_RenderWorld()
{
    if (!SetUpView(nullptr))
        return;
}

void SHRender_SubmitLights()
{
    CGComponentLight_SubmitAll();
}

void SH_StartRender() {}

float SH_EaseInOut(float t)
{
    const float a = std::fabs(t);
    const float e = 3.0f * t * t - 2.0f * a * a * a;
    return t < 0.0f ? -e : e;
}
