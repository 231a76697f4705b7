#pragma once
// The node types animation graphs are made of. Every node is an asset of its
// own that loads its data after the node base data, finds its inputs by name
// (when it loads, and again in the clone group when it is copied) and runs
// the two passes: the timing pass says how long one cycle of the node's
// output lasts and where its sync markers lie, the pose pass writes its pose
// into a display frame. Both passes start at the output node and recurse
// into the inputs. Main thread only.

#include <cstdint>
#include <memory>

#include "PXGraph.h"

class tPXAnim;
class tPXAnimList;
class tPXDisplayFrame;

constexpr uint32_t kPXBlendNode_Code = PXAsset_Code("NDBL");
constexpr uint32_t kPXMultiBlendNode_Code = PXAsset_Code("NDMB");
constexpr uint32_t kPXFeatherBlendNode_Code = PXAsset_Code("NDFT");
constexpr uint32_t kPXRandomizeNode_Code = PXAsset_Code("NDRD");
constexpr uint32_t kPXOperationNode_Code = PXAsset_Code("NDOP");
constexpr uint32_t kPXDirectionChangeNode_Code = PXAsset_Code("NDDC");
// Bones of the scratch frame a node combining two poses evaluates its second
// input into.
constexpr int32_t kPXGraphNode_ScratchBones = 100;

// Timing records: a + t (b - a) for the duration and b's markers, b's count.
void PXGraph_LerpTiming(const tPXGraphNode::tTiming& a, const tPXGraphNode::tTiming& b, float t,
                        tPXGraphNode::tTiming* out);
// Maps phase x, given on the marker cycle of `other`, onto the markers of
// `own` (segment by segment between corresponding markers).
float PXGraph_SyncPhase(const tPXGraphNode::tTiming& own, const tPXGraphNode::tTiming& other, float x);
// 3t^2 - 2t^3.
float PXGraph_Smoothstep(float t);
// Registers every node type (the animation module's start-up).
void PXGraphNodes_RegisterTypes();

// The type record of node class T: T::TypeCode(), T::kTypeName, and a
// Create that makes a node with the given name.
template <class T>
class tPXNodeTypeOf : public tPXAsset::tType {
public:
    tPXNodeTypeOf() : tPXAsset::tType(T::TypeCode(), T::kTypeName) {}
    tPXAsset* Create(const char* name) override { return new T(name); }
};

// The display frame a node evaluates its second input into.
class tPXNodeScratch {
public:
    tPXNodeScratch();
    ~tPXNodeScratch();
    tPXDisplayFrame* Get() const { return m_frame.get(); }

private:
    std::unique_ptr<tPXDisplayFrame> m_frame;
};

class tPXOutputNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXOutputNode>;
    static constexpr const char* kTypeName = "OutputNode";
    static uint32_t TypeCode() { return kPXOutputNode_Code; }

    explicit tPXOutputNode(const char* name) : tPXGraphNode(name) {}
    ~tPXOutputNode() override;
    const char* GetClassName() override { return "PXOutputNode"; }
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override;
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;
    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;

    tPXGraphNode* m_input = nullptr;
};

class tPXAnimationNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXAnimationNode>;
    static constexpr const char* kTypeName = "AnimationNode";
    static uint32_t TypeCode() { return kPXAnimationNode_Code; }

    explicit tPXAnimationNode(const char* name) : tPXGraphNode(name) {}
    ~tPXAnimationNode() override;
    const char* GetClassName() override { return "PXAnimationNode"; }
    void FreeData() override;
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override;
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;
    void DebugDump(int32_t x, int32_t y) override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;
    // Binds the node to the animation at its index in the list; an index
    // outside the list leaves it unbound.
    void Bind(const tPXAnimList* list);

    int32_t m_animIndex = 0;
    const tPXAnim* m_anim = nullptr;
    float m_framePosition = 0.0f;
    tTiming m_timing;
};

class tPXBlendNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXBlendNode>;
    static constexpr const char* kTypeName = "BlendNode";
    static uint32_t TypeCode() { return kPXBlendNode_Code; }

    struct tChild {
        tPXGraphNode* node = nullptr;
        float low = 0.0f, high = 1.0f;
    };

    explicit tPXBlendNode(const char* name) : tPXGraphNode(name) {}
    ~tPXBlendNode() override;
    const char* GetClassName() override { return "PXBlendNode"; }
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override;
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;
    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;
    // Child i peaks at i / (n - 1) and overlaps its neighbours.
    virtual void SetEvenRanges();

    int32_t m_childCount = 0;
    std::unique_ptr<tChild[]> m_children;
    int32_t m_control = 0;
    uint8_t m_smooth = 1;
    int32_t m_blendMode = 0;  // 0 interpolate, 1 add, 2 subtract
    uint32_t m_unused = 0;
    // The last timing pass's choice.
    tChild* m_first = nullptr;
    tChild* m_second = nullptr;
    float m_factor = 0.0f;
    tPXNodeScratch m_scratch;
};

