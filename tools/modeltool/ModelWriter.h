#pragma once
// Asset file of one imported glTF document: the materials, the skeleton
// ("SKEL") before the model, and the model ("MDL\0", its node matrices the
// bind pose) with its chunks:
//   'DATA' key 2m-1 / 'MESH' key m / 'WDGE' key m per mesh m (1, 2, ...),
//   'WGHT' key m for a skinned mesh, 'BND\0' key 1, 'INFO' key 1, 'RTRE' key 1
//   for a colliding model and one 'LOD\0' per level (key level + 1).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/modeltool/GltfImport.h"

namespace modeltool {

struct WriteOptions {
    uint32_t flags = 0;                  // model flags (0x100 collision, 0x20000 swept-sphere edges)
    std::vector<float> distances;        // switch distance per level; missing ones by rule
    // The export date and time of the 'INFO' chunk: fixed, so that the same
    // sources always give the same bytes.
    std::string date = "2000-01-01", time = "00:00:00";
    bool vertexFrames = false;  // morph targets as vertex frames, not weighted channels
    bool dynamic = false;       // vertex data the program may rewrite (flag 0x1)
    // Meshes name their materials but no material entry is written: the
    // program supplies materials of those names (the course's ground).
    bool materialNamesOnly = false;
};

// Kinds of a vertex data record.
enum : int8_t { kPos = 1, kNormal = 2, kRgba = 3, kUv = 4, kEnd = -128 };

struct NamedDocument {
    std::string name;    // the model entry's name
    std::string source;  // the source file's name, the comment of its 'INFO' chunk
    Document doc;
};

// False with the reason when a document cannot be written: a mesh using more
// distinct vertices than 16-bit indices reach, or (with collision, flag
// 0x100) a first level the triangle tree cannot number.
bool Fits(const Document& doc, const WriteOptions& options, std::string* error);

// Wedges: every distinct combination of stream indices among a mesh's index
// records becomes one vertex, numbered in order of first use.
struct Wedges {
    uint32_t vertices = 0;
    std::vector<uint32_t> entries;  // one per record
};
Wedges NumberWedges(const std::vector<std::vector<uint32_t>>& records);

// A mesh's indices with each vertex replaced by the first one equal to it in
// every attribute and morph offset (bit for bit): such vertices share a wedge.
std::vector<uint32_t> SharedIndices(const Mesh& m);

// The triangle tree over the first level's collision triangles.
struct TreeRecord {
    std::array<float, 3> min{}, max{};
    uint32_t leaf = 0xFFFFFFFFu;  // mesh index << 24 | triangle index; all ones on inner nodes
    uint16_t next = 0xFFFF, child = 0xFFFF;
};
struct TreeLeaf {
    uint32_t leaf;
    std::array<float, 3> min, max;
};
// The collision triangles of level 0: for each of its meshes i in order, each
// triangle slot s of its index list (strip, list or fan) that is not
// degenerate, as leaf i << 24 | s with the box of its corners.
std::vector<TreeLeaf> CollisionLeaves(const Document& doc);
// A binary tree, root at record 0: every inner node's box holds its
// children's, and every leaf appears once. At most 32768 leaves.
std::vector<TreeRecord> BuildTree(std::vector<TreeLeaf> leaves);

// One block with every document's entries in turn; a material name already
// written by an earlier document is not written again.
std::vector<uint8_t> WriteAsset(const std::vector<NamedDocument>& docs, const WriteOptions& options);

// Switch distance of a level: the given one (the last level the last one
// given), else (level + 1) * 100 / levels.
float LevelDistance(const WriteOptions& options, int level, int levels);

}  // namespace modeltool
