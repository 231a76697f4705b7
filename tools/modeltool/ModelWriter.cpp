// Writes the model tool's asset files through asttool's writers.
#include "tools/modeltool/ModelWriter.h"

#include "tools/asttool/AstMaterial.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstSkeleton.h"
#include "tools/asttool/AstWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace modeltool {
namespace {

// A texture layer's blend mode "blended": by the texture's alpha.
constexpr uint32_t kBlendBlended = 4;

uint8_t Byte(float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); }

std::vector<int8_t> KindsOf(const Mesh& m)
{
    std::vector<int8_t> k{kPos};
    if (m.hasNormals)
        k.push_back(kNormal);
    if (m.hasColours)
        k.push_back(kRgba);
    if (m.hasUVs)
        k.push_back(kUv);
    return k;
}

uint32_t KindBytes(int8_t k) { return k == kPos || k == kNormal ? 12 : k == kRgba ? 4 : k == kUv ? 8 : 0; }

// Vertex data: a mesh without morph targets holds static vertices only; one
// with targets holds every vertex in one animation, key 0 the mesh itself and
// key j target j (channel j - 1): offsets blended by weight (flag 0x4), or
// with vertex frames (flag 0x2) whole frames blended two at a time. Dynamic
// data (flag 0x1) may be rewritten at run time.
void WriteData(ast::FileBuilder& f, const Mesh& m, uint32_t key, const WriteOptions& options)
{
    const std::vector<int8_t> kinds = KindsOf(m);
    uint32_t stride = 0;
    for (int8_t k : kinds)
        stride += KindBytes(k);
    const bool animated = !m.targets.empty();
    uint32_t flags = options.dynamic ? 0x1 : 0;
    if (animated)
        flags |= options.vertexFrames ? 0x2 : 0x4;
    f.BeginChunk(ast::Code("DATA"), key, 1);
    ast::Out& d = f.Data();
    d.U32(flags);
    d.U32(0);  // reserved
    d.U32(stride);
    d.U32(animated ? 0 : uint32_t(m.vertices.size()));
    for (size_t s = 0; s < 16; ++s)
        d.U8(s < kinds.size() ? uint8_t(kinds[s]) : s == kinds.size() ? uint8_t(kEnd) : 0);
    // One record; `target` names the key (-1 key 0).
    auto record = [&](size_t i, int target) {
        const Vertex& v = m.vertices[i];
        const MorphTarget* t = target >= 0 ? &m.targets[size_t(target)] : nullptr;
        const bool offsets = t && !options.vertexFrames;
        for (int8_t k : kinds) {
            if (k == kPos || k == kNormal) {
                const auto& base = k == kPos ? v.position : v.normal;
                const auto& moves = t ? (k == kPos ? t->position : t->normal) : std::vector<std::array<float, 3>>{};
                for (size_t c = 0; c < 3; ++c) {
                    const float move = i < moves.size() ? moves[i][c] : 0.0f;
                    d.F32(offsets ? move : base[c] + move);
                }
            }
            // Colours: red in the lowest byte (the loader turns it to BGRA);
            // every key keeps the mesh's colour.
            if (k == kRgba)
                d.U32(uint32_t(v.colour[0]) | uint32_t(v.colour[1]) << 8 | uint32_t(v.colour[2]) << 16 |
                      uint32_t(v.colour[3]) << 24);
            if (k == kUv)
                for (float c : v.uv)
                    d.F32(offsets ? 0.0f : c);
        }
    };
    if (!animated) {
        for (size_t i = 0; i < m.vertices.size(); ++i)
            record(i, -1);
        d.U32(0);  // no animations
        f.EndChunk();
        return;
    }
    d.U32(1);
    d.U32(uint32_t(m.targets.size() + 1));
    for (size_t j = 0; j <= m.targets.size(); ++j)
        d.U32(uint32_t(j));
    d.U32(uint32_t(m.vertices.size()));
    for (int target = -1; target < int(m.targets.size()); ++target)
        for (size_t i = 0; i < m.vertices.size(); ++i)
            record(i, target);
    f.EndChunk();
}

uint32_t Triangles(const Mesh& m)
{
    const uint32_t n = uint32_t(m.indices.size());
    return m.type == 1 ? n / 3 : n - 2;
}

