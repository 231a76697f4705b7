/*
 * Builds two linked post-processing chains over the scene image and runs them around the world's
 * drawing. The luminance chain reads the image that the bloom chain captures, and the bloom
 * chain's first and last passes take the luminance target as an input. In a frame the calls go
 * BeginScene, EndScene, Process, Composite. Each of them reads the active flag anew, so a change
 * between BeginScene and EndScene would leave the capture unpaired.
 */
#include "Shared/Components/SHBloom.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGNamedIds.h"

#include "PCMaterial.h"
#include "PX2D.h"
#include "PXMaterial.h"
#include "PXPostProcess.h"
#include "PXScreen.h"

namespace {

constexpr uint32_t kBloomClearAll = 15;
// The blur step is the pass material's first parameter behind the sky's
// block (pixel register c32).
constexpr uint8_t kBloomStepParameter = 8;

void SetBloomStep(const tPXPostProcess::tPass* pass, float step)
{
    // The constructor hands GetPass results straight in, so a null pass or one without a material
    // must be harmless here.
    if (!pass || !pass->material)
        return;
    pass->material->SetParameter(kBloomStepParameter, tPCMaterial::kParameterPixel,
                                 reinterpret_cast<const uint32_t*>(&step), true, 1, false, 0);
}

}  // namespace

tSHBloom::tSHBloom(tCGEntity* owner) : tCGComponentFamily<tSHBloom>(owner)
{
    const int32_t w = PXScreen_GetWidth(), h = PXScreen_GetHeight();
    // Without an off-screen frame the chain captures into a target of its own.
    tPXBitmap* scene = PXScreen_GetDefaultTarget();
    m_bloomChain = tPXPostProcess::Create(w, h, 4, scene);
    // Read back from the chain because the default target may be null; the luminance chain and
    // stage 4 both need the bitmap that is really captured into.
    scene = m_bloomChain->GetSource();
    m_luminanceChain = tPXPostProcess::Create(w, h, 1, scene);
    m_luminanceChain->AddPass("//MShader/MSLuminance", 16, 16,
                              PXPOSTPROCESS_NOCLEAR | PXPOSTPROCESS_FEEDBACK | PXPOSTPROCESS_FLOAT, nullptr, nullptr);
    const tPXPostProcess::tPass* luminance = m_luminanceChain->GetPass(0);
    tPXBitmap* luminanceTarget = luminance ? luminance->target : nullptr;
    // The luminance carries over from frame to frame: it starts from 0, not
    // from whatever the new target's memory held.
    tPXRenderTargetDesc desc;
    desc.bitmap = luminanceTarget;
    if (luminanceTarget && PXScreen_SetRenderTarget(desc)) {
        PX2D_Clear(0, 3);
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
    }
    m_bloomChain->AddPass("//MShader/MSBloomStage1", w / 2, h / 2, 0, luminanceTarget, nullptr);
    m_bloomChain->AddPass("//MShader/MSBloomStage2", w / 2, h / 2, 0, nullptr, nullptr);
    m_bloomChain->AddPass("//MShader/MSBloomStage3", w / 2, h / 2, 0, nullptr, nullptr);
    m_bloomChain->AddPass("//MShader/MSBloomStage4", w, h, PXPOSTPROCESS_TOSCREEN, scene, luminanceTarget);
    SetBloomStep(m_bloomChain->GetPass(1), kBlurStep);
    // Scaled by the screen's proportions: at 1280 x 720 this pass gets 0.002 * 720 / 1280 =
    // 0.001125, while the pass before it keeps 0.002. The width test avoids a division by zero.
    SetBloomStep(m_bloomChain->GetPass(2), w > 0 ? kBlurStep * float(h) / float(w) : kBlurStep);
}

tSHBloom::~tSHBloom()
{
    m_bloomChain->Destroy();
    m_luminanceChain->Destroy();
}

tSHBloom* tSHBloom::Find()
{
    tCGEntity* sky = CGEntity_Find(SKY_ENTITY);
    return sky ? sky->GetComponent<tSHBloom>() : nullptr;
}

void tSHBloom::BeginScene()
{
    PXScreen_SetClear(PXScreen_GetClearColour(), 0, kBloomClearAll);
    if (m_active)
        m_bloomChain->BeginCapture(0);
    else
        PX2D_Clear(PXScreen_GetClearColour(), kBloomClearAll);
}

void tSHBloom::EndScene()
{
    if (m_active)
        m_bloomChain->EndCapture();
}

void tSHBloom::Process()
{
    if (!m_active)
        return;
    m_bloomChain->Render();
    // Luminance comes second, so stage 1 has just drawn with the value the previous frame left.
    m_luminanceChain->Render();
}

void tSHBloom::Composite()
{
    if (m_active)
        m_bloomChain->DrawToScreen();
}
