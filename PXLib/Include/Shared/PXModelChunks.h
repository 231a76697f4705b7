#pragma once
// The weights, information and box-tree chunks of a model ('WGHT', 'INFO',
// 'RTRE'). Every count and index of a payload is checked against the chunk
// before anything is kept: a payload that promises more than it holds, or a
// tree whose links leave it or meet twice, is refused whole.

#include <cstdint>
#include <functional>

#include "PXModel.h"

// Per-vertex bone indices and weights. The arrays lie in one pool.
class tPXModel::tWeight : public tPXModel::tPlain {
public:
    struct tVertex {
        int32_t count;
        uint32_t* bones;
        float* weights;
    };

    using tPlain::tPlain;
    ~tWeight() override { FreeData(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    // Its lines at a tPXModelDebugAt (PXModelDebug.cpp).
    void DebugDraw(const void* at) override;
    uint32_t GetShareMode(tPXAsset* target, tPXAsset* source, uint32_t parameter) override;
    bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
    void FreeData() override;

    // Null outside 0 .. vertex count - 1.
    const tVertex* GetVertexWeights(int32_t index) const;

    int32_t maxWeights = 1;
    int32_t vertexCount = 0;

private:
    tVertex* m_vertices = nullptr;
    uint8_t* m_pool = nullptr;
    bool m_owns = false;
};

// Six export strings; they live while the model loads.
class tPXModel::tInfo : public tPXModel::tPlain {
public:
    enum { kDate, kTime, kUser, kExporter, kVersion, kComment, kStrings };

    using tPlain::tPlain;
    ~tInfo() override { FreeData(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    // Its lines at a tPXModelDebugAt (PXModelDebug.cpp).
    void DebugDraw(const void* at) override;
    uint32_t GetShareMode(tPXAsset*, tPXAsset*, uint32_t) override { return 1; }
    bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
    void FreeData() override;

    // "" when not loaded.
    const char* Get(int32_t which) const;

private:
    char* m_buffer = nullptr;
    const char* m_strings[kStrings] = {};
    bool m_owns = false;
};

// A box tree over the collision triangles of the first level.
class tPXModel::tRTree : public tPXModel::tPlain {
public:
    static constexpr uint16_t kNone = 0xFFFF;
    static constexpr uint32_t kEmptyLeaf = 0xFFFFFFFFu;

    // The file record, 32 bytes.
    struct tRecord {
        float min[3];
        uint32_t leaf;  // bits 24-31 mesh, 0-15 triangle
        float max[3];
        uint16_t next;
        uint16_t child;
    };
    static_assert(sizeof(tRecord) == 32, "a tree record is 32 bytes");

    using tPlain::tPlain;
    ~tRTree() override { FreeData(); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    // Its lines at a tPXModelDebugAt (PXModelDebug.cpp).
    void DebugDraw(const void* at) override;
    uint32_t GetShareMode(tPXAsset*, tPXAsset*, uint32_t) override { return 7; }
    bool CopyTo(tPXAsset* target, uint32_t parameter, tChunk* targetChunk) override;
    void FreeData() override;

    // Calls visit with the value of every non-empty leaf whose box overlaps
    // the query box (strictly, on all three axes), descending only into
    // overlapping nodes.
    void Walk(const float min[3], const float max[3], const std::function<void(uint32_t leaf)>& visit) const;
    // Renumbers the triangles of one mesh: map[i] == -1 empties the leaf.
    void RemapLeaves(int32_t meshIndex, const int32_t* map, int32_t mapCount);

    uint32_t flags = 0;
    uint32_t root = 0;
    int32_t recordCount = 0;
    const tRecord* GetRecords() const { return m_records; }

private:
    tRecord* m_records = nullptr;
    bool m_owns = false;
};
