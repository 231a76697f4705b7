#pragma once
// A light's shadow maps: each map is drawn from the light through a fit
// (PXShadow), holding the nearest caster depth a texel sees; every lit mesh
// drawn afterwards reads the maps through its "tShadow" and "tShadow2"
// textures and the shadow transforms of vertex registers 73-80, with the
// maps' block in pixel register 8 (map size, the first map's split distance,
// filter mode, the second map's split distance) and the depth bias and
// strength in pixel register 7. Without drawn maps the receivers get the
// default texture and nothing is in shadow.

#include "PXShadow.h"

#include <cstdint>

class tPXBitmap;
class tPCMaterial_Variable;

constexpr int32_t kPCShadow_MaxMaps = 2;
// The pixel registers of the receivers: the maps' block, and the depth test
// (bias, strength).
constexpr uint32_t kPCShadow_ParamsRegister = 8;
constexpr uint32_t kPCShadow_TestRegister = 7;
// A map's split distance until a pass gives one: the largest float.
constexpr float kPCShadow_NoSplit = 3.4028235e38f;
// The maps' filter mode: one depth comparison per receiver pixel.
constexpr int32_t kPCShadow_FilterMode = 0;

// Opens map `index` (0 or 1) of `size` texels for drawing: its target is made
// (or remade at a new size) and cleared to the far depth, the light's camera
// from the fit is made current and models draw their shadow-map pass; `split`
// is the distance from the eye the map covers. False, with nothing changed,
// for an index past the maps, a size below 16 or a target that cannot be had.
bool PCShadow_BeginMap(int32_t index, int32_t size, const tPXShadowFit& fit, float split = kPCShadow_NoSplit);
// Closes the open map: the target is popped, the colour pass and the camera
// current before PCShadow_BeginMap come back, and receivers read the map.
void PCShadow_EndMap();
// Receivers read no map again (the maps stay allocated).
void PCShadow_ClearMaps();
// Frees the map targets (a lost device, the end of a course).
void PCShadow_ReleaseMaps();
// How far a receiver's depth must pass the stored one to be in shadow, and
// how much of the light a shadow takes away (0-1).
void PCShadow_SetReceiverParams(float depthBias, float strength);
// The map drawn this frame at `index` (null when none).
tPXBitmap* PCShadow_GetMap(int32_t index);
// For a mesh draw: the maps on the pass's shadow textures and the receiver
// constants sent.
void PCShadow_ApplyReceiver(tPCMaterial_Variable* shadow, tPCMaterial_Variable* shadow2);
// Binds the plain texture to a receiver's two shadow slots without touching
// the device or the maps: safe on the loading thread, where a model's passes
// are built; the draw binds the frame's maps.
void PCShadow_BindDefaultReceiver(tPCMaterial_Variable* shadow, tPCMaterial_Variable* shadow2);
