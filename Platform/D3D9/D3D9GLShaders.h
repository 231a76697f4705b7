#pragma once
// Built-in GLSL for the fixed-function subset the engine uses: positions
// (transformed or pre-transformed), a vertex colour, two texture stages with
// the select/modulate/add ops, alpha test and fog through the WFFixed block.
// Their varyings sit at the shader contract's locations (COLOR0 0,
// TEXCOORD0/1 2/3, FOG 10) and are declared to match the compiled shader of
// the other stage, so either built-in stage links with a compiled one.

#include <string>
#include <vector>

#include "Platform/Shader/PlatShaderCode.h"

namespace plat::d3d::gl {

// The varyings the two built-in stages pass to each other.
const std::vector<plat::ShaderVarying>& FixedVaryings();
// The vertex stage writing exactly `outputs` (what the pixel stage reads;
// locations it has nothing for get (0, 0, 0, 1)).
std::string FixedVertexShader(const std::vector<plat::ShaderVarying>& outputs);
// The pixel stage reading those of `inputs` it uses (what the vertex stage
// writes); the others keep D3D's defaults (white colour, zero coordinates).
std::string FixedPixelShader(const std::vector<plat::ShaderVarying>& inputs);

} // namespace plat::d3d::gl
