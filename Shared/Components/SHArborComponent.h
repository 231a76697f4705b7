#pragma once
// tSHArborComponent: the forest of one course. Made by the course entity
// (on the loading thread) with the environment's name, it builds the forest
// manager, chooses the tree detail, reads the environment's tree list
// ("Environments\<env>\Arbors\ArborList.txt", one tree name a line, each
// "<name>.atr" in that folder), loads the wind file and every tree, prepares
// the forest's graphics and five cull views and hands the trees' collision
// shapes to the golf core's tree grid. Everything that touches the device
// (tree loads, graphics set-up, the low-end buffers) runs on the main thread
// through the loading manager.
//
// The course places its trees with AddTreeInstance (a main record in view 0
// and copies in the reflection and sun-shadow views), then lists them in the
// tree grid (ExportInstanceCollision). Each render pass submits the
// component to sort bin 2 through the course's "RenderForest" item; the bin
// draws the forest of the pass's cull view (DrawTrees). A lost device saves
// every main-view placement and rebuilds the forest on restore.

#include "CoreGame/Code/CGEntity.h"
#include "MSD3DResource.h"
#include "PXBinSort.h"
#include "PXWorldProcessAPI.h"
#include "pvector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CArborForest;
class CArborInstance;
class pxcamera;
class tTreeCollision;

// Where a tree stands: built by the course entity and by the device-loss
// save. View bit v asks for a copy in cull view v (0 main, 1 water
// reflection, 2 and 3 the first two sun-shadow splits).
struct tSHTreePlacement {
    int32_t tree = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    float rotation = 0.0f;  // radians about the vertical
    int32_t viewMask = 1;
};

