#pragma once
// Device states for drawing untextured, unlit, unblended geometry in its
// vertex colours with the fixed-function pipeline, as tests that put a known
// quad on the screen need.

#include "Platform/D3D9/D3D9Interfaces.h"

namespace screen_test {

inline void UseFlatColourStates(plat::d3d::Device* d)
{
    using namespace plat::d3d;
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
}

}  // namespace screen_test
