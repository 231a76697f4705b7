#pragma once
// The demo screen wipe: four tall panels that close over the view like a
// shutter and open again the other way.
//
// wipe_panel.gltf  one panel, 1.3 m wide, 6 m tall and 5 cm thick about its
//                  origin, drawn with the bitmap "//Wipes/wipe_panel"; the
//                  wipe's models "wipe_panel_1" .. "wipe_panel_4" are four
//                  copies of it
// wipe_anims.gltf  the root nodes "wipe_panel_1" .. "wipe_panel_4", the
//                  camera "Camera01" (with its lens) and "Camera01.Target",
//                  and the animation "Hole_1 General": 17 frames at 32 a
//                  second. The panels slide in to meet at frame 8, which
//                  covers the camera's view at any screen shape, and slide
//                  on out of view by frame 16; the event track "wipe" marks
//                  the start, the covered frame and the end (event 1 is the
//                  covered frame).

#include "tools/modelgen/GltfDocument.h"

namespace modelgen {

bool BuildWipePanel(GltfDocument& doc);
bool BuildWipeAnims(GltfDocument& doc);

}  // namespace modelgen
