#pragma once
// The menus' demo item animations (menu_items_anims.gltf): two root nodes,
// "world_node" and the demo emitter's "demoitem_spark", and the animations
// "world_node idle" (the rest pose, held: an item at rest stands still) and "world_node turn" (one turn about the
// vertical in two seconds, looping, the emitter's track starting it at frame
// 5 and stopping it at frame 40), at 30 frames a second.

#include "tools/modelgen/GltfDocument.h"

namespace modelgen {

bool BuildMenuItemAnims(GltfDocument& doc);

}  // namespace modelgen
