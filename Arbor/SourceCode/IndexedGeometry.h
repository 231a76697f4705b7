/*
 * Declares a container that is filled through the Add methods and read through frozen tables once
 * Finish has run. Per-vertex data lives in public parallel arrays, while strips stay in a private
 * list per level. SetLodCount comes first, then vertices and strips, then optionally
 * CombineStrips, and finally Finish.
 */
#pragma once
// Vertex streams and triangle strips per level of detail, shared by branch
// and frond geometry. Indices are 32-bit throughout, so no tree wraps them.

#include <cstdint>
#include <vector>

#include "Arbor/Include/ArborMemory.h"
#include "Arbor/SourceCode/ArbMath.h"

namespace arbor {

class CWindEngine;

uint32_t PackColor(float r, float g, float b);
bool TextureFlip();
void SetTextureFlipFlag(bool on);

class CIndexedGeometry {
public:
    CIndexedGeometry(CWindEngine* wind, uint8_t kind);
    ~CIndexedGeometry();
    // The object owns raw tables whose entries point into its own level lists. A copy would free
    // the same tables twice.
    CIndexedGeometry(const CIndexedGeometry&) = delete;
    CIndexedGeometry& operator=(const CIndexedGeometry&) = delete;

    void SetLodCount(int n);
    int LodCount() const { return m_levelCount; }

    void AddVertex(const Vec3& p);
    void AddNormal(const Vec3& n) { m_normals.push_back(n); }
    void AddBinormal(const Vec3& n) { m_binormals.push_back(n); }
    void AddTangent(const Vec3& n) { m_tangents.push_back(n); }
    void AddColor(float r, float g, float b) { m_colors.push_back(PackColor(r, g, b)); }
    void AddWind1(float weight, int selector);
    void AddWind2(float weight, int selector);
    void AddTexCoord(int layer, float u, float v, int frondIndex);
    void MapFrondTexCoords(int frondIndex, const float* corners);
    void ClearTexLayer(int layer);
    void SetLodValue(int vertex, float value);

    int VertexCursor() const { return m_cursor; }
    // The cursor affects only layer 0 and the saved frond coordinates; the other streams append
    // regardless of it.
    void SetVertexCursor(int c) { m_cursor = c; }
    void AdvanceCursor() { ++m_cursor; }
    int VertexCount() const { return int(m_positions.size()); }

    void AddStrip(int level, const int32_t* indices, int count);
    void ClearLod(int level);
    int GetStripCount(int level) const;
    int GetTriangleCount(int level) const;
    // The level is not checked here, unlike in the two counts above, so it must be at least 0 and
    // below LodCount().
    const ArbVector<int32_t>& GetStripIndices(int level) const { return m_levels[size_t(level)].indices; }

    void CombineStrips();
    void Finish();
    bool Finished() const { return m_numStrips != nullptr; }
    void DeleteIndexData();
    void Transform(const float* m);
    void ComputeExtents(stBox& box) const;
    bool ComputeWindEffect(int level);

    // Frozen tables.
    const int* NumStrips() const { return m_numStrips; }
    int* const* StripLengths() const { return m_stripLengths; }
    int32_t* const* const* Strips() const { return m_strips; }

    // Value 1 makes AddTexCoord save frond coordinates for later remapping.
    uint8_t kind;
    CWindEngine* wind;
    bool windData = false;
    bool staticLighting = false;
    // Starts true, so ComputeWindEffect does nothing until this is set to false.
    bool windComputed = true;
    // AddVertex keeps rest positions only for method 1, so the default stores none.
    int windMethod = 2;

    ArbVector<uint32_t> m_colors;
    ArbVector<Vec3> m_positions, m_rest, m_normals, m_binormals, m_tangents;
    // Holds two floats per vertex, matching one byte per vertex in m_frondIndex.
    ArbVector<float> m_frondCoords;
    ArbVector<uint8_t> m_frondIndex;
    ArbVector<float> m_windWeight1, m_windWeight2;
    ArbVector<uint8_t> m_windMatrix1, m_windMatrix2;
    ArbVector<float> m_lodValues;
    ArbVector<float> m_layers[8];

private:
    struct Level {
        int triangles = 0;
        // Each pair is the start and length of a strip within indices.
        ArbVector<std::pair<int32_t, int32_t>> strips;
        ArbVector<int32_t> indices;
    };
    int m_levelCount = 0;
    int m_cursor = 0;
    ArbVector<Level> m_levels;
    uint8_t* m_vertexWindComputed = nullptr;
    int* m_numStrips = nullptr;
    int** m_stripLengths = nullptr;
    // Indexed by level, then strip; each entry points into that level's indices, or is null for an
    // empty or out-of-range strip.
    int32_t*** m_strips = nullptr;
};

}  // namespace arbor
