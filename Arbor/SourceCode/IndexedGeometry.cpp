/*
 * Collects vertex streams and triangle strips per level of detail, then freezes the strips into
 * plain pointer tables. Most streams grow by appending, while texture layer 0 is written at a
 * cursor that the caller moves. CombineStrips can join a level's strips into one before Finish
 * builds the tables. The frozen entries point into each level's index list, so Finish has to run
 * again after that list changes. Extents and wind bending walk the frozen tables and do nothing
 * until they exist.
 */
#include "Arbor/SourceCode/IndexedGeometry.h"

#include <algorithm>

#include "Arbor/SourceCode/WindEngine.h"

namespace arbor {

namespace {
// One flag serves every geometry in the process. It is applied when a coordinate is written, so
// changing it leaves stored coordinates as they are.
bool g_textureFlip = false;
}
bool TextureFlip() { return g_textureFlip; }
void SetTextureFlipFlag(bool on) { g_textureFlip = on; }

uint32_t PackColor(float r, float g, float b)
{
    // Red lands in the lowest byte, and subtracting 16777216 sets the top byte to 255. For (1,
    // 0.5, 0) the sum is 255 + 127 * 256 = 32767, which packs to 0xFF007FFF. Nothing is clamped,
    // so inputs must lie in 0 to 1 or a channel spills into the next.
    int32_t v = int32_t(r * 255.0f) + int32_t(g * 255.0f) * 256 + int32_t(b * 255.0f) * 65536 - 16777216;
    return uint32_t(v);
}

CIndexedGeometry::CIndexedGeometry(CWindEngine* w, uint8_t k) : kind(k), wind(w) {}

CIndexedGeometry::~CIndexedGeometry()
{
    // This array belongs to ComputeWindEffect and is not among the tables DeleteIndexData
    // releases, so it is freed separately.
    TreeDeleteArray(m_vertexWindComputed, "~CIndexedGeometry, m_pVertexWindComputed");
    DeleteIndexData();
}

// Must come before AddStrip, which ignores levels outside the count. Strips gathered earlier are
// dropped, and a negative count becomes zero.
void CIndexedGeometry::SetLodCount(int n)
{
    if (n < 0) n = 0;
    m_levels.clear();
    m_levelCount = n;
    m_levels.resize(size_t(n));
}

void CIndexedGeometry::AddVertex(const Vec3& p)
{
    m_positions.push_back(p);
    m_lodValues.push_back(1.0f);
    // Rest positions are kept only if windData and windMethod are set before the first vertex.
    // ComputeWindEffect refuses to run when the two lists differ in length.
    if (windData && windMethod == 1) m_rest.push_back(p);
}

static float WindFraction(float weight)
{
    // Stores how far a vertex follows the wind matrix, clamped to 0 to 1: weight 0.25 becomes
    // 0.75, and weight 1 becomes 0, meaning no movement.
    float x = 1.0f - weight;
    return x >= 1.0f ? 1.0f : (x <= 0.0f ? 0.0f : x);
}

void CIndexedGeometry::AddWind1(float weight, int selector)
{
    m_windWeight1.push_back(WindFraction(weight));
    // Without a wind engine, matrix 0 is recorded so that the matrix stream stays as long as the
    // weight stream.
    m_windMatrix1.push_back(wind ? wind->MatrixIndex(selector) : 0);
}

void CIndexedGeometry::AddWind2(float weight, int selector)
{
    m_windWeight2.push_back(WindFraction(weight));
    m_windMatrix2.push_back(wind ? wind->MatrixIndex(selector) : 0);
}

// Layers 1 to 7 append, but layer 0 overwrites the pair at the cursor, which lets coordinates be
// remapped later. The cursor must not be negative, because it is converted to an unsigned size.
void CIndexedGeometry::AddTexCoord(int layer, float u, float v, int frondIndex)
{
    if (layer < 0 || layer > 7) return;
    float fv = g_textureFlip ? -v : v;
    if (layer != 0) {
        m_layers[layer].push_back(u);
        m_layers[layer].push_back(fv);
        return;
    }
    size_t c = size_t(m_cursor);
    ArbVector<float>& l0 = m_layers[0];
    if (l0.size() / 2 <= c) {
        // Grows the layer just far enough to reach the cursor, filling gaps with zero: cursor 5
        // needs 12 floats.
        l0.resize((c + 1) * 2, 0.0f);
    }
    // Keeps the original pair, before any flip, so MapFrondTexCoords can fit it into a new texture
    // rectangle. The index is stored in one byte and must stay below 256.
    if (kind == 1 && frondIndex >= 0) {
        if (m_frondIndex.size() <= c) {
            m_frondIndex.resize(c + 1, 0);
            m_frondCoords.resize((c + 1) * 2, 0.0f);
        }
        m_frondIndex[c] = uint8_t(frondIndex);
        m_frondCoords[2 * c] = u;
        m_frondCoords[2 * c + 1] = v;
    }
    l0[2 * c] = u;
    l0[2 * c + 1] = fv;
}

void CIndexedGeometry::MapFrondTexCoords(int frondIndex, const float* c)
{
    size_t k = size_t(m_cursor);
    if (k >= m_frondIndex.size() || m_frondIndex[k] != frondIndex) return;
    float a = m_frondCoords[2 * k], b = m_frondCoords[2 * k + 1];
    // Interpolates between two corners: a = 1 gives c[0] and a = 0 gives c[2]. With c[0] = 0.5,
    // c[2] = 0 and a = 0.5 the result is 0.25.
    float u = c[2] + (c[0] - c[2]) * a;
    float v = c[5] + (c[1] - c[5]) * b;
    // AddTexCoord negates v again while the flip is on, so the two cancel and v is stored as the
    // corners give it. Passing -1 leaves the saved frond pair untouched, so the mapping can be
    // repeated.
    if (g_textureFlip) v = -v;
    AddTexCoord(0, u, v, -1);
}

void CIndexedGeometry::ClearTexLayer(int layer)
{
    if (layer > 0 && layer < 8) m_layers[layer].clear();
}

void CIndexedGeometry::SetLodValue(int vertex, float value)
{
    if (vertex >= 0 && size_t(vertex) < m_lodValues.size()) m_lodValues[size_t(vertex)] = value;
}

void CIndexedGeometry::AddStrip(int level, const int32_t* idx, int count)
{
    if (level < 0 || level >= m_levelCount) return;
    Level& L = m_levels[size_t(level)];
    // A null list replaces the level's content with one empty strip, so the strip count is 1 while
    // no indices remain.
    if (!idx) {
        L.strips.assign(1, {0, 0});
        L.triangles = 0;
        L.indices.clear();
        return;
    }
    // The start must be recorded before the insert. With 5 indices present, a strip of 4 is stored
    // as {5, 4}.
    L.strips.push_back({int32_t(L.indices.size()), count});
    L.indices.insert(L.indices.end(), idx, idx + count);
}

void CIndexedGeometry::ClearLod(int level)
{
    if (level < 0 || level >= m_levelCount) return;
    m_levels[size_t(level)].strips.clear();
    m_levels[size_t(level)].indices.clear();
}

int CIndexedGeometry::GetStripCount(int level) const
{
    if (level < 0 || level >= m_levelCount) return 0;
    return int(m_levels[size_t(level)].strips.size());
}

// AddStrip does not count the triangles it adds; CombineStrips and Finish set this figure.
int CIndexedGeometry::GetTriangleCount(int level) const
{
    if (level < 0 || level >= m_levelCount) return 0;
    return m_levels[size_t(level)].triangles;
}

// Joins a level's strips into one by repeating the last index of one and the first index of the
// next, which gives triangles of zero area between them. Strips 0 1 2 and 3 4 5 become 0 1 2 2 3 3
// 4 5. The index list is replaced, so call this before Finish.
void CIndexedGeometry::CombineStrips()
{
    if (m_positions.empty()) return;
    for (Level& L : m_levels) {
        ArbVector<int32_t> out;
        int lastNonEmpty = -1;
        for (size_t j = 0; j < L.strips.size(); ++j) {
            auto [start, len] = L.strips[j];
            if (len <= 0) continue;
            // A strip reaching past the index list is skipped, since copying it would read out of
            // bounds.
            if (start < 0 || size_t(start) + size_t(len) > L.indices.size()) continue;
            if (lastNonEmpty >= 0) {
                out.push_back(out.back());
                out.push_back(L.indices[size_t(start)]);
            }
            out.insert(out.end(), L.indices.begin() + start, L.indices.begin() + start + len);
            lastNonEmpty = int(j);
        }
        int n = int(out.size());
        if (n < 1) {
            L.strips.clear();
            L.triangles = 0;
            L.indices.clear();
            continue;
        }
        L.indices = std::move(out);
        L.strips.assign(1, {0, n});
        // The count includes the zero-area joining triangles: 8 joined indices count as 6
        // triangles, of which 2 are visible.
        L.triangles = n >= 3 ? n - 2 : 0;
    }
}

// Builds the three tables from the current levels, releasing earlier ones first so that it can be
// called repeatedly.
void CIndexedGeometry::Finish()
{
    DeleteIndexData();
    int n = m_levelCount;
    // Each table is cleared as soon as it exists: when a later allocation
    // runs out of memory, DeleteIndexData must find no stray pointers.
    m_numStrips = TreeNewArray<int>(size_t(n), "CIndexedGeometry::Finish, m_pNumStrips");
    std::fill_n(m_numStrips, n, 0);
    m_stripLengths = TreeNewArray<int*>(size_t(n), "CIndexedGeometry::Finish, m_pStripLengths");
    std::fill_n(m_stripLengths, n, nullptr);
    m_strips = TreeNewArray<int32_t**>(size_t(n), "CIndexedGeometry::Finish, m_pStrips");
    std::fill_n(m_strips, n, nullptr);
    for (int i = 0; i < n; ++i) {
        Level& L = m_levels[size_t(i)];
        int count = int(L.strips.size());
        m_numStrips[i] = count;
        m_stripLengths[i] = TreeNewArray<int>(size_t(count), "CIndexedGeometry::Finish, m_pStripLengths[nLod]");
        m_strips[i] = TreeNewArray<int32_t*>(size_t(count), "CIndexedGeometry::Finish, m_pStrips[nLod]");
        int tris = 0;
        for (int j = 0; j < count; ++j) {
            auto [start, len] = L.strips[size_t(j)];
            m_stripLengths[i][j] = len;
            if (len > 2) tris += len - 2;
            // The sum is done in 64 bits so a large start and length cannot overflow. An empty
            // strip {0, 0} gives last = -1 and fails the test.
            int64_t last = int64_t(start) + len - 1;
            bool inside = start >= 0 && int64_t(start) < int64_t(L.indices.size()) && last >= 0 &&
                          last < int64_t(L.indices.size());
            // An unusable strip gets a null pointer but keeps its recorded length, so readers must
            // test the pointer before they use the length.
            m_strips[i][j] = inside ? &L.indices[size_t(start)] : nullptr;
        }
        L.triangles = tris;
    }
}

void CIndexedGeometry::DeleteIndexData()
{
    // The size comes from the allocated table rather than m_levelCount, because SetLodCount may
    // have changed the count since Finish ran. It is read before anything is freed.
    int n = int(TreeArrayCount(m_numStrips));
    if (m_strips) {
        // Only the array of pointers is freed here; the indices they point to belong to the
        // level's own vector.
        for (int i = 0; i < n; ++i) TreeDeleteArray(m_strips[i], "CIndexedGeometry::DeleteIndexData, m_pStrips[nLod]");
        TreeDeleteArray(m_strips, "CIndexedGeometry::DeleteIndexData, m_pStrips");
    }
    if (m_stripLengths) {
        for (int i = 0; i < n; ++i)
            TreeDeleteArray(m_stripLengths[i], "CIndexedGeometry::DeleteIndexData, m_pStripLengths[nLod]");
        TreeDeleteArray(m_stripLengths, "CIndexedGeometry::DeleteIndexData, m_pStripLengths");
    }
    TreeDeleteArray(m_numStrips, "CIndexedGeometry::DeleteIndexData, m_pNumStrips");
}

void CIndexedGeometry::Transform(const float* m)
{
    for (Vec3& p : m_positions) p = TransformPoint(p, m);
    // Rest positions must move too, or the next wind pass would rebuild the vertices at their old
    // place.
    if (windData) for (Vec3& p : m_rest) p = TransformPoint(p, m);
}

// Grows the box by the vertices that level 0 strips refer to. Vertices used only by other levels
// do not count, and whatever the box already held stays in it.
void CIndexedGeometry::ComputeExtents(stBox& box) const
{
    if (!m_numStrips || m_levelCount < 1) return;
    for (int j = 0; j < m_numStrips[0]; ++j) {
        const int32_t* s = m_strips[0][j];
        if (!s) continue;
        for (int k = 0; k < m_stripLengths[0][j]; ++k) {
            int32_t v = s[k];
            if (v >= 0 && size_t(v) < m_positions.size()) box.Grow(m_positions[size_t(v)]);
        }
    }
}

bool CIndexedGeometry::ComputeWindEffect(int level)
{
    // The flag covers the whole geometry rather than one level, so it has to be set to false again
    // before another pass or another level is computed.
    if (windComputed) return false;
    // Needs the frozen tables and rest positions; without them there is nothing to bend.
    if (!m_numStrips || level < 0 || level >= m_levelCount || m_rest.size() != m_positions.size()) return false;
    size_t n = m_positions.size();
    if (!m_vertexWindComputed || TreeArrayCount(m_vertexWindComputed) != n) {
        TreeDeleteArray(m_vertexWindComputed, "CIndexedGeometry::ComputeWindEffect, m_pVertexWindComputed");
        m_vertexWindComputed = TreeNewArray<uint8_t>(n, "CIndexedGeometry::ComputeWindEffect, m_pVertexWindComputed");
    }
    for (size_t i = 0; i < n; ++i) m_vertexWindComputed[i] = 0;
    // If the weight streams do not match the vertex count, vertices simply return to their rest
    // positions.
    bool haveWind = m_windWeight1.size() == n && m_windWeight2.size() == n;
    for (int j = 0; j < m_numStrips[level]; ++j) {
        const int32_t* s = m_strips[level][j];
        if (!s) continue;
        for (int k = 0; k < m_stripLengths[level][j]; ++k) {
            int32_t v = s[k];
            // Strips share vertices, and the mark saves computing one twice. Each result starts
            // from the rest position, so bending does not build up between passes.
            if (v < 0 || size_t(v) >= n || m_vertexWindComputed[v]) continue;
            Vec3 r = m_rest[size_t(v)];
            Vec3 c = r;
            if (haveWind) {
                Vec3 p = TransformPoint(r, CWindMatrices::Matrix(m_windMatrix1[size_t(v)]));
                // Moves the point part of the way to its transformed place: from x = 0 towards 4
                // with weight 0.5 gives 2. The second matrix then acts on this moved point, so the
                // order matters.
                c = r + (p - r) * m_windWeight1[size_t(v)];
                p = TransformPoint(c, CWindMatrices::Matrix(m_windMatrix2[size_t(v)]));
                c = c + (p - c) * m_windWeight2[size_t(v)];
            }
            m_positions[size_t(v)] = c;
            m_vertexWindComputed[v] = 1;
        }
    }
    windComputed = true;
    return true;
}

}  // namespace arbor
