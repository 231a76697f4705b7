#pragma once
// The shared course layer's frame driver of the framework and its render
// entry points. The world render and the render passes wait for the render
// layer; until then they draw nothing.

struct tSHFrameStep {
    float dt;
    float dt2;
};

// Control tick (dt, paused), then dead entities within 4 ms, then the light
// transforms.
void SH_UpdateCoreGame(const tSHFrameStep* step, bool paused);
// Applies the current camera and submits the lights; nothing without a
// current camera.
void SH_RenderWorld();
// Every live light component places its lights and adds them to the view.
void SHRender_SubmitLights();
void SH_StartRender();
// 3t^2 - 2|t|^3 with the sign of t.
float SH_EaseInOut(float t);