class tPXMultiBlendNode : public tPXBlendNode {
public:
    using tType = tPXNodeTypeOf<tPXMultiBlendNode>;
    static constexpr const char* kTypeName = "MultiBlendNode";
    static uint32_t TypeCode() { return kPXMultiBlendNode_Code; }

    explicit tPXMultiBlendNode(const char* name) : tPXBlendNode(name) {}
    const char* GetClassName() override { return "PXMultiBlendNode"; }
    tPXAsset::tType* GetType() override;
};

class tPXFeatherBlendNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXFeatherBlendNode>;
    static constexpr const char* kTypeName = "FeatherBlendNode";
    static uint32_t TypeCode() { return kPXFeatherBlendNode_Code; }

    explicit tPXFeatherBlendNode(const char* name) : tPXGraphNode(name) {}
    ~tPXFeatherBlendNode() override;
    const char* GetClassName() override { return "PXFeatherBlendNode"; }
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override;
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;
    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;

    tPXGraphNode* m_base = nullptr;
    tPXGraphNode* m_overlay = nullptr;
    int32_t m_control = 0;
    int32_t m_boneCount = 0;
    float* m_weights = nullptr;  // per bone, shared with the source in a copy
    int32_t m_valueCount = 0;
    float* m_values = nullptr;  // stored only; shared in a copy
    // One byte per bone (1 where the weight is above 0), zero-padded to the
    // scratch frame's bones; shared in a copy.
    uint8_t* m_mask = nullptr;
    int32_t m_blendMode = 0;
    uint32_t m_unused = 0;
    float m_factor = 0.0f;
    tPXNodeScratch m_scratch;
};

class tPXRandomizeNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXRandomizeNode>;
    static constexpr const char* kTypeName = "RandomizeNode";
    static uint32_t TypeCode() { return kPXRandomizeNode_Code; }

    struct tChild {
        tPXGraphNode* node = nullptr;
        float weight0 = 0.0f, weight1 = 0.0f;  // at control 0 and 1
    };

    explicit tPXRandomizeNode(const char* name) : tPXGraphNode(name) {}
    ~tPXRandomizeNode() override;
    const char* GetClassName() override { return "PXRandomizeNode"; }
    void Reset(tPXGraphInstance* instance) override;
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override;
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;
    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;
    // A weighted random child index; the current index when none is picked.
    int32_t Pick(tPXGraphInstance* instance);

    int32_t m_initial = 0;
    float m_blendTime = 250.0f;
    uint8_t m_noRepeat = 0;
    int32_t m_childCount = 0;
    std::unique_ptr<tChild[]> m_children;
    float m_total0 = 0.0f, m_total1 = 0.0f;
    int32_t m_control = 0;
    // Run-time state.
    int32_t m_current = -1;
    int32_t m_previous = -1;  // -1 when not switching
    float m_switchTime = 0.0f;
    float m_factor = 0.0f;
    float m_previousDuration = 0.0f;
    tPXGraphNode* m_from = nullptr;
    tPXGraphNode* m_to = nullptr;
    tPXNodeScratch m_scratch;

private:
    float SwitchFactor() const;
};

class tPXOperationNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXOperationNode>;
    static constexpr const char* kTypeName = "OperationNode";
    static uint32_t TypeCode() { return kPXOperationNode_Code; }

    explicit tPXOperationNode(const char* name) : tPXGraphNode(name) {}
    ~tPXOperationNode() override;
    const char* GetClassName() override { return "PXOperationNode"; }
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override;
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;
    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;

    uint32_t m_add = 0;  // non-zero adds the second input, 0 subtracts it
    tPXGraphNode* m_first = nullptr;
    tPXGraphNode* m_second = nullptr;
    tPXNodeScratch m_scratch;
};

class tPXDirectionChangeNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXDirectionChangeNode>;
    static constexpr const char* kTypeName = "DirectionChangeNode";
    static uint32_t TypeCode() { return kPXDirectionChangeNode_Code; }

    explicit tPXDirectionChangeNode(const char* name) : tPXGraphNode(name) {}
    ~tPXDirectionChangeNode() override;
    const char* GetClassName() override { return "PXDirectionChangeNode"; }
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override;
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;
    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;

    uint8_t m_perCycle = 0;  // the control is an angle per cycle of the state
    tPXGraphNode* m_input = nullptr;
    int32_t m_control = 0;
};

class tPXControlVarsNode : public tPXGraphNode {
public:
    using tType = tPXNodeTypeOf<tPXControlVarsNode>;
    static constexpr const char* kTypeName = "ControlVarsNode";
    static uint32_t TypeCode() { return kPXControlVarsNode_Code; }

    explicit tPXControlVarsNode(const char* name) : tPXGraphNode(name) {}
    const char* GetClassName() override { return "PXControlVarsNode"; }
    void ComputeTiming(tPXGraphInstance*, tTiming*) override {}
    void EvaluatePose(tPXDisplayFrame*, tPXGraphInstance*) override {}
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
};
