#pragma once
// The device's enumerator names as text, for the tables that turn names read
// from effect and material files into values (and for readable call logs).

#include <span>
#include <string_view>

#include "Platform/D3D9/D3D9Types.h"

namespace plat::d3d {

struct NamedValue {
    const char* name;
    uint32_t value;
};

enum class NameKind {
    RenderState, TextureStageState, SamplerState,
    Cmp, Blend, Shade, StencilOp, BlendOp, Fog, MaterialColorSource, PatchEdge, TextureFilter, VertexBlend,
    Fill, ZBuffer, MultiSample, TextureAddress, TextureOp, DebugMonitorToken, TextureArg, TextureTransformFlags,
    Cull, TexCoordIndex, Format, Count
};

std::span<const NamedValue> Names(NameKind kind);
// Case-insensitive lookup of a full name ("D3DCMP_LESS").
bool ValueOf(NameKind kind, std::string_view name, uint32_t* value);
// Name of a value, or nullptr.
const char* NameOf(NameKind kind, uint32_t value);

} // namespace plat::d3d
