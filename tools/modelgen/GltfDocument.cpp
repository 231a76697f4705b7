/*
 * Collects a glTF 2.0 scene in two halves that grow together: m_model holds the JSON side (nodes,
 * meshes, skins, animations) and m_data the raw bytes. Adding geometry, matrices or keys appends
 * bytes to m_data, then records a buffer view over them and an accessor describing their type. The
 * adders that create an entry return its index, which later calls use to refer to it, so a parent
 * node, material or animation has to exist before it is named. Write comes last: it turns the
 * collected bytes into the one buffer that the views already point at, and saves the result.
 */
#include "tools/modelgen/GltfDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace modelgen {

namespace {

// Buffer view targets defined by glTF: vertex attributes and triangle indices. Matrices and
// animation keys pass 0 instead, which leaves the target unset.
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
// Indices are 16-bit, so a primitive addresses at most this many vertices.
constexpr size_t kMaxVertices = 65536;

}  // namespace

// The scene is made up front because AddNode puts parentless nodes into scene 0.
GltfDocument::GltfDocument()
{
    m_model.asset.version = "2.0";
    m_model.asset.generator = "Wrenfield modelgen";
    m_model.scenes.emplace_back();
    m_model.defaultScene = 0;
}

// Materials are shared by name: asking again for a known name returns the first one's index and
// ignores the new colour. New ones are fully rough and non-metallic.
int GltfDocument::Material(const std::string& name, const Rgba& baseColor)
{
    for (size_t i = 0; i < m_model.materials.size(); ++i)
        if (m_model.materials[i].name == name)
            return static_cast<int>(i);
    tinygltf::Material m;
    m.name = name;
    m.pbrMetallicRoughness.baseColorFactor = {baseColor[0], baseColor[1], baseColor[2], baseColor[3]};
    m.pbrMetallicRoughness.metallicFactor = 0.0;
    m.pbrMetallicRoughness.roughnessFactor = 1.0;
    m_model.materials.push_back(m);
    return static_cast<int>(m_model.materials.size() - 1);
}

// The path goes into the material's extras, not into a glTF texture, so a reader has to look for
// "texture" there. Any extras set before are replaced, and an index out of range throws from at().
void GltfDocument::SetMaterialTexture(int material, const std::string& path)
{
    tinygltf::Value::Object extras;
    extras["texture"] = tinygltf::Value(path);
    m_model.materials.at(size_t(material)).extras = tinygltf::Value(extras);
}

// Offset and length are in bytes within m_data. Buffer 0 does not exist until Write creates it,
// but the index is already fixed since there is only one.
int GltfDocument::AddView(size_t offset, size_t length, int target)
{
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = length;
    view.target = target;
    m_model.bufferViews.push_back(view);
    return static_cast<int>(m_model.bufferViews.size() - 1);
}

// Each accessor starts at the beginning of a view of its own, hence offset 0. The count is in
// elements, not bytes or floats: 24 VEC3 positions are 24, though they take 288 bytes. With
// `normalized`, integer components are read as fractions, so an unsigned byte 255 means 1.0.
int GltfDocument::AddAccessor(int view, int componentType, int type, size_t count, bool normalized)
{
    tinygltf::Accessor a;
    a.bufferView = view;
    a.byteOffset = 0;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    a.normalized = normalized;
    m_model.accessors.push_back(a);
    return static_cast<int>(m_model.accessors.size() - 1);
}

// The member pointer lets one routine write positions, normals and morph offsets. Bounds are asked
// for on positions, where glTF requires min and max. The list must not be empty then, or the
// bounds would stay infinite; AddMesh rejects empty parts before calling.
int GltfDocument::PutVec3(const std::vector<Vertex>& vs, Vec3 Vertex::*member, bool bounds)
{
    m_data.PadTo(4);
    const size_t start = m_data.Pos();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::array<float, 3> lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (const Vertex& v : vs) {
        const Vec3& p = v.*member;
        const float c[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            m_data.F32(c[i]);
            lo[i] = std::min(lo[i], c[i]);
            hi[i] = std::max(hi[i], c[i]);
        }
    }
    const int acc = AddAccessor(AddView(start, m_data.Pos() - start, kArrayBuffer), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                TINYGLTF_TYPE_VEC3, vs.size());
    if (bounds) {
        m_model.accessors[acc].minValues = {lo[0], lo[1], lo[2]};
        m_model.accessors[acc].maxValues = {hi[0], hi[1], hi[2]};
    }
    return acc;
}