// Morphing and dynamic vertex data stays with its mesh after loading.
void WriteMesh(ast::FileBuilder& f, const Mesh& m, uint32_t key, uint32_t dataKey, const WriteOptions& options)
{
    const size_t slots = KindsOf(m).size();
    const bool keep = !m.targets.empty() || options.dynamic;
    std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (uint32_t i : m.indices)
        for (int c = 0; c < 3; ++c) {
            lo[size_t(c)] = std::min(lo[size_t(c)], m.vertices[i].position[size_t(c)]);
            hi[size_t(c)] = std::max(hi[size_t(c)], m.vertices[i].position[size_t(c)]);
        }
    f.BeginChunk(ast::Code("MESH"), key, 4);
    ast::Out& d = f.Data();
    d.String(m.material);
    for (float c : lo)
        d.F32(c);
    for (float c : hi)
        d.F32(c);
    d.U32(key);  // the wedge chunk of the same key
    d.U32(uint32_t(m.indices.size()));
    d.U32(1);  // one primitive group
    d.U32(0);  // reserved
    d.F32(0);  // sort bias
    d.U32(Triangles(m));
    d.U32(0);  // degenerates
    for (size_t s = 0; s < 16; ++s) {
        d.U32(s < slots ? dataKey : 0);
        d.U16(0);                    // element offset within the slot's element
        d.U8(s < slots ? 4 : 0);     // 4-byte indices
        d.U8(s < slots && keep ? 0x2 : 0);  // flag 1: the slot keeps its vertex data
    }
    d.U32(m.type);
    d.U32(uint32_t(m.indices.size()));
    for (uint32_t i : SharedIndices(m))
        for (size_t s = 0; s < slots; ++s)
            d.U32(i);
    f.EndChunk();
}

// Every slot of a record reads the same vertex number.
std::vector<std::vector<uint32_t>> Records(const Mesh& m)
{
    const size_t slots = KindsOf(m).size();
    std::vector<std::vector<uint32_t>> records;
    records.reserve(m.indices.size());
    for (uint32_t i : SharedIndices(m))
        records.emplace_back(slots, i);
    return records;
}

void WriteWedges(ast::FileBuilder& f, const Mesh& m, uint32_t key)
{
    const Wedges w = NumberWedges(Records(m));
    f.BeginChunk(ast::Code("WDGE"), key, 1);
    ast::Out& d = f.Data();
    d.U32(w.vertices);
    d.U32(uint32_t(w.entries.size()));
    for (uint32_t e : w.entries)
        d.U32(e);
    f.EndChunk();
}

void WriteInfo(ast::FileBuilder& f, const NamedDocument& nd, const WriteOptions& options)
{
    // Each string ends at its first NUL; the loader keeps at most 255 characters.
    auto text = [](const std::string& s) { return s.substr(0, std::min<size_t>(s.find('\0'), 255)); };
    f.BeginChunk(ast::Code("INFO"), 1, 1);
    ast::Out& d = f.Data();
    for (const std::string& s :
         {options.date, options.time, std::string("modeltool"), nd.doc.generator, nd.doc.version, nd.source})
        d.String(text(s));
    f.EndChunk();
}

void WriteTree(ast::FileBuilder& f, const Document& doc)
{
    const std::vector<TreeRecord> records = BuildTree(CollisionLeaves(doc));
    if (records.empty())
        return;
    f.BeginChunk(ast::Code("RTRE"), 1, 1);
    ast::Out& d = f.Data();
    d.U32(0);  // flags
    d.U32(0);  // root record
    d.U32(uint32_t(records.size()));
    for (const TreeRecord& r : records) {
        for (float c : r.min)
            d.F32(c);
        d.U32(r.leaf);
        for (float c : r.max)
            d.F32(c);
        d.U16(r.next);
        d.U16(r.child);
    }
    f.EndChunk();
}

void WriteWeights(ast::FileBuilder& f, const Mesh& m, uint32_t key)
{
    f.BeginChunk(ast::Code("WGHT"), key, 1);
    ast::Out& d = f.Data();
    d.U32(uint32_t(m.vertices.size()));
    for (const Vertex& v : m.vertices) {
        uint32_t n = 0;
        for (float w : v.weights)
            n += w > 0 ? 1 : 0;
        d.U32(n);
        for (size_t c = 0; c < 4; ++c)
            if (v.weights[c] > 0)
                d.U32(v.joints[c]);
        for (size_t c = 0; c < 4; ++c)
            if (v.weights[c] > 0)
                d.F32(v.weights[c]);
    }
    f.EndChunk();
}

