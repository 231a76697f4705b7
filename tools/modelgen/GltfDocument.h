#pragma once
// One glTF 2.0 document being put together: a single embedded buffer written
// field by field (little-endian, as glTF stores it), one accessor per
// attribute, materials by name, a node tree and skins.

#include "tools/common/ToolWriter.h"
#include "tools/modelgen/MeshBuilder.h"

#include <tiny_gltf.h>

#include <array>
#include <string>
#include <vector>

namespace modelgen {

using Mat4 = std::array<float, 16>;  // column-major, as glTF stores it

class GltfDocument {
public:
    GltfDocument();

    // The material of that name, made with a plain base colour when new.
    int Material(const std::string& name, const Rgba& baseColor);
    // Names the bitmap a material draws over its meshes' UVs (its extras
    // "texture", which modeltool reads).
    void SetMaterialTexture(int material, const std::string& path);
    // Blends the material's texture over what lies behind by its alpha
    // (alphaMode "BLEND").
    void SetMaterialBlended(int material) { m_model.materials.at(size_t(material)).alphaMode = "BLEND"; }
    // A mesh of one primitive per part; -1 when a part cannot be written
    // (over 65,536 vertices, or no triangles).
    int AddMesh(const std::string& name, const std::vector<Part>& parts);
    // A node placed at `translation` in its parent (a root of the scene when
    // parent is -1).
    int AddNode(const std::string& name, int parent, Vec3 translation = {}, int mesh = -1);
    int AddSkin(const std::string& name, const std::vector<int>& joints, const std::vector<Mat4>& inverseBind,
                int skeleton);
    void SetNodeSkin(int node, int skin) { m_model.nodes[node].skin = skin; }
    tinygltf::Node& Node(int node) { return m_model.nodes[node]; }
    // A perspective camera with that vertical field of view (radians).
    int AddCamera(const std::string& name, float yfov);
    // An animation; AddChannel gives it the keys of one property
    // ("translation", "rotation" or "scale") of a node: `times` in seconds,
    // `values` 3 or 4 per key (3 per key for "CUBICSPLINE": in-tangent,
    // value, out-tangent).
    int AddAnimation(const std::string& name, const tinygltf::Value& extras = {});
    void AddChannel(int animation, int node, const std::string& path, const std::vector<float>& times,
                    const std::vector<float>& values, const std::string& interpolation = "LINEAR");

    // Writes the document as a .gltf with its buffer embedded; false with a
    // message on stderr when it fails.
    bool Write(const std::string& path);

private:
    int AddView(size_t offset, size_t length, int target);
    int AddAccessor(int view, int componentType, int type, size_t count, bool normalized = false);
    int PutVec3(const std::vector<Vertex>& vs, Vec3 Vertex::*member, bool bounds);

    tinygltf::Model m_model;
    tools::ByteWriter m_data;
};

}  // namespace modelgen
