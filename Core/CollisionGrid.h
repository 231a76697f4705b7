#pragma once
// A hashed grid over the ground plane for things the ball must not pass
// through: the plane (centred on the origin) is cut into square cells, each
// thing is listed in every cell its footprint touches, and a query visits
// only the cells a point, square or segment touches. Cells are not stored as
// an array: a cell's coordinates hash into a fixed number of buckets, each a
// doubly linked list of entries drawn from a fixed pool, so nothing is
// allocated after set-up.
//
// Reading a cell: start at GetCellList(cell) and follow `next`; an entry
// belongs to the cell only when its stored cell equals the cell asked for
// (other cells share the bucket).
//
// Cells are clamped to the grid: a point beyond a border maps to the border
// cell, so a coordinate never wraps in its 16 bits and a circle never fills
// more than the grid's cells. Filled on the main thread while a course is set
// up, then only read (main thread and the golfer-AI thread).

#include "PXModel.h"
#include "pvector.h"

#include <cstdint>

struct tCollisionCell {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const tCollisionCell&) const = default;
};
static_assert(sizeof(tCollisionCell) == 4);

class tCollisionGrid {
public:
    struct tEntry {
        void* object = nullptr;
        tEntry* prev = nullptr;
        tEntry* next = nullptr;
        tCollisionCell cell;
    };

    // The most cells a ball's step visits.
    static constexpr int32_t kSweepCells = 20;

    tCollisionGrid() = default;
    virtual ~tCollisionGrid();
    tCollisionGrid(const tCollisionGrid&) = delete;
    tCollisionGrid& operator=(const tCollisionGrid&) = delete;

    // Buckets := the smallest of bucketCount, entryCount and the cell count;
    // cells of width / cellsAcross by depth / cellsDeep. False (the grid left
    // empty) for a zero or negative size or count, or more cells across or
    // deep than a 16-bit coordinate holds.
    bool Init(float width, float depth, int32_t cellsAcross, int32_t cellsDeep, int32_t entryCount,
              int32_t bucketCount);
    // Frees, then makes the buckets and the pool and clears. False (the grid
    // left empty) on a size or count that is not positive.
    bool Allocate(int32_t entryCount, float width, float depth, float cellWidth, float cellDepth, int32_t bucketCount);
    void Free();
    // Empties every bucket and puts every entry on the free list.
    void Clear();

    tCollisionCell CellOf(float x, float y) const;
    int32_t Hash(tCollisionCell cell) const;
    int32_t BucketOf(float x, float y) const { return Hash(CellOf(x, y)); }
    // The first entry of the cell's bucket; null when the grid has no buckets.
    const tEntry* GetCellList(tCollisionCell cell) const;

    // Cells from CellOf(c - r) to CellOf(c + r), rows by increasing y; at
    // most `capacity` written. The count written.
    int32_t CellsInSquare(const pvector& centre, float half, tCollisionCell* out, int32_t capacity) const;
    // The cells a segment crosses in the ground plane, in order from the
    // start's cell, at most `capacity`; beyond the grid the segment runs
    // through the border cells. Through a cell corner it steps across
    // before up or down. The count written.
    int32_t CellsAlongSegment(const pvector& start, const pvector& end, tCollisionCell* out, int32_t capacity) const;

    // The insertions report false when the pool ran out and an entry was
    // dropped (counted in GetDroppedCount; the thing is missing from that
    // cell).
    bool InsertCircle(float x, float y, void* object, float radius);
    bool Insert(int32_t cellX, int32_t cellY, void* object);
    bool InsertAt(tCollisionCell cell, void* object);
    void RemoveCircle(float x, float y, void* object, float radius);
    // Frees every entry of `object` in the cell's bucket, whatever its cell.
    void RemoveAt(tCollisionCell cell, void* object);

    float GetWidth() const { return m_width; }
    float GetDepth() const { return m_depth; }
    float GetCellWidth() const { return m_cellWidth; }
    float GetCellDepth() const { return m_cellDepth; }
    int32_t GetCellsAcross() const { return m_cellsAcross; }
    int32_t GetCellsDeep() const { return m_cellsDeep; }
    int32_t GetBucketCount() const { return m_bucketCount; }
    int32_t GetEntryCount() const { return m_entryCount; }
    int32_t GetFreeCount() const;
    int32_t GetDroppedCount() const { return m_dropped; }

private:
    float m_width = 0.0f;
    float m_depth = 0.0f;
    float m_cellWidth = 0.0f;
    float m_cellDepth = 0.0f;
    int32_t m_bucketCount = 0;
    tEntry** m_buckets = nullptr;
    int32_t m_entryCount = 0;
    tEntry* m_entries = nullptr;
    tEntry* m_free = nullptr;
    int32_t m_cellsAcross = 0;
    int32_t m_cellsDeep = 0;
    int32_t m_dropped = 0;
};

// The grid of the course's objects, each listed with its model for the
// ball's swept-sphere test.
class tObjectCollision : public tCollisionGrid {
public:
    struct tInstance {
        tPXModel* model = nullptr;
        void* renderItem = nullptr;
    };

    ~tObjectCollision() override;

    // Releases the old instances; `capacity` fresh ones, none used. False
    // for a negative capacity.
    bool AllocInstances(int32_t capacity);
    // Lists the model at its first node's x and y with its bounding sphere's
    // radius. Refused (false) without a model, nodes or bounds, or beyond the
    // capacity; false too when the pool dropped one of its cells.
    bool AddModelInstance(tPXModel* model, void* renderItem);
    // Releases the instances and the grid.
    void FreeAll();
    // The first object with collision that a sphere of `radius` meets moving
    // from start to end, in the order of the cells along the path (at most
    // 20); the hit record holds the contact. Null when nothing is met.
    const tInstance* SweepBall(const pvector& start, const pvector& end, float radius,
                               tPXModel::tCollisionHit* hit) const;

    int32_t GetInstanceCount() const { return m_instanceCount; }
    int32_t GetInstanceCapacity() const { return m_capacity; }
    const tInstance* GetInstance(int32_t index) const;

private:
    tInstance* m_instances = nullptr;
    int32_t m_capacity = 0;
    int32_t m_instanceCount = 0;
};

// The process's object grid, empty until a course fills it.
tObjectCollision& ObjectCollision_Get();
