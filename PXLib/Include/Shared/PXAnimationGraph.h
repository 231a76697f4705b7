#pragma once
// Animation graphs ('AGPH'): the node network one state plays. Evaluate runs
// the timing pass from the output node, one advance of the instance and the
// pose pass into a display frame.

#include "PXGraph.h"

constexpr uint32_t kPXAnimationGraph_Code = PXAsset_Code("AGPH");

class tPXAnimationGraph : public tPXGraph {
public:
    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override;
    };

    explicit tPXAnimationGraph(const char* name);
    ~tPXAnimationGraph() override;

    static uint32_t TypeCode() { return kPXAnimationGraph_Code; }

    void Reset(tPXGraphInstance* instance);
    void OnBlendComplete();
    void Evaluate(tPXDisplayFrame* frame, tPXGraphInstance* instance);

    // The fit-to-screen view; x and y receive the origin the nodes drew at.
    void DebugDumpFit(int32_t* x, int32_t* y);
    void DebugDump(int32_t x, int32_t y) override;
    void DrawDebugPanel(int32_t x, int32_t y) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool failed) override;
    tPXAsset::tType* GetType() override;
    bool CopyData(tPXGraph* source) override;
    bool PostCopy() override;

    tPXGraphNode* m_output = nullptr;
    tPXGraphNode* m_controlVars = nullptr;
    uint8_t m_loop = 0;
    char m_syncTrack[32] = {};
    int32_t m_syncMarkerCount = 0;

private:
    void FindOutputs();
};

tPXAsset::tType* PXAnimationGraph_GetType();