class tSHArborComponent : public tCGComponentFamily<tSHArborComponent>,
                          public tPXWorldProcessAPI,
                          public MSD3DResource,
                          public tPXSortBinAPI {
public:
    static constexpr int kViews = 5;
    static constexpr size_t kTextSize = 256;
    static constexpr float kForestExtent = 204800.0f;
    static constexpr int32_t kInitialPool = 20000;
    static constexpr int32_t kDetailLevels = 4;

    tSHArborComponent(tCGEntity* owner, const char* environment);
    ~tSHArborComponent() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tSHArborComponent");
        return id;
    }

    // ---- Set-up -------------------------------------------------------------
    void Setup();
    // The course wind into the forest (main thread).
    void SetupWind();
    // |v| / 1341.1229 (30 miles an hour) cubed, and the unit direction in
    // the ground plane; 0 and (0, 0, 0) for no wind.
    static void WindFromVelocity(const pvector& velocity, float* direction, float* strength);
    // The tree list of an environment; false (nothing loaded) without one.
    bool LoadTreeList(const char* environment);
    // The tree paths of a list file: "<folder>\<name>.atr" per name. False
    // for a missing or empty file.
    static bool ReadTreeList(const char* path, const char* folder, std::vector<std::string>* paths);
    void LoadTrees(const std::vector<std::string>& paths);
    // The names of a list's text: split at runs of CR and LF, empty lines
    // dropped, spaces kept.
    static std::vector<std::string> SplitTreeList(const char* text, size_t size);
    // The path up to and including its last '/' or '\'; empty without one.
    static std::string GetPathFolder(const char* path);
    // What the tree detail is chosen from, and the choice.
    struct tDetailInputs {
        bool hasTreeDetail = false;  // "Tree Detail" in the configuration
        int32_t treeDetail = 0;
        int32_t distanceMode = -1;  // the course settings' tree-distance mode
        int32_t shadowMode = 0;
        bool depthOfField = false;
        bool shaderLevel2 = true;
        uint32_t maxVertexIndex = 0xFFFFFF;
    };
    struct tDetailChoice {
        int32_t level = 3;
        float nearLod = 40.0f, farLod = 180.0f;  // metres
        bool lowEnd = false;
        bool shortIndices = false;
    };
    // "Tree Detail" below 0 is 0, above 3 is 3, and levels 0 and 1 ask for
    // the low-end path; without it the course's tree-distance mode 0, 1, 2
    // gives the distances (others keep nearLod and farLod).
    static tDetailChoice ChooseDetail(const tDetailInputs& in, float nearLod, float farLod);

    // ---- Placement ------------------------------------------------------------
    // Grows the record pool to n records; records never move, and the pool
    // searched never shrinks below a placed record.
    void SetInstancePoolSize(int32_t n);
    int32_t GetInstancePoolSize() const { return m_poolSize; }
    CArborInstance* GetPoolRecord(int32_t i) const;
    CArborInstance* AddTreeInstance(const tSHTreePlacement& placement, void* owner, uint32_t colour,
                                    CArborInstance* previous, int32_t startIndex);
    void PlaceInstance(CArborInstance* record, const tSHTreePlacement& placement);
    void RemoveTreeInstance(CArborInstance* record);
    void RemoveAllTreeInstances();
    void RebuildCullCells();
    // Hides the trees within `nearRadius` of p, reaching `farRadius` along
    // the heading (radians); a second call first brings back the first's.
    void HideTreesNear(const pvector& p, float nearRadius, float farRadius, float heading);
    void RestoreHiddenTrees();
    size_t GetHiddenCount() const { return m_hidden.size(); }
    void ExportTreeCollision();
    void ExportInstanceCollision();
    void ClearTreeCollision();

    // ---- Frame --------------------------------------------------------------
    // The course layer's per-pass view settings.
    void SetCullView(int32_t v);
    // The component's pass flag and the forest's sun-shadow mode.
    void SetSunShadowPass(bool on);
    int32_t GetSunShadowPass() const { return m_sunShadowPass; }
    void SetShadowLodPoint(const pvector& point) { m_shadowLodPoint = point; }
    const pvector& GetShadowLodPoint() const { return m_shadowLodPoint; }
    // The current LOD distances in metres (one forest at a time).
    static void SetLodDistances(float nearDistance, float farDistance);
    // The set-up's distances times the camera's zoom (1 at the standard lens).
    static void SetLodZoom(float zoom);
    static float GetLodNear();
    static float GetLodFar();
    int32_t SubmitTrees();
    void DrawTrees();
    // The pass's projection, LOD distances and point, and the view of the
    // forest's current cull view, from the camera (model pass 2: the shadow
    // pass).
    void PrepareView(const pxcamera& camera, int32_t modelPass);

    // tPXWorldProcessAPI: one always-visible object.
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return nullptr; }
    bool GetFlag() override { return false; }
    int32_t Cull(int32_t, const pxcamera*) override { return 8; }
    int32_t Render(const pxcamera*, int32_t) override { return SubmitTrees(); }
    // tPXSortBinAPI
    void Render(void*, int32_t) override { DrawTrees(); }
    void GetSecondaryKey(void*, int16_t*) override {}
    // MSD3DResource: restore and invalidate.
    bool OnDeviceReset(int32_t reason) override;
    bool OnDeviceLost(int32_t reason) override;

    // ---- Queries ------------------------------------------------------------
    CArborForest* GetForest() const { return m_forest.get(); }
    size_t GetTreeCount() const;
    int32_t GetDetailLevel() const { return m_detail; }
    bool IsLowEnd() const { return m_lowEnd; }
    const char* GetTreeFolder() const { return m_treeFolder; }
    bool IsDeviceLost() const { return m_deviceLost != 0; }
    bool GetViewRefresh() const { return m_viewRefresh != 0; }
    // The projection of the last pass: near, far, aspect, field of view (degrees).
    const float* GetProjection() const { return m_projection; }
    size_t GetSavedCount() const { return m_saved.size(); }

private:
    static void SetupOnMain(void* self);
    static void LoadTreeOnMain(void* job);
    static void InitGraphicsOnMain(void* job);
    static bool AtmosphereAt(const float* point, float* extinction, float* inscattering, void* user);
    CArborInstance* FindFreeRecord(int32_t& k, int32_t& taken);
    void ReleaseForest();

    std::unique_ptr<CArborForest> m_forest;
    void* m_device = nullptr;
    float m_cameraPosition[3] = {0.0f, 0.0f, 0.0f};
    char m_treeFolder[kTextSize] = {};
    char m_environment[kTextSize] = {};
    char m_listEnvironment[kTextSize] = {};
    float m_projection[4] = {100.0f, 500000.0f, 1.0f, 40.0f};
    uint8_t m_deviceLost = 0;
    uint8_t m_viewRefresh = 0;
    std::vector<CArborInstance*> m_hidden;
    pvector m_shadowLodPoint;
    int32_t m_sunShadowPass = 0;

    int32_t m_detail = kDetailLevels - 1;
    bool m_lowEnd = false;
    std::vector<std::unique_ptr<CArborInstance[]>> m_blocks;
    int32_t m_poolSize = 0;
    int32_t m_poolCapacity = 0;
    std::vector<void*> m_treeModels;
    std::vector<tSHTreePlacement> m_saved;
};
