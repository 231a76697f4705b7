#pragma once
// Blend graphs: a graph asset lists its nodes by name; every node is an asset
// of its own in the same group. A playing copy of an animation graph is a
// tPXGraphInstance; every evaluation runs a timing pass (tTiming) and a pose
// pass into a display frame. Main thread only.

#include <cstdint>

#include "PXAsset.h"

class tPXAnimList;
class tPXChunkPayload;
class tPXDisplayFrame;
class tPXGraphInstance;

constexpr uint32_t kPXGraph_Code = PXAsset_Code("GRPH");
constexpr uint32_t kPXGraphNode_Code = PXAsset_Code("GRND");
constexpr uint32_t kPXAnimationNode_Code = PXAsset_Code("NDAN");
constexpr uint32_t kPXOutputNode_Code = PXAsset_Code("NDOU");
constexpr uint32_t kPXControlVarsNode_Code = PXAsset_Code("NDCV");
constexpr int32_t kPXGraph_MaxMarkers = 10;
// The longest node list, connector list and control table a payload may hold
// (a count beyond what the payload's bytes hold is refused anyway).
constexpr int32_t kPXGraph_MaxCount = 4096;

// A named scalar that the game sets and nodes read.
struct tPXControlValue {
    char name[32] = {};
    float minimum = 0.0f;
    float maximum = 0.0f;
    float value = 0.0f;

    // Stores the value clamped into the range (whichever bound is larger).
    void Set(float v);
};
static_assert(sizeof(tPXControlValue) == 44);

class tPXGraphNode : public tPXAssetReferenceable {
public:
    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char*) override { return nullptr; }
    };

    // The result of the timing pass.
    struct tTiming {
        float duration = 0.0f;  // milliseconds of one cycle
        int32_t markerCount = 0;  // 0 to 10
        float markers[kPXGraph_MaxMarkers] = {};  // phases in [0, 1)
    };

    struct tPoint {
        float x, y;
    };

    explicit tPXGraphNode(const char* name);
    ~tPXGraphNode() override;

    // Node operations, in this order.
    virtual void Reset(tPXGraphInstance* instance);
    virtual void OnBlendComplete();
    virtual const char* GetClassName() = 0;
    virtual void ComputeTiming(tPXGraphInstance* instance, tTiming* out) = 0;
    virtual void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) = 0;
    virtual float GetValue0() { return 0.0f; }
    virtual float GetValue1() { return 0.0f; }
    // A copy in the thread's current group under this node's name and type.
    virtual tPXGraphNode* Clone();

    // Asset operations. A node type's Load reads the payload with
    // ReadPayload, then LoadBase, then its own data from the same payload.
    void DebugDump(int32_t x, int32_t y) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool failed) override;
    tPXAsset::tType* GetType() override;
    bool CanReference(tPXAssetReferenceable* source, uint32_t parameter) override;
    // Runs CopyData, then PostCopy.
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;
    // A node type copies its own fields after calling its base's CopyData.
    virtual bool CopyData(tPXGraphNode* source);
    virtual bool PostCopy() { return true; }

    // Reads the entry's payload whole; false (refused) when the file holds
    // fewer bytes.
    bool ReadPayload(tPXFileReader& reader, uint32_t size, tPXChunkPayload& payload);
    // Frees the node's earlier data (FreeData), then reads the base data
    // (box and connectors); false, refused with the reason, for a base
    // version below 1 or a payload too short.
    bool LoadBase(tPXChunkPayload& payload, uint32_t version);
    // Records why the load failed (the first reason) and prints it; false.
    bool Refuse(const char* why);
    const char* GetLoadError() const { return m_error; }
    bool IsCopy() const { return GetSource() != nullptr; }

    float m_x = 0.0f, m_y = 0.0f, m_width = 0.0f, m_height = 0.0f;
    int32_t m_connectorCount = 0;
    tPoint* m_connectors = nullptr;  // shared with the source in a copy
    float m_weight = 0.0f;
    uint8_t m_evaluated = 0;