// Writes one primitive per part and returns the mesh index, or -1 with a message on stderr. The
// mesh is stored only after the last part has passed, so -1 means no mesh entry was added.
int GltfDocument::AddMesh(const std::string& name, const std::vector<Part>& parts)
{
    tinygltf::Mesh mesh;
    mesh.name = name;
    for (const Part& part : parts) {
        if (part.vertices.empty() || part.vertices.size() > kMaxVertices || part.indices.empty()) {
            std::fprintf(stderr, "modelgen: mesh \"%s\": a part has %zu vertices and %zu indices\n", name.c_str(),
                         part.vertices.size(), part.indices.size());
            return -1;
        }
        const std::vector<Vertex>& vs = part.vertices;
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.material = part.material;
        prim.attributes["POSITION"] = PutVec3(vs, &Vertex::position, true);
        if (part.lit)
            prim.attributes["NORMAL"] = PutVec3(vs, &Vertex::normal, false);

        // No padding is needed from here to the indices: PutVec3 starts on a multiple of 4, and
        // the elements that follow take 4, 8, 12 or 16 bytes each, so each block ends aligned.
        size_t start = m_data.Pos();
        for (const Vertex& v : vs) {
            m_data.F32(v.u);
            m_data.F32(v.v);
        }
        prim.attributes["TEXCOORD_0"] = AddAccessor(AddView(start, m_data.Pos() - start, kArrayBuffer),
                                                    TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, vs.size());
        if (part.colored) {
            start = m_data.Pos();
            // Colours are stored as four normalized bytes. Clamping comes first because a value
            // outside 0 to 1 would not fit the byte; 0.75 becomes 191.25 and rounds to 191.
            for (const Vertex& v : vs)
                for (float c : v.color)
                    m_data.U8(static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)));
            prim.attributes["COLOR_0"] =
                AddAccessor(AddView(start, m_data.Pos() - start, kArrayBuffer), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                            TINYGLTF_TYPE_VEC4, vs.size(), true);
        }
        if (part.skinned) {
            // Joints are plain bytes without normalizing, as they are indices into the skin's
            // joint list and not node numbers. They therefore follow the order of the list given
            // to AddSkin.
            start = m_data.Pos();
            for (const Vertex& v : vs)
                for (uint8_t j : v.joints)
                    m_data.U8(j);
            prim.attributes["JOINTS_0"] =
                AddAccessor(AddView(start, m_data.Pos() - start, kArrayBuffer), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                            TINYGLTF_TYPE_VEC4, vs.size());
            start = m_data.Pos();
            for (const Vertex& v : vs)
                for (float w : v.weights)
                    m_data.F32(w);
            prim.attributes["WEIGHTS_0"] = AddAccessor(AddView(start, m_data.Pos() - start, kArrayBuffer),
                                                       TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, vs.size());
        }
        // A morph target holds offsets from the base positions, matched by vertex index, so its
        // length must equal the vertex count.
        for (const std::vector<Vec3>& target : part.targets) {
            if (target.size() != vs.size()) {
                std::fprintf(stderr, "modelgen: mesh \"%s\": a morph target has %zu offsets for %zu vertices\n",
                             name.c_str(), target.size(), vs.size());
                return -1;
            }
            // The offsets are wrapped in temporary vertices so that PutVec3 can write them; just
            // the position member is read.
            std::vector<Vertex> moved(vs.size());
            for (size_t i = 0; i < vs.size(); ++i)
                moved[i].position = target[i];
            prim.targets.push_back({{"POSITION", PutVec3(moved, &Vertex::position, true)}});
        }
        start = m_data.Pos();
        for (uint16_t i : part.indices)
            m_data.U16(i);
        prim.indices = AddAccessor(AddView(start, m_data.Pos() - start, kElementArrayBuffer),
                                   TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, part.indices.size());
        // Indices take two bytes each, so an odd count ends off the 4-byte boundary: 3 indices
        // take 6 bytes and are padded to 8. The padding comes after the view is recorded and is
        // not part of it.
        m_data.PadTo(4);
        mesh.primitives.push_back(prim);
    }
    m_model.meshes.push_back(mesh);
    return static_cast<int>(m_model.meshes.size() - 1);
}

// Returns the new node's index. A negative parent makes it a root of the scene; otherwise the
// parent must have been added already. The mesh is an index from AddMesh, or -1 for none.
int GltfDocument::AddNode(const std::string& name, int parent, Vec3 translation, int mesh)
{
    tinygltf::Node node;
    node.name = name;
    node.mesh = mesh;
    // A zero translation is left out, since glTF takes a missing one as zero.
    if (translation.x != 0 || translation.y != 0 || translation.z != 0)
        node.translation = {translation.x, translation.y, translation.z};
    m_model.nodes.push_back(node);
    const int index = static_cast<int>(m_model.nodes.size() - 1);
    if (parent < 0)
        m_model.scenes[0].nodes.push_back(index);
    else
        m_model.nodes[parent].children.push_back(index);
    return index;
}

