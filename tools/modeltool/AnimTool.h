#pragma once
// The model tool's animation mode and the animation part of its dump.

#include <cstdint>
#include <string>
#include <vector>

namespace modeltool {

// modeltool anim <in.gltf|in.glb> <out.ast> [--name NAME] [--compressed] [--remapped]
int AnimCommand(int argc, char** argv);
// Prints the animation list `name` of an asset file and its tree.
void DumpAnimList(const std::vector<uint8_t>& file, const std::string& name);

}  // namespace modeltool
