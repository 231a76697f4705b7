// glTF import of the model tool. Every accessor is checked against its
// buffer before it is read, so a bad file gives a message, never a crash.
#include "tools/modeltool/GltfImport.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

namespace modeltool {
namespace {

using Vec = std::vector<float>;

// Matrices here are column-major: element (row, col) is at col * 4 + row, so the translation sits
// at 12, 13 and 14.
Mat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Column-major product a * b.
Mat4 Mul(const Mat4& a, const Mat4& b)
{
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

// Inverse of an affine matrix (last row 0 0 0 1); false when singular.
bool InvertAffine(const Mat4& m, Mat4* out)
{
    // The letters name the upper 3x3 part by rows, a b c, d e f, g h i, read out of column-major
    // storage. The arithmetic is in double to keep precision when the scales are small.
    const double a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A NaN or infinite determinant would pass the size test alone, so finiteness is tested first.
    // On failure *out stays untouched.
    if (!std::isfinite(det) || std::fabs(det) < 1e-20)
        return false;
    // The adjugate divided by the determinant, stored by rows. The copy below turns it back into
    // column-major order.
    const double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                           (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                           (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    Mat4 r = Identity();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r[col * 4 + row] = float(inv[row * 3 + col]);
    // The inverse of p -> R p + t is p -> R' p - R' t, so the new translation is the old one
    // turned by the inverted 3x3 part and negated. It needs that part of r filled in already.
    for (int row = 0; row < 3; ++row)
        r[12 + row] = -(r[row] * m[12] + r[4 + row] * m[13] + r[8 + row] * m[14]);
    *out = r;
    return true;
}

// The local transform of a node. A full 16-element matrix wins; otherwise translation, rotation
// and scale are combined so that scale acts first and translation last. Parts that are absent stay
// identity.
Mat4 NodeMatrix(const tinygltf::Node& n)
{
    if (n.matrix.size() == 16) {
        Mat4 m;
        for (int i = 0; i < 16; ++i)
            m[i] = float(n.matrix[i]);
        return m;
    }
    Mat4 t = Identity(), r = Identity(), s = Identity();
    if (n.translation.size() == 3)
        for (int i = 0; i < 3; ++i)
            t[12 + i] = float(n.translation[i]);
    if (n.rotation.size() == 4) {
        const float x = float(n.rotation[0]), y = float(n.rotation[1]), z = float(n.rotation[2]),
                    w = float(n.rotation[3]);
        // Standard matrix of a quaternion in x, y, z, w order, written column by column. It is a
        // pure rotation only for a unit quaternion; nothing here normalises it.
        r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),     0,
             2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),     0,
             2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y), 0,
             0,                       0,                       0,                       1};
    }
    if (n.scale.size() == 3)
        for (int i = 0; i < 3; ++i)
            s[i * 5] = float(n.scale[i]);
    return Mul(t, Mul(r, s));
}

// The axes change: engine = (x, -z, y) * 100 of the glTF's (x, y, z).
const Mat4 kToEngine = {100, 0, 0, 0, 0, 0, 100, 0, 0, -100, 0, 0, 0, 0, 0, 1};
// The exact reverse of kToEngine, so the two must change together. For example (1, 2, 3) in glTF
// becomes (100, -300, 200) in the engine, and this matrix takes it back to (1, 2, 3).
const Mat4 kFromEngine = {0.01f, 0, 0, 0, 0, 0, -0.01f, 0, 0, 0.01f, 0, 0, 0, 0, 0, 1};
// A vertex animation holds key 0 and at most 31 more.
constexpr size_t kMaxMorphTargets = 31;

// Transforms the three floats at p. With w = 1 they are a point and the translation counts; with w
// = 0 they are a direction or an offset and it does not.
std::array<float, 3> Apply(const Mat4& m, const float* p, float w)
{
    std::array<float, 3> r;
    for (int i = 0; i < 3; ++i)
        r[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i] * w;
    return r;
}

}  // namespace

