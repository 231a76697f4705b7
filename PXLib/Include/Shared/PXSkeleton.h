#pragma once
// Skeleton assets ("SKEL"): the bind pose of a skinned model. Every bone has
// a name, a parent (-1 for a root, otherwise an earlier bone), its bind
// matrix in model space with the inverse beside it, and a length. A copy of a
// skeleton shares its source's names and owns its own matrices, parents and
// lengths.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PXAsset.h"
#include "pmatrix.h"

constexpr uint32_t kPXSkeleton_Code = PXAsset_Code("SKEL");
// Data versions a skeleton entry may hold.
constexpr uint32_t kPXSkeleton_LastVersion = 1;
// Bone indices must fit a byte.
constexpr uint32_t kPXSkeleton_MaxBones = 255;
// Characters of a bone name that are kept.
constexpr uint32_t kPXSkeleton_MaxNameLength = 255;

// What DrawBones draws: the draw mode and the label switch are the viewer's.
enum class tPXSkeletonDrawMode : int32_t { kParentLinks, kMatrices, kLinksAndMatrices };

// The lines and labels of a bone drawing in screen units, and how world
// points reach the screen (DrawBones uses the current camera).
struct tPXSkeletonDrawing {
    struct tLine {
        float x0, y0, x1, y1;
        uint32_t colour;
    };
    struct tLabel {
        std::string text;
        float x, y, width, height;
    };
    std::vector<tLine> lines;
    std::vector<tLabel> labels;
};
struct tPXSkeletonProjection {
    // The screen position of a world point and its inverse depth (-1 to 0 in
    // view).
    std::function<void(const pvector& world, pvector* screen, float* invDepth)> project;
    float width = 640.0f, height = 480.0f;
    std::function<float(const char* text)> measure;  // label width
    float lineHeight = 14.0f;
};

class tPXSkeleton : public tPXAssetReferenceable {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kPXSkeleton_Code, "Skeleton") {}
        tPXAsset* Create(const char* name) override { return new tPXSkeleton(name); }
    };

    explicit tPXSkeleton(const char* name) : tPXAssetReferenceable(name) {}
    ~tPXSkeleton() override;

    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool) override { return true; }
    // "Num bones" and the bones seen from a camera circling the skeleton.
    void DebugDump(int32_t x, int32_t y) override;
    // Adds "Display Skeleton", which runs the viewer.
    void DebugMenu(void* menu) override;
    tPXAsset::tType* GetType() override;
    bool CanReference(tPXAssetReferenceable* source, uint32_t) override;
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;

    // The skeleton of that path with a reference added, without creating
    // one; null when absent.
    static tPXSkeleton* Find(const char* path);
    static uint32_t TypeCode() { return kPXSkeleton_Code; }

    int32_t GetBoneCount() const { return m_boneCount; }
    // The fields of bone i (0 <= i < bone count).
    const char* GetBoneName(int32_t i) const { return m_names->pointers[i]; }
    float GetBoneLength(int32_t i) const { return m_lengths[i]; }
    int32_t GetParent(int32_t i) const { return m_parents[i]; }
    const msmatrix& GetBindMatrix(int32_t i) const { return m_matrices[i]; }
    const msmatrix& GetInverseBindMatrix(int32_t i) const { return m_matrices[m_boneCount + i]; }
    // The index of the bone with that name (compared without regard to
    // case), or -1.
    int32_t FindBone(const char* name) const;
    // The largest of the three spans of the bone positions.
    float GetExtent() const;
    bool IsCopy() const { return m_isCopy; }
    // The bone drawing through `projection`: for each bone in view a white
    // cross, its label when `labels` is on (bones below 128), its x axis
    // unless the mode is kParentLinks and its parent link unless it is
    // kMatrices.
    void BuildBoneDrawing(tPXSkeletonDrawMode mode, bool labels, const tPXSkeletonProjection& projection,
                          tPXSkeletonDrawing* out) const;
    // Draws the bones through the current camera with the process-wide mode
    // and label switch.
    void DrawBones() const;
    // Bytes of the name pool (padded names in bone order).
    uint32_t GetNamePoolSize() const { return m_names ? m_names->poolSize : 0; }
    const char* GetNamePool() const { return m_names ? m_names->pool.get() : nullptr; }

private:
    // The names: the pool and a pointer per bone into it. Held by the
    // skeleton that read them and by its copies, so that reloading the
    // source leaves a copy's names intact.
    struct tNames {
        std::unique_ptr<char[]> pool;
        std::unique_ptr<const char*[]> pointers;
        uint32_t poolSize = 0;
    };

    int32_t m_boneCount = 0;
    int32_t* m_parents = nullptr;
    // Bind matrices, then the inverse bind matrices.
    msmatrix* m_matrices = nullptr;
    float* m_lengths = nullptr;
    std::shared_ptr<const tNames> m_names;
    bool m_isCopy = false;
};

// The draw mode and label switch DrawBones and DebugDump use ("Links &
// Matrices", labels off at start; the viewer leaves them so).
void PXSkeleton_SetDrawMode(tPXSkeletonDrawMode mode);
tPXSkeletonDrawMode PXSkeleton_GetDrawMode();
void PXSkeleton_SetLabels(bool on);
bool PXSkeleton_GetLabels();

// Pad 0 as the skeleton viewer reads it.
struct tPXSkeletonPad {
    uint32_t buttons = 0;  // pressed-buttons word
    float stickX = 0.0f, stickY = 0.0f;
    float up = 0.0f, down = 0.0f, left = 0.0f, right = 0.0f;  // direction pad
    float trigger1 = 0.0f, trigger2 = 0.0f;                    // shoulder triggers
};
// Where the viewer's pad comes from: its reading, the reading-mode switch
// (returns the previous mode) and the names of engine button ids.
struct tPXSkeletonViewerInput {
    std::function<tPXSkeletonPad()> read;
    std::function<int32_t(int32_t mode)> setMode;
    std::function<const char*(int32_t buttonId)> buttonName;
};
// Without an input the viewer returns at once.
void PXSkeleton_SetViewerInput(const tPXSkeletonViewerInput& input);

// The viewer's state and its per-frame step (pure; the loop is
// PXSkeleton_RunViewer).
class tPXSkeletonViewer {
public:
    static constexpr uint32_t kQuit = 0x800000, kPrecise = 0x4000, kLabels = 0x40, kMode = 0x10, kReset = 0x100;

    explicit tPXSkeletonViewer(float extent);
    // One frame of pad input; false once quit was pressed.
    bool Step(const tPXSkeletonPad& pad);
    void Reset();
    // The camera of the current state.
    pvector Eye() const;
    pvector Target() const { return m_target; }
    // Help and state lines, button names from `name`.
    std::vector<std::string> Lines(const std::function<const char*(int32_t)>& name) const;

    float extent, initialDistance;
    float distance = 0.0f, pitch = 0.0f, yaw = 0.0f, scale = 1.0f;
    bool labels = true;
    tPXSkeletonDrawMode mode = tPXSkeletonDrawMode::kLinksAndMatrices;

private:
    pvector m_target;
    pvector m_viewDirection;  // camera to target, the frame before
    uint32_t m_previousButtons = 0;
};
// The interactive viewer: its own frame loop on pad 0 until quit.
void PXSkeleton_RunViewer(tPXSkeleton* skeleton);

// The type record (registered by PXSkeleton_Startup).
tPXAsset::tType* PXSkeleton_GetType();
// Registers the skeleton type once.
void PXSkeleton_Startup();
