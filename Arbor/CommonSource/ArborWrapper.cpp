/*
 * Loads one tree and turns its computed geometry into vertex and index data for drawing. LoadTree
 * must succeed first, since it computes the tree and collects its materials, shader parameters and
 * branch textures. The setup methods then append branches, fronds, leaf cards and leaf meshes to
 * buffers that may already hold other trees, noting in m_sDrawData where each level of detail
 * starts and how long it is. A global effects switch picks between a layout carrying wind data in
 * spare components and a plain one. Billboards are kept apart, as six vertices refreshed for each
 * placement.
 */
#include "Arbor/CommonSource/ArborWrapper.h"

#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/Include/ArborMemory.h"
#include "PXLib/Include/Shared/PXDebug.h"
#include "PXLib/Include/Shared/PXFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void ArbWrapperDefaultMaterial(float* m)
{
    // The layout is four groups of four floats, then shininess at index 16.
    for (int i = 0; i < 16; ++i)
        m[i] = 1.0f;
    m[16] = 5.0f;
}

// Specular, emissive and shininess from the tree's 13-float material
// (ambient, diffuse, specular, emissive, shininess); diffuse 0.5 and
// ambient 2.0 whatever the tree holds.
void ArbWrapperTakeMaterial(float* out, const float* tree)
{
    // Each group's fourth float keeps its earlier value. The source has three floats per colour,
    // so specular starts at 6 and emissive at 9; without a source, those two and shininess stay as
    // they were.
    for (int c = 0; c < 3; ++c) {
        out[c] = 0.5f;
        out[4 + c] = 2.0f;
        if (tree) {
            out[8 + c] = tree[6 + c];
            out[12 + c] = tree[9 + c];
        }
    }
    if (tree)
        out[16] = tree[12];
}

template <class T>
void ArbWrapperFree(T*& p, const char* owner)
{
    arbor::TreeDeleteArray(p, owner);
}

}  // namespace

float ArbPackWind(uint8_t index, float weight, int numWindMatrices)
{
    // At least one matrix is assumed, so the division below cannot be by zero.
    const int n = std::max(numWindMatrices, 1);
    // Index and weight share one float: the whole part is the index spread over a scale of ten,
    // the fraction is the weight. With 4 matrices, index 3 gives 7.5, cut to 7, and a weight of
    // 0.25 packs as 7.25.
    const int slot = int(double(index) * 10.0 / double(n));
    const float w = std::clamp(weight, 0.0f, 1.0f);
    float packed = float(slot) + w;
    // Sound form: a weight of 1 (or one rounding up) would read as the next
    // index; the fraction stays below 1.
    if (std::floor(packed) > float(slot))
        packed = std::nextafter(float(slot + 1), float(slot));
    return packed;
}

float ArbFastSqrt(float x)
{
    // Shifting the bits right halves the exponent, and the constant restores the half of the
    // exponent bias lost by that. 4.0 is 0x40800000, which becomes 0x40000000, or 2.0, exactly;
    // 2.0 gives 1.5 instead of 1.414. The result is at most about 6 percent too large and, apart
    // from the last bit, not too small. The input must not be negative.
    int32_t bits = 0;
    // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&bits, &x, 4);
    bits = (bits >> 1) + 0x1FC00000;
    float out = 0;
    std::memcpy(&out, &bits, 4);
    return out;
}

CArborWrapper::CArborWrapper()
{
    ArbWrapperDefaultMaterial(m_afBranchMaterial);
    ArbWrapperDefaultMaterial(m_afFrondMaterial);
    ArbWrapperDefaultMaterial(m_afLeafMaterial);
}

