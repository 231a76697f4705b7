#pragma once
// Hands a device to every class of the forest layer that keeps one (textures,
// geometry buffers and their states, effects) with the effects and 16-bit
// index switches, and takes it back.

#include "Arbor/CommonSource/ArbEffect.h"
#include "Arbor/CommonSource/ArbGeometryBuffer.h"
#include "Arbor/CommonSource/ArbTexture.h"

namespace arbtest {

inline void BindForestLayer(plat::d3d::Device* device, bool effects)
{
    CArbTexture::SetDevice(device);
    CArbGeometryBuffer::SetDevice(device);
    CArbGeometryBuffer::SetStateDevice(device);
    CArbGeometryBuffer::SetEffectsEnabled(effects);
    CArbGeometryBuffer::SetShortIndices(false);
    CArbEffect::SetDevice(device);
}

// No device anywhere; the effects switch back on, as the layer starts.
inline void UnbindForestLayer()
{
    BindForestLayer(nullptr, true);
}

}  // namespace arbtest
