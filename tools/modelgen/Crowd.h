#pragma once
// The demo spectators: six low-poly people ("male1", "female1", "male2",
// "female2", "male3", "female3") skinned to one 16-bone skeleton, one
// material "Crowd" each, and their animations "idle" (30 fps), "clap"
// (60 fps, 61 frames), "cheer" (30 fps) and "groan" (60 fps), each with its
// frame rate in the extras ("rate").

#include "tools/modelgen/GltfDocument.h"

#include <string>
#include <vector>

namespace modelgen {

constexpr int kCrowdBones = 16;

std::vector<std::string> CrowdMemberNames();
bool BuildCrowdMember(GltfDocument& doc, const std::string& name);
bool BuildCrowdAnims(GltfDocument& doc);

}  // namespace modelgen
