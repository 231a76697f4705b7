#pragma once
// The shared course layer's frame driver of the framework and its render
// entry points.

struct tSHFrameStep {
    float dt;
    float dt2;
};

// Control tick (dt, paused), then dead entities within 4 ms, then the render
// and light transforms.
void SH_UpdateCoreGame(const tSHFrameStep* step, bool paused);
// Applies the current camera and submits the lights, then draws the view's
// render passes: "PASS_NORMAL" and "PASS_HUD2D", each followed by the sort
// bins, then "PASS_HUD". Nothing without a current camera.
void SH_RenderWorld();
// Every live light component places its lights and adds them to the view.
void SHRender_SubmitLights();
// Registers the six render passes in their fixed order and the entity debug
// page.
void SH_StartRender();
