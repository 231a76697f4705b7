#pragma once
// Trees as the ball and the golfer AI see them: each tree model has a few
// collision shapes (capsules for trunk and limbs, spheres for the canopy);
// each placed tree is an instance of its model with a position, a turn about
// the vertical and a uniform scale, listed in every grid cell its reach
// covers.
//
// Queries run on the main thread and the golfer-AI thread at once, without
// locks. A query marks the trees it has tested so a tree listed in several
// cells is tested once; the marks of different threads live apart (one slot
// for the main thread, one claimed by the first other thread; any further
// thread keeps its marks on its own stack), so no thread's marks hide a tree
// from another. Set-up and teardown run on the main thread while no query
// runs.

#include "Core/CollisionGrid.h"

#include "pvector.h"

#include <cstdint>

class tTreeCollision : public tCollisionGrid {
public:
    enum : int32_t { kShapeSphere = 0, kShapeCapsule = 1, kShapeBox = 2 };
    enum : int32_t { kContactCapsule = 0, kContactSphere = 2, kContactNone = 3 };
    // kFlagHidden marks a tree hidden from the camera; queries still test it.
    enum : int16_t { kFlagNoTest = 0x1, kFlagHidden = 0x2 };
    static constexpr int32_t kGridEntries = 20000;
    // Time units a canopy hit keeps spheres out of the following sweeps;
    // each sweep takes off kCanopyCountdownStep.
    static constexpr float kCanopyCountdown = 750.0f;
    static constexpr float kCanopyCountdownStep = 40.0f;

    struct tShape {
        int32_t kind = kShapeSphere;
        pvector point;      // sphere centre, or capsule start
        pvector direction;  // capsule axis (unit); (0, 0, 1) otherwise
        float length = 0.0f;
        float radius = 0.0f;
    };

    class tTreeType {
    public:
        tTreeType() = default;
        ~tTreeType();
        tTreeType(const tTreeType&) = delete;
        tTreeType& operator=(const tTreeType&) = delete;

        // Releases the old shapes; n fresh ones. False for a negative n.
        bool AllocShapes(int32_t n);
        // Shape i from a collision object: kind 0 sphere, 1 capsule, 2 box;
        // dimensions (radius, length); angles in degrees. False (nothing
        // changed) for an index outside the shapes, another kind or a number
        // that is not finite.
        bool SetShape(int32_t index, int32_t kind, const pvector& position, float d0, float d1, const pvector& angles);

        float reach = 0.0f;   // largest horizontal reach of a shape, with its radius
        float height = 0.0f;  // highest point of any shape
        int32_t shapeCount = 0;
        tShape* shapes = nullptr;
    };

    class tTreeInstance {
    public:
        void Set(tTreeType* type, const pvector& position, float scale, float angle);
        void SetFlags(int16_t mask, bool on) { flags = on ? int16_t(flags | mask) : int16_t(flags & ~mask); }
        bool HasFlags(int16_t mask) const { return (flags & mask) != 0; }

        pvector position;
        float angle = 0.0f;  // radians about z, as the model is turned for drawing
        float scale = 1.0f;
        float invScale = 1.0f;
        float reach = 0.0f;
        float height = 0.0f;
        int16_t spare = 0;
        int16_t flags = 0;
        void* owner = nullptr;
        tTreeInstance* prev = nullptr;
        tTreeInstance* next = nullptr;
        // Marks of the last query that tested this tree: slot 0 the main
        // thread, slot 1 one other thread.
        int32_t stamps[2] = {-1, -1};
        tTreeType* type = nullptr;
    };

    // The result of a swept query; the ball keeps one across its steps.
    struct tContact {
        float countdown = 0.0f;
        pvector normal;
        pvector point;
        int32_t kind = kContactNone;
        tTreeInstance* tree = nullptr;
    };

    tTreeCollision() = default;
    ~tTreeCollision() override;

    // FreeAll, then n fresh tree types. False for a negative n.
    bool AllocTreeTypes(int32_t n);
    int32_t GetTreeTypeCount() const { return m_typeCount; }
    tTreeType* GetTreeType(int32_t index) const;
    // Cells of width / cellsAcross by depth / cellsDeep, kGridEntries entries
    // and the bucket count given. False (no grid) on a size or count that is
    // not positive.
    bool InitGrid(float width, float depth, int32_t cellsAcross, int32_t cellsDeep, int32_t bucketCount);
    // FreeInstances, then an array of n fresh instances (list mode off).
    bool AllocInstances(int32_t n);
    // An instance of the array; null outside it or in list mode.
    tTreeInstance* GetInstance(int32_t index) const;
    int32_t GetInstanceCount() const { return m_instanceCount; }
    bool IsListMode() const { return m_listMode != 0; }
    // Lists the tree in the grid (and, in list mode, links and counts it).
    // False when the pool dropped one of its cells.
    bool AddInstance(tTreeInstance* instance);
    // Unlists the tree; in list mode it is also unlinked and deleted.
    void RemoveInstance(tTreeInstance* instance);
    void FreeInstances();
    void FreeAll();

    // The first tree the path start..end touches, in the order of the cells
    // along it; fills the contact and reports a hit.
    bool SweepBall(tContact& contact, const pvector& start, const pvector& end) const;
    // The instance's shapes against the path start + dir t, 0 <= t <= length
    // (dir unit); a hit nearer than `nearest` fills the contact.
    static bool TestTree(tContact& contact, const tTreeInstance* instance, const pvector& start, const pvector& dir,
                         float length, float& nearest);
    // The trees whose reach comes within `margin` of the path through
    // points[0..segments], each once, at most `capacity`. The count written.
    int32_t CollectTreesNearPath(const tTreeInstance** out, int32_t capacity, const pvector* points, int32_t segments,
                                 float margin) const;
    // The room between the segment and the tree's axis less its reach; false
    // when the tree is too far from the segment to matter.
    static bool TreeClearance(float& out, const tTreeInstance* instance, const pvector& start, const pvector& dir,
                              float length, float margin);
    static float SegmentToTreeAxisDistance(const pvector& a, const pvector& b, const pvector& base, float top);

private:
    tTreeType* m_types = nullptr;
    int32_t m_typeCount = 0;
    tTreeInstance* m_instances = nullptr;  // the array, or the head of the list
    int32_t m_instanceCount = 0;
    uint8_t m_listMode = 1;
};

// The process's tree grid, empty until a course's forest fills it.
tTreeCollision& TreeCollision_Get();