private:
    char m_error[96] = {};
};

// One playing copy of an animation graph.
class tPXGraphInstance {
public:
    // Moves the phase on by one step (after the timing pass).
    void Advance(bool loop);
    // The control value normalised into [0, 1] by its range; 0 without it.
    float GetControl(int32_t index) const;
    float GetControlRaw(int32_t index) const;

    float phase = 0.0f;
    float nextPhase = 0.0f;
    float step = 0.0f;  // milliseconds, signed
    float time = 0.0f;
    tPXGraphNode::tTiming timing;
    const uint8_t* boneMask = nullptr;
    uint8_t finished = 0;
    uint8_t loop = 0;
    uint8_t wrapped = 0;
    uint8_t firstUpdate = 0;
    int32_t syncMarkerCount = 0;
    const char* syncTrack = nullptr;
    int32_t controlCount = 0;
    tPXControlValue* controls = nullptr;
};

class tPXGraph : public tPXAssetReferenceable {
public:
    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char*) override { return nullptr; }
    };

    explicit tPXGraph(const char* name);
    ~tPXGraph() override;

    virtual int32_t GetNodeCount() { return m_nodeCount; }
    // Null for an index outside the list.
    virtual tPXGraphNode* GetNode(int32_t index);
    virtual void DrawDebugPanel(int32_t x, int32_t y);
    // A copy in the thread's current group under this graph's name and type.
    virtual tPXGraph* Clone();

    void DebugDump(int32_t x, int32_t y) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool failed) override;
    tPXAsset::tType* GetType() override;
    bool CanReference(tPXAssetReferenceable* source, uint32_t parameter) override;
    // Runs CopyData, then PostCopy.
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;
    virtual bool CopyData(tPXGraph* source);
    virtual bool PostCopy() { return true; }

    // Reads the entry's payload whole; false (refused) when the file holds
    // fewer bytes.
    bool ReadPayload(tPXFileReader& reader, uint32_t size, tPXChunkPayload& payload);
    // The graph data (list name and node list) from a payload.
    bool LoadGraph(tPXChunkPayload& payload, uint32_t version);
    bool Refuse(const char* why);
    const char* GetLoadError() const { return m_error; }
    bool IsCopy() const { return GetSource() != nullptr; }
    tPXAnimList* GetAnimList() const { return m_animList; }

    char m_animListName[32] = {};
    tPXAnimList* m_animList = nullptr;
    int32_t m_nodeCount = 0;
    tPXGraphNode** m_nodes = nullptr;

private:
    char m_error[96] = {};
};

// An input reference of a node payload: a 32-byte name and the 4-byte type
// code in reading order, looked up (one reference held, no create) in the
// thread's current group. False when the payload is too short; *out is null
// when no such node is loaded.
bool PXGraph_ReadInput(tPXChunkPayload& payload, tPXGraphNode** out);
// The copy of a source node's input in the current (clone) group, found by
// name and type, one reference held; null for a null input or none found.
tPXGraphNode* PXGraph_FindCopy(tPXGraphNode* sourceInput);
// Binds an animation node ('NDAN') to the entry at its animation index in the
// list (an index beyond the list leaves it unbound); defined with the
// animation node type.
void PXGraph_BindAnimationNode(tPXGraphNode* node, tPXAnimList* list);
// Releases a node reference and clears the pointer.
void PXGraph_ReleaseNode(tPXGraphNode** node);

// The zoom the debug views draw nodes at (0.75 outside the fit-to-screen view).
float PXGraph_GetZoom();
void PXGraph_SetZoom(float zoom);
void PXGraph_DrawRect(float x, float y, float w, float h, uint32_t colour, bool filled);

tPXAsset::tType* PXGraph_GetType();
tPXAsset::tType* PXGraphNode_GetType();