CArborWrapper::~CArborWrapper()
{
    // These arrays come from the setup methods and InitGraphics and belong to this object; the
    // vertices and indices themselves went into the callers' buffers.
    SDrawData& d = m_sDrawData;
    ArbWrapperFree(d.m_pBranchIndexDataStart, "CArborWrapper::~SDrawData, m_pBranchIndexDataStart");
    ArbWrapperFree(d.m_pBranchStripLengths, "CArborWrapper::~SDrawData, m_pBranchStripLengths");
    ArbWrapperFree(d.m_pFrondIndexDataStart, "CArborWrapper::~SDrawData, m_pFrondIndexDataStart");
    ArbWrapperFree(d.m_pFrondStripLengths, "CArborWrapper::~SDrawData, m_pFrondStripLengths");
    ArbWrapperFree(d.m_pLeafCardVertexDataStart, "CArborWrapper::~SDrawData, m_pLeafCardVertexDataStart");
    ArbWrapperFree(d.m_pLeafCardVertexDataLengths, "CArborWrapper::~SDrawData, m_pLeafCardVertexDataLengths");
    ArbWrapperFree(d.m_pLeafMeshIndexDataStart, "CArborWrapper::~SDrawData, m_pLeafMeshIndexDataStart");
    ArbWrapperFree(d.m_pLeafMeshTriListLengths, "CArborWrapper::~SDrawData, m_pLeafMeshTriListLengths");
    ArbWrapperFree(d.m_pTexCoords360, "CArborWrapper::~SDrawData, m_pTexCoords360");
    for (CArbTexture& t : m_aBranchTextures)
        t.Unload();
}

std::string CArborWrapper::LoadTree(const char* fileName, int windMatrixCount, int seed, float size, float sizeVariance)
{
    // An empty string means success; otherwise it holds the error text.
    std::string result;
    m_fileName = fileName ? fileName : "";
    CArborRT::SetNumWindMatrices(windMatrixCount);
    void* data = nullptr;
    // A failed read is not reported here; the outcome rests on what CArborRT::LoadTree returns for
    // the data and byte count.
    const uint64_t bytes = PXFile_Load(m_fileName.c_str(), arbor::kTreeHeapFlags, &data, 0);
    if (!CArborRT::LoadTree(data, size_t(bytes))) {
        result = CArborRT::GetCurrentError();
    } else {
        PXDebug_Printf("Loading ATR file: %s\n", m_fileName.c_str());
        SetBranchLightingMethod(0);
        SetLeafLightingMethod(0);
        SetFrondLightingMethod(0);
        SetBranchWindMethod(0);
        SetLeafWindMethod(0);
        SetFrondWindMethod(0);
        // A negative size or variance skips the override, leaving the tree's size as loaded.
        if (size >= 0.0f && sizeVariance >= 0.0f)
            SetTreeSize(size, sizeVariance);
        if (!Compute(nullptr, seed, true)) {
            result = ArbFormatString("Internal Error: CArborRT::Compute() failed for [%s]", m_fileName.c_str());
        } else {
            // The first three floats are one corner of the box, the last three the opposite one.
            float box[6] = {};
            GetBoundingBox(box);
            const float centre[3] = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
            m_fCullingRadius = 0.0f;
            for (int corner = 0; corner < 8; ++corner) {
                float squared = 0.0f;
                for (int axis = 0; axis < 3; ++axis) {
                    // Each bit of `corner` picks a side on one axis: corner 5 (binary 101) takes
                    // box[3], box[1] and box[5].
                    const float d = box[axis + ((corner >> axis & 1) ? 3 : 0)] - centre[axis];
                    squared += d * d;
                }
                // The quick root errs on the large side, which suits a culling radius: it may keep
                // a tree slightly too long but does not cut into the box.
                m_fCullingRadius = std::max(m_fCullingRadius, ArbFastSqrt(squared));
            }
            SetLeafRockingState(true);
            CArborRT::SetDropToBillboard(true);
            // Materials are copied after loading, replacing the constructor's defaults.
            ArbWrapperTakeMaterial(m_afBranchMaterial, CArborRT::GetBranchMaterial());
            ArbWrapperTakeMaterial(m_afFrondMaterial, CArborRT::GetFrondMaterial());
            ArbWrapperTakeMaterial(m_afLeafMaterial, CArborRT::GetLeafMaterial());
            CArborRT::GetStandardShaderParams(m_afShaderParams);
            // The folder keeps its trailing slash so a file name can be appended directly. A path
            // without a slash gives an empty folder.
            const size_t slash = m_fileName.find_last_of("/\\");
            LoadBranchTextures(slash == std::string::npos ? std::string() : m_fileName.substr(0, slash + 1));
        }
    }
    // Both the failure and success paths arrive here, so the file data is released once either
    // way.
    if (data)
        PXFile_Free(data);
    return result;
}

