#pragma once
// tSHBloom: the world view's glow, on "SKY_ENTITY". Two post-processing
// chains: a one-pass luminance chain that reduces the scene to a 16 x 16
// image feeding back its previous value, and a four-stage bloom chain at
// half the screen size (bright pass, horizontal and vertical Gaussian) whose
// last stage adds the glow over the whole screen. The frame calls the four
// steps around the world's drawing. The chains keep the sizes of the screen
// they were built for.
#include "CoreGame/Code/CGComponent.h"

#include <cstdint>

class tPXBitmap;
class tPXPostProcess;

class tSHBloom : public tCGComponentFamily<tSHBloom> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHBloom"); }
    // The Gaussian's step across the half-size image, in texture units.
    static constexpr float kBlurStep = 0.002f;

    explicit tSHBloom(tCGEntity* owner);
    ~tSHBloom() override;

    // Turns the screen's own frame clear off; when active, the world is then
    // drawn into the scene target cleared to 0, else the current target is
    // cleared with the screen's clear colour.
    void BeginScene();
    void EndScene();
    // Stages 1 to 3, then the luminance.
    void Process();
    // Stage 4 over the whole current target.
    void Composite();

    bool IsActive() const { return m_active != 0; }
    void SetActive(bool on) { m_active = on ? 1 : 0; }
    tPXPostProcess* GetBloomChain() const { return m_bloomChain; }
    tPXPostProcess* GetLuminanceChain() const { return m_luminanceChain; }

    // The "SKY_ENTITY"'s bloom, or null.
    static tSHBloom* Find();

private:
    tPXPostProcess* m_bloomChain = nullptr;
    tPXPostProcess* m_luminanceChain = nullptr;
    uint8_t m_active = 1;
};
