#pragma once
// The demo golfer's animations as glTF keyframes on the 24-bone golfer
// skeleton with a club bone ("iron", held by the left hand) and a ball bone
// ("ball", on the ground in front of the golfer). Animation names are the
// blank-separated groups of the animation tree:
//   "idle"                   breathing, cyclic
//   "address"                the address pose, held
//   "swing BackSwing"        full swing, the take that dwells on the back swing
//   "swing ForeSwing"        full swing, the take with the quick down swing
//   "putt"                   a putting stroke
//   "walk"                   a walk cycle in place; the root "c_loc" carries the stride
//   "look"                   the pre-shot look with the camera roots "Camera01"
//                            (with a camera: the value pair) and "Camera01.Target"
//   "pickup"                 picking up the ball; track "Ball" marks the grab
//   "idle stretch"           the second idle, cyclic
//   "react bad", "react ok", "react good"   reactions to a shot
//   "lean"                   a held side bend, the additive lean at address (translations 0)
// The swings and the putt have the sync track "Sync" (events 0-4: address,
// takeaway, top, impact, finish; data word = the event's phase as a float),
// and the two swing takes map their times onto each other with the tracks
// "ForePhase" (on the back-swing take) and "BackPhase" (on the fore-swing
// take): event frame = time in this take, value = matching time in the other.

#include "tools/modelgen/GltfDocument.h"

namespace modelgen {

// The walk's stride: how far "c_loc" moves in one cycle (metres).
constexpr float kWalkStride = 1.40f;

bool BuildGolferAnims(GltfDocument& doc);

}  // namespace modelgen
