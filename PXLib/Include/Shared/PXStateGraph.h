#pragma once
// State graphs ('SGPH'): the top of a character's animation. Every state
// ('NDST') plays an animation graph and names transitions to other states;
// up to ten states are active, the newest fading in over the older ones,
// which are dropped once its fade completes. The graph owns the control
// values that the game sets and the playing nodes read.

#include "PXAnimationGraph.h"

class tPXDisplayFrame;

constexpr uint32_t kPXStateGraph_Code = PXAsset_Code("SGPH");
constexpr uint32_t kPXStateNode_Code = PXAsset_Code("NDST");
constexpr int32_t kPXStateGraph_MaxActive = 10;
// How long a state reached by a transition takes to fade back to the state
// it came from, in milliseconds.
constexpr float kPXStateGraph_ReturnBlend = 250.0f;

class tPXStateNode : public tPXGraphNode {
public:
    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override;
    };

    struct tTransition {
        char name[32] = {};
        float blendTime = 0.0f;
        uint32_t unused[2] = {};
        char target[32] = {};
    };

    explicit tPXStateNode(const char* name);
    ~tPXStateNode() override;

    static uint32_t TypeCode() { return kPXStateNode_Code; }

    const char* GetClassName() override { return "PXStateNode"; }
    void ComputeTiming(tPXGraphInstance*, tTiming*) override {}
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override;

    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraphNode* source) override;

    // The first transition of that name (without regard to case), or null.
    const tTransition* FindTransition(const char* name) const;

    tPXAnimationGraph* m_graph = nullptr;
    int32_t m_transitionCount = 0;
    tTransition* m_transitions = nullptr;  // shared with the source in a copy
    char m_defaultName[32] = {};
    const tTransition* m_default = nullptr;
};

class tPXStateGraph : public tPXGraph {
public:
    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override;
    };

    // One active state: a playing instance of its state's animation graph.
    class tActiveState : public tPXGraphInstance {
    public:
        void SetPaused(bool on) { paused = on ? 1 : 0; }
        void SetReverse(bool on) { reverse = on ? 1 : 0; }
        void SetNextPhase(float p) { nextPhase = p; }
        float GetPhase() const { return phase; }
        float GetDuration() const { return timing.duration; }
        float GetRemainingTime() const { return timing.duration * (1.0f - phase); }
        float GetElapsedTime() const { return timing.duration * phase; }
        int32_t GetMarkerCount() const { return timing.markerCount; }
        float GetMarker(int32_t i) const
        {
            return i >= 0 && i < timing.markerCount && i < kPXGraph_MaxMarkers ? timing.markers[i] : 0.0f;
        }
        // Evaluates only this state's animation graph into the frame.
        void Evaluate(tPXDisplayFrame* frame);
        // The first evaluated animation node of the graph, in list order.
        tPXGraphNode* GetFirstAnimationNode();
        int32_t GetAnimationNodes(tPXGraphNode** out, int32_t capacity);
        tPXAnimationGraph* GetGraph() const { return state ? state->m_graph : nullptr; }

        tPXStateNode* state = nullptr;
        float blendTime = 0.0f;
        float blendElapsed = 0.0f;
        float weight = 0.0f;
        uint8_t free = 1;
        uint8_t needsReset = 0;
        uint8_t reverse = 0;
        uint8_t paused = 0;
        tPXStateNode* fromState = nullptr;
    };

    explicit tPXStateGraph(const char* name);
    ~tPXStateGraph() override;

    static uint32_t TypeCode() { return kPXStateGraph_Code; }
    // The state graph at that path with a reference added (not created).
    static tPXStateGraph* Find(const char* path);

    virtual int32_t GetStateCount() { return m_nodeCount; }
    virtual tPXStateNode* FindState(const char* name);
    // Null for an index outside the list or a node that is no state.
    virtual tPXStateNode* GetState(int32_t index);

    void Update(tPXDisplayFrame* frame, float dt);
    void UpdateStates(tPXDisplayFrame* frame, float dt);
    void UpdateTransitions(float dt);
    void ApplyRootMotion(tPXDisplayFrame* frame, float dt);

    bool PlayState(tPXStateNode* state, float blendTime);
    bool PlayStateByName(const char* name, float blendTime);
    bool PlayStateByIndex(int32_t index, float blendTime);
    bool StartTransition(const tPXStateNode::tTransition* transition);
    bool TriggerTransition(const char* name);

    tActiveState* GetCurrentState() { return m_activeCount > 0 ? m_active[m_activeCount - 1] : nullptr; }
    tActiveState* GetActiveState(int32_t index)
    {
        return index >= 0 && index < m_activeCount ? m_active[index] : nullptr;
    }
    int32_t GetActiveCount() const { return m_activeCount; }
    tPXControlValue* FindControl(const char* name);
    bool IsPlayingGraph(const char* name, bool alone);

    void DrawDebugPanel(int32_t x, int32_t y) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool failed) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraph* source) override;
    bool PostCopy() override;

    tActiveState m_pool[kPXStateGraph_MaxActive];
    tActiveState* m_active[kPXStateGraph_MaxActive] = {};
    int32_t m_activeCount = 0;
    tPXDisplayFrame* m_scratch = nullptr;
    uint8_t m_panelUsed = 0;
    int32_t m_controlCount = 0;
    tPXControlValue* m_controls = nullptr;
    tPXControlValue* m_dragged = nullptr;

private:
    bool Start(tPXStateNode* state, float blendTime, tPXStateNode* from);
    void DropActive();
    uint32_t m_lastButtons = 0;
};

tPXAsset::tType* PXStateGraph_GetType();
tPXAsset::tType* PXStateNode_GetType();
