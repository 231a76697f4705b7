#pragma once
// The passes of the state-block benchmarks: 32 state blocks drawn in turn,
// 10,000 draws per frame; each pass sets ten render states, a stage state,
// two sampler states and a texture.

#include <cstdint>
#include <utility>
#include <vector>

#include "MS3DState.h"
#include "Platform/D3D9/D3D9Types.h"

namespace state_bench {

using namespace plat::d3d;

constexpr int kBlocks = 32;
constexpr int kDrawsPerFrame = 10000;
constexpr int kTextures = 8;

// Row indexes of the machine's render-state table.
constexpr uint32_t kZWrite = 5, kAlphaTest = 6, kSrcBlend = 8, kDestBlend = 9, kCull = 10, kAlphaRef = 12,
                   kAlphaFunc = 13, kBlendEnable = 15, kTextureFactor = 35, kColourWrite = 72;

// What one pass sets: render states as {row, value}, then stage 0, sampler 0 and a texture.
struct Pass {
    std::vector<std::pair<uint32_t, uint32_t>> renderStates;
    uint32_t colourOp, addressU, minFilter;
    int texture;
};

inline Pass MakePass(int i)
{
    Pass p;
    p.renderStates = {{kBlendEnable, uint32_t(i & 1)},
                      {kSrcBlend, (i & 1) ? 5u : 2u},
                      {kDestBlend, (i & 1) ? 6u : 1u},
                      {kZWrite, (i & 1) ? 0u : 1u},
                      {kAlphaTest, uint32_t(i % 3 == 0)},
                      {kAlphaRef, 0x80},
                      {kAlphaFunc, 5},
                      {kCull, (i % 4 == 0) ? 1u : 2u},
                      {kTextureFactor, 0xFF000000u | uint32_t(i * 0x10101)},
                      {kColourWrite, 15}};
    p.colourOp = (i % 5 == 0) ? 2u : 4u;
    p.addressU = (i & 2) ? 3u : 1u;
    p.minFilter = (i & 4) ? 3u : 2u;
    p.texture = i % kTextures;
    return p;
}

inline const uint32_t kRowCodes[] = {0, 0, 0, 0, 0, D3DRS_ZWRITEENABLE, D3DRS_ALPHATESTENABLE, 0, D3DRS_SRCBLEND,
                              D3DRS_DESTBLEND, D3DRS_CULLMODE, 0, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC, 0,
                              D3DRS_ALPHABLENDENABLE};

inline uint32_t CodeOf(uint32_t row)
{
    if (row == kTextureFactor)
        return D3DRS_TEXTUREFACTOR;
    if (row == kColourWrite)
        return D3DRS_COLORWRITEENABLE;
    return kRowCodes[row];
}

// Records each pass into its block through the machine.
inline void RecordBlocks(tMS3DStateMachine* machine, const Pass (&passes)[kBlocks],
                         const tMS3DTexture (&textures)[kTextures], tMS3DStateBlock (&blocks)[kBlocks])
{
    for (int i = 0; i < kBlocks; ++i) {
        const Pass& p = passes[i];
        machine->BeginRecord(&blocks[i]);
        for (const auto& [row, value] : p.renderStates)
            machine->SetRenderState(row, value);
        machine->SetTextureStageState(0, D3DTSS_COLOROP, p.colourOp);
        machine->SetSamplerState(0, D3DSAMP_ADDRESSU, p.addressU);
        machine->SetSamplerState(0, D3DSAMP_MINFILTER, p.minFilter);
        machine->SetTexture(0, &textures[p.texture]);
        machine->EndRecord();
    }
}

// Sets each state of a pass straight on the device (the path the machine is
// measured against).
inline void ApplyDirect(Device* device, const Pass& p, const tMS3DTexture (&textures)[kTextures])
{
    for (const auto& [row, value] : p.renderStates)
        device->SetRenderState(RenderState(CodeOf(row)), value);
    device->SetTextureStageState(0, D3DTSS_COLOROP, p.colourOp);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, p.addressU);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, p.minFilter);
    device->SetTexture(0, textures[p.texture].texture);
}

}  // namespace state_bench
