#pragma once
// The demo golfer: a low-poly body skinned to the 24-bone golfer skeleton,
// one material per limb.

#include "tools/modelgen/GltfDocument.h"

#include <array>
#include <string>
#include <vector>

namespace modelgen {

struct GolferBone {
    const char* name;
    int parent;  // -1 for the root
    Vec3 position;  // bind pose, model space (metres, y up, facing +z)
};

constexpr int kGolferBones = 24;

// Bones in animation order: root, pelvis, two spine bones, chest, head, then
// each arm (collar, upper arm, forearm, hand, fingers) and each leg (thigh,
// calf, foot, toes), the first of each pair on the golfer's left (+x).
extern const std::array<GolferBone, kGolferBones> kGolferSkeleton;

// Matrix palette slot i of a golfer model holds animation bone kGolferRemap[i],
// so skin joint i is that bone's node.
extern const std::array<int, kGolferBones> kGolferRemap;

// Fills `doc` with the golfer: bone nodes 0..23 in animation order, then the
// body node "golfer" with its mesh and skin. False when the mesh cannot be written.
bool BuildGolfer(GltfDocument& doc);

// The golfer cut into the seven parts of a look (top, head with its hair
// cap, gloved hand, trousers, shoes, sleeves, bare hand), each in two
// options ("look_<part>_<1|2>", option 2 cut wider), each skinned to the
// whole skeleton. The gloved hand's material is "hands_glove", the bare
// hand's "base_hand"; the head's second mesh is its skin.
std::vector<std::string> GolferLookPartNames();
bool BuildGolferLookPart(GltfDocument& doc, const std::string& name);

}  // namespace modelgen