void WriteBounds(ast::FileBuilder& f, const Document& doc)
{
    std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const Mesh& m : doc.meshes)
        for (const Vertex& v : m.vertices)
            for (size_t c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], v.position[c]);
                hi[c] = std::max(hi[c], v.position[c]);
            }
    std::array<float, 3> centre;
    for (size_t c = 0; c < 3; ++c)
        centre[c] = (lo[c] + hi[c]) * 0.5f;
    double r2 = 0;
    for (const Mesh& m : doc.meshes)
        for (const Vertex& v : m.vertices) {
            double s = 0;
            for (size_t c = 0; c < 3; ++c)
                s += double(v.position[c] - centre[c]) * double(v.position[c] - centre[c]);
            r2 = std::max(r2, s);
        }
    f.BeginChunk(ast::Code("BND\0"), 1, 1);
    ast::Out& d = f.Data();
    for (float c : lo)
        d.F32(c);
    for (float c : hi)
        d.F32(c);
    for (float c : centre)
        d.F32(c);
    d.F32(float(std::sqrt(r2)));
    f.EndChunk();
}

}  // namespace

float LevelDistance(const WriteOptions& options, int level, int levels)
{
    // The last level takes the last distance, so a model of fewer levels
    // than listed is still drawn as far as the others.
    if (!options.distances.empty() && level == levels - 1)
        return options.distances.back();
    if (size_t(level) < options.distances.size())
        return options.distances[size_t(level)];
    return float(level + 1) * 100.0f / float(levels);
}

namespace {

// Triangle slots of a mesh in the collision build's order: corner indices of
// slot s of a list, strip or fan.
size_t SlotCount(const Mesh& m)
{
    const size_t n = m.indices.size();
    return n < 3 ? 0 : m.type == 1 ? n / 3 : n - 2;
}

std::array<uint32_t, 3> SlotCorners(const Mesh& m, size_t s)
{
    const auto& i = m.indices;
    if (m.type == 1)
        return {i[3 * s], i[3 * s + 1], i[3 * s + 2]};
    if (m.type == 2)
        return {i[0], i[s + 1], i[s + 2]};
    return {i[s], i[s + 1], i[s + 2]};
}

std::vector<const Mesh*> FirstLevel(const Document& doc)
{
    std::vector<const Mesh*> out;
    for (const Mesh& m : doc.meshes)
        if (m.level == 0)
            out.push_back(&m);
    return out;
}

constexpr size_t kMaxTreeLeaves = 32768;  // 2n - 1 records under the 16-bit "none" link

}  // namespace

std::vector<uint32_t> SharedIndices(const Mesh& m)
{
    std::map<std::vector<uint32_t>, uint32_t> first;
    std::vector<uint32_t> same(m.vertices.size());
    std::vector<uint32_t> key;
    auto add = [&key](const auto& values) {
        for (const auto& v : values) {
            uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof v);
            key.push_back(bits);
        }
    };
    for (size_t i = 0; i < m.vertices.size(); ++i) {
        const Vertex& v = m.vertices[i];
        key.clear();
        add(v.position);
        add(v.normal);
        add(v.colour);
        add(v.uv);
        add(v.joints);
        add(v.weights);
        for (const MorphTarget& t : m.targets) {
            add(i < t.position.size() ? t.position[i] : std::array<float, 3>{});
            add(i < t.normal.size() ? t.normal[i] : std::array<float, 3>{});
        }
        same[i] = first.emplace(key, uint32_t(i)).first->second;
    }
    std::vector<uint32_t> out;
    out.reserve(m.indices.size());
    for (uint32_t i : m.indices)
        out.push_back(i < same.size() ? same[i] : i);
    return out;
}

Wedges NumberWedges(const std::vector<std::vector<uint32_t>>& records)
{
    Wedges w;
    std::map<std::vector<uint32_t>, uint32_t> seen;
    w.entries.reserve(records.size());
    for (const auto& r : records) {
        const auto [it, added] = seen.emplace(r, w.vertices);
        if (added)
            ++w.vertices;
        w.entries.push_back(it->second);
    }
    return w;
}

std::vector<TreeLeaf> CollisionLeaves(const Document& doc)
{
    std::vector<TreeLeaf> leaves;
    const std::vector<const Mesh*> level = FirstLevel(doc);
    for (size_t i = 0; i < level.size(); ++i) {
        const Mesh& m = *level[i];
        for (size_t s = 0; s < SlotCount(m); ++s) {
            const auto c = SlotCorners(m, s);
            const auto& a = m.vertices[c[0]].position;
            const auto& b = m.vertices[c[1]].position;
            const auto& e = m.vertices[c[2]].position;
            if (a == b || e == a || e == b)  // the collision build drops these
                continue;
            TreeLeaf l{uint32_t(i) << 24 | uint32_t(s), a, a};
            for (size_t k = 0; k < 3; ++k) {
                l.min[k] = std::min({a[k], b[k], e[k]});
                l.max[k] = std::max({a[k], b[k], e[k]});
            }
            leaves.push_back(l);
        }
    }
    return leaves;
}

