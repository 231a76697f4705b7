#pragma once
// Built-in GLSL for the fixed-function subset the engine uses: positions
// (transformed or pre-transformed), a vertex colour, two texture stages with
// the select/modulate/add ops, alpha test and fog through the WFFixed block.

namespace plat::d3d::gl {

extern const char* const kFixedVertexShader;
extern const char* const kFixedPixelShader;

} // namespace plat::d3d::gl
