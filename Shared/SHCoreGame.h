#pragma once
// The shared course layer's frame driver of the framework and its render
// entry points.

struct tSHFrameStep {
    float dt;
    float dt2;
};

// Control tick (dt, paused), then dead entities within 4 ms, then the render
// transforms.
void SH_UpdateCoreGame(const tSHFrameStep* step, bool paused);
// Draws the view's render passes: "PASS_NORMAL" and "PASS_HUD2D", each
// followed by the sort bins, then "PASS_HUD".
void SH_RenderWorld();
// Registers the six render passes in their fixed order and the entity debug
// page.
void SH_StartRender();
// 3t^2 - 2|t|^3 with the sign of t.
float SH_EaseInOut(float t);
