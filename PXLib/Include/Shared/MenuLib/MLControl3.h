#pragma once
// The 3D model control (control kind 1, element "control3"): it loads the
// models whose names begin with a path into two world container nodes of
// its own, scales them so that a chosen model-space extent fills its
// rectangle, and plays animations on them through two animation
// controllers, chosen by "trigger" records from the control's state and
// data. Main thread only.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"
#include "pmatrix.h"

#include <cstdint>
#include <string>

class tMLAnimControlBase;
class tPXAnim;
class tPXAnimGroup;
class tPXAnimTree;
class tPXModel;
class tPXWorldNode_List;
class tPXWorldNode_Base;
class tPXWorldAPI_BoundingBox;

// Sets up the sort bins separate plots draw from (the menu library's start).
void MLControl3_InitSortBins();

// Replaces the "!N" part of a material name with item N (from 1) of a
// comma-separated list: an item starting with two slashes replaces the
// whole name; an empty item, N beyond the list or N <= 0 leaves it. False
// when the name takes no item.
bool MLControl3_ReplaceName(const char* name, const char* list, std::string* out);

class tMLControl3 : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 1;
    static constexpr int32_t kMaxTriggers = 50;
    static constexpr int32_t kMaxRecorded = 4;

    struct tTrigger {
        enum : uint32_t {
            kOpMask = 0xF,
            kModels = 0x20,
            kStateShift = 6,
            kNorm = 0x01,
            kOver = 0x02,
            kClic = 0x04,
            kDisa = 0x08,
            kChec = 0x10,
            kUnchecked = 0x20,
            kOn = 0x40,
            kSelectParam = 0x2000,
            kBlendShift = 14,
            kBlendMask = 0x2f,
            kFree = 0x100000,
            kNew = 0x184000,
        };
        tPXAnimGroup* list = nullptr;
        int32_t current = 0;
        int32_t listSize = 0;
        tPXAnimTree* tree = nullptr;
        tPXAsset* varSource = nullptr;
        tPXVars::tEntry* varEntry = nullptr;
        float blendDuration = 500.0f;
        uint32_t flags = kNew;
        float startFrame = 0.0f;
        int32_t selectParam = 0;
        // The element's "Anim" (tree path, colon, list name).
        std::string animRef;

        uint32_t States() const { return (flags >> kStateShift) & 0x7F; }
        uint32_t BlendType() const { return (flags >> kBlendShift) & kBlendMask; }
        bool InUse() const { return (flags & kFree) == 0; }
    };

    tMLControl3(const char* name, tMLStyle* style);
    ~tMLControl3() override;

    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    void Refresh(bool force) override;
    bool ArrangeChildren() override;
    int32_t GetContentWidth() override;
    int32_t GetContentHeight(int32_t width) override;
    int32_t Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour) override;
    // The render function, when there is one, draws first; its false skips
    // the control's own content.
    void DrawContent(uint32_t colour) override;
    void OnShownChanged(bool shown, bool reset) override;
    // Picks along the pointer's ray: 2 when ten times its direction from its
    // start crosses the node's box at the control's centre, else 0.
    int32_t HitTest(const tMLPointer& pointer) override;
    // Children drawn on the node's plane see the pointer where its ray
    // meets that plane.
    void GetChildOffset(tMLPointer* pointer) override;

    void SetModels(const char* path, bool force);
    // A document attribute of a bindable property: an existing variable's
    // "dspath/name" binds it, anything else is a literal ("Matrix" and
    // "Origin" literals do nothing).
    void SetProperty(int32_t index, const char* text);
    // Reads the bound properties' values.
    void RefreshBindings();
    // The screen closes: bound models are let go, a bound list emptied and
    // bound UVs put back to the whole texture (the next refresh reads them
    // again).
    void ReleaseResources() override;
    void SetReplaceTexture(const char* list, const float* uvs);
    void SetScale(float x, float y, float z);
    // Turns the main node (1/4096-turn angle units about x, y, z).
    void SetRotation(int32_t x, int32_t y, int32_t z);
    void SetIncludeLights(bool on);
    // Runs the scale set-up with the control's size.
    void SetupScale();
    // Adds a "trigger" element's record from its attribute values (null
    // when absent); false when all records are in use.
    bool AddTrigger(const char* anim, const char* models, const char* var, const char* states,
                    const char* selectParam, const char* blendDuration, const char* blendType,
                    const char* startFrame);
    // Empties the records in use (they stay in use) before an element is
    // read again.
    void ClearTriggers();
    bool TriggerApplies(const tTrigger& t);
    void UpdateTriggers(float dt);
    void PlayTrigger(int32_t index);
    // Moves the main node under its parent node (the enclosing control's, or
    // the screen's world node) when it is not there.
    void AttachToScreen(tMLScreen* screen);
    void Detach();
    // The nearest enclosing 3D model control.
    tMLControl3* FindEnclosing() const;

    int32_t GetTriggerCount() const { return m_triggerCount; }
    const tTrigger& GetTrigger(int32_t i) const { return m_triggers[i]; }
    tPXWorldNode_List* GetMainNode() const { return m_mainNode; }
    tPXWorldNode_List* GetModelNode() const { return m_modelNode; }
    tMLAnimControlBase* GetMainController() const { return m_mainController; }
    tMLAnimControlBase* GetModelController() const { return m_modelController; }
    int32_t GetRecordedCount() const { return m_recordedCount; }
    tPXModel* GetRecorded(int32_t i) const { return i >= 0 && i < m_recordedCount ? m_recorded[i] : nullptr; }
    const std::string& GetModels() const { return m_models; }
    int32_t GetLastTrigger() const { return m_lastTrigger; }
    // What the select action is told with reason 14 (1 main, 2 models,
    // 3 both finished) and 15 (trigger index, key index, event track).
    int32_t m_notifyValue = 0;
    int32_t m_notifyEvent[3] = {};
    // The scale set-up's results: the node's scale and its box extents.
    const float* GetScaleOut() const { return m_scaleOut; }
    const float* GetBoxOut() const { return m_boxOut; }
    // Model loads (tests: a load with the same path and no force is none).
    int32_t m_loads = 0;
    // New UVs: reapplies the list with them, or, when they are in force,
    // rewrites the rectangle on the transformed copies.
    void SetUVs(const float* uvs);

    tMLRenderFunc* m_renderFn = nullptr;
    float m_scaleX = 0, m_scaleY = 0, m_scaleZ = 0, m_depth = 0;
    float m_z = 0;
    int32_t m_rotate[3] = {};
    bool m_includeLights = false, m_screenSpace = false, m_resizeToFullScreen = false, m_separatePlot = false;
    int32_t m_node = 0;
    float m_uvs[4] = {0, 0, 1, 1};
    bool m_uvsApplied = false;
    std::string m_replaceTexture;
    // The five bindable properties, in document order; each bound to a
    // data-source variable ("dspath/name") or empty for a literal.
    enum { kPropModels, kPropMatrix, kPropReplaceTexture, kPropUVs, kPropOrigin, kPropCount };
    std::string m_bindings[kPropCount];
    // The alignment read from a bound "Origin": low nibble horizontal, high
    // nibble vertical.
    uint8_t m_origin = 0;
    // The model refresh latch of "On" triggers.
    bool m_modelLatch = false;

