#pragma once
// Asset file of one imported glTF document: the materials, the skeleton
// ("SKEL") before the model, and the model ("MDL\0") with its chunks:
//   'DATA' key 2m-1 / 'MESH' key m per mesh m (1, 2, ...), 'WGHT' key m for a
//   skinned mesh, 'BND\0' key 1 and one 'LOD\0' per level (key level + 1).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/modeltool/GltfImport.h"

namespace modeltool {

struct WriteOptions {
    uint32_t flags = 0;                  // model flags (0x100 collision, 0x20000 swept-sphere edges)
    std::vector<float> distances;        // switch distance per level; missing ones by rule
};

// Kinds of a vertex data record.
enum : int8_t { kPos = 1, kNormal = 2, kRgba = 3, kUv = 4, kEnd = -128 };

struct NamedDocument {
    std::string name;  // the model entry's name
    Document doc;
};

// One block with every document's entries in turn; a material name already
// written by an earlier document is not written again.
std::vector<uint8_t> WriteAsset(const std::vector<NamedDocument>& docs, const WriteOptions& options);

// Switch distance of a level: the given one (the last level the last one
// given), else (level + 1) * 100 / levels.
float LevelDistance(const WriteOptions& options, int level, int levels);

}  // namespace modeltool