void CArborWrapper::LoadBranchTextures(const std::string& folder)
{
    SMapBank bank;
    GetMapBank(bank);
    if (!bank.branchMaps)
        return;
    for (int layer = 0; layer < 7; ++layer) {
        const std::string map = bank.branchMaps[layer] ? bank.branchMaps[layer] : "";
        // Any folder stored in the tree's map name is dropped and the file is looked for beside
        // the tree: "maps/bark.dds" for a tree in "trees/" becomes "trees/bark.dds".
        const size_t slash = map.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? map : map.substr(slash + 1);
        if (name.empty())
            continue;
        const std::string path = folder + name;
        // The first three layers are loaded, and a failure just warns, so the tree remains usable.
        // Later layers are named in a warning and skipped.
        if (layer < 3) {
            if (!m_aBranchTextures[layer].Load(path.c_str(), true, true))
                ArbWarning("Failed to load branch layer [%s] texture: '%s' for [%s]", GetTextureLayerName(layer),
                           path.c_str(), m_fileName.c_str());
        } else {
            ArbWarning("This app is configured to ignore the branch detail layer '%s' for [%s]", path.c_str(),
                       m_fileName.c_str());
        }
    }
}

bool CArborWrapper::FitsShortIndices(CArbImmediateModeBuffer& buffer, int vertices, const char* part) const
{
    // Ask before appending, since the test adds the coming vertices to those already there: 65,000
    // plus 535 fits, 65,000 plus 536 does not.
    if (!CArbGeometryBuffer::GetShortIndices() || buffer.GetNumVertices() + vertices <= 65535)
        return true;
    // Sound form: 16-bit indices past 65,535 would wrap onto other trees' vertices.
    ArbWarning("The %s of [%s] would pass 65535 vertices in a 16-bit buffer; they are left out", part, m_fileName.c_str());
    return false;
}

