#include "Shared/SHCoreGame.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/Control/CGComponentControl.h"

#include "PXBinSort.h"

// The framework's entity debug page.
void CGEntityDebug_Register();

namespace {

// Flush flags after a 3D pass: pending 2D first, sort, draw, empty, reset.
constexpr uint32_t kPassFlush = PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY;

// Registration order gives the passes their bits: 0x01 to 0x20.
void RegisterRenderPasses()
{
    for (tCGHash pass : {PASS_NORMAL, PASS_HUD, PASS_HUD2D, PASS_SHADOWS, PASS_REFLECTION, PASS_WIPE})
        CGComponentRender_RegisterPass(pass);
}

// The main view: the world and its 2D overlay, each drawn out of the sort
// bins, then the HUD.
void DrawViewPasses()
{
    CGComponentRender_DrawPass(PASS_NORMAL);
    PXBinSort_Draw(kPassFlush);
    CGComponentRender_DrawPass(PASS_HUD2D);
    PXBinSort_Draw(kPassFlush);
    CGComponentRender_DrawPass(PASS_HUD);
}

}  // namespace

void SH_UpdateCoreGame(const tSHFrameStep* step, bool paused)
{
    CGComponentControl_TickAll(step ? step->dt : 0.0f, paused);
    CGEntity_DeleteDeadEntities(4, 1);
    CGComponentRender_UpdateAll();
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
    DrawViewPasses();
}

void SHRender_SubmitLights()
{
    CGComponentLight_SubmitAll();
}

void SH_StartRender()
{
    RegisterRenderPasses();
    CGEntityDebug_Register();
}
