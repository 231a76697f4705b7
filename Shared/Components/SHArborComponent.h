#pragma once
// tSHArborComponent: the course's trees. It reads the environment's tree
// list ("environments/<env>/Arbors/ArborList.txt", one tree name a line, each
// "<name>.atr" in that folder) and keeps each tree's collision objects; it
// keeps the tree instances of the course, sorted into the forest's four
// instance lists, and lists them with their trees' shapes in the golf core's
// tree grid (ExportCollision). It also keeps the view settings
// the frame render gives the forest before each of its passes: the cull view
// (0 main view, 1 water reflection, 2 + u sun-shadow split u), the sun-shadow
// pass and the shadow LOD point. The forest that draws them may be missing;
// the component then keeps its own sun-shadow flag and LOD point alone.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

#include <cstdint>
#include <string>
#include <vector>

// What the forest's drawing reads of the frame's view: the current cull
// view slot and the sun-shadow mode, with its process-wide copy.
struct tSHForest {
    static constexpr int32_t kViewCount = 5;

    // v in 0..kViewCount - 1 makes slot v current.
    void SetViewIndex(int32_t v) { viewIndex = v; }
    // Stores the member and the process-wide copy the drawing reads.
    void SetSunShadowMode(bool on);

    int32_t viewIndex = 0;
    bool sunShadowMode = false;
};

// The forest's sun-shadow mode as the tree drawing reads it, process-wide.
bool SHForest_GetSunShadowMode();

class tSHArborComponent : public tCGComponentFamily<tSHArborComponent> {
public:
    static constexpr int kListCount = 4;
    static constexpr size_t kNameSize = 64;

    struct tInstance {
        int32_t treeType = 0;
        pvector position;
        float size = 1.0f;
        float rotation = 0.0f;
        uint32_t listBits = 0;  // 1, 2, 4, 8: the forest's four lists
    };

    // A tree's collision object as the tree runtime reports it: kind 0
    // sphere, 1 capsule, 2 box; angles in degrees.
    struct tShape {
        int32_t kind = 0;
        float position[3] = {0, 0, 0};
        float dimensions[3] = {0, 0, 0};
        float angles[3] = {0, 0, 0};
    };
    struct tTree {
        char name[kNameSize] = {};
        std::vector<tShape> shapes;
    };

    // Reads the environment's tree list and its trees (a tree that fails to
    // load is left out with a debug line).
    tSHArborComponent(tCGEntity* owner, const char* environment);
    ~tSHArborComponent() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tSHArborComponent");
        return id;
    }

    const char* GetEnvironment() const { return m_environment; }

    // Instances: the list is sized first, then filled by index; the finishing
    // call sorts them into the lists. An index out of range is ignored.
    void SetInstanceCount(size_t count);
    void AddInstance(const tInstance& instance, size_t index);
    void FinishInstances();
    size_t GetInstanceCount() const { return m_instances.size(); }
    const tInstance& GetInstance(size_t index) const { return m_instances[index]; }
    // The instance indices of list i (0..3), once finished.
    const std::vector<uint32_t>& GetList(int i) const { return m_lists[i]; }

    // The trees of the list, in list order (failed ones left out).
    size_t GetTreeCount() const { return m_trees.size(); }
    const tTree& GetTree(size_t i) const { return m_trees[i]; }
    // The names of a tree list's text: split at runs of CR and LF, empty
    // lines dropped, spaces kept.
    static std::vector<std::string> SplitTreeList(const char* text, size_t size);
    // The tree list's path for an environment.
    static void MakeListPath(char* out, size_t size, const char* environment);
    // Fills the golf core's tree grid with the trees' shapes and every
    // instance of a known tree (size / 100 its scale; `owners`, when given,
    // the instance's owner record); the grid is emptied with the component.
    // False when anything was left out.
    bool ExportCollision(void* const* owners = nullptr);

    // The level-of-detail distances of the tree settings (near, far).
    void SetLodDistances(float nearDistance, float farDistance);
    float GetLodDistance(int i) const { return m_lod[i & 1]; }

    // The per-frame step: the forest's, nothing without one.
    void Update(float dt);

    // The forest that draws the trees; not owned; null for none.
    void SetForest(tSHForest* forest) { m_forest = forest; }
    tSHForest* GetForest() const { return m_forest; }

    // The view of the next pass, handed to the forest; nothing without one.
    void SetCullView(int32_t v);
    // The forest's sun-shadow mode (with a forest), then the component's own
    // sun-shadow pass flag (1 on, 0 off), also without a forest.
    void SetSunShadowPass(bool on);
    uint8_t GetSunShadowPass() const { return m_sunShadowPass; }
    // The point the trees' shadow level of detail is measured from.
    void SetShadowLodPoint(const pvector& point) { m_shadowLodPoint = point; }
    const pvector& GetShadowLodPoint() const { return m_shadowLodPoint; }

private:
    void LoadTreeList();

    char m_environment[kNameSize] = {};
    std::vector<tTree> m_trees;
    bool m_exported = false;
    std::vector<tInstance> m_instances;
    std::vector<uint32_t> m_lists[kListCount];
    float m_lod[2] = {0.0f, 0.0f};
    tSHForest* m_forest = nullptr;
    pvector m_shadowLodPoint;
    uint8_t m_sunShadowPass = 0;
};