void CArborWrapper::SetupStrips(CArbImmediateModeBuffer& buffer, const SStripSet& s, bool branches, const SArbWindCounts& wind)
{
    // One body serves branches and fronds; the `branches` flag picks which members are filled,
    // through references.
    const bool effects = CArbGeometryBuffer::GetEffectsEnabled();
    bool& layer7 = branches ? m_bBranchLayer7 : m_bFrondLayer7;
    layer7 = s.texCoords[7] != nullptr;
    int& vertexStart = branches ? m_sDrawData.m_nBranchVertexStart : m_sDrawData.m_nFrondVertexStart;
    // Taken before any vertex is added, because the strip indices further down are shifted by it.
    vertexStart = buffer.GetNumVertices();
    const int n = s.vertexCount;
    // Leaving here means no start or length arrays are allocated for this part.
    if (n <= 0 || !s.positions || !s.normals || !s.texCoords[0] ||
        !FitsShortIndices(buffer, n, branches ? "branches" : "fronds"))
        return;
    // The layer 7 pair is split to fill spare components: its first value rides in the position's
    // w, its second in the w beside the normal.
    const float* shadow = layer7 ? s.texCoords[7] : nullptr;
    for (int v = 0; v < n; ++v) {
        const float* p = s.positions + size_t(v) * 3;
        if (effects)
            buffer.Vertex4f(p[0], p[1], p[2], shadow ? shadow[v * 2] : 0.0f);
        else
            buffer.Vertex3f(p[0], p[1], p[2]);
    }
    for (int v = 0; v < n; ++v) {
        const float* nv = s.normals + size_t(v) * 3;
        // With effects on, the normal travels in texture coordinate set 0, so the real texture
        // coordinates begin at set 1 in both layouts.
        if (effects)
            buffer.TexCoord4f(0, nv[0], nv[1], nv[2], shadow ? shadow[v * 2 + 1] : 0.0f);
        else
            buffer.Normal3f(nv[0], nv[1], nv[2]);
    }
    for (int v = 0; v < n; ++v) {
        const float* t = s.texCoords[0] + size_t(v) * 2;
        if (effects) {
            // Missing wind arrays pack to 0.0, meaning slot 0 with no weight, so such vertices
            // carry no wind influence.
            const float w1 = ArbPackWind(s.windMatrices1 ? s.windMatrices1[v] : 0, s.windWeights1 ? s.windWeights1[v] : 0.0f,
                                         wind.numWindMatrices);
            const float w2 = ArbPackWind(s.windMatrices2 ? s.windMatrices2[v] : 0, s.windWeights2 ? s.windWeights2[v] : 0.0f,
                                         wind.numWindMatrices);
            buffer.TexCoord4f(1, t[0], t[1], w1, w2);
        } else {
            buffer.TexCoord2f(1, t[0], t[1]);
        }
    }
    if (branches) {
        // Set 2 combines layers 1 and 2 in one four-float coordinate; the plain layout has room
        // for layer 1 alone. Fronds skip this block.
        const float* one = s.texCoords[1];
        const float* two = s.texCoords[2];
        for (int v = 0; v < n; ++v) {
            const float s1 = one ? one[v * 2] : 0.0f, t1 = one ? one[v * 2 + 1] : 0.0f;
            if (effects)
                buffer.TexCoord4f(2, s1, t1, two ? two[v * 2] : 0.0f, two ? two[v * 2 + 1] : 0.0f);
            else
                buffer.TexCoord2f(2, s1, t1);
        }
        // The tangent switch goes with the effects switch.
        if (effects && s.tangents)
            buffer.AddTexCoords(n, 3, 3, s.tangents);
    }
    const int levels = s.lodCount;
    if (levels <= 0)
        return;
    int*& starts = branches ? m_sDrawData.m_pBranchIndexDataStart : m_sDrawData.m_pFrondIndexDataStart;
    int*& lengths = branches ? m_sDrawData.m_pBranchStripLengths : m_sDrawData.m_pFrondStripLengths;
    starts = arbor::TreeNewArray<int>(size_t(levels), branches ? "CArborWrapper::SetupBranchGeometry, m_sDrawData.m_pBranchIndexDataStart"
                                                               : "CArborWrapper::SetupFrondGeometry, m_sDrawData.m_pFrondIndexDataStart");
    lengths = arbor::TreeNewArray<int>(size_t(levels), branches ? "CArborWrapper::SetupBranchGeometry, m_sDrawData.m_pBranchStripLengths"
                                                                : "CArborWrapper::SetupFrondGeometry, m_sDrawData.m_pFrondStripLengths");
    for (int l = 0; l < levels; ++l) {
        // Start and length are written before the checks, so a skipped level still has a valid
        // entry of length zero.
        starts[l] = buffer.GetNumIndices();
        lengths[l] = 0;
        // A level is used when it consists of exactly one strip; any other count leaves it empty.
        if (!s.stripCounts || s.stripCounts[l] != 1 || !s.stripLengths || !s.strips)
            continue;
        const int length = s.stripLengths[l][0];
        lengths[l] = length;
        // Fewer than three indices make no triangle, so they do not mark the part as present.
        if (length > 2)
            (branches ? m_bHasBranches : m_bHasFronds) = true;
        const int32_t* strip = s.strips[l][0];
        // Strip indices count from the tree's own first vertex. With vertexStart at 1200, index 5
        // is stored as 1205.
        for (int i = 0; i < length; ++i)
            buffer.Index(uint32_t(strip[i] + vertexStart));
    }
}

void CArborWrapper::SetupBranchGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind)
{
    // Only the branch part is requested, so the other members of `g` should not be relied on here.
    SGeometry g;
    GetGeometry(g, kBranches);
    SetupStrips(buffer, g.branches, true, wind);
}

void CArborWrapper::SetupFrondGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind)
{
    SGeometry g;
    GetGeometry(g, kFronds);
    SetupStrips(buffer, g.fronds, false, wind);
}

