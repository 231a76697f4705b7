#pragma once
// tSHArborComponent: the course's trees. It keeps the tree instances of the
// course, sorted into the forest's four instance lists, and the view settings
// the frame render gives the forest: the render mode (0 normal view, 1 water
// reflection, 2 + i shadow map i), the shadow pass and the shadow centre. The
// forest that draws them may be missing; the settings are then kept by the
// component alone.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

#include <cstdint>
#include <vector>

// What the forest's drawing reads of the frame's view.
struct tSHForest {
    int32_t renderMode = 0;
    uint8_t shadowPass = 0;
};

// The forest's shadow-pass byte as the tree drawing reads it globally.
uint8_t SHForest_GetShadowPass();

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

    // The level-of-detail distances of the tree settings (near, far).
    void SetLodDistances(float nearDistance, float farDistance);
    float GetLodDistance(int i) const { return m_lod[i & 1]; }

    // The per-frame step: the forest's, nothing without one.
    void Update(float dt);

    // The forest that draws the trees; not owned; null for none.
    void SetForest(tSHForest* forest) { m_forest = forest; }
    tSHForest* GetForest() const { return m_forest; }

    // Writes the forest's render-mode word; nothing without a forest.
    void SetRenderMode(int32_t mode);
    void SetShadowCentre(const pvector& centre) { m_shadowCentre = centre; }
    const pvector& GetShadowCentre() const { return m_shadowCentre; }
    // The forest's shadow-pass byte and its global copy, and the
    // component's own flag.
    void SetShadowPass(bool on);
    uint8_t GetShadowPass() const { return m_shadowPass; }

private:
    char m_environment[kNameSize] = {};
    std::vector<tInstance> m_instances;
    std::vector<uint32_t> m_lists[kListCount];
    float m_lod[2] = {0.0f, 0.0f};
    tSHForest* m_forest = nullptr;
    pvector m_shadowCentre;
    uint8_t m_shadowPass = 0;
};