// Reads an accessor into a flat float array of count * components values, whatever its stored
// type. The component count must match exactly, so a caller that accepts two layouts has to look
// at the type first. On false, *out may already be resized and partly filled.
bool ReadAccessor(const tinygltf::Model& m, int index, int components, Vec* out, std::string* error)
{
    if (index < 0 || size_t(index) >= m.accessors.size())
        return *error = "accessor " + std::to_string(index) + " does not exist", false;
    const tinygltf::Accessor& a = m.accessors[size_t(index)];
    const int have = tinygltf::GetNumComponentsInType(uint32_t(a.type));
    const int bytes = tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType));
    if (have != components || bytes <= 0)
        return *error = "accessor " + std::to_string(index) + " has the wrong type", false;
    if (a.sparse.isSparse)
        return *error = "sparse accessors are not supported", false;
    if (a.bufferView < 0 || size_t(a.bufferView) >= m.bufferViews.size())
        return *error = "accessor " + std::to_string(index) + " has no buffer view", false;
    const tinygltf::BufferView& v = m.bufferViews[size_t(a.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= m.buffers.size())
        return *error = "buffer view without a buffer", false;
    const std::vector<unsigned char>& data = m.buffers[size_t(v.buffer)].data;
    const size_t element = size_t(bytes) * size_t(components);
    // A stride of 0 means the elements are tightly packed, so the element size stands in for it.
    const size_t stride = v.byteStride ? v.byteStride : element;
    const size_t count = a.count;
    // The order matters: each offset is compared before it is subtracted, since these sizes are
    // unsigned and would wrap. The limit of 2^24 elements also matters to AddMesh, because a float
    // holds every integer up to that value exactly and indices pass through floats.
    if (stride < element || v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset ||
        a.byteOffset > v.byteLength || count > (1u << 24))
        return *error = "accessor " + std::to_string(index) + " lies outside its buffer", false;
    // The last element needs only its own bytes, not a whole stride. Three elements of 12 bytes at
    // stride 16 need 2 * 16 + 12 = 44 bytes, not 48. The count > 0 test keeps count - 1 from
    // wrapping.
    if (count > 0 && (count - 1) * stride + element > v.byteLength - a.byteOffset)
        return *error = "accessor " + std::to_string(index) + " lies outside its buffer", false;
    const unsigned char* base = data.data() + v.byteOffset + a.byteOffset;
    out->resize(count * size_t(components));
    for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < components; ++c) {
            const unsigned char* p = base + i * stride + size_t(c) * size_t(bytes);
            // Integers are assembled from single bytes, lowest first, so neither alignment nor the
            // byte order of the host matters. The scale is the largest value of the type and is
            // used only for normalized accessors.
            double value = 0, scale = 1;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                std::memcpy(&f, p, 4);
                value = f;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                value = p[0], scale = 255;
                break;
            case TINYGLTF_COMPONENT_TYPE_BYTE:
                value = int8_t(p[0]), scale = 127;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
                value = uint16_t(p[0] | (p[1] << 8)), scale = 65535;
                break;
            case TINYGLTF_COMPONENT_TYPE_SHORT:
                value = int16_t(uint16_t(p[0] | (p[1] << 8))), scale = 32767;
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
                value = uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)), scale = 4294967295.0;
                break;
            default:
                return *error = "accessor " + std::to_string(index) + " has an unknown component type", false;
            }
            // Signed types have one more negative step than positive ones: the byte -128 gives
            // -128 / 127, about -1.008, and is held at -1. Integers that are not normalized, such
            // as joints and indices, keep their plain value.
            if (a.normalized && a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
                value = std::max(value / scale, -1.0);
            // Refusing NaN and infinity here lets later range tests such as j < 0 || j >= size
            // work as written, since a NaN would slip through both comparisons.
            if (!std::isfinite(value))
                return *error = "accessor " + std::to_string(index) + " holds a value that is not finite", false;
            (*out)[i * size_t(components) + size_t(c)] = float(value);
        }
    return true;
}