void CArborWrapper::SetupLeafGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind)
{
    const bool effects = CArbGeometryBuffer::GetEffectsEnabled();
    SGeometry g;
    GetGeometry(g, kLeaves);
    const int levels = g.leafLodCount;
    // Recorded even when zero, and the mesh method does not set it, so this method has to run for
    // the leaf level count to be right.
    m_sDrawData.m_nLeafLodCount = levels;
    if (levels <= 0 || !g.leaves)
        return;
    int*& starts = m_sDrawData.m_pLeafCardVertexDataStart;
    int*& lengths = m_sDrawData.m_pLeafCardVertexDataLengths;
    starts = arbor::TreeNewArray<int>(size_t(levels), "CArborWrapper::SetupLeafGeometry, m_sDrawData.m_pLeafCardVertexDataStart");
    lengths = arbor::TreeNewArray<int>(size_t(levels), "CArborWrapper::SetupLeafGeometry, m_sDrawData.m_pLeafCardVertexDataLengths");
    // Cards are drawn without indices, so the quad's four corners are spelled out as two
    // triangles, and corners 0 and 2 appear twice.
    static const int kCorners[6] = {0, 1, 2, 0, 2, 3};
    const int m = std::max(wind.numLeafAngles, 1);
    for (int l = 0; l < levels; ++l) {
        const SGeometry::SLeaf& leaf = g.leaves[l];
        // The rock and rustle scales are taken from the first level and serve for the whole tree.
        if (l == 0) {
            m_fLeafRockScalar = leaf.rockScale;
            m_fLeafRustleScalar = leaf.rustleScale;
        }
        // Cards use vertex positions in the buffer, whereas meshes use index positions.
        starts[l] = buffer.GetNumVertices();
        lengths[l] = 0;
        if (!leaf.cards || !leaf.cardIndices || !leaf.centers || !leaf.normals)
            continue;
        int cardLeaves = 0;
        // Leaves whose card has a mesh are left to SetupLeafMeshGeometry. The comparison adds 1
        // for each remaining leaf; those lacking texture coordinates are counted too, so the space
        // check can only overestimate.
        for (int i = 0; i < leaf.leafCount; ++i)
            cardLeaves += leaf.cards[leaf.cardIndices[i]].mesh == nullptr;
        // The check covers the whole level: either all its cards go in or none, and the next level
        // is still tried.
        if (!FitsShortIndices(buffer, cardLeaves * 6, "leaf cards"))
            continue;
        for (int i = 0; i < leaf.leafCount; ++i) {
            const SLeafCard& card = leaf.cards[leaf.cardIndices[i]];
            if (card.mesh || !card.texCoords)
                continue;
            m_bHasLeafCards = true;
            const float* c = leaf.centers + size_t(i) * 3;
            const float w1 = ArbPackWind(leaf.windMatrices[0] ? leaf.windMatrices[0][i] : 0,
                                         leaf.windWeights1 ? leaf.windWeights1[i] : 0.0f, wind.numWindMatrices);
            const float w2 = ArbPackWind(leaf.windMatrices[1] ? leaf.windMatrices[1][i] : 0,
                                         leaf.windWeights2 ? leaf.windWeights2[i] : 0.0f, wind.numWindMatrices);
            for (int k : kCorners) {
                const float s = card.texCoords[k * 2], t = card.texCoords[k * 2 + 1];
                if (effects) {
                    buffer.TexCoord4f(0, s, t, w1, w2);
                    // The origin is stored relative to the card's middle, so 0.5 becomes 0.
                    buffer.TexCoord4f(1, card.width, card.height, card.originX - 0.5f, card.originY - 0.5f);
                    // Angles go out in radians. Leaves share the wind's leaf angles in turn: with
                    // 4 angles, leaf 6 uses number 2.
                    buffer.TexCoord4f(2, card.angle1 / 57.29578f, card.angle2 / 57.29578f, float(i % m),
                                      leaf.brightness ? leaf.brightness[i] : 1.0f);
                } else {
                    buffer.TexCoord2f(0, s, t);
                }
                // Each leaf has four corner normals of three floats, hence the stride of 12.
                buffer.Normal3fv(leaf.normals + size_t(i) * 12 + size_t(k) * 3);
                if (effects) {
                    // All six vertices sit at the leaf's centre, with the corner number in w to
                    // tell them apart; the card's size travels in set 1.
                    buffer.Vertex4f(c[0], c[1], c[2], float(k));
                } else {
                    // The plain layout has to spread the corners itself, in a fixed x-z plane: 0
                    // is (+, +), 1 (-, +), 2 (-, -) and 3 (+, -).
                    const float hw = card.width * 0.5f, hh = card.height * 0.5f;
                    const float dx = (k == 0 || k == 3) ? hw : -hw;
                    const float dz = (k == 0 || k == 1) ? hh : -hh;
                    buffer.Vertex3f(c[0] + dx, c[1], c[2] + dz);
                }
            }
            // Counted per card actually written, so the length matches the buffer even when some
            // leaves are skipped.
            lengths[l] += 6;
        }
    }
}

