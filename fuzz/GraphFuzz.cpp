// Feeds arbitrary bytes to the asset-file reader with the graph types
// registered; every state graph that loads is cloned and played: each state
// started with a blend, updates at 16 ms, every transition of the current
// state triggered, its controls set; every animation graph is evaluated.

#include "fuzz/AssetFileFuzz.h"
#include "PXAnimList.h"
#include "PXDisplayFrame.h"
#include "PXStateGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup(PXAnim_Init);
    static tPXDisplayFrame* frame = [] {
        auto* f = new tPXDisplayFrame;
        f->Allocate(100, 100);
        return f;
    }();
    FuzzAssetFile(data, size, [](tPXAssetBlock& block) {
        for (int32_t i = 0; i < block.Used(); ++i) {
            tPXAsset* asset = block.GetAsset(i);
            if (auto* ag = dynamic_cast<tPXAnimationGraph*>(asset)) {
                tPXGraphInstance instance;
                instance.step = 16.0f;
                ag->Reset(&instance);
                ag->Evaluate(frame, &instance);
                ag->OnBlendComplete();
                continue;
            }
            auto* source = dynamic_cast<tPXStateGraph*>(asset);
            if (!source || !source->IsReady())
                continue;
            auto* g = dynamic_cast<tPXStateGraph*>(source->Clone());
            if (!g)
                continue;
            for (int32_t s = 0; s <= g->GetStateCount(); ++s) {
                g->PlayStateByIndex(s, float(s % 3) * 50.0f);
                g->Update(frame, 16.0f);
            }
            for (int32_t c = 0; c < g->m_controlCount; ++c)
                g->m_controls[c].Set(0.5f);
            for (int n = 0; n < 20; ++n) {
                g->Update(frame, 16.0f);
                tPXStateGraph::tActiveState* current = g->GetCurrentState();
                if (current && current->state && current->state->m_transitionCount > 0)
                    g->TriggerTransition(current->state->m_transitions[n % current->state->m_transitionCount].name);
            }
            g->Release();
        }
    });
    return 0;
}