private:
    void UnloadModels();
    // A node's world matrix as it is drawn.
    msmatrix NodeWorld(tPXWorldNode_List* node) const;
    // The frame the control's 2D draws in on its node's plane (Node 1 or 2,
    // or the menu camera's screen space); false for the canvas.
    bool GetPlaneMatrix(msmatrix* out) const;
    // Copies the meshes' materials by the list (the "_tfrm" copies carry the
    // UV rectangle as their texture transform) and puts the copies on.
    void ApplyReplaceTexture(tPXAssetGroup* models);
    void UpdatePosition();
    // The control's top-left in the content of `stop` (null: on the canvas).
    void GetPlace(const tMLBaseControl* stop, float* x, float* y) const;
    void UpdateNodeMatrix();
    void ReleaseTrigger(tTrigger& t);
    // Looks the record's tree and list up (nothing while it has them).
    void FindTriggerList(tTrigger& t);
    void NotifySelect(int32_t reason, int32_t value, const int32_t* event);

    tTrigger m_triggers[kMaxTriggers];
    int32_t m_triggerCount = 0;
    int32_t m_lastTrigger = -1;
    tPXModel* m_recorded[kMaxRecorded] = {};
    int32_t m_recordedCount = 0;
    std::string m_models;
    // Assets this control made or holds: node containers, model copies and
    // shared models, material copies.
    struct tHeld {
        tPXAsset* asset;
        bool copy;
    };
    tHeld* m_held = nullptr;
    int32_t m_heldCount = 0, m_heldCapacity = 0;
    void Hold(tPXAsset* asset, bool copy);
    tMLAnimControlBase* m_mainController = nullptr;
    tMLAnimControlBase* m_modelController = nullptr;
    tPXWorldNode_List* m_mainNode = nullptr;
    tPXWorldNode_List* m_modelNode = nullptr;
    tMLScreen* m_screen = nullptr;
    float m_scaleOut[3] = {1, 1, 1};
    float m_boxOut[6] = {};
    bool m_positioned = false;
    // The main node's world matrix as last drawn, which the pointer picks by.
    msmatrix m_drawnWorld{};
    bool m_drawn = false;
    float m_posCache[2] = {};
};