void CArborWrapper::SetupLeafMeshGeometry(CArbImmediateModeBuffer& buffer, const SArbWindCounts& wind)
{
    // Each leaf gets its own copy of the mesh's vertices, because every vertex carries values that
    // differ by leaf, such as its wind and centre.
    const bool effects = CArbGeometryBuffer::GetEffectsEnabled();
    SGeometry g;
    GetGeometry(g, kLeaves);
    const int levels = g.leafLodCount;
    if (levels <= 0 || !g.leaves)
        return;
    int*& starts = m_sDrawData.m_pLeafMeshIndexDataStart;
    int*& lengths = m_sDrawData.m_pLeafMeshTriListLengths;
    starts = arbor::TreeNewArray<int>(size_t(levels), "CArborWrapper::SetupLeafMeshGeometry, m_sDrawData.m_pLeafMeshIndexDataStart");
    lengths = arbor::TreeNewArray<int>(size_t(levels), "CArborWrapper::SetupLeafMeshGeometry, m_sDrawData.m_pLeafMeshTriListLengths");
    const int m = std::max(wind.numLeafAngles, 1);
    for (int l = 0; l < levels; ++l) {
        const SGeometry::SLeaf& leaf = g.leaves[l];
        starts[l] = buffer.GetNumIndices();
        lengths[l] = 0;
        if (!leaf.cards || !leaf.cardIndices || !leaf.centers || !leaf.normals || !leaf.seconds || !leaf.thirds)
            continue;
        for (int i = 0; i < leaf.leafCount; ++i) {
            const SClusterMesh* mesh = leaf.cards[leaf.cardIndices[i]].mesh;
            if (!mesh || !mesh->coords || !mesh->texCoords || !mesh->normals || !mesh->indices)
                continue;
            // Unlike the cards, meshes are checked leaf by leaf, so those already added to the
            // level stay.
            if (!FitsShortIndices(buffer, mesh->vertexCount, "leaf meshes"))
                continue;
            // Must be read before the vertices go in; the mesh's own indices are shifted by it.
            const int base = buffer.GetNumVertices();
            const float* c = leaf.centers + size_t(i) * 3;
            // The leaf's axes are stored per corner too; a mesh takes those of the first corner.
            const float* side = leaf.seconds + size_t(i) * 12;
            const float* top = leaf.thirds + size_t(i) * 12;
            const float* normal = leaf.normals + size_t(i) * 12;
            const float w1 = ArbPackWind(leaf.windMatrices[0] ? leaf.windMatrices[0][i] : 0,
                                         leaf.windWeights1 ? leaf.windWeights1[i] : 0.0f, wind.numWindMatrices);
            const float w2 = ArbPackWind(leaf.windMatrices[1] ? leaf.windMatrices[1][i] : 0,
                                         leaf.windWeights2 ? leaf.windWeights2[i] : 0.0f, wind.numWindMatrices);
            for (int v = 0; v < mesh->vertexCount; ++v) {
                const float* p = mesh->coords + size_t(v) * 3;
                const float* t = mesh->texCoords + size_t(v) * 2;
                if (effects) {
                    buffer.TexCoord4f(0, t[0], t[1], float(i % m), leaf.brightness ? leaf.brightness[i] : 1.0f);
                    // The three axes are sent by component, all x values here and all z values in
                    // set 2. The y values can be rebuilt as the cross product of z and x, which
                    // saves a set.
                    buffer.TexCoord3f(1, side[0], top[0], normal[0]);
                    buffer.TexCoord3f(2, side[2], top[2], normal[2]);
                    buffer.TexCoord4f(3, c[0], c[1], c[2], w2);
                } else {
                    buffer.TexCoord2f(0, t[0], t[1]);
                }
                buffer.Normal3fv(mesh->normals + size_t(v) * 3);
                if (effects) {
                    // The first wind value rides in the position's w, the second beside the leaf's
                    // centre.
                    buffer.Vertex4f(p[0], p[1], p[2], w1);
                } else {
                    // Without shaders nothing turns the mesh at draw time: its
                    // point is oriented by the leaf's x and z rows (y their
                    // cross product) and placed at the leaf's centre here.
                    const float x[3] = {side[0], top[0], normal[0]}, z[3] = {side[2], top[2], normal[2]};
                    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
                    const auto dot = [p](const float* row) { return p[0] * row[0] + p[1] * row[1] + p[2] * row[2]; };
                    buffer.Vertex3f(c[0] + dot(x), c[1] + dot(y), c[2] + dot(z));
                }
            }
            // Mesh indices start at zero for each mesh: with `base` at 300, index 7 becomes 307.
            for (int k = 0; k < mesh->indexCount; ++k)
                buffer.Index(uint32_t(mesh->indices[k] + base));
            lengths[l] += mesh->indexCount;
            if (mesh->indexCount > 2 && mesh->vertexCount > 0)
                m_bHasLeafMeshes = true;
        }
    }
}

