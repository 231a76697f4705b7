/*
 * Builds and updates leaf cards, optional leaf meshes and per-leaf streams for each level of
 * detail. Init sizes the arrays and stores raw pointers into them. ComputeLod turns the cards
 * towards the camera, rocks the meshes, can bend the leaf centres, and hands those pointers to the
 * caller. A computed flag per level skips repeated work until Invalidate clears it. Billboard
 * tables are kept apart from this as file-wide state shared between trees.
 */
#include "Arbor/SourceCode/LeafGeometry.h"

#include <algorithm>
#include <cmath>

#include "Arbor/Include/ArborMemory.h"
#include "Arbor/SourceCode/IndexedGeometry.h"
#include "Arbor/SourceCode/WindEngine.h"

namespace arbor {

// Starts true so that the first FillSimpleBillboard call fills the corner array.
bool CLeafGeometry::s_billboardStale = true;

namespace {
// The unit card lies in the y-z plane facing +x, one unit wide and centred on y, with its base at
// z = 0. The order is top +y, top -y, bottom -y, bottom +y.
Vec3 g_corners[4] = {{0, 0.5f, 1}, {0, -0.5f, 1}, {0, -0.5f, 0}, {0, 0.5f, 0}};
Vec3 g_normals[4], g_ups[4], g_sides[4];
float g_bbCorners[12], g_bbNormals[12], g_bbUps[12], g_bbSides[12];
bool g_tablesReady = false;

void EnsureTables()
{
    if (!g_tablesReady) CLeafGeometry::SetupCameraFacingTables(0);
}
void Put(float* out, const Vec3& v)
{
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}
}  // namespace

void CLeafGeometry::SetupCameraFacingTables(float azimuth)
{
    static const Vec3 unitCorners[4] = {{0, 0.5f, 1}, {0, -0.5f, 1}, {0, -0.5f, 0}, {0, 0.5f, 0}};
    Mat3 M = RotZ(azimuth) * Mat3();
    for (int i = 0; i < 4; ++i) {
        // Rotates from the constant corners each time rather than from the previous result, so
        // rounding errors do not add up.
        g_corners[i] = unitCorners[i] * M;
        g_normals[i] = Vec3(1, 0, 0) * M;
        g_ups[i] = Vec3(0, 0, 1) * M;
        g_sides[i] = Vec3(0, 1, 0) * M;
        Put(g_bbNormals + 3 * i, g_normals[i]);
        Put(g_bbUps + 3 * i, g_ups[i]);
        Put(g_bbSides + 3 * i, g_sides[i]);
    }
    g_tablesReady = true;
    // The scaled corners depend on this rotation and have to be rebuilt at the next request.
    s_billboardStale = true;
}

// Returns pointers to shared arrays rather than copies. A later call with another size overwrites
// the corners behind an earlier result, so use each set before asking for the next.
void CLeafGeometry::FillSimpleBillboard(CArborRT::SGeometry::SBillboardSet& b, float width, float height)
{
    EnsureTables();
    // Only the last size is remembered, so alternating between two sizes rebuilds the corners
    // every time.
    static float lastW = -1, lastH = -1;
    if (s_billboardStale || lastW != width || lastH != height) {
        // Scaling x and y by the same width after the rotation is valid because the rotation is
        // about z. At azimuth 0, width 2 and height 3 turn the corner (0, 0.5, 1) into (0, 1, 3).
        for (int i = 0; i < 4; ++i) Put(g_bbCorners + 3 * i, {g_corners[i].x * width, g_corners[i].y * width, g_corners[i].z * height});
        lastW = width, lastH = height;
        s_billboardStale = false;
    }
    b.corners = g_bbCorners;
    b.normals = g_bbNormals;
    b.ups = g_bbUps;
    b.sides = g_bbSides;
}

CLeafGeometry::~CLeafGeometry() { TreeDeleteArray(m_pVertexProgramTable, "~CLeafGeometry, m_pVertexProgramTable"); }

void CLeafGeometry::Init(int lodCount, ArbVector<LeafList>& lods, SArbLeafInfo& info, float step)
{
    // Only the address is kept, and cards point into the info's vectors, so info must outlive this
    // object and those vectors must not be resized.
    m_info = &info;
    m_groups = uint16_t(info.rockingGroups);
    m_textures = int(uint16_t(info.textures.size()));
    m_step = step;
    m_dims.clear(), m_origins.clear();
    for (const SArbLeafTexture& T : info.textures) m_dims.push_back(T.dimensions), m_origins.push_back(T.origin);
    TreeDeleteArray(m_pVertexProgramTable, "CLeafGeometry::Init, m_pVertexProgramTable");
    // Each texture and rocking group needs 32 floats: two mirrored sides of 16. Three textures
    // with four groups take 384.
    m_pVertexProgramTable = TreeNewArray<float>(size_t(m_textures) * size_t(m_groups) * 32, "CLeafGeometry::Init, m_pVertexProgramTable");
    m_lods.clear();
    // Each texture needs 16 coordinate floats, 8 per side. Returning here leaves no levels, which
    // the other methods treat as nothing to do.
    if (lods.empty() || info.leafVertexes.empty() || info.leafTexCoords.size() < size_t(16 * m_textures)) return;
    int n = std::min<int>(lodCount, int(lods.size()));
    // Each level needs both a leaf list and a corner table, so the smallest count wins.
    n = std::min<int>(n, int(info.leafVertexes.size()));
    m_lods.resize(size_t(n));
    int cardCount = m_textures * 2 * m_groups;
    for (int i = 0; i < n; ++i) {
        SLodGeometry& L = m_lods[size_t(i)];
        const LeafList& list = lods[size_t(i)];
        size_t count = list.size();
        L.lodLevel = i;
        L.leafCount = int32_t(count);
        L.rockScale = m_wind ? m_wind->rockAngleScale : 1.0f;
        L.rustleScale = m_wind ? m_wind->rustleAngleScale : 1.0f;
        // Cards.
        float k = SizeFactor(i);
        // These lists get their final size before addresses are taken, because cards point into
        // clusters and clusters point into the blocks. Growing one later would leave those
        // pointers dangling.
        L.cardStore.assign(size_t(cardCount), CArborRT::SLeafCard());
        L.clusters.assign(size_t(cardCount), CArborRT::SClusterMesh());
        L.clusterBlocks.assign(size_t(cardCount), {});
        L.clusterIndices.assign(size_t(cardCount), {});
        for (int s = 0; s < 2 * m_textures; ++s)
            for (int g = 0; g < m_groups; ++g) {
                // Sides 2t and 2t + 1 are the plain and mirrored forms of texture t. With 4
                // groups, side 3 and group 2 give texture 1 and card 14.
                int t = s / 2, ci = s * m_groups + g;
                CArborRT::SLeafCard& c = L.cardStore[size_t(ci)];
                c.width = m_dims[size_t(t)].x * k;
                c.height = m_dims[size_t(t)].y * k;
                // The two sides use opposite horizontal origins: an origin of 0.3 becomes 0.7 on
                // even sides and stays 0.3 on odd ones.
                c.originX = s % 2 == 0 ? 1 - m_origins[size_t(t)].x : m_origins[size_t(t)].x;
                c.originY = m_origins[size_t(t)].y;
                c.angle1 = LeafAngleOffset(s * m_groups);
                // Reads the angle table backwards, and the remainder keeps the index within 0 to
                // 29. Side 3 with 4 groups gives 12 and so reads entry 17.
                c.angle2 = kLeafAngleOffsets[29 - ((s * m_groups) % 30)];
                c.texCoords = &info.leafTexCoords[size_t(8 * s)];
                // Points at this card's 16 floats in the table that ComputeLod rewrites, so new
                // corners show up without touching the card. Each level's table must hold at least
                // 16 floats per card; this is not checked.
                c.corners = &info.leafVertexes[size_t(i)][size_t(16 * s * m_groups + 16 * g)];
                const SArbLeafTexture& T = info.textures[size_t(t)];
                const SArbLeafMesh* mesh = engine && T.meshLeaf ? engine->LeafMesh(T.meshIndex) : nullptr;
                if (mesh) {
                    CArborRT::SClusterMesh& cm = L.clusters[size_t(ci)];
                    size_t nv = mesh->vertices.size();
                    ArbVector<float>& blk = L.clusterBlocks[size_t(ci)];
                    // One block holds 14 floats per vertex: 3 for position, 2 for texture, and 3
                    // each for normals, seconds and thirds. With 10 vertices the normals start at
                    // float 50.
                    blk.assign(14 * nv, 0.0f);
                    cm.vertexCount = int32_t(nv);
                    cm.coords = blk.data(), cm.texCoords = blk.data() + 3 * nv, cm.normals = blk.data() + 5 * nv;
                    cm.seconds = blk.data() + 8 * nv, cm.thirds = blk.data() + 11 * nv;
                    float scale = std::max(m_dims[size_t(t)].x, m_dims[size_t(t)].y);
                    for (size_t v = 0; v < nv; ++v) {
                        const SArbLeafMeshVertex& mv = mesh->vertices[v];
                        Put(cm.coords + 3 * v, mv.v[0] * scale);
                        cm.texCoords[2 * v] = mv.uv[0], cm.texCoords[2 * v + 1] = mv.uv[1];
                        Put(cm.normals + 3 * v, mv.v[1]);
                        Put(cm.seconds + 3 * v, mv.v[2]);
                        Put(cm.thirds + 3 * v, mv.v[3]);
                    }
                    ArbVector<int32_t>& idx = L.clusterIndices[size_t(ci)];
                    idx.assign(mesh->indices.begin(), mesh->indices.end());
                    cm.indexCount = int32_t(idx.size());
                    cm.indices = idx.data();
                    c.mesh = &cm;
                }
            }
        L.cards = L.cardStore.data();
        // Per-leaf float block: rest centres, w1, w2 (wind), centres, normals, seconds, thirds, brightness.
        size_t per = (windData ? 5 : 0) + (staticLighting ? 3 : 39) + 1;
        // Wind takes 5 floats per leaf, centres 3, corner lighting vectors 36 and brightness 1.
        // With wind and without static lighting, 100 leaves need 4500 floats. Pointers into the
        // block follow, so it must not be resized afterwards.
        L.block.assign(per * count, 0.0f);
        float* p = L.block.data();
        if (windData) {
            L.restCenters = p;
            float* rc = p;
            p += 3 * count;
            float* w1 = p;
            p += count;
            float* w2 = p;
            p += count;
            L.windWeights1 = w1, L.windWeights2 = w2;
            L.wm1.resize(count), L.wm2.resize(count);
            for (size_t j = 0; j < count; ++j) {
                Put(rc + 3 * j, list[j].position);
                // Stored as the share of the movement to apply, so a weight of 0.25 becomes 0.75.
                w1[j] = 1 - list[j].windWeight1;
                w2[j] = 1 - list[j].windWeight2;
                L.wm1[j] = m_wind ? m_wind->MatrixIndex(list[j].windSelector1) : 0;
                L.wm2[j] = m_wind ? m_wind->MatrixIndex(list[j].windSelector2) : 0;
            }
            L.windMatrices[0] = L.wm1.data(), L.windMatrices[1] = L.wm2.data();
        }
        // Both names refer to the same floats: ApplyLeafWind and Transform write through one, and
        // readers see the result through the other.
        L.centersMutable = p;
        L.centers = p;
        for (size_t j = 0; j < count; ++j) Put(p + 3 * j, list[j].position);
        p += 3 * count;
        L.mapIdx.resize(count), L.cardIdx.resize(count), L.cols.resize(4 * count);
        for (size_t j = 0; j < count; ++j) {
            L.mapIdx[j] = list[j].textureEntry;
            // Must use the same numbering as the cards above, so textureEntry counts sides rather
            // than textures: entry 3, group 2 and 4 groups give card 14. The byte holds this only
            // while there are at most 256 cards.
            L.cardIdx[j] = uint8_t(list[j].rockingGroup + list[j].textureEntry * m_groups);
            for (int c = 0; c < 4; ++c) L.cols[4 * j + size_t(c)] = list[j].colors[c];
        }
        L.mapIndices = L.mapIdx.data(), L.cardIndices = L.cardIdx.data(), L.colors = L.cols.data();
        if (!staticLighting) {
            float* nrm = p;
            // Each of the three vector streams has 12 floats per leaf, one vector for each of 4
            // corners, so the offsets step by 12 * count.
            float* sec = p + 12 * count;
            float* thi = p + 24 * count;
            float* br = p + 36 * count;
            for (size_t j = 0; j < count; ++j) {
                for (int c = 0; c < 4; ++c) {
                    Put(nrm + 12 * j + 3 * size_t(c), list[j].normals[c]);
                    Put(sec + 12 * j + 3 * size_t(c), list[j].sides[c]);
                    Put(thi + 12 * j + 3 * size_t(c), list[j].tops[c]);
                }
                // Maps a byte to 0 to 1, so 51 becomes 0.2.
                br[j] = float(list[j].brightness) / 255.0f;
            }
            L.normals = nrm, L.seconds = sec, L.thirds = thi, L.brightness = br;
        }
    }
}

// Takes four corner pairs and rewrites both sides of the texture in place. Cards already point at
// these floats and need no update, but mesh leaves hold their own copies, which are recalculated
// below.
void CLeafGeometry::SetTextureCoords(int t, const float* p)
{
    if (!m_info || !p || t < 0 || t >= m_textures || m_info->leafTexCoords.size() < size_t(16 * (t + 1))) return;
    float f = TextureFlip() ? -1.0f : 1.0f;
    float* v0 = &m_info->leafTexCoords[size_t(16 * t)];
    float* v1 = v0 + 8;
    // Values are copied out first, so p may point into the table being overwritten.
    const float s0 = p[0], t0 = p[1], s1 = p[2], t1 = p[3], s2 = p[4], t2 = p[5], s3 = p[6], t3 = p[7];
    const float a[8] = {s0, f * t0, s1, f * t1, s2, f * t2, s3, f * t3};
    // The mirrored side swaps the horizontal values of corners 0 and 1 and of corners 2 and 3,
    // leaving the vertical ones in place.
    const float b[8] = {s1, f * t0, s0, f * t1, s3, f * t2, s2, f * t3};
    std::copy(a, a + 8, v0);
    std::copy(b, b + 8, v1);
    const SArbLeafTexture& T = m_info->textures[size_t(t)];
    const SArbLeafMesh* mesh = engine && T.meshLeaf ? engine->LeafMesh(T.meshIndex) : nullptr;
    if (!mesh) return;
    for (SLodGeometry& L : m_lods)
        for (int j = 2 * t; j <= 2 * t + 1; ++j) {
            const float* S = j % 2 == 0 ? v0 : v1;
            for (int g = 0; g < m_groups; ++g) {
                CArborRT::SClusterMesh& cm = L.clusters[size_t(j * m_groups + g)];
                for (int v = 0; v < cm.vertexCount; ++v) {
                    float u = mesh->vertices[size_t(v)].uv[0], w = mesh->vertices[size_t(v)].uv[1];
                    // The odd side reads its swapped corners in reverse, so a plain rectangle maps
                    // alike on both sides. With s0 = s3 = 0.5 and s1 = s2 = 0, u = 0.25 gives
                    // 0.125 either way.
                    cm.texCoords[2 * v] = j % 2 == 0 ? S[4] + (S[0] - S[4]) * u : S[0] + (S[4] - S[0]) * u;
                    cm.texCoords[2 * v + 1] = S[5] + (S[1] - S[5]) * w;
                }
            }
        }
}

void CLeafGeometry::ApplyLeafWind(int a)
{
    if (!m_wind || a < 0 || a >= int(m_lods.size()) || !windData) return;
    SLodGeometry& L = m_lods[size_t(a)];
    if (!L.restCenters || !L.centersMutable) return;
    for (int j = 0; j < L.leafCount; ++j) {
        // Starts from the rest centre rather than the current one, so repeated calls do not drift.
        Vec3 c(L.restCenters[3 * j], L.restCenters[3 * j + 1], L.restCenters[3 * j + 2]);
        Vec3 p = TransformPoint(c, CWindMatrices::Matrix(L.wm1[size_t(j)]));
        c = c + (p - c) * L.windWeights1[j];
        // The second matrix acts on the centre already moved by the first, so swapping the two
        // steps would change the result.
        p = TransformPoint(c, CWindMatrices::Matrix(L.wm2[size_t(j)]));
        c = c + (p - c) * L.windWeights2[j];
        Put(L.centersMutable + 3 * j, c);
    }
}

void CLeafGeometry::ComputeLod(CArborRT::SGeometry::SLeaf& out, int a, float azimuth, float pitch, float step)
{
    (void)step;
    // When the level, the wind engine or the time offsets are missing, out is left untouched, so
    // the caller should initialise it.
    if (a < 0 || a >= int(m_lods.size()) || !m_wind || !m_info || m_info->timeOffsets.size() < size_t(m_groups)) return;
    SLodGeometry& L = m_lods[size_t(a)];
    // Azimuth and pitch take effect only when the level is not yet computed. After the camera or
    // the wind changes, call Invalidate first.
    if (!L.computed) {
        if (m_wind->leafMethod == 1) ApplyLeafWind(a);
        float k = SizeFactor(a);
        ArbVector<float>& table = m_info->leafVertexes[size_t(a)];
        for (int s = 0; s < 2 * m_textures; ++s) {
            int t = s / 2;
            Vec3 o = m_origins[size_t(t)];
            if (s % 2 == 1) o.x = 1 - o.x;
            float w = m_dims[size_t(t)].x, h = m_dims[size_t(t)].y;
            // Corners are measured from the attachment origin, which stays at zero and acts as the
            // pivot. With w = 2, h = 4, k = 1 and origin (0.25, 0), y runs from 1.5 to -0.5 and z
            // from 4 to 0.
            Vec3 C[4] = {{0, (1 - o.x) * k * w, (1 - o.y) * k * h},
                         {0, -(o.x * w) * k, (1 - o.y) * k * h},
                         {0, -(o.x * w) * k, -(o.y * h) * k},
                         {0, (1 - o.x) * k * w, -(o.y * h) * k}};
            for (int g = 0; g < m_groups; ++g) {
                Mat3 M;
                // Adding 1 keeps side 0 from losing its offset. An offset of 0.5 gives phase 0.5
                // for side 0 and 2 for side 3, so sides sharing a group rock differently.
                float phase = float(s + 1) * m_info->timeOffsets[size_t(g)];
                m_wind->RotateLeafCard(azimuth, pitch, s * m_groups + g, phase, M);
                float* e = &table[size_t(16 * (s * m_groups + g))];
                // Corners are 4 floats apart but only 3 are written, so the fourth keeps its
                // value.
                for (int c = 0; c < 4; ++c) Put(e + 4 * c, C[c] * M);
                const SArbLeafTexture& T = m_info->textures[size_t(t)];
                const SArbLeafMesh* mesh = engine && T.meshLeaf ? engine->LeafMesh(T.meshIndex) : nullptr;
                CArborRT::SClusterMesh& cm = L.clusters[size_t(s * m_groups + g)];
                // The cluster arrays were sized in Init, so a mesh with a different vertex count
                // is skipped rather than written past their end.
                if (mesh && cm.vertexCount == int(mesh->vertices.size())) {
                    Mat3 R;
                    m_wind->RockLeafMesh(phase, R);
                    const CArborRT::SLeafCard& card = L.cardStore[size_t(s * m_groups + g)];
                    float scale = std::max(card.width, card.height);
                    for (int v = 0; v < cm.vertexCount; ++v) {
                        const SArbLeafMeshVertex& mv = mesh->vertices[size_t(v)];
                        // Works from the source mesh each time, so rotations do not pile up. Only
                        // positions are scaled; the direction vectors are just rotated.
                        Put(cm.coords + 3 * v, (mv.v[0] * scale) * R);
                        Put(cm.normals + 3 * v, mv.v[1] * R);
                        Put(cm.seconds + 3 * v, mv.v[2] * R);
                        Put(cm.thirds + 3 * v, mv.v[3] * R);
                    }
                }
            }
        }
        L.computed = true;
    }
    // Only pointers are copied from here on. They belong to this object and stop being valid once
    // Init or DeleteGeometry discards the levels.
    out.lodLevel = a;
    out.leafCount = L.leafCount;
    out.rockScale = L.rockScale, out.rustleScale = L.rustleScale;
    out.mapIndices = L.mapIndices, out.cardIndices = L.cardIndices, out.centers = L.centers, out.colors = L.colors;
    out.brightness = L.brightness, out.normals = L.normals, out.thirds = L.thirds, out.seconds = L.seconds;
    out.windWeights1 = L.windWeights1, out.windWeights2 = L.windWeights2;
    out.windMatrices[0] = L.windMatrices[0], out.windMatrices[1] = L.windMatrices[1];
    out.cards = L.cards;
}

void CLeafGeometry::Transform(const float* m)
{
    for (SLodGeometry& L : m_lods) {
        for (int j = 0; j < L.leafCount; ++j) {
            float* c = L.centersMutable + 3 * j;
            Put(c, TransformPoint({c[0], c[1], c[2]}, m));
            // Rest centres must follow, or the next wind update would put the leaves back where
            // they were.
            if (L.restCenters) {
                float* r = const_cast<float*>(L.restCenters) + 3 * j;
                Put(r, TransformPoint({r[0], r[1], r[2]}, m));
            }
        }
    }
    // Uses the first matrix element as the scale for both width and height, which assumes a
    // uniform scale without rotation. Levels already computed keep their card corners until
    // Invalidate.
    for (Vec3& d : m_dims) d.x *= m[0], d.y *= m[0];
}

void CLeafGeometry::ComputeExtents(stBox& box) const
{
    if (m_lods.empty() || m_dims.empty()) return;
    // One radius per texture covers a leaf whichever way it turns about its attachment point, so
    // the box does not depend on the camera.
    ArbVector<float> radius(m_dims.size(), 0.0f);
    for (size_t t = 0; t < m_dims.size(); ++t) {
        float w = m_dims[t].x, h = m_dims[t].y;
        const SArbLeafTexture& T = m_info->textures[t];
        const SArbLeafMesh* mesh = engine && T.meshLeaf ? engine->LeafMesh(T.meshIndex) : nullptr;
        if (mesh) {
            for (const auto& v : mesh->vertices) radius[t] = std::max(radius[t], std::sqrt(Dot(v.v[0], v.v[0])) * std::max(w, h));
        } else {
            Vec3 at(w * m_origins[t].x, h * m_origins[t].y, 0);
            const Vec3 corners[4] = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
            // The farthest corner sets the radius: a 3 by 4 card attached at its (0, 0) corner
            // gets 5.
            for (const Vec3& c : corners) radius[t] = std::max(radius[t], std::sqrt(Dot(c - at, c - at)));
        }
    }
    const SLodGeometry& L = m_lods[0];
    for (int j = 0; j < L.leafCount; ++j) {
        // Two entries share a texture, so entry 3 belongs to texture 1.
        size_t t = size_t(L.mapIdx[size_t(j)] / 2);
        float r = t < radius.size() ? radius[t] : 0.0f;
        Vec3 c(L.centers[3 * j], L.centers[3 * j + 1], L.centers[3 * j + 2]);
        stBox b;
        // Going out by r along each axis in both directions produces a cube of side 2r around the
        // leaf centre.
        b.Grow(c - Vec3(r, 0, 0)), b.Grow(c + Vec3(r, 0, 0));
        b.Grow(c - Vec3(0, r, 0)), b.Grow(c + Vec3(0, r, 0));
        b.Grow(c - Vec3(0, 0, r)), b.Grow(c + Vec3(0, 0, r));
        box = box.Union(b);
    }
}

void CLeafGeometry::Invalidate()
{
    // Only the flags change; the work is done at the next ComputeLod for each level.
    for (SLodGeometry& L : m_lods) L.computed = false;
}

int CLeafGeometry::GetTriangleCount(int lod) const
{
    if (lod < 0 || lod >= int(m_lods.size())) return 0;
    const SLodGeometry& L = m_lods[size_t(lod)];
    int n = 0;
    for (int j = 0; j < L.leafCount; ++j) {
        const CArborRT::SLeafCard& c = L.cardStore[size_t(L.cardIdx[size_t(j)]) % L.cardStore.size()];
        // A plain card is drawn as two triangles, while a mesh leaf counts one for every three
        // indices.
        n += c.mesh ? c.mesh->indexCount / 3 : 2;
    }
    return n;
}

// Copies the current level 0 corners into the table and returns it. The count is written only when
// the copy takes place, so the caller must set it beforehand.
const float* CLeafGeometry::GetBillboardTable(int& count)
{
    if (!m_pVertexProgramTable || !m_info || m_info->leafVertexes.empty()) return m_pVertexProgramTable;
    const ArbVector<float>& lod0 = m_info->leafVertexes[0];
    size_t n = TreeArrayCount(m_pVertexProgramTable);
    // A corner table shorter than the destination would be read past its end, so the previous
    // contents are returned instead.
    if (lod0.size() < n) return m_pVertexProgramTable;
    std::copy(lod0.begin(), lod0.begin() + long(n), m_pVertexProgramTable);
    count = int(n);
    return m_pVertexProgramTable;
}

void CLeafGeometry::DeleteGeometry()
{
    // With leaf method 1 the centres are bent here on each update, so the levels have to stay in
    // memory.
    if (!m_wind || m_wind->leafMethod == 1) return;
    m_lods.clear();
}

}  // namespace arbor
