#pragma once
// A glTF document read into the model tool's own form: positions in
// centimetres with z up, triangles wound as in the source (counter-clockwise
// seen from the front), colours as bytes, and the skin's bones parents first.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

namespace modeltool {

using Mat4 = std::array<float, 16>;  // translation in elements 12 to 14

struct Vertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<uint8_t, 4> colour{255, 255, 255, 255};  // red, green, blue, alpha
    std::array<float, 2> uv{};
    std::array<uint16_t, 4> joints{};  // bone numbers of the skeleton
    std::array<float, 4> weights{};
};

// A morph target of a mesh: per vertex, the offsets of position and normal.
struct MorphTarget {
    std::vector<std::array<float, 3>> position, normal;
};

struct Mesh {
    int level = 0;  // level of detail ("_lod<n>" on the node or an ancestor)
    std::string material;
    uint32_t type = 1;  // 0 strip, 1 list, 2 fan
    bool hasNormals = false, hasColours = false, hasUVs = false, skinned = false;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<MorphTarget> targets;  // at most 31
};

struct Bone {
    std::string name;
    int32_t parent = -1;
    Mat4 bind{};  // bone to model space
    float length = 0;
};

struct Material {
    std::string name;
    std::array<float, 4> colour{1, 1, 1, 1};
    // The bitmap path of the material's extras "texture": drawn textured
    // over the meshes' UVs; empty draws untextured.
    std::string texture;
    // The glTF's alphaMode "BLEND": the texture is blended over what lies
    // behind by its alpha.
    bool blended = false;
};

struct Document {
    std::string generator;  // the glTF's "asset.generator"
    std::string version;    // the glTF's "asset.version"
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::string skeletonName;  // empty without a skin
    std::vector<Bone> bones;
};

// Reads a .gltf or .glb file; false with the reason in *error.
bool ImportGltf(const std::string& path, Document* doc, std::string* error);
// The same from memory (a .glb when the bytes start with its magic word).
bool ImportGltfBytes(const uint8_t* data, size_t size, Document* doc, std::string* error);

// The glTF file or bytes as the glTF library reads them; external buffers
// only from the file's own folder (none for bytes), images skipped.
bool LoadGltf(const std::string& path, tinygltf::Model* model, std::string* error);
bool LoadGltfBytes(const uint8_t* data, size_t size, tinygltf::Model* model, std::string* error);
// `components` values per element of accessor `index`, checked against its
// buffer, as floats (normalised integers scaled to 0..1, others as they are).
bool ReadAccessor(const tinygltf::Model& m, int index, int components, std::vector<float>* out, std::string* error);

// y up in metres to z up in centimetres.
std::array<float, 3> ToEngine(const std::array<float, 3>& p);

}  // namespace modeltool