namespace {

// Writes the subtree over leaves [lo, hi) in preorder; its record's index.
uint16_t BuildNode(std::vector<TreeLeaf>& leaves, size_t lo, size_t hi, std::vector<TreeRecord>* out)
{
    const size_t at = out->size();
    out->emplace_back();
    TreeRecord r;
    r.min = leaves[lo].min;
    r.max = leaves[lo].max;
    for (size_t i = lo + 1; i < hi; ++i)
        for (size_t k = 0; k < 3; ++k) {
            r.min[k] = std::min(r.min[k], leaves[i].min[k]);
            r.max[k] = std::max(r.max[k], leaves[i].max[k]);
        }
    if (hi - lo == 1) {
        r.leaf = leaves[lo].leaf;
    } else {
        // Halve along the longest axis of the box centres.
        std::array<float, 3> cl{1e30f, 1e30f, 1e30f}, ch{-1e30f, -1e30f, -1e30f};
        for (size_t i = lo; i < hi; ++i)
            for (size_t k = 0; k < 3; ++k) {
                const float c = leaves[i].min[k] + leaves[i].max[k];
                cl[k] = std::min(cl[k], c);
                ch[k] = std::max(ch[k], c);
            }
        size_t axis = 0;
        for (size_t k = 1; k < 3; ++k)
            if (ch[k] - cl[k] > ch[axis] - cl[axis])
                axis = k;
        const size_t mid = lo + (hi - lo) / 2;
        std::nth_element(leaves.begin() + long(lo), leaves.begin() + long(mid), leaves.begin() + long(hi),
                         [axis](const TreeLeaf& a, const TreeLeaf& b) {
                             const float ca = a.min[axis] + a.max[axis], cb = b.min[axis] + b.max[axis];
                             return ca != cb ? ca < cb : a.leaf < b.leaf;
                         });
        r.child = BuildNode(leaves, lo, mid, out);
        (*out)[r.child].next = BuildNode(leaves, mid, hi, out);
    }
    (*out)[at] = r;
    return uint16_t(at);
}

}  // namespace

std::vector<TreeRecord> BuildTree(std::vector<TreeLeaf> leaves)
{
    std::vector<TreeRecord> out;
    if (leaves.empty() || leaves.size() > kMaxTreeLeaves)
        return out;
    out.reserve(2 * leaves.size() - 1);
    BuildNode(leaves, 0, leaves.size(), &out);
    return out;
}

bool Fits(const Document& doc, const WriteOptions& options, std::string* error)
{
    for (size_t i = 0; i < doc.meshes.size(); ++i)
        if (NumberWedges(Records(doc.meshes[i])).vertices > 65536)
            return *error = "mesh " + std::to_string(i + 1) + " uses more than 65536 vertices", false;
    if (!(options.flags & 0x100))
        return true;
    const std::vector<const Mesh*> level = FirstLevel(doc);
    if (level.size() > 256)
        return *error = "a colliding model has more than 256 meshes in its first level", false;
    for (const Mesh* m : level)
        if (SlotCount(*m) > 65536)
            return *error = "a colliding mesh has more than 65536 triangles", false;
    if (CollisionLeaves(doc).size() > kMaxTreeLeaves)
        return *error = "a colliding model has more than " + std::to_string(kMaxTreeLeaves) + " triangles", false;
    return true;
}