// Needs one matrix per joint in the same order, as glTF pairs them by position. Joints and
// `skeleton` are node indices, so the nodes must be added first. The floats are written in stored
// order, which has to be column-major.
int GltfDocument::AddSkin(const std::string& name, const std::vector<int>& joints, const std::vector<Mat4>& inverseBind,
                          int skeleton)
{
    m_data.PadTo(4);
    const size_t start = m_data.Pos();
    for (const Mat4& m : inverseBind)
        for (float f : m)
            m_data.F32(f);
    tinygltf::Skin skin;
    skin.name = name;
    skin.joints = joints;
    skin.skeleton = skeleton;
    skin.inverseBindMatrices = AddAccessor(AddView(start, m_data.Pos() - start, 0), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                           TINYGLTF_TYPE_MAT4, inverseBind.size());
    m_model.skins.push_back(skin);
    return static_cast<int>(m_model.skins.size() - 1);
}

// The angle is passed on unchanged, and glTF reads yfov as radians.
int GltfDocument::AddCamera(const std::string& name, float yfov)
{
    tinygltf::Camera c;
    c.name = name;
    c.type = "perspective";
    c.perspective.yfov = yfov;
    c.perspective.znear = 0.1;
    c.perspective.zfar = 1000.0;
    m_model.cameras.push_back(c);
    return static_cast<int>(m_model.cameras.size() - 1);
}

// Creates an animation without channels; AddChannel fills it through the returned index.
int GltfDocument::AddAnimation(const std::string& name, const tinygltf::Value& extras)
{
    tinygltf::Animation a;
    a.name = name;
    a.extras = extras;
    m_model.animations.push_back(a);
    return static_cast<int>(m_model.animations.size() - 1);
}

// Adds a sampler and the channel that uses it. Times are in seconds, must not be empty and must
// ascend. Values lie flat, key after key: four floats per key for "rotation", three for any other
// path. Seven rotation keys thus need 28 floats, giving an output count of 7.
void GltfDocument::AddChannel(int animation, int node, const std::string& path, const std::vector<float>& times,
                              const std::vector<float>& values, const std::string& interpolation)
{
    auto put = [this](const std::vector<float>& v) {
        m_data.PadTo(4);
        const size_t start = m_data.Pos();
        for (float f : v)
            m_data.F32(f);
        return AddView(start, m_data.Pos() - start, 0);
    };
    const int input = AddAccessor(put(times), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, times.size());
    // glTF requires min and max on key times; as the times ascend, the first and last are the
    // range.
    m_model.accessors[input].minValues = {times.front()};
    m_model.accessors[input].maxValues = {times.back()};
    const int type = path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3;
    const size_t width = path == "rotation" ? 4 : 3;
    const int output = AddAccessor(put(values), TINYGLTF_COMPONENT_TYPE_FLOAT, type, values.size() / width);
    tinygltf::Animation& a = m_model.animations[animation];
    tinygltf::AnimationSampler s;
    s.input = input;
    s.output = output;
    s.interpolation = interpolation;
    a.samplers.push_back(s);
    tinygltf::AnimationChannel c;
    // The sampler index counts within this animation, not over the document, so it is taken right
    // after the push.
    c.sampler = static_cast<int>(a.samplers.size() - 1);
    c.target_node = node;
    c.target_path = path;
    a.channels.push_back(c);
}

// Returns false when the glTF writer or the file write fails. The buffer list is cleared and
// rebuilt from m_data, so a second call replaces the buffer instead of adding another.
bool GltfDocument::Write(const std::string& path)
{
    m_data.PadTo(4);
    m_model.buffers.clear();
    tinygltf::Buffer buffer;
    buffer.data = m_data.Bytes();
    m_model.buffers.push_back(std::move(buffer));

    tinygltf::TinyGLTF gltf;
    std::ostringstream out;
    // The two flags ask for indented JSON and no binary container. Written to a stream, the buffer
    // is embedded in the text, so the output is one self-contained file.
    if (!gltf.WriteGltfSceneToStream(&m_model, out, true, false)) {
        std::fprintf(stderr, "modelgen: %s: the glTF writer failed\n", path.c_str());
        return false;
    }
    const std::string text = out.str();
    return tools::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace modelgen
