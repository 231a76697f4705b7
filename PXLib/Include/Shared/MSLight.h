#pragma once
// Lights on the device. Every frame the lights in play join one active-light
// list; for each drawn object the lights that reach its bounding sphere are
// chosen from it by weight and written into the device as two lights or as
// shader constants. One ambient colour applies to everything.
//
// Main thread only.

#include <cstdint>

#include "MS3DCull.h"
#include "Platform/D3D9/D3D9Types.h"
#include "pvector.h"

class tPXLight;

struct tPXActiveLight {
    tPXLight* light = nullptr;
    float range = 0.0f;
    float weight = 0.0f;
};

constexpr int32_t kPXLight_MaxActive = 64;
// The most lights one selection can return.
constexpr int32_t kPXLight_MaxSlots = 16;
// Device lights written per object.
constexpr int32_t kMSLight_DeviceLights = 2;
// Shader registers of the two lights: vertex c65-c72, pixel c11-c18.
constexpr uint32_t kMSLight_VertexRegister = 65;
constexpr uint32_t kMSLight_PixelRegister = 11;
constexpr uint32_t kMSLight_Registers = 8;
// The ambient colour's registers: vertex c61, pixel c6.
constexpr uint32_t kMSLight_AmbientVertexRegister = 61;
constexpr uint32_t kMSLight_AmbientPixelRegister = 6;

// The active-light list: emptied by the sort-bin flush unless told to keep it.
void PXLight_ClearActive();
int32_t PXLight_GetActiveCount();
tPXActiveLight* PXLight_GetActive(int32_t index);
// Adds past the list's 64 entries are refused; this counts them (never reset
// by the list, so a frame's refusals show as the difference).
uint32_t PXLight_GetRefusedCount();

// Writes into `out` pointers to at most maxCount (clamped to 16) active
// entries whose lights reach the sphere and share a bit with groupMask,
// heaviest kept; returns their number. Each candidate's weight is stored in
// its entry.
int32_t PXLight_SelectLights(const tPXSphere& sphere, int32_t maxCount, tPXActiveLight** out, uint32_t groupMask);

// The two device light records (D3DLIGHT9 layout) filled from the chosen
// entries for an object centred at `centre` (at most two are used).
void MSLight_SetLights(const pvector& centre, int32_t count, tPXActiveLight* const* chosen);
const plat::d3d::Light* MSLight_GetDeviceLights();
// Hands two records to the device: as device lights 0 and 1 (fixed
// function), or as the light registers of both shader stages.
void MSLight_ApplyLights(const plat::d3d::Light* records, bool fixedFunction);

// The ambient colour, 0xAARRGGBB (default 0xFF7F7F7F), and its float form
// (r, g, b) x intensity / 255 with the intensity as the fourth value.
void MSLight_SetAmbient(uint32_t colour);
uint32_t MSLight_GetAmbient();
void MSLight_GetAmbientRGB(float* r, float* g, float* b);
const float* MSLight_GetAmbientFloat();
float MSLight_GetAmbientIntensity();
void MSLight_ResetAmbientIntensity();

// The process-wide shadow mode (0 until the shared layer's start-up sets 3).
int32_t PXRender_GetShadowMode();
void PXRender_SetShadowMode(int32_t mode);
