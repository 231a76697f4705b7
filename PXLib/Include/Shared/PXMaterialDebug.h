#pragma once
// The material's panel in the developer menu (tPXMaterial::DebugDump): a
// cube drawn with the material, turning on the whole screen, then its
// colours and settings, then each effect's shader and the bitmaps in its map
// slots, as text lines. Main thread only.

#include <cstdint>

class tPXMaterial;
class tPXModel;

// One frame of the preview cube: a material shown for the first time gets
// its cube ("//Orvane/MATERIAL_CUBE", built at run time) in that frame, and
// it is drawn from the third frame on while the same material stays shown.
void PXMaterialDebug_RunPreview(tPXMaterial& material);
// Lets the preview cube go and forgets its material; the developer menu
// calls it when it closes.
void PXMaterialDebug_ReleasePreview();
// The cube held, or null, and how many times one was built in the run.
const tPXModel* PXMaterialDebug_GetPreviewCube();
int32_t PXMaterialDebug_GetPreviewBuilds();

constexpr int32_t kPXMaterialDebug_LineBytes = 96;

// Writes at most `max` of the material's lines; answers how many it has
// (so a caller can see it ran short).
int32_t PXMaterialDebug_Lines(tPXMaterial& material, char (*lines)[kPXMaterialDebug_LineBytes], int32_t max);