void CArborWrapper::InitGraphics(int firstImage)
{
    SGeometry g;
    GetGeometry(g, kBillboard);
    const SGeometry::SBillboardSet& b = g.billboard;
    // Two triangles over four corners, kept as floats because the corner number is stored in the
    // vertex itself.
    static const float kCornerIndex[6] = {0, 1, 2, 0, 2, 3};
    for (int v = 0; v < 6; ++v) {
        float* out = m_afBillboardVertices + v * 16;
        // Each vertex is 16 floats. The loop sets what stays the same between placements;
        // FillBillboardVertices overwrites the rest.
        std::fill(out, out + 16, 0.0f);
        out[3] = kCornerIndex[v];
        out[4] = b.width;
        out[5] = b.height;
        out[8] = 1.0f;
        out[9] = float(firstImage);
        out[10] = float(b.imageCount);
        out[12] = 2.0f;
        out[13] = 1.2f;
        out[14] = 1.2f;
    }
    const float origin[3] = {0, 0, 0};
    // A neutral placement at the origin with scale 1 leaves the vertices complete before a real
    // one is given.
    FillBillboardVertices(origin, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    m_sDrawData.m_nNum360Images = b.imageCount;
    if (b.imageCount < 1 || !b.imageTexCoords) {
        ArbWarning("No billboard images found in [%s]", m_fileName.c_str());
        return;
    }
    // Releasing the previous table first allows this method to be called again without leaking it.
    arbor::TreeDeleteArray(m_sDrawData.m_pTexCoords360, "CArborWrapper::~SDrawData, m_pTexCoords360");
    float* table = arbor::TreeNewArray<float>(size_t(b.imageCount) * 4, "CArborForest::InitGraphics, pVecPtr = pBuffer->m_pTexCoords");
    for (int i = 0; i < b.imageCount; ++i) {
        // An image has four corner pairs, so corners[4] and [5] belong to the corner diagonally
        // opposite the first. The table keeps one corner and the extent: (0.5, 1.0) and (0.25,
        // 0.5) give 0.5, 1.0, 0.25, 0.5.
        const float* corners = b.imageTexCoords + size_t(i) * 8;
        table[i * 4] = corners[0];
        table[i * 4 + 1] = corners[1];
        table[i * 4 + 2] = corners[0] - corners[4];
        table[i * 4 + 3] = corners[1] - corners[5];
    }
    m_sDrawData.m_pTexCoords360 = table;
}

void CArborWrapper::FillBillboardVertices(const float* position, float angle, float fade, float scale, float pick1, float pick2)
{
    // All six vertices get the same values and differ by the corner number in slot 3. That slot,
    // the size and the image fields come from InitGraphics, which therefore has to run first.
    for (int v = 0; v < 6; ++v) {
        float* out = m_afBillboardVertices + v * 16;
        out[0] = position[0];
        out[1] = position[1];
        out[2] = position[2];
        out[6] = angle;
        out[7] = fade;
        out[8] = scale;
        out[11] = pick1;
        out[15] = pick2;
    }
}