namespace {

// The level of a "_lod<n>" name; -1 without one.
int LevelOf(const std::string& name)
{
    // The last "_lod" counts and must be followed by one or two digits up to the end of the name.
    // "gun_lod2" gives 2 and "gun_lod1_lod12" gives 12, while "gun_lod", "gun_lod100" and
    // "gun_lod1_old" give -1.
    const size_t at = name.rfind("_lod");
    if (at == std::string::npos || at + 4 >= name.size() || name.size() - at - 4 > 2)
        return -1;
    int n = 0;
    for (size_t i = at + 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Turns one loaded model into a Document in a single Run. It keeps a reference to the model and
// plain pointers to the document and the error text, so all three must outlive it. The document
// has to start empty, because bone numbers are taken from the size of its bone list.
class Importer {
public:
    Importer(const tinygltf::Model& m, Document* doc, std::string* error) : m_m(m), m_doc(doc), m_error(error) {}

    // The order of the steps is fixed. Materials come first because AddMesh looks them up by
    // index, the node walk fills the world matrices that Skeleton and AddMesh use, and Skeleton
    // must number the bones before AddMesh translates vertex joints. A failure can leave the
    // document partly filled.
    bool Run()
    {
        m_doc->generator = m_m.asset.generator;
        m_doc->version = m_m.asset.version;
        for (size_t i = 0; i < m_m.materials.size(); ++i) {
            Material mat;
            mat.name = m_m.materials[i].name.empty() ? "material" + std::to_string(i) : m_m.materials[i].name;
            const auto& f = m_m.materials[i].pbrMetallicRoughness.baseColorFactor;
            for (size_t c = 0; c < 4 && c < f.size(); ++c)
                mat.colour[c] = float(std::clamp(f[c], 0.0, 1.0));
            const tinygltf::Value& extras = m_m.materials[i].extras;
            if (extras.IsObject() && extras.Has("texture")) {
                // The texture name is an optional string in the material's extras. When the key is
                // present it must be usable; a wrong type or length stops the import instead of
                // being skipped.
                const tinygltf::Value& t = extras.Get("texture");
                if (!t.IsString() || t.Get<std::string>().empty() || t.Get<std::string>().size() > 255)
                    return Fail("material " + mat.name + " names its texture with no string of 1 to 255 bytes");
                mat.texture = t.Get<std::string>();
            }
            mat.blended = m_m.materials[i].alphaMode == "BLEND";
            m_doc->materials.push_back(mat);
        }
        if (m_m.skins.size() > 1)
            return Fail("more than one skin");
        std::vector<int> roots;
        if (!m_m.scenes.empty()) {
            // With no default scene named, the first scene is used. Only nodes reachable from the
            // chosen scene supply meshes.
            const size_t s = m_m.defaultScene >= 0 ? size_t(m_m.defaultScene) : 0;
            if (s >= m_m.scenes.size())
                return Fail("the default scene does not exist");
            roots = m_m.scenes[s].nodes;
        } else {
            // Without scenes, every node that no other node lists as a child is a root. Child
            // numbers out of range are passed over here; Walk reports them when it reaches their
            // parent.
            std::vector<bool> child(m_m.nodes.size());
            for (const auto& n : m_m.nodes)
                for (int c : n.children)
                    if (c >= 0 && size_t(c) < child.size())
                        child[size_t(c)] = true;
            for (size_t i = 0; i < child.size(); ++i)
                if (!child[i])
                    roots.push_back(int(i));
        }
        // Both arrays get their full size before the walk, so the references to world matrices
        // handed down the recursion stay valid. A node the walk does not reach keeps the identity.
        m_world.assign(m_m.nodes.size(), Identity());
        m_seen.assign(m_m.nodes.size(), false);
        for (int r : roots)
            if (!Walk(r, Identity(), -1, 0))
                return false;
        if (!m_m.skins.empty() && !Skeleton())
            return false;
        for (const PendingMesh& p : m_pending)
            if (!AddMesh(p))
                return false;
        if (m_doc->meshes.empty())
            return Fail("no triangles");
        return true;
    }

private:
    // A mesh node found by Walk. Its conversion waits until the skeleton exists, because skinned
    // vertices need the final bone numbers.
    struct PendingMesh {
        int node, level;
    };

    // A node for a message: its name, or its number when it has none.
    std::string NodeLabel(int index) const
    {
        const std::string& name = m_m.nodes[size_t(index)].name;
        return name.empty() ? "#" + std::to_string(index) : name;
    }

    bool Fail(const std::string& why)
    {
        *m_error = why;
        return false;
    }

    // Stores the world matrix of a node and its descendants and queues their meshes. A level in a
    // node's own name replaces the inherited one: under "gun_lod1" a child "barrel" has level 1
    // and a child "barrel_lod2" level 2. Meshes with no level above them go to level 0.
    bool Walk(int node, const Mat4& parent, int level, int depth)
    {
        if (node < 0 || size_t(node) >= m_m.nodes.size())
            return Fail("node " + std::to_string(node) + " does not exist");
        // A node may be reached only once, which catches both loops and nodes with two parents.
        // The depth limit bounds the recursion and reports the same message.
        if (m_seen[size_t(node)] || depth > 256)
            return Fail("node " + std::to_string(node) + " is reached twice");
        m_seen[size_t(node)] = true;
        const tinygltf::Node& n = m_m.nodes[size_t(node)];
        m_world[size_t(node)] = Mul(parent, NodeMatrix(n));
        const int own = LevelOf(n.name);
        if (own >= 0)
            level = own;
        if (n.mesh >= 0)
            m_pending.push_back({node, level < 0 ? 0 : level});
        for (int c : n.children)
            if (!Walk(c, m_world[size_t(node)], level, depth + 1))
                return false;
        return true;
    }

    // Bones in skin order with every parent moved before its children.
    bool Skeleton()
    {
        const tinygltf::Skin& skin = m_m.skins[0];
        const size_t n = skin.joints.size();
        if (n == 0 || n > 255)
            return Fail("a skin needs 1 to 255 joints");
        Vec inverse;
        if (skin.inverseBindMatrices >= 0) {
            if (!ReadAccessor(m_m, skin.inverseBindMatrices, 16, &inverse, m_error))
                return false;
            if (inverse.size() != n * 16)
                return Fail("the skin's inverse bind matrices do not match its joints");
        }
        // Every joint is a node before any joint's children are looked at.
        for (const int node : skin.joints)
            if (node < 0 || size_t(node) >= m_m.nodes.size())
                return Fail("a skin joint is not a node");
        // A joint's parent is the joint that lists it directly among its children. A joint with a
        // plain node in between, or with no joint above it, gets -1 and becomes a root bone.
        std::vector<int> parentJoint(n, -1);
        for (size_t j = 0; j < n; ++j) {
            const int node = skin.joints[j];
            for (size_t k = 0; k < n; ++k) {
                const auto& ch = m_m.nodes[size_t(skin.joints[k])].children;
                if (std::find(ch.begin(), ch.end(), node) != ch.end())
                    parentJoint[j] = int(k);
            }
        }
        // Parents first: emit a joint once its parent is out.
        m_boneOfJoint.assign(n, -1);
        // Each pass emits at least one joint unless the rest form a loop, so n passes are enough.
        // For joints c, b, a, where a is the parent of b and b of c, the passes emit a as bone 0,
        // b as bone 1 and c as bone 2. m_boneOfJoint is then {2, 1, 0}.
        for (size_t pass = 0; pass < n; ++pass)
            for (size_t j = 0; j < n; ++j)
                if (m_boneOfJoint[j] < 0 && (parentJoint[j] < 0 || m_boneOfJoint[size_t(parentJoint[j])] >= 0)) {
                    m_boneOfJoint[j] = int(m_doc->bones.size());
                    Bone b;
                    b.name = m_m.nodes[size_t(skin.joints[j])].name;
                    if (b.name.empty())
                        b.name = "bone" + std::to_string(j);
                    b.parent = parentJoint[j] < 0 ? -1 : m_boneOfJoint[size_t(parentJoint[j])];
                    // The joint's world matrix serves as its bind pose only when the skin has no
                    // inverse bind matrices. Otherwise the pose is the inverse of the stored
                    // matrix, which can differ from where the node stands in the scene.
                    Mat4 bind = m_world[size_t(skin.joints[j])];
                    if (!inverse.empty()) {
                        Mat4 inv;
                        std::copy(inverse.begin() + long(j * 16), inverse.begin() + long(j * 16 + 16), inv.begin());
                        if (!InvertAffine(inv, &bind))
                            return Fail("a joint's inverse bind matrix cannot be inverted");
                    }
                    // The axes change goes on both sides, so the result maps engine space to
                    // engine space. The factors 100 and 0.01 cancel in the 3x3 part and only the
                    // translation is scaled: a joint at (0, 1, 0) gets the translation (0, 0,
                    // 100).
                    b.bind = Mul(kToEngine, Mul(bind, kFromEngine));
                    m_doc->bones.push_back(b);
                }
        // Joints in a loop wait for each other and are never emitted, so a short bone list reveals
        // them.
        if (m_doc->bones.size() != n)
            return Fail("the skin's joints form a loop");
        // A bone's length is the distance to its first child in bone order that does not sit on
        // the same spot; a child at distance 0 leaves the length at 0 and the next one is tried.
        // Bones without children are not changed here.
        for (Bone& b : m_doc->bones)
            if (b.parent >= 0 && m_doc->bones[size_t(b.parent)].length == 0) {
                const Mat4& p = m_doc->bones[size_t(b.parent)].bind;
                const float d[3] = {b.bind[12] - p[12], b.bind[13] - p[13], b.bind[14] - p[14]};
                m_doc->bones[size_t(b.parent)].length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            }
        m_doc->skeletonName = skin.name.empty() ? "skeleton" : skin.name;
        return true;
    }

    // Converts each primitive of the node's mesh into a Mesh of its own. Walk queues only nodes
    // with a mesh number of 0 or more, so just the upper bound is tested. A mesh used by several
    // nodes is converted once for each of them.
    bool AddMesh(const PendingMesh& p)
    {
        const tinygltf::Node& node = m_m.nodes[size_t(p.node)];
        if (size_t(node.mesh) >= m_m.meshes.size())
            return Fail("node " + NodeLabel(p.node) + " names a mesh that does not exist");
        const bool skinned = node.skin >= 0;
        // Run accepts at most one skin, so 0 is the only valid number.
        if (skinned && node.skin != 0)
            return Fail("node " + NodeLabel(p.node) + " names a skin that does not exist");
        // Skinned vertices are in the skin's bind space; others are placed by their node.
        const Mat4 place = skinned ? kToEngine : Mul(kToEngine, m_world[size_t(p.node)]);
        for (const tinygltf::Primitive& prim : m_m.meshes[size_t(node.mesh)].primitives) {
            Mesh mesh;
            mesh.level = p.level;
            mesh.skinned = skinned;
            // A mode of -1 means the file gave none, for which glTF prescribes triangles. The type
            // is 0 for a strip, 1 for a list and 2 for a fan, and the index check at the end
            // depends on it.
            if (prim.mode == TINYGLTF_MODE_TRIANGLES || prim.mode == -1)
                mesh.type = 1;
            else if (prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP)
                mesh.type = 0;
            else if (prim.mode == TINYGLTF_MODE_TRIANGLE_FAN)
                mesh.type = 2;
            else
                return Fail("mesh of node " + NodeLabel(p.node) + ": only triangles are supported, not " +
                            (prim.mode == TINYGLTF_MODE_POINTS ? "points" : "lines"));
            if (prim.material >= 0) {
                if (size_t(prim.material) >= m_doc->materials.size())
                    return Fail("a primitive names a material that does not exist");
                mesh.material = m_doc->materials[size_t(prim.material)].name;
            }
            auto attr = [&](const char* name) {
                const auto it = prim.attributes.find(name);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            Vec pos, nrm, col, uv, jnt, wgt, idx;
            if (attr("POSITION") < 0)
                return Fail("a primitive has no positions");
            if (!ReadAccessor(m_m, attr("POSITION"), 3, &pos, m_error))
                return false;
            const size_t count = pos.size() / 3;
            // Reads an attribute that may be absent. Absence counts as success and leaves *has as
            // it was; a present attribute must have exactly one element for each position, which
            // the vertex loop relies on when it indexes the arrays.
            auto optional = [&](const char* name, int comps, Vec* out, bool* has) {
                if (attr(name) < 0)
                    return true;
                if (!ReadAccessor(m_m, attr(name), comps, out, m_error))
                    return false;
                if (out->size() != count * size_t(comps))
                    return Fail(std::string(name) + " does not match the positions");
                if (has)
                    *has = true;
                return true;
            };
            bool colour4 = false, colour3 = false, joints = false, weights = false;
            if (!optional("NORMAL", 3, &nrm, &mesh.hasNormals) || !optional("TEXCOORD_0", 2, &uv, &mesh.hasUVs))
                return false;
            // Colours may have three or four components, but ReadAccessor takes only an exact
            // count, so the type is looked at first. An accessor number out of range falls to the
            // other branch, where ReadAccessor reports it.
            if (attr("COLOR_0") >= 0 && size_t(attr("COLOR_0")) < m_m.accessors.size() &&
                m_m.accessors[size_t(attr("COLOR_0"))].type == TINYGLTF_TYPE_VEC3) {
                if (!optional("COLOR_0", 3, &col, &colour3))
                    return false;
            } else if (!optional("COLOR_0", 4, &col, &colour4)) {
                return false;
            }
            mesh.hasColours = colour3 || colour4;
            if (skinned && (!optional("JOINTS_0", 4, &jnt, &joints) || !optional("WEIGHTS_0", 4, &wgt, &weights)))
                return false;
            if (skinned && !(joints && weights))
                return Fail("a skinned primitive needs joints and weights");
            mesh.vertices.resize(count);
            // With three components the loop below leaves the fourth colour value of the vertex at
            // its default.
            const int comps = colour3 ? 3 : 4;
            for (size_t i = 0; i < count; ++i) {
                Vertex& v = mesh.vertices[i];
                v.position = Apply(place, &pos[i * 3], 1);
                if (mesh.hasNormals) {
                    // The placing matrix also scales, by 100 at least through the axes change, so
                    // the normal is brought back to unit length. A zero normal stays zero instead
                    // of dividing by zero.
                    const auto n = Apply(place, &nrm[i * 3], 0);
                    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (int c = 0; c < 3; ++c)
                        v.normal[c] = l > 0 ? n[c] / l : 0;
                }
                if (mesh.hasUVs)
                    v.uv = {uv[i * 2], uv[i * 2 + 1]};
                // Colours are clamped to 0..1 and rounded to a byte, so 0.5 gives 127.5 and is
                // stored as 128.
                if (mesh.hasColours)
                    for (int c = 0; c < comps; ++c)
                        v.colour[size_t(c)] = uint8_t(std::lround(std::clamp(col[i * size_t(comps) + size_t(c)], 0.0f, 1.0f) * 255));
                if (skinned)
                    for (size_t c = 0; c < 4; ++c) {
                        // The file numbers joints in skin order, while the document's bones are
                        // sorted parents first. The number is checked and then translated through
                        // m_boneOfJoint. Weights are copied as they stand, without being brought
                        // to a sum of 1.
                        const float j = jnt[i * 4 + c];
                        if (j < 0 || j >= float(m_boneOfJoint.size()))
                            return Fail("a vertex names a joint the skin does not have");
                        v.joints[c] = uint16_t(m_boneOfJoint[size_t(j)]);
                        v.weights[c] = wgt[i * 4 + c];
                    }
            }
            // Morph targets: offsets turned like directions (no translation).
            if (prim.targets.size() > kMaxMorphTargets)
                return Fail("a primitive has more than " + std::to_string(kMaxMorphTargets) + " morph targets");
            for (const auto& target : prim.targets) {
                MorphTarget t;
                // Either part may be missing from a target, and its vector then stays empty. A
                // part that is present has one entry for each vertex.
                for (const char* name : {"POSITION", "NORMAL"}) {
                    const auto it = target.find(name);
                    if (it == target.end())
                        continue;
                    Vec offsets;
                    if (!ReadAccessor(m_m, it->second, 3, &offsets, m_error))
                        return false;
                    if (offsets.size() != count * 3)
                        return Fail(std::string("a morph target's ") + name + " does not match the positions");
                    // Normal offsets turn with the node but keep their unit.
                    const bool position = name[0] == 'P';
                    auto& out = position ? t.position : t.normal;
                    for (size_t i = 0; i < count; ++i) {
                        auto o = Apply(place, &offsets[i * 3], 0);
                        // Takes out the factor 100 of the axes change. With a skinned mesh, a
                        // normal offset of (0, 0.5, 0) first becomes (0, 0, 50) and then (0, 0,
                        // 0.5).
                        if (!position)
                            for (float& c : o)
                                c *= 0.01f;
                        out.push_back(o);
                    }
                }
                mesh.targets.push_back(std::move(t));
            }
            if (prim.indices >= 0) {
                if (!ReadAccessor(m_m, prim.indices, 1, &idx, m_error))
                    return false;
                // Indices arrive as floats. Those inside the vertex count are exact, since
                // ReadAccessor allows at most 2^24 elements.
                for (float f : idx) {
                    if (f < 0 || f >= float(count))
                        return Fail("an index lies outside its primitive's vertices");
                    mesh.indices.push_back(uint32_t(f));
                }
            } else {
                // A primitive without indices uses its vertices in order, so every Mesh leaves
                // here with an index list.
                for (size_t i = 0; i < count; ++i)
                    mesh.indices.push_back(uint32_t(i));
            }
            // Three indices are the least for any type, and a list also needs a multiple of three.
            // Four indices are fine as a strip or fan of two triangles but are refused as a list.
            if (mesh.indices.size() < 3 || (mesh.type == 1 && mesh.indices.size() % 3 != 0))
                return Fail("a primitive has an incomplete triangle list");
            m_doc->meshes.push_back(std::move(mesh));
        }
        return true;
    }

    const tinygltf::Model& m_m;
    Document* m_doc;
    std::string* m_error;
    // World matrix of each node, in glTF space and by node number; the axes change is applied only
    // when bones and vertices are written.
    std::vector<Mat4> m_world;
    std::vector<bool> m_seen;
    std::vector<PendingMesh> m_pending;
    // Maps a joint's place in the skin to its bone number in the document; -1 while Skeleton has
    // not emitted it yet.
    std::vector<int> m_boneOfJoint;
};

// Files a .gltf names (external buffers) are read only from the glTF's own
// folder and below; no name expansion, no other place. A document read from
// memory may name none.
struct Folder {
    std::filesystem::path root;  // canonical; empty: no files at all
};

// Both paths are resolved before they are compared, so ".." parts and links are judged by where
// they lead. With the root /a/b, the file /a/b/tex/x.bin is tex/x.bin relative to it and passes,
// while /a/c.bin becomes ../c.bin and is refused. Any error in resolving counts as outside.
bool Inside(const std::string& path, void* user)
{
    const Folder* f = static_cast<const Folder*>(user);
    if (f->root.empty())
        return false;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const auto rel = p.lexically_relative(f->root);
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

bool FileExistsInside(const std::string& path, void* user)
{
    std::error_code ec;
    return Inside(path, user) && std::filesystem::is_regular_file(path, ec);
}

std::string NoExpansion(const std::string& path, void*) { return path; }

// Tests the path itself instead of relying on an earlier FileExistsInside call.
bool ReadInside(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user)
{
    if (!Inside(path, user)) {
        if (err)
            *err += "\"" + path + "\" lies outside the model's folder\n";
        return false;
    }
    return tinygltf::ReadWholeFile(out, err, path, nullptr);
}

bool NoWrite(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err)
        *err += "writing is not allowed\n";
    return false;
}

// The loader keeps the bare folder pointer and hands it to the callbacks, so the folder must live
// until loading is done. The callbacks are matched by position.
void Confine(tinygltf::TinyGLTF& loader, Folder* folder)
{
    loader.SetFsCallbacks(tinygltf::FsCallbacks{FileExistsInside, NoExpansion, ReadInside, NoWrite, folder});
}

// Images are not needed: the tool reads geometry and material colours only.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*)
{
    return true;
}

// The loader's own message is passed on when there is one. Warnings are not reported.
bool Loaded(bool ok, const std::string& err, std::string* error)
{
    if (!ok)
        *error = err.empty() ? "not a glTF file" : err;
    return ok;
}

}  // namespace

std::array<float, 3> ToEngine(const std::array<float, 3>& p) { return Apply(kToEngine, p.data(), 1); }

bool LoadGltf(const std::string& path, tinygltf::Model* model, std::string* error)
{
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(SkipImage, nullptr);
    Folder folder;
    std::error_code ec;
    // The path is made absolute first, because a bare file name has an empty parent path. If
    // resolving fails, the root is cleared and Inside then refuses every file.
    folder.root = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec).parent_path(), ec);
    if (ec)
        folder.root.clear();
    Confine(loader, &folder);
    std::string err, warn;
    // The extension alone picks the binary reader, and only in all lower or all upper case; any
    // other name is read as JSON text.
    const bool glb = path.size() > 4 && (path.compare(path.size() - 4, 4, ".glb") == 0 ||
                                         path.compare(path.size() - 4, 4, ".GLB") == 0);
    const bool ok = glb ? loader.LoadBinaryFromFile(model, &err, &warn, path)
                        : loader.LoadASCIIFromFile(model, &err, &warn, path);
    return Loaded(ok, err, error);
}

bool LoadGltfBytes(const uint8_t* data, size_t size, tinygltf::Model* model, std::string* error)
{
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(SkipImage, nullptr);
    Folder none;
    Confine(loader, &none);
    std::string err, warn;
    // The loader takes the length as an unsigned int, so a larger size must be refused before the
    // casts below cut it short.
    if (size > std::numeric_limits<unsigned int>::max())
        return *error = "too large", false;
    // Bytes have no file name, so the four-byte magic at the start of a binary glTF decides. The
    // empty folder makes any external file the document names fail to load.
    const bool glb = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const bool ok = glb ? loader.LoadBinaryFromMemory(model, &err, &warn, data, unsigned(size))
                        : loader.LoadASCIIFromString(model, &err, &warn, reinterpret_cast<const char*>(data),
                                                     unsigned(size), "");
    return Loaded(ok, err, error);
}

namespace {

// The model is taken by reference and loaded while the caller's arguments are evaluated, so it is
// filled by the time the body runs. A failed load leaves *doc as it was; after a good one *doc is
// reset, which the bone numbering in Importer needs.
bool Import(bool loaded, const tinygltf::Model& model, Document* doc, std::string* error)
{
    if (!loaded)
        return false;
    *doc = Document{};
    return Importer(model, doc, error).Run();
}

}  // namespace

bool ImportGltf(const std::string& path, Document* doc, std::string* error)
{
    tinygltf::Model model;
    return Import(LoadGltf(path, &model, error), model, doc, error);
}

bool ImportGltfBytes(const uint8_t* data, size_t size, Document* doc, std::string* error)
{
    tinygltf::Model model;
    return Import(LoadGltfBytes(data, size, &model, error), model, doc, error);
}

}  // namespace modeltool