namespace {

void WriteModel(ast::FileBuilder& f, const NamedDocument& nd, const WriteOptions& options,
                std::set<std::string>* materials)
{
    const Document& doc = nd.doc;
    const std::string& modelName = nd.name;
    for (const Material& m : doc.materials) {
        if (options.materialNamesOnly || !materials->insert(m.name).second)
            continue;
        ast::Material mat;
        mat.name = m.name;
        mat.ambient = 0;
        // File order: red in the lowest byte; the loader swaps red and blue.
        mat.diffuse = uint32_t(Byte(m.colour[3])) << 24 | uint32_t(Byte(m.colour[2])) << 16 |
                      uint32_t(Byte(m.colour[1])) << 8 | Byte(m.colour[0]);
        // A material without an effect draws nothing: the untextured shader
        // over the streams its meshes carry (normals light it, colours tint it).
        bool normals = false, colours = false, uvs = false;
        for (const Mesh& mesh : doc.meshes)
            if (mesh.material == m.name) {
                normals = normals || mesh.hasNormals;
                colours = colours || mesh.hasColours;
                uvs = uvs || mesh.hasUVs;
            }
        // A material naming a texture draws it over the meshes' UVs.
        const bool textured = !m.texture.empty() && uvs;
        ast::MaterialEffect effect;
        effect.shader = textured ? "//Orvane/Textured" : "//Orvane/Untextured";
        effect.streams = {kPos};
        if (normals)
            effect.streams.push_back(kNormal);
        if (colours)
            effect.streams.push_back(kRgba);
        if (textured) {
            effect.textures = {m.texture};
            effect.streams.push_back(kUv);
            // Blended by the texture's alpha, drawn with the transparent
            // meshes.
            if (m.blended)
                effect.blends = {{kBlendBlended, 1.0f}};
        }
        mat.effects.push_back(effect);
        mat.Write(f);
    }
    if (!doc.bones.empty()) {
        ast::SkeletonData s;
        for (const Bone& b : doc.bones) {
            ast::SkeletonData::Bone out;
            out.name = b.name;
            out.parent = b.parent;
            std::copy(b.bind.begin(), b.bind.end(), out.matrix);
            out.length = b.length;
            s.bones.push_back(out);
        }
        s.WriteEntry(f, doc.skeletonName);
    }
    ast::ModelData model;
    model.flags = options.flags;
    // Node matrices of the bind pose: each bone's bind matrix, so that every
    // skinning matrix starts as the identity; one identity without a skeleton.
    if (doc.bones.empty())
        model.nodes.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    for (const Bone& b : doc.bones)
        model.nodes.emplace_back(b.bind.begin(), b.bind.end());
    f.BeginEntry(ast::Code("MDL\0"), modelName, model.version);
    model.Write(f.Data());
    for (size_t i = 0; i < doc.meshes.size(); ++i) {
        const uint32_t key = uint32_t(i + 1);
        // A mesh finds its wedge and weights as it loads: they come first.
        WriteData(f, doc.meshes[i], 2 * key - 1, options);
        WriteWedges(f, doc.meshes[i], key);
        if (doc.meshes[i].skinned)
            WriteWeights(f, doc.meshes[i], 2 * key - 1);
        WriteMesh(f, doc.meshes[i], key, 2 * key - 1, options);
    }
    WriteBounds(f, doc);
    WriteInfo(f, nd, options);
    if (options.flags & 0x100)
        WriteTree(f, doc);
    int levels = 0;
    for (const Mesh& m : doc.meshes)
        levels = std::max(levels, m.level + 1);
    // The loader takes the first listed level for the last one: coarsest first.
    for (int level = levels - 1; level >= 0; --level) {
        f.BeginChunk(ast::Code("LOD\0"), uint32_t(level + 1), 2);
        ast::Out& d = f.Data();
        d.F32(LevelDistance(options, level, levels));
        d.String(doc.skeletonName);
        std::vector<uint32_t> keys;
        for (size_t i = 0; i < doc.meshes.size(); ++i)
            if (doc.meshes[i].level == level)
                keys.push_back(uint32_t(i + 1));
        d.U32(uint32_t(keys.size()));
        for (uint32_t k : keys)
            d.U32(k);
        // Rows: the static vertex count, then (when some mesh morphs) the
        // animation's.
        bool morphs = false;
        for (uint32_t k : keys)
            morphs = morphs || !doc.meshes[k - 1].targets.empty();
        d.U32(morphs ? 2 : 1);
        d.U32(uint32_t(keys.size()));
        for (uint32_t k : keys) {
            const Mesh& mesh = doc.meshes[k - 1];
            const uint32_t n = uint32_t(mesh.vertices.size());
            d.U32(2 * k - 1);
            d.U32(mesh.targets.empty() ? n : 0);
            if (morphs)
                d.U32(mesh.targets.empty() ? 0 : n);
        }
        f.EndChunk();
    }
    f.EndEntry();
}

}  // namespace

std::vector<uint8_t> WriteAsset(const std::vector<NamedDocument>& docs, const WriteOptions& options)
{
    ast::FileBuilder f;
    f.BeginBlock();
    std::set<std::string> materials;
    for (const NamedDocument& d : docs)
        WriteModel(f, d, options, &materials);
    f.EndBlock();
    return f.Bytes();
}

}  // namespace modeltool
